// What the stand-in answers to each RPC message type the console and the
// bridge plugin send. Answers carry the fields the two read; everything else
// a real daemon would do (git, the agent) is reported as idle.
import crypto from 'node:crypto';
import { answer, errorAnswer } from './envelope.js';
import { GLOBAL_PLACE, isPlaceId } from './place_id.js';
import { RecordNotHeld } from './store.js';

function placeOf(request) {
  if (!isPlaceId(request.placeId) || request.placeId === GLOBAL_PLACE) {
    throw new Error(`"${request.type}" needs a place id, got "${request.placeId}"`);
  }
  return request.placeId;
}

function scriptFields(payload) {
  if (typeof payload.path !== 'string' || payload.path === '') throw new Error('script event has no path');
  return payload;
}

function listScripts(state, request) {
  if (request.placeId === GLOBAL_PLACE || !isPlaceId(request.placeId)) return { scripts: [] };
  const { includeSource, includeDeleted } = request.payload;
  return {
    scripts: state.store.list(request.placeId, {
      includeSource: includeSource === true,
      includeDeleted: includeDeleted === true,
    }),
  };
}

function startDeviceFlow(state) {
  const deviceCode = crypto.randomBytes(16).toString('hex');
  const letters = crypto.randomBytes(4).toString('hex').toUpperCase();
  state.github.deviceCodes.set(deviceCode, { polls: 0 });
  return {
    userCode: `${letters.slice(0, 4)}-${letters.slice(4)}`,
    deviceCode,
    verificationUri: 'https://github.com/login/device',
    expiresIn: 900,
    interval: 5,
  };
}

// The first poll finds approval outstanding, the next one signs in.
function pollDeviceFlow(state, payload) {
  const flow = state.github.deviceCodes.get(payload.deviceCode);
  if (!flow) throw new Error('Unknown or expired device code');
  flow.polls += 1;
  if (flow.polls < 2) return { pending: true, githubLogin: '', hasToken: false };
  state.github.deviceCodes.delete(payload.deviceCode);
  state.github.login = 'standin-operator';
  return githubStatus(state);
}

function githubStatus(state) {
  return { githubLogin: state.github.login, hasToken: state.github.login !== '' };
}

const HANDLERS = {
  'script:list': listScripts,
  'script:syncSnapshot': (state, request) => {
    const scripts = Array.isArray(request.payload.scripts) ? request.payload.scripts : [];
    state.store.snapshot(placeOf(request), scripts, state.subscribers.get(request.placeId)?.placeName);
    return { accepted: scripts.length };
  },
  'script:create': (state, request) => ({ script: state.store.write(placeOf(request), scriptFields(request.payload)) }),
  'script:write': (state, request) => ({ script: state.store.write(placeOf(request), scriptFields(request.payload)) }),
  'script:delete': (state, request) => ({ deleted: state.store.remove(placeOf(request), request.payload) }),
  'script:rename': (state, request) => {
    const { fromPath, toPath } = request.payload;
    if (typeof toPath !== 'string' || toPath === '') throw new Error('script:rename has no toPath');
    return { script: state.store.rename(placeOf(request), { ...request.payload, fromPath, toPath }) };
  },
  'script:ackDeploy': (state, request) => {
    const refs = Array.isArray(request.payload.refs) ? request.payload.refs : [];
    return { acknowledged: state.store.acknowledge(placeOf(request), refs) };
  },
  'watch:subscribe': (state, request) => {
    const placeId = placeOf(request);
    const placeName = typeof request.payload.placeName === 'string' ? request.payload.placeName : '';
    state.subscribers.set(placeId, { placeName, pluginVersion: request.payload.pluginVersion });
    state.store.namePlace(placeId, placeName);
    return { subscribed: true };
  },
  'agent:recentActions': () => ({ actions: [] }),
  'agent:status': () => ({ running: false, task: null }),
  'git:status': (state, request) => ({ clean: true, branch: 'main', placeId: request.placeId, changes: [] }),
  'daemon:health': (state) => state.health(),
  'git:githubStatus': (state) => githubStatus(state),
  'git:githubDeviceStart': (state) => startDeviceFlow(state),
  'git:githubDevicePoll': (state, request) => pollDeviceFlow(state, request.payload),
};

// A desktop-authored change goes to Studio as a watch event riding on the
// answer to the plugin's next request for its place, whatever that request
// is: the request is carried out first, then answered with the event under
// its own type and requestId, so the plugin routes it to its watch handler
// and the request's own answer never comes. The console's requests (their
// ids begin with "desktop-") never carry one.
function fromPlugin(request) {
  return typeof request.requestId === 'string' && !request.requestId.startsWith('desktop-') &&
    isPlaceId(request.placeId) && request.placeId !== GLOBAL_PLACE;
}

function pendingWatchEvent(state, request) {
  if (!fromPlugin(request)) return undefined;
  const event = state.store.takeWatchEvent(request.placeId);
  if (!event) return undefined;
  return { version: '1', type: 'watch:event', requestId: crypto.randomUUID(), placeId: request.placeId, payload: event };
}

// The HTTP status and the answer. A change to a record the store does not
// hold is refused with 404, as a daemon refuses a path it does not know.
export function handleRpc(state, request) {
  const handler = HANDLERS[request.type];
  if (!handler) return [200, errorAnswer(request, `Unknown message type: ${request.type}`, 'unknown_type')];
  let reply;
  try {
    reply = answer(request, handler(state, request));
  } catch (error) {
    if (error instanceof RecordNotHeld) return [404, errorAnswer(request, error.message, 'not_found')];
    return [200, errorAnswer(request, error.message, 'rejected')];
  }
  return [200, pendingWatchEvent(state, request) ?? reply];
}
