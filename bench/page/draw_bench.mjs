#!/usr/bin/env node
// Times the page's dot drawing in headless Chromium: "noto" at population scale
// 1, one frame decoded and drawn again and again at the scenario's own first view
// (zoom 10, every person in view) and closer in at zoom 13 and 15. Then the run
// plays at 最速 for some seconds: how often the page got a frame, and the speed
// it shows as reached.
// Usage: node bench/page/draw_bench.mjs [--runs N] [--out FILE]   (VELKA_BINARY picks the program)
// With --out, the figures also go into FILE's JSON under "page_draw", beside
// what the other benchmarks wrote there.

import { existsSync, readFileSync, writeFileSync } from 'node:fs';

import { launchBrowser, openPage, startServer } from '../../tests/ui/harness.mjs';

const runs = Number(process.argv[process.argv.indexOf('--runs') + 1]) || 40;
const outAt = process.argv.indexOf('--out');
const out = outAt > 0 ? process.argv[outAt + 1] : null;
const server = await startServer();
const browser = await launchBrowser();
try {
  const page = await openPage(browser, server);
  await page.click('#scenario-chips .chip[data-id="noto"]');
  await page.waitForFunction(
    () => document.querySelector('#scenario-chips .chip.selected')?.dataset.id === 'noto' &&
      document.getElementById('map-loading').hidden && document.getElementById('clock-wall').textContent !== '—',
    null,
    { timeout: 120000 },
  );
  // Some hours in, so that people have moved and the colours are mixed.
  await page.click('#step');
  // The clock shows the steps on the way: wait for the whole hour.
  await page.waitForFunction(() => {
    const t = /(\d+)日 (\d\d):(\d\d)/.exec(document.getElementById('clock-elapsed').textContent);
    return t && Number(t[1]) * 1440 + Number(t[2]) * 60 + Number(t[3]) >= 60;
  }, null, { timeout: 300000 });

  const result = await page.evaluate(async (n) => {
    const { map } = await import('/js/app.js');
    const { invoke, decodeFrame } = await import('/js/bridge.js');
    const bytes = await invoke('frame');
    const median = (xs) => xs.sort((a, b) => a - b)[Math.floor(xs.length / 2)];
    const out = { people: decodeFrame(bytes).n };
    const info = map.info;
    // People whose dot falls on the map's canvas: what a draw at this view must paint.
    const inView = (frame) => {
      const { lat0, lon0, kx, ky } = info.projection;
      const size = map.map.getSize();
      let count = 0;
      for (let i = 0; i < frame.n; i++) {
        if (frame.flags[i] & 8192) continue;
        const p = map.map.latLngToContainerPoint([lat0 + frame.xy[2 * i + 1] / ky, lon0 + frame.xy[2 * i] / kx]);
        if (p.x >= 0 && p.y >= 0 && p.x <= size.x && p.y <= size.y) count++;
      }
      return count;
    };
    for (const zoom of [10, 13, 15]) {
      if (zoom === 10) map.map.setView(info.view.center, 10, { animate: false });
      else map.map.setZoom(zoom, { animate: false });
      const decode = [];
      const draw = [];
      for (let i = 0; i < n; i++) {
        const t0 = performance.now();
        const frame = decodeFrame(bytes);
        const t1 = performance.now();
        map.setFrame(frame);
        // Reading one pixel makes the canvas finish its painting before the clock stops.
        map.canvas.getContext('2d').getImageData(0, 0, 1, 1);
        const t2 = performance.now();
        decode.push(t1 - t0);
        draw.push(t2 - t1);
      }
      out[`zoom ${zoom}`] = {
        in_view: inView(decodeFrame(bytes)),
        decode_ms: median(decode),
        draw_ms: median(draw),
        total_ms: median(decode) + median(draw),
      };
    }
    return out;
  }, runs);

  // Live: the page's own polling beside a run going as fast as it can.
  const liveSeconds = Number(process.argv[process.argv.indexOf('--live') + 1]) || 10;
  await page.evaluate(async () => {
    const { map } = await import('/js/app.js');
    map.map.setView(map.info.view.center, map.info.view.zoom, { animate: false });
  });
  const frameTimes = [];
  page.on('requestfinished', (r) => {
    if (r.url().endsWith('/api/frame')) frameTimes.push(Date.now());
  });
  await page.click('#speed-chips .chip:text-is("最速")');
  const t0 = await page.evaluate(() => document.getElementById('clock-elapsed').textContent);
  await page.click('#play');
  await page.waitForTimeout(liveSeconds * 1000);
  const shown = await page.textContent('#real-speed');
  await page.click('#play');
  const gaps = frameTimes.slice(1).map((t, i) => t - frameTimes[i]);
  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)] ?? null;
  result.live = {
    seconds: liveSeconds,
    frames: frameTimes.length,
    median_frame_gap_ms: median(gaps),
    max_frame_gap_ms: gaps.length ? Math.max(...gaps) : null,
    clock_from: t0,
    clock_to: await page.textContent('#clock-elapsed'),
    real_speed: shown,
  };
  console.log(JSON.stringify(result, null, 2));
  if (out) {
    const all = existsSync(out) ? JSON.parse(readFileSync(out, 'utf8')) : {};
    all.page_draw = result;
    writeFileSync(out, JSON.stringify(all, null, 2) + '\n');
  }
} finally {
  await browser.close();
  await server.stop();
}
