// Every view of every scenario, looked at as drawn: no text may be drawn in a
// font the page does not ship (a fresh machine has no Japanese font, and its
// fallback draws kanji as empty boxes), and a reference screenshot of each view
// at two window sizes is kept for a human to look at (never compared by pixel).

import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';

import { openPage, ready, screenshotDir, skipReason, stepAnHour, unshippedFonts, withServerAndBrowser } from './harness.mjs';

const TIMEOUT = 240000;
const skip = skipReason();
const SIZES = [
  [1480, 920],
  [1100, 700],
];
const TABS = ['overview', 'events', 'flow', 'sweep', 'about'];

// A comparison result to show in the table: mono cells with Japanese units.
const POINTS = [
  { adoption: 0, seeds: 2, mean: { trapped_dead: 6, trapped_to_hq_median_h: 0.9, anpi_24h: 0.2 }, min: { trapped_dead: 5, trapped_to_hq_median_h: 0.6, anpi_24h: 0.1 }, max: { trapped_dead: 7, trapped_to_hq_median_h: 1.4, anpi_24h: 0.3 } },
  { adoption: 0.6, seeds: 2, mean: { trapped_dead: 2, trapped_to_hq_median_h: 52 / 60, anpi_24h: 0.5 }, min: { trapped_dead: 1, trapped_to_hq_median_h: 0.5, anpi_24h: 0.4 }, max: { trapped_dead: 3, trapped_to_hq_median_h: 1.1, anpi_24h: 0.6 } },
];

describe('every view, as drawn', { skip: skip ?? false, timeout: 5 * TIMEOUT }, () => {
  let server;
  let browser;
  const dir = screenshotDir();

  withServerAndBrowser((s, b) => {
    server = s;
    browser = b;
  });
  mkdirSync(dir, { recursive: true });

  for (const scenario of ['shelter', 'kawauchi', 'noto']) {
    test(`${scenario}: every text in a shipped font; screenshots of every tab at both sizes`, { timeout: TIMEOUT }, async () => {
      const page = await openPage(browser, server);
      if (scenario !== 'shelter') {
        await page.click(`#scenario-chips .chip[data-id="${scenario}"]`);
        await page.waitForFunction((id) => {
          const chip = document.querySelector('#scenario-chips .chip.selected');
          return chip && chip.dataset.id === id && document.getElementById('map-loading').hidden;
        }, scenario, { timeout: 150000 });
        await ready(page);
      }
      // A few hours in, so cards, charts, events and messages have something to show.
      // Each step is waited for to its end: a click while the run still steps
      // asks for an hour from wherever the run has got to, and the views would
      // show fewer hours than they claim.
      for (let i = 0; i < 3; i++) {
        const delta = await stepAnHour(page);
        assert.ok(delta >= 60 && delta < 75, `advanced ${delta} minutes`);
      }
      const problems = [];
      for (const tab of TABS) {
        await page.click(`#tabs .tab[data-tab="${tab}"]`);
        await page.waitForSelector(`#tabs .tab.selected[data-tab="${tab}"]`);
        if (tab === 'sweep') {
          await page.evaluate(async (points) => {
            const { state } = await import('/js/state.js');
            const { render } = await import('/js/panels.js');
            state.sweep = points;
            render(true);
          }, POINTS);
        }
        for (const bad of await unshippedFonts(page)) problems.push({ tab, ...bad });
        for (const [width, height] of SIZES) {
          await page.setViewportSize({ width, height });
          // Let the map and the charts settle on the new size before the picture.
          await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
          await page.screenshot({ path: join(dir, `${scenario}-${tab}-${width}x${height}.png`) });
        }
        await page.setViewportSize({ width: SIZES[0][0], height: SIZES[0][1] });
      }
      assert.deepEqual(problems, []);
      assert.deepEqual(page.errors, []);
      await page.context().close();
    });
  }
});
