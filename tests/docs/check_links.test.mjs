// The link check on a small repository of its own: the links it must accept
// and each kind of broken link it must report, with its file and line.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { brokenLinks } from '../../scripts/docs/check-links.mjs';
import { anchorsOf } from '../../scripts/docs/markdown-links.mjs';

function repository(files) {
  const root = mkdtempSync(join(tmpdir(), 'check-links-'));
  for (const [path, text] of Object.entries(files)) {
    mkdirSync(join(root, path, '..'), { recursive: true });
    writeFileSync(join(root, path), text);
  }
  return root;
}

const GUIDE = [
  '# Guide',
  '## What happens when the daemon is down',
  '## `make test`, step by step',
  '## Dotted names',
  '## Dotted names',
  '```',
  '## Not a heading',
  '```',
].join('\n');

test('heading anchors follow GitHub: lower case, no punctuation, hyphens, -1 on repeats', () => {
  assert.deepEqual([...anchorsOf(GUIDE)], [
    'guide', 'what-happens-when-the-daemon-is-down', 'make-test-step-by-step', 'dotted-names', 'dotted-names-1',
  ]);
});

test('links that hold pass, broken ones are reported with file and line', () => {
  const root = repository({
    'docs/guide.md': GUIDE,
    'src/main.cpp': '',
    'README.md': [
      '[guide](docs/guide.md) [down](docs/guide.md#what-happens-when-the-daemon-is-down)',
      '[second](docs/guide.md#dotted-names-1) [folder](src/) [self](#readme-heading)',
      '# Readme heading',
      '[site](https://example.com/none) `[code](missing.md)`',
      '```',
      '[fenced](missing.md)',
      '```',
      '[gone](docs/old.md)',
      '[no such heading](docs/guide.md#not-a-heading)',
      '![picture](docs/missing.png)',
      '[outside](../elsewhere.md)',
      '[anchor into code](src/main.cpp#L3)',
      '[ref]: docs/renamed.md',
    ].join('\n'),
  });
  try {
    const { broken } = brokenLinks(root);
    assert.deepEqual(broken.map((line) => line.split(': ')[0]), [
      'README.md:8', 'README.md:9', 'README.md:10', 'README.md:11', 'README.md:12', 'README.md:13',
    ]);
    assert.match(broken[0], /docs\/old\.md: no such file/);
    assert.match(broken[1], /no heading with the anchor #not-a-heading in docs\/guide\.md/);
    assert.match(broken[3], /outside the repository/);
    assert.match(broken[4], /not a Markdown file/);
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
});

test('documents under node_modules and build folders are not checked', () => {
  const root = repository({
    'web/node_modules/pkg/README.md': '[gone](nowhere.md)',
    'build-win/notes.md': '[gone](nowhere.md)',
  });
  try {
    assert.deepEqual(brokenLinks(root).broken, []);
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
});
