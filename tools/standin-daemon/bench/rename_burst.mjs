// What the stand-in spends while a folder of 1,000 scripts is renamed in a
// 2,000-script place of about 6 MB: the handling of each rename, one write
// of the place's cache file after a few changes, and both together per
// event at the plugin's pace (400 requests a minute, a write at most every
// 250 ms). The write's time on the event loop is what events wait for; the
// rest happens on libuv's threads.
//
//   node bench/rename_burst.mjs
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { performance } from 'node:perf_hooks';
import { PlaceStore } from '../lib/store.js';

const SCRIPTS = 2000;
const BYTES = 6 * 1024 * 1024;
const RENAMED = 1000;
const PACE_PER_SECOND = 400 / 60;
const WRITES_PER_SECOND = 1000 / 250;

// Luau-looking text with CRLF, tabs, CJK and emoji, as real sources carry.
function source(index, size) {
  const line = `local label${index} = "こんにちは 🎮"\r\n\tprint(label${index})\r\n`;
  return line.repeat(Math.ceil(size / Buffer.byteLength(line))).slice(0, size);
}

function figures(list) {
  const sorted = [...list].sort((a, b) => a - b);
  const mean = sorted.reduce((sum, ms) => sum + ms, 0) / sorted.length;
  return { mean, p99: sorted[Math.floor(sorted.length * 0.99)], max: sorted.at(-1) };
}

const format = ({ mean, p99, max }) => `mean ${mean.toFixed(3)} ms, p99 ${p99.toFixed(3)} ms, max ${max.toFixed(3)} ms`;

const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'standin-bench-'));
try {
  const store = new PlaceStore(folder, undefined);
  const scripts = Array.from({ length: SCRIPTS }, (_, index) => ({
    path: `ReplicatedStorage.${index < RENAMED ? 'Vendor' : 'Game'}.Module${index}`,
    className: 'ModuleScript',
    uniqueId: `id-${index}`,
    source: source(index, Math.floor(BYTES / SCRIPTS)),
  }));
  store.snapshot('1', scripts, 'Bench');
  await store.cache.idle();

  const renames = [];
  const writes = [];
  const wholeWrites = [];
  for (let index = 0; index < RENAMED; index += 1) {
    const started = performance.now();
    store.rename('1', { fromPath: scripts[index].path, toPath: scripts[index].path.replace('Vendor', 'Vendored'), uniqueId: `id-${index}` });
    renames.push(performance.now() - started);
    // About two renames arrive between two writes at the plugin's pace.
    if (index % 2 === 1 && writes.length < 50) {
      clearTimeout(store.cache.timer);
      const writeStarted = performance.now();
      store.cache.writeDirty();
      writes.push(performance.now() - writeStarted);
      await store.cache.idle();
      wholeWrites.push(performance.now() - writeStarted);
    }
  }
  await store.stop();
  const rename = figures(renames);
  const write = figures(writes);
  const perEvent = rename.mean + (write.mean * Math.min(WRITES_PER_SECOND, PACE_PER_SECOND)) / PACE_PER_SECOND;
  const fileBytes = fs.statSync(path.join(folder, '1', 'scripts.json')).size;
  console.log(`rename handling (${RENAMED}): ${format(rename)}`);
  console.log(`cache write of ${(fileBytes / 1048576).toFixed(1)} MB (${writes.length}), on the event loop: ${format(write)}`);
  console.log(`  until on disk (off the event loop but for the above): ${format(figures(wholeWrites))}`);
  console.log(`per event at 400 a minute, writes included: ${perEvent.toFixed(2)} ms (load average ${os.loadavg()[0].toFixed(2)})`);
} finally {
  fs.rmSync(folder, { recursive: true, force: true });
}
