// The comparison's choice of what to vary: the choices offered, the levels and
// request sent for a parameter other than adoption, and how its points read.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import {
  ADOPTION, pickVary, pointAxis, pointBand, pointLabel, variedKey, varyChoices, varyLevels, varyRequest,
} from '../../ui/js/sweep_vary.js';
import { METRICS, sweepCsvRows } from '../../ui/js/panel_data.js';

describe('what may be varied', () => {
  test('adoption first, then the shown sliders and switches, never the seed', () => {
    for (const scenario of ['shelter', 'kawauchi', 'noto']) {
      const keys = varyChoices(scenario).map(([k]) => k);
      assert.equal(keys[0], ADOPTION, scenario);
      assert.ok(!keys.includes('seed'), scenario);
      assert.ok(keys.includes('mesh_range_m') && keys.includes('starlink_fixed'), scenario);
      assert.equal(new Set(keys).size, keys.length, scenario);
    }
    // A parameter shown for one scenario only is offered there only.
    assert.ok(varyChoices('noto').some(([k]) => k === 'ships'));
    assert.ok(!varyChoices('shelter').some(([k]) => k === 'ships'));
    assert.ok(varyChoices('kawauchi').some(([k]) => k === 'adoption_students'));
  });

  test('a choice the scenario lacks falls back to adoption', () => {
    const shelter = varyChoices('shelter');
    assert.equal(pickVary('ships', shelter), ADOPTION);
    assert.equal(pickVary('ios_share', shelter), 'ios_share');
  });
});

describe('levels and request', () => {
  test('levels span the slider on its steps; a switch is off and on', () => {
    const cases = [
      ['mesh_range_m', [10, 35, 55, 80, 100]],
      ['ios_share', [0, 0.25, 0.5, 0.75, 1]],
      ['discovery_ios_pair_s', [10, 460, 910, 1350, 1800]],
      ['population_scale', [0.05, 0.3, 0.55, 0.75, 1]],
      ['starlink_fixed', [false, true]],
    ];
    for (const [key, want] of cases) assert.deepEqual(varyLevels(key), want, key);
  });

  test('another parameter goes as a one-parameter design', () => {
    assert.deepEqual(varyRequest('ships', 3, 24), {
      design: { kind: 'factorial', keys: ['ships'], points: [[false], [true]] },
      seeds: 3,
      hours: 24,
    });
  });
});

describe('reading the points', () => {
  const design = [
    { point: { mesh_range_m: 10 }, mean: { a: 1 }, min: { a: 0 }, max: { a: 2 }, ci95_lo: { a: 0.5 }, ci95_hi: { a: 1.5 } },
    { point: { mesh_range_m: 55 }, mean: { a: 3 }, min: { a: 2 }, max: { a: 4 }, ci95_lo: { a: 2.5 }, ci95_hi: { a: 3.5 } },
  ];
  const levels = [
    { adoption: 0, mean: { a: 1 }, min: { a: 0 }, max: { a: 2 } },
    { adoption: 0.6, mean: { a: 3 }, min: { a: 2 }, max: { a: 4 } },
  ];

  test('heads and axis name the varied value', () => {
    assert.equal(pointLabel(design[1], 'mesh_range_m'), '55m');
    assert.equal(pointLabel({ point: { ships: false } }, 'ships'), 'オフ');
    assert.equal(pointLabel(levels[1], ADOPTION), '60%');
    const axis = pointAxis(design, 'mesh_range_m');
    assert.deepEqual(axis.xs, [10, 55]);
    assert.equal(axis.xLabel(55), '55m');
    assert.deepEqual(pointAxis(levels, ADOPTION).xs, [0, 60]);
  });

  test("the table's CSV heads its columns with the varied value, not a percentage", () => {
    const metric = METRICS.find((m) => m.key === 'trapped_dead');
    const points = design.map((p) => ({ ...p, mean: { trapped_dead: 1 }, min: { trapped_dead: 0 }, max: { trapped_dead: 2 } }));
    const [head] = sweepCsvRows(points, [metric], (p) => pointLabel(p, variedKey(points)));
    assert.deepEqual(head.slice(2, 5), ['10m 平均', '10m 最小', '10m 最大']);
    assert.equal(head[5], '55m 平均');
  });

  test('the band is the 95% interval of a design, else the range between seeds', () => {
    assert.deepEqual(pointBand(design, 'a'), { lo: [0.5, 2.5], hi: [1.5, 3.5], label: '95%信頼区間' });
    assert.deepEqual(pointBand(levels, 'a'), { lo: [0, 2], hi: [2, 4], label: 'シード間の範囲' });
    // One seed per point gives no interval: the band falls back to the (empty) range.
    const single = design.map(({ ci95_lo, ci95_hi, ...rest }) => ({ ...rest, ci95_lo: {}, ci95_hi: {} }));
    assert.equal(pointBand(single, 'a').label, 'シード間の範囲');
  });
});

describe('the varied parameter of a result', () => {
  test('a design names it; levels are adoption', () => {
    assert.equal(variedKey([{ point: { ios_share: 0.5 } }]), 'ios_share');
    assert.equal(variedKey([{ adoption: 0.3 }]), ADOPTION);
    assert.equal(variedKey([]), ADOPTION);
  });
});
