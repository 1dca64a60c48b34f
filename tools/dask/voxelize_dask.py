#!/usr/bin/python3
"""Runs voxelize on a Dask cluster: one `voxelize --partition K/P` task per
partition of each model, then `voxelize merge` tasks in a tree (each model's
parts first, then the models in the order given), and writes the result.

Dask does the scheduling and the transfer of bytes; the tasks of a worker that
dies are run again by the scheduler, and a voxelize that crashes is run again
(--retries). voxelize's own refusals are final: the first one fails the job with
voxelize's line. Without --scheduler a local cluster of worker processes on the
loopback interface is started. Model files are shipped to the workers as bytes
unless --shared says that every worker sees them at the same path.
"""

import argparse
import contextlib
import glob
import importlib.util
import logging
import os
import secrets
import shutil
import signal
import stat
import string
import subprocess
import sys
import tempfile

PROG = "voxelize_dask"
# The driver says every failure in a line of its own; Dask's own errors are the
# same failure again in tracebacks, or tasks of a failed job that find their input
# released as the job ends.
QUIET = logging.CRITICAL
# The tool as the release preset builds it in the repository this script sits in.
BUILT_VOXELIZE = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.realpath(__file__)))), "build", "release", "bin", "voxelize")


class Failure(RuntimeError):
    """A job that cannot go on; the message says why, in one line."""


def _run_voxelize(voxelize, args, cwd, tries, what):
    """Runs voxelize up to `tries` times while it crashes. Its own error (status 1
    or 2, with its line) is final: the same run would be refused again."""
    for _ in range(tries):
        try:
            done = subprocess.run([voxelize] + args, cwd=cwd, capture_output=True, text=True,
                                  errors="replace")
        except OSError as error:
            raise Failure("cannot run %s: %s" % (voxelize, error.strerror)) from None
        if done.returncode == 0:
            return
        if done.returncode in (1, 2):
            lines = done.stderr.strip().splitlines() or ["status %d" % done.returncode]
            raise Failure(lines[-1].replace("voxelize: error: ", "voxelize: ", 1))
    names = {s.value: s.name for s in signal.Signals}
    how = ("was killed by %s" % names.get(-done.returncode, "signal %d" % -done.returncode)
           if done.returncode < 0 else "ended with status %d" % done.returncode)
    raise Failure("voxelize %s in each of %d runs of %s" % (how, tries, what))


@contextlib.contextmanager
def _task_folder(kind, tag):
    """A temporary folder removed however the task ends; the tag names the job, so that
    folders of killed workers can be found (remove_temporaries)."""
    folder = tempfile.mkdtemp(prefix="voxelize-%s-%s-" % (kind, tag))
    try:
        yield folder
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def remove_temporaries(tag):
    """Removes the job's task folders that workers killed mid-task left behind."""
    for folder in glob.glob(os.path.join(tempfile.gettempdir(), "voxelize-*-%s-*" % tag)):
        shutil.rmtree(folder, ignore_errors=True)


def voxelize_partition(voxelize, model_name, model_bytes, model_path, depth, number, options,
                       tries, tag):
    """One partition as a task: the part container's bytes.

    The model is run under one name in every task (its file name, or the shared
    path), since the name is part of the run record; it comes after `--`, so that
    no name can be read as an option."""
    with _task_folder("part", tag) as folder:
        cwd = folder
        if model_bytes is not None:
            cwd = os.path.join(folder, "model")  # apart from the part, whatever its name
            os.mkdir(cwd)
            with open(os.path.join(cwd, model_name), "wb") as out:
                out.write(model_bytes)
            source = model_name
        else:
            source = model_path
        part = os.path.join(folder, "part.hxb")
        _run_voxelize(voxelize, ["-q", "-o", part, "--partition", "%d/%d" % (depth, number)] +
                      list(options) + ["--", source], cwd, tries,
                      "partition %d/%d of %s" % (depth, number, model_name))
        with open(part, "rb") as data:
            return data.read()


