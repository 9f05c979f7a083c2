// Pure helpers of the page's frame, charts, map names and error texts.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { nearestIndex, niceTop, readoutTime, tickLabel, timeTicks } from '../../ui/js/charts.js';
import { Disconnected, userError } from '../../ui/js/errors.js';
import { shortName } from '../../ui/js/format.js';
import { fitNames, placeNames } from '../../ui/js/map_style.js';

describe('chart axes', () => {
  test('a time axis ticks in hours on a short span and in days on a long one', () => {
    const texts = (x0, x1) => timeTicks(x0, x1).map((t) => t.text);
    assert.deepEqual(texts(0, 5), ['0h', '1h', '2h', '3h', '4h', '5h']);
    assert.deepEqual(texts(0, 72), ['0h', '12h', '24h', '36h', '48h', '60h', '72h']);
    assert.deepEqual(texts(0, 168), ['0日', '1日', '2日', '3日', '4日', '5日', '6日', '7日']);
    assert.ok(timeTicks(0, 504).length <= 9);
    assert.ok(texts(0, 504).every((t) => t.endsWith('日')));
    assert.deepEqual(texts(3, 4), ['3h', '4h']);
  });

  test('a scale ends on a round number', () => {
    const cases = [[0, 1], [1e-9, 1], [0.37, 0.5], [1, 1], [3, 5], [230, 250], [1999, 2000]];
    for (const [v, want] of cases) assert.equal(niceTop(v), want, String(v));
  });

  test('grid labels carry the decimals their step needs', () => {
    const cases = [[0, 0.25, '0'], [0.25, 0.25, '0.25'], [0.75, 0.25, '0.75'], [0.5, 0.5, '0.5'], [500, 250, '500'], [2.5, 2.5, '2.5']];
    for (const [v, step, want] of cases) assert.equal(tickLabel(v, step), want, `${v} by ${step}`);
  });

  test('the readout takes the nearest sample and names its hour', () => {
    assert.equal(nearestIndex([0, 1, 2, 5], 3.6), 3);
    assert.equal(nearestIndex([0, 1, 2, 5], -4), 0);
    assert.equal(readoutTime(29.4), '1日 05時間後');
    assert.equal(readoutTime(23.6), '1日 00時間後');
  });
});

describe('map names', () => {
  const info = {
    id: 'noto',
    view: { zoom: 10 },
    settlements: Array.from({ length: 200 }, (_, i) => ({ name: `集落${i}`, lat: 37, lon: 137, pop: 1000 - i })),
    sites: [
      { name: '避難所A', kind: 'shelter', lat: 37, lon: 137 },
      { name: '火災', kind: 'fire', lat: 37, lon: 137 },
    ],
  };

  test('large places come first and at the first zoom, sites close up, fires never', () => {
    const names = placeNames(info);
    assert.deepEqual(names.slice(0, 2).map((n) => [n.text, n.minZoom]), [['集落0', 10], ['集落1', 10]]);
    assert.equal(names.find((n) => n.text === '集落12').minZoom, 11);
    assert.equal(names.find((n) => n.text === '集落199').minZoom, 13);
    assert.deepEqual(names.filter((n) => n.site).map((n) => [n.text, n.minZoom]), [['避難所A', 14]]);
  });

  test('with several town offices, the towns come first and the districts a zoom later', () => {
    const hq = (name, lat) => ({ name, kind: 'hq', lat, lon: 137 });
    const names = placeNames({ ...info, sites: [hq('珠洲市役所（災害対策本部）', 37.4), hq('能登町役場（災害対策本部）', 37.3), ...info.sites] });
    assert.deepEqual(names.slice(0, 3).map((n) => [n.text, n.minZoom, !!n.town]), [
      ['珠洲市', 10, true], ['能登町', 10, true], ['集落0', 11, false],
    ]);
    // Close up the office is named in full instead.
    assert.ok(names[0].maxZoom < 14);
    assert.ok(names.some((n) => n.site && n.text === '珠洲市役所（災害対策本部）'));
  });

  test('a name is written only where it covers no name placed before it', () => {
    const boxes = [[0, 0, 50, 14], [40, 5, 50, 14], null, [60, 0, 30, 14], [0, 30, 50, 14]];
    assert.deepEqual(fitNames(boxes), [0, 3, 4]);
  });
});

describe('texts for the user', () => {
  test('scenario chips carry the name before its bracketed note', () => {
    assert.equal(shortName('避難所一つ（珠洲市 宝立小中学校）'), '避難所一つ');
    assert.equal(shortName('能登半島全体'), '能登半島全体');
  });

  test("the application's errors become Japanese, keeping the original as a detail", () => {
    const cases = [
      ['invalid args `params` for command `create_sim`: population_scale must be between 0 and 4',
        'この条件では開始できません。人口倍率は0〜4の範囲にしてください。'],
      ['invalid args `request` for command `sweep`: a sweep may hold at most 1000 runs (levels × seeds), not 2000',
        '一度に比較できるのは1000回（導入率の数×シード数）までです。導入率かシード数を減らしてください。'],
      ['unknown scenario nope', 'シナリオ「nope」が見つかりません。'],
      ['forbidden: the request lacks this launch\'s token', 'アプリが再起動されたか、別の起動のページです。velkaが表示したURLを開き直してください。'],
      ['set_running: HTTP 500', 'アプリが要求に答えられませんでした（500）。'],
      ['something odd', 'アプリでエラーが起きました。'],
    ];
    for (const [raw, text] of cases) assert.deepEqual(userError(raw), { text, detail: raw });
    assert.deepEqual(userError('シナリオがありません'), { text: 'シナリオがありません', detail: '' });
    assert.equal(userError(new Disconnected('Failed to fetch')).text, '接続が切れました。アプリに再接続しています…');
  });
});
