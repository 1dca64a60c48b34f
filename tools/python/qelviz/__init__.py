"""Voxelise triangle meshes from numpy arrays or model files.

The same pipeline as the ``voxelize`` tool, so a result's ``save`` writes the very bytes
the tool writes for the same triangles and options.  Cell arrays are read-only views on
the result's memory.  Errors: ``ValueError`` for bad arguments or arrays, ``OSError`` for
files, ``MemoryError`` for a run past the memory guard, each with the tool's message.
"""

import os
import tempfile

import numpy as np

from ._qelviz import Voxels, _RunOptions, _from_bytes, _load, _voxelize, _voxelize_file

__all__ = ["Voxels", "voxelize", "voxelize_file", "load", "load_container"]

_MAX_LEVELS = 20


def _options(size, levels, root, jobs, octree, max_memory, scale, fill, quiet, attributes=False):
    o = _RunOptions()
    if size is not None:
        size = float(size)
        if not np.isfinite(size) or size <= 0:
            raise ValueError(f"size must be a positive number of millimetres, not {size}")
        o.size = size
    if levels is not None:
        if int(levels) != levels or not 1 <= levels <= _MAX_LEVELS:
            raise ValueError(f"levels must be an integer 1 .. {_MAX_LEVELS}, not {levels}")
        o.levels = int(levels)
    if size is not None and levels is not None:
        raise ValueError("give size or levels, not both")
    if root is not None:
        r = [float(x) for x in root]
        if len(r) != 4 or not all(np.isfinite(r)) or r[3] <= 0:
            raise ValueError("root must be (x, y, z, side): the minimum corner and a positive side")
        o.root = r
    if jobs is not None:
        if int(jobs) != jobs or jobs < 1:
            raise ValueError(f"jobs must be a positive integer, not {jobs}")
        o.jobs = int(jobs)
    if octree not in ("tree", "box"):
        raise ValueError(f"octree must be 'tree' or 'box', not {octree!r}")
    o.box = octree == "box"
    if max_memory is not None:
        if int(max_memory) != max_memory or max_memory <= 0:
            raise ValueError(f"max_memory must be a positive number of bytes, not {max_memory}")
        o.max_memory = int(max_memory)
    if scale is not None:
        scale = float(scale)
        if not np.isfinite(scale) or scale <= 0:
            raise ValueError(f"scale must be a positive number, not {scale}")
        o.scale = scale
    o.fill = bool(fill)
    o.attributes = bool(attributes)
    o.quiet = bool(quiet)
    return o


def _rows(array, name, dtypes, kinds):
    a = np.asarray(array)
    if a.dtype not in dtypes:
        if a.dtype.kind not in kinds:
            raise ValueError(f"{name} must be {'integers' if kinds == 'iu' else 'numbers'}, "
                             f"not {a.dtype}")
        a = a.astype(dtypes[-1])
    if a.ndim != 2 or a.shape[1] != 3:
        raise ValueError(f"{name} must have shape (n, 3), not {a.shape}")
    return np.ascontiguousarray(a)


def voxelize(vertices, faces, *, size=None, levels=None, normals=None, root=None, jobs=None,
             fill=False, octree="tree", max_memory=None, scale=None, name="arrays", quiet=True,
             attributes=False):
    """Voxelise a triangle mesh given as arrays.

    vertices: (n, 3) float32 or float64 (other numbers are converted to float64; float64
        is rounded to float32, the library's precision).
    faces: (m, 3) int32 or int64 vertex numbers (other integers are converted).
    size: the finest cell side in millimetres, the tool's --size; or
    levels: the level count, --levels.  Neither: the tool's default size.
    normals: (m, 3), one per face; None gives each face its winding's normal.
    root: (x, y, z, side), the root cube's minimum corner and side, --root.
    jobs: worker threads of the voxel pass and of reading the arrays, --jobs; None: chosen
        from the mesh.
    fill: also the interior, --fill: the container gains its interior section, as the
        tool's with --fill.
    octree: "tree", or "box" to add the box octree, --octree.
    max_memory: bytes the run may hold, --max-memory; None: three quarters of memory.
    scale: a uniform scale to millimetres, --scale.
    name: the model's name the container's run record keeps (the tool keeps the path).
    quiet: keep back the note on the default size.
    attributes: refused (ValueError): arrays carry no parts or colours; voxelize_file
        with attributes=True keeps a file's.

    Any array-like is accepted; C-contiguous arrays of an accepted dtype are read in
    place, others copied once.  The run is a child process of its own, so every call gives
    the tool's bytes and calls from several threads run at once; the interpreter's lock is
    released meanwhile.  RuntimeError when that process ends without its answer (killed by
    a signal).  Returns a Voxels.
    """
    if attributes:
        raise ValueError("arrays carry no parts or colours: use voxelize_file(path, "
                         "attributes=True) on the model file")
    v = _rows(vertices, "vertices", (np.float32, np.float64), "iuf")
    f = _rows(faces, "faces", (np.int32, np.int64), "iu")
    n = None if normals is None else _rows(normals, "normals", (np.float32, np.float64), "iuf")
    options = _options(size, levels, root, jobs, octree, max_memory, scale, fill, quiet)
    return _voxelize(v, f, n, str(name), options)


