// The answer card's views: the first answer's fixed elements and one block per follow-up, each
// working, showing its summary, its whole answer, an error beneath what had arrived; the card's
// size and place on the screen.
import { renderMarkdown } from '../markdown.js';
import { t } from '../i18n.js';
import { placeCard, keepOnScreen } from '../lib/selection.js';
import { invoke } from '../bridge.js';
import { describeError } from '../lib/errors.js';
import { answeredBy } from '../lib/answer_source.js';
import { plainAnswer } from '../lib/answer_stream.js';
import { els, firstView, page, span } from './context.js';
import { showAsk } from './ask_field.js';
import { copyButton } from './clipboard.js';

const { card, cardContext, cardModel, cardTurns, cardScroll } = els;

export function working(view, text) {
  const row = document.createElement('div');
  row.className = 'working';
  const sp = document.createElement('span');
  sp.className = 'spinner';
  row.append(sp, span(text));
  view.body.replaceChildren(row);
}
export function resetView(view, text) {
  view.fullText = '';
  view.streamed = '';
  view.body.hidden = false;
  working(view, text);
  view.summary.hidden = true;
  view.summaryBody.replaceChildren();
  view.detail.hidden = true;
  view.detailBody.replaceChildren();
  showStreaming(view, false);
  view.error.hidden = true;
  view.error.replaceChildren();
}

// ---------- the card on the screen ----------
function cardSize() {
  return { width: card.offsetWidth, height: card.offsetHeight };
}
// Beside the selection by the card's measured size, or, once the user has moved or resized it,
// where they put it; on the screen either way.
function placeNow() {
  if (card.hidden || !page.selection) return;
  const size = cardSize();
  const at = page.cardPlaced || card.style.width
    ? keepOnScreen({ left: card.offsetLeft, top: card.offsetTop }, window.innerWidth, window.innerHeight, size)
    : placeCard(page.selection, window.innerWidth, window.innerHeight, size);
  card.style.left = `${at.left}px`;
  card.style.top = `${at.top}px`;
}
new ResizeObserver(placeNow).observe(card);
window.addEventListener('resize', placeNow);

export function showCardWaiting(sel) {
  resetView(firstView, t('card_analyzing'));
  cardContext.textContent = '';
  cardModel.textContent = '';
  showAsk(false);
  card.classList.remove('wide');
  card.hidden = false;
  placeNow();
}
// The footer's note of the model or server that answers.
export function showSource(source) {
  cardModel.textContent = answeredBy(source, t);
}
export function hideCard() {
  card.hidden = true;
  card.classList.remove('wide');
  card.style.width = '';
  card.style.height = '';
  page.cardPlaced = false;
}

// ---------- answers ----------
// A block of code or extracted text with a copy button of its own beside it (not inside it, so
// that the block's text stays only the text).
function withCopyButton(pre, text, title) {
  const block = document.createElement('div');
  block.className = 'code-block';
  pre.replaceWith(block);
  block.append(pre, copyButton(() => text, 'code-copy', title));
  return block;
}
export function setMarkdown(el, text) {
  el.innerHTML = renderMarkdown(text);
  for (const pre of el.querySelectorAll('pre')) withCopyButton(pre, pre.textContent, t('card_copy_code'));
}
// Text asked for as it stands (an extraction): its lines kept, in a block to copy from.
function setPlain(el, text) {
  const pre = document.createElement('pre');
  pre.className = 'extracted';
  pre.dir = 'auto';
  pre.textContent = plainAnswer(text);
  el.replaceChildren(pre);
  withCopyButton(pre, pre.textContent, t('card_copy'));
}

// Whether the scrolling area shows its end: an answer growing there is followed.
function atEnd() {
  return cardScroll.scrollHeight - cardScroll.scrollTop - cardScroll.clientHeight < 24;
}
function followEnd(wasAtEnd) {
  if (wasAtEnd) cardScroll.scrollTop = cardScroll.scrollHeight;
}

