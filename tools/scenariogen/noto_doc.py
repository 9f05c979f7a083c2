"""The "noto" document: generated tables plus the record-based blocks, in file order."""

from common import curve, fact_path, ll, read_json

SOURCES = [
    ("総務省 令和6年版情報通信白書 特集（移動通信の被害と復旧）", "https://www.soumu.go.jp/johotsusintokei/whitepaper/ja/r06/html/nd112120.html"),
    ("総務省 令和6年能登半島地震 被害状況等 第109報", "https://www.soumu.go.jp/main_content/000956213.pdf"),
    ("ケータイWatch 2024-01-12（携帯各社の復旧状況）", "https://k-tai.watch.impress.co.jp/docs/news/1560480.html"),
    ("ケータイWatch 船上基地局インタビュー", "https://k-tai.watch.impress.co.jp/docs/interview/1562304.html"),
    ("NTTドコモ 報道発表 2024-01-17", "https://www.docomo.ne.jp/info/news_release/2024/01/17_00.html"),
    ("KDDI ニュースリリース 2024-01-16", "https://news.kddi.com/kddi/corporate/newsrelease/2024/01/16/7186.html"),
    ("KDDI Tomorrow Together（Starlink 約700台）", "https://tobira.kddi.com/enhancing-power/article00117"),
    ("Impress Watch ソフトバンク Starlink Business 提供", "https://www.watch.impress.co.jp/docs/news/1559345.html"),
    ("レスポンス 2024-01-20（通信4社の投入機材）", "https://s.response.jp/article/2024/01/20/378655.html"),
    ("北陸電力送配電 停電・復旧状況", "https://www.rikuden.co.jp/nw_network/notohantou.html"),
    ("経済産業省 被害状況 2024-01-06", "https://www.meti.go.jp/press/2023/01/20240106001/20240106001.html"),
    ("NHK 避難状況 2024-01-02", "https://www3.nhk.or.jp/news/html/20240102/k10014306781000.html"),
    ("NHK 気象庁 現地調査（津波の高さ）2024-01-27", "https://www3.nhk.or.jp/news/html/20240127/k10014336401000.html"),
    ("京都大学防災研究所 ニュースレター 106号（津波調査）", "https://www.dpri.kyoto-u.ac.jp/newsletter/no106/p6"),
    ("Yahoo!ニュース 1月1日の時系列", "https://news.yahoo.co.jp/articles/97da74b4a0bdfc5c9d5c165af6c79bd02fe846ff"),
    ("北國新聞 孤立集落（2024-01-04）", "https://nordot.app/1115450394100466041"),
    ("北國新聞 孤立集落（2024-01-09）", "https://nordot.app/1117360587191468996"),
    ("防衛白書 2024 能登半島地震への対応", "http://www.clearing.mod.go.jp/hakusho_data/2024/html/n310702000.html"),
    ("総務省消防庁 緊急消防援助隊の出動（jrescue）", "https://jrescue.net/news/6398"),
    ("国土交通省 物資輸送 第13報（LNEWS）", "https://www.lnews.jp/2024/01/q0105307.html"),
    ("農林水産省 食料支援 1月11日時点（日本食糧新聞）", "https://ssnp.co.jp/?p=534589"),
    ("石川県 能登半島地震アーカイブ", "https://noto-archive.pref.ishikawa.lg.jp/story/shika9"),
    ("GSHHG 海岸線データ (Wessel & Smith)", "https://www.soest.hawaii.edu/pwessel/gshhg/"),
    ("Geolonia 住所データ（国土交通省 位置参照情報 加工）CC BY 4.0", "https://github.com/geolonia/japanese-addresses"),
]


