// The side panel as a user meets it: the tabs with the first status, the event
// feed's severity filter, a focus chosen in the information flow, and a small
// comparison run on "shelter".
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { openPage, skipReason, stepAnHour, withServerAndBrowser } from './harness.mjs';

const skip = skipReason();
const TIMEOUT = 120000;

/** The distinct opaque colours painted on a canvas, as "#rrggbb". */
async function canvasColours(page, selector) {
  return page.$eval(selector, (canvas) => {
    const g = canvas.getContext('2d');
    const { data } = g.getImageData(0, 0, canvas.width, canvas.height);
    const seen = new Set();
    for (let i = 0; i < data.length; i += 4) {
      if (data[i + 3] < 255) continue;
      seen.add('#' + [data[i], data[i + 1], data[i + 2]].map((v) => v.toString(16).padStart(2, '0')).join(''));
    }
    return [...seen];
  });
}

// The colours of a canvas once `done` holds for them: a chart is drawn on a
// later frame than the one that adds it, and on a loaded machine much later.
async function coloursOnceDrawn(page, selector, done) {
  const until = Date.now() + 30000;
  for (;;) {
    const colours = await canvasColours(page, selector);
    if (done(colours) || Date.now() > until) return colours;
    await new Promise((r) => setTimeout(r, 50));
  }
}

async function openTab(page, title) {
  await page.click(`#tabs .tab:has-text("${title}")`);
  await page.waitForSelector(`#tabs .tab.selected:has-text("${title}")`);
}

