// Text helpers shared by the pages.

// Unicode's White_Space property, as the core trims. String.prototype.trim differs at two places:
// it keeps NEL (U+0085) and removes the byte order mark (U+FEFF), which is not white space.
const EDGE_WHITE_SPACE = /^\p{White_Space}+|\p{White_Space}+$/gu;

/** `text` without Unicode white space at either end. */
export function trimWhiteSpace(text) {
  return String(text ?? '').replace(EDGE_WHITE_SPACE, '');
}
