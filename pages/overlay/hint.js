// The hint at the bottom (what the mouse buttons do, Esc, the debug flag) and whose pointer shows.
import { t } from '../i18n.js';
import { windowDrawsPointer } from '../lib/overlay_state.js';
import { els, page, span } from './context.js';

const { hint, drawCanvas } = els;

const SVG_NS = 'http://www.w3.org/2000/svg';
function mouseIcon(side) {
  const svg = document.createElementNS(SVG_NS, 'svg');
  svg.setAttribute('viewBox', '0 0 14 20');
  svg.setAttribute('aria-hidden', 'true');
  const body = document.createElementNS(SVG_NS, 'rect');
  for (const [k, v] of Object.entries({ x: 1, y: 1, width: 12, height: 18, rx: 6, fill: 'none', stroke: 'currentColor', 'stroke-width': 1.4 })) body.setAttribute(k, v);
  const button = document.createElementNS(SVG_NS, 'path');
  button.setAttribute('d', side === 'left' ? 'M7 1.7 A5.3 5.3 0 0 0 1.7 7 V8.5 H7 Z' : 'M7 1.7 A5.3 5.3 0 0 1 12.3 7 V8.5 H7 Z');
  button.setAttribute('fill', 'currentColor');
  const line = document.createElementNS(SVG_NS, 'path');
  line.setAttribute('d', 'M1 8.5 H13 M7 1 V8.5');
  line.setAttribute('stroke', 'currentColor');
  line.setAttribute('stroke-width', '1.2');
  svg.append(body, button, line);
  return svg;
}
export function renderHint() {
  hint.replaceChildren();
  const verb = page.mode === 'highlight'
    ? span(t('overlay_hint_highlight'), 'verb')
    : span(t('overlay_hint_circle'), 'verb');
  verb.style.color = page.mode === 'highlight' ? 'rgba(234,179,8,0.9)' : 'rgba(234, 61, 8, 0.9)';
  hint.append(
    mouseIcon('left'), verb, span('·', 'sep'),
    mouseIcon('right'), span(t('overlay_hint_switch_mode')), span('·', 'sep'),
    span(t('overlay_hint_esc')),
    span(`[${page.debug ? t('overlay_hint_debug_on') : t('overlay_hint_debug_off')}]`, 'debug'),
  );
}
export function showHint(visible) { hint.classList.toggle('visible', visible); }

export function updateCursor() {
  drawCanvas.classList.toggle('system-cursor', !windowDrawsPointer(page.state));
}
export function applyDrawMode() {
  renderHint();
}
