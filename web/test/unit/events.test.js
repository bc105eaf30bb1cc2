import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { attachListeners, handleClick, handleSubmit } from '../../src/events.js';
import { render } from '../../src/render.js';
import { refreshDaemonReads } from '../../src/refresh.js';
import { appendLog, state } from '../../src/state.js';
import { actionResult, appStatus, envelope, project, script } from '../fixtures/records.js';
import { deferred, installFakeBridge, removeBridge } from './fake-bridge.js';
import { freshPage, settle } from './harness.js';

let root;

beforeEach(() => {
  root = freshPage();
  state.booting = false;
});

afterEach(() => {
  removeBridge();
});

function clickInside(markup) {
  root.innerHTML = markup;
  return handleClick(root, root.querySelector('#target'));
}

describe('click delegation order', () => {
  function bridgeForEveryRule() {
    const bridge = installFakeBridge({
      app_status: () => appStatus(),
      list_projects: () => [],
      start_daemon: () => actionResult('started'),
      set_autostart: () => actionResult('autostart'),
    });
    bridge.rpc({
      'git:githubStatus': {},
      'git:githubDeviceStart': { deviceCode: 'd', userCode: 'U' },
      'script:list': { scripts: [] },
      'git:status': {},
      'agent:status': {},
    });
    state.appStatus = appStatus();
    return bridge;
  }

  it.each([
    ['place inside a view button', '<div data-view="Logs"><button data-place-id="77"><span id="target"></span></button></div>',
      { activeView: 'Code', selectedPlaceId: '77' }, ['git:githubStatus', 'script:list', 'git:status', 'agent:status']],
    ['empty place id falls through to the view', '<div data-place-id=""><button id="target" data-view="Logs"></button></div>',
      { activeView: 'Logs', selectedPlaceId: '' }, []],
    ['script path before view', '<div data-view="Logs"><li id="target" data-script-path="A.B"></li></div>',
      { activeView: 'Status', selectedScriptPath: 'A.B' }, []],
    ['unknown setup action goes on to the view', '<div data-view="Debugger"><b id="target" data-setup-action="other"></b></div>',
      { activeView: 'Debugger' }, []],
    ['github start before action', '<div data-action="start_daemon"><b id="target" data-setup-action="github-start"></b></div>',
      { deviceFlow: { deviceCode: 'd', userCode: 'U' } }, ['git:githubDeviceStart']],
    ['unknown view goes on to the action', '<div data-action="start_daemon"><b id="target" data-view="Nowhere"></b></div>',
      { activeView: 'Status' }, ['start_daemon', 'list_projects']],
    ['action before autostart', '<div data-autostart="on"><b id="target" data-action="start_daemon"></b></div>',
      {}, ['start_daemon', 'list_projects']],
    ['autostart before refresh', '<div data-refresh><b id="target" data-autostart="on"></b></div>',
      {}, ['set_autostart']],
    ['refresh', '<button data-refresh><span id="target">REFRESH</span></button>',
      {}, ['app_status', 'list_projects', 'git:githubStatus']],
    ['nothing matches', '<div><span id="target"></span></div>', { activeView: 'Status' }, null],
  ])('%s', async (_name, markup, expectedState, expectedCalls) => {
    const bridge = bridgeForEveryRule();
    const taken = clickInside(markup);
    if (expectedCalls === null) {
      expect(taken).toBeNull();
    } else {
      await taken;
      expect(bridge.commands()).toEqual(expectedCalls);
    }
    expect(state).toMatchObject(expectedState);
  });

  it('autostart asks for the state its value names', async () => {
    const bridge = bridgeForEveryRule();
    await clickInside('<button id="target" data-autostart="off"></button>');
    expect(bridge.calls[0].args).toEqual({ enabled: false });
  });

  it('ignores clicks inside disabled buttons and attributes outside the root', async () => {
    const bridge = bridgeForEveryRule();
    expect(clickInside('<button disabled data-action="start_daemon"><span id="target"></span></button>')).toBeNull();
    document.body.innerHTML = '<div data-view="Logs"><div id="app"><span id="target"></span></div></div>';
    const inner = document.getElementById('app');
    expect(handleClick(inner, inner.querySelector('#target'))).toBeNull();
    expect(bridge.calls).toEqual([]);
    expect(state.activeView).toBe('Status');
  });

  it('a place choice shows the new place loading at once, and empty when its list fails', async () => {
    const bridge = installFakeBridge();
    const scripts = deferred();
    const git = deferred();
    bridge.rpc({
      'git:githubStatus': {}, 'git:status': () => git.promise, 'agent:status': {},
      'script:list': () => scripts.promise,
    });
    Object.assign(state, {
      appStatus: appStatus(), projects: [project('A'), project('B')], selectedPlaceId: 'A', dataPlaceId: 'A',
      scripts: [script('A.Main')], selectedScriptPath: 'A.Main', gitStatus: { clean: true }, activeView: 'Projects',
    });
    render();
    attachListeners(root);
    root.querySelectorAll('.project-row')[1].querySelector('span').click();
    await settle();
    expect(state).toMatchObject({ selectedPlaceId: 'B', selectedScriptPath: '', activeView: 'Code' });
    expect(bridge.calls.find((c) => c.args.messageType === 'script:list').args.placeId).toBe('B');
    // Nothing of A's under B's label while B's reads run.
    const shown = () => [root.querySelector('.tree-title').textContent, root.querySelector('.file-tree li').textContent,
      root.querySelector('.editor-tabs span:nth-child(2)').textContent];
    expect(root.querySelector('.topbar h1').textContent).toBe('Code');
    expect(shown()).toEqual(['VELTRANE:B', 'No daemon script list yet', 'git pending']);
    scripts.reject('place B is not cached');
    git.resolve(envelope({ clean: true }));
    await settle();
    expect(state.scripts).toEqual([]);
    expect(shown()).toEqual(['VELTRANE:B', 'No daemon script list yet', 'clean']);
    expect(state.operatorLog).toEqual([]);
  });

  it('a read for the previous place that ends after the switch is dropped', async () => {
    const bridge = installFakeBridge();
    const late = deferred();
    bridge.rpc({
      'git:githubStatus': {}, 'git:status': {}, 'agent:status': {},
      'script:list': (args) => (args.placeId === 'A' ? late.promise : envelope({ scripts: [] })),
    });
    Object.assign(state, { appStatus: appStatus(), projects: [project('A'), project('B')], selectedPlaceId: 'A', activeView: 'Projects' });
    const reading = refreshDaemonReads();
    render();
    attachListeners(root);
    root.querySelectorAll('.project-row')[1].querySelector('span').click();
    await settle();
    late.resolve(envelope({ scripts: [script('A.Main')] }));
    await reading;
    expect(state.scripts).toEqual([]);
  });
});

