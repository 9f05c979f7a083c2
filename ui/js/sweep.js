// The comparison tab: runs the current scenario and parameters to the end for
// several adoption levels and compares the levels in a table and a chart.

import { cancelSweep, onSweepProgress, sweep } from './bridge.js';
import { drawChart } from './charts.js';
import { downloadCsv, downloadPng, exportName } from './export.js';
import { byUnit, percent, roughDuration } from './format.js';
import {
  LEVELS,
  chartMetric,
  clampSeeds,
  metricUnit,
  parseHours,
  pickTarget,
  sweepCsvRows,
  sweepEstimate,
  sweepMetrics,
  sweepTable,
  sweepTimeLeft,
  targetChoices,
} from './panel_data.js';
import { chartBox, el } from './panel_dom.js';
import { ADOPTION, pointAxis, pointBand, pointLabel, vary, varyField, varyLevels, varyRequest, variedKey } from './sweep_vary.js';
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
const progress = { done: 0, total: 0, startedAt: 0, estimateS: 0, key: '', cancelling: false };
let notice = ''; // what became of the last run when it gave no result ("中止しました")

const STORE = 'velka.sweep';
const COST_STORE = 'velka.sweepCost';

const INTRO =
  '左の条件のまま、導入率だけを変えて最後まで計算し、結果を比べます。同じシードでは人の配置や被害が同じになり、導入率の違いだけを比べられます。';

/** The tab's content; `rerender` rebuilds the tab (after a choice or a finished run). */
export function renderSweep(rerender) {
  restoreLast();
  const parts = [el('p', { class: 'explain' }, INTRO), sweepForm(rerender)];
  if (notice) parts.push(el('p', { class: 'note sweep-notice' }, notice));
  if (state.sweep && state.sweep.length) parts.push(...results(state.sweep, rerender));
  return parts;
}

// ---- the last result, kept across reloads ----

/** The last result of this scenario from the browser's storage, when the page has none. */
function restoreLast() {
  if (state.sweep || state.sweepBusy) return;
  try {
    const kept = JSON.parse(localStorage.getItem(STORE) || 'null');
    if (kept && kept.scenario === state.scenario && Array.isArray(kept.points)) {
      state.sweep = kept.points;
      state.sweepHours = kept.hours ?? null;
    }
  } catch {
    // Storage refused or a damaged entry: the tab simply starts empty.
  }
}

function keep(scenario, points, hours) {
  // The full summaries are large and the table does not need them: keep the seed count instead.
  const slim = points.map(({ runs, ...rest }) => ({ ...rest, seeds: runs ? runs.length : rest.seeds }));
  try {
    localStorage.setItem(STORE, JSON.stringify({ scenario, hours, points: slim }));
  } catch {
    // A full storage only loses the copy; the result on screen stays.
  }
}

// ---- the form ----

function field(title, control) {
  return el('div', { class: 'sweep-field' }, [el('div', { class: 'sweep-label' }, title), control]);
}

function chip(text, selected, onClick, data = {}) {
  const c = el('button', { class: 'chip small' + (selected ? ' selected' : ''), type: 'button', ...data }, text);
  c.addEventListener('click', onClick);
  return c;
}

/** People in the current world: the settlements' head counts. */
function people() {
  const info = state.info;
  if (!info) return 0;
  const n = info.settlements.reduce((sum, s) => sum + (s.pop || 0), 0);
  return n || info.victims || 0;
}

/** Seconds the requested sweep should take on this computer. */
function estimate(runs) {
  const duration = state.info ? state.info.duration_h : 0;
  const hours = form.hours === null ? duration : Math.min(form.hours, duration);
  let cost;
  try {
    cost = Number(localStorage.getItem(COST_STORE)) || undefined;
  } catch {
    cost = undefined;
  }
  return sweepEstimate({ people: people(), hours, runs, cores: navigator.hardwareConcurrency || 1, cost });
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
    rerender();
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
    rerender();
  });

  return el('div', { class: 'sweep-form' }, [
    field('変えるもの', varyField(state.scenario, rerender)),
    // Another parameter's levels come from its slider; adoption keeps its own levels and targets.
    ...(vary.key === ADOPTION ? [field('導入率', levels), field('対象', targets)] : []),
    el('div', { class: 'sweep-inputs' }, [field('シード数', seeds), field('計算する時間(h)', hours)]),
    runRow(rerender),
  ]);
}

