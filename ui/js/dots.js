// Paints the crowd of one frame: a dot per person, coloured and sized by the map's
// style, in its paint order, then the responders' squares on top. A canvas call per
// person costs far too much for 130,000 people, so each dot is stamped from a
// sprite pre-rendered by the canvas itself (per shape, size and quarter-pixel
// offset) into a pixel buffer that is handed to the canvas once per draw.

import { FLAG, PAINT_ORDER, PALETTE, bucketRadius, color, vehicleColor, vehicleHalf } from './map_style.js';

/** Sub-pixel positions per axis at which a dot's sprite is pre-rendered. */
export const STEPS = 4;
const SKIP = 255; // bucket of a person not painted as a dot
const VEHICLE = 254; // bucket of a responder, painted as a square afterwards

/** The nine flag bits that decide a dot's colour, packed into 0..511. */
export function colourKey(f) {
  return (f & 127) | ((f >>> 8) & 384);
}

function flagsOfKey(key) {
  return (key & 127) | ((key & 384) << 8);
}

const lutCache = new Map();

/** Per colour key, the index in the paint order of a dot's colour in `mode`. */
export function bucketTable(mode) {
  let lut = lutCache.get(mode);
  if (!lut) {
    lut = new Uint8Array(512);
    for (let key = 0; key < 512; key++) lut[key] = PAINT_ORDER.indexOf(color(flagsOfKey(key), mode));
    lutCache.set(mode, lut);
  }
  return lut;
}

/** '#RRGGBB' as one little-endian RGBA word at full alpha. */
export function rgbaWord(hex) {
  const v = parseInt(hex.slice(1), 16);
  return ((255 << 24) | ((v & 255) << 16) | (v & 0xff00) | (v >>> 16)) >>> 0;
}

/** Per coverage 0..255, the colour `hex` premultiplied by that coverage. */
export function premultiplied(hex) {
  const v = parseInt(hex.slice(1), 16);
  const r = v >>> 16;
  const g = (v >>> 8) & 255;
  const b = v & 255;
  const out = new Uint32Array(256);
  for (let a = 0; a < 256; a++) {
    const m = (c) => Math.round((c * a) / 255);
    out[a] = ((a << 24) | (m(b) << 16) | (m(g) << 8) | m(r)) >>> 0;
  }
  return out;
}

/** Lays dot `src` (premultiplied RGBA word) over `dst` with coverage `a` (0..255). */
export function over(dst, src, a) {
  if (a === 255 || dst === 0) return src;
  const inv = 256 - a;
  return (((((dst & 0xff00ff) * inv) >>> 8) & 0xff00ff) | ((((dst >>> 8) & 0xff00ff) * inv) & 0xff00ff00)) + src >>> 0;
}

/** A premultiplied RGBA word as the canvas's unpremultiplied one. */
export function unpremultiply(p) {
  const a = p >>> 24;
  if (a === 255 || a === 0) return p;
  const u = (c) => Math.min(255, Math.round((c * 255) / a));
  return ((a << 24) | (u((p >>> 16) & 255) << 16) | (u((p >>> 8) & 255) << 8) | u(p & 255)) >>> 0;
}

/**
 * The coverage of one dot at each quarter-pixel offset, drawn by the canvas with
 * the very calls a dot would be drawn with: below 2 CSS pixels a square (it looks
 * the same as a disc and is what the map always drew there), else a disc.
 */
