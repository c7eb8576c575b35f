// The overlay page: frozen display picture, freehand selection, streamed answer card.
import { invoke, Channel, closeCurrentWindow, onWindowOpened, listen } from './bridge.js';
import { catalogue, t } from './i18n.js';
import { renderMarkdown } from './markdown.js';
import { tokenize, firstSentence } from './lib/typewriter.js';
import {
  DRAW_MODES, strokeToSelection, strokePoints, placeCard, dimCutout, selectionCentre, cropParams,
} from './lib/selection.js';
import { describeError, errorText } from './lib/errors.js';
import { buildHistoryEntry, chooseWindow, contextLine } from './lib/records.js';
import { Conversation, QUICK_ACTIONS, quickQuestion } from './lib/conversation.js';
import { LANGUAGE_CODES } from './lib/i18n.js';
import { isExternalLink } from './lib/markdown.js';

const $ = (id) => document.getElementById(id);
const screenshotLayer = $('screenshot-layer');
const dimLayer = $('dim-layer');
const highlightCanvas = $('highlight-canvas');
const drawCanvas = $('draw-canvas');
const hint = $('hint');
const card = $('result-card');
const cardBody = $('card-body');
const cardSummary = $('card-summary');
const summaryBody = $('summary-body');
const moreBtn = $('more-btn');
const cardDetail = $('card-detail');
const detailBody = $('detail-body');
const cardContext = $('card-context');
const cardTurns = $('card-turns');
const askForm = $('card-ask');
const askInput = $('ask-input');
const quickBar = $('quick-actions');
const copyBtn = $('copy-card');
const closeBtn = $('close-card');

const TICK_MS = 25;
const COPIED_MS = 1500;

const page = {
  state: 'loading',
  mode: 'circle',
  points: [],
  cachedWindow: null,
  origin: [0, 0],
  debug: false,
  fullText: '',
  selection: null,
  analysis: null, // the first answer's analysis that the card currently shows
  conversation: null, // its turns, with the follow-ups
  language: '', // the answer-language setting read for the analysis
  generation: 0,
};

// The first answer shows in the card's fixed elements; each follow-up gets its own below.
const firstView = {
  body: cardBody, summary: cardSummary, summaryBody, more: moreBtn, detail: cardDetail, detailBody,
};

const ignore = () => {};
const quiet = (p) => p.catch(ignore);

// ---------- canvases ----------
function sizeCanvases() {
  for (const c of [highlightCanvas, drawCanvas]) {
    c.width = window.innerWidth;
    c.height = window.innerHeight;
  }
}
function clearCanvas(c) {
  c.getContext('2d').clearRect(0, 0, c.width, c.height);
}

function tracePath(ctx, points, closed) {
  ctx.beginPath();
  ctx.moveTo(points[0].x, points[0].y);
  for (let i = 1; i < points.length; i++) ctx.lineTo(points[i].x, points[i].y);
  if (closed) ctx.closePath();
}
function paintStroke(ctx, points, closed, style) {
  tracePath(ctx, points, closed);
  ctx.fillStyle = style.fill;
  ctx.fill();
  ctx.strokeStyle = style.stroke;
  ctx.lineWidth = style.thickness;
  ctx.lineCap = 'round';
  ctx.lineJoin = 'round';
  ctx.stroke();
}
let scratch = null;
function paintPath(points, closed) {
  if (points.length < 2) return;
  const style = DRAW_MODES[page.mode];
  const ctx = drawCanvas.getContext('2d');
  if (style.strokeAlpha < 1) {
    if (!scratch) scratch = document.createElement('canvas');
    scratch.width = drawCanvas.width;
    scratch.height = drawCanvas.height;
    const sctx = scratch.getContext('2d');
    sctx.clearRect(0, 0, scratch.width, scratch.height);
    paintStroke(sctx, points, closed, style);
    ctx.save();
    ctx.globalAlpha = style.strokeAlpha;
    ctx.drawImage(scratch, 0, 0);
    ctx.restore();
  } else {
    paintStroke(ctx, points, closed, style);
  }
}

