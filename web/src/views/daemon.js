// The Daemon view: process controls and the daemon's paths.
import { html, raw } from '../html.js';
import { actionButton, panelHead, pathLine, pathValue } from './shared.js';
import { daemonControls } from './status.js';

const REFRESH = raw('<button type="button" class="ghost" data-refresh>REFRESH</button>');

export function renderDaemonView(s) {
  const paths = [
    pathLine('Install', pathValue(s, 'installDir')),
    pathLine('Daemon', pathValue(s, 'daemonPath')),
    pathLine('Data', pathValue(s, 'dataDir')),
  ];
  return html`<section class="workspace single"><div class="panel primary-panel">\
${panelHead('DAEMON', 'Native process control', REFRESH)}\
<div class="control-row">${daemonControls(s)}${actionButton(s, 'LOG FOLDER', 'reveal_logs')}</div>\
<div class="info-list">${paths}</div></div></section>`;
}
