// The Logs view: the operator log, newest first.
import { html } from '../html.js';
import { actionButton, panelHead } from './shared.js';

export function renderLogsView(s) {
  const items = s.operatorLog.length > 0
    ? s.operatorLog.map((line) => html`<li>${line}</li>`)
    : html`<li>Waiting for daemon telemetry.</li>`;
  return html`<section class="panel full-panel">${panelHead('EVENT STREAM', 'Operator log', actionButton(s, 'OPEN LOGS', 'reveal_logs'))}\
<ol class="activity log-mode">${items}</ol></section>`;
}
