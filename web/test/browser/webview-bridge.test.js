// The page-side bridge (src/shell/bridge_script.js) with the WebView2 transport
// in Chromium, against a fake window.chrome.webview that records what is
// posted and lets the test deliver the window's replies.
import { readFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { launchChromium } from './launch.js';

const BRIDGE_SCRIPT = readFileSync(
  resolve(dirname(fileURLToPath(import.meta.url)), '../../../src/shell/bridge_script.js'),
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

  it('refuses a call over the window\'s 16 MiB limit itself, so it settles, and sends one at the limit', async () => {
    const page = await openPage();
    const outcome = await page.evaluate(async () => {
      const limit = 16 * 1024 * 1024;
      // {"id":1,"command":"save_ai_config","args":{"apiKey":"..."}} with the
      // key sized so the message is exactly `limit` bytes, then one more; the
      // two-byte letter makes only the UTF-8 count tell them apart.
      const frame = JSON.stringify({ id: 1, command: 'save_ai_config', args: { apiKey: '' } }).length;
      const fill = (bytes) => 'é'.repeat(Math.floor((bytes - frame) / 2)) + 'x'.repeat((bytes - frame) % 2);
      const over = await window.__TARNWICK__.invoke('save_ai_config', { apiKey: fill(limit + 1) }).then(() => null, (e) => e);
      const postedAfterOver = window.__posted.length;
      window.__TARNWICK__.invoke('save_ai_config', { apiKey: fill(limit) });
      const atLimit = window.__posted.length === postedAfterOver + 1
        && new TextEncoder().encode(JSON.stringify(window.__posted.at(-1))).length;
      return { over, postedAfterOver, atLimit };
    });
    expect(outcome.over).toMatch(/save_ai_config is larger than the window accepts \(16 MiB\)/);
    expect(outcome.postedAfterOver).toBe(0);
    expect(outcome.atLimit).toBe(16 * 1024 * 1024);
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

// WebKitGTK's transport: a script message handler with reply, which answers
// each post's promise with the reply text.
function installFakeWebKit() {
  const posted = [];
  window.__posted = posted;
  window.webkit = {
    messageHandlers: {
      tarnwick: {
        postMessage(message) {
          posted.push(message);
          const { id, command } = JSON.parse(message[1]);
          if (command === 'broken') return Promise.reject(new Error('handler failed'));
          return Promise.resolve(JSON.stringify(command === 'app_status'
            ? { id, ok: true, value: { daemonReachable: true } }
            : { id, ok: false, error: `Command ${command} not found` }));
        },
      },
    },
  };
}

describe('the WebKitGTK invoke bridge', () => {
  it('sends the key with each message and settles every call from its own reply', async () => {
    context = await chromium.browser.newContext();
    const page = await context.newPage();
    await page.route(`${ORIGIN}**`, (route) =>
      route.fulfill({ contentType: 'text/html', body: '<!doctype html><title>bridge</title>' }));
    await page.addInitScript(installFakeWebKit);
    await page.addInitScript({ content: BRIDGE_SCRIPT.replace('@TARNWICK_BRIDGE_KEY@', 'key-123') });
    await page.goto(ORIGIN);
    const outcome = await page.evaluate(async () => {
      const settle = (call) => call.then((value) => ({ value }), (error) => ({ error: String(error) }));
      const results = await Promise.all(['app_status', 'App_Status', 'broken'].map((c) => settle(window.__TARNWICK__.invoke(c))));
      return { results, posted: window.__posted };
    });
    expect(outcome.results).toEqual([
      { value: { daemonReachable: true } },
      { error: 'Command App_Status not found' },
      { error: 'handler failed' },
    ]);
    expect(outcome.posted.map(([key]) => key)).toEqual(['key-123', 'key-123', 'key-123']);
    expect(JSON.parse(outcome.posted[0][1])).toEqual({ id: 1, command: 'app_status', args: {} });
  });
});
