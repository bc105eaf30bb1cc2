// The daemon executable's verbs, run through the launcher that `install`
// puts where the console looks for the daemon.
import assert from 'node:assert/strict';
import { execFile, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, it } from 'node:test';
import { rawExchange, tempHome } from './helpers.js';

const DAEMON = fileURLToPath(new URL('../daemon.js', import.meta.url));

function freePort() {
  return new Promise((resolve) => {
    const probe = net.createServer().listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

function portAnswers(port) {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1');
    socket.on('connect', () => {
      socket.destroy();
      resolve(true);
    });
    socket.on('error', () => resolve(false));
  });
}

describe('executable verbs', () => {
  let home;
  let env;
  let exe;
  const run = (verb, ...args) => {
    const result = spawnSync(exe, [verb, ...args], { env, encoding: 'utf8', timeout: 30000 });
    return { code: result.status, out: result.stdout, err: result.stderr };
  };
  const status = () => JSON.parse(run('status').out);

  before(async () => {
    home = tempHome();
    env = { PATH: process.env.PATH, ...home.env, TARNWICK_STANDIN_PORT: String(await freePort()) };
    const installed = spawnSync(process.execPath, [DAEMON, 'install'], { env, encoding: 'utf8' });
    assert.equal(installed.status, 0, installed.stderr);
    exe = path.join(env.LOCALAPPDATA, 'Programs', 'Veltrane', 'veltrane-daemon.exe');
  });
  after(() => {
    run('stop');
    home.remove();
  });

  it('installs an executable daemon and command shim', () => {
    for (const name of ['veltrane-daemon.exe', 'Veltrane.cmd']) {
      const mode = fs.statSync(path.join(env.LOCALAPPDATA, 'Programs', 'Veltrane', name)).mode;
      assert.ok(mode & 0o100, `${name} is executable`);
    }
  });

  it('status prints one JSON document and exits 0 while stopped', () => {
    const result = run('status');
    assert.equal(result.code, 0);
    const report = JSON.parse(result.out);
    assert.equal(report.running, false);
    assert.equal(report.autostartEnabled, false);
  });

  it('start serves in the background, and a second start keeps the same server', async () => {
    const first = run('start');
    assert.equal(first.code, 0, first.err);
    const running = status();
    assert.equal(running.running, true);
    assert.equal(running.port, Number(env.TARNWICK_STANDIN_PORT));
    assert.equal((await rawExchange(running.port, 'GET', '/health')).status, 200);
    assert.equal(run('start').code, 0);
    assert.equal(status().pid, running.pid);
    assert.ok(fs.statSync(path.join(home.dataDir, 'logs')).isDirectory());
  });

  it('restart replaces the serving process', async () => {
    const old = status().pid;
    assert.equal(run('restart').code, 0);
    const now = status();
    assert.equal(now.running, true);
    assert.notEqual(now.pid, old);
    assert.equal((await rawExchange(now.port, 'GET', '/health')).status, 200);
  });

  it('queue-change hands Studio a change; list shows it without taking the watch event meant for the plugin', async () => {
    const queued = run('queue-change', '--place', '77', '--path', 'ServerStorage.Tides', '--source', 'return 1', '--watch');
    assert.equal(queued.code, 0, queued.err);
    const listed = run('list', '--place', '77');
    assert.equal(listed.code, 0, listed.err);
    assert.deepEqual(JSON.parse(listed.out).map((record) => [record.path, record.pendingStudioDeploy]), [['ServerStorage.Tides', true]]);
    assert.equal(JSON.parse(listed.out)[0].source, undefined);
    assert.equal(JSON.parse(run('list', '--place', '77', '--sources').out)[0].source, 'return 1');
    const { port } = status();
    const token = (await rawExchange(port, 'GET', '/auth-token')).body.token;
    const poll = JSON.stringify({ version: '1', type: 'script:list', requestId: 'B0A1', placeId: '77', payload: { __empty: true } });
    const event = (await rawExchange(port, 'POST', '/rpc', { token, body: poll })).body;
    assert.deepEqual([event.type, event.payload.path], ['watch:event', 'ServerStorage.Tides']);
  });

  it('queue-change keeps the class of the script it changes, and --delete sends Studio a deletion', async () => {
    const { port } = status();
    const token = (await rawExchange(port, 'GET', '/auth-token')).body.token;
    const poll = async () => {
      const body = JSON.stringify({ version: '1', type: 'script:list', requestId: 'B0A2', placeId: '78', payload: { __empty: true } });
      return (await rawExchange(port, 'POST', '/rpc', { token, body })).body;
    };
    assert.equal(run('queue-change', '--place', '78', '--path', 'ReplicatedStorage.Kit', '--class', 'ModuleScript', '--source', 'return 1').code, 0);
    assert.equal(run('queue-change', '--place', '78', '--path', 'ReplicatedStorage.Kit', '--source', 'return 2', '--watch').code, 0);
    const updated = await poll();
    assert.deepEqual([updated.payload.kind, updated.payload.script.className, updated.payload.script.source], ['updated', 'ModuleScript', 'return 2']);

    const deleted = run('queue-change', '--place', '78', '--path', 'ReplicatedStorage.Kit', '--delete');
    assert.equal(deleted.code, 0, deleted.err);
    assert.deepEqual(JSON.parse(run('list', '--place', '78').out).map((record) => [record.path, record.deleted]), [['ReplicatedStorage.Kit', true]]);
    const event = await poll();
    assert.deepEqual([event.type, event.payload.kind, event.payload.path], ['watch:event', 'deleted', 'ReplicatedStorage.Kit']);
    assert.equal((await poll()).type, 'script:list', 'the deletion is sent once');

    const again = run('queue-change', '--place', '78', '--path', 'ReplicatedStorage.Kit', '--delete');
    assert.equal(again.code, 1);
    assert.match(again.err, /no script at "ReplicatedStorage\.Kit"/);
  });

  it('stop ends it and frees the port; stopping again is no error', async () => {
    const { pid, port } = status();
    assert.equal(run('stop').code, 0);
    assert.equal(await portAnswers(port), false);
    assert.throws(() => process.kill(pid, 0));
    assert.equal(status().running, false);
    assert.equal(run('stop').code, 0);
  });

  it('never signals a process the pid file names when it is not a stand-in server', () => {
    const innocent = execFile('sleep', ['30']);
    try {
      fs.writeFileSync(path.join(home.dataDir, 'standin', 'daemon.pid'), JSON.stringify({ pid: innocent.pid, port: 1 }));
      assert.equal(status().running, false);
      assert.match(run('stop').out, /not running/);
      process.kill(innocent.pid, 0);
    } finally {
      innocent.kill();
    }
  });

  it('fails start with a message when the port is taken', async () => {
    const blocker = net.createServer().listen(Number(env.TARNWICK_STANDIN_PORT), '127.0.0.1');
    await new Promise((resolve) => blocker.once('listening', resolve));
    try {
      const result = run('start');
      assert.equal(result.code, 1);
      assert.match(result.err, /did not come up/);
      assert.match(fs.readFileSync(path.join(home.dataDir, 'logs', 'standin-daemon.out'), 'utf8'), /EADDRINUSE/);
    } finally {
      blocker.close();
    }
  });
});
