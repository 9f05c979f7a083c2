// The comparison tab: runs the current scenario and parameters to the end for
// several adoption levels and compares the levels in a table and a chart.

import { onSweepProgress, sweep } from './bridge.js';
import { drawChart } from './charts.js';
import { percent } from './format.js';
import {
  LEVELS,
  chartMetric,
  clampSeeds,
  parseHours,
  pickTarget,
  sweepMetrics,
  sweepTable,
  targetChoices,
} from './panel_data.js';
import { chartBox, el } from './panel_dom.js';
import { actions, state } from './state.js';

// The form's choices outlive the tab's rebuilds (and restarts): the user sets
// them up once and compares several parameter sets with them.
const form = {
  levels: new Set([0, 0.3, 0.6, 0.9]),
  seeds: 2,
  target: 'all',
  hours: null,
};

// Kept outside the DOM so a rebuild during a run shows the bar where it was.
const progress = { done: 0, total: 0 };

const INTRO =
  '左の条件のまま、導入率だけを変えて最後まで計算し、結果を比べます。同じシードでは人の配置や被害が同じになり、導入率の違いだけを比べられます。';

/** The tab's content; `rerender` rebuilds the tab (after a choice or a finished run). */
export function renderSweep(rerender) {
  const parts = [el('p', { class: 'explain' }, INTRO), sweepForm(rerender)];
  if (state.sweep && state.sweep.length) parts.push(...results(state.sweep, rerender));
  return parts;
}

function field(title, control) {
  return el('div', { class: 'sweep-field' }, [el('div', { class: 'sweep-label' }, title), control]);
}

function chip(text, selected, onClick, data = {}) {
  const c = el('button', { class: 'chip small' + (selected ? ' selected' : ''), ...data }, text);
  c.addEventListener('click', onClick);
  return c;
}

function sweepForm(rerender) {
  const levels = el(
    'div',
    { class: 'chip-row wrap' },
    LEVELS.map((v) =>
      chip(
        percent(v),
        form.levels.has(v),
        () => {
          if (form.levels.has(v)) form.levels.delete(v);
          else form.levels.add(v);
          rerender();
        },
        { 'data-level': String(v) },
      ),
    ),
  );

  const choices = targetChoices(state.scenario);
  form.target = pickTarget(form.target, choices);
  const targets = el(
    'div',
    { class: 'chip-row wrap' },
    choices.map(([id, text]) =>
      chip(
        text,
        form.target === id,
        () => {
          form.target = id;
          rerender();
        },
        { 'data-target': id },
      ),
    ),
  );

  const seeds = el('input', { type: 'number', class: 'num', min: '1', max: '20', step: '1', value: String(form.seeds) });
  seeds.addEventListener('change', () => {
    form.seeds = clampSeeds(seeds.value);
    seeds.value = String(form.seeds);
  });
  const duration = state.info ? state.info.duration_h : null;
  const hours = el('input', {
    type: 'number',
    class: 'num',
    min: '0',
    step: '1',
    placeholder: duration === null ? '' : String(duration),
    value: form.hours === null ? '' : String(form.hours),
  });
  hours.addEventListener('change', () => {
    form.hours = parseHours(hours.value);
    hours.value = form.hours === null ? '' : String(form.hours);
  });

  const run = el('button', { class: 'btn primary', id: 'sweep-run', type: 'button' }, state.sweepBusy ? '計算中…' : '比較を実行');
  if (state.sweepBusy) run.disabled = true;
  run.addEventListener('click', () => runSweep(rerender));
  const bar = el('div', { class: 'sweep-progress' }, [el('div', { class: 'fill', id: 'sweep-progress-fill' })]);
  setFill(bar.firstChild);

  return el('div', { class: 'sweep-form' }, [
    field('導入率', levels),
    field('変えるもの', targets),
    el('div', { class: 'sweep-inputs' }, [field('シード数', seeds), field('計算する時間(h)', hours)]),
    run,
    bar,
  ]);
}

function setFill(fill) {
  if (!fill) return;
  const share = progress.total > 0 ? progress.done / progress.total : 0;
  fill.style.width = 100 * Math.min(1, share) + '%';
}

async function runSweep(rerender) {
  if (!state.params || state.sweepBusy) return;
  const adoptions = [...form.levels].sort((a, b) => a - b);
  if (adoptions.length === 0) return;
  state.sweepBusy = true;
  progress.done = 0;
  progress.total = adoptions.length * form.seeds;
  rerender();
  // Progress events come from the runs' own threads and may arrive out of order.
  const stop = onSweepProgress((p) => {
    progress.done = Math.max(progress.done, p.done);
    progress.total = p.total;
    setFill(document.getElementById('sweep-progress-fill'));
  });
  const request = { adoptions, seeds: form.seeds, target: form.target, hours: form.hours };
  const scenario = state.scenario;
  try {
    const points = await sweep(scenario, state.params, request);
    // A result that arrives after the user chose another scenario would be read as that scenario's.
    if (state.scenario === scenario) state.sweep = points;
  } catch (e) {
    actions.showError(String(e));
  } finally {
    stop();
    state.sweepBusy = false;
    rerender();
  }
}

function results(points, rerender) {
  const metrics = sweepMetrics(points);
  const charted = chartMetric(state.sweepChart, metrics);
  const head = el('tr', {}, [
    el('th', {}, '指標'),
    ...points.map((p) => el('th', {}, percent(p.adoption))),
  ]);
  const rows = sweepTable(points, metrics).map((row) => {
    const tr = el('tr', { class: charted && row.metric.key === charted.key ? 'selected' : '', 'data-key': row.metric.key }, [
      el('td', { class: 'metric' }, row.metric.label),
      ...row.cells.map((c) => {
        const td = el('td', { class: 'val' + (c.cls ? ' ' + c.cls : '') }, c.text);
        if (c.tip) td.title = c.tip;
        return td;
      }),
    ]);
    tr.addEventListener('click', () => {
      state.sweepChart = row.metric.key;
      rerender();
    });
    return tr;
  });
  const table = el('table', { class: 'sweep-table' }, [el('thead', {}, head), el('tbody', {}, rows)]);
  const parts = [el('div', { class: 'sweep-table-wrap' }, table)];

  if (charted) {
    const key = charted.key;
    const values = (which) => points.map((p) => (typeof p[which][key] === 'number' ? p[which][key] : NaN));
    const series = [
      { label: '最大', color: '#3A4049', values: values('max') },
      { label: '最小', color: '#3A4049', values: values('min') },
      { label: charted.label, color: '#FFB900', values: values('mean') },
    ];
    const canvas = el('canvas', { class: 'chart', id: 'sweep-chart' });
    const xs = points.map((p) => p.adoption * 100);
    const options = { max: charted.unit === '%' ? 1 : undefined, xLabel: (x) => Math.round(x) + '%' };
    requestAnimationFrame(() => drawChart(canvas, xs, series, options));
    parts.push(chartBox(charted.label + '（行を選ぶと切り替え）', series.slice(2), canvas));
  }
  parts.push(el('p', { class: 'note' }, '緑は導入率0%より良く、赤は悪い。セルに乗せると、シード間の最小〜最大が出ます。'));
  return parts;
}
