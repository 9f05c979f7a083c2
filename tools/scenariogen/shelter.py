"""The "shelter" scenario: 宝立小中学校 (珠洲市) and the districts around it, 2024-01-01."""

import math
import random

import build
import homes
import roadnet
from common import (approx_dist_m, curve, dump_csv, dump_json, fact_path, land_mask, ll, read_json, rnd)

SEED = 20240102
N_PEOPLE = 2214
N_HOUSEHOLDS = 922
N_NODES = 125
N_ROADS = 138
N_CUTS = 72


def build_all():
    rng = random.Random(SEED)
    mask = land_mask()
    f = read_json(fact_path("shelter_facts.json"))
    zone = read_json(fact_path("noto_zones.json"))["zones"][0]
    assert zone["id"] == "suzu"
    noto_ev = read_json(fact_path("noto_events.json"))

    setts = []
    for d in f["districts"]:
        setts.append({"id": d["id"], "name": d["name"], "pos": build.snap(mask, tuple(d["pos"])),
                      "centres": [(build.snap(mask, tuple(c[:2])), c[2]) for c in d["centres"]],
                      "weight": d["people_estimate"], "elderly": d["elderly"], "collapse": d["collapse"],
                      "tsunami": d.get("tsunami")})
    people = build.largest_remainder(N_PEOPLE, [s["weight"] for s in setts])
    hh = build.largest_remainder(N_HOUSEHOLDS, people)
    for s, p, h in zip(setts, people, hh):
        s["people"], s["households"] = p, h

    # ---- roads: junctions at the districts, their quarters, the inland hamlets and the exit
    net = roadnet.Net(mask, rng)
    for s in setts:
        s["node"] = net.add_node(s["pos"])
    named = {}
    for s in setts:
        for c, _ in s["centres"]:
            if approx_dist_m(c, s["pos"]) > 150:
                named.setdefault(s["id"], []).append(net.add_node(c))
    points = {}
    for p in f["junctions"]:
        points[p["name"]] = net.add_node(build.snap(mask, tuple(p["pos"])))
    exit_node = points[f["exit"]["junction"]]
    node_by = {s["id"]: s["node"] for s in setts}
    node_by.update(points)
    for r in f["routes"]:
        for a, b in zip(r["via"], r["via"][1:]):
            if not net.add_link(node_by[a], node_by[b], r["name"], r["speed_kmh"], "trunk", max_ratio=3.0) \
                    and not net.has_link(node_by[a], node_by[b]):
                raise RuntimeError("no land route %s %s-%s" % (r["name"], a, b))
    for sid, ns in named.items():
        for n in ns:
            net.add_link(node_by[sid], n, "市道", 30, "spur", max_ratio=2.5)
    all_pts = list(net.nodes)
    rng_pairs, gabriel = build.relative_neighbourhood(all_pts, 4000.0)
    for d, i, j in rng_pairs:
        net.add_link(i, j, "市道", 30, "local")
    extra = [(d, i, j, "市道", 30, "local") for d, i, j in gabriel]
    extra += sorted((approx_dist_m(all_pts[i], all_pts[j]), i, j, "市道", 30, "local")
                    for i in range(len(all_pts)) for j in range(i + 1, len(all_pts))
                    if approx_dist_m(all_pts[i], all_pts[j]) < 3000)
    build.adjust_cycles(net, N_ROADS - N_NODES + 1, extra, {"local"})
    if net.components()[1] != 1:
        raise RuntimeError("shelter road graph not connected")
    nodes, edges = roadnet.split_links(net, N_NODES - len(net.nodes), set())
    assert len(nodes) == N_NODES and len(edges) == N_ROADS

    # ---- sites
    sites = []
    for s in f["sites"]:
        rec = {"id": s["id"], "name": s["name"], "kind": s["kind"], "zone": "suzu",
               "pos": ll(build.snap(mask, tuple(s["pos"])))}
        for k in ("radius_m", "floor", "capacity", "designated", "known_to_hq", "stock_water_l", "stock_food",
                  "power_from_h", "starlink_from_h", "fixed_from_h", "satphone_from_h", "open_h", "peak_observed", "note"):
            if k in s:
                rec[k] = s[k]
        sites.append(rec)
    hq = [s for s in sites if s["kind"] == "hq"][0]
    hq_node = build.nearest_node(nodes, tuple(hq["pos"]))
    important = sorted({s["node"] for s in setts} | {build.nearest_node(nodes, tuple(s["pos"])) for s in sites}
                       | {exit_node, hq_node})

    # ---- closures: the coast road took tsunami debris and cracks, the hill roads towards
    # 輪島 slid in many places (宝立町柏原・大町泥木 are slope-failure hot spots).
    inland = [points[n] for n in f["slide_junctions"]]

    def weight(ei):
        e = edges[ei]
        a, b = nodes[e["a"]], nodes[e["b"]]
        mid = ((a[0] + b[0]) / 2, (a[1] + b[1]) / 2)
        w = 1.0
        if min(approx_dist_m(mid, nodes[n]) for n in inland) < 2500:
            w *= 4.0
        return w

    def make_cut(ei):
        e = edges[ei]
        a, b = nodes[e["a"]], nodes[e["b"]]
        mid = ((a[0] + b[0]) / 2, (a[1] + b[1]) / 2)
        hill = min(approx_dist_m(mid, nodes[n]) for n in inland) < 2500
        coast = mask.coast_m(*mid) < 300
        if hill:
            until = math.exp(math.log(72) + (math.log(700) - math.log(72)) * rng.random())
            cause = "土砂崩れ" if rng.random() < 0.6 else "路肩の崩落"
        elif coast:
            until = math.exp(math.log(12) + (math.log(200) - math.log(12)) * rng.random())
            cause = "津波の漂流物" if rng.random() < 0.5 else "路面の亀裂・段差"
        else:
            until = math.exp(math.log(12) + (math.log(300) - math.log(12)) * rng.random())
            cause = "倒壊家屋による道路閉塞" if rng.random() < 0.4 else "路面の亀裂・段差"
        return {"from_h": 0.0, "until_h": round(until, 1), "foot_ok": rng.random() < 0.45, "cause": cause}

    build.place_cuts_keeping_reach(rng, len(nodes), edges, N_CUTS, hq_node, important, weight, make_cut)

    # ---- households
    taken = set()
    rows_all = []
    for s in setts:
        total_w = sum(w for _, w in s["centres"])
        centres = [(c[0], c[1], w, 50.0 + 3.5 * math.sqrt(s["people"] * w / total_w)) for c, w in s["centres"]]
        rows = homes.place_homes(rng, mask, {"id": s["id"], "people": s["people"], "households": s["households"],
                                             "elderly": s["elderly"], "centres": centres}, taken, 0.9 + 0.2 * rng.random())
        t = s["tsunami"]
        inund = sum(r[2] for r in rows if t and r[6] <= 800 and r[5] <= t["height_m"]) if t else 0
        s["tsunami_zone"] = round(inund / s["people"], 3)
        s["radius"] = round(max(approx_dist_m(s["pos"], (r[0], r[1])) for r in rows) * 0.8, 0)
        rows_all.extend(rows)

    nid = lambda i: "s%03d" % i  # noqa: E731
    sett_recs = []
    for s in setts:
        r = {"id": s["id"], "name": s["name"], "zone": "suzu", "pos": ll(s["pos"]), "pop": s["people"],
             "radius_m": float(s["radius"]), "elderly": s["elderly"], "tsunami_zone": s["tsunami_zone"]}
        if s["tsunami"]:
            r["tsunami_arrival_h"] = s["tsunami"]["arrival_h"]
        r["collapse"] = s["collapse"]
        r["evac_ratio"] = round(min(0.85, 0.3 + 0.8 * s["collapse"] + (0.2 if s["tsunami"] else 0.0)), 3)
        r["car_ratio"] = 0.15
        r["node"] = nid(s["node"])
        if s["tsunami"]:
            r["tsunami_height_m"] = s["tsunami"]["height_m"]
            r["tsunami_flee_m"] = s["tsunami"]["flee_m"]
        sett_recs.append(r)
    road_recs = []
    for e in edges:
        r = {"a": nid(e["a"]), "b": nid(e["b"]), "name": e["name"], "speed_kmh": e["speed"]}
        if "cut" in e:
            r["cut"] = e["cut"]
        r["length_m"] = rnd(e["length"] * (1.1 if e["kind"] == "trunk" else 1.2), 1)
        r["geom"] = [ll(p) for p in e["geom"]]
        road_recs.append(r)

    bro = noto_ev["broadcasts"][:5]
    doc = {
        "id": "shelter",
        "name": "避難所一つ（珠洲市 宝立小中学校）",
        "description": f["description"],
        "start": "2024-01-01T16:10:00+09:00",
        "duration_h": 240,
        "dt_schedule": [[0, 0.5], [6, 1], [72, 2]],
        "origin": f["origin"],
        "view": {"center": f["origin"], "zoom": 14, "max_zoom": 18},
        "defaults": {"population_scale": 1.0, "adoption": 0.3},
        "carriers": [{k: v for k, v in c.items()} for c in noto_ev["carriers"]],
        "zones": [{"id": "suzu", "name": "珠洲市", "power_out": curve(zone["power_out"]),
                   "cell_out": curve(zone["cell_out"]), "fixed_out": curve(zone["fixed_out"]),
                   "water_out": curve(zone["water_out"]), "musen_ok": zone["musen_ok"]}],
        "settlements": sett_recs,
        "households": "shelter_households.csv",
        "sites": sites,
        "road_nodes": [{"id": nid(i), "pos": ll(p)} for i, p in enumerate(nodes)],
        "roads": road_recs,
        "exits": [{"id": f["exit"]["id"], "name": f["exit"]["name"], "node": nid(exit_node),
                   "travel_h": curve(f["exit"]["travel_h"]), "internet": True}],
        "towers": {"radius_m": 2500, "people_per_tower": 1200, "extra": [], "battery_h": [3, 24]},
        "congestion": {
            "voice_success": curve([[0, 0.25], [1, 0.2], [6, 0.35], [24, 0.55], [72, 0.8], [168, 0.92]]),
            "data_success": curve([[0, 0.6], [1, 0.5], [6, 0.6], [24, 0.75], [72, 0.9], [168, 0.96]]),
            "fire_lines_per_h": 4,
        },
        "broadcasts": [{"t_h": b["t_h"], "kind": b["kind"], "text": b["text"], "channels": b["channels"],
                        "expires_h": b["expires_h"]} for b in bro],
        "mobile_bs": f["mobile_bs"],
        "starlink": {"terminal_mbps": 100, "cell_capacity_mbps": 2000, "user_kbps": 500, "wifi_radius_m": 60},
        "starlink_direct": {"beam_msgs_per_min": 120, "visibility": 0.9, "indoor_factor": 0.1, "device_share": 0.6,
                            "attempts_per_h": 2},
        "rescue": f["rescue"],
        "supply": f["supply"],
        "behavior": f["behavior"],
        "hazards": {"fires": [], "fake_sns_rate": 0.05},
        "sources": f["sources"],
        "notes": f["notes"],
    }
    return doc, rows_all


def files():
    doc, rows = build_all()
    return {"shelter.json": dump_json(doc),
            "shelter_households.csv": dump_csv(homes.HEADER, homes.rows_to_fields(rows))}
