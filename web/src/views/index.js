// The views by name, and the whole page as markup. The live page is kept in
// regions (render.js); `renderPage` gives the same page as one text.
import { html } from '../html.js';
import { codeView, renderCodeView, TREE_SPACERS } from './code.js';
import { renderDaemonView } from './daemon.js';
import { renderDebuggerView } from './debugger.js';
import { renderLoader, renderMenuStrip, renderSidebar, renderTopbar } from './frame.js';
import { renderLogsView } from './logs.js';
import { projectsPanel, projectsPanelWithAllRows, ROW_SPACERS } from './projects.js';
import { renderSetupView } from './setup.js';
import { renderMetrics } from './shared.js';
import { statusWorkspace } from './status.js';

// Each view: whether the metrics row heads it, and its content below that.
// The live content of the Projects view and the Code view holds spacers
// instead of the rows of their long lists (`rows` names the list);
// `allRows` gives the rows themselves.
const VIEWS = {
  Status: { metrics: true, body: statusWorkspace },
  Projects: {
    metrics: true,
    body: (s) => projectsPanel(s, ROW_SPACERS),
    allRows: projectsPanelWithAllRows,
    rows: 'projects',
  },
  'Studio Setup': { metrics: false, body: renderSetupView },
  Code: {
    metrics: false,
    body: (s) => codeView(s, TREE_SPACERS),
    allRows: renderCodeView,
    rows: 'scripts',
  },
  Debugger: { metrics: false, body: renderDebuggerView },
  Daemon: { metrics: false, body: renderDaemonView },
  Logs: { metrics: false, body: renderLogsView },
};

// The view that `activeView` names; any other value shows the Status view.
export function viewNamed(name) {
  return Object.hasOwn(VIEWS, name) ? name : 'Status';
}

// The active view in parts, as the live page renders it: the metrics row
// (empty when the view has none), the content, and the list ('projects' or
// 'scripts') whose rows the page fills in for the part in sight, or null.
export function activeViewParts(s) {
  const view = VIEWS[viewNamed(s.activeView)];
  return { metrics: view.metrics ? renderMetrics(s) : '', body: view.body(s), rows: view.rows ?? null };
}

export function renderActiveView(s) {
  const view = VIEWS[viewNamed(s.activeView)];
  return html`${view.metrics ? renderMetrics(s) : ''}${(view.allRows ?? view.body)(s)}`;
}

export function renderPage(s, native) {
  return html`<div class="backdrop-grid"></div><div class="shell">${renderMenuStrip(s)}\
<div class="shell-body">${renderSidebar(s, native)}<main class="main">${renderTopbar(s)}${renderActiveView(s)}</main></div>\
${s.booting ? renderLoader() : ''}</div>`;
}
