"""The interior as arrays, against the solid the tool's binvox export writes."""
import pickle

import numpy as np
import pytest
import qelviz
from conftest import tetrahedron, torus, write_stl

LEVELS = 6


def read_binvox(path):
    """A binvox file as a bool array indexed [x, y, z] (the file runs y fastest, then z)."""
    data = path.read_bytes()
    header, body = data.split(b"data\n", 1)
    side = int(header.split(b"dim ")[1].split()[0])
    pairs = np.frombuffer(body, dtype=np.uint8).reshape(-1, 2)
    flat = np.repeat(pairs[:, 0].astype(bool), pairs[:, 1])
    return flat.reshape(side, side, side).transpose(0, 2, 1)


def coarser(grid, level):
    """The cells of `level` that hold any set cell of the finer grid."""
    k = grid.shape[0] >> level
    return grid.reshape(1 << level, k, 1 << level, k, 1 << level, k).any(axis=(1, 3, 5))


def dense_of(cells, side):
    grid = np.zeros((side, side, side), dtype=bool)
    grid[tuple(cells.T)] = True
    return grid


@pytest.fixture(params=["torus", "tetrahedron"])
def filled(request, tmp_path, tool):
    """The module's filled result and the tool's binvox solid of the same file."""
    mesh = {"torus": torus, "tetrahedron": tetrahedron}[request.param]()
    write_stl(tmp_path / "m.stl", *mesh)
    tool(tmp_path, "m.stl", "--levels", str(LEVELS), "--fill", "--binvox", "s.binvox")
    v, f, n = qelviz.load(tmp_path / "m.stl")
    return qelviz.voxelize(v, f, normals=n, levels=LEVELS, fill=True), read_binvox(
        tmp_path / "s.binvox")


def test_solid_dense_is_the_tools_binvox(filled):
    result, solid = filled
    assert solid.sum() > len(result.cells())  # the fixture has an interior
    assert np.array_equal(result.to_dense(solid=True), solid)
    assert np.array_equal(result.to_dense(LEVELS - 2, solid=True), coarser(solid, LEVELS - 2))


def test_interior_cells_of_every_level_complete_the_surface_to_the_solid(filled):
    result, solid = filled
    for level in range(1, LEVELS + 1):
        side = 1 << level
        inside, surface = result.interior_cells(level), result.cells(level)
        assert inside.dtype == np.int32 and inside.shape[1:] == (3,)
        assert len(np.unique(inside, axis=0)) == len(inside), level
        together = dense_of(inside, side)
        assert not together[tuple(surface.T)].any(), level  # disjoint from the surface
        together[tuple(surface.T)] = True
        assert np.array_equal(together, coarser(solid, level)), level


def test_interior_nodes_are_cubes_of_the_interior(filled):
    result, solid = filled
    levels, cells = result.interior_nodes()
    assert levels.dtype == np.int32 and cells.dtype == np.int32 and len(levels) == len(cells)
    assert np.all(np.diff(levels) >= 0)  # coarsest first
    painted = np.zeros_like(solid)
    for level, (i, j, k) in zip(levels, cells):
        s = 1 << (LEVELS - level)
        assert not painted[i * s:(i + 1) * s, j * s:(j + 1) * s, k * s:(k + 1) * s].any()
        painted[i * s:(i + 1) * s, j * s:(j + 1) * s, k * s:(k + 1) * s] = True
    inside = solid.copy()
    inside[tuple(result.cells().T)] = False
    assert np.array_equal(painted, inside)
    # The first node's cells lead interior_cells(), z fastest, then y, then x.
    s = 1 << (LEVELS - levels[0])
    x, y, z = np.meshgrid(*(np.arange(s) + c * s for c in cells[0]), indexing="ij")
    first = np.stack([x.ravel(), y.ravel(), z.ravel()], axis=1)
    assert np.array_equal(result.interior_cells()[:len(first)], first)


def test_interior_arrays_are_made_once_and_survive_pickling():
    vertices, faces = torus()
    result = qelviz.voxelize(vertices, faces, levels=5, fill=True)
    cells = result.interior_cells()
    assert not cells.flags.writeable
    assert np.shares_memory(cells, result.interior_cells())
    assert np.shares_memory(result.interior_nodes()[1], result.interior_nodes()[1])
    again = pickle.loads(pickle.dumps(result))
    assert again.has_interior and np.array_equal(again.interior_cells(), cells)


@pytest.mark.parametrize("call,message", [
    (lambda r: r.interior_cells(), "fill=True"),
    (lambda r: r.interior_nodes(), "fill=True"),
    (lambda r: r.to_dense(solid=True), "fill=True"),
])
def test_a_result_without_interior_says_how_to_get_one(call, message):
    vertices, faces = tetrahedron()
    result = qelviz.voxelize(vertices, faces, levels=4)
    assert not result.has_interior
    with pytest.raises(ValueError, match=message):
        call(result)


def test_interior_levels_outside_the_tree_are_refused():
    vertices, faces = tetrahedron()
    result = qelviz.voxelize(vertices, faces, levels=4, fill=True)
    for level in (-1, 5):
        with pytest.raises(ValueError, match="outside 1 .. 4"):
            result.interior_cells(level)
