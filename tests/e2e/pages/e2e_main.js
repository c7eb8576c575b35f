// A main page for the end-to-end tests: every "auth-changed" it receives is written back through
// the bridge as the language preference, where the test reads it from the data directory.
import { invoke, listen } from './bridge.js';

let received = 0;
listen('auth-changed', (payload) => {
  received += 1;
  document.getElementById('count').textContent = String(received);
  invoke('set_language', { language: `auth-changed ${received} ${JSON.stringify(payload)}` });
});
// A command the main window may not call is refused by the shell.
invoke('get_cached_screenshot').then(
  () => invoke('set_shortcut', { shortcut: 'refusal-missing' }),
  (err) => invoke('set_shortcut', { shortcut: `refused: ${err}` }));
