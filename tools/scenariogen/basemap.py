#!/usr/bin/env python3
"""Writes the page's offline base layer: land as simplified polygons.

Usage: python3 tools/scenariogen/basemap.py --out ui/basemap

Planning rooms after a disaster are often offline, and without the online tiles
the map would show roads and dots on black. The land mask the generator already
uses is traced into rings along its cell edges, simplified, and written per
scenario (noto whole, shelter cut to its surroundings). Deterministic: the same
mask gives byte-identical files.
"""

import argparse
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from common import MASK_LAT0, MASK_LON0, MASK_STEP, LandMask  # noqa: E402

# How far a simplified coast may stray from the traced one, in mask cells (a
# cell is about 100 m). Beyond 0.71 cells the one-cell stairs of the traced
# edges give way to straight coast, which reads better close up.
NOTO_TOLERANCE = 1.0
SHELTER_TOLERANCE = 0.8
# Islands and lakes smaller than this many cells are left out: single stray
# cells of the mask, invisible at the zooms they would matter.
MIN_CELLS = 4
# The shelter's map shows its town; the land around it reaches this far so that
# zooming out does not end at a visible cut.
SHELTER_BOX = (37.33, 37.49, 137.13, 137.34)  # south, north, west, east


def trace_rings(is_land, rows, cols):
    """Closed rings of cell corners around every land region and every lake.
    Corner (r, c) is the top-left corner of cell (r, c), so corners stay exact
    integers. Every corner has as many edges in as out, so walking edges from
    any corner always closes a ring."""
    nxt = {}
    for r in range(rows):
        for c in range(cols):
            if not is_land(r, c):
                continue
            # Corners of cell (r, c): top-left (r, c) .. bottom-right (r+1, c+1) in corner units.
            if not is_land(r - 1, c):
                nxt.setdefault((r, c + 1), []).append((r, c))      # top edge, walking west
            if not is_land(r + 1, c):
                nxt.setdefault((r + 1, c), []).append((r + 1, c + 1))  # bottom edge, walking east
            if not is_land(r, c - 1):
                nxt.setdefault((r, c), []).append((r + 1, c))      # left edge, walking south
            if not is_land(r, c + 1):
                nxt.setdefault((r + 1, c + 1), []).append((r, c + 1))  # right edge, walking north
    rings = []
    for start in sorted(nxt):
        while nxt.get(start):
            ring = [start]
            at = nxt[start].pop()
            while at != start:
                ring.append(at)
                at = nxt[at].pop()
            rings.append(ring)
    return rings


def ring_area(ring):
    """Signed area in cells (shoelace)."""
    s = 0
    for i, (r0, c0) in enumerate(ring):
        r1, c1 = ring[(i + 1) % len(ring)]
        s += c0 * r1 - c1 * r0
    return s / 2


def simplify(points, tolerance):
    """Douglas-Peucker on an open polyline; keeps both ends."""
    if len(points) < 3:
        return list(points)
    keep = [False] * len(points)
    keep[0] = keep[-1] = True
    stack = [(0, len(points) - 1)]
    while stack:
        a, b = stack.pop()
        (ay, ax), (by, bx) = points[a], points[b]
        dy, dx = by - ay, bx - ax
        norm = (dx * dx + dy * dy) ** 0.5
        far, far_d = -1, tolerance
        for i in range(a + 1, b):
            py, px = points[i]
            if norm == 0:
                d = ((py - ay) ** 2 + (px - ax) ** 2) ** 0.5
            else:
                d = abs(dx * (ay - py) - dy * (ax - px)) / norm
            if d > far_d:
                far, far_d = i, d
        if far >= 0:
            keep[far] = True
            stack.append((a, far))
            stack.append((far, b))
    return [p for p, k in zip(points, keep) if k]


def simplify_ring(ring, tolerance):
    """A closed ring simplified in two halves, so its start point is not special."""
    half = len(ring) // 2
    a = simplify(ring[: half + 1], tolerance)
    b = simplify(ring[half:] + [ring[0]], tolerance)
    return a[:-1] + b[:-1]


def land_rings(is_land, rows, cols, tolerance):
    """Simplified rings (land and lakes alike; the page fills them even-odd)."""
    out = []
    for ring in trace_rings(is_land, rows, cols):
        if abs(ring_area(ring)) < MIN_CELLS:
            continue
        small = simplify_ring(ring, tolerance)
        if len(small) >= 3:
            out.append(small)
    return out


def to_latlon(ring, r0=0, c0=0):
    """Corner units to [lat, lon]: a corner lies half a cell before its node."""
    return [[round(MASK_LAT0 - (r0 + r - 0.5) * MASK_STEP, 5), round(MASK_LON0 + (c0 + c - 0.5) * MASK_STEP, 5)]
            for r, c in ring]


def cropped(mask, box):
    """(is_land, rows, cols, r0, c0) of the mask cut to box (south, north, west, east)."""
    s, n, w, e = box
    r0 = max(0, int((MASK_LAT0 - n) / MASK_STEP))
    r1 = min(mask.rows, int((MASK_LAT0 - s) / MASK_STEP) + 1)
    c0 = max(0, int((w - MASK_LON0) / MASK_STEP))
    c1 = min(mask.cols, int((e - MASK_LON0) / MASK_STEP) + 1)
    return (lambda r, c: 0 <= r < r1 - r0 and 0 <= c < c1 - c0 and mask.land_rc(r0 + r, c0 + c)), r1 - r0, c1 - c0, r0, c0


def basemap_bytes(rings_latlon, source):
    doc = {"source": source, "land": rings_latlon}
    return (json.dumps(doc, ensure_ascii=False, separators=(",", ":")) + "\n").encode("utf-8")


SOURCE = "GSHHG 海岸線データ (Wessel & Smith) を簡略化"


def files(mask=None):
    """{file name: bytes} of every base layer."""
    mask = mask or LandMask()
    whole = land_rings(mask.land_rc, mask.rows, mask.cols, NOTO_TOLERANCE)
    is_land, rows, cols, r0, c0 = cropped(mask, SHELTER_BOX)
    near = land_rings(is_land, rows, cols, SHELTER_TOLERANCE)
    return {
        "noto.json": basemap_bytes([to_latlon(r) for r in whole], SOURCE),
        "shelter.json": basemap_bytes([to_latlon(r, r0, c0) for r in near], SOURCE),
    }


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--out", required=True, help="directory to write the files into")
    args = ap.parse_args(argv)
    os.makedirs(args.out, exist_ok=True)
    for name, data in files().items():
        with open(os.path.join(args.out, name), "wb") as f:
            f.write(data)
        print("%s  %d bytes" % (name, len(data)))


if __name__ == "__main__":
    main()
