import { test } from 'node:test';
import assert from 'node:assert/strict';
import { JSDOM } from 'jsdom';
import { TABLES } from '../../pages/i18n/index.js';
import {
  LANGUAGE_CODES, ENGLISH_ONLY_KEYS, SHORTCUT_MARKER, languageCode, mergeTable, relabel, createCatalogue, textDirection, interfaceCode,
} from '../../pages/lib/i18n.js';
import { LANGUAGE_OPTIONS } from '../../pages/lib/language.js';

const REQUIRED_KEYS = `ob_welcome_title ob_welcome_subtitle ob_step_accessibility ob_step_accessibility_why
ob_btn_accessibility ob_waiting ob_step_screen ob_step_screen_why ob_btn_screen ob_btn_screen_settings ob_footer
shortcut_hint shortcut_close_hint usage_label stat_total stat_today stat_avg draw_mode_label draw_mode_circle
draw_mode_highlight draw_mode_latest draw_mode_hint language_label language_hint language_system_default
shortcut_section_label shortcut_section_hint shortcut_click_to_record shortcut_recording_hint shortcut_reset
shortcut_notice_title shortcut_notice_fallback
account_label account_signin_btn account_signed_in_as account_signout api_keys_label api_keys_hint api_keys_btn
personas_label personas_hint personas_btn history_label history_hint history_btn history_view_title history_clear
history_empty keys_view_title keys_add_btn provider_modal_title provider_label api_key_label show_hide_key
personas_view_title personas_add_btn personas_empty persona_modal_add_title persona_modal_edit_title
persona_name_label persona_name_placeholder persona_match_type_label persona_match_app persona_match_website
persona_app_name_label persona_app_name_placeholder persona_app_name_hint persona_website_name_label
persona_website_name_placeholder persona_website_name_hint persona_preferred_ai_label persona_description_label
persona_description_placeholder persona_docs_label persona_attach_btn btn_cancel btn_save btn_back
persona_edit_title persona_delete_title screenshot_zoom_hint warning_screen_title warning_screen_desc
warning_screen_btn warning_screen_btn_settings warning_restart_title warning_restart_desc warning_restart_btn
warning_no_key_title warning_no_key_desc overlay_hint_highlight overlay_hint_circle overlay_hint_switch_mode
overlay_hint_esc overlay_hint_debug_on overlay_hint_debug_off`.split(/\s+/);

test('nineteen tables, one per language name', () => {
  assert.deepEqual(Object.keys(TABLES).sort(), Object.values(LANGUAGE_CODES).sort());
  assert.equal(Object.keys(LANGUAGE_CODES).length, 19);
  for (const o of LANGUAGE_OPTIONS.filter((x) => x.value)) {
    assert.equal(LANGUAGE_CODES[o.value], o.subtag, o.value);
  }
});

test('English holds every key; French is complete; the others lack exactly the English-only keys', () => {
  const en = Object.keys(TABLES.en);
  for (const k of REQUIRED_KEYS) assert.ok(en.includes(k), `en lacks ${k}`);
  assert.ok(en.includes('footer_text'));
  for (const [code, table] of Object.entries(TABLES)) {
    const keys = Object.keys(table);
    for (const k of keys) assert.ok(en.includes(k), `${code} has unknown key ${k}`);
    const missing = en.filter((k) => !keys.includes(k)).sort();
    const expected = code === 'en' || code === 'fr' ? [] : [...ENGLISH_ONLY_KEYS].sort();
    assert.deepEqual(missing, expected, code);
    for (const [k, v] of Object.entries(table)) {
      assert.equal(typeof v, 'string', `${code}.${k}`);
      assert.ok(v.trim() !== '', `${code}.${k} is empty`);
      assert.ok(!/\{[^}]*\}|%s|\$\{/.test(v), `${code}.${k} holds a placeholder`);
    }
    assert.ok(table.shortcut_hint.includes(SHORTCUT_MARKER), `${code} shortcut_hint lacks the marker`);
    assert.ok(table.shortcut_notice_fallback.includes(SHORTCUT_MARKER), `${code} shortcut_notice_fallback lacks the marker`);
  }
});

