"""A sweep run by GNU parallel from the script `velka sweep emit --parallel` writes.

Usage: parallel_sweep_test.py VELKA
"""
import pathlib
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).parent))
import sweep_common as c  # noqa: E402


def main():
    velka = sys.argv[1]
    if shutil.which("parallel") is None:
        print("SKIP: GNU parallel is not installed (scripts/setup installs it)")
        return c.SKIP
    with tempfile.TemporaryDirectory(prefix="velka-parallel-") as tmp:
        d = pathlib.Path(tmp) / "sweep"
        c.plan(velka, d)
        c.run([velka, "sweep", "emit", str(d), "--parallel", "--jobs", "2"])
        script = d / "sweep.parallel.sh"
        c.run([str(script)], stdin=subprocess.DEVNULL)
        found = sorted(p.name for p in (d / "runs").iterdir())
        if found != [f"{i}.json" for i in range(c.JOBS)]:
            sys.exit(f"FAIL: after the script the results are {found}")
        c.check_merge(velka, d)
        # Run again, the script finds every job done and leaves the results alone.
        before = {p.name: p.stat().st_mtime_ns for p in (d / "runs").iterdir()}
        again = c.run([str(script)], stdin=subprocess.DEVNULL)
        after = {p.name: p.stat().st_mtime_ns for p in (d / "runs").iterdir()}
        if before != after or again.stderr.count("already done") != c.JOBS:
            sys.exit(f"FAIL: a second run of the script redid jobs\n{again.stderr}")
    print("ok: GNU parallel ran the sweep and the merge equals the in-process sweep")
    return 0


if __name__ == "__main__":
    sys.exit(main())
