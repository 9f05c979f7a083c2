// Start-up, the top bar, restarts and the polling of the run. Everything the
// page shows is redrawn from the page state after each answer of the application.

import * as api from './bridge.js';
import { Disconnected, userError } from './errors.js';
import { elapsed, progress, shortName, speedTip, wallClock } from './format.js';
import { MapView } from './map.js';
import { setStaticInfo, renderStatus } from './panels.js';
import { buildParams } from './params.js';
import { SiteCard, siteRecord } from './site_card.js';
import { SpeedGauge, realSpeedText } from './real_speed.js';
import { actions, state } from './state.js';

const FRAME_EVERY_MS = 150;
const STATUS_EVERY_MS = 400;
const SPEEDS = [
  [60, '×60'],
  [600, '×600'],
  [3600, '×3600'],
  [null, '最速'],
];

const $ = (id) => document.getElementById(id);

// The map view; exported for the drawing benchmark, which times it in a real browser.
export let map = null;
let polling = false;
let pollAgain = false; // a forced poll asked for while another was in flight
let lastStatusAt = -Infinity;
let restarting = false;
// Bumped by every restart: answers to polls of an earlier run are dropped.
let generation = 0;
let siteCard = null;
// Lost connection: polls stop, and a probe retries after a growing pause.
const RETRY_FIRST_MS = 500;
const RETRY_MAX_MS = 8000;
let disconnected = false;
let retryMs = RETRY_FIRST_MS;
// The speed the run really reaches, from the clocks of recent statuses.
const gauge = new SpeedGauge();

// ---- errors ----

function showError(err) {
  if (err instanceof Disconnected) {
    lostConnection();
    return;
  }
  const { text, detail } = userError(err);
  $('error-text').textContent = text;
  $('error-detail').textContent = detail;
  $('error-detail-box').hidden = !detail;
  $('error-banner').hidden = false;
}

function hideError() {
  $('error-banner').hidden = true;
}

function fatal(err) {
  const pre = document.createElement('pre');
  pre.className = 'fatal';
  const { text, detail } = userError(err);
  pre.textContent = detail ? `${text}\n\n${detail}` : text;
  document.body.append(pre);
}

// ---- the connection ----

function lostConnection() {
  if (disconnected) return;
  disconnected = true;
  retryMs = RETRY_FIRST_MS;
  document.body.classList.add('disconnected');
  $('conn-state').firstChild.textContent = '接続が切れました';
  $('conn-state').querySelector('.conn-sub').textContent = '再接続しています…';
  $('conn-state').hidden = false;
  drawTopBar();
  setTimeout(probe, retryMs);
}

// One cheap command tells whether the application answers again.
async function probe() {
  try {
    await api.listScenarios();
  } catch (e) {
    if (!(e instanceof Disconnected)) {
      // It answers, but refuses this page (a restarted program has a new launch
      // token): asking again would only be refused again, so the page says so and waits.
      $('conn-state').firstChild.textContent = 'アプリに接続できません';
      $('conn-state').querySelector('.conn-sub').textContent = userError(e).text;
      return;
    }
    retryMs = Math.min(RETRY_MAX_MS, retryMs * 2);
    $('conn-state').dataset.retryMs = String(retryMs);
    setTimeout(probe, retryMs);
    return;
  }
  reconnected();
  // What the page believes may be stale: the run went on (or stopped) meanwhile.
  try {
    await api.setRunning(state.running);
    await api.setSpeed(state.speed);
  } catch (e) {
    showError(e);
  }
  poll(true);
}

function reconnected() {
  disconnected = false;
  document.body.classList.remove('disconnected');
  $('conn-state').hidden = true;
  drawTopBar();
}

// ---- top bar ----

