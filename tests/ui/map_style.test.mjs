// What the map draws: dot colours and order, sizes, site and road styles,
// the screen projection, and the decoding of the packed frame.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { decodeFrame } from '../../ui/js/bridge.js';
import {
  FLAG, PAINT_ORDER, bucketRadius, color, dotRadius, focusTitle, roadStyle, screenProjector, siteStyle, siteTip,
} from '../../ui/js/map_style.js';

const F = FLAG;

describe('dot colours', () => {
  test('per mode, by flags', () => {
    const cases = [
      // flags, comm, anpi, focus
      [F.phone | F.app | F.meshed, 'primary', 'warning', 'border'],
      [F.phone | F.app, 'primaryDim', 'warning', 'border'],
      [F.phone | F.online, 'info', 'warning', 'border'],
      [F.phone, 'text2', 'warning', 'border'],
      [0, 'text3', 'warning', 'border'],
      [F.nav | F.phone | F.app | F.meshed, 'nav', 'warning', 'border'],
      [F.anpi | F.focus, 'text3', 'safe', 'primary'],
      // Trapped and dead override every mode; death wins over being trapped.
      [F.trapped | F.phone | F.anpi | F.focus, 'danger', 'danger', 'danger'],
      [F.dead | F.trapped | F.phone, 'dead', 'dead', 'dead'],
    ];
    for (const [flags, comm, anpi, focus] of cases) {
      assert.deepEqual([color(flags, 'comm'), color(flags, 'anpi'), color(flags, 'focus')], [comm, anpi, focus], `flags ${flags}`);
    }
  });

  test('trapped people are painted last and larger, the dead first', () => {
    assert.equal(PAINT_ORDER[0], 'dead');
    assert.equal(PAINT_ORDER.at(-1), 'danger');
    // Every colour a person can get has a place in the order.
    for (let f = 0; f < 1 << 7; f++) for (const m of ['comm', 'anpi', 'focus']) {
      assert.ok(PAINT_ORDER.includes(color(f | (f & 1 ? F.meshed : 0), m)));
    }
    assert.equal(bucketRadius('danger', 2), 3.6);
    assert.equal(bucketRadius('primary', 2), 2);
  });

  test('dot radius by zoom', () => {
    const cases = [[10, 1.1], [13, 1.1], [15, 2], [17, 4], [21, 4.5]];
    for (const [z, want] of cases) assert.ok(Math.abs(dotRadius(z) - want) < 1e-12, `zoom ${z}`);
  });
});

describe('sites and roads', () => {
  const shelter = (st) => siteStyle('shelter', st);
  const st = (o) => ({ present: 0, short: false, need: false, starlink: false, known: true, ...o });

  test('a shelter grows with its people, within bounds, and shows its state', () => {
    assert.deepEqual([shelter(null).radius, shelter(null).fillColor], [6, '#9AA3AD']);
    assert.equal(shelter(st({ present: 400 })).radius, 15);
    assert.equal(shelter(st({ present: 10000 })).radius, 18);
    assert.equal(shelter(st({ present: 0 })).radius, 5);
    assert.equal(shelter(st({ short: true, need: true })).fillColor, '#FF3B30');
    assert.equal(shelter(st({ need: true })).fillColor, '#FF8A00');
    assert.equal(shelter(st({})).fillColor, '#34C759');
    const sl = shelter(st({ starlink: true }));
    assert.deepEqual([sl.color, sl.weight], ['#4DA3FF', 3]);
    assert.equal(shelter(st({ known: false })).dashArray, '3 3');
    assert.equal(shelter(st({})).dashArray, null);
  });

  test('a cut road: dashed orange while unknown, red once known, normal once open', () => {
    assert.deepEqual(roadStyle(true, false), { color: '#FF8A00', dashArray: '6 6', opacity: 0.95, weight: 3 });
    assert.deepEqual(roadStyle(true, true), { color: '#FF3B30', dashArray: null, opacity: 0.95, weight: 3 });
    assert.deepEqual(roadStyle(false, true), { color: '#3A4049', dashArray: null, opacity: 0.9, weight: 3 });
  });

  test('a shelter tooltip tells people, supplies and what headquarters knows', () => {
    const site = { name: 'A<b>', kind: 'shelter', designated: true, capacity: 300, peak_observed: 250, note: '記録より' };
    const status = { present: 120, peak: 140, water_days: 1.25, food_days: -1, known: false, starlink: false, internet: true, board: 3 };
    assert.equal(
      siteTip(site, status),
      '<b>A&lt;b&gt;</b><br>避難所（指定）<br>避難者 120人（最大 140 / 記録 250、収容 300）' +
        '<br>水 1.3日分 ・ 食料 -1.0日分<br>本部は未把握 ・ 固定回線<br>掲示板 3件<br><span class="muted">記録より</span>',
    );
    // Nobody there: no supply line; before any status only name and kind.
    assert.ok(!siteTip(site, { ...status, water_days: -1 }).includes('水 '));
    assert.equal(siteTip({ name: 'HQ', kind: 'hq', note: null }, null), '<b>HQ</b><br>災害対策本部');
  });

  test('the information legend names the focused kind or message', () => {
    const info = { msg_kinds: [{ id: 'fire', label: '火災' }] };
    const status = { messages: [{ id: 7, text: '橋が落ちた' }] };
    assert.equal(focusTitle({ type: 'kind', value: 'fire' }, info, status), '火災');
    assert.equal(focusTitle({ type: 'message', value: 7 }, info, status), '橋が落ちた');
    assert.equal(focusTitle({ type: 'message', value: 8 }, info, status), '情報 #8');
  });
});

