import { test } from 'node:test';
import assert from 'node:assert/strict';
import { trimWhiteSpace } from '../../pages/lib/text.js';
import { validateKey } from '../../pages/lib/keys.js';

test('trimming removes every Unicode white space at both ends, and only there', () => {
  const cases = [
    ['  sk-ant-key \n', 'sk-ant-key'],
    ['\v\u00a0sk-ant-key\u2003\v', 'sk-ant-key'],
    ['\u0085nel\u0085', 'nel'],
    ['\u1680\u2000\u200a\u202f\u205f\u3000wide\u2028\u2029', 'wide'],
    ['inner  space', 'inner  space'],
    [' \t\r\n ', ''],
    ['', ''],
    [null, ''],
  ];
  for (const [input, out] of cases) assert.equal(trimWhiteSpace(input), out, JSON.stringify(input));
});

test('look-alikes that are not white space stay', () => {
  for (const input of ['\u200bzwsp\u200b', '\ufeffbom', '\u180emvs', '\u001cfs\u001f']) {
    assert.equal(trimWhiteSpace(input), input, JSON.stringify(input));
  }
});

test('a pasted key with Unicode white space around it is accepted', () => {
  const cases = [
    ['claude', '\u0085sk-ant-api03-abc\u0085'],
    ['openai', '\v\u00a0sk-proj-abc\u2003'],
    ['gemini', '\u3000AIza12345\u3000'],
  ];
  for (const [id, input] of cases) assert.equal(validateKey(id, input), true, `${id} ${JSON.stringify(input)}`);
  assert.equal(validateKey('gemini', '\u0085\u00a012345678\u2003'), false);
});
