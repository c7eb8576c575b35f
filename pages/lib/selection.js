// Pure geometry of the overlay: draw-mode styles, stroke to selection, card placement.

export const DRAW_MODES = Object.freeze({
  circle: Object.freeze({
    fill: 'rgba(220, 38, 38, 0.12)',
    stroke: 'rgba(220, 38, 38, 0.9)',
    strokeAlpha: 1,
    thickness: 4,
    dot: 'rgba(220, 38, 38, 0.9)',
    dotShadow: 'rgba(220, 38, 38, 0.3)',
  }),
  highlight: Object.freeze({
    fill: 'rgba(234, 179, 8, 0)',
    stroke: 'rgba(234, 179, 8, 1)',
    strokeAlpha: 0.25,
    thickness: 24,
    dot: 'rgba(234, 179, 8, 0.95)',
    dotShadow: 'rgba(234, 179, 8, 0.35)',
  }),
});

export const MIN_STROKE_POINTS = 5;
export const MIN_SELECTION_SIZE = 10;
// A stroke that fits in a square this size (logical pixels) was meant as a click: nothing is sent.
export const MIN_STROKE_EXTENT = 16;

/** The draw mode that the overlay starts in, from the stored setting
 *  ("circle", "highlight" or anything else meaning "latest") and the last used mode. */
export function resolveDrawMode(setting, lastMode) {
  if (setting === 'circle' || setting === 'highlight') return setting;
  return lastMode === 'highlight' ? 'highlight' : 'circle';
}

export function otherDrawMode(mode) {
  return mode === 'highlight' ? 'circle' : 'highlight';
}

/** The stroke's points as the window reports them ([x, y] pairs) as {x, y} points; anything that
 *  is not a pair of finite numbers is left out. */
export function strokePoints(pairs) {
  if (!Array.isArray(pairs)) return [];
  const points = [];
  for (const p of pairs) {
    const [x, y] = Array.isArray(p) ? p : [p?.x, p?.y];
    if (Number.isFinite(x) && Number.isFinite(y)) points.push({ x, y });
  }
  return points;
}

/** Whether a stroke is too small to select anything and counts as a click: fewer points than a
 *  stroke has, or all of them within a MIN_STROKE_EXTENT square. */
export function strokeIsClick(points) {
  if (!Array.isArray(points) || points.length < MIN_STROKE_POINTS) return true;
  const xs = points.map((p) => p.x);
  const ys = points.map((p) => p.y);
  const width = Math.max(...xs) - Math.min(...xs);
  const height = Math.max(...ys) - Math.min(...ys);
  return width < MIN_STROKE_EXTENT && height < MIN_STROKE_EXTENT;
}

/** Turns the stroke's points into the selection rectangle, or null when the stroke is
 *  too short or too small. Coordinates are window CSS pixels. */
export function strokeToSelection(points, mode, winWidth, winHeight) {
  if (!Array.isArray(points) || points.length < MIN_STROKE_POINTS) return null;
  const style = DRAW_MODES[mode] ?? DRAW_MODES.circle;
  let minX = Infinity, minY = Infinity, maxX = -Infinity, maxY = -Infinity;
  for (const p of points) {
    if (p.x < minX) minX = p.x;
    if (p.y < minY) minY = p.y;
    if (p.x > maxX) maxX = p.x;
    if (p.y > maxY) maxY = p.y;
  }
  const width = maxX - minX;
  const height = maxY - minY;
  const pad = style.thickness / 2;
  if (width + 2 * pad < MIN_SELECTION_SIZE || height + 2 * pad < MIN_SELECTION_SIZE) return null;
  if (mode === 'highlight') {
    const left = Math.max(0, minX - pad);
    const top = Math.max(0, minY - pad);
    const right = Math.min(winWidth, minX + width + pad);
    const bottom = Math.min(winHeight, minY + height + pad);
    return { x: left, y: top, width: right - left, height: bottom - top };
  }
  return { x: minX, y: minY, width, height };
}

export const CARD_MARGIN = 16;
export const CARD_WIDTH = 340;
export const CARD_HEIGHT = 200;

/** Where the result card of `size` ({ width, height }, as measured; a small card before it is)
 *  goes for a selection: right of it, else left of it, else wherever it fits best; its top at the
 *  selection's top, moved up as far as needed to stay inside the window with a 16 px margin. */
export function placeCard(sel, winWidth, winHeight, size = { width: CARD_WIDTH, height: CARD_HEIGHT }) {
  const { width, height } = size;
  let left = sel.x + sel.width + CARD_MARGIN;
  if (left + width > winWidth - CARD_MARGIN) left = sel.x - width - CARD_MARGIN;
  return keepOnScreen({ left, top: sel.y }, winWidth, winHeight, size);
}

/** The card's position moved as little as needed to stay inside the window (16 px margin); a card
 *  larger than the window keeps its top-left corner in. */
export function keepOnScreen({ left, top }, winWidth, winHeight, { width, height }) {
  const clamp = (v, size, room) => Math.max(CARD_MARGIN, Math.min(v, room - size - CARD_MARGIN));
  return { left: clamp(left, width, winWidth), top: clamp(top, height, winHeight) };
}

/** The rectangle kept clear of the extra dimming: the selection with a 2 px margin. */
export function dimCutout(sel) {
  return { x: sel.x - 2, y: sel.y - 2, width: sel.width + 4, height: sel.height + 4 };
}

/** The selection's centre in global screen coordinates. */
export function selectionCentre(origin, sel) {
  const [ox, oy] = Array.isArray(origin) ? origin : [0, 0];
  return { x: ox + sel.x + sel.width / 2, y: oy + sel.y + sel.height / 2 };
}

/** The crop sent to the capture command: the selection plus the window's inner size. */
export function cropParams(sel, winWidth, winHeight) {
  return {
    x: sel.x, y: sel.y, width: sel.width, height: sel.height,
    screen_width: winWidth, screen_height: winHeight,
  };
}