describe('side panel', { skip: skip || false, timeout: 5 * TIMEOUT }, () => {
  let server;
  let browser;

  withServerAndBrowser((s, b) => {
    server = s;
    browser = b;
  });

  test('the tabs show the first status as cards and charts', { timeout: TIMEOUT }, async () => {
    const page = await openPage(browser, server);
    const tabs = await page.$$eval('#tabs .tab', (ts) => ts.map((t) => t.firstChild.textContent));
    assert.deepEqual(tabs, ['概況', '重大イベント', '情報の流れ', '比較実験', '出典']);
    await page.waitForSelector('.cards .card');
    const cards = await page.$$eval('.card', (cs) =>
      cs.map((c) => [c.querySelector('.card-label').textContent, c.querySelector('.card-value').textContent]),
    );
    assert.equal(cards.length, 14);
    assert.equal(cards[0][0], '家族に安否が届いた');
    assert.match(cards[0][1], /^\d+%$/);
    assert.equal(cards[13][0], '情報');
    assert.match(cards[13][1], /^[\d,.万]+件$/);

    // Two hours give two samples: the charts draw grid and lines instead of waiting for data.
    for (let i = 0; i < 2; i++) await stepAnHour(page);
    await page.waitForFunction(() => document.querySelectorAll('#tab-body canvas.chart').length === 2);
    const colours = await coloursOnceDrawn(page, '#tab-body canvas.chart', (c) => c.includes('#2a2f36'));
    assert.ok(colours.includes('#2a2f36'), 'grid lines');
    assert.ok(colours.includes('#4da3ff') || colours.includes('#6b7480'), `lines in ${colours.length} colours`);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  test('the event list filters by severity while the pills count every event', { timeout: TIMEOUT }, async () => {
    const page = await openPage(browser, server);
    await openTab(page, '重大イベント');
    assert.equal(await page.textContent('.event-list'), 'まだ記録はありません');
    // Events of a real run come when they come; these three stand for any run's.
    await page.evaluate(async () => {
      const { state } = await import('/js/state.js');
      const { render } = await import('/js/panels.js');
      const at = (t, severity, label) => ({ t, kind: 'x', label, severity, text: label + 'の詳細', lat: 35, lon: 137, count: 1 });
      state.events.push(at(30, 1, 'お知らせ'), at(95, 3, '重大な事態'), at(130, 2, '重要な事態'));
      render(true);
    });
    const labels = () => page.$$eval('.event .event-label', (es) => es.map((e) => e.textContent));
    assert.deepEqual(await labels(), ['重要な事態', '重大な事態', 'お知らせ']);
    assert.equal(await page.textContent('.event .event-time'), '0日 02:10');
    assert.equal(await page.textContent('#tabs .tab[data-tab="events"] .badge'), '1');

    await page.click('.chip[data-severity="3"]');
    assert.deepEqual(await labels(), ['重大な事態']);
    await page.click('.chip[data-severity="2"]');
    assert.deepEqual(await labels(), ['重要な事態', '重大な事態']);
    const pills = await page.$$eval('.pill', (ps) => ps.map((p) => p.textContent));
    assert.deepEqual(pills.sort(), ['お知らせ 1', '重大な事態 1', '重要な事態 1']);
    await page.context().close();
  });

  test('a focus chip puts the map in the information mode', { timeout: TIMEOUT }, async () => {
    const page = await openPage(browser, server);
    await openTab(page, '情報の流れ');
    const chips = await page.$$eval('.chip[data-kind]', (cs) => cs.map((c) => [c.dataset.kind, c.textContent]));
    assert.equal(chips.length, 12);
    const [kind, label] = chips.find(([k]) => k === 'official') || chips[1];
    await page.click(`.chip[data-kind="${kind}"]`);
    await page.waitForFunction(() => document.getElementById('legend').dataset.mode === 'focus');
    await page.waitForSelector(`.chip[data-kind="${kind}"].selected`);
    assert.equal(await page.textContent('#legend .legend-title'), label);
    assert.equal(await page.textContent('#map-modes .chip.selected'), '情報');
    await page.context().close();
  });

  test('the comparison runs a small sweep with progress and shows the table and chart', { timeout: TIMEOUT }, async () => {
    const page = await openPage(browser, server);
    await openTab(page, '比較実験');
    const sweeps = [];
    page.on('request', (r) => r.url().endsWith('/api/sweep') && sweeps.push(JSON.parse(r.postData())));
    // With no level chosen there is nothing to compare: the button does nothing.
    for (const level of ['0', '0.3', '0.6', '0.9']) await page.click(`.chip[data-level="${level}"]`);
    assert.equal(await page.$$eval('.chip[data-level].selected', (cs) => cs.length), 0);
    await page.click('#sweep-run');
    assert.equal(await page.textContent('#sweep-run'), '比較を実行');

    // Two levels (0% and 60%), one seed, three hours.
    await page.click('.chip[data-level="0.6"]');
    await page.click('.chip[data-level="0"]');
    await page.fill('.sweep-inputs input >> nth=0', '1');
    await page.fill('.sweep-inputs input >> nth=1', '3');
    await page.locator('.sweep-inputs input >> nth=1').dispatchEvent('change');
    await page.locator('.sweep-inputs input >> nth=0').dispatchEvent('change');

    await page.evaluate(() => {
      window.widths = [];
      // Each change of the bar's width, with whether the run was still going then.
      const note = () => {
        const fill = document.getElementById('sweep-progress-fill');
        const busy = document.getElementById('sweep-run').disabled;
        const last = window.widths.at(-1);
        if (fill && (!last || last.width !== fill.style.width)) window.widths.push({ width: fill.style.width, busy });
      };
      // The tab is updated in place: the button's new text is what marks the start.
      new MutationObserver(note).observe(document.getElementById('tab-body'), {
        subtree: true,
        childList: true,
        characterData: true,
        attributes: true,
        attributeFilter: ['style'],
      });
    });
    await page.click('#sweep-run');
    assert.equal(await page.textContent('#sweep-run'), '計算中…');
    assert.ok(await page.isDisabled('#sweep-run'));
    await page.waitForSelector('.sweep-table', { timeout: 60000 });
    assert.equal(await page.textContent('#sweep-run'), '比較を実行');
    assert.equal(sweeps.length, 1);
    assert.deepEqual(sweeps[0].request, { adoptions: [0, 0.6], seeds: 1, target: 'all', hours: 3 });
    assert.equal(sweeps[0].id, 'shelter');

    // Progress comes from the runs' own threads, so the order of 50% and 100% may vary,
    // but the bar must move while the button still says the sweep is running.
    const widths = await page.evaluate(() => window.widths);
    const trace = widths.map((w) => w.width + (w.busy ? '*' : '')).join(' → ');
    assert.equal(widths[0].width, '0%', trace);
    assert.ok(widths.some((w) => w.busy && parseFloat(w.width) > 0), trace);
    assert.equal(widths.at(-1).width, '100%', trace);

    const head = await page.$$eval('.sweep-table th', (ts) => ts.map((t) => t.textContent));
    assert.deepEqual(head, ['指標', '0%', '60%']);
    const rows = await page.$$eval('.sweep-table tbody tr', (rs) =>
      rs.map((r) => [...r.children].map((c) => c.textContent)),
    );
    assert.ok(rows.length >= 5, `${rows.length} rows`);
    assert.ok(rows.every((r) => r.length === 3));
    assert.ok(rows.some((r) => r[0] === '救助が間に合わなかった人'));

    // The chart shows the selected row; choosing another row charts that one.
    assert.ok((await coloursOnceDrawn(page, '#sweep-chart', (c) => c.includes('#ffb900'))).includes('#ffb900'));
    const second = await page.$eval('.sweep-table tbody tr:nth-child(2)', (r) => r.dataset.key);
    await page.click('.sweep-table tbody tr:nth-child(2)');
    await page.waitForSelector(`.sweep-table tr.selected[data-key="${second}"]`);
    const title = await page.textContent('.chart-box .chart-title');
    assert.equal(title, rows[1][0] + '（行を選ぶと切り替え）');
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
});
