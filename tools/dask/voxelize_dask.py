#!/usr/bin/python3
"""Runs voxelize on a Dask cluster: one `voxelize --partition K/P` task per
partition of each model, then `voxelize merge` tasks in a tree (each model's
parts first, then the models in the order given), and writes the result.

Dask does the scheduling, the transfer of bytes and the retries: a task that
fails is retried (--retries), and a task whose worker dies is run again by the
scheduler; a task that fails for good fails the job with voxelize's own line.
Without --scheduler a local cluster of worker processes on the loopback
interface is started. Model files are shipped to the workers as bytes unless
--shared says that every worker sees them at the same path.
"""

import argparse
import os
import subprocess
import sys
import tempfile


class VoxelizeError(RuntimeError):
    """voxelize exited with an error; the message is its error line."""


def _run_voxelize(voxelize, args, cwd):
    done = subprocess.run([voxelize] + args, cwd=cwd, capture_output=True, text=True)
    if done.returncode != 0:
        line = done.stderr.strip().splitlines()
        raise VoxelizeError(line[-1] if line else "voxelize exited with status %d" % done.returncode)


def voxelize_partition(voxelize, model_name, model_bytes, model_path, depth, number, options):
    """One partition as a task: the part container's bytes.

    The model is run under one name in every task (its file name, or the shared
    path), since the name is part of the run record."""
    with tempfile.TemporaryDirectory(prefix="voxelize-part-") as folder:
        if model_bytes is not None:
            with open(os.path.join(folder, model_name), "wb") as out:
                out.write(model_bytes)
            source = model_name
        else:
            source = model_path
        part = os.path.join(folder, "part.hxb")
        _run_voxelize(voxelize, [source, "-q", "-o", part, "--partition",
                                 "%d/%d" % (depth, number)] + list(options), folder)
        with open(part, "rb") as data:
            return data.read()


def merge_parts(voxelize, parts, complete=False):
    """Merges part containers (bytes, in order) as a task: the merged bytes; with
    `complete`, voxelize refuses parts that leave a partition out."""
    if len(parts) == 1 and not complete:
        return parts[0]
    with tempfile.TemporaryDirectory(prefix="voxelize-merge-") as folder:
        names = []
        for i, part in enumerate(parts):
            names.append(os.path.join(folder, "in%d.hxb" % i))
            with open(names[-1], "wb") as out:
                out.write(part)
        merged = os.path.join(folder, "merged.hxb")
        _run_voxelize(voxelize, ["merge", "-q"] + (["--complete"] if complete else []) + names +
                      ["-o", merged], folder)
        with open(merged, "rb") as data:
            return data.read()


def _merge_tree(client, voxelize, futures, fan_in, retries, label):
    """Merges futures in order, fan_in at a time, until one is left; the last merge
    checks that the parts are complete."""
    level = 0
    while True:
        last = len(futures) <= fan_in
        futures = [client.submit(merge_parts, voxelize, futures[i:i + fan_in], last, pure=False,
                                 retries=retries, key="merge-%s-%d-%d" % (label, level, i))
                   for i in range(0, len(futures), fan_in)]
        level += 1
        if last:
            return futures[0]


def submit_job(client, voxelize, models, depth, options, shared=False, fan_in=8, retries=2):
    """Submits the whole job; returns the future of the merged container's bytes."""
    model_futures = []
    for m, path in enumerate(models):
        name = os.path.basename(path)
        data = None
        if not shared:
            with open(path, "rb") as source:
                data = client.scatter(source.read(), broadcast=True)
        parts = [client.submit(voxelize_partition, voxelize, name, data, path, depth, p, options,
                               pure=False, retries=retries, key="part-%d-%d" % (m, p))
                 for p in range(8 ** depth)]
        model_futures.append(_merge_tree(client, voxelize, parts, fan_in, retries, "m%d" % m))
    return _merge_tree(client, voxelize, model_futures, fan_in, retries, "models")


def local_cluster(workers):
    """Worker processes on the loopback interface only, one thread each."""
    from dask.distributed import LocalCluster
    return LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                        host="127.0.0.1", dashboard_address=None)


def main(argv):
    parser = argparse.ArgumentParser(
        prog="voxelize_dask.py",
        description="Voxelise models on a Dask cluster, one task per partition, and merge them.",
        epilog="Options after -- go to every voxelize task (for example --levels 10 or "
               "--root X,Y,Z,SIDE, which several models need).")
    parser.add_argument("models", nargs="+", help="model files; several need a shared --root")
    parser.add_argument("-o", "--output", required=True, help="the merged container to write")
    parser.add_argument("--depth", type=int, default=1,
                        help="partition depth K: 8^K tasks per model (default 1)")
    parser.add_argument("--scheduler", help="address of a running Dask scheduler "
                                            "(default: a local cluster)")
    parser.add_argument("--workers", type=int, default=os.cpu_count() or 1,
                        help="worker processes of the local cluster")
    parser.add_argument("--voxelize", default="voxelize", help="the voxelize program on workers")
    parser.add_argument("--shared", action="store_true",
                        help="workers see the model files at the same paths: send no bytes")
    parser.add_argument("--retries", type=int, default=2, help="retries of a failing task")
    parser.add_argument("--fan-in", type=int, default=8, help="parts per merge task")
    parser.add_argument("voxelize_options", nargs="*", help=argparse.SUPPRESS)
    args, extra = parser.parse_known_args(argv)
    options = [a for a in extra if a != "--"] + args.voxelize_options
    if not 0 <= args.depth <= 10 or args.fan_in < 2:
        parser.error("--depth must be 0 to 10 and --fan-in at least 2")
    if len(args.models) > 1 and "--root" not in " ".join(options):
        parser.error("several models need a shared root: pass -- --root X,Y,Z,SIDE")

    from dask.distributed import Client
    cluster = None if args.scheduler else local_cluster(args.workers)
    try:
        with Client(args.scheduler or cluster) as client:
            merged = submit_job(client, args.voxelize, args.models, args.depth, options,
                                args.shared, args.fan_in, args.retries).result()
    except VoxelizeError as error:
        print("voxelize_dask: error: %s" % error, file=sys.stderr)
        return 1
    finally:
        if cluster is not None:
            cluster.close()
    folder = os.path.dirname(os.path.abspath(args.output))
    with tempfile.NamedTemporaryFile(dir=folder, delete=False) as out:
        out.write(merged)
    os.replace(out.name, args.output)
    print("voxelize_dask: %s (%d bytes, %d models, %d partitions each)"
          % (args.output, len(merged), len(args.models), 8 ** args.depth))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
