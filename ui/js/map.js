// The map in the middle: the pale national map on a dark ground, the scenario's
// roads, sites and base stations as vector layers, and every person of the last
// frame as a coloured dot on a canvas of its own.

import * as L from '/node_modules/leaflet/dist/leaflet-src.esm.js';
import { BaseLayer } from './basemap.js';
import { DotPainter } from './dots.js';
import { clearedMapCanvas } from './map_canvas.js';
import {
  MODES, PALETTE, VEHICLE_ROWS, color, dotRadius, focusTitle, legendRows, mercator, roadStyle, roadTip, siteStyle,
  siteTip, towerStyle, towerTip,
} from './map_style.js';

const TILE_URL = 'https://cyberjapandata.gsi.go.jp/xyz/pale/{z}/{x}/{y}.png';
const TILE_TERMS = 'https://maps.gsi.go.jp/development/ichiran.html';
// Offline, a tile that fails shows nothing instead of a broken-image frame.
const NO_TILE = 'data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7';
const MARGIN = 10; // people this far outside the canvas are still drawn, so dots do not pop at the edge
// From this zoom a site is drawn over the crowd in it: close up, the crowd would hide it.
const SITES_ON_TOP_ZOOM = 16;

export class MapView {
  /** `el` the map element, `canvas` the dot canvas, `modesEl` and `legendEl` the two overlays. */
  constructor(el, canvas, modesEl, legendEl) {
    this.el = el;
    this.canvas = canvas;
    this.modesEl = modesEl;
    this.legendEl = legendEl;
    this.info = null;
    this.frame = null;
    this.lastStatus = null;
    this.mode = 'comm';
    this.focus = null;
    this.towersOn = false;
    this.siteMarkers = [];
    this.roadLines = [];
    this.towerMarkers = [];
    this.coverCircles = [];
    this.onSiteClick = () => {};
    // On a low window the legend would cover much of the map: it starts folded there.
    this.legendOpen = window.innerHeight >= 800;
    this.legendChosen = false; // once the user folds or opens it, the window's size no longer does
    window.addEventListener('resize', () => {
      const open = window.innerHeight >= 800;
      if (this.legendChosen || open === this.legendOpen) return;
      this.legendOpen = open;
      this.drawLegend();
    });
    // Last style key applied per item, so a status that changes nothing redraws nothing.
    this.styled = { sites: [], roads: [], towers: [] };
    this.dots = new DotPainter();

    const map = L.map(el, {
      zoomControl: false,
      attributionControl: true,
      preferCanvas: true,
      zoomSnap: 0.25,
      zoomDelta: 0.5,
      center: [37.4, 137.1],
      zoom: 9,
    });
    this.map = map;
    map.attributionControl.setPrefix('<a href="https://leafletjs.com">Leaflet</a>');
    L.control.zoom({ position: 'bottomright', zoomInTitle: '拡大', zoomOutTitle: '縮小' }).addTo(map);
    L.tileLayer(TILE_URL, {
      attribution: `<a href="${TILE_TERMS}" target="_blank" rel="noopener">地理院タイル</a>`,
      maxNativeZoom: 18,
      maxZoom: 21,
      errorTileUrl: NO_TILE,
      crossOrigin: false,
    }).addTo(map);

    this.base = new BaseLayer(map, document.createElement('canvas'));
    this.coverLayer = L.layerGroup().addTo(map);
    this.roadLayer = L.layerGroup().addTo(map);
    // Sites have a pane of their own, so that close up it can be lifted over the dots.
    this.sitePane = map.createPane('sites');
    this.sitePane.style.zIndex = 440;
    this.siteRenderer = L.canvas({ pane: 'sites' });
    this.siteLayer = L.layerGroup().addTo(map);
    // Marks where a clicked event or message happened.
    this.pin = L.marker([0, 0], {
      icon: L.divIcon({ className: 'place-pin', html: '<span></span>', iconSize: [22, 30], iconAnchor: [11, 30] }),
      interactive: false,
      keyboard: false,
    });
    this.towerLayer = L.layerGroup();

    // The dots live in a pane between the vector layers and the tooltips, so a
    // tooltip is never covered by the crowd it describes.
    const pane = map.createPane('agents');
    pane.style.zIndex = 450;
    pane.style.pointerEvents = 'none';
    // Hidden while a zoom animates: the dots are redrawn for the new zoom when it ends.
    canvas.classList.add('leaflet-zoom-hide');
    pane.appendChild(canvas);

    map.on('tooltipopen', (e) => {
      const tip = e.tooltip.getElement();
      if (tip) legendEl.classList.toggle('behind', overlaps(tip, legendEl));
    });
    map.on('tooltipclose', () => legendEl.classList.remove('behind'));

    const redraw = () => this.draw();
    map.on('move zoom resize viewreset zoomend moveend', redraw);
    map.on('move zoom resize viewreset zoomend moveend', () => this.base.draw());
    map.on('zoomend', () => this.liftSites());
    new ResizeObserver(() => {
      map.invalidateSize({ pan: false });
      this.draw();
    }).observe(el);

    this.drawModes();
  }