/** The run and cancel buttons, the estimate before a run and the progress during one. */
function runRow(rerender) {
  const runs = pointCount() * form.seeds;
  const busy = state.sweepBusy;
  const run = el('button', { class: 'btn primary', id: 'sweep-run', type: 'button' }, busy ? '計算中…' : '比較を実行');
  if (busy) run.setAttribute('disabled', '');
  run.addEventListener('click', () => runSweep(rerender));
  const cancel = el('button', { class: 'btn ghost', id: 'sweep-cancel', type: 'button' }, progress.cancelling ? '中止中…' : '中止');
  if (!busy || progress.cancelling) cancel.setAttribute('disabled', '');
  cancel.hidden = !busy;
  cancel.addEventListener('click', () => cancelRun(rerender));
  const bar = el('div', { class: 'sweep-progress' }, [el('div', { class: 'fill', id: 'sweep-progress-fill' })]);
  setFill(bar.firstChild);
  const text = el('div', { class: 'sweep-status', id: 'sweep-status', 'aria-live': 'polite' }, statusText(runs));
  return el('div', { class: 'sweep-run-row' }, [el('div', { class: 'sweep-buttons' }, [run, cancel]), bar, text]);
}

function statusText(runs) {
  if (state.sweepBusy) {
    const elapsedS = (performance.now() - progress.startedAt) / 1000;
    const left = sweepTimeLeft({ done: progress.done, total: progress.total, elapsedS, estimateS: progress.estimateS });
    return `${progress.done} / ${progress.total} 回 ・ 残り ${roughDuration(left)}`;
  }
  if (runs === 0) return '導入率を選んでください';
  const what = vary.key === ADOPTION ? '導入率' : '水準';
  return `${runs}回の計算（${what} ${pointCount()} × シード ${form.seeds}）・ 目安 ${roughDuration(estimate(runs))}`;
}

/** Levels or points the form asks for. */
function pointCount() {
  return vary.key === ADOPTION ? form.levels.size : varyLevels(vary.key).length;
}

function setFill(fill) {
  if (!fill) return;
  const share = progress.total > 0 ? progress.done / progress.total : 0;
  fill.style.width = 100 * Math.min(1, share) + '%';
}

function showProgress() {
  setFill(document.getElementById('sweep-progress-fill'));
  const text = document.getElementById('sweep-status');
  if (text) text.textContent = statusText(progress.total);
}

async function runSweep(rerender) {
  if (!state.params || state.sweepBusy) return;
  const adoptions = [...form.levels].sort((a, b) => a - b);
  const count = pointCount();
  if (count === 0) return;
  state.sweepBusy = true;
  notice = '';
  Object.assign(progress, {
    done: 0,
    total: count * form.seeds,
    startedAt: performance.now(),
    estimateS: estimate(count * form.seeds),
    key: `sweep-${Date.now()}-${Math.random().toString(36).slice(2)}`,
    cancelling: false,
  });
  rerender();
  // Progress events come from the runs' own threads and may arrive out of order.
  const stop = onSweepProgress((p) => {
    progress.done = Math.max(progress.done, p.done);
    progress.total = p.total;
    showProgress();
  });
  // The time left counts down between runs too.
  const ticker = setInterval(showProgress, 1000);
  const request =
    vary.key === ADOPTION
      ? { adoptions, seeds: form.seeds, target: form.target, hours: form.hours }
      : varyRequest(vary.key, form.seeds, form.hours);
  const scenario = state.scenario;
  const runs = count * form.seeds;
  const hours = form.hours;
  try {
    const points = await sweep(scenario, state.params, request, progress.key);
    learnCost(runs, hours);
    // A result that arrives after the user chose another scenario would be read as that scenario's.
    if (state.scenario === scenario) {
      state.sweep = points;
      state.sweepHours = hours;
    }
    keep(scenario, points, hours);
  } catch (e) {
    if (progress.cancelling || /cancelled/.test(String(e))) notice = '比較を中止しました。';
    else actions.showError(e);
  } finally {
    stop();
    clearInterval(ticker);
    state.sweepBusy = false;
    progress.cancelling = false;
    rerender();
  }
}

