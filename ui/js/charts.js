// The one line-chart routine of the page: the overview's time charts, the site
// card and the comparison chart all draw through it, so they look and read alike
// (ticks, axis titles, a hover readout, the "now" marker).

import { whenFontsFor } from './fonts.js';
import { gridLabel, hourLabel } from './format.js';

const LEFT = 40;
const RIGHT = 10;
const TOP = 16;
const BOTTOM = 30;
const GRID = '#2A2F36';
const AXIS = '#3A4049';
const FAINT = '#6B7480';
const TEXT = '#F2F4F7';
const MONO = '10px "JetBrains Mono", "Noto Sans JP", monospace';
const SANS = '10px "Noto Sans JP", sans-serif';

/**
 * The vertical scale of a chart: the given `max`, else the largest finite value
 * of all series. Never 0, so an all-zero chart still has a scale and lies on its floor.
 */
export function chartMax(series, max) {
  if (max !== undefined && max !== null) return max;
  let top = 1e-9;
  for (const s of series) {
    for (const v of s.values) if (Number.isFinite(v) && v > top) top = v;
  }
  return top;
}

/** A round top for a scale reaching `v`: 1, 2, 2.5 or 5 times a power of ten (1 for nothing). */
export function niceTop(v) {
  if (!(v > 1e-6)) return 1;
  const p = 10 ** Math.floor(Math.log10(v));
  for (const m of [1, 2, 2.5, 5, 10]) if (m * p >= v * (1 - 1e-12)) return m * p;
  return 10 * p;
}

/**
 * The label of a grid line `v` on a scale whose lines are `step` apart: as many
 * decimals as the step needs and no more (0.25 → "0.25", 250 → "250"), 0 as "0".
 */
export function tickLabel(v, step) {
  if (Math.abs(v) < 1e-12) return '0';
  let d = 0;
  while (d < 3 && Math.abs(step * 10 ** d - Math.round(step * 10 ** d)) > 1e-6) d++;
  return v.toFixed(d);
}

/**
 * Ticks of a time axis in hours from x0 to x1: whole days on a long run (the
 * first day is where most happens, so a short span gets hours), as [{x, text}].
 */
export function timeTicks(x0, x1) {
  const span = x1 - x0;
  const steps = [1, 2, 3, 6, 12, 24, 48, 72, 168];
  const step = steps.find((s) => span / s <= 8) ?? 168;
  const out = [];
  for (let x = Math.ceil(x0 / step) * step; x <= x1 + 1e-9; x += step) {
    out.push({ x, text: step >= 24 ? `${Math.round(x / 24)}日` : `${Math.round(x)}h` });
  }
  return out;
}

/** The index of the x nearest to `x` in the ascending `xs`. */
export function nearestIndex(xs, x) {
  let best = 0;
  for (let i = 1; i < xs.length; i++) if (Math.abs(xs[i] - x) < Math.abs(xs[best] - x)) best = i;
  return best;
}

// What each canvas shows last, for its hover readout.
const drawn = new WeakMap();

/**
 * Draws `series` ({label, color, values} with values parallel to `xs`) on `canvas`.
 * Options: `max` fixes the top of the scale; `xLabel` names an x value (with
 * `xTicks`, the x values to label; else a time axis in hours); `xTitle` and
 * `yUnit` title the axes; `now` marks an x; `band` ({lo, hi, color}) fills the
 * range between two value lists; `points` marks every value; `format` writes a
 * value in the hover readout.
 */
export function drawChart(canvas, xs, series, options = {}) {
  drawn.set(canvas, { xs, series, options });
  watchHover(canvas);
  // A pointer resting on the chart keeps its readout through the updates of a run.
  const hover = canvas.dataset.hover === undefined ? null : Math.min(Number(canvas.dataset.hover), xs.length - 1);
  paint(canvas, xs, series, options, hover >= 0 ? hover : null);
  // The Japanese of the axis titles and the readout, once its font faces are in.
  const words = CHART_WORDS + (options.xTitle || '') + (options.yUnit || '') + series.map((s) => s.label).join('');
  whenFontsFor(SANS, words, () => {
    const d = drawn.get(canvas);
    if (d) paint(canvas, d.xs, d.series, d.options, null);
  });
}

// What every chart may write besides its own labels.
const CHART_WORDS = 'データ待ち発災からの時間現在日時間後範囲〜—';

