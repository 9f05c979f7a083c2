#!/usr/bin/env python3
"""Draws a scenario file into a PNG for checking the data by eye.

Usage:
  python3 tools/draw_scenario.py data/noto.json --households data/noto_households.csv \
      --out /tmp/noto.png [--land tools/scenariogen/geo/noto_land.pbm] [--width 1600]
      [--bbox S,N,W,E]

The map is equirectangular with longitudes scaled by cos(latitude of the map
centre), so shapes keep their proportions at the scenario's latitude. Drawn,
back to front: the land mask (when given), settlement areas, homes from the
household file, roads (cut roads in red), exits, base stations given by
position, and the sites coloured by kind. Standard library only.
"""

import argparse
import json
import math
import re
import struct
import zlib

WHITE = (255, 255, 255)
SEA = (196, 218, 236)
LAND = (240, 236, 224)
ROAD = (120, 120, 120)
ROAD_CUT = (215, 30, 30)
HOME = (150, 85, 35)
SETTLEMENT = (150, 110, 70)
EXIT = (0, 0, 0)
TOWER = (60, 60, 60)
MOBILE = (230, 120, 0)

SITE_COLOURS = {
    "shelter": (20, 150, 60),
    "hq": (130, 40, 170),
    "fire": (235, 90, 20),
    "hospital": (230, 80, 150),
    "building": (40, 90, 200),
    "open": (120, 200, 110),
    "depot": (130, 80, 30),
    "signal_spot": (0, 180, 200),
    "high_ground": (140, 140, 40),
}


class Canvas:
    """An RGB raster with a LatLon mapping."""

    def __init__(self, bounds, width):
        south, north, west, east = bounds
        self.kx = math.cos(math.radians((south + north) / 2.0))
        self.west, self.north = west, north
        span_x = (east - west) * self.kx
        span_y = north - south
        self.scale = (width - 1) / span_x  # pixels per degree of latitude
        self.w = width
        self.h = max(1, int(math.ceil(span_y * self.scale)) + 1)
        self.px = bytearray(WHITE * (self.w * self.h))

    def to_px(self, lat, lon):
        return ((lon - self.west) * self.kx * self.scale, (self.north - lat) * self.scale)

    def to_latlon(self, x, y):
        return (self.north - y / self.scale, self.west + x / (self.kx * self.scale))

    def metres_to_px(self, m):
        return m / 110574.0 * self.scale

    def set(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            i = (y * self.w + x) * 3
            self.px[i:i + 3] = bytes(c)

    def dot(self, x, y, r, c):
        """A filled disc of radius r pixels around (x, y)."""
        cx, cy = int(round(x)), int(round(y))
        ri = int(math.ceil(r))
        for dy in range(-ri, ri + 1):
            for dx in range(-ri, ri + 1):
                if dx * dx + dy * dy <= r * r + 0.25:
                    self.set(cx + dx, cy + dy, c)

    def ring(self, x, y, r, c):
        n = max(12, int(r * 6))
        pts = [(x + r * math.cos(2 * math.pi * k / n), y + r * math.sin(2 * math.pi * k / n)) for k in range(n + 1)]
        self.polyline(pts, c)

    def rect(self, x, y, hw, hh, c):
        """A filled rectangle centred on (x, y), half sizes in pixels (at least one pixel)."""
        x0, x1 = int(round(x - hw)), int(round(x + hw))
        y0, y1 = int(round(y - hh)), int(round(y + hh))
        for yy in range(y0, y1 + 1):
            for xx in range(x0, x1 + 1):
                self.set(xx, yy, c)

    def line(self, a, b, c, thick=0):
        x0, y0 = int(round(a[0])), int(round(a[1]))
        x1, y1 = int(round(b[0])), int(round(b[1]))
        dx, dy = abs(x1 - x0), -abs(y1 - y0)
        sx = 1 if x0 < x1 else -1
        sy = 1 if y0 < y1 else -1
        err = dx + dy
        while True:
            if thick:
                for oy in range(-thick, thick + 1):
                    for ox in range(-thick, thick + 1):
                        self.set(x0 + ox, y0 + oy, c)
            else:
                self.set(x0, y0, c)
            if x0 == x1 and y0 == y1:
                return
            e2 = 2 * err
            if e2 >= dy:
                err += dy
                x0 += sx
            if e2 <= dx:
                err += dx
                y0 += sy

    def polyline(self, pts, c, thick=0):
        for i in range(len(pts) - 1):
            self.line(pts[i], pts[i + 1], c, thick)

    def png(self):
        raw = bytearray()
        stride = self.w * 3
        for y in range(self.h):
            raw.append(0)
            raw += self.px[y * stride:(y + 1) * stride]

        def chunk(tag, data):
            body = tag + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

        ihdr = struct.pack(">IIBBBBB", self.w, self.h, 8, 2, 0, 0, 0)
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr)
                + chunk(b"IDAT", zlib.compress(bytes(raw), 6)) + chunk(b"IEND", b""))


