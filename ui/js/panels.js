// The side panel: the tab row and the body of the open tab (overview cards and
// charts, the event feed, the information flow, the comparison, the sources).
// It reads the page state and changes only its own keys (`tab`, `minSeverity`).

import { drawChart } from './charts.js';
import { count, elapsed, hours, percent } from './format.js';
import {
  OVERVIEW_CHARTS,
  SEVERITY_CHIPS,
  TABS,
  eventPills,
  focusIsKind,
  focusIsMessage,
  graveCount,
  overviewCards,
  severityClass,
  stageTags,
  visibleEvents,
} from './panel_data.js';
import { downloadCsv, downloadPng, exportName } from './export.js';
import { chartBox, el, morph } from './panel_dom.js';
import { actions, state } from './state.js';
import { renderSweep } from './sweep.js';

// Polls arrive every 400 ms; rebuilding on each one would make the panel the
// page's main cost during a fast run, so a rebuild waits this long after the last.
const REBUILD_EVERY_MS = 350;
let lastRebuild = -Infinity;
let shownTab = null;

/** A new run was created (or none yet): `info` is its StaticInfo; rebuild at once. */
export function setStaticInfo(_info) {
  // A new run's lists are not the old ones updated: build the tab afresh, so no
  // kept button carries a handler meant for the previous run.
  shownTab = null;
  render(true);
}

/** A new status arrived; the page state already holds its events and samples. */
export function renderStatus(_status, _info) {
  render(false);
}

/** Opens tab `key` and shows it at once. */
export function openTab(key) {
  state.tab = key;
  render(true);
}

/**
 * Rebuilds the tab row and the open tab's body. Without `force`, the tabs whose
 * content does not follow the run are left alone, and rebuilds are spaced out.
 */
export function render(force = false) {
  const body = document.getElementById('tab-body');
  if (!body) return;
  watchPresses();
  if (!force && (pressing || performance.now() - lastRebuild < REBUILD_EVERY_MS)) return;
  lastRebuild = performance.now();
  renderTabs();
  // These two do not follow the run; rebuilding them would also reset the
  // comparison form under the user's hands. The badge above still follows.
  if (!force && (state.tab === 'sweep' || state.tab === 'about')) return;
  // The same tab is updated in place, so focus, hover and the reader's place
  // survive; another tab starts afresh at its top.
  if (state.tab === shownTab) {
    morph(body, tabContent(state.tab));
  } else {
    shownTab = state.tab;
    body.replaceChildren(...tabContent(state.tab));
    body.scrollTop = 0;
  }
}

// A click is a press and a release on the same element: a rebuild between the
// two (polls come every 400 ms) would swallow it, so none happens while a
// pointer is down on the panel.
let pressing = false;
let watching = false;
function watchPresses() {
  if (watching) return;
  watching = true;
  const panel = document.getElementById('tab-body').parentElement;
  panel.addEventListener('pointerdown', () => (pressing = true));
  for (const type of ['pointerup', 'pointercancel']) window.addEventListener(type, () => (pressing = false));
}

// The tab buttons are made once and then only restyled, so that they stay
// clickable while the body is rebuilt under them.
function renderTabs() {
  const row = document.getElementById('tabs');
  if (!row) return;
  if (row.children.length !== TABS.length) {
    row.replaceChildren(
      ...TABS.map(([key, title]) => {
        const button = el('button', { class: 'tab', 'data-tab': key, type: 'button' }, [title, el('span', { class: 'badge' })]);
        button.addEventListener('click', () => openTab(key));
        return button;
      }),
    );
  }
  const grave = graveCount(state.events);
  for (const button of row.children) {
    button.classList.toggle('selected', button.dataset.tab === state.tab);
    const badge = button.querySelector('.badge');
    badge.hidden = !(button.dataset.tab === 'events' && grave > 0);
    badge.textContent = badge.hidden ? '' : String(grave);
  }
}

function tabContent(tab) {
  switch (tab) {
    case 'overview':
      return overviewTab();
    case 'events':
      return eventsTab();
    case 'flow':
      return flowTab();
    case 'sweep':
      return renderSweep(() => render(true));
    case 'about':
      return aboutTab();
    default:
      return [];
  }
}

// ---- overview ----

