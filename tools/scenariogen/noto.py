"""The "noto" scenario: the whole Noto Peninsula after the 2024-01-01 earthquake."""

import heapq
import math
import random

import build
import homes
import roadnet
from common import (approx_dist_m, curve, dump_csv, dump_json, fact_path, land_mask, ll,
                    read_csv_rows, read_json, rnd, town_points)

SEED = 20240101
TOTAL_PEOPLE = 131444
TOTAL_HOUSEHOLDS = 53682
N_SETTLEMENTS = 566
N_NODES = 4385
N_ROADS = 4875
N_CUTS = 693
ORIGIN = (37.25, 137.0)
EXIT_POS = (36.93, 136.80)

MUNI_ZONE = {"珠洲市": "suzu", "輪島市": "wajima", "能登町": "noto", "穴水町": "anamizu",
             "志賀町": "shika", "七尾市": "nanao"}
ZONE_ORDER = ["suzu", "wajima", "noto", "anamizu", "shika", "nanao"]
ROAD_CLASS = {"suzu": "市道", "wajima": "市道", "nanao": "市道", "noto": "町道", "anamizu": "町道", "shika": "町道"}
# Share of the non-isolating closures by municipality, after the slope-failure tally of early
# January (輪島 191, 珠洲 136, 能登 93, 穴水 3 points) with some room for 七尾 and 志賀.
CUT_ZONE_WEIGHT = {"wajima": 4.0, "suzu": 4.0, "noto": 2.6, "anamizu": 1.2, "shika": 0.2, "nanao": 0.12}
HOTSPOTS = ["輪島市:町野町大川", "珠洲市:仁江町", "輪島市:町野町鈴屋", "珠洲市:若山町白滝", "輪島市:町野町寺山",
            "輪島市:町野町川西", "輪島市:町野町曽々木", "能登町:字桐畑", "珠洲市:馬緤町", "珠洲市:宝立町柏原",
            "輪島市:町野町真久", "珠洲市:宝立町大町泥木", "輪島市:熊野町", "輪島市:滝又町"]
CAUSES = [("土砂崩れ", 5), ("路面の亀裂・段差", 4), ("落石", 2), ("路肩の崩落", 3), ("橋の前後の段差", 2),
          ("倒壊家屋による道路閉塞", 1), ("トンネル内の崩落", 0.3)]


def short_name(town):
    return town[1:] if town.startswith("字") else town


def pick_weighted(rng, items):
    total = sum(w for _, w in items)
    x = rng.random() * total
    for v, w in items:
        if x < w:
            return v
        x -= w
    return items[-1][0]


# ---------------------------------------------------------------- settlements

def select_settlements(mask, protected):
    """Merge neighbouring town points of one municipality until N_SETTLEMENTS remain.

    Dense town quarters (many small 町 within a few hundred metres) merge into one
    settlement; named places that the scenario refers to are never merged away.
    """
    pts = []
    for muni, town, lat, lon in town_points():
        if not mask.is_land(lat, lon):
            q = mask.nearest_land(lat, lon, max_cells=15)
            if q is None:
                continue  # 舳倉島 lies outside the mask
            lat, lon = q
        pts.append({"muni": muni, "town": town, "key": muni + ":" + town, "pos": (round(lat, 5), round(lon, 5))})
    # Density weight: town quarters have many 町 close together and many people each.
    for p in pts:
        n1 = sum(1 for q in pts if q is not p and q["muni"] == p["muni"] and approx_dist_m(p["pos"], q["pos"]) < 1000)
        p["w"] = min(3.0, 0.6 + 0.12 * n1)
    alive = [True] * len(pts)
    members = [[i] for i in range(len(pts))]
    # Merge the closest pair first, but a settlement that has already absorbed others merges
    # less readily, so a town centre ends up as several quarters rather than one blob.
    heap = []
    for i in range(len(pts)):
        for j in range(i + 1, len(pts)):
            if pts[i]["muni"] != pts[j]["muni"]:
                continue
            d = approx_dist_m(pts[i]["pos"], pts[j]["pos"])
            if d < 3000:
                heap.append((2 * d, d, i, j))
    heapq.heapify(heap)
    remaining = len(pts)
    while heap and remaining > N_SETTLEMENTS:
        prio, d, i, j = heapq.heappop(heap)
        if not (alive[i] and alive[j]):
            continue
        pi, pj = pts[i]["key"] in protected, pts[j]["key"] in protected
        if pi and pj:
            continue
        now = d * (len(members[i]) + len(members[j]))
        if now > prio:
            heapq.heappush(heap, (now, d, i, j))
            continue
        if pi:
            keep, drop = i, j
        elif pj:
            keep, drop = j, i
        else:
            wi = sum(pts[k]["w"] for k in members[i])
            wj = sum(pts[k]["w"] for k in members[j])
            keep, drop = (i, j) if wi >= wj else (j, i)
        alive[drop] = False
        members[keep].extend(members[drop])
        members[drop] = []
        remaining -= 1
    if remaining != N_SETTLEMENTS:
        raise RuntimeError("could not merge town points down to %d settlements" % N_SETTLEMENTS)
    out = []
    for i, p in enumerate(pts):
        if alive[i]:
            out.append({"muni": p["muni"], "zone": MUNI_ZONE[p["muni"]], "town": p["town"], "key": p["key"],
                        "pos": p["pos"], "members": [(pts[k]["pos"], pts[k]["w"], pts[k]["key"]) for k in members[i]]})
    order = {z: k for k, z in enumerate(ZONE_ORDER)}
    out.sort(key=lambda s: (order[s["zone"]], s["pos"][0] * -1, s["pos"][1]))
    return out