export function showDetail(view, text) {
  view.summary.hidden = true;
  setMarkdown(view.detailBody, text);
  view.detail.hidden = false;
  card.classList.add('wide');
}
// The whole answer as it has come so far (a later answer, or an answer that ended): Markdown, or
// plain text for an extraction.
export function showWhole(view, text, plain) {
  const follow = atEnd();
  view.body.hidden = true;
  view.summary.hidden = true;
  if (plain) setPlain(view.detailBody, text);
  else setMarkdown(view.detailBody, text);
  view.detail.hidden = false;
  card.classList.add('wide');
  followEnd(follow);
}
export function showSummary(view, sentence) {
  view.body.hidden = true;
  setMarkdown(view.summaryBody, sentence);
  view.summary.hidden = false;
}
// The note that more of the answer is still coming.
export function showStreaming(view, streaming) {
  view.streaming.hidden = !streaming;
  if (streaming) view.streaming.textContent = t('card_streaming');
}

// The main window at its keys view; the overlay makes way for it.
function openKeysView() {
  invoke('open_main_window', { view: 'keys' }).then(() => invoke('close_overlay'), () => {});
}

// An error beneath whatever of the answer had arrived (`streamed`): what happened, what to do, the
// provider's own words in small type, and Retry when trying again can help.
export function showError(view, message, { source = null, streamed = '', plain = false, retry = null } = {}) {
  const d = describeError(message, source, t);
  const line = (text, cls) => {
    const div = document.createElement('div');
    div.className = cls;
    div.textContent = text;
    return div;
  };
  const title = line(d.title, 'err-title');
  title.style.color = d.color;
  const nodes = [title];
  if (d.hint) nodes.push(line(d.hint, 'err-hint'));
  if (d.source) {
    // A block of its own direction: a provider's English words keep their order in an Arabic card.
    const words = line(d.source, 'err-source');
    words.dir = 'auto';
    nodes.push(words);
  }
  const button = (text, action) => {
    const b = document.createElement('button');
    b.type = 'button';
    b.className = 'retry-btn';
    b.textContent = text;
    b.addEventListener('click', (e) => { e.stopPropagation(); action(); });
    return b;
  };
  if (d.keys) nodes.push(button(t('api_keys_btn'), openKeysView));
  if (retry && d.retry) nodes.push(button(t('card_retry'), retry));
  showStreaming(view, false);
  if (streamed) {
    if (view.summary.hidden) showWhole(view, streamed, plain);
  } else {
    view.body.hidden = true;
    view.summary.hidden = true;
    view.detail.hidden = true;
  }
  view.error.replaceChildren(...nodes);
  view.error.hidden = false;
}

// A follow-up's place in the card: its question (as its label shows it), then its answer.
export function followUpView(label) {
  const block = document.createElement('div');
  block.className = 'turn';
  const asked = document.createElement('p');
  asked.className = 'turn-question';
  asked.textContent = label;
  asked.dir = 'auto';
  const make = (cls, hidden) => {
    const d = document.createElement('div');
    d.className = cls;
    d.hidden = hidden;
    return d;
  };
  const view = {
    body: make('turn-body', false), summary: make('turn-summary', true), summaryBody: make('md', false),
    more: document.createElement('button'), detail: make('turn-detail', true), detailBody: make('md', false),
    streaming: make('streaming', true), error: make('card-error', true),
  };
  view.error.setAttribute('role', 'alert');
  view.streaming.setAttribute('role', 'status');
  view.more.type = 'button';
  view.more.className = 'more-btn';
  view.more.textContent = t('card_more');
  view.summary.append(view.summaryBody, view.more);
  view.detail.append(view.detailBody);
  block.append(asked, view.body, view.summary, view.detail, view.streaming, view.error);
  cardTurns.append(block);
  cardTurns.hidden = false;
  card.classList.add('wide');
  block.scrollIntoView({ block: 'nearest' });
  view.more.addEventListener('click', (e) => {
    e.stopPropagation();
    showDetail(view, view.fullText || view.streamed || '');
  });
  return view;
}
