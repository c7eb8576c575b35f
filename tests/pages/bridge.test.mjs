import { test } from 'node:test';
import assert from 'node:assert/strict';

// A stand-in for WebKit's reply-capable message handler.
const sent = [];
let reply = async () => ({ ok: null });
globalThis.window = {
  webkit: { messageHandlers: { vistrel: { postMessage: (msg) => { sent.push(msg); return reply(msg); } } } },
};
const { invoke, Channel, listen, closeCurrentWindow, openFileDialog, onWindowOpened } = await import('../../pages/bridge.js');

test('invoke posts the command and its arguments and resolves with the result', async () => {
  reply = async () => ({ ok: { signed_in: true, email: 'a@b.c' } });
  const result = await invoke('get_account_status');
  assert.deepEqual(result, { signed_in: true, email: 'a@b.c' });
  assert.deepEqual(sent.at(-1), { cmd: 'get_account_status', args: {} });

  reply = async () => ({ ok: null });
  assert.equal(await invoke('set_language', { language: 'French', skip: undefined }), null);
  assert.deepEqual(sent.at(-1), { cmd: 'set_language', args: { language: 'French' } });

  reply = async () => '{"ok":[1,2]}';
  assert.deepEqual(await invoke('get_overlay_screen_origin'), [1, 2]);
});

test('invoke rejects with the bare error text', async () => {
  const cases = [
    [async () => ({ error: 'Failed to save OpenAI key: denied' }), 'Failed to save OpenAI key: denied'],
    [async () => { throw new Error('handler refused'); }, 'handler refused'],
    [async () => { throw 'plain text'; }, 'plain text'],
  ];
  for (const [fn, text] of cases) {
    reply = fn;
    await assert.rejects(invoke('set_openai_key', { key: 'x' }), (err) => err === text);
  }
});

test('channels travel as ids and receive messages in order', async () => {
  const got = [];
  const ch = new Channel((m) => got.push(m));
  const other = new Channel(() => assert.fail('wrong channel'));
  reply = async () => ({ ok: null });
  await invoke('analyze_with_claude', { request: { app_name: 'A' }, onEvent: ch });
  assert.deepEqual(sent.at(-1).args, { request: { app_name: 'A' }, onEvent: { __channel__: ch.id } });
  assert.notEqual(ch.id, other.id);
  window.__vistrel.channel(ch.id, { type: 'delta', text: 'Hel' });
  window.__vistrel.channel(ch.id, { type: 'delta', text: 'lo' });
  window.__vistrel.channel(ch.id, '{"type":"done","full_text":"Hello"}');
  window.__vistrel.channel(9999, { type: 'delta', text: 'lost' });
  assert.deepEqual(got, [{ type: 'delta', text: 'Hel' }, { type: 'delta', text: 'lo' }, { type: 'done', full_text: 'Hello' }]);
  ch.close();
  window.__vistrel.channel(ch.id, { type: 'delta', text: 'after close' });
  assert.equal(got.length, 3);
});

test('broadcast events reach listeners until they unsubscribe', () => {
  const seen = [];
  const stop = listen('auth-changed', (p) => seen.push(p));
  listen('other', () => seen.push('other'));
  window.__vistrel.emit('auth-changed', null);
  window.__vistrel.emit('auth-changed');
  stop();
  window.__vistrel.emit('auth-changed', null);
  assert.deepEqual(seen, [null, null]);
});

test('a throwing handler does not break later deliveries', () => {
  const seen = [];
  listen('tick', () => { throw new Error('boom'); });
  listen('tick', (p) => seen.push(p));
  const orig = console.error;
  console.error = () => {};
  try { window.__vistrel.emit('tick', 1); } finally { console.error = orig; }
  assert.deepEqual(seen, [1]);
});

test('window close and file dialog go through the bridge', async () => {
  reply = async () => ({ error: 'not allowed' });
  await assert.rejects(closeCurrentWindow(), (e) => e === 'not allowed');
  reply = async () => ({ ok: '/home/u/doc.pdf' });
  assert.equal(await openFileDialog({ multiple: false }), '/home/u/doc.pdf');
  reply = async () => ({ ok: null });
  assert.equal(await openFileDialog({}), null);
});

test('the page tells the shell it listens for openings, and each opening reaches it once', () => {
  const seen = [];
  reply = async () => ({ ok: null });
  window.__vistrel.opened({ backdrop: true }); // before anyone listens: nobody to tell
  onWindowOpened((opening) => seen.push(opening));
  assert.deepEqual(sent.at(-1), { cmd: 'plugin:window|listening', args: {} });
  window.__vistrel.opened({ backdrop: true });
  window.__vistrel.opened(null);
  assert.deepEqual(seen, [{ backdrop: true }, {}]);
});
