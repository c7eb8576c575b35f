// History statistics and row texts for the main window.
import { QUICK_ACTIONS } from './conversation.js';

const DAY_MS = 86_400_000;

function sameLocalDay(a, b) {
  return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
}

/** { total, today, avg } for the history list; avg is the number of entries per day. */
export function computeStats(entries, now = new Date()) {
  const list = Array.isArray(entries) ? entries : [];
  const total = list.length;
  let today = 0;
  let earliest = Infinity;
  for (const e of list) {
    const d = new Date(e?.timestamp);
    const t = d.getTime();
    if (Number.isNaN(t)) continue;
    if (sameLocalDay(d, now)) today++;
    if (t < earliest) earliest = t;
  }
  if (total === 0) return { total, today, avg: 0 };
  const spanDays = Number.isFinite(earliest) ? (now.getTime() - earliest) / DAY_MS : 0;
  return { total, today, avg: total / Math.max(1, spanDays) };
}

function numberFormat(code, options) {
  try { return new Intl.NumberFormat(code, options); } catch { return new Intl.NumberFormat('en', options); }
}

/** The statistics as shown in the UI language: whole counts, and the average with one decimal
 *  ("2,2" in German), or "0" when there is none. */
export function formatStats(stats, code) {
  const whole = numberFormat(code, { maximumFractionDigits: 0 });
  const decimal = numberFormat(code, { minimumFractionDigits: 1, maximumFractionDigits: 1 });
  return {
    total: whole.format(stats.total),
    today: whole.format(stats.today),
    avg: stats.avg === 0 ? whole.format(0) : decimal.format(stats.avg),
  };
}

/** A count in the UI language's digits and grouping. */
export function formatCount(count, code) {
  return numberFormat(code, { maximumFractionDigits: 0 }).format(count);
}

/**
 * The text a reader sees in Markdown, without its marks: headings, emphasis, code spans, links
 * and list markers go, the words stay, blocks separated by a space. `lexer` is marked's lexer.
 */
export function markdownPlainText(markdown, lexer) {
  const words = [];
  const walk = (tokens) => {
    for (const token of tokens ?? []) {
      if (token.type === 'list') for (const item of token.items) { walk(item.tokens); words.push(' '); }
      else if (token.type === 'table') for (const cell of [...token.header, ...token.rows.flat()]) { walk(cell.tokens); words.push(' '); }
      else if (Array.isArray(token.tokens) && token.tokens.length > 0) walk(token.tokens);
      else if (token.type === 'html') words.push(token.raw);
      else if (token.type === 'br') words.push(' ');
      else if (typeof token.text === 'string' && token.type !== 'space') words.push(decodeEntities(token.text));
      if (BLOCKS.has(token.type) || token.block) words.push(' ');
    }
  };
  walk(lexer(String(markdown ?? '')));
  return words.join('').replace(/\s+/g, ' ').trim();
}

const BLOCKS = new Set(['paragraph', 'heading', 'code', 'blockquote', 'list', 'table']);
const ENTITIES = { '&amp;': '&', '&lt;': '<', '&gt;': '>', '&quot;': '"', '&#39;': "'" };
function decodeEntities(text) {
  return text.replace(/&(?:amp|lt|gt|quot|#39);/g, (e) => ENTITIES[e]);
}

/** First 100 characters of an answer with line feeds turned into spaces. */
export function previewText(text) {
  return String(text ?? '').slice(0, 100).replace(/\n/g, ' ');
}

/** Short month name and day, a space, and two-digit hour and minute, in the UI language. */
export function formatEntryDate(timestamp, code) {
  const d = new Date(timestamp);
  if (Number.isNaN(d.getTime())) return String(timestamp ?? '');
  let datePart, timePart;
  try {
    datePart = d.toLocaleDateString(code, { month: 'short', day: 'numeric' });
    timePart = d.toLocaleTimeString(code, { hour: '2-digit', minute: '2-digit' });
  } catch {
    datePart = d.toLocaleDateString('en', { month: 'short', day: 'numeric' });
    timePart = d.toLocaleTimeString('en', { hour: '2-digit', minute: '2-digit' });
  }
  return `${datePart} ${timePart}`;
}

/** A sub-view button label with its count in the UI language's digits: "View History (12)", or
 *  the bare label at 0. */
export function countLabel(label, count, code = 'en') {
  return count > 0 ? `${label} (${formatCount(count, code)})` : label;
}

/**
 * The quick action whose preset question `question` is, in any language of the catalogue (the
 * question was asked in the interface language of its day): its label key, or null for a
 * question the user typed. Translate's question ends with the target language's name.
 */
export function quickActionLabel(question, tables) {
  const text = String(question ?? '');
  if (!text) return null;
  for (const action of QUICK_ACTIONS) {
    for (const table of Object.values(tables)) {
      const preset = table[action.question];
      if (typeof preset !== 'string') continue;
      if (text === preset || (action.id === 'translate' && text.startsWith(`${preset} `))) return action.label;
    }
  }
  return null;
}

/** The later turns kept with a history entry, as texts to show (older entries have none). */
export function followUpsOf(entry) {
  const turns = entry && Array.isArray(entry.follow_ups) ? entry.follow_ups : [];
  return turns
    .filter((turn) => turn && typeof turn.answer === 'string')
    .map((turn) => ({ question: typeof turn.question === 'string' ? turn.question : '', answer: turn.answer }));
}
