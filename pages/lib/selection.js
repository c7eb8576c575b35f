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

/** Where the result card goes for a selection: right of it, else left of it, kept
 *  inside the window with a 16 px margin. */
export function placeCard(sel, winWidth, winHeight) {
  let left = sel.x + sel.width + CARD_MARGIN;
  let top = sel.y;
  if (left + CARD_WIDTH > winWidth - CARD_MARGIN) left = sel.x - CARD_WIDTH - CARD_MARGIN;
  if (left < CARD_MARGIN) left = CARD_MARGIN;
  if (top + CARD_HEIGHT > winHeight - CARD_MARGIN) top = winHeight - CARD_HEIGHT - CARD_MARGIN;
  if (top < CARD_MARGIN) top = CARD_MARGIN;
  return { left, top };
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
