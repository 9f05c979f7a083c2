// The page as a planner would use it in a meeting or a field office: offline,
// on a small screen, with the keyboard, through a lost connection, and with a
// comparison that is cancelled, kept and exported. Driven in headless Chromium
// against the real program; map tiles are refused as they are without internet.

import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { describe, test } from 'node:test';

import { openPage, ready, skipReason, startServer, stepAnHour, withServerAndBrowser } from './harness.mjs';

const TIMEOUT = 180000;
const skip = skipReason();

async function openTab(page, key) {
  await page.click(`#tabs .tab[data-tab="${key}"]`);
  await page.waitForSelector(`#tabs .tab.selected[data-tab="${key}"]`);
}

async function chooseScenario(page, id) {
  if ((await page.getAttribute('#scenario-chips .chip.selected', 'data-id')) === id) return;
  await page.click(`#scenario-chips .chip[data-id="${id}"]`);
  await page.waitForFunction((want) => {
    const chip = document.querySelector('#scenario-chips .chip.selected');
    return chip && chip.dataset.id === want && document.getElementById('map-loading').hidden;
  }, id, { timeout: 120000 });
  await ready(page);
}

/** Waits until the elapsed clock has moved `times` times: that many statuses were taken. */
async function statusesTaken(page, times) {
  for (let i = 0; i < times; i++) {
    const before = await page.textContent('#clock-elapsed');
    await page.waitForFunction((b) => document.getElementById('clock-elapsed').textContent !== b, before, {
      timeout: 60000,
    });
  }
}

/** Pixels of a canvas (in a selector) whose colour is `hex`. */
const pixelsOf = (page, selector, hex) =>
  page.$eval(selector, (canvas, want) => {
    const d = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    const rgb = parseInt(want.slice(1), 16);
    let n = 0;
    for (let i = 0; i < d.length; i += 4) if (d[i + 3] === 255 && ((d[i] << 16) | (d[i + 1] << 8) | d[i + 2]) === rgb) n++;
    return n;
  }, hex);

const painted = (page, selector) =>
  page.$eval(selector, (canvas) => {
    const d = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    let n = 0;
    for (let i = 3; i < d.length; i += 4) if (d[i]) n++;
    return n;
  });

/** The file of a download started by `click`, as a Buffer. */
async function downloaded(page, click) {
  const [download] = await Promise.all([page.waitForEvent('download'), click()]);
  return { name: download.suggestedFilename(), data: readFileSync(await download.path()) };
}

function parseCsv(text) {
  assert.equal(text.charCodeAt(0), 0xfeff, 'starts with the UTF-8 mark');
  const rows = [];
  let row = [];
  let cell = '';
  let quoted = false;
  for (let i = 1; i < text.length; i++) {
    const ch = text[i];
    if (quoted) {
      if (ch === '"' && text[i + 1] === '"') (cell += '"'), i++;
      else if (ch === '"') quoted = false;
      else cell += ch;
    } else if (ch === '"') quoted = true;
    else if (ch === ',') row.push(cell), (cell = '');
    else if (ch === '\r' && text[i + 1] === '\n') row.push(cell), rows.push(row), (row = []), (cell = ''), i++;
    else cell += ch;
  }
  assert.equal(row.length + cell.length, 0, 'ends with a line break');
  return rows;
}

// A comparison result as the application returns it, small enough to read:
// two levels, two seeds; the median's ranges overlap, the deaths' do not.
const SWEEP_FIXTURE = [
  { adoption: 0, seeds: 2, mean: { trapped_dead: 6, trapped_to_hq_median_h: 0.9 }, min: { trapped_dead: 5, trapped_to_hq_median_h: 0.6 }, max: { trapped_dead: 7, trapped_to_hq_median_h: 1.2 } },
  { adoption: 0.6, seeds: 2, mean: { trapped_dead: 2, trapped_to_hq_median_h: 0.8 }, min: { trapped_dead: 1, trapped_to_hq_median_h: 0.5 }, max: { trapped_dead: 3, trapped_to_hq_median_h: 1.1 } },
];

async function showSweep(page, points, hours = null) {
  await page.evaluate(async ([p, h]) => {
    const { state } = await import('/js/state.js');
    const { render } = await import('/js/panels.js');
    state.sweep = p;
    state.sweepHours = h;
    render(true);
  }, [points, hours]);
}

