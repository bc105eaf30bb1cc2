// The Debugger view: a fixed preview of the debugger to come.
import { html } from '../html.js';
import { badge, panelHead } from './shared.js';

const BREAKPOINTS = [
  ['ServerScriptService.Main:24', 'conditional'],
  ['ReplicatedStorage.Net:88', 'armed'],
  ['StarterPlayerScripts.Client:12', 'disabled'],
];
const WATCHES = ['player.UserId', 'remote.Name', 'script.SourceHash', 'agent.patchState'];
const CONSOLE_LINES = [
  '[debug] debugger endpoint planned after plugin bridge split',
  '[trace] VS Code debug adapter will attach here',
  '[warn] current daemon protocol has script/git/agent ops, no breakpoints yet',
];

export function renderDebuggerView() {
  const breakpoints = BREAKPOINTS.map(([where, mode]) => html`<span>${where}</span><b>${mode}</b>`);
  const watches = WATCHES.map((name) => `${name.padEnd(19)}pending`).join('\n');
  const lines = CONSOLE_LINES.map((line) => html`<span>${line}</span>`);
  return html`<section class="debug-grid">\
<div class="panel">${panelHead('DEBUGGER', 'Breakpoints', badge('DESIGN PASS'))}<div class="debug-list">${breakpoints}</div></div>\
<div class="panel">${panelHead('WATCH', 'Runtime values')}<pre>${watches}</pre></div>\
<div class="panel wide">${panelHead('CONSOLE', 'Roblox output bridge')}<div class="console-lines">${lines}</div></div>\
</section>`;
}
