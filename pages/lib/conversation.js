// A conversation about one selection: the first answer (the default instruction) and any
// number of follow-up questions, one streaming at a time.
import { buildAnalyzeRequest } from './records.js';

/** The question texts of the quick actions, by catalogue key. */
export const QUICK_ACTIONS = Object.freeze([
  Object.freeze({ id: 'extract', label: 'quick_extract', question: 'quick_extract_question' }),
  Object.freeze({ id: 'translate', label: 'quick_translate', question: 'quick_translate_question' }),
  Object.freeze({ id: 'simpler', label: 'quick_simpler', question: 'quick_simpler_question' }),
]);

/**
 * The preset question of a quick action in the interface's language. "Translate" names its
 * target: the answer language, or the interface language when none is set.
 */
export function quickQuestion(action, t, answerLanguage, interfaceLanguage) {
  const text = t(action.question);
  if (action.id !== 'translate') return text;
  return `${text} ${answerLanguage || interfaceLanguage || 'English'}`;
}

export class Conversation {
  constructor() {
    this.turns = []; // { question, answer, state: 'streaming' | 'done' | 'failed' }
    this.pending = null; // a question asked while an answer was still streaming
  }

  /** The first turn: the default analysis of the selection. */
  start() {
    const turn = { question: null, answer: '', state: 'streaming' };
    this.turns.push(turn);
    return turn;
  }

  get streaming() { return this.turns.some((turn) => turn.state === 'streaming'); }

  /** Whether a follow-up can be sent now: the first answer is complete and nothing streams. */
  get ready() { return this.answered().length > 0 && !this.streaming; }

  /** The completed turns, oldest first, as the analysis request's `conversation`. */
  answered() {
    return this.turns.filter((turn) => turn.state === 'done')
      .map((turn) => ({ question: turn.question, answer: turn.answer }));
  }

  /**
   * Asks a follow-up. Returns the new turn when it can be sent now, "queued" when it waits for
   * the answer that is streaming, or null when it cannot be asked (empty, or one already waits).
   */
  ask(question) {
    const text = String(question ?? '').trim();
    if (!text) return null;
    if (!this.ready) {
      if (this.pending !== null || !this.streaming) return null;
      this.pending = text;
      return 'queued';
    }
    const turn = { question: text, answer: '', state: 'streaming' };
    this.turns.push(turn);
    return turn;
  }

  /** The question waiting for the streaming answer, or null. */
  get waiting() { return this.pending; }

  /**
   * Ends a turn with its answer (or as failed); returns the turn of the question that waited for
   * it, if any. When no answer stands (the first one failed), the waiting question is still sent:
   * as a question about the selection on its own.
   */
  finish(turn, answer, failed = false) {
    turn.state = failed ? 'failed' : 'done';
    turn.answer = failed ? '' : answer;
    if (this.pending === null || this.streaming) return null;
    const question = this.pending;
    this.pending = null;
    const next = { question, answer: '', state: 'streaming' };
    this.turns.push(next);
    return next;
  }

  /**
   * The request for `turn`: the first turn as a single question, later ones with the earlier
   * completed turns (a question asked after a failed first answer has none, and goes alone).
   */
  request(turn, capture, win, language) {
    const base = buildAnalyzeRequest(capture, win, language);
    const index = this.turns.indexOf(turn);
    if (index <= 0) return base;
    const earlier = this.turns.slice(0, index).filter((t) => t.state === 'done')
      .map((t) => ({ question: t.question, answer: t.answer }));
    if (earlier.length === 0) return { ...base, user_question: turn.question };
    return { ...base, user_question: turn.question, conversation: earlier };
  }

  /** The turn as stored with the history entry. */
  static followUp(turn) {
    return { question: turn.question, answer: turn.answer };
  }
}
