// The daemon's HTTP interface: every request the console and the plugin make,
// the token rule, and the answer's bytes.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { daemonPerBlock, rawExchange, tokenOf } from './helpers.js';

const CONTROL = [
  ['/daemon/restart', '{}'],
  ['/daemon/update/check', '{}'],
  ['/daemon/repair', '{}'],
  ['/daemon/autostart/set', '{"enabled":true}'],
  ['/config/api-key', '{"aiMaxTokens":8000,"apiKey":"sk-secret-123","model":"m","provider":"openai"}'],
  ['/rpc', '{"payload":{},"placeId":"__global__","requestId":"desktop-1-2","type":"git:githubStatus","version":"1"}'],
];

describe('HTTP interface', () => {
  const stand = daemonPerBlock(before, after);

  it('answers /health with the fields the console shows, in a plain body, and closes', async () => {
    const reply = await rawExchange(stand.daemon.port, 'GET', '/health');
    assert.equal(reply.status, 200);
    assert.ok(reply.headLines.includes('Connection: close'));
    assert.ok(reply.headLines.includes(`Content-Length: ${Buffer.byteLength(reply.bodyText)}`));
    assert.ok(!reply.headLines.some((line) => /^transfer-encoding/i.test(line)), 'no chunked body');
    for (const key of ['version', 'releaseTag', 'uptime', 'quorvexPath', 'quorvexInstalled', 'gitInstalled']) {
      assert.ok(key in reply.body, `health has ${key}`);
    }
    assert.equal(typeof reply.body.uptime, 'number');
    assert.ok('state' in reply.body.update && 'latestReleaseTag' in reply.body.update.check);
  });

  it('hands out a non-empty token without asking for one', async () => {
    const token = await tokenOf(stand.daemon.port);
    assert.match(token, /^[0-9a-f]{48}$/);
  });

  for (const [where, body] of CONTROL) {
    it(`refuses ${where} with 401 without the token or with a wrong one, accepts it with the token`, async () => {
      const missing = await rawExchange(stand.daemon.port, 'POST', where, { body });
      assert.equal(missing.status, 401);
      assert.deepEqual(missing.body, { error: 'unauthorized' });
      const wrong = await rawExchange(stand.daemon.port, 'POST', where, { body, token: 'not-the-token' });
      assert.equal(wrong.status, 401);
      const right = await rawExchange(stand.daemon.port, 'POST', where, { body, token: await tokenOf(stand.daemon.port) });
      assert.equal(right.status, 200, JSON.stringify(right.body));
    });
  }

  it('takes the token as the plugin sends it, in the query', async () => {
    const token = await tokenOf(stand.daemon.port);
    const reply = await rawExchange(stand.daemon.port, 'POST', `/daemon/repair?token=${encodeURIComponent(token)}`, { body: '{}' });
    assert.equal(reply.status, 200);
    assert.equal(reply.body.success, true);
  });

  it('starts afresh on /daemon/restart: the old token is refused after it', async () => {
    const oldToken = await tokenOf(stand.daemon.port);
    const reply = await rawExchange(stand.daemon.port, 'POST', '/daemon/restart', { body: '{}', token: oldToken });
    assert.equal(reply.status, 200);
    let newToken = oldToken;
    for (let tries = 0; tries < 50 && newToken === oldToken; tries += 1) newToken = await tokenOf(stand.daemon.port);
    assert.notEqual(newToken, oldToken);
    const stale = await rawExchange(stand.daemon.port, 'POST', '/daemon/repair', { body: '{}', token: oldToken });
    assert.equal(stale.status, 401);
  });

  // The plugin tells a restart by an uptime that did not grow with the time
  // that passed; whole seconds would raise false alarms.
  it('reports its uptime to the fraction of a second, growing with time and starting over on restart', async () => {
    const uptime = async () => (await rawExchange(stand.daemon.port, 'GET', '/health')).body.uptime;
    await new Promise((resolve) => setTimeout(resolve, 1300));
    const first = await uptime();
    await new Promise((resolve) => setTimeout(resolve, 400));
    const later = await uptime();
    assert.ok(later - first >= 0.39 && !Number.isInteger(later - first), `uptime went from ${first} to ${later} in 0.4 s`);
    const token = await tokenOf(stand.daemon.port);
    await rawExchange(stand.daemon.port, 'POST', '/daemon/restart', { body: '{}', token });
    let restarted = later;
    for (let tries = 0; tries < 50 && restarted >= later; tries += 1) restarted = await uptime();
    assert.ok(restarted < 1, `uptime ${restarted} after the restart`);
  });

  it('keeps autostart and the AI settings, but never the API key in clear', async () => {
    const token = await tokenOf(stand.daemon.port);
    await rawExchange(stand.daemon.port, 'POST', '/daemon/autostart/set', { body: '{"enabled":false}', token });
    const body = '{"aiMaxTokens":4096,"apiKey":"sk-secret-456","model":"gpt","provider":"openai"}';
    const saved = await rawExchange(stand.daemon.port, 'POST', '/config/api-key', { body, token });
    assert.deepEqual(saved.body.result, { provider: 'openai', model: 'gpt', aiMaxTokens: 4096, hasApiKey: true });
    const settings = fs.readFileSync(path.join(stand.home.dataDir, 'standin', 'settings.json'), 'utf8');
    assert.equal(JSON.parse(settings).autostartEnabled, false);
    const log = fs.readFileSync(path.join(stand.home.dataDir, 'logs', 'standin-daemon.log'), 'utf8');
    for (const text of [settings, log]) assert.ok(!text.includes('sk-secret'), 'the key is not written down');
    assert.ok(!log.includes(token), 'the token is not logged');
  });

  it('refuses malformed control bodies with 400 and keeps serving', async () => {
    const token = await tokenOf(stand.daemon.port);
    for (const [where, body] of [
      ['/daemon/autostart/set', '{"enabled":"yes"}'],
      ['/daemon/autostart/set', '[true]'],
      ['/config/api-key', '{"provider":"openai"}'],
      ['/config/api-key', '{not json'],
    ]) {
      const reply = await rawExchange(stand.daemon.port, 'POST', where, { body, token });
      assert.equal(reply.status, 400, `${where} ${body}`);
      assert.equal(typeof reply.body.error, 'string');
    }
    assert.equal((await rawExchange(stand.daemon.port, 'GET', '/health')).status, 200);
  });

  it('answers unknown paths and methods with a JSON error', async () => {
    assert.equal((await rawExchange(stand.daemon.port, 'GET', '/nowhere')).status, 404);
    assert.equal((await rawExchange(stand.daemon.port, 'GET', '/rpc')).status, 405);
  });
});
