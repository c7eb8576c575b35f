// The answer card's logic without the DOM: errors as the card shows them, who answered, where the
// card goes, which strokes count as clicks, and the card's texts in every language.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { classifyError, describeError } from '../../pages/lib/errors.js';
import { answeredBy, hostOf, readAnswering, providerName } from '../../pages/lib/answer_source.js';
import {
  placeCard, keepOnScreen, strokeIsClick, strokeToSelection, MIN_STROKE_EXTENT,
} from '../../pages/lib/selection.js';
import { TABLES } from '../../pages/i18n/index.js';
import { createCatalogue } from '../../pages/lib/i18n.js';

const catalogue = createCatalogue(TABLES);
const t = (key) => catalogue.t(key);
const claude = { provider: 'claude', model: 'claude-opus-4-8', server: 'https://api.anthropic.com' };
const local = { provider: 'local', model: 'llava:13b', server: 'http://192.168.1.5:11434' };

test('command error texts are sorted into what happened, with the provider named', () => {
  const body401 = '{"type": "error", "error": {"type": "authentication_error", "message": "invalid x-api-key"}}';
  const cases = [
    // message, answering, kind, provider, host, source
    [`API error (401 Unauthorized): ${body401}`, claude, 'key_rejected', 'claude', null, 'invalid x-api-key'],
    ['API error (403 Forbidden): {"error":{"message":"Project not allowed"}}', { provider: 'openai' }, 'key_rejected', 'openai', null, 'Project not allowed'],
    ['Gemini API error (403 Forbidden): {"error":{"code":403,"message":"API key not valid.","status":"PERMISSION_DENIED"}}', null, 'key_rejected', 'gemini', null, 'API key not valid.'],
    ['API error (429 Too Many Requests): {"error":{"type":"rate_limit_error","message":"slow down"}}', claude, 'rate_limited', 'claude', null, 'slow down'],
    ['API error (500 Internal Server Error): oops', claude, 'overloaded', 'claude', null, 'oops'],
    ['API error (503 Service Unavailable): ', claude, 'overloaded', 'claude', null, 'API error (503 Service Unavailable):'],
    ['API error (529 <unknown status>): {"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}}', claude, 'overloaded', 'claude', null, 'Overloaded'],
    ['API error (stream): overloaded_error: Overloaded', claude, 'overloaded', 'claude', null, 'overloaded_error: Overloaded'],
    ['API error (stream): rate_limit_error: Too many', claude, 'rate_limited', 'claude', null, 'rate_limit_error: Too many'],
    ['API error (404 Not Found): no such model', local, 'other', 'local', null, 'no such model'],
    ['Request failed: Failed to connect to 127.0.0.1 port 9 after 0 ms: Couldn\'t connect to server', local, 'no_connection', 'local', '192.168.1.5:11434', 'Failed to connect to 127.0.0.1 port 9 after 0 ms: Couldn\'t connect to server'],
    ['Request failed: Failed to connect to 127.0.0.1 port 9 after 0 ms: Couldn\'t connect to server', null, 'no_connection', null, '127.0.0.1:9', 'Failed to connect to 127.0.0.1 port 9 after 0 ms: Couldn\'t connect to server'],
    ['Request failed: Could not resolve host: api.anthropic.com', null, 'no_connection', null, 'api.anthropic.com', 'Could not resolve host: api.anthropic.com'],
    ['Request failed: Connection timed out after 10001 milliseconds', claude, 'no_connection', 'claude', 'api.anthropic.com', 'Connection timed out after 10001 milliseconds'],
    ['Stream error: transfer closed with outstanding read data remaining', claude, 'dropped', 'claude', null, 'transfer closed with outstanding read data remaining'],
    ['Stream error: Operation timed out after 60000 milliseconds with 812 bytes received', claude, 'dropped', 'claude', null, 'Operation timed out after 60000 milliseconds with 812 bytes received'],
    ['Failed to parse Gemini response: bad JSON', { provider: 'gemini' }, 'other', 'gemini', null, 'Failed to parse Gemini response: bad JSON'],
    ['PRIVACY_BLOCKED', null, 'privacy', null, null, null],
    ['', null, 'other', null, null, null],
  ];
  for (const [message, answering, kind, provider, host, source] of cases) {
    assert.deepEqual(classifyError(message, answering), { kind, provider, host, source }, message);
  }
});

