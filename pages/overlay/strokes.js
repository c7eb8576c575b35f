// Drawing: the window takes each stroke and draws it from its first frame on; the page gets it
// finished, with every point, and decides what it selects.
import { invoke } from '../bridge.js';
import { strokeToSelection, strokePoints, strokeIsClick } from '../lib/selection.js';
import { strokeAction } from '../lib/overlay_state.js';
import { els, page, quiet } from './context.js';
import { clearCanvas, paintPath, dimOutside } from './canvases.js';
import { showHint, updateCursor, applyDrawMode } from './hint.js';
import { showCardWaiting } from './card_view.js';
import { runAnalysis } from './answers.js';

// Strokes are taken by the window itself (true) or the pointer is the page's (false).
export function strokesNative(native) {
  return quiet(invoke('plugin:stroke|native', { native, mode: page.mode }));
}

function cancelStroke() {
  clearCanvas(els.drawCanvas);
  page.state = 'idle';
  showHint(true);
  updateCursor();
  strokesNative(true);
}

function finishStroke(points) {
  page.points = strokePoints(points);
  // A click, or a scribble too small to mean a region, sends nothing: the overlay waits for a stroke.
  const sel = strokeIsClick(page.points) ? null
    : strokeToSelection(page.points, page.mode, window.innerWidth, window.innerHeight);
  if (!sel) { cancelStroke(); return; }
  showHint(false);
  page.selection = sel;
  page.state = 'analyzing';
  updateCursor();
  // The request goes out before anything is painted: the user waits for the answer, and the
  // window's own stroke is on screen meanwhile.
  runAnalysis(sel, () => {
    clearCanvas(els.drawCanvas);
    paintPath(page.points, true);
    showCardWaiting(sel);
    dimOutside(sel);
    // The window's own stroke goes once the page's is on screen.
    requestAnimationFrame(() => requestAnimationFrame(() => strokesNative(false)));
  });
}

function setMode(mode) {
  if (mode !== 'circle' && mode !== 'highlight') return;
  page.mode = mode;
  applyDrawMode();
}

export function onStroke(event) {
  const action = strokeAction(page.state, event);
  if (action === 'start') {
    page.state = 'drawing';
    showHint(false);
  } else if (action === 'finish') {
    finishStroke(event.points);
  } else if (action === 'mode') {
    setMode(event.mode);
    quiet(invoke('set_last_draw_mode', { mode: page.mode }));
  }
}

// What the window took while the page loaded: its draw mode, a stroke still drawn or one finished.
export async function takeOverStrokes() {
  const ready = await invoke('plugin:stroke|ready');
  if (!ready || typeof ready !== 'object') return;
  setMode(ready.mode);
  if (ready.switched) quiet(invoke('set_last_draw_mode', { mode: page.mode }));
  if (Array.isArray(ready.points) && ready.points.length > 0) finishStroke(ready.points);
  else if (ready.drawing) onStroke({ type: 'start' });
}
