// The Windows window's page-side bridge (src/shell/win32/bridge_script.js)
// in Chromium, against a fake window.chrome.webview that records what is
// posted and lets the test deliver the window's replies.
import { readFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { launchChromium } from './launch.js';

const BRIDGE_SCRIPT = readFileSync(
  resolve(dirname(fileURLToPath(import.meta.url)), '../../../src/shell/win32/bridge_script.js'),
  'utf8',
);
const ORIGIN = 'https://tarnwick.localhost/';

// Stands in for WebView2's chrome.webview: postMessage records, and
// window.__reply(data) delivers a "message" event as PostWebMessageAsJson does.
function installFakeWebView() {
  const target = new EventTarget();
  const posted = [];
  window.__posted = posted;
  window.__reply = (data) => target.dispatchEvent(new MessageEvent('message', { data }));
  window.chrome = window.chrome || {};
  window.chrome.webview = {
    postMessage: (message) => posted.push(message),
    addEventListener: (type, listener) => target.addEventListener(type, listener),
    removeEventListener: (type, listener) => target.removeEventListener(type, listener),
  };
}

let chromium;
let context;

beforeAll(async () => {
  chromium = await launchChromium();
});

afterAll(async () => {
  await chromium?.close();
});

afterEach(async () => {
  await context?.close();
  context = null;
});

async function openPage({ withWebView = true } = {}) {
  context = await chromium.browser.newContext();
  const page = await context.newPage();
  await page.route(`${ORIGIN}**`, (route) =>
    route.fulfill({ contentType: 'text/html', body: '<!doctype html><title>bridge</title>' }));
  if (withWebView) await page.addInitScript(installFakeWebView);
  await page.addInitScript({ content: BRIDGE_SCRIPT });
  await page.goto(ORIGIN);
  return page;
}

describe('the WebView2 invoke bridge', () => {
  it('posts {id, command, args} and resolves with the value of the matching reply', async () => {
    const page = await openPage();
    const outcome = await page.evaluate(async () => {
      const call = window.__TARNWICK__.invoke('daemon_rpc', { messageType: 'git:status', placeId: '7', payload: {} });
      const bare = window.__TARNWICK__.invoke('app_status');
      const [first, second] = window.__posted;
      window.__reply({ id: second.id, ok: true, value: { daemonReachable: false } });
      window.__reply({ id: first.id, ok: true, value: { type: 'response', payload: [1, 2] } });
      return { posted: [first, second], results: await Promise.all([call, bare]) };
    });
    expect(outcome.posted).toEqual([
      { id: 1, command: 'daemon_rpc', args: { messageType: 'git:status', placeId: '7', payload: {} } },
      { id: 2, command: 'app_status', args: {} },
    ]);
    expect(outcome.results).toEqual([{ type: 'response', payload: [1, 2] }, { daemonReachable: false }]);
  });

  it('rejects with the error text of a refused call', async () => {
    const page = await openPage();
    const rejection = await page.evaluate(async () => {
      const call = window.__TARNWICK__.invoke('App_Status', {});
      window.__reply({ id: window.__posted[0].id, ok: false, error: 'Command App_Status not found' });
      return call.then(() => 'resolved', (error) => error);
    });
    expect(rejection).toBe('Command App_Status not found');
  });

  it('ignores replies to ids it never sent, and settles each call once', async () => {
    const page = await openPage();
    const outcome = await page.evaluate(async () => {
      const settled = [];
      const call = window.__TARNWICK__.invoke('list_projects', {});
      call.then((value) => settled.push(value), (error) => settled.push(`rejected: ${error}`));
      const { id } = window.__posted[0];
      for (const foreign of [{ id: id + 100, ok: true, value: 'foreign' }, { id: String(id), ok: true, value: 'text id' },
        'not an object', null, { ok: true, value: 'no id' }]) {
        window.__reply(foreign);
      }
      await new Promise((wake) => setTimeout(wake, 50));
      const before = settled.length;
      window.__reply({ id, ok: true, value: ['mine'] });
      window.__reply({ id, ok: false, error: 'a second reply' });
      await call;
      await new Promise((wake) => setTimeout(wake, 20));
      return { before, settled };
    });
    expect(outcome.before).toBe(0);
    expect(outcome.settled).toEqual([['mine']]);
  });

  it('refuses arguments JSON cannot carry without posting anything', async () => {
    const page = await openPage();
    const outcome = await page.evaluate(async () => {
      const cyclic = {};
      cyclic.self = cyclic;
      const error = await window.__TARNWICK__.invoke('save_ai_config', cyclic).then(() => null, (e) => e);
      return { error, posted: window.__posted.length };
    });
    expect(typeof outcome.error).toBe('string');
    expect(outcome.error).toMatch(/circular/i);
    expect(outcome.posted).toBe(0);
  });

  it('cannot be replaced or changed by the page', async () => {
    const page = await openPage();
    const outcome = await page.evaluate(() => {
      const bridge = window.__TARNWICK__;
      const invoke = bridge.invoke;
      window.__TARNWICK__ = { invoke: () => 'hijacked' };
      try { delete window.__TARNWICK__; } catch { /* strict pages throw */ }
      try { bridge.invoke = () => 'hijacked'; } catch { /* frozen */ }
      let redefined = true;
      try { Object.defineProperty(window, '__TARNWICK__', { value: {} }); } catch { redefined = false; }
      return {
        same: window.__TARNWICK__ === bridge && bridge.invoke === invoke,
        frozen: Object.isFrozen(bridge),
        redefined,
      };
    });
    expect(outcome).toEqual({ same: true, frozen: true, redefined: false });
  });

  it('stays away from an ordinary browser, where the page runs in preview', async () => {
    const page = await openPage({ withWebView: false });
    expect(await page.evaluate(() => typeof window.__TARNWICK__)).toBe('undefined');
  });
});
