#!/usr/bin/python3
"""The Dask driver on a local cluster of three worker processes (loopback only):
it reproduces the single run's bytes, joins separate models on a shared root as
`voxelize merge` does, survives a worker killed during the job with the same
bytes, fails the job at once with voxelize's own line and runs again only a
voxelize that crashed. Then the driver as a command: its cluster listens on
loopback alone, every failure is one line, the output is written as the tool
writes it, names are the caller's, and workers times jobs fit the cores.

Every test runs under a temporary folder of its own (TMPDIR, inherited by the
workers), which must hold no task folder at the end.

Usage: DaskDriverTest.py VOXELIZE SOURCE_DIR (exit 77 when Dask is missing)."""

import collections
import glob
import importlib.util
import math
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.request

VOXELIZE = sys.argv[1] if len(sys.argv) > 1 else "voxelize"
SOURCE_DIR = sys.argv[2] if len(sys.argv) > 2 else "."
sys.path.insert(0, os.path.join(SOURCE_DIR, "tools", "dask"))

# Failing tasks are part of the test; their workers' warnings are not news.
os.environ.setdefault("DASK_LOGGING__DISTRIBUTED", "error")

try:
    from dask.distributed import Client
    import psutil
    import voxelize_dask
except ImportError as missing:
    print("skipped: %s" % missing)
    sys.exit(77)


def sphere_stl(path, rings, segments, centre, radius):
    def point(i, j):
        theta = math.pi * i / rings
        phi = 2 * math.pi * (j % segments) / segments
        r = radius * (1 + 0.05 * math.sin(7 * theta) * math.cos(5 * phi))
        return (centre[0] + r * math.sin(theta) * math.cos(phi),
                centre[1] + r * math.sin(theta) * math.sin(phi),
                centre[2] + r * math.cos(theta))
    lines = ["solid s"]
    for i in range(rings):
        for j in range(segments):
            a, b, c, d = point(i, j), point(i + 1, j), point(i + 1, j + 1), point(i, j + 1)
            for tri in ((a, b, c), (a, c, d)):
                lines.append("facet normal 0 0 1\nouter loop")
                lines += ["vertex %.9g %.9g %.9g" % v for v in tri]
                lines.append("endloop\nendfacet")
    lines.append("endsolid s")
    with open(path, "w") as out:
        out.write("\n".join(lines) + "\n")


def voxelize(args, cwd):
    subprocess.run([VOXELIZE] + args, cwd=cwd, check=True, capture_output=True)


def task_folders():
    return sorted(glob.glob(os.path.join(tempfile.gettempdir(), "voxelize-part-*")) +
                  glob.glob(os.path.join(tempfile.gettempdir(), "voxelize-merge-*")))


def setUpModule():
    global PRIVATE_TEMP
    PRIVATE_TEMP = tempfile.mkdtemp(prefix="voxelize-dask-test-")
    os.environ["TMPDIR"] = PRIVATE_TEMP
    tempfile.tempdir = None


def tearDownModule():
    left = task_folders()
    shutil.rmtree(PRIVATE_TEMP, ignore_errors=True)
    tempfile.tempdir = None
    if left:
        raise AssertionError("task folders left behind: %s" % left)


def fake_voxelize(path, log, mode):
    """A voxelize that notes the partition of each run in `log` (merge for a merge)
    and, by `mode`: crashes every time (segv), crashes once per partition
    (segv-once), kills the worker that runs it (kill-worker) or runs the real one."""
    with open(path, "w") as out:
        out.write("""#!/bin/sh
part=merge prev=
for a; do [ "$prev" = --partition ] && part=$a; prev=$a; done
echo "$part $*" >> '%(log)s'
case '%(mode)s' in
  segv) kill -SEGV $$ ;;
  segv-once) seen='%(log)s'.$(echo "$part" | tr / _)
             [ -e "$seen" ] || { : > "$seen"; kill -SEGV $$; } ;;
  kill-worker) kill -KILL $PPID; exit 1 ;;
esac
exec '%(real)s' "$@"
""" % {"log": log, "mode": mode, "real": VOXELIZE})
    os.chmod(path, 0o755)
    return path


def runs(log):
    """Runs per partition noted by fake_voxelize, and each run's arguments."""
    if not os.path.exists(log):
        return collections.Counter(), []
    with open(log) as lines:
        notes = [line.split(" ", 1) for line in lines.read().splitlines()]
    return collections.Counter(n[0] for n in notes), [n[1].split() for n in notes]


