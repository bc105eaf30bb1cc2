import { beforeEach, describe, expect, it } from 'vitest';
import { resetState, state } from '../../src/state.js';
import { renderCodeView } from '../../src/views/code.js';
import { renderDaemonView } from '../../src/views/daemon.js';
import { renderDebuggerView } from '../../src/views/debugger.js';
import { renderActiveView, renderPage } from '../../src/views/index.js';
import { renderLogsView } from '../../src/views/logs.js';
import { renderProjectsView } from '../../src/views/projects.js';
import { renderSetupView } from '../../src/views/setup.js';
import { renderStatusView } from '../../src/views/status.js';
import { appStatus, project, script } from '../fixtures/records.js';

const HOSTILE = `<img src=x onerror="alert(1)">&"'`;

function dom(markup) {
  const holder = document.createElement('div');
  holder.innerHTML = markup;
  return holder;
}

function texts(root, selector) {
  return [...root.querySelectorAll(selector)].map((element) => element.textContent);
}

function metrics(root) {
  return [...root.querySelectorAll('.metric')].map((card) => ({
    tone: card.className.replace('metric ', ''),
    label: card.querySelector('span').textContent,
    value: card.querySelector('strong').textContent,
    detail: card.querySelector('small').textContent,
  }));
}

beforeEach(() => {
  resetState();
});

describe('the frame', () => {
  it('holds backdrop then shell, with the overlay as the shell\'s last child only while booting', () => {
    const page = dom(renderPage(state, false));
    expect([...page.children].map((el) => el.className)).toEqual(['backdrop-grid', 'shell']);
    const shell = page.querySelector('.shell');
    expect([...shell.children].map((el) => el.className)).toEqual(['menu-strip', 'shell-body', 'loader']);
    expect(texts(page, '.boot-lines span')).toHaveLength(4);
    state.booting = false;
    expect(dom(renderPage(state, false)).querySelector('.loader')).toBeNull();
  });

  it('before the first snapshot reads BOOT, Detecting and the empty metrics', () => {
    const page = dom(renderPage(state, false));
    expect(page.querySelector('.status-pill').className).toBe('status-pill warn');
    expect(page.querySelector('.status-pill').textContent).toBe('BOOT');
    expect(page.querySelector('.menu-telemetry b').outerHTML).toBe('<b class="warn">BOOT</b>');
    expect(page.querySelector('.sidebar-footer strong').textContent).toBe('Detecting');
    expect(page.querySelector('.sidebar-footer em').textContent).toBe('browser preview');
    expect(texts(page, '.path-line code')).toEqual(['Detecting', 'Detecting', 'Detecting', 'Detecting']);
    expect(metrics(page)).toEqual([
      { label: 'Daemon', value: 'MISSING', detail: 'Not running', tone: 'warn' },
      { label: 'Projects', value: '0', detail: 'Roblox places indexed', tone: 'warn' },
      { label: 'Quorvex', value: 'MISSING', detail: 'Waiting for installer', tone: 'warn' },
      { label: 'Updates', value: 'IDLE', detail: 'dev', tone: 'neutral' },
    ]);
  });

  it('lists the seven views in order and marks the active one', () => {
    state.activeView = 'Code';
    const page = dom(renderPage(state, true));
    const buttons = [...page.querySelectorAll('.nav button')];
    expect(buttons.map((b) => b.dataset.view)).toEqual(
      ['Status', 'Projects', 'Studio Setup', 'Code', 'Debugger', 'Daemon', 'Logs']);
    expect(texts(page, '.nav small')).toEqual(['01', '02', '03', '04', '05', '06', '07']);
    expect(buttons.filter((b) => b.classList.contains('active')).map((b) => b.dataset.view)).toEqual(['Code']);
    expect(page.querySelector('.topbar h1').textContent).toBe('Code');
    expect(page.querySelector('.sidebar-footer em').textContent).toBe('native shell');
    expect(page.querySelector('.menu-strip').hasAttribute('data-drag-region')).toBe(true);
  });

  it('renders the Status view for an unknown view name', () => {
    state.activeView = 'Nowhere';
    expect(dom(renderActiveView(state)).querySelector('.workspace .primary-panel')).not.toBeNull();
  });
});