# ---------------------------------------------------------------- main build

def build_all():
    rng = random.Random(SEED)
    mask = land_mask()
    zones = read_json(fact_path("noto_zones.json"))["zones"]
    zone_by_id = {z["id"]: z for z in zones}
    roads_f = read_json(fact_path("noto_roads.json"))
    events = read_json(fact_path("noto_events.json"))
    shelters_f = read_csv_rows(fact_path("noto_shelters.csv"))
    sites_f = read_csv_rows(fact_path("noto_sites.csv"))
    tsunami_f = read_csv_rows(fact_path("noto_tsunami.csv"))
    towns = {m + ":" + t: (la, lo) for m, t, la, lo in town_points()}
    zone_name = {z["id"]: z["name"] for z in zones}

    def town_key(zone, town):
        if ":" in town:
            return town
        muni = zone_name[zone]
        for cand in (muni + ":" + town, muni + ":字" + town):
            if cand in towns:
                return cand
        raise KeyError(zone + " " + town)

    protected = set()
    for r in roads_f["routes"]:
        protected.update(v for v in r["via"] if v != "EXIT")
    for g in roads_f["isolated"]:
        protected.update(g["towns"])
    for b in roads_f["bridges"]:
        protected.update((b["a_town"], b["b_town"]))
    for s in shelters_f:
        protected.add(town_key(s["zone"], s["town"]))
    for s in sites_f:
        protected.add(town_key(s["zone"], s["town"]))
    protected.update(HOTSPOTS)
    for mb in events["mobile_bs"]:
        protected.add(mb["town"])

    setts = select_settlements(mask, protected)
    by_key = {}
    for si, s in enumerate(setts):
        for _, _, k in s["members"]:
            by_key[k] = si

    # ---- people and households per municipality, then per settlement (estimates)
    census = [zone_by_id[z]["pop_census_2020"] for z in ZONE_ORDER]
    hh_reported = [zone_by_id[z]["households"] for z in ZONE_ORDER]
    zone_people = dict(zip(ZONE_ORDER, build.largest_remainder(TOTAL_PEOPLE, census)))
    zone_hh = dict(zip(ZONE_ORDER, build.largest_remainder(TOTAL_HOUSEHOLDS, hh_reported)))
    for z in ZONE_ORDER:
        idx = [i for i, s in enumerate(setts) if s["zone"] == z]
        weights = [sum(m[1] for m in setts[i]["members"]) for i in idx]
        people = build.largest_remainder(zone_people[z], weights, minimum=6)
        hh = build.largest_remainder(zone_hh[z], people, minimum=1)
        for i, p, h in zip(idx, people, hh):
            setts[i]["people"] = p
            setts[i]["households"] = min(h, p)
        # Households lost to the cap go to the largest settlement of the zone.
        lost = zone_hh[z] - sum(setts[i]["households"] for i in idx)
        big = max(idx, key=lambda i: (setts[i]["people"] - setts[i]["households"], -i))
        setts[big]["households"] += lost

    for si, s in enumerate(setts):
        s["id"] = "%s_%03d" % (s["zone"], sum(1 for t in setts[:si] if t["zone"] == s["zone"]) + 1)
        s["name"] = short_name(s["town"])
        spread = max(approx_dist_m(s["pos"], m[0]) for m in s["members"])
        s["radius"] = round(spread + 100.0 + 6.0 * math.sqrt(s["people"]), 0)

    # ---- road graph
    net = roadnet.Net(mask, rng)
    for s in setts:
        s["node"] = net.add_node(s["pos"])
    for s in setts:
        s["extra_nodes"] = []
        for pos, _, key in s["members"]:
            if pos != s["pos"]:
                s["extra_nodes"].append(net.add_node(pos))
        n_spurs = (1 if s["people"] >= 80 else 0) + (1 if s["people"] >= 400 else 0) + (1 if s["people"] >= 1500 else 0)
        for k in range(n_spurs):
            q = build.place_near(mask, rng, s["pos"], 0.45 * s["radius"])
            if roadnet.seg_on_land(mask, s["pos"], q):
                s["extra_nodes"].append(net.add_node(q))
    exit_node = net.add_node(build.snap(mask, EXIT_POS))

    def node_of_town(key):
        return exit_node if key == "EXIT" else setts[by_key[key]]["node"]

    for r in roads_f["routes"]:
        via = r["via"]
        for a, b in zip(via, via[1:]):
            na, nb = node_of_town(a), node_of_town(b)
            if not net.add_link(na, nb, r["name"], r["speed_kmh"], "trunk", max_ratio=3.0) and not net.has_link(na, nb):
                raise RuntimeError("no land route for %s between %s and %s" % (r["name"], a, b))
    bridge_links = []
    for b in roads_f["bridges"]:
        pa = build.snap(mask, tuple(b["a"]))
        pb = build.snap(mask, tuple(b["b"]))
        na, nb = net.add_node(pa), net.add_node(pb)
        net.add_link(na, nb, b["name"], b["speed_kmh"], "bridge", pts=[pa, pb], bridge=True)
        bridge_links.append((len(net.links) - 1, b))
        for end, key in ((na, b["a_town"]), (nb, b["b_town"])):
            target = setts[by_key[key]]["node"]
            if not net.add_link(end, target, b["name"] + " 取付道路", 40, "trunk", max_ratio=3.0):
                raise RuntimeError("no approach road for " + b["name"])
    for s in setts:
        for n in s["extra_nodes"]:
            net.add_link(s["node"], n, ROAD_CLASS[s["zone"]], 30, "spur", max_ratio=2.5)

    def local_name(i, j):
        zi, zj = setts[i]["zone"], setts[j]["zone"]
        d = approx_dist_m(setts[i]["pos"], setts[j]["pos"])
        return "県道" if zi != zj or d > 2500 else ROAD_CLASS[zi]

    centres = [s["pos"] for s in setts]
    rng_pairs, gabriel = build.relative_neighbourhood(centres, 7000.0)
    for d, i, j in rng_pairs:
        net.add_link(setts[i]["node"], setts[j]["node"], local_name(i, j), 35 if d > 2500 else 30, "local")
    # Every spur or member node not yet linked keeps its single link; join stray components.
    _connect_components(net, setts, mask)
    extra = [(d, setts[i]["node"], setts[j]["node"], local_name(i, j), 30, "local") for d, i, j in gabriel]
    build.adjust_cycles(net, N_ROADS - N_NODES + 1, extra, {"local"})
    comp, ncomp = net.components()
    if ncomp != 1:
        raise RuntimeError("road graph is not connected (%d parts)" % ncomp)

    no_split = {li for li, _ in bridge_links}
    nodes, edges = roadnet.split_links(net, N_NODES - len(net.nodes), no_split)
    assert len(nodes) == N_NODES and len(edges) == N_ROADS, (len(nodes), len(edges))

    # ---- sites
    sites = build_sites(rng, mask, setts, by_key, town_key, towns, zones, shelters_f, sites_f, events)
    site_nodes = {build.nearest_node(nodes, s["pos"]) for s in sites}
    hq_node = {}
    for s in sites:
        if s["kind"] == "hq":
            hq_node[s["zone"]] = build.nearest_node(nodes, s["pos"])

    mobile_pos = [build.place_near(mask, rng, towns[m["town"]], 100.0) for m in events["mobile_bs"]]

    # ---- closures
    iso_info = place_cuts(rng, nodes, edges, net, setts, by_key, roads_f, bridge_links, hq_node, site_nodes)

    # ---- tsunami and damage per settlement, households
    obs = [(float(t["lat"]), float(t["lon"]), float(t["height_m"]), float(t["arrival_h"])) for t in tsunami_f]
    rows_all = []
    taken = set()
    hot = {k for k in HOTSPOTS}
    for s in setts:
        z = zone_by_id[s["zone"]]
        coast = min(mask.coast_m(*m[0]) for m in s["members"])
        s["coast"] = coast
        if coast < 1200:
            best = min(obs, key=lambda o: approx_dist_m((o[0], o[1]), s["pos"]))
            if approx_dist_m((best[0], best[1]), s["pos"]) < 30000:
                s["tsunami_h"] = best[2]
                s["arrival_h"] = round(best[3] + 0.03 * rng.random(), 3)
        dense = sum(m[1] for m in s["members"]) / len(s["members"])
        factor = (1.25 if dense > 2.0 else 0.9) * (0.8 + 0.4 * rng.random())
        if s["key"] in ("輪島市:河井町", "輪島市:鳳至町", "輪島市:門前町走出", "輪島市:門前町道下",
                        "珠洲市:正院町正院", "珠洲市:宝立町鵜飼", "珠洲市:飯田町", "珠洲市:蛸島町") or s["key"] in hot:
            factor *= 1.4
        s["collapse"] = round(min(0.6, z["collapse"] * factor), 3)
        el = z["elderly"] + (0.05 if s["people"] < 150 else (-0.04 if s["people"] > 1500 else 0.0))
        s["elderly"] = round(min(0.8, max(0.2, el + (rng.random() - 0.5) * 0.06)), 3)
        terrain = 0.8 + 0.4 * rng.random()
        centres_h = []
        for pos, w, _ in s["members"]:
            centres_h.append((pos[0], pos[1], w, 60.0 + 4.0 * math.sqrt(s["people"] * w / sum(m[1] for m in s["members"]))))
        rows = homes.place_homes(rng, mask, {"id": s["id"], "people": s["people"], "households": s["households"],
                                             "elderly": s["elderly"], "centres": centres_h}, taken, terrain)
        h = s.get("tsunami_h")
        inund = sum(r[2] for r in rows if h is not None and r[6] <= 800 and r[5] <= h)
        s["tsunami_zone"] = round(inund / s["people"], 3)
        s["coastal_people"] = sum(r[2] for r in rows if is_coastal(r, h))
        rows_all.extend(rows)
    set_evac_ratios(setts, read_json(fact_path("noto_calibration.json"))["evacuation"])

    doc = assemble(setts, sites, nodes, edges, zones, events, exit_node, iso_info)
    for rec, p in zip(doc["mobile"], mobile_pos):
        rec["pos"] = ll(p)
        del rec["town"]
    return doc, rows_all, iso_info