function paint(canvas, xs, series, options, hover) {
  const ratio = window.devicePixelRatio || 1;
  const cssW = canvas.clientWidth;
  const cssH = canvas.clientHeight;
  canvas.width = Math.round(cssW * ratio);
  canvas.height = Math.round(cssH * ratio);
  const g = canvas.getContext('2d');
  g.setTransform(ratio, 0, 0, ratio, 0, 0);
  g.clearRect(0, 0, cssW, cssH);
  const W = cssW - LEFT - RIGHT;
  const H = cssH - TOP - BOTTOM;

  if (xs.length < 2 && !(xs.length === 1 && options.xTicks)) {
    g.fillStyle = FAINT;
    g.font = '11px "Noto Sans JP", sans-serif';
    g.fillText('データ待ち', LEFT, 26);
    return;
  }

  const x0 = xs[0];
  const x1 = xs[xs.length - 1];
  const span = x1 - x0 || 1;
  const bandValues = options.band ? [{ values: options.band.hi }] : [];
  const ymax = options.max ?? niceTop(chartMax([...series, ...bandValues]));
  const X = (x) => LEFT + (xs.length === 1 ? W / 2 : ((x - x0) / span) * W);
  const Y = (v) => TOP + H - (v / ymax) * H;

  g.font = MONO;
  g.lineWidth = 1;
  g.textAlign = 'right';
  for (let j = 0; j <= 4; j++) {
    const v = (ymax * j) / 4;
    // Half-pixel offset keeps a 1 px line sharp instead of smeared over two rows.
    const y = Math.round(Y(v)) + 0.5;
    g.strokeStyle = j === 0 ? AXIS : GRID;
    g.beginPath();
    g.moveTo(LEFT, y);
    g.lineTo(LEFT + W, y);
    g.stroke();
    g.fillStyle = FAINT;
    g.fillText(options.max === 1 ? gridLabel(v, 1) : tickLabel(v, ymax / 4), LEFT - 4, y + 3);
  }
  if (options.yUnit) {
    g.font = SANS;
    g.textAlign = 'left';
    g.fillText(options.yUnit, 2, 10);
  }

  const ticks = options.xTicks
    ? options.xTicks.map((x) => ({ x, text: (options.xLabel || hourLabel)(x) }))
    : timeTicks(x0, x1);
  g.font = MONO;
  g.textAlign = 'center';
  const tickY = TOP + H;
  for (const t of ticks) {
    const x = Math.round(X(t.x)) + 0.5;
    g.strokeStyle = AXIS;
    g.beginPath();
    g.moveTo(x, tickY);
    g.lineTo(x, tickY + 4);
    g.stroke();
    g.fillStyle = FAINT;
    g.fillText(t.text, Math.min(Math.max(x, LEFT + 8), LEFT + W - 8), tickY + 14);
  }
  g.font = SANS;
  g.textAlign = 'right';
  g.fillText(options.xTitle ?? '発災からの時間', LEFT + W, cssH - 2);

  if (options.band) drawBand(g, xs, options.band, X, Y);

  if (Number.isFinite(options.now) && options.now >= x0 && options.now <= x1) {
    const x = Math.round(X(options.now)) + 0.5;
    g.strokeStyle = TEXT;
    g.globalAlpha = 0.55;
    g.setLineDash([3, 3]);
    g.beginPath();
    g.moveTo(x, TOP);
    g.lineTo(x, TOP + H);
    g.stroke();
    g.setLineDash([]);
    g.globalAlpha = 1;
    g.fillStyle = TEXT;
    g.font = SANS;
    g.textAlign = x > LEFT + W - 24 ? 'right' : 'left';
    g.fillText('現在', x + (g.textAlign === 'right' ? -3 : 3), TOP - 4);
  }

  g.lineWidth = 1.6;
  g.lineJoin = 'round';
  for (const s of series) {
    g.strokeStyle = s.color;
    g.fillStyle = s.color;
    g.beginPath();
    let started = false;
    for (let i = 0; i < xs.length; i++) {
      const v = s.values[i];
      // A missing value is skipped: the line joins its finite neighbours.
      if (!Number.isFinite(v)) continue;
      if (started) g.lineTo(X(xs[i]), Y(v));
      else g.moveTo(X(xs[i]), Y(v));
      started = true;
    }
    g.stroke();
    if (options.points) {
      for (let i = 0; i < xs.length; i++) {
        if (!Number.isFinite(s.values[i])) continue;
        g.beginPath();
        g.arc(X(xs[i]), Y(s.values[i]), 3, 0, 2 * Math.PI);
        g.fill();
      }
    }
  }

  if (hover !== null) drawReadout(g, xs, series, options, hover, X, { W, H, cssW });
}

