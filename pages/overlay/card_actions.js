// What the user does with the card: drag it, copy the answer, see more, close it, follow a link.
import { invoke } from '../bridge.js';
import { opensInBrowser } from '../lib/overlay_state.js';
import { els, page, firstView, quiet } from './context.js';
import { clearCanvas } from './canvases.js';
import { showHint, updateCursor, applyDrawMode } from './hint.js';
import { showAsk } from './ask_field.js';
import { resetView, showDetail } from './card_view.js';
import { stopTyping } from './answers.js';
import { strokesNative } from './strokes.js';

const COPIED_MS = 1500;

const { card, cardTurns, askForm, askInput, copyBtn, closeBtn, moreBtn } = els;

// Takes the card away and readies the page for the next stroke.
export function dismissCard(resetMode) {
  if (page.analysis) {
    stopTyping(page.analysis);
    for (const f of page.analysis.followUps) stopTyping(f);
  }
  page.analysis = null;
  page.conversation = null;
  page.generation++;
  card.hidden = true;
  card.classList.remove('dragging');
  resetView(firstView, '');
  cardTurns.replaceChildren();
  cardTurns.hidden = true;
  askInput.value = '';
  showAsk(false);
  page.fullText = '';
  page.selection = null;
  clearCanvas(els.highlightCanvas);
  clearCanvas(els.drawCanvas);
  page.state = 'idle';
  if (resetMode) page.mode = 'circle'; // the window's own strokes follow (strokesNative below)
  applyDrawMode();
  showHint(true);
  updateCursor();
  strokesNative(true);
  quiet(invoke('set_cursor_hidden', { hidden: true }));
}

function wireDragging() {
  const cardButtons = [copyBtn, closeBtn, moreBtn];
  let drag = null;
  card.addEventListener('mousedown', (e) => {
    if (cardButtons.some((b) => b.contains(e.target))) return;
    // The question field, the quick actions and the follow-ups' buttons keep their own presses.
    if (askForm.contains(e.target) || (e.target.closest && e.target.closest('.more-btn'))) return;
    if (e.target.closest && e.target.closest('a[href]')) return;
    e.preventDefault();
    drag = {
      x: e.clientX, y: e.clientY,
      left: parseInt(card.style.left, 10) || 0,
      top: parseInt(card.style.top, 10) || 0,
    };
    card.classList.add('dragging');
  });
  document.addEventListener('mousemove', (e) => {
    if (!drag) return;
    card.style.left = `${drag.left + (e.clientX - drag.x)}px`;
    card.style.top = `${drag.top + (e.clientY - drag.y)}px`;
  });
  document.addEventListener('mouseup', () => {
    if (!drag) return;
    drag = null;
    card.classList.remove('dragging');
  });
}

async function writeClipboard(text) {
  if (navigator.clipboard && navigator.clipboard.writeText) {
    try { await navigator.clipboard.writeText(text); return; } catch { /* fall back below */ }
  }
  const ta = document.createElement('textarea');
  ta.value = text;
  ta.style.position = 'fixed';
  ta.style.opacity = '0';
  document.body.append(ta);
  ta.select();
  try { document.execCommand('copy'); } finally { ta.remove(); }
}

function wireButtons() {
  let copiedTimer = null;
  copyBtn.addEventListener('click', async (e) => {
    e.stopPropagation();
    if (!page.fullText) return;
    try { await writeClipboard(page.fullText); } catch (err) { console.error('copy failed:', err); return; }
    copyBtn.classList.add('copied');
    clearTimeout(copiedTimer);
    copiedTimer = setTimeout(() => copyBtn.classList.remove('copied'), COPIED_MS);
  });
  moreBtn.addEventListener('click', (e) => {
    e.stopPropagation();
    // Before the answer is complete, show what has arrived so far; "done" replaces it.
    const a = page.analysis;
    const text = (a && (a.view.fullText || a.streamed)) || '';
    showDetail(firstView, text);
  });
  closeBtn.addEventListener('click', (e) => {
    e.stopPropagation();
    dismissCard(true);
  });
}

// Links in answers open in the user's browser, never inside the overlay: a web link is
// left to navigate, and the shell refuses every navigation away from the app and hands
// http(s) addresses the user followed to the browser. Anything else is not followed.
function wireLinks() {
  card.addEventListener('click', (e) => {
    const link = e.target.closest ? e.target.closest('a') : null;
    if (!link) return;
    if (opensInBrowser(link.getAttribute('href'))) return;
    e.preventDefault();
  });
}

export function wireCardActions() {
  wireDragging();
  wireButtons();
  wireLinks();
}
