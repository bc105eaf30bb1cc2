// Writes places/<placeId>/scripts.json for the places that changed, at most
// once every MIN_GAP_MS while changes keep coming: a folder rename sends a
// thousand events, and rewriting a large place's file for each would cost
// far more than the events themselves. The first change after a quiet spell
// is written at once. The gap also grows with the time a write takes, so
// writing never holds the server for more than a tenth of its time.
// `flush` writes what is outstanding now (before a restart), `stop` too.
import path from 'node:path';
import { performance } from 'node:perf_hooks';
import { writeFileAtomic } from './files.js';

export const MIN_GAP_MS = 250;
const WRITE_SHARE = 10;

export class CacheWriter {
  constructor(placesDir, log) {
    this.placesDir = placesDir;
    this.log = log;
    this.dirty = new Set();
    this.timer = undefined;
    this.lastWriteAt = -Infinity;
    this.gapMs = MIN_GAP_MS;
  }

  schedule(place) {
    this.dirty.add(place);
    if (this.timer !== undefined) return;
    const wait = Math.max(0, this.lastWriteAt + this.gapMs - performance.now());
    this.timer = setTimeout(() => this.flush(), wait);
  }

  flush() {
    clearTimeout(this.timer);
    this.timer = undefined;
    const places = [...this.dirty];
    this.dirty.clear();
    if (places.length === 0) return;
    const started = performance.now();
    const failed = places.filter((place) => !this.write(place));
    const took = performance.now() - started;
    this.lastWriteAt = performance.now();
    this.gapMs = Math.max(MIN_GAP_MS, took * WRITE_SHARE);
    // A file that could not be written is tried again after the gap.
    for (const place of failed) this.schedule(place);
  }

  // The last write, on stop: a file that cannot be written stays as it was.
  stop() {
    this.flush();
    clearTimeout(this.timer);
    this.timer = undefined;
    this.dirty.clear();
  }

  write(place) {
    const started = performance.now();
    const file = path.join(this.placesDir, place.placeId, 'scripts.json');
    const body = place.cacheText();
    try {
      writeFileAtomic(file, body);
    } catch (error) {
      this.log?.write(`cache ${place.placeId} not written: ${error.message}`);
      return false;
    }
    const took = (performance.now() - started).toFixed(1);
    this.log?.write(`cache ${place.placeId} ${place.liveCount()} scripts, ${body.length} chars in ${took} ms`);
    return true;
  }
}
