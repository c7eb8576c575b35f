// The answer card's views: the first answer's fixed elements and one block per follow-up, each
// working, showing its summary, its whole answer or an error.
import { renderMarkdown } from '../markdown.js';
import { placeCard } from '../lib/selection.js';
import { describeError } from '../lib/errors.js';
import { els, firstView, span } from './context.js';
import { showAsk } from './ask_field.js';

const { card, cardContext, cardTurns } = els;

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
}
export function showCardWaiting(sel) {
  resetView(firstView, 'Analyzing with Claude...');
  cardContext.textContent = '';
  showAsk(false);
  const { left, top } = placeCard(sel, window.innerWidth, window.innerHeight);
  card.style.left = `${left}px`;
  card.style.top = `${top}px`;
  card.hidden = false;
}
export function showError(view, message) {
  const d = describeError(message);
  const title = span(d.title, 'err-title');
  title.style.color = d.color;
  const nodes = [title];
  if (d.detail) nodes.push(document.createElement('br'), span(d.detail, 'err-detail'));
  view.summary.hidden = true;
  view.detail.hidden = true;
  view.body.hidden = false;
  view.body.replaceChildren(...nodes);
}
export function setMarkdown(el, text) {
  el.innerHTML = renderMarkdown(text);
}
export function showDetail(view, text) {
  view.summary.hidden = true;
  setMarkdown(view.detailBody, text);
  view.detail.hidden = false;
  view.detail.scrollTop = 0;
}

// A follow-up's place in the card: its question, then its answer as the first one shows.
export function followUpView(question) {
  const block = document.createElement('div');
  block.className = 'turn';
  const asked = document.createElement('p');
  asked.className = 'turn-question';
  asked.textContent = question;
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
  };
  view.more.type = 'button';
  view.more.className = 'more-btn';
  view.more.textContent = 'More…';
  view.summary.append(view.summaryBody, view.more);
  view.detail.append(view.detailBody);
  block.append(asked, view.body, view.summary, view.detail);
  cardTurns.append(block);
  cardTurns.hidden = false;
  view.more.addEventListener('click', (e) => {
    e.stopPropagation();
    showDetail(view, view.fullText || view.streamed || '');
  });
  return view;
}
