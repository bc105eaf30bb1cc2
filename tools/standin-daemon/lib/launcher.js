// Puts the stand-in where the console looks for the daemon executable: a
// small shell script that runs this program with the verb it is given.
import fs from 'node:fs';
import path from 'node:path';
import { commandShimPath, daemonExePath } from './paths.js';

function shellQuote(text) {
  return `'${text.replaceAll("'", "'\\''")}'`;
}

export function launcherText(nodePath, script) {
  return `#!/bin/sh\n# Stand-in daemon for Tarnwick's demo and system test.\nexec ${shellQuote(nodePath)} ${shellQuote(script)} "$@"\n`;
}

export function installLauncher(env, script) {
  const text = launcherText(process.execPath, script);
  const written = [daemonExePath(env), commandShimPath(env)];
  for (const file of written) {
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, text, { mode: 0o755 });
    fs.chmodSync(file, 0o755);
  }
  return written;
}
