// Whether the stand-in holds Studio's scripts byte for byte: the emulated
// Studio's dump (a JSON array of {path, className, source}) against the
// stand-in's list with sources. Scripts are compared as a multiset of path,
// class and source, since two scripts may share a path; each live record's
// size must be its source's UTF-8 length.
//
//   node same_scripts.mjs STUDIO_DUMP STANDIN_LIST
// Exits 0 when they agree, else 1 with a summary of what differs.
import fs from 'node:fs';

const [studioFile, standinFile] = process.argv.slice(2);
const studio = JSON.parse(fs.readFileSync(studioFile, 'utf8'));
const held = JSON.parse(fs.readFileSync(standinFile, 'utf8')).filter((record) => record.deleted !== true);

const keyOf = (script) => JSON.stringify([script.path, script.className, script.source]);

function counts(scripts) {
  const map = new Map();
  for (const script of scripts) map.set(keyOf(script), (map.get(keyOf(script)) ?? 0) + 1);
  return map;
}

// Keys one side holds more often than the other, as [path, how many more].
function surplus(mine, theirs) {
  const rows = [];
  for (const [key, count] of mine) {
    const more = count - (theirs.get(key) ?? 0);
    if (more > 0) rows.push([JSON.parse(key)[0], more]);
  }
  return rows;
}

const studioCounts = counts(studio);
const heldCounts = counts(held);
const missing = surplus(studioCounts, heldCounts);
const extra = surplus(heldCounts, studioCounts);
const badSizes = held.filter((record) => record.size !== Buffer.byteLength(record.source ?? '', 'utf8'));
if (missing.length === 0 && extra.length === 0 && badSizes.length === 0) {
  console.log(`the stand-in holds Studio's ${studio.length} scripts byte for byte`);
  process.exit(0);
}
const sample = (rows) => rows.slice(0, 5).map(([where]) => where).join(', ');
console.log(`Studio has ${studio.length} scripts, the stand-in ${held.length} live records; ` +
  `${missing.length} of Studio's not held as they are (${sample(missing)}); ` +
  `${extra.length} held that Studio does not have (${sample(extra)}); ` +
  `${badSizes.length} with a size other than their source's`);
process.exit(1);
