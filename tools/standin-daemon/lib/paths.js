// Where the console looks for the toolchain, by the same environment rules:
// the local and roaming bases come from LOCALAPPDATA / APPDATA, else from
// HOME/AppData/{Local,Roaming}, else the current directory.
import path from 'node:path';

function base(env, variable, leaf) {
  if (Object.hasOwn(env, variable)) return env[variable];
  if (Object.hasOwn(env, 'HOME')) return path.join(env.HOME, 'AppData', leaf);
  return '.';
}

export function installDir(env = process.env) {
  return path.join(base(env, 'LOCALAPPDATA', 'Local'), 'Programs', 'Veltrane');
}

export function dataDir(env = process.env) {
  return path.join(base(env, 'APPDATA', 'Roaming'), 'Veltrane');
}

export function daemonExePath(env = process.env) {
  return path.join(installDir(env), 'veltrane-daemon.exe');
}

export function commandShimPath(env = process.env) {
  return path.join(installDir(env), 'Veltrane.cmd');
}

export function logsDir(env = process.env) {
  return path.join(dataDir(env), 'logs');
}

export function placesDir(env = process.env) {
  return path.join(dataDir(env), 'places');
}

// The stand-in's own bookkeeping: its pid file and its settings.
export function runDir(env = process.env) {
  return path.join(dataDir(env), 'standin');
}

export function port(env = process.env) {
  const text = env.TARNWICK_STANDIN_PORT;
  if (text === undefined || text === '') return 45678;
  const value = Number(text);
  if (!Number.isInteger(value) || value < 0 || value > 65535) {
    throw new Error(`TARNWICK_STANDIN_PORT is not a port number: ${text}`);
  }
  return value;
}
