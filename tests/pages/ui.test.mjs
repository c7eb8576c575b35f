import { test } from 'node:test';
import assert from 'node:assert/strict';
import { JSDOM } from 'jsdom';

const { window } = new JSDOM(`<!doctype html><body>
  <div class="modal" id="a"><button class="modal-close">✕</button></div>
  <div class="modal" id="b"><button class="modal-cancel">Cancel</button></div>
  <div class="modal" id="confirm-modal"><h3 id="confirm-title"></h3><p id="confirm-text"></p>
    <button class="modal-cancel" id="confirm-cancel">Cancel</button><button id="confirm-ok"></button></div>
</body>`);
globalThis.document = window.document;
const { setupModal, confirmDialog } = await import('../../pages/ui.js');
const $ = (id) => window.document.getElementById(id);
const escape = () => {
  const e = new window.KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true });
  window.document.body.dispatchEvent(e);
  return e.defaultPrevented;
};

test('Escape closes the modal opened last, then the one beneath, then does nothing', () => {
  const closed = [];
  const a = setupModal($('a'), () => closed.push('a'));
  const b = setupModal($('b'), () => closed.push('b'));
  a.open();
  b.open();
  assert.equal(escape(), true);
  assert.deepEqual([a.isOpen(), b.isOpen()], [true, false]);
  assert.equal(escape(), true);
  assert.deepEqual([a.isOpen(), b.isOpen()], [false, false]);
  assert.equal(escape(), false); // left to the page (a sub-view closes)
  assert.deepEqual(closed, ['b', 'a']);
  // Closed by its button, a modal is no longer the one Escape closes.
  a.open();
  b.open();
  $('b').querySelector('.modal-cancel').click();
  escape();
  assert.equal(a.isOpen(), false);
});

test('a confirmation answers true only on its OK button', async () => {
  const cases = [
    ['OK', () => $('confirm-ok').click(), true],
    ['Cancel', () => $('confirm-cancel').click(), false],
    ['Escape', () => escape(), false],
    ['backdrop', () => $('confirm-modal').dispatchEvent(new window.MouseEvent('mousedown', { bubbles: true })), false],
  ];
  for (const [name, act, expected] of cases) {
    const asked = confirmDialog({ title: 'Delete?', text: 'Entries: 2', ok: 'Delete all' });
    assert.equal($('confirm-title').textContent, 'Delete?');
    assert.equal($('confirm-ok').textContent, 'Delete all');
    assert.ok($('confirm-modal').classList.contains('open'), name);
    act();
    assert.equal(await asked, expected, name);
    assert.ok(!$('confirm-modal').classList.contains('open'), name);
  }
});

test('a second question drops the first as a no', async () => {
  const first = confirmDialog({ title: '1', text: '', ok: 'x' });
  const second = confirmDialog({ title: '2', text: '', ok: 'y' });
  assert.equal(await first, false);
  $('confirm-ok').click();
  assert.equal(await second, true);
});