  showTowers(on) {
    this.towersOn = on;
    if (on) this.towerLayer.addTo(this.map);
    else this.towerLayer.remove();
  }

  setMode(mode) {
    this.mode = mode;
    this.drawModes();
    this.draw();
  }

  /** The focus the information mode's legend names (the page keeps the authoritative copy). */
  setFocus(focus) {
    this.focus = focus;
    this.drawModes();
  }

  /** Builds every vector layer for a new run and shows its region. */
  load(info) {
    this.info = info;
    this.frame = null;
    this.lastStatus = null;
    const map = this.map;
    map.setMaxZoom(Math.max(info.view.max_zoom ?? 18, 18) + 1);
    this.pin.remove();
    this.fitRegion(info);
    this.base.load(info);
    for (const layer of [this.coverLayer, this.roadLayer, this.siteLayer, this.towerLayer]) layer.clearLayers();
    this.styled = { sites: [], roads: [], towers: [] };

    this.roadLines = info.roads.map((r) => {
      const path = r.geom && r.geom.length >= 2 ? r.geom : [r.a, r.b];
      return L.polyline(path, { color: PALETTE.border, weight: 2.5, opacity: 0.9, interactive: true })
        .bindTooltip(roadTip(r), { sticky: true, className: 'tip' })
        .addTo(this.roadLayer);
    });

    this.towerMarkers = [];
    this.coverCircles = [];
    info.towers.forEach((t, i) => {
      const base = { color: PALETTE.info, fillColor: PALETTE.info, fillOpacity: 0.6 };
      if (t.temporary) {
        this.towerMarkers.push(
          L.circleMarker([t.lat, t.lon], { ...base, radius: 6, weight: 2, interactive: true })
            .bindTooltip(towerTip(t), { className: 'tip' })
            .addTo(this.coverLayer),
        );
        // Shown only while the station is up (see update).
        this.coverCircles[i] = L.circle([t.lat, t.lon], {
          radius: t.radius,
          color: PALETTE.info,
          weight: 1,
          dashArray: '4 4',
          fillOpacity: 0.04,
          interactive: false,
        });
      } else {
        this.towerMarkers.push(
          L.circleMarker([t.lat, t.lon], { ...base, radius: 2.5, stroke: false, interactive: false }).addTo(
            this.towerLayer,
          ),
        );
      }
    });

    this.siteMarkers = info.sites.map((s, i) =>
      L.circleMarker([s.lat, s.lon], { ...siteStyle(s.kind, null), pane: 'sites', renderer: this.siteRenderer })
        // Above the marker: a shelter's tooltip is wide, and beside it would run off a narrow map.
        .bindTooltip(() => siteTip(s, this.lastStatus ? this.lastStatus.sites[i] : null), {
          className: 'tip',
          direction: 'top',
          offset: [0, -8],
        })
        .on('click', () => this.onSiteClick(i))
        .addTo(this.siteLayer),
    );
    this.liftSites();
    this.drawModes();
    this.draw();
  }

  /**
   * The scenario's first view: its own centre and zoom, zoomed out as far as
   * needed for everything it holds to fit a small window.
   */
  fitRegion(info) {
    const map = this.map;
    map.setView(info.view.center, info.view.zoom, { animate: false });
    // The settlements are the region; a far headquarters or depot need not be in view.
    const points = info.settlements.map((p) => [p.lat, p.lon]);
    if (points.length < 2) return;
    const bounds = L.latLngBounds(points);
    // The margin leaves room for the coast beyond the outermost settlements.
    const fits = map.getBoundsZoom(bounds, false, L.point(64, 64));
    if (fits < info.view.zoom) map.setView(bounds.getCenter(), fits, { animate: false });
  }

  liftSites() {
    this.sitePane.style.zIndex = this.map.getZoom() >= SITES_ON_TOP_ZOOM ? 455 : 440;
  }

  /** Restyles sites, roads and base stations from a status. */
  update(status) {
    this.lastStatus = status;
    const info = this.info;
    if (!info) return;
    restyle(this.siteMarkers, this.styled.sites, (i) => {
      const st = status.sites[i];
      return st ? siteStyle(info.sites[i].kind, st) : null;
    });
    restyle(this.roadLines, this.styled.roads, (i) => {
      const r = status.roads[i];
      return r ? roadStyle(r[0], r[1]) : null;
    });
    this.towerMarkers.forEach((m, i) => {
      const up = status.towers_up[i];
      if (up === undefined) return;
      const key = up ? 1 : 0;
      if (this.styled.towers[i] === key) return;
      this.styled.towers[i] = key;
      m.setStyle(towerStyle(up));
      const cover = this.coverCircles[i];
      if (cover) {
        if (up) cover.addTo(this.coverLayer);
        else cover.remove();
      }
    });
    // The information mode's title may name a message of this status.
    if (this.mode === 'focus' && this.focus && this.focus.type === 'message') this.drawLegend();
  }

