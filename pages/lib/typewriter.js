// Pure helpers for the overlay's typewriter: token splitting and first-sentence detection.

/** Splits text into typewriter tokens: each run of non-space characters is one token,
 *  each single white-space character is a token of its own. */
export function tokenize(text) {
  if (text == null) return [];
  return String(text).match(/\S+|\s/gu) ?? [];
}

export const SUMMARY_WINDOW = 300;

/** Returns the first sentence (trimmed, including its mark) found within the first
 *  300 characters of `text`, or null when there is none yet. A sentence ends at the
 *  first ".", "!" or "?" followed by white space or by the end of the window. */
export function firstSentence(text, windowSize = SUMMARY_WINDOW) {
  const head = String(text ?? '').slice(0, windowSize);
  for (let i = 0; i < head.length; i++) {
    const c = head[i];
    if (c !== '.' && c !== '!' && c !== '?') continue;
    if (i + 1 === head.length || /\s/u.test(head[i + 1])) {
      return head.slice(0, i + 1).trim();
    }
  }
  return null;
}
