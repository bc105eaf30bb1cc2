// Which rows of a long list of equally high rows to hold: those in sight
// and `overscan` more on each side, as [first, last).
//   scrollTop, height: the scrolling area's offset and visible height (a
//     height of 0, an area not laid out yet, stands for the window's);
//   offset: where the first row sits in the area's content.
export function rowRange({ scrollTop, height, offset, rowHeight, overscan, count }) {
  const bottom = scrollTop + (height || globalThis.innerHeight || 0) - offset;
  const first = Math.floor((scrollTop - offset) / rowHeight) - overscan;
  const last = Math.ceil(bottom / rowHeight) + overscan;
  return [Math.max(0, Math.min(count, first)), Math.max(0, Math.min(count, last))];
}