describe('screen projection', () => {
  // Web Mercator at zoom z: 256·2^z pixels around the world.
  const world = 256 * 2 ** 14;
  const mercPx = (lat, lon) => ({
    x: ((lon + 180) / 360) * world,
    y: (1 - Math.log(Math.tan(Math.PI / 4 + (lat * Math.PI) / 360)) / Math.PI) / 2 * world,
  });
  const proj = { lat0: 37.4, lon0: 137.2, kx: 88500, ky: 111000 };

  test('two reference points place any person where the map would', () => {
    const p0 = mercPx(proj.lat0, proj.lon0);
    const p1 = mercPx(proj.lat0 + 0.1, proj.lon0 + 0.1);
    const toScreen = screenProjector(proj, p0, p1);
    for (const [x, y] of [[0, 0], [5000, -3000], [-20000, 25000]]) {
      const want = mercPx(proj.lat0 + y / proj.ky, proj.lon0 + x / proj.kx);
      const got = toScreen(x, y);
      assert.ok(Math.abs(got.x - want.x) < 1e-6 && Math.abs(got.y - want.y) < 1e-6, `${x},${y}`);
    }
  });
});

describe('frame decoding', () => {
  function packed(t, people, cut = 0) {
    const buf = new ArrayBuffer(8 + 12 * people.length);
    const v = new DataView(buf);
    v.setFloat32(0, t, true);
    v.setUint32(4, people.length, true);
    people.forEach(([x, y, f], i) => {
      v.setFloat32(8 + 12 * i, x, true);
      v.setFloat32(12 + 12 * i, y, true);
      v.setUint32(16 + 12 * i, f, true);
    });
    return buf.slice(0, buf.byteLength - cut);
  }

  test('clock, count, positions and flag words', () => {
    const f = decodeFrame(packed(90.5, [[1.5, -2, 65536 | 3], [-100, 250.25, 0xffffffff]]));
    assert.equal(f.t, 90.5);
    assert.equal(f.n, 2);
    assert.deepEqual([...f.xy], [1.5, -2, -100, 250.25]);
    assert.deepEqual([...f.flags], [65539, 0xffffffff]);
  });

  test('empty, short and cut buffers', () => {
    assert.equal(decodeFrame(null), null);
    assert.equal(decodeFrame(new ArrayBuffer(0)), null);
    assert.equal(decodeFrame(new ArrayBuffer(7)), null);
    assert.equal(decodeFrame(packed(0, [])).n, 0);
    // A buffer that ends inside the second person keeps only the first.
    assert.equal(decodeFrame(packed(0, [[1, 2, 3], [4, 5, 6]], 4)).n, 1);
  });
});
