// All console state lives here, for the life of the page. Every change is
// followed by a full render.
import { formatLogTime } from './format.js';
import { asRecord } from './readers.js';

export const VIEW_NAMES = ['Status', 'Projects', 'Studio Setup', 'Code', 'Debugger', 'Daemon', 'Logs'];
export const LOG_LIMIT = 12;

function initialState() {
  return {
    appStatus: null,
    projects: [],
    scripts: [],
    selectedPlaceId: '',
    selectedScriptPath: '',
    githubStatus: null,
    // The place that scripts, gitStatus and agentStatus were read for.
    dataPlaceId: '',
    gitStatus: null,
    agentStatus: null,
    deviceFlow: null,
    busyAction: '',
    activeView: 'Status',
    booting: true,
    operatorLog: [],
    // The refresh in flight ({ quiet, promise }) and the daemon reads in
    // flight ({ place, withSources, promise }), which the refresh controls
    // join.
    refreshInFlight: null,
    daemonReadsInFlight: null,
  };
}

export const state = initialState();

// Puts every field back to its initial value (a fresh page, for tests).
export function resetState() {
  Object.assign(state, initialState());
}

export function placeInUse(s = state) {
  if (s.selectedPlaceId) return s.selectedPlaceId;
  const first = s.projects[0];
  return first && typeof first.placeId === 'string' ? first.placeId : '';
}

// Scripts, git and agent state belong to one place: when the place in use
// changes they are dropped, so that the views show the new place loading
// (or empty, when its reads fail) rather than another place's data.
export function usePlaceData(place, s = state) {
  if (s.dataPlaceId === place) return;
  s.dataPlaceId = place;
  s.scripts = [];
  s.selectedScriptPath = '';
  s.gitStatus = null;
  s.agentStatus = null;
}

export function appendLog(message, now = new Date()) {
  state.operatorLog = [`${formatLogTime(now)}  ${message}`, ...state.operatorLog].slice(0, LOG_LIMIT);
}

// The device code of a pending GitHub login, or empty text when none is pending.
export function pendingDeviceCode(s = state) {
  const code = asRecord(s.deviceFlow)?.deviceCode;
  return typeof code === 'string' && code !== '' ? code : '';
}
