// The Status view: metrics, daemon controls, paths and the runtime readout.
import { html } from '../html.js';
import { readFlag, readRecord, readText } from '../readers.js';
import {
  actionButton, badge, disabledWhile, panelHead, pathLine, pathValue, renderMetrics,
} from './shared.js';

export function daemonControls(s) {
  return [
    actionButton(s, 'START', 'start_daemon', 'primary'),
    actionButton(s, 'RESTART', 'restart_daemon'),
    actionButton(s, 'STOP', 'stop_daemon'),
    actionButton(s, 'CHECK UPDATE', 'check_updates'),
    actionButton(s, 'REPAIR', 'repair_daemon'),
  ];
}

function autostartToggle(s) {
  const on = readFlag(readRecord(s.appStatus, 'installedStatus'), 'autostartEnabled');
  return html`<button type="button" class="toggle${on ? ' on' : ''}" data-autostart="${on ? 'off' : 'on'}"${
    disabledWhile(s.busyAction !== '')}><span></span>${on ? 'AUTOSTART ON' : 'AUTOSTART OFF'}</button>`;
}

function lastErrorAlert(s) {
  const lastError = s.appStatus?.lastError;
  return typeof lastError === 'string' && lastError !== '' ? html`<div class="alert">${lastError}</div>` : '';
}

function controlPanel(s) {
  const refresh = html`<button type="button" class="ghost" data-refresh${disabledWhile(s.busyAction !== '')}>REFRESH</button>`;
  const paths = [
    pathLine('Install', pathValue(s, 'installDir')),
    pathLine('Daemon', pathValue(s, 'daemonPath')),
    pathLine('Data', pathValue(s, 'dataDir')),
    pathLine('Command', pathValue(s, 'commandShimPath')),
  ];
  return html`<div class="panel primary-panel">${panelHead('CONTROL PLANE', 'Daemon operations', refresh)}\
<div class="control-row">${daemonControls(s)}</div>\
<div class="toggle-row">${autostartToggle(s)}${actionButton(s, 'DOWNLOADS', 'open_downloads')}${actionButton(s, 'LOGS', 'reveal_logs')}</div>\
<div class="info-list">${paths}</div>${lastErrorAlert(s)}</div>`;
}

function readoutPanel(s) {
  const health = readRecord(s.appStatus, 'health');
  const pairs = [
    ['Version', readText(health, 'version', '3.0.0')],
    ['Release', readText(health, 'releaseTag', 'dev')],
    ['Git', readFlag(health, 'gitInstalled') ? 'AVAILABLE' : 'MISSING'],
    ['Auth token', readFlag(s.appStatus, 'authTokenAvailable') ? 'AVAILABLE' : 'LOCKED'],
    ['Shim', readFlag(s.appStatus, 'commandShimInstalled') ? 'INSTALLED' : 'MISSING'],
  ];
  const readout = pairs.map(([label, value]) => html`<span>${label}</span><strong>${value}</strong>`);
  return html`<div class="panel readout-panel">${panelHead('SYSTEM READOUT', 'Runtime telemetry', badge('LOCAL'))}\
<div class="readout">${readout}</div></div>`;
}

// The view below the metrics row.
export function statusWorkspace(s) {
  return html`<section class="workspace">${controlPanel(s)}${readoutPanel(s)}</section>`;
}

export function renderStatusView(s) {
  return html`${renderMetrics(s)}${statusWorkspace(s)}`;
}