  setFrame(frame) {
    this.frame = frame;
    this.draw();
  }

  /** Animates the map to a point; with `pin`, marks it until the next one. */
  flyTo(lat, lon, { pin = false } = {}) {
    if (!Number.isFinite(lat) || !Number.isFinite(lon)) return;
    const least = this.info && this.info.id === 'noto' ? 13 : 17;
    if (pin) this.pin.setLatLng([lat, lon]).addTo(this.map);
    this.map.flyTo([lat, lon], Math.max(this.map.getZoom(), least), { duration: 0.6 });
  }

  color(flags) {
    return PALETTE[color(flags, this.mode)];
  }

  /** Paints the dots of the last frame. */
  draw() {
    const map = this.map;
    const { g, size, ratio } = clearedMapCanvas(map, this.canvas);
    const frame = this.frame;
    const info = this.info;
    if (!frame || !info) return;

    const { lat0, lon0, kx } = info.projection;
    const p0 = map.latLngToContainerPoint([lat0, lon0]);
    const p1 = map.latLngToContainerPoint([lat0 + 0.1, lon0 + 0.1]);
    const m0 = mercator(lat0);
    const ax = (p1.x - p0.x) / 0.1 / kx;
    const by = (p1.y - p0.y) / (mercator(lat0 + 0.1) - m0);
    const r = dotRadius(map.getZoom());
    const lo = -MARGIN;
    const hiX = size.x + MARGIN;
    const hiY = size.y + MARGIN;

    this.dots.paint(g, frame, {
      width: size.x, height: size.y, ratio, lo, hiX, hiY, p0, ax, by, m0, r, mode: this.mode, projection: info.projection,
    });
  }

  /** The mode chips, the base-station toggle and the legend. */
  drawModes() {
    const chips = MODES.map(([id, text]) => chip(text, id === this.mode, () => this.setMode(id)));
    chips.push(chip('基地局', this.towersOn, () => {
      this.showTowers(!this.towersOn);
      this.drawModes();
    }));
    chips[chips.length - 1].classList.add('towers');
    this.modesEl.replaceChildren(...chips);
    this.drawLegend();
  }

  drawLegend() {
    const toggle = document.createElement('button');
    toggle.type = 'button';
    toggle.className = 'legend-toggle';
    toggle.setAttribute('aria-expanded', String(this.legendOpen));
    toggle.textContent = '凡例';
    toggle.addEventListener('click', () => {
      this.legendOpen = !this.legendOpen;
      this.legendChosen = true;
      this.drawLegend();
      this.legendEl.querySelector('.legend-toggle').focus();
    });
    const parts = [toggle];
    this.legendEl.classList.toggle('folded', !this.legendOpen);
    if (!this.legendOpen) {
      this.legendEl.replaceChildren(...parts);
      this.legendEl.dataset.mode = this.mode;
      return;
    }
    if (this.mode === 'focus') {
      const title = document.createElement('div');
      title.className = 'legend-title';
      title.textContent = focusTitle(this.focus, this.info, this.lastStatus);
      parts.push(title);
    }
    for (const [name, text] of legendRows(this.mode)) parts.push(legendRow(name, text, 'dot'));
    for (const [name, text] of VEHICLE_ROWS) parts.push(legendRow(name, text, 'square'));
    this.legendEl.replaceChildren(...parts);
    this.legendEl.dataset.mode = this.mode;
  }
}

function restyle(layers, applied, styleOf) {
  for (let i = 0; i < layers.length; i++) {
    const style = styleOf(i);
    if (!style) continue;
    const key = JSON.stringify(style);
    if (applied[i] === key) continue;
    applied[i] = key;
    layers[i].setStyle(style);
    if (style.radius !== undefined && layers[i].setRadius) layers[i].setRadius(style.radius);
  }
}

function overlaps(a, b) {
  const r = a.getBoundingClientRect();
  const q = b.getBoundingClientRect();
  return r.left < q.right && q.left < r.right && r.top < q.bottom && q.top < r.bottom;
}

function chip(text, selected, onClick) {
  const b = document.createElement('button');
  b.type = 'button';
  b.className = 'chip small' + (selected ? ' selected' : '');
  b.textContent = text;
  b.addEventListener('click', onClick);
  return b;
}

function legendRow(name, text, shape) {
  const row = document.createElement('div');
  row.className = 'legend-row';
  const sw = document.createElement('span');
  sw.className = `swatch ${shape}`;
  sw.style.background = PALETTE[name];
  const label = document.createElement('span');
  label.textContent = text;
  row.append(sw, label);
  return row;
}
