import { test } from 'node:test';
import assert from 'node:assert/strict';
import { tokenize, firstSentence } from '../../pages/lib/typewriter.js';

test('tokenize splits words and single white-space characters', () => {
  const cases = [
    ['', []],
    ['Hello', ['Hello']],
    ['Hello world', ['Hello', ' ', 'world']],
    ['a  b', ['a', ' ', ' ', 'b']],
    [' lead\ttab\nline ', [' ', 'lead', '\t', 'tab', '\n', 'line', ' ']],
    ['**bold**, `code`.', ['**bold**,', ' ', '`code`.']],
    ['日本語 テキスト', ['日本語', ' ', 'テキスト']],
  ];
  for (const [input, expected] of cases) assert.deepEqual(tokenize(input), expected, JSON.stringify(input));
});

test('tokens joined give back the text', () => {
  const text = 'This is **Markdown**.\n\n- one\n- two  \tend';
  assert.equal(tokenize(text).join(''), text);
});

test('firstSentence finds the first sentence end within 300 characters', () => {
  const cases = [
    ['No end yet', null],
    ['Done.', 'Done.'],
    ['  Spaced out!  More text', 'Spaced out!'],
    ['Is it? Yes.', 'Is it?'],
    ['Pi is 3.14 today. Next', 'Pi is 3.14 today.'],
    ['Use e.g. this', null],
    ['Use e.g', null],
    ['Use e.', 'Use e.'],
    ['Use e', null],
    ['Ends with a mark.\nNew line', 'Ends with a mark.'],
    ['Version v1.2.3', null],
  ];
  for (const [input, expected] of cases) assert.equal(firstSentence(input), expected, JSON.stringify(input));
});

test('firstSentence knows the marks of other scripts, list numbers and abbreviations', () => {
  const cases = [
    ['これはボタンです。次に押します', 'これはボタンです。'],
    ['本当？はい', '本当？'],
    ['好的！然后', '好的！'],
    ['这是按钮。', '这是按钮。'],
    ['هل هذا زر؟ نعم', 'هل هذا زر؟'],
    ['یہ بٹن ہے۔ اگلا', 'یہ بٹن ہے۔'],
    ['यह एक बटन है। अगला', 'यह एक बटन है।'],
    ['1. Open the menu\n2. Choose Save. Then', '1. Open the menu\n2. Choose Save.'],
    ['  12. Twelfth step. More', '12. Twelfth step.'],
    ['Use a key, e.g. Enter. More', 'Use a key, e.g. Enter.'],
    ['That is, i.e. the same. More', 'That is, i.e. the same.'],
    ['Files, folders etc. are listed. More', 'Files, folders etc. are listed.'],
    ['Zum Beispiel z. B. ein Knopf. Mehr', 'Zum Beispiel z. B. ein Knopf.'],
    ['Ask Dr. Smith today. More', 'Ask Dr. Smith today.'],
    ['There are 3 items. More', 'There are 3 items.'],
    ['1.', null],
  ];
  for (const [input, expected] of cases) assert.equal(firstSentence(input), expected, JSON.stringify(input));
});

test('firstSentence looks only at the first 300 characters', () => {
  const long = 'a'.repeat(299) + '. after';
  assert.equal(firstSentence(long), 'a'.repeat(299) + '.');
  const cut = 'a'.repeat(300) + '. after';
  assert.equal(firstSentence(cut), null);
  const atBoundary = 'b'.repeat(299) + '.' + 'x';
  // The window ends on the mark: it counts as a sentence end.
  assert.equal(firstSentence(atBoundary), 'b'.repeat(299) + '.');
});
