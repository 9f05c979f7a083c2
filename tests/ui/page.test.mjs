// The page's frame, controls and map, driven in headless Chromium against the
// real program, as a user would use them.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { elapsedMinutes, openPage, ready, skipReason, stepAnHour, withServerAndBrowser } from './harness.mjs';

const TIMEOUT = 90000;
const skip = skipReason();

describe('the page frame and the map', { skip: skip ?? false, timeout: 10 * TIMEOUT }, () => {
  let server;
  let browser;
  let page;

  withServerAndBrowser((s, b) => {
    server = s;
    browser = b;
  });

  // Every test starts from a freshly opened page, and so from a new "shelter" run.
  async function fresh() {
    if (page) await page.context().close();
    page = await openPage(browser, server);
    return page;
  }

  const createSimRequests = (p) => {
    const seen = [];
    p.on('request', (r) => {
      if (r.url().endsWith('/api/create_sim')) seen.push(JSON.parse(r.postData()));
    });
    return seen;
  };

  const setSlider = (p, key, value) =>
    p.$eval(`[data-key="${key}"] input[type=range]`, (el, v) => {
      el.value = String(v);
      el.dispatchEvent(new Event('input', { bubbles: true }));
    }, value);

  const legendTexts = (p) => p.$$eval('#legend > :not(.legend-toggle)', (els) => els.map((e) => e.textContent));

  test('opens with the title, three scenarios and a paused "shelter" run', { timeout: TIMEOUT }, async () => {
    const p = await fresh();
    assert.equal(await p.title(), 'Velkaシミュレーター');
    const chips = await p.$$eval('#scenario-chips .chip', (els) =>
      els.map((e) => ({ id: e.dataset.id, text: e.textContent, selected: e.classList.contains('selected') })),
    );
    assert.deepEqual(chips.map((c) => c.id), ['shelter', 'kawauchi', 'noto']);
    assert.deepEqual(chips.map((c) => c.selected), [true, false, false]);
    assert.ok(chips.every((c) => c.text.length > 0));

    assert.equal(await p.textContent('#play'), '再生');
    assert.equal(await p.textContent('#clock-elapsed'), '発災から 0日 00:00');
    // The shelter scenario starts on New Year's Day 2024 at 16:10, Japan time.
    assert.equal(await p.textContent('#clock-wall'), '1/1(月) 16:10');
    assert.equal(await p.textContent('#apply'), '最初から');

    const speeds = await p.$$eval('#speed-chips .chip', (els) =>
      els.map((e) => [e.textContent, e.title, e.classList.contains('selected')]),
    );
    assert.deepEqual(speeds, [
      ['×60', '1秒で1時間進める', true],
      ['×600', '1秒で10時間進める', false],
      ['×3600', '1秒で60時間進める', false],
      ['最速', '計算できる限り速く', false],
    ]);
    assert.deepEqual(await p.$$eval('.param-group-title', (els) => els.map((e) => e.textContent)), [
      'Velkaアプリの導入率', 'カーナビ', '通信手段', 'プロトコルと運用', '規模',
    ]);
    assert.deepEqual(p.errors, []);
  });

  test('play runs the clock; pause stops it', { timeout: TIMEOUT }, async () => {
    const p = await fresh();
    await p.click('#play');
    assert.equal(await p.textContent('#play'), '一時停止');
    assert.ok(await p.$eval('#play', (e) => e.classList.contains('running')));
    await p.waitForFunction(() => !document.getElementById('clock-elapsed').textContent.endsWith('0日 00:00'), null, {
      timeout: 30000,
    });

    // No step follows the server's answer to the pause. A status asked for after
    // that answer shows the final clock, and the page has shown it by the time it
    // asks for the next one (it never polls while a poll is in flight). Waiting on
    // requests rather than on time keeps this true on a loaded machine.
    const pauseAnswered = p.waitForResponse((r) => r.url().endsWith('/api/set_running'));
    await p.click('#play');
    assert.equal(await p.textContent('#play'), '再生');
    assert.ok(!(await p.$eval('#play', (e) => e.classList.contains('running'))));
    await pauseAnswered;
    const nextStatus = () => p.waitForRequest((r) => r.url().endsWith('/api/status'), { timeout: 30000 });
    await nextStatus();
    await nextStatus();
    const paused = await elapsedMinutes(p);
    await nextStatus();
    await nextStatus();
    assert.equal(await elapsedMinutes(p), paused);
  });

  test('"+1時間" advances a paused run by one hour', { timeout: TIMEOUT }, async () => {
    const p = await fresh();
    for (let i = 1; i <= 2; i++) {
      const delta = await stepAnHour(p);
      // The run steps until it has gone at least an hour; a step is at most a few minutes.
      assert.ok(delta >= 60 && delta < 75, `advanced ${delta} minutes`);
    }
    assert.equal(await p.textContent('#play'), '再生');
    assert.notEqual(await p.$eval('#progress-bar', (e) => e.style.width), '0%');
  });

  test('a changed slider asks for a restart and leaves the run alone', { timeout: TIMEOUT }, async () => {
    const p = await fresh();
    const created = createSimRequests(p);
    await stepAnHour(p);
    const clock = await p.textContent('#clock-elapsed');

    await setSlider(p, 'adoption', 0.6);
    assert.equal(await p.textContent('[data-key="adoption"] .param-value'), '60%');
    assert.equal(await p.textContent('#apply'), 'この条件で開始し直す');
    assert.ok(await p.$eval('#apply', (e) => e.classList.contains('attention')));
    await p.waitForTimeout(1000);
    assert.equal(created.length, 0);
    assert.equal(await p.textContent('#clock-elapsed'), clock);

    await p.click('#apply');
    await ready(p);
    await p.waitForFunction(() => document.getElementById('clock-elapsed').textContent === '発災から 0日 00:00');
    assert.equal(created.length, 1);
    assert.equal(created[0].id, 'shelter');
    assert.equal(created[0].params.adoption, 0.6);
    assert.equal(await p.textContent('#apply'), '最初から');
    assert.ok(!(await p.$eval('#apply', (e) => e.classList.contains('attention'))));
  });

  test("the students' slider is offered only for kawauchi", { timeout: TIMEOUT }, async () => {
    const p = await fresh();
    const students = () => p.$$('[data-key="adoption_students"]').then((els) => els.length);
    const adoption = () => p.textContent('[data-key="adoption"] .param-value');
    assert.equal(await students(), 0);
    assert.equal(await adoption(), '30%');

    await p.click('#scenario-chips .chip[data-id="kawauchi"]');
    await p.waitForFunction(() => document.getElementById('clock-wall').textContent.startsWith('3/11'), null, {
      timeout: 30000,
    });
    assert.equal(await students(), 1);
    // The panel is rebuilt from the scenario's own defaults.
    assert.equal(await adoption(), '20%');
    assert.equal(await p.textContent('[data-key="mesh_range_m"] .param-value'), '25m');
    assert.equal(await p.$$('[data-key="ships"]').then((els) => els.length), 0);

    await p.click('#scenario-chips .chip[data-id="shelter"]');
    await p.waitForFunction(() => document.getElementById('clock-wall').textContent.startsWith('1/1'), null, {
      timeout: 30000,
    });
    assert.equal(await students(), 0);
    assert.equal(await adoption(), '30%');
  });

  test('the seed box keeps an integer of at least one', { timeout: TIMEOUT }, async () => {
    const p = await fresh();
    const created = createSimRequests(p);
    const box = '[data-key="seed"] input';
    const enter = (text) =>
      p.$eval(box, (el, t) => {
        el.value = t; // a number box turns letters into an empty value, as typing them would
        el.dispatchEvent(new Event('change', { bubbles: true }));
      }, text);
    const cases = [['7.9', '7'], ['0', '1'], ['42', '42'], ['-5', '1'], ['9', '9'], ['abc', '1']];
    for (const [text, stored] of cases) {
      await enter(text);
      assert.equal(await p.inputValue(box), stored, `entered ${text}`);
    }
    assert.equal(await p.textContent('#apply'), 'この条件で開始し直す');
    await enter('12.5');
    await p.click('#apply');
    await ready(p);
    assert.equal(created.at(-1).params.seed, 12);
  });

  // Counts the dot canvas's pixels of each named colour.
  const pixelCounts = (p, colours) =>
    p.$eval('#agents', (canvas, cs) => {
      const g = canvas.getContext('2d');
      const d = g.getImageData(0, 0, canvas.width, canvas.height).data;
      const want = Object.entries(cs).map(([name, hex]) => [name, parseInt(hex.slice(1), 16)]);
      const counts = Object.fromEntries(want.map(([n]) => [n, 0]));
      let painted = 0;
      for (let i = 0; i < d.length; i += 4) {
        if (d[i + 3] !== 255) continue;
        painted++;
        const rgb = (d[i] << 16) | (d[i + 1] << 8) | d[i + 2];
        for (const [n, v] of want) if (v === rgb) counts[n]++;
      }
      return { painted, ...counts };
    }, colours);

  test('the dots are drawn and recoloured by the mode chips', { timeout: TIMEOUT }, async () => {
    const p = await fresh();
    const colours = {
      warning: '#FF8A00', safe: '#34C759', danger: '#FF3B30', text2: '#9AA3AD', text3: '#6B7480',
      primaryDim: '#9C7300', border: '#3A4049', primary: '#FFB900',
    };
    await p.waitForFunction(() => {
      const c = document.getElementById('agents');
      const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      for (let i = 3; i < d.length; i += 4) if (d[i]) return true;
      return false;
    }, null, { timeout: 30000 });

    const comm = await pixelCounts(p, colours);
    assert.ok(comm.painted > 200, `${comm.painted} pixels painted`);
    // At the start nobody's family has heard yet: no orange dots for that, plenty once asked.
    assert.ok(comm.text2 + comm.text3 + comm.primaryDim > comm.painted / 3, JSON.stringify(comm));
    assert.ok(comm.danger > 0, 'trapped people are drawn');

    await p.click('#map-modes .chip:text-is("安否")');
    const anpi = await pixelCounts(p, colours);
    assert.ok(anpi.warning > comm.warning + anpi.painted / 3, JSON.stringify(anpi));
    assert.equal(anpi.primaryDim, 0);

    await p.click('#map-modes .chip:text-is("情報")');
    const focus = await pixelCounts(p, colours);
    assert.ok(focus.border > focus.painted / 3, JSON.stringify(focus));
    assert.equal(focus.warning, 0);
  });

  test('mode chips switch the legend; the base-station chip toggles', { timeout: TIMEOUT }, async () => {
    const p = await fresh();
    const vehicles = ['救助隊', '物資トラック', '巡回・伝令'];
    const selected = () =>
      p.$$eval('#map-modes .chip.selected', (els) => els.map((e) => e.textContent));
    assert.deepEqual(await selected(), ['通信']);
    assert.deepEqual(await legendTexts(p), [
      'アプリ（直近にメッシュ交換）', 'アプリ', '対応カーナビ（走行中・車中泊）', '通信できる', '圏外',
      '電池切れ・携帯なし', '閉じ込め', ...vehicles,
    ]);

    await p.click('#map-modes .chip:text-is("安否")');
    assert.deepEqual(await selected(), ['安否']);
    assert.deepEqual(await legendTexts(p), ['家族に安否が届いた', 'まだ届いていない', '閉じ込め', ...vehicles]);

    await p.click('#map-modes .chip:text-is("情報")');
    const kindLabel = await p.evaluate(async () => {
      const { state } = await import('/js/state.js');
      return state.info.msg_kinds.find((k) => k.id === 'tsunami_warning').label;
    });
    assert.deepEqual(await legendTexts(p), [kindLabel, '選んだ情報を知っている', '知らない', '閉じ込め', ...vehicles]);

    await p.click('#map-modes .chip:text-is("基地局")');
    assert.deepEqual(await selected(), ['情報', '基地局']);
    await p.click('#map-modes .chip:text-is("基地局")');
    assert.deepEqual(await selected(), ['情報']);
  });

  test('a slow restart shows loading and ignores a second one; a failure shows a dismissable banner', {
    timeout: TIMEOUT,
  }, async () => {
    const p = await fresh();
    let calls = 0;
    await p.route('**/api/create_sim', async (route) => {
      calls++;
      await new Promise((r) => setTimeout(r, 1500));
      await route.fulfill({ status: 400, contentType: 'text/plain; charset=utf-8', body: 'unknown household file x.csv' });
    });
    const wall = await p.textContent('#clock-wall');
    await p.click('#apply');
    await p.waitForSelector('#map-loading', { state: 'visible' });
    assert.equal(await p.textContent('#map-loading'), '読み込み中…');
    await p.click('#reset', { force: true });
    await p.click('#scenario-chips .chip[data-id="noto"]');

    await p.waitForSelector('#error-banner', { state: 'visible', timeout: 20000 });
    // The user reads what happened in Japanese; the program's own words stay as the detail.
    assert.equal(await p.textContent('#error-text'), 'アプリでエラーが起きました。');
    assert.equal(await p.textContent('#error-detail'), 'unknown household file x.csv');
    assert.equal(calls, 1);
    assert.ok(await p.isHidden('#map-loading'));
    // The previous run is still shown, and still the chosen scenario.
    assert.equal(await p.textContent('#clock-wall'), wall);
    assert.equal(await p.getAttribute('#scenario-chips .chip.selected', 'data-id'), 'shelter');

    await p.click('#error-close');
    assert.ok(await p.isHidden('#error-banner'));

    // A scenario whose world cannot be built leaves the panel with the run still shown.
    await p.click('#scenario-chips .chip[data-id="kawauchi"]');
    await p.waitForSelector('#error-banner', { state: 'visible', timeout: 20000 });
    assert.equal(calls, 2);
    assert.equal(await p.getAttribute('#scenario-chips .chip.selected', 'data-id'), 'shelter');
    assert.equal(await p.$$('[data-key="adoption_students"]').then((els) => els.length), 0);
  });
});
