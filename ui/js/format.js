// Pure text formats of the page. Nothing here touches the DOM, so node's test
// runner can check every rule directly.

const JA_NUMBER = new Intl.NumberFormat('ja-JP', { maximumFractionDigits: 0 });

const JA_WALL_CLOCK = new Intl.DateTimeFormat('ja-JP', {
  timeZone: 'Asia/Tokyo',
  month: 'numeric',
  day: 'numeric',
  weekday: 'short',
  hour: '2-digit',
  minute: '2-digit',
});

const finite = (v) => typeof v === 'number' && Number.isFinite(v);
const two = (n) => String(n).padStart(2, '0');

/** A share 0..1 as a whole percentage: 0.256 → "26%". */
export function percent(v) {
  return `${Math.round(v * 100)}%`;
}

/** A head count: tens of thousands as "1.2万", smaller numbers grouped in the Japanese way. */
export function count(v) {
  if (Math.abs(v) >= 10000) return `${(v / 10000).toFixed(1)}万`;
  return JA_NUMBER.format(Math.round(v));
}

/** A duration in hours, in the unit a reader grasps at once: minutes, hours or days. */
export function hours(h) {
  if (!finite(h)) return '—';
  if (h < 1) return `${Math.round(h * 60)}分`;
  if (h < 48) return `${h.toFixed(1)}時間`;
  return `${(h / 24).toFixed(1)}日`;
}

/** Minutes since the disaster as "d日 hh:mm". */
export function elapsed(t) {
  const day = Math.floor(t / 1440);
  const rest = t - day * 1440;
  return `${day}日 ${two(Math.floor(rest / 60))}:${two(Math.floor(rest % 60))}`;
}

/** The wall-clock time of the scenario's start plus t minutes, in Japan's time. */
export function wallClock(startIso, t) {
  const start = Date.parse(startIso);
  if (!Number.isFinite(start) || !finite(t)) return '—';
  return JA_WALL_CLOCK.format(new Date(start + t * 60000));
}

/** How far the run has come, 0..1, for the progress bar. */
export function progress(t, durationH) {
  if (!finite(t) || !(durationH > 0)) return 0;
  return Math.min(1, Math.max(0, t / (durationH * 60)));
}

/** The seed box keeps an integer of at least 1: 0, −5 or letters give 1, 7.9 gives 7. */
export function seedValue(input) {
  const v = typeof input === 'number' ? input : Number(String(input).trim() || NaN);
  if (!Number.isFinite(v)) return 1;
  // Beyond 2^53 a JavaScript number no longer holds every integer, and the seed must be exact.
  return Math.min(Number.MAX_SAFE_INTEGER, Math.max(1, Math.floor(v)));
}

/** The value shown beside a parameter slider, by the slider's format name. */
export const SLIDER_FORMATS = {
  percent: (v) => percent(v),
  factor: (v) => `×${Number(v).toFixed(2)}`,
  metres: (v) => `${v}m`,
  kbps: (v) => `${v}kbps`,
  seconds: (v) => `${Math.round(v)}秒`,
};

export function sliderText(format, v) {
  const f = SLIDER_FORMATS[format];
  return f ? f(v) : String(v);
}

/** A scenario's name for its chip: the part before any note in brackets ("能登半島全体"). */
export function shortName(name) {
  const cut = String(name).split(/[（(]/)[0].trim();
  return cut || String(name);
}

/** Tooltip of a speed chip: how much simulated time one real second covers. */
export function speedTip(u) {
  if (u == null) return '計算できる限り速く';
  return `1秒で${u >= 60 ? `${u / 60}時間` : `${u}分`}進める`;
}

// ---- chart and comparison formats ----

/** Label of a chart grid line: percentages on a 0..1 scale, else as many decimals as the size needs. */
export function gridLabel(v, max) {
  if (max === 1) return `${Math.round(v * 100)}%`;
  if (v >= 100) return String(Math.round(v));
  if (v < 10) return v.toFixed(1);
  return v.toFixed(0);
}

/** Default x label of a time chart: whole hours since the disaster. */
export function hourLabel(x) {
  return `${Math.round(x)}h`;
}

/** An indicator value in its unit: "%" a percentage, "h" a duration, anything else a count. */
export function byUnit(v, unit) {
  if (!finite(v)) return '—';
  if (unit === '%') return percent(v);
  if (unit === 'h') return hours(v);
  return count(v);
}

/** "better" or "worse" than the first column for an indicator whose good direction is `better`; '' when equal or unknown. */
export function compareClass(v, base, better) {
  if (!finite(v) || !finite(base) || Math.abs(v - base) <= 1e-9) return '';
  return (v > base) === (better === 'up') ? 'better' : 'worse';
}

/**
 * "better" or "worse" for a level whose seeds ranged lo..hi against the first
 * level's baseLo..baseHi; '' when the ranges overlap (chance could explain it).
 */
export function rangeClass(lo, hi, baseLo, baseHi, better) {
  if (![lo, hi, baseLo, baseHi].every(finite)) return '';
  if (lo > baseHi + 1e-9) return better === 'up' ? 'better' : 'worse';
  if (hi < baseLo - 1e-9) return better === 'up' ? 'worse' : 'better';
  return '';
}

/** A wall-clock duration in seconds as a rough Japanese figure: "約40秒", "約3分", "約1.5時間". */
export function roughDuration(s) {
  if (!finite(s) || s < 0) return '—';
  if (s < 60) return `約${Math.max(10, Math.round(s / 10) * 10)}秒`;
  if (s < 3600) return `約${Math.round(s / 60)}分`;
  return `約${(s / 3600).toFixed(1)}時間`;
}

/** Tooltip of a comparison cell whose seeds disagree: the smallest and largest value. */
export function rangeTip(min, max, unit) {
  if (!finite(min) || !finite(max) || min === max) return '';
  return `範囲 ${byUnit(min, unit)} 〜 ${byUnit(max, unit)}`;
}
