// Carries what the operator is doing across the replacement of a region of
// the page: the values typed into forms, the focused control with its caret,
// and the scroll offsets of the scrolling areas. Elements are matched by the
// attributes that give them their meaning, since their markup is rebuilt.

const IDENTITY_ATTRIBUTES = [
  'data-view', 'data-action', 'data-place-id', 'data-script-path',
  'data-setup-action', 'data-autostart', 'data-refresh',
];
// Scrolling areas inside the views. The main column itself is never
// replaced, so it keeps its offset within a view by itself.
const SCROLLERS = ['.code-window', '.file-tree', '.log-mode'];

// A control that had the focus when it was disabled (an action button while
// its action runs): it takes the focus back once it can, unless the
// operator has put the focus somewhere else in the meantime.
let waitingFocus = null;

function fieldKey(element) {
  const form = element.form?.getAttribute('data-form');
  if (!form) return null;
  if (element.name) return ['field', form, element.name];
  return element.type === 'submit' ? ['submit', form, ''] : null;
}

function elementKey(element) {
  const field = fieldKey(element);
  if (field) return field;
  const attribute = IDENTITY_ATTRIBUTES.find((name) => element.hasAttribute?.(name));
  return attribute ? ['attr', attribute, element.getAttribute(attribute)] : null;
}

function findForm(root, name) {
  return [...root.querySelectorAll('form[data-form]')].find((form) => form.getAttribute('data-form') === name) ?? null;
}

function findByKey(root, key) {
  const [kind, first, second] = key;
  if (kind === 'field') return findForm(root, first)?.elements.namedItem(second) ?? null;
  if (kind === 'submit') return findForm(root, first)?.querySelector('[type=submit]') ?? null;
  return [...root.querySelectorAll(`[${first}]`)].find((el) => el.getAttribute(first) === second) ?? null;
}

// A field holding input that is not a value yet ("12e" in a number field)
// reads as empty, so its value cannot be carried: the field itself is kept
// and put in place of its new copy, input and all.
function captureFields(root) {
  const fields = [];
  for (const form of root.querySelectorAll('form[data-form]')) {
    for (const element of form.elements) {
      const key = fieldKey(element);
      if (!key || key[0] !== 'field' || !('value' in element)) continue;
      fields.push(element.validity?.badInput ? [key, null, element] : [key, element.value]);
    }
  }
  return fields;
}

function focusedElement(root) {
  const active = root.ownerDocument.activeElement;
  return active && active !== root && root.contains(active) ? active : null;
}

function captureFocus(root) {
  const active = focusedElement(root);
  if (!active) return waitingFocus ? { key: waitingFocus, selection: null } : null;
  waitingFocus = null;
  const key = elementKey(active);
  if (!key) return null;
  let selection = null;
  try {
    if (typeof active.selectionStart === 'number') {
      selection = [active.selectionStart, active.selectionEnd, active.selectionDirection];
    }
  } catch {
    // Number and select fields have no caret to keep.
  }
  return { key, selection };
}

// What to carry over, taken before regions are replaced. Nothing is
// captured from the page for a focus that no region change can take away.
export function captureUi(root) {
  const scroll = SCROLLERS.map((selector) => {
    const element = root.querySelector(selector);
    return element ? [selector, element.scrollTop, element.scrollLeft] : null;
  }).filter(Boolean);
  return { fields: captureFields(root), focus: captureFocus(root), scroll };
}

// The place whose project row had the focus when `saved` was taken, or null.
export function focusedPlaceOf(saved) {
  const key = saved.focus?.key;
  return key && key[0] === 'attr' && key[1] === 'data-place-id' ? key[2] : null;
}

function restoreScroll(root, scroll) {
  // A fresh element starts unscrolled; setting an offset forces a layout,
  // so only the offsets that need it are set.
  for (const [selector, top, left] of scroll) {
    const element = root.querySelector(selector);
    if (element && top !== 0) element.scrollTop = top;
    if (element && left !== 0) element.scrollLeft = left;
  }
}

function restoreFocus(root, focus) {
  if (focusedElement(root)) return;
  const element = findByKey(root, focus.key);
  if (!element || typeof element.focus !== 'function') return;
  element.focus({ preventScroll: true });
  if (root.ownerDocument.activeElement !== element) {
    // Disabled for now: it takes the focus back at a later render.
    waitingFocus = element.disabled ? focus.key : null;
    return;
  }
  waitingFocus = null;
  if (focus.selection) {
    try {
      element.setSelectionRange(...focus.selection);
    } catch {
      // The field's type does not allow a selection.
    }
  }
}

// Puts back what `captureUi` took. Scroll offsets belong to the view they
// were taken in: they are put back only when the same view is shown again.
export function restoreUi(root, saved, sameView) {
  for (const [key, value, kept] of saved.fields) {
    const element = findByKey(root, key);
    if (!element || element === kept) continue;
    if (kept) {
      kept.disabled = element.disabled;
      element.replaceWith(kept);
    } else {
      element.value = value;
    }
  }
  if (sameView) restoreScroll(root, saved.scroll);
  if (saved.focus) restoreFocus(root, saved.focus);
}

// Forgets a control waiting for the focus (a fresh page, for tests).
export function forgetFocus() {
  waitingFocus = null;
}
