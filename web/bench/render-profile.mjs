// Where a full render's time goes: traces renders of one view in Chromium
// and splits the renderer's main-thread time between script, HTML parsing,
// style recalculation, layout, pre-paint, paint and compositing, per
// render (median of the rounds). Each round renders the view from a small
// view, as the render benchmark does, and waits for the frame that shows it.
//   node bench/render-profile.mjs [View ...]
// PROFILE_NAMES=1 lists the unclassified trace events by name instead of
// one "other" line; BENCH_ROUNDS sets the number of traced renders.
import { populatedScenario } from '../test/fixtures/scenario.js';
import { installFakeBridge } from '../test/browser/fake-bridge.js';
import { median, runInChromium } from './harness.mjs';

const ROUNDS = Number(process.env.BENCH_ROUNDS || 20);
const CATEGORIES = [
  'devtools.timeline', 'disabled-by-default-devtools.timeline', 'blink', 'cc', 'v8.execute',
];

// Trace event names grouped by what the time is spent on. Time is counted
// as self time, so a parse inside a script call counts as parsing only.
const PHASES = {
  script: ['FunctionCall', 'EventDispatch', 'v8.run', 'V8.Execute', 'EvaluateScript', 'TimerFire', 'FireAnimationFrame', 'RunMicrotasks'],
  parseHTML: ['ParseHTML'],
  style: ['UpdateLayoutTree', 'RecalculateStyles', 'ScheduleStyleRecalculation'],
  layout: ['Layout'],
  prePaint: ['PrePaint'],
  paint: ['Paint', 'PaintImage', 'Decode Image'],
  layerize: ['Layerize', 'UpdateLayer', 'Commit', 'CompositeLayers', 'UpdateLayerTree'],
  hitTest: ['HitTest'],
};
const PHASE_OF = new Map(Object.entries(PHASES).flatMap(([phase, names]) => names.map((name) => [name, phase])));

async function roundsInPage({ from, view, rounds }) {
  const nextFrame = () => new Promise((done) => { requestAnimationFrame(() => setTimeout(done, 0)); });
  const button = (name) => document.querySelector(`.nav button[data-view="${name}"]`);
  for (let i = 0; i < rounds; i += 1) {
    button(from).click();
    await nextFrame();
    await nextFrame();
    console.timeStamp('render-start');
    button(view).click();
    await nextFrame();
    await nextFrame();
    console.timeStamp('render-end');
  }
}

async function traceEvents(page, action) {
  const cdp = await page.context().newCDPSession(page);
  const events = [];
  cdp.on('Tracing.dataCollected', ({ value }) => events.push(...value));
  const done = new Promise((resolveDone) => cdp.once('Tracing.tracingComplete', resolveDone));
  await cdp.send('Tracing.start', { traceConfig: { includedCategories: CATEGORIES }, transferMode: 'ReportEvents' });
  await action();
  await cdp.send('Tracing.end');
  await done;
  await cdp.detach();
  return events;
}

function rendererMainThread(events) {
  const thread = events.find((e) => e.name === 'thread_name' && e.args?.name === 'CrRendererMain'
    && events.some((o) => o.pid === e.pid && o.name === 'TimeStamp'));
  return events.filter((e) => e.pid === thread.pid && e.tid === thread.tid);
}

// Self time per phase of the complete events between start and end.
function phaseTimes(events, start, end) {
  const spans = events.filter((e) => e.ph === 'X' && e.ts >= start && e.ts + (e.dur ?? 0) <= end)
    .sort((a, b) => a.ts - b.ts || b.dur - a.dur);
  const totals = {};
  const stack = [];
  const add = (span, amount) => {
    const phase = PHASE_OF.get(span.name) ?? (process.env.PROFILE_NAMES ? `other:${span.name}` : 'other');
    totals[phase] = (totals[phase] ?? 0) + amount;
  };
  for (const span of spans) {
    while (stack.length && stack.at(-1).ts + stack.at(-1).dur <= span.ts) stack.pop();
    const parent = stack.at(-1);
    if (parent) add(parent, -span.dur);
    add(span, span.dur);
    stack.push(span);
  }
  // "other" holds task wrappers; only their self time is unexplained.
  return Object.fromEntries(Object.entries(totals).map(([k, v]) => [k, v / 1000]));
}

async function profileView(page, view) {
  const events = rendererMainThread(await traceEvents(page, () => page.evaluate(roundsInPage, { from: 'Logs', view, rounds: ROUNDS })));
  const marks = events.filter((e) => e.name === 'TimeStamp').sort((a, b) => a.ts - b.ts);
  const perRound = [];
  for (let i = 0; i + 1 < marks.length; i += 1) {
    const message = marks[i].args?.data?.message;
    if (message === 'render-start' && marks[i + 1].args?.data?.message === 'render-end') {
      perRound.push(phaseTimes(events, marks[i].ts, marks[i + 1].ts));
    }
  }
  const seen = new Set(perRound.flatMap((round) => Object.keys(round)));
  const phases = [...Object.keys(PHASES), ...[...seen].filter((name) => !PHASE_OF.has(name) && !Object.hasOwn(PHASES, name)).sort()];
  console.log(`${view}: ${perRound.length} traced renders, main-thread self time, median ms`);
  let total = 0;
  for (const phase of phases) {
    const ms = median(perRound.map((round) => round[phase] ?? 0));
    total += ms;
    console.log(`  ${phase.padEnd(10)} ${ms.toFixed(2).padStart(8)}`);
  }
  console.log(`  ${'sum'.padEnd(10)} ${total.toFixed(2).padStart(8)}`);
}

runInChromium(async (browser, url) => {
  const views = process.argv.slice(2).length ? process.argv.slice(2) : ['Debugger', 'Projects', 'Code'];
  const page = await browser.newPage({ viewport: { width: 1220, height: 760 } });
  await page.addInitScript(installFakeBridge, populatedScenario({ projectCount: 10000, scriptCount: 30, lines: 200 }));
  await page.goto(url);
  await page.waitForSelector('.loader', { state: 'detached', timeout: 10000 });
  for (const view of views) await profileView(page, view);
});