test('English texts fixed by the product', () => {
  const fixed = {
    ob_welcome_title: 'Welcome to Vistrel',
    ob_welcome_subtitle: 'Two permissions are required before you can use your silent companion.',
    ob_step_accessibility: 'Accessibility',
    ob_step_accessibility_why: "Required to identify the app you're working in when you press ⌘ ⇧ Space. This helps provide more accurate answers tailored to your current context.",
    ob_btn_accessibility: 'Open Accessibility Settings',
    ob_waiting: 'Waiting for permission…',
    ob_step_screen: 'Screen Recording',
    ob_step_screen_why: 'Required to capture your screen when you press ⌘ ⇧ Space. Vistrel never records continuously — it only captures the moment you invoke it.',
    ob_btn_screen: 'Grant Screen Recording',
    ob_btn_screen_settings: 'Open Screen Recording Settings',
    ob_footer: 'You can review these permissions anytime in System Settings → Privacy & Security.',
    shortcut_hint: 'Press ⌘ ⇧ Space to start',
    shortcut_close_hint: 'You can close this window',
    shortcut_click_to_record: 'Click to record…',
    shortcut_recording_hint: 'Press your desired key combination, then release…',
    stat_total: 'Total requests', stat_today: 'Today', stat_avg: 'Avg / day',
    draw_mode_circle: '○ Circle', draw_mode_highlight: '▬ Highlight', draw_mode_latest: '↺ Use Latest',
    draw_mode_hint: 'The draw mode used when the overlay opens.',
    language_hint: 'The language used in all AI responses. System default matches your OS language.',
    language_system_default: 'System default',
    history_empty: 'No analyses yet',
    personas_empty: 'No personas yet',
    persona_app_name_hint: "Substring matched against the active app's name (case-insensitive).",
    persona_website_name_hint: 'Matched against the browser tab title (case-insensitive).',
    screenshot_zoom_hint: 'Click to view full size',
    warning_screen_title: 'Screen Recording permission required',
    warning_screen_desc: 'Vistrel needs permission to capture your screen.',
    warning_screen_btn: 'Grant',
    warning_screen_btn_settings: 'Open Settings',
    warning_restart_title: 'Restart to apply',
    warning_restart_desc: 'Screen access is on — restart Vistrel to start capturing.',
    warning_restart_btn: 'Restart',
    warning_no_key_title: 'No API key added',
    warning_no_key_desc: 'Click on Manage API Keys, and add at least one provider to start using Vistrel.',
    overlay_hint_highlight: 'to highlight',
    overlay_hint_circle: 'to circle',
    overlay_hint_switch_mode: 'to switch mode',
    overlay_hint_esc: 'ESC to cancel',
    overlay_hint_debug_on: 'Debug ON · press D for normal mode',
    overlay_hint_debug_off: 'Debug OFF · press D for debug mode',
    api_keys_btn: 'Manage API Keys', personas_btn: 'Manage Personas', history_btn: 'View History',
    persona_modal_edit_title: 'Edit Persona', persona_modal_add_title: 'Add Custom Persona',
    account_signed_in_as: 'Signed in as',
  };
  for (const [k, v] of Object.entries(fixed)) assert.equal(TABLES.en[k], v, k);
});

test('language names map to codes; unknown or empty names give English', () => {
  const cases = [['French', 'fr'], ['German', 'de'], ['Chinese', 'zh'], ['', 'en'], ['Klingon', 'en'], ['french', 'en'], ['toString', 'en']];
  for (const [name, code] of cases) assert.equal(languageCode(name), code, name);
  const merged = mergeTable({ a: 'A', b: 'B' }, { b: 'b2' });
  assert.deepEqual({ ...merged }, { a: 'A', b: 'b2' });
});

function page() {
  const { window } = new JSDOM(`<!doctype html><body>
    <h1 id="title" data-i18n="ob_welcome_title">Welcome to Vistrel</h1>
    <p id="restart" data-i18n="warning_restart_desc"></p>
    <button id="save" data-i18n="btn_save"><b>markup</b></button>
    <input id="name" data-i18n-placeholder="persona_name_placeholder">
    <button id="eye" data-i18n-title="show_hide_key"></button>
    <span id="nokey" data-i18n="no_such_key">kept</span>
  </body>`);
  return window.document;
}