function dimOutside(sel) {
  const ctx = highlightCanvas.getContext('2d');
  ctx.clearRect(0, 0, highlightCanvas.width, highlightCanvas.height);
  ctx.fillStyle = 'rgba(0,0,0,0.4)';
  ctx.fillRect(0, 0, highlightCanvas.width, highlightCanvas.height);
  const r = dimCutout(sel);
  ctx.clearRect(r.x, r.y, r.width, r.height);
}

// ---------- hint ----------
const SVG_NS = 'http://www.w3.org/2000/svg';
function mouseIcon(side) {
  const svg = document.createElementNS(SVG_NS, 'svg');
  svg.setAttribute('viewBox', '0 0 14 20');
  svg.setAttribute('aria-hidden', 'true');
  const body = document.createElementNS(SVG_NS, 'rect');
  for (const [k, v] of Object.entries({ x: 1, y: 1, width: 12, height: 18, rx: 6, fill: 'none', stroke: 'currentColor', 'stroke-width': 1.4 })) body.setAttribute(k, v);
  const button = document.createElementNS(SVG_NS, 'path');
  button.setAttribute('d', side === 'left' ? 'M7 1.7 A5.3 5.3 0 0 0 1.7 7 V8.5 H7 Z' : 'M7 1.7 A5.3 5.3 0 0 1 12.3 7 V8.5 H7 Z');
  button.setAttribute('fill', 'currentColor');
  const line = document.createElementNS(SVG_NS, 'path');
  line.setAttribute('d', 'M1 8.5 H13 M7 1 V8.5');
  line.setAttribute('stroke', 'currentColor');
  line.setAttribute('stroke-width', '1.2');
  svg.append(body, button, line);
  return svg;
}
function span(text, cls) {
  const s = document.createElement('span');
  if (cls) s.className = cls;
  s.textContent = text;
  return s;
}
function renderHint() {
  hint.replaceChildren();
  const verb = page.mode === 'highlight'
    ? span(t('overlay_hint_highlight'), 'verb')
    : span(t('overlay_hint_circle'), 'verb');
  verb.style.color = page.mode === 'highlight' ? 'rgba(234,179,8,0.9)' : 'rgba(234, 61, 8, 0.9)';
  hint.append(
    mouseIcon('left'), verb, span('·', 'sep'),
    mouseIcon('right'), span(t('overlay_hint_switch_mode')), span('·', 'sep'),
    span(t('overlay_hint_esc')),
    span(`[${page.debug ? t('overlay_hint_debug_on') : t('overlay_hint_debug_off')}]`, 'debug'),
  );
}
function showHint(visible) { hint.classList.toggle('visible', visible); }

// ---------- cursor ----------
// While the user draws, the window takes the pointer and draws its dot; the page shows the
// system's pointer over a selection and its card.
function updateCursor() {
  const drawing = page.state === 'idle' || page.state === 'drawing';
  drawCanvas.classList.toggle('system-cursor', !drawing);
}
function applyDrawMode() {
  renderHint();
}

// Strokes are taken by the window itself (true) or the pointer is the page's (false).
function strokesNative(native) {
  return quiet(invoke('plugin:stroke|native', { native, mode: page.mode }));
}