function drawBand(g, xs, band, X, Y) {
  const idx = xs.map((_, i) => i).filter((i) => Number.isFinite(band.lo[i]) && Number.isFinite(band.hi[i]));
  if (idx.length === 0) return;
  g.fillStyle = band.color;
  g.beginPath();
  idx.forEach((i, k) => (k ? g.lineTo(X(xs[i]), Y(band.hi[i])) : g.moveTo(X(xs[i]), Y(band.hi[i]))));
  for (const i of [...idx].reverse()) g.lineTo(X(xs[i]), Y(band.lo[i]));
  g.closePath();
  g.fill();
  // A single level has no width: its range is a bar.
  if (idx.length === 1) g.fillRect(X(xs[idx[0]]) - 3, Y(band.hi[idx[0]]), 6, Y(band.lo[idx[0]]) - Y(band.hi[idx[0]]));
}

// The values at the x under the pointer, in a box beside a vertical line.
function drawReadout(g, xs, series, options, i, X, { H, cssW }) {
  const x = Math.round(X(xs[i])) + 0.5;
  g.strokeStyle = FAINT;
  g.lineWidth = 1;
  g.beginPath();
  g.moveTo(x, TOP);
  g.lineTo(x, TOP + H);
  g.stroke();
  const fmt = options.format || ((v) => gridLabel(v, options.max));
  const head = (options.xLabel || readoutTime)(xs[i]);
  const lines = series.map((s) => [s.color, `${s.label} ${Number.isFinite(s.values[i]) ? fmt(s.values[i]) : '—'}`]);
  if (options.band) {
    const { lo, hi } = options.band;
    if (Number.isFinite(lo[i]) && Number.isFinite(hi[i])) lines.push([FAINT, `範囲 ${fmt(lo[i])}〜${fmt(hi[i])}`]);
  }
  // The readout in words too, for assistive technology and for the page's tests.
  canvas(g).dataset.readout = [head, ...lines.map(([, t]) => t)].join(' / ');
  g.font = SANS;
  const w = Math.max(g.measureText(head).width, ...lines.map(([, t]) => g.measureText(t).width)) + 20;
  const h = 16 + lines.length * 13;
  const left = x + 8 + w > cssW ? x - 8 - w : x + 8;
  g.fillStyle = 'rgba(38, 43, 51, 0.95)';
  g.fillRect(left, TOP, w, h);
  g.textAlign = 'left';
  g.fillStyle = TEXT;
  g.fillText(head, left + 6, TOP + 12);
  lines.forEach(([color, text], k) => {
    g.fillStyle = color;
    g.fillRect(left + 6, TOP + 19 + k * 13, 6, 6);
    g.fillStyle = TEXT;
    g.fillText(text, left + 16, TOP + 25 + k * 13);
  });
}

function canvas(g) {
  return g.canvas;
}

/** The x of a time chart in the readout: "1日 05時間後" style, whole hours. */
export function readoutTime(h) {
  const whole = Math.round(h);
  return `${Math.floor(whole / 24)}日 ${String(whole % 24).padStart(2, '0')}時間後`;
}

const watched = new WeakSet();
function watchHover(canvas) {
  if (watched.has(canvas)) return;
  watched.add(canvas);
  canvas.addEventListener('mousemove', (e) => {
    const d = drawn.get(canvas);
    if (!d || d.xs.length === 0) return;
    const r = canvas.getBoundingClientRect();
    const W = r.width - LEFT - RIGHT;
    const x0 = d.xs[0];
    const span = d.xs[d.xs.length - 1] - x0 || 1;
    const x = x0 + ((e.clientX - r.left - LEFT) / W) * span;
    const i = nearestIndex(d.xs, x);
    canvas.dataset.hover = String(i);
    paint(canvas, d.xs, d.series, d.options, i);
  });
  canvas.addEventListener('mouseleave', () => {
    const d = drawn.get(canvas);
    delete canvas.dataset.hover;
    if (d) paint(canvas, d.xs, d.series, d.options, null);
  });
}