def flee_m(h):
    """Height up to which people near the coast flee from a tsunami of height h."""
    return round(min(15.0, max(2 * h, h + 3)), 1)


def is_coastal(row, h):
    """Whether a household row must flee from the sea, as the simulation decides it."""
    if h is None:
        return False
    return (row[6] <= 800 and row[5] <= h) or (row[6] <= 1000 and row[5] <= flee_m(h))


def raw_evac_ratio(s):
    """The share that would evacuate, from the damage: more where more houses fell and where the sea came high."""
    return 0.25 + 0.8 * s["collapse"] + (0.15 if s.get("tsunami_h", 0) >= 3 else 0)


def set_evac_ratios(setts, calib):
    """Scales each municipality's evac_ratio by one factor so that the people expected at its
    shelters match the evacuees recorded on 2 January 15:30 (times `target_of_record`, with those
    away on errands added back); coastal people mostly reach a shelter after fleeing the tsunami
    whatever their ratio, so they are counted first."""
    lo, hi, car = calib["ratio_min"], calib["ratio_max"], calib["car_ratio"]
    by_zone = {}
    for s in setts:
        by_zone.setdefault(s["zone"], []).append(s)
    for zone, members in by_zone.items():
        recorded = calib["evacuees_0102_1530"][zone] * calib["target_of_record"] * (1 + calib["away_share"])
        coastal = sum(s["coastal_people"] for s in members) * calib["coastal_to_shelter"]
        target = max(0.0, recorded - coastal)

        def expected(k):
            return sum((s["people"] - s["coastal_people"]) * min(0.95, min(hi, max(lo, k * raw_evac_ratio(s))))
                       * (1 - car) for s in members)

        a, b = 0.0, 4.0
        for _ in range(60):
            m = (a + b) / 2
            if expected(m) < target:
                a = m
            else:
                b = m
        for s in members:
            s["evac_ratio"] = round(min(hi, max(lo, b * raw_evac_ratio(s))), 3)
            s["car_ratio"] = car


