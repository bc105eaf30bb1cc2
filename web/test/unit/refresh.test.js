import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { startConsole } from '../../src/console.js';
import { handleClick } from '../../src/events.js';
import {
  bootConsole, refreshAll, refreshDaemonReads, refreshDaemonReadsShared, refreshOnTimer, refreshProjects, refreshStatus,
} from '../../src/refresh.js';
import { render } from '../../src/render.js';
import { state } from '../../src/state.js';
import { appStatus, envelope, project, script } from '../fixtures/records.js';
import { deferred, installFakeBridge, removeBridge } from './fake-bridge.js';
import { freshPage, settle } from './harness.js';

let root;

beforeEach(() => {
  root = freshPage();
});

afterEach(() => {
  vi.clearAllTimers();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  removeBridge();
});

function delayed(ms, value) {
  return () => new Promise((resolve) => { setTimeout(() => resolve(value), ms); });
}

function daemonReads(bridge) {
  return bridge.calls.filter((c) => c.command === 'daemon_rpc').map((c) => [c.args.messageType, c.args.placeId]);
}

describe('start-up and boot overlay', () => {
  it('stops with an error when the page has no app root', () => {
    document.body.innerHTML = '<div id="other"></div>';
    expect(() => startConsole(document)).toThrow('Missing app root');
  });

  it.each([
    [200, 760],
    [3000, 3000],
  ])('a first refresh of %s ms keeps the overlay %s ms', async (refreshMs, overlayMs) => {
    vi.useFakeTimers();
    const bridge = installFakeBridge({
      app_status: delayed(refreshMs, appStatus({ authTokenAvailable: false })),
      list_projects: () => [],
    });
    startConsole(document);
    expect(root.querySelector('.loader')).not.toBeNull();
    await vi.advanceTimersByTimeAsync(overlayMs - 1);
    expect(root.querySelector('.loader')).not.toBeNull();
    expect(state.booting).toBe(true);
    await vi.advanceTimersByTimeAsync(1);
    expect(root.querySelector('.loader')).toBeNull();
    expect(state.operatorLog[0]).toMatch(/^\S.*\S {2}Veltrane command shell initialized\.$/);
    expect(bridge.commands()).toEqual(['app_status', 'list_projects']);
  });

  it('refreshes quietly every 7000 ms from load, independent of boot', async () => {
    vi.useFakeTimers();
    const bridge = installFakeBridge({ app_status: () => appStatus({ daemonReachable: false }), list_projects: () => [] });
    startConsole(document);
    const statusCalls = () => bridge.calls.filter((c) => c.command === 'app_status').length;
    await vi.advanceTimersByTimeAsync(6999);
    expect(statusCalls()).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(statusCalls()).toBe(2);
    await vi.advanceTimersByTimeAsync(14000);
    expect(statusCalls()).toBe(4);
    expect(state.operatorLog).toHaveLength(1);
  });

  it('skips a tick while the previous timed refresh is still waiting', async () => {
    vi.useFakeTimers();
    const pending = [];
    const bridge = installFakeBridge({
      app_status: () => { const answer = deferred(); pending.push(answer); return answer.promise; },
      list_projects: () => [],
    });
    startConsole(document);
    const statusCalls = () => bridge.calls.filter((c) => c.command === 'app_status').length;
    await vi.advanceTimersByTimeAsync(7000);
    expect(statusCalls()).toBe(2);
    await vi.advanceTimersByTimeAsync(21000);
    expect(statusCalls()).toBe(2);
    pending[1].resolve(appStatus({ daemonReachable: false }));
    await vi.advanceTimersByTimeAsync(7000);
    expect(statusCalls()).toBe(3);
    // Let every refresh end, so that no timed refresh outlives the test.
    for (const answer of pending) answer.resolve(appStatus({ daemonReachable: false }));
    await vi.advanceTimersByTimeAsync(0);
  });
});

