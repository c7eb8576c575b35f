// The main window: statistics, draw mode, language, shortcut, account, history, and the
// start-up that hands over to the onboarding check.
import { invoke, listen } from './bridge.js';
import { catalogue, t } from './i18n.js';
import { shared } from './main_context.js';
import { el, setupModal } from './ui.js';
import { computeStats, previewText, formatEntryDate, countLabel, followUpsOf } from './lib/stats.js';
import { LANGUAGE_OPTIONS, languageFromSystem } from './lib/language.js';
import { signInOfferQuestion } from './lib/account.js';
import {
  isMacUserAgent, defaultShortcut, formatShortcut, formatShortcutParts, isModifierCap, comboFromKeyEvent,
  isModifierKey, shortcutHintText,
} from './lib/shortcut.js';
import SHORTCUT_KEYS from './lib/shortcut_keys.js';
import { SHORTCUT_MARKER } from './lib/i18n.js';
import { loadKeys, initKeysView } from './keys_view.js';
import { loadPersonas, initPersonasView } from './personas_view.js';
import { runOnboardingCheck, initOnboarding } from './onboarding.js';

const $ = (id) => document.getElementById(id);
const isMac = isMacUserAgent(navigator.userAgent);
const DEFAULT_SHORTCUT = defaultShortcut();

// ---------- sub-view labels ----------
function refreshLabels() {
  $('keys-btn').textContent = countLabel(t('api_keys_btn'), shared.counts.keys);
  $('personas-btn').textContent = countLabel(t('personas_btn'), shared.counts.personas);
  $('history-btn').textContent = countLabel(t('history_btn'), shared.counts.history);
}
shared.hooks.refreshLabels = refreshLabels;

// ---------- navigation ----------
const slide = $('slide');
$('history-btn').addEventListener('click', () => { slide.classList.add('show-history'); loadHistory(); });
$('personas-btn').addEventListener('click', () => slide.classList.add('show-personas'));
$('keys-btn').addEventListener('click', () => slide.classList.add('show-keys'));
for (const b of document.querySelectorAll('[data-back]')) {
  b.addEventListener('click', () => slide.classList.remove(b.getAttribute('data-back')));
}

// ---------- history and statistics ----------
let historyEntries = [];

function renderStats(entries) {
  const s = computeStats(entries, new Date());
  $('stat-total').textContent = String(s.total);
  $('stat-today').textContent = String(s.today);
  $('stat-avg').textContent = s.avg;
}

function renderHistory(entries) {
  const list = $('history-list');
  list.replaceChildren();
  if (entries.length === 0) {
    list.append(el('div', { class: 'empty', 'data-i18n': 'history_empty', text: t('history_empty') }));
    return;
  }
  for (const entry of entries) {
    const row = el('div', { class: 'row history-row', role: 'button', tabindex: '0' },
      el('div', { class: 'h-app', dir: 'auto', text: String(entry.app_name ?? '') }),
      el('div', { class: 'h-date', text: formatEntryDate(entry.timestamp, catalogue.code) }),
      el('div', { class: 'h-preview', dir: 'auto', text: previewText(entry.result_text) }));
    row.addEventListener('click', () => openEntry(entry));
    row.addEventListener('keydown', (e) => { if (e.key === 'Enter') openEntry(entry); });
    list.append(row);
  }
}

function setHistory(entries) {
  historyEntries = entries;
  renderHistory(entries);
  renderStats(entries);
  shared.counts.history = entries.length;
  refreshLabels();
}

async function loadHistory() {
  let entries;
  try { entries = await invoke('get_history'); } catch { return; }
  if (!Array.isArray(entries)) return;
  setHistory(entries);
}

$('history-clear').addEventListener('click', async () => {
  try { await invoke('clear_history'); } catch (err) { console.error('Failed to clear history:', err); return; }
  setHistory([]);
});

