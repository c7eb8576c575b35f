// The pages' shared text catalogue instance.
import { createCatalogue } from './lib/i18n.js';
import { TABLES } from './i18n/index.js';

export const catalogue = createCatalogue(TABLES, {
  root: () => (typeof document !== 'undefined' ? document : null),
});
export const t = (key) => catalogue.t(key);
