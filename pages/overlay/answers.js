// The analysis of a selection and its follow-up questions: requests, streamed answers shown in
// their views (the first one's summary typed out), errors with Retry, the history entry.
import { invoke, Channel } from '../bridge.js';
import { t } from '../i18n.js';
import { tokenize, firstSentence } from '../lib/typewriter.js';
import { selectionCentre, cropParams } from '../lib/selection.js';
import { errorText } from '../lib/errors.js';
import { fillIn, providerName } from '../lib/answer_source.js';
import { buildHistoryEntry, chooseWindow, contextLine } from '../lib/records.js';
import { Conversation } from '../lib/conversation.js';
import { answerState, readStreamEvent, typeNextToken } from '../lib/answer_stream.js';
import { els, page, firstView, quiet } from './context.js';
import { renderAsk, showAsk, focusAsk } from './ask_field.js';
import {
  working, resetView, showError, setMarkdown, showWhole, showSummary, showStreaming, showSource, followUpView,
} from './card_view.js';

const TICK_MS = 25;

function isCurrent(owner) { return page.analysis === owner && owner.generation === page.generation; }

export function stopTyping(a) {
  if (a.timer) { clearInterval(a.timer); a.timer = null; }
  a.queue.length = 0;
}

// The first answer's typewriter: its first sentence typed out, then the summary with "More…".
function tick(a, owner) {
  if (!isCurrent(owner)) { stopTyping(a); return; }
  const typed = typeNextToken(a);
  if (!typed) return;
  setMarkdown(a.view.body, typed.displayed);
  if (typed.summary === null) return;
  stopTyping(a);
  a.summaryShown = true;
  showSummary(a.view, typed.summary);
  showStreaming(a.view, !a.finished);
}

function onDelta(a, owner, text) {
  a.streamed += text;
  a.view.streamed = a.streamed;
  if (!isCurrent(owner)) return;
  const v = a.view;
  if (!a.summarize) {
    showWhole(v, a.streamed, a.plain);
    showStreaming(v, true);
  } else if (a.summaryShown) {
    // "More…" was pressed before the answer was complete: what has come shows as it comes.
    if (!v.detail.hidden) setMarkdown(v.detailBody, a.streamed);
  } else {
    a.queue.push(...tokenize(text));
    if (!a.timer) a.timer = setInterval(() => tick(a, owner), TICK_MS);
  }
}

function onDone(a, owner, full, ends) {
  a.finished = true;
  a.view.fullText = full;
  ends.done(full);
  if (!isCurrent(owner)) return;
  page.fullText = full;
  const v = a.view;
  showStreaming(v, false);
  // An answer that came faster than it is typed still opens with its summary: the typewriter goes
  // on to the first sentence's end. One without a sentence end shows whole.
  const typingToSummary = a.timer !== null && firstSentence(full) !== null;
  if (a.summaryShown) {
    if (!v.detail.hidden) setMarkdown(v.detailBody, full);
  } else if (!typingToSummary) {
    stopTyping(a);
    showWhole(v, full, a.plain);
  }
  focusAsk();
}

// The answer failed: the error shows beneath what had arrived, which stays.
function onFailure(a, owner, message, ends) {
  if (a.finished) return; // an error already shown from the stream stays as it is
  a.finished = true;
  ends.failed(a);
  if (!isCurrent(owner)) return;
  stopTyping(a);
  showError(a.view, message, { source: a.source, streamed: a.streamed, plain: a.plain, retry: ends.retry });
}

