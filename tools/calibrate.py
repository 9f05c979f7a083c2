#!/usr/bin/env python3
"""Runs noto (no app) for several seeds and prints the record against the simulation.

    python3 tools/calibrate.py                 # seeds 1-5, two runs at a time
    python3 tools/calibrate.py --from DIR      # print again from the runs kept in DIR

Each run is `velka run noto --seed S --hours 360 --series ... --evacuees-at 23.3`; its summary and
series are kept in the output directory, so a table can be printed again without running.
The record is the public one for January 2024 (evacuees reported by the municipalities and the
prefecture, isolated areas, deaths of people trapped in collapsed houses); a checkpoint is met when
the mean of the seeds is within +-25 % of the record and no seed is beyond +-40 %.
"""

import argparse
import concurrent.futures
import csv
import json
import os
import statistics
import subprocess
import sys

# Evacuees at the shelters of the six municipalities on 2 January 15:30, hour 23.3 after the quake.
MUNICIPAL_EVACUEES_H = 23.3
MUNICIPAL_EVACUEES = [("wajima", "輪島市", 9229), ("suzu", "珠洲市", 4100), ("noto", "能登町", 3700),
                      ("anamizu", "穴水町", 3206), ("shika", "志賀町", 2650), ("nanao", "七尾市", 2000)]

# (label, record, series column or None for the municipal sum, hour, counts people)
CHECKPOINTS = [
    ("evacuees, 01-02 15:30 (h 23.3), six municipalities", 24885, None, MUNICIPAL_EVACUEES_H, True),
    ("evacuees, 01-12 (h 264), prefecture", 22373, "evacuees", 264, True),
    ("evacuees, 01-16 (h 360), prefecture", 16070, "evacuees", 360, True),
    ("isolated areas, 01-08 (h 168)", 24, "isolated_settlements", 168, False),
    ("isolated people, 01-08 (h 168)", 3345, "isolated_people", 168, True),
    ("isolated people, 01-16 (h 360)", 143, "isolated_people", 360, True),
    ("trapped people who died, by 01-09 (h 192)", 175, "trapped_dead", 192, True),
]

MEAN_BAND = 0.25
SEED_BAND = 0.40


def run_seed(velka, out_dir, seed, hours, sets):
    series = os.path.join(out_dir, "seed%d.csv" % seed)
    cmd = [velka, "run", "noto", "--seed", str(seed), "--hours", str(hours), "--series", series,
           "--evacuees-at", str(MUNICIPAL_EVACUEES_H)]
    for s in sets:
        cmd += ["--set", s]
    done = subprocess.run(cmd, capture_output=True, text=True)
    if done.returncode != 0:
        raise RuntimeError("seed %d: %s" % (seed, done.stderr.strip()))
    with open(os.path.join(out_dir, "seed%d.json" % seed), "w", encoding="utf-8") as f:
        f.write(done.stdout)
    return seed


def read_seed(out_dir, seed):
    """The summary and the series rows (by whole hour) of one kept run."""
    with open(os.path.join(out_dir, "seed%d.json" % seed), encoding="utf-8") as f:
        summary = json.load(f)
    rows = {}
    with open(os.path.join(out_dir, "seed%d.csv" % seed), encoding="utf-8") as f:
        for row in csv.DictReader(f):
            rows[round(float(row["t_h"]))] = row
    return summary, rows


def zone_counts(summary, hour):
    """{zone id: evacuees} at the count taken for `hour`."""
    for entry in summary.get("evacuees_by_zone", []):
        if entry["t_h"] >= hour - 1e-6:
            return {z["id"]: z["evacuees"] for z in entry["zones"]}
    raise KeyError("no zone count at hour %s" % hour)


def simulated(summary, rows, column, hour, scale):
    if column is None:
        return sum(zone_counts(summary, hour).values()) / scale
    row = rows.get(round(hour))
    if row is None:
        raise KeyError("the series has no sample at hour %s" % hour)
    return float(row[column]) / scale


def spread(values, record):
    mean = statistics.fmean(values)
    worst = max(values, key=lambda v: abs(v / record - 1))
    return {"mean": mean, "min": min(values), "max": max(values), "ratio": mean / record,
            "worst_ratio": worst / record,
            "met": abs(mean / record - 1) <= MEAN_BAND and abs(worst / record - 1) <= SEED_BAND}


def table(results, scale):
    """The rows of the report: (label, record, spread) for every checkpoint, then per municipality."""
    out = []
    for label, record, column, hour, people in CHECKPOINTS:
        s = scale if people else 1.0
        out.append((label, record, spread([simulated(sm, rows, column, hour, s) for sm, rows in results], record)))
    for zid, name, record in MUNICIPAL_EVACUEES:
        vals = [zone_counts(sm, MUNICIPAL_EVACUEES_H).get(zid, 0) / scale for sm, _ in results]
        out.append(("evacuees h 23.3, %s" % name, record, spread(vals, record)))
    return out


def render(rows, seeds):
    lines = ["| checkpoint | record | simulated mean | seeds min-max | mean/record | worst seed/record | met |",
             "|---|---|---|---|---|---|---|"]
    for label, record, s in rows:
        lines.append("| %s | %s | %s | %s-%s | %.2f | %.2f | %s |" % (
            label, format(record, ","), format(round(s["mean"]), ","), format(round(s["min"]), ","),
            format(round(s["max"]), ","), s["ratio"], s["worst_ratio"], "yes" if s["met"] else "no"))
    lines.append("")
    lines.append("Seeds %s; met: mean within ±%d %% of the record and no seed beyond ±%d %%." % (
        ", ".join(str(x) for x in seeds), round(MEAN_BAND * 100), round(SEED_BAND * 100)))
    return "\n".join(lines)


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--velka", default="build/release/app/velka", help="the velka program")
    ap.add_argument("--seeds", default="1,2,3,4,5", help="comma-separated seeds")
    ap.add_argument("--jobs", type=int, default=2, help="runs at once")
    ap.add_argument("--hours", type=float, default=360, help="hours to run (the last checkpoint is 360)")
    ap.add_argument("--out", default="build/calibrate", help="directory for the runs' summaries and series")
    ap.add_argument("--from", dest="reuse", action="store_true", help="print from the runs kept in --out")
    ap.add_argument("--set", dest="sets", action="append", default=[], help="parameter override for velka run")
    args = ap.parse_args(argv)
    seeds = [int(x) for x in args.seeds.split(",") if x]
    scale = 1.0
    for s in args.sets:
        key, _, value = s.partition("=")
        if key == "population_scale":
            scale = float(value)
    os.makedirs(args.out, exist_ok=True)
    if not args.reuse:
        with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
            for seed in pool.map(lambda s: run_seed(args.velka, args.out, s, args.hours, args.sets), seeds):
                print("seed %d done" % seed, file=sys.stderr)
    results = [read_seed(args.out, s) for s in seeds]
    print(render(table(results, scale), seeds))
    return 0


if __name__ == "__main__":
    sys.exit(main())
