// How fast the run really advances: simulated minutes per real second over the
// last few seconds of status polls, shown beside the chosen speed, since a large
// world may not keep up with the speed asked for.

/** Real time over which the speed is measured. */
export const WINDOW_MS = 3000;
// Shorter than this, one late poll would swing the figure wildly.
const LEAST_MS = 800;

export class SpeedGauge {
  constructor(windowMs = WINDOW_MS) {
    this.windowMs = windowMs;
    this.samples = [];
  }

  /** Notes that at real time `nowMs` the run's clock read `t` minutes. */
  add(nowMs, t) {
    const s = this.samples;
    // A clock that went back belongs to a new run.
    if (s.length && (t < s[s.length - 1].t || nowMs < s[s.length - 1].ms)) s.length = 0;
    s.push({ ms: nowMs, t });
    while (s.length > 2 && nowMs - s[1].ms >= this.windowMs) s.shift();
  }

  reset() {
    this.samples.length = 0;
  }

  /** Simulated minutes per real second over the window, or null with too little to go on. */
  rate() {
    const s = this.samples;
    if (s.length < 2) return null;
    const first = s[0];
    const last = s[s.length - 1];
    if (last.ms - first.ms < LEAST_MS) return null;
    return ((last.t - first.t) * 1000) / (last.ms - first.ms);
  }
}

/** "実速度 ×240" in the speed chips' unit, two significant digits below 100; empty without a rate. */
export function realSpeedText(rate) {
  if (rate == null || !Number.isFinite(rate)) return '';
  const shown = rate >= 100 ? Math.round(rate) : Number(rate.toPrecision(2));
  return `実速度 ×${shown}`;
}