def read(path):
    with open(path, "rb") as data:
        return data.read()


# A job that has not ended by then has hung: better a failure that says so than the
# test's own time limit.
JOB_SECONDS = 60


class ClusterTest(unittest.TestCase):
    """Two models in a folder of their own and a local cluster of three workers."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory(prefix="voxelize-dask-")
        cls.dir = cls.folder.name
        sphere_stl(os.path.join(cls.dir, "a.stl"), 60, 120, (0, 0, 0), 30)
        sphere_stl(os.path.join(cls.dir, "b.stl"), 30, 60, (20, 5, 0), 15)
        cls.cluster = voxelize_dask.local_cluster(3)
        cls.client = Client(cls.cluster)

    @classmethod
    def tearDownClass(cls):
        cls.client.close()
        cls.cluster.close()
        cls.folder.cleanup()

    def single(self, name, options):
        voxelize(["-q", "-o", "single.hxb", "--partition", "0/0"] + options + ["--", name],
                 self.dir)
        return read(os.path.join(self.dir, "single.hxb"))


class DaskDriverTest(ClusterTest):
    def test_reproduces_the_single_run(self):
        expected = self.single("a.stl", ["--levels", "7"])
        for depth in (1, 2):
            got = voxelize_dask.submit_job(self.client, VOXELIZE, [os.path.join(self.dir, "a.stl")],
                                           depth, ["--levels", "7"]).result(timeout=JOB_SECONDS)
            self.assertEqual(got, expected, "depth %d" % depth)

    def test_fills_at_its_last_merge_as_a_single_filled_run(self):
        expected = self.single("a.stl", ["--levels", "6", "--fill"])
        got = voxelize_dask.submit_job(self.client, VOXELIZE, [os.path.join(self.dir, "a.stl")],
                                       1, ["--levels", "6"], fan_in=3,
                                       fill=True).result(timeout=JOB_SECONDS)
        self.assertEqual(got, expected)

    def test_separate_models_on_a_shared_root(self):
        root = ["--root", "-40,-40,-40,80", "--levels", "6"]
        for name in ("a", "b"):
            voxelize([name + ".stl", "-q", "-o", name + ".hxb"] + root, self.dir)
        voxelize(["merge", "-q", "a.hxb", "b.hxb", "-o", "ab.hxb"], self.dir)
        models = [os.path.join(self.dir, n) for n in ("a.stl", "b.stl")]
        got = voxelize_dask.submit_job(self.client, VOXELIZE, models, 1, root).result(
            timeout=JOB_SECONDS)
        self.assertEqual(got, read(os.path.join(self.dir, "ab.hxb")))

    def test_a_task_that_always_fails_fails_the_job(self):
        future = voxelize_dask.submit_job(self.client, VOXELIZE, [os.path.join(self.dir, "b.stl")],
                                          1, ["--levels", "30"], retries=1)
        with self.assertRaises(Exception) as raised:
            future.result(timeout=JOB_SECONDS)
        self.assertIn("--levels must be a whole number", str(raised.exception))

    def test_model_names_that_look_like_options(self):
        for name in ("--json", "-b.stl", "--help"):
            shutil.copy(os.path.join(self.dir, "b.stl"), os.path.join(self.dir, name))
            expected = self.single(name, ["--levels", "6"])
            got = voxelize_dask.submit_job(self.client, VOXELIZE, [os.path.join(self.dir, name)],
                                           1, ["--levels", "6"]).result(timeout=JOB_SECONDS)
            self.assertEqual(got, expected, name)

    def test_only_a_crash_runs_again(self):
        with open(os.path.join(self.dir, "broken.stl"), "w") as out:
            out.write("not a model\n")
        # (case, fake voxelize's mode, model, options, retries, the job's error or None,
        #  the most runs of one partition)
        cases = [
            ("usage error", "real", "b.stl", ["--levels", "30"], 2,
             "voxelize: --levels must be a whole number", 1),
            ("voxelize's failure", "real", "broken.stl", ["--levels", "6"], 2,
             "voxelize: cannot load broken.stl", 1),
            ("crash every time", "segv", "b.stl", ["--levels", "6"], 1,
             "killed by SIGSEGV in each of 2 runs of partition 1/", 2),
            ("crash once", "segv-once", "b.stl", ["--levels", "6"], 1, None, 2),
        ]
        for n, (case, mode, model, options, retries, error, most) in enumerate(cases):
            # A log of the case's own: a failed job's other tasks may still be running.
            log = os.path.join(self.dir, "runs-%d.log" % n)
            tool = fake_voxelize(os.path.join(self.dir, "fake-%d" % n), log, mode)
            future = voxelize_dask.submit_job(self.client, tool, [os.path.join(self.dir, model)],
                                              1, options, retries=retries)
            if error is None:
                self.assertEqual(future.result(timeout=JOB_SECONDS),
                                 self.single(model, options), case)
            else:
                with self.assertRaises(Exception, msg=case) as raised:
                    future.result(timeout=JOB_SECONDS)
                self.assertIn(error, str(raised.exception), case)
            counts, _ = runs(log)
            del counts["merge"]
            self.assertEqual(max(counts.values()), most, case)


class WorkerLossTest(ClusterTest):
    """On a cluster of its own: the other tests never meet a cluster still replacing a
    killed worker, which under a loaded machine can take longer than they wait."""

    def test_a_worker_killed_during_the_job(self):
        options = ["--levels", "8"]
        expected = self.single("a.stl", options)
        pids = self.client.run(os.getpid)
        final = voxelize_dask.submit_job(self.client, VOXELIZE, [os.path.join(self.dir, "a.stl")],
                                         2, options, tag="lost")
        # Kill a worker once it is running a task, so that work is lost mid-job.
        victim = None
        deadline = time.time() + 20
        while victim is None and time.time() < deadline and not final.done():
            busy = [w for w, tasks in self.client.processing().items() if tasks]
            victim = busy[0] if busy else None
            time.sleep(0.02)
        self.assertIsNotNone(victim, "no worker was ever busy")
        self.assertFalse(final.done(), "the job ended before a worker could be killed")
        # Its voxelize dies with it, as on a machine that is lost: a survivor would
        # write into the task folder after the job's clean-up.
        worker = psutil.Process(pids[victim])
        worker.suspend()
        for process in worker.children(recursive=True) + [worker]:
            try:
                process.kill()
            except psutil.NoSuchProcess:
                pass
        self.assertEqual(final.result(timeout=JOB_SECONDS), expected)
        voxelize_dask.remove_temporaries("lost")
        self.assertEqual([f for f in task_folders() if "-lost-" in f], [])


DRIVER = os.path.join(SOURCE_DIR, "tools", "dask", "voxelize_dask.py")


class LoopbackTest(unittest.TestCase):
    def test_the_local_cluster_listens_on_loopback_alone(self):
        cluster = voxelize_dask.local_cluster(2)
        try:
            with Client(cluster) as client:
                info = client.scheduler_info()
                addresses = [info["address"]] + [a for w, worker in info["workers"].items()
                                                 for a in (w, worker["nanny"])]
                for address in addresses:
                    self.assertTrue(address.startswith("tcp://127.0.0.1:"), address)
                # Every process of the cluster: this one (scheduler, nannies) and the workers.
                me = psutil.Process()
                listening = [c.laddr for p in [me] + me.children(recursive=True)
                             for c in p.connections(kind="inet") if c.status == psutil.CONN_LISTEN]
                ports = {int(a.rsplit(":", 1)[1]) for a in addresses}
                self.assertLessEqual(ports, {laddr.port for laddr in listening})
                for laddr in listening:
                    self.assertIn(laddr.ip, ("127.0.0.1", "::1"), listening)
                # Their HTTP servers answer a health check and serve no dashboard.
                http = [info["services"]["dashboard"]] + [
                    w["services"]["dashboard"] for w in info["workers"].values()]
                for port in http:
                    with urllib.request.urlopen("http://127.0.0.1:%d/health" % port) as answer:
                        self.assertEqual(answer.status, 200)
                    for page in ("/status", "/info/main/workers.html", "/metrics"):
                        with self.assertRaises(urllib.error.HTTPError) as refused:
                            urllib.request.urlopen("http://127.0.0.1:%d%s" % (port, page))
                        self.assertEqual(refused.exception.code, 404, page)
        finally:
            cluster.close()


class CommandTest(unittest.TestCase):
    """The driver as a command, each run with a local cluster of its own."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory(prefix="voxelize-dask-")
        cls.dir = cls.folder.name
        sphere_stl(os.path.join(cls.dir, "b.stl"), 30, 60, (20, 5, 0), 15)
        voxelize(["-q", "-o", "b.hxb", "--levels", "6", "--partition", "0/0", "--", "b.stl"],
                 cls.dir)
        cls.expected = read(os.path.join(cls.dir, "b.hxb"))

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def drive(self, args, cwd=None, env=None, umask=-1, driver=DRIVER, prefix=(), tool=VOXELIZE):
        """Runs the driver: its status, output and errors. The tool under test unless
        told otherwise: the default is found in the release preset's build alone."""
        if tool and "--voxelize" not in args:
            args = ["--voxelize", tool] + args
        before = set(task_folders())
        done = subprocess.run(list(prefix) + [sys.executable, driver] + args, cwd=cwd or self.dir,
                              env=dict(os.environ, **(env or {})), umask=umask,
                              capture_output=True, text=True, timeout=JOB_SECONDS)
        self.assertEqual(set(task_folders()) - before, set(), "task folders left by %s" % args)
        return done.returncode, done.stdout, done.stderr

    def assert_no_temporary(self, folder, case):
        self.assertEqual([n for n in os.listdir(folder) if n.startswith(".qeltmp-")], [], case)

    def test_writes_the_output_as_the_tool_does(self):
        out = os.path.join(self.dir, "out")
        os.mkdir(out)
        os.symlink("target.hxb", os.path.join(out, "link.hxb"))
        with open(os.path.join(out, "old.hxb"), "wb") as old:
            old.write(b"old")
        with open(os.path.join(out, "target.hxb"), "wb") as old:
            old.write(b"old")
        os.chmod(os.path.join(out, "old.hxb"), 0o600)
        # (destination, umask, the file that gets the bytes)
        for name, umask, written in (("new.hxb", 0o022, "new.hxb"), ("old.hxb", 0o002, "old.hxb"),
                                     ("link.hxb", 0o077, "target.hxb")):
            code, stdout, stderr = self.drive(["b.stl", "-o", os.path.join("out", name),
                                               "--workers", "2", "--", "--levels", "6"],
                                              umask=umask)
            self.assertEqual((code, stderr), (0, ""), name)
            self.assertIn("out/%s (%d bytes" % (name, len(self.expected)), stdout)
            self.assertEqual(read(os.path.join(out, written)), self.expected, name)
            self.assertEqual(stat.S_IMODE(os.stat(os.path.join(out, written)).st_mode),
                             0o666 & ~umask, name)
            self.assert_no_temporary(out, name)
        self.assertEqual(os.readlink(os.path.join(out, "link.hxb")), "target.hxb")

    def test_every_failure_is_one_line(self):
        with open(os.path.join(self.dir, "broken.stl"), "w") as out:
            out.write("not a model\n")
        os.makedirs(os.path.join(self.dir, "folder.stl"), exist_ok=True)
        os.symlink("nowhere", os.path.join(self.dir, "dangling.hxb"))
        killer = fake_voxelize(os.path.join(self.dir, "killer"),
                               os.path.join(self.dir, "killer.log"), "kill-worker")
        few = {"DASK_DISTRIBUTED__SCHEDULER__ALLOWED_FAILURES": "0"}
        # (case, arguments, environment, exit status, the error line holds)
        cases = [
            ("missing model", ["nope.stl"], {}, 1, "cannot read model nope.stl: No such file"),
            ("model is a folder", ["folder.stl"], {}, 1, "cannot read model folder.stl"),
            ("missing output folder", ["b.stl", "-o", "no/such.hxb"], {}, 1,
             "cannot write no/such.hxb: no such folder"),
            ("output is a folder", ["b.stl", "-o", "."], {}, 1, "cannot write .: it is a folder"),
            ("link to nothing", ["b.stl", "-o", "dangling.hxb"], {}, 1, "a link to nothing"),
            ("output is the model", ["b.stl", "-o", "./b.stl"], {}, 1, "it is the model b.stl"),
            ("no such voxelize", ["b.stl", "--voxelize", "./nope"], {}, 1,
             "cannot find the voxelize program " + os.path.join(self.dir, "nope")),
            ("voxelize's usage error", ["b.stl", "--", "--levels", "30"], {}, 1,
             "voxelize: --levels must be a whole number from 1 to 20, got '30'"),
            ("voxelize's failure", ["broken.stl"], {}, 1, "voxelize: cannot load broken.stl"),
            ("workers killed", ["b.stl", "--depth", "0", "--voxelize", killer], few, 1, "died"),
            ("depth", ["b.stl", "--depth", "11"], {}, 2, "--depth must be 0 to 10"),
            ("unknown option", ["b.stl", "--nope"], {}, 2, "unrecognized arguments: --nope"),
            ("two models, no root", ["b.stl", "broken.stl"], {}, 2, "need a shared root"),
        ]
        if importlib.util.find_spec("bokeh") is None:
            cases.append(("no bokeh", ["b.stl", "--dashboard"], {}, 1, "needs bokeh"))
        with open(os.path.join(self.dir, "kept.hxb"), "wb") as old:
            old.write(b"old")
        for case, args, env, status, line in cases:
            own = ["--workers", "2"] + ([] if "-o" in args else ["-o", "kept.hxb"])
            code, stdout, stderr = self.drive(own + args, env=env)
            self.assertEqual(code, status, case)
            lines = stderr.splitlines()
            if status == 1:
                self.assertEqual(len(lines), 1, "%s: %s" % (case, stderr))
            self.assertTrue(lines[-1].startswith("voxelize_dask: error: "), case)
            self.assertIn(line, lines[-1], case)
            self.assertEqual(stdout, "", case)
            self.assertEqual(read(os.path.join(self.dir, "kept.hxb")), b"old", case)
            self.assert_no_temporary(self.dir, case)

    def test_names_are_the_callers(self):
        # A relative model with --shared and a relative --voxelize, from the caller's folder.
        tool = os.path.relpath(VOXELIZE, self.dir)
        code, _, stderr = self.drive(["b.stl", "--shared", "--voxelize", tool, "-o", "shared.hxb",
                                      "--workers", "2", "--", "--levels", "6"])
        self.assertEqual((code, stderr), (0, ""))
        voxelize(["-q", "-o", "abs.hxb", "--levels", "6", "--partition", "0/0", "--",
                  os.path.join(self.dir, "b.stl")], self.dir)
        self.assertEqual(read(os.path.join(self.dir, "shared.hxb")),
                         read(os.path.join(self.dir, "abs.hxb")))
        # The driver of a repository finds that repository's build without PATH's help.
        path = "/usr/bin:/bin"
        if shutil.which("voxelize", path=path):
            self.skipTest("voxelize is installed in %s" % path)
        repo = os.path.join(self.dir, "repo")
        os.makedirs(os.path.join(repo, "tools", "dask"))
        os.makedirs(os.path.join(repo, "build", "release", "bin"))
        driver = shutil.copy(DRIVER, os.path.join(repo, "tools", "dask"))
        os.symlink(VOXELIZE, os.path.join(repo, "build", "release", "bin", "voxelize"))
        code, _, stderr = self.drive(["b.stl", "-o", "built.hxb", "--workers", "2", "--",
                                      "--levels", "6"], env={"PATH": path}, driver=driver,
                                     tool=None)
        self.assertEqual((code, stderr), (0, ""))
        self.assertEqual(read(os.path.join(self.dir, "built.hxb")), self.expected)

    def test_workers_times_jobs_fit_the_cores(self):
        cores = sorted(os.sched_getaffinity(0))[:2]
        if len(cores) < 2 or not shutil.which("taskset"):
            self.skipTest("needs two cores and taskset")
        log = os.path.join(self.dir, "jobs.log")
        tool = fake_voxelize(os.path.join(self.dir, "jobs"), log, "real")
        # (driver's arguments, the --jobs values each voxelize of a partition gets)
        for args, jobs in (([], ["1"]), (["--workers", "1"], ["2"]),
                           (["--workers", "1", "--", "--jobs", "3"], ["3"])):
            if os.path.exists(log):
                os.remove(log)
            if "--" not in args:
                args = args + ["--"]
            code, _, stderr = self.drive(["b.stl", "--voxelize", tool, "-o", "jobs.hxb"] + args +
                                         ["--levels", "6"],
                                         prefix=["taskset", "-c", "%d,%d" % tuple(cores)])
            self.assertEqual((code, stderr), (0, ""), args)
            _, calls = runs(log)
            parts = [c for c in calls if c[0] != "merge"]
            self.assertEqual(len(parts), 8, args)
            for call in parts:
                self.assertEqual([call[i + 1] for i, a in enumerate(call) if a == "--jobs"], jobs)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