describe('refreshAll', () => {
  it('starts the daemon reads only after status and projects have both arrived', async () => {
    const status = deferred();
    const projects = deferred();
    const bridge = installFakeBridge({ app_status: () => status.promise, list_projects: () => projects.promise });
    bridge.rpc({
      'git:githubStatus': { githubLogin: 'octo', hasToken: true },
      'script:list': { scripts: [script('B'), { path: '' }, 'junk', { source: 'x' }, script('C')] },
      'git:status': { clean: true },
      'agent:status': { running: false },
    });
    const done = refreshAll(true);
    await settle();
    expect(bridge.commands()).toEqual(['app_status', 'list_projects']);
    status.resolve(appStatus());
    await settle();
    expect(daemonReads(bridge)).toEqual([]);
    projects.resolve([project('900'), project('901')]);
    await done;
    expect(daemonReads(bridge)).toEqual([
      ['git:githubStatus', '__global__'], ['script:list', '900'], ['git:status', '900'], ['agent:status', '900'],
    ]);
    const scriptList = bridge.calls.find((c) => c.args?.messageType === 'script:list');
    expect(scriptList.args.payload).toEqual({ includeSource: false, includeDeleted: false });
    expect(state.selectedPlaceId).toBe('900');
    expect(state.scripts.map((s) => s.path)).toEqual(['B', 'C']);
    expect(state.selectedScriptPath).toBe('B');
    expect(state.githubStatus).toEqual({ githubLogin: 'octo', hasToken: true });
    expect(state.gitStatus).toEqual({ clean: true });
    expect(root.querySelector('.status-pill').textContent).toBe('LINK ONLINE');
  });

  it('sends no RPC without a token and keeps what the reads last held', async () => {
    const bridge = installFakeBridge({
      app_status: () => appStatus({ authTokenAvailable: false }),
      list_projects: () => [project('1')],
    });
    Object.assign(state, {
      githubStatus: { githubLogin: 'kept' }, gitStatus: { clean: true }, agentStatus: { running: true }, scripts: [script('Old')],
    });
    await refreshAll(true);
    expect(daemonReads(bridge)).toEqual([]);
    expect(state).toMatchObject({
      githubStatus: { githubLogin: 'kept' }, gitStatus: { clean: true }, agentStatus: { running: true },
    });
    expect(state.scripts.map((s) => s.path)).toEqual(['Old']);
  });

  it('without a place in use asks only for the GitHub status', async () => {
    const bridge = installFakeBridge({ app_status: () => appStatus(), list_projects: () => [] });
    bridge.rpc({ 'git:githubStatus': { hasToken: false } });
    await refreshAll(true);
    expect(daemonReads(bridge)).toEqual([['git:githubStatus', '__global__']]);
  });

  it('swallows failed reads silently and keeps their last values', async () => {
    const bridge = installFakeBridge({ app_status: () => appStatus(), list_projects: () => [project('1')] });
    bridge.rpc({
      'git:githubStatus': () => envelope({ message: 'nope' }, 'error'),
      'script:list': () => { throw 'relay down'; },
      'git:status': { clean: false },
      'agent:status': () => envelope(null),
    });
    Object.assign(state, { githubStatus: { githubLogin: 'kept' }, scripts: [script('Old')], dataPlaceId: '1' });
    await refreshAll(true);
    expect(state.githubStatus).toEqual({ githubLogin: 'kept' });
    expect(state.scripts.map((s) => s.path)).toEqual(['Old']);
    expect(state.gitStatus).toEqual({ clean: false });
    expect(state.agentStatus).toEqual({});
    expect(state.operatorLog).toEqual([]);
  });
});

