#!/usr/bin/python3
"""The Dask driver on a local cluster of three worker processes (loopback only):
it reproduces the single run's bytes, joins separate models on a shared root as
`voxelize merge` does, survives a worker killed during the job with the same
bytes, and fails the job with voxelize's own line when every try of a task fails.

Usage: DaskDriverTest.py VOXELIZE SOURCE_DIR (exit 77 when Dask is missing)."""

import math
import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest

VOXELIZE = sys.argv[1] if len(sys.argv) > 1 else "voxelize"
SOURCE_DIR = sys.argv[2] if len(sys.argv) > 2 else "."
sys.path.insert(0, os.path.join(SOURCE_DIR, "tools", "dask"))

# Failing tasks are part of the test; their workers' warnings are not news.
os.environ.setdefault("DASK_LOGGING__DISTRIBUTED", "error")

try:
    from dask.distributed import Client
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
        voxelize([name, "-q", "-o", "single.hxb", "--partition", "0/0"] + options, self.dir)
        return read(os.path.join(self.dir, "single.hxb"))


class DaskDriverTest(ClusterTest):
    def test_reproduces_the_single_run(self):
        expected = self.single("a.stl", ["--levels", "7"])
        for depth in (1, 2):
            got = voxelize_dask.submit_job(self.client, VOXELIZE, [os.path.join(self.dir, "a.stl")],
                                           depth, ["--levels", "7"]).result(timeout=JOB_SECONDS)
            self.assertEqual(got, expected, "depth %d" % depth)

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


class WorkerLossTest(ClusterTest):
    """On a cluster of its own: the other tests never meet a cluster still replacing a
    killed worker, which under a loaded machine can take longer than they wait."""

    def test_a_worker_killed_during_the_job(self):
        options = ["--levels", "8"]
        expected = self.single("a.stl", options)
        pids = self.client.run(os.getpid)
        final = voxelize_dask.submit_job(self.client, VOXELIZE, [os.path.join(self.dir, "a.stl")],
                                         2, options)
        # Kill a worker once it is running a task, so that work is lost mid-job.
        victim = None
        deadline = time.time() + 20
        while victim is None and time.time() < deadline and not final.done():
            busy = [w for w, tasks in self.client.processing().items() if tasks]
            victim = busy[0] if busy else None
            time.sleep(0.02)
        self.assertIsNotNone(victim, "no worker was ever busy")
        self.assertFalse(final.done(), "the job ended before a worker could be killed")
        os.kill(pids[victim], signal.SIGKILL)
        self.assertEqual(final.result(timeout=JOB_SECONDS), expected)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
