// The pages' shared text catalogue instance. Every page shows its texts in the interface language:
// the user's choice (get_interface_language), or the system's language when none is chosen. The
// language of the answers is another setting and does not change the texts.
import { invoke, listen } from './bridge.js';
import { createCatalogue, interfaceCode } from './lib/i18n.js';
import { TABLES } from './i18n/index.js';

const base = createCatalogue(TABLES, {
  root: () => (typeof document !== 'undefined' ? document : null),
});
const systemTag = () => (typeof navigator !== 'undefined' ? navigator.language : '');
let chosen = ''; // the interface-language setting as last read

function apply() { return base.switchCode(interfaceCode(chosen, systemTag())); }

/** Reads the interface-language setting again and relabels the page; the UI code in effect. */
export async function loadInterfaceLanguage() {
  try { chosen = (await invoke('get_interface_language')) ?? ''; } catch { /* keeps the last one read */ }
  return apply();
}

export const catalogue = {
  get code() { return base.code; },
  get table() { return base.table; },
  /** Shows the page in the interface language. A page may name the answers' language here: the
   *  texts stay in the interface's, read again in case it changed since the page loaded. */
  switchLanguage() {
    const code = apply();
    loadInterfaceLanguage();
    return code;
  },
  /** Shows the page in a newly chosen interface language (a language name, "" for the system's). */
  useInterfaceLanguage(setting) {
    chosen = String(setting ?? '');
    return apply();
  },
};
export const t = (key) => base.t(key);

apply();
loadInterfaceLanguage();
// A choice made in the main window reaches the other open pages at once.
listen('interface-language-changed', (setting) => {
  chosen = typeof setting === 'string' ? setting : '';
  apply();
});
