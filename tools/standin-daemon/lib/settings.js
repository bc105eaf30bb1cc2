// The stand-in's settings (autostart, the AI provider without its key), kept
// in standin/settings.json so the `status` verb can report them.
import path from 'node:path';
import { readJsonFile, writeFileAtomic } from './files.js';

const DEFAULTS = { autostartEnabled: false, ai: null };

export function settingsFile(runDir) {
  return path.join(runDir, 'settings.json');
}

export function readSettings(runDir) {
  const saved = readJsonFile(settingsFile(runDir));
  return { ...DEFAULTS, ...(saved && typeof saved === 'object' ? saved : {}) };
}

export function writeSettings(runDir, settings) {
  writeFileAtomic(settingsFile(runDir), `${JSON.stringify(settings, null, 2)}\n`);
}
