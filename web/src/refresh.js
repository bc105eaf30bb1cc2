// The refresh steps: status snapshot, project list and the daemon reads,
// run at boot, every REFRESH_INTERVAL_MS and from the refresh controls.
import { hasNativeBridge } from './bridge.js';
import { callDaemon, failureMessage, GLOBAL_PLACE, invokeNative } from './native.js';
import { asRecord, readFlag } from './readers.js';
import { render } from './render.js';
import { appendLog, placeInUse, state, usePlaceData } from './state.js';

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

export async function refreshStatus(quiet) {
  try {
    state.appStatus = hasNativeBridge()
      ? await invokeNative('app_status')
      : previewSnapshot(await probeHealth());
    if (!quiet) {
      appendLog(readFlag(state.appStatus, 'daemonReachable')
        ? 'Daemon status refreshed.'
        : 'Daemon offline or not installed.');
    }
  } catch (error) {
    const message = failureMessage(error);
    if (asRecord(state.appStatus)) state.appStatus = { ...state.appStatus, lastError: message };
    appendLog(message);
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
    reads.push(
      readInto(callDaemon('script:list', place, { includeSource: true, includeDeleted: false }), forPlace((payload) => {
        state.scripts = scriptRecords(payload);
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

export async function refreshAll(quiet) {
  await Promise.all([refreshStatus(quiet), refreshProjects()]);
  await refreshDaemonReads();
  render();
}

// The timer's refresh. A tick is skipped while the previous timed refresh is
// still running: the native side runs one command at a time, so against a
// daemon that answers slowly, timed refreshes would otherwise queue up
// behind each other without end.
let timedRefresh = null;

export function refreshOnTimer() {
  if (!timedRefresh) {
    timedRefresh = refreshAll(true).finally(() => { timedRefresh = null; });
  }
  return timedRefresh;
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
