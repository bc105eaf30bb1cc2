// Text formatting for the views. Everything from outside goes through
// escapeHtml before it reaches markup, in text and in attribute values.

const HTML_ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

const NEEDS_ESCAPE = /[&<>"']/;

// Most texts (ids, counts, dates, source lines) hold nothing to escape; a
// test first skips building a copy of each through the replace callback.
export function escapeHtml(value) {
  const text = String(value);
  return NEEDS_ESCAPE.test(text) ? text.replace(/[&<>"']/g, (ch) => HTML_ESCAPES[ch]) : text;
}

// Bidirectional formatting characters reorder the text around them, so a
// name or path holding one can read as another ("txt.exe" shown as
// "exe.txt"). Names and paths show each as an escape; code keeps them.
const BIDI_CONTROLS = /[\u061C\u200E\u200F\u202A-\u202E\u2066-\u2069]/g;

export function showBidiControls(value) {
  return String(value).replace(BIDI_CONTROLS, (ch) => `\\u${ch.codePointAt(0).toString(16).toUpperCase().padStart(4, '0')}`);
}

export function formatUptime(seconds) {
  if (seconds === null || seconds === undefined) return 'Not running';
  if (seconds < 60) return `${Math.round(seconds)}s`;
  const minutes = Math.floor(seconds / 60);
  if (minutes < 60) return `${minutes}m`;
  return `${Math.floor(minutes / 60)}h ${minutes % 60}m`;
}

export function formatBytes(count) {
  if (typeof count !== 'number' || !Number.isFinite(count) || count <= 0) return '0 B';
  if (count < 1024) return `${count} B`;
  if (count < 1024 * 1024) return `${(count / 1024).toFixed(1)} KB`;
  return `${(count / (1024 * 1024)).toFixed(2)} MB`;
}

// Building a locale formatter is far dearer than using one, and the
// Projects view formats a time per row on every render: make each once.
function cachedFormat(options) {
  let format = null;
  return (date) => {
    format ??= new Intl.DateTimeFormat(undefined, options);
    return format.format(date);
  };
}

const syncTime = cachedFormat({ month: 'short', day: '2-digit', hour: '2-digit', minute: '2-digit' });
const logTime = cachedFormat({ hour: '2-digit', minute: '2-digit', second: '2-digit' });

// The same sync times come back on every refresh, and formatting one costs
// more than the rest of its project row: keep the texts already made.
const SYNC_CACHE_LIMIT = 4096;
const syncTexts = new Map();

export function formatSyncTime(text) {
  if (text === null || text === undefined || text === '') return 'No sync';
  const known = syncTexts.get(text);
  if (known !== undefined) return known;
  const instant = new Date(text);
  const formatted = Number.isNaN(instant.getTime()) ? String(text) : syncTime(instant);
  if (syncTexts.size >= SYNC_CACHE_LIMIT) syncTexts.clear();
  syncTexts.set(text, formatted);
  return formatted;
}

export function formatLogTime(date) {
  return logTime(date);
}