const historyModal = setupModal($('history-modal'));
function openEntry(entry) {
  $('history-modal-title').textContent = `${entry.app_name ?? ''} — ${formatEntryDate(entry.timestamp, catalogue.code)}`;
  const body = $('history-modal-body');
  body.replaceChildren();
  if (entry.screenshot_base64) {
    const img = el('img', {
      class: 'entry-shot', alt: '', title: t('screenshot_zoom_hint'), 'data-i18n-title': 'screenshot_zoom_hint',
      src: `data:image/png;base64,${entry.screenshot_base64}`,
    });
    img.addEventListener('click', () => {
      const w = img.naturalWidth || img.width;
      const h = img.naturalHeight || img.height;
      invoke('open_image_viewer', { base64Image: entry.screenshot_base64, imgWidth: w, imgHeight: h })
        .catch((err) => console.error('Failed to open image viewer:', err));
    });
    body.append(img);
  }
  body.append(el('div', { class: 'entry-text', dir: 'auto', text: String(entry.result_text ?? '') }));
  for (const turn of followUpsOf(entry)) {
    body.append(el('div', { class: 'entry-turn' },
      el('div', { class: 'entry-question', dir: 'auto', text: turn.question }),
      el('div', { class: 'entry-text', dir: 'auto', text: turn.answer })));
  }
  historyModal.open();
}

// ---------- draw mode ----------
function markDrawMode(mode) {
  for (const b of document.querySelectorAll('#draw-mode .seg')) {
    b.classList.toggle('active', b.getAttribute('data-mode') === mode);
  }
}
async function loadDrawMode() {
  let mode = 'latest';
  try { mode = await invoke('get_draw_mode'); } catch { mode = 'latest'; }
  if (mode !== 'circle' && mode !== 'highlight' && mode !== 'latest') mode = 'latest';
  markDrawMode(mode);
}
for (const b of document.querySelectorAll('#draw-mode .seg')) {
  b.addEventListener('click', () => {
    const mode = b.getAttribute('data-mode');
    markDrawMode(mode);
    invoke('set_draw_mode', { mode }).catch(() => {});
  });
}

// ---------- shortcut ----------
const display = $('shortcut-display');
const recordingHint = $('shortcut-recording-hint');
let currentShortcut = DEFAULT_SHORTCUT;
let recording = false;