def _connect_components(net, setts, mask):
    while True:
        comp, k = net.components()
        if k == 1:
            return
        sizes = {}
        for c in comp:
            sizes[c] = sizes.get(c, 0) + 1
        main = max(sizes, key=lambda c: (sizes[c], -c))
        # Join the smallest stray component to the nearest settlement centre of the rest.
        stray = min((c for c in sizes if c != main), key=lambda c: (sizes[c], c))
        a_nodes = [i for i in range(len(net.nodes)) if comp[i] == stray]
        b_nodes = [s["node"] for s in setts if comp[s["node"]] != stray]
        cands = sorted((approx_dist_m(net.nodes[a], net.nodes[b]), a, b) for a in a_nodes for b in b_nodes)
        for d, a, b in cands[:40]:
            if net.add_link(a, b, "県道", 35, "trunk", max_ratio=4.0):
                break
        else:
            raise RuntimeError("cannot connect a part of the road graph near %s" % (net.nodes[a_nodes[0]],))


# ---------------------------------------------------------------- sites

def build_sites(rng, mask, setts, by_key, town_key, towns, zones, shelters_f, sites_f, events):
    hq, shelters, fires, spots, depots = [], [], [], [], []
    star = events["starlink"]
    north = set(star["zones"])

    def pos_for(row, dist):
        if row.get("lat"):
            return build.snap(mask, (float(row["lat"]), float(row["lon"])))
        key = town_key(row["zone"], row["town"])
        return build.place_near(mask, rng, towns[key], dist)

    for row in sites_f:
        rec = {"name": row["name"], "kind": row["kind"], "zone": row["zone"], "pos": pos_for(row, 90.0),
               "open_h": float(row["open_h"] or 0), "note": row["note"] or None}
        {"hq": hq, "fire": fires, "signal_spot": spots, "depot": depots}[row["kind"]].append(rec)
    named_in = set()
    for row in shelters_f:
        rec = {"name": row["name"], "kind": "shelter", "zone": row["zone"], "pos": pos_for(row, 120.0),
               "capacity": int(row["capacity"]), "designated": row["designated"] == "1",
               "peak": int(row["peak_observed"]) if row["peak_observed"] else None, "note": row["note"] or None}
        shelters.append(rec)
        named_in.add(by_key[town_key(row["zone"], row["town"])])
    # Fill each municipality's shelter count with community halls of the largest settlements
    # without one (isolated and bigger places first).
    zone_target = {z["id"]: z["shelters"] for z in zones}
    for z in ZONE_ORDER:
        have = sum(1 for s in shelters if s["zone"] == z)
        cands = sorted((i for i, s in enumerate(setts) if s["zone"] == z and i not in named_in),
                       key=lambda i: (-setts[i]["people"], i))
        for i in cands[:max(0, zone_target[z] - have)]:
            s = setts[i]
            cap = int(min(150, max(30, round(s["people"] * 0.25, -1))))
            shelters.append({"name": s["name"] + "集会所", "kind": "shelter", "zone": z,
                             "pos": build.place_near(mask, rng, s["pos"], 70.0), "capacity": cap,
                             "designated": s["people"] >= 150, "peak": None, "note": None})
    order = {z: k for k, z in enumerate(ZONE_ORDER)}
    shelters.sort(key=lambda s: order[s["zone"]])
    # Satellite terminals: KDDI/Starlink kits reached shelters from 7 January over about two weeks.
    north_sh = [s for s in shelters if s["zone"] in north]
    n_star = int(round(len(north_sh) * star["share"]))
    ranked = sorted(range(len(north_sh)), key=lambda i: (-north_sh[i]["capacity"], i))
    for rank, i in enumerate(ranked[:n_star]):
        t = star["first_h"] + (star["last_h"] - star["first_h"]) * rank / max(1, n_star - 1)
        north_sh[i]["starlink"] = round(t + 6 * rng.random(), 1)
    for s in shelters + hq:
        if s["name"] in star["named"]:
            s["starlink"] = float(star["named"][s["name"]])
    for s in hq:
        if s["zone"] in north and "starlink" not in s:
            s["starlink"] = round(star["first_h"] + 20 + 10 * rng.random(), 1)
    # Satellite phones (docomo handed out 344 at 227 shelters by 17 January) and power vehicles.
    for s in shelters:
        if s["zone"] in north:
            if s["designated"] and rng.random() < 0.7:
                s["satphone"] = round(48 + 330 * rng.random(), 1)
            if s["capacity"] >= 200:
                s["power"] = round(60 + 280 * rng.random(), 1)
        if s["name"] == "宝立小中学校":
            s["power"] = 88.0
    out = []
    counters = {}

    def sid(kind, zone):
        counters[(kind, zone)] = counters.get((kind, zone), 0) + 1
        prefix = {"shelter": "sh", "hq": "hq", "fire": "fire", "signal_spot": "sig", "depot": "depot"}[kind]
        return "%s_%s_%02d" % (prefix, zone, counters[(kind, zone)])

    for s in hq:
        out.append(site_record(sid("hq", s["zone"]), s, radius=60, capacity=0, power=0.0, satphone=0.0))
    for s in shelters:
        out.append(site_record(sid("shelter", s["zone"]), s))
    for s in fires:
        out.append(site_record(sid("fire", s["zone"]), s, radius=40, power=0.0))
    for s in spots:
        out.append(site_record(sid("signal_spot", s["zone"]), s, radius=80))
    for s in depots:
        out.append(site_record("depot", s, radius=150))
    return out


