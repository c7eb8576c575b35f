// First-run onboarding for the two permissions, and the warning banner of the main panel.
import { invoke } from './bridge.js';
import { t } from './i18n.js';
import { shared } from './main_context.js';
import { setI18n } from './ui.js';

const $ = (id) => document.getElementById(id);
const POLL_MS = 2000;

const perm = {
  screenGranted: true,
  restartNeeded: false,
  requestInFlight: false,
  bannerMode: 'grant', // the Screen Recording button: "grant" or "settings"
  bannerTimer: null,
  step1Timer: null,
  step2Timer: null,
  step2Mode: 'grant',
};

async function screenGranted() {
  const r = await invoke('check_screen_recording_permission');
  return !!(r && r.granted);
}

// ---------- banner ----------
// `options.start`: the no-key notice, with its three ways to start under the text; the shortcut
// hint stays in view beside it (it is what works once a way is chosen). Other notices cover it.
function showBanner(titleKey, descKey, button, options = {}) {
  const banner = $('warning-banner');
  setI18n($('banner-title'), titleKey, t);
  setI18n($('banner-desc'), descKey, t);
  const btn = $('banner-btn');
  if (button) {
    btn.hidden = false;
    if (button.key) setI18n(btn, button.key, t);
  } else {
    btn.hidden = true;
  }
  banner.classList.toggle('restart', perm.restartNeeded);
  banner.classList.toggle('start', !!options.start);
  $('banner-start').hidden = !options.start;
  banner.hidden = false;
  $('shortcut-hint-box').hidden = !options.start;
}
function hideBanner() {
  $('warning-banner').hidden = true;
  $('banner-start').hidden = true;
  $('shortcut-hint-box').hidden = false;
}

export function recomputeBanner() {
  if (perm.restartNeeded) { showRestartNotice(); return; }
  if (!perm.screenGranted) {
    const btn = $('banner-btn');
    // The button keeps its current label and action; only set it when it has none yet.
    const keep = btn.getAttribute('data-i18n');
    const key = perm.requestInFlight ? null
      : keep || (perm.bannerMode === 'settings' ? 'warning_screen_btn_settings' : 'warning_screen_btn');
    showBanner('warning_screen_title', 'warning_screen_desc', { key });
    return;
  }
  if (shared.savedProviders.length === 0 && shared.account.known && !shared.account.signedIn) {
    showBanner('warning_no_key_title', 'warning_no_key_desc', null, { start: true });
    return;
  }
  hideBanner();
}

function showRestartNotice() {
  stopBannerPolling();
  perm.restartNeeded = true;
  perm.screenGranted = true;
  showBanner('warning_restart_title', 'warning_restart_desc', { key: 'warning_restart_btn' });
}

function stopBannerPolling() {
  if (perm.bannerTimer) { clearInterval(perm.bannerTimer); perm.bannerTimer = null; }
}
function startBannerPolling() {
  if (perm.bannerTimer) return;
  perm.bannerTimer = setInterval(async () => {
    try {
      if (await screenGranted()) showRestartNotice();
    } catch {
      stopBannerPolling();
    }
  }, POLL_MS);
}

async function onBannerButton() {
  const btn = $('banner-btn');
  if (perm.restartNeeded) { invoke('restart_app').catch((err) => console.error('Failed to restart:', err)); return; }
  if (perm.requestInFlight) return;
  if (perm.bannerMode === 'settings') { invoke('open_screen_recording_settings').catch(() => {}); return; }
  perm.requestInFlight = true;
  btn.textContent = '…';
  try {
    const r = await invoke('request_screen_recording_permission');
    perm.requestInFlight = false;
    if (r && r.granted) {
      showRestartNotice();
    } else {
      perm.bannerMode = 'settings';
      setI18n(btn, 'warning_screen_btn_settings', t);
      startBannerPolling();
    }
  } catch {
    perm.requestInFlight = false;
    setI18n(btn, 'warning_screen_btn', t);
  }
}