function renderShortcutHint() {
  $('shortcut-hint').textContent = shortcutHintText(t('shortcut_hint'), currentShortcut, isMac, SHORTCUT_MARKER);
}
function showShortcut(shortcut) {
  display.replaceChildren();
  for (const cap of formatShortcutParts(shortcut, isMac)) {
    display.append(el('kbd', { class: isModifierCap(cap) ? 'keycap mod' : 'keycap', text: cap }));
  }
  currentShortcut = shortcut;
  renderShortcutHint();
}
// A combination of the user's that the core could not register, and what works in its place.
let shortcutNotice = null;
function renderShortcutNotice() {
  const box = $('shortcut-notice');
  box.hidden = !shortcutNotice;
  if (!shortcutNotice) return;
  $('shortcut-notice-combo').textContent = formatShortcut(String(shortcutNotice.shortcut ?? ''), isMac);
  $('shortcut-notice-text').textContent =
    shortcutHintText(t('shortcut_notice_fallback'), String(shortcutNotice.in_effect ?? ''), isMac, SHORTCUT_MARKER);
  box.title = String(shortcutNotice.reason ?? '');
}
// Reads the notice; while it stands, the display shows the combination that works in its place.
async function loadShortcutNotice() {
  try { shortcutNotice = (await invoke('get_shortcut_notice')) ?? null; } catch { shortcutNotice = null; }
  renderShortcutNotice();
  if (shortcutNotice?.in_effect) showShortcut(shortcutNotice.in_effect);
}
async function loadShortcut() {
  let s = '';
  try { s = (await invoke('get_shortcut')) ?? ''; } catch { s = ''; }
  showShortcut(s || DEFAULT_SHORTCUT);
  await loadShortcutNotice();
}
const NAMED_KEYS = Object.keys(SHORTCUT_KEYS);
function onRecordKeyDown(e) {
  e.preventDefault();
  e.stopPropagation();
  const combo = comboFromKeyEvent(e, NAMED_KEYS);
  if (!combo) return;
  stopRecording();
  applyShortcut(combo);
}
function onRecordKeyUp(e) {
  if (!isModifierKey(e.key)) return;
  e.preventDefault();
  e.stopPropagation();
  stopRecording();
  showShortcut(currentShortcut || DEFAULT_SHORTCUT);
}
function startRecording() {
  recording = true;
  display.replaceChildren(el('span', { 'data-i18n': 'shortcut_click_to_record', text: t('shortcut_click_to_record') }));
  display.style.borderColor = '#6b6bff';
  recordingHint.hidden = false;
  window.addEventListener('keydown', onRecordKeyDown, true);
  window.addEventListener('keyup', onRecordKeyUp, true);
}
function stopRecording() {
  recording = false;
  display.style.borderColor = '#2a2a38';
  recordingHint.hidden = true;
  window.removeEventListener('keydown', onRecordKeyDown, true);
  window.removeEventListener('keyup', onRecordKeyUp, true);
}
async function applyShortcut(shortcut) {
  showShortcut(shortcut);
  try { await invoke('set_shortcut', { shortcut }); } catch { /* ignored */ }
  try { await invoke('register_shortcut', { shortcut }); } catch { /* the notice tells */ }
  refreshShortcutStatus();
  await loadShortcutNotice();
}
// Where the desktop registers no global shortcut for us, say so and offer the command to bind.
const unavailable = $('shortcut-unavailable');
const commandText = $('shortcut-command');
async function refreshShortcutStatus() {
  let status = null;
  try { status = await invoke('get_shortcut_status'); } catch { status = null; }
  if (!status) return;
  unavailable.hidden = status.active === true;
  commandText.value = status.command ?? '';
}
commandText.addEventListener('focus', () => commandText.select());
$('shortcut-copy').addEventListener('click', async () => {
  commandText.select();
  try { await navigator.clipboard.writeText(commandText.value); } catch { document.execCommand('copy'); }
  const button = $('shortcut-copy');
  button.textContent = t('shortcut_copied');
  setTimeout(() => { button.textContent = t('shortcut_copy'); }, 1500);
});
display.addEventListener('click', () => {
  if (!recording) startRecording();
  else { stopRecording(); showShortcut(currentShortcut || DEFAULT_SHORTCUT); }
});
$('shortcut-reset').addEventListener('click', async () => {
  if (recording) stopRecording();
  await applyShortcut(DEFAULT_SHORTCUT);
  try { await invoke('set_shortcut', { shortcut: '' }); } catch { /* ignored */ }
  showShortcut(DEFAULT_SHORTCUT);
});

// ---------- language ----------
const languageSelect = $('language-select');
function fillLanguageList() {
  languageSelect.replaceChildren();
  for (const o of LANGUAGE_OPTIONS) {
    const opt = el('option', { value: o.value, text: o.name ?? t('language_system_default') });
    if (o.value === '') opt.setAttribute('data-i18n', 'language_system_default');
    languageSelect.append(opt);
  }
}
function switchTexts(value) {
  catalogue.switchLanguage(value);
  document.documentElement.lang = catalogue.code;
  renderShortcutHint();
  renderShortcutNotice();
  refreshLabels();
  if (recording) display.replaceChildren(el('span', { text: t('shortcut_click_to_record') }));
  renderHistory(historyEntries);
}
async function setupLanguage() {
  let value = '';
  try { value = (await invoke('get_language')) ?? ''; } catch { value = ''; }
  if (!LANGUAGE_OPTIONS.some((o) => o.value === value)) {
    // Keep an unknown stored value selectable, the texts fall back to English.
    languageSelect.append(el('option', { value, text: value }));
  }
  if (value === '') {
    value = languageFromSystem(navigator.language);
    languageSelect.value = value;
    switchTexts(value);
    if (value !== '') await invoke('set_language', { language: value }).catch(() => {});
  } else {
    languageSelect.value = value;
    switchTexts(value);
  }
}
languageSelect.addEventListener('change', () => {
  const value = languageSelect.value;
  switchTexts(value);
  invoke('set_language', { language: value }).catch(() => {});
});