def voxelize_file(path, *, size=None, levels=None, root=None, jobs=None, fill=False,
                  octree="tree", max_memory=None, scale=None, read_seconds=600.0, isolate=True,
                  deflection=0.0, angle=30.0, quiet=True, attributes=False):
    """Voxelise a model file as the tool does, through its isolated reader.

    Every mesh format the tool reads, STEP and IGES included.  The options are the
    tool's: see voxelize(); read_seconds (--read-seconds), isolate=False (--no-isolate),
    deflection and angle (STEP and IGES meshing, --deflection, --angle); attributes=True
    (--attributes) also keeps each cell's part and colour: parts, colors(level),
    part_ids(level).  The file's
    declared unit gives the scale unless scale does.  OSError when the file cannot be
    read.
    """
    options = _options(size, levels, root, jobs, octree, max_memory, scale, fill, quiet,
                       attributes)
    return _voxelize_file(os.fspath(path), float(read_seconds), bool(isolate),
                          float(deflection), float(angle), options)


def load(path, *, read_seconds=600.0, isolate=True, deflection=0.0, angle=30.0):
    """The mesh the reader sees in a model file: (vertices, faces, normals).

    vertices (n, 3) float32 in the file's units, through each node's transform; faces
    (m, 3) int32; normals (m, 3) float32, one per face (the one the voxel pass reads).
    voxelize(*arrays) on a file of one untransformed mesh gives the tool's cells.
    """
    vertices, faces, normals = _load(os.fspath(path), float(read_seconds), bool(isolate),
                                     float(deflection), float(angle))
    return vertices, faces, normals


def load_container(path):
    """A container saved by the tool or by Voxels.save, read back as a Voxels."""
    with open(path, "rb") as file:
        data = file.read()
    try:
        return _from_bytes(data)
    except ValueError as error:
        raise OSError(f"cannot read {os.fspath(path)}: {error}") from None


def _write(path, data):
    # All or nothing, as the tool writes: a temporary beside the file, renamed into place.
    path = os.fspath(path)
    folder = os.path.dirname(os.path.abspath(path))
    fd, temporary = tempfile.mkstemp(dir=folder, prefix=".qelviz-")
    try:
        with os.fdopen(fd, "wb") as file:
            file.write(data)
        os.replace(temporary, path)
    except BaseException:
        os.unlink(temporary)
        raise


def _save(self, path):
    """Write the container, the same bytes the tool writes for the same input."""
    _write(path, self.to_bytes())


def _export(self, path, *, level=0, png_size=800, up="", view="iso"):
    """Write an export chosen by extension: .txt (dump), .ply, .vox, .png, .html, .vdb,
    .nvdb, .bt (OctoMap), .glb, .binvox; the tool's writers with its --level, --png-size,
    --up and --view."""
    extension = os.path.splitext(os.fspath(path))[1].lower()
    _write(path, self._export(extension, int(level), int(png_size), up, view))


def _to_dense(self, level=0, solid=False):
    """The cells of a level as a bool array of side 2**level indexed [x, y, z] by cells();
    with solid=True also the wholly interior cells (interior_cells()), which needs a
    filled result (ValueError otherwise)."""
    return self._dense(int(level), bool(solid))


def _to_open3d(self, level=0):
    """An open3d.geometry.VoxelGrid of a level's cells, with their normals as colours
    (0.5 + n / 2).  Its origin is the root cube's minimum corner and voxel (i, j, k) the
    cell of those integer coordinates, as cells() gives them."""
    import open3d as o3d  # only those who convert need it

    (cx, cy, cz), half = self.root
    size = self.cell_size(level)
    colours = 0.5 + 0.5 * self.normals(level).astype(np.float64)
    # One call: the cells' centres as a point cloud, quantised on the same grid.
    points = o3d.geometry.PointCloud(o3d.utility.Vector3dVector(self.centres(level).astype(np.float64)))
    points.colors = o3d.utility.Vector3dVector(colours)
    lower = np.array([cx - half, cy - half, cz - half])
    upper = lower + 2.0 * half
    grid = o3d.geometry.VoxelGrid.create_from_point_cloud_within_bounds(points, size, lower, upper)
    return grid


Voxels.save = _save
Voxels.export = _export
Voxels.to_dense = _to_dense
Voxels.to_open3d = _to_open3d
