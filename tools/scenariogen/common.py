"""Shared helpers of the scenario generator: land mask, distances, projection, writers.

Everything here is deterministic and uses the standard library only, so that the
generated files are byte-identical from one run to the next.
"""

import json
import math
import os
from array import array

HERE = os.path.dirname(os.path.abspath(__file__))
GEO_DIR = os.path.join(HERE, "geo")
FACTS_DIR = os.path.join(HERE, "facts")

# Land mask grid (gridline registered, 0.001 degree spacing).
MASK_LON0 = 136.550
MASK_LAT0 = 37.600
MASK_STEP = 0.001

EARTH_KY = 110574.0  # metres per degree of latitude
EARTH_KX_EQ = 111320.0  # metres per degree of longitude at the equator


# ---------------------------------------------------------------- land mask

class LandMask:
    """The Noto land/sea mask: 1 = land. Points outside the grid count as sea."""

    def __init__(self, path=None):
        path = path or os.path.join(GEO_DIR, "noto_land.pbm")
        with open(path, "r", encoding="ascii") as f:
            lines = [ln for ln in f.read().split("\n")]
        body = [ln for ln in lines if not ln.startswith("#")]
        tokens = []
        it = iter(body)
        magic = next(it).strip()
        if magic != "P1":
            raise ValueError("not a plain PBM file: " + path)
        dims = []
        rest = []
        for ln in it:
            if len(dims) < 2:
                for tok in ln.split():
                    if len(dims) < 2:
                        dims.append(int(tok))
                    else:
                        rest.append(tok)
            else:
                rest.append(ln)
        self.cols, self.rows = dims
        bits = "".join("".join(rest).split())
        if len(bits) != self.cols * self.rows:
            raise ValueError("land mask has %d cells, expected %d" % (len(bits), self.cols * self.rows))
        self.cells = bytearray(1 if ch == "1" else 0 for ch in bits)
        del tokens
        self._coast = None

    def cell_of(self, lat, lon):
        """(row, col) of the grid node nearest to the point, or None outside the grid."""
        c = int(math.floor((lon - MASK_LON0) / MASK_STEP + 0.5))
        r = int(math.floor((MASK_LAT0 - lat) / MASK_STEP + 0.5))
        if 0 <= r < self.rows and 0 <= c < self.cols:
            return r, c
        return None

    def cell_pos(self, r, c):
        return (MASK_LAT0 - r * MASK_STEP, MASK_LON0 + c * MASK_STEP)

    def land_rc(self, r, c):
        if 0 <= r < self.rows and 0 <= c < self.cols:
            return self.cells[r * self.cols + c] == 1
        return False

    def is_land(self, lat, lon):
        rc = self.cell_of(lat, lon)
        return rc is not None and self.cells[rc[0] * self.cols + rc[1]] == 1

    def coast_grid(self):
        """Distance in metres from every grid node to the nearest sea node (0 at sea).

        A two-pass chamfer transform with the true metric step lengths of the grid;
        it overestimates Euclidean distance by a few per cent at most.
        """
        if self._coast is not None:
            return self._coast
        rows, cols = self.rows, self.cols
        lat_mid = MASK_LAT0 - MASK_STEP * rows / 2.0
        dx = MASK_STEP * EARTH_KX_EQ * math.cos(math.radians(lat_mid))
        dy = MASK_STEP * EARTH_KY
        dd = math.hypot(dx, dy)
        big = 1e9
        cells = self.cells
        d = array("d", [0.0 if v == 0 else big for v in cells])
        # Forward pass.
        for r in range(rows):
            base = r * cols
            up = base - cols
            for c in range(cols):
                i = base + c
                v = d[i]
                if v == 0.0:
                    continue
                if c > 0:
                    w = d[i - 1] + dx
                    if w < v:
                        v = w
                if r > 0:
                    w = d[up + c] + dy
                    if w < v:
                        v = w
                    if c > 0:
                        w = d[up + c - 1] + dd
                        if w < v:
                            v = w
                    if c + 1 < cols:
                        w = d[up + c + 1] + dd
                        if w < v:
                            v = w
                d[i] = v
        # Backward pass.
        for r in range(rows - 1, -1, -1):
            base = r * cols
            down = base + cols
            for c in range(cols - 1, -1, -1):
                i = base + c
                v = d[i]
                if v == 0.0:
                    continue
                if c + 1 < cols:
                    w = d[i + 1] + dx
                    if w < v:
                        v = w
                if r + 1 < rows:
                    w = d[down + c] + dy
                    if w < v:
                        v = w
                    if c + 1 < cols:
                        w = d[down + c + 1] + dd
                        if w < v:
                            v = w
                    if c > 0:
                        w = d[down + c - 1] + dd
                        if w < v:
                            v = w
                d[i] = v
        self._coast = d
        return d

    def coast_m(self, lat, lon):
        """Distance of a point to the coast in metres (0 at sea or outside the grid)."""
        rc = self.cell_of(lat, lon)
        if rc is None:
            return 0.0
        return self.coast_grid()[rc[0] * self.cols + rc[1]]

    def nearest_land(self, lat, lon, max_cells=60):
        """The point itself when on land, else the nearest land grid node (ring search)."""
        if self.is_land(lat, lon):
            return (lat, lon)
        r0 = int(math.floor((MASK_LAT0 - lat) / MASK_STEP + 0.5))
        c0 = int(math.floor((lon - MASK_LON0) / MASK_STEP + 0.5))
        best = None
        for k in range(1, max_cells + 1):
            for r in range(r0 - k, r0 + k + 1):
                for c in range(c0 - k, c0 + k + 1):
                    if max(abs(r - r0), abs(c - c0)) != k:
                        continue
                    if self.land_rc(r, c):
                        p = self.cell_pos(r, c)
                        dist = approx_dist_m((lat, lon), p)
                        if best is None or dist < best[0]:
                            best = (dist, p)
            if best is not None:
                return best[1]
        return None

    def segment_on_land(self, a, b, step_m=20.0):
        """True when every sample along the straight segment a-b (LatLon) lies on land."""
        n = max(1, int(math.ceil(approx_dist_m(a, b) / step_m)))
        for i in range(n + 1):
            t = i / n
            if not self.is_land(a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t):
                return False
        return True

    def sea_length_m(self, a, b, step_m=20.0):
        """Approximate length in metres of the part of segment a-b that lies over sea."""
        total = approx_dist_m(a, b)
        n = max(1, int(math.ceil(total / step_m)))
        sea = 0
        for i in range(n + 1):
            t = i / n
            if not self.is_land(a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t):
                sea += 1
        return total * sea / (n + 1)