describe('refreshStatus and refreshProjects', () => {
  it.each([
    [appStatus({ daemonReachable: true }), 'Daemon status refreshed.'],
    [appStatus({ daemonReachable: false }), 'Daemon offline or not installed.'],
  ])('an operator refresh logs the outcome', async (status, line) => {
    installFakeBridge({ app_status: () => status });
    await refreshStatus(false);
    expect(state.operatorLog.map((l) => l.split('  ')[1])).toEqual([line]);
    await refreshStatus(true);
    expect(state.operatorLog).toHaveLength(1);
  });

  it('a failed status marks the snapshot it has and logs the error; before any snapshot it only logs', async () => {
    const bridge = installFakeBridge({ app_status: () => { throw 'status exploded'; } });
    await refreshStatus(true);
    expect(state.appStatus).toBeNull();
    expect(state.operatorLog[0]).toMatch(/ {2}status exploded$/);
    bridge.handlers.app_status = () => appStatus({ platform: 'kept' });
    await refreshStatus(true);
    bridge.handlers.app_status = () => { throw new Error('second failure'); };
    await refreshStatus(true);
    expect(state.appStatus).toMatchObject({ platform: 'kept', lastError: 'second failure' });
  });

  it('keeps the project list when listing fails, and selects the first place only once', async () => {
    const bridge = installFakeBridge({ list_projects: () => [project('a'), project('b')] });
    await refreshProjects();
    expect(state.selectedPlaceId).toBe('a');
    bridge.handlers.list_projects = () => [project('b'), project('a')];
    await refreshProjects();
    expect(state.selectedPlaceId).toBe('a');
    bridge.handlers.list_projects = () => { throw 'cache unreadable'; };
    await refreshProjects();
    expect(state.projects.map((p) => p.placeId)).toEqual(['b', 'a']);
    expect(state.operatorLog[0]).toMatch(/ {2}cache unreadable$/);
  });
});

describe('browser preview', () => {
  function stubHealth(answer) {
    const fetchMock = vi.fn(answer);
    vi.stubGlobal('fetch', fetchMock);
    return fetchMock;
  }

  it('probes the health endpoint and builds the preview snapshot', async () => {
    const fetchMock = stubHealth(async () => new Response('{"version":"3.1.0","uptime":61}', { status: 200 }));
    state.projects = [project('stale')];
    await refreshAll(false);
    expect(fetchMock.mock.calls[0][0]).toBe('http://127.0.0.1:45678/health');
    expect(state.appStatus).toMatchObject({
      daemonReachable: true, authTokenAvailable: false, daemonInstalled: false,
      health: { version: '3.1.0', uptime: 61 }, installedStatus: null, daemonPath: 'Open in Tarnwick',
    });
    expect(state.appStatus.lastError).toMatch(/^Browser preview\. .*desktop app\.$/);
    expect(state.projects).toEqual([]);
    expect(state.operatorLog[0]).toMatch(/Daemon status refreshed\.$/);
    expect(root.querySelector('.sidebar-footer em').textContent).toBe('browser preview');
    expect(root.querySelector('.readout strong').textContent).toBe('3.1.0');
  });

  it.each([
    ['a refused connection', async () => { throw new TypeError('Failed to fetch'); }],
    ['an error status', async () => new Response('{}', { status: 503 })],
  ])('%s counts as no health record', async (_name, answer) => {
    stubHealth(answer);
    await refreshStatus(false);
    expect(state.appStatus).toMatchObject({ daemonReachable: false, health: null });
    expect(state.operatorLog[0]).toMatch(/Daemon offline or not installed\.$/);
  });

  it('a health body that is not JSON is a failure', async () => {
    stubHealth(async () => new Response('{"version":"3.1.0"}', { status: 200 }));
    await refreshStatus(true);
    stubHealth(async () => new Response('<html>proxy</html>', { status: 200 }));
    await refreshStatus(true);
    expect(state.appStatus.health).toEqual({ version: '3.1.0' });
    expect(state.appStatus.lastError).toBe(state.operatorLog[0].split('  ')[1]);
    expect(state.operatorLog).toHaveLength(1);
  });

  it('the daemon reads do nothing in preview even with a token', async () => {
    const fetchMock = stubHealth(async () => { throw new Error('unused'); });
    state.appStatus = appStatus();
    state.projects = [project('1')];
    await refreshDaemonReads();
    expect(fetchMock).not.toHaveBeenCalled();
    expect(state.githubStatus).toBeNull();
  });
});

