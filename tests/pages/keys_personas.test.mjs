import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  PROVIDERS, validateKey, keyProblem, canSaveKey, providersOfKeyForm, unsavedProviders, modelName, isStoredKey, localAddressNotice,
} from '../../pages/lib/keys.js';
import { TABLES } from '../../pages/i18n/index.js';
import {
  matchText, parseMatch, matchValue, canSavePersona, documentName, uuidV4, buildPersona,
  modelChoices, providerKeyMissing,
} from '../../pages/lib/personas.js';
import { randomFillSync } from 'node:crypto';

test('provider table order, labels and commands', () => {
  assert.deepEqual(PROVIDERS.map((p) => [p.id, p.label, p.getCmd, p.setCmd, p.deleteCmd]), [
    ['claude', 'Claude (Anthropic)', 'get_api_key', 'set_api_key', 'delete_api_key'],
    ['openai', 'GPT (OpenAI)', 'get_openai_key', 'set_openai_key', 'delete_openai_key'],
    ['gemini', 'Gemini (Google)', 'get_gemini_key', 'set_gemini_key', 'delete_gemini_key'],
    ['aiand', 'Gemma (ai&)', 'get_aiand_key', 'set_aiand_key', 'delete_aiand_key'],
  ]);
  for (const p of PROVIDERS) assert.ok(p.placeholder.endsWith('...'), p.id);
});

test('key validation', () => {
  const cases = [
    ['claude', 'sk-ant-api03-abc', true],
    ['claude', '  sk-ant-api03-abc  ', true],
    ['claude', 'sk-proj-abc', false],
    ['claude', '', false],
    ['openai', 'sk-proj-abc', true],
    ['openai', 'pk-abc', false],
    ['aiand', 'sk-abc', true],
    ['aiand', 'abc', false],
    ['gemini', '12345678', false],
    ['gemini', '123456789', true],
    ['gemini', '   12345678   ', false],
    ['nobody', 'sk-abc', false],
  ];
  for (const [id, input, ok] of cases) assert.equal(validateKey(id, input), ok, `${id} ${JSON.stringify(input)}`);
});

test('only unsaved providers are offered, in table order', () => {
  assert.deepEqual(unsavedProviders([]).map((p) => p.id), ['claude', 'openai', 'gemini', 'aiand']);
  assert.deepEqual(unsavedProviders(['gemini', 'claude']).map((p) => p.id), ['openai', 'aiand']);
  assert.deepEqual(unsavedProviders(['claude', 'openai', 'gemini', 'aiand']), []);
  assert.equal(modelName('openai'), 'GPT-4o (OpenAI)');
  assert.equal(modelName('mistral'), 'mistral');
  assert.equal(isStoredKey(''), false);
  assert.equal(isStoredKey(null), false);
  assert.equal(isStoredKey('sk-x'), true);
});

test('persona match texts and modal fields', () => {
  const cases = [
    ['browser:notion', 'browser: notion', { type: 'browser', app: '', website: 'notion' }],
    ['figma', 'app: figma', { type: 'app', app: 'figma', website: '' }],
    ['', 'app: ', { type: 'app', app: '', website: '' }],
    [undefined, 'app: ', { type: 'app', app: '', website: '' }],
  ];
  for (const [stored, text, fields] of cases) {
    assert.equal(matchText(stored), text);
    assert.deepEqual(parseMatch(stored), fields);
  }
  assert.equal(matchValue('browser', 'ignored', '  Notion '), 'notion');
  assert.equal(matchValue('app', ' Figma ', 'ignored'), 'figma');
  assert.equal(canSavePersona(' ', 'app', 'figma', ''), false);
  assert.equal(canSavePersona('Coach', 'app', '   ', 'notion'), false);
  assert.equal(canSavePersona('Coach', 'browser', '', 'notion'), true);
  assert.equal(documentName('/home/me/docs/guide.pdf'), 'guide.pdf');
  assert.equal(documentName('notes.md'), 'notes.md');
});

test('a website persona is stored lower-cased with its prefix, and reopens the same', () => {
  const now = new Date(Date.UTC(2025, 0, 2, 3, 4, 5, 6));
  const p = buildPersona({
    id: 'abc', name: '  Notion coach ', type: 'browser', appField: 'leftover', websiteField: '  Notion  ',
    description: '  Be brief. ', documents: [{ name: 'a.md', text: 'hello', extra: 1 }], model: 'claude', now,
  });
  assert.deepEqual(p, {
    id: 'abc', app_name_match: 'browser:notion', display_name: 'Notion coach', persona_directive: 'Be brief.',
    documents: [{ name: 'a.md', text: 'hello' }], model: 'claude', created_at: '2025-01-02T03:04:05.006Z',
  });
  assert.deepEqual(Object.keys(p), ['id', 'app_name_match', 'display_name', 'persona_directive', 'documents', 'model', 'created_at']);
  assert.equal(parseMatch(p.app_name_match).website, 'notion');
  const app = buildPersona({ id: 'x', name: 'n', type: 'app', appField: ' Figma', websiteField: '', description: '', documents: [], model: '', now });
  assert.equal(app.app_name_match, 'figma');
  assert.equal(app.model, '');
});