describe('the AI form', () => {
  function renderForm(values) {
    state.activeView = 'Studio Setup';
    render();
    const form = root.querySelector('form[data-form="ai"]');
    for (const [name, value] of Object.entries(values)) form.elements.namedItem(name).value = value;
    return form;
  }

  function submit(form) {
    const event = new Event('submit', { bubbles: true, cancelable: true });
    const taken = handleSubmit(form, event);
    return { taken, prevented: event.defaultPrevented };
  }

  it.each([
    [{}, { provider: 'openai', apiKey: '', model: 'gpt-4.1', aiMaxTokens: 8000 }],
    [{ aiMaxTokens: '' }, { provider: 'openai', apiKey: '', model: 'gpt-4.1', aiMaxTokens: 8000 }],
    [{ provider: 'anthropic', model: '', apiKey: ' sk-test ', aiMaxTokens: '1500' },
      { provider: 'anthropic', apiKey: ' sk-test ', model: '', aiMaxTokens: 1500 }],
    [{ aiMaxTokens: '1500.5' }, { provider: 'openai', apiKey: '', model: 'gpt-4.1', aiMaxTokens: 1500.5 }],
  ])('fields %j send %j', async (values, sent) => {
    const bridge = installFakeBridge({ save_ai_config: () => actionResult('AI provider settings saved.') });
    const { taken, prevented } = submit(renderForm(values));
    await taken;
    expect(prevented).toBe(true);
    expect(bridge.calls.map((c) => [c.command, c.args])).toEqual([['save_ai_config', sent]]);
    expect(state.operatorLog[0]).toMatch(/AI provider settings saved\.$/);
  });

  it('logs the native refusal of a fractional token limit', async () => {
    installFakeBridge({ save_ai_config: () => { throw 'save_ai_config: aiMaxTokens: expected an unsigned integer, found 1500.5'; } });
    await submit(renderForm({ aiMaxTokens: '1500.5' })).taken;
    expect(state.operatorLog[0]).toMatch(/ {2}save_ai_config: aiMaxTokens: expected an unsigned integer, found 1500\.5$/);
  });

  it.each(['1023', '-4'])('holds back a token limit of %s below the minimum', (value) => {
    const bridge = installFakeBridge({ save_ai_config: () => actionResult('saved') });
    const { taken, prevented } = submit(renderForm({ aiMaxTokens: value }));
    expect(taken).toBeNull();
    expect(prevented).toBe(true);
    expect(bridge.calls).toEqual([]);
  });

  it('a form without data-form is left to the browser', () => {
    root.innerHTML = '<form id="plain"></form>';
    const event = new Event('submit', { cancelable: true });
    expect(handleSubmit(root.querySelector('#plain'), event)).toBeNull();
    expect(event.defaultPrevented).toBe(false);
  });
});

describe('operator log', () => {
  it('keeps the newest 12 of 13 lines, newest first, as time, two spaces, message', () => {
    for (let i = 1; i <= 13; i += 1) appendLog(`message ${i}`, new Date(2024, 0, 2, 14, 5, 9));
    expect(state.operatorLog).toHaveLength(12);
    expect(['14:05:09  message 13', '02:05:09 PM  message 13']).toContain(state.operatorLog[0]);
    expect(state.operatorLog.map((l) => l.split('  ')[1])).toEqual(
      Array.from({ length: 12 }, (_, i) => `message ${13 - i}`));
  });
});
