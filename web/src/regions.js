// A region is a run of sibling nodes that one builder renders. Its nodes are
// replaced only when the builder's markup differs from what is on screen, so
// a change of one part (a ticking uptime, the active view) leaves the others
// as they are: their elements, focus, typed input and scroll offsets.

// `next` is the region that follows this one in the same parent, or a fixed
// node that does, or null when the region runs to the parent's end.
export function createRegion(parent, next = null) {
  return { parent, next, nodes: [], markup: null };
}

function anchorAfter(region) {
  let next = region.next;
  while (next && !(next instanceof Node)) {
    if (next.nodes.length > 0) return next.nodes[0];
    next = next.next;
  }
  return next;
}

// Parses markup into a list of nodes, outside the document.
export function parseNodes(markup) {
  const template = document.createElement('template');
  template.innerHTML = markup;
  return template.content;
}

// Puts `markup` in the region; returns whether anything changed.
export function updateRegion(region, markup) {
  if (markup === region.markup) return false;
  const content = parseNodes(markup);
  const nodes = [...content.childNodes];
  region.parent.insertBefore(content, region.nodes[0] ?? anchorAfter(region));
  for (const node of region.nodes) node.remove();
  region.nodes = nodes;
  region.markup = markup;
  return true;
}
