// The Projects view's table holds only the rows near the visible part of the
// main column, so a cache of ten thousand places costs what a screenful
// costs to show and to refresh. Two spacers stand in for the rows above and
// below the window and keep the scroll height of the whole list; every row
// in the table is exactly the row the full table would have there. Rows
// whose markup is unchanged are left in place, so a refresh that changes
// one place rebuilds one row.
import { parseNodes } from './regions.js';
import { rowRange } from './row-window.js';
import { state } from './state.js';
import { ROW_SPACERS, projectRow } from './views/projects.js';

// The rows' height in the style sheet.
const ROW_HEIGHT = 42;
// Rows kept beyond each edge of the visible part, so that the next row is
// already there for Tab, and a scroll step shows no gap before it is filled.
const OVERSCAN = 2;
const NAVIGATION_KEYS = ['ArrowDown', 'ArrowUp', 'PageDown', 'PageUp', 'Home', 'End'];

let list = null;

// Where the first row sits in the main column's content, as last measured;
// the same for every table the view renders while the window keeps its size.
let knownOffset = 0;
let offsetMeasured = false;

// The spacer between the focused row and the window, when they are apart.
function spacer() {
  return parseNodes(String(ROW_SPACERS)).firstElementChild;
}

// Follows the table in `main`: a new table (the view was rendered afresh)
// starts with no rows; no table, or the empty state, means no list.
function attach(main) {
  const table = main.querySelector('.project-table');
  if (list?.table === table) return list;
  const spacers = table ? table.querySelectorAll(':scope > .project-spacer') : [];
  list = spacers.length === 2
    ? { main, table, top: spacers[0], middle: spacer(), bottom: spacers[1], first: 0, last: 0, rows: [], offset: knownOffset }
    : null;
  if (list && !offsetMeasured) measureAfterNextFrame(list);
  return list;
}

// The rows to hold for a main column scrolled to `scrollTop` and `height`
// high: those in sight and OVERSCAN more on each side.
function windowAt(view, scrollTop, height) {
  return rowRange({ scrollTop, height, offset: view.offset, rowHeight: ROW_HEIGHT, overscan: OVERSCAN, count: state.projects.length });
}

function makeRows(markups) {
  return markups.length > 0 ? [...parseNodes(markups.join('')).children] : [];
}

function placeOf(project) {
  const placeId = project?.placeId;
  return typeof placeId === 'string' ? placeId : null;
}

// The place of the row that has the focus in this table, if one has.
function focusedPlace(view) {
  const focused = document.activeElement;
  if (!focused || !view.table.contains(focused)) return null;
  return focused.getAttribute('data-place-id');
}

// The rows to hold: the window [first, last), and the focused place's row
// wherever the list put it, so that the focus stays on that place (not on
// whatever row took its position) and is not dropped when it scrolls away.
function heldIndices(first, last, place) {
  const indices = [];
  for (let i = first; i < last; i += 1) indices.push(i);
  const at = place === null ? -1 : state.projects.findIndex((project) => placeOf(project) === place);
  if (at >= 0 && (at < first || at >= last)) {
    if (at < first) indices.unshift(at);
    else indices.push(at);
  }
  return indices;
}

// Puts the rows in order after the top spacer, with the middle spacer in
// the gap between the focused row and the window when there is one. Rows
// already in place are not moved, so a focused row keeps its focus.
function arrange(view, rows) {
  let previous = view.top;
  let gap = 0;
  rows.forEach((row, i) => {
    const skipped = i > 0 ? row.index - rows[i - 1].index - 1 : 0;
    if (skipped > 0) {
      gap = skipped;
      if (previous.nextSibling !== view.middle) previous.after(view.middle);
      previous = view.middle;
    }
    if (previous.nextSibling !== row.element) previous.after(row.element);
    previous = row.element;
  });
  if (gap === 0) view.middle.remove();
  const count = state.projects.length;
  const start = rows.length > 0 ? rows[0].index : view.first;
  const end = rows.length > 0 ? rows[rows.length - 1].index + 1 : view.first;
  view.top.style.height = `${start * ROW_HEIGHT}px`;
  view.middle.style.height = `${gap * ROW_HEIGHT}px`;
  view.bottom.style.height = `${(count - end) * ROW_HEIGHT}px`;
}

