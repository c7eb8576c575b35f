import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Marked } from 'marked';
import {
  computeStats, previewText, formatEntryDate, countLabel, formatStats, formatCount, markdownPlainText, quickActionLabel,
} from '../../pages/lib/stats.js';
import { TABLES } from '../../pages/i18n/index.js';

const HOUR = 3_600_000;
const DAY = 24 * HOUR;
const at = (ms) => ({ timestamp: new Date(ms).toISOString() });

test('average per day counts the span from the earliest entry, at least one day', () => {
  const now = new Date(2025, 5, 10, 12, 0, 0);
  const t = now.getTime();
  const cases = [
    ['no entries', [], '0'],
    ['3 within 12 hours', [at(t - 1 * HOUR), at(t - 6 * HOUR), at(t - 12 * HOUR)], '3.0'],
    ['10 over 4.5 days', Array.from({ length: 10 }, (_, i) => at(t - (i * 4.5 * DAY) / 9)), '2.2'],
    ['1 a week ago', [at(t - 7 * DAY)], '0.1'],
    ['2 exactly two days', [at(t), at(t - 2 * DAY)], '1.0'],
  ];
  for (const [name, entries, avg] of cases) {
    const s = computeStats(entries, now);
    assert.equal(formatStats(s, 'en').avg, avg, name);
    assert.equal(s.total, entries.length, name);
  }
});

test('today counts the local calendar day only', () => {
  const now = new Date(2025, 5, 10, 0, 30, 0);
  const entries = [
    { timestamp: new Date(2025, 5, 9, 23, 59, 0).toISOString() }, // yesterday 23:59
    { timestamp: new Date(2025, 5, 10, 0, 0, 5).toISOString() },
    { timestamp: new Date(2025, 5, 10, 0, 29, 0).toISOString() },
    { timestamp: 'not a date' },
  ];
  const s = computeStats(entries, now);
  assert.equal(s.today, 2);
  assert.equal(s.total, 4);
});

test('preview, count labels and dates', () => {
  assert.equal(previewText('line one\nline two'), 'line one line two');
  assert.equal(previewText('x'.repeat(150)).length, 100);
  assert.equal(previewText('a\n'.repeat(60)), 'a '.repeat(50));
  assert.equal(previewText(undefined), '');
  const labels = [['View History', 0, 'View History'], ['View History', 12, 'View History (12)'], ['Gérer les clés API', 1, 'Gérer les clés API (1)']];
  for (const [label, n, expected] of labels) assert.equal(countLabel(label, n), expected);
  const ts = new Date(2025, 2, 1, 9, 5).toISOString();
  assert.match(formatEntryDate(ts, 'en'), /^Mar 1 \d\d:05/);
  assert.match(formatEntryDate(ts, 'fr'), /^1 mars 09:05$/);
  assert.match(formatEntryDate(ts, 'de'), /^1\. März 09:05$/);
  assert.equal(formatEntryDate('garbage', 'en'), 'garbage');
});

test('statistics and counts follow the number format of the UI language', () => {
  const stats = { total: 1234, today: 2, avg: 2.04 };
  const cases = [
    ['en', { total: '1,234', today: '2', avg: '2.0' }],
    ['de', { total: '1.234', today: '2', avg: '2,0' }],
    ['fr', { total: '1\u202f234', today: '2', avg: '2,0' }],
    ['no-such-code-at-all-x', { total: '1,234', today: '2', avg: '2.0' }],
  ];
  for (const [code, expected] of cases) assert.deepEqual(formatStats(stats, code), expected, code);
  assert.equal(formatStats({ total: 0, today: 0, avg: 0 }, 'de').avg, '0');
  assert.equal(formatCount(12, 'en'), '12');
  assert.equal(formatCount(1234, 'de'), '1.234');
});

test('previews read Markdown as its words', () => {
  const lexer = (text) => new Marked().lexer(text);
  const cases = [
    ['## Title\n\n**Bold** and `code` with a [link](https://example.com).', 'Title Bold and code with a link.'],
    ['- one\n- *two*\n\n1. three', 'one two three'],
    ['```js\nlet a = 1;\n```\nafter', 'let a = 1; after'],
    ['> quoted\n\n---\n\nplain', 'quoted plain'],
    ['| A | B |\n|---|---|\n| 1 | 2 |', 'A B 1 2'],
    ['5 &lt; 6 & <b>raw</b>', '5 < 6 & <b>raw</b>'],
    ['line one\nline two', 'line one line two'],
    ['', ''],
  ];
  for (const [markdown, expected] of cases) assert.equal(markdownPlainText(markdown, lexer), expected, markdown);
  assert.equal(previewText(markdownPlainText('# H\n\n' + 'w '.repeat(80), lexer)).length, 100);
});

test('the question of a quick action is known in every language, a typed one is not', () => {
  const cases = [
    [TABLES.en.quick_extract_question, 'quick_extract'],
    [TABLES.ja.quick_simpler_question, 'quick_simpler'],
    [`${TABLES.ar.quick_translate_question} Japanese`, 'quick_translate'],
    [`${TABLES.de.quick_translate_question} `, 'quick_translate'],
    [TABLES.en.quick_translate_question.slice(0, -1), null],
    ['What is this?', null],
    [null, null],
    ['', null],
  ];
  for (const [question, expected] of cases) assert.equal(quickActionLabel(question, TABLES), expected, question);
});
