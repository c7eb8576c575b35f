// The main window: draw mode, languages, shortcut, account, the sub-views, and the start-up that
// hands over to the onboarding check.
import { invoke, listen } from './bridge.js';
import { catalogue, t } from './i18n.js';
import { shared } from './main_context.js';
import { el } from './ui.js';
import { countLabel } from './lib/stats.js';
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
import { loadHistory, renderHistory, initHistoryView } from './history_view.js';
import { initWindowSourceNotice } from './window_source_notice.js';

const $ = (id) => document.getElementById(id);
const isMac = isMacUserAgent(navigator.userAgent);
const DEFAULT_SHORTCUT = defaultShortcut();

// ---------- sub-view labels ----------
function refreshLabels() {
  $('keys-btn').textContent = countLabel(t('api_keys_btn'), shared.counts.keys, catalogue.code);
  $('personas-btn').textContent = countLabel(t('personas_btn'), shared.counts.personas, catalogue.code);
  $('history-btn').textContent = countLabel(t('history_btn'), shared.counts.history, catalogue.code);
}
shared.hooks.refreshLabels = refreshLabels;

// ---------- navigation ----------
const slide = $('slide');
const SUB_VIEWS = ['show-history', 'show-personas', 'show-keys'];
$('history-btn').addEventListener('click', () => { slide.classList.add('show-history'); loadHistory(); });
$('personas-btn').addEventListener('click', () => slide.classList.add('show-personas'));
$('keys-btn').addEventListener('click', () => slide.classList.add('show-keys'));
for (const b of document.querySelectorAll('[data-back]')) {
  b.addEventListener('click', () => slide.classList.remove(b.getAttribute('data-back')));
}
// Escape closes an open dialog first (ui.js), then the sub-view.
document.addEventListener('keydown', (e) => {
  if (e.key !== 'Escape' || e.defaultPrevented || recording) return;
  const open = SUB_VIEWS.filter((v) => slide.classList.contains(v));
  if (open.length === 0) return;
  e.preventDefault();
  // Leaving a field first saves what it holds, as a click on Back does.
  if (document.activeElement && slide.contains(document.activeElement)) document.activeElement.blur();
  slide.classList.remove(...open);
});
// The no-key banner's ways to start: the keys view (its add dialog or its local model section).
// A dialog opened while the row slides is not painted (WebKit): it opens once the keys view is in place.
function whenSlid(fn) {
  let done = false;
  const once = () => { if (!done) { done = true; fn(); } };
  slide.addEventListener('transitionend', once, { once: true });
  setTimeout(once, 400); // no transition when the view was already in place
}
shared.hooks.openKeysView = (section) => {
  slide.classList.add('show-keys');
  if (section === 'add') whenSlid(() => $('key-add').click());
  if (section === 'local') {
    // The panel scrolls by itself: scrollIntoView would also scroll the sliding row sideways.
    const panel = $('panel-keys');
    panel.scrollTop += $('local-card').getBoundingClientRect().top - panel.getBoundingClientRect().top - 12;
    $('local-url').focus({ preventScroll: true });
  }
};

