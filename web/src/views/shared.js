// Pieces shared by several views.
import { formatUptime, showBidiControls } from '../format.js';
import { html } from '../html.js';
import { linkTone } from '../link.js';
import { readFlag, readNumber, readRecord, readText } from '../readers.js';

export function metricCard(label, value, detail, tone = 'neutral') {
  return html`<article class="metric ${tone}"><span>${label}</span><strong>${value}</strong><small>${detail}</small></article>`;
}

// The attribute text of a control that is disabled while `busy`.
export function disabledWhile(busy) {
  return busy ? html` disabled` : '';
}

export function actionButton(s, label, command, extraClass = '') {
  const busy = s.busyAction !== '';
  const text = busy && s.busyAction === command ? 'BUSY' : label;
  const classes = extraClass ? `control ${extraClass}` : 'control';
  return html`<button type="button" class="${classes}" data-action="${command}"${disabledWhile(busy)}>${text}</button>`;
}

export function pathLine(label, value) {
  const shown = showBidiControls(value);
  return html`<div class="path-line"><span>${label}</span><code title="${shown}">${shown}</code></div>`;
}

// The snapshot's path field, or "Detecting" before there is one.
export function pathValue(s, key) {
  return readText(s.appStatus, key, 'Detecting');
}

export function panelHead(eyebrow, title, right = '') {
  return html`<div class="panel-head"><div><p class="eyebrow">${eyebrow}</p><h2>${title}</h2></div>${right}</div>`;
}

export function badge(text, extraClass = '') {
  return html`<span class="${extraClass ? `badge ${extraClass}` : 'badge'}">${text}</span>`;
}

function daemonMetric(s) {
  const status = s.appStatus;
  let value = 'MISSING';
  if (readFlag(status, 'daemonReachable')) value = 'ONLINE';
  else if (readFlag(status, 'daemonInstalled')) value = 'STOPPED';
  const uptime = readNumber(readRecord(status, 'health'), 'uptime');
  return metricCard('Daemon', value, formatUptime(uptime), linkTone(status));
}

function quorvexMetric(s) {
  const health = readRecord(s.appStatus, 'health');
  const installed = readRecord(s.appStatus, 'installedStatus');
  const armed = readFlag(health, 'quorvexInstalled') || readFlag(installed, 'quorvexInstalled');
  return metricCard('Quorvex', armed ? 'ARMED' : 'MISSING',
    readText(health, 'quorvexPath', 'Waiting for installer'), armed ? 'online' : 'warn');
}

function updatesMetric(s) {
  const health = readRecord(s.appStatus, 'health');
  const update = readRecord(health, 'update');
  const check = readRecord(update, 'check');
  const updateState = readText(update, 'state', 'idle');
  const release = readText(check, 'latestReleaseTag', readText(health, 'releaseTag', 'dev'));
  return metricCard('Updates', updateState.toUpperCase(), release,
    updateState === 'failed' ? 'offline' : 'neutral');
}

export function renderMetrics(s) {
  const count = s.projects.length;
  return html`<section class="grid metrics">${[
    daemonMetric(s),
    metricCard('Projects', String(count), 'Roblox places indexed', count > 0 ? 'online' : 'warn'),
    quorvexMetric(s),
    updatesMetric(s),
  ]}</section>`;
}
