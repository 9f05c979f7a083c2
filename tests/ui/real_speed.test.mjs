// The speed the run really reaches, measured from the clocks of recent statuses.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { SpeedGauge, WINDOW_MS, realSpeedText } from '../../ui/js/real_speed.js';

describe('real speed', () => {
  test('simulated minutes per real second over the recent window', () => {
    const cases = [
      // name, [real ms, clock minutes] in order, rate
      ['nothing yet', [], null],
      ['one status', [[0, 10]], null],
      ['too short to tell', [[0, 10], [400, 20]], null],
      ['steady 240', [[0, 0], [500, 120], [1000, 240], [1500, 360]], 240],
      ['a paused run', [[0, 60], [1000, 60]], 0],
      // Older statuses fall out of the window: the run sped up from 60 to 600.
      ['only the recent window', [[0, 0], [1000, 60], [2000, 120], [2000 + WINDOW_MS, 120 + 1800], [2000 + 2 * WINDOW_MS, 120 + 3600]], 600],
      // A clock that goes back is a new run: its figures start afresh.
      ['a new run', [[0, 500], [1000, 1000], [2000, 0], [3000, 60]], 60],
    ];
    for (const [name, samples, want] of cases) {
      const g = new SpeedGauge();
      for (const [ms, t] of samples) g.add(ms, t);
      assert.equal(g.rate(), want, name);
    }
  });

  test('reset forgets', () => {
    const g = new SpeedGauge();
    g.add(0, 0);
    g.add(1000, 60);
    g.reset();
    assert.equal(g.rate(), null);
  });

  test('text beside the speed chips', () => {
    const cases = [
      [null, ''],
      [Infinity, ''],
      [240.4, '実速度 ×240'],
      [3599.6, '実速度 ×3600'],
      [61.3, '実速度 ×61'],
      [5.46, '実速度 ×5.5'],
      [0, '実速度 ×0'],
    ];
    for (const [rate, want] of cases) assert.equal(realSpeedText(rate), want, String(rate));
  });
});
