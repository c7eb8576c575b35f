// The pages' catalogue instance (pages/i18n.js): texts in the interface language, whatever language
// a page names for the answers.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { JSDOM } from 'jsdom';
import { TABLES } from '../../pages/i18n/index.js';

const { window } = new JSDOM('<!doctype html><html><body><b data-i18n="btn_save">Save</b></body></html>');
globalThis.window = window;
globalThis.document = window.document;
const { catalogue, t } = await import('../../pages/i18n.js');
const label = () => window.document.querySelector('b').textContent;

test('the answers\' language named by a page leaves the texts in the interface language', () => {
  assert.equal(catalogue.useInterfaceLanguage('Japanese'), 'ja');
  assert.equal(label(), TABLES.ja.btn_save);
  for (const answers of ['French', 'Arabic', '']) {
    assert.equal(catalogue.switchLanguage(answers), 'ja', answers);
    assert.equal(t('btn_save'), TABLES.ja.btn_save);
  }
  assert.equal(window.document.documentElement.getAttribute('lang'), 'ja');
});

test('a choice made in another window is followed at once', () => {
  window.__vistrel.emit('interface-language-changed', 'Arabic');
  assert.equal(catalogue.code, 'ar');
  assert.equal(label(), TABLES.ar.btn_save);
  assert.equal(window.document.documentElement.getAttribute('dir'), 'rtl');
  window.__vistrel.emit('interface-language-changed', '');  // the system's; none here: English
  assert.equal(catalogue.code, 'en');
  assert.equal(label(), 'Save');
});
