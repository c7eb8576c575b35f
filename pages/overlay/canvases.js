// The overlay's two canvases: the stroke as drawn and the dimming around a selection.
import { DRAW_MODES, dimCutout } from '../lib/selection.js';
import { els, page } from './context.js';

const { highlightCanvas, drawCanvas } = els;

export function sizeCanvases() {
  for (const c of [highlightCanvas, drawCanvas]) {
    c.width = window.innerWidth;
    c.height = window.innerHeight;
  }
}
export function clearCanvas(c) {
  c.getContext('2d').clearRect(0, 0, c.width, c.height);
}

function tracePath(ctx, points, closed) {
  ctx.beginPath();
  ctx.moveTo(points[0].x, points[0].y);
  for (let i = 1; i < points.length; i++) ctx.lineTo(points[i].x, points[i].y);
  if (closed) ctx.closePath();
}
function paintStroke(ctx, points, closed, style) {
  tracePath(ctx, points, closed);
  ctx.fillStyle = style.fill;
  ctx.fill();
  ctx.strokeStyle = style.stroke;
  ctx.lineWidth = style.thickness;
  ctx.lineCap = 'round';
  ctx.lineJoin = 'round';
  ctx.stroke();
}
let scratch = null;
export function paintPath(points, closed) {
  if (points.length < 2) return;
  const style = DRAW_MODES[page.mode];
  const ctx = drawCanvas.getContext('2d');
  if (style.strokeAlpha < 1) {
    if (!scratch) scratch = document.createElement('canvas');
    scratch.width = drawCanvas.width;
    scratch.height = drawCanvas.height;
    const sctx = scratch.getContext('2d');
    sctx.clearRect(0, 0, scratch.width, scratch.height);
    paintStroke(sctx, points, closed, style);
    ctx.save();
    ctx.globalAlpha = style.strokeAlpha;
    ctx.drawImage(scratch, 0, 0);
    ctx.restore();
  } else {
    paintStroke(ctx, points, closed, style);
  }
}

export function dimOutside(sel) {
  const ctx = highlightCanvas.getContext('2d');
  ctx.clearRect(0, 0, highlightCanvas.width, highlightCanvas.height);
  ctx.fillStyle = 'rgba(0,0,0,0.4)';
  ctx.fillRect(0, 0, highlightCanvas.width, highlightCanvas.height);
  const r = dimCutout(sel);
  ctx.clearRect(r.x, r.y, r.width, r.height);
}
