// Operator actions. `busyAction` is the one slot that keeps them from
// overlapping: the action controls are disabled while it is set.
import { hasNativeBridge } from './bridge.js';
import { callDaemon, failureMessage, GLOBAL_PLACE, invokeNative } from './native.js';
import { asRecord } from './readers.js';
import { refreshProjects } from './refresh.js';
import { render, resetFormAtNextRender } from './render.js';
import { appendLog, pendingDeviceCode, state } from './state.js';

export const NATIVE_ACTIONS = [
  'start_daemon', 'restart_daemon', 'stop_daemon', 'check_updates', 'repair_daemon',
  'open_downloads', 'reveal_logs', 'install_bridge_plugin', 'reveal_plugin_folder',
];
export const DEFAULT_PROVIDER = 'openai';
export const DEFAULT_MAX_TOKENS = 8000;

// Marks `name` busy, runs `work`, logs any failure, and always frees the slot.
async function whileBusy(name, work) {
  state.busyAction = name;
  render();
  try {
    await work();
  } catch (error) {
    appendLog(failureMessage(error));
  } finally {
    state.busyAction = '';
    render();
  }
}

function previewRefusal(message) {
  appendLog(message);
  render();
}

// An ActionResult's snapshot replaces ours and its message is logged,
// whether or not the action succeeded.
// A malformed result keeps the snapshot we have rather than blanking it.
// Returns whether the action reported success.
function takeActionResult(result) {
  const record = asRecord(result);
  if (asRecord(record?.status)) state.appStatus = record.status;
  if (typeof record?.message === 'string') appendLog(record.message);
  return record?.success === true;
}

export async function runNativeAction(command) {
  if (!hasNativeBridge()) {
    previewRefusal('Native daemon controls require the desktop runtime.');
    return;
  }
  await whileBusy(command, async () => {
    takeActionResult(await invokeNative(command));
    await refreshProjects();
  });
}

export async function applyAutostart(enabled) {
  if (!hasNativeBridge()) {
    previewRefusal('Autostart changes require the desktop app.');
    return;
  }
  await whileBusy('set_autostart', async () => {
    takeActionResult(await invokeNative('set_autostart', { enabled }));
  });
}

function fieldValue(form, name) {
  const field = form.elements.namedItem(name);
  return field && typeof field.value === 'string' ? field.value : '';
}

export function readAiForm(form) {
  const maxTokens = fieldValue(form, 'aiMaxTokens');
  return {
    provider: fieldValue(form, 'provider') || DEFAULT_PROVIDER,
    apiKey: fieldValue(form, 'apiKey'),
    model: fieldValue(form, 'model'),
    aiMaxTokens: maxTokens === '' ? DEFAULT_MAX_TOKENS : Number(maxTokens),
  };
}

export async function submitAiConfig(form) {
  if (!hasNativeBridge()) {
    previewRefusal('AI setup requires the desktop app.');
    return;
  }
  // Read first: the next render replaces the form.
  const config = readAiForm(form);
  const sent = Object.fromEntries([...form.elements].filter((field) => field.name).map((field) => [field.name, field.value]));
  await whileBusy('save_ai_config', async () => {
    // Once saved, the key is in the keychain and leaves the page: the fields
    // start afresh, except one typed into while the save ran. After a
    // failure the form keeps what was typed, to correct.
    if (takeActionResult(await invokeNative('save_ai_config', config))) resetFormAtNextRender('ai', sent);
  });
}

export async function startGithubDeviceFlow() {
  await whileBusy('git:githubDeviceStart', async () => {
    const flow = await callDaemon('git:githubDeviceStart', GLOBAL_PLACE, {});
    state.deviceFlow = flow;
    const userCode = asRecord(flow)?.userCode;
    appendLog(`GitHub device code ready: ${userCode === null || userCode === undefined ? 'unknown' : String(userCode)}`);
  });
}

export async function pollGithubDeviceFlow() {
  const deviceCode = pendingDeviceCode();
  if (!deviceCode) return;
  await whileBusy('git:githubDevicePoll', async () => {
    const status = await callDaemon('git:githubDevicePoll', GLOBAL_PLACE, { deviceCode });
    state.githubStatus = status;
    if (asRecord(status)?.pending) {
      appendLog('GitHub approval still pending.');
    } else {
      appendLog('GitHub authorization refreshed.');
      state.deviceFlow = null;
    }
  });
}
