// The comparison varying another parameter than adoption, in the real page
// against the real program: the request it sends and the table it shows.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { openPage, skipReason, withServerAndBrowser } from './harness.mjs';

const skip = skipReason();
const TIMEOUT = 120000;

describe('comparison over another parameter', { skip: skip || false, timeout: 3 * TIMEOUT }, () => {
  let server;
  let browser;

  withServerAndBrowser((s, b) => {
    server = s;
    browser = b;
  });

  test('a switch is compared off and on as a design, with its own heads', { timeout: TIMEOUT }, async () => {
    const page = await openPage(browser, server);
    await page.click('#tabs .tab:has-text("比較実験")');
    await page.waitForSelector('#sweep-vary');
    const sweeps = [];
    page.on('request', (r) => r.url().endsWith('/api/sweep') && sweeps.push(JSON.parse(r.postData())));
    await page.selectOption('#sweep-vary', 'priority');
    // Adoption's own levels give way to the parameter's.
    await page.waitForSelector('.sweep-vary-levels');
    assert.equal(await page.$$eval('.chip[data-level]', (cs) => cs.length), 0);
    await page.fill('.sweep-inputs input >> nth=0', '2');
    await page.locator('.sweep-inputs input >> nth=0').dispatchEvent('change');
    await page.fill('.sweep-inputs input >> nth=1', '1');
    await page.locator('.sweep-inputs input >> nth=1').dispatchEvent('change');
    await page.click('#sweep-run');
    await page.waitForSelector('.sweep-table', { timeout: 60000 });
    assert.deepEqual(sweeps.at(-1).request, {
      design: { kind: 'factorial', keys: ['priority'], points: [[false], [true]] },
      seeds: 2,
      hours: 1,
    });
    const head = await page.$$eval('.sweep-table th', (ts) => ts.map((t) => t.textContent));
    assert.deepEqual(head, ['指標', 'オフ', 'オン']);
    await page.close();
  });
});