class Mask:
    """A plain PBM land mask whose comment gives 'lon W..E' and 'lat N..S' of its gridlines."""

    def __init__(self, path):
        with open(path, encoding="ascii") as f:
            text = f.read()
        lines = text.split("\n")
        comments = " ".join(ln for ln in lines if ln.startswith("#"))
        body = " ".join(ln for ln in lines if not ln.startswith("#")).split()
        if body[0] != "P1":
            raise SystemExit("%s: not a plain PBM (P1) file" % path)
        self.cols, self.rows = int(body[1]), int(body[2])
        bits = "".join(body[3:])
        if len(bits) != self.cols * self.rows:
            raise SystemExit("%s: %d cells, expected %d" % (path, len(bits), self.cols * self.rows))
        self.bits = bits
        m_lon = re.search(r"lon\s+([-\d.]+)\s*\.\.\s*([-\d.]+)", comments)
        m_lat = re.search(r"lat\s+([-\d.]+)\s*\.\.\s*([-\d.]+)", comments)
        if not (m_lon and m_lat):
            raise SystemExit("%s: the comment must give 'lon W..E' and 'lat N..S'" % path)
        self.lon0, lon1 = float(m_lon.group(1)), float(m_lon.group(2))
        self.lat0, lat1 = float(m_lat.group(1)), float(m_lat.group(2))
        self.dlon = (lon1 - self.lon0) / (self.cols - 1)
        self.dlat = (self.lat0 - lat1) / (self.rows - 1)

    def land(self, lat, lon):
        """1 land, 0 sea, None outside the grid."""
        c = int(math.floor((lon - self.lon0) / self.dlon + 0.5))
        r = int(math.floor((self.lat0 - lat) / self.dlat + 0.5))
        if 0 <= r < self.rows and 0 <= c < self.cols:
            return 1 if self.bits[r * self.cols + c] == "1" else 0
        return None


def read_homes(path):
    """(lat, lon) of every household row; the header line is skipped."""
    homes = []
    with open(path, encoding="utf-8") as f:
        next(f, None)
        for ln in f:
            fields = ln.rstrip("\r\n").split(",")
            if len(fields) < 7:
                continue
            try:
                homes.append((float(fields[0]), float(fields[1])))
            except ValueError:
                continue
    return homes


def bounds_of(doc, homes, margin=0.04):
    pts = [s["pos"] for s in doc.get("sites", [])]
    pts += [s["pos"] for s in doc.get("settlements", [])]
    pts += [n["pos"] for n in doc.get("road_nodes", [])]
    for r in doc.get("roads", []):
        pts += r.get("geom", [])
    pts += homes
    if not pts:
        pts = [doc["origin"]]
    south, north = min(p[0] for p in pts), max(p[0] for p in pts)
    west, east = min(p[1] for p in pts), max(p[1] for p in pts)
    pad_lat = max((north - south) * margin, 0.001)
    pad_lon = max((east - west) * margin, 0.001)
    return (south - pad_lat, north + pad_lat, west - pad_lon, east + pad_lon)