def notes(iso):
    return [
        "集落は Geolonia 住所データの大字・町の代表点（769件）から作成した。海士町（舳倉島）は範囲外のため除き、市街地で数百m以内に集まる小さな町は隣の町へまとめて566集落とした（集落名はまとめ先の町名）。",
        "人口131,444人・53,682世帯は市町別に2020年国勢調査の人口比、報告された世帯数の比で配分した。集落への配分は町の密集度からの推定で、大字ごとの実数ではない。",
        "各世帯の位置は集落の代表点のまわりに正規分布で散らした推定で、海岸線マスク（GSHHG）で陸上の点だけを使った。coast_m はマスクから求めた海岸までの距離。",
        "elev_m は推定：海岸から400mまでは緩く（約1.1m/100m）、その先は対数的に上がる式に地形係数（0.8〜1.2）を掛けた値で、実測の標高ではない。",
        "高齢化率は市町別の値（2020年頃、約38〜52%）に小集落で高め・市街地で低めの補正をかけた推定。",
        "津波の高さは気象庁・京大防災研などの痕跡高・浸水高のうち最寄りの観測点の値を海岸から1.2km以内の集落に当てた。到達時刻は東北大のシミュレーション（珠洲・輪島で約1分、七尾で約2分）に基づく推定。",
        "倒壊率（collapse）は市町別の全壊率（輪島・珠洲で調査棟数の約34%）をもとに、市街地・震度7地域・斜面崩壊の多い地区で高めにした推定。",
        "道路網は主要道路（国道249号、のと里山海道、県道1号、珠洲道路など）を通過する町の順に結び、その他は近隣集落どうしを結ぶ道で補った概略で、実際の道路形状ではない。海を渡るのは能登島大橋とツインブリッジのとだけ。",
        "通行止め693区間のうち、1月上旬に孤立が報じられた地区を囲む区間は記録の解消時期に合わせて開通させ、その他は斜面崩壊の多かった町野・珠洲外浦・若山・宝立〜輪島の道を中心に配置した推定（区間ごとの公表値はない）。",
        "開始時の孤立集落は%d集落・約%d人（記録：1月8日に24地区3,345人）。" % (len(iso["settlements"]), iso["people"]),
        "停電・携帯・固定電話の不通率の曲線は、北陸電力送配電・総務省・各社の発表の推移をなぞった市町別の推定。携帯は基地局の予備電源が切れて初日に悪化し、2週間ほどで応急復旧した。",
        "避難所223か所のうち名称の分かった学校・公民館などは町の代表点付近に置いた推定位置、残りは各集落の集会所等として置いた推定。収容人数も推定。",
        "消防署の位置は署のある町の代表点付近の推定。緊急消防援助隊の宿営地3か所は活動拠点として置いた推定。",
        "船上基地局は NTTワールドエンジニアリングマリンの「きずな」1隻の二つの運用位置（町野沖・大沢沖）。位置は沖合数kmの推定。",
        "救助隊・ヘリコプター・物資の曲線は自衛隊・消防・警察の派遣規模と物資の発送量の記録から割り振った推定。",
        "全体で約13万人を扱う。人口スケールを下げると世帯単位で間引かれる。",
        "避難所へ向かう割合（evac_ratio）は倒壊率と津波の高さから決まる形のまま市町ごとに一つの倍率を掛け、1月2日15:30の市町別避難者数（NHK、計24,885人）の0.82倍に合わせた推定（子ども・高齢者が避難所を去らないモデルで、1月12日・16日の減少とも両立させるための妥協）。沿岸の人は津波から逃げたあと多くが避難所へ行くので先に数える。七尾は沿岸から逃げた人だけで記録（2,000人）を超えるので下限の0.02とした。",
        "避難所を去る割合（leave_per_day 0.12）は、避難者が1月12日に22,373人、16日に16,070人へ減った記録に合わせた推定。域外へ去るのは車を持つ大人だけで、子ども・高齢者は避難所に残り続ける。",
        "閉じ込められた人の生存曲線は、死因の6割強が圧死・窒息（警察庁）であることから最初の1時間に段を付け、1月9日までに倒壊家屋で亡くなった人（約175人）に合わせた推定。",
        "孤立地区の解消時刻は推定。1月16日に残っていたのは8地区143人で、住民の大半はヘリ等で退避していた。孤立人口は集落の全人口で数えるため、住民が退避しきった地区は1月15日ごろの解消とし、記録に名のある大屋・三井だけを残した。",
    ]


