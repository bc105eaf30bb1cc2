// Writes the page into the root element from the current state. The page is
// kept as regions (the menu strip, the sidebar, the top bar, the metrics
// row, the active view's content and the boot overlay), each rebuilt from
// the state on every render but replaced only when its markup changed; the
// Projects view's rows and the Code view's file tree follow the scroll
// (project-rows.js, tree-rows.js). The root belongs to render; nothing else
// writes into it.
import { hasNativeBridge } from './bridge.js';
import { captureUi, focusedPlaceOf, restoreUi } from './preserve.js';
import { renderProjectRows } from './project-rows.js';
import { createRegion, updateRegion } from './regions.js';
import { state } from './state.js';
import { renderTreeRows, treeViewport } from './tree-rows.js';
import { renderLoader, renderMenuStrip, renderSidebar, renderTopbar } from './views/frame.js';
import { activeViewParts, viewNamed } from './views/index.js';

const SKELETON = '<div class="backdrop-grid"></div>'
  + '<div class="shell"><div class="shell-body"><main class="main"></main></div></div>';

let root = null;
let page = null;
// Forms to put back to their initial values at the next render, each with
// the values it sent: a field changed since then keeps what was typed.
const formsToReset = new Map();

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

// Puts a form's fields back to the values its markup gives, once the next
// render has run (a saved form forgets what it sent). `sent` maps field
// names to the values sent; a field typed into since keeps its new text.
export function resetFormAtNextRender(name, sent) {
  formsToReset.set(name, sent);
}

function resetField(field) {
  if (field instanceof HTMLSelectElement) {
    const initial = [...field.options].findIndex((option) => option.defaultSelected);
    field.selectedIndex = Math.max(0, initial);
  } else {
    field.value = field.defaultValue;
  }
}

function resetForms() {
  for (const form of root.querySelectorAll('form[data-form]')) {
    const sent = formsToReset.get(form.getAttribute('data-form'));
    if (!sent) continue;
    for (const field of form.elements) {
      if (field.name && Object.hasOwn(sent, field.name) && field.value === sent[field.name]) resetField(field);
    }
  }
  formsToReset.clear();
}

// Where the long list of the view (`rows`) is scrolled to, and how much of
// it shows: the main column for the project rows, the file tree for the
// script entries (which a view just opened shows from its top).
function listViewport(rows, sameView) {
  if (rows === 'projects') return { scrollTop: page.main.scrollTop, height: page.main.clientHeight };
  if (rows === 'scripts') return sameView ? treeViewport(page.main) : null;
  return null;
}

// Fills in the rows in sight; the focused place's row (from `saved`, when
// the table was replaced) is held wherever the list now puts it.
function fillRows(rows, viewport, saved) {
  if (rows === 'projects') renderProjectRows(page.main, viewport, saved ? focusedPlaceOf(saved) : null);
  if (rows === 'scripts') renderTreeRows(page.main, viewport);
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
  const viewport = listViewport(rows, sameView);
  if (changed.length > 0) {
    const saved = captureUi(root);
    for (const name of changed) updateRegion(page.regions[name], markup[name]);
    // The list's rows go in before the scroll offsets are put back, which
    // need the list's full height.
    fillRows(rows, viewport, saved);
    restoreUi(root, saved, sameView);
  } else {
    fillRows(rows, viewport, null);
  }
  page.view = view;
  if (formsToReset.size > 0) resetForms();
}
