// Canvas text and the page's web fonts. A web font is split into many small
// files by the characters they hold, and the browser fetches one only when a
// page element needs it; text drawn on a canvas does not ask, and is drawn in a
// system font (empty boxes for kanji on a machine without a Japanese font).

const asked = new Set();

/**
 * Calls `redraw` once the faces that draw `text` in `font` have arrived, when
 * they have not yet; does nothing when they are there already.
 */
export function whenFontsFor(font, text, redraw) {
  if (typeof document === 'undefined' || !document.fonts || !text) return;
  if (document.fonts.check(font, text)) return;
  const key = font + '\u0000' + text;
  if (asked.has(key)) return;
  asked.add(key);
  document.fonts.load(font, text).then(redraw, () => {});
}