// The chips are made once and then only restyled: rebuilding them with every
// status would take the keyboard focus away several times a second.
function drawTopBar() {
  const scenarios = $('scenario-chips');
  if (scenarios.children.length !== state.scenarios.length) {
    scenarios.replaceChildren(
      ...state.scenarios.map((s) => {
        const b = chip(shortName(s.name), false, () => chooseScenario(s.id));
        b.dataset.id = s.id;
        b.title = s.name + (s.description ? '\n' + s.description : '');
        return b;
      }),
    );
  }
  for (const b of scenarios.children) select(b, b.dataset.id === state.scenario);
  const speeds = $('speed-chips');
  if (speeds.children.length !== SPEEDS.length) {
    speeds.replaceChildren(
      ...SPEEDS.map(([u, text]) => {
        const b = chip(text, false, () => chooseSpeed(u), true);
        b.title = speedTip(u);
        b.dataset.speed = String(u);
        return b;
      }),
    );
  }
  [...speeds.children].forEach((b, i) => select(b, SPEEDS[i][0] === state.speed));
  const play = $('play');
  const done = !!(state.status && state.status.done);
  const text = state.running ? '一時停止' : done ? '終了' : '再生';
  if (play.textContent !== text) play.textContent = text;
  play.classList.toggle('running', state.running);
  play.disabled = !state.info || disconnected;
  $('step').disabled = !state.info || done || disconnected;
  $('real-speed').textContent = state.running ? realSpeedText(gauge.rate()) : '';
}

function select(button, on) {
  button.classList.toggle('selected', on);
  button.setAttribute('aria-pressed', String(on));
}

function drawClocks() {
  const t = state.status ? state.status.t : 0;
  $('clock-wall').textContent = state.status && state.info ? wallClock(state.info.start, t) : '—';
  $('clock-elapsed').textContent = `発災から ${elapsed(t)}`;
  $('progress-bar').style.width = `${progress(t, state.info ? state.info.duration_h : 0) * 100}%`;
}

function chip(text, selected, onClick, small = false) {
  const b = document.createElement('button');
  b.type = 'button';
  b.className = 'chip' + (small ? ' small' : '') + (selected ? ' selected' : '');
  b.textContent = text;
  b.addEventListener('click', onClick);
  return b;
}

// A control shows the choice at once, and goes back when the application refused it.
async function chooseSpeed(u) {
  const before = state.speed;
  state.speed = u;
  drawTopBar();
  try {
    await api.setSpeed(u);
  } catch (e) {
    state.speed = before;
    drawTopBar();
    showError(e);
  }
}

async function togglePlay() {
  if (!state.info || restarting || (state.status && state.status.done)) return;
  const want = !state.running;
  state.running = want;
  drawTopBar();
  try {
    await api.setRunning(want);
  } catch (e) {
    if (state.running === want) state.running = !want;
    drawTopBar();
    showError(e);
  }
}

async function stepHour() {
  if (!state.info || restarting) return;
  try {
    await api.advance(60);
  } catch (e) {
    showError(e);
  }
  poll(true);
}

// ---- parameters and restarts ----

function markChanged() {
  const apply = $('apply');
  apply.classList.add('attention');
  apply.textContent = 'この条件で開始し直す';
}

async function chooseScenario(id, { rethrow = false } = {}) {
  // A second choice while the first world is still being built would race it.
  if (restarting) return;
  const s = state.scenarios.find((x) => x.id === id);
  if (!s) return;
  const before = { scenario: state.scenario, params: state.params, sweep: state.sweep, info: state.info };
  state.scenario = id;
  state.params = structuredClone(s.defaults);
  state.sweep = null;
  buildParams($('params'), id, state.params, markChanged);
  drawTopBar();
  if (await restart({ rethrow })) return;
  // The old run is still the one shown: keep its scenario and parameters with it.
  if (before.info) {
    Object.assign(state, { scenario: before.scenario, params: before.params, sweep: before.sweep });
    buildParams($('params'), state.scenario, state.params, markChanged);
    drawTopBar();
    setStaticInfo(state.info);
  }
}

/**
 * Builds a new run from the chosen scenario and parameters; resolves to whether
 * it did. Errors go to the banner, or to the caller with `rethrow`.
 */
