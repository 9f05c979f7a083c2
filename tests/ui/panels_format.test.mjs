// The side panel's pure rules: chart grid labels, comparison cells, event
// filters, message stages, overview cards and the comparison form's inputs.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { byUnit, compareClass, gridLabel, rangeTip } from '../../ui/js/format.js';
import { chartMax } from '../../ui/js/charts.js';
import {
  METRICS,
  chartMetric,
  clampSeeds,
  eventPills,
  graveCount,
  overviewCards,
  parseHours,
  pickTarget,
  stageTags,
  sweepMetrics,
  sweepTable,
  targetChoices,
  visibleEvents,
} from '../../ui/js/panel_data.js';

describe('chart grid labels', () => {
  const cases = [
    // [value, max, label]
    [0, 1, '0%'],
    [0.25, 1, '25%'],
    [0.75, 1, '75%'],
    [1, 1, '100%'],
    [0, undefined, '0.0'],
    [2.5, undefined, '2.5'],
    [9.96, undefined, '10.0'],
    [10, undefined, '10'],
    [37.5, undefined, '38'],
    [99.4, undefined, '99'],
    [100, undefined, '100'],
    [1234.5, undefined, '1235'],
    // Only a top of exactly 1 means shares: a count chart topping at 2 keeps decimals.
    [0.5, 2, '0.5'],
  ];
  for (const [v, max, want] of cases) {
    test(`${v} on a scale to ${max} reads ${want}`, () => assert.equal(gridLabel(v, max), want));
  }

  test('the scale is the given max, else the largest finite value, never 0', () => {
    const s = (...values) => ({ values });
    assert.equal(chartMax([s(1, 5, NaN), s(3, Infinity)]), 5);
    assert.equal(chartMax([s(0, 0)]), 1e-9);
    assert.equal(chartMax([s(NaN)]), 1e-9);
    assert.equal(chartMax([s(30)], 1), 1);
  });
});

describe('comparison cells', () => {
  test('values by unit', () => {
    const cases = [
      [0.256, '%', '26%'],
      [0.5, 'h', '30分'],
      [2.4, 'h', '2.4時間'],
      [72, 'h', '3.0日'],
      [12345, 'count', '1.2万'],
      [9999, 'count', '9,999'],
      [3.6, 'count', '4'],
      [NaN, '%', '—'],
      [undefined, 'h', '—'],
      [null, 'count', '—'],
      [Infinity, 'count', '—'],
    ];
    for (const [v, unit, want] of cases) assert.equal(byUnit(v, unit), want, `${v} ${unit}`);
  });

  test('better and worse against the first column by direction', () => {
    const cases = [
      // [value, base, better, class]
      [5, 3, 'up', 'better'],
      [5, 3, 'down', 'worse'],
      [1, 3, 'up', 'worse'],
      [1, 3, 'down', 'better'],
      [3 + 1e-10, 3, 'up', ''],
      [3, 3, 'down', ''],
      [NaN, 3, 'up', ''],
      [3, NaN, 'up', ''],
    ];
    for (const [v, base, better, want] of cases) assert.equal(compareClass(v, base, better), want);
  });

  test('a range tooltip only where the seeds disagree', () => {
    assert.equal(rangeTip(0.2, 0.45, '%'), '範囲 20% 〜 45%');
    assert.equal(rangeTip(1.5, 50, 'h'), '範囲 1.5時間 〜 2.1日');
    assert.equal(rangeTip(4, 4, 'count'), '');
    assert.equal(rangeTip(NaN, 4, 'count'), '');
  });

  const point = (adoption, mean, min = mean, max = mean, seeds = 2) => ({ adoption, mean, min, max, runs: [], seeds });

  test('rows for the indicators some point defines, in display order, coloured against the first', () => {
    const points = [
      point(0, { trapped_dead: 4, anpi_24h: 0.5 }, { trapped_dead: 3, anpi_24h: 0.5 }, { trapped_dead: 5, anpi_24h: 0.5 }),
      point(0.5, { trapped_dead: 2, anpi_24h: 0.5, trapped_to_hq_median_h: 3 }),
      point(1, { trapped_dead: 6, anpi_24h: 0.7 }),
    ];
    const metrics = sweepMetrics(points);
    assert.deepEqual(
      metrics.map((m) => m.key),
      ['trapped_dead', 'trapped_to_hq_median_h', 'anpi_24h'],
    );
    const [dead, median, anpi] = sweepTable(points, metrics);
    assert.deepEqual(
      dead.cells.map((c) => [c.text, c.cls, c.tip]),
      [
        ['4', '', '範囲 3 〜 5'],
        ['2', 'better', ''],
        ['6', 'worse', ''],
      ],
    );
    // Missing in the first column: shown as "—", and no other cell can be compared with it.
    assert.deepEqual(
      median.cells.map((c) => [c.text, c.cls]),
      [
        ['—', ''],
        ['3.0時間', ''],
        ['—', ''],
      ],
    );
    assert.deepEqual(
      anpi.cells.map((c) => c.cls),
      ['', '', 'better'],
    );
  });

  test('the charted indicator falls back to the first listed', () => {
    const metrics = sweepMetrics([point(0, { anpi_72h: 0.1, mesh_exchanges: 3 })]);
    assert.equal(chartMetric('trapped_to_hq_median_h', metrics).key, 'anpi_72h');
    assert.equal(chartMetric('mesh_exchanges', metrics).key, 'mesh_exchanges');
    assert.equal(chartMetric('anpi_72h', []), null);
  });

  test('every indicator has a label, a unit and a direction', () => {
    assert.equal(METRICS.length, 19);
    for (const m of METRICS) {
      assert.ok(m.label && ['count', 'h', '%'].includes(m.unit) && ['up', 'down'].includes(m.better), m.key);
    }
  });
});