// ---------- account ----------
async function loadAccount() {
  let status = null;
  try { status = await invoke('get_account_status'); } catch { status = null; }
  const signedIn = !!(status && status.signed_in);
  $('account-signed-out').hidden = signedIn;
  $('account-signed-in').hidden = !signedIn;
  $('account-email').textContent = signedIn && typeof status.email === 'string' ? status.email : '';
  shared.account.known = true;
  shared.account.signedIn = signedIn;
  shared.hooks.recomputeBanner();
  await loadSignInOffer();
}
// A sign-in link that the user did not start here: shown with its account, applied only on "Sign in".
// The answer names the offer shown: a link that replaced it meanwhile is not what the user agreed to.
let shownOfferId = null;
async function loadSignInOffer() {
  let offer = null;
  try { offer = await invoke('get_sign_in_offer'); } catch { offer = null; }
  const fresh = offer !== null && offer.id !== shownOfferId;
  shownOfferId = offer ? offer.id : null;
  $('account-offer-text').textContent = offer ? signInOfferQuestion(offer, t) : '';
  $('account-offer').hidden = !offer;
  // The window came forward for it: the question is in view, not below the fold.
  if (fresh) $('account-offer').scrollIntoView({ block: 'center' });
}
async function answerSignInOffer(accept) {
  if (shownOfferId === null) return;
  try { await invoke('answer_sign_in_offer', { id: shownOfferId, accept }); } catch { /* shown as it is */ }
  await loadAccount();
}
$('offer-accept').addEventListener('click', () => answerSignInOffer(true));
$('offer-decline').addEventListener('click', () => answerSignInOffer(false));
// The address opened carries the pending sign-in's state: the link that comes back is taken at once.
$('signin-btn').addEventListener('click', async () => {
  let url = '';
  try { url = (await invoke('start_sign_in')) ?? ''; } catch { url = ''; }
  if (url) invoke('open_external_url', { url }).catch(() => {});
});
$('signout-btn').addEventListener('click', async () => {
  try { await invoke('sign_out'); } catch { /* ignored */ }
  await loadAccount();
});
async function wireAccount() {
  listen('auth-changed', () => { loadAccount(); });
  window.addEventListener('focus', () => { if (!$('account-signed-in').hidden) loadAccount(); });
  let dev = false;
  try { dev = !!(await invoke('is_dev_build')); } catch { dev = false; }
  $('dev-paste-row').hidden = !dev;
}
$('dev-paste-btn').addEventListener('click', async () => {
  const input = $('dev-paste-input');
  const url = input.value.trim();
  if (!url) return;
  try {
    await invoke('store_auth_from_url', { url });
    input.value = '';
    await loadAccount();
  } catch (err) {
    console.error('paste auth failed', err);
    window.alert(String(err));
  }
});

// ---------- start at login ----------
const autostartSwitch = $('autostart-switch');
const autostartError = $('autostart-error');
function showAutostartError(err) {
  autostartError.textContent = err ? String(err) : '';
  autostartError.hidden = !err;
}
async function loadAutostart() {
  try { autostartSwitch.checked = (await invoke('get_autostart')) === true; } catch { autostartSwitch.checked = false; }
}
autostartSwitch.addEventListener('change', async () => {
  const enabled = autostartSwitch.checked;
  try {
    await invoke('set_autostart', { enabled });
    showAutostartError(null);
  } catch (err) {
    autostartSwitch.checked = !enabled;  // nothing changed
    showAutostartError(err);
  }
});

// ---------- start ----------
async function start() {
  fillLanguageList();
  initKeysView();
  initPersonasView();
  initOnboarding();
  refreshLabels();
  loadKeys();
  loadHistory();
  loadDrawMode();
  loadShortcut();
  refreshShortcutStatus();
  loadAutostart();
  loadPersonas();
  wireAccount();
  loadAccount();
  try { await setupLanguage(); } catch { /* ignored */ }
  const cover = $('loading-cover');
  cover.classList.add('fade');
  setTimeout(() => cover.remove(), 250);
  await runOnboardingCheck();
}
start();
