// The one click listener and the one submit listener on the root. Controls
// carry their meaning in data attributes; the first rule whose attribute is
// found at or above the clicked element handles the click.
import {
  applyAutostart, pollGithubDeviceFlow, runNativeAction, startGithubDeviceFlow, submitAiConfig,
} from './actions.js';
import { followResize, followScroll, keepNeighbours, moveRowFocus } from './project-rows.js';
import { refreshDaemonReadsShared, refreshFromControl } from './refresh.js';
import { render } from './render.js';
import { placeInUse, state, usePlaceData, VIEW_NAMES } from './state.js';
import { followTreeResize, followTreeScroll } from './tree-rows.js';

const SETUP_ACTIONS = { 'github-start': startGithubDeviceFlow, 'github-poll': pollGithubDeviceFlow };

async function selectPlace(placeId) {
  state.selectedPlaceId = placeId;
  state.selectedScriptPath = '';
  state.activeView = 'Code';
  // The new place shows as loading until its reads answer.
  usePlaceData(placeInUse());
  render();
  await refreshDaemonReadsShared();
  render();
}

// The Code view is the one that shows sources, which the refresh asks for
// only while it is open: opening it reads them at once.
async function showView(view) {
  const opensCode = view === 'Code' && state.activeView !== 'Code';
  state.activeView = view;
  render();
  if (!opensCode) return;
  await refreshDaemonReadsShared();
  render();
}

// Each rule: the attribute to look for, and a handler that returns a promise
// when it takes the click, or undefined to let the next rule try.
const CLICK_RULES = [
  ['data-place-id', (value) => (value ? selectPlace(value) : undefined)],
  ['data-script-path', (value) => {
    if (!value) return undefined;
    state.selectedScriptPath = value;
    render();
    return Promise.resolve();
  }],
  ['data-setup-action', (value) => (Object.hasOwn(SETUP_ACTIONS, value) ? SETUP_ACTIONS[value]() : undefined)],
  ['data-view', (value) => (VIEW_NAMES.includes(value) ? showView(value) : undefined)],
  ['data-action', (value) => (value ? runNativeAction(value) : undefined)],
  ['data-autostart', (value) => (value ? applyAutostart(value === 'on') : undefined)],
  ['data-refresh', () => refreshFromControl()],
];

function carrier(root, target, attribute) {
  const element = target.closest(`[${attribute}]`);
  return element && root.contains(element) ? element : null;
}

// Returns the handler's promise, or null when no rule took the click.
export function handleClick(root, target) {
  if (!(target instanceof Element) || target.closest('button:disabled')) return null;
  for (const [attribute, handler] of CLICK_RULES) {
    const element = carrier(root, target, attribute);
    if (!element) continue;
    const taken = handler(element.getAttribute(attribute));
    if (taken) return taken;
  }
  return null;
}

// The AI form is held back when a field breaks its own limits (a number
// below the minimum, text in the number field). Its 512 spin step is only a
// convenience of the spin control, so a value off that step is still sent.
function refusedField(form) {
  return [...form.elements].find((field) => field.validity
    && (field.validity.badInput || field.validity.rangeUnderflow || field.validity.rangeOverflow));
}

export function handleSubmit(target, event) {
  if (!(target instanceof HTMLFormElement) || !target.hasAttribute('data-form')) return null;
  event.preventDefault();
  if (target.getAttribute('data-form') !== 'ai') return null;
  const refused = refusedField(target);
  if (refused) {
    refused.reportValidity();
    return null;
  }
  return submitAiConfig(target);
}

// Keys that move through the project rows; the rows not in the table are
// reached this way and by Tab (project-rows.js).
export function handleKey(target, event) {
  if (!(target instanceof Element) || !target.classList.contains('project-row')) return;
  if (event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return;
  if (moveRowFocus(target, event.key)) event.preventDefault();
}

export function attachListeners(root) {
  root.addEventListener('click', (event) => { handleClick(root, event.target); });
  root.addEventListener('submit', (event) => { handleSubmit(event.target, event); });
  root.addEventListener('keydown', (event) => { handleKey(event.target, event); });
  root.addEventListener('focusin', (event) => { keepNeighbours(event.target); });
  // Scroll events do not bubble; the main column's reach the root while
  // capturing.
  root.addEventListener('scroll', (event) => {
    followScroll(event.target);
    followTreeScroll(event.target);
  }, { capture: true, passive: true });
  // A taller window shows more of the main column and of the file tree
  // without scrolling them.
  root.ownerDocument.defaultView?.addEventListener('resize', () => {
    followResize();
    followTreeResize();
  }, { passive: true });
}