describe('comparison form', () => {
  test('seeds are a whole number from 1 to 20', () => {
    const cases = [
      ['2', 2],
      ['50', 20],
      ['0', 1],
      ['-3', 1],
      ['abc', 1],
      ['', 1],
      ['7.9', 7],
    ];
    for (const [text, want] of cases) assert.equal(clampSeeds(text), want, text);
  });

  test('hours are a number or the whole scenario', () => {
    const cases = [
      ['', null],
      ['  ', null],
      ['x', null],
      ['6', 6],
      ['1.5', 1.5],
      ['-2', 0],
    ];
    for (const [text, want] of cases) assert.equal(parseHours(text), want, text);
  });

  test('targets by scenario, falling back to the first offered', () => {
    const students = targetChoices('kawauchi');
    assert.deepEqual(
      students.map(([, label]) => label),
      ['学生だけ変える', '教職員だけ', '全員'],
    );
    assert.equal(pickTarget('carnav', students), 'students');
    assert.equal(pickTarget('all', students), 'all');
    const others = targetChoices('noto');
    assert.deepEqual(
      others.map(([id]) => id),
      ['all', 'residents', 'carnav'],
    );
    assert.equal(pickTarget('students', others), 'all');
  });
});

describe('event feed', () => {
  const ev = (severity, label) => ({ severity, label, t: 0, text: '' });

  test('the severity filter keeps the newest first and the pills still count everything', () => {
    const events = [ev(1, 'A'), ev(3, 'B'), ev(2, 'A'), ev(3, 'C'), ev(1, 'A')];
    assert.deepEqual(
      visibleEvents(events, 3).map((e) => e.label),
      ['C', 'B'],
    );
    assert.deepEqual(
      visibleEvents(events, 2).map((e) => e.label),
      ['C', 'A', 'B'],
    );
    assert.equal(visibleEvents(events, 1).length, 5);
    assert.deepEqual(eventPills(events), [
      { label: 'A', n: 3 },
      { label: 'B', n: 1 },
      { label: 'C', n: 1 },
    ]);
    assert.equal(graveCount(events), 2);
  });

  test('only the newest 300 are listed', () => {
    const events = Array.from({ length: 305 }, (_, i) => ({ ...ev(1, 'x'), t: i }));
    const shown = visibleEvents(events, 1);
    assert.equal(shown.length, 300);
    assert.equal(shown[0].t, 304);
    assert.equal(shown[299].t, 5);
  });
});

