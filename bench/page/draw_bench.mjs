#!/usr/bin/env node
// Times the page's dot drawing in headless Chromium: "noto" at population scale
// 1, one frame decoded and drawn again and again at the scenario's own first view
// (zoom 10, every person in view) and closer in at zoom 13 and 15.
// Usage: node bench/page/draw_bench.mjs [--runs N]   (VELKA_BINARY picks the program)

import { launchBrowser, openPage, startServer } from '../../tests/ui/harness.mjs';

const runs = Number(process.argv[process.argv.indexOf('--runs') + 1]) || 40;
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
  await page.waitForTimeout(2000);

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
  console.log(JSON.stringify(result, null, 2));
} finally {
  await browser.close();
  await server.stop();
}