describe('metrics row', () => {
  it('reads an online daemon with projects and a pending update', () => {
    state.appStatus = appStatus();
    state.projects = [project('1')];
    expect(metrics(dom(renderStatusView(state)))).toEqual([
      { label: 'Daemon', value: 'ONLINE', detail: '2h 3m', tone: 'online' },
      { label: 'Projects', value: '1', detail: 'Roblox places indexed', tone: 'online' },
      { label: 'Quorvex', value: 'ARMED', detail: 'C:\\Tools\\quorvex.exe', tone: 'online' },
      { label: 'Updates', value: 'IDLE', detail: 'v3.3.0', tone: 'neutral' },
    ]);
  });

  it.each([
    ['failed', 'FAILED', 'offline'],
    ['Failed', 'FAILED', 'neutral'],
    ['downloading', 'DOWNLOADING', 'neutral'],
  ])('update state %s reads %s in the %s tone', (updateState, value, tone) => {
    state.appStatus = appStatus({ health: { update: { state: updateState }, releaseTag: 'v9' } });
    const updates = metrics(dom(renderStatusView(state)))[3];
    expect(updates).toEqual({ label: 'Updates', value, detail: 'v9', tone });
  });

  it('arms Quorvex from the installed status when health does not say so', () => {
    state.appStatus = appStatus({ daemonReachable: false, health: null, installedStatus: { quorvexInstalled: true } });
    const [daemon, , quorvex] = metrics(dom(renderStatusView(state)));
    expect(daemon).toMatchObject({ value: 'STOPPED', detail: 'Not running', tone: 'warn' });
    expect(quorvex).toMatchObject({ value: 'ARMED', detail: 'Waiting for installer', tone: 'online' });
  });
});

describe('Status view', () => {
  it('shows paths with tooltips, the readout and the last error as text', () => {
    state.appStatus = appStatus({ installDir: HOSTILE, lastError: `boom ${HOSTILE}` });
    const view = dom(renderStatusView(state));
    const install = view.querySelector('.path-line code');
    expect(install.textContent).toBe(HOSTILE);
    expect(install.getAttribute('title')).toBe(HOSTILE);
    expect(view.querySelector('.alert').textContent).toBe(`boom ${HOSTILE}`);
    expect(view.querySelectorAll('img')).toHaveLength(0);
    expect(texts(view, '.readout strong')).toEqual(['3.2.1', 'v3.2.1', 'AVAILABLE', 'AVAILABLE', 'INSTALLED']);
    expect(texts(view, '.path-line span')).toEqual(['Install', 'Daemon', 'Data', 'Command']);
  });

  it('falls back in the readout and leaves the alert out without an error', () => {
    state.appStatus = appStatus({ health: 'ok', authTokenAvailable: false, commandShimInstalled: false, lastError: '' });
    const view = dom(renderStatusView(state));
    expect(texts(view, '.readout strong')).toEqual(['3.0.0', 'dev', 'MISSING', 'LOCKED', 'MISSING']);
    expect(view.querySelector('.alert')).toBeNull();
  });

  it.each([
    [true, 'toggle on', 'off', 'AUTOSTART ON'],
    [false, 'toggle', 'on', 'AUTOSTART OFF'],
  ])('autostart enabled %s: class %s asks for %s', (enabled, className, asks, text) => {
    state.appStatus = appStatus({ installedStatus: { autostartEnabled: enabled } });
    const toggle = dom(renderStatusView(state)).querySelector('[data-autostart]');
    expect(toggle.className).toBe(className);
    expect(toggle.dataset.autostart).toBe(asks);
    expect(toggle.textContent).toBe(text);
  });

  it('binds every action button to its command', () => {
    const view = dom(renderStatusView(state));
    expect([...view.querySelectorAll('[data-action]')].map((b) => [b.textContent, b.dataset.action])).toEqual([
      ['START', 'start_daemon'], ['RESTART', 'restart_daemon'], ['STOP', 'stop_daemon'],
      ['CHECK UPDATE', 'check_updates'], ['REPAIR', 'repair_daemon'],
      ['DOWNLOADS', 'open_downloads'], ['LOGS', 'reveal_logs'],
    ]);
    expect(view.querySelector('[data-action="start_daemon"]').className).toBe('control primary');
  });
});

