import { test } from 'node:test';
import assert from 'node:assert/strict';
import { answerState, readStreamEvent, typeNextToken, plainAnswer } from '../../pages/lib/answer_stream.js';

test('answerState starts empty', () => {
  const view = {};
  assert.deepEqual(answerState(3, view), {
    generation: 3, view, displayed: '', streamed: '', queue: [], timer: null,
    started: false, summaryShown: false, finished: false, summarize: true,
  });
  assert.equal(answerState(3, view, { summarize: false }).summarize, false, 'a later answer shows whole');
});

test('an extraction shows as it stands, without a fence round all of it', () => {
  const cases = [
    ['Name: Ada\nRole: Admin', 'Name: Ada\nRole: Admin'],
    ['```\nName: Ada\n  Role: Admin\n```', 'Name: Ada\n  Role: Admin'],
    ['```text\nline 1\nline 2\n```\n', 'line 1\nline 2'],
    ['\n\nkept  \n  indented\n\n', 'kept  \n  indented'],
    ['```a``` and ```b```', '```a``` and ```b```'],
    ['', ''],
  ];
  for (const [input, expected] of cases) assert.equal(plainAnswer(input), expected, JSON.stringify(input));
});

test('readStreamEvent: deltas, the end and errors, with defaults', () => {
  assert.deepEqual(readStreamEvent({ type: 'delta', text: 'Hi' }, ''), { type: 'delta', text: 'Hi' });
  assert.deepEqual(readStreamEvent({ type: 'delta' }, ''), { type: 'delta', text: '' });
  assert.deepEqual(readStreamEvent({ type: 'done', full_text: 'All' }, 'Al'), { type: 'done', full: 'All' });
  assert.deepEqual(readStreamEvent({ type: 'done' }, 'so far'), { type: 'done', full: 'so far' });
  assert.deepEqual(readStreamEvent({ type: 'error', message: 'boom' }, ''), { type: 'error', message: 'boom' });
  assert.deepEqual(readStreamEvent({ type: 'error' }, ''), { type: 'error', message: 'Unknown error' });
  assert.equal(readStreamEvent({ type: 'other' }, ''), null);
  assert.deepEqual(readStreamEvent({ type: 'answering', provider: 'claude', model: 'm', server: 's' }, ''),
    { type: 'answering', source: { provider: 'claude', model: 'm', server: 's' } });
  assert.equal(readStreamEvent({ type: 'answering' }, ''), null);
  assert.equal(readStreamEvent(null, ''), null);
  assert.equal(readStreamEvent('delta', ''), null);
});

test('typeNextToken types the queue and finds the first sentence', () => {
  const a = answerState(0, {});
  assert.equal(typeNextToken(a), null);
  a.queue.push('One', ' two', '. Three');
  assert.deepEqual(typeNextToken(a), { restart: true, displayed: 'One', summary: null });
  assert.deepEqual(typeNextToken(a), { restart: false, displayed: 'One two', summary: null });
  const last = typeNextToken(a);
  assert.equal(last.restart, false);
  assert.equal(last.displayed, 'One two. Three');
  assert.equal(a.queue.length, 0);
});
