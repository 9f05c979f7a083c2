// What the side panel shows, computed from the page's data without touching the
// document: the cards, the event summary and list, the stages of a message, and
// the comparison table. Kept apart from the drawing so node can test it.

import { byUnit, count, hours, percent, rangeClass, rangeTip } from './format.js';

export const TABS = [
  ['overview', '概況'],
  ['events', '重大イベント'],
  ['flow', '情報の流れ'],
  ['sweep', '比較実験'],
  ['about', '出典'],
];

/**
 * Indicators of a finished run, in display order, with the direction that is
 * better and, for those measured at a fixed hour, the hours a run must reach.
 */
export const METRICS = [
  { key: 'trapped_dead', label: '救助が間に合わなかった人', unit: 'count', better: 'down' },
  { key: 'rescued_by_team', label: '救助隊による救出', unit: 'count', better: 'up' },
  { key: 'trapped_to_hq_median_h', label: '要救助が本部に届くまで（中央値）', unit: 'h', better: 'down' },
  { key: 'trapped_reached_hq', label: '要救助が本部に届いた割合', unit: '%', better: 'up' },
  { key: 'anpi_24h', label: '家族に安否が届いた（24時間）', unit: '%', better: 'up', hours: 24 },
  { key: 'anpi_72h', label: '家族に安否が届いた（72時間）', unit: '%', better: 'up', hours: 72 },
  { key: 'anpi_hq_24h', label: '本部が安否を把握（24時間）', unit: '%', better: 'up', hours: 24 },
  { key: 'anpi_hq_72h', label: '本部が安否を把握（72時間）', unit: '%', better: 'up', hours: 72 },
  { key: 'needs_to_ops_median_h', label: '避難所の不足が県に届くまで', unit: 'h', better: 'down' },
  { key: 'road_cut_to_ops_median_h', label: '道路寸断が県に届くまで', unit: 'h', better: 'down' },
  { key: 'isolated_to_ops_median_h', label: '孤立集落が県に届くまで', unit: 'h', better: 'down' },
  { key: 'warned_at_arrival', label: '津波到達時、残留者の警報受信率', unit: '%', better: 'up' },
  { key: 'shortage_shelter_hours', label: '物資が尽きた避難所×時間', unit: 'count', better: 'down' },
  { key: 'concentration_events', label: '物資が集中しすぎた回数', unit: 'count', better: 'down' },
  { key: 'fake_dispatches', label: '偽の救助要請への出動', unit: 'count', better: 'down' },
  { key: 'unknown_cut_hits', label: '寸断を知らず立ち往生した車両', unit: 'count', better: 'down' },
  { key: 'isolated_unknown_events', label: '48時間把握されない孤立集落', unit: 'count', better: 'down', hours: 48 },
  { key: 'shelters_unknown_events', label: '3日間把握されない避難所', unit: 'count', better: 'down', hours: 72 },
  { key: 'mesh_exchanges', label: 'メッシュでの交換回数', unit: 'count', better: 'up' },
];

// ---- overview ----

/** The indicator cards of the overview, from the last status. */
export function overviewCards(status, scenarioId) {
  const n = status.now;
  const c = status.counters;
  const sd = status.sd_capacity > 0 ? percent(status.sd_demand / status.sd_capacity) : '未使用';
  return [
    { label: '家族に安否が届いた', value: percent(n.anpi_ratio), sub: '家族が域外にいる人のうち' },
    {
      label: '本部が安否を把握',
      value: percent(n.anpi_hq_ratio),
      sub: scenarioId === 'kawauchi' ? '大学の安否確認' : '名簿・来訪・投稿',
    },
    { label: '津波警報を知っている', value: percent(n.warned_ratio), sub: '沿岸の住民のうち' },
    { label: '今つながる端末', value: percent(n.online_ratio), sub: '電池が残る端末 ' + percent(n.phones_alive) },
    { label: '基地局', value: percent(n.towers_up), sub: '稼働している割合' },
    {
      label: '要救助',
      value: n.trapped_pending + '人',
      sub: '本部が把握 ' + n.trapped_known_ops + ' ・ 救出 ' + n.rescued + ' ・ 死亡 ' + n.trapped_dead,
      cls: n.trapped_dead > 0 ? 'danger' : '',
    },
    {
      label: '避難所',
      value: n.shelters_open + 'か所',
      sub: '避難者 ' + count(n.evacuees) + '人 ・ 不足 ' + n.shelters_short + ' ・ 本部未把握 ' + n.shelters_unknown,
      cls: n.shelters_short > 0 ? 'warning' : '',
    },
    { label: '孤立集落（未把握）', value: String(n.isolated_unknown), sub: '道路が断たれ、本部が知らない集落' },
    {
      label: 'メッシュ交換',
      value: count(c.mesh_exchanges),
      sub: 'ゲートウェイ ' + n.gateways + '台 ・ アップロード ' + count(c.gateway_uploads) + '件',
      cls: 'accent',
    },
    {
      label: 'カーナビ経由の交換',
      value: count(c.nav_exchanges),
      sub: 'カーナビからのアップロード ' + count(c.nav_uploads) + '件',
      cls: 'accent',
    },
    {
      label: 'すれ違いで逃した接触',
      value: count(c.mesh_missed),
      sub: '時間切れで途中まで ' + count(c.mesh_truncated) + ' ・ 転送 ' + (c.mesh_bytes / 1e6).toFixed(1) + 'MB',
    },
    {
      label: '119番',
      value: count(c.calls_119_ok) + '件',
      sub: '話し中 ' + count(c.calls_119_busy) + ' ・ 通話失敗 ' + count(c.calls_failed),
    },
    { label: 'Starlink 負荷', value: percent(n.starlink_load), sub: 'Starlink Direct ' + sd },
    {
      label: '情報',
      value: count(n.msgs) + '件',
      sub: 'ネット上 ' + count(n.msgs_internet) + ' ・ 県が把握 ' + count(n.msgs_ops),
    },
  ];
}

