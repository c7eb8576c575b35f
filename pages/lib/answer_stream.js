// One streamed answer without its DOM: what has streamed, the typewriter's queue, and what each
// stream event means.
import { firstSentence } from './typewriter.js';
import { readAnswering } from './answer_source.js';

// One answer on screen: its view, the typewriter and what has streamed. `summarize`: the first
// answer of a selection types out its first sentence and keeps the rest behind "More…"; later
// answers show whole as they stream.
export function answerState(generation, view, { summarize = true } = {}) {
  return {
    generation, view, displayed: '', streamed: '', queue: [], timer: null,
    started: false, summaryShown: false, finished: false, summarize,
  };
}

/** Text that was asked for as it stands (an extraction): the answer without the one code fence a
 *  model may put round all of it. */
export function plainAnswer(text) {
  const s = String(text ?? '');
  const fenced = /^\s*```[^\n`]*\n([\s\S]*?)\n?```\s*$/.exec(s);
  return fenced ? fenced[1] : s.replace(/^\n+|\s+$/g, '');
}

// A stream event read safely: { type: 'delta', text }, { type: 'done', full },
// { type: 'error', message }, { type: 'answering', source } or null. `streamed` is what came
// before, the full text's stand-in.
export function readStreamEvent(ev, streamed) {
  if (!ev || typeof ev !== 'object') return null;
  if (ev.type === 'answering') {
    const source = readAnswering(ev);
    return source ? { type: 'answering', source } : null;
  }
  if (ev.type === 'delta') return { type: 'delta', text: typeof ev.text === 'string' ? ev.text : '' };
  if (ev.type === 'done') return { type: 'done', full: typeof ev.full_text === 'string' ? ev.full_text : streamed };
  if (ev.type === 'error') return { type: 'error', message: typeof ev.message === 'string' ? ev.message : 'Unknown error' };
  return null;
}

// The typewriter's next token typed: { restart, displayed, summary } (summary: the first sentence
// once it is complete, else null), or null when the queue is empty.
export function typeNextToken(a) {
  if (a.queue.length === 0) return null;
  const token = a.queue.shift();
  const restart = !a.started;
  if (restart) {
    a.started = true;
    a.displayed = '';
  }
  a.displayed += token;
  return { restart, displayed: a.displayed, summary: firstSentence(a.displayed) };
}
