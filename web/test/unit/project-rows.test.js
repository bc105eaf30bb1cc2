// The Projects view with ten thousand places: the table holds a window of
// rows, each exactly the row the full table has at that place, and every
// place is reachable by scrolling and by keyboard.
import { beforeEach, describe, expect, it } from 'vitest';
import { attachListeners } from '../../src/events.js';
import { render } from '../../src/render.js';
import { state } from '../../src/state.js';
import { projectRow } from '../../src/views/projects.js';
import { project } from '../fixtures/records.js';
import { freshPage } from './harness.js';

const COUNT = 10000;
const ROW = 42;
let root;

function places(count) {
  return Array.from({ length: count }, (_, i) => project(`place-${i}`, { scriptsCount: i % 50 }));
}

beforeEach(() => {
  root = freshPage();
  attachListeners(root);
  state.booting = false;
  state.projects = places(COUNT);
  state.selectedPlaceId = 'place-0';
  state.activeView = 'Projects';
  render();
});

const rows = () => [...root.querySelectorAll('.project-row')];
const ids = () => rows().map((row) => row.getAttribute('data-place-id'));
const indexOf = (row) => Number(row.getAttribute('data-place-id').slice('place-'.length));
const main = () => root.querySelector('.main');

function scrollTo(top) {
  main().scrollTop = top;
  main().dispatchEvent(new Event('scroll'));
}

function press(key, target = document.activeElement) {
  target.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
}

// The row as the full table has it, parsed the way the page parses it.
function fullRow(index) {
  const holder = document.createElement('div');
  holder.innerHTML = String(projectRow(state.projects[index], state.selectedPlaceId));
  return holder.firstElementChild.outerHTML;
}

function expectWindowIsExact() {
  const held = rows();
  const first = indexOf(held[0]);
  expect(held.map(indexOf)).toEqual(held.map((_, i) => first + i));
  expect(held.map((row) => row.outerHTML)).toEqual(held.map((_, i) => fullRow(first + i)));
  const [top, bottom] = root.querySelectorAll('.project-spacer');
  expect(parseFloat(top.style.height)).toBe(first * ROW);
  expect(parseFloat(top.style.height) + held.length * ROW + parseFloat(bottom.style.height)).toBe(COUNT * ROW);
  return first;
}

describe('the project row window', () => {
  it('holds a screenful of exact rows and spacers standing in for the rest', () => {
    expect(rows().length).toBeGreaterThan(10);
    expect(rows().length).toBeLessThan(60);
    expect(expectWindowIsExact()).toBe(0);
    expect(rows()[0].className).toBe('project-row selected');
    const table = root.querySelector('.project-table');
    expect([...table.children].map((el) => el.className).slice(0, 2)).toEqual(['project-head', 'project-spacer']);
    expect(table.lastElementChild.className).toBe('project-spacer');
  });

  it('follows the scroll to every part of the list', () => {
    for (const index of [5000, COUNT - 1, 0, 777]) {
      scrollTo(index * ROW);
      expect(ids()).toContain(`place-${index}`);
      expectWindowIsExact();
    }
  });

  it('a refresh that changes one place rebuilds that row only, and keeps scroll and selection', () => {
    scrollTo(5000 * ROW);
    const before = rows();
    const changed = before.findIndex((row) => row.getAttribute('data-place-id') === 'place-5002');
    state.projects = places(COUNT);
    state.projects[5002] = { ...state.projects[5002], scriptsCount: 999 };
    render();
    const after = rows();
    expect(after.filter((row, i) => row !== before[i]).map((row) => row.getAttribute('data-place-id'))).toEqual(['place-5002']);
    expect(after[changed].children[1].textContent).toBe('999 scripts');
    expect(main().scrollTop).toBe(5000 * ROW);
    expectWindowIsExact();
    scrollTo(0);
    expect(root.querySelector('.project-row.selected').getAttribute('data-place-id')).toBe('place-0');
  });

  it('a selection and a list that shrinks redraw the rows in sight', () => {
    state.selectedPlaceId = 'place-3';
    state.projects = places(20);
    render();
    expect(rows().length).toBe(20);
    expect(root.querySelector('.project-row.selected').getAttribute('data-place-id')).toBe('place-3');
    expect(parseFloat(root.querySelectorAll('.project-spacer')[1].style.height)).toBe(0);
  });

  it('a row that changes while focused keeps the focus', () => {
    rows()[2].focus();
    state.projects = places(COUNT);
    state.projects[2] = { ...state.projects[2], hasRepo: false };
    render();
    expect(document.activeElement.getAttribute('data-place-id')).toBe('place-2');
    expect(document.activeElement).toBe(rows()[2]);
  });
});