SITE_KEYS = ("id", "name", "kind", "zone", "pos", "radius_m", "floor", "capacity", "designated", "known_to_hq",
             "stock_water_l", "stock_food", "power_from_h", "starlink_from_h", "fixed_from_h", "satphone_from_h",
             "occupancy", "student_share", "open_h", "peak_observed", "note")


def site_record(sid, s, radius=None, capacity=None, power=None, satphone=None):
    kind = s["kind"]
    rec = {"id": sid, "name": s["name"], "kind": kind, "zone": s["zone"], "pos": s["pos"]}
    if kind == "shelter":
        cap = s["capacity"]
        rec["radius_m"] = 60 if cap >= 200 else 30
        rec["capacity"] = cap
        rec["designated"] = s["designated"]
        rec["stock_water_l"] = float(cap * 2 if s["designated"] else 0)
        rec["stock_food"] = float(cap * 2 if s["designated"] else 0)
        rec["open_h"] = 0.5 if s["designated"] else 0.0
    else:
        rec["radius_m"] = radius or 40
        rec["capacity"] = capacity or 0
        rec["open_h"] = s.get("open_h", 0.0)
    p = s.get("power", power)
    if p is not None:
        rec["power_from_h"] = p
    if "starlink" in s:
        rec["starlink_from_h"] = s["starlink"]
    sp = s.get("satphone", satphone)
    if sp is not None:
        rec["satphone_from_h"] = sp
    if s.get("peak"):
        rec["peak_observed"] = s["peak"]
    if s.get("note"):
        rec["note"] = s["note"]
    return {k: rec[k] for k in SITE_KEYS if k in rec}


