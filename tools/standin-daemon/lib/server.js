// The stand-in's HTTP side on 127.0.0.1: every answer is one JSON document in
// a plain body with its length, and the connection closes after it.
import crypto from 'node:crypto';
import http from 'node:http';
import { performance } from 'node:perf_hooks';
import { CONTROL_ROUTES, BadRequest } from './control.js';
import { EnvelopeError, errorAnswer, readEnvelope } from './envelope.js';
import { handleRpc } from './rpc.js';
import { PlaceStore, RecordNotHeld } from './store.js';

const MAX_BODY_BYTES = 64 * 1024 * 1024;
const VERSION = '0.1.0-standin';

function newToken() {
  return crypto.randomBytes(24).toString('hex');
}

function makeState({ placesDir, runDir, log }) {
  const state = {
    version: VERSION,
    releaseTag: `v${VERSION}`,
    runDir,
    log,
    store: new PlaceStore(placesDir, log),
    subscribers: new Map(),
    github: { login: '', deviceCodes: new Map() },
    update: { state: 'idle', check: { latestReleaseTag: null } },
    reset() {
      state.token = newToken();
      state.startedAt = Date.now();
      state.subscribers.clear();
      state.store.load();
    },
    health() {
      return {
        status: 'ok',
        version: state.version,
        releaseTag: state.releaseTag,
        uptime: (Date.now() - state.startedAt) / 1000,
        quorvexPath: '',
        quorvexInstalled: false,
        gitInstalled: false,
        update: state.update,
        standIn: true,
        places: state.store.places.size,
      };
    },
    // A restart asked over HTTP starts afresh in this process once the answer
    // is out: new token, and the store as a freshly started daemon has it.
    restartSoon() {
      setImmediate(async () => {
        await state.store.stop();
        state.reset();
        log.write('restart: new token, Studio\'s scripts forgotten until the plugin sends them again');
      });
    },
  };
  state.reset();
  return state;
}

function send(response, status, value, extraHeaders = {}) {
  const body = Buffer.from(JSON.stringify(value), 'utf8');
  response.shouldKeepAlive = false;
  response.writeHead(status, {
    'Content-Type': 'application/json; charset=utf-8',
    'Content-Length': body.length,
    Connection: 'close',
    ...extraHeaders,
  });
  response.end(body);
}

function sameText(given, expected) {
  if (typeof given !== 'string') return false;
  const a = Buffer.from(given);
  const b = Buffer.from(expected);
  return a.length === b.length && crypto.timingSafeEqual(a, b);
}

function authorized(state, request, url) {
  return sameText(request.headers['x-quorvex-token'], state.token) || sameText(url.searchParams.get('token') ?? undefined, state.token);
}

function readBody(request) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    request.on('data', (chunk) => {
      size += chunk.length;
      if (size > MAX_BODY_BYTES) {
        reject(new BadRequest('request body too large'));
        request.destroy();
        return;
      }
      chunks.push(chunk);
    });
    request.on('end', () => resolve(Buffer.concat(chunks).toString('utf8')));
    request.on('error', reject);
  });
}

function parseBody(text) {
  if (text.trim() === '') return {};
  try {
    return JSON.parse(text);
  } catch (error) {
    throw new BadRequest(`body is not JSON: ${error.message}`);
  }
}

function rpc(state, bodyText) {
  let envelope;
  try {
    envelope = readEnvelope(bodyText);
  } catch (error) {
    if (error instanceof EnvelopeError) return [400, errorAnswer(undefined, error.message)];
    throw error;
  }
  const started = performance.now();
  const [status, reply] = handleRpc(state, envelope);
  const took = (performance.now() - started).toFixed(2);
  const origin = typeof envelope.payload.origin === 'string' ? ` origin=${envelope.payload.origin}` : '';
  const where = typeof envelope.payload.path === 'string' ? ` path=${envelope.payload.path}` : '';
  state.log.write(`rpc ${envelope.type} place=${envelope.placeId}${where}${origin} -> ${reply.type} ${status} in ${took} ms`);
  return [status, reply];
}

async function route(state, request, url) {
  const { method } = request;
  const where = url.pathname;
  if (where === '/health' && method === 'GET') {
    // Health holds nothing secret; the console's browser preview reads it.
    return [200, state.health(), { 'Access-Control-Allow-Origin': '*' }];
  }
  if (where === '/auth-token' && method === 'GET') return [200, { token: state.token }];
  const control = CONTROL_ROUTES[where];
  if (where !== '/rpc' && !control) return [404, { error: 'not found' }];
  if (method !== 'POST') return [405, { error: 'method not allowed' }];
  if (!authorized(state, request, url)) return [401, { error: 'unauthorized' }];
  const bodyText = await readBody(request);
  if (where === '/rpc') return rpc(state, bodyText);
  const result = control(state, parseBody(bodyText));
  state.log.write(`control ${where}`);
  return [200, result];
}

export function createServer({ placesDir, runDir, log }) {
  const state = makeState({ placesDir, runDir, log });
  const server = http.createServer(async (request, response) => {
    const url = new URL(request.url, 'http://127.0.0.1');
    state.log.write(`${request.method} ${url.pathname}`);
    try {
      const [status, value, headers] = await route(state, request, url);
      send(response, status, value, headers);
    } catch (error) {
      const status = error instanceof BadRequest ? 400 : error instanceof RecordNotHeld ? 404 : 500;
      state.log.write(`error ${url.pathname}: ${error.message}`);
      if (!response.headersSent) send(response, status, { error: error.message });
    }
  });
  server.state = state;
  return server;
}

// Stops taking requests, then writes what the cache still owes.
export function stopServer(server) {
  return new Promise((resolve) => {
    server.close(() => server.state.store.stop().then(resolve));
    server.closeAllConnections();
  });
}

export function listen(server, port) {
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => {
      server.off('error', reject);
      resolve(server.address().port);
    });
  });
}
