import { test } from 'node:test';
import assert from 'node:assert/strict';
import { LANGUAGE_OPTIONS, languageFromSystem } from '../../pages/lib/language.js';

test('the response language list', () => {
  assert.deepEqual(LANGUAGE_OPTIONS.map((o) => o.value), ['', 'English', 'French', 'Spanish', 'German', 'Italian',
    'Portuguese', 'Dutch', 'Polish', 'Russian', 'Japanese', 'Chinese', 'Korean', 'Arabic', 'Hindi', 'Turkish',
    'Swedish', 'Norwegian', 'Danish', 'Finnish']);
  assert.deepEqual(LANGUAGE_OPTIONS.slice(1, 4).map((o) => o.name), ['English', 'Français', 'Español']);
});

test('the system language is adopted by its primary subtag', () => {
  const cases = [
    ['fr-CA', 'French'], ['FR', 'French'], ['en-US', 'English'], ['zh-Hant-TW', 'Chinese'], ['pt-BR', 'Portuguese'],
    ['no', 'Norwegian'], ['nb-NO', ''], ['ja', 'Japanese'], ['uk-UA', ''], ['', ''], [undefined, ''],
  ];
  for (const [tag, value] of cases) assert.equal(languageFromSystem(tag), value, String(tag));
});