function overviewTab() {
  const status = state.status;
  if (!status) return [];
  const cards = el(
    'div',
    { class: 'cards' },
    overviewCards(status, state.info ? state.info.id : state.scenario).map((c) =>
      el('div', { class: 'card' + (c.cls ? ' ' + c.cls : '') }, [
        el('div', { class: 'card-label' }, c.label),
        el('div', { class: 'card-value' }, c.value),
        el('div', { class: 'card-sub' }, subParts(c.sub)),
      ]),
    ),
  );
  const samples = chartSamples(state.series, state.chartWindow);
  const xs = samples.map((s) => s.t_h);
  const now = status.t / 60;
  const charts = OVERVIEW_CHARTS.map((chart, k) => {
    const key = `overview-${k}`;
    const canvas = el('canvas', { class: 'chart', 'data-chart': key });
    const series = chart.lines.map(([color, label, field]) => ({
      color,
      label,
      values: samples.map((s) => s[field]),
    }));
    const options = { max: chart.max, yUnit: chart.unit, now, format: chart.max === 1 ? percent : count };
    // The canvas has no size until the page has laid it out; by then an update
    // in place may have kept the canvas already shown instead of this one.
    requestAnimationFrame(() => drawChart(liveCanvas(key, canvas), xs, series, options));
    // Read at the click: an update in place keeps the first button and its handler.
    const tools = chartTools(chart.title, key, () => {
      const now = chartSamples(state.series, state.chartWindow);
      return [
        ['発災からの時間(h)', ...chart.lines.map(([, label]) => label)],
        ...now.map((s) => [s.t_h, ...chart.lines.map(([, , field]) => s[field])]),
      ];
    });
    return chartBox(chart.title, series, canvas, tools);
  });
  return [cards, windowChips(), ...charts];
}

/** The samples a time chart shows: all of them, or those of the first 72 hours. */
export function chartSamples(series, window) {
  return window === '72h' ? series.filter((s) => s.t_h <= 72) : series;
}

function windowChips() {
  return el(
    'div',
    { class: 'chip-row chart-window', role: 'group', 'aria-label': 'グラフの期間' },
    [['all', '全期間'], ['72h', '最初の72時間']].map(([key, text]) => {
      const chip = el(
        'button',
        { class: 'chip small' + (state.chartWindow === key ? ' selected' : ''), type: 'button', 'data-window': key },
        text,
      );
      chip.addEventListener('click', () => {
        state.chartWindow = key;
        render(true);
      });
      return chip;
    }),
  );
}

/** The canvas shown under `key` now, else the one just built. */
export function liveCanvas(key, built) {
  return document.querySelector(`canvas[data-chart="${key}"]`) || built;
}

/** The PNG and CSV buttons of a chart; `rows` gives the data when asked. */
export function chartTools(title, key, rows) {
  const scenario = () => (state.info ? state.info.id : state.scenario);
  const png = el('button', { class: 'chip tiny', type: 'button', title: 'グラフを画像で保存', 'data-export': 'png' }, 'PNG');
  png.addEventListener('click', () => {
    const canvas = document.querySelector(`canvas[data-chart="${key}"]`);
    if (canvas) downloadPng(exportName(scenario(), title, 'png'), canvas);
  });
  const csv = el('button', { class: 'chip tiny', type: 'button', title: 'データをCSVで保存', 'data-export': 'csv' }, 'CSV');
  csv.addEventListener('click', () => downloadCsv(exportName(scenario(), title, 'csv'), rows()));
  return el('span', { class: 'chart-tools' }, [png, csv]);
}

// A short item keeps its figure on the same line as its name ("死亡 0"), and a
// figure never loses its unit ("0件"); lines break between the items instead.
function subParts(text) {
  return text.split(' ・ ').flatMap((part, i) => {
    const cut = part.lastIndexOf(' ');
    let pieces = [part];
    if (/\d/.test(part)) {
      pieces = part.length <= 12 || cut < 0
        ? [el('span', { class: 'nobr' }, part)]
        : [part.slice(0, cut + 1), el('span', { class: 'nobr' }, part.slice(cut + 1))];
    }
    return i ? [' ・ ', ...pieces] : pieces;
  });
}

// ---- events ----

