// The history sub-view: the list of past answers with their previews, one entry's full
// conversation rendered as the answer card renders it, deleting one entry or all, and the usage
// figures, read again whenever the window comes forward or an answer is saved.
import { invoke, listen } from './bridge.js';
import { catalogue, t } from './i18n.js';
import { TABLES } from './i18n/index.js';
import { shared } from './main_context.js';
import { el, icon, setupModal, confirmDialog } from './ui.js';
import { renderMarkdown } from './markdown.js';
import { Marked } from './vendor/marked.esm.js';
import {
  computeStats, formatStats, formatCount, previewText, markdownPlainText, formatEntryDate, followUpsOf,
  quickActionLabel,
} from './lib/stats.js';

const $ = (id) => document.getElementById(id);
const markdown = new Marked();
const lexer = (text) => markdown.lexer(text);
let entries = [];
let shownSignature = null; // what the list shows, to leave it alone when nothing changed
let historyModal;
let openEntryId = null;

function renderStats() {
  const s = formatStats(computeStats(entries, new Date()), catalogue.code);
  $('stat-total').textContent = s.total;
  $('stat-today').textContent = s.today;
  $('stat-avg').textContent = s.avg;
}

function entryDate(entry) { return formatEntryDate(entry.timestamp, catalogue.code); }

function historyRow(entry) {
  const remove = el('button', {
    class: 'icon-btn danger h-delete', type: 'button', title: t('history_delete_entry'),
    'aria-label': t('history_delete_entry'), 'data-i18n-title': 'history_delete_entry',
  }, icon('trash'));
  const row = el('div', {
    class: 'row history-row', role: 'button', tabindex: '0', id: `history-entry-${entry.id}`,
  },
    el('div', { class: 'h-app', dir: 'auto', text: String(entry.app_name ?? '') }),
    el('div', { class: 'h-date', text: entryDate(entry) }),
    remove,
    el('div', { class: 'h-preview', dir: 'auto', text: previewText(markdownPlainText(entry.result_text, lexer)) }));
  remove.addEventListener('click', (e) => { e.stopPropagation(); deleteEntry(entry); });
  row.addEventListener('click', () => openEntry(entry));
  row.addEventListener('keydown', (e) => {
    if (e.target === row && (e.key === 'Enter' || e.key === ' ')) { e.preventDefault(); openEntry(entry); }
  });
  return row;
}

/** Draws the list again (after a change of language too). */
export function renderHistory() {
  const list = $('history-list');
  $('history-clear').disabled = entries.length === 0;
  if (entries.length === 0) {
    list.replaceChildren(el('div', { class: 'empty', 'data-i18n': 'history_empty', text: t('history_empty') }));
  } else {
    list.replaceChildren(...entries.map(historyRow));
  }
  renderStats();
}

function signature(list) {
  return JSON.stringify(list.map((e) => [e.id, e.timestamp, followUpsOf(e).length]));
}

function setHistory(list) {
  entries = list;
  shared.counts.history = list.length;
  shared.hooks.refreshLabels();
  const fresh = signature(list);
  if (fresh !== shownSignature) {
    shownSignature = fresh;
    renderHistory();
  } else {
    renderStats(); // "today" and the average move with the clock
  }
}

/** Reads the stored history and shows it; the list stays as it is when nothing changed. */
export async function loadHistory() {
  let list;
  try { list = await invoke('get_history'); } catch { return; }
  if (Array.isArray(list)) setHistory(list);
}

async function deleteEntry(entry) {
  const yes = await confirmDialog({
    title: t('confirm_delete_title'), text: t('confirm_delete_text'), ok: t('confirm_delete_btn'),
  });
  if (!yes) return;
  try {
    await invoke('delete_history_entry', { id: entry.id });
  } catch (err) {
    console.error('Failed to delete the history entry:', err);
  }
  if (openEntryId === entry.id) historyModal.close();
  await loadHistory();
}

async function clearAll() {
  if (entries.length === 0) return;
  const yes = await confirmDialog({
    title: t('confirm_clear_title'),
    text: `${t('confirm_clear_text')} ${formatCount(entries.length, catalogue.code)}`,
    ok: t('confirm_clear_btn'),
  });
  if (!yes) return;
  try { await invoke('clear_history'); } catch (err) { console.error('Failed to clear history:', err); return; }
  setHistory([]);
}

// An answer as the card shows it: Markdown through the same parser and sanitiser.
function renderedAnswer(text) {
  const node = el('div', { class: 'entry-answer md', dir: 'auto' });
  node.innerHTML = renderMarkdown(String(text ?? ''));
  return node;
}

// A follow-up's question: a quick action by its button's label, a typed question as it was typed.
function questionLine(question) {
  const label = quickActionLabel(question, TABLES);
  if (label) return el('div', { class: 'entry-question quick', 'data-i18n': label, text: t(label) });
  return el('div', { class: 'entry-question', dir: 'auto', text: question });
}

function openEntry(entry) {
  openEntryId = entry.id;
  $('history-modal-title').textContent = `${entry.app_name ?? ''} — ${entryDate(entry)}`;
  $('history-modal-delete').onclick = () => deleteEntry(entry);
  const body = $('history-modal-body');
  body.replaceChildren();
  if (entry.screenshot_base64) body.append(screenshot(entry.screenshot_base64));
  body.append(renderedAnswer(entry.result_text));
  for (const turn of followUpsOf(entry)) {
    body.append(el('div', { class: 'entry-turn' }, questionLine(turn.question), renderedAnswer(turn.answer)));
  }
  historyModal.open();
  body.scrollTop = 0;
}

// The picture opens in the viewer, in the middle of this window: a button, for the mouse and the
// keyboard alike, named by what it does.
function screenshot(base64) {
  const img = el('img', {
    class: 'entry-shot', id: 'entry-shot', role: 'button', tabindex: '0',
    alt: t('screenshot_zoom_hint'), title: t('screenshot_zoom_hint'), 'data-i18n-title': 'screenshot_zoom_hint',
    src: `data:image/png;base64,${base64}`,
  });
  const view = () => {
    invoke('open_image_viewer', {
      base64Image: base64,
      imgWidth: img.naturalWidth || img.width,
      imgHeight: img.naturalHeight || img.height,
      centerX: window.screenX + window.outerWidth / 2,
      centerY: window.screenY + window.outerHeight / 2,
    }).catch((err) => console.error('Failed to open image viewer:', err));
  };
  img.addEventListener('click', view);
  img.addEventListener('keydown', (e) => { if (e.key === 'Enter' || e.key === ' ') { e.preventDefault(); view(); } });
  return img;
}

// Links in an answer open in the user's browser, as in the card.
function openLink(e) {
  const link = e.target.closest ? e.target.closest('a[href]') : null;
  if (!link) return;
  e.preventDefault();
  if (link.hasAttribute('data-external')) {
    invoke('open_external_url', { url: link.getAttribute('href') }).catch(() => {});
  }
}

export function initHistoryView() {
  $('history-modal-delete').append(icon('trash'));
  historyModal = setupModal($('history-modal'), () => { openEntryId = null; });
  $('history-modal-body').addEventListener('click', openLink);
  $('history-clear').addEventListener('click', clearAll);
  // The figures are current whenever the window comes forward, and after each answer saved.
  listen('history-changed', () => { loadHistory(); });
  window.addEventListener('focus', () => { loadHistory(); });
  document.addEventListener('visibilitychange', () => { if (!document.hidden) loadHistory(); });
}
