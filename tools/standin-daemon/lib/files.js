// Whole-file writes by rename, so a reader sees the old file or the new one,
// never half of either.
import fs from 'node:fs';
import path from 'node:path';

let sequence = 0;

export function writeFileAtomic(file, text) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  sequence += 1;
  const temporary = `${file}.${process.pid}.${sequence}.tmp`;
  try {
    fs.writeFileSync(temporary, text);
    fs.renameSync(temporary, file);
  } catch (error) {
    fs.rmSync(temporary, { force: true });
    throw error;
  }
}

// The same for a file given in pieces, written off the event loop in one
// gathered write; resolves to the number of bytes written.
export async function writePartsAtomic(file, parts) {
  sequence += 1;
  const temporary = `${file}.${process.pid}.${sequence}.tmp`;
  const expected = parts.reduce((sum, part) => sum + part.length, 0);
  try {
    const handle = await fs.promises.open(temporary, 'w');
    try {
      const { bytesWritten } = await handle.writev(parts);
      if (bytesWritten !== expected) throw new Error(`wrote ${bytesWritten} of ${expected} bytes`);
    } finally {
      await handle.close();
    }
    await fs.promises.rename(temporary, file);
    return expected;
  } catch (error) {
    await fs.promises.rm(temporary, { force: true });
    throw error;
  }
}

export function readJsonFile(file) {
  try {
    return JSON.parse(fs.readFileSync(file, 'utf8'));
  } catch {
    return undefined;
  }
}