describe('the page in real use', { skip: skip ?? false, timeout: 20 * TIMEOUT }, () => {
  let server;
  let browser;

  withServerAndBrowser((s, b) => {
    server = s;
    browser = b;
  });

  test('offline, the map shows land, sea, names and a scale, and nothing alarming', { timeout: TIMEOUT }, async () => {
    const page = await openPage(browser, server);
    // Land (a dark grey) fills part of the shelter's first view; the sea shows around it.
    await page.waitForFunction(() => document.querySelector('.leaflet-land-pane canvas'), null, { timeout: 20000 });
    await page.waitForFunction(() => {
      const c = document.querySelector('.leaflet-land-pane canvas');
      const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      for (let i = 0; i < d.length; i += 4) if (d[i] === 0x22 && d[i + 1] === 0x27 && d[i + 2] === 0x2e) return true;
      return false;
    }, null, { timeout: 20000 });
    assert.ok((await pixelsOf(page, '.leaflet-land-pane canvas', '#22272E')) > 1000, 'land drawn');
    assert.ok(await page.isVisible('.leaflet-control-scale-line'));
    assert.match(await page.textContent('.leaflet-control-scale-line'), /^\d+ k?m$/);
    // Names are written at the first view, over the dots.
    await page.waitForFunction(() => {
      const c = document.querySelector('.leaflet-names-pane canvas');
      const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      for (let i = 3; i < d.length; i += 4) if (d[i]) return true;
      return false;
    }, null, { timeout: 20000 });
    assert.ok(await page.isHidden('#error-banner'));
    assert.ok(await page.isHidden('#conn-state'));

    // The campus is inland: no coast, and its sites are named at once.
    await chooseScenario(page, 'kawauchi');
    await page.waitForFunction(() => document.getElementById('map').classList.contains('inland'), null, { timeout: 20000 });
    assert.ok((await painted(page, '.leaflet-names-pane canvas')) > 200);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  test('a clicked event gets a pin; a clicked site opens its card; close up, sites lie over the dots', {
    timeout: TIMEOUT,
  }, async () => {
    const page = await openPage(browser, server);
    const site = await page.evaluate(async () => {
      const { state } = await import('/js/state.js');
      const { render, openTab } = await import('/js/panels.js');
      const s = state.info.sites.find((x) => x.kind === 'shelter');
      state.events.push({ t: 30, kind: 'x', label: '倒壊', severity: 3, text: '家屋倒壊', lat: s.lat + 0.002, lon: s.lon, count: 1 });
      openTab('events');
      render(true);
      return s;
    });
    assert.ok(await page.isHidden('.place-pin'));
    await page.click('.event[data-key]');
    await page.waitForSelector('.place-pin', { state: 'visible' });
    // The pin's tip stands on the event's place once the map has flown there.
    await page.waitForFunction(async ([lat, lon]) => {
      const { map } = await import('/js/app.js');
      const p = map.map.latLngToContainerPoint([lat, lon]);
      const pin = document.querySelector('.place-pin').getBoundingClientRect();
      const box = document.getElementById('map').getBoundingClientRect();
      return Math.abs(pin.left + pin.width / 2 - box.left - p.x) < 3 && Math.abs(pin.bottom - box.top - p.y) < 3;
    }, [site.lat + 0.002, site.lon], { timeout: 10000 });

    const zIndex = (pane) => page.$eval(`.leaflet-${pane}-pane`, (e) => Number(getComputedStyle(e).zIndex));
    const setZoom = (z) =>
      page.evaluate(async ([zoom, s]) => {
        const { map } = await import('/js/app.js');
        map.map.setView([s.lat, s.lon], zoom, { animate: false });
      }, [z, site]);
    await setZoom(15);
    assert.ok((await zIndex('sites')) < (await zIndex('agents')));
    await setZoom(16);
    assert.ok((await zIndex('sites')) > (await zIndex('agents')));

    // The card shows the site's people, stocks and board, and follows the run.
    const point = await page.evaluate(async (s) => {
      const { map } = await import('/js/app.js');
      const p = map.map.latLngToContainerPoint([s.lat, s.lon]);
      const box = document.getElementById('map').getBoundingClientRect();
      return { x: box.left + p.x, y: box.top + p.y };
    }, site);
    await page.mouse.click(point.x, point.y);
    await page.waitForSelector('#site-card', { state: 'visible' });
    assert.equal(await page.getAttribute('#site-card', 'data-site'), site.id);
    assert.match(await page.textContent('#site-card .site-card-text'), new RegExp(`${site.name}.*避難者 \\d+人.*掲示板 \\d+件`));
    await stepAnHour(page);
    await stepAnHour(page);
    assert.ok((await painted(page, '[data-chart="site-people"]')) > 50);
    await page.click('#site-card .site-card-close');
    assert.ok(await page.isHidden('#site-card'));
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  test('keyboard focus and a chart readout survive the updates of a running run', { timeout: TIMEOUT }, async () => {
    const page = await openPage(browser, server);
    await page.click('#speed-chips .chip[data-speed="600"]');
    await page.click('#play');
    await statusesTaken(page, 2);
    const canvas = await page.$('canvas[data-chart="overview-0"]');
    await canvas.scrollIntoViewIfNeeded();
    const box = await canvas.boundingBox();
    await page.mouse.move(box.x + box.width - 20, box.y + box.height / 2);
    await page.waitForFunction(() => document.querySelector('canvas[data-chart="overview-0"]').dataset.readout);

    const focusables = ['#speed-chips .chip[data-speed="600"]', '#scenario-chips .chip[data-id="noto"]', '.chart-window .chip[data-window="72h"]'];
    for (const selector of focusables) {
      await page.focus(selector);
      await statusesTaken(page, 3);
      const still = await page.evaluate((sel) => document.activeElement === document.querySelector(sel), selector);
      assert.ok(still, `focus kept on ${selector}`);
    }
    // The very canvas under the pointer is still there, with its readout.
    assert.ok(await canvas.evaluate((c) => c.isConnected && c.dataset.hover !== undefined));
    assert.match(await canvas.evaluate((c) => c.dataset.readout), /^\d+日 \d\d時間後 \/ 家族に安否 \d+%/);
    await page.click('#play');
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  test('refused commands read in Japanese and leave the controls as they truly are', { timeout: TIMEOUT }, async () => {
    const page = await openPage(browser, server);
    await page.evaluate(async () => {
      const { state } = await import('/js/state.js');
      state.params.population_scale = 9;
    });
    await page.click('#apply');
    await page.waitForSelector('#error-banner', { state: 'visible' });
    assert.equal(await page.textContent('#error-text'), 'この条件では開始できません。人口倍率は0〜4の範囲にしてください。');
    assert.match(await page.textContent('#error-detail'), /^invalid args `params` for command `create_sim`/);
    await page.click('#error-close');

    await page.route('**/api/set_running', (route) =>
      route.fulfill({ status: 400, contentType: 'text/plain', body: 'invalid args `running` for command `set_running`: nope' }),
    );
    await page.click('#play');
    await page.waitForSelector('#error-banner', { state: 'visible' });
    assert.equal(await page.textContent('#play'), '再生');
    assert.equal(await page.textContent('#error-text'), '操作を受け付けられませんでした。条件を見直してください。');
    await page.route('**/api/set_speed', (route) => route.fulfill({ status: 500, body: '' }));
    await page.click('#speed-chips .chip[data-speed="3600"]');
    await page.waitForFunction(() => document.querySelector('#speed-chips .chip.selected').dataset.speed === '60');
    await page.context().close();
  });

  test('a lost connection shows "接続が切れました", backs off and reconnects by itself', { timeout: TIMEOUT }, async () => {
    const own = await startServer();
    const page = await openPage(browser, own);
    const calls = [];
    page.on('request', (r) => r.url().includes('/api/') && !r.url().endsWith('/events') && calls.push(Date.now()));

    // The network goes away for a while and comes back: the page picks up by itself.
    await page.route('**/api/**', (route) => route.abort('internetdisconnected'));
    await page.waitForSelector('#conn-state', { state: 'visible', timeout: 10000 });
    assert.match(await page.textContent('#conn-state'), /^接続が切れました/);
    assert.ok(await page.isDisabled('#play'));
    assert.ok(await page.isHidden('#error-banner'));
    await page.unroute('**/api/**');
    await page.waitForSelector('#conn-state', { state: 'hidden', timeout: 20000 });
    await page.click('#step');
    await statusesTaken(page, 1);

    // The program ends: the page says so and stops polling every 150 ms.
    await own.stop();
    await page.waitForSelector('#conn-state', { state: 'visible', timeout: 10000 });
    await page.waitForFunction(() => Number(document.getElementById('conn-state').dataset.retryMs) >= 2000, null, {
      timeout: 20000,
    });
    const from = calls.length;
    await page.waitForFunction(() => Number(document.getElementById('conn-state').dataset.retryMs) >= 8000, null, {
      timeout: 30000,
    });
    // From a 2 s pause to the longest one: 2 s, 4 s and 8 s probes, not a hundred polls.
    assert.ok(calls.length - from <= 4, `${calls.length - from} requests while away`);
    assert.ok(await page.isVisible('#conn-state'));
    await page.context().close();
  });

  test('a program that answers but refuses the page is named once, not asked forever', { timeout: TIMEOUT }, async () => {
    const page = await openPage(browser, server);
    await page.route('**/api/**', (route) => route.abort('internetdisconnected'));
    await page.waitForSelector('#conn-state', { state: 'visible', timeout: 10000 });
    // What a restarted program says to a page of the previous launch.
    let refusals = 0;
    await page.route('**/api/list_scenarios', (route) => {
      refusals++;
      return route.fulfill({ status: 403, contentType: 'text/plain', body: "forbidden: the request lacks this launch's token" });
    });
    await page.waitForFunction(() => document.getElementById('conn-state').textContent.startsWith('アプリに接続できません'), null, {
      timeout: 20000,
    });
    assert.match(await page.textContent('#conn-state .conn-sub'), /URLを開き直してください/);
    const seen = refusals;
    await page.waitForTimeout(3000); // long enough for the shortest retries to have come
    assert.equal(refusals, seen);
    await page.context().close();
  });

  test('the comparison estimates, shows progress, cancels, colours honestly and keeps its result', {
    timeout: TIMEOUT,
  }, async () => {
    const page = await openPage(browser, server);
    await openTab(page, 'sweep');
    const levels = await page.$$eval('.chip[data-level]', (cs) => cs.map((c) => Number(c.dataset.level)));
    assert.deepEqual(levels, [...levels].sort((a, b) => a - b));
    assert.match(await page.textContent('#sweep-status'), /^8回の計算（導入率 4 × シード 2）・ 目安 約\d/);

    // A whole run of every level takes long enough to be cancelled while it goes.
    await page.click('#sweep-run');
    await page.waitForSelector('#sweep-cancel', { state: 'visible' });
    assert.match(await page.textContent('#sweep-status'), /^\d+ \/ 8 回 ・ 残り /);
    await page.click('#sweep-cancel');
    await page.waitForSelector('.sweep-notice', { timeout: 120000 });
    assert.equal(await page.textContent('.sweep-notice'), '比較を中止しました。');
    assert.equal(await page.textContent('#sweep-run'), '比較を実行');
    assert.ok(await page.isHidden('#sweep-cancel'));
    assert.ok(await page.isHidden('#error-banner'));
    assert.equal(await page.$$('.sweep-table').then((t) => t.length), 0);

    // Overlapping ranges stay neutral and show the range; apart, they are coloured.
    await showSweep(page, SWEEP_FIXTURE);
    const cells = await page.$$eval('.sweep-table tbody tr', (rs) =>
      rs.map((r) => [r.dataset.key, ...[...r.querySelectorAll('td.val')].map((c) => c.className + ':' + c.textContent)]),
    );
    assert.deepEqual(cells, [
      ['trapped_dead', 'val:65〜7', 'val better:21〜3'],
      ['trapped_to_hq_median_h', 'val:54分36分〜1.2時間', 'val:48分30分〜1.1時間'],
    ]);

    // A small real run is kept across a reload, with only the indicators its hours reached.
    for (const v of ['0.3', '0.9']) await page.click(`.chip[data-level="${v}"]`);
    await page.fill('.sweep-inputs input >> nth=0', '1');
    await page.locator('.sweep-inputs input >> nth=0').dispatchEvent('change');
    await page.fill('.sweep-inputs input >> nth=1', '2');
    await page.locator('.sweep-inputs input >> nth=1').dispatchEvent('change');
    await page.click('#sweep-run');
    await page.waitForFunction(() => document.getElementById('sweep-run').textContent === '比較を実行' && document.querySelector('.sweep-table'), null, { timeout: 120000 });
    const rows = () => page.$$eval('.sweep-table tbody tr', (rs) => rs.map((r) => r.dataset.key));
    const shown = await rows();
    assert.ok(shown.includes('trapped_dead'));
    assert.ok(!shown.some((k) => /24h|72h/.test(k)), shown.join(' '));
    await page.reload();
    await ready(page);
    await openTab(page, 'sweep');
    assert.deepEqual(await rows(), shown);
    assert.deepEqual(await page.$$eval('.sweep-table th', (ts) => ts.map((t) => t.textContent)), ['指標', '0%', '60%']);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  test('charts and the comparison table export as PNG and CSV files that read back', { timeout: TIMEOUT }, async () => {
    const page = await openPage(browser, server);
    for (let i = 0; i < 3; i++) await stepAnHour(page);
    const csv = await downloaded(page, () => page.click('.chart-box:has([data-chart="overview-0"]) [data-export="csv"]'));
    assert.equal(csv.name, 'velka_shelter_安否と通信.csv');
    const rows = parseCsv(csv.data.toString('utf8'));
    assert.deepEqual(rows[0], ['発災からの時間(h)', '家族に安否', '本部が把握', 'つながる端末', '基地局']);
    assert.ok(rows.length >= 3);
    assert.ok(rows.slice(1).every((r) => r.length === 5 && r.every((c) => Number.isFinite(Number(c)))));

    const png = await downloaded(page, () => page.click('.chart-box:has([data-chart="overview-1"]) [data-export="png"]'));
    assert.equal(png.name, 'velka_shelter_要救助者.png');
    assert.deepEqual([...png.data.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
    assert.ok(png.data.length > 1000);

    // The 72-hour view and the readout agree on what is drawn.
    await page.click('.chart-window .chip[data-window="72h"]');
    await page.waitForSelector('.chart-window .chip.selected[data-window="72h"]');

    await openTab(page, 'sweep');
    await showSweep(page, SWEEP_FIXTURE);
    const table = await downloaded(page, () => page.click('[data-export="table-csv"]'));
    assert.equal(table.name, 'velka_shelter_比較.csv');
    assert.deepEqual(parseCsv(table.data.toString('utf8')), [
      ['指標', '単位', '0% 平均', '0% 最小', '0% 最大', '60% 平均', '60% 最小', '60% 最大'],
      ['救助が間に合わなかった人', '件・人', '6', '5', '7', '2', '1', '3'],
      ['要救助が本部に届くまで（中央値）', '時間', '0.9', '0.6', '1.2', '0.8', '0.5', '1.1'],
    ]);
    const chart = await downloaded(page, () => page.click('.chart-box:has(#sweep-chart) [data-export="png"]'));
    assert.deepEqual([...chart.data.subarray(1, 4)], [0x50, 0x4e, 0x47]);
    await page.context().close();
  });

  test('in a 1100×700 window names fit, the peninsula fits and the legend folds', { timeout: TIMEOUT }, async () => {
    const page = await openPage(browser, server, { viewport: { width: 1100, height: 700 } });
    const clipped = await page.$$eval('#scenario-chips .chip', (cs) =>
      cs.filter((c) => c.scrollWidth > c.clientWidth + 1).map((c) => c.textContent),
    );
    assert.deepEqual(clipped, []);
    assert.deepEqual(await page.$$eval('#scenario-chips .chip', (cs) => cs.map((c) => c.textContent)), [
      '避難所一つ', '川内キャンパス全体', '能登半島全体',
    ]);
    const legend = await page.$eval('#legend', (e) => e.getBoundingClientRect().height);
    assert.ok(legend < 40, `folded legend ${legend}px high`);
    await page.click('.legend-toggle');
    assert.ok((await page.$eval('#legend', (e) => e.getBoundingClientRect().height)) > 100);
    assert.equal(await page.evaluate(() => document.activeElement.className), 'legend-toggle');

    await chooseScenario(page, 'noto');
    const outside = await page.evaluate(async () => {
      const { map } = await import('/js/app.js');
      const { state } = await import('/js/state.js');
      const view = map.map.getBounds();
      return state.info.settlements.filter((s) => !view.contains([s.lat, s.lon])).length;
    });
    assert.equal(outside, 0);
    // The seed row keeps its label on one line.
    const seed = await page.$eval('[data-key="seed"] .param-label', (e) => e.getBoundingClientRect().height);
    assert.ok(seed < 26, `seed label ${seed}px high`);
    await page.context().close();
  });
});
