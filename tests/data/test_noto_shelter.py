"""Checks of the built-in "noto" and "shelter" data: exact counts, file formats, and that
homes, sites and roads sit on land, ships at sea, and every settlement can be reached."""

import json
import math
import os
import unittest
from collections import Counter, deque

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DATA = os.path.join(ROOT, "data")
MASK_PATH = os.path.join(ROOT, "tools", "scenariogen", "geo", "noto_land.pbm")

TOP_KEYS = ["id", "name", "description", "start", "duration_h", "dt_schedule", "origin", "view", "defaults",
            "carriers", "zones", "settlements", "households", "sites", "road_nodes", "roads", "exits", "towers",
            "congestion", "broadcasts", "mobile_bs", "starlink", "starlink_direct", "rescue", "supply", "behavior",
            "hazards", "sources", "notes"]
SITE_KINDS = {"shelter", "hq", "fire", "hospital", "building", "open", "depot", "signal_spot", "high_ground"}
BROADCAST_KINDS = {"tsunami_warning", "tsunami_update", "official"}
CHANNELS = {"tv", "radio", "musen", "cell_broadcast", "internet"}
HEADER = "lat,lon,people,elderly,district,elev_m,coast_m"
STEP_M = 10.0
BRIDGE_MARKS = ("大橋", "ブリッジ")

EXPECTED = {
    "noto": {
        "name": "能登半島全体", "duration_h": 504, "dt_schedule": [[0, 1], [6, 2], [72, 5]],
        "households_file": "noto_households.csv", "zones": 6, "carriers": 4, "settlements": 566,
        "households": 53682, "people": 131444,
        "sites": {"shelter": 223, "fire": 19, "signal_spot": 12, "hq": 6, "depot": 1},
        "road_nodes": 4385, "roads": 4875, "cuts": 693, "exits": 1, "broadcasts": 6, "ships": 2,
        "mobile_bs": 17, "fires": 1,
    },
    "shelter": {
        "name": "避難所一つ（珠洲市 宝立小中学校）", "duration_h": 240, "dt_schedule": [[0, 0.5], [6, 1], [72, 2]],
        "households_file": "shelter_households.csv", "zones": 1, "carriers": 4, "settlements": 5,
        "households": 922, "people": 2214,
        "sites": {"shelter": 3, "hq": 1, "fire": 1, "depot": 1, "signal_spot": 1},
        "road_nodes": 125, "roads": 138, "cuts": 72, "exits": 1, "broadcasts": 5, "ships": None,
        "mobile_bs": 2, "fires": 0,
    },
}


class Mask:
    """The land mask read independently of the generator: nearest grid node, 1 = land."""

    def __init__(self, path):
        with open(path, encoding="ascii") as f:
            lines = [ln for ln in f.read().split("\n") if not ln.startswith("#")]
        tokens = " ".join(lines[1:]).split()
        self.cols, self.rows = int(tokens[0]), int(tokens[1])
        self.bits = "".join(tokens[2:])
        assert len(self.bits) == self.cols * self.rows

    def is_land(self, lat, lon):
        c = int(math.floor((lon - 136.55) / 0.001 + 0.5))
        r = int(math.floor((37.6 - lat) / 0.001 + 0.5))
        return 0 <= r < self.rows and 0 <= c < self.cols and self.bits[r * self.cols + c] == "1"


def dist_m(a, b):
    kx = math.cos(math.radians((a[0] + b[0]) / 2.0)) * 111320.0
    return math.hypot((b[1] - a[1]) * kx, (b[0] - a[0]) * 110574.0)


def sea_samples(mask, a, b):
    """Number of samples off land along a-b, and the sample count (10 m steps)."""
    n = max(1, int(math.ceil(dist_m(a, b) / STEP_M)))
    off = sum(1 for i in range(n + 1)
              if not mask.is_land(a[0] + (b[0] - a[0]) * i / n, a[1] + (b[1] - a[1]) * i / n))
    return off, n + 1


def no_duplicate_keys(pairs):
    keys = [k for k, _ in pairs]
    dup = [k for k, c in Counter(keys).items() if c > 1]
    if dup:
        raise ValueError("duplicate field %s" % dup[0])
    return dict(pairs)