describe('the focused place', () => {
  const focusedPlace = () => document.activeElement.getAttribute('data-place-id');

  // Held rows in order, and the spacers with them add up to the whole list.
  function expectHeightsAddUp() {
    const table = root.querySelector('.project-table');
    const parts = [...table.children].slice(1);
    const height = parts.reduce((sum, el) => sum + (el.classList.contains('project-spacer') ? parseFloat(el.style.height) : ROW), 0);
    expect(height).toBe(state.projects.length * ROW);
    const held = rows().map((row) => state.projects.findIndex((p) => p.placeId === row.getAttribute('data-place-id')));
    expect(held).toEqual([...held].sort((a, b) => a - b));
  }

  it.each([
    ['a place further down syncs and jumps to the top', 200, 104],
    ['the focused place syncs and jumps to the top', 103, 0],
  ])('keeps the focus on its place when %s', (_, moved, focusedAt) => {
    scrollTo(90 * ROW);
    rows().find((row) => row.getAttribute('data-place-id') === 'place-103').focus();
    const list = places(COUNT);
    const [synced] = list.splice(moved, 1);
    state.projects = [synced, ...list];
    render();
    expect(focusedPlace()).toBe('place-103');
    expect(state.projects.findIndex((p) => p.placeId === 'place-103')).toBe(focusedAt);
    expectHeightsAddUp();
  });

  it('keeps a focused row that scrolled out of sight, through scrolling and refreshes', () => {
    rows().find((row) => row.getAttribute('data-place-id') === 'place-5').focus();
    for (const top of [3000 * ROW, 9000 * ROW]) {
      scrollTo(top);
      expect(focusedPlace()).toBe('place-5');
      expectHeightsAddUp();
    }
    state.projects = places(COUNT);
    render();
    expect(focusedPlace()).toBe('place-5');
    expect(ids()).toContain('place-9000');
    expectHeightsAddUp();
    scrollTo(0);
    expectWindowIsExact();
  });

  it('lets a row go once the focus is elsewhere', () => {
    rows().find((row) => row.getAttribute('data-place-id') === 'place-5').focus();
    document.activeElement.blur();
    scrollTo(5000 * ROW);
    expect(ids()).not.toContain('place-5');
    expectWindowIsExact();
  });
});

describe('window size', () => {
  it('a taller window fills the table without a scroll or a refresh', () => {
    const height = window.innerHeight;
    try {
      window.innerHeight = 660;
      render();
      scrollTo(0);
      expect(ids()).not.toContain('place-30');
      window.innerHeight = 1400;
      window.dispatchEvent(new Event('resize'));
      // Every row down to the window's bottom edge.
      expect(ids()).toContain(`place-${Math.ceil(1400 / ROW)}`);
      expectWindowIsExact();
    } finally {
      window.innerHeight = height;
    }
  });
});

describe('keyboard through the rows', () => {
  it.each([
    ['End', 0, COUNT - 1],
    ['Home', 9000, 0],
    ['ArrowDown', 4, 5],
    ['ArrowUp', 4, 3],
    ['ArrowUp', 0, 0],
  ])('%s from place %i focuses place %i', (key, from, to) => {
    scrollTo(from * ROW);
    rows().find((row) => indexOf(row) === from).focus();
    press(key);
    expect(document.activeElement.getAttribute('data-place-id')).toBe(`place-${to}`);
    expectWindowIsExact();
  });

  it('a focused row at the edge of the window brings its neighbours, for Tab and Shift+Tab', () => {
    scrollTo(3000 * ROW);
    const held = rows();
    held.at(-1).focus();
    const last = indexOf(held.at(-1));
    expect(ids()).toContain(`place-${last + 1}`);
    const first = indexOf(rows()[0]);
    rows()[0].focus();
    expect(ids()).toContain(`place-${first - 1}`);
    expectWindowIsExact();
  });

  it('walks the whole list with ArrowDown', () => {
    state.projects = places(300);
    render();
    rows()[0].focus();
    const seen = [document.activeElement.getAttribute('data-place-id')];
    for (let i = 1; i < 300; i += 1) {
      press('ArrowDown');
      seen.push(document.activeElement.getAttribute('data-place-id'));
    }
    expect(seen).toEqual(state.projects.map((p) => p.placeId));
  });
});
