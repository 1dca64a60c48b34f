"""A filled run's PLY and glTF read back by Open3D: the PLY's points are the surface's, as
without --fill (its interior is an element of its own), and the glTF is the solid's closed
outer skin, no face inside it."""
import numpy as np
import pytest

from conftest import write_stl


def cube():
    vertices = np.array([[x, y, z] for z in (0, 32) for y in (0, 32) for x in (0, 32)],
                        dtype=np.float64)
    faces = np.array([[0, 2, 3], [0, 3, 1], [4, 5, 7], [4, 7, 6], [0, 1, 5], [0, 5, 4],
                      [2, 6, 7], [2, 7, 3], [0, 4, 6], [0, 6, 2], [1, 3, 7], [1, 7, 5]])
    return vertices, faces


def test_open3d_reads_the_filled_ply_and_glb(tool, tmp_path):
    o3d = pytest.importorskip("open3d")
    write_stl(tmp_path / "cube.stl", *cube())
    for name, fill in (("plain", ()), ("solid", ("--fill",))):
        tool(tmp_path, "cube.stl", "--levels", "4", *fill, "-o", name + ".hxb",
             "--ply", name + ".ply", "--glb", name + ".glb")
    plain = np.asarray(o3d.io.read_point_cloud(str(tmp_path / "plain.ply")).points)
    solid = np.asarray(o3d.io.read_point_cloud(str(tmp_path / "solid.ply")).points)
    assert len(plain) == 16 ** 3 - 14 ** 3
    assert np.array_equal(plain, solid)

    mesh = o3d.io.read_triangle_mesh(str(tmp_path / "solid.glb"))
    assert len(mesh.triangles) == 2 * 6 * 16 ** 2
    mesh.remove_duplicated_vertices()
    assert mesh.is_watertight()
    # Without --fill the shell's inner faces are there too.
    assert len(o3d.io.read_triangle_mesh(str(tmp_path / "plain.glb")).triangles) == \
        2 * (6 * 16 ** 2 + 6 * 14 ** 2)
