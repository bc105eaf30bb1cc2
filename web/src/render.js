// Writes the page into the root element from the current state. The page is
// kept as regions (the menu strip, the sidebar, the top bar, the metrics
// row, the active view's content and the boot overlay), each rebuilt from
// the state on every render but replaced only when its markup changed; the
// Projects view's rows follow the scroll (project-rows.js). The root
// belongs to render; nothing else writes into it.
import { hasNativeBridge } from './bridge.js';
import { captureUi, restoreUi } from './preserve.js';
import { renderProjectRows } from './project-rows.js';
import { createRegion, updateRegion } from './regions.js';
import { state } from './state.js';
import { renderLoader, renderMenuStrip, renderSidebar, renderTopbar } from './views/frame.js';
import { activeViewParts, viewNamed } from './views/index.js';

const SKELETON = '<div class="backdrop-grid"></div>'
  + '<div class="shell"><div class="shell-body"><main class="main"></main></div></div>';

let root = null;
let page = null;
// Forms to put back to their initial values at the next render.
const formsToReset = new Set();

export function setRoot(element) {
  root = element;
  page = null;
}

function buildPage(element) {
  element.innerHTML = SKELETON;
  const shell = element.querySelector('.shell');
  const body = element.querySelector('.shell-body');
  const main = element.querySelector('.main');
  const content = createRegion(main);
  const metrics = createRegion(main, content);
  return {
    main,
    view: null,
    regions: {
      menu: createRegion(shell, body),
      sidebar: createRegion(body, main),
      topbar: createRegion(main, metrics),
      metrics,
      content,
      loader: createRegion(shell),
    },
  };
}

function regionMarkup(s) {
  const parts = activeViewParts(s);
  return {
    markup: {
      menu: String(renderMenuStrip(s)),
      sidebar: String(renderSidebar(s, hasNativeBridge())),
      topbar: String(renderTopbar(s)),
      metrics: String(parts.metrics),
      content: String(parts.body),
      loader: s.booting ? String(renderLoader()) : '',
    },
    rows: parts.rows,
  };
}

// Puts a form back to the values its markup gives, once the next render
// has run (a saved form forgets what was typed into it).
export function resetFormAtNextRender(name) {
  formsToReset.add(name);
}

function resetForms() {
  for (const form of root.querySelectorAll('form[data-form]')) {
    if (formsToReset.has(form.getAttribute('data-form'))) form.reset();
  }
  formsToReset.clear();
}

export function render() {
  if (!root) return;
  page ??= buildPage(root);
  const view = viewNamed(state.activeView);
  const sameView = view === page.view;
  const { markup, rows } = regionMarkup(state);
  const changed = Object.keys(markup).filter((name) => page.regions[name].markup !== markup[name]);
  // A view opens at its top. The offset is read and reset before anything
  // changes, while the layout is still fresh, so that it forces none.
  if (!sameView && page.main.scrollTop !== 0) page.main.scrollTop = 0;
  const viewport = rows ? { scrollTop: page.main.scrollTop, height: page.main.clientHeight } : null;
  if (changed.length > 0) {
    const saved = captureUi(root);
    for (const name of changed) updateRegion(page.regions[name], markup[name]);
    if (rows) renderProjectRows(page.main, viewport);
    restoreUi(root, saved, sameView);
  } else if (rows) {
    renderProjectRows(page.main, viewport);
  }
  page.view = view;
  if (formsToReset.size > 0) resetForms();
}
