#!/usr/bin/env node
// Stand-in for the toolchain daemon, run as the install folder's daemon
// executable. Verbs:
//   serve                    run the HTTP side in this process
//   start | stop | restart   start or stop the serving process in the background
//   status                   print one JSON document about it, exit 0
//   install                  write the launcher as the daemon executable and shim
//   queue-change --place ID --path PATH (--source TEXT | --source-file FILE)
//                [--class NAME] [--id UNIQUEID] [--watch]
//                            hand Studio a change authored outside it; the
//                            class defaults to that of the script it changes
//   queue-change --place ID --path PATH [--id UNIQUEID] --delete
//                            delete a script, sent to Studio as a watch event
//   list --place ID [--sources]
//                            print the place's scripts as the stand-in holds
//                            them, with their sources when asked
// The data and install folders follow LOCALAPPDATA, APPDATA and HOME like the
// console's; TARNWICK_STANDIN_PORT picks another port than 45678.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import { fileURLToPath } from 'node:url';
import { authorizedPost, request } from './lib/client.js';
import { installLauncher } from './lib/launcher.js';
import { openLog } from './lib/log.js';
import * as paths from './lib/paths.js';
import { removePidFileOf, runningServer, writePidFile } from './lib/pid_file.js';
import { createServer, listen, stopServer } from './lib/server.js';
import { readSettings } from './lib/settings.js';

const SCRIPT = fileURLToPath(import.meta.url);
const env = process.env;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function serve() {
  const runDir = paths.runDir(env);
  fs.mkdirSync(runDir, { recursive: true });
  const log = openLog(paths.logsDir(env));
  const server = createServer({ placesDir: paths.placesDir(env), runDir, log });
  let port;
  try {
    port = await listen(server, paths.port(env));
  } catch (error) {
    log.write(`cannot listen: ${error.message}`);
    console.error(`standin-daemon: cannot listen on 127.0.0.1:${paths.port(env)}: ${error.message}`);
    process.exit(1);
  }
  writePidFile(runDir, { pid: process.pid, port });
  log.write(`serving on 127.0.0.1:${port} (pid ${process.pid})`);
  const shutDown = (signal) => {
    log.write(`stopping on ${signal}`);
    removePidFileOf(runDir, process.pid);
    // The cache's last write may be megabytes on a busy disk; the stop verb
    // waits 5 s before it kills.
    stopServer(server).then(() => process.exit(0));
    setTimeout(() => process.exit(0), 4500).unref();
  };
  process.on('SIGTERM', () => shutDown('SIGTERM'));
  process.on('SIGINT', () => shutDown('SIGINT'));
}

async function answersHealth(port) {
  try {
    return (await request(port, 'GET', '/health')).status === 200;
  } catch {
    return false;
  }
}

async function start() {
  const runDir = paths.runDir(env);
  const running = runningServer(runDir, SCRIPT);
  if (running) {
    console.log(`standin-daemon: already running (pid ${running.pid})`);
    return 0;
  }
  fs.mkdirSync(paths.logsDir(env), { recursive: true });
  const out = fs.openSync(`${paths.logsDir(env)}/standin-daemon.out`, 'a');
  const child = spawn(process.execPath, [SCRIPT, 'serve'], { detached: true, stdio: ['ignore', out, out], env });
  let exited = false;
  child.on('exit', () => {
    exited = true;
  });
  child.unref();
  for (let waited = 0; waited < 15000 && !exited; waited += 100) {
    const info = runningServer(runDir, SCRIPT);
    if (info?.pid === child.pid && (await answersHealth(info.port))) {
      console.log(`standin-daemon: started (pid ${child.pid}, 127.0.0.1:${info.port})`);
      return 0;
    }
    await sleep(100);
  }
  console.error(`standin-daemon: the server did not come up; see ${paths.logsDir(env)}/standin-daemon.out`);
  return 1;
}

function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

async function stop() {
  const running = runningServer(paths.runDir(env), SCRIPT);
  if (!running) {
    console.log('standin-daemon: not running');
    return 0;
  }
  process.kill(running.pid, 'SIGTERM');
  for (let waited = 0; waited < 5000 && alive(running.pid); waited += 50) await sleep(50);
  if (alive(running.pid)) process.kill(running.pid, 'SIGKILL');
  removePidFileOf(paths.runDir(env), running.pid);
  console.log(`standin-daemon: stopped (pid ${running.pid})`);
  return 0;
}

function status() {
  const runDir = paths.runDir(env);
  const running = runningServer(runDir, SCRIPT);
  const settings = readSettings(runDir);
  const report = {
    standIn: true,
    running: Boolean(running),
    pid: running?.pid ?? null,
    port: running?.port ?? null,
    autostartEnabled: settings.autostartEnabled === true,
    quorvexInstalled: false,
    dataDir: paths.dataDir(env),
  };
  console.log(JSON.stringify(report));
  return 0;
}

function option(args, name) {
  const at = args.indexOf(name);
  return at >= 0 ? args[at + 1] : undefined;
}

function serverPort() {
  return runningServer(paths.runDir(env), SCRIPT)?.port ?? paths.port(env);
}

function changeBody(args) {
  const target = { placeId: option(args, '--place'), path: option(args, '--path'), uniqueId: option(args, '--id') };
  if (args.includes('--delete')) return { ...target, delete: true };
  const sourceFile = option(args, '--source-file');
  return {
    ...target,
    source: sourceFile === undefined ? option(args, '--source') : fs.readFileSync(sourceFile, 'utf8'),
    className: option(args, '--class'),
    watchEvent: args.includes('--watch'),
  };
}

async function queueChange(args) {
  const body = changeBody(args);
  const { status: code, body: reply } = await authorizedPost(serverPort(), '/standin/queue-change', body);
  if (code !== 200) {
    const why = typeof reply?.error === 'string' ? reply.error : JSON.stringify(reply);
    console.error(`standin-daemon: queue-change refused (${code}): ${why}`);
    return 1;
  }
  console.log(JSON.stringify(reply.result));
  return 0;
}

// Asked as the console asks (a "desktop-" request id), so it never takes a
// watch event meant for the plugin.
async function listPlace(args) {
  const envelope = {
    version: '1',
    type: 'script:list',
    requestId: `desktop-${Date.now()}-${process.pid}`,
    placeId: option(args, '--place'),
    payload: { includeSource: args.includes('--sources'), includeDeleted: true },
  };
  const { status: code, body: reply } = await authorizedPost(serverPort(), '/rpc', envelope);
  if (code !== 200 || reply.type === 'error') {
    console.error(`standin-daemon: list refused: ${JSON.stringify(reply)}`);
    return 1;
  }
  console.log(JSON.stringify(reply.payload.scripts));
  return 0;
}

const VERBS = {
  serve: async () => {
    await serve();
    return undefined;
  },
  start,
  stop,
  restart: async () => (await stop()) || start(),
  status,
  install: () => {
    for (const file of installLauncher(env, SCRIPT)) console.log(`standin-daemon: wrote ${file}`);
    return 0;
  },
  'queue-change': queueChange,
  list: listPlace,
};

const [verb, ...rest] = process.argv.slice(2);
const run = VERBS[verb];
if (!run) {
  console.error(`usage: daemon.js ${Object.keys(VERBS).join('|')} ...`);
  process.exit(2);
}
try {
  const code = await run(rest);
  if (code !== undefined) process.exit(code);
} catch (error) {
  console.error(`standin-daemon: ${verb}: ${error.message}`);
  process.exit(1);
}
