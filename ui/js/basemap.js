// The offline base layer under everything else: land and sea from the shipped
// coast polygons, settlement and site names at the zooms where they fit, and a
// scale bar. It keeps the map readable when the online tiles cannot be reached,
// as in a planning room after a disaster.

import * as L from '/node_modules/leaflet/dist/leaflet-src.esm.js';
import { whenFontsFor } from './fonts.js';
import { clearedMapCanvas } from './map_canvas.js';
import { fitNames, placeNames } from './map_style.js';

const LAND = { fillColor: '#22272E', fillOpacity: 1, color: '#3A4756', weight: 1, opacity: 1, interactive: false };
const NAME_FONT = '"Noto Sans JP", sans-serif';
// A dark rim keeps a name readable over dots and roads.
const HALO = 'rgba(11, 13, 16, 0.9)';

export class BaseLayer {
  /** `map` the Leaflet map, `canvas` the names' canvas (placed in a pane above the dots). */
  constructor(map, canvas) {
    this.map = map;
    this.canvas = canvas;
    this.names = [];
    this.loadedFor = null;
    map.createPane('land').style.zIndex = 150; // below the tiles: online, the tiles draw over it
    this.landRenderer = L.canvas({ pane: 'land' });
    this.land = L.layerGroup().addTo(map);
    const pane = map.createPane('names');
    pane.style.zIndex = 460;
    pane.style.pointerEvents = 'none';
    canvas.classList.add('leaflet-zoom-hide');
    pane.appendChild(canvas);
    L.control.scale({ imperial: false, position: 'bottomright', maxWidth: 120 }).addTo(map);
  }

  /** Shows the base of run `info`: its names at once, its land when the file arrives. */
  async load(info) {
    this.names = placeNames(info, this.map.getZoom());
    const text = this.names.map((n) => n.text).join('');
    whenFontsFor(`700 11.5px ${NAME_FONT}`, text, () => this.draw());
    whenFontsFor(`10.5px ${NAME_FONT}`, text, () => this.draw());
    whenFontsFor(`700 14px ${NAME_FONT}`, text, () => this.draw());
    this.land.clearLayers();
    this.loadedFor = info.id;
    this.map.getContainer().classList.remove('inland');
    this.draw();
    let doc = null;
    try {
      const res = await fetch(`basemap/${encodeURIComponent(info.id)}.json`, { cache: 'force-cache' });
      if (res.ok) doc = await res.json();
    } catch {
      doc = null;
    }
    if (this.loadedFor !== info.id) return; // another run was loaded meanwhile
    if (!doc || !Array.isArray(doc.land) || doc.land.length === 0) {
      // A scenario without coast (the campus) lies wholly on land.
      this.map.getContainer().classList.add('inland');
      return;
    }
    L.polygon(doc.land, { ...LAND, renderer: this.landRenderer, pane: 'land' }).addTo(this.land);
  }

  /** Writes the names that fit at the current zoom. */
  draw() {
    const map = this.map;
    const { g, size } = clearedMapCanvas(map, this.canvas);
    const zoom = map.getZoom();
    const shown = this.names.filter((n) => zoom >= n.minZoom && !(zoom > n.maxZoom));
    const boxes = shown.map((n) => {
      const p = map.latLngToContainerPoint([n.lat, n.lon]);
      if (p.x < -100 || p.y < -20 || p.x > size.x + 100 || p.y > size.y + 20) return null;
      g.font = font(n);
      const tw = g.measureText(n.text).width;
      // A site's name sits under its marker; a settlement's is centred on it.
      const top = n.site ? p.y + 9 : p.y - 7;
      return [p.x - tw / 2, top, tw, n.site ? 13 : n.town ? 18 : 15];
    });
    g.textAlign = 'center';
    g.textBaseline = 'top';
    g.lineJoin = 'round';
    for (const i of fitNames(boxes)) {
      const n = shown[i];
      const [x, y, bw] = boxes[i];
      g.font = font(n);
      g.lineWidth = 3;
      g.strokeStyle = HALO;
      g.strokeText(n.text, x + bw / 2, y);
      g.fillStyle = n.site ? '#9AA3AD' : n.town ? '#F2F4F7' : '#D5DAE0';
      g.fillText(n.text, x + bw / 2, y);
    }
  }
}

function font(n) {
  if (n.town) return `700 14px ${NAME_FONT}`;
  return n.site ? `10.5px ${NAME_FONT}` : `700 11.5px ${NAME_FONT}`;
}