def document(gen, iso):
    ev = read_json(fact_path("noto_events.json"))
    calib = read_json(fact_path("noto_calibration.json"))
    carriers = []
    for c in ev["carriers"]:
        rec = {"id": c["id"], "name": c["name"], "share": c["share"]}
        if "roams_on" in c:
            rec["roams_on"] = c["roams_on"]
        if "outage_factor" in c:
            rec["outage_factor"] = c["outage_factor"]
        if c.get("direct_to_cell"):
            rec["direct_to_cell"] = True
        carriers.append(rec)
    ships = [{"name": s["name"], "pos": s["pos"], "from_h": s["from_h"], "until_h": s["until_h"],
              "radius_m": s["radius_m"], "carriers": s["carriers"], "capacity": s["capacity"]} for s in ev["ships"]]
    fires = [{"name": f["name"], "pos": f["pos"], "from_h": f["from_h"]} for f in ev["fires"]]
    return {
        "id": "noto",
        "name": "能登半島全体",
        "description": "2024年1月1日16時10分の能登半島地震（M7.6）と津波。珠洲市・輪島市・能登町・穴水町・志賀町・七尾市の約13万人、566集落、避難所223か所。停電と基地局の停止、道路の寸断と孤立集落、船上基地局や衛星通信の到着を記録に沿って再現する。",
        "start": "2024-01-01T16:10:00+09:00",
        "duration_h": 504,
        "dt_schedule": [[0, 1], [6, 2], [72, 5]],
        "origin": [37.25, 137.0],
        "view": {"center": [37.25, 137.0], "zoom": 10, "max_zoom": 18},
        "defaults": {"population_scale": 1.0, "adoption": 0.3},
        "carriers": carriers,
        "zones": gen["zones"],
        "settlements": gen["settlements"],
        "households": "noto_households.csv",
        "sites": gen["sites"],
        "road_nodes": gen["road_nodes"],
        "roads": gen["roads"],
        "exits": gen["exits"],
        "towers": {"radius_m": 3000, "people_per_tower": 1500, "extra": [], "battery_h": [3, 24]},
        "congestion": {
            "voice_success": curve([[0, 0.25], [1, 0.2], [6, 0.35], [24, 0.55], [72, 0.8], [168, 0.92], [504, 0.97]]),
            "data_success": curve([[0, 0.6], [1, 0.5], [6, 0.6], [24, 0.75], [72, 0.9], [168, 0.96], [504, 0.98]]),
            "fire_lines_per_h": 40,
        },
        "broadcasts": [{"t_h": b["t_h"], "kind": b["kind"], "text": b["text"], "channels": b["channels"],
                        "expires_h": b["expires_h"]} for b in ev["broadcasts"]],
        "ships": ships,
        "mobile_bs": gen["mobile"],
        "starlink": {"terminal_mbps": 100, "cell_capacity_mbps": 2000, "user_kbps": 500, "wifi_radius_m": 60},
        "starlink_direct": {"beam_msgs_per_min": 120, "visibility": 0.9, "indoor_factor": 0.1, "device_share": 0.6,
                            "attempts_per_h": 2},
        "rescue": {
            "base": "depot",
            "teams": curve([[0, 19], [3, 22], [12, 40], [24, 90], [48, 180], [72, 260], [168, 340], [336, 300], [504, 200]], 0),
            "local_teams": 19,
            "duration_h": [1, 6],
            "search_find_per_h": 0.1,
            "search_from_h": 24,
            "survival": curve(calib["rescue"]["survival"]),
            "light_share": 0.7,
            "neighbor_rescue_h": 2,
            "trapped_per_person_collapsed": 0.08,
            "helicopters": curve([[0, 0], [9, 4], [24, 12], [72, 30], [168, 40], [504, 30]], 0),
        },
        "supply": {
            "depot": "depot",
            "water_l_per_h": curve([[0, 0], [12, 0], [24, 1500], [72, 2500], [168, 4500], [504, 4000]], 0),
            "food_per_h": curve([[0, 0], [12, 0], [24, 3000], [72, 4500], [168, 5000], [504, 4000]], 0),
            "trucks": curve([[0, 0], [18, 10], [48, 40], [96, 80], [168, 120], [504, 120]], 0),
            "truck_water_l": 2000,
            "truck_food": 3000,
            "water_l_per_person_day": 3,
            "food_per_person_day": 3,
            "surplus_days": 4,
            "plan_every_h": 3,
            "liaisons_per_zone": 3,
            "liaison_from_h": 12,
        },
        "behavior": {
            "evac_delay_h": 0.5, "self_evac_tsunami": 0.7, "warned_evac_tsunami": 0.85, "talk_per_h": 2,
            "talk_items": 2, "trips_per_day": 0.5, "signal_trip_share": 0.25,
            "leave_per_day": calib["behavior"]["leave_per_day"],
            "phone_by_age": [0.4, 0.95, 0.7], "family_outside": 0.8, "phone_tries_per_h": 2, "drain_per_h": 0.03,
            "mesh_drain_per_h": 0.008, "charge_per_h": 0.4, "car_charge": 0.3, "sns_post": 0.2,
            "broadcast_per_h": 0.5, "radio_without_power": 0.3, "board_read_h": 6, "report_in_person": 0.5,
            "household_size": 2.45, "staff_ratio": 0.02, "leaders_per_100": 1.0, "rounds_h": 36,
            "report_safety_to_hq": 0.05,
        },
        "hazards": {"fires": fires, "fake_sns_rate": 0.05},
        "sources": [{"label": a, "url": b} for a, b in SOURCES],
        "notes": notes(iso),
    }