async function restart({ rethrow = false } = {}) {
  if (restarting || !state.params) return false;
  let failure = null;
  restarting = true;
  generation++;
  $('map-loading').hidden = false;
  $('apply').disabled = true;
  $('reset').disabled = true;
  state.running = false;
  drawTopBar();
  try {
    await api.setRunning(false);
    const info = await api.createSim(state.scenario, state.params);
    state.info = info;
    state.events = [];
    state.series = [];
    state.siteCourse = [];
    state.status = null;
    siteCard.hide();
    lastStatusAt = -Infinity;
    gauge.reset();
    map.load(info);
    map.setFocus(state.focus);
    await api.setFocus(state.focus);
    const apply = $('apply');
    apply.classList.remove('attention');
    apply.textContent = '最初から';
    hideError();
  } catch (e) {
    failure = e;
    if (!rethrow) showError(e);
  } finally {
    restarting = false;
    $('map-loading').hidden = true;
    $('apply').disabled = false;
    $('reset').disabled = false;
    drawTopBar();
    drawClocks();
    setStaticInfo(state.info);
  }
  if (failure !== null) {
    if (rethrow) throw failure;
    return false;
  }
  await poll(true);
  return true;
}

// ---- focus and map actions for the side panel ----

async function chooseFocus(focus) {
  state.focus = focus;
  map.setFocus(focus);
  map.setMode('focus');
  try {
    await api.setFocus(focus);
  } catch (e) {
    showError(e);
  }
  poll(true);
}

// ---- polling ----

async function poll(force = false) {
  if (polling) {
    pollAgain ||= force;
    return;
  }
  if (!state.info || restarting || disconnected) return;
  polling = true;
  const gen = generation;
  try {
    const frame = await api.frame();
    if (gen !== generation) return;
    if (frame) map.setFrame(frame);
    const now = performance.now();
    if (force || now - lastStatusAt > STATUS_EVERY_MS) {
      lastStatusAt = now;
      const s = await api.status(state.events.length, state.series.length);
      if (gen !== generation || !s) return;
      take(s);
    }
  } catch (e) {
    showError(e);
  } finally {
    polling = false;
  }
  if (pollAgain) {
    pollAgain = false;
    poll(true);
  }
}

function take(s) {
  state.status = s;
  if (state.running) gauge.add(performance.now(), s.t);
  else gauge.reset();
  for (const e of s.events) state.events.push(e);
  for (const x of s.series) state.series.push(x);
  // The sites' course for their cards: one record per simulated hour polled.
  const last = state.siteCourse.at(-1);
  if (!last || Math.floor(s.t / 60) > Math.floor(last.t / 60)) state.siteCourse.push(siteRecord(s));
  siteCard.update(s, state.siteCourse);
  // The application pauses by itself at the end of the run.
  if (s.done && state.running) state.running = false;
  drawTopBar();
  map.update(s);
  drawClocks();
  renderStatus(s, state.info);
}

// ---- start-up ----

async function start() {
  // The launch token is now a cookie; keep it out of the address bar and history.
  if (location.search.includes('token=')) history.replaceState(null, '', location.pathname);
  $('play').addEventListener('click', togglePlay);
  $('step').addEventListener('click', stepHour);
  $('apply').addEventListener('click', () => restart());
  $('reset').addEventListener('click', () => restart());
  $('error-close').addEventListener('click', hideError);

  map = new MapView($('map'), $('agents'), $('map-modes'), $('legend'));
  siteCard = new SiteCard(document.querySelector('.middle'));
  map.onSiteClick = (i) => {
    const s = state.info && state.info.sites[i];
    if (!s) return;
    // The site stays where the user clicked it: flying it to the centre would put it under the card.
    siteCard.show(state.info, i, state.status, state.siteCourse);
  };
  Object.assign(actions, {
    chooseFocus,
    flyTo: (lat, lon, options) => map.flyTo(lat, lon, options),
    poll,
    showError,
  });
  api.openEvents();
  drawTopBar();
  setStaticInfo(null);

  try {
    state.scenarios = await api.listScenarios();
    await api.setSpeed(state.speed);
    map.setFocus(state.focus);
    const first = state.scenarios.find((s) => s.id === state.scenario) || state.scenarios[0];
    if (!first) throw 'シナリオがありません';
    await chooseScenario(first.id, { rethrow: true });
  } catch (e) {
    fatal(e);
  }
  setInterval(() => poll(false), FRAME_EVERY_MS);
}

start();
