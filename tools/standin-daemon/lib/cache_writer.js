// Writes places/<placeId>/scripts.json for the places that changed, at most
// once every MIN_GAP_MS while changes keep coming: a folder rename sends a
// thousand events, and rewriting a large place's file for each would cost
// far more than the events themselves. The first change after a quiet spell
// is written at once.
//
// The file is written off the event loop (the bytes are the records' kept
// cache lines, handed to one gathered write), so an event arriving meanwhile
// is not held up by megabytes going to disk. `stop` waits for a write under
// way and writes what is still owed.
import fs from 'node:fs';
import path from 'node:path';
import { performance } from 'node:perf_hooks';
import { writeFileAtomic, writePartsAtomic } from './files.js';

export const MIN_GAP_MS = 250;

export class CacheWriter {
  constructor(placesDir, log) {
    this.placesDir = placesDir;
    this.log = log;
    this.dirty = new Set();
    this.timer = undefined;
    this.writing = undefined;
    this.lastWriteAt = -Infinity;
  }

  schedule(place) {
    this.dirty.add(place);
    if (this.timer !== undefined || this.writing !== undefined) return;
    const wait = Math.max(0, this.lastWriteAt + MIN_GAP_MS - performance.now());
    this.timer = setTimeout(() => this.writeDirty(), wait);
  }

  writeDirty() {
    this.timer = undefined;
    const places = [...this.dirty];
    this.dirty.clear();
    this.writing = Promise.all(places.map((place) => this.write(place))).then(() => {
      this.writing = undefined;
      this.lastWriteAt = performance.now();
      const owed = [...this.dirty];
      this.dirty.clear();
      for (const place of owed) this.schedule(place);
    });
  }

  // Resolves once nothing is owed: no write under way or waiting.
  async idle() {
    while (this.writing !== undefined || this.timer !== undefined) {
      await (this.writing ?? new Promise((resolve) => setTimeout(resolve, 10)));
    }
  }

  // The last write, on stop or before a restart reads the folder again.
  async stop() {
    clearTimeout(this.timer);
    this.timer = undefined;
    await this.writing;
    for (const place of this.dirty) this.writeNow(place);
    this.dirty.clear();
  }

  file(place) {
    return path.join(this.placesDir, place.placeId, 'scripts.json');
  }

  async write(place) {
    const started = performance.now();
    const parts = place.cacheParts();
    const gathered = performance.now() - started;
    try {
      await fs.promises.mkdir(path.dirname(this.file(place)), { recursive: true });
      const bytes = await writePartsAtomic(this.file(place), parts);
      this.logWrite(place, bytes, `main thread ${gathered.toFixed(1)} ms, written in ${(performance.now() - started).toFixed(1)} ms`);
    } catch (error) {
      this.log?.write(`cache ${place.placeId} not written: ${error.message}`);
      this.dirty.add(place);
    }
  }

  writeNow(place) {
    try {
      const body = Buffer.concat(place.cacheParts());
      writeFileAtomic(this.file(place), body);
      this.logWrite(place, body.length, 'written on stop');
    } catch (error) {
      this.log?.write(`cache ${place.placeId} not written: ${error.message}`);
    }
  }

  logWrite(place, bytes, how) {
    this.log?.write(`cache ${place.placeId} ${place.liveCount()} scripts, ${bytes} bytes, ${how}`);
  }
}