test('uuidV4 gives distinct version-4 ids', () => {
  const seen = new Set();
  for (let i = 0; i < 50; i++) {
    const id = uuidV4((b) => randomFillSync(b));
    assert.match(id, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    seen.add(id);
  }
  assert.equal(seen.size, 50);
  assert.equal(uuidV4((b) => b.fill(0xff)), 'ffffffff-ffff-4fff-bfff-ffffffffffff');
});

test('the AI selector keeps a persona\'s provider, saved key or not', () => {
  const entry = (value, keyMissing = false) => ({ value, keyMissing });
  const cases = [
    // saved keys, stored model -> entries, selected
    [['openai', 'gemini'], 'claude', [entry('claude', true), entry('openai'), entry('gemini')], 'claude'],
    [['openai', 'gemini'], 'gemini', [entry('openai'), entry('gemini')], 'gemini'],
    [['openai', 'gemini'], '', [entry('openai'), entry('gemini')], 'openai'],
    [['openai'], undefined, [entry('openai')], 'openai'],
    [[], 'claude', [entry('claude', true)], 'claude'],
    [[], '', [entry('')], ''],
    [[], undefined, [entry('')], ''],
  ];
  for (const [saved, model, options, selected] of cases) {
    assert.deepEqual(modelChoices(saved, model), { options, selected }, `${saved} ${model}`);
  }
});

test('a provider\'s key is missing only for a provider that is not saved', () => {
  assert.equal(providerKeyMissing('claude', ['openai']), true);
  assert.equal(providerKeyMissing('openai', ['openai']), false);
  assert.equal(providerKeyMissing('', []), false);
  assert.equal(providerKeyMissing(undefined, []), false);
});

test('saving an untouched persona whose key was removed stores its own provider', () => {
  const { selected } = modelChoices(['openai', 'gemini'], 'claude');
  const p = buildPersona({
    id: 'p1', name: 'Coach', type: 'app', appField: 'figma', websiteField: '', description: '',
    documents: [], model: selected, now: new Date(0),
  });
  assert.equal(p.model, 'claude');
});

test('the local server address is flagged when it is not this computer', () => {
  const cases = [
    ['http://127.0.0.1:11434', null],
    ['  http://localhost:8080/v1 ', null],
    ['http://LOCALHOST.:8080', null],
    ['http://ollama.localhost:1', null],
    ['http://[::1]:1234', null],
    ['http://2130706433:11434', null], // 127.0.0.1 written as one number
    ['http://127.9.9.9', null],
    ['http://192.168.1.20:11434', 'local_remote_http'],
    ['http://gpu-box:8080', 'local_remote_http'],
    ['http://localhost.example.com', 'local_remote_http'],
    ['https://models.example.com', 'local_remote_https'],
    ['', null],
    ['localhost:11434', null],
    ['ftp://192.168.1.2', null],
  ];
  for (const [url, notice] of cases) assert.equal(localAddressNotice(url), notice, url);
  for (const key of ['local_remote_http', 'local_remote_https', 'local_key_remove']) assert.ok(TABLES.en[key], key);
});

test('a key of another provider\'s form says whose it looks like', () => {
  const cases = [
    ['claude', 'sk-proj-abc123', { key: 'key_other_provider', detail: 'GPT (OpenAI), Gemma (ai&)' }],
    ['claude', 'AIzaSyAbc123456', { key: 'key_other_provider', detail: 'Gemini (Google)' }],
    ['openai', '  sk-ant-api03-xyz ', { key: 'key_other_provider', detail: 'Claude (Anthropic)' }],
    ['gemini', 'sk-ant-api03-xyz', { key: 'key_other_provider', detail: 'Claude (Anthropic)' }],
    ['aiand', 'AIzaSyAbc123456', { key: 'key_other_provider', detail: 'Gemini (Google)' }],
    ['claude', 'hello-world', { key: 'key_expected_prefix', detail: 'sk-ant-...' }],
    ['openai', 'abc', { key: 'key_expected_prefix', detail: 'sk-...' }],
    ['gemini', 'short', { key: 'key_expected_prefix', detail: 'AIza...' }],
    ['claude', 'sk-ant-api03-xyz', null],
    ['aiand', 'sk-abc', null],
    ['gemini', 'AIzaSyAbc123456', null],
    ['gemini', 'a-long-unprefixed-key', null],
    ['claude', '   ', null],
    ['nobody', 'sk-ant-x', null],
  ];
  for (const [id, input, expected] of cases) assert.deepEqual(keyProblem(id, input), expected, `${id} ${input}`);
  // Save is offered exactly when no problem is named for a typed key.
  for (const [id, input, expected] of cases) {
    assert.equal(canSaveKey(id, input), expected === null && input.trim() !== '' && id !== 'nobody', `${id} ${input}`);
  }
  assert.deepEqual(providersOfKeyForm('sk-ant-1'), ['claude']);
  assert.deepEqual(providersOfKeyForm('plain'), []);
});
