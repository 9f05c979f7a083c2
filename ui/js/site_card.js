// The card of a clicked site over the map: what its tooltip says (people,
// stocks, board) and their course over the run so far. Updated in place with
// every status, so it can stay open while the run goes.

import { drawChart } from './charts.js';
import { siteTip } from './map_style.js';
import { el } from './panel_dom.js';

/**
 * The site's course from the page's hourly site records ([{t, present, water,
 * food, board}] with one array entry per site): {xs (hours), present, water, food, board}.
 */
export function siteCourse(records, index) {
  const pick = (key) => records.map((r) => r[key][index]);
  // A stock of -1 means nobody there to ration for: no value, not an empty store.
  const stock = (key) => records.map((r) => (r[key][index] >= 0 ? r[key][index] : NaN));
  return {
    xs: records.map((r) => r.t / 60),
    present: pick('present'),
    water: stock('water'),
    food: stock('food'),
    board: pick('board'),
  };
}

/** One record of every site's state from a status, for the course. */
export function siteRecord(status) {
  const n = status.sites.length;
  const r = {
    t: status.t,
    present: new Uint32Array(n),
    water: new Float32Array(n),
    food: new Float32Array(n),
    board: new Uint32Array(n),
  };
  status.sites.forEach((s, i) => {
    r.present[i] = s.present;
    r.water[i] = s.water_days;
    r.food[i] = s.food_days;
    r.board[i] = s.board;
  });
  return r;
}

export class SiteCard {
  /** `host` the element the card floats in (the map's column). */
  constructor(host) {
    this.index = null;
    this.site = null;
    this.root = el('div', { id: 'site-card', class: 'site-card', role: 'dialog', 'aria-label': '地点の詳細' });
    this.root.hidden = true;
    this.text = el('div', { class: 'site-card-text' });
    this.peopleChart = el('canvas', { class: 'chart small', 'data-chart': 'site-people' });
    this.stockChart = el('canvas', { class: 'chart small', 'data-chart': 'site-stock' });
    const close = el('button', { class: 'site-card-close', type: 'button', title: '閉じる' }, '×');
    close.addEventListener('click', () => this.hide());
    this.stockBox = el('div', { class: 'site-card-chart' }, [
      el('div', { class: 'site-card-head' }, '水・食料の残り'),
      this.stockChart,
    ]);
    this.root.append(
      close,
      this.text,
      el('div', { class: 'site-card-chart' }, [el('div', { class: 'site-card-head' }, 'いる人'), this.peopleChart]),
      this.stockBox,
    );
    host.append(this.root);
  }

  /** Opens the card of site `index` of `info`. */
  show(info, index, status, records) {
    this.site = info.sites[index];
    this.index = index;
    this.root.hidden = false;
    this.root.dataset.site = this.site.id;
    this.update(status, records);
  }

  hide() {
    this.root.hidden = true;
    this.index = null;
    this.site = null;
  }

  /** Redraws the open card from the latest status and records. */
  update(status, records) {
    if (this.index === null) return;
    const st = status ? status.sites[this.index] : null;
    this.text.innerHTML = siteTip(this.site, st);
    const c = siteCourse(records, this.index);
    drawChart(this.peopleChart, c.xs, [{ label: 'いる人', color: '#34C759', values: c.present }], { yUnit: '人', format: (v) => `${Math.round(v)}人` });
    const stocked = c.water.some(Number.isFinite) || c.food.some(Number.isFinite);
    this.stockBox.hidden = !stocked;
    if (stocked) {
      drawChart(this.stockChart, c.xs, [
        { label: '水', color: '#4DA3FF', values: c.water },
        { label: '食料', color: '#FFB900', values: c.food },
      ], { yUnit: '日分', format: (v) => `${v.toFixed(1)}日分` });
    }
  }
}
