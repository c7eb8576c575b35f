// History statistics and row texts for the main window.

const DAY_MS = 86_400_000;

function sameLocalDay(a, b) {
  return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
}

/** { total, today, avg } for the history list; avg is text with one decimal, or "0". */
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
  if (total === 0) return { total, today, avg: '0' };
  const spanDays = Number.isFinite(earliest) ? (now.getTime() - earliest) / DAY_MS : 0;
  const avg = (total / Math.max(1, spanDays)).toFixed(1);
  return { total, today, avg };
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

/** A sub-view button label with its count: "View History (12)", or the bare label at 0. */
export function countLabel(label, count) {
  return count > 0 ? `${label} (${count})` : label;
}

/** The later turns kept with a history entry, as texts to show (older entries have none). */
export function followUpsOf(entry) {
  const turns = entry && Array.isArray(entry.follow_ups) ? entry.follow_ups : [];
  return turns
    .filter((turn) => turn && typeof turn.answer === 'string')
    .map((turn) => ({ question: typeof turn.question === 'string' ? turn.question : '', answer: turn.answer }));
}
