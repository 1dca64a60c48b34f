"""A run with --attributes: the PLY, .vox and glTF exports colour every cell as the dump
says (its colour, the light grey C0C0C0FF where it has none) and the PLY names its part;
the container read back by "voxelize info" exports the same bytes."""
import glob
import json
import struct

import numpy as np
import pytest

from conftest import write_stl

UNCOLOURED = 0xC0C0C0FF
KICAD = sorted(glob.glob("/usr/share/kicad/demos/*/3dmodels/Crystal_SMD_4P_2520.step"))


def boxes_obj(folder):
    """Three boxes, three scene nodes: red, blue, and the last with an unknown material."""
    (folder / "m.mtl").write_text("newmtl red\nKd 0.8 0.1 0.1\nnewmtl blue\nKd 0.1 0.2 0.9\n")
    lines = ["mtllib m.mtl"]
    faces = [(0, 2, 3), (0, 3, 1), (4, 5, 7), (4, 7, 6), (0, 1, 5), (0, 5, 4), (2, 6, 7),
             (2, 7, 3), (0, 4, 6), (0, 6, 2), (1, 3, 7), (1, 7, 5)]
    for k, (name, material, origin) in enumerate(
            (("a", "red", (0, 0, 0)), ("b", "blue", (10, 0, 0)), ("c", "other", (0, 10, 0)))):
        lines += ["o " + name, "usemtl " + material]
        lines += ["v %g %g %g" % (origin[0] + 8 * dx, origin[1] + 8 * dy, origin[2] + 8 * dz)
                  for dz in (0, 1) for dy in (0, 1) for dx in (0, 1)]
        lines += ["f %d %d %d" % tuple(1 + 8 * k + i for i in f) for f in faces]
    (folder / "m.obj").write_text("\n".join(lines) + "\n")
    return "m.obj"


def tetrahedron_stl(folder):
    write_stl(folder / "m.stl", [[0, 0, 0], [10, 0, 0], [0, 10, 0], [0, 0, 10]],
              [[0, 2, 1], [0, 1, 3], [0, 3, 2], [1, 2, 3]])
    return "m.stl"


def kicad_step(folder):
    if not KICAD:
        pytest.skip("no KiCad demo models")
    return KICAD[0]


# (input, options): coloured parts and an uncoloured one, a mesh with no colour at all,
# a real CAD file's face colours, a coarser level's nodes, and a filled solid.
CASES = [
    (boxes_obj, ["--levels", "5"]),
    (tetrahedron_stl, ["--levels", "5"]),
    (kicad_step, ["--levels", "6"]),
    (kicad_step, ["--levels", "6", "--level", "4"]),
    (boxes_obj, ["--levels", "5", "--fill"]),
]


def read_dump(path, level):
    """The colour of every cell of `level` (0: the finest) as the dump lists it (the grey
    where it has none), its part index (-1 for none) and the cells' side."""
    lines = path.read_text().splitlines()
    tree = next(l for l in lines if l.startswith("tree ")).split()
    n = int(tree[1])
    side = 2 * float(tree[5]) / 2 ** (level or n)
    colours = {}
    for line in lines:
        if line.startswith("color "):
            index, rgba = line.split()[1:]
            colours[int(index)] = int(rgba, 16)
    at = lines.index(next(l for l in lines if l.startswith("cells %d " % (level or n))))
    count = int(lines[at].split()[2])
    pairs = [tuple(map(int, l.split())) for l in lines[at + 1:at + 1 + count]]
    rgba = np.array([colours[c] if c else UNCOLOURED for _, c in pairs], dtype=np.uint64)
    return rgba, np.array([p - 1 for p, _ in pairs]), side


def read_ply(path):
    data = path.read_bytes()
    end = data.index(b"end_header\n") + len(b"end_header\n")
    header = data[:end].decode()
    count = int(header.split("element vertex ")[1].split()[0])
    vertex = header.split("element vertex ")[1].split("element ")[0].split("end_header")[0]
    names = [l.split()[2] for l in vertex.splitlines()[1:]]
    assert names == ["x", "y", "z", "nx", "ny", "nz", "red", "green", "blue", "alpha", "part"]
    row = np.dtype([(c, "<f4") for c in names[:6]] + [(c, "u1") for c in names[6:10]] +
                   [("part", "<i4")])
    return np.frombuffer(data, dtype=row, count=count, offset=end)


def grid(points, side):
    return np.rint((points - points.min(axis=0)) / side).astype(np.int64)


def vox_colours(path):
    """Each voxel's (x, y, z) and its palette colour, for a file of one model."""
    data = path.read_bytes()
    chunks, at = {}, 20
    while at < len(data):
        name, size, children = data[at:at + 4].decode(), *struct.unpack("<II", data[at + 4:at + 12])
        chunks[name] = data[at + 12:at + 12 + size]
        at += 12 + size
    palette = np.frombuffer(chunks["RGBA"], dtype=np.uint8).reshape(256, 4)
    count = struct.unpack("<I", chunks["XYZI"][:4])[0]
    voxels = np.frombuffer(chunks["XYZI"][4:4 + 4 * count], dtype=np.uint8).reshape(-1, 4)
    rgba = palette[voxels[:, 3].astype(int) - 1].astype(np.uint64)
    return voxels[:, :3].astype(np.int64), (rgba[:, 0] << 24 | rgba[:, 1] << 16 |
                                             rgba[:, 2] << 8 | rgba[:, 3]), palette


