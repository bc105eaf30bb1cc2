// The serving process's pid file, and whether the process it names is still
// a stand-in server (a pid the system has handed to another program since is
// never signalled).
import fs from 'node:fs';
import path from 'node:path';
import { readJsonFile, writeFileAtomic } from './files.js';

export function pidFile(runDir) {
  return path.join(runDir, 'daemon.pid');
}

export function writePidFile(runDir, info) {
  writeFileAtomic(pidFile(runDir), `${JSON.stringify(info)}\n`);
}

export function removePidFileOf(runDir, pid) {
  const info = readJsonFile(pidFile(runDir));
  if (info?.pid === pid) fs.rmSync(pidFile(runDir), { force: true });
}

function isStandInServer(pid, script) {
  try {
    const args = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0');
    return args.includes(script) && args.includes('serve');
  } catch {
    return false;
  }
}

// The live server named by the pid file, or undefined.
export function runningServer(runDir, script) {
  const info = readJsonFile(pidFile(runDir));
  if (!Number.isInteger(info?.pid) || !isStandInServer(info.pid, script)) return undefined;
  return info;
}
