// Start-up: find the root, attach the listeners, boot, and refresh forever.
import { attachListeners } from './events.js';
import { bootConsole, REFRESH_INTERVAL_MS, refreshOnTimer } from './refresh.js';
import { setRoot } from './render.js';

export function startConsole(doc = document) {
  const root = doc.getElementById('app');
  if (!root) throw new Error('Missing app root');
  setRoot(root);
  attachListeners(root);
  const booted = bootConsole();
  setInterval(refreshOnTimer, REFRESH_INTERVAL_MS);
  return booted;
}
