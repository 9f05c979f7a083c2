"""The built-in data files are exactly what the generator makes from its facts."""

import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
GENERATOR = os.path.join(ROOT, "tools", "scenariogen", "generate.py")
DATA = os.path.join(ROOT, "data")
BUILT_IN = ("shelter.json", "shelter_households.csv", "kawauchi.json", "noto.json", "noto_households.csv")


def first_difference(a, b):
    """1-based line number of the first line that differs, with both versions shortened."""
    la, lb = a.split(b"\n"), b.split(b"\n")
    for i in range(max(len(la), len(lb))):
        x = la[i] if i < len(la) else b"<end of file>"
        y = lb[i] if i < len(lb) else b"<end of file>"
        if x != y:
            return i + 1, x[:160].decode("utf-8", "replace"), y[:160].decode("utf-8", "replace")
    return None


class GeneratorReproducesData(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.proc = subprocess.run([sys.executable, GENERATOR, "--out", cls.tmp.name],
                                 cwd=ROOT, capture_output=True, text=True)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_generator_runs_and_writes_only_the_built_in_files(self):
        self.assertEqual(self.proc.returncode, 0, self.proc.stderr)
        self.assertEqual(sorted(os.listdir(self.tmp.name)), sorted(BUILT_IN))

    def test_each_committed_file_is_byte_identical(self):
        for name in BUILT_IN:
            with self.subTest(file=name):
                fresh_path = os.path.join(self.tmp.name, name)
                self.assertTrue(os.path.exists(fresh_path), "generator did not write " + name)
                with open(fresh_path, "rb") as f:
                    fresh = f.read()
                with open(os.path.join(DATA, name), "rb") as f:
                    committed = f.read()
                if fresh != committed:
                    line, old, new = first_difference(committed, fresh)
                    self.fail("data/%s differs from the generator's output (%d vs %d bytes); first at line %d:\n"
                              "  committed: %s\n  generated: %s" % (name, len(committed), len(fresh), line, old, new))


if __name__ == "__main__":
    unittest.main()