describe('busy and disabled controls', () => {
  function controlsOf(s) {
    s.activeView = 'Status';
    const status = dom(renderPage(s, true));
    s.activeView = 'Studio Setup';
    const setup = dom(renderPage(s, true));
    s.activeView = 'Projects';
    const projects = dom(renderPage(s, true));
    s.activeView = 'Daemon';
    const daemon = dom(renderPage(s, true));
    return { status, setup, projects, daemon };
  }

  it('while the bridge installer runs, its button reads BUSY and every action control is disabled', () => {
    state.busyAction = 'install_bridge_plugin';
    state.deviceFlow = { deviceCode: 'dc', userCode: 'UC' };
    const { status, setup, projects, daemon } = controlsOf(state);
    expect(texts(setup, '[data-action]').filter((t) => t === 'BUSY')).toEqual(['BUSY']);
    expect(setup.querySelector('[data-action="install_bridge_plugin"]').textContent).toBe('BUSY');
    for (const view of [status, setup]) {
      for (const button of view.querySelectorAll('[data-action], [data-autostart], [data-setup-action], button[type=submit]')) {
        expect(button.disabled, button.outerHTML).toBe(true);
      }
    }
    expect(status.querySelector('.ghost[data-refresh]').disabled).toBe(true);
    expect(projects.querySelector('[data-refresh]').disabled).toBe(false);
    expect(daemon.querySelector('[data-refresh]').disabled).toBe(false);
    expect([...status.querySelectorAll('[data-view]')].every((b) => !b.disabled)).toBe(true);
  });

  it.each(['set_autostart', 'save_ai_config', 'git:githubDeviceStart', 'git:githubDevicePoll'])(
    'while %s runs nothing reads BUSY', (busy) => {
      state.busyAction = busy;
      const { status, setup } = controlsOf(state);
      expect(status.textContent + setup.textContent).not.toContain('BUSY');
      expect(status.querySelector('[data-autostart]').disabled).toBe(true);
    });

  it('idle controls are enabled, and POLL APPROVAL waits for a pending login', () => {
    const { status, setup } = controlsOf(state);
    expect([...status.querySelectorAll('[data-action], [data-autostart]')].some((b) => b.disabled)).toBe(false);
    expect(setup.querySelector('[data-setup-action="github-start"]').disabled).toBe(false);
    expect(setup.querySelector('[data-setup-action="github-poll"]').disabled).toBe(true);
    state.deviceFlow = { deviceCode: 'dc', userCode: 'UC' };
    expect(controlsOf(state).setup.querySelector('[data-setup-action="github-poll"]').disabled).toBe(false);
  });
});

describe('Projects view', () => {
  it('draws one row per project with its cells, and marks the selected one', () => {
    state.projects = [
      project('111', { scriptsCount: 1, totalBytes: 1023, hasRepo: false, updatedAt: null }),
      project('222', { scriptsCount: 30, totalBytes: 1048576, hasRepo: true, updatedAt: 'not a date' }),
    ];
    state.selectedPlaceId = '222';
    const view = dom(renderProjectsView(state));
    expect(texts(view, '.project-head span')).toEqual(['Place ID', 'Scripts', 'Bytes', 'Repo', 'Last sync']);
    const rows = [...view.querySelectorAll('button.project-row')];
    expect(rows.map((row) => texts(row, 'span'))).toEqual([
      ['111', '1 scripts', '1023 B', 'repo pending', 'No sync'],
      ['222', '30 scripts', '1.00 MB', 'repo online', 'not a date'],
    ]);
    expect(rows.map((row) => row.className)).toEqual(['project-row', 'project-row selected']);
    expect(view.querySelector('.empty-state')).toBeNull();
    expect(view.querySelector('.metrics')).not.toBeNull();
  });

  it('a hostile place id renders as text and comes back from its attribute unchanged', () => {
    state.projects = [project(HOSTILE, { updatedAt: HOSTILE })];
    const view = dom(renderProjectsView(state));
    const row = view.querySelector('.project-row');
    expect(row.getAttribute('data-place-id')).toBe(HOSTILE);
    expect(row.querySelector('.project-id').textContent).toBe(HOSTILE);
    expect(view.querySelectorAll('img')).toHaveLength(0);
  });

  it('a selected place missing from the list highlights no row', () => {
    state.projects = [project('1'), project('2')];
    state.selectedPlaceId = 'gone';
    expect(dom(renderProjectsView(state)).querySelector('.selected')).toBeNull();
  });

  it('shows the empty state without projects', () => {
    const view = dom(renderProjectsView(state));
    expect(view.querySelector('.project-table').lastElementChild.className).toBe('empty-state');
    expect(view.querySelector('.empty-state strong').textContent).toBe('NO ROBLOX PROJECTS INDEXED');
    expect(view.querySelector('[data-refresh]').textContent).toBe('RESCAN');
  });
});

