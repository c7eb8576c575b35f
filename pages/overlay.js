// The overlay page: frozen display picture, freehand selection, streamed answer card. This module
// starts it and wires the keyboard; pages/overlay/ holds its parts.
import { invoke, closeCurrentWindow, onWindowOpened, listen } from './bridge.js';
import { catalogue } from './i18n.js';
import { screenOrigin } from './lib/overlay_state.js';
import { els, page, ignore, quiet, span } from './overlay/context.js';
import { sizeCanvases, paintPath, dimOutside } from './overlay/canvases.js';
import { renderHint, showHint, updateCursor, applyDrawMode } from './overlay/hint.js';
import { wireAskField } from './overlay/ask_field.js';
import { ask } from './overlay/answers.js';
import { onStroke, takeOverStrokes } from './overlay/strokes.js';
import { dismissCard, wireCardActions } from './overlay/card_actions.js';

const { card, hint } = els;

wireAskField(ask);
listen('stroke', onStroke);
document.addEventListener('contextmenu', (e) => e.preventDefault());
wireCardActions();

// ---------- keyboard ----------
async function closeOverlay() {
  try {
    await closeCurrentWindow();
  } catch {
    quiet(invoke('close_overlay'));
  }
}
document.addEventListener('keydown', (e) => {
  if (e.key === 'Escape') {
    e.preventDefault();
    if (!els.translatePicker.hidden) els.translatePicker.hidden = true;
    else if (!card.hidden && page.state === 'result') dismissCard(false);
    else closeOverlay();
    return;
  }
  if ((e.key === 'd' || e.key === 'D') && page.state === 'idle') {
    invoke('toggle_debug_mode').then((flag) => { page.debug = !!flag; renderHint(); }, ignore);
  }
});

window.addEventListener('resize', () => {
  sizeCanvases();
  // Resizing a canvas clears it: paint the finished selection again while it is on screen.
  if ((page.state === 'analyzing' || page.state === 'result') && page.selection) {
    paintPath(page.points, true);
    dimOutside(page.selection);
  }
});

// ---------- start ----------
// Shows the frozen picture once the browser has decoded it, so the overlay never appears blank.
async function showPicture(base64) {
  const url = `data:image/png;base64,${base64}`;
  const img = new Image();
  img.src = url;
  try { await img.decode(); } catch { /* shown as soon as it is ready anyway */ }
  els.screenshotLayer.style.backgroundImage = `url("${url}")`;
}

// `opening.backdrop`: the window itself draws the frozen picture beneath the page;
// `opening.veiled`: already under the veil the dim layer would lay.
async function init(opening) {
  sizeCanvases();
  els.dimLayer.hidden = !!(opening.backdrop && opening.veiled);
  // Every start-up query at once: each is a round trip to the core.
  const fallback = (promise, value) => promise.catch(() => value);
  const [shot, win, origin, debug, language] = await Promise.all([
    opening.backdrop ? null : fallback(invoke('get_cached_screenshot'), null),
    fallback(invoke('get_cached_window_info'), null),
    invoke('get_overlay_screen_origin'),
    invoke('get_debug_mode'),
    fallback(invoke('get_language'), ''),
  ]);
  if (win) page.cachedWindow = win;
  hint.style.bottom = '16px';
  if (!opening.backdrop) {
    let picture = shot;
    if (!picture) {
      try { picture = await invoke('capture_screen', { crop: null }); } catch { picture = null; }
    }
    if (picture && picture.base64_image) await showPicture(picture.base64_image);
  }
  page.origin = screenOrigin(origin, page.origin);
  page.debug = !!debug;
  catalogue.switchLanguage(language ?? '');
  // Icon buttons are read by their tooltip, in the interface's language.
  for (const b of [els.copyBtn, els.closeBtn]) b.setAttribute('aria-label', b.title);
  page.state = 'idle';
  applyDrawMode();
  updateCursor();
  await invoke('show_overlay');
  showHint(true);
  await takeOverStrokes();
}

// The window may be built ahead and opened later: start when the shell says it has opened.
onWindowOpened((opening) => init(opening).catch(async (err) => {
  console.error('Init failed:', err);
  await quiet(invoke('show_overlay'));
  hint.replaceChildren(span('Failed to initialize. Press Esc to close.'));
  showHint(true);
  page.state = 'idle';
  updateCursor();
}));
