// The scripts of every place the plugin has shown us, fed by its snapshot and
// live events, and the desktop-authored changes waiting for Studio. Every
// change is written to places/<placeId>/scripts.json at once.
import fs from 'node:fs';
import path from 'node:path';
import { readJsonFile, writeFileAtomic } from './files.js';
import { isPlaceId } from './place_id.js';

function byteSize(source) {
  return Buffer.byteLength(source, 'utf8');
}

function text(value, fallback = '') {
  return typeof value === 'string' ? value : fallback;
}

function makeRecord(fields, now) {
  const source = text(fields.source);
  return {
    path: text(fields.path),
    className: text(fields.className, 'Script') || 'Script',
    uniqueId: typeof fields.uniqueId === 'string' && fields.uniqueId !== '' ? fields.uniqueId : undefined,
    source,
    size: byteSize(source),
    deleted: false,
    pendingStudioDeploy: false,
    updatedAt: now,
  };
}

class Place {
  constructor(placeId, placeName) {
    this.placeId = placeId;
    this.placeName = placeName;
    this.records = [];
    this.watchEvents = [];
    this.updatedAt = null;
  }

  find(uniqueId, scriptPath) {
    if (typeof uniqueId === 'string' && uniqueId !== '') {
      const byId = this.records.find((record) => record.uniqueId === uniqueId);
      if (byId) return byId;
    }
    return this.records.find((record) => record.path === scriptPath && !record.deleted) ??
      this.records.find((record) => record.path === scriptPath);
  }

  upsert(fields, now) {
    const record = this.find(fields.uniqueId, fields.path);
    if (!record) {
      const made = makeRecord(fields, now);
      this.records.push(made);
      return made;
    }
    const source = text(fields.source);
    Object.assign(record, {
      path: text(fields.path, record.path) || record.path,
      className: text(fields.className, record.className) || record.className,
      uniqueId: record.uniqueId ?? makeRecord(fields, now).uniqueId,
      source,
      size: byteSize(source),
      deleted: false,
      updatedAt: now,
    });
    return record;
  }
}

export class PlaceStore {
  constructor(placesDir, log) {
    this.placesDir = placesDir;
    this.log = log;
    this.places = new Map();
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
        place.records.push(record);
      }
      this.places.set(entry.name, place);
    }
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
      if (!seen.has(record) && !record.pendingStudioDeploy) record.deleted = true;
    }
    return this.save(place, now);
  }

  write(placeId, fields) {
    const place = this.place(placeId);
    const now = new Date().toISOString();
    const record = place.upsert(fields, now);
    record.pendingStudioDeploy = false;
    this.save(place, now);
    return record;
  }

  remove(placeId, fields) {
    const place = this.place(placeId);
    const record = place.find(fields.uniqueId, fields.path);
    if (!record) return false;
    const now = new Date().toISOString();
    Object.assign(record, { deleted: true, pendingStudioDeploy: false, updatedAt: now });
    this.save(place, now);
    return true;
  }

  rename(placeId, fields) {
    const place = this.place(placeId);
    const now = new Date().toISOString();
    const record = place.find(fields.uniqueId, fields.fromPath);
    if (!record) return this.write(placeId, { ...fields, path: fields.toPath });
    Object.assign(record, {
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
        record.pendingStudioDeploy = false;
        count += 1;
      }
    }
    if (count > 0) this.save(place, new Date().toISOString());
    return count;
  }

  // A change authored outside Studio: listed as pending until the plugin
  // acknowledges it, and, when asked, also sent as a watch event.
  queueChange(placeId, fields, asWatchEvent) {
    const place = this.place(placeId);
    const now = new Date().toISOString();
    const existed = Boolean(place.find(fields.uniqueId, fields.path));
    const record = place.upsert(fields, now);
    record.pendingStudioDeploy = true;
    if (asWatchEvent) {
      const script = { path: record.path, source: record.source, className: record.className, uniqueId: record.uniqueId };
      place.watchEvents.push({
        kind: existed ? 'updated' : 'created',
        origin: 'desktop',
        path: record.path,
        uniqueId: record.uniqueId,
        script,
      });
    }
    this.save(place, now);
    return record;
  }

  takeWatchEvent(placeId) {
    return this.places.get(placeId)?.watchEvents.shift();
  }

  list(placeId, { includeSource = false, includeDeleted = false } = {}) {
    const place = this.places.get(placeId);
    if (!place) return [];
    return place.records
      .filter((record) => includeDeleted || !record.deleted)
      .map((record) => {
        const listed = { ...record };
        if (listed.uniqueId === undefined) delete listed.uniqueId;
        if (!includeSource) delete listed.source;
        return listed;
      });
  }

  save(place, now) {
    place.updatedAt = now;
    const file = path.join(this.placesDir, place.placeId, 'scripts.json');
    const body = {
      placeId: place.placeId,
      placeName: place.placeName,
      updatedAt: now,
      scripts: this.list(place.placeId, { includeSource: true, includeDeleted: true }),
    };
    writeFileAtomic(file, `${JSON.stringify(body, null, 2)}\n`);
    this.log?.write(`cache ${place.placeId} ${body.scripts.filter((s) => !s.deleted).length} scripts`);
    return place;
  }
}
