"""Cells' parts and colours, against the tool's container and dump of the same file."""
import os
import pickle

import numpy as np
import pytest
import qelviz

LEVELS = 4
RED, BLUE = (255, 0, 0, 255), (0, 0, 255, 255)
CRYSTAL = "/usr/share/kicad/demos/stickhub/3dmodels/Crystal_SMD_4P_2520.step"


def box_lines(x0, material):
    """An OBJ object: the box [x0, x0 + 4] x [0, 4] x [0, 4] in one material."""
    corners = [(x0 + 4 * (k & 1), 4 * (k >> 1 & 1), 4 * (k >> 2 & 1)) for k in range(8)]
    quads = [(0, 2, 3, 1), (4, 5, 7, 6), (0, 1, 5, 4), (2, 6, 7, 3), (0, 4, 6, 2), (1, 3, 7, 5)]
    base = 1 if x0 == 0 else 9  # the left box's vertices come first
    lines = [f"o {'left' if x0 == 0 else 'right'}", f"usemtl {material}"]
    lines += ["v %g %g %g" % c for c in corners]
    for q in quads:
        a, b, c, d = (base + i for i in q)
        lines += [f"f {a} {b} {c}", f"f {a} {c} {d}"]
    return lines


def write_two_boxes(folder):
    """A red box at x 0 .. 4 and a blue one at x 6 .. 10: every cell left of x = 5 is red."""
    (folder / "m.mtl").write_text("newmtl red\nKd 1 0 0\nnewmtl blue\nKd 0 0 1\n")
    lines = ["mtllib m.mtl"] + box_lines(0, "red") + box_lines(6, "blue")
    (folder / "m.obj").write_text("\n".join(lines) + "\n")
    return "m.obj"


def read_dump_attributes(path):
    """The dump's attribute section: parts as (rgba or None, path), colours, and per list
    the (part, colour) table indices (0 = none)."""
    lines = path.read_text().splitlines()
    i = lines.index(next(line for line in lines if line.startswith("attributes ")))
    parts, colours, lists = [], [], []
    for line in lines[i + 1:lines.index("end attributes")]:
        words = line.split(" ", 3)
        if words[0] == "part":
            rgba = None if words[2] == "-" else tuple(bytes.fromhex(words[2]))
            parts.append((rgba, words[3]))
        elif words[0] == "color":
            colours.append(tuple(bytes.fromhex(words[2])))
        elif words[0] == "cells":
            lists.append([])
        else:
            lists[-1].append((int(words[0]), int(words[1])))
    return parts, colours, lists


@pytest.fixture(params=["two boxes", "crystal"])
def coloured(request, tmp_path, tool, monkeypatch):
    """The module's result of a coloured file, the tool's container and its dump."""
    if request.param == "crystal":
        if not os.path.exists(CRYSTAL):
            pytest.skip(f"no {CRYSTAL}")
        name = CRYSTAL
    else:
        name = write_two_boxes(tmp_path)
    tool(tmp_path, name, "--levels", str(LEVELS), "--attributes", "-o", "c.hxb", "--dump",
         "d.txt")
    monkeypatch.chdir(tmp_path)  # the run record keeps the path as given
    result = qelviz.voxelize_file(name, levels=LEVELS, attributes=True)
    return request.param, result, tmp_path


def test_the_module_writes_the_tools_attributes_and_reads_them_back(coloured):
    _, result, folder = coloured
    expected = (folder / "c.hxb").read_bytes()
    assert result.has_attributes and result.to_bytes() == expected
    loaded = qelviz.load_container(folder / "c.hxb")
    assert loaded.has_attributes and loaded.parts == result.parts
    for level in range(LEVELS + 1):
        assert np.array_equal(loaded.colors(level), result.colors(level))
        assert np.array_equal(loaded.part_ids(level), result.part_ids(level))


def test_each_levels_cells_take_the_dumps_list_of_that_depth(coloured):
    _, result, folder = coloured
    parts, colours, lists = read_dump_attributes(folder / "d.txt")
    assert [(p["rgba"], p["path"]) for p in result.parts] == parts
    assert len(lists) == LEVELS + 1  # the root, each level, the finest cells
    table = np.array([(0, 0, 0, 0)] + colours, dtype=np.uint8)
    for level in range(1, LEVELS + 1):
        pairs = np.array(lists[level]).reshape(-1, 2)
        colors, ids = result.colors(level), result.part_ids(level)
        assert colors.dtype == np.uint8 and colors.shape == (len(result.cells(level)), 4)
        assert ids.dtype == np.int32 and ids.shape == (len(result.cells(level)),)
        assert np.array_equal(colors, table[pairs[:, 1]]), level
        assert np.array_equal(ids, pairs[:, 0] - 1), level
    assert np.array_equal(result.colors(0), result.colors(LEVELS))


def test_two_boxes_cells_are_coloured_where_their_box_lies(coloured):
    name, result, _ = coloured
    if name != "two boxes":
        pytest.skip("only the two boxes have a known layout")
    paths = [p["path"] for p in result.parts]
    assert [p["rgba"] for p in result.parts] == [RED, BLUE] and paths == ["m.obj/left",
                                                                         "m.obj/right"]
    for level in range(1, LEVELS + 1):
        left = result.centres(level)[:, 0] < 5
        assert left.any() and not left.all(), level
        expected = np.where(left[:, None], RED, BLUE).astype(np.uint8)
        assert np.array_equal(result.colors(level), expected), level
        assert np.array_equal(result.part_ids(level), np.where(left, 0, 1)), level


def test_attribute_arrays_are_made_once_and_survive_pickling(coloured):
    _, result, _ = coloured
    colors, ids = result.colors(), result.part_ids()
    assert not colors.flags.writeable and not ids.flags.writeable
    assert np.shares_memory(colors, result.colors())
    again = pickle.loads(pickle.dumps(result))
    assert again.has_attributes and again.parts == result.parts
    assert np.array_equal(again.colors(), colors) and np.array_equal(again.part_ids(), ids)


@pytest.mark.parametrize("call", [
    lambda r: r.colors(),
    lambda r: r.part_ids(2),
    lambda r: r.parts,
])
def test_a_result_without_attributes_says_how_to_get_them(tmp_path, call):
    name = write_two_boxes(tmp_path)
    result = qelviz.voxelize_file(tmp_path / name, levels=3)
    assert not result.has_attributes
    with pytest.raises(ValueError, match="voxelise with attributes=True"):
        call(result)


def test_arrays_and_levels_outside_the_tree_are_refused(tmp_path):
    vertices = np.array([[0, 0, 0], [10, 0, 0], [0, 10, 0]], dtype=np.float32)
    with pytest.raises(ValueError, match="voxelize_file"):
        qelviz.voxelize(vertices, [[0, 1, 2]], levels=3, attributes=True)
    result = qelviz.voxelize_file(tmp_path / write_two_boxes(tmp_path), levels=3,
                                  attributes=True)
    for level in (-1, 4):
        for call in (result.colors, result.part_ids):
            with pytest.raises(ValueError, match="outside 1 .. 3"):
                call(level)
