// Shared set-up: a throwaway data folder, an in-process stand-in on an
// ephemeral port, and requests written byte for byte like the console's.
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { openLog } from '../lib/log.js';
import { createServer, listen, stopServer } from '../lib/server.js';

export function tempHome() {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'standin-test-'));
  const env = { HOME: home, LOCALAPPDATA: path.join(home, 'Local'), APPDATA: path.join(home, 'Roaming') };
  return { home, env, dataDir: path.join(env.APPDATA, 'Veltrane'), remove: () => fs.rmSync(home, { recursive: true, force: true }) };
}

export async function startServer(dataDir) {
  const server = createServer({
    placesDir: path.join(dataDir, 'places'),
    runDir: path.join(dataDir, 'standin'),
    log: openLog(path.join(dataDir, 'logs')),
  });
  const port = await listen(server, 0);
  return {
    port,
    state: server.state,
    close: () => stopServer(server),
  };
}

// A stand-in on a fresh temporary home for the tests of one describe block:
// `start` and `stop` are node:test's before/after (or beforeEach/afterEach).
// The tests read `home` and `daemon` from the returned object, and may put a
// restarted daemon there.
export function daemonPerBlock(start, stop) {
  const stand = {};
  start(async () => {
    stand.home = tempHome();
    stand.daemon = await startServer(stand.home.dataDir);
  });
  stop(async () => {
    await stand.daemon.close();
    stand.home.remove();
  });
  return stand;
}

// One exchange as the console's loopback client makes it: the request bytes,
// then everything until the server closes the connection.
export function rawExchange(port, method, where, { token, body } = {}) {
  const data = body === undefined ? Buffer.alloc(0) : Buffer.from(body, 'utf8');
  let head = `${method} ${where} HTTP/1.1\r\nHost: 127.0.0.1:45678\r\nConnection: close\r\nAccept: application/json\r\nContent-Length: ${data.length}\r\n`;
  if (token !== undefined) head += `x-quorvex-token: ${token}\r\n`;
  if (data.length > 0) head += 'Content-Type: application/json\r\n';
  head += '\r\n';
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, '127.0.0.1');
    const chunks = [];
    socket.setTimeout(4000, () => socket.destroy(new Error('the server kept the connection open for 4 s')));
    socket.on('data', (chunk) => chunks.push(chunk));
    socket.on('end', () => {
      const text = Buffer.concat(chunks).toString('utf8');
      const split = text.indexOf('\r\n\r\n');
      const headLines = text.slice(0, split).split('\r\n');
      resolve({
        status: Number(headLines[0].split(' ')[1]),
        headLines,
        bodyText: text.slice(split + 4),
        body: JSON.parse(text.slice(split + 4)),
      });
      socket.destroy();
    });
    socket.on('error', reject);
    socket.end(Buffer.concat([Buffer.from(head), data]));
  });
}

// The cache file once the stand-in owes it no more writes (its writer
// gathers a burst of changes into one write).
export async function cachedPlace(daemon, dataDir, placeId) {
  await daemon.state.store.cache.idle();
  return JSON.parse(fs.readFileSync(path.join(dataDir, 'places', placeId, 'scripts.json'), 'utf8'));
}

export async function tokenOf(port) {
  return (await rawExchange(port, 'GET', '/auth-token')).body.token;
}

export async function rpc(port, type, placeId, payload, requestId = `test-${type}`) {
  const token = await tokenOf(port);
  const envelope = JSON.stringify({ version: '1', type, requestId, placeId, payload });
  return (await rawExchange(port, 'POST', '/rpc', { token, body: envelope })).body;
}

export function script(pathName, source, uniqueId) {
  return { path: pathName, className: 'Script', source, uniqueId, size: Buffer.byteLength(source) };
}
