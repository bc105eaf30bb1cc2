// The place cache: what the stand-in writes is what the console's
// list_projects reads, files are replaced whole, and a new run starts from it.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { afterEach, beforeEach, describe, it } from 'node:test';
import { cachedPlace, daemonPerBlock, rpc, script, startServer } from './helpers.js';

const CLI = process.env.TARNWICK_CLI;

function listProjects(env) {
  return JSON.parse(execFileSync(CLI, ['list_projects'], { env: { ...process.env, ...env }, encoding: 'utf8' }));
}

describe('place cache', () => {
  const stand = daemonPerBlock(beforeEach, afterEach);

  it('writes places/<placeId>/scripts.json whole, leaving no temporary file', async () => {
    await rpc(stand.daemon.port, 'script:syncSnapshot', '101', { scripts: [script('ServerScriptService.A', 'a = 1', 'A')] });
    await rpc(stand.daemon.port, 'watch:subscribe', '101', { includeSource: true, placeName: 'Harbor', pluginVersion: '2.0.0-bridge' });
    for (let edit = 0; edit < 20; edit += 1) {
      await rpc(stand.daemon.port, 'script:write', '101', { path: 'ServerScriptService.A', source: `a = ${edit}`, uniqueId: 'A' });
    }
    const cached = await cachedPlace(stand.daemon, stand.home.dataDir, '101');
    assert.deepEqual(fs.readdirSync(path.join(stand.home.dataDir, 'places', '101')), ['scripts.json']);
    assert.equal(cached.scripts[0].source, 'a = 19');
    assert.equal(cached.placeName, 'Harbor');
    assert.match(cached.updatedAt, /^\d{4}-\d\d-\d\dT/);
  });

  it('is read by list_projects: live scripts counted, deleted ones left out, newest place first',
    { skip: CLI ? false : 'TARNWICK_CLI is not set' }, async () => {
      await rpc(stand.daemon.port, 'script:syncSnapshot', '200', { scripts: [script('ServerScriptService.Old', 'x', 'O')] });
      await new Promise((resolve) => setTimeout(resolve, 5));
      await rpc(stand.daemon.port, 'script:syncSnapshot', '300', {
        scripts: [script('ServerScriptService.Main', 'print(1)', 'M'), script('StarterGui.Hud', 'local ui = {}', 'H')],
      });
      await rpc(stand.daemon.port, 'script:write', '300', { path: 'ServerScriptService.Main', source: 'print("ünïcode")', uniqueId: 'M' });
      await rpc(stand.daemon.port, 'script:delete', '300', { path: 'StarterGui.Hud', uniqueId: 'H' });
      const cached = await cachedPlace(stand.daemon, stand.home.dataDir, '300');
      const rows = listProjects(stand.home.env);
      assert.deepEqual(rows.map((row) => row.placeId), ['300', '200']);
      assert.equal(rows[0].scriptsCount, 1);
      assert.equal(rows[0].totalBytes, Buffer.byteLength('print("ünïcode")'));
      assert.equal(rows[1].scriptsCount, 1);
      assert.equal(rows[1].totalBytes, 1);
      assert.equal(rows[0].updatedAt, cached.updatedAt);
    });

  it('starts a new run as a restarted daemon: Studio\'s scripts forgotten, name and waiting desktop changes kept', async () => {
    await rpc(stand.daemon.port, 'script:syncSnapshot', '400', {
      scripts: [script('ReplicatedStorage.Lib', 'return 4', 'L'), script('ServerStorage.Tides', 'return 1', 'T')],
    });
    await rpc(stand.daemon.port, 'watch:subscribe', '400', { includeSource: true, placeName: 'Harbor' });
    stand.daemon.state.store.queueChange('400', { path: 'ServerStorage.Tides', source: 'return 2' }, false);
    await cachedPlace(stand.daemon, stand.home.dataDir, '400');
    const file = path.join(stand.home.dataDir, 'places', '400', 'scripts.json');
    const before = fs.readFileSync(file, 'utf8');
    await stand.daemon.close();
    stand.daemon = await startServer(stand.home.dataDir);
    const listed = (await rpc(stand.daemon.port, 'script:list', '400', { includeSource: true, includeDeleted: true })).payload.scripts;
    assert.deepEqual(listed.map((record) => [record.path, record.source, record.uniqueId, record.pendingStudioDeploy]),
      [['ServerStorage.Tides', 'return 2', 'T', true]]);
    assert.equal(fs.readFileSync(file, 'utf8'), before, 'the cache stays as it was until the place changes');
    await rpc(stand.daemon.port, 'script:syncSnapshot', '400', { scripts: [script('ReplicatedStorage.Lib', 'return 4', 'L')] });
    const cached = await cachedPlace(stand.daemon, stand.home.dataDir, '400');
    assert.equal(cached.placeName, 'Harbor');
    assert.deepEqual(cached.scripts.map((record) => [record.path, record.deleted, record.pendingStudioDeploy]),
      [['ServerStorage.Tides', false, true], ['ReplicatedStorage.Lib', false, false]]);
  });

  it('leaves a cache file it cannot read alone and starts without it', async () => {
    const folder = path.join(stand.home.dataDir, 'places', '500');
    fs.mkdirSync(folder, { recursive: true });
    fs.writeFileSync(path.join(folder, 'scripts.json'), '{"scripts": [');
    await stand.daemon.close();
    stand.daemon = await startServer(stand.home.dataDir);
    assert.deepEqual((await rpc(stand.daemon.port, 'script:list', '500', {})).payload.scripts, []);
    assert.equal(fs.readFileSync(path.join(folder, 'scripts.json'), 'utf8'), '{"scripts": [');
  });

  it('gathers a burst of changes into few writes, each at least 250 ms after the last, and ends with every change', async () => {
    const scripts = Array.from({ length: 200 }, (_, index) => script(`ReplicatedStorage.Lib.M${index}`, `return ${index}`, `M${index}`));
    await rpc(stand.daemon.port, 'script:syncSnapshot', '600', { scripts });
    for (let index = 0; index < 200; index += 1) {
      await rpc(stand.daemon.port, 'script:rename', '600', {
        fromPath: `ReplicatedStorage.Lib.M${index}`, toPath: `ReplicatedStorage.Kit.M${index}`, uniqueId: `M${index}`,
      });
    }
    const cached = await cachedPlace(stand.daemon, stand.home.dataDir, '600');
    assert.deepEqual(cached.scripts.map((record) => [record.path, record.source, record.deleted]),
      scripts.map((record, index) => [`ReplicatedStorage.Kit.M${index}`, `return ${index}`, false]));
    const log = fs.readFileSync(path.join(stand.home.dataDir, 'logs', 'standin-daemon.log'), 'utf8');
    const writtenAt = log.split('\n').filter((line) => / cache 600 /.test(line)).map((line) => Date.parse(line.split(' ')[0]));
    assert.ok(writtenAt.length >= 2 && writtenAt.length < 100, `${writtenAt.length} writes for 201 changes`);
    for (let index = 1; index < writtenAt.length; index += 1) {
      assert.ok(writtenAt[index] - writtenAt[index - 1] >= 249, `writes ${writtenAt[index] - writtenAt[index - 1]} ms apart`);
    }
  });

  it('writes the last change on stop, without waiting for the gap', async () => {
    await rpc(stand.daemon.port, 'script:syncSnapshot', '700', { scripts: [script('ServerScriptService.A', 'a = 1', 'A')] });
    await rpc(stand.daemon.port, 'script:write', '700', { path: 'ServerScriptService.A', source: 'a = 2', uniqueId: 'A' });
    await stand.daemon.close();
    const file = path.join(stand.home.dataDir, 'places', '700', 'scripts.json');
    assert.equal(JSON.parse(fs.readFileSync(file, 'utf8')).scripts[0].source, 'a = 2');
    stand.daemon = await startServer(stand.home.dataDir);
  });

  it('keeps serving when the cache file cannot be written, and writes it once it can', async () => {
    const blocker = path.join(stand.home.dataDir, 'places', '800');
    fs.mkdirSync(path.dirname(blocker), { recursive: true });
    fs.writeFileSync(blocker, 'not a folder');
    await rpc(stand.daemon.port, 'script:syncSnapshot', '800', { scripts: [script('ServerScriptService.A', 'a = 1', 'A')] });
    const log = path.join(stand.home.dataDir, 'logs', 'standin-daemon.log');
    for (let waited = 0; !/cache 800 not written/.test(fs.readFileSync(log, 'utf8')) && waited < 3000; waited += 20) {
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
    assert.match(fs.readFileSync(log, 'utf8'), /cache 800 not written: /);
    const listed = (await rpc(stand.daemon.port, 'script:list', '800', { includeSource: true })).payload.scripts;
    assert.deepEqual(listed.map((record) => record.source), ['a = 1']);
    fs.rmSync(blocker);
    assert.equal((await cachedPlace(stand.daemon, stand.home.dataDir, '800')).scripts[0].source, 'a = 1');
  });
});
