// What the stand-in spent on the plugin's script events and on its cache
// writes (on its event loop, and until on disk), read from its log after a
// given line: one line of figures.
//
//   node standin_timings.mjs LOG FIRST_LINE PLACE
import fs from 'node:fs';

const [logFile, firstLine, place] = process.argv.slice(2);
const lines = fs.readFileSync(logFile, 'utf8').split('\n').slice(Number(firstLine));
const EVENT = new RegExp(`^(\\S+) rpc script:(create|write|rename|delete) place=${place}\\b.* in ([\\d.]+) ms$`);
const CACHE = new RegExp(`^(\\S+) cache ${place} .* main thread ([\\d.]+) ms, written in ([\\d.]+) ms$`);

const events = [];
const writes = [];
for (const line of lines) {
  let match = EVENT.exec(line);
  if (match) events.push({ at: Date.parse(match[1]), kind: match[2], ms: Number(match[3]) });
  match = CACHE.exec(line);
  if (match) writes.push({ at: Date.parse(match[1]), ms: Number(match[2]), total: Number(match[3]) });
}

function figures(list) {
  if (list.length === 0) return 'none';
  const sorted = list.map((item) => item.ms).sort((a, b) => a - b);
  const mean = sorted.reduce((sum, ms) => sum + ms, 0) / sorted.length;
  const p99 = sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * 0.99))];
  return `${list.length}, mean ${mean.toFixed(2)} ms, p99 ${p99.toFixed(2)} ms, max ${sorted.at(-1).toFixed(2)} ms`;
}

const kinds = {};
for (const event of events) kinds[event.kind] = (kinds[event.kind] ?? 0) + 1;
const span = events.length > 1 ? (events.at(-1).at - events[0].at) / 1000 : 0;
const pace = span > 0 ? ` over ${span.toFixed(1)} s (${(events.length / (span / 60)).toFixed(0)} a minute)` : '';
const sum = (list, key) => list.reduce((total, item) => total + item[key], 0);
const perEvent = events.length > 0 ? `; per event, writes' event-loop time included: ${((sum(events, 'ms') + sum(writes, 'ms')) / events.length).toFixed(2)} ms` : '';
const onDisk = writes.length > 0 ? `, until on disk ${figures(writes.map((item) => ({ ms: item.total })))}` : '';
console.log(`events ${figures(events)} ${JSON.stringify(kinds)}${pace}; cache writes on the event loop ${figures(writes)}${onDisk}${perEvent}`);
