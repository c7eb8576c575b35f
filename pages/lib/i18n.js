// The text catalogue's logic: language names to codes, merging a language over English,
// looking texts up and re-labelling a page's static elements.

export const LANGUAGE_CODES = Object.freeze({
  English: 'en', French: 'fr', Arabic: 'ar', Danish: 'da', German: 'de', Spanish: 'es',
  Finnish: 'fi', Hindi: 'hi', Italian: 'it', Japanese: 'ja', Korean: 'ko', Dutch: 'nl',
  Norwegian: 'no', Polish: 'pl', Portuguese: 'pt', Russian: 'ru', Swedish: 'sv',
  Turkish: 'tr', Chinese: 'zh',
});

/** Keys that only English and French carry; every other language shows them in English. */
export const ENGLISH_ONLY_KEYS = Object.freeze([
  'show_hide_key', 'persona_name_placeholder', 'persona_app_name_placeholder',
  'persona_app_name_hint', 'persona_website_name_placeholder', 'persona_website_name_hint',
  'persona_description_placeholder', 'warning_restart_title', 'warning_restart_desc',
  'warning_restart_btn', 'shortcut_unavailable', 'shortcut_copy', 'shortcut_copied',
  'account_offer_prefix', 'account_offer_unknown', 'account_offer_hint', 'account_offer_accept',
  'account_offer_decline', 'local_key_remove', 'local_remote_http', 'local_remote_https',
]);

export const SHORTCUT_MARKER = '⌘ ⇧ Space';

/** UI languages written right to left. */
export const RTL_CODES = Object.freeze(['ar']);

/** The page direction of a UI language code: "rtl" or "ltr". */
export function textDirection(code) {
  return RTL_CODES.includes(code) ? 'rtl' : 'ltr';
}

/** Gives the page the language and the direction of the UI language. */
function applyLanguage(root, code) {
  const html = root && root.documentElement;
  if (!html) return;
  html.setAttribute('lang', code);
  html.setAttribute('dir', textDirection(code));
}

/** The UI code for a response-language setting value; "en" for empty or unknown names. */
export function languageCode(name) {
  return Object.prototype.hasOwnProperty.call(LANGUAGE_CODES, name) ? LANGUAGE_CODES[name] : 'en';
}

/** Languages the system may name by another subtag than the catalogue's: Norwegian Bokmål and Nynorsk. */
const SYSTEM_SUBTAGS = Object.freeze({ nb: 'no', nn: 'no' });

/**
 * The UI code for the interface-language setting: the named language, or, when the setting is
 * empty, the system's language tag ("fr-CA" -> "fr"); "en" for any language without a table.
 */
export function interfaceCode(setting, systemTag) {
  if (setting) return languageCode(setting);
  const primary = String(systemTag ?? '').split(/[-_]/)[0].toLowerCase();
  const code = SYSTEM_SUBTAGS[primary] ?? primary;
  return Object.values(LANGUAGE_CODES).includes(code) ? code : 'en';
}

/** English overlaid with the language's table (a missing table gives English). */
export function mergeTable(english, table) {
  return Object.freeze({ ...english, ...(table ?? {}) });
}

/** Sets the catalogue texts on every element of `root` that carries a data-i18n,
 *  data-i18n-placeholder or data-i18n-title attribute. Unknown keys leave the element as is. */
export function relabel(root, table) {
  if (!root || typeof root.querySelectorAll !== 'function') return;
  const has = (k) => Object.prototype.hasOwnProperty.call(table, k);
  for (const el of root.querySelectorAll('[data-i18n]')) {
    const key = el.getAttribute('data-i18n');
    if (has(key)) el.textContent = table[key];
  }
  for (const el of root.querySelectorAll('[data-i18n-placeholder]')) {
    const key = el.getAttribute('data-i18n-placeholder');
    if (has(key)) el.setAttribute('placeholder', table[key]);
  }
  for (const el of root.querySelectorAll('[data-i18n-title]')) {
    const key = el.getAttribute('data-i18n-title');
    if (has(key)) el.setAttribute('title', table[key]);
  }
}

/**
 * createCatalogue(tables, { root }) -> { switchLanguage(name), switchCode(code), t(key), code, table }
 * `tables` maps language codes to key->text objects; `tables.en` is the complete base.
 */
export function createCatalogue(tables, { root = null } = {}) {
  const english = tables.en;
  let code = 'en';
  let table = mergeTable(english, null);
  function switchCode(next) {
    code = Object.prototype.hasOwnProperty.call(tables, next) ? next : 'en';
    table = mergeTable(english, code === 'en' ? null : tables[code]);
    const doc = typeof root === 'function' ? root() : root;
    relabel(doc, table);
    applyLanguage(doc, code);
    return code;
  }
  return {
    get code() { return code; },
    get table() { return table; },
    switchLanguage(name) { return switchCode(languageCode(name)); },
    switchCode,
    t(key) {
      return Object.prototype.hasOwnProperty.call(table, key) ? table[key] : key;
    },
  };
}
