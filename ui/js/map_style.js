// How the map looks, as pure functions of the data: dot colours, sizes and paint
// order, the styles and tooltips of sites, roads and towers, the legend, and the
// linear projection of the dots to the screen. Kept apart from the map widget so
// node can test it without a browser.

export const PALETTE = {
  primary: '#FFB900',
  primaryDim: '#9C7300',
  danger: '#FF3B30',
  warning: '#FF8A00',
  safe: '#34C759',
  info: '#4DA3FF',
  text2: '#9AA3AD',
  text3: '#6B7480',
  border: '#3A4049',
  dead: '#6E2420',
  nav: '#FFE27A',
};

/** Bits of a person's flag word in the frame. */
export const FLAG = {
  phone: 1,
  app: 2,
  online: 4,
  anpi: 8,
  focus: 16,
  trapped: 32,
  dead: 64,
  offmap: 8192,
  meshed: 32768,
  nav: 65536,
};

export const role = (flags) => (flags >>> 8) & 15;

/** Later colours are painted over earlier ones: trapped people end up on top, the dead beneath all. */
export const PAINT_ORDER = [
  'dead', 'text3', 'border', 'text2', 'warning', 'safe', 'info', 'primaryDim', 'primary', 'nav', 'danger',
];

export const MODES = [
  ['comm', '通信'],
  ['anpi', '安否'],
  ['focus', '情報'],
];

export const KIND_LABELS = {
  shelter: '避難所',
  hq: '災害対策本部',
  fire: '消防',
  hospital: '病院',
  building: '建物',
  open: '一時集合場所',
  depot: '物資・救助拠点',
  signal_spot: '電波が届く高台',
  high_ground: '高台',
};

/** The colour name of a person's dot in `mode`. */
export function color(flags, mode) {
  if (flags & FLAG.dead) return 'dead';
  if (flags & FLAG.trapped) return 'danger';
  if (mode === 'anpi') return flags & FLAG.anpi ? 'safe' : 'warning';
  if (mode === 'focus') return flags & FLAG.focus ? 'primary' : 'border';
  if (flags & FLAG.nav) return 'nav';
  if (flags & FLAG.phone) {
    if (flags & FLAG.app) return flags & FLAG.meshed ? 'primary' : 'primaryDim';
    return flags & FLAG.online ? 'info' : 'text2';
  }
  return 'text3';
}

/** Colour name of a responder's square by role (3 rescue team, 4 supply truck, higher liaison). */
export function vehicleColor(r) {
  if (r === 3) return 'warning';
  if (r === 4) return 'safe';
  return 'info';
}

/** Dot radius in CSS pixels at a map zoom: grows with the zoom, within readable bounds. */
export function dotRadius(zoom) {
  return Math.min(4.5, Math.max(1.1, 2 ** ((zoom - 13) / 2)));
}

/** Radius of a colour bucket: trapped people are drawn larger so that they stand out. */
export function bucketRadius(name, r) {
  return name === 'danger' ? r * 1.8 : r;
}

/** Half the side of a responder's square. */
export function vehicleHalf(r) {
  return Math.max(3, r * 1.6);
}

const mercator = (lat) => Math.log(Math.tan(Math.PI / 4 + (lat * Math.PI) / 360));

/**
 * A function from local metres (x east, y north) to screen pixels, fitted through
 * two points the map projected: p0 is the screen point of (lat0, lon0) and p1 that
 * of (lat0 + 0.1, lon0 + 0.1). Exact along Web Mercator, and one multiply per axis
 * instead of a trip through the map library for every person.
 */
export function screenProjector(projection, p0, p1) {
  const { lat0, lon0, kx, ky } = projection;
  const bx = (p1.x - p0.x) / 0.1;
  const m0 = mercator(lat0);
  const by = (p1.y - p0.y) / (mercator(lat0 + 0.1) - m0);
  const ax = bx / kx;
  return (x, y) => ({ x: p0.x + x * ax, y: p0.y + (mercator(lat0 + y / ky) - m0) * by });
}

/** Exposed for the drawing loop, which inlines the projector to avoid an object per person. */
export { mercator };

// ---- sites, roads, towers ----

const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));

