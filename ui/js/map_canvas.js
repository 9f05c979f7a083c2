// A canvas laid over the whole map: sized to the map in device pixels, kept on
// the container while the map pane is dragged, and cleared for a new drawing.

import * as L from '/node_modules/leaflet/dist/leaflet-src.esm.js';

/** Readies `canvas` over `map`; returns its context (drawing in CSS pixels), the map's size and the pixel ratio. */
export function clearedMapCanvas(map, canvas) {
  const size = map.getSize();
  const ratio = window.devicePixelRatio || 1;
  const w = Math.round(size.x * ratio);
  const h = Math.round(size.y * ratio);
  if (canvas.width !== w || canvas.height !== h) {
    canvas.width = w;
    canvas.height = h;
  }
  canvas.style.width = `${size.x}px`;
  canvas.style.height = `${size.y}px`;
  // The pane moves with the map while it is dragged; keep the canvas on the container.
  L.DomUtil.setPosition(canvas, map.containerPointToLayerPoint([0, 0]));
  const g = canvas.getContext('2d');
  g.setTransform(ratio, 0, 0, ratio, 0, 0);
  g.clearRect(0, 0, size.x, size.y);
  return { g, size, ratio };
}