/** The two time charts of the overview: title, scale and lines over the held samples. */
export const OVERVIEW_CHARTS = [
  {
    title: '安否と通信',
    max: 1,
    unit: '%',
    lines: [
      ['#34C759', '家族に安否', 'anpi_ratio'],
      ['#F2F4F7', '本部が把握', 'anpi_hq_ratio'],
      ['#4DA3FF', 'つながる端末', 'online_ratio'],
      ['#6B7480', '基地局', 'towers_up'],
    ],
  },
  {
    title: '要救助者',
    unit: '人',
    lines: [
      ['#FF8A00', '救助待ち', 'trapped_pending'],
      ['#FFB900', '本部が把握', 'trapped_known_ops'],
      ['#34C759', '救出', 'rescued'],
      ['#FF3B30', '死亡', 'trapped_dead'],
    ],
  },
];

// ---- events ----

export const SEVERITY_CHIPS = [
  [1, 'すべて'],
  [2, '重要以上'],
  [3, '重大のみ'],
];

/** Events are listed up to this many, so a fast run with many events stays cheap to show. */
export const EVENT_LIST_MAX = 300;

/** Number of held events that are grave (severity 3 and more), for the tab's badge. */
export function graveCount(events) {
  let n = 0;
  for (const e of events) if (e.severity >= 3) n++;
  return n;
}

/** One pill per distinct label with its number of events, largest first (first seen among equals). */
export function eventPills(events) {
  const byLabel = new Map();
  for (const e of events) byLabel.set(e.label, (byLabel.get(e.label) || 0) + 1);
  return [...byLabel].map(([label, n]) => ({ label, n })).sort((a, b) => b.n - a.n);
}

/** The events to list: at least `minSeverity`, the newest `EVENT_LIST_MAX`, newest first. */
export function visibleEvents(events, minSeverity) {
  const kept = events.filter((e) => e.severity >= minSeverity);
  return kept.slice(-EVENT_LIST_MAX).reverse();
}

/** Colour class of an event's edge: 3 grave, 2 important, anything else a notice. */
export function severityClass(severity) {
  if (severity >= 3) return 'danger';
  if (severity === 2) return 'warning';
  return 'info';
}

// ---- information flow ----

const STAGES = [
  ['メッシュ', 'mesh_h'],
  ['ネット', 'internet_h'],
  ['SNS', 'sns_h'],
  ['市町', 'hq_h'],
  ['県・救助', 'ops_h'],
];

/** The five stages of a message: reached ones carry the delay since its creation. */
export function stageTags(msg) {
  return STAGES.map(([name, key]) => {
    const at = msg[key];
    if (at === null || at === undefined || !Number.isFinite(at)) return { text: name, reached: false };
    return { text: name + ' +' + hours(Math.max(0, at - msg.created_h)), reached: true };
  });
}

/** Whether `focus` is the kind `kind` or the message `id`. */
export function focusIsKind(focus, kind) {
  return !!focus && focus.type === 'kind' && focus.value === kind;
}
export function focusIsMessage(focus, id) {
  return !!focus && focus.type === 'message' && focus.value === id;
}

// ---- comparison ----

/** The adoption levels offered, in the order of the chips. */
export const LEVELS = [0, 0.1, 0.3, 0.5, 0.6, 0.7, 0.9, 1];

/** What the comparison may vary: the students' scenario varies students and staff separately. */
export function targetChoices(scenarioId) {
  if (scenarioId === 'kawauchi') {
    return [
      ['students', '学生だけ変える'],
      ['residents', '教職員だけ'],
      ['all', '全員'],
    ];
  }
  return [
    ['all', 'スマホ（全員）'],
    ['residents', 'スマホ（住民と職員）'],
    ['carnav', 'カーナビだけ'],
  ];
}

