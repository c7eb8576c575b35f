import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import {
  isMacUserAgent, defaultShortcut, formatShortcutParts, formatShortcut, isModifierCap,
  comboFromKeyEvent, isModifierKey, shortcutHintText,
} from '../../pages/lib/shortcut.js';

// The named keys the core reads too: the page gets the same file as a module.
const NAMED_KEYS = Object.keys(JSON.parse(readFileSync(new URL('../../pages/lib/shortcut_keys.json', import.meta.url))));

test('platform default', () => {
  assert.equal(isMacUserAgent('Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605'), true);
  assert.equal(isMacUserAgent('Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15'), false);
  assert.equal(defaultShortcut(true), 'Cmd+Shift+Space');
  assert.equal(defaultShortcut(false), 'Cmd+Shift+Space');
});

test('formatting a shortcut for display', () => {
  const cases = [
    ['Cmd+Shift+Space', true, ['⌘', '⇧', 'Space']],
    ['Cmd+Shift+Space', false, ['Super', 'Shift', 'Space']],
    ['super+alt+k', false, ['Super', 'Alt', 'K']],
    ['Option+Control+x', true, ['⌥', 'Ctrl', 'X']],
    ['ctrl+F5', false, ['Ctrl', 'F5']],
    ['Alt+ArrowUp', true, ['⌥', 'ArrowUp']],
    ['Ctrl+SPACE', false, ['Ctrl', 'Space']],
  ];
  for (const [text, mac, parts] of cases) assert.deepEqual(formatShortcutParts(text, mac), parts, `${text}/${mac}`);
  assert.equal(formatShortcut('Cmd+Shift+Space', true), '⌘ ⇧ Space');
  for (const cap of ['⌘', '⇧', '⌥', 'Super', 'Shift', 'Alt', 'Ctrl']) assert.ok(isModifierCap(cap), cap);
  for (const cap of ['Space', 'K', 'F5']) assert.ok(!isModifierCap(cap), cap);
});

test('recording a combination from a key press', () => {
  const k = (key, mods = {}) => ({ key, metaKey: false, ctrlKey: false, altKey: false, shiftKey: false, ...mods });
  const cases = [
    ['plain letter is ignored', k('k'), null],
    ['modifier alone is ignored', k('Shift', { shiftKey: true }), null],
    ['meta alone is ignored', k('Meta', { metaKey: true }), null],
    ['cmd shift k', k('K', { metaKey: true, shiftKey: true }), 'Cmd+Shift+K'],
    ['modifier order is fixed', k('a', { shiftKey: true, altKey: true, ctrlKey: true, metaKey: true }), 'Cmd+Ctrl+Alt+Shift+A'],
    ['space is named', k(' ', { altKey: true, shiftKey: true }), 'Alt+Shift+Space'],
    ['named keys kept', k('F5', { ctrlKey: true }), 'Ctrl+F5'],
    ['arrow keys kept', k('ArrowUp', { altKey: true }), 'Alt+ArrowUp'],
    ['enter kept', k('Enter', { metaKey: true }), 'Cmd+Enter'],
    ['digits', k('1', { ctrlKey: true }), 'Ctrl+1'],
    ['a letter of another layout', k('ö', { ctrlKey: true }), 'Ctrl+Ö'],
    ['an accented capital', k('É', { ctrlKey: true, shiftKey: true }), 'Ctrl+Shift+É'],
    ['a currency sign', k('£', { shiftKey: true }), 'Shift+£'],
    ['cyrillic', k('ж', { ctrlKey: true, altKey: true }), 'Ctrl+Alt+Ж'],
    ['a letter whose capital is two letters stays', k('ß', { ctrlKey: true }), 'Ctrl+ß'],
    ['the menu key', k('ContextMenu', { ctrlKey: true }), 'Ctrl+ContextMenu'],
    ['a media key', k('AudioVolumeUp', { metaKey: true }), 'Cmd+AudioVolumeUp'],
    ['a key the core does not know is not recorded', k('LaunchMediaPlayer', { ctrlKey: true }), null],
    ['an unidentified key is not recorded', k('Unidentified', { ctrlKey: true }), null],
    ['a dead key is not recorded', k('Dead', { altKey: true }), null],
  ];
  for (const [name, ev, expected] of cases) assert.equal(comboFromKeyEvent(ev, NAMED_KEYS), expected, name);
  for (const key of ['Meta', 'Control', 'Alt', 'Shift']) assert.ok(isModifierKey(key), key);
  assert.ok(!isModifierKey('a'));
});

test('shortcut hint replaces the marker with the current shortcut', () => {
  assert.equal(shortcutHintText('Press ⌘ ⇧ Space to start', 'Alt+Shift+S', false), 'Press Alt Shift S to start');
  assert.equal(shortcutHintText('Appuyez sur ⌘ ⇧ Space pour commencer', 'Cmd+K', true), 'Appuyez sur ⌘ K pour commencer');
  assert.equal(shortcutHintText('開始 ⌘ ⇧ Space', 'Ctrl+Space', false), '開始 Ctrl Space');
  // On Linux the default names the Super key that the core binds, not a combination it never registers.
  assert.equal(shortcutHintText('Press ⌘ ⇧ Space to start', defaultShortcut(false), false),
    'Press Super Shift Space to start');
});