describe('Code view', () => {
  it('lists every one of 30 scripts and counts them', () => {
    state.projects = [project('555')];
    state.scripts = Array.from({ length: 30 }, (_, i) => script(`ServerScriptService.S${i}`));
    const view = dom(renderCodeView(state));
    const files = [...view.querySelectorAll('.file-tree li.file')];
    expect(files).toHaveLength(30);
    expect(files[0].className).toBe('file active');
    expect(files[29].dataset.scriptPath).toBe('ServerScriptService.S29');
    expect(view.querySelector('.terminal').textContent)
      .toBe('PS C:\\Veltrane\\555> 30 scripts indexed; VS Code fork integration pending...');
    expect(view.querySelector('.terminal span').textContent).toBe('PS C:\\Veltrane\\555>');
    expect(view.querySelector('.tree-title').textContent).toBe('VELTRANE:555');
  });

  it.each([
    [100, 80, '80'],
    [1, 1, '01'],
  ])('a %s-line source shows %s numbered lines up to %s', (count, shown, last) => {
    state.scripts = [script('A', Array.from({ length: count }, (_, i) => `line ${i + 1}`).join('\n'))];
    const code = dom(renderCodeView(state)).querySelector('pre.code-window > code');
    const numbers = texts(code, 'span');
    expect(numbers).toHaveLength(shown);
    expect(numbers[0]).toBe('01');
    expect(numbers.at(-1)).toBe(last);
    expect(code.textContent.split('\n').at(-1)).toBe(`${last}line ${shown}`);
  });

  it('shows the selected script, escaping its path and source', () => {
    state.scripts = [script('First'), script(HOSTILE, `local s = "${HOSTILE}"\n\treturn s`)];
    state.selectedScriptPath = HOSTILE;
    const view = dom(renderCodeView(state));
    expect(view.querySelector('.file.active').getAttribute('data-script-path')).toBe(HOSTILE);
    expect(view.querySelector('.editor-tabs .active').textContent).toBe(HOSTILE);
    expect(view.querySelector('.code-window code').textContent)
      .toBe(`01local s = "${HOSTILE}"\n02\treturn s`);
    expect(view.querySelectorAll('img')).toHaveLength(0);
  });

  it('without scripts waits for the source of the first project and disables the suggestions', () => {
    state.projects = [project('A1'), project('B2')];
    state.selectedPlaceId = 'not-listed';
    const view = dom(renderCodeView(state));
    expect(texts(view, '.file-tree li')).toEqual(['No daemon script list yet']);
    expect(view.querySelector('.file-tree li').className).toBe('folder dim');
    expect(view.querySelector('.editor-tabs .active').textContent).toBe('Veltrane.plan');
    expect(view.querySelector('.code-window code').textContent).toBe(
      '01-- Waiting for script source from A1\n02-- Start the daemon and open Roblox Studio with the bridge plugin.');
    const suggestions = [...view.querySelectorAll('.suggestions button')];
    expect(suggestions.map((b) => b.textContent)).toEqual([
      'Refactor selected service', 'Generate ModuleScript tests', 'Explain remote event flow', 'Patch and deploy to Studio']);
    expect(suggestions.every((b) => b.disabled)).toBe(true);
  });

  it('labels no-place without projects and falls back to the first script', () => {
    state.scripts = [script('One', ''), script('Two')];
    state.selectedScriptPath = 'gone';
    const view = dom(renderCodeView(state));
    expect(view.querySelector('.tree-title').textContent).toBe('VELTRANE:no-place');
    expect(view.querySelector('.file.active').textContent).toBe('One');
    expect(view.querySelector('.code-window code').textContent).toContain('-- Waiting for script source from no-place');
    expect([...view.querySelectorAll('.suggestions button')].some((b) => b.disabled)).toBe(false);
  });

  it.each([
    [null, null, 'git pending', 'agent stopped'],
    [{ clean: true }, { running: true }, 'clean', 'agent running'],
    [{ clean: 'true' }, { running: 1 }, 'dirty', 'agent stopped'],
    [{}, null, 'dirty', 'agent stopped'],
  ])('git %j and agent %j read %s / %s', (gitStatus, agentStatus, git, agent) => {
    state.gitStatus = gitStatus;
    state.agentStatus = agentStatus;
    const tabs = texts(dom(renderCodeView(state)), '.editor-tabs span');
    expect(tabs.slice(1)).toEqual([git, agent]);
  });
});