def merge_parts(voxelize, parts, complete, tries, tag, fill=False):
    """Merges part containers (bytes, in order) as a task: the merged bytes; with
    `complete`, voxelize refuses parts that leave a partition out; with `fill`, the
    merged surface's interior is added (the job's last merge only: a part has none)."""
    if len(parts) == 1 and not complete and not fill:
        return parts[0]
    with _task_folder("merge", tag) as folder:
        names = []
        for i, part in enumerate(parts):
            names.append(os.path.join(folder, "in%d.hxb" % i))
            with open(names[-1], "wb") as out:
                out.write(part)
        merged = os.path.join(folder, "merged.hxb")
        _run_voxelize(voxelize, ["merge", "-q"] + (["--complete"] if complete else []) +
                      (["--fill"] if fill else []) + ["-o", merged, "--"] + names, folder, tries,
                      "a merge")
        with open(merged, "rb") as data:
            return data.read()


def _merge_tree(client, voxelize, futures, fan_in, tries, tag, label, fill=False):
    """Merges futures in order, fan_in at a time, until one is left; the last merge
    checks that the parts are complete, and fills with `fill`."""
    level = 0
    while True:
        last = len(futures) <= fan_in
        futures = [client.submit(merge_parts, voxelize, futures[i:i + fan_in], last, tries, tag,
                                 last and fill, pure=False,
                                 key="merge-%s-%s-%d-%d" % (tag, label, level, i))
                   for i in range(0, len(futures), fan_in)]
        level += 1
        if last:
            return futures[0]


def submit_job(client, voxelize, models, depth, options, shared=False, fan_in=8, retries=2,
               tag=None, fill=False):
    """Submits the whole job; returns the future of the merged container's bytes, with the
    interior of the whole surface when `fill`.

    A voxelize that crashes is run `retries` more times; Dask itself retries nothing,
    since it cannot tell a crash from voxelize's refusal. Pass a tag to remove, with
    remove_temporaries, what workers killed mid-task leave."""
    tag = tag or secrets.token_hex(4)
    model_futures = []
    for m, path in enumerate(models):
        path = os.path.abspath(path)  # a task's working folder is its own
        data = None
        if not shared:
            with open(path, "rb") as source:
                # A key of its own: a key shared with another job's copy of the same
                # bytes is lost when that job releases it.
                data = client.scatter(source.read(), broadcast=True, hash=False)
        parts = [client.submit(voxelize_partition, voxelize, os.path.basename(path), data, path,
                               depth, p, options, retries + 1, tag, pure=False,
                               key="part-%s-%d-%d" % (tag, m, p))
                 for p in range(8 ** depth)]
        model_futures.append(_merge_tree(client, voxelize, parts, fan_in, retries + 1, tag,
                                         "m%d" % m))
    return _merge_tree(client, voxelize, model_futures, fan_in, retries + 1, tag, "models", fill)


def local_cluster(workers, dashboard=False):
    """Worker processes on the loopback interface only, one thread each. Every HTTP
    server is given a loopback address, since without one it takes every interface;
    without the dashboard they serve a health check alone."""
    import dask
    from dask.distributed import LocalCluster, Nanny

    class QuietNanny(Nanny):
        """LocalCluster turns the workers' dashboards on whenever their address is
        given; only the scheduler's is ever wanted."""

        def __init__(self, *args, **kwargs):
            # No worker extensions either: the driver uses none, and the shuffle's fails
            # with a traceback when a worker is closed while it restarts.
            super().__init__(*args, **dict(kwargs, dashboard=False, extensions={}))

    routes = {} if dashboard else {"distributed.scheduler.http.routes": ["distributed.http.health"],
                                   "distributed.worker.http.routes": ["distributed.http.health"]}
    with dask.config.set(routes):
        return LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                            host="127.0.0.1", worker_class=QuietNanny,
                            dashboard_address="127.0.0.1:%d" % (8787 if dashboard else 0),
                            worker_dashboard_address="127.0.0.1:0",
                            scheduler_kwargs={"dashboard": dashboard},
                            silence_logs=QUIET)