test('switching languages re-labels the page with English fallback', () => {
  const doc = page();
  const cat = createCatalogue(TABLES, { root: doc });
  const $ = (id) => doc.getElementById(id);

  assert.equal(cat.switchLanguage('German'), 'de');
  assert.equal(cat.code, 'de');
  assert.equal($('title').textContent, TABLES.de.ob_welcome_title);
  assert.equal($('restart').textContent, TABLES.en.warning_restart_desc);
  assert.equal($('save').textContent, 'Speichern');
  assert.equal($('save').querySelector('b'), null, 're-labelling replaces markup');
  assert.equal($('name').getAttribute('placeholder'), TABLES.en.persona_name_placeholder);
  assert.equal($('eye').getAttribute('title'), TABLES.en.show_hide_key);
  assert.equal($('nokey').textContent, 'kept');
  assert.equal(cat.t('warning_restart_btn'), 'Restart');

  cat.switchLanguage('French');
  assert.equal($('restart').textContent, TABLES.fr.warning_restart_desc);
  assert.equal($('eye').getAttribute('title'), TABLES.fr.show_hide_key);
  assert.equal(cat.t('btn_save'), 'Enregistrer');

  cat.switchLanguage('English');
  for (const key of ['ob_welcome_title', 'btn_save']) assert.equal(cat.t(key), TABLES.en[key]);
  assert.equal($('title').textContent, 'Welcome to Vistrel');
  assert.equal($('restart').textContent, TABLES.en.warning_restart_desc);
  assert.equal($('eye').getAttribute('title'), TABLES.en.show_hide_key);

  assert.equal(cat.switchLanguage(''), 'en');
  assert.equal(cat.switchLanguage('Elvish'), 'en');
  assert.equal(cat.t('btn_save'), 'Save');
});

test('relabel leaves elements with unknown keys alone', () => {
  const doc = page();
  relabel(doc, { btn_save: 'OK' });
  assert.equal(doc.getElementById('save').textContent, 'OK');
  assert.equal(doc.getElementById('title').textContent, 'Welcome to Vistrel');
  assert.equal(doc.getElementById('nokey').textContent, 'kept');
});

test('an Arabic interface lays the page out right to left; every other language left to right', () => {
  const doc = page();
  const cat = createCatalogue(TABLES, { root: doc });
  const html = doc.documentElement;
  const cases = [['Arabic', 'rtl', 'ar'], ['English', 'ltr', 'en'], ['Arabic', 'rtl', 'ar'], ['German', 'ltr', 'de'],
    ['', 'ltr', 'en'], ['Arabic', 'rtl', 'ar'], ['Klingon', 'ltr', 'en']];
  for (const [name, dir, lang] of cases) {
    cat.switchLanguage(name);
    assert.equal(html.getAttribute('dir'), dir, name);
    assert.equal(html.getAttribute('lang'), lang, name);
  }
  for (const code of Object.keys(TABLES)) assert.equal(textDirection(code), code === 'ar' ? 'rtl' : 'ltr', code);
});

test('the interface language is the one chosen, else the system one, else English', () => {
  const cases = [
    ['Japanese', 'en-US', 'ja'],
    ['', 'ja-JP', 'ja'],
    ['', 'de_DE', 'de'],
    ['', 'nb-NO', 'no'],
    ['', 'nn', 'no'],
    ['', 'pt-BR', 'pt'],
    ['', 'xx-YY', 'en'],
    ['', '', 'en'],
    ['', undefined, 'en'],
    ['Klingon', 'fr-FR', 'en'],
    ['Arabic', 'fr-FR', 'ar'],
  ];
  for (const [setting, tag, code] of cases) assert.equal(interfaceCode(setting, tag), code, `${setting} ${tag}`);
});

test('a catalogue switched by code relabels the page and sets its direction', () => {
  const { window } = new JSDOM('<!doctype html><html><body><b data-i18n="btn_save">Save</b></body></html>');
  const cat = createCatalogue(TABLES, { root: window.document });
  assert.equal(cat.switchCode('ar'), 'ar');
  assert.equal(window.document.querySelector('b').textContent, TABLES.ar.btn_save);
  assert.equal(window.document.documentElement.getAttribute('dir'), 'rtl');
  assert.equal(cat.switchCode('zz'), 'en');
  assert.equal(window.document.querySelector('b').textContent, 'Save');
  assert.equal(window.document.documentElement.getAttribute('dir'), 'ltr');
});