function eventsTab() {
  const chips = el(
    'div',
    { class: 'chip-row' },
    SEVERITY_CHIPS.map(([level, text]) => {
      const chip = el(
        'button',
        { class: 'chip small' + (state.minSeverity === level ? ' selected' : ''), 'data-severity': level },
        text,
      );
      chip.addEventListener('click', () => {
        state.minSeverity = level;
        render(true);
      });
      return chip;
    }),
  );
  const pills = el(
    'div',
    { class: 'pills' },
    eventPills(state.events).map((p) => el('span', { class: 'pill' }, p.label + ' ' + p.n)),
  );
  const shown = visibleEvents(state.events, state.minSeverity);
  const list = el('div', { class: 'event-list' });
  if (shown.length === 0) list.append(el('div', { class: 'empty' }, 'まだ記録はありません'));
  for (const e of shown) {
    // Keyed, so a new event on top does not turn the item under the pointer into another.
    const item = el('button', { class: 'event sev-' + severityClass(e.severity), type: 'button', 'data-key': eventKey(e) }, [
      el('div', { class: 'event-time' }, elapsed(e.t)),
      el('div', { class: 'event-label' }, e.label),
      el('div', { class: 'event-text' }, e.text),
    ]);
    item.addEventListener('click', () => actions.flyTo(e.lat, e.lon, { pin: true }));
    list.append(item);
  }
  return [chips, pills, list];
}

function eventKey(e) {
  return `${e.t}|${e.kind}|${e.label}|${e.lat}|${e.lon}|${e.text}`;
}

// ---- information flow ----

function flowTab() {
  const parts = [el('p', { class: 'explain' }, '地図の「情報」表示で、選んだ情報を誰が知っているかを色分けします。')];
  const kinds = state.info ? state.info.msg_kinds : [];
  parts.push(
    el(
      'div',
      { class: 'chip-row wrap' },
      kinds.map((k) => {
        const chip = el(
          'button',
          { class: 'chip small' + (focusIsKind(state.focus, k.id) ? ' selected' : ''), 'data-kind': k.id },
          k.label,
        );
        chip.addEventListener('click', () => chooseFocus({ type: 'kind', value: k.id }));
        return chip;
      }),
    ),
  );
  const messages = state.status ? state.status.messages : [];
  const list = el('div', { class: 'msg-list' });
  for (const m of messages) list.append(messageItem(m));
  parts.push(list);
  return parts;
}

function messageItem(m) {
  const cls = ['msg'];
  if (focusIsMessage(state.focus, m.id)) cls.push('selected');
  if (m.fake) cls.push('fake');
  const item = el('button', { class: cls.join(' '), type: 'button', 'data-msg': m.id, 'data-key': 'msg-' + m.id }, [
    el('div', { class: 'msg-head' }, [
      el('span', { class: 'kind k-' + m.kind }, m.label),
      el('span', { class: 'msg-age' }, hours(m.created_h) + '後'),
    ]),
    el('div', { class: 'msg-text' }, m.text),
    el(
      'div',
      { class: 'stages' },
      stageTags(m).map((s) => el('span', { class: 'stage' + (s.reached ? ' reached' : '') }, s.text)),
    ),
    el('div', { class: 'msg-reach' }, count(m.reach) + '人が知る（うちメッシュ経由 ' + count(m.via_mesh) + '）'),
  ]);
  item.addEventListener('click', () => {
    chooseFocus({ type: 'message', value: m.id });
    actions.flyTo(m.lat, m.lon, { pin: true });
  });
  return item;
}

function chooseFocus(focus) {
  actions.chooseFocus(focus);
  render(true);
}

// ---- sources ----

function aboutTab() {
  const info = state.info;
  if (!info) return [];
  return [
    el('h2', { class: 'about-title' }, info.name),
    el('p', { class: 'about-desc' }, info.description),
    el('h3', { class: 'about-head' }, 'モデル化の前提と推定'),
    el(
      'ul',
      { class: 'about-list' },
      info.notes.map((n) => el('li', {}, n)),
    ),
    el('h3', { class: 'about-head' }, '出典'),
    el(
      'ul',
      { class: 'about-list sources' },
      info.sources.map((s) => el('li', {}, [el('div', {}, s.label), el('div', { class: 'url' }, s.url)])),
    ),
    el(
      'p',
      { class: 'about-remark' },
      '主な数値は内閣府・石川県・総務省・各通信事業者の公表資料に基づきます。公表されていない値（輻輳時の通話成功率、地区別人口、船上基地局の到達範囲など）は推定で、比較実験で感度を確かめてください。',
    ),
  ];
}