def glb_faces(path):
    """Each quad's centre, normal and colour, in glTF's frame."""
    data = path.read_bytes()
    json_size = struct.unpack("<I", data[12:16])[0]
    gltf = json.loads(data[20:20 + json_size])
    binary = data[20 + json_size + 8:]
    primitive = gltf["meshes"][0]["primitives"][0]["attributes"]

    def accessor(name):
        a = gltf["accessors"][primitive[name]]
        view = gltf["bufferViews"][a["bufferView"]]
        values = np.frombuffer(binary, dtype="<f4", count=3 * a["count"],
                               offset=view.get("byteOffset", 0))
        return values.reshape(-1, 4, 3)
    return accessor("POSITION").mean(axis=1), accessor("NORMAL")[:, 0], accessor("COLOR_0")[:, 0]


def linear(rgba):
    c = ((rgba[:, None] >> np.array([24, 16, 8], dtype=np.uint64)) & 0xFF) / 255.0
    return np.where(c <= 0.04045, c / 12.92, ((c + 0.055) / 1.055) ** 2.4)


@pytest.mark.parametrize("make,options", CASES,
                         ids=["parts", "uncoloured", "kicad", "kicad-level4", "filled"])
def test_exports_colour_the_cells_as_the_dump_says(tool, tmp_path, make, options):
    model = make(tmp_path)
    level = int(options[options.index("--level") + 1]) if "--level" in options else 0
    files = ["--ply", "p.ply", "--vox", "p.vox", "--glb", "g.glb", "--vdb", "g.vdb"]
    tool(tmp_path, model, "--attributes", *options, "-o", "c.hxb", "--dump", "d.txt", *files)
    rgba, part, side = read_dump(tmp_path / "d.txt", level)

    ply = read_ply(tmp_path / "p.ply")
    ply_rgba = (ply["red"].astype(np.uint64) << 24 | ply["green"].astype(np.uint64) << 16 |
                ply["blue"].astype(np.uint64) << 8 | ply["alpha"].astype(np.uint64))
    assert np.array_equal(ply_rgba, rgba)
    assert np.array_equal(ply["part"], part)

    # The .vox model's corner is the cells' lowest (a fill's interior lies within them).
    points = np.stack([ply["x"], ply["y"], ply["z"]], axis=1).astype(np.float64)
    at, colour, palette = vox_colours(tmp_path / "p.vox")
    shown = {tuple(a): c for a, c in zip(at, colour)}
    assert [shown[tuple(g)] for g in grid(points, side)] == list(rgba)
    interior = len(at) - len(rgba)
    assert interior > 0 if "--fill" in options else interior == 0
    surface = set(map(tuple, grid(points, side)))
    assert all(c == 0x808080FF for g, c in shown.items() if g not in surface)
    used = {int(c) for c in rgba} | ({0x808080FF} if "--fill" in options else set())
    assert len(used) <= 255
    packed = [int(p[0]) << 24 | int(p[1]) << 16 | int(p[2]) << 8 | int(p[3]) for p in palette]
    assert packed[:len(used)] == sorted(used), "the colours shown, ascending, then nothing"

    # glTF's y is up: a z-up model's (x, y, z) is written (x, z, -y).
    centres, normals, colours = glb_faces(tmp_path / "g.glb")
    turn = (lambda v: v) if model.endswith(".obj") else \
        (lambda v: np.stack([v[:, 0], -v[:, 2], v[:, 1]], axis=1))
    model_frame, model_normal = turn(centres) * 1000.0, turn(normals)
    inside = model_frame - model_normal * side / 2
    index = {g: i for i, g in enumerate(map(tuple, grid(points, side)))}
    origin = points.min(axis=0)
    owner = [index[tuple(g)] for g in np.rint((inside - origin) / side).astype(np.int64)]
    assert np.allclose(colours, linear(rgba[owner]), atol=1e-6)

    # The container read back exports the same bytes (OpenVDB's file has an id of its own).
    tool(tmp_path, "info", "c.hxb", *options[options.index("--level"):] if level else [],
         *[f if f.startswith("--") else "i-" + f for f in files])
    for name in files[1:-2:2]:
        assert (tmp_path / ("i-" + name)).read_bytes() == (tmp_path / name).read_bytes(), name


def test_open3d_reads_the_colours(tool, tmp_path):
    o3d = pytest.importorskip("open3d")
    tool(tmp_path, boxes_obj(tmp_path), "--attributes", "--levels", "4", "-o", "c.hxb",
         "--ply", "p.ply", "--dump", "d.txt")
    rgba, _, _ = read_dump(tmp_path / "d.txt", 0)
    cloud = o3d.io.read_point_cloud(str(tmp_path / "p.ply"))
    expected = ((rgba[:, None] >> np.array([24, 16, 8], dtype=np.uint64)) & 0xFF) / 255.0
    assert np.allclose(np.asarray(cloud.colors), expected, atol=1e-6)