def load(sid):
    with open(os.path.join(DATA, sid + ".json"), encoding="utf-8") as f:
        doc = json.load(f, object_pairs_hook=no_duplicate_keys)
    with open(os.path.join(DATA, EXPECTED[sid]["households_file"]), "rb") as f:
        raw = f.read()
    return doc, raw


def household_rows(raw):
    text = raw.decode("utf-8")
    lines = text.split("\r\n")
    assert lines[-1] == ""
    return lines[0], [ln.split(",") for ln in lines[1:-1]]


def graph(doc, with_cuts):
    index = {n["id"]: i for i, n in enumerate(doc["road_nodes"])}
    adj = [[] for _ in doc["road_nodes"]]
    for r in doc["roads"]:
        if with_cuts and "cut" in r and r["cut"].get("from_h", 0) <= 0 < r["cut"]["until_h"]:
            continue
        a, b = index[r["a"]], index[r["b"]]
        adj[a].append(b)
        adj[b].append(a)
    return index, adj


def reach(adj, start):
    seen = [False] * len(adj)
    seen[start] = True
    q = deque([start])
    while q:
        u = q.popleft()
        for v in adj[u]:
            if not seen[v]:
                seen[v] = True
                q.append(v)
    return seen


def nearest_node(doc, pos):
    best = None
    for i, n in enumerate(doc["road_nodes"]):
        d = dist_m(pos, n["pos"])
        if best is None or d < best[0]:
            best = (d, i)
    return best[1]


