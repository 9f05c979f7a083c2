"""The calibration report reads kept runs and judges every checkpoint against the record."""

import io
import json
import os
import sys
import tempfile
import unittest
from contextlib import redirect_stdout

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools"))

import calibrate  # noqa: E402


def write_run(out_dir, seed, scale_of_record, zone_count_h=23.5):
    """A kept run whose every figure is the record times `scale_of_record`."""
    zones = [{"id": z, "name": n, "evacuees": round(r * scale_of_record)}
             for (z, n, r) in calibrate.MUNICIPAL_EVACUEES]
    with open(os.path.join(out_dir, "seed%d.json" % seed), "w", encoding="utf-8") as f:
        json.dump({"seed": seed, "evacuees_by_zone": [{"t_h": zone_count_h, "zones": zones}]}, f)
    cols = ["t_h", "evacuees", "isolated_settlements", "isolated_people", "trapped_dead"]
    lines = [",".join(cols)]
    for h in range(0, 361):
        row = {c: 0 for c in cols[1:]}
        for _, record, column, hour, _ in calibrate.CHECKPOINTS:
            if column is not None and round(hour) == h:
                row[column] = record * scale_of_record
        lines.append(",".join([str(float(h))] + [str(row[c]) for c in cols[1:]]))
    with open(os.path.join(out_dir, "seed%d.csv" % seed), "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


class CalibrationReport(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="calibrate_%d_" % os.getpid())
        self.addCleanup(self.tmp.cleanup)

    def rows_for(self, scales, population_scale=1.0):
        for seed, k in enumerate(scales, start=1):
            write_run(self.tmp.name, seed, k * population_scale)
        results = [calibrate.read_seed(self.tmp.name, s) for s in range(1, len(scales) + 1)]
        return {label: s for label, _, s in calibrate.table(results, population_scale)}

    def test_bands_of_the_mean_and_of_every_seed(self):
        cases = [
            ("all on the record", [1.0, 1.0], True),
            ("mean 20 % high", [1.1, 1.3], True),
            ("mean 30 % low", [0.7, 0.7], False),
            ("mean on the record but one seed 45 % high", [1.45, 0.55], False),
            ("one seed 35 % low, mean inside", [0.65, 1.1], True),
        ]
        for name, scales, met in cases:
            with self.subTest(name):
                rows = self.rows_for(scales)
                self.assertEqual(len(rows), len(calibrate.CHECKPOINTS) + len(calibrate.MUNICIPAL_EVACUEES))
                # Area counts are whole numbers; check the people-counting rows only.
                for label, s in rows.items():
                    if "areas" in label:
                        continue
                    self.assertEqual(s["met"], met, label)

    def test_people_are_scaled_back_from_a_smaller_population(self):
        rows = self.rows_for([1.0, 1.0], population_scale=0.25)
        first = rows[calibrate.CHECKPOINTS[0][0]]
        self.assertAlmostEqual(first["ratio"], 1.0, places=2)

    def test_the_first_zone_count_at_or_after_the_hour_is_used(self):
        summary = {"evacuees_by_zone": [{"t_h": 10.0, "zones": [{"id": "suzu", "evacuees": 1}]},
                                        {"t_h": 23.33, "zones": [{"id": "suzu", "evacuees": 7}]}]}
        self.assertEqual(calibrate.zone_counts(summary, 23.3), {"suzu": 7})
        with self.assertRaises(KeyError):
            calibrate.zone_counts(summary, 30)

    def test_printing_again_from_kept_runs(self):
        write_run(self.tmp.name, 1, 1.0)
        out = io.StringIO()
        with redirect_stdout(out):
            calibrate.main(["--from", "--seeds", "1", "--out", self.tmp.name])
        text = out.getvalue()
        self.assertIn("| evacuees h 23.3, 輪島市 | 9,229 | 9,229 |", text)
        self.assertEqual(text.count("| yes |"), len(calibrate.CHECKPOINTS) + len(calibrate.MUNICIPAL_EVACUEES))


if __name__ == "__main__":
    unittest.main()