# ---------------------------------------------------------------- closures

def place_cuts(rng, nodes, edges, net, setts, by_key, roads_f, bridge_links, hq_node, site_nodes):
    """Closures: first those that cut off the recorded isolated areas, then slope failures
    and cracks elsewhere that block a road without cutting anybody else off."""
    n = len(nodes)
    sources = [(si, s["node"]) for si, s in enumerate(setts)]
    label = build.voronoi_labels(n, edges, sources)
    group_of = {}
    for gi, g in enumerate(roads_f["isolated"]):
        for key in g["towns"]:
            group_of[by_key[key]] = gi

    def grp(node):
        return group_of.get(label[node], -1)

    cuts = {}  # edge index -> cut dict
    chain_edges = {}
    for ei, e in enumerate(edges):
        chain_edges.setdefault(e["link"], []).append(ei)
    # Boundary closures: one per road leaving an isolated area, the first reopening on the
    # recorded date and the others later.
    boundary_chains = {}
    for li, eis in chain_edges.items():
        ga, gb = grp(edges[eis[0]]["a"]), grp(edges[eis[-1]]["b"])
        groups = {grp(edges[ei]["a"]) for ei in eis} | {grp(edges[ei]["b"]) for ei in eis}
        if len(groups) > 1:
            # The closure sits on the edge where the label changes.
            for ei in eis:
                if grp(edges[ei]["a"]) != grp(edges[ei]["b"]):
                    g = max(grp(edges[ei]["a"]), grp(edges[ei]["b"]))
                    boundary_chains.setdefault(g, []).append(ei)
    for g, eis in sorted(boundary_chains.items()):
        until = roads_f["isolated"][g]["until_h"]
        for k, ei in enumerate(sorted(eis)):
            u = until if k == 0 else until + 24 + 200 * rng.random()
            cuts[ei] = {"from_h": 0.0, "until_h": round(u, 1), "foot_ok": rng.random() < 0.2,
                        "cause": pick_weighted(rng, CAUSES)}
    for li, b in bridge_links:
        if "cut" in b:
            for ei in chain_edges[li]:
                cuts[ei] = {"from_h": 0.0, "until_h": float(b["cut"]["until_h"]), "foot_ok": b["cut"]["foot_ok"],
                            "cause": b["cut"]["cause"]}

    blocked = set(cuts)
    hq_nodes = sorted(set(hq_node.values()))
    important = sorted({s["node"] for s in setts} | set(site_nodes) | set(hq_nodes))

    def reach_signature(block):
        seen = build.reachable_from(n, edges, hq_nodes[0], block)
        return tuple(seen[i] for i in important)

    base_sig = reach_signature(blocked)
    # Every HQ must lie in one connected part with its settlements.
    for z, hn in hq_node.items():
        if not build.reachable_from(n, edges, hq_nodes[0], blocked)[hn]:
            raise RuntimeError("HQ of %s cut off by the isolation closures" % z)

    # Candidate chains for further closures, weighted by municipality and slope-failure hot spots.
    hot_pos = [setts[by_key[k]]["pos"] for k in HOTSPOTS]
    adj = net.adjacency()
    cand = []
    for li, eis in sorted(chain_edges.items()):
        if any(ei in cuts for ei in eis) or net.links[li]["bridge"]:
            continue
        lab = label[edges[eis[0]]["a"]]
        z = setts[lab]["zone"]
        mid = net.links[li]["pts"][len(net.links[li]["pts"]) // 2]
        w = CUT_ZONE_WEIGHT[z]
        if min(approx_dist_m(mid, h) for h in hot_pos) < 4000:
            w *= 3.0
        if net.links[li]["name"] == "のと里山海道":
            w *= 2.0
        key = rng.random() ** (1.0 / w)
        cand.append((-key, li))
    cand.sort()
    # Link-level closures are tested on the junction graph: a closure is kept only when the
    # link's two ends stay connected, so nobody else is cut off.
    link_blocked = {edges[ei]["link"] for ei in cuts}
    for _, li in cand:
        if len(cuts) >= N_CUTS:
            break
        l = net.links[li]
        if not roadnet.reaches(adj, l["a"], l["b"], link_blocked | {li}):
            continue
        eis = chain_edges[li]
        strands_site = any(edges[ei]["a"] in site_nodes or edges[ei]["b"] in site_nodes for ei in eis[1:])
        z = setts[label[edges[eis[0]]["a"]]]["zone"]
        # Slopes in the north failed at several points along one road.
        spread = 3.0 if z in ("wajima", "suzu", "noto") else (1.5 if z == "anamizu" else 0.6)
        k = 1 if strands_site else min(len(eis), 1 + int(-math.log(1.0 - rng.random()) * spread))
        k = min(k, N_CUTS - len(cuts))
        picks = sorted(rng.sample(range(len(eis)), k))
        link_blocked.add(li)
        for pi in picks:
            ei = eis[pi]
            cuts[ei] = cut_for(rng, setts[label[edges[ei]["a"]]]["zone"], l["name"])
    if len(cuts) != N_CUTS:
        raise RuntimeError("placed %d closures, wanted %d" % (len(cuts), N_CUTS))
    reopen_on_record(n, edges, cuts, boundary_chains, group_of, setts, roads_f, hq_nodes[0])
    if reach_signature(set(cuts)) != base_sig:
        raise RuntimeError("closures cut off more places than the recorded isolated areas")
    for ei, c in cuts.items():
        edges[ei]["cut"] = c
    seen = build.reachable_from(n, edges, hq_nodes[0], set(cuts))
    iso = [si for si, s in enumerate(setts) if not seen[s["node"]]]
    return {"settlements": iso, "people": sum(setts[i]["people"] for i in iso)}


def reopen_on_record(n, edges, cuts, boundary_chains, group_of, setts, roads_f, hq):
    """An isolated area is reached again on its recorded date. Where the first road to reopen
    leads only into one pocket of the area, its other boundary roads reopen then too."""
    for g, eis in sorted(boundary_chains.items(), key=lambda item: roads_f["isolated"][item[0]]["until_h"]):
        until = roads_f["isolated"][g]["until_h"]
        closed = {ei for ei, c in cuts.items() if c["from_h"] <= until < c["until_h"]}
        seen = build.reachable_from(n, edges, hq, closed)
        if all(seen[setts[si]["node"]] for si, gi in group_of.items() if gi == g):
            continue
        for ei in eis:
            cuts[ei]["until_h"] = min(cuts[ei]["until_h"], float(until))


def cut_for(rng, zone, road_name):
    north = zone in ("wajima", "suzu", "noto", "anamizu")
    if road_name == "のと里山海道":
        until = 333.0 + 150 * rng.random()  # one-way northbound over the whole length from 15 January
    elif north:
        until = math.exp(math.log(30) + (math.log(900) - math.log(30)) * rng.random())
    else:
        until = math.exp(math.log(6) + (math.log(300) - math.log(6)) * rng.random())
    from_h = 0.0 if rng.random() < 0.9 else round(2 + 46 * rng.random(), 1)
    until = max(until, from_h + 6)
    return {"from_h": from_h, "until_h": round(until, 1), "foot_ok": rng.random() < 0.4,
            "cause": pick_weighted(rng, CAUSES)}


# ---------------------------------------------------------------- document

def assemble(setts, sites, nodes, edges, zones, events, exit_node, iso_info):
    nid = lambda i: "n%04d" % i  # noqa: E731
    zone_recs = []
    for z in zones:
        zone_recs.append({"id": z["id"], "name": z["name"], "power_out": curve(z["power_out"]),
                          "cell_out": curve(z["cell_out"]), "fixed_out": curve(z["fixed_out"]),
                          "water_out": curve(z["water_out"]), "musen_ok": z["musen_ok"]})
    sett_recs = []
    for s in setts:
        r = {"id": s["id"], "name": s["name"], "zone": s["zone"], "pos": ll(s["pos"]), "pop": s["people"],
             "radius_m": float(s["radius"]), "elderly": s["elderly"], "tsunami_zone": s["tsunami_zone"]}
        if "arrival_h" in s:
            r["tsunami_arrival_h"] = s["arrival_h"]
        r["collapse"] = s["collapse"]
        r["evac_ratio"] = s["evac_ratio"]
        r["car_ratio"] = s["car_ratio"]
        r["node"] = nid(s["node"])
        if "tsunami_h" in s:
            r["tsunami_height_m"] = s["tsunami_h"]
            r["tsunami_flee_m"] = flee_m(s["tsunami_h"])
        sett_recs.append(r)
    site_recs = []
    for s in sites:
        r = dict(s)
        r["pos"] = ll(s["pos"])
        site_recs.append(r)
    road_recs = []
    for e in edges:
        r = {"a": nid(e["a"]), "b": nid(e["b"]), "name": e["name"], "speed_kmh": e["speed"]}
        if "cut" in e:
            r["cut"] = e["cut"]
        # Grid-routed or straight shapes are shorter than the real winding road.
        wind = 1.0 if e["bridge"] else (1.12 if e["kind"] == "trunk" else 1.25)
        r["length_m"] = rnd(e["length"] * wind, 1)
        r["geom"] = [ll(p) for p in e["geom"]]
        road_recs.append(r)
    ex = events["exit"]
    mobile = []
    for m in events["mobile_bs"]:
        mobile.append({"name": m["name"], "pos": None, "from_h": m["from_h"], "radius_m": m["radius_m"],
                       "carriers": m["carriers"], "satellite": m["satellite"], "town": m["town"]})
    return {
        "zones": zone_recs, "settlements": sett_recs, "sites": site_recs,
        "road_nodes": [{"id": nid(i), "pos": ll(p)} for i, p in enumerate(nodes)],
        "roads": road_recs,
        "exits": [{"id": ex["id"], "name": ex["name"], "node": nid(exit_node), "travel_h": curve(ex["travel_h"]),
                   "internet": ex["internet"]}],
        "mobile": mobile,
    }


def files():
    doc, rows, iso = build_all()
    import noto_doc
    text = noto_doc.document(doc, iso)
    return {"noto.json": dump_json(text), "noto_households.csv": dump_csv(homes.HEADER, homes.rows_to_fields(rows))}
