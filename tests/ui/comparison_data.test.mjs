// The comparison's pure rules: when a level may be called better, which
// indicators a short run can answer, the estimate and the CSV of the table.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { toCsv } from '../../ui/js/export.js';
import { rangeClass, roughDuration } from '../../ui/js/format.js';
import {
  LEVELS,
  METRICS,
  sweepCsvRows,
  sweepEstimate,
  sweepMetrics,
  sweepTable,
  sweepTimeLeft,
} from '../../ui/js/panel_data.js';

const level = (adoption, seeds, stats) => ({
  adoption,
  seeds,
  mean: Object.fromEntries(Object.entries(stats).map(([k, [, m]]) => [k, m])),
  min: Object.fromEntries(Object.entries(stats).map(([k, [lo]]) => [k, lo])),
  max: Object.fromEntries(Object.entries(stats).map(([k, [, , hi]]) => [k, hi])),
});

describe('comparison colouring', () => {
  test('better or worse only when the ranges do not overlap', () => {
    // [lo, hi, baseLo, baseHi, better, want]
    const cases = [
      [5, 6, 1, 4, 'up', 'better'],
      [5, 6, 1, 4, 'down', 'worse'],
      [0, 0.5, 1, 4, 'down', 'better'],
      [3, 6, 1, 4, 'up', ''], // overlapping: chance could explain it
      [4, 6, 1, 4, 'up', ''], // touching
      [NaN, 6, 1, 4, 'up', ''],
    ];
    for (const [lo, hi, blo, bhi, better, want] of cases) {
      assert.equal(rangeClass(lo, hi, blo, bhi, better), want, JSON.stringify([lo, hi, blo, bhi, better]));
    }
  });

  test('a table cell is neutral for one seed, overlapping ranges or equal shown values', () => {
    const metrics = METRICS.filter((m) => m.key === 'trapped_to_hq_median_h' || m.key === 'anpi_24h');
    const table = (points) => sweepTable(points, metrics).map((r) => r.cells.map((c) => [c.text, c.cls, c.range]));
    // Two seeds, ranges apart: coloured, with the range under the value.
    assert.deepEqual(
      table([
        level(0, 2, { trapped_to_hq_median_h: [0.8, 0.9, 1.0], anpi_24h: [0.2, 0.25, 0.3] }),
        level(0.6, 2, { trapped_to_hq_median_h: [0.4, 0.5, 0.6], anpi_24h: [0.2, 0.3, 0.4] }),
      ]),
      [
        [['54分', '', '48分〜1.0時間'], ['30分', 'better', '24分〜36分']],
        [['25%', '', '20%〜30%'], ['30%', '', '20%〜40%']],
      ],
    );
    // One seed: no range, so no colour however far apart.
    assert.deepEqual(
      table([level(0, 1, { trapped_to_hq_median_h: [1, 1, 1] }), level(1, 1, { trapped_to_hq_median_h: [0.2, 0.2, 0.2] })])[0],
      [['1.0時間', '', ''], ['12分', '', '']],
    );
    // Different means that read the same: nothing to call better.
    assert.deepEqual(
      table([level(0, 2, { anpi_24h: [0.5, 0.501, 0.502] }), level(1, 2, { anpi_24h: [0.504, 0.504, 0.504] })])[1],
      [['50%', '', '50%〜50%'], ['50%', '', '']],
    );
  });
});

describe('comparison contents', () => {
  test('levels are offered in ascending order', () => {
    assert.deepEqual(LEVELS, [...LEVELS].sort((a, b) => a - b));
  });

  test('indicators measured later than the runs reached are left out', () => {
    const all = Object.fromEntries(METRICS.map((m) => [m.key, [1, 1, 1]]));
    const keys = (hours) => sweepMetrics([level(0, 1, all)], hours).map((m) => m.key);
    const cases = [
      [null, ['anpi_24h', 'anpi_72h', 'isolated_unknown_events', 'shelters_unknown_events'], []],
      [48, ['anpi_24h', 'isolated_unknown_events'], ['anpi_72h', 'anpi_hq_72h', 'shelters_unknown_events']],
      [12, ['trapped_dead'], ['anpi_24h', 'anpi_hq_24h', 'isolated_unknown_events']],
    ];
    for (const [hours, kept, dropped] of cases) {
      for (const k of kept) assert.ok(keys(hours).includes(k), `${k} at ${hours}`);
      for (const k of dropped) assert.ok(!keys(hours).includes(k), `${k} at ${hours}`);
    }
  });

  test('the CSV holds every level unformatted and quotes what needs it', () => {
    const metrics = METRICS.filter((m) => m.key === 'anpi_24h');
    const rows = sweepCsvRows([level(0, 2, { anpi_24h: [0.2, 0.25, 0.3] }), level(0.5, 2, { anpi_24h: [0.5, 0.5, 0.5] })], metrics);
    assert.deepEqual(rows, [
      ['指標', '単位', '0% 平均', '0% 最小', '0% 最大', '50% 平均', '50% 最小', '50% 最大'],
      ['家族に安否が届いた（24時間）', '割合(0〜1)', 0.25, 0.2, 0.3, 0.5, 0.5, 0.5],
    ]);
    assert.equal(toCsv([['a,b', 'say "hi"', NaN, null, 3]]), '\ufeff"a,b","say ""hi""",,,3\r\n');
  });
});

describe('comparison time', () => {
  test('the estimate grows with people, hours and runs, shared by the cores', () => {
    const base = { people: 100000, hours: 500, runs: 8, cores: 4, cost: 1e-6 };
    assert.equal(sweepEstimate(base), 100);
    assert.equal(sweepEstimate({ ...base, runs: 9 }), 150); // a ninth run waits for a free core
    assert.equal(sweepEstimate({ ...base, cores: 8 }), 50);
    assert.equal(sweepEstimate({ ...base, runs: 0 }), 0);
  });

  test('the time left follows the sweep once a run is done', () => {
    const cases = [
      [{ done: 0, total: 4, elapsedS: 10, estimateS: 100 }, 90],
      [{ done: 0, total: 4, elapsedS: 150, estimateS: 100 }, 0],
      [{ done: 1, total: 4, elapsedS: 30, estimateS: 100 }, 90],
      [{ done: 4, total: 4, elapsedS: 30, estimateS: 100 }, 0],
    ];
    for (const [args, want] of cases) assert.equal(sweepTimeLeft(args), want, JSON.stringify(args));
  });

  test('durations read roughly', () => {
    const cases = [[4, '約10秒'], [44, '約40秒'], [61, '約1分'], [1800, '約30分'], [5400, '約1.5時間'], [NaN, '—']];
    for (const [s, want] of cases) assert.equal(roughDuration(s), want);
  });
});