def draw(doc, homes=(), mask=None, width=1600, bbox=None):
    cv = Canvas(bbox or bounds_of(doc, list(homes)), width)
    if mask is not None:
        for y in range(cv.h):
            row = y * cv.w * 3
            for x in range(cv.w):
                v = mask.land(*cv.to_latlon(x, y))
                if v is not None:
                    cv.px[row + 3 * x:row + 3 * x + 3] = bytes(LAND if v else SEA)

    for s in doc.get("settlements", []):
        x, y = cv.to_px(*s["pos"])
        cv.ring(x, y, max(2.0, cv.metres_to_px(s.get("radius_m", 0))), SETTLEMENT)

    home_r = 0.6 if len(homes) > 20000 else 1.0
    for lat, lon in homes:
        x, y = cv.to_px(lat, lon)
        cv.dot(x, y, home_r, HOME)

    nodes = {n["id"]: n["pos"] for n in doc.get("road_nodes", [])}
    thick = 1 if cv.metres_to_px(1000) > 60 else 0
    roads = doc.get("roads", [])
    # Cut roads last so that they stay visible where they run beside open ones.
    for cut in (False, True):
        for r in roads:
            if ("cut" in r and r["cut"] is not None) != cut:
                continue
            geom = r.get("geom") or [nodes[k] for k in (r["a"], r["b"]) if k in nodes]
            cv.polyline([cv.to_px(*p) for p in geom], ROAD_CUT if cut else ROAD, thick)

    for e in doc.get("exits", []):
        if e.get("node") in nodes:
            x, y = cv.to_px(*nodes[e["node"]])
            cv.ring(x, y, 7, EXIT)
            cv.ring(x, y, 6, EXIT)

    for p in (doc.get("towers") or {}).get("extra", []):
        x, y = cv.to_px(*p)
        cv.line((x - 4, y - 4), (x + 4, y + 4), TOWER, 0)
        cv.line((x - 4, y + 4), (x + 4, y - 4), TOWER, 0)
    for b in doc.get("mobile_bs", []) + doc.get("ships", []):
        x, y = cv.to_px(*b["pos"])
        cv.line((x - 5, y - 5), (x + 5, y + 5), MOBILE, 0)
        cv.line((x - 5, y + 5), (x + 5, y - 5), MOBILE, 0)

    for s in doc.get("sites", []):
        c = SITE_COLOURS.get(s["kind"], (0, 0, 0))
        x, y = cv.to_px(*s["pos"])
        if s.get("floor"):
            w, d = s["floor"]
            cv.rect(x, y, max(1.0, cv.metres_to_px(w) / 2), max(1.0, cv.metres_to_px(d) / 2), c)
        else:
            r = cv.metres_to_px(s.get("radius_m", 40))
            if r >= 3:
                cv.dot(x, y, r, c)
            else:
                cv.dot(x, y, 3, c)
    return cv


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("scenario", help="scenario JSON file")
    ap.add_argument("--households", help="household CSV file of the scenario")
    ap.add_argument("--land", help="plain PBM land mask to draw underneath")
    ap.add_argument("--out", required=True, help="PNG file to write")
    ap.add_argument("--width", type=int, default=1600, help="image width in pixels")
    ap.add_argument("--bbox", help="draw only S,N,W,E (degrees) instead of the whole scenario")
    args = ap.parse_args(argv)
    bbox = tuple(float(v) for v in args.bbox.split(",")) if args.bbox else None
    if bbox is not None and (len(bbox) != 4 or bbox[0] >= bbox[1] or bbox[2] >= bbox[3]):
        raise SystemExit("--bbox wants S,N,W,E with S < N and W < E")
    with open(args.scenario, encoding="utf-8") as f:
        doc = json.load(f)
    homes = read_homes(args.households) if args.households else []
    mask = Mask(args.land) if args.land else None
    cv = draw(doc, homes, mask, args.width, bbox)
    with open(args.out, "wb") as f:
        f.write(cv.png())
    print("%s  %dx%d, %d sites, %d roads, %d homes" % (
        args.out, cv.w, cv.h, len(doc.get("sites", [])), len(doc.get("roads", [])), len(homes)))


if __name__ == "__main__":
    main()
