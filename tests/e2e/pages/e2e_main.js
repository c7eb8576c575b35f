// A stand-in main page for one end-to-end case: it asks for a command that the main window may not
// call, and writes the shell's answer back through one it may call, where the test reads it from the
// data directory.
import { invoke } from './bridge.js';

invoke('get_cached_screenshot').then(
  () => invoke('set_shortcut', { shortcut: 'refusal-missing' }),
  (err) => invoke('set_shortcut', { shortcut: `refused: ${err}` }));