test('the card says what happened and what to do, in the interface language', () => {
  const key = 'API error (401 Unauthorized): {"error":{"message":"invalid x-api-key"}}';
  const cases = [
    ['English', key, claude, 'Anthropic rejected the API key', 'Open Vistrel from the tray, choose “Manage API Keys” and check or replace the key.'],
    ['English', key, local, 'The local server rejected the API key', 'Open Vistrel from the tray, choose “Manage API Keys” and check or replace the key.'],
    ['English', 'API error (529 x): busy', claude, 'The provider is overloaded, try again', 'Anthropic could not answer just now.'],
    ['English', 'Request failed: Could not resolve host: x.example', claude, 'No connection to api.anthropic.com', 'Check your network connection, then retry.'],
    ['German', key, claude, 'Anthropic hat den API-Schlüssel abgelehnt', 'Öffne Vistrel über das Tray-Symbol, wähle „API-Schlüssel verwalten“ und prüfe oder ersetze den Schlüssel.'],
    ['Japanese', 'Stream error: transfer closed', claude, '回答が途中で途切れました', '回答の受信中に接続が切れました。再試行すると回答全体を取得できます。'],
    ['Arabic', key, claude, 'رفض Anthropic مفتاح API', 'افتح Vistrel من شريط النظام، واختر «إدارة مفاتيح API»، ثم تحقّق من المفتاح أو استبدله.'],
  ];
  for (const [language, message, answering, title, hint] of cases) {
    const texts = createCatalogue(TABLES);
    texts.switchLanguage(language);
    const d = describeError(message, answering, (k) => texts.t(k));
    assert.equal(d.title, title, `${language}: ${message}`);
    assert.equal(d.hint, hint, `${language}: ${message}`);
    assert.equal(d.retry, true);
  }
  assert.equal(describeError('PRIVACY_BLOCKED', null, t).retry, false, 'a refusal is not tried again');
});

test('only a missing or refused key sends the user to the keys view', () => {
  const claude = { provider: 'claude', model: 'm', server: 'https://api.anthropic.com' };
  const cases = [
    ['API error (401 Unauthorized): {"error":{"message":"invalid x-api-key"}}', true],
    ['No API key configured', true],
    ['API error (429 Too Many Requests): slow down', false],
    ['API error (529 x): busy', false],
    ['Request failed: Could not resolve host: x.example', false],
    ['Stream error: transfer closed', false],
    ['PRIVACY_BLOCKED', false],
  ];
  for (const [message, keys] of cases) assert.equal(describeError(message, claude, t).keys, keys, message);
});

test('the footer names the model and who answered; the event is read safely', () => {
  assert.deepEqual(readAnswering({ type: 'answering', provider: 'claude', model: 'm', server: 'https://a.b' }),
    { provider: 'claude', model: 'm', server: 'https://a.b' });
  assert.deepEqual(readAnswering({ type: 'answering', provider: 'hosted', model: 7 }), { provider: 'hosted', model: '', server: '' });
  for (const odd of [null, 'x', { type: 'delta', text: 'a' }, { type: 'answering' }]) assert.equal(readAnswering(odd), null);
  const cases = [
    [claude, 'claude-opus-4-8 · Anthropic'],
    [{ provider: 'gemini', model: 'gemini-2.0-flash', server: '' }, 'gemini-2.0-flash · Google'],
    [local, 'llava:13b · 192.168.1.5:11434'],
    [{ provider: 'local', model: '', server: '' }, 'the local server'],
    [{ provider: 'hosted', model: '', server: 'https://api.vistrel.app' }, 'the Vistrel service'],
    [null, ''],
  ];
  for (const [answering, expected] of cases) assert.equal(answeredBy(answering, t), expected, JSON.stringify(answering));
  assert.equal(hostOf('https://user:pw@host.example:8443/v1'), 'host.example:8443');
  assert.equal(hostOf('not an address'), null);
  assert.equal(providerName('claude', t, 'product'), 'Claude');
});

