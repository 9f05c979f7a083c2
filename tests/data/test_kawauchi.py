"""The figures of the built-in kawauchi scenario that the simulator and the interface rely on."""

import collections
import json
import os
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

# Tohoku University's Kawauchi campus with the International Center and the
# two bridge heads at its east edge.
CAMPUS = {"south": 38.252, "north": 38.269, "west": 140.845, "east": 140.865}

TOP_LEVEL = ["id", "name", "description", "start", "duration_h", "dt_schedule", "origin", "view",
             "defaults", "carriers", "zones", "settlements", "sites", "road_nodes", "roads", "exits",
             "towers", "congestion", "broadcasts", "mobile_bs", "starlink", "starlink_direct", "rescue",
             "supply", "behavior", "hazards", "sources", "notes"]
SITE_KINDS = {"shelter", "hq", "fire", "hospital", "building", "open", "depot", "signal_spot", "high_ground"}
CHANNELS = {"tv", "radio", "musen", "cell_broadcast", "internet"}


def load():
    with open(os.path.join(ROOT, "data", "kawauchi.json"), encoding="utf-8") as f:
        return json.load(f, object_pairs_hook=collections.OrderedDict)


class KawauchiScenario(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.doc = load()

    def test_header_and_block_order(self):
        d = self.doc
        self.assertEqual(list(d.keys()), TOP_LEVEL)
        self.assertEqual(
            (d["id"], d["name"], d["start"], d["duration_h"], d["dt_schedule"]),
            ("kawauchi", "川内キャンパス全体（東日本大震災）", "2011-03-11T14:46:00+09:00", 168,
             [[0, 0.5], [6, 1], [48, 2]]))
        self.assertEqual(d["defaults"], {"population_scale": 1.0, "adoption": 0.2,
                                         "adoption_students": 0.9, "mesh_range_m": 25})
        self.assertEqual(d["settlements"], [])

    def test_sites(self):
        sites = self.doc["sites"]
        kinds = collections.Counter(s["kind"] for s in sites)
        self.assertEqual(dict(kinds), {"building": 13, "open": 2, "shelter": 2, "hq": 1})
        self.assertEqual(len({s["id"] for s in sites}), len(sites), "site ids must be unique")
        zones = {z["id"] for z in self.doc["zones"]}
        self.assertEqual(sum(s.get("occupancy", 0) for s in sites), 1470)
        for s in sites:
            with self.subTest(site=s["id"]):
                self.assertIn(s["kind"], SITE_KINDS)
                self.assertIn(s["zone"], zones)
                self.assertTrue(s["name"])
                if s["kind"] == "building":
                    # Everyone on campus starts inside a building with a rectangular footprint.
                    self.assertGreater(s.get("occupancy", 0), 0)
                    w, h = s["floor"]
                    self.assertTrue(10 <= w <= 150 and 10 <= h <= 150, s["floor"])
                    self.assertTrue(0.0 <= s["student_share"] <= 1.0)
                else:
                    self.assertEqual(s.get("occupancy", 0), 0)
        students = sum(s["occupancy"] * s["student_share"] for s in sites if s["kind"] == "building")
        self.assertGreater(students / 1470, 0.7, "the people on campus are mostly students")
        self.assertTrue(all(s.get("capacity", 0) > 0 for s in sites if s["kind"] == "shelter"))

    def test_road_graph_and_exits(self):
        nodes = {n["id"]: n["pos"] for n in self.doc["road_nodes"]}
        roads = self.doc["roads"]
        self.assertEqual((len(self.doc["road_nodes"]), len(nodes), len(roads)), (6, 6, 6))
        parent = {k: k for k in nodes}

        def root(k):
            while parent[k] != k:
                k = parent[k]
            return k

        for r in roads:
            with self.subTest(road=r["name"]):
                self.assertIn(r["a"], nodes)
                self.assertIn(r["b"], nodes)
                self.assertNotEqual(r["a"], r["b"])
                # The drawn shape runs from one end node to the other.
                self.assertEqual((r["geom"][0], r["geom"][-1]), (nodes[r["a"]], nodes[r["b"]]))
                parent[root(r["a"])] = root(r["b"])
        self.assertEqual(len({root(k) for k in nodes}), 1, "every road node is reachable from every other")

        exits = self.doc["exits"]
        self.assertEqual(len(exits), 2)
        for e in exits:
            with self.subTest(exit=e["id"]):
                self.assertIn(e["node"], nodes)
                hours = [p[0] for p in e["travel_h"]]
                self.assertEqual(hours, sorted(hours))
                self.assertTrue(all(p[1] > 0 for p in e["travel_h"]))

    def test_every_position_is_on_campus(self):
        d = self.doc
        places = [("origin", d["origin"]), ("view", d["view"]["center"])]
        places += [("site " + s["id"], s["pos"]) for s in d["sites"]]
        places += [("node " + n["id"], n["pos"]) for n in d["road_nodes"]]
        places += [("road " + r["name"], p) for r in d["roads"] for p in r["geom"]]
        places += [("tower", p) for p in d["towers"]["extra"]]
        places += [("mobile " + m["name"], m["pos"]) for m in d["mobile_bs"]]
        for label, (lat, lon) in places:
            with self.subTest(place=label):
                self.assertTrue(CAMPUS["south"] <= lat <= CAMPUS["north"], lat)
                self.assertTrue(CAMPUS["west"] <= lon <= CAMPUS["east"], lon)

    def test_networks_and_broadcasts(self):
        d = self.doc
        carriers = [c["id"] for c in d["carriers"]]
        self.assertEqual(carriers, ["docomo", "au", "softbank"])
        self.assertAlmostEqual(sum(c["share"] for c in d["carriers"]), 1.0, places=9)
        self.assertFalse(any("roams_on" in c for c in d["carriers"]))
        self.assertEqual(len(d["towers"]["extra"]), 3)
        self.assertEqual(len(d["mobile_bs"]), 2)
        for m in d["mobile_bs"]:
            self.assertTrue(set(m["carriers"]) <= set(carriers), m["name"])

        (zone,) = d["zones"]
        for key in ("power_out", "cell_out", "fixed_out", "water_out"):
            with self.subTest(curve=key):
                hours = [p[0] for p in zone[key]]
                self.assertEqual(hours, sorted(hours))
                self.assertTrue(all(0.0 <= p[1] <= 1.0 for p in zone[key]))
        # Sendai lost mains power at the quake and had most of it back within the week.
        self.assertEqual(zone["power_out"][0], [0, 1.0])
        self.assertLess(zone["power_out"][-1][1], 0.1)

        casts = d["broadcasts"]
        self.assertEqual(len(casts), 3)
        self.assertEqual([b["t_h"] for b in casts], sorted(b["t_h"] for b in casts))
        self.assertEqual(casts[0]["kind"], "tsunami_warning")
        for b in casts:
            self.assertTrue(b["channels"] and set(b["channels"]) <= CHANNELS)
            self.assertGreater(b.get("expires_h", float("inf")), b["t_h"])

    def test_references_and_notes(self):
        d = self.doc
        site_ids = {s["id"] for s in d["sites"]}
        self.assertIn(d["rescue"]["base"], site_ids)
        self.assertNotIn("depot", d["supply"])
        self.assertTrue(all(s["url"].startswith("http") and s["label"] for s in d["sources"]))
        # Every figure we could not find published is labelled as an estimate.
        self.assertTrue(any("推定" in n for n in d["notes"]))


if __name__ == "__main__":
    unittest.main()