_MASK = None


def land_mask():
    """The shared land mask, loaded once."""
    global _MASK
    if _MASK is None:
        _MASK = LandMask()
    return _MASK


def is_land(lat, lon):
    return land_mask().is_land(lat, lon)


def coast_m(lat, lon):
    return land_mask().coast_m(lat, lon)


# ---------------------------------------------------------------- geometry

class Projection:
    """Local metric projection around an origin: x east, y north, in metres.

    The same equirectangular form the simulator uses, so distances agree with it.
    """

    def __init__(self, origin):
        self.lat0, self.lon0 = origin
        self.kx = math.cos(math.radians(self.lat0)) * EARTH_KX_EQ
        self.ky = EARTH_KY

    def to_xy(self, p):
        return ((p[1] - self.lon0) * self.kx, (p[0] - self.lat0) * self.ky)

    def to_latlon(self, xy):
        return (self.lat0 + xy[1] / self.ky, self.lon0 + xy[0] / self.kx)


def approx_dist_m(a, b):
    """Distance in metres between two LatLon points (equirectangular, fine at city scale)."""
    kx = math.cos(math.radians((a[0] + b[0]) / 2.0)) * EARTH_KX_EQ
    return math.hypot((b[1] - a[1]) * kx, (b[0] - a[0]) * EARTH_KY)


