// The capture viewer: shows the picture the main window handed to the core (the one clicked last:
// an open viewer is told when another one is handed over), and copies or saves it.
import { invoke, listen } from './bridge.js';
import { loadInterfaceLanguage, t } from './i18n.js';

const $ = (id) => document.getElementById(id);
let picture = null; // the picture shown, base64 PNG

// The line beside the buttons: a text of the catalogue with what it names, or the core's own error.
function status(text, failed = false) {
  $('viewer-status').textContent = text;
  $('viewer-status').className = failed ? 'failed' : '';
}

async function show() {
  let data = null;
  try { data = await invoke('get_viewer_image'); } catch { return; }
  if (typeof data !== 'string' || data === '' || data === picture) return;
  picture = data;
  const img = document.createElement('img');
  img.alt = '';
  img.src = `data:image/png;base64,${data}`;
  $('stage').replaceChildren(img);
  $('viewer-copy').disabled = false;
  $('viewer-save').disabled = false;
  status('');
}

async function copyPicture() {
  try {
    const bytes = Uint8Array.from(atob(picture), (c) => c.charCodeAt(0));
    const blob = new Blob([bytes], { type: 'image/png' });
    await navigator.clipboard.write([new ClipboardItem({ 'image/png': blob })]);
    status(t('viewer_copied'));
  } catch (err) {
    status(`${t('viewer_copy_failed')} ${String(err?.message ?? err)}`, true);
  }
}

// The name offered in the save dialog: the moment it is saved, so that two saves do not collide.
function suggestedName() {
  const stamp = new Date().toISOString().slice(0, 19).replace('T', ' ').replace(/:/g, '.');
  return `Vistrel capture ${stamp}.png`;
}

async function savePicture() {
  let path = null;
  try { path = await invoke('plugin:dialog|save', { options: { name: suggestedName() } }); } catch (err) {
    status(String(err), true);
    return;
  }
  if (typeof path !== 'string' || path === '') return; // cancelled
  try {
    await invoke('save_viewer_image', { path });
    status(`${t('viewer_saved')} ${path}`);
  } catch (err) {
    status(String(err), true); // names the picture and the reason
  }
}

$('viewer-copy').addEventListener('click', copyPicture);
$('viewer-save').addEventListener('click', savePicture);
listen('viewer-image-changed', () => { show(); });
loadInterfaceLanguage();
show();
