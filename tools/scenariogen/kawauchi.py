"""The "kawauchi" scenario: Tohoku University's Kawauchi campus in Sendai on
2011-03-11, from the quake at 14:46 to a week later.

Named places, positions, footprints and head counts come from
facts/kawauchi.json; the outage curves, carrier shares and behaviour figures
below are our reading of the published 2011 figures for Sendai, rounded, and
the notes say which of them are estimates.
"""

import common

ZONE = "aoba"

# Key order of a site record as the scenario format declares it; only the keys
# a fact gives are written.
SITE_KEYS = (
    "id", "name", "kind", "zone", "pos", "radius_m", "floor", "capacity",
    "designated", "known_to_hq", "stock_water_l", "stock_food", "power_from_h",
    "starlink_from_h", "fixed_from_h", "satphone_from_h", "occupancy",
    "student_share", "open_h", "peak_observed", "note",
)


def load_facts():
    return common.read_json(common.fact_path("kawauchi.json"))


def _site(fact):
    rec = dict(fact, zone=ZONE)
    return {k: rec[k] for k in SITE_KEYS if k in rec}


def _carriers():
    # Subscriber shares of the three carriers at the end of March 2011,
    # leaning towards SoftBank because it alone sold the iPhone that students
    # carried. SoftBank's stations had shorter backup and went down sooner.
    return [
        {"id": "docomo", "name": "NTTドコモ", "share": 0.47, "outage_factor": 1.0, "direct_to_cell": False},
        {"id": "au", "name": "au（KDDI）", "share": 0.27, "outage_factor": 1.0, "direct_to_cell": False},
        {"id": "softbank", "name": "ソフトバンクモバイル", "share": 0.26, "outage_factor": 1.15, "direct_to_cell": False},
    ]


def _zone(tl):
    # All of Miyagi lost mains power at the quake. Central Aoba-ku came back
    # in patches from midday on the 12th; the campus had 60 % on the 15th at
    # 13:30; most inland areas were promised power by the 18th.
    power_out = [[0, 1.0], [20, 1.0], [30, 0.9], [48, 0.75], [72, 0.55],
                 [tl["campus_power_60pct_h"], 0.4], [120, 0.2], [144, 0.08], [168, 0.03]]
    # Stations first fell to quake damage, then one after another as their
    # batteries ran dry; docomo's outages peaked at 17:00 on the 12th and fell
    # to 74 % and 37 % of the peak by 14:00 on the 13th and 10:00 on the 15th.
    peak = 0.65
    cell_out = [[0, 0.1], [3, 0.2], [8, 0.4], [16, 0.55], [tl["docomo_peak_out_h"], peak],
                [tl["docomo_out_74pct_h"], round(peak * 0.74, 3)],
                [tl["docomo_out_37pct_h"], round(peak * 0.37, 3)], [120, 0.12], [168, 0.05]]
    fixed_out = [[0, 0.3], [6, 0.5], [24, 0.6], [48, 0.45], [96, 0.25], [168, 0.1]]
    # Campus water: 60 % on the 15th.
    water_out = [[0, 0.5], [24, 0.7], [72, 0.5], [tl["campus_power_60pct_h"], 0.4], [168, 0.15]]
    return {
        "id": ZONE,
        "name": "仙台市青葉区",
        "power_out": power_out,
        "cell_out": cell_out,
        "fixed_out": fixed_out,
        "water_out": water_out,
        # No outdoor loudspeakers of the city's warning system cover the
        # inland campus; the broadcasts below do not use that channel.
        "musen_ok": 0.0,
    }


def _broadcasts(tl):
    channels = ["tv", "radio", "internet"]
    return [
        {"t_h": tl["jma_major_warning_h"], "kind": "tsunami_warning",
         "text": "大津波警報：宮城県に大津波警報。予想される津波の高さは6m。沿岸部の人は直ちに高台へ避難してください",
         "channels": channels, "expires_h": tl["jma_miyagi_10m_h"]},
        {"t_h": tl["jma_miyagi_10m_h"], "kind": "tsunami_update",
         "text": "大津波警報（更新）：宮城県の予想される津波の高さを10m以上に引き上げ。沿岸に近づかないでください",
         "channels": channels, "expires_h": tl["jma_downgrade_h"]},
        {"t_h": tl["jma_downgrade_h"], "kind": "tsunami_update",
         "text": "宮城県の大津波警報を津波警報に切り替え。引き続き沿岸には近づかないでください",
         "channels": channels, "expires_h": tl["jma_all_lifted_h"]},
    ]


