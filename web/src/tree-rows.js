// The Code view's file tree holds only the entries near its visible part,
// so a place of thousands of scripts costs what a screenful costs to show
// and to refresh. Two spacers stand in for the entries above and below the
// window and keep the tree's scroll height; every entry in the list is
// exactly the entry the full list would have there. Entries whose markup is
// unchanged are left in place, so a refresh rebuilds only what changed.
import { parseNodes } from './regions.js';
import { rowRange } from './row-window.js';
import { state } from './state.js';
import { scriptEntry, shownScript } from './views/code.js';

// An entry's height and the space below it, in the style sheet.
const ENTRY_HEIGHT = 29;
// Entries kept beyond each edge of the visible part, so that a scroll step
// shows no gap before the window follows.
const OVERSCAN = 4;

let tree = null;
// Where the first entry sits in the tree's content, as last measured
// (before any measure: the tree's padding and title).
let knownOffset = 33;

// Follows the tree in `root`: a new tree (the view was rendered afresh)
// starts with no entries; no tree, or the empty state, means no list.
function attach(root) {
  const element = root.querySelector('.file-tree');
  if (tree?.element === element) return tree;
  const spacers = element ? element.querySelectorAll(':scope > ul > .tree-spacer') : [];
  tree = spacers.length === 2 ? { element, top: spacers[0], bottom: spacers[1], entries: [], first: 0, last: 0 } : null;
  return tree;
}

function rangeAt(scrollTop, height) {
  return rowRange({ scrollTop, height, offset: knownOffset, rowHeight: ENTRY_HEIGHT, overscan: OVERSCAN, count: state.scripts.length });
}

// Makes the list hold entries [first, last) of the current scripts.
function hold(view, [first, last]) {
  const shown = shownScript(state);
  const onScreen = new Map(view.entries.map((entry) => [entry.markup, entry.element]));
  const entries = state.scripts.slice(first, last).map((script) => {
    const markup = String(scriptEntry(script, script === shown));
    const element = onScreen.get(markup) ?? null;
    onScreen.delete(markup);
    return { markup, element };
  });
  for (const element of onScreen.values()) element.remove();
  const missing = entries.filter((entry) => entry.element === null);
  const made = missing.length > 0 ? [...parseNodes(missing.map((entry) => entry.markup).join('')).children] : [];
  missing.forEach((entry, i) => { entry.element = made[i]; });
  let previous = view.top;
  for (const { element } of entries) {
    if (previous.nextSibling !== element) previous.after(element);
    previous = element;
  }
  view.top.style.height = `${first * ENTRY_HEIGHT}px`;
  view.bottom.style.height = `${(state.scripts.length - last) * ENTRY_HEIGHT}px`;
  Object.assign(view, { entries, first, last });
}

// The tree's scroll offset and height as they are now, read before a
// render changes the page (so that reading them forces no layout); null
// when the page shows no tree.
export function treeViewport(root) {
  const element = root.querySelector('.file-tree');
  return element ? { scrollTop: element.scrollTop, height: element.clientHeight } : null;
}

// Called by render once the regions are up to date, with the viewport the
// tree had before (none when the view has just opened, at its top).
export function renderTreeRows(root, viewport) {
  const view = attach(root);
  if (!view) return;
  hold(view, rangeAt(viewport?.scrollTop ?? 0, viewport?.height ?? 0));
}

// The tree scrolled: take its layout as it is (fresh while scrolling) and
// move the window with it.
export function followTreeScroll(element) {
  if (!tree || tree.element !== element || !element.isConnected) return;
  const box = element.getBoundingClientRect();
  if (box.height > 0) knownOffset = tree.top.getBoundingClientRect().top - box.top + element.scrollTop;
  const [first, last] = rangeAt(element.scrollTop, element.clientHeight);
  if (first !== tree.first || last !== tree.last) hold(tree, [first, last]);
}

// The window was resized: the tree may show more entries, or fewer.
export function followTreeResize() {
  if (tree) followTreeScroll(tree.element);
}
