import { test } from 'node:test';
import assert from 'node:assert/strict';
import { buildAnalyzeRequest, buildHistoryEntry, chooseWindow, contextLine } from '../../pages/lib/records.js';
import { describeError, errorText } from '../../pages/lib/errors.js';
import { TABLES } from '../../pages/i18n/index.js';
import { createCatalogue } from '../../pages/lib/i18n.js';

const capture = { base64_image: 'iVBORw0KGgo=', width: 10, height: 10 };

test('analysis request has exactly its five fields', () => {
  const win = { app_name: 'Figma', title: 'Design' };
  const cases = [
    [win, 'French', { base64_image: 'iVBORw0KGgo=', app_name: 'Figma', window_title: 'Design', user_question: null, language: 'French' }],
    [win, '', { base64_image: 'iVBORw0KGgo=', app_name: 'Figma', window_title: 'Design', user_question: null, language: null }],
    [null, null, { base64_image: 'iVBORw0KGgo=', app_name: 'Unknown', window_title: 'Unknown', user_question: null, language: null }],
    [{ app_name: 'Term', title: '' }, 'German', { base64_image: 'iVBORw0KGgo=', app_name: 'Term', window_title: '', user_question: null, language: 'German' }],
  ];
  for (const [w, lang, expected] of cases) {
    const req = buildAnalyzeRequest(capture, w, lang);
    assert.deepEqual(req, expected);
    assert.deepEqual(Object.keys(req), ['base64_image', 'app_name', 'window_title', 'user_question', 'language']);
  }
});

test("the window's other names go with the request, so the core can match the application by any of them", () => {
  const win = { app_name: 'Notes', title: 'Passwords', app_names: ['keepassxc', 'notes', 7] };
  const req = buildAnalyzeRequest(capture, win, '');
  assert.deepEqual(req.app_names, ['keepassxc', 'notes']);
  assert.deepEqual(Object.keys(req), ['base64_image', 'app_name', 'window_title', 'app_names', 'user_question', 'language']);
  assert.equal('app_names' in buildAnalyzeRequest(capture, { ...win, app_names: [] }, ''), false);
});

test("an analysis of the overlay's selection names the selection instead of sending a picture", () => {
  const selection = { x: 10, y: 20, width: 240, height: 240, screen_width: 1920, screen_height: 1080 };
  const req = buildAnalyzeRequest({ selection }, { app_name: 'Figma', title: 'Design' }, 'French');
  assert.deepEqual(req, { selection, app_name: 'Figma', window_title: 'Design', user_question: null, language: 'French' });
  assert.equal('base64_image' in req, false);
});

test('history entry fields and formats', () => {
  const now = new Date(Date.UTC(2025, 2, 1, 9, 15, 30, 123));
  const e = buildHistoryEntry(now, capture, { app_name: 'Code', title: 'main.cpp' }, '# Answer');
  assert.deepEqual(e, {
    id: String(now.getTime()), timestamp: '2025-03-01T09:15:30.123Z', app_name: 'Code',
    window_title: 'main.cpp', result_text: '# Answer', screenshot_base64: 'iVBORw0KGgo=',
  });
  assert.deepEqual(Object.keys(e), ['id', 'timestamp', 'app_name', 'window_title', 'result_text', 'screenshot_base64']);
  assert.match(e.id, /^\d+$/);
  const none = buildHistoryEntry(now, capture, null, 'x');
  assert.equal(none.app_name, 'Unknown');
  assert.equal(none.window_title, 'Unknown');
});

test('the window under the selection wins only when it names an application', () => {
  const cached = { app_name: 'Cached', title: 'c' };
  const cases = [
    [{ app_name: 'Firefox', title: 'Docs' }, 'Firefox'],
    [{ app_name: 'Unknown', title: 'x' }, 'Cached'],
    [{ app_name: '', title: 'x' }, 'Cached'],
    [null, 'Cached'],
  ];
  for (const [atPoint, expected] of cases) assert.equal(chooseWindow(cached, atPoint).app_name, expected);
  assert.equal(chooseWindow(null, null), null);
  assert.equal(contextLine({ app_name: 'Figma', title: 'File' }), 'Figma — File');
  assert.equal(contextLine(null), '');
});

const english = createCatalogue(TABLES);
const en = (key) => english.t(key);

test('error rules: the first matching marker wins', () => {
  const cases = [
    ['PRIVACY_BLOCKED', 'privacy', '🔒 Privacy Protected Area', '#a78bfa'],
    ['NOT_SIGNED_IN and No API key and PRIVACY_BLOCKED', 'privacy', '🔒 Privacy Protected Area', '#a78bfa'],
    ['NOT_SIGNED_IN', 'signed_out', '⚠ Signed out.', '#f87171'],
    ['NOT_SIGNED_IN: No API key configured', 'signed_out', '⚠ Signed out.', '#f87171'],
    ['No API key configured. Add at least one key in Vistrel settings.', 'no_key', '⚠ No API key configured.', '#f87171'],
    ['Request failed: timeout', 'no_connection', 'No connection to Anthropic', '#f87171'],
    ['<img src=x onerror=alert(1)>', 'other', 'The analysis failed', '#f87171'],
  ];
  for (const [msg, kind, title, color] of cases) {
    const d = describeError(msg, { provider: 'claude' }, en);
    assert.equal(d.kind, kind, msg);
    assert.equal(d.title, title, msg);
    assert.equal(d.color, color, msg);
  }
  assert.equal(describeError('PRIVACY_BLOCKED', null, en).hint, 'Vistrel does not analyze password managers or sensitive apps.');
  assert.equal(describeError('NOT_SIGNED_IN', null, en).hint, 'Open Vistrel and sign in again.');
  assert.equal(describeError('No API key', null, en).hint, 'Open Vistrel and save your Anthropic API key first.');
  // The message itself is never the title: it shows beneath, as the provider's words.
  assert.equal(describeError('boom', null, en).source, 'boom');
});

test('errorText reads thrown strings and errors', () => {
  assert.equal(errorText('plain'), 'plain');
  assert.equal(errorText(new Error('oops')), 'oops');
  assert.equal(errorText({ toString: () => 'obj' }), 'obj');
});
