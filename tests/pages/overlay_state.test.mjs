import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  strokeAction, windowDrawsPointer, screenOrigin, opensInBrowser, languageNameOf,
} from '../../pages/lib/overlay_state.js';

test('strokeAction: a start while idle, an end while idle or drawing, a mode switch while idle', () => {
  assert.equal(strokeAction('idle', { type: 'start' }), 'start');
  assert.equal(strokeAction('drawing', { type: 'start' }), null);
  assert.equal(strokeAction('idle', { type: 'end', points: [] }), 'finish');
  assert.equal(strokeAction('drawing', { type: 'end', points: [] }), 'finish');
  assert.equal(strokeAction('result', { type: 'end', points: [] }), null);
  assert.equal(strokeAction('idle', { type: 'mode', mode: 'highlight' }), 'mode');
  assert.equal(strokeAction('analyzing', { type: 'mode', mode: 'highlight' }), null);
});

test('strokeAction: nothing while loading or for what is not an event', () => {
  assert.equal(strokeAction('loading', { type: 'start' }), null);
  assert.equal(strokeAction('idle', null), null);
  assert.equal(strokeAction('idle', 'start'), null);
  assert.equal(strokeAction('idle', { type: 'other' }), null);
});

test('windowDrawsPointer: while idle or drawing only', () => {
  assert.equal(windowDrawsPointer('idle'), true);
  assert.equal(windowDrawsPointer('drawing'), true);
  for (const state of ['loading', 'analyzing', 'result']) assert.equal(windowDrawsPointer(state), false);
});

test('screenOrigin: two numbers, or the fallback', () => {
  assert.deepEqual(screenOrigin([1920, 0], [0, 0]), [1920, 0]);
  assert.deepEqual(screenOrigin(['12', 'x', 5], [0, 0]), [12, 0]);
  assert.deepEqual(screenOrigin([7], [1, 2]), [1, 2]);
  assert.deepEqual(screenOrigin(null, [1, 2]), [1, 2]);
});

test('opensInBrowser: web links only', () => {
  assert.equal(opensInBrowser('https://example.com/a'), true);
  assert.equal(opensInBrowser(' HTTP://example.com'), true);
  assert.equal(opensInBrowser('javascript:alert(1)'), false);
  assert.equal(opensInBrowser('#top'), false);
  assert.equal(opensInBrowser(''), false);
  assert.equal(opensInBrowser(null), false);
});

test('languageNameOf: the name for a catalogue code, English otherwise', () => {
  assert.equal(languageNameOf('en'), 'English');
  assert.equal(languageNameOf('no-such-code'), 'English');
});
