// The page's text formats: what a user reads beside every number.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import {
  count, elapsed, hours, percent, progress, seedValue, sliderText, speedTip, wallClock,
} from '../../ui/js/format.js';

describe('numbers', () => {
  test('percent rounds to a whole percentage', () => {
    const cases = [[0, '0%'], [0.256, '26%'], [0.005, '1%'], [1, '100%'], [1.234, '123%']];
    for (const [v, want] of cases) assert.equal(percent(v), want, String(v));
  });

  test('count switches to 万 at ten thousand and groups below it', () => {
    const cases = [
      [0, '0'], [12.6, '13'], [999, '999'], [1000, '1,000'], [9999, '9,999'],
      [10000, '1.0万'], [12345, '1.2万'], [131072, '13.1万'], [-20000, '-2.0万'],
    ];
    for (const [v, want] of cases) assert.equal(count(v), want, String(v));
  });

  test('hours picks minutes, hours or days and marks the unknown', () => {
    const cases = [
      [0, '0分'], [0.5, '30分'], [0.999, '60分'], [1, '1.0時間'], [2.4, '2.4時間'], [47.9, '47.9時間'],
      [48, '2.0日'], [72, '3.0日'], [null, '—'], [undefined, '—'], [NaN, '—'], [Infinity, '—'],
    ];
    for (const [v, want] of cases) assert.equal(hours(v), want, String(v));
  });
});

describe('clocks', () => {
  test('elapsed is days, hours and minutes since the disaster', () => {
    const cases = [
      [0, '0日 00:00'], [59.9, '0日 00:59'], [60, '0日 01:00'], [1439, '0日 23:59'],
      [1440, '1日 00:00'], [1440 * 3 + 125.5, '3日 02:05'],
    ];
    for (const [t, want] of cases) assert.equal(elapsed(t), want, String(t));
  });

  test('the wall clock is the start plus the run time, in Japan, whatever the machine zone', () => {
    const start = '2024-01-01T16:10:00+09:00';
    assert.equal(wallClock(start, 0), '1/1(月) 16:10');
    // Seven hours fifty minutes later it is past midnight: the date and weekday turn over.
    assert.equal(wallClock(start, 470), '1/2(火) 00:00');
    assert.equal(wallClock('not a date', 0), '—');
  });

  test('progress is the share of the duration, never beyond the ends', () => {
    const cases = [[0, 72, 0], [2160, 72, 0.5], [5000, 72, 1], [30, 0, 0], [-5, 72, 0]];
    for (const [t, d, want] of cases) assert.equal(progress(t, d), want, `${t}/${d}`);
  });
});

describe('controls', () => {
  test('the seed box keeps an integer of at least one', () => {
    const cases = [
      ['7', 7], ['7.9', 7], ['0', 1], ['-5', 1], ['abc', 1], ['', 1], ['  12 ', 12],
      ['1e3', 1000], ['Infinity', 1], [42, 42], ['1e30', Number.MAX_SAFE_INTEGER],
    ];
    for (const [input, want] of cases) assert.equal(seedValue(input), want, JSON.stringify(input));
  });

  test('slider values in their formats', () => {
    const cases = [
      ['percent', 0.35, '35%'], ['factor', 0.5, '×0.50'], ['factor', 1.25, '×1.25'],
      ['metres', 40, '40m'], ['kbps', 2000, '2000kbps'], ['seconds', 600, '600秒'], ['seconds', 9.6, '10秒'],
    ];
    for (const [format, v, want] of cases) assert.equal(sliderText(format, v), want, `${format} ${v}`);
  });

  test('speed tooltips say what one second covers', () => {
    const cases = [[60, '1秒で1時間進める'], [600, '1秒で10時間進める'], [3600, '1秒で60時間進める'],
      [30, '1秒で30分進める'], [null, '計算できる限り速く']];
    for (const [u, want] of cases) assert.equal(speedTip(u), want, String(u));
  });
});