describe('bootConsole', () => {
  it('renders the overlay first and drops it after the refresh', async () => {
    vi.useFakeTimers();
    installFakeBridge({ app_status: () => appStatus(), list_projects: () => [] });
    const booted = bootConsole();
    expect(root.querySelector('.loader .boot-lines').children).toHaveLength(4);
    await vi.advanceTimersByTimeAsync(760);
    await booted;
    expect(root.querySelector('.loader')).toBeNull();
    expect(root.querySelector('.topbar h1').textContent).toBe('Status');
  });
});

describe('refresh controls share what is in flight', () => {
  function control(attributes) {
    const element = document.createElement('button');
    for (const [name, value] of Object.entries(attributes)) element.setAttribute(name, value);
    root.append(element);
    return element;
  }

  it('REFRESH and RESCAN join the refresh in flight and still log what it found, once', async () => {
    const pending = [];
    const bridge = installFakeBridge({
      app_status: () => { const answer = deferred(); pending.push(answer); return answer.promise; },
      list_projects: () => [],
    });
    const timed = refreshOnTimer();
    const statusCalls = () => bridge.calls.filter((c) => c.command === 'app_status').length;
    const clicks = [handleClick(root, control({ 'data-refresh': '' })), handleClick(root, control({ 'data-refresh': '' }))];
    await settle();
    expect(statusCalls()).toBe(1);
    pending[0].resolve(appStatus({ daemonReachable: true, authTokenAvailable: false }));
    await Promise.all([timed, ...clicks]);
    expect(state.operatorLog.filter((line) => line.endsWith('Daemon status refreshed.'))).toHaveLength(1);
    // Once it has ended, the next click starts a refresh of its own.
    const again = handleClick(root, control({ 'data-refresh': '' }));
    await settle();
    expect(statusCalls()).toBe(2);
    pending[1].resolve(appStatus({ daemonReachable: false, authTokenAvailable: false }));
    await again;
    expect(state.operatorLog[0]).toMatch(/Daemon offline or not installed\.$/);
  });

  it('a joined refresh whose status call failed logs only the failure', async () => {
    const status = deferred();
    installFakeBridge({ app_status: () => status.promise, list_projects: () => [] });
    const timed = refreshOnTimer();
    const click = handleClick(root, control({ 'data-refresh': '' }));
    status.reject('Daemon did not answer');
    await Promise.all([timed, click]);
    expect(state.operatorLog.map((line) => line.replace(/^.*? {2}/, ''))).toEqual(['Daemon did not answer']);
  });

  it('clicks on a place whose reads are in flight share them; another place gets its own', async () => {
    const lists = [];
    const bridge = installFakeBridge({});
    bridge.rpc({
      'git:githubStatus': {},
      'script:list': () => { const answer = deferred(); lists.push(answer); return answer.promise; },
      'git:status': {},
      'agent:status': {},
    });
    state.appStatus = appStatus();
    const place = (id) => handleClick(root, control({ 'data-place-id': id }));
    const clicks = [place('7'), place('7'), place('7')];
    await settle();
    expect(daemonReads(bridge).filter(([, id]) => id === '7')).toHaveLength(3);
    for (const answer of lists) answer.resolve(envelope({ scripts: [script('A')] }));
    await Promise.all(clicks);
    expect(state.scripts.map((s) => s.path)).toEqual(['A']);
    const other = place('8');
    await settle();
    expect(daemonReads(bridge).filter(([, id]) => id === '8')).toEqual([['script:list', '8'], ['git:status', '8'], ['agent:status', '8']]);
    lists.at(-1).resolve(envelope({ scripts: [] }));
    await other;
  });
});