/** Path options of a site's marker; `st` is the site's entry of the last status, or null. */
export function siteStyle(kind, st) {
  const P = PALETTE;
  switch (kind) {
    case 'shelter': {
      const fill = !st ? P.text2 : st.short ? P.danger : st.need ? P.warning : P.safe;
      const starlink = !!(st && st.starlink);
      return {
        radius: st ? clamp(3 + Math.sqrt(st.present) * 0.6, 5, 18) : 6,
        color: starlink ? P.info : fill,
        weight: starlink ? 3 : 2,
        // Dashed: a shelter headquarters has not heard of yet.
        dashArray: st && !st.known ? '3 3' : null,
        fill: true,
        fillColor: fill,
        fillOpacity: 0.25,
      };
    }
    case 'hq':
      return { radius: 8, color: '#F2F4F7', weight: 2, dashArray: null, fill: true, fillColor: '#F2F4F7', fillOpacity: 0.9 };
    case 'fire':
      return { radius: 5, color: P.danger, weight: 2, dashArray: null, fill: true, fillColor: P.danger, fillOpacity: 0.6 };
    case 'depot':
      return { radius: 7, color: P.safe, weight: 2, dashArray: null, fill: true, fillColor: P.safe, fillOpacity: 0.5 };
    case 'signal_spot':
      return { radius: 6, color: P.info, weight: 2, dashArray: '2 3', fill: false, fillOpacity: 0 };
    case 'high_ground':
      return { radius: 6, color: P.safe, weight: 1, dashArray: '2 3', fill: false, fillOpacity: 0 };
    case 'open':
      return { radius: 7, color: P.text2, weight: 1, dashArray: '2 3', fill: false, fillOpacity: 0 };
    default:
      return { radius: 5, color: P.text3, weight: 1, dashArray: null, fill: true, fillColor: P.text3, fillOpacity: 0.4 };
  }
}

const escapeHtml = (s) =>
  String(s).replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]);

/** Tooltip of a site (HTML); `st` is its entry of the last status, or null before the first. */
export function siteTip(site, st) {
  const lines = [`<b>${escapeHtml(site.name)}</b>`];
  const label = KIND_LABELS[site.kind] || site.kind;
  lines.push(site.kind === 'shelter' ? label + (site.designated ? '（指定）' : '（自主）') : label);
  if (site.kind === 'shelter' && st) {
    const observed = site.peak_observed != null ? ` / 記録 ${site.peak_observed}` : '';
    lines.push(`避難者 ${st.present}人（最大 ${st.peak}${observed}、収容 ${site.capacity}）`);
    if (st.water_days >= 0) {
      lines.push(`水 ${st.water_days.toFixed(1)}日分 ・ 食料 ${st.food_days.toFixed(1)}日分`);
    }
    lines.push(
      (st.known ? '本部が把握' : '本部は未把握') +
        (st.starlink ? ' ・ Starlink' : '') +
        (st.internet && !st.starlink ? ' ・ 固定回線' : ''),
    );
    lines.push(`掲示板 ${st.board}件`);
  }
  if (site.note) lines.push(`<span class="muted">${escapeHtml(site.note)}</span>`);
  return lines.join('<br>');
}

/** Tooltip of a road: its name, and for a road that is cut, until when and why. */
export function roadTip(road) {
  let s = escapeHtml(road.name || '道路');
  if (road.cut_until_h != null) {
    s += `<br>寸断: 〜${Math.round(road.cut_until_h)}時間（${escapeHtml(road.cause)}${road.foot_ok ? '・徒歩可' : ''}）`;
  }
  return s;
}

/** Tooltip of a ship or mobile base station: its name and when it serves. */
export function towerTip(tower) {
  let s = `${escapeHtml(tower.name)}<br>${Math.round(tower.from_h)}時間後から`;
  if (tower.until_h != null) s += `〜${Math.round(tower.until_h)}時間`;
  return s;
}

/** Path options of a road: [cut now, the operations believe it cut]. */
export function roadStyle(cut, known) {
  if (!cut) return { color: PALETTE.border, dashArray: null, opacity: 0.9, weight: 3 };
  // A cut nobody has reported yet is dashed orange; a reported one, solid red.
  if (known) return { color: PALETTE.danger, dashArray: null, opacity: 0.95, weight: 3 };
  return { color: PALETTE.warning, dashArray: '6 6', opacity: 0.95, weight: 3 };
}

