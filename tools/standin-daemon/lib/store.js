// The scripts of every place the plugin has shown us, fed by its snapshot and
// live events, and the desktop-authored changes waiting for Studio. Changes
// reach places/<placeId>/scripts.json through the cache writer, which
// gathers the changes of a burst into one write.
import fs from 'node:fs';
import path from 'node:path';
import { CacheWriter } from './cache_writer.js';
import { readJsonFile } from './files.js';
import { makeRecord, Place, text } from './place.js';
import { isPlaceId } from './place_id.js';

// A change that names a record the store does not hold (answered 404).
export class RecordNotHeld extends Error {}

export class PlaceStore {
  constructor(placesDir, log) {
    this.placesDir = placesDir;
    this.log = log;
    this.places = new Map();
    this.cache = new CacheWriter(placesDir, log);
  }

  // A new run starts as a restarted daemon does: it no longer holds Studio's
  // scripts, which the plugin sends again once it sees the restart. From the
  // cache it takes only what exists nowhere else: each place's name and the
  // desktop changes still waiting for Studio. Unreadable files are left alone.
  load() {
    this.places.clear();
    let entries;
    try {
      entries = fs.readdirSync(this.placesDir, { withFileTypes: true });
    } catch {
      return;
    }
    for (const entry of entries) {
      if (!entry.isDirectory() || !isPlaceId(entry.name)) continue;
      const cached = readJsonFile(path.join(this.placesDir, entry.name, 'scripts.json'));
      if (!cached || !Array.isArray(cached.scripts)) continue;
      const place = new Place(entry.name, text(cached.placeName));
      place.updatedAt = text(cached.updatedAt) || null;
      for (const saved of cached.scripts) {
        if (!saved || typeof saved.path !== 'string' || saved.pendingStudioDeploy !== true) continue;
        const record = makeRecord(saved, text(saved.updatedAt) || place.updatedAt);
        record.pendingStudioDeploy = true;
        place.add(record);
      }
      this.places.set(entry.name, place);
    }
  }

  // Writes what the cache still owes; a restart reads the folder after it.
  stop() {
    return this.cache.stop();
  }

  place(placeId, placeName) {
    let place = this.places.get(placeId);
    if (!place) {
      place = new Place(placeId, text(placeName));
      this.places.set(placeId, place);
    } else if (typeof placeName === 'string' && placeName !== '') {
      place.placeName = placeName;
    }
    return place;
  }

  // The plugin names its place when it subscribes; the cache keeps the name.
  namePlace(placeId, placeName) {
    const place = this.place(placeId);
    if (typeof placeName !== 'string' || placeName === '' || place.placeName === placeName) return;
    place.placeName = placeName;
    if (place.records.length > 0) this.save(place, place.updatedAt ?? new Date().toISOString());
  }

  // Studio's whole state. Desktop changes still waiting for Studio stay as
  // they are; scripts Studio no longer has are kept as deleted.
  snapshot(placeId, scripts, placeName) {
    const place = this.place(placeId, placeName);
    const now = new Date().toISOString();
    const seen = new Set();
    for (const fields of scripts) {
      if (!fields || typeof fields.path !== 'string' || fields.path === '') continue;
      const existing = place.find(fields.uniqueId, fields.path);
      if (existing?.pendingStudioDeploy) {
        seen.add(existing);
        continue;
      }
      seen.add(place.upsert(fields, now));
    }
    for (const record of place.records) {
      if (!seen.has(record) && !record.pendingStudioDeploy && !record.deleted) place.change(record, { deleted: true });
    }
    return this.save(place, now);
  }

  write(placeId, fields) {
    const place = this.place(placeId);
    const now = new Date().toISOString();
    const record = place.change(place.upsert(fields, now), { pendingStudioDeploy: false });
    this.save(place, now);
    return record;
  }

  remove(placeId, fields) {
    const place = this.place(placeId);
    const record = place.find(fields.uniqueId, fields.path);
    if (!record) return false;
    const now = new Date().toISOString();
    place.change(record, { deleted: true, pendingStudioDeploy: false, updatedAt: now });
    this.save(place, now);
    return true;
  }

  // Only a record the store holds can move: a rename carries no source, so
  // writing one it does not hold would make an empty script.
  rename(placeId, fields) {
    const place = this.place(placeId);
    const record = place.find(fields.uniqueId, fields.fromPath);
    if (!record || record.deleted) {
      throw new RecordNotHeld(`no script at "${fields.fromPath}"${fields.uniqueId ? ` with id "${fields.uniqueId}"` : ''} to rename`);
    }
    const now = new Date().toISOString();
    place.change(record, {
      path: fields.toPath,
      className: text(fields.className, record.className) || record.className,
      updatedAt: now,
    });
    this.save(place, now);
    return record;
  }

  // Studio has the listed scripts now: they no longer wait for it.
  acknowledge(placeId, refs) {
    const place = this.places.get(placeId);
    if (!place) return 0;
    let count = 0;
    for (const ref of refs) {
      const record = ref && place.find(ref.uniqueId, ref.path);
      if (record?.pendingStudioDeploy) {
        place.change(record, { pendingStudioDeploy: false });
        count += 1;
      }
    }
    if (count > 0) this.save(place, new Date().toISOString());
    return count;
  }

  // A change authored outside Studio: listed as pending until the plugin
  // acknowledges it, and, when asked, also sent as a watch event. Without a
  // class it keeps the class of the record it changes.
  queueChange(placeId, fields, asWatchEvent) {
    const place = this.place(placeId);
    const now = new Date().toISOString();
    const existed = Boolean(place.find(fields.uniqueId, fields.path));
    const record = place.change(place.upsert(fields, now), { pendingStudioDeploy: true });
    if (asWatchEvent) {
      const script = { path: record.path, source: record.source, className: record.className, uniqueId: record.uniqueId };
      this.queueWatchEvent(place, existed ? 'updated' : 'created', record, { script });
    }
    this.save(place, now);
    return record;
  }

  // A deletion authored outside Studio reaches it only as a watch event;
  // the record is deleted here at once.
  queueDeletion(placeId, fields) {
    const place = this.place(placeId);
    const record = place.find(fields.uniqueId, fields.path);
    if (!record || record.deleted) throw new RecordNotHeld(`no script at "${fields.path}" to delete`);
    const now = new Date().toISOString();
    place.change(record, { deleted: true, pendingStudioDeploy: false, updatedAt: now });
    this.queueWatchEvent(place, 'deleted', record);
    this.save(place, now);
    return record;
  }

  queueWatchEvent(place, kind, record, extra = {}) {
    place.watchEvents.push({ kind, origin: 'desktop', path: record.path, uniqueId: record.uniqueId, ...extra });
  }

  takeWatchEvent(placeId) {
    return this.places.get(placeId)?.watchEvents.shift();
  }

  list(placeId, options) {
    return this.places.get(placeId)?.list(options) ?? [];
  }

  save(place, now) {
    place.updatedAt = now;
    this.cache.schedule(place);
    return place;
  }
}