describe('Studio Setup view', () => {
  it.each([
    [true, 'Installed', 'BRIDGE READY', 'REINSTALL BRIDGE', 'done'],
    [false, 'Not installed', 'LOCAL PLUGIN', 'INSTALL BRIDGE', 'active'],
    ['true', 'Not installed', 'LOCAL PLUGIN', 'INSTALL BRIDGE', 'active'],
  ])('bridge installed %j', (installed, title, badgeText, button, itemClass) => {
    state.appStatus = appStatus({ bridgePluginInstalled: installed });
    const view = dom(renderSetupView(state));
    const card = view.querySelectorAll('.panel')[1];
    expect(card.querySelector('h2').textContent).toBe(title);
    expect(card.querySelector('.badge').textContent).toBe(badgeText);
    expect(card.querySelector('[data-action="install_bridge_plugin"]').textContent).toBe(button);
    expect(view.querySelectorAll('.checklist li')[1].className).toBe(itemClass);
    expect(texts(card, '.path-readout code')).toEqual([
      'C:\\Users\\op\\AppData\\Local\\Roblox\\Plugins\\VeltranePlugin_Bundled.lua',
      'C:\\Users\\op\\AppData\\Local\\Roblox\\Plugins',
    ]);
  });

  it('renders the AI form with its initial values', () => {
    const form = dom(renderSetupView(state)).querySelector('form.setup-form');
    const field = (name) => form.elements.namedItem(name);
    expect(form.dataset.form).toBe('ai');
    expect([...field('provider').options].map((o) => [o.value, o.textContent])).toEqual(
      [['openai', 'openai'], ['anthropic', 'anthropic'], ['openrouter', 'openrouter']]);
    expect(field('provider').value).toBe('openai');
    expect(field('model').value).toBe('gpt-4.1');
    expect(field('model').getAttribute('autocomplete')).toBe('off');
    const maxTokens = field('aiMaxTokens');
    expect([maxTokens.type, maxTokens.value, maxTokens.min, maxTokens.step]).toEqual(['number', '8000', '1024', '512']);
    const apiKey = field('apiKey');
    expect([apiKey.type, apiKey.value, apiKey.placeholder, apiKey.getAttribute('autocomplete')])
      .toEqual(['password', '', 'stored in system keychain', 'off']);
    expect(form.querySelector('button[type=submit]').textContent).toBe('SAVE AI CONFIG');
  });

  it.each([
    [null, 'not signed in', 'NO TOKEN'],
    [{ githubLogin: 'octo<cat>', hasToken: true }, 'octo<cat>', 'TOKEN READY'],
    [{ githubLogin: '', hasToken: 'yes' }, '', 'NO TOKEN'],
    [{ githubLogin: 42 }, 'not signed in', 'NO TOKEN'],
  ])('GitHub status %j reads %j with %s', (githubStatus, title, badgeText) => {
    state.githubStatus = githubStatus;
    const card = dom(renderSetupView(state)).querySelectorAll('.panel')[3];
    expect(card.querySelector('h2').textContent).toBe(title);
    expect(card.querySelector('.badge').textContent).toBe(badgeText);
  });

  it.each([
    'https://example.test/login/device', 'https://github.com.example.test/login/device', 'http://github.com/login/device',
    'https://githubXcom/', 'javascript:alert(1)//https://github.com/',
  ])('shows no device code with a login address outside GitHub: %s', (verificationUri) => {
    state.deviceFlow = { userCode: 'WDJB-MJHT', deviceCode: 'dc', verificationUri };
    const card = dom(renderSetupView(state)).querySelectorAll('.panel')[3];
    expect(card.querySelector('.device-code')).toBeNull();
    expect(card.textContent).not.toContain('WDJB-MJHT');
    expect(card.querySelector('.setup-note').textContent)
      .toBe('The daemon named a login address outside https://github.com/: the device code is not shown.');
  });

  it('shows a pending device code with its address as text', () => {
    state.deviceFlow = { userCode: 'AB<CD', deviceCode: 'dc', verificationUri: 'https://github.com/login/device?x="y"' };
    let card = dom(renderSetupView(state)).querySelectorAll('.panel')[3];
    expect(texts(card, '.device-code span')).toEqual(['Open', 'Code']);
    expect(card.querySelector('.device-code code').textContent).toBe('https://github.com/login/device?x="y"');
    expect(card.querySelector('.device-code strong').textContent).toBe('AB<CD');
    expect(card.querySelector('a')).toBeNull();
    state.deviceFlow = { userCode: 'XYZ', deviceCode: 'dc', verificationUri: null };
    card = dom(renderSetupView(state)).querySelectorAll('.panel')[3];
    expect(card.querySelector('.device-code code').textContent).toBe('https://github.com/login/device');
    state.deviceFlow = { userCode: '', deviceCode: 'dc' };
    card = dom(renderSetupView(state)).querySelectorAll('.panel')[3];
    expect(card.querySelector('.device-code')).toBeNull();
    expect(card.querySelector('.setup-note').textContent)
      .toBe('GitHub device auth is now launched from Veltrane, not the Roblox plugin.');
  });

  it('lists the Studio settings in twelve exact lines', () => {
    const pre = dom(renderSetupView(state)).querySelector('.terminal-card pre');
    expect(pre.textContent.split('\n')).toEqual([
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
    ]);
  });
});

