// What the periodic refresh costs with a large place in use: 2,000 scripts
// holding 12 MB of sources, laid out as a real project's modules are. The
// bridge answers as the window's does: each answer is JSON text that the
// page parses on its main thread (the WebKit bridge's JSON.parse), so the
// figures count the transport's part on the page as well as the page's own
// work. Per refresh, with the Status view and with the Code view open:
//   - main-thread time: Chromium's task time from the refresh's start to
//     the end of the next painted frame (median);
//   - bytes moved: the answers' JSON text, and its share of the sources'
//     bytes;
//   - JS heap in use after the refresh, once garbage is collected.
// The refresh runs when the bench calls it: the page's 7 s timer is caught
// at load and run by hand, one refresh at a time.
import { loadavg } from 'node:os';
import { populatedScenario } from '../test/fixtures/scenario.js';
import { installFakeBridge } from '../test/browser/fake-bridge.js';
import { median, runInChromium } from './harness.mjs';

const ROUNDS = Number(process.env.BENCH_ROUNDS || 15);
const WARMUP = Number(process.env.BENCH_WARMUP || 3);
const SCRIPTS = 2000;
// Lines per module, for 12 MB of sources in all.
const LINES = 212;
const CODE_GOAL_MS = 50;
const BYTES_GOAL = 0.05;

// Runs in the page before its own script: catches the refresh timer, and
// turns every bridge answer into JSON text parsed on the page's thread,
// counting the text's bytes.
function installTransport() {
  const realSetInterval = window.setInterval;
  window.setInterval = (callback, ms, ...rest) => {
    if (ms !== 7000) return realSetInterval(callback, ms, ...rest);
    window.__refreshNow = callback;
    return 0;
  };
  const encoder = new TextEncoder();
  const texts = new Map();
  const fake = window.__TARNWICK__.invoke;
  window.__moved = 0;
  // The text of each distinct call is made once, at its first call (the
  // warm-up rounds), so that the rounds count the page's parse alone.
  const textOf = (key, command, args, options) => (texts.has(key)
    ? Promise.resolve(texts.get(key))
    : fake(command, args, options).then((value) => {
      const text = JSON.stringify({ id: 1, ok: true, value });
      texts.set(key, { text, bytes: encoder.encode(text).length });
      return texts.get(key);
    }));
  window.__TARNWICK__.invoke = (command, args, options) => textOf(JSON.stringify([command, args]), command, args, options)
    .then(({ text, bytes }) => {
      window.__moved += bytes;
      return JSON.parse(text).value;
    });
}

async function openPage(browser, url, scenario) {
  const page = await browser.newPage({ viewport: { width: 1220, height: 760 } });
  await page.addInitScript(installFakeBridge, scenario);
  await page.addInitScript(installTransport);
  await page.goto(url);
  await page.waitForSelector('.loader', { state: 'detached', timeout: 60000 });
  return page;
}

async function metrics(cdp) {
  const { metrics: list } = await cdp.send('Performance.getMetrics');
  return Object.fromEntries(list.map(({ name, value }) => [name, value]));
}

// One refresh: its task time on the main thread up to the next painted
// frame, and the bytes its answers carried.
async function refreshOnce(page, cdp) {
  const before = await metrics(cdp);
  const moved = await page.evaluate(async () => {
    const start = window.__moved;
    await window.__refreshNow();
    await new Promise((done) => { requestAnimationFrame(() => setTimeout(done, 0)); });
    return window.__moved - start;
  });
  const after = await metrics(cdp);
  return { ms: (after.TaskDuration - before.TaskDuration) * 1000, moved };
}

async function measureView(page, cdp, view) {
  await page.click(`.nav button[data-view="${view}"]`);
  // Opening the Code view asks for the sources once; that is not a refresh.
  await page.waitForTimeout(300);
  const times = [];
  let moved = 0;
  for (let i = 0; i < WARMUP + ROUNDS; i += 1) {
    const round = await refreshOnce(page, cdp);
    if (i >= WARMUP) times.push(round.ms);
    moved = round.moved;
  }
  await cdp.send('HeapProfiler.collectGarbage');
  const heap = (await metrics(cdp)).JSHeapUsedSize;
  return { ms: median(times), worst: Math.max(...times), moved, heap };
}

function sourceBytes(scenario) {
  const encoder = new TextEncoder();
  return scenario.rpc['script:list'].scripts.reduce((sum, script) => sum + encoder.encode(script.source).length, 0);
}

const mb = (bytes) => `${(bytes / 1e6).toFixed(2)} MB`;

runInChromium(async (browser, url) => {
  const scenario = populatedScenario({ projectCount: 100, scriptCount: SCRIPTS, lines: LINES });
  const sources = sourceBytes(scenario);
  const page = await openPage(browser, url, scenario);
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable', { timeDomain: 'threadTicks' });
  const results = {};
  for (const view of ['Status', 'Code', 'Status']) results[results[view] ? `${view} again` : view] = await measureView(page, cdp, view);
  console.log(`refresh benchmark: a place of ${SCRIPTS} scripts, ${mb(sources)} of sources; ${ROUNDS} refreshes each, `
    + `median; Chromium ${browser.version()}, load average ${loadavg()[0].toFixed(2)}`);
  for (const [view, r] of Object.entries(results)) {
    const share = r.moved / sources;
    const goal = view === 'Code'
      ? (r.ms <= CODE_GOAL_MS ? `within ${CODE_GOAL_MS} ms` : `OVER ${CODE_GOAL_MS} ms`)
      : (share <= BYTES_GOAL ? `within ${BYTES_GOAL * 100}% of the sources` : `OVER ${BYTES_GOAL * 100}% of the sources`);
    console.log(`  ${view.padEnd(13)} ${r.ms.toFixed(1).padStart(7)} ms (worst ${r.worst.toFixed(1)})  `
      + `moved ${mb(r.moved).padStart(9)} (${(share * 100).toFixed(1)}% of the sources)  `
      + `heap ${mb(r.heap).padStart(9)}   ${goal}`);
  }
});
