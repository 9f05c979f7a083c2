// Runs the real program and a headless Chromium for the page's browser tests.
// Each test file starts one `velka serve` on a free port and one browser; each
// test opens a fresh page (and so a fresh run of the start-up sequence).

import { spawn } from 'node:child_process';
import { existsSync, readdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before } from 'node:test';
import { chromium } from 'playwright-core';

const ROOT = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const CHROMIUM = process.env.VELKA_CHROMIUM || '/usr/bin/chromium';
// Without the background-networking flags Chromium reaches for the network at every start.
const CHROMIUM_ARGS = [
  '--headless', '--no-sandbox', '--disable-gpu', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
];

/** The `velka` binary: VELKA_BINARY, else the first one found in a build directory. */
export function velkaBinary() {
  if (process.env.VELKA_BINARY) return process.env.VELKA_BINARY;
  const build = join(ROOT, 'build');
  if (!existsSync(build)) return null;
  for (const dir of readdirSync(build)) {
    const bin = join(build, dir, 'app', 'velka');
    if (existsSync(bin)) return bin;
  }
  return null;
}

/**
 * Why the browser tests cannot run here, or null when they can. Under the build's
 * test driver (VELKA_BINARY given) they always run, so a missing browser fails loudly.
 */
export function skipReason() {
  if (process.env.VELKA_BINARY) return null;
  if (!velkaBinary()) return 'no velka binary (set VELKA_BINARY or build the velka target)';
  if (!existsSync(CHROMIUM)) return `no Chromium at ${CHROMIUM}`;
  return null;
}

/** Starts `velka serve` on a free port; resolves to {url, origin, stop}. */
export function startServer() {
  return new Promise((resolve, reject) => {
    const child = spawn(velkaBinary(), ['serve', '--port', '0'], { stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    let err = '';
    const timer = setTimeout(() => {
      child.kill();
      reject(new Error(`velka serve printed no address within 20 s: ${err}`));
    }, 20000);
    child.stderr.on('data', (d) => (err += d));
    child.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`velka serve ended with ${code}: ${err}`));
    });
    child.stdout.on('data', (d) => {
      out += d;
      const line = out.split('\n').find((l) => l.startsWith('http://'));
      if (!line) return;
      clearTimeout(timer);
      child.removeAllListeners('exit');
      const url = line.trim();
      const stop = () =>
        new Promise((done) => {
          if (child.exitCode !== null) return done();
          child.once('exit', done);
          child.kill('SIGTERM');
        });
      resolve({ url, origin: new URL(url).origin, stop });
    });
  });
}

export function launchBrowser() {
  return chromium.launch({ executablePath: CHROMIUM, args: CHROMIUM_ARGS, headless: true });
}

/**
 * Opens the page in a fresh context and waits for the first run to be drawn.
 * Map tiles are refused, as they are on a machine without internet. Errors the
 * page throws are collected in `page.errors`.
 */
export async function openPage(browser, server, { viewport = { width: 1480, height: 920 }, wait = true } = {}) {
  const context = await browser.newContext({ viewport, locale: 'ja-JP', timezoneId: 'Asia/Tokyo' });
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(String(e)));
  await page.route(/cyberjapandata\.gsi\.go\.jp/, (route) => route.abort());
  await page.goto(server.url);
  if (wait) await ready(page);
  return page;
}

/** Waits until the page holds a run and has received its first status. */
export async function ready(page) {
  await page.waitForFunction(() => {
    const c = document.getElementById('clock-wall');
    return c && c.textContent !== '—' && document.getElementById('map-loading').hidden;
  }, null, { timeout: 20000 });
}

/** Minutes since the disaster shown by the elapsed clock ("発災から 1日 02:05"). */
export async function elapsedMinutes(page) {
  const text = await page.textContent('#clock-elapsed');
  const m = /(\d+)日 (\d\d):(\d\d)/.exec(text);
  if (!m) throw new Error(`unreadable clock: ${text}`);
  return Number(m[1]) * 1440 + Number(m[2]) * 60 + Number(m[3]);
}

/**
 * Clicks "+1時間" and waits until the clock shows the hour done. The clock may
 * show the steps on the way, and on a slow machine a look between two statuses
 * would catch the run still stepping. Returns the minutes advanced.
 */
export async function stepAnHour(page) {
  const before = await elapsedMinutes(page);
  await page.click('#step');
  await page.waitForFunction(
    (m) => {
      const t = /(\d+)日 (\d\d):(\d\d)/.exec(document.getElementById('clock-elapsed').textContent);
      return t && Number(t[1]) * 1440 + Number(t[2]) * 60 + Number(t[3]) >= m + 60;
    },
    before,
    { timeout: 60000 },
  );
  return (await elapsedMinutes(page)) - before;
}

/**
 * Every visible text the page draws with a font it does not ship, as
 * [{text, fonts}]. Chromium reports the fonts it actually used for a node's text
 * through its DevTools protocol; a shipped web font counts as custom there, and
 * a system fallback (the boxes of a missing Japanese font) does not.
 */
export async function unshippedFonts(page) {
  // A font face loads on its first use; what the check sees must be what is finally drawn.
  await page.evaluate(() => document.fonts.ready);
  const cdp = await page.context().newCDPSession(page);
  try {
    await cdp.send('DOM.enable');
    await cdp.send('CSS.enable');
    await cdp.send('DOM.getDocument', { depth: -1 });
    // The elements are handed over by reference, not marked: the page updates
    // its panels in place meanwhile and would drop a marking attribute.
    const { result } = await cdp.send('Runtime.evaluate', {
      expression: `[...document.body.querySelectorAll('*')].filter((e) => {
        const own = [...e.childNodes].some((c) => c.nodeType === 3 && c.textContent.trim() !== '');
        if (!own || !e.checkVisibility({ visibilityProperty: true, opacityProperty: true })) return false;
        const r = e.getBoundingClientRect();
        return r.width > 0 && r.height > 0;
      })`,
    });
    const { result: items } = await cdp.send('Runtime.getProperties', { objectId: result.objectId, ownProperties: true });
    const bad = [];
    let checked = 0;
    for (const item of items) {
      if (!/^\d+$/.test(item.name) || !item.value || !item.value.objectId) continue;
      const { nodeId } = await cdp.send('DOM.requestNode', { objectId: item.value.objectId });
      let fonts;
      try {
        ({ fonts } = await cdp.send('CSS.getPlatformFontsForNode', { nodeId }));
      } catch {
        continue; // taken out of the page meanwhile: no longer drawn
      }
      checked++;
      const foreign = fonts.filter((f) => !f.isCustomFont).map((f) => f.familyName);
      if (foreign.length === 0) continue;
      const { outerHTML } = await cdp.send('DOM.getOuterHTML', { nodeId });
      bad.push({ text: outerHTML.slice(0, 160), fonts: foreign });
    }
    if (checked < 20) throw new Error(`only ${checked} texts could be checked`);
    return bad;
  } finally {
    await cdp.detach();
  }
}

/** Where reference screenshots go: VELKA_SCREENSHOTS, else build/ui-screenshots. */
export function screenshotDir() {
  return process.env.VELKA_SCREENSHOTS || join(ROOT, 'build', 'ui-screenshots');
}

/**
 * One `velka serve` and one browser for the tests of the enclosing describe
 * block: started before its first test, handed to `take`, stopped after its last.
 */
export function withServerAndBrowser(take) {
  let server;
  let browser;
  before(async () => {
    server = await startServer();
    browser = await launchBrowser();
    take(server, browser);
  });
  after(async () => {
    await browser?.close();
    await server?.stop();
  });
}