describe('sources are read only for the Code view', () => {
  const listWith = (bridge, scripts) => {
    bridge.rpc({ 'git:githubStatus': {}, 'script:list': (args) => envelope({ scripts: scripts(args) }), 'git:status': {}, 'agent:status': {} });
  };
  // Records as the daemon lists them: without the source unless asked.
  const listed = (args, records) => records.map(({ source, ...rest }) => (args.payload.includeSource ? { ...rest, source } : rest));
  const sourceAsks = (bridge) => bridge.calls.filter((c) => c.args?.messageType === 'script:list').map((c) => c.args.payload.includeSource);

  const openView = (view) => handleClick(root, root.querySelector(`.nav [data-view="${view}"]`));

  beforeEach(() => {
    Object.assign(state, { appStatus: appStatus(), projects: [project('1')], selectedPlaceId: '1', booting: false });
    render();
  });

  it('asks for sources on every refresh while the Code view is open, and once when it opens', async () => {
    const bridge = installFakeBridge({ app_status: () => appStatus(), list_projects: () => [project('1')] });
    listWith(bridge, (args) => listed(args, [script('A', 'print(1)')]));
    await refreshAll(true);
    await openView('Code');
    expect(sourceAsks(bridge)).toEqual([false, true]);
    expect(root.querySelector('.code-window').textContent).toContain('print(1)');
    await refreshAll(true);
    // Views other than Code open without a read; Code opened again reads once more.
    for (const view of ['Code', 'Logs', 'Status', 'Code']) {
      await openView(view);
    }
    await refreshAll(true);
    expect(sourceAsks(bridge)).toEqual([false, true, true, true, true]);
  });

  it.each([
    ['unchanged', { size: 4, updatedAt: 't1' }, 'kept'],
    ['resized', { size: 9, updatedAt: 't1' }, undefined],
    ['touched', { size: 4, updatedAt: 't2' }, undefined],
    ['without a version to compare', {}, undefined],
  ])('a list without sources keeps the shown script\'s known source only when it is %s', async (_, version, kept) => {
    Object.assign(state, { dataPlaceId: '1', selectedScriptPath: 'Shown' });
    const known = (path, source) => ('size' in version ? { path, source, size: 4, updatedAt: 't1' } : { path, source });
    state.scripts = [known('Other', 'text'), known('Shown', 'kept'), known('Removed', 'gone')];
    const bridge = installFakeBridge({});
    listWith(bridge, () => [{ path: 'Other', ...version }, { path: 'Shown', ...version }, { path: 'New', size: 5 }]);
    await refreshDaemonReads();
    expect(state.scripts.map((s) => [s.path, s.source])).toEqual([['Other', undefined], ['Shown', kept], ['New', undefined]]);
    // The count and sizes are the daemon's, whatever was asked.
    expect(state.scripts.map((s) => s.size)).toEqual([version.size, version.size, 5]);
  });

  it('a list without sources that lands after one with them leaves the sources in place', async () => {
    const answers = [];
    const bridge = installFakeBridge({});
    bridge.rpc({
      'git:githubStatus': {},
      'script:list': (args) => { const answer = deferred(); answers.push({ args, answer }); return answer.promise; },
      'git:status': {},
      'agent:status': {},
    });
    const timed = refreshDaemonReadsShared();
    await settle();
    // Opening the Code view does not join the reads in flight: they lack the sources.
    const opened = openView('Code');
    await settle();
    expect(answers.map((a) => a.args.payload.includeSource)).toEqual([false, true]);
    const records = [script('A', 'print(1)')];
    answers[1].answer.resolve(envelope({ scripts: listed(answers[1].args, records) }));
    await opened;
    answers[0].answer.resolve(envelope({ scripts: listed(answers[0].args, records) }));
    await timed;
    expect(state.scripts).toEqual(records);
  });
});