function renderSprite(radCss, ratio) {
  const rad = radCss * ratio;
  const c = Math.ceil(rad) + 1;
  const size = 2 * c + 2;
  const canvas = document.createElement('canvas');
  canvas.width = size * STEPS;
  canvas.height = size * STEPS;
  const g = canvas.getContext('2d', { willReadFrequently: true });
  g.fillStyle = '#fff';
  for (let qy = 0; qy < STEPS; qy++) {
    for (let qx = 0; qx < STEPS; qx++) {
      const cx = qx * size + c + qx / STEPS;
      const cy = qy * size + c + qy / STEPS;
      if (radCss < 2) {
        g.fillRect(cx - rad, cy - rad, rad * 2, rad * 2);
      } else {
        g.beginPath();
        g.arc(cx, cy, rad, 0, 2 * Math.PI);
        g.fill();
      }
    }
  }
  const data = g.getImageData(0, 0, canvas.width, canvas.height).data;
  const variants = [];
  for (let qy = 0; qy < STEPS; qy++) {
    for (let qx = 0; qx < STEPS; qx++) {
      const xs = [];
      const ys = [];
      const as = [];
      for (let y = 0; y < size; y++) {
        for (let x = 0; x < size; x++) {
          const a = data[((qy * size + y) * canvas.width + qx * size + x) * 4 + 3];
          if (!a) continue;
          xs.push(x);
          ys.push(y);
          as.push(a);
        }
      }
      variants.push({ xs: Int16Array.from(xs), ys: Int16Array.from(ys), as: Uint8Array.from(as), offs: null });
    }
  }
  return { c, size, variants, width: -1 };
}

/** Per variant, each covered pixel's offset in a buffer `width` pixels wide. */
function placeSprite(sprite, width) {
  if (sprite.width === width) return;
  for (const v of sprite.variants) {
    v.offs = new Int32Array(v.xs.length);
    for (let k = 0; k < v.xs.length; k++) v.offs[k] = v.ys[k] * width + v.xs[k];
  }
  sprite.width = width;
}

export class DotPainter {
  constructor() {
    this.sprites = new Map(); // "radius ratio" -> sprite
    this.colours = PAINT_ORDER.map((name) => premultiplied(PALETTE[name]));
    this.n = 0;
    this.width = 0;
    this.height = 0;
    this.image = null;
    this.pix = null;
    this.projKey = '';
  }

  sprite(radCss, ratio) {
    const key = `${radCss} ${ratio}`;
    let s = this.sprites.get(key);
    if (!s) {
      // Sizes change only with the zoom: a handful of entries is all this ever holds.
      if (this.sprites.size > 64) this.sprites.clear();
      s = renderSprite(radCss, ratio);
      this.sprites.set(key, s);
    }
    placeSprite(s, this.width);
    return s;
  }

  /** Per-person arrays, kept between draws; the Mercator cache survives as long as the projection does. */
  ensure(n, projection) {
    const key = `${projection.lat0} ${projection.ky}`;
    if (n === this.n && key === this.projKey) return;
    this.n = n;
    this.projKey = key;
    this.ys = new Float32Array(n).fill(NaN);
    this.merc = new Float64Array(n);
    this.sx = new Float32Array(n);
    this.sy = new Float32Array(n);
    this.bucket = new Uint8Array(n);
    this.order = new Uint32Array(n);
  }

  ensureBuffer(g, width, height) {
    if (this.width === width && this.height === height && this.image) return;
    this.width = width;
    this.height = height;
    this.image = g.createImageData(width, height);
    this.out = new Uint32Array(this.image.data.buffer);
    this.pix = new Uint32Array(width * height);
  }

