#!/usr/bin/env python3
"""The load phase of voxelize (the isolated reader child and the checked hand-over, as users
run it: the "load" time of the tool's JSON summary) beside Open3D's read_triangle_mesh on the
same files, taken in turn within each repetition so that the shared machine's load falls on
all of them alike; optionally beside a second voxelize build (the one before a change).
Prints the medians and their ratios.

Usage: compare_load.py VOXELIZE [--baseline OLD_VOXELIZE] [--reps N] [FILE...]
Without files, bench/reader/make_meshes.py writes its three into the temporary folder.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

import open3d as o3d


def tool_load_ms(tool, path, scratch):
    result = subprocess.run([tool, path, "--levels", "1", "--json", "-o", scratch],
                            capture_output=True, text=True, check=True)
    return json.loads(result.stdout)["runs"][0]["times_ms"]["load"]


def open3d_load_ms(path):
    start = time.perf_counter()
    mesh = o3d.io.read_triangle_mesh(path)
    elapsed = 1000.0 * (time.perf_counter() - start)
    if len(mesh.triangles) == 0:
        sys.exit("Open3D read no triangles from " + path)
    return elapsed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("tool")
    parser.add_argument("--baseline")
    parser.add_argument("--reps", type=int, default=7)
    parser.add_argument("files", nargs="*")
    args = parser.parse_intermixed_args()
    files = args.files
    if not files:
        maker = os.path.join(os.path.dirname(os.path.abspath(__file__)), "make_meshes.py")
        made = subprocess.run([sys.executable, maker], capture_output=True, text=True, check=True)
        files = made.stdout.split()
    scratch = os.path.join(tempfile.gettempdir(), "qelviz-compare-load-%d.hxb" % os.getpid())
    readers = [("open3d", open3d_load_ms), ("voxelize", lambda p: tool_load_ms(args.tool, p, scratch))]
    if args.baseline:
        readers.append(("baseline", lambda p: tool_load_ms(args.baseline, p, scratch)))
    times = {(f, name): [] for f in files for name, _ in readers}
    for path in files:  # warm the page cache and the libraries
        for _, read in readers:
            read(path)
    for rep in range(args.reps):
        for path in files:
            # Alternate the order too, so neither reader always runs right after the other.
            order = readers if rep % 2 == 0 else list(reversed(readers))
            for name, read in order:
                times[(path, name)].append(read(path))
    if os.path.exists(scratch):
        os.remove(scratch)
    print("median load ms over %d alternating repetitions" % args.reps)
    header = "%-26s %9s %9s" % ("file", "open3d", "voxelize")
    header += " %9s" % "baseline" if args.baseline else ""
    header += " %14s" % "voxelize/o3d"
    header += " %14s %14s" % ("baseline/o3d", "new/baseline") if args.baseline else ""
    print(header)
    for path in files:
        med = {name: statistics.median(times[(path, name)]) for name, _ in readers}
        line = "%-26s %9.1f %9.1f" % (os.path.basename(path), med["open3d"], med["voxelize"])
        if args.baseline:
            line += " %9.1f" % med["baseline"]
        line += " %14.2f" % (med["voxelize"] / med["open3d"])
        if args.baseline:
            line += " %14.2f %14.2f" % (med["baseline"] / med["open3d"],
                                        med["voxelize"] / med["baseline"])
        print(line)


if __name__ == "__main__":
    main()
