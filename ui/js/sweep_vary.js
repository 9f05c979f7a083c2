// The comparison's "変えるもの": adoption (the default, levels and targets as
// chosen in the form) or one other parameter of the panel, compared over levels
// spread across its slider's range, or off and on for a switch. Another
// parameter is sent as a one-parameter design, whose points carry 95 % intervals.

import { el } from './panel_dom.js';
import { PARAMS, visibleGroups } from './params.js';
import { percent, sliderText } from './format.js';

/** The key standing for the adoption levels of the form. */
export const ADOPTION = 'adoption';

/** Levels taken from a slider's range: this many, ends included. */
export const LEVEL_COUNT = 5;

// Outlives the tab's rebuilds, like the rest of the form.
export const vary = { key: ADOPTION };

/** What may be varied for a scenario: [[key, label], …], adoption first. */
export function varyChoices(scenarioId) {
  const choices = [[ADOPTION, '導入率']];
  for (const [, keys] of visibleGroups(scenarioId)) {
    for (const key of keys) {
      const def = PARAMS[key];
      if (key === ADOPTION || (def.control !== 'slider' && def.control !== 'toggle')) continue;
      choices.push([key, def.label]);
    }
  }
  return choices;
}

/** The chosen key when the scenario offers it, else adoption. */
export function pickVary(key, choices) {
  return choices.some(([k]) => k === key) ? key : ADOPTION;
}

/** The levels of a parameter: off and on for a switch, else LEVEL_COUNT steps across the slider's range. */
export function varyLevels(key) {
  const def = PARAMS[key];
  if (def.control === 'toggle') return [false, true];
  const out = [];
  for (let i = 0; i < LEVEL_COUNT; i++) {
    const raw = def.min + ((def.max - def.min) * i) / (LEVEL_COUNT - 1);
    // On the slider's own steps, as a user could have set them; rounding keeps 0.1 + 0.2 tidy.
    const stepped = def.min + Math.round((raw - def.min) / def.step) * def.step;
    const v = Number(stepped.toFixed(6));
    if (!out.includes(v)) out.push(v);
  }
  return out;
}

/** The sweep request for a parameter other than adoption: a one-parameter factorial design. */
export function varyRequest(key, seeds, hours) {
  return {
    design: { kind: 'factorial', keys: [key], points: varyLevels(key).map((v) => [v]) },
    seeds,
    hours,
  };
}

/** How a point is named in the table's head. */
export function pointLabel(point, key) {
  if (key === ADOPTION || !point.point) return percent(point.adoption);
  const v = point.point[key];
  if (typeof v === 'boolean') return v ? 'オン' : 'オフ';
  return sliderText(PARAMS[key].format, v);
}

/** Where a point stands on the chart's x axis, and how an x value is written there. */
export function pointAxis(points, key) {
  if (key === ADOPTION || !points.length || !points[0].point) {
    return { xs: points.map((p) => p.adoption * 100), xLabel: (x) => Math.round(x) + '%', xTitle: '導入率' };
  }
  const def = PARAMS[key];
  const xs = points.map((p) => Number(p.point[key]));
  const xLabel = def.control === 'toggle' ? (x) => (x ? 'オン' : 'オフ') : (x) => sliderText(def.format, x);
  return { xs, xLabel, xTitle: def.label };
}

/**
 * The band around the mean: the 95 % interval where the points have one (a
 * design with two seeds or more), else the range between the seeds.
 */
export function pointBand(points, key) {
  const values = (which) => points.map((p) => (p[which] && typeof p[which][key] === 'number' ? p[which][key] : NaN));
  if (points.some((p) => p.ci95_lo && key in p.ci95_lo)) {
    return { lo: values('ci95_lo'), hi: values('ci95_hi'), label: '95%信頼区間' };
  }
  return { lo: values('min'), hi: values('max'), label: 'シード間の範囲' };
}

/** The "変えるもの" choice; `rerender` rebuilds the tab after a change. */
export function varyField(scenarioId, rerender) {
  const choices = varyChoices(scenarioId);
  vary.key = pickVary(vary.key, choices);
  const select = el(
    'select',
    { id: 'sweep-vary', class: 'sweep-vary' },
    choices.map(([key, label]) => {
      const option = el('option', { value: key }, label);
      if (key === vary.key) option.setAttribute('selected', '');
      return option;
    }),
  );
  select.addEventListener('change', () => {
    vary.key = select.value;
    rerender();
  });
  const parts = [select];
  if (vary.key !== ADOPTION) {
    const levels = varyLevels(vary.key).map((v) => pointLabel({ point: { [vary.key]: v } }, vary.key));
    parts.push(el('div', { class: 'sweep-vary-levels' }, levels.join(' ・ ')));
  }
  return el('div', { class: 'sweep-vary-field' }, parts);
}

/** The parameter a result varies: its design's one key, or adoption for levels. */
export function variedKey(points) {
  const first = points.length ? points[0].point : null;
  return first ? Object.keys(first)[0] : ADOPTION;
}
