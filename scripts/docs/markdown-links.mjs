// What a Markdown file links to and which anchors its headings make, read
// the way GitHub renders it: links inside code are not links, and a
// heading's anchor is its text lower-cased, stripped of punctuation, with
// spaces turned into hyphens and a -1, -2 ... on repeats.

// The lines outside fenced code blocks, each with its 1-based number.
function proseLines(text) {
  const lines = [];
  let fence = null;
  text.split('\n').forEach((line, index) => {
    const opening = /^\s{0,3}(`{3,}|~{3,})/.exec(line);
    if (fence) {
      if (opening && opening[1][0] === fence[0] && opening[1].length >= fence.length) fence = null;
    } else if (opening) {
      fence = opening[1];
    } else {
      lines.push({ number: index + 1, text: line });
    }
  });
  return lines;
}

function withoutCodeSpans(line) {
  return line.replace(/(`+)[^`]*?\1/g, (span) => ' '.repeat(span.length));
}

export function headingSlug(heading) {
  return heading
    .trim()
    .toLowerCase()
    .replace(/<[^>]*>/g, '')
    .replace(/[^\p{L}\p{N}\s_-]/gu, '')
    .replace(/\s/g, '-');
}

// The anchors a file offers: one per heading (ATX style) and any explicit
// `<a id=...>` or `name=...`.
export function anchorsOf(text) {
  const anchors = new Set();
  const seen = new Map();
  for (const { text: line } of proseLines(text)) {
    const heading = /^\s{0,3}#{1,6}\s+(.*?)\s*#*\s*$/.exec(line);
    if (heading) {
      const slug = headingSlug(heading[1].replace(/`/g, ''));
      const count = seen.get(slug) || 0;
      seen.set(slug, count + 1);
      anchors.add(count === 0 ? slug : `${slug}-${count}`);
    }
    for (const match of line.matchAll(/<a\s[^>]*(?:id|name)="([^"]+)"/g)) anchors.add(match[1]);
  }
  return anchors;
}

// Every link and image target with its line: inline `[text](target)`,
// `![alt](target)` and reference definitions `[name]: target`.
export function linksOf(text) {
  const links = [];
  for (const { number, text: raw } of proseLines(text)) {
    const line = withoutCodeSpans(raw);
    for (const match of line.matchAll(/\]\(\s*<?([^)\s>]+)>?(?:\s+"[^"]*")?\s*\)/g)) {
      links.push({ line: number, target: match[1] });
    }
    const definition = /^\s{0,3}\[[^\]]+\]:\s*<?(\S+?)>?(?:\s+"[^"]*")?\s*$/.exec(line);
    if (definition) links.push({ line: number, target: definition[1] });
  }
  return links;
}
