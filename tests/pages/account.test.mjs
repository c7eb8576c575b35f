import { test } from 'node:test';
import assert from 'node:assert/strict';
import { signInOfferQuestion } from '../../pages/lib/account.js';
import { TABLES } from '../../pages/i18n/index.js';

const t = (key) => TABLES.en[key];

test('an unasked sign-in link is asked about with the account it would sign in', () => {
  const cases = [
    [{ email: 'mallory@evil.example' }, 'Sign in as mallory@evil.example?'],
    [{ email: '  ada@example.com ' }, 'Sign in as ada@example.com?'],
    [{ email: null }, 'Sign in with an account that shows no e-mail address?'],
    [{ email: '' }, 'Sign in with an account that shows no e-mail address?'],
    [{}, 'Sign in with an account that shows no e-mail address?'],
  ];
  for (const [offer, question] of cases) assert.equal(signInOfferQuestion(offer, t), question, JSON.stringify(offer));
});
