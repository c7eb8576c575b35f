// Shortcut texts: the platform default, display formatting and building a combination
// from a key press.

export function isMacUserAgent(userAgent) {
  return typeof userAgent === 'string' && userAgent.includes('Mac');
}

// The core registers this combination when no shortcut is stored, on every platform
// ("Cmd" is the Super key outside the Mac), so the page shows and resets to the same one.
export function defaultShortcut() {
  return 'Cmd+Shift+Space';
}

export const MODIFIER_CAPS = Object.freeze(['⌘', '⇧', '⌥', 'Super', 'Shift', 'Alt', 'Ctrl']);

/** Splits "Cmd+Shift+Space" into display caps: ["⌘", "⇧", "Space"] on a Mac,
 *  ["Super", "Shift", "Space"] elsewhere (the key the core binds "Cmd" to). */
export function formatShortcutParts(shortcut, isMac) {
  return String(shortcut ?? '').split('+').map((part) => {
    const lower = part.toLowerCase();
    if (lower === 'cmd' || lower === 'super') return isMac ? '⌘' : 'Super';
    if (lower === 'ctrl' || lower === 'control') return 'Ctrl';
    if (lower === 'shift') return isMac ? '⇧' : 'Shift';
    if (lower === 'alt' || lower === 'option') return isMac ? '⌥' : 'Alt';
    if (lower === 'space') return 'Space';
    if ([...part].length === 1) return part.toUpperCase();
    return part;
  });
}

export function formatShortcut(shortcut, isMac) {
  return formatShortcutParts(shortcut, isMac).join(' ');
}

export function isModifierCap(cap) {
  return MODIFIER_CAPS.includes(cap);
}

const MODIFIER_KEYS = new Set(['Meta', 'Control', 'Alt', 'Shift', 'OS', 'Super', 'Hyper', 'AltGraph']);

export function isModifierKey(key) {
  return MODIFIER_KEYS.has(key);
}

/** A single character as the recorder writes it: upper case when that is still one character
 *  ("ß" stays "ß"), so that the core reads it back as the same key. */
function recordedCharacter(ch) {
  const upper = ch.toUpperCase();
  return [...upper].length === 1 ? upper : ch;
}

/** The combination for a key-down while recording, or null when it is not complete (a modifier
 *  alone, or a key without any modifier) or names a key outside `namedKeys`, the list of named
 *  keys that the core reads too (lib/shortcut_keys.json). */
export function comboFromKeyEvent(e, namedKeys) {
  if (!e || isModifierKey(e.key)) return null;
  const parts = [];
  if (e.metaKey) parts.push('Cmd');
  if (e.ctrlKey) parts.push('Ctrl');
  if (e.altKey) parts.push('Alt');
  if (e.shiftKey) parts.push('Shift');
  if (parts.length === 0) return null;
  const key = e.key;
  if (typeof key !== 'string' || key === '') return null;
  if (key === ' ') parts.push('Space');
  else if ([...key].length === 1) parts.push(recordedCharacter(key));
  else if (namedKeys.includes(key)) parts.push(key);
  else return null;
  return parts.join('+');
}

/** The shortcut hint text with its marker replaced by the formatted shortcut. */
export function shortcutHintText(template, shortcut, isMac, marker = '⌘ ⇧ Space') {
  return String(template).split(marker).join(formatShortcut(shortcut, isMac));
}
