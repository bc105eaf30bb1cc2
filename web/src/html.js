// Markup templates that escape by default: every value put into an `html`
// template is escaped, in text and in attribute values alike, unless it is
// markup already (another `html` result, or text passed through `raw`).
// Lists are joined; null, undefined and false put nothing in.
import { escapeHtml } from './format.js';

export class Markup {
  constructor(text) {
    this.text = text;
  }

  toString() {
    return this.text;
  }
}

// For the console's own fixed markup only, never for outside text.
export function raw(text) {
  return new Markup(String(text));
}

function piece(value) {
  if (value instanceof Markup) return value.text;
  if (Array.isArray(value)) return value.map(piece).join('');
  if (value === null || value === undefined || value === false) return '';
  return escapeHtml(value);
}

export function html(strings, ...values) {
  let text = strings[0];
  for (let i = 0; i < values.length; i += 1) text += piece(values[i]) + strings[i + 1];
  return new Markup(text);
}