def _road(fact):
    keys = ("a", "b", "name", "winding", "speed_kmh", "cut", "length_m", "geom")
    return {k: fact[k] for k in keys if k in fact}


def _exits(facts):
    # Getting across a river bridge took far longer in the first hours: the
    # traffic lights were dark and everyone left the city centre at once.
    travel = {
        "via_ohashi": [[0, 0.4], [0.5, 1.0], [3, 1.5], [12, 0.8], [24, 0.5], [72, 0.4]],
        "via_yodobashi": [[0, 0.4], [0.5, 0.8], [3, 1.2], [12, 0.7], [24, 0.5], [72, 0.4]],
    }
    return [{"id": e["id"], "name": e["name"], "node": e["node"], "travel_h": travel[e["id"]],
             "internet": e["internet"]} for e in facts["exits"]]


def scenario():
    """The scenario as a dict in the key order of the scenario format."""
    facts = load_facts()
    tl = facts["timeline"]
    sites = [_site(s) for s in facts["sites"]]
    occupancy = sum(s.get("occupancy", 0) for s in sites)
    return {
        "id": "kawauchi",
        "name": "川内キャンパス全体（東日本大震災）",
        "description": (
            f"2011年3月11日14時46分、東北地方太平洋沖地震（M9.0、仙台市青葉区で震度6弱）が東北大学川内キャンパスを襲った想定。"
            f"春休み中の金曜午後、講義棟・図書館・研究棟に学生と教職員{occupancy:,}人（推定）がいる。"
            "キャンパスは標高約50mの内陸で津波は届かないが、停電と携帯電話網の停止・規制の中で、"
            "屋外への避難、避難所への移動、安否確認がどう伝わるかを7日間追う。"
        ),
        "start": "2011-03-11T14:46:00+09:00",
        "duration_h": 168,
        "dt_schedule": [[0, 0.5], [6, 1], [48, 2]],
        "origin": facts["origin"],
        "view": {"center": facts["origin"], "zoom": 16, "max_zoom": 18},
        "defaults": {"population_scale": 1.0, "adoption": 0.2, "adoption_students": 0.9, "mesh_range_m": 25},
        "carriers": _carriers(),
        "zones": [_zone(tl)],
        "settlements": [],
        "sites": sites,
        "road_nodes": [{"id": n["id"], "pos": n["pos"]} for n in facts["road_nodes"]],
        "roads": [_road(r) for r in facts["roads"]],
        "exits": _exits(facts),
        "towers": {
            "radius_m": 700,
            "people_per_tower": 1500,
            # Rooftop macro cells serving the campus and the International
            # Center: one north, one south, one at the east edge.
            "extra": [[38.2614, 140.8542], [38.2563, 140.8490], [38.2560, 140.8590]],
            "battery_h": [3, 24],
        },
        "congestion": {
            # Voice calls were throttled by up to 90-95 % in Miyagi; packet
            # mail fared better and got through for some hours at first.
            "voice_success": [[0, 0.05], [1, 0.08], [6, 0.1], [24, 0.2], [48, 0.4], [72, 0.6], [168, 0.9]],
            "data_success": [[0, 0.4], [3, 0.3], [12, 0.35], [24, 0.45], [72, 0.75], [168, 0.95]],
            "fire_lines_per_h": 40,
        },
        "broadcasts": _broadcasts(tl),
        "mobile_bs": [
            {"name": "ドコモ 移動基地局車（仙台国際センター付近）", "pos": [38.2568, 140.8585],
             "from_h": 48, "radius_m": 500, "carriers": ["docomo"], "satellite": False},
            {"name": "au 車載型基地局（川内北キャンパス付近）", "pos": [38.2640, 140.8548],
             "from_h": 72, "radius_m": 500, "carriers": ["au"], "satellite": True},
        ],
        # Neither satellite service existed in 2011; the blocks keep the
        # format's figures so that the options can still be tried.
        "starlink": {"terminal_mbps": 100, "cell_capacity_mbps": 2000, "user_kbps": 500, "wifi_radius_m": 60},
        "starlink_direct": {"beam_msgs_per_min": 120, "visibility": 0.9, "indoor_factor": 0.1,
                            "device_share": 0.6, "attempts_per_h": 2},
        "rescue": {
            "base": "hq",
            "teams": [[0, 1]],
            "local_teams": 1,
            "duration_h": [1, 3],
            "search_find_per_h": 0.1,
            "search_from_h": 24,
            "survival": [[0, 1.0], [24, 0.75], [48, 0.45], [72, 0.25], [96, 0.1], [168, 0.02]],
            "light_share": 0.7,
            "neighbor_rescue_h": 1,
            "trapped_per_person_collapsed": 0,
            "helicopters": [],
        },
        "supply": {
            "water_l_per_h": [[0, 0]],
            "food_per_h": [[0, 0]],
            "trucks": [[0, 0]],
            "truck_water_l": 2000,
            "truck_food": 2000,
            "water_l_per_person_day": 3,
            "food_per_person_day": 3,
            "surplus_days": 4,
            "plan_every_h": 6,
            "liaisons_per_zone": 2,
            "liaison_from_h": 1,
        },
        "behavior": {
            "evac_delay_h": 0.25,
            "self_evac_tsunami": 0.6,
            "warned_evac_tsunami": 0.85,
            "talk_per_h": 3,
            "talk_items": 2,
            "trips_per_day": 0.5,
            "signal_trip_share": 0.2,
            "leave_per_day": 0.3,
            "phone_by_age": [0.4, 0.98, 0.7],
            "family_outside": 0.9,
            "phone_tries_per_h": 3,
            "drain_per_h": 0.04,
            "mesh_drain_per_h": 0.008,
            "charge_per_h": 0.4,
            "car_charge": 0.1,
            "sns_post": 0.3,
            "broadcast_per_h": 0.5,
            # Many phones of 2011 had a one-seg TV tuner that works without
            # mains power.
            "radio_without_power": 0.4,
            "board_read_h": 4,
            "report_in_person": 0.5,
            "household_size": 1.0,
            "staff_ratio": 0.02,
            "leaders_per_100": 1.0,
            "rounds_h": 36,
            "report_safety_to_hq": 0.3,
        },
        "hazards": {"fires": [], "fake_sns_rate": 0},
        "sources": facts["sources"],
        "notes": [
            "建物の名称は大学の公開情報による。位置と建物の大きさ（floor）は公開されている配置の説明からの推定で、誤差は100m程度ある。",
            f"在館者{occupancy:,}人と建物ごとの人数・学生の割合は推定。地震当日のキャンパス在籍者数は公表されていない。春休み中の金曜午後として見積もった。",
            "全学の災害対策本部は片平キャンパスに置かれた。ここでは川内地区の連絡拠点として北キャンパスに置いた（位置は推定）。",
            "川内萩ホールと川内体育館を避難所、運動場と萩ホール前広場を一時集合場所とした。避難所としての指定の有無、収容人数、備蓄、開設時刻は推定。",
            "停電は宮城県全域の停電から始まり、3月15日13時30分に川内で60%復旧（大学の記録）。その他の時点の停電率は報道からの推定。",
            "携帯電話の停波率はドコモの停波局数の推移（3月12日17時が最大、13日14時に74%、15日10時に37%）を仙台中心部に当てはめた推定。事業者別の割合と係数も推定。",
            "音声通話の成功率は各社の発信規制（最大90〜95%）からの推定。パケット通信は地震直後の数時間は比較的つながった。",
            "津波警報の時刻は気象庁の発表（14時49分、15時14分、3月12日20時20分）。解除時刻（3月13日17時58分）は未確認の記憶による。キャンパスは内陸で津波の浸水はない。",
            "道路は6区間に単純化した。東縁の道路と構内通路の名称は説明的なもので、正式名称ではない。出口までの所要時間は推定。",
            "移動基地局の位置と開始時刻、屋上の基地局3か所の位置は推定。2011年にはStarlinkも衛星直接通信もなく、その設定値は書式上の値。",
            "建物倒壊による閉じ込めは想定しない。外部からの物資輸送はモデルに含めない。",
        ],
    }


def files():
    """{"kawauchi.json": bytes} with the scenario serialised like the other built-in scenarios."""
    return {"kawauchi.json": common.dump_json(scenario())}
