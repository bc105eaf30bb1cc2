// What the page costs to show a view, in Chromium, with 10,000 cached places
// (and the Code view's 30 scripts of 200 lines): the main thread's time from
// a click on a navigation button to the end of the next painted frame, not
// counting the wait for that frame to begin (the script the click runs,
// then the frame's style, layout and paint). The floor is the same measure
// for the Debugger view, whose content is fixed and small. Each view is
// opened from the Debugger view (the Debugger from the Logs view).
//
// "refresh, one place changed" is a refresh (the RESCAN control) that
// changes one place in sight while the Projects view is shown, scrolled to
// the middle of the list: from the click to the end of the next painted
// frame, without the wait. The bridge hands over records prepared before
// the click, so the figure is the page's own work, not the transport's.
//
// The same views are measured with 100 places: "x100" is the cost with
// 10,000 places over the cost with 100, which stays near 1 for every view.
import { loadavg } from 'node:os';
import { populatedScenario } from '../test/fixtures/scenario.js';
import { installFakeBridge } from '../test/browser/fake-bridge.js';
import { median, runInChromium } from './harness.mjs';

const ROUNDS = Number(process.env.BENCH_ROUNDS || 40);
const WARMUP = Number(process.env.BENCH_WARMUP || 8);
const GOAL = 1.5;
const PLACES = [10000, 100];
const VIEWS = process.env.BENCH_VIEWS ? process.env.BENCH_VIEWS.split(',') : ['Projects', 'Status', 'Studio Setup', 'Code', 'Daemon', 'Logs'];

// Runs in the page before the measures: helpers on `window.__bench`.
function installBenchHelpers() {
  const nextFrame = () => new Promise((done) => { requestAnimationFrame(() => done(performance.now())); });
  const afterTasks = () => new Promise((done) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => done(performance.now());
    channel.port2.postMessage(0);
  });
  // Main-thread time of `trigger` up to the end of the next painted frame:
  // the script until the page's last change (seen by a mutation observer,
  // which runs once the render's microtask is done), then the frame from
  // its start to the first task after it.
  async function cost(trigger) {
    const root = document.getElementById('app');
    let scriptDone = 0;
    const observer = new MutationObserver(() => { scriptDone = performance.now(); });
    observer.observe(root, { subtree: true, childList: true, attributes: true, characterData: true });
    const start = performance.now();
    trigger();
    const frameStart = await nextFrame();
    const frameEnd = await afterTasks();
    observer.disconnect();
    if (scriptDone === 0) throw new Error('the page did not change');
    return (scriptDone - start) + (frameEnd - frameStart);
  }
  // The bridge answers from records prepared ahead; list_projects answers
  // `nextProjects` when one is set.
  const answers = new Map();
  const fake = window.__TARNWICK__.invoke;
  window.__TARNWICK__.invoke = (command, args, options) => {
    if (command === 'list_projects' && window.__bench.nextProjects) return Promise.resolve(window.__bench.nextProjects);
    const key = command === 'daemon_rpc' ? `${args.messageType} ${JSON.stringify(args.payload)}` : command;
    if (answers.has(key)) return Promise.resolve(answers.get(key));
    return fake(command, args, options).then((answer) => { answers.set(key, answer); return answer; });
  };
  window.__bench = { cost, nextFrame, nextProjects: null };
}

async function openView({ from, view, rounds, warmup }) {
  const button = (name) => document.querySelector(`.nav button[data-view="${name}"]`);
  const times = [];
  for (let i = 0; i < warmup + rounds; i += 1) {
    button(from).click();
    await window.__bench.nextFrame();
    await window.__bench.nextFrame();
    const ms = await window.__bench.cost(() => button(view).click());
    if (i >= warmup) times.push(ms);
  }
  return times;
}

// Each round changes the script count of one place in sight and presses RESCAN.
async function refreshProjects({ rounds, warmup, projects }) {
  document.querySelector('.nav button[data-view="Projects"]').click();
  await window.__bench.nextFrame();
  const column = document.querySelector('.main');
  const firstRow = document.querySelector('.project-spacer') ?? document.querySelector('.project-row');
  column.scrollTop = firstRow.offsetTop + Math.floor(projects.length / 2) * 42;
  await window.__bench.nextFrame();
  await window.__bench.nextFrame();
  let list = projects;
  const times = [];
  for (let i = 0; i < warmup + rounds; i += 1) {
    const row = document.querySelectorAll('.project-row')[8];
    const index = list.findIndex((p) => p.placeId === row.getAttribute('data-place-id'));
    list = list.slice();
    list[index] = { ...list[index], scriptsCount: list[index].scriptsCount + 1 };
    window.__bench.nextProjects = list;
    const ms = await window.__bench.cost(() => document.querySelector('[data-refresh]').click());
    if (row.isConnected) throw new Error('the changed row was not redrawn');
    await window.__bench.nextFrame();
    if (i >= warmup) times.push(ms);
  }
  return times;
}

async function openPage(browser, url, places) {
  const page = await browser.newPage({ viewport: { width: 1220, height: 760 } });
  const scenario = populatedScenario({ projectCount: places, scriptCount: 30, lines: 200 });
  await page.addInitScript(installFakeBridge, scenario);
  await page.goto(url);
  await page.waitForSelector('.loader', { state: 'detached', timeout: 20000 });
  await page.evaluate(installBenchHelpers);
  return { page, projects: scenario.answers.list_projects };
}

// Runs one measure on every page, in alternating halves, so that a change
// in the machine's load weighs on both sizes alike. Returns the medians.
async function measureAll(pages, measure, args) {
  const times = pages.map(() => []);
  const half = { rounds: Math.ceil(ROUNDS / 2), warmup: WARMUP };
  for (let pass = 0; pass < 2; pass += 1) {
    for (const [i, { page, projects }] of pages.entries()) {
      times[i].push(...await page.evaluate(measure, { ...half, ...args, projects }));
    }
  }
  return times.map(median);
}

async function measurePages(browser, url) {
  const pages = [];
  for (const places of PLACES) pages.push(await openPage(browser, url, places));
  const results = { Debugger: await measureAll(pages, openView, { from: 'Logs', view: 'Debugger' }) };
  for (const view of VIEWS) results[view] = await measureAll(pages, openView, { from: 'Debugger', view });
  results.refresh = await measureAll(pages, refreshProjects, {});
  const rows = await pages[0].page.locator('.project-row').count();
  for (const { page } of pages) await page.close();
  return { results, rows };
}

function line(name, ms, floor, small, goal) {
  const verdict = goal ? (ms / floor <= GOAL ? `  within ${GOAL}x` : `  OVER ${GOAL}x`) : '';
  return `  ${name.padEnd(28)} ${ms.toFixed(2).padStart(7)} ms   x${(ms / floor).toFixed(2)} floor`
    + `   x100 ${(ms / small).toFixed(2)}${verdict}`;
}

runInChromium(async (browser, url) => {
  const { results, rows } = await measurePages(browser, url);
  const floor = results.Debugger[0];
  console.log(`render benchmark: ${PLACES[0]} places, ${ROUNDS} rounds each, median; Chromium `
    + `${browser.version()}, load average ${loadavg()[0].toFixed(2)}`);
  console.log(`  click to next painted frame (main-thread time); ${rows} project rows in the table`);
  console.log(line('Debugger (floor)', floor, floor, results.Debugger[1], false));
  for (const view of VIEWS) console.log(line(view, results[view][0], floor, results[view][1], view === 'Projects'));
  console.log(line('refresh, one place changed', results.refresh[0], floor, results.refresh[1], true));
});
