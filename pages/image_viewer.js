// The capture viewer: shows the picture the main window handed to the core.
import { invoke } from './bridge.js';

async function show() {
  let data = null;
  try { data = await invoke('get_viewer_image'); } catch { return; }
  if (typeof data !== 'string' || data === '') return;
  const img = document.createElement('img');
  img.alt = '';
  img.src = `data:image/png;base64,${data}`;
  document.getElementById('stage').append(img);
}
show();
