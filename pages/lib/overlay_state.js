// The overlay page's decisions that need no DOM: what a stroke event does in each state, who draws
// the pointer, the screen origin the shell reports, which links leave for the browser.
import { LANGUAGE_CODES } from './i18n.js';
import { isExternalLink } from './markdown.js';

// What a stroke event from the window does now: 'start', 'finish', 'mode' or null (nothing).
export function strokeAction(state, event) {
  if (!event || typeof event !== 'object' || state === 'loading') return null;
  if (event.type === 'start' && state === 'idle') return 'start';
  if (event.type === 'end' && (state === 'idle' || state === 'drawing')) return 'finish';
  if (event.type === 'mode' && state === 'idle') return 'mode';
  return null;
}

// While the user draws, the window takes the pointer and draws its dot; the page shows the
// system's pointer over a selection and its card.
export function windowDrawsPointer(state) {
  return state === 'idle' || state === 'drawing';
}

// The overlay's top-left in desktop points, as [x, y]; `fallback` when the answer is not one.
export function screenOrigin(answer, fallback) {
  if (!Array.isArray(answer) || answer.length < 2) return fallback;
  return [Number(answer[0]) || 0, Number(answer[1]) || 0];
}

// Whether a link in an answer is left to navigate (the shell hands it to the browser).
export function opensInBrowser(href) {
  return Boolean(href && isExternalLink(href) && /^https?:/i.test(href.trim()));
}

// The language's name for a catalogue code; English when none has it.
export function languageNameOf(code) {
  return Object.keys(LANGUAGE_CODES).find((name) => LANGUAGE_CODES[name] === code) || 'English';
}
