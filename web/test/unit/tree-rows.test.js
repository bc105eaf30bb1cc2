// The Code view with 2,000 scripts: the file tree holds a window of
// entries, each exactly the entry the full list has at that place, and
// every script is reachable by scrolling the tree.
import { beforeEach, describe, expect, it } from 'vitest';
import { attachListeners } from '../../src/events.js';
import { render } from '../../src/render.js';
import { state } from '../../src/state.js';
import { renderCodeView } from '../../src/views/code.js';
import { project, script } from '../fixtures/records.js';
import { freshPage } from './harness.js';

const COUNT = 2000;
const ENTRY = 29;
let root;

beforeEach(() => {
  root = freshPage();
  attachListeners(root);
  Object.assign(state, {
    booting: false,
    projects: [project('42')],
    scripts: Array.from({ length: COUNT }, (_, i) => script(`ReplicatedStorage.Packages.Module${i}`)),
    activeView: 'Code',
  });
  render();
});

const tree = () => root.querySelector('.file-tree');
const entries = () => [...root.querySelectorAll('.file-tree li.file')];
const indexOf = (entry) => Number(entry.getAttribute('data-script-path').slice('ReplicatedStorage.Packages.Module'.length));

function scrollTreeTo(top) {
  tree().scrollTop = top;
  tree().dispatchEvent(new Event('scroll'));
}

// The entries of the full list, as the page parses them.
function fullEntries() {
  const holder = document.createElement('div');
  holder.innerHTML = String(renderCodeView(state));
  return [...holder.querySelectorAll('.file-tree li.file')].map((entry) => entry.outerHTML);
}

function expectWindowIsExact() {
  const held = entries();
  const first = state.scripts.findIndex((s) => s.path === held[0].getAttribute('data-script-path'));
  const full = fullEntries();
  expect(held.map((entry) => entry.outerHTML)).toEqual(full.slice(first, first + held.length));
  const [top, bottom] = root.querySelectorAll('.tree-spacer');
  expect(parseFloat(top.style.height)).toBe(first * ENTRY);
  expect(parseFloat(top.style.height) + held.length * ENTRY + parseFloat(bottom.style.height)).toBe(state.scripts.length * ENTRY);
  return first;
}

describe('the file tree window', () => {
  it('holds a screenful of exact entries between spacers, and counts every script', () => {
    expect(entries().length).toBeGreaterThan(10);
    expect(entries().length).toBeLessThan(60);
    expect(expectWindowIsExact()).toBe(0);
    expect(entries()[0].className).toBe('file active');
    expect(root.querySelector('.terminal').textContent).toContain(`${COUNT} scripts indexed`);
  });

  it('follows the scroll to every part of the list, and a click there selects that script', () => {
    for (const index of [1000, COUNT - 1, 0, 777]) {
      scrollTreeTo(index * ENTRY);
      expect(entries().map(indexOf)).toContain(index);
      expectWindowIsExact();
    }
    root.querySelector('[data-script-path="ReplicatedStorage.Packages.Module777"]').click();
    expect(state.selectedScriptPath).toBe('ReplicatedStorage.Packages.Module777');
    expect(root.querySelector('.file.active').getAttribute('data-script-path')).toBe('ReplicatedStorage.Packages.Module777');
    expect(root.querySelector('.editor-tabs .active').textContent).toBe('ReplicatedStorage.Packages.Module777');
    expectWindowIsExact();
  });

  it('keeps its place and its unchanged entries through refreshes that change the list', () => {
    scrollTreeTo(1500 * ENTRY);
    const before = new Map(entries().map((entry) => [indexOf(entry), entry]));
    // A script in sight renamed: only its entry is made anew.
    state.scripts = state.scripts.map((s, i) => (i === 1502 ? { ...s, path: `${s.path}Renamed` } : s));
    render();
    expectWindowIsExact();
    const after = entries();
    expect(after.filter((entry) => before.get(indexOf(entry)) === entry)).toHaveLength(after.length - 1);
    expect(root.querySelector('[data-script-path$="1502Renamed"]')).not.toBeNull();
    // One removed above: the view's count changes, and the tree stays where it was.
    state.scripts = state.scripts.slice(1);
    render();
    expect(tree().scrollTop).toBe(1500 * ENTRY);
    expect(expectWindowIsExact()).toBeGreaterThan(1400);
  });

  it('shows the empty state without spacers when the place has no scripts', () => {
    state.scripts = [];
    render();
    expect([...tree().querySelectorAll('li')].map((li) => li.className)).toEqual(['folder dim']);
  });
});
