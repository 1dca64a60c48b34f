"""The module and the tool on the same triangles and options give the same bytes."""
import numpy as np
import pytest
import qelviz
from conftest import tetrahedron, torus, write_stl

MESHES = {"tetrahedron": tetrahedron, "torus": torus}
# (tool options, module keywords)
OPTIONS = [
    (["--levels", "5"], {"levels": 5}),
    (["--size", "1.5"], {"size": 1.5}),
    (["--levels", "6", "--jobs", "3"], {"levels": 6, "jobs": 3}),
    (["--levels", "5", "--octree", "box"], {"levels": 5, "octree": "box"}),
    (["--levels", "4", "--root", "-30,-30,-30,64"], {"levels": 4, "root": (-30, -30, -30, 64)}),
    (["--levels", "5", "--scale", "2"], {"levels": 5, "scale": 2}),
    (["--levels", "5", "--fill"], {"levels": 5, "fill": True}),
]
# The tool's option for each export, by the file the test names.
EXPORTS = {"d.txt": "--dump", "p.ply": "--ply", "p.vox": "--vox", "p.png": "--png",
           "v.html": "--html", "g.vdb": "--vdb", "g.nvdb": "--nvdb", "o.bt": "--octomap",
           "g.glb": "--glb", "b.binvox": "--binvox"}


@pytest.mark.parametrize("mesh", MESHES)
@pytest.mark.parametrize("tool_args,keywords", OPTIONS)
def test_module_writes_the_tools_bytes(tmp_path, tool, monkeypatch, mesh, tool_args, keywords):
    write_stl(tmp_path / "m.stl", *MESHES[mesh]())
    exports = sum(([option, name] for name, option in EXPORTS.items()), [])
    tool(tmp_path, "m.stl", "-o", "c.hxb", *tool_args, *exports)
    monkeypatch.chdir(tmp_path)  # the run record keeps the path as given
    v, f, n = qelviz.load("m.stl")
    result = qelviz.voxelize(v, f, normals=n, name="m.stl", **keywords)
    result.save("py.hxb")
    for export in EXPORTS:
        result.export("py-" + export)
    qelviz.voxelize_file("m.stl", **keywords).save("file.hxb")
    expected = (tmp_path / "c.hxb").read_bytes()
    assert (tmp_path / "py.hxb").read_bytes() == expected
    assert (tmp_path / "file.hxb").read_bytes() == expected
    assert qelviz.load_container(tmp_path / "c.hxb").to_bytes() == expected
    for export in EXPORTS:
        skip = 60 if export.endswith(".vdb") else 0  # the grid file's own UUID
        ours, theirs = ((tmp_path / name).read_bytes()[skip:] for name in ("py-" + export, export))
        assert ours == theirs, export


def test_arrays_without_normals_match_a_file_of_winding_normals(tmp_path, tool):
    # The tool gives a mesh without normals its windings' normals, and so does the module.
    vertices, faces = torus()
    with open(tmp_path / "m.obj", "w") as obj:
        for v in vertices.astype(np.float32):
            obj.write("v %r %r %r\n" % tuple(float(c) for c in v))
        for f in faces + 1:
            obj.write("f %d %d %d\n" % tuple(f))
    tool(tmp_path, "m.obj", "-o", "c.hxb", "--levels", "6")
    ours = qelviz.voxelize(vertices.astype(np.float32), faces, levels=6, name="m.obj")
    assert ours.to_bytes() == (tmp_path / "c.hxb").read_bytes()
