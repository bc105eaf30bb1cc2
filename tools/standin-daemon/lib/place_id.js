// A place id names a folder under places/, so only plain names pass: saved
// places are decimal numbers, unsaved ones "unsaved-" and a GUID.
const PLACE_ID = /^[A-Za-z0-9][A-Za-z0-9_-]{0,127}$/;

export const GLOBAL_PLACE = '__global__';

export function isPlaceId(text) {
  return typeof text === 'string' && PLACE_ID.test(text);
}
