// The Projects view's table holds only the rows near the visible part of the
// main column, so a cache of ten thousand places costs what a screenful
// costs to show and to refresh. Two spacers stand in for the rows above and
// below the window and keep the scroll height of the whole list; every row
// in the table is exactly the row the full table would have there. Rows
// whose markup is unchanged are left in place, so a refresh that changes
// one place rebuilds one row.
import { parseNodes } from './regions.js';
import { state } from './state.js';
import { projectRow } from './views/projects.js';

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

// Follows the table in `main`: a new table (the view was rendered afresh)
// starts with no rows; no table, or the empty state, means no list.
function attach(main) {
  const table = main.querySelector('.project-table');
  if (list?.table === table) return list;
  const spacers = table ? table.querySelectorAll(':scope > .project-spacer') : [];
  list = spacers.length === 2
    ? { main, table, top: spacers[0], bottom: spacers[1], first: 0, rows: [], offset: knownOffset }
    : null;
  if (list && !offsetMeasured) measureAfterNextFrame(list);
  return list;
}

// The rows to hold for a main column scrolled to `scrollTop` and `height`
// high: those in sight and OVERSCAN more on each side.
function windowAt(view, scrollTop, height) {
  const count = state.projects.length;
  // A column not laid out yet reads 0 high: assume the window's height.
  const bottom = scrollTop + (height || globalThis.innerHeight || 0) - view.offset;
  const first = Math.floor((scrollTop - view.offset) / ROW_HEIGHT) - OVERSCAN;
  const last = Math.ceil(bottom / ROW_HEIGHT) + OVERSCAN;
  return [Math.max(0, Math.min(count, first)), Math.max(0, Math.min(count, last))];
}

function makeRows(markups) {
  return markups.length > 0 ? [...parseNodes(markups.join('')).children] : [];
}

// Makes the table hold rows [first, last) of the current projects.
function holdRows(view, first, last) {
  const wanted = [];
  for (let i = first; i < last; i += 1) wanted.push(String(projectRow(state.projects[i], state.selectedPlaceId)));
  const kept = new Map();
  view.rows.forEach((row, i) => {
    const index = view.first + i;
    if (index >= first && index < last) kept.set(index, row);
    else row.element.remove();
  });
  const stale = (index) => kept.get(index)?.markup !== wanted[index - first];
  const made = makeRows(wanted.filter((_, i) => stale(first + i)));
  const focused = document.activeElement;
  const rows = new Array(last - first);
  let anchor = view.bottom;
  for (let index = last - 1; index >= first; index -= 1) {
    const old = kept.get(index);
    let element = old?.element;
    if (stale(index)) {
      element = made.pop();
      if (old) old.element.replaceWith(element);
      else view.table.insertBefore(element, anchor);
      if (old && old.element === focused) element.focus({ preventScroll: true });
    }
    rows[index - first] = { markup: wanted[index - first], element };
    anchor = element;
  }
  view.first = first;
  view.rows = rows;
  view.top.style.height = `${first * ROW_HEIGHT}px`;
  view.bottom.style.height = `${(state.projects.length - last) * ROW_HEIGHT}px`;
}

// Called by render once the regions are up to date. `viewport` is the
// main column's scroll offset and height, read before the page changed
// so that reading them forces no layout.
export function renderProjectRows(main, viewport) {
  const view = attach(main);
  if (!view) return;
  const [first, last] = windowAt(view, viewport.scrollTop, viewport.height);
  holdRows(view, first, last);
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

function follow(view, [first, last]) {
  if (first !== view.first || last !== view.first + view.rows.length) holdRows(view, first, last);
}

// The main column scrolled: move the window with it.
export function followScroll(main) {
  if (!list || list.main !== main || !list.table.isConnected) return;
  measure(list);
  follow(list, windowAt(list, main.scrollTop, main.clientHeight));
}

function indexOf(view, element) {
  const at = view.rows.findIndex((row) => row.element === element);
  return at < 0 ? -1 : view.first + at;
}

// Holds the window for the main column as scrolled, widened to take in
// the rows next to `index`.
function holdAround(view, index) {
  const [first, last] = windowAt(view, view.main.scrollTop, view.main.clientHeight);
  const count = state.projects.length;
  follow(view, [Math.min(first, Math.max(0, index - 1)), Math.max(last, Math.min(count, index + 2))]);
  return view.rows[index - view.first]?.element ?? null;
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
