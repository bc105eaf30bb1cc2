#!/usr/bin/env node
// Checks the links between the repository's Markdown documents: every
// relative link must name a file or folder inside the repository, and a
// link with an anchor (`file.md#heading`, `#heading`) a heading of that
// file. Addresses with a scheme (https:, mailto:) are left alone: the check
// runs offline.
//
//   check-links.mjs [ROOT]     (ROOT defaults to the repository holding this script)
//
// Prints each broken link as FILE:LINE and exits 1 when there is one.
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, relative, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { anchorsOf, linksOf } from './markdown-links.mjs';

// Folders that hold other projects' documents or build output.
const SKIPPED = new Set(['.git', 'node_modules']);

function markdownFiles(root, folder = root) {
  const found = [];
  for (const entry of readdirSync(folder, { withFileTypes: true })) {
    const path = join(folder, entry.name);
    if (entry.isDirectory()) {
      if (!SKIPPED.has(entry.name) && !entry.name.startsWith('build')) found.push(...markdownFiles(root, path));
    } else if (entry.name.endsWith('.md')) {
      found.push(path);
    }
  }
  return found;
}

function anchorsIn(path, cache) {
  if (!cache.has(path)) cache.set(path, anchorsOf(readFileSync(path, 'utf8')));
  return cache.get(path);
}

// Why a link from `file` is broken, or null when it holds.
function fault(root, file, target, cache) {
  if (/^[a-z][a-z0-9+.-]*:/i.test(target)) return null;
  const hash = target.indexOf('#');
  let pathPart;
  let anchor;
  try {
    pathPart = decodeURIComponent(hash < 0 ? target : target.slice(0, hash));
    anchor = hash < 0 ? null : decodeURIComponent(target.slice(hash + 1));
  } catch {
    return 'malformed percent-encoding';
  }
  const path = pathPart === '' ? file : resolve(dirname(file), pathPart);
  if (path !== root && !path.startsWith(root + sep)) return 'points outside the repository';
  if (!existsSync(path)) return 'no such file or folder';
  if (anchor === null || anchor === '') return null;
  if (!statSync(path).isFile() || !path.endsWith('.md')) return `an anchor into ${relative(root, path)}, which is not a Markdown file`;
  return anchorsIn(path, cache).has(anchor) ? null : `no heading with the anchor #${anchor} in ${relative(root, path)}`;
}

export function brokenLinks(root) {
  const broken = [];
  const cache = new Map();
  let checked = 0;
  for (const file of markdownFiles(root)) {
    for (const link of linksOf(readFileSync(file, 'utf8'))) {
      checked += 1;
      const why = fault(root, file, link.target, cache);
      if (why) broken.push(`${relative(root, file)}:${link.line}: ${link.target}: ${why}`);
    }
  }
  return { broken, checked };
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const root = resolve(process.argv[2] || join(dirname(fileURLToPath(import.meta.url)), '..', '..'));
  const { broken, checked } = brokenLinks(root);
  for (const line of broken) console.error(line);
  if (broken.length > 0) {
    console.error(`check-links: ${broken.length} broken of ${checked} links`);
    process.exit(1);
  }
  console.log(`check-links: ${checked} links, none broken`);
}
