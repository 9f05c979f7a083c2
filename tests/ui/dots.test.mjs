// The dot painter's arithmetic: which colour a person's flags pick, and the
// pixel blending that must give the palette's exact colour wherever a dot
// covers a pixel whole.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { bucketTable, colourKey, over, premultiplied, rgbaWord, unpremultiply } from '../../ui/js/dots.js';
import { MODES, PAINT_ORDER, PALETTE, color } from '../../ui/js/map_style.js';

describe('dot painter', () => {
  test('the colour table agrees with the map style for every flag word that matters', () => {
    // Bits 0-16 are all the frame uses; the role and movement bits must not change a dot's colour.
    for (const [mode] of MODES) {
      const lut = bucketTable(mode);
      for (let f = 0; f < 1 << 17; f++) {
        const want = PAINT_ORDER.indexOf(color(f, mode));
        if (lut[colourKey(f)] !== want) assert.fail(`mode ${mode}, flags ${f}: ${lut[colourKey(f)]} not ${want}`);
      }
    }
  });

  test('blending', () => {
    const primary = premultiplied(PALETTE.primary);
    const dead = premultiplied(PALETTE.dead);
    const cases = [
      // name, destination, source table, coverage, the pixel as the canvas gets it
      ['full cover on nothing', 0, primary, 255, rgbaWord(PALETTE.primary)],
      ['full cover over another colour', dead[255], primary, 255, rgbaWord(PALETTE.primary)],
      ['partial cover on nothing keeps the colour', 0, primary, 128, (rgbaWord(PALETTE.primary) & 0xffffff) | (128 << 24)],
      ['one colour twice keeps it', primary[128], primary, 128, null],
    ];
    for (const [name, dst, src, a, want] of cases) {
      const got = unpremultiply(over(dst, src[a], a));
      if (want !== null) assert.equal(got >>> 0, want >>> 0, name);
      else {
        // Coverage adds up; the colour stays within rounding of the palette's.
        assert.ok(got >>> 24 > 128, name);
        for (const shift of [0, 8, 16]) {
          const diff = Math.abs(((got >>> shift) & 255) - ((rgbaWord(PALETTE.primary) >>> shift) & 255));
          assert.ok(diff <= 2, `${name}: channel at ${shift} off by ${diff}`);
        }
      }
    }
  });

  test('half cover over an opaque colour lands half way', () => {
    const src = premultiplied('#FFFFFF');
    const got = unpremultiply(over(rgbaWord('#000000'), src[128], 128));
    assert.equal(got >>> 24, 255);
    for (const shift of [0, 8, 16]) assert.ok(Math.abs(((got >>> shift) & 255) - 128) <= 1);
  });
});
