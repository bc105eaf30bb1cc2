// The refresh steps: status snapshot, project list and the daemon reads,
// run at boot, every REFRESH_INTERVAL_MS and from the refresh controls.
import { hasNativeBridge } from './bridge.js';
import { callDaemon, failureMessage, GLOBAL_PLACE, invokeNative } from './native.js';
import { asRecord, readFlag } from './readers.js';
import { render } from './render.js';
import { appendLog, placeInUse, state, usePlaceData } from './state.js';
import { shownScript } from './views/code.js';

export const REFRESH_INTERVAL_MS = 7000;
export const BOOT_MIN_MS = 760;
export const HEALTH_URL = 'http://127.0.0.1:45678/health';
// Same bound as the native side's loopback reads, so a daemon that accepts
// the connection but never answers cannot hold the boot overlay forever.
const HEALTH_TIMEOUT_MS = 4000;

export function previewSnapshot(health) {
  const elsewhere = 'Open in Tarnwick';
  return {
    platform: globalThis.navigator?.platform || 'browser',
    installDir: 'Desktop runtime required',
    dataDir: 'Desktop runtime required',
    daemonPath: elsewhere,
    commandShimPath: elsewhere,
    robloxPluginsDir: elsewhere,
    bridgePluginPath: elsewhere,
    daemonInstalled: false,
    commandShimInstalled: false,
    bridgePluginInstalled: false,
    daemonReachable: health !== null,
    authTokenAvailable: false,
    health,
    installedStatus: null,
    lastError: 'Browser preview. Native controls unlock inside the desktop app.',
  };
}

// The daemon's health record, or null when it cannot be had: no answer, a
// failure status, or a body that breaks off or does not come within the
// time limit. A body that arrives and is not JSON is a failure.
async function probeHealth() {
  let body;
  try {
    const response = await fetch(HEALTH_URL, { signal: AbortSignal.timeout(HEALTH_TIMEOUT_MS) });
    if (!response.ok) return null;
    body = await response.text();
  } catch {
    return null;
  }
  try {
    return JSON.parse(body);
  } catch {
    throw new Error('Daemon health answer is not JSON.');
  }
}

function logStatusLine() {
  appendLog(readFlag(state.appStatus, 'daemonReachable')
    ? 'Daemon status refreshed.'
    : 'Daemon offline or not installed.');
}

// True when a fresh snapshot came.
export async function refreshStatus(quiet) {
  try {
    state.appStatus = hasNativeBridge()
      ? await invokeNative('app_status')
      : previewSnapshot(await probeHealth());
    if (!quiet) logStatusLine();
    return true;
  } catch (error) {
    const message = failureMessage(error);
    if (asRecord(state.appStatus)) state.appStatus = { ...state.appStatus, lastError: message };
    appendLog(message);
    return false;
  }
}

export async function refreshProjects() {
  if (!hasNativeBridge()) {
    state.projects = [];
    return;
  }
  try {
    const listed = await invokeNative('list_projects');
    state.projects = Array.isArray(listed) ? listed : [];
    const first = asRecord(state.projects[0]);
    if (!state.selectedPlaceId && typeof first?.placeId === 'string') {
      state.selectedPlaceId = first.placeId;
    }
  } catch (error) {
    appendLog(failureMessage(error));
  }
}

function scriptRecords(payload) {
  const listed = asRecord(payload)?.scripts;
  if (!Array.isArray(listed)) return [];
  return listed.filter((item) => typeof asRecord(item)?.path === 'string' && item.path !== '');
}

// The Code view alone shows sources: a place's can run to megabytes, so the
// list is asked with them only while that view is open.
export function sourcesWanted(s = state) {
  return s.activeView === 'Code';
}

// What the daemon's records say of their source's version.
const VERSION_FIELDS = ['size', 'updatedAt'];

// Whether `listed` (without its source) is the version `known` held: every
// version field either carries is the same in both, and there is one.
function sameVersion(listed, known) {
  const carried = VERSION_FIELDS.filter((field) => listed[field] !== undefined || known[field] !== undefined);
  return carried.length > 0 && carried.every((field) => listed[field] === known[field]);
}

