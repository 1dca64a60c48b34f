import os
import struct
import subprocess

import numpy as np
import pytest


def write_stl(path, vertices, faces):
    """A binary STL of the faces, each with its winding's normal (float32 throughout)."""
    v = np.asarray(vertices, dtype=np.float32)
    tri = v[np.asarray(faces)]
    normals = np.cross(tri[:, 1] - tri[:, 0], tri[:, 2] - tri[:, 0]).astype(np.float32)
    length = np.linalg.norm(normals, axis=1, keepdims=True)
    normals = np.where(length > 0, normals / np.where(length > 0, length, 1), 0).astype(np.float32)
    with open(path, "wb") as file:
        file.write(b"\0" * 80 + struct.pack("<I", len(tri)))
        rows = np.zeros(len(tri), dtype=[("n", "<f4", 3), ("v", "<f4", (3, 3)), ("a", "<u2")])
        rows["n"], rows["v"] = normals, tri
        file.write(rows.tobytes())


def torus(rings=24, sides=12, major=20.0, minor=6.0):
    u, w = np.meshgrid(np.arange(rings) * 2 * np.pi / rings, np.arange(sides) * 2 * np.pi / sides,
                       indexing="ij")
    x = (major + minor * np.cos(w)) * np.cos(u)
    y = (major + minor * np.cos(w)) * np.sin(u)
    z = minor * np.sin(w)
    vertices = np.stack([x, y, z], axis=-1).reshape(-1, 3)
    i, j = np.meshgrid(np.arange(rings), np.arange(sides), indexing="ij")
    a, b = i * sides + j, ((i + 1) % rings) * sides + j
    c, d = ((i + 1) % rings) * sides + (j + 1) % sides, i * sides + (j + 1) % sides
    faces = np.concatenate([np.stack([a, b, c], -1).reshape(-1, 3),
                            np.stack([a, c, d], -1).reshape(-1, 3)])
    return vertices, faces


def tetrahedron():
    vertices = np.array([[0, 0, 0], [10, 0, 0], [0, 10, 0], [0, 0, 10]], dtype=np.float64)
    faces = np.array([[0, 2, 1], [0, 1, 3], [0, 3, 2], [1, 2, 3]])
    return vertices, faces


@pytest.fixture
def tool():
    path = os.environ.get("QELVIZ_VOXELIZE")
    if not path:
        pytest.skip("QELVIZ_VOXELIZE names no voxelize tool")

    def run(folder, *args):
        subprocess.run([path, *args], cwd=folder, check=True, capture_output=True)

    return run
