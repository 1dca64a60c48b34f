"""qelviz.voxelize from numpy, timed whole (its child process included), against the
tool's measure and voxel phases on the same triangles, side by side in one run: a torus
knot at 10 levels, one thread and all cores, medians of three; then two Python threads
against one.  With --before FOLDER, another build's module (its <build>/python) is timed
in the same rounds too, in a process of its own, for before-and-after ratios.
usage: bench_qelviz.py VOXELIZE [TRIANGLES] [--before FOLDER]  (PYTHONPATH=<build>/python)
"""
import json
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time

import numpy as np
import qelviz


def torus_knot(triangles, p=2, q=3, tube=0.08, sides=16):
    rings = triangles // (2 * sides)
    t = np.arange(rings) * 2 * np.pi / rings
    r = 2 + np.cos(q * t)
    centre = np.stack([r * np.cos(p * t), r * np.sin(p * t), -np.sin(q * t)], -1) * 20
    tangent = np.roll(centre, -1, 0) - np.roll(centre, 1, 0)
    tangent /= np.linalg.norm(tangent, axis=1, keepdims=True)
    normal = np.cross(tangent, [0, 0, 1])
    normal /= np.linalg.norm(normal, axis=1, keepdims=True)
    binormal = np.cross(tangent, normal)
    a = np.arange(sides) * 2 * np.pi / sides
    ring = (np.cos(a)[None, :, None] * normal[:, None] + np.sin(a)[None, :, None] * binormal[:, None])
    vertices = (centre[:, None] + 20 * tube * ring).reshape(-1, 3).astype(np.float32)
    i, j = np.meshgrid(np.arange(rings), np.arange(sides), indexing="ij")
    v00, v10 = i * sides + j, ((i + 1) % rings) * sides + j
    v11, v01 = ((i + 1) % rings) * sides + (j + 1) % sides, i * sides + (j + 1) % sides
    faces = np.concatenate([np.stack([v00, v10, v11], -1).reshape(-1, 3),
                            np.stack([v00, v11, v01], -1).reshape(-1, 3)]).astype(np.int32)
    return vertices, faces


def write_stl(path, vertices, faces):
    tri = vertices[faces]
    rows = np.zeros(len(tri), dtype=[("n", "<f4", 3), ("v", "<f4", (3, 3)), ("a", "<u2")])
    rows["v"] = tri
    with open(path, "wb") as file:
        file.write(b"\0" * 80 + np.uint32(len(tri)).tobytes() + rows.tobytes())


def tool_ms(tool, path, jobs):
    """The tool's measure and voxel phases, and all its phases."""
    out = subprocess.run([tool, path, "--levels", "10", "--jobs", str(jobs), "-o", os.devnull,
                          "--json"], capture_output=True, check=True, text=True).stdout
    summary = json.loads(out)
    times = (summary["runs"][0] if "runs" in summary else summary)["times_ms"]
    return times["measure"] + times["voxels"], sum(times.values())


# Run by the other build's interpreter: times one call on the arrays saved beside it.
OTHER = """
import sys, time, numpy as np, qelviz
v, f, n = (np.load(sys.argv[1] + x + ".npy") for x in "vfn")
start = time.perf_counter()
qelviz.voxelize(v, f, normals=n, levels=10, jobs=int(sys.argv[2]))
print(1000 * (time.perf_counter() - start))
"""


def other_ms(folder, arrays, jobs):
    env = dict(os.environ, PYTHONPATH=folder)
    out = subprocess.run([sys.executable, "-c", OTHER, arrays, str(jobs)], env=env,
                         capture_output=True, check=True, text=True).stdout
    return float(out)


def module_ms(vertices, faces, normals, jobs):
    start = time.perf_counter()
    qelviz.voxelize(vertices, faces, normals=normals, levels=10, jobs=jobs)
    return 1000 * (time.perf_counter() - start)


def main():
    args = sys.argv[1:]
    before = None
    if "--before" in args:
        at = args.index("--before")
        before = args[at + 1]
        del args[at:at + 2]
    tool = args[0]
    triangles = int(args[1]) if len(args) > 1 else 2_000_000
    vertices, faces = torus_knot(triangles)
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "knot.stl")
        write_stl(path, vertices, faces)
        v, f, n = qelviz.load(path)  # the very triangles the tool reads
        arrays = os.path.join(folder, "knot-")
        for name, array in zip("vfn", (v, f, n)):
            np.save(arrays + name + ".npy", array)
        cores = os.cpu_count()
        here = os.path.dirname(os.path.dirname(os.path.abspath(qelviz.__file__)))
        print(f"{len(f)} triangles, 10 levels")
        for jobs in (1, cores):
            runs = []
            for _ in range(3):
                # With --before both builds run alike, each call in a fresh interpreter.
                ours = other_ms(here, arrays, jobs) if before else module_ms(v, f, n, jobs)
                theirs = other_ms(before, arrays, jobs) if before else 0.0
                runs.append((*tool_ms(tool, path, jobs), ours, theirs))
            phases, whole, ours, old = (statistics.median(r[i] for r in runs) for i in range(4))
            print(f"jobs {jobs:3d}: tool measure+voxels {phases:8.1f} ms (all phases "
                  f"{whole:8.1f} ms), qelviz.voxelize {ours:8.1f} ms, ratio {ours / phases:.2f} "
                  f"({ours / whole:.2f} of all phases)")
            if before:
                print(f"          before: qelviz.voxelize {old:8.1f} ms, ratio "
                      f"{old / phases:.2f}")
        result = qelviz.voxelize(v, f, normals=n, levels=10)
        start = time.perf_counter()
        cells = result.cells()
        first = time.perf_counter() - start
        start = time.perf_counter()
        again = result.cells()
        second = time.perf_counter() - start
        print(f"cells(): {len(cells)} cells, {cells.nbytes / 2**20:.1f} MiB, first "
              f"{1000 * first:.1f} ms, again {1e6 * second:.1f} us, shared "
              f"{np.shares_memory(cells, again)}")
        pairs = []
        for _ in range(3):
            one = module_ms(v, f, n, 1)
            start = time.perf_counter()
            threads = [threading.Thread(target=module_ms, args=(v, f, n, 1)) for _ in range(2)]
            for t in threads:
                t.start()
            for t in threads:
                t.join()
            pairs.append((one, 1000 * (time.perf_counter() - start)))
        one, two = (statistics.median(p[i] for p in pairs) for i in range(2))
        print(f"two threads {two:.1f} ms against one {one:.1f} ms: {two / one:.2f}x")


if __name__ == "__main__":
    main()