  /**
   * Paints `frame` on context `g` (already cleared). `view` gives the canvas in
   * CSS pixels (`width`, `height`, `ratio`), the visible band with its margin
   * (`lo`, `hiX`, `hiY`), the projection fitted by the map (`p0`, `ax`, `by`, `m0`),
   * the run's `projection`, the dot radius `r` and the colour `mode`.
   */
  paint(g, frame, view) {
    const { n, xy, flags } = frame;
    const { ratio, lo, hiX, hiY, p0, ax, by, m0, r, mode, projection } = view;
    this.ensure(n, projection);
    this.ensureBuffer(g, Math.round(view.width * ratio), Math.round(view.height * ratio));
    const { ys, merc, sx, sy, bucket } = this;
    const { lat0, ky } = projection;
    const lut = bucketTable(mode);
    const k = Math.PI / 360;
    const counts = new Uint32Array(PAINT_ORDER.length);
    let vehicles = 0;
    for (let i = 0; i < n; i++) {
      const f = flags[i];
      bucket[i] = SKIP;
      if (f & FLAG.offmap) continue;
      const x = p0.x + xy[2 * i] * ax;
      if (x < lo || x > hiX) continue;
      // Most people stay put between frames: their Mercator ordinate is kept.
      const yy = xy[2 * i + 1];
      if (yy !== ys[i]) {
        ys[i] = yy;
        merc[i] = Math.log(Math.tan(Math.PI / 4 + (lat0 + yy / ky) * k));
      }
      const y = p0.y + (merc[i] - m0) * by;
      if (y < lo || y > hiY) continue;
      sx[i] = x;
      sy[i] = y;
      if (((f >>> 8) & 15) >= 3) {
        bucket[i] = VEHICLE;
        vehicles++;
        continue;
      }
      const b = lut[colourKey(f)];
      bucket[i] = b;
      counts[b]++;
    }

    // Stable counting sort: each colour's people in their frame order.
    const starts = new Uint32Array(PAINT_ORDER.length + 1);
    for (let b = 0; b < PAINT_ORDER.length; b++) starts[b + 1] = starts[b] + counts[b];
    const order = this.order;
    const fill = starts.slice(0, PAINT_ORDER.length);
    for (let i = 0; i < n; i++) {
      const b = bucket[i];
      if (b < PAINT_ORDER.length) order[fill[b]++] = i;
    }

    const pix = this.pix;
    pix.fill(0);
    for (let b = 0; b < PAINT_ORDER.length; b++) {
      if (starts[b] === starts[b + 1]) continue;
      const sprite = this.sprite(bucketRadius(PAINT_ORDER[b], r), ratio);
      this.stamp(order, starts[b], starts[b + 1], sprite, this.colours[b], ratio);
    }
    const out = this.out;
    for (let p = 0; p < pix.length; p++) {
      const v = pix[p];
      out[p] = v === 0 || v >>> 24 === 255 ? v : unpremultiply(v);
    }
    g.putImageData(this.image, 0, 0);
    if (vehicles) this.paintVehicles(g, frame, r, ratio);
  }

  stamp(order, from, to, sprite, srcP, ratio) {
    const { pix, width: W, height: H, sx, sy } = this;
    const { c, size, variants } = sprite;
    const full = srcP[255];
    const scale = ratio * STEPS;
    for (let j = from; j < to; j++) {
      const i = order[j];
      const qx = Math.round(sx[i] * scale);
      const qy = Math.round(sy[i] * scale);
      const ox = (qx >> 2) - c;
      const oy = (qy >> 2) - c;
      const v = variants[(qy & 3) * STEPS + (qx & 3)];
      const as = v.as;
      const len = as.length;
      if (ox >= 0 && oy >= 0 && ox + size <= W && oy + size <= H) {
        const base = oy * W + ox;
        const offs = v.offs;
        for (let k = 0; k < len; k++) {
          const a = as[k];
          const at = base + offs[k];
          if (a === 255) {
            pix[at] = full;
            continue;
          }
          const d = pix[at];
          if (d === 0) {
            pix[at] = srcP[a];
            continue;
          }
          const inv = 256 - a;
          pix[at] = ((((d & 0xff00ff) * inv) >>> 8) & 0xff00ff | (((d >>> 8) & 0xff00ff) * inv) & 0xff00ff00) + srcP[a];
        }
      } else {
        // At the canvas's edge: only the pixels on it.
        const { xs, ys } = v;
        for (let k = 0; k < len; k++) {
          const x = ox + xs[k];
          const y = oy + ys[k];
          if (x < 0 || y < 0 || x >= W || y >= H) continue;
          const at = y * W + x;
          pix[at] = over(pix[at], srcP[as[k]], as[k]);
        }
      }
    }
  }

  paintVehicles(g, frame, r, ratio) {
    const { bucket, sx, sy } = this;
    const flags = frame.flags;
    const half = vehicleHalf(r);
    g.setTransform(ratio, 0, 0, ratio, 0, 0);
    g.lineWidth = 1;
    g.strokeStyle = '#0B0D10';
    for (let i = 0; i < frame.n; i++) {
      if (bucket[i] !== VEHICLE) continue;
      g.fillStyle = PALETTE[vehicleColor((flags[i] >>> 8) & 15)];
      g.fillRect(sx[i] - half, sy[i] - half, half * 2, half * 2);
      g.strokeRect(sx[i] - half, sy[i] - half, half * 2, half * 2);
    }
  }
}
