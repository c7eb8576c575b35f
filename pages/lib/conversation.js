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

/**
 * The language "Translate" offers first. The page cannot know the text's language before asking,
 * so it guesses the text is in the interface's language: the user's response language when one is
 * set (that is where they want answers), else English (with no response language set, answers
 * come in the interface's language, which the text most likely is in already).
 */
export function defaultTranslateTarget(responseLanguage) {
  return responseLanguage || 'English';
}

/** What a turn's bubble shows: a quick action's label (with a translation's target) rather than
 *  the preset question behind it. */
export function quickLabel(action, t, target) {
  const label = t(action.label);
  return action.id === 'translate' && target ? `${label} · ${target}` : label;
}

export class Conversation {
  constructor() {
    this.turns = []; // { question, label, answer, state: 'streaming' | 'done' | 'failed' }
    this.pending = null; // { question, label } asked while an answer was still streaming
  }

  /** The first turn: the default analysis of the selection. */
  start() {
    const turn = { question: null, answer: '', state: 'streaming' };
    this.turns.push(turn);
    return turn;
  }

  get streaming() { return this.turns.some((turn) => turn.state === 'streaming'); }

  /** Whether a follow-up can be sent now: the first answer has ended and nothing streams. After a
   *  failed first answer a question goes on its own, about the selection. */
  get ready() { return this.turns.length > 0 && !this.streaming; }

  /** The completed turns, oldest first, as the analysis request's `conversation`. */
  answered() {
    return this.turns.filter((turn) => turn.state === 'done')
      .map((turn) => ({ question: turn.question, answer: turn.answer }));
  }

  /**
   * Asks a follow-up; `label` is what its bubble shows (the question itself when not given).
   * Returns the new turn when it can be sent now, "queued" when it waits for the answer that is
   * streaming, or null when it cannot be asked (empty, or one already waits).
   */
  ask(question, label) {
    const text = String(question ?? '').trim();
    if (!text) return null;
    const asked = { question: text, label: String(label ?? '').trim() || text };
    if (!this.ready) {
      if (this.pending !== null || !this.streaming) return null;
      this.pending = asked;
      return 'queued';
    }
    const turn = { ...asked, answer: '', state: 'streaming' };
    this.turns.push(turn);
    return turn;
  }

  /** The question waiting for the streaming answer, or null. */
  get waiting() { return this.pending && this.pending.question; }

  /** What the waiting question's bubble shows, or null. */
  get waitingLabel() { return this.pending && this.pending.label; }

  /** Sends a failed turn again, as it was asked; the turn, or null when it did not fail or an
   *  answer streams. */
  retry(turn) {
    if (!turn || turn.state !== 'failed' || this.streaming) return null;
    turn.state = 'streaming';
    turn.answer = '';
    return turn;
  }

  /**
   * Ends a turn with its answer (or as failed); returns the turn of the question that waited for
   * it, if any. When no answer stands (the first one failed), the waiting question is still sent:
   * as a question about the selection on its own.
   */
  finish(turn, answer, failed = false) {
    turn.state = failed ? 'failed' : 'done';
    turn.answer = failed ? '' : answer;
    if (this.pending === null || this.streaming) return null;
    const next = { ...this.pending, answer: '', state: 'streaming' };
    this.pending = null;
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
