"""What the cluster sweep tests share: the sweep they run and how they check it."""
import subprocess
import sys

# Small enough to finish in seconds, big enough to have two levels and two seeds.
SWEEP = ["shelter", "--adoptions", "0,0.5", "--seeds", "2", "--hours", "3"]
JOBS = 4
SKIP = 77  # ctest's SKIP_RETURN_CODE for these tests


def run(args, **kw):
    """Runs a command, failing the test with its output when it fails."""
    r = subprocess.run(args, capture_output=True, text=True, **kw)
    if r.returncode != 0:
        sys.exit(f"FAIL: {' '.join(map(str, args))} exited {r.returncode}\n"
                 f"--- stdout\n{r.stdout}\n--- stderr\n{r.stderr}")
    return r


def plan(velka, directory):
    run([velka, "sweep", "plan", *SWEEP, "--out", str(directory)])


def check_merge(velka, directory):
    """The merged points must be byte for byte those of the in-process sweep."""
    merged = run([velka, "sweep", "merge", str(directory)]).stdout
    expected = run([velka, "sweep", *SWEEP]).stdout
    if merged != expected:
        sys.exit(f"FAIL: the merge differs from the in-process sweep\n--- merge\n{merged}\n--- in-process\n{expected}")
