"""Each voxelisation runs in a child process of its own: the library's process-wide values
never reach the interpreter, so every call gives the tool's bytes and threads run at once."""
import os
import signal
import threading
import time

import numpy as np
import qelviz
from conftest import tetrahedron, torus, write_stl


def children():
    """The ids of this process's children, from /proc."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as stat:
                    parent = int(stat.read().rsplit(")", 1)[1].split()[1])
            except (OSError, IndexError, ValueError):
                continue
            if parent == os.getpid():
                found.append(int(entry))
    return found


def watch_children(threads, seen):
    """Starts `threads`, then notes every child alive at once until they end."""
    for thread in threads:
        thread.start()
    while any(thread.is_alive() for thread in threads):
        seen.append(set(children()))
        time.sleep(0.005)
    for thread in threads:
        thread.join()


def test_every_run_in_one_process_gives_the_tools_bytes(tmp_path, tool, monkeypatch):
    # The colour counter would move on with each run made in this process.
    write_stl(tmp_path / "m.stl", *torus())
    write_stl(tmp_path / "t.stl", *tetrahedron())
    tool(tmp_path, "m.stl", "-o", "m.hxb", "--levels", "5")
    tool(tmp_path, "t.stl", "-o", "t.hxb", "--levels", "4", "--octree", "box")
    monkeypatch.chdir(tmp_path)  # the run record keeps the path as given
    expected = {name: (tmp_path / f"{name}.hxb").read_bytes() for name in ("m", "t")}
    arrays = {name: qelviz.load(tmp_path / f"{name}.stl") for name in ("m", "t")}
    options = {"m": {"levels": 5}, "t": {"levels": 4, "octree": "box"}}
    for name in ["m", "t", "m", "m", "t"]:
        v, f, n = arrays[name]
        ours = qelviz.voxelize(v, f, normals=n, name=f"{name}.stl", **options[name])
        assert ours.to_bytes() == expected[name], name
        from_file = qelviz.voxelize_file(f"{name}.stl", **options[name])
        assert from_file.to_bytes() == expected[name], name


def test_two_threads_run_their_children_at_once():
    vertices, faces = torus(rings=400, sides=200)
    v = np.ascontiguousarray(vertices, dtype=np.float32)
    results = []
    threads = [threading.Thread(target=lambda: results.append(
        qelviz.voxelize(v, faces, levels=11, jobs=1))) for _ in range(2)]
    seen = []
    watch_children(threads, seen)
    assert len(results) == 2 and results[0].to_bytes() == results[1].to_bytes()
    assert max(len(alive) for alive in seen) == 2


def test_a_killed_run_is_a_runtime_error_and_the_interpreter_goes_on():
    vertices, faces = torus(rings=400, sides=200)
    v = np.ascontiguousarray(vertices, dtype=np.float32)
    raised = []

    def run():
        try:
            qelviz.voxelize(v, faces, levels=11, jobs=1)
        except RuntimeError as error:
            raised.append(str(error))

    thread = threading.Thread(target=run)
    thread.start()
    deadline = time.monotonic() + 30
    while not children() and thread.is_alive() and time.monotonic() < deadline:
        time.sleep(0.002)
    for child in children():
        os.kill(child, signal.SIGKILL)
    thread.join()
    assert raised == [f"the voxeliser process crashed (signal {int(signal.SIGKILL)})"]
    assert qelviz.voxelize(*tetrahedron(), levels=3).levels == 3