// A list read without sources keeps the known source of the script the
// Code view shows, when that script has not changed since, so that the view
// opens on it (its own read then brings every source afresh). The other
// sources are let go: they can run to megabytes.
export function withKnownSources(listed, known, shownPath) {
  const previous = known.find((script) => script.path === shownPath && typeof script.source === 'string');
  if (!previous) return listed;
  return listed.map((script) => (script.path === shownPath && typeof script.source !== 'string' && sameVersion(script, previous)
    ? { ...script, source: previous.source }
    : script));
}

// Each read is independent and fails silently: its state keeps its last value.
function readInto(request, assign) {
  return request.then(assign, () => {});
}

export async function refreshDaemonReads() {
  if (!hasNativeBridge() || !readFlag(state.appStatus, 'authTokenAvailable')) return;
  const place = placeInUse();
  usePlaceData(place);
  // A read that ends after the operator chose another place is dropped.
  const forPlace = (assign) => (payload) => { if (state.dataPlaceId === place) assign(payload); };
  const reads = [
    readInto(callDaemon('git:githubStatus', GLOBAL_PLACE, {}), (payload) => { state.githubStatus = payload; }),
  ];
  if (place) {
    const includeSource = sourcesWanted();
    reads.push(
      readInto(callDaemon('script:list', place, { includeSource, includeDeleted: false }), forPlace((payload) => {
        const listed = scriptRecords(payload);
        state.scripts = includeSource ? listed : withKnownSources(listed, state.scripts, shownScript(state)?.path);
        if (!state.selectedScriptPath && state.scripts.length > 0) {
          state.selectedScriptPath = state.scripts[0].path;
        }
      })),
      readInto(callDaemon('git:status', place, {}), forPlace((payload) => { state.gitStatus = payload; })),
      readInto(callDaemon('agent:status', place, {}), forPlace((payload) => { state.agentStatus = payload; })),
    );
  }
  await Promise.all(reads);
}

// The daemon reads of one place in flight: a place click, or a refresh,
// that asks for the same place's reads again shares them instead of queueing
// four more RPC messages behind them, unless it wants the sources that
// those reads did not ask for (the Code view has just opened).
export function refreshDaemonReadsShared() {
  const place = placeInUse();
  const withSources = sourcesWanted();
  const inFlight = state.daemonReadsInFlight;
  if (inFlight && inFlight.place === place && (inFlight.withSources || !withSources)) return inFlight.promise;
  const promise = refreshDaemonReads().finally(() => {
    if (state.daemonReadsInFlight?.promise === promise) state.daemonReadsInFlight = null;
  });
  state.daemonReadsInFlight = { place, withSources, promise };
  return promise;
}

// True when a fresh status snapshot came.
export async function refreshAll(quiet) {
  const [statusRead] = await Promise.all([refreshStatus(quiet), refreshProjects()]);
  await refreshDaemonReadsShared();
  render();
  return statusRead;
}

// The timed or operator's refresh in flight. The native side runs one
// command at a time, so against a daemon that answers slowly, refreshes
// would otherwise queue up behind each other (and ahead of the operator's
// actions) without end: the timer skips a tick while one runs, and REFRESH
// and RESCAN join it.
function sharedRefresh(quiet) {
  const inFlight = state.refreshInFlight;
  if (!inFlight) {
    const promise = refreshAll(quiet).finally(() => {
      if (state.refreshInFlight?.promise === promise) state.refreshInFlight = null;
    });
    state.refreshInFlight = { quiet, promise };
    return promise;
  }
  // The operator's refresh still says what it found, once.
  if (quiet || !inFlight.quiet) return inFlight.promise;
  inFlight.quiet = false;
  return inFlight.promise.then((statusRead) => {
    if (!statusRead) return;
    logStatusLine();
    render();
  });
}

export function refreshOnTimer() {
  return sharedRefresh(true);
}

// REFRESH and RESCAN.
export function refreshFromControl() {
  return sharedRefresh(false);
}

export async function bootConsole() {
  const started = Date.now();
  render();
  await refreshAll(true);
  const remaining = BOOT_MIN_MS - (Date.now() - started);
  if (remaining > 0) await new Promise((resolve) => setTimeout(resolve, remaining));
  state.booting = false;
  appendLog('Veltrane command shell initialized.');
  render();
}
