// The control endpoints under /daemon and /config, and the stand-in's own
// /standin/queue-change. Each takes the parsed body and answers a JSON value.
import { readSettings, writeSettings } from './settings.js';
import { isPlaceId } from './place_id.js';

export class BadRequest extends Error {}

function isObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

function requireObject(body) {
  if (!isObject(body)) throw new BadRequest('request body must be a JSON object');
  return body;
}

function updateCheck(state) {
  state.update = {
    state: 'current',
    check: { latestReleaseTag: state.releaseTag, checkedAt: new Date().toISOString() },
  };
  return { success: true, result: { ...state.update, currentVersion: state.version } };
}

function setAutostart(state, body) {
  const { enabled } = requireObject(body);
  if (typeof enabled !== 'boolean') throw new BadRequest('"enabled" must be true or false');
  writeSettings(state.runDir, { ...readSettings(state.runDir), autostartEnabled: enabled });
  return { success: true, result: { autostartEnabled: enabled } };
}

// The key itself is not kept: only that one was given.
function saveAiConfig(state, body) {
  const { provider, apiKey, model, aiMaxTokens } = requireObject(body);
  if (typeof provider !== 'string' || typeof apiKey !== 'string' || typeof model !== 'string') {
    throw new BadRequest('"provider", "apiKey" and "model" must be text');
  }
  if (!Number.isInteger(aiMaxTokens) || aiMaxTokens < 0) throw new BadRequest('"aiMaxTokens" must be a whole number');
  const ai = { provider, model, aiMaxTokens, hasApiKey: apiKey !== '' };
  writeSettings(state.runDir, { ...readSettings(state.runDir), ai });
  return { success: true, result: ai };
}

// A change or, with "delete": true, a deletion. A deletion names a script
// the stand-in holds (else 404); it needs no source.
function queueChange(state, body) {
  const { placeId, path, source, className, uniqueId, watchEvent } = requireObject(body);
  if (!isPlaceId(placeId)) throw new BadRequest('"placeId" must be a place id');
  if (typeof path !== 'string' || path === '') throw new BadRequest('"path" must be text');
  if (className !== undefined && (typeof className !== 'string' || className === '')) {
    throw new BadRequest('"className" must be a class name when given');
  }
  if (body.delete === true) return { success: true, result: state.store.queueDeletion(placeId, { path, uniqueId }) };
  if (typeof source !== 'string') throw new BadRequest('"source" must be text');
  const record = state.store.queueChange(placeId, { path, source, className, uniqueId }, watchEvent === true);
  return { success: true, result: record };
}

export const CONTROL_ROUTES = {
  '/daemon/restart': (state) => {
    state.restartSoon();
    return { success: true, result: { restarting: true } };
  },
  '/daemon/update/check': updateCheck,
  '/daemon/repair': () => ({ success: true, result: { repaired: false, message: 'Nothing to repair.' } }),
  '/daemon/autostart/set': setAutostart,
  '/config/api-key': saveAiConfig,
  '/standin/queue-change': queueChange,
};
