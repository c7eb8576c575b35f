import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  DRAW_MODES, resolveDrawMode, otherDrawMode, strokeToSelection, strokePoints, placeCard, dimCutout,
  selectionCentre, cropParams,
} from '../../pages/lib/selection.js';

const pts = (...xy) => xy.map(([x, y]) => ({ x, y }));
const W = 1000, H = 800;

test('draw mode styles', () => {
  assert.deepEqual(
    { ...DRAW_MODES.circle },
    { fill: 'rgba(220, 38, 38, 0.12)', stroke: 'rgba(220, 38, 38, 0.9)', strokeAlpha: 1, thickness: 4, dot: 'rgba(220, 38, 38, 0.9)', dotShadow: 'rgba(220, 38, 38, 0.3)' });
  assert.deepEqual(
    { ...DRAW_MODES.highlight },
    { fill: 'rgba(234, 179, 8, 0)', stroke: 'rgba(234, 179, 8, 1)', strokeAlpha: 0.25, thickness: 24, dot: 'rgba(234, 179, 8, 0.95)', dotShadow: 'rgba(234, 179, 8, 0.35)' });
});

test('resolveDrawMode uses the setting, or the last mode for "latest"', () => {
  const cases = [
    ['circle', 'highlight', 'circle'],
    ['highlight', 'circle', 'highlight'],
    ['latest', 'highlight', 'highlight'],
    ['latest', 'circle', 'circle'],
    ['latest', 'anything', 'circle'],
    ['', 'highlight', 'highlight'],
    ['bogus', '', 'circle'],
  ];
  for (const [setting, last, expected] of cases) assert.equal(resolveDrawMode(setting, last), expected, `${setting}/${last}`);
  assert.equal(otherDrawMode('circle'), 'highlight');
  assert.equal(otherDrawMode('highlight'), 'circle');
});

test('strokeToSelection', () => {
  const square = pts([100, 100], [200, 100], [200, 180], [100, 180], [110, 110]);
  const narrow = pts([100, 100], [105, 150], [102, 200], [101, 250], [104, 300]); // 5 px wide
  const dot = pts([50, 50], [50, 50], [50, 50], [50, 50], [50, 50]);
  const edge = pts([5, 3], [300, 10], [995, 400], [600, 797], [10, 790]);
  const cases = [
    ['too few points', pts([1, 1], [100, 100], [200, 200], [300, 300]), 'circle', null],
    ['circle box as drawn', square, 'circle', { x: 100, y: 100, width: 100, height: 80 }],
    ['highlight box grown by 12', square, 'highlight', { x: 88, y: 88, width: 124, height: 104 }],
    ['circle 5 px wide cancels', narrow, 'circle', null],
    ['highlight 5 px wide accepted', narrow, 'highlight', { x: 88, y: 88, width: 29, height: 224 }],
    ['highlight single point', dot, 'highlight', { x: 38, y: 38, width: 24, height: 24 }],
    ['highlight clipped to window', edge, 'highlight', { x: 0, y: 0, width: 1000, height: 800 }],
    ['circle not clipped or padded', edge, 'circle', { x: 5, y: 3, width: 990, height: 794 }],
  ];
  for (const [name, points, mode, expected] of cases) {
    assert.deepEqual(strokeToSelection(points, mode, W, H), expected, name);
  }
});

test('placeCard keeps the card beside the selection and inside the window', () => {
  const cases = [
    ['right of selection', { x: 100, y: 100, width: 200, height: 100 }, { left: 316, top: 100 }],
    ['at the right edge goes left', { x: 700, y: 100, width: 250, height: 100 }, { left: 344, top: 100 }],
    ['near the bottom', { x: 100, y: 700, width: 50, height: 50 }, { left: 166, top: H - 216 }],
    ['never left of 16', { x: 20, y: 100, width: 900, height: 50 }, { left: 16, top: 100 }],
    ['never above 16', { x: 100, y: 2, width: 50, height: 50 }, { left: 166, top: 16 }],
  ];
  for (const [name, sel, expected] of cases) assert.deepEqual(placeCard(sel, W, H), expected, name);
  assert.deepEqual(placeCard({ x: 0, y: 0, width: 10, height: 10 }, 300, 150), { left: 16, top: 16 });
});

test('dimming cutout, centre and crop', () => {
  const sel = { x: 10, y: 20, width: 30, height: 40 };
  assert.deepEqual(dimCutout(sel), { x: 8, y: 18, width: 34, height: 44 });
  assert.deepEqual(selectionCentre([1920, -100], sel), { x: 1945, y: -60 });
  assert.deepEqual(cropParams(sel, 1280, 720), { x: 10, y: 20, width: 30, height: 40, screen_width: 1280, screen_height: 720 });
});

test('strokePoints reads the pairs the window reports and drops anything else', () => {
  const cases = [
    [[[1, 2], [3.5, 4]], [{ x: 1, y: 2 }, { x: 3.5, y: 4 }]],
    [[{ x: 5, y: 6 }], [{ x: 5, y: 6 }]],
    [[[1, 'a'], [NaN, 2], null, [7, 8]], [{ x: 7, y: 8 }]],
    [null, []],
    ['points', []],
  ];
  for (const [pairs, expected] of cases) assert.deepEqual(strokePoints(pairs), expected, JSON.stringify(pairs));
});

test('every point of a fast circle counts: the selection is its whole box', () => {
  // 36 moves round a circle of radius 520: the window keeps each one, and the box is 1040x1040.
  const pairs = [];
  for (let i = 0; i <= 36; i++) {
    const a = (2 * Math.PI * i) / 36;
    pairs.push([960 + 520 * Math.cos(a), 540 + 520 * Math.sin(a)]);
  }
  const sel = strokeToSelection(strokePoints(pairs), 'circle', 3840, 2160);
  assert.equal(Math.round(sel.width), 1040);
  assert.equal(Math.round(sel.height), 1040);
});
