"""Every accepted dtype and layout, and the arrays refused with the right exception."""
import pickle
import threading

import numpy as np
import pytest
import qelviz
from conftest import tetrahedron, torus


def reference():
    vertices, faces = torus()
    return qelviz.voxelize(vertices.astype(np.float32), faces.astype(np.int32), levels=5)


LAYOUTS = {
    "float64 int64": lambda v, f: (v.astype(np.float64), f.astype(np.int64)),
    "float32 int32": lambda v, f: (v.astype(np.float32), f.astype(np.int32)),
    "uint32 faces": lambda v, f: (v, f.astype(np.uint32)),
    "int16 faces": lambda v, f: (v, f.astype(np.int16)),
    "fortran order": lambda v, f: (np.asfortranarray(v), np.asfortranarray(f)),
    "strided": lambda v, f: (np.repeat(v, 2, axis=0)[::2], np.repeat(f, 2, axis=0)[::2]),
    "lists": lambda v, f: (v.tolist(), f.tolist()),
}


@pytest.mark.parametrize("layout", LAYOUTS)
def test_every_accepted_layout_gives_the_same_bytes(layout):
    vertices, faces = torus()
    v, f = LAYOUTS[layout](vertices.astype(np.float32), faces)
    assert qelviz.voxelize(v, f, levels=5).to_bytes() == reference().to_bytes()


def bad(v, f, **kw):
    return v, f, kw


BAD = {
    "vertices not n x 3": (lambda v, f: bad(v[:, :2], f), ValueError, "shape"),
    "faces not n x 3": (lambda v, f: bad(v, f.reshape(-1)), ValueError, "shape"),
    "NaN vertex": (lambda v, f: bad(np.where(np.arange(len(v))[:, None] == 2, np.nan, v), f),
                   ValueError, "vertex 2 is not finite"),
    "huge vertex": (lambda v, f: bad(v * 1e300, f), ValueError, "not finite"),
    "negative index": (lambda v, f: bad(v, np.where(f == 3, -1, f)), ValueError, "names vertex -1"),
    "index out of range": (lambda v, f: bad(v, np.where(f == 3, 4, f)), ValueError, "outside 0 .. 4"),
    "no faces": (lambda v, f: bad(v, f[:0]), ValueError, "no faces"),
    "text": (lambda v, f: bad(v.astype(str), f), ValueError, "numbers"),
    "float faces": (lambda v, f: bad(v, f.astype(np.float64)), ValueError, "integers"),
    "normals per vertex": (lambda v, f: bad(v, f, normals=np.ones((len(v) + 1, 3))), ValueError,
                           "one row per face"),
    "NaN normal": (lambda v, f: bad(v, f, normals=np.full((len(f), 3), np.nan)), ValueError,
                   "normal of face 0"),
    "zero size": (lambda v, f: bad(v, f, size=0), ValueError, "size"),
    "too many levels": (lambda v, f: bad(v, f, levels=21), ValueError, "levels"),
    "bad root": (lambda v, f: bad(v, f, root=(0, 0, 0)), ValueError, "root"),
}


@pytest.mark.parametrize("case", BAD)
def test_bad_arrays_raise_with_a_clear_message(case):
    make, exception, message = BAD[case]
    vertices, faces = tetrahedron()
    v, f, keywords = make(vertices, faces)
    keywords.setdefault("levels", None if "levels" in keywords or "size" in keywords else 4)
    with pytest.raises(exception, match=message):
        qelviz.voxelize(v, f, **keywords)


# Faults far into a large mesh, which is checked in chunks on several threads: the error
# still names the row a check in order meets first, vertices before faces before normals.
LATE = {
    "NaN vertex": ({"vertex": 150000}, "vertex 150000 is not finite"),
    "two NaN vertices": ({"vertex": 190000, "vertex2": 70001}, "vertex 70001 is not"),
    "bad face after a NaN normal": ({"face": 180000, "normal": 10}, "face 180000 names"),
    "NaN normal late": ({"normal": 199999}, "normal of face 199999"),
    "NaN vertex after a bad face": ({"face": 1000, "vertex": 160000}, "vertex 160000"),
}