const W = 1920;
const H = 1080;
test('the card is placed by its measured size and kept on screen as it grows', () => {
  const cases = [
    ['right of the selection', { x: 100, y: 100, width: 200, height: 100 }, { width: 420, height: 300 }, { left: 316, top: 100 }],
    ['left when the right has no room', { x: 1500, y: 100, width: 200, height: 100 }, { width: 420, height: 300 }, { left: 1064, top: 100 }],
    ['a tall card near the bottom moves up', { x: 100, y: 900, width: 50, height: 50 }, { width: 420, height: 600 }, { left: 166, top: H - 600 - 16 }],
    ['a card taller than the screen keeps its top in', { x: 100, y: 500, width: 50, height: 50 }, { width: 420, height: 1400 }, { left: 166, top: 16 }],
    ['neither side has room: kept inside', { x: 200, y: 100, width: 1600, height: 100 }, { width: 420, height: 300 }, { left: 16, top: 100 }],
  ];
  for (const [name, sel, size, expected] of cases) assert.deepEqual(placeCard(sel, W, H, size), expected, name);
  const keepCases = [
    [{ left: 1700, top: 900 }, { width: 420, height: 400 }, { left: W - 436, top: H - 416 }],
    [{ left: -50, top: -10 }, { width: 420, height: 400 }, { left: 16, top: 16 }],
    [{ left: 300, top: 200 }, { width: 420, height: 400 }, { left: 300, top: 200 }],
  ];
  for (const [at, size, expected] of keepCases) assert.deepEqual(keepOnScreen(at, W, H, size), expected, JSON.stringify(at));
});

test('a stroke within a 16 px square is a click: nothing is selected or sent', () => {
  const square = (size, at = 100) => [[at, at], [at + size, at], [at + size, at + size], [at, at + size], [at + 1, at + 1]]
    .map(([x, y]) => ({ x, y }));
  const line = (dx, dy) => Array.from({ length: 6 }, (_, i) => ({ x: 100 + (i * dx) / 5, y: 100 + (i * dy) / 5 }));
  const cases = [
    ['a 6x6 scribble', square(6), true],
    ['just under the minimum', square(MIN_STROKE_EXTENT - 1), true],
    ['at the minimum', square(MIN_STROKE_EXTENT), false],
    ['a long thin highlight of a line of text', line(300, 4), false],
    ['a short line', line(10, 10), true],
    ['too few points', square(200).slice(0, 4), true],
    ['nothing', [], true],
  ];
  for (const [name, points, click] of cases) assert.equal(strokeIsClick(points), click, name);
  // The highlight brush would make a selection of a scribble: the click test comes first.
  assert.notEqual(strokeToSelection(square(6), 'highlight', W, H), null);
});

test('every language carries the card texts, with their markers kept', () => {
  const en = TABLES.en;
  const cardKeys = Object.keys(en).filter((k) => k.startsWith('card_'));
  assert.ok(cardKeys.length >= 30);
  for (const [code, table] of Object.entries(TABLES)) {
    for (const k of cardKeys) {
      assert.ok(typeof table[k] === 'string' && table[k].trim() !== '', `${code}.${k}`);
      const markers = (s) => (s.match(/\[\w+\]/g) ?? []).sort().join();
      assert.equal(markers(table[k]), markers(en[k]), `${code}.${k} keeps its markers`);
      if (code !== 'en' && !['card_title', 'card_copy_code'].includes(k)) {
        assert.notEqual(table[k], en[k], `${code}.${k} is translated`);
      }
    }
  }
});