def offset_m(p, dx, dy):
    """LatLon moved dx metres east and dy metres north."""
    kx = math.cos(math.radians(p[0])) * EARTH_KX_EQ
    return (p[0] + dy / EARTH_KY, p[1] + dx / kx)


def polyline_length_m(pts):
    return sum(approx_dist_m(pts[i], pts[i + 1]) for i in range(len(pts) - 1))


# ---------------------------------------------------------------- numbers

def rnd(x, nd):
    """x rounded to nd decimals, never negative zero; an int stays an int."""
    if isinstance(x, int):
        return x
    v = round(float(x), nd)
    if v == 0.0:
        return 0.0
    return v


def ll(p, nd=5):
    """A LatLon rounded for writing ([lat, lon], nd decimals, ≈1 m at 5)."""
    return [rnd(p[0], nd), rnd(p[1], nd)]


def curve(points, nd=3):
    """A Curve written as [[hour, value], ...] with rounded values."""
    return [[rnd(h, 3), rnd(v, nd)] for h, v in points]


# ---------------------------------------------------------------- writers

def _compact(v):
    return json.dumps(v, ensure_ascii=False, separators=(",", ":"), allow_nan=False)


def dump_json(doc):
    """Scenario JSON as UTF-8 bytes: key order kept, non-ASCII unescaped.

    Layout: one top-level key per line; a list of records puts one record per line;
    a nested object puts one key per line; everything deeper stays compact. This keeps
    big files readable and diffs line-oriented.
    """
    out = ["{"]
    keys = list(doc.keys())
    for k_i, key in enumerate(keys):
        val = doc[key]
        tail = "," if k_i + 1 < len(keys) else ""
        head = "  " + _compact(key) + ": "
        if isinstance(val, list) and val and all(isinstance(e, (dict, str)) for e in val):
            out.append(head + "[")
            for i, e in enumerate(val):
                out.append("    " + _compact(e) + ("," if i + 1 < len(val) else ""))
            out.append("  ]" + tail)
        elif isinstance(val, dict) and val:
            out.append(head + "{")
            sub = list(val.keys())
            for i, sk in enumerate(sub):
                out.append("    " + _compact(sk) + ": " + _compact(val[sk]) + ("," if i + 1 < len(sub) else ""))
            out.append("  }" + tail)
        else:
            out.append(head + _compact(val) + tail)
    out.append("}")
    return ("\n".join(out) + "\n").encode("utf-8")


def dump_csv(header, rows):
    """CSV as UTF-8 bytes with CRLF line ends and no quoting (fields never hold commas)."""
    lines = [header]
    for row in rows:
        fields = []
        for v in row:
            s = v if isinstance(v, str) else _compact(v)
            if "," in s or "\r" in s or "\n" in s:
                raise ValueError("CSV field may not hold a comma or line break: %r" % s)
            fields.append(s)
        lines.append(",".join(fields))
    return ("\r\n".join(lines) + "\r\n").encode("utf-8")


# ---------------------------------------------------------------- inputs

def read_csv_rows(path):
    """Rows of a small UTF-8 CSV fact file as dicts (first line = header, '#' lines skipped)."""
    with open(path, "r", encoding="utf-8") as f:
        lines = [ln.rstrip("\r\n") for ln in f if ln.strip() and not ln.startswith("#")]
    header = lines[0].split(",")
    return [dict(zip(header, ln.split(","))) for ln in lines[1:]]


def read_json(path):
    with open(path, "r", encoding="utf-8") as f:
        return json.load(f)


def fact_path(name):
    return os.path.join(FACTS_DIR, name)


def town_points():
    """The 大字/町 points of the six municipalities: list of (municipality, town, lat, lon)."""
    rows = read_csv_rows(os.path.join(GEO_DIR, "noto_towns.csv"))
    return [(r["municipality"], r["town"], float(r["lat"]), float(r["lon"])) for r in rows]