describe('information flow', () => {
  test('stage tags show the delay since creation for reached stages only', () => {
    const msg = { created_h: 1, mesh_h: null, internet_h: 2.5, sns_h: 0.5, hq_h: 50, ops_h: null };
    assert.deepEqual(stageTags(msg), [
      { text: 'メッシュ', reached: false },
      { text: 'ネット +1.5時間', reached: true },
      // Learnt before the message was counted as created: never a negative delay.
      { text: 'SNS +0分', reached: true },
      { text: '市町 +2.0日', reached: true },
      { text: '県・救助', reached: false },
    ]);
  });
});

describe('overview cards', () => {
  const now = {
    anpi_ratio: 0.125, anpi_hq_ratio: 0.5, warned_ratio: 1, phones_alive: 0.9, online_ratio: 0.3,
    towers_up: 0.75, trapped_pending: 3, trapped_known_ops: 1, rescued: 2, trapped_dead: 0,
    shelters_open: 4, shelters_short: 1, shelters_unknown: 2, evacuees: 12345, isolated_unknown: 0,
    msgs: 20, msgs_internet: 5, msgs_ops: 2, gateways: 7, starlink_load: 1.2,
  };
  const counters = {
    mesh_exchanges: 1500, gateway_uploads: 30, nav_exchanges: 0, nav_uploads: 0, mesh_missed: 9,
    mesh_truncated: 2, mesh_bytes: 2_345_678, calls_119_ok: 3, calls_119_busy: 40, calls_failed: 10000,
  };
  const status = { now, counters, sd_demand: 50, sd_capacity: 200 };

  test('fourteen cards with their values, sublines and warning classes', () => {
    const cards = overviewCards(status, 'shelter');
    assert.equal(cards.length, 14);
    const byLabel = Object.fromEntries(cards.map((c) => [c.label, c]));
    assert.equal(byLabel['家族に安否が届いた'].value, '13%');
    assert.equal(byLabel['本部が安否を把握'].sub, '名簿・来訪・投稿');
    assert.equal(byLabel['要救助'].value, '3人');
    assert.equal(byLabel['要救助'].sub, '本部が把握 1 ・ 救出 2 ・ 死亡 0');
    assert.equal(byLabel['要救助'].cls, '');
    assert.equal(byLabel['避難所'].sub, '避難者 1.2万人 ・ 不足 1 ・ 本部未把握 2');
    assert.equal(byLabel['避難所'].cls, 'warning');
    assert.equal(byLabel['メッシュ交換'].sub, 'ゲートウェイ 7台 ・ アップロード 30件');
    assert.equal(byLabel['すれ違いで逃した接触'].sub, '時間切れで途中まで 2 ・ 転送 2.3MB');
    assert.equal(byLabel['119番'].sub, '話し中 40 ・ 通話失敗 1.0万');
    assert.equal(byLabel['Starlink 負荷'].value, '120%');
    assert.equal(byLabel['Starlink 負荷'].sub, 'Starlink Direct 25%');
  });

  test('the students scenario and the grave cases change their cards', () => {
    const grave = { ...status, now: { ...now, trapped_dead: 1, shelters_short: 0 }, sd_capacity: 0 };
    const byLabel = Object.fromEntries(overviewCards(grave, 'kawauchi').map((c) => [c.label, c]));
    assert.equal(byLabel['本部が安否を把握'].sub, '大学の安否確認');
    assert.equal(byLabel['要救助'].cls, 'danger');
    assert.equal(byLabel['避難所'].cls, '');
    assert.equal(byLabel['Starlink 負荷'].sub, 'Starlink Direct 未使用');
  });
});