// Another window (the answer card's "key rejected") may send the user to a view of this one.
async function showRequestedView() {
  let view = null;
  try { view = await invoke('take_main_view'); } catch { view = null; }
  if (view !== 'keys') return;
  slide.classList.remove(...SUB_VIEWS);
  shared.hooks.openKeysView();
}
listen('main-view-requested', showRequestedView);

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
  // A combination the desktop keeps for an action of its own is bound but never reaches us.
  const takenBy = typeof status.taken_by === 'string' ? status.taken_by : '';
  unavailable.hidden = status.active === true || takenBy !== '';
  commandText.value = status.command ?? '';
  // Where the desktop binds the shortcut itself (its own dialog may change it), what it chose.
  const bound = status.active === true || takenBy !== '';
  const trigger = bound && typeof status.desktop_trigger === 'string' ? status.desktop_trigger : '';
  $('shortcut-desktop').hidden = !trigger;
  $('shortcut-desktop-trigger').textContent = trigger;
  $('shortcut-taken').hidden = !takenBy;
  $('shortcut-taken-action').textContent = takenBy;
  // Where the desktop's settings can run the command on the combination for us (GNOME before 48).
  const setup = status.desktop_setup ?? '';
  $('shortcut-gnome').hidden = setup !== 'offered' && setup !== 'set_up';
  $('shortcut-gnome-set-up').hidden = setup !== 'offered';
  $('shortcut-gnome-remove').hidden = setup !== 'set_up';
  $('shortcut-gnome-done').hidden = setup !== 'set_up';
}
async function changeDesktopShortcut(command) {
  const error = $('shortcut-gnome-error');
  error.hidden = true;
  try { await invoke(command); } catch (err) {
    error.textContent = String(err);
    error.hidden = false;
  }
  refreshShortcutStatus();
}
$('shortcut-gnome-set-up').addEventListener('click', () => changeDesktopShortcut('set_up_desktop_shortcut'));
$('shortcut-gnome-remove').addEventListener('click', () => changeDesktopShortcut('remove_desktop_shortcut'));
// The desktop answers a binding later, maybe after its dialog: the section follows on return.
window.addEventListener('focus', () => { refreshShortcutStatus(); });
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

// ---------- languages ----------
// The response language (the answers') and the interface language (the windows') are two settings.
const languageSelect = $('language-select');
const interfaceSelect = $('interface-language-select');
function fillLanguageList(select) {
  select.replaceChildren();
  for (const o of LANGUAGE_OPTIONS) {
    const opt = el('option', { value: o.value, text: o.name ?? t('language_system_default') });
    if (o.value === '') opt.setAttribute('data-i18n', 'language_system_default');
    select.append(opt);
  }
}
// Keeps an unknown stored value selectable: it works as it did when it was stored.
function selectValue(select, value) {
  if (!LANGUAGE_OPTIONS.some((o) => o.value === value)) select.append(el('option', { value, text: value }));
  select.value = value;
}
// Texts made by the script follow a change of the interface language; static ones are relabelled.
function refreshTexts() {
  renderShortcutHint();
  renderShortcutNotice();
  refreshLabels();
  if (recording) display.replaceChildren(el('span', { text: t('shortcut_click_to_record') }));
  renderHistory();
}
async function setupLanguages() {
  let answers = '';
  try { answers = (await invoke('get_language')) ?? ''; } catch { answers = ''; }
  if (answers === '') {
    // A first start answers in the system's language.
    answers = languageFromSystem(navigator.language);
    if (answers !== '') await invoke('set_language', { language: answers }).catch(() => {});
  }
  selectValue(languageSelect, answers);
  let texts = '';
  try { texts = (await invoke('get_interface_language')) ?? ''; } catch { texts = ''; }
  selectValue(interfaceSelect, texts);
  catalogue.useInterfaceLanguage(texts);
  refreshTexts();
}
languageSelect.addEventListener('change', () => {
  invoke('set_language', { language: languageSelect.value }).catch(() => {});
});
interfaceSelect.addEventListener('change', () => {
  const value = interfaceSelect.value;
  catalogue.useInterfaceLanguage(value);
  refreshTexts();
  invoke('set_interface_language', { language: value })
    .catch((err) => console.error('Failed to save interface language:', err));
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
async function startSignIn() {
  let url = '';
  try { url = (await invoke('start_sign_in')) ?? ''; } catch { url = ''; }
  if (url) invoke('open_external_url', { url }).catch(() => {});
}
shared.hooks.startSignIn = startSignIn;
$('signin-btn').addEventListener('click', startSignIn);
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
  fillLanguageList(languageSelect);
  fillLanguageList(interfaceSelect);
  initKeysView();
  initHistoryView();
  initPersonasView();
  initOnboarding();
  initWindowSourceNotice();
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
  try { await setupLanguages(); } catch { /* ignored */ }
  const cover = $('loading-cover');
  cover.classList.add('fade');
  setTimeout(() => cover.remove(), 250);
  await showRequestedView();
  await runOnboardingCheck();
}
start();
