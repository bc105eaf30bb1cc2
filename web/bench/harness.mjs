// What the page's benchmarks share: the built page served on loopback,
// Debian's Chromium, and the median of the rounds.
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchChromium } from '../test/browser/launch.js';
import { serveFolder } from '../test/browser/static-server.js';

const WEB_DIR = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const DIST_DIR = process.env.TARNWICK_WEB_DIST || join(WEB_DIR, 'dist');

export function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

// Runs `measure(browser, url)` against the built page, then closes both;
// a failure ends the process with status 1.
export async function runInChromium(measure) {
  try {
    const server = await serveFolder(DIST_DIR);
    const chromium = await launchChromium();
    try {
      await measure(chromium.browser, server.url);
    } finally {
      await chromium.close();
      await server.close();
    }
  } catch (error) {
    console.error(error);
    process.exit(1);
  }
}
