// The main panel's notice that the desktop does not tell which application is under a selection
// (so the privacy list cannot see it), with GNOME Shell's extension's way to turn it on.
import { invoke } from './bridge.js';
import { t } from './i18n.js';
import { setI18n } from './ui.js';
import { windowSourceNotice } from './lib/window_source.js';

const $ = (id) => document.getElementById(id);

async function refresh() {
  let source = null;
  try { source = await invoke('get_window_source'); } catch { source = null; }
  const notice = windowSourceNotice(source);
  $('window-source-notice').hidden = !notice;
  if (!notice) return;
  setI18n($('window-source-desc'), notice.desc, t);
  $('window-source-error').hidden = true;
  $('window-source-enable').hidden = !notice.enable;
  $('window-source-command-row').hidden = !notice.command;
  $('window-source-command').textContent = notice.command ?? '';
}

async function enable() {
  const button = $('window-source-enable');
  button.disabled = true;
  try {
    await invoke('enable_window_source');
    await refresh();
  } catch (err) {
    const error = $('window-source-error');
    error.textContent = String(err?.message ?? err);
    error.hidden = false;
  } finally {
    button.disabled = false;
  }
}

export function initWindowSourceNotice() {
  $('window-source-enable').addEventListener('click', enable);
  // The user may turn the extension on elsewhere (the Extensions application) and come back.
  window.addEventListener('focus', refresh);
  refresh();
}
