// Writes the overlay hint's texts in every interface language as JSON, for the window to draw the
// hint in its first frame, before its page has loaded. Run at build time:
//   node scripts/overlay_hint_texts.mjs > overlay_hint_texts.json
import { TABLES } from '../pages/i18n/index.js';
import { LANGUAGE_CODES, mergeTable, textDirection } from '../pages/lib/i18n.js';

const texts = {};
for (const [code, table] of Object.entries(TABLES)) {
  const merged = mergeTable(TABLES.en, table);
  texts[code] = {
    circle: merged.overlay_hint_circle,
    highlight: merged.overlay_hint_highlight,
    switch_mode: merged.overlay_hint_switch_mode,
    esc: merged.overlay_hint_esc,
    rtl: textDirection(code) === 'rtl',
  };
}
process.stdout.write(`${JSON.stringify({ languages: LANGUAGE_CODES, texts }, null, 1)}\n`);
