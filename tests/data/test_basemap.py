"""The offline base layer: land traced from the mask, and the shipped files as made."""

import json
import os
import sys
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools", "scenariogen"))

import basemap  # noqa: E402


def grid(rows):
    """is_land, rows, cols of a small mask drawn as text ('#' land)."""
    cells = [[ch == "#" for ch in row] for row in rows]
    n, m = len(cells), len(cells[0])
    return (lambda r, c: 0 <= r < n and 0 <= c < m and cells[r][c]), n, m


def point_in(rings, y, x):
    """Even-odd fill, as the page draws the rings."""
    inside = False
    for ring in rings:
        for i, (y0, x0) in enumerate(ring):
            y1, x1 = ring[(i + 1) % len(ring)]
            if (y0 > y) != (y1 > y) and x < x0 + (y - y0) * (x1 - x0) / (y1 - y0):
                inside = not inside
    return inside


class TraceLand(unittest.TestCase):
    CASES = {
        # name: mask, cells that must be land after tracing and filling, cells that must be sea
        "square island": (["......", ".####.", ".####.", ".####.", "......"], [(2, 2)], [(0, 0), (2, 5)]),
        "lake in land": (["######", "######", "##..##", "##..##", "######"], [(0, 0), (4, 5)], [(2, 2), (3, 3)]),
        "cells touching at a corner": (["##..", "##..", "..##", "..##"], [(0, 0), (3, 3)], [(0, 3), (3, 0)]),
        "land to the grid's edge": (["###", "###"], [(0, 0), (1, 2)], []),
    }

    def test_filled_rings_give_back_the_mask(self):
        for name, (rows, land, sea) in self.CASES.items():
            with self.subTest(name):
                is_land, n, m = grid(rows)
                rings = basemap.land_rings(is_land, n, m, tolerance=0.0)
                for r, c in land:
                    self.assertTrue(point_in(rings, r + 0.5, c + 0.5), (r, c))
                for r, c in sea:
                    self.assertFalse(point_in(rings, r + 0.5, c + 0.5), (r, c))

    def test_stray_cells_are_left_out(self):
        is_land, n, m = grid(["#....", ".....", "..###", "..###", "..###"])
        rings = basemap.land_rings(is_land, n, m, tolerance=0.0)
        self.assertEqual(len(rings), 1)
        self.assertFalse(point_in(rings, 0.5, 0.5))

    def test_simplifying_drops_points_on_a_straight_coast_only(self):
        is_land, n, m = grid(["########", "########", "####...."])
        exact = basemap.trace_rings(is_land, n, m)[0]
        simple = basemap.land_rings(is_land, n, m, tolerance=0.1)[0]
        corners = {(0, 0), (0, 8), (2, 8), (2, 4), (3, 4), (3, 0)}
        self.assertLessEqual(corners, set(simple))
        # Besides the corners only the two points the halves start at may stay.
        self.assertLessEqual(len(simple), len(corners) + 2)
        self.assertLess(len(simple), len(exact))


class ShippedBaseLayer(unittest.TestCase):
    def test_files_are_what_the_generator_makes(self):
        for name, data in basemap.files().items():
            with self.subTest(name):
                with open(os.path.join(ROOT, "ui", "basemap", name), "rb") as f:
                    self.assertEqual(f.read(), data, "run: python3 tools/scenariogen/basemap.py --out ui/basemap")

    def test_the_towns_lie_on_the_drawn_land(self):
        places = {"noto.json": [(37.39, 136.90), (37.44, 137.26), (37.04, 136.97)],  # Wajima, Suzu, Nanao
                  "shelter.json": [(37.412, 137.23)]}
        for name, points in places.items():
            with open(os.path.join(ROOT, "ui", "basemap", name), encoding="utf-8") as f:
                rings = json.load(f)["land"]
            for lat, lon in points:
                self.assertTrue(point_in(rings, lat, lon), (name, lat, lon))
            self.assertFalse(point_in(rings, 37.55, 137.35), name)  # open sea north-east


if __name__ == "__main__":
    unittest.main()
