// The one line-chart routine of the page: the overview's time charts and the
// comparison chart both draw through it, so they look alike.

import { gridLabel, hourLabel } from './format.js';

const LEFT = 34;
const RIGHT = 8;
const TOP = 8;
const BOTTOM = 18;
const GRID = '#2A2F36';
const FAINT = '#6B7480';
const MONO = '10px "JetBrains Mono", "Noto Sans JP", monospace';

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

/**
 * Draws `series` ({label, color, values} with values parallel to `xs`) on `canvas`.
 * `options.max` fixes the top of the scale; `options.xLabel` names an x value.
 */
export function drawChart(canvas, xs, series, options = {}) {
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

  if (xs.length < 2) {
    g.fillStyle = FAINT;
    g.font = '11px "Noto Sans JP", sans-serif';
    g.fillText('データ待ち', LEFT, 22);
    return;
  }

  const x0 = xs[0];
  const x1 = xs[xs.length - 1];
  const span = x1 - x0 || 1;
  const ymax = chartMax(series, options.max);
  const X = (x) => LEFT + ((x - x0) / span) * W;
  const Y = (v) => TOP + H - (v / ymax) * H;

  g.font = MONO;
  g.lineWidth = 1;
  for (let j = 0; j <= 4; j++) {
    const v = (ymax * j) / 4;
    // Half-pixel offset keeps a 1 px line sharp instead of smeared over two rows.
    const y = Math.round(Y(v)) + 0.5;
    g.strokeStyle = GRID;
    g.beginPath();
    g.moveTo(LEFT, y);
    g.lineTo(LEFT + W, y);
    g.stroke();
    g.fillStyle = FAINT;
    g.textAlign = 'left';
    g.fillText(gridLabel(v, options.max), 2, y + 3);
  }

  const label = options.xLabel || hourLabel;
  const base = cssH - 4;
  g.fillStyle = FAINT;
  g.textAlign = 'left';
  g.fillText(label(x0), LEFT, base);
  g.textAlign = 'right';
  g.fillText(label(x1), LEFT + W, base);
  g.textAlign = 'left';

  g.lineWidth = 1.6;
  g.lineJoin = 'round';
  for (const s of series) {
    g.strokeStyle = s.color;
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
  }
}