// Makes the table hold rows [first, last) of the current projects, and the
// row of the focused place (`place`) wherever it is.
function holdRows(view, first, last, place = focusedPlace(view)) {
  const indices = heldIndices(first, last, place);
  const wanted = new Map(indices.map((i) => [i, String(projectRow(state.projects[i], state.selectedPlaceId))]));
  const kept = new Map();
  for (const row of view.rows) {
    if (wanted.get(row.index) === row.markup) kept.set(row.index, row);
    else row.element.remove();
  }
  const made = makeRows(indices.filter((i) => !kept.has(i)).map((i) => wanted.get(i)));
  const rows = indices.map((i) => kept.get(i) ?? { index: i, markup: wanted.get(i), element: made.shift() });
  view.first = first;
  view.last = last;
  view.rows = rows;
  arrange(view, rows);
  if (place !== null) {
    const row = rows.find((r) => r.element.getAttribute('data-place-id') === place);
    if (row && document.activeElement !== row.element) row.element.focus({ preventScroll: true });
  }
}

// Called by render once the regions are up to date. `viewport` is the
// main column's scroll offset and height, read before the page changed
// so that reading them forces no layout. `place` is the place whose row had
// the focus before the render, when the render replaced the table.
export function renderProjectRows(main, viewport, place = null) {
  const view = attach(main);
  if (!view) return;
  const [first, last] = windowAt(view, viewport.scrollTop, viewport.height);
  holdRows(view, first, last, place ?? focusedPlace(view));
}

// Takes the table's place in the main column from the page as laid out
// (cheap while scrolling: the layout is fresh).
function measure(view) {
  const column = view.main.getBoundingClientRect();
  if (column.height === 0) return;
  view.offset = view.top.getBoundingClientRect().top - column.top + view.main.scrollTop;
  knownOffset = view.offset;
  offsetMeasured = true;
}

// Measures once the frame that shows the table is painted, when the layout
// is fresh and reading it costs nothing, so that the next opening of the
// view holds no more rows than fit below the table's head.
function measureAfterNextFrame(view) {
  globalThis.requestAnimationFrame?.(() => {
    setTimeout(() => { if (view.table.isConnected) measure(view); }, 0);
  });
}

// Holds the window [first, last); `place` is the place whose row is to keep
// the focus (by default the focused one).
function follow(view, [first, last], place = undefined) {
  const pinned = view.rows.length !== view.last - view.first;
  if (first !== view.first || last !== view.last || pinned) holdRows(view, first, last, place);
}

// The main column scrolled: move the window with it.
export function followScroll(main) {
  if (!list || list.main !== main || !list.table.isConnected) return;
  measure(list);
  follow(list, windowAt(list, main.scrollTop, main.clientHeight));
}

// The window was resized: the main column may show more rows, or fewer.
export function followResize() {
  if (list?.table.isConnected) followScroll(list.main);
}

function indexOf(view, element) {
  return view.rows.find((row) => row.element === element)?.index ?? -1;
}

// Holds the window for the main column as scrolled, widened to take in
// the rows next to `index`, whose row is the one to have the focus.
function holdAround(view, index) {
  const [first, last] = windowAt(view, view.main.scrollTop, view.main.clientHeight);
  const count = state.projects.length;
  const range = [Math.min(first, Math.max(0, index - 1)), Math.max(last, Math.min(count, index + 2))];
  follow(view, range, placeOf(state.projects[index]));
  return view.rows.find((row) => row.index === index)?.element ?? null;
}

// A row took the focus (by Tab, say): make sure its neighbours are in the
// table, so that the next Tab or Shift+Tab reaches them.
export function keepNeighbours(element) {
  if (!list || !list.table.contains(element)) return;
  const index = indexOf(list, element);
  if (index >= 0) holdAround(list, index);
}

function targetIndex(key, index, page) {
  const last = state.projects.length - 1;
  const moves = { ArrowDown: index + 1, ArrowUp: index - 1, PageDown: index + page, PageUp: index - page, Home: 0, End: last };
  return Math.max(0, Math.min(last, moves[key]));
}

// Arrow keys, Page Up/Down, Home and End move the focus through the rows,
// scrolling the main column so that the focused row is in sight. Returns
// whether the key was taken.
export function moveRowFocus(element, key) {
  if (!NAVIGATION_KEYS.includes(key) || !list || !list.table.contains(element)) return false;
  const index = indexOf(list, element);
  if (index < 0) return false;
  measure(list);
  const { main, offset } = list;
  const target = targetIndex(key, index, Math.max(1, Math.floor(main.clientHeight / ROW_HEIGHT) - 1));
  const top = offset + target * ROW_HEIGHT;
  if (top < main.scrollTop) main.scrollTop = top;
  else if (top + ROW_HEIGHT > main.scrollTop + main.clientHeight) main.scrollTop = top + ROW_HEIGHT - main.clientHeight;
  holdAround(list, target)?.focus({ preventScroll: true });
  return true;
}
