"""A sweep run as a Slurm job array, on a one-node cluster this test starts.

The cluster lives in a temporary directory: its own MUNGE daemon and key, a
minimal slurm.conf on loopback with ports of its own, slurmctld and slurmd.
Every daemon is stopped by its pid file when the test ends, however it ends.

Usage: slurm_sweep_test.py VELKA
"""
import os
import pathlib
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).parent))
import sweep_common as c  # noqa: E402

NEEDED = ["munged", "mungekey", "slurmctld", "slurmd", "sbatch", "squeue", "sinfo"]


class CannotStart(Exception):
    """The cluster could not be brought up; the text says why, with the daemon's log."""


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def tail(path, lines=30):
    try:
        return "\n".join(pathlib.Path(path).read_text(errors="replace").splitlines()[-lines:])
    except OSError:
        return "(no log)"


class Cluster:
    def __init__(self, root):
        self.root = root
        self.host = socket.gethostname().split(".")[0]
        self.conf = root / "slurm.conf"
        self.env = dict(os.environ, SLURM_CONF=str(self.conf))
        self.pidfiles = []

    def start(self):
        r = self.root
        key = r / "munge.key"
        for d in ("state", "spool"):
            (r / d).mkdir()
        subprocess.run(["mungekey", "-c", "-k", str(key)], check=True, capture_output=True)
        os.chmod(key, 0o600)
        self._daemon("munged", ["munged", "--force", f"--key-file={key}", f"--socket={r / 'munge.socket'}",
                                f"--pid-file={r / 'munged.pid'}", f"--log-file={r / 'munged.log'}",
                                f"--seed-file={r / 'munged.seed'}"], r / "munged.pid", r / "munged.log")
        self.conf.write_text(f"""\
ClusterName=velkatest
SlurmctldHost={self.host}(127.0.0.1)
SlurmctldPort={free_port()}
SlurmdPort={free_port()}
AuthType=auth/munge
AuthInfo=socket={r / 'munge.socket'}
CredType=cred/munge
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
SlurmUser=root
SlurmdUser=root
StateSaveLocation={r / 'state'}
SlurmdSpoolDir={r / 'spool'}
SlurmctldPidFile={r / 'slurmctld.pid'}
SlurmdPidFile={r / 'slurmd.pid'}
SlurmctldLogFile={r / 'slurmctld.log'}
SlurmdLogFile={r / 'slurmd.log'}
ReturnToService=2
MpiDefault=none
NodeName={self.host} NodeAddr=127.0.0.1 CPUs=2 State=UNKNOWN
PartitionName=velka Nodes={self.host} Default=YES MaxTime=INFINITE State=UP
""")
        self._daemon("slurmctld", ["slurmctld", "-f", str(self.conf)], r / "slurmctld.pid", r / "slurmctld.log")
        self._daemon("slurmd", ["slurmd", "-f", str(self.conf)], r / "slurmd.pid", r / "slurmd.log")
        deadline = time.monotonic() + 60
        state = ""
        while time.monotonic() < deadline:
            q = subprocess.run(["sinfo", "-h", "-N", "-o", "%t"], env=self.env, capture_output=True, text=True)
            state = (q.stdout + q.stderr).strip()
            if state == "idle":
                return
            time.sleep(1)
        raise CannotStart(f"the node never became idle (sinfo: {state!r})\n--- slurmctld.log\n"
                          f"{tail(r / 'slurmctld.log')}\n--- slurmd.log\n{tail(r / 'slurmd.log')}")

    def _daemon(self, name, argv, pidfile, log):
        # Remembered before starting, so a daemon that wrote its pid is stopped even if this fails.
        self.pidfiles.append(pidfile)
        p = subprocess.run(argv, env=self.env, capture_output=True, text=True)
        deadline = time.monotonic() + 20
        while not pidfile.exists() and time.monotonic() < deadline:
            time.sleep(0.2)
        if p.returncode != 0 or not pidfile.exists():
            raise CannotStart(f"{name} did not start (exit {p.returncode}): {p.stderr.strip()}\n"
                              f"--- {log.name}\n{tail(log)}")

    def stop(self):
        # The last started goes first: slurmd, slurmctld, then munged.
        for pidfile in reversed(self.pidfiles):
            try:
                pid = int(pidfile.read_text().split()[0])
            except (OSError, ValueError, IndexError):
                continue
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                continue
            deadline = time.monotonic() + 15
            while time.monotonic() < deadline:
                try:
                    os.kill(pid, 0)
                except ProcessLookupError:
                    break
                time.sleep(0.2)
            else:
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass

    def run_array(self, script, timeout=600):
        """Submits the array and waits until none of its tasks is pending or running."""
        job = c.run(["sbatch", "--parsable", str(script)], env=self.env).stdout.strip().split(";")[0]
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            q = c.run(["squeue", "-h", "-j", job, "-o", "%i %t"], env=self.env)
            if not q.stdout.strip():
                return job
            time.sleep(2)
        sys.exit(f"FAIL: the array {job} did not finish in {timeout} s\n"
                 + c.run(["squeue", "-j", job], env=self.env).stdout)


def main():
    velka = os.path.abspath(sys.argv[1])
    missing = [b for b in NEEDED if shutil.which(b) is None]
    if missing:
        print(f"SKIP: Slurm or MUNGE is not installed (missing {', '.join(missing)}; scripts/setup installs them)")
        return c.SKIP
    # A timeout of the test runner ends us with SIGTERM: clean up then too.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("FAIL: terminated"))
    with tempfile.TemporaryDirectory(prefix="velka-slurm-") as tmp:
        root = pathlib.Path(tmp)
        cluster = Cluster(root)
        try:
            try:
                cluster.start()
            except (CannotStart, subprocess.CalledProcessError) as e:
                print(f"SKIP: a one-node Slurm cluster cannot start here: {e}")
                return c.SKIP
            d = root / "sweep"
            c.plan(velka, d)
            c.run([velka, "sweep", "emit", str(d), "--slurm", "--partition", "velka", "--max-parallel", "2"])
            job = cluster.run_array(d / "sweep.sbatch")
            found = sorted(p.name for p in (d / "runs").iterdir())
            if found != [f"{i}.json" for i in range(c.JOBS)]:
                logs = "\n".join(f"--- {p.name}\n{p.read_text(errors='replace')}" for p in (d / "logs").iterdir())
                sys.exit(f"FAIL: after array {job} the results are {found}\n{logs}\n--- slurmd.log\n"
                         f"{tail(root / 'slurmd.log')}")
            c.check_merge(velka, d)
        finally:
            cluster.stop()
    print("ok: Slurm ran the sweep as a job array and the merge equals the in-process sweep")
    return 0


if __name__ == "__main__":
    sys.exit(main())