async function screenCheck() {
  try {
    perm.screenGranted = await screenGranted();
  } catch {
    return;
  }
  recomputeBanner();
  if (!perm.screenGranted) startBannerPolling();
}

// ---------- onboarding ----------
function setStep(n, state) { $(`ob-step-${n}`).setAttribute('data-state', state); }

async function finishOnboarding() {
  invoke('set_onboarding_done').catch(() => {});
  const cover = $('onboarding');
  cover.classList.add('fade');
  setTimeout(() => { cover.remove(); }, 350);
  await screenCheck();
}

function stopTimer(name) {
  if (perm[name]) { clearInterval(perm[name]); perm[name] = null; }
}

async function step1Done() {
  stopTimer('step1Timer');
  $('ob-wait-1').hidden = true;
  setStep(1, 'done');
  setStep(2, 'active');
  try {
    if (await screenGranted()) { setStep(2, 'done'); await finishOnboarding(); }
  } catch { /* stays on step 2 */ }
}

async function onStep1Button() {
  try {
    await invoke('open_accessibility_settings');
  } catch (err) {
    console.error('Failed to open accessibility settings:', err);
    return;
  }
  if (perm.step1Timer) return;
  $('ob-wait-1').hidden = false;
  $('ob-btn-1').disabled = true;
  perm.step1Timer = setInterval(async () => {
    try {
      if (await invoke('check_accessibility_permission')) await step1Done();
    } catch {
      stopTimer('step1Timer');
    }
  }, POLL_MS);
}

async function step2Done() {
  stopTimer('step2Timer');
  $('ob-wait-2').hidden = true;
  setStep(2, 'done');
  await finishOnboarding();
}

async function onStep2Button() {
  const btn = $('ob-btn-2');
  if (perm.step2Mode === 'grant') {
    btn.textContent = '…';
    btn.disabled = true;
    let granted = false;
    try {
      const r = await invoke('request_screen_recording_permission');
      granted = !!(r && r.granted);
    } catch { granted = false; }
    if (granted) { await step2Done(); return; }
    perm.step2Mode = 'settings';
    setI18n(btn, 'ob_btn_screen_settings', t);
    btn.disabled = false;
    return;
  }
  invoke('open_screen_recording_settings').catch(() => {});
  if (perm.step2Timer) return;
  $('ob-wait-2').hidden = false;
  btn.disabled = true;
  perm.step2Timer = setInterval(async () => {
    try {
      if (await screenGranted()) await step2Done();
    } catch {
      stopTimer('step2Timer');
    }
  }, POLL_MS);
}

export async function runOnboardingCheck() {
  let done = false;
  try { done = !!(await invoke('get_onboarding_done')); } catch { done = false; }
  if (done) { await screenCheck(); return; }
  let access = true;
  let screen = true;
  try { access = !!(await invoke('check_accessibility_permission')); } catch { access = true; }
  try { screen = await screenGranted(); } catch { screen = true; }
  if (access && screen) {
    invoke('set_onboarding_done').catch(() => {});
    await screenCheck();
    return;
  }
  setStep(1, 'active');
  setStep(2, 'locked');
  if (access) { setStep(1, 'done'); setStep(2, 'active'); }
  $('onboarding').hidden = false;
}

export function initOnboarding() {
  shared.hooks.recomputeBanner = recomputeBanner;
  setI18n($('ob-btn-2'), 'ob_btn_screen', t);
  $('ob-btn-1').addEventListener('click', onStep1Button);
  $('ob-btn-2').addEventListener('click', onStep2Button);
  $('banner-btn').addEventListener('click', onBannerButton);
  $('banner-add-key').addEventListener('click', () => shared.hooks.openKeysView('add'));
  $('banner-local').addEventListener('click', () => shared.hooks.openKeysView('local'));
  $('banner-sign-in').addEventListener('click', () => shared.hooks.startSignIn());
}
