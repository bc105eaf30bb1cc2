// One place's script records. A record is named by the plugin's id when it
// has one, so two scripts at one path stay two records; a path alone names
// a record only when the caller has no id, or the record has none yet (a
// desktop change Studio has still to create).
//
// Each record's cache line is kept, encoded, until the record changes, so
// writing the place's cache file costs copying bytes, not encoding every
// source again.

const LINE_BREAK = Buffer.from(',\n');
const END = Buffer.from('\n]}\n');

export function text(value, fallback = '') {
  return typeof value === 'string' ? value : fallback;
}

function hasId(uniqueId) {
  return typeof uniqueId === 'string' && uniqueId !== '';
}

export function makeRecord(fields, now) {
  const source = text(fields.source);
  return {
    path: text(fields.path),
    className: text(fields.className, 'Script') || 'Script',
    uniqueId: hasId(fields.uniqueId) ? fields.uniqueId : undefined,
    source,
    size: Buffer.byteLength(source, 'utf8'),
    deleted: false,
    pendingStudioDeploy: false,
    updatedAt: now,
  };
}

// The record as listed and cached: no uniqueId member when it has none.
export function listed(record, includeSource) {
  const copy = { ...record };
  if (copy.uniqueId === undefined) delete copy.uniqueId;
  if (!includeSource) delete copy.source;
  return copy;
}

export class Place {
  constructor(placeId, placeName) {
    this.placeId = placeId;
    this.placeName = placeName;
    this.records = [];
    this.byId = new Map();
    this.cacheLines = new Map();
    this.watchEvents = [];
    this.updatedAt = null;
  }

  add(record) {
    this.records.push(record);
    if (record.uniqueId !== undefined) this.byId.set(record.uniqueId, record);
    return record;
  }

  // Every change to a record goes through here, so its cache line and the
  // id index follow it.
  change(record, fields) {
    Object.assign(record, fields);
    if ('source' in fields) record.size = Buffer.byteLength(record.source, 'utf8');
    if (record.uniqueId !== undefined) this.byId.set(record.uniqueId, record);
    this.cacheLines.delete(record);
    return record;
  }

  atPath(scriptPath, accept) {
    let fallback;
    for (const record of this.records) {
      if (record.path !== scriptPath || !accept(record)) continue;
      if (!record.deleted) return record;
      fallback ??= record;
    }
    return fallback;
  }

  find(uniqueId, scriptPath) {
    if (hasId(uniqueId)) {
      return this.byId.get(uniqueId) ?? this.atPath(scriptPath, (record) => record.uniqueId === undefined);
    }
    return this.atPath(scriptPath, () => true);
  }

  upsert(fields, now) {
    const record = this.find(fields.uniqueId, fields.path);
    if (!record) return this.add(makeRecord(fields, now));
    const next = {
      path: text(fields.path, record.path) || record.path,
      className: text(fields.className, record.className) || record.className,
      uniqueId: record.uniqueId ?? makeRecord(fields, now).uniqueId,
      source: text(fields.source),
      deleted: false,
    };
    // A record told what it already holds (a snapshot sent again) keeps its
    // time and its cache line.
    if (Object.keys(next).every((key) => record[key] === next[key])) return record;
    return this.change(record, { ...next, updatedAt: now });
  }

  list({ includeSource = false, includeDeleted = false } = {}) {
    return this.records
      .filter((record) => includeDeleted || !record.deleted)
      .map((record) => listed(record, includeSource));
  }

  // The cache file's bytes, in pieces: one record a line, each line kept
  // from the last write unless its record changed since.
  cacheParts() {
    const head = JSON.stringify({ placeId: this.placeId, placeName: this.placeName, updatedAt: this.updatedAt });
    const parts = [Buffer.from(`${head.slice(0, -1)},"scripts":[\n`)];
    this.records.forEach((record, index) => {
      let line = this.cacheLines.get(record);
      if (line === undefined) {
        line = Buffer.from(JSON.stringify(listed(record, true)));
        this.cacheLines.set(record, line);
      }
      if (index > 0) parts.push(LINE_BREAK);
      parts.push(line);
    });
    parts.push(END);
    return parts;
  }

  liveCount() {
    let count = 0;
    for (const record of this.records) if (!record.deleted) count += 1;
    return count;
  }
}