@pytest.mark.parametrize("fill", [False, True])  # without a scene, and with one
@pytest.mark.parametrize("case", LATE)
def test_faults_far_into_a_large_mesh_name_the_first(case, fill):
    spoil, message = LATE[case]
    vertices, faces = torus(rings=500, sides=200)  # 200000 faces, 100000 vertices
    vertices = np.concatenate([vertices, vertices]).astype(np.float64)
    normals = np.ones((len(faces), 3))
    for key, row in spoil.items():
        if key.startswith("vertex"):
            vertices[row, 1] = np.nan
        elif key == "face":
            faces[row, 2] = len(vertices)
        else:
            normals[row, 0] = np.inf
    with pytest.raises(ValueError, match=message):
        qelviz.voxelize(vertices, faces, normals=normals, levels=4, jobs=4, fill=fill)


def test_memory_guard_is_a_memory_error():
    vertices, faces = tetrahedron()
    with pytest.raises(MemoryError):
        qelviz.voxelize(vertices, faces, levels=12, max_memory=1 << 20)
    # The interpreter keeps its own memory limit afterwards.
    assert qelviz.voxelize(vertices, faces, levels=4).levels == 4


def test_missing_file_is_an_os_error(tmp_path):
    with pytest.raises(OSError, match="No such file"):
        qelviz.voxelize_file(tmp_path / "none.stl")
    (tmp_path / "bad.hxb").write_bytes(b"not a container")
    with pytest.raises(OSError, match="bad.hxb"):
        qelviz.load_container(tmp_path / "bad.hxb")


def test_pickle_round_trip():
    result = reference()
    back = pickle.loads(pickle.dumps(result))
    assert back.to_bytes() == result.to_bytes()
    assert np.array_equal(back.cells(3), result.cells(3))


def test_cells_are_read_only_views_made_once():
    result = reference()
    cells = result.cells()
    assert cells.dtype == np.int32 and cells.shape[1] == 3 and not cells.flags.writeable
    assert np.shares_memory(cells, result.cells())
    assert result.centres(2).dtype == np.float32
    assert np.allclose(np.linalg.norm(result.normals(), axis=1), 1, atol=1e-3)
    dense = result.to_dense(3)
    assert dense.shape == (8, 8, 8) and dense.sum() == len(result.cells(3))
    (cx, cy, cz), half = result.root
    size = result.cell_size(3)
    centre = np.array([cx - half, cy - half, cz - half]) + (result.cells(3)[0] + 0.5) * size
    assert np.allclose(result.centres(3)[0], centre, atol=1e-4)
    with pytest.raises(ValueError, match="outside"):
        result.cells(6)


def test_the_interpreter_lock_is_released_while_voxelising():
    vertices, faces = torus(rings=400, sides=200)
    ticks = [0]
    done = threading.Event()

    def count():
        while not done.is_set():
            ticks[0] += 1

    counter = threading.Thread(target=count)
    counter.start()
    try:
        seen = []

        def run():
            v = np.ascontiguousarray(vertices, dtype=np.float32)
            before = ticks[0]
            qelviz._voxelize(v, faces, None, "arrays", qelviz._options(None, 9, None, 1, "tree",
                                                                        None, None, False, True))
            seen.append(ticks[0] - before)

        worker = threading.Thread(target=run)
        worker.start()
        worker.join()
    finally:
        done.set()
        counter.join()
    # Held through the call, the lock would let the counter run only between switches.
    assert seen[0] > 100000


def test_open3d_round_trip():
    o3d = pytest.importorskip("open3d")
    result = reference()
    grid = result.to_open3d()
    assert isinstance(grid, o3d.geometry.VoxelGrid)
    indices = {tuple(v.grid_index) for v in grid.get_voxels()}
    assert indices == {tuple(c) for c in result.cells()}
    assert grid.voxel_size == pytest.approx(result.cell_size())
