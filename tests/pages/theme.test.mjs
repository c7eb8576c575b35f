import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';

const css = readFileSync(new URL('../../pages/theme.css', import.meta.url), 'utf8');
const root = css.slice(css.indexOf(':root'), css.indexOf('}', css.indexOf(':root')));
const colour = (name) => {
  const hit = root.match(new RegExp(`--${name}:\\s*(#[0-9a-f]{6})`, 'i'));
  assert.ok(hit, `--${name} is not a #rrggbb colour`);
  return hit[1];
};

// WCAG 2 relative luminance and contrast ratio.
function luminance(hex) {
  const [r, g, b] = [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16) / 255)
    .map((v) => (v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4));
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}
function contrast(a, b) {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

test('the contrast of the theme matches the published ratios', () => {
  assert.equal(contrast('#000000', '#ffffff').toFixed(2), '21.00');
  assert.equal(contrast('#6b6b80', '#17171e').toFixed(2), '3.43'); // the old hint colour
});

test('every text colour of the theme reads at 4.5:1 or more on every background (WCAG AA)', () => {
  for (const text of ['text', 'text-dim', 'text-faint']) {
    for (const background of ['bg', 'bg-raised', 'bg-sunken', 'bg-hover']) {
      const ratio = contrast(colour(text), colour(background));
      assert.ok(ratio >= 4.5, `--${text} on --${background}: ${ratio.toFixed(2)}:1`);
    }
  }
});
