// The Studio Setup view: control transfer checklist, bridge installer, AI
// provider form, GitHub device login and the Studio settings to set.
import { showBidiControls } from '../format.js';
import { html } from '../html.js';
import { asRecord, readFlag, readText } from '../readers.js';
import { pendingDeviceCode } from '../state.js';
import { actionButton, badge, disabledWhile, panelHead } from './shared.js';

const GITHUB_ORIGIN = 'https://github.com/';
const GITHUB_DEVICE_PAGE = `${GITHUB_ORIGIN}login/device`;
const PROVIDERS = ['openai', 'anthropic', 'openrouter'];
const STUDIO_SETTINGS = [
  'Roblox Studio -> Game Settings -> Security',
  '  [x] Allow HTTP Requests',
  '',
  'Local endpoint:',
  '  http://127.0.0.1:45678/rpc',
  '',
  'Plugin responsibility:',
  '  scan scripts',
  '  publish snapshots',
  '  apply desktop-authored script changes',
  '  no DockWidget UI',
  '  no setup forms inside Studio',
].join('\n');

function checkItem(itemClass, title, note) {
  return html`<li${itemClass ? html` class="${itemClass}"` : ''}><span></span>\
<div><strong>${title}</strong><small>${note}</small></div></li>`;
}

function transferPanel(installed) {
  const items = [
    checkItem('done', 'Local daemon control moved into the desktop shell',
      'Start, stop, repair, update, logs, and downloads live in this shell.'),
    checkItem(installed ? 'done' : 'active', 'Bridge-only Roblox plugin installer', installed
      ? 'Installed in the local Roblox Plugins folder.'
      : 'Install the bridge from Veltrane, not by copying code from Studio.'),
    checkItem('active', 'Desktop owns setup flows',
      'AI provider, GitHub login, history, and agent actions now call the daemon RPC from this shell.'),
    checkItem('', 'VS Code fork shell',
      'Veltrane editor becomes a true VS Code fork with Roblox extensions wired in.'),
  ];
  return html`<div class="panel">${panelHead('DESKTOP OWNED SETUP', 'Control transfer', badge('IN PROGRESS', 'warn'))}\
<ol class="checklist">${items}</ol></div>`;
}

function bridgePanel(s, installed) {
  const plugin = showBidiControls(readText(s.appStatus, 'bridgePluginPath', 'Detecting'));
  const folder = showBidiControls(readText(s.appStatus, 'robloxPluginsDir', 'Detecting'));
  const head = panelHead('ROBLOX BRIDGE', installed ? 'Installed' : 'Not installed',
    badge(installed ? 'BRIDGE READY' : 'LOCAL PLUGIN'));
  return html`<div class="panel setup-card">${head}\
<p class="setup-note">Writes the bridge-only Veltrane plugin directly to Roblox Studio's local \
plugin folder. Reload Studio after installing.</p>\
<div class="control-row compact">\
${actionButton(s, installed ? 'REINSTALL BRIDGE' : 'INSTALL BRIDGE', 'install_bridge_plugin', 'primary')}\
${actionButton(s, 'OPEN FOLDER', 'reveal_plugin_folder')}</div>\
<div class="micro-readout path-readout"><span>Plugin</span><code title="${plugin}">${plugin}</code>\
<span>Folder</span><code title="${folder}">${folder}</code></div></div>`;
}

// The form always renders with these initial values; what the operator
// types is carried across re-renders by the page (preserve.js), not by
// the markup, and a successful save starts it afresh.
function aiPanel(s) {
  const options = PROVIDERS.map((name) => html`<option value="${name}">${name}</option>`);
  return html`<div class="panel setup-card">${panelHead('AI PROVIDER', 'Agent key', badge('KEYCHAIN'))}\
<form class="setup-form" data-form="ai" novalidate>\
<label>Provider<select name="provider">${options}</select></label>\
<label>Model<input type="text" name="model" value="gpt-4.1" autocomplete="off"></label>\
<label>Max tokens<input type="number" name="aiMaxTokens" value="8000" min="1024" step="512"></label>\
<label>API key<input type="password" name="apiKey" value="" placeholder="stored in system keychain" autocomplete="off"></label>\
<button type="submit" class="control primary"${disabledWhile(s.busyAction !== '')}>SAVE AI CONFIG</button>\
</form></div>`;
}

function deviceCodeBlock(s) {
  const flow = asRecord(s.deviceFlow);
  const userCode = flow?.userCode;
  if (typeof userCode !== 'string' || userCode === '') {
    return html`<p class="setup-note">GitHub device auth is now launched from Veltrane, not the Roblox plugin.</p>`;
  }
  const address = typeof flow.verificationUri === 'string' ? flow.verificationUri : GITHUB_DEVICE_PAGE;
  // A code entered on GitHub grants whoever started the flow: shown only
  // with an address on GitHub, never one that another program made up.
  if (!address.startsWith(GITHUB_ORIGIN)) {
    return html`<p class="setup-note alert">The daemon named a login address outside ${GITHUB_ORIGIN}: the device code is not shown.</p>`;
  }
  return html`<div class="device-code"><span>Open</span><code>${address}</code>\
<span>Code</span><strong>${userCode}</strong></div>`;
}

function githubPanel(s) {
  const login = asRecord(s.githubStatus)?.githubLogin;
  const busy = s.busyAction !== '';
  const head = panelHead('GITHUB', typeof login === 'string' ? login : 'not signed in',
    badge(readFlag(s.githubStatus, 'hasToken') ? 'TOKEN READY' : 'NO TOKEN'));
  return html`<div class="panel setup-card">${head}<div class="control-row">\
<button type="button" class="control primary" data-setup-action="github-start"${disabledWhile(busy)}>START DEVICE FLOW</button>\
<button type="button" class="control" data-setup-action="github-poll"${disabledWhile(busy || !pendingDeviceCode(s))}>POLL APPROVAL</button>\
</div>${deviceCodeBlock(s)}</div>`;
}

function terminalPanel() {
  return html`<div class="panel terminal-card">${panelHead('REQUIRED STUDIO SETTINGS', 'HTTP access')}\
<pre>${STUDIO_SETTINGS}</pre></div>`;
}

export function renderSetupView(s) {
  const installed = readFlag(s.appStatus, 'bridgePluginInstalled');
  return html`<section class="setup-grid">${transferPanel(installed)}${bridgePanel(s, installed)}\
${aiPanel(s)}${githubPanel(s)}${terminalPanel()}</section>`;
}
