#!/usr/bin/env python3
"""Writes the load benchmark's meshes into a folder (default: the system's temporary one):
the (3, 7) torus-knot tube of 2,048,000 triangles as an indexed binary PLY without normals,
and a bumpy torus of 1,200,000 triangles (a scan-like surface) as the same kind of PLY and as
a binary STL with each facet's normal. Vertex x, y, z float32, faces uchar 3 + int32 indices,
little-endian: the layouts scanners and CAD exports write at this size.

Usage: make_meshes.py [FOLDER]
"""
import os
import sys
import tempfile

import numpy as np


def tube_faces(rings, sides):
    """Two triangles per quad of a closed ring-by-side grid, ring-major."""
    i, j = np.meshgrid(np.arange(rings), np.arange(sides), indexing="ij")
    a = i * sides + j
    b = ((i + 1) % rings) * sides + j
    c = ((i + 1) % rings) * sides + (j + 1) % sides
    d = i * sides + (j + 1) % sides
    return np.stack([np.stack([a, b, c], -1), np.stack([a, c, d], -1)], 2).reshape(-1, 3)


def torus_knot(p=3, q=7, rings=8000, sides=128, radius=0.25):
    t = np.linspace(0.0, 2.0 * np.pi, rings, endpoint=False)
    r = np.cos(q * t) + 2.0
    centre = np.stack([r * np.cos(p * t), r * np.sin(p * t), -np.sin(q * t)], -1)
    tangent = np.roll(centre, -1, 0) - np.roll(centre, 1, 0)
    tangent /= np.linalg.norm(tangent, axis=1, keepdims=True)
    side = np.cross(tangent, np.array([0.0, 0.0, 1.0]))
    side /= np.linalg.norm(side, axis=1, keepdims=True)
    up = np.cross(side, tangent)
    a = np.linspace(0.0, 2.0 * np.pi, sides, endpoint=False)
    ring = np.cos(a)[None, :, None] * side[:, None, :] + np.sin(a)[None, :, None] * up[:, None, :]
    points = (centre[:, None, :] + radius * ring).reshape(-1, 3)
    return to_box(points), tube_faces(rings, sides)


def bumpy_torus(rings=1000, sides=600):
    u, v = np.meshgrid(np.linspace(0.0, 2.0 * np.pi, rings, endpoint=False),
                       np.linspace(0.0, 2.0 * np.pi, sides, endpoint=False), indexing="ij")
    minor = 0.8 + 0.05 * np.sin(13 * u) * np.cos(7 * v) + 0.02 * np.sin(41 * u + 29 * v)
    r = 2.0 + minor * np.cos(v)
    points = np.stack([r * np.cos(u), r * np.sin(u), minor * np.sin(v)], -1).reshape(-1, 3)
    return to_box(points), tube_faces(rings, sides)


def to_box(points, side=1000.0):
    low, high = points.min(0), points.max(0)
    return ((points - low) * (side / (high - low).max())).astype("<f4")


def write_ply(path, points, faces):
    header = ("ply\nformat binary_little_endian 1.0\nelement vertex %d\n"
              "property float x\nproperty float y\nproperty float z\nelement face %d\n"
              "property list uchar int vertex_indices\nend_header\n" % (len(points), len(faces)))
    records = np.empty(len(faces), dtype=[("n", "u1"), ("i", "<i4", (3,))])
    records["n"] = 3
    records["i"] = faces
    with open(path, "wb") as out:
        out.write(header.encode("ascii"))
        out.write(points.astype("<f4").tobytes())
        out.write(records.tobytes())


def write_stl(path, points, faces):
    corners = points[faces]  # facets x 3 x 3
    normals = np.cross(corners[:, 1] - corners[:, 0], corners[:, 2] - corners[:, 0])
    length = np.linalg.norm(normals, axis=1, keepdims=True)
    normals = np.divide(normals, length, out=np.zeros_like(normals), where=length > 0)
    records = np.zeros(len(faces), dtype=[("n", "<f4", (3,)), ("v", "<f4", (9,)), ("a", "<u2")])
    records["n"] = normals
    records["v"] = corners.reshape(-1, 9)
    with open(path, "wb") as out:
        out.write(b"binary STL, bench/reader/make_meshes.py".ljust(80, b" "))
        out.write(np.uint32(len(faces)).tobytes())
        out.write(records.tobytes())


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else tempfile.gettempdir()
    os.makedirs(folder, exist_ok=True)
    knot = torus_knot()
    write_ply(os.path.join(folder, "qelviz-knot-2m.ply"), *knot)
    bumpy = bumpy_torus()
    write_ply(os.path.join(folder, "qelviz-bumpy-1m2.ply"), *bumpy)
    write_stl(os.path.join(folder, "qelviz-bumpy-1m2.stl"), *bumpy)
    for name in ("qelviz-knot-2m.ply", "qelviz-bumpy-1m2.ply", "qelviz-bumpy-1m2.stl"):
        print(os.path.join(folder, name))


if __name__ == "__main__":
    main()