describe('Debugger, Daemon and Logs views', () => {
  it('the Debugger view pads watch names to 19 columns', () => {
    const view = dom(renderDebuggerView());
    expect(view.querySelector('pre').textContent.split('\n')).toEqual([
      'player.UserId      pending',
      'remote.Name        pending',
      'script.SourceHash  pending',
      'agent.patchState   pending',
    ]);
    expect(texts(view, '.debug-list b')).toEqual(['conditional', 'armed', 'disabled']);
    expect(view.querySelector('.panel.wide .console-lines').children).toHaveLength(3);
  });

  it('the Daemon view has six controls, three paths and no toggle or alert', () => {
    state.appStatus = appStatus({ lastError: 'bad' });
    const view = dom(renderDaemonView(state));
    expect(texts(view, '[data-action]')).toEqual(['START', 'RESTART', 'STOP', 'CHECK UPDATE', 'REPAIR', 'LOG FOLDER']);
    expect(texts(view, '.path-line span')).toEqual(['Install', 'Daemon', 'Data']);
    expect(view.querySelector('[data-autostart], .alert, .metrics')).toBeNull();
  });

  it('the Logs view lists lines newest first, escaped, or waits', () => {
    expect(texts(dom(renderLogsView(state)), '.log-mode li')).toEqual(['Waiting for daemon telemetry.']);
    state.operatorLog = ['10:00:02  <b>second</b>', '10:00:01  first'];
    const view = dom(renderLogsView(state));
    expect(texts(view, 'ol.activity.log-mode li')).toEqual(['10:00:02  <b>second</b>', '10:00:01  first']);
    expect(view.querySelector('li b')).toBeNull();
    expect(view.querySelector('[data-action="reveal_logs"]').textContent).toBe('OPEN LOGS');
  });
});

describe('bidirectional control characters', () => {
  // U+202E turns what follows around: "Main\u202Eaul.exe" reads "Mainexe.lua".
  const RLO = '\u202E';
  const ISOLATE = '\u2066';

  it.each([
    ['a script in the file tree and its tab', () => {
      state.scripts = [script(`ServerScriptService.Main${RLO}aul.exe`, `print("${RLO}kept")`)];
      return [dom(renderCodeView(state)), ['.file-tree li', '.editor-tabs .active'], 'ServerScriptService.Main\\u202Eaul.exe'];
    }],
    ['a path of the status', () => {
      state.appStatus = appStatus({ installDir: `C:\\Users\\op${ISOLATE}\\Veltrane` });
      return [dom(renderStatusView(state)), ['.path-line:first-child code'], 'C:\\Users\\op\\u2066\\Veltrane'];
    }],
    ['the plugin path of the setup view', () => {
      state.appStatus = appStatus({ bridgePluginPath: `C:\\Plugins\\x${RLO}.lua` });
      return [dom(renderSetupView(state)), ['.path-readout code'], 'C:\\Plugins\\x\\u202E.lua'];
    }],
    ['a place id in the projects table', () => {
      state.projects = [project(`1${RLO}23`)];
      return [dom(renderProjectsView(state)), ['.project-id'], '1\\u202E23'];
    }],
  ])('show as escapes in %s', (_, setUp) => {
    const [page, selectors, shown] = setUp();
    for (const selector of selectors) {
      expect(page.querySelector(selector).textContent).toBe(shown);
    }
  });

  it('stay as they are in code text and in the attributes that name a script', () => {
    state.scripts = [script(`A${RLO}B`, `print("${RLO}kept")`)];
    const page = dom(renderCodeView(state));
    expect(page.querySelector('.code-window code').textContent).toContain(`print("${RLO}kept")`);
    expect(page.querySelector('.file-tree li').getAttribute('data-script-path')).toBe(`A${RLO}B`);
  });
});
