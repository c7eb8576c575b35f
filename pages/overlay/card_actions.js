// What the user does with the card: drag it, copy the answer, see more, close it, follow a link.
import { invoke } from '../bridge.js';
import { opensInBrowser } from '../lib/overlay_state.js';
import { els, page, firstView, quiet } from './context.js';
import { clearCanvas } from './canvases.js';
import { showHint, updateCursor, applyDrawMode } from './hint.js';
import { showAsk } from './ask_field.js';
import { resetView, showDetail, hideCard } from './card_view.js';
import { stopTyping } from './answers.js';
import { strokesNative } from './strokes.js';
import { copyOnClick } from './clipboard.js';

const { card, cardTurns, askInput, copyBtn, closeBtn, moreBtn } = els;

// Takes the card away and readies the page for the next stroke.
export function dismissCard(resetMode) {
  if (page.analysis) {
    for (const a of page.analysis.answers) stopTyping(a);
  }
  page.analysis = null;
  page.conversation = null;
  page.generation++;
  hideCard();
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

// The card moves by its title bar and its footer; in between, the answer's text can be selected.
function wireDragging() {
  let drag = null;
  card.addEventListener('mousedown', (e) => {
    if (!e.target.closest || !e.target.closest('.card-header, #card-footer')) return;
    e.preventDefault();
    drag = {
      x: e.clientX, y: e.clientY,
      left: parseInt(card.style.left, 10) || 0,
      top: parseInt(card.style.top, 10) || 0,
    };
    card.classList.add('dragging');
    page.cardPlaced = true;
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

function wireButtons() {
  copyOnClick(copyBtn, () => page.fullText);
  moreBtn.addEventListener('click', (e) => {
    e.stopPropagation();
    // Before the answer is complete, show what has arrived so far; more follows as it comes.
    showDetail(firstView, firstView.fullText || firstView.streamed || '');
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