/** The target to use: the chosen one when offered, else the first offered. */
export function pickTarget(target, choices) {
  return choices.some(([id]) => id === target) ? target : choices[0][0];
}

/** Runs per level from the seeds box: a whole number 1..20; anything else counts as 1. */
export function clampSeeds(text) {
  const v = Math.floor(Number(String(text).trim() === '' ? NaN : text));
  if (!Number.isFinite(v)) return 1;
  return Math.min(20, Math.max(1, v));
}

/** Hours to run from the hours box: null (the whole scenario) when empty or not a number. */
export function parseHours(text) {
  if (String(text).trim() === '') return null;
  const v = Number(text);
  if (!Number.isFinite(v)) return null;
  return Math.max(0, v);
}

/**
 * The indicators defined by at least one point's mean, leaving out those
 * measured at an hour the runs did not reach (`hours`; null: the whole run).
 */
export function sweepMetrics(points, hours = null) {
  return METRICS.filter(
    (m) => points.some((p) => p.mean && m.key in p.mean) && !(hours !== null && m.hours && hours < m.hours),
  );
}

/** Runs per level of a point: its summaries, or the count kept with a stored result. */
export function seedCount(point) {
  return point.seeds ?? (point.runs ? point.runs.length : 0);
}

/** The indicator to chart: the chosen one when it is listed, else the first listed. */
export function chartMetric(key, metrics) {
  return metrics.find((m) => m.key === key) || metrics[0] || null;
}

/**
 * The comparison table: one row per listed indicator, one cell per point. A
 * cell is better or worse than the first column only when the shown values
 * differ and the seeds' ranges do not overlap: one seed alone, or ranges that
 * overlap, cannot tell adoption from chance.
 */
export function sweepTable(points, metrics) {
  return metrics.map((m) => {
    const base = points[0];
    const cells = points.map((p, i) => {
      const v = num(p.mean[m.key]);
      const lo = num(p.min[m.key]);
      const hi = num(p.max[m.key]);
      const text = byUnit(v, m.unit);
      let cls = '';
      if (i > 0 && text !== byUnit(num(base.mean[m.key]), m.unit) && seedCount(p) > 1 && seedCount(base) > 1) {
        cls = rangeClass(lo, hi, num(base.min[m.key]), num(base.max[m.key]), m.better);
      }
      const tip = rangeTip(lo, hi, m.unit);
      return { text, cls, tip, range: tip ? `${byUnit(lo, m.unit)}〜${byUnit(hi, m.unit)}` : '' };
    });
    return { metric: m, cells };
  });
}

/**
 * The comparison table as CSV rows: per level the mean, minimum and maximum,
 * unformatted. `name` heads a level's columns: its adoption unless the result
 * varies another parameter.
 */
export function sweepCsvRows(points, metrics, name = (p) => percent(p.adoption)) {
  const head = ['指標', '単位'];
  for (const p of points) head.push(`${name(p)} 平均`, `${name(p)} 最小`, `${name(p)} 最大`);
  const unitName = { '%': '割合(0〜1)', h: '時間', count: '件・人' };
  const rows = metrics.map((m) => [
    m.label,
    unitName[m.unit],
    ...points.flatMap((p) => [p.mean[m.key], p.min[m.key], p.max[m.key]].map((v) => (typeof v === 'number' ? v : ''))),
  ]);
  return [head, ...rows];
}

/** The y axis title of an indicator's chart. */
export function metricUnit(metric) {
  return { '%': '%', h: '時間', count: metric.key.endsWith('_hours') ? '避難所×時間' : '人・件' }[metric.unit];
}

// What one person-hour of a sweep costs in seconds of one core: a whole noto run
// (132,000 people, 504 hours) takes 6 to 7 minutes of one core.
export const SWEEP_COST_S = 6e-6;

/**
 * Seconds a sweep will take, roughly: every run costs its people times its hours
 * times `cost`, and the runs share the `cores`.
 */
export function sweepEstimate({ people, hours, runs, cores, cost = SWEEP_COST_S }) {
  if (!(people > 0) || !(hours > 0) || !(runs > 0)) return 0;
  const waves = Math.ceil(runs / Math.max(1, cores));
  return waves * people * hours * cost;
}

/** The time left of a running sweep: from its own pace once a run is done, else the estimate. */
export function sweepTimeLeft({ done, total, elapsedS, estimateS }) {
  if (total > 0 && done >= total) return 0;
  if (done > 0) return (elapsedS / done) * (total - done);
  return Math.max(0, estimateS - elapsedS);
}

// JSON has no NaN: a missing or null value means the indicator is undefined.
function num(v) {
  return typeof v === 'number' ? v : NaN;
}