async function cancelRun(rerender) {
  if (!state.sweepBusy || progress.cancelling) return;
  progress.cancelling = true;
  rerender();
  try {
    await cancelSweep(progress.key);
  } catch (e) {
    progress.cancelling = false;
    actions.showError(e);
    rerender();
  }
}

// Each finished sweep teaches the estimate this computer's pace.
function learnCost(runs, hours) {
  const duration = state.info ? state.info.duration_h : 0;
  const h = hours === null ? duration : Math.min(hours, duration);
  const cores = navigator.hardwareConcurrency || 1;
  const work = Math.ceil(runs / cores) * people() * h;
  const seconds = (performance.now() - progress.startedAt) / 1000;
  // A tiny sweep is mostly start-up: its pace says little about a long one.
  if (work <= 0 || seconds < 2) return;
  try {
    localStorage.setItem(COST_STORE, String(seconds / work));
  } catch {
    // Without storage the built-in pace stays.
  }
}

// ---- the result ----

function results(points, rerender) {
  const metrics = sweepMetrics(points, state.sweepHours ?? null);
  const charted = chartMetric(state.sweepChart, metrics);
  const head = el('tr', {}, [
    el('th', {}, '指標'),
    ...points.map((p) => el('th', {}, pointLabel(p, variedKey(points)))),
  ]);
  const rows = sweepTable(points, metrics).map((row) => {
    const tr = el('tr', { class: charted && row.metric.key === charted.key ? 'selected' : '', 'data-key': row.metric.key }, [
      el('td', { class: 'metric' }, row.metric.label),
      ...row.cells.map((c) => {
        const td = el('td', { class: 'val' + (c.cls ? ' ' + c.cls : '') }, c.range ? [c.text, el('span', { class: 'range' }, c.range)] : c.text);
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
  const scenario = state.info ? state.info.id : state.scenario;
  const csv = el('button', { class: 'chip tiny', type: 'button', 'data-export': 'table-csv', title: '表をCSVで保存' }, '表をCSVで保存');
  // Read at the click: an update in place keeps the first button and its handler.
  csv.addEventListener('click', () => {
    const now = state.sweep || [];
    downloadCsv(exportName(scenario, '比較', 'csv'), sweepCsvRows(now, sweepMetrics(now, state.sweepHours ?? null), (p) => pointLabel(p, variedKey(now))));
  });
  const parts = [el('div', { class: 'sweep-table-wrap' }, table), el('div', { class: 'sweep-tools' }, csv)];

  if (charted) parts.push(resultChart(points, charted, scenario));
  parts.push(
    el(
      'p',
      { class: 'note' },
      '緑は導入率0%より良く、赤は悪い。色はシード2つ以上で、シード間の範囲（小さな数字）が0%と重ならないときだけ付きます。',
    ),
  );
  return parts;
}

function resultChart(points, charted, scenario) {
  const key = charted.key;
  const values = (which) => points.map((p) => (typeof p[which][key] === 'number' ? p[which][key] : NaN));
  const series = [{ label: charted.label, color: '#FFB900', values: values('mean') }];
  const canvas = el('canvas', { class: 'chart', id: 'sweep-chart', 'data-chart': 'sweep-chart' });
  const { xs, xLabel, xTitle } = pointAxis(points, variedKey(points));
  const band = pointBand(points, key);
  const options = {
    max: charted.unit === '%' ? 1 : undefined,
    xLabel,
    xTicks: xs,
    xTitle,
    yUnit: metricUnit(charted),
    points: true,
    band: { lo: band.lo, hi: band.hi, color: 'rgba(255, 185, 0, 0.16)' },
    format: (v) => byUnit(v, charted.unit),
  };
  requestAnimationFrame(() => drawChart(document.getElementById('sweep-chart') || canvas, xs, series, options));
  const png = el('button', { class: 'chip tiny', type: 'button', 'data-export': 'png', title: 'グラフを画像で保存' }, 'PNG');
  png.addEventListener('click', () => {
    const live = document.getElementById('sweep-chart');
    const now = chartMetric(state.sweepChart, sweepMetrics(state.sweep || [], state.sweepHours ?? null));
    if (live && now) downloadPng(exportName(scenario, now.label, 'png'), live);
  });
  const legend = [...series, { label: band.label, color: 'rgba(255, 185, 0, 0.35)' }];
  return chartBox(charted.label + '（行を選ぶと切り替え）', legend, canvas, el('span', { class: 'chart-tools' }, png));
}