def output_target(path):
    """Where the output goes, checked before any work as the tool does: (name, stream).
    A regular file or a new name is replaced through a rename; a link to a regular
    file stays a link and the file it names is replaced; a device or a pipe is
    written straight; anything else is refused."""
    try:
        info = os.stat(path)
    except FileNotFoundError:
        if os.path.islink(path):
            raise Failure("cannot write %s: it is a link to nothing" % path) from None
        folder, base = os.path.split(os.path.abspath(path))
        if not base or path.endswith(os.sep):
            raise Failure("cannot write %s: it names a folder" % path) from None
        if not os.path.isdir(folder):
            raise Failure("cannot write %s: no such folder" % path) from None
        return os.path.join(os.path.realpath(folder), base), False
    if stat.S_ISCHR(info.st_mode) or stat.S_ISFIFO(info.st_mode):
        return path, True
    if not stat.S_ISREG(info.st_mode):
        kind = "a folder" if stat.S_ISDIR(info.st_mode) else "not a file, a device nor a pipe"
        raise Failure("cannot write %s: it is %s" % (path, kind))
    return os.path.realpath(path), False


def write_output(target, data, stream):
    """All or nothing: a temporary in the destination's folder (mode 0666 less the
    umask, like any new file), flushed to disk, renamed over the destination."""
    if stream:
        with open(target, "wb") as out:
            out.write(data)
        return
    folder = os.path.dirname(target)
    letters = string.ascii_letters + string.digits
    while True:
        temporary = os.path.join(folder, ".qeltmp-" + "".join(
            secrets.choice(letters) for _ in range(12)))
        try:
            fd = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW |
                         os.O_CLOEXEC, 0o666)
            break
        except FileExistsError:
            continue
    try:
        with open(fd, "wb") as out:
            out.write(data)
            out.flush()
            os.fsync(out.fileno())
        os.replace(temporary, target)
    except BaseException as error:
        with contextlib.suppress(OSError):
            os.unlink(temporary)
        if isinstance(error, OSError):
            raise Failure("cannot write %s: %s" % (target, error.strerror)) from None
        raise
    # The rename is durable only once the folder's entry is.
    fd = os.open(folder, os.O_RDONLY)
    try:
        os.fsync(fd)
    finally:
        os.close(fd)


def find_voxelize(given, local):
    """The voxelize to run: a name with a folder in it is taken from the caller's
    folder; a bare name is looked up on PATH (by each worker, on a remote cluster).
    By default: this repository's release build, else voxelize on PATH."""
    if given is None:
        if local and os.access(BUILT_VOXELIZE, os.X_OK):
            return BUILT_VOXELIZE
        given = "voxelize"
    if os.sep in given:
        given = os.path.abspath(given)
    elif local:
        given = shutil.which(given) or given
    if local and not (os.path.isfile(given) and os.access(given, os.X_OK)):
        raise Failure("cannot find the voxelize program %s: build it (cmake --build "
                      "--preset release) or give its path with --voxelize" % given)
    return given


def describe(error):
    """One line for a failure however it arose."""
    from concurrent.futures import CancelledError
    try:
        from distributed.scheduler import KilledWorker
    except ImportError:  # then that is the failure
        KilledWorker = ()
    if isinstance(error, KilledWorker):
        return ("task %s: its worker died each time it ran (%d runs; killed, or out of memory?)"
                % (error.task, error.allowed_failures + 1))
    if isinstance(error, CancelledError):
        return "the job was lost: every worker holding a model's bytes died, or the scheduler did"
    if isinstance(error, OSError) and error.strerror and error.filename:
        return "%s: %s" % (error.filename, error.strerror)
    text = str(error).strip().splitlines()
    return text[0] if text else type(error).__name__