function onStreamEvent(a, owner, raw, ends) {
  const ev = readStreamEvent(raw, a.streamed);
  if (!ev) return;
  if (ev.type === 'answering') {
    a.source = ev.source;
    if (!isCurrent(owner)) return;
    showSource(ev.source);
    if (!a.streamed) working(a.view, fillIn(t('card_analyzing_with'), { provider: providerName(ev.source.provider, t, 'product') }));
  } else if (ev.type === 'delta') {
    onDelta(a, owner, ev.text);
  } else if (ev.type === 'done') {
    onDone(a, owner, ev.full, ends);
  } else if (ev.type === 'error') {
    onFailure(a, owner, ev.message, ends);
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

/**
 * Sends `turn` and streams its answer into `view`. `ends` says what the answer's end means for
 * the conversation: done(full), failed(a), and retried() when Retry sends the same turn again
 * into the same view.
 * `onFirstEvent` runs when the answer begins to come.
 */
async function streamTurn(owner, turn, view, { summarize, plain = false, ends, onFirstEvent = null }) {
  const a = { ...answerState(owner.generation, view, { summarize }), plain, source: null };
  owner.answers.push(a);
  resetView(view, t('card_analyzing'));
  const retry = () => {
    if (!isCurrent(owner) || !owner.conversation.retry(turn)) return;
    renderAsk();
    if (ends.retried) ends.retried();
    streamTurn(owner, turn, view, { summarize, plain, ends, onFirstEvent });
  };
  const turnEnds = { ...ends, retry };
  let begun = false;
  const channel = new Channel((ev) => {
    if (!begun && onFirstEvent && ev && ev.type !== 'answering') { begun = true; onFirstEvent(); }
    onStreamEvent(a, owner, ev, turnEnds);
  });
  try {
    const request = owner.conversation.request(turn, owner.picture, owner.window, page.language);
    await invoke('analyze_with_claude', { request, onEvent: channel });
  } catch (err) {
    onFailure(a, owner, errorText(err), turnEnds);
  } finally {
    // Every event of this analysis has been delivered before the command answers.
    setTimeout(() => channel.close(), 1000);
  }
}

function runFollowUp(owner, turn) {
  // A question that waited already has its place in the card.
  const waited = owner.waiting;
  const view = waited ?? followUpView(turn.label);
  const plain = waited ? owner.waitingPlain : Boolean(turn.plain);
  owner.waiting = null;
  owner.waitingPlain = false;
  const ends = {
    done: (full) => {
      // The history entry of the first answer keeps the later turns.
      owner.saved.then((saved) => {
        if (saved) quiet(invoke('save_history_follow_up', { id: owner.entryId, followUp: { question: turn.question, answer: full } }));
      });
      endTurn(owner, turn, full, false);
    },
    failed: () => endTurn(owner, turn, '', true),
  };
  streamTurn(owner, turn, view, { summarize: false, plain, ends });
}

/**
 * A question about the answer on the card; whether it was taken. `label` is what its bubble shows
 * (a quick action's name); `plain` asks for text shown as it stands (an extraction).
 */
export function ask(question, { label = '', plain = false } = {}) {
  const c = page.conversation;
  const a = page.analysis;
  if (!c || !a) return false;
  const turn = c.ask(question, label);
  if (turn === null) return false;
  if (turn === 'queued') {
    // The question shows in the card at once, marked as waiting for the answer that streams.
    a.waiting = followUpView(c.waitingLabel);
    a.waitingPlain = plain;
    working(a.waiting, t('question_waiting'));
  } else {
    turn.plain = plain;
    runFollowUp(a, turn);
  }
  return true;
}

// `paint` shows the selection and the card; it runs once the request is on its way (until then the
// window's own stroke stays on screen), or with the error when there is none.
export async function runAnalysis(sel, paint) {
  let painted = false;
  const paintOnce = () => { if (!painted) { painted = true; paint(); } };
  const owner = {
    generation: page.generation, capture: null, window: null, answers: [], entryId: null,
    saved: Promise.resolve(false), conversation: new Conversation(), waiting: null, waitingPlain: false,
  };
  page.analysis = owner;
  page.conversation = owner.conversation;
  const turn = owner.conversation.start();
  // The core cuts the selection from the frozen picture itself and sends the provider a copy sized
  // for it. The full-resolution PNG for the history is made once the answer has begun to come,
  // not beside the request that the user waits for.
  const crop = cropParams(sel, window.innerWidth, window.innerHeight);
  let captured = null;
  const forHistory = () => {
    if (!captured) captured = invoke('capture_screen', { crop });
    return captured;
  };
  owner.picture = { selection: crop };
  const centre = selectionCentre(page.origin, sel);
  const [atPoint, language] = await Promise.all([
    invoke('get_window_at_point', { x: centre.x, y: centre.y }).catch(() => null), // keep cached
    invoke('get_language').then((l) => l ?? '', () => ''),
  ]);
  owner.window = chooseWindow(page.cachedWindow, atPoint);
  if (!isCurrent(owner)) return;
  page.language = language;
  const ends = {
    done: (full) => {
      owner.saved = forHistory().then((capture) => {
        owner.capture = capture;
        const entry = buildHistoryEntry(new Date(), capture, owner.window, full);
        owner.entryId = entry.id;
        return invoke('save_history_entry', { entry }).then(() => true);
      }).catch((err) => { console.error('history entry not saved:', err); return false; });
      endTurn(owner, turn, full, false);
    },
    failed: (a) => {
      paintOnce();
      page.state = 'result';
      // With nothing to follow up on the question field goes, unless a question waited (it goes
      // on its own) or part of the answer had come.
      if (!endTurn(owner, turn, '', true) && isCurrent(owner) && !a.streamed) showAsk(false);
    },
    retried: () => showAsk(true),
  };
  const sent = streamTurn(owner, turn, firstView, { summarize: true, ends, onFirstEvent: forHistory });
  paintOnce();
  page.state = 'result';
  quiet(invoke('set_cursor_hidden', { hidden: false }));
  els.cardContext.textContent = contextLine(owner.window);
  showAsk(true);
  await sent;
}
