import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  Conversation, QUICK_ACTIONS, quickQuestion, quickLabel, defaultTranslateTarget,
} from '../../pages/lib/conversation.js';
import { followUpsOf } from '../../pages/lib/stats.js';
import {
  localReady, withLocal, allKeysSaved, modelName, MODEL_SUGGESTIONS, localTestStatus, localSaveStatus,
} from '../../pages/lib/keys.js';
import { TABLES } from '../../pages/i18n/index.js';
import { createCatalogue } from '../../pages/lib/i18n.js';

const capture = { base64_image: 'iVBORw0KGgo=' };
const win = { app_name: 'Figma', title: 'Design' };

test('the first turn is the single question of today, without a conversation member', () => {
  const c = new Conversation();
  const first = c.start();
  const req = c.request(first, capture, win, 'French');
  assert.deepEqual(Object.keys(req), ['base64_image', 'app_name', 'window_title', 'user_question', 'language']);
  assert.equal(req.user_question, null);
});

test('follow-ups carry the earlier completed turns in order and their own question', () => {
  const c = new Conversation();
  const first = c.start();
  assert.equal(c.ask('Too early?'), 'queued'); // asked while the first answer streams
  assert.equal(c.ask('Another'), null); // only one question waits
  const second = c.finish(first, 'First answer.');
  assert.equal(second.question, 'Too early?');
  assert.deepEqual(c.request(second, capture, win, '').conversation, [{ question: null, answer: 'First answer.' }]);
  assert.equal(c.request(second, capture, win, '').user_question, 'Too early?');
  assert.equal(c.request(second, capture, win, '').language, null);

  c.finish(second, '', true); // a failed follow-up is left out
  const third = c.ask('  Extract text  ');
  assert.equal(third.question, 'Extract text');
  c.finish(third, 'Text.');
  const fourth = c.ask('More');
  assert.deepEqual(c.request(fourth, capture, win, 'German'), {
    base64_image: 'iVBORw0KGgo=', app_name: 'Figma', window_title: 'Design', user_question: 'More', language: 'German',
    conversation: [{ question: null, answer: 'First answer.' }, { question: 'Extract text', answer: 'Text.' }],
  });
  assert.deepEqual(Conversation.followUp(third), { question: 'Extract text', answer: 'Text.' });
});

test('a question that waited for a failed first answer is sent on its own, never dropped', () => {
  const c = new Conversation();
  const first = c.start();
  assert.equal(c.ask('   '), null);
  assert.equal(c.waiting, null);
  assert.equal(c.ask('What is this?'), 'queued');
  assert.equal(c.waiting, 'What is this?');
  const sent = c.finish(first, '', true);
  assert.equal(sent.question, 'What is this?');
  assert.equal(c.waiting, null);
  assert.deepEqual(c.request(sent, capture, win, ''), {
    base64_image: 'iVBORw0KGgo=', app_name: 'Figma', window_title: 'Design', user_question: 'What is this?', language: null,
  });
  // Its answer is one to follow up on.
  c.finish(sent, 'A chart.');
  const next = c.ask('Why?');
  assert.deepEqual(c.request(next, capture, win, '').conversation, [{ question: 'What is this?', answer: 'A chart.' }]);
});

test('after a failed first answer a question goes on its own, about the selection', () => {
  const c = new Conversation();
  const first = c.start();
  assert.equal(c.finish(first, '', true), null);
  assert.equal(c.ready, true);
  const later = c.ask('Later');
  assert.equal(later.question, 'Later');
  assert.deepEqual(c.request(later, capture, win, ''), {
    base64_image: 'iVBORw0KGgo=', app_name: 'Figma', window_title: 'Design', user_question: 'Later', language: null,
  });
});

test('a failed turn is sent again as it was asked, and only a failed one while nothing streams', () => {
  const c = new Conversation();
  const first = c.start();
  assert.equal(c.retry(first), null, 'still streaming');
  c.finish(first, '', true);
  assert.equal(c.retry(first), first);
  assert.equal(first.state, 'streaming');
  assert.equal(c.retry(first), null, 'streams again');
  c.finish(first, 'The answer.');
  assert.equal(c.retry(first), null, 'done');
  const next = c.ask('Why?', 'Why');
  c.finish(next, '', true);
  assert.equal(c.retry(next), next);
  assert.deepEqual(c.request(next, capture, win, '').conversation, [{ question: null, answer: 'The answer.' }]);
  assert.equal(c.request(next, capture, win, '').user_question, 'Why?');
});

test("a turn's bubble shows its label; the request and the history keep the question", () => {
  const c = new Conversation();
  const first = c.start();
  assert.equal(c.ask('Extract all the text verbatim.', 'Extract text'), 'queued');
  assert.equal(c.waiting, 'Extract all the text verbatim.');
  assert.equal(c.waitingLabel, 'Extract text');
  const sent = c.finish(first, 'A form.');
  assert.equal(sent.label, 'Extract text');
  assert.equal(c.request(sent, capture, win, '').user_question, 'Extract all the text verbatim.');
  assert.deepEqual(Conversation.followUp(sent), { question: 'Extract all the text verbatim.', answer: '' });
  c.finish(sent, 'Name: Ada');
  assert.equal(c.ask('Typed', '').label, 'Typed');
});

