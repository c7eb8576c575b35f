// The analysis of a selection and its follow-up questions: requests, streamed answers typed into
// their views, the history entry.
import { invoke, Channel } from '../bridge.js';
import { t } from '../i18n.js';
import { tokenize } from '../lib/typewriter.js';
import { selectionCentre, cropParams } from '../lib/selection.js';
import { errorText } from '../lib/errors.js';
import { buildHistoryEntry, chooseWindow, contextLine } from '../lib/records.js';
import { Conversation } from '../lib/conversation.js';
import { answerState, readStreamEvent, typeNextToken } from '../lib/answer_stream.js';
import { els, page, firstView, ignore, quiet } from './context.js';
import { renderAsk, showAsk } from './ask_field.js';
import { working, resetView, showError, setMarkdown, showDetail, followUpView } from './card_view.js';

const TICK_MS = 25;

function isCurrent(a) { return page.analysis === a && a.generation === page.generation; }

export function stopTyping(a) {
  if (a.timer) { clearInterval(a.timer); a.timer = null; }
  a.queue.length = 0;
}

function tick(a, owner) {
  if (!isCurrent(owner)) { stopTyping(a); return; }
  const typed = typeNextToken(a);
  if (!typed) return;
  const v = a.view;
  if (typed.restart) v.body.replaceChildren();
  setMarkdown(v.body, typed.displayed);
  if (typed.summary !== null) {
    stopTyping(a);
    a.summaryShown = true;
    v.body.hidden = true;
    setMarkdown(v.summaryBody, typed.summary);
    v.summary.hidden = false;
  }
}

// Streams one answer into its view. `owner` is the first answer's analysis, which the card
// belongs to; `onDone` and `onError` do what this answer's end means for the conversation.
function onStreamEvent(a, owner, raw, onDone, onError) {
  const ev = readStreamEvent(raw, a.streamed);
  if (!ev) return;
  const v = a.view;
  if (ev.type === 'delta') {
    a.streamed += ev.text;
    v.streamed = a.streamed;
    if (!isCurrent(owner) || a.summaryShown) return;
    a.queue.push(...tokenize(ev.text));
    if (!a.timer) a.timer = setInterval(() => tick(a, owner), TICK_MS);
  } else if (ev.type === 'done') {
    a.finished = true;
    v.fullText = ev.full;
    onDone(ev.full);
    if (!isCurrent(owner)) return;
    page.fullText = ev.full;
    if (!a.summaryShown) {
      stopTyping(a);
      v.body.hidden = true;
      showDetail(v, ev.full);
    } else if (!v.detail.hidden) {
      // "More…" was pressed before the answer was complete: show the complete answer now.
      setMarkdown(v.detailBody, ev.full);
    }
  } else if (ev.type === 'error') {
    a.finished = true;
    onError();
    if (!isCurrent(owner)) return;
    stopTyping(a);
    showError(v, ev.message);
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

// A question about the answer on the card; whether it was taken.
export function ask(question) {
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

// `paint` shows the selection and the card; it runs once the request is on its way (until then the
// window's own stroke stays on screen), or with the error when there is none.
export async function runAnalysis(sel, paint) {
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
    els.cardContext.textContent = contextLine(a.window);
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