class BuiltinData(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.mask = Mask(MASK_PATH)
        cls.data = {sid: load(sid) for sid in EXPECTED}

    def each(self):
        return [(sid,) + self.data[sid] + (EXPECTED[sid],) for sid in EXPECTED]

    def test_counts_and_header_figures(self):
        for sid, doc, raw, exp in self.each():
            with self.subTest(scenario=sid):
                keys = list(doc.keys())
                want = TOP_KEYS if exp["ships"] is None else TOP_KEYS[:20] + ["ships"] + TOP_KEYS[20:]
                self.assertEqual(keys, want)
                self.assertEqual((doc["id"], doc["name"], doc["start"]), (sid, exp["name"], "2024-01-01T16:10:00+09:00"))
                self.assertEqual((doc["duration_h"], doc["dt_schedule"]), (exp["duration_h"], exp["dt_schedule"]))
                self.assertEqual(doc["defaults"], {"population_scale": 1.0, "adoption": 0.3})
                self.assertEqual(doc["households"], exp["households_file"])
                counts = {"zones": len(doc["zones"]), "carriers": len(doc["carriers"]),
                          "settlements": len(doc["settlements"]), "road_nodes": len(doc["road_nodes"]),
                          "roads": len(doc["roads"]), "cuts": sum(1 for r in doc["roads"] if "cut" in r),
                          "exits": len(doc["exits"]), "broadcasts": len(doc["broadcasts"]),
                          "mobile_bs": len(doc["mobile_bs"]), "fires": len(doc["hazards"]["fires"])}
                self.assertEqual(counts, {k: exp[k] for k in counts})
                self.assertEqual(dict(Counter(s["kind"] for s in doc["sites"])), exp["sites"])
                if exp["ships"] is not None:
                    self.assertEqual(len(doc["ships"]), exp["ships"])
                self.assertEqual(doc["towers"]["battery_h"], [3, 24])
                roaming = [c for c in doc["carriers"] if "roams_on" in c]
                self.assertEqual(len(roaming), 1)
                self.assertIn(roaming[0]["roams_on"], {c["id"] for c in doc["carriers"]})
                self.assertAlmostEqual(sum(c["share"] for c in doc["carriers"]), 1.0, places=6)

    def test_ids_unique_and_references_resolve(self):
        for sid, doc, raw, exp in self.each():
            with self.subTest(scenario=sid):
                zones = {z["id"] for z in doc["zones"]}
                nodes = {n["id"] for n in doc["road_nodes"]}
                sites = {s["id"] for s in doc["sites"]}
                carriers = {c["id"] for c in doc["carriers"]}
                for table in ("zones", "settlements", "sites", "road_nodes", "carriers", "exits"):
                    ids = [r["id"] for r in doc[table]]
                    self.assertEqual(len(ids), len(set(ids)), table)
                for s in doc["settlements"]:
                    self.assertIn(s["zone"], zones)
                    self.assertIn(s["node"], nodes)
                for s in doc["sites"]:
                    self.assertIn(s["zone"], zones)
                    self.assertIn(s["kind"], SITE_KINDS)
                for r in doc["roads"]:
                    self.assertIn(r["a"], nodes)
                    self.assertIn(r["b"], nodes)
                    self.assertNotEqual(r["a"], r["b"])
                for e in doc["exits"]:
                    self.assertIn(e["node"], nodes)
                for m in doc["mobile_bs"] + doc.get("ships", []):
                    self.assertTrue(set(m["carriers"]) <= carriers)
                for b in doc["broadcasts"]:
                    self.assertIn(b["kind"], BROADCAST_KINDS)
                    self.assertTrue(set(b["channels"]) <= CHANNELS)
                self.assertEqual(doc["broadcasts"][0]["kind"], "tsunami_warning")
                self.assertIn(doc["rescue"]["base"], sites)
                self.assertIn(doc["supply"]["depot"], sites)
                self.assertEqual(len({z for z in zones if any(s["kind"] == "hq" and s["zone"] == z for s in doc["sites"])}),
                                 len(zones), "every zone has a headquarters")

    def test_value_types(self):
        # (where, key, check) over every record of the table.
        def is_int(v):
            return isinstance(v, int) and not isinstance(v, bool) and 0 <= v <= 4294967295

        def is_latlon(v):
            return (isinstance(v, list) and len(v) == 2 and all(isinstance(x, (int, float)) for x in v)
                    and 36.0 < v[0] < 39.0 and 136.0 < v[1] < 138.0)

        def is_curve(v):
            return isinstance(v, list) and all(isinstance(p, list) and len(p) == 2 for p in v)

        cases = [
            ("settlements", "pop", is_int), ("settlements", "pos", is_latlon),
            ("sites", "capacity", lambda v: v is None or is_int(v)), ("sites", "pos", is_latlon),
            ("sites", "peak_observed", lambda v: v is None or is_int(v)),
            ("road_nodes", "pos", is_latlon), ("mobile_bs", "pos", is_latlon),
            ("roads", "geom", lambda v: all(is_latlon(p) for p in v)),
            ("zones", "power_out", is_curve), ("zones", "cell_out", is_curve), ("zones", "fixed_out", is_curve),
            ("exits", "travel_h", is_curve),
        ]
        for sid, doc, raw, exp in self.each():
            with self.subTest(scenario=sid):
                for table, key, check in cases:
                    for rec in doc[table]:
                        self.assertTrue(check(rec.get(key)), "%s %s %r" % (table, key, rec.get(key)))
                self.assertTrue(is_int(doc["behavior"]["talk_items"]))
                self.assertTrue(is_int(doc["rescue"]["local_teams"]))
                self.assertTrue(is_int(doc["supply"]["liaisons_per_zone"]))
                for r in doc["roads"]:
                    if "cut" in r:
                        c = r["cut"]
                        self.assertLess(c.get("from_h", 0), c["until_h"])
                        self.assertIsInstance(c.get("foot_ok", False), bool)

    def test_household_file(self):
        for sid, doc, raw, exp in self.each():
            with self.subTest(scenario=sid):
                text = raw.decode("utf-8")
                self.assertTrue(text.startswith(HEADER + "\r\n"))
                self.assertEqual(text.count("\n"), text.count("\r\n"), "every line ends in CRLF")
                header, rows = household_rows(raw)
                self.assertEqual(header, HEADER)
                self.assertEqual(len(rows), exp["households"])
                districts = {s["id"]: s for s in doc["settlements"]}
                people = Counter()
                homes = Counter()
                for f in rows:
                    self.assertEqual(len(f), 7)
                    self.assertIn(f[4], districts)
                    n = int(f[2])
                    self.assertGreaterEqual(n, 1)
                    self.assertTrue(0.0 <= float(f[3]) <= 1.0)
                    float(f[5])
                    self.assertGreaterEqual(float(f[6]), 0.0)
                    people[f[4]] += n
                    homes[(f[0], f[1])] += 1
                self.assertEqual(sum(people.values()), exp["people"])
                self.assertEqual(set(people), set(districts), "every settlement has a household")
                for d, s in districts.items():
                    self.assertEqual(s["pop"], people[d], d)
                self.assertEqual(max(homes.values()), 1, "two homes at the same point")

    def test_everything_on_land_and_ships_at_sea(self):
        mask = self.mask
        for sid, doc, raw, exp in self.each():
            with self.subTest(scenario=sid):
                _, rows = household_rows(raw)
                off = [f for f in rows if not mask.is_land(float(f[0]), float(f[1]))]
                self.assertEqual(off, [], "homes at sea")
                for table in ("sites", "road_nodes", "settlements", "mobile_bs"):
                    off = [r.get("id", r.get("name")) for r in doc[table] if not mask.is_land(*r["pos"])]
                    self.assertEqual(off, [], table + " at sea")
                for ship in doc.get("ships", []):
                    self.assertFalse(mask.is_land(*ship["pos"]), ship["name"])
                pos = {n["id"]: n["pos"] for n in doc["road_nodes"]}
                for r in doc["roads"]:
                    pts = [pos[r["a"]]] + r["geom"] + [pos[r["b"]]]
                    sea, total = 0, 0
                    for a, b in zip(pts, pts[1:]):
                        s, t = sea_samples(mask, a, b)
                        sea, total = sea + s, total + t
                    if any(m in r["name"] for m in BRIDGE_MARKS):
                        self.assertLess(sea * STEP_M, 1500, r["name"])
                    else:
                        self.assertEqual(sea, 0, "road %s-%s (%s) crosses the sea" % (r["a"], r["b"], r["name"]))

    def test_settlements_reach_their_headquarters(self):
        for sid, doc, raw, exp in self.each():
            with self.subTest(scenario=sid):
                index, adj = graph(doc, with_cuts=False)
                self.assertTrue(all(reach(adj, 0)), "road graph is connected")
                hq = {s["zone"]: nearest_node(doc, s["pos"]) for s in doc["sites"] if s["kind"] == "hq"}
                seen = {z: reach(adj, n) for z, n in hq.items()}
                for s in doc["settlements"]:
                    self.assertTrue(seen[s["zone"]][index[s["node"]]], s["id"])

    def test_closures_isolate_a_recorded_number_of_places(self):
        # At hour 0 the closures cut off about two dozen areas with a few thousand people
        # (24 areas, 3,345 people at the peak of 8 January); the shelter area stays reachable.
        bounds = {"noto": ((15, 60), (1500, 6000)), "shelter": ((0, 0), (0, 0))}
        for sid, doc, raw, exp in self.each():
            with self.subTest(scenario=sid):
                index, adj = graph(doc, with_cuts=True)
                hq = {s["zone"]: nearest_node(doc, s["pos"]) for s in doc["sites"] if s["kind"] == "hq"}
                seen = {z: reach(adj, n) for z, n in hq.items()}
                cut_off = [s for s in doc["settlements"] if not seen[s["zone"]][index[s["node"]]]]
                (lo_n, hi_n), (lo_p, hi_p) = bounds[sid]
                self.assertTrue(lo_n <= len(cut_off) <= hi_n, len(cut_off))
                self.assertTrue(lo_p <= sum(s["pop"] for s in cut_off) <= hi_p)
                if sid == "noto":
                    north = {"suzu", "wajima", "noto", "anamizu"}
                    self.assertGreater(sum(1 for s in cut_off if s["zone"] in north) / len(cut_off), 0.9)
                    # Most closures lie in the four northern municipalities (north of about 37.18 N).
                    lat = {n["id"]: n["pos"][0] for n in doc["road_nodes"]}
                    cuts = [r for r in doc["roads"] if "cut" in r]
                    self.assertGreater(sum(1 for r in cuts if lat[r["a"]] > 37.18) / len(cuts), 0.75)

if __name__ == "__main__":
    unittest.main()
