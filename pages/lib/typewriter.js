// Pure helpers for the overlay's typewriter: token splitting and first-sentence detection.

/** Splits text into typewriter tokens: each run of non-space characters is one token,
 *  each single white-space character is a token of its own. */
export function tokenize(text) {
  if (text == null) return [];
  return String(text).match(/\S+|\s/gu) ?? [];
}

export const SUMMARY_WINDOW = 300;

// Marks that end a sentence where they stand (Chinese and Japanese write no space after them),
// and marks that end one only before white space or the end of the window.
const ENDS_AT_ONCE = new Set(['。', '！', '？']);
const ENDS_BEFORE_SPACE = new Set(['.', '!', '?', '؟', '۔', '।']);

// A full stop that belongs to a common abbreviation ("e.g.", "z. B." at either of its stops) or to
// a list number at the start of a line ("1."), rather than ending a sentence.
const ABBREVIATION = /(?:^|[\s(\[])(?:e\.g|i\.e|etc|z|z\.\s?b|d\.\s?h|u\.\s?a|bzw|usw|ca|dr|mr|mrs|ms|prof|vs|cf)\.$/iu;
const LIST_NUMBER = /(?:^|\n)[ \t]*\d+\.$/u;

function stopsWithoutEnding(upToMark) {
  return ABBREVIATION.test(upToMark) || LIST_NUMBER.test(upToMark);
}

/** Returns the first sentence (trimmed, including its mark) found within the first
 *  300 characters of `text`, or null when there is none yet. A sentence ends at the first
 *  "。", "！" or "？", or at the first ".", "!", "?", "؟", "۔" or "।" followed by white space or by
 *  the end of the window; a full stop of an abbreviation or a list number does not end one. */
export function firstSentence(text, windowSize = SUMMARY_WINDOW) {
  const head = String(text ?? '').slice(0, windowSize);
  for (let i = 0; i < head.length; i++) {
    const c = head[i];
    const upToMark = head.slice(0, i + 1);
    if (ENDS_AT_ONCE.has(c)) return upToMark.trim();
    if (!ENDS_BEFORE_SPACE.has(c)) continue;
    if (i + 1 < head.length && !/\s/u.test(head[i + 1])) continue;
    if (c === '.' && stopsWithoutEnding(upToMark)) continue;
    return upToMark.trim();
  }
  return null;
}