// ---------- card ----------
function working(view, text) {
  const row = document.createElement('div');
  row.className = 'working';
  const sp = document.createElement('span');
  sp.className = 'spinner';
  row.append(sp, span(text));
  view.body.replaceChildren(row);
}
function resetView(view, text) {
  view.fullText = '';
  view.streamed = '';
  view.body.hidden = false;
  working(view, text);
  view.summary.hidden = true;
  view.summaryBody.replaceChildren();
  view.detail.hidden = true;
  view.detailBody.replaceChildren();
}
function showCardWaiting(sel) {
  resetView(firstView, 'Analyzing with Claude...');
  cardContext.textContent = '';
  showAsk(false);
  const { left, top } = placeCard(sel, window.innerWidth, window.innerHeight);
  card.style.left = `${left}px`;
  card.style.top = `${top}px`;
  card.hidden = false;
}
function showError(view, message) {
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
function setMarkdown(el, text) {
  el.innerHTML = renderMarkdown(text);
}
function showDetail(view, text) {
  view.summary.hidden = true;
  setMarkdown(view.detailBody, text);
  view.detail.hidden = false;
  view.detail.scrollTop = 0;
}

// A follow-up's place in the card: its question, then its answer as the first one shows.
function followUpView(question) {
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

// ---------- question field and quick actions ----------
function renderAsk() {
  const c = page.conversation;
  askInput.placeholder = c && c.answered().length > 0 ? t('follow_up_placeholder') : t('ask_placeholder');
  askInput.setAttribute('aria-label', askInput.placeholder);
  quickBar.replaceChildren(...QUICK_ACTIONS.map((action) => {
    const b = document.createElement('button');
    b.type = 'button';
    b.className = 'quick-btn';
    b.dataset.action = action.id;
    b.textContent = t(action.label);
    return b;
  }));
}
function showAsk(visible) {
  askForm.hidden = !visible;
  if (visible) renderAsk();
}
function interfaceLanguage() {
  return Object.keys(LANGUAGE_CODES).find((name) => LANGUAGE_CODES[name] === catalogue.code) || 'English';
}
function ask(question) {
  const c = page.conversation;
  const a = page.analysis;
  if (!c || !a) return false;
  const turn = c.ask(question);
  if (turn === null) return false;
  if (turn === 'queued') {
    // The question shows in the card at once, marked as waiting for the answer that streams.
    a.waiting = followUpView(c.waiting);
    working(a.waiting, t('question_waiting'));
  } else {
    runFollowUp(a, turn);
  }
  return true;
}
askForm.addEventListener('submit', (e) => {
  e.preventDefault();
  if (ask(askInput.value)) askInput.value = '';
});
quickBar.addEventListener('click', (e) => {
  const b = e.target.closest ? e.target.closest('button[data-action]') : null;
  if (!b) return;
  e.stopPropagation();
  const action = QUICK_ACTIONS.find((x) => x.id === b.dataset.action);
  if (action) ask(quickQuestion(action, t, page.language, interfaceLanguage()));
});

function stopTyping(a) {
  if (a.timer) { clearInterval(a.timer); a.timer = null; }
  a.queue.length = 0;
}
function dismissCard(resetMode) {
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
  clearCanvas(highlightCanvas);
  clearCanvas(drawCanvas);
  page.state = 'idle';
  if (resetMode) page.mode = 'circle'; // the window's own strokes follow (strokesNative below)
  applyDrawMode();
  showHint(true);
  updateCursor();
  strokesNative(true);
  quiet(invoke('set_cursor_hidden', { hidden: true }));
}

// ---------- analysis ----------
function isCurrent(a) { return page.analysis === a && a.generation === page.generation; }

// One answer on screen: its view, the typewriter and what has streamed.
function answerState(generation, view) {
  return {
    generation, view, displayed: '', streamed: '', queue: [], timer: null,
    started: false, summaryShown: false, finished: false,
  };
}

function tick(a, owner) {
  if (!isCurrent(owner)) { stopTyping(a); return; }
  if (a.queue.length === 0) return;
  const token = a.queue.shift();
  const v = a.view;
  if (!a.started) {
    a.started = true;
    a.displayed = '';
    v.body.replaceChildren();
  }
  a.displayed += token;
  setMarkdown(v.body, a.displayed);
  const summary = firstSentence(a.displayed);
  if (summary !== null) {
    stopTyping(a);
    a.summaryShown = true;
    v.body.hidden = true;
    setMarkdown(v.summaryBody, summary);
    v.summary.hidden = false;
  }
}

// Streams one answer into its view. `owner` is the first answer's analysis, which the card
// belongs to; `onDone` and `onError` do what this answer's end means for the conversation.
function onStreamEvent(a, owner, ev, onDone, onError) {
  if (!ev || typeof ev !== 'object') return;
  const v = a.view;
  if (ev.type === 'delta') {
    const text = typeof ev.text === 'string' ? ev.text : '';
    a.streamed += text;
    v.streamed = a.streamed;
    if (!isCurrent(owner) || a.summaryShown) return;
    a.queue.push(...tokenize(text));
    if (!a.timer) a.timer = setInterval(() => tick(a, owner), TICK_MS);
  } else if (ev.type === 'done') {
    const full = typeof ev.full_text === 'string' ? ev.full_text : a.streamed;
    a.finished = true;
    v.fullText = full;
    onDone(full);
    if (!isCurrent(owner)) return;
    page.fullText = full;
    if (!a.summaryShown) {
      stopTyping(a);
      v.body.hidden = true;
      showDetail(v, full);
    } else if (!v.detail.hidden) {
      // "More…" was pressed before the answer was complete: show the complete answer now.
      setMarkdown(v.detailBody, full);
    }
  } else if (ev.type === 'error') {
    a.finished = true;
    onError();
    if (!isCurrent(owner)) return;
    stopTyping(a);
    showError(v, typeof ev.message === 'string' ? ev.message : 'Unknown error');
  }
}

// Ends a turn of the conversation and sends the question that waited for it; whether one was sent.
function endTurn(owner, turn, answer, failed) {
  const next = owner.conversation.finish(turn, answer, failed);
  if (isCurrent(owner)) renderAsk();
  if (!next || !isCurrent(owner)) return false;
  runFollowUp(owner, next);
  return true;
}

async function sendAnalysis(a, owner, request, onDone, onError, onFirstEvent = ignore) {
  let first = true;
  const channel = new Channel((ev) => {
    if (first) { first = false; onFirstEvent(); }
    onStreamEvent(a, owner, ev, onDone, onError);
  });
  try {
    await invoke('analyze_with_claude', { request, onEvent: channel });
  } finally {
    // Every event of this analysis has been delivered before the command answers.
    setTimeout(() => channel.close(), 1000);
  }
}

async function runFollowUp(owner, turn) {
  // A question that waited already has its place in the card.
  const view = owner.waiting ?? followUpView(turn.question);
  owner.waiting = null;
  const a = answerState(owner.generation, view);
  owner.followUps.push(a);
  resetView(a.view, 'Analyzing...');
  a.view.body.scrollIntoView({ block: 'nearest' });
  let ended = false;
  const end = (answer, failed) => {
    if (ended) return;
    ended = true;
    endTurn(owner, turn, answer, failed);
  };
  const onDone = (full) => {
    // The history entry of the first answer keeps the later turns.
    owner.saved.then((saved) => {
      if (saved) quiet(invoke('save_history_follow_up', { id: owner.entryId, followUp: { question: turn.question, answer: full } }));
    });
    end(full, false);
  };
  try {
    const request = owner.conversation.request(turn, owner.picture, owner.window, page.language);
    await sendAnalysis(a, owner, request, onDone, () => end('', true));
  } catch (err) {
    if (a.finished) return;
    a.finished = true;
    end('', true);
    if (!isCurrent(owner)) return;
    stopTyping(a);
    showError(a.view, errorText(err));
  }
}

// `paint` shows the selection and the card; it runs once the request is on its way (until then the
// window's own stroke stays on screen), or with the error when there is none.
async function runAnalysis(sel, paint) {
  let painted = false;
  const paintOnce = () => { if (!painted) { painted = true; paint(); } };
  const a = {
    ...answerState(page.generation, firstView),
    capture: null, window: null, followUps: [], entryId: null, saved: Promise.resolve(false),
    conversation: new Conversation(), waiting: null,
  };
  page.analysis = a;
  page.conversation = a.conversation;
  const turn = a.conversation.start();
  // The core cuts the selection from the frozen picture itself and sends the provider a copy sized
  // for it. The full-resolution PNG for the history is made once the answer has begun to come,
  // not beside the request that the user waits for.
  const crop = cropParams(sel, window.innerWidth, window.innerHeight);
  let captured = null;
  const forHistory = () => {
    if (!captured) captured = invoke('capture_screen', { crop });
    return captured;
  };
  a.picture = { selection: crop };
  try {
    const centre = selectionCentre(page.origin, sel);
    const [atPoint, language] = await Promise.all([
      invoke('get_window_at_point', { x: centre.x, y: centre.y }).catch(() => null), // keep cached
      invoke('get_language').then((l) => l ?? '', () => ''),
    ]);
    a.window = chooseWindow(page.cachedWindow, atPoint);
    if (!isCurrent(a)) return;
    page.language = language;
    const onDone = (full) => {
      a.saved = forHistory().then((capture) => {
        a.capture = capture;
        const entry = buildHistoryEntry(new Date(), capture, a.window, full);
        a.entryId = entry.id;
        return invoke('save_history_entry', { entry }).then(() => true);
      }).catch((err) => { console.error('history entry not saved:', err); return false; });
      endTurn(a, turn, full, false);
    };
    const onError = () => {
      // Nothing to follow up on, unless a question waited: it goes on its own.
      if (!endTurn(a, turn, '', true) && isCurrent(a)) showAsk(false);
    };
    const sent = sendAnalysis(a, a, a.conversation.request(turn, a.picture, a.window, language), onDone, onError,
      forHistory);
    paintOnce();
    page.state = 'result';
    quiet(invoke('set_cursor_hidden', { hidden: false }));
    resetView(firstView, 'Analyzing...');
    cardContext.textContent = contextLine(a.window);
    showAsk(true);
    await sent;
  } catch (err) {
    const sentWaiting = turn.state === 'streaming' && endTurn(a, turn, '', true);
    if (!isCurrent(a)) return;
    paintOnce();
    stopTyping(a);
    // An error already shown from the stream stays as it is.
    if (a.finished) return;
    page.state = 'result';
    if (!sentWaiting) showAsk(false);
    showError(firstView, errorText(err));
  }
}

// ---------- drawing ----------
// The window takes each stroke and draws it from its first frame on; the page gets it finished,
// with every point, and decides what it selects.
function cancelStroke() {
  clearCanvas(drawCanvas);
  page.state = 'idle';
  showHint(true);
  updateCursor();
  strokesNative(true);
}

function finishStroke(points) {
  page.points = strokePoints(points);
  const sel = strokeToSelection(page.points, page.mode, window.innerWidth, window.innerHeight);
  if (!sel) { cancelStroke(); return; }
  showHint(false);
  page.selection = sel;
  page.state = 'analyzing';
  updateCursor();
  // The request goes out before anything is painted: the user waits for the answer, and the
  // window's own stroke is on screen meanwhile.
  runAnalysis(sel, () => {
    clearCanvas(drawCanvas);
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

function onStroke(event) {
  if (!event || typeof event !== 'object' || page.state === 'loading') return;
  if (event.type === 'start' && page.state === 'idle') {
    page.state = 'drawing';
    showHint(false);
  } else if (event.type === 'end' && (page.state === 'idle' || page.state === 'drawing')) {
    finishStroke(event.points);
  } else if (event.type === 'mode' && page.state === 'idle') {
    setMode(event.mode);
    quiet(invoke('set_last_draw_mode', { mode: page.mode }));
  }
}
listen('stroke', onStroke);

// What the window took while the page loaded: its draw mode, a stroke still drawn or one finished.
async function takeOverStrokes() {
  const ready = await invoke('plugin:stroke|ready');
  if (!ready || typeof ready !== 'object') return;
  setMode(ready.mode);
  if (ready.switched) quiet(invoke('set_last_draw_mode', { mode: page.mode }));
  if (Array.isArray(ready.points) && ready.points.length > 0) finishStroke(ready.points);
  else if (ready.drawing) onStroke({ type: 'start' });
}

document.addEventListener('contextmenu', (e) => e.preventDefault());

// ---------- card actions ----------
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

// Links in answers open in the user's browser, never inside the overlay: a web link is
// left to navigate, and the shell refuses every navigation away from the app and hands
// http(s) addresses the user followed to the browser. Anything else is not followed.
card.addEventListener('click', (e) => {
  const link = e.target.closest ? e.target.closest('a') : null;
  if (!link) return;
  const href = link.getAttribute('href');
  if (href && isExternalLink(href) && /^https?:/i.test(href.trim())) return;
  e.preventDefault();
});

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
    if (!card.hidden && page.state === 'result') dismissCard(false);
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
  screenshotLayer.style.backgroundImage = `url("${url}")`;
}

// `opening.backdrop`: the window itself draws the frozen picture beneath the page;
// `opening.veiled`: already under the veil the dim layer would lay.
async function init(opening) {
  sizeCanvases();
  dimLayer.hidden = !!(opening.backdrop && opening.veiled);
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
  if (Array.isArray(origin) && origin.length >= 2) page.origin = [Number(origin[0]) || 0, Number(origin[1]) || 0];
  page.debug = !!debug;
  catalogue.switchLanguage(language ?? '');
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