export function towerStyle(up) {
  return up
    ? { color: PALETTE.info, fillColor: PALETTE.info, fillOpacity: 0.7 }
    : { color: PALETTE.text3, fillColor: PALETTE.text3, fillOpacity: 0.25 };
}

// ---- legend ----

const LEGEND_ROWS = {
  comm: [
    ['primary', 'アプリ（直近にメッシュ交換）'],
    ['primaryDim', 'アプリ'],
    ['nav', '対応カーナビ（走行中・車中泊）'],
    ['info', '通信できる'],
    ['text2', '圏外'],
    ['text3', '電池切れ・携帯なし'],
    ['danger', '閉じ込め'],
  ],
  anpi: [
    ['safe', '家族に安否が届いた'],
    ['warning', 'まだ届いていない'],
    ['danger', '閉じ込め'],
  ],
  focus: [
    ['primary', '選んだ情報を知っている'],
    ['border', '知らない'],
    ['danger', '閉じ込め'],
  ],
};

export const VEHICLE_ROWS = [
  ['warning', '救助隊'],
  ['safe', '物資トラック'],
  ['info', '巡回・伝令'],
];

export function legendRows(mode) {
  return LEGEND_ROWS[mode] || LEGEND_ROWS.comm;
}

/** The title of the information mode's legend: the focused kind's label or message text. */
export function focusTitle(focus, info, status) {
  if (!focus) return '';
  if (focus.type === 'kind') {
    const k = info && info.msg_kinds ? info.msg_kinds.find((m) => m.id === focus.value) : null;
    return k ? k.label : String(focus.value);
  }
  const m = status && status.messages ? status.messages.find((x) => x.id === focus.value) : null;
  return m ? m.text : `情報 #${focus.value}`;
}

// ---- names of the offline base layer ----

const NAME_PAD = 3; // pixels kept free between two names

/** The zoom from which site names are shown; the campus is small enough to name its sites at once. */
const SITE_NAME_ZOOM = { noto: 14, shelter: 15 };

/**
 * The names to write on the map, largest settlements first: [{lat, lon, text,
 * minZoom, site}]. The biggest places appear at the first view, smaller ones a
 * zoom step or more later, so the first view is not a wall of text.
 */
export function placeNames(info) {
  const z0 = info.view.zoom;
  const siteZoom = SITE_NAME_ZOOM[info.id] ?? z0;
  // The towns a reader knows the region by, named where their offices stand,
  // come first; the districts follow a zoom step later.
  const towns = [];
  for (const s of info.sites) {
    const town = s.kind === 'hq' && /^(.+?[市町村])役[所場]/.exec(s.name);
    if (town) towns.push({ lat: s.lat, lon: s.lon, text: town[1], minZoom: z0, maxZoom: siteZoom - 0.01, site: false, town: true });
  }
  const later = towns.length > 1 ? 1 : 0;
  const settlements = [...info.settlements].sort((a, b) => b.pop - a.pop || a.name.localeCompare(b.name));
  const names = towns.length > 1 ? towns : [];
  for (const [rank, s] of settlements.entries()) {
    names.push({
      lat: s.lat,
      lon: s.lon,
      text: s.name,
      minZoom: z0 + later + (rank < 12 ? 0 : rank < 40 ? 1 : rank < 150 ? 2 : 3),
      site: false,
    });
  }
  for (const s of info.sites) {
    if (s.kind === 'fire') continue;
    names.push({ lat: s.lat, lon: s.lon, text: s.name, minZoom: siteZoom, site: true });
  }
  return names;
}

/**
 * Picks the names that fit: in order, each placed only when its box overlaps no
 * box placed before. `boxes` are [x, y, w, h]; returns the indices kept.
 */
export function fitNames(boxes) {
  const kept = [];
  const placed = [];
  boxes.forEach((b, i) => {
    if (!b) return;
    const [x, y, w, h] = b;
    for (const [px, py, pw, ph] of placed) {
      if (x < px + pw + NAME_PAD && px < x + w + NAME_PAD && y < py + ph + NAME_PAD && py < y + h + NAME_PAD) return;
    }
    placed.push(b);
    kept.push(i);
  });
  return kept;
}
