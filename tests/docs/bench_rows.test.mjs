// The benchmark report on outputs in each benchmark's own format (the
// plugin's captured from a run, the others written with the benchmarks'
// printf formats): the rows it must find, and a loud failure when a line it
// needs is gone.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { benchRows } from '../../scripts/docs/bench-rows.mjs';
import { formatRows, loadRange } from '../../scripts/docs/bench-report.mjs';

const output = (bench) => readFileSync(new URL(`fixtures/bench-${bench}.txt`, import.meta.url), 'utf8');
const latest = (bench) => benchRows(bench, output(bench)).rows.map((row) => [row.figure, row.latest]);

const CASES = [
  ['projects', [
    ['cold read, 100 places (110 MB), AVX-512', '1.58x (13.0 ms against 8.2 ms)'],
    ['cold read, 100 places (110 MB), AVX2', '1.84x (15.1 ms against 8.2 ms)'],
    ['cold read, 100 places (110 MB), bytewise', '12.04x (98.7 ms against 8.2 ms)'],
    ['cold read, 100 places, against a plain nlohmann::json parse', '80.13x faster'],
    ['refresh, nothing changed, 100 places', '1.22x (0.33 ms against 0.27 ms)'],
    ['cold read, 10,000 small places', '0.83x (66.4 ms against 80.0 ms)'],
    ['refresh, nothing changed, 10,000 small places', '1.10x (35.10 ms against 31.90 ms)'],
  ]],
  ['status', [['`build_status` (the status snapshot)', '0.938x (8.690 ms against 9.260 ms)']]],
  ['shell', [
    ['launch to GET /health, the window', '1.04x (412.0 ms against 398.0 ms)'],
    ['RSS of process tree, the window', '1.06x (180.2 MiB against 170.1 MiB)'],
    ['PSS of process tree, the window', '1.08x (120.4 MiB against 111.0 MiB)'],
  ]],
  ['responsive', [[
    'longest UI-thread stall over 30 s, daemon never answers',
    '59 ms (15 ms after boot; 99th percentile 7 ms) against 4253 ms',
  ]]],
];

for (const [bench, rows] of CASES) {
  test(`bench-${bench}: every figure, with its floor's time`, () => {
    assert.deepEqual(latest(bench), rows);
  });
}

test('bench-render: every view against the Debugger floor, the goal only where one is set, the run\'s own load', () => {
  const { rows, loadAverage } = benchRows('render', output('render'));
  assert.equal(loadAverage, '1.60');
  assert.equal(rows.length, 7);
  assert.deepEqual(rows[0], {
    figure: 'opening Projects, 10,000 places',
    floor: 'opening the Debugger view',
    goal: 'at most 1.5x',
    latest: '1.02x (2.95 ms against 2.90 ms); 0.95x its cost with 100 places',
  });
  assert.equal(rows[3].goal, 'no growth with the places (x100 near 1)');
  assert.equal(rows[6].figure, 'refresh, one place changed in sight, 10,000 places');
  assert.equal(rows[6].goal, 'at most 1.5x');
});

test('bench-plugin: both scripts\' figures, the slices at their least over the runs', () => {
  assert.deepEqual(latest('plugin'), [
    ['one-go rescan, 50,000 instances, 5,000 scripts', '2.13x (55.09 ms against 25.87 ms)'],
    ['applying an unchanged 5,000-record list', '9.01x (77.19 ms against 8.57 ms)'],
    ['applying an unchanged 5,000-record list', '1.09x (77.19 ms against 72.22 ms)'],
    ['longest slice of plugin work, 50,040 instances, 5 quiet s', '0.66 ms (each slice at its least over the runs)'],
    ['plugin\'s share of one core, 50,040 instances, 5 quiet s', '1.39% (each slice at its least over the runs)'],
    ['a script no signal announced found by the rescan, 50,040 instances', '1.75 s at most, 1.00 s on average'],
  ]);
});

test('a row in the table format, dated, with the machine and the load average', () => {
  const row = { figure: 'f', floor: 'a floor', goal: 'at most 2x', latest: '1.5x' };
  const [line] = formatRows('projects-win', { rows: [row], loadAverage: null }, { date: '2026-12-15', load: '1.0-1.4' });
  assert.match(line, /^\| f \| a floor \| at most 2x \| 1\.5x \| 2026-12-15 \| .+, under Wine \| 1\.0-1\.4 \|$/);
  assert.equal(loadRange(1.44, 0.96), '1.0-1.4');
  assert.equal(loadRange(2.01, 1.98), '2.0');
});

test('an output missing a line the report needs fails, naming the benchmark and the line', () => {
  const cut = output('projects').replace(/^refresh \/ list and identity:.*$/m, '');
  assert.throws(() => benchRows('projects', cut), /no refresh ratio line in the output of make bench-projects/);
  assert.throws(() => benchRows('status', output('plugin')), /bench-status/);
  assert.throws(() => benchRows('nonesuch', ''), /no benchmark "nonesuch"/);
});