test('quick actions ask their preset question in the interface language', () => {
  const catalogue = createCatalogue(TABLES);
  const t = (k) => catalogue.t(k);
  const byId = Object.fromEntries(QUICK_ACTIONS.map((a) => [a.id, a]));
  assert.deepEqual(QUICK_ACTIONS.map((a) => t(a.label)), ['Extract text', 'Translate', 'Explain more simply']);
  assert.match(quickQuestion(byId.extract, t, '', 'English'), /verbatim, as plain text/);
  // Into the answer language, or the interface language when none is set.
  assert.equal(quickQuestion(byId.translate, t, 'Japanese', 'French'), 'Translate the text in the selection into this language: Japanese');
  assert.equal(quickQuestion(byId.translate, t, '', 'French'), 'Translate the text in the selection into this language: French');
  catalogue.switchLanguage('German');
  assert.equal(t('quick_simpler'), 'Einfacher erklären');
  assert.equal(quickQuestion(byId.translate, t, '', 'German'), 'Übersetze den Text der Auswahl in diese Sprache: German');
});

test('Translate offers the response language, else English; its label names the target', () => {
  const catalogue = createCatalogue(TABLES);
  const t = (k) => catalogue.t(k);
  const byId = Object.fromEntries(QUICK_ACTIONS.map((a) => [a.id, a]));
  const cases = [['German', 'German'], ['Japanese', 'Japanese'], ['', 'English'], [null, 'English']];
  for (const [response, target] of cases) assert.equal(defaultTranslateTarget(response), target, String(response));
  assert.equal(quickLabel(byId.translate, t, 'German'), 'Translate · German');
  assert.equal(quickLabel(byId.extract, t, 'German'), 'Extract text');
  assert.equal(quickLabel(byId.simpler, t), 'Explain more simply');
});

test('every language carries the new texts', () => {
  const keys = ['ask_placeholder', 'follow_up_placeholder', 'quick_extract', 'quick_translate', 'quick_simpler',
    'quick_extract_question', 'quick_translate_question', 'quick_simpler_question', 'local_label', 'local_test_btn',
    'local_only_label', 'models_label', 'question_waiting', 'local_no_models', 'local_model_missing'];
  for (const [code, table] of Object.entries(TABLES)) {
    for (const k of keys) assert.ok(typeof table[k] === 'string' && table[k].trim() !== '', `${code}.${k}`);
  }
});

test('history entries show their follow-ups; older entries have none', () => {
  assert.deepEqual(followUpsOf({ result_text: 'x' }), []);
  assert.deepEqual(followUpsOf({ follow_ups: 'odd' }), []);
  assert.deepEqual(followUpsOf({ follow_ups: [{ question: 'Q', answer: 'A' }, { question: null, answer: 'B' }, { answer: 3 }] }),
    [{ question: 'Q', answer: 'A' }, { question: '', answer: 'B' }]);
});

test('the local server counts as a held key once address and model are set, and comes last', () => {
  assert.equal(localReady({ url: 'http://127.0.0.1:11434', model: 'llava' }), true);
  assert.equal(localReady({ url: 'http://127.0.0.1:11434', model: ' ' }), false);
  assert.equal(localReady({ url: '', model: 'llava' }), false);
  assert.equal(localReady(null), false);
  assert.deepEqual(withLocal(['local', 'claude'], true), ['claude', 'local']);
  assert.deepEqual(withLocal(['claude', 'local'], false), ['claude']);
  assert.equal(allKeysSaved(['claude', 'openai', 'gemini', 'local']), false);
  assert.equal(allKeysSaved(['claude', 'openai', 'gemini', 'aiand']), true);
  assert.equal(modelName('local'), 'Local model');
  assert.equal(MODEL_SUGGESTIONS.gemini[0], 'gemini-2.0-flash');
});

test('a server that lists no model, and a saved address without a model, are said so, not shown as success', () => {
  const cases = [
    [['llava:13b', 'qwen2.5vl'], { key: 'local_models_found', count: 2, kind: 'ok' }],
    [[], { key: 'local_no_models', count: 0, kind: 'failed' }],
    [null, { key: 'local_no_models', count: 0, kind: 'failed' }],
  ];
  for (const [models, expected] of cases) assert.deepEqual(localTestStatus(models), expected, JSON.stringify(models));
  const saves = [
    [{ url: 'http://127.0.0.1:11434', model: 'llava' }, { key: 'local_saved', kind: 'ok' }],
    [{ url: 'http://127.0.0.1:11434', model: '' }, { key: 'local_model_missing', kind: 'failed' }],
    [{ url: '', model: '' }, { key: 'local_saved', kind: 'ok' }], // the local model switched off
    [{ url: '', model: 'llava' }, { key: 'local_saved', kind: 'ok' }],
  ];
  for (const [settings, expected] of saves) assert.deepEqual(localSaveStatus(settings), expected, JSON.stringify(settings));
  const en = createCatalogue(TABLES);
  assert.match(en.t('local_no_models'), /lists no model/);
});
