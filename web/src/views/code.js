// The Code view: the place's scripts in a file tree and the shown script's
// first lines in a read-only editor. On screen the tree holds only the
// entries near its visible part (see tree-rows.js), between two spacers
// that stand in for the rest; `renderCodeView` gives the tree with every
// entry.
import { showBidiControls } from '../format.js';
import { html, raw } from '../html.js';
import { asRecord } from '../readers.js';

const LINE_LIMIT = 80;
export const TREE_SPACERS = raw('<li class="tree-spacer" aria-hidden="true"></li>'
  + '<li class="tree-spacer" aria-hidden="true"></li>');
const RAIL = ['EXPLORER', 'SEARCH', 'GIT', 'RUN', 'AI'];
const SUGGESTIONS = [
  'Refactor selected service',
  'Generate ModuleScript tests',
  'Explain remote event flow',
  'Patch and deploy to Studio',
];

function placeLabel(s) {
  const shown = s.projects.find((project) => asRecord(project)?.placeId === s.selectedPlaceId) ?? s.projects[0];
  const placeId = asRecord(shown)?.placeId;
  return typeof placeId === 'string' ? showBidiControls(placeId) : 'no-place';
}

export function shownScript(s) {
  return s.scripts.find((script) => script.path === s.selectedScriptPath) ?? s.scripts[0] ?? null;
}

export function scriptEntry(entry, active) {
  return html`<li class="file${active ? ' active' : ''}" data-script-path="${entry.path}">${showBidiControls(entry.path)}</li>`;
}

// The tree with `entries` in its list (or the empty state when there are
// no scripts).
function fileTree(s, label, entries) {
  const items = s.scripts.length === 0 ? html`<li class="folder dim">No daemon script list yet</li>` : entries;
  return html`<div class="file-tree"><div class="tree-title">VELTRANE:${label}</div><ul>${items}</ul></div>`;
}

function gitWord(gitStatus) {
  if (gitStatus === null || gitStatus === undefined) return 'git pending';
  return asRecord(gitStatus)?.clean === true ? 'clean' : 'dirty';
}

function editorTabs(s, script) {
  const running = asRecord(s.agentStatus)?.running === true;
  return html`<div class="editor-tabs"><span class="active">${script ? showBidiControls(script.path) : 'Veltrane.plan'}</span>\
<span>${gitWord(s.gitStatus)}</span><span>${running ? 'agent running' : 'agent stopped'}</span></div>`;
}

// The first lines of `text`, each led by its two-digit number.
export function codeLines(text) {
  const lines = text.split('\n').slice(0, LINE_LIMIT)
    .map((line, index) => html`<span>${String(index + 1).padStart(2, '0')}</span>${line}`);
  return raw(lines.join('\n'));
}

function codeText(script, label) {
  const source = script?.source;
  if (typeof source === 'string' && source !== '') return source;
  return `-- Waiting for script source from ${label}\n`
    + '-- Start the daemon and open Roblox Studio with the bridge plugin.';
}

function editorGrid(script, label) {
  const buttons = SUGGESTIONS.map((text) => html`<button type="button"${script ? '' : html` disabled`}>${text}</button>`);
  return html`<div class="editor-grid"><pre class="code-window"><code>${codeLines(codeText(script, label))}</code></pre>\
<aside class="suggestions"><h3>AI SUGGESTIONS</h3>${buttons}</aside></div>`;
}

// The view with `entries` in the file tree's list.
export function codeView(s, entries) {
  const label = placeLabel(s);
  const script = shownScript(s);
  const rail = RAIL.map((name, index) => html`<button type="button"${index === 0 ? html` class="active"` : ''}>${name}</button>`);
  return html`<section class="ide-layout"><div class="ide-rail">${rail}</div>${fileTree(s, label, entries)}\
<div class="editor-zone">${editorTabs(s, script)}${editorGrid(script, label)}\
<div class="terminal"><span>PS C:\\Veltrane\\${label}&gt;</span> \
${s.scripts.length} scripts indexed; VS Code fork integration pending...</div></div></section>`;
}

export function renderCodeView(s) {
  const script = shownScript(s);
  return codeView(s, s.scripts.map((entry) => scriptEntry(entry, entry === script)));
}