def run(args, options):
    local = args.scheduler is None
    if args.dashboard and importlib.util.find_spec("bokeh") is None:
        raise Failure("the dashboard needs bokeh (the Debian package python3-bokeh)")
    target, stream = output_target(args.output)
    voxelize = find_voxelize(args.voxelize, local)
    for model in args.models:
        if os.path.realpath(model) == target:
            raise Failure("cannot write %s: it is the model %s" % (args.output, model))
        try:
            if not args.shared:
                open(model, "rb").close()
        except OSError as error:
            raise Failure("cannot read model %s: %s" % (model, error.strerror)) from None
    cores = len(os.sched_getaffinity(0))
    workers = args.workers or cores
    if local and not any(o in ("-j", "--jobs") or o.startswith("--jobs=") for o in options):
        options = ["--jobs", str(max(1, cores // workers))] + options  # workers x jobs = cores

    from dask.distributed import Client
    # A lost worker's connection also surfaces as asyncio's "never retrieved" notice;
    # the driver says what happened in its own line instead.
    for name in ("distributed", "asyncio"):
        logging.getLogger(name).setLevel(QUIET)
    tag = secrets.token_hex(4)
    cluster = local_cluster(workers, args.dashboard) if local else None
    try:
        with Client(cluster or args.scheduler) as client:
            if args.dashboard and local:
                print("%s: dashboard at %s" % (PROG, client.dashboard_link), file=sys.stderr)
            try:
                merged = submit_job(client, voxelize, args.models, args.depth, options,
                                    args.shared, args.fan_in, args.retries, tag,
                                    args.fill).result()
            finally:
                if not local:
                    with contextlib.suppress(Exception):
                        client.run(remove_temporaries, tag)
    finally:
        if cluster is not None:
            cluster.close()
            remove_temporaries(tag)
    write_output(target, merged, stream)
    print("%s: %s (%d bytes, %d models, %d partitions each)"
          % (PROG, args.output, len(merged), len(args.models), 8 ** args.depth))
    return 0


def main(argv):
    parser = argparse.ArgumentParser(
        prog=PROG,
        description="Voxelise models on a Dask cluster, one task per partition, and merge them.",
        epilog="Options after -- go to every voxelize task (for example --levels 10 or "
               "--root X,Y,Z,SIDE, which several models need). A model whose name starts "
               "with - is given as ./-name.")
    parser.add_argument("models", nargs="+", help="model files; several need a shared --root")
    parser.add_argument("-o", "--output", required=True, help="the merged container to write")
    parser.add_argument("--depth", type=int, default=1,
                        help="partition depth K: 8^K tasks per model (default 1)")
    parser.add_argument("--scheduler", help="address of a running Dask scheduler "
                                            "(default: a local cluster on the loopback interface)")
    parser.add_argument("--workers", type=int,
                        help="worker processes of the local cluster (default: one per core; "
                             "each voxelize then gets --jobs cores/workers)")
    parser.add_argument("--dashboard", action="store_true",
                        help="serve the local cluster's dashboard (on 127.0.0.1:8787)")
    parser.add_argument("--voxelize", help="the voxelize program (default: this repository's "
                                           "build/release/bin/voxelize, else voxelize on PATH)")
    parser.add_argument("--shared", action="store_true",
                        help="workers see the model files at the same paths: send no bytes")
    parser.add_argument("--retries", type=int, default=2,
                        help="runs again of a voxelize that crashes (default 2)")
    parser.add_argument("--fan-in", type=int, default=8, help="parts per merge task")
    parser.add_argument("--fill", action="store_true",
                        help="add the interior of the merged surface (voxelize merge --fill at "
                             "the last merge)")
    own, options = argv, []
    if "--" in argv:
        own, options = argv[:argv.index("--")], argv[argv.index("--") + 1:]
    args = parser.parse_args(own)
    if not 0 <= args.depth <= 10 or args.fan_in < 2:
        parser.error("--depth must be 0 to 10 and --fan-in at least 2")
    if args.workers is not None and args.workers < 1 or args.retries < 0:
        parser.error("--workers must be at least 1 and --retries at least 0")
    if len(args.models) > 1 and not any(o.split("=")[0] == "--root" for o in options):
        parser.error("several models need a shared root: pass -- --root X,Y,Z,SIDE")
    if args.scheduler and (args.dashboard or args.workers):
        parser.error("--dashboard and --workers are for the local cluster, not --scheduler")
    try:
        return run(args, options)
    except KeyboardInterrupt:
        print("%s: error: interrupted" % PROG, file=sys.stderr)
        return 130
    except Exception as error:  # every failure ends in one line, never a traceback
        print("%s: error: %s" % (PROG, describe(error)), file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
