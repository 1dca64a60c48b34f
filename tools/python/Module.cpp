// The qelviz extension: the voxelise pipeline from numpy arrays or a model file, each run
// in a child process of its own (ForkedRun.h), the reader's arrays, and the result's cells
// as read-only views. The interpreter's lock is released while they read and voxelise, so
// other threads go on.
#include "ArrayScene.h"
#include "ArrayTriangles.h"
#include "ForkedRun.h"
#include "Voxels.h"

#include "base/Failure.h"
#include "base/Progress.h"
#include "pass/MemoryGuard.h"
#include "pass/Sizing.h"
#include "pass/VoxelPass.h"
#include "pipeline/VoxelisePipeline.h"
#include "read/ModelFile.h"
#include "scene/SceneData.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cmath>

namespace py = pybind11;

namespace
{

// Needs the interpreter's lock: PyErr_SetString writes the interpreter's error state, and
// error_already_set picks the pending error up from there. Released, RunPipeline and the export
// therefore call it only after their unlocked block has closed.
[[noreturn]] void Raise(PyObject* type, const std::string& message)
{
    PyErr_SetString(type, message.c_str());
    throw py::error_already_set();
}

// Runs `work` without the interpreter's lock; a Failure becomes a `failureType`, running
// out of memory a MemoryError, each with the tool's line.
template <typename Work> void Released(const Work& work, PyObject* failureType)
{
    // The error leaves the unlocked block as plain C++ values, and a `type` still null afterwards
    // means that `work` succeeded.
    PyObject* type = nullptr;
    std::string message;
    {
        // The destructor takes the lock back at the end of this block, also when an exception
        // other than the two caught here passes through. `work` must not touch Python objects.
        py::gil_scoped_release release;
        try
        {
            work();
        }
        catch (const Failure& failure)
        {
            type = failureType;
            message = failure.what();
        }
        catch (const std::bad_alloc&)
        {
            // Only a pointer to the exception type is copied here, which needs no lock; the
            // exception itself is raised below.
            type = PyExc_MemoryError;
            message = OutOfMemoryMessage();
        }
    }
    if (type != nullptr)
    {
        Raise(type, message);
    }
}

// The options as the script sets them, field by field, through _RunOptions. Zero or empty stands
// for "not given" in the sizing fields, and RequestOf turns that into the request's explicit
// flags.
struct RunOptions
{
    double size = 0.0; // 0: not given
    int levels = 0;
    std::vector<float> root; // corner x, y, z and side, or empty
    int jobs = 0;
    bool box = false;
    std::uint64_t maxMemory = 0;
    double scale = 0.0; // 0: not given
    bool fill = false;
    bool attributes = false;
    bool quiet = false;
};

// Depends on nothing but the options, so it can be called again for the same run: RunPipeline
// builds the request with it, and the triangle branch of VoxelizeArrays builds an equal one for
// itself.
VoxeliseRequest RequestOf(const RunOptions& o)
{
    VoxeliseRequest request;
    SizingRequest& s = request.sizing;
    s.hasSize = o.size > 0.0;
    s.sizeInMM = static_cast<float>(o.size);
    s.levels = o.levels;
    // Exactly four numbers make a root: {0, 0, 0, 100} is a cube of side 100 with its corner at
    // the origin. The size test also guards the indexing below.
    s.hasRoot = o.root.size() == 4;
    if (s.hasRoot)
    {
        s.rootCorner[0] = o.root[0];
        s.rootCorner[1] = o.root[1];
        s.rootCorner[2] = o.root[2];
        s.rootSide = o.root[3];
    }
    request.hasScale = o.scale > 0.0;
    // Holds a usable number even when no scale was given, because VoxelizeArrays passes
    // request.scale on without looking at hasScale.
    request.scale = request.hasScale ? static_cast<float>(o.scale) : 1.0f;
    request.pass.jobs = o.jobs;
    // Sizing and pass each carry their own flag for the root, so the two have to be set together.
    request.pass.hasRoot = s.hasRoot;
    request.box = o.box;
    request.maxMemory = o.maxMemory;
    request.fill = o.fill;
    request.attributes = o.attributes;
    request.pass.attributes = o.attributes; // the partitioned pass keeps the keys they need
    request.quiet = o.quiet;
    return request;
}

// RunError::kProcess, which RunPipeline sets for a container it cannot parse, falls to the default
// and becomes a RuntimeError. The type objects are borrowed, so nobody has to release them.
PyObject* ExceptionOf(RunError error)
{
    switch (error)
    {
    case RunError::kValue:
        return PyExc_ValueError;
    case RunError::kFile:
        return PyExc_OSError;
    case RunError::kMemory:
        return PyExc_MemoryError;
    default:
        return PyExc_RuntimeError;
    }
}

// The pipeline as the voxelise command runs it, in a child, then the container read back
// as load_container reads it.
std::unique_ptr<Voxels> RunPipeline(const RunOptions& options, const SourceMaker& make)
{
    const VoxeliseRequest request = RequestOf(options);
    std::unique_ptr<Voxels> voxels;
    ForkedRun run;
    {
        // `run` and `voxels` are declared outside this block because they must survive it. `make`
        // has to work without Python objects, which is why VoxelizeArrays gives its closure raw
        // pointers taken beforehand.
        py::gil_scoped_release release;
        run = RunPipelineForked(request, make);
        // The container is parsed only when the run reported no error. ParseVoxels takes over the
        // bytes and writes its reason into run.message, which the lines below then prefix.
        if (run.error == RunError::kNone && !ParseVoxels(std::move(run.bytes), voxels, run.message))
        {
            run.error = RunError::kProcess;
            run.message = "the voxeliser process sent a damaged container: " + run.message;
        }
    }
    // The lock is held again from here on, so the error can be raised.
    if (run.error != RunError::kNone)
    {
        Raise(ExceptionOf(run.error), run.message);
    }
    return voxels;
}

// A (rows, 3) C-contiguous array of one of `types`; its dtype's index in them.
std::size_t CheckRows(const py::array& array, const char* what,
                      std::initializer_list<py::dtype> types)
{
    // The dimension count is tested first, since asking for shape(1) of a one-dimensional array
    // would itself throw. Zero rows pass this check.
    if (array.ndim() != 2 || array.shape(1) != 3)
    {
        Raise(PyExc_ValueError, std::string(what) + " must be an array of shape (n, 3)");
    }
    // MeshArrays receives a bare pointer and a row count but no strides, so a view such as a[::2],
    // whose rows are not adjacent in memory, would be read wrongly.
    if ((array.flags() & py::array::c_style) == 0)
    {
        Raise(PyExc_ValueError, std::string(what) + " must be C-contiguous");
    }
    // The position in `types` is the result: with {f32, f64} a float64 array gives 1, which the
    // callers compare with 1 to set their "double" or "wide" flag. Reordering a caller's list
    // would flip that flag.
    std::size_t index = 0;
    for (const py::dtype& type : types)
    {
        // Identity is the quick test; equal() asks Python and also accepts a separate dtype object
        // that describes the same type.
        if (array.dtype().is(type) || array.dtype().equal(type))
        {
            return index;
        }
        ++index;
    }
    // Raise does not return, so the function needs no value after the loop.
    Raise(PyExc_ValueError, std::string(what) + " has an unaccepted dtype");
}

// All work on Python objects happens here, under the lock: shapes and dtypes are checked and the
// data pointers collected in `arrays`. The closure given to RunPipeline then uses only those
// pointers and plain C++ values. It captures by reference, so it may run only while this call is
// on the stack.
std::unique_ptr<Voxels> VoxelizeArrays(const py::array& vertices, const py::array& faces,
                                       const py::object& normals, const std::string& name,
                                       const RunOptions& options)
{
    const py::dtype f32 = py::dtype::of<float>(), f64 = py::dtype::of<double>();
    MeshArrays arrays;
    arrays.verticesDouble = CheckRows(vertices, "vertices", {f32, f64}) == 1;
    arrays.facesWide =
        CheckRows(faces, "faces", {py::dtype::of<std::int32_t>(), py::dtype::of<std::int64_t>()}) ==
        1;
    // Borrowed memory: the pointers stay valid because the caller's references to `vertices` and
    // `faces` last until this function returns.
    arrays.vertices = vertices.data();
    arrays.vertexCount = static_cast<std::size_t>(vertices.shape(0));
    arrays.faces = faces.data();
    arrays.faceCount = static_cast<std::size_t>(faces.shape(0));
    // Declared outside the branch because it owns the reference behind arrays.normals; inside, it
    // would be released before RunPipeline reads the data.
    py::array normalArray;
    if (!normals.is_none())
    {
        normalArray = normals.cast<py::array>();
        arrays.normalsDouble = CheckRows(normalArray, "normals", {f32, f64}) == 1;
        // Normals belong to faces, not vertices: a cube of 8 vertices and 12 triangles needs a
        // (12, 3) array.
        if (normalArray.shape(0) != faces.shape(0))
        {
            Raise(PyExc_ValueError, "normals must have one row per face");
        }
        arrays.normals = normalArray.data();
    }
    // The arrays are the child's too, as they were at the fork: it checks them and reads
    // them in place into the voxel pass's triangles, or into a scene for the box pass and
    // the interior, which draw one.
    return RunPipeline(
        options,
        [&](SceneSource& source)
        {
            source.name = name;
            std::string error;
            // Either option is enough to need a scene; the early return keeps the triangle path
            // below for runs with neither.
            if (options.box || options.fill)
            {
                source.kind = SceneSource::Kind::kArrays;
                Require(SceneFromArrays(arrays, source.arrays, error), error);
                return;
            }
            source.kind = SceneSource::Kind::kTriangles;
            // Rebuilt from the options for its pass settings and scale. The worker count planned
            // from them and the face count is handed to the triangle reader.
            const VoxeliseRequest request = RequestOf(options);
            const unsigned int workers = PlanVoxelPass(request.pass, arrays.faceCount, 1).workers;
            Require(TrianglesFromArrays(arrays, request.scale, workers, source.triangles, error),
                    error);
        });
}

// Shared by _load and _voxelize_file, so both read a file under the same limits and meshing
// settings. The default size is not set here; LoadArrays adds it for itself.
ModelRequest ModelRequestOf(const std::string& path, double readSeconds, bool isolate,
                            double deflection, double angle)
{
    ModelRequest model;
    model.path = path;
    model.limits.seconds = readSeconds;
    model.isolate = isolate;
    model.meshing.deflectionInMM = deflection;
    model.meshing.angleInDegrees = angle;
    return model;
}

// Hands a vector to numpy without copying its elements: the vector moves to the heap, and the
// capsule, passed as the array's base, deletes it once the last array or view on it is gone.
template <typename T> py::array Owned(std::vector<T>&& data)
{
    auto* held = new std::vector<T>(std::move(data));
    py::capsule owner(held, [](void* p) { delete static_cast<std::vector<T>*>(p); });
    // Sizes and pointer are read through `held`, as `data` is empty after the move. 36 values
    // become a (12, 3) array.
    const py::ssize_t rows = static_cast<py::ssize_t>(held->size() / 3);
    return py::array_t<T>({rows, py::ssize_t{3}}, held->data(), owner);
}

py::tuple LoadArrays(const std::string& path, double readSeconds, bool isolate, double deflection,
                     double angle)
{
    // Filled by the unlocked work and turned into numpy arrays only after Released has returned,
    // when the lock is held again.
    FlatMesh flat;
    ModelRequest model = ModelRequestOf(path, readSeconds, isolate, deflection, angle);
    // _load takes no RunOptions and so no size, hence the default one for the meshing.
    model.meshing.defaultSizeInMM = static_cast<double>(DefaultSizeInMM());
    // Any Failure from reading or from flattening surfaces as an OSError, running out of memory as
    // a MemoryError.
    Released(
        [&]
        {
            Progress progress(false);
            SceneData scene;
            std::string error;
            Require(ReadModel(model, scene, progress, error), error);
            Require(FlattenScene(scene, flat, error), error);
        },
        PyExc_OSError);
    return py::make_tuple(Owned(std::move(flat.vertices)), Owned(std::move(flat.faces)),
                          Owned(std::move(flat.normals)));
}

// A read-only (n, columns) view on the result's memory, which `self` keeps alive; (n,)
// for one column.
template <typename T>
py::array View(const py::object& self, const std::vector<T>& data, py::ssize_t columns = 3)
{
    // With one column 10 ids give the shape (10,); with three columns 30 coordinates give (10, 3).
    // The division expects data.size() to be a multiple of `columns`.
    std::vector<py::ssize_t> shape = {static_cast<py::ssize_t>(data.size())};
    if (columns > 1)
    {
        shape = {static_cast<py::ssize_t>(data.size()) / columns, columns};
    }
    // Passing `self` as the base makes the array point into the vector; without a base pybind11
    // would copy the data. An empty vector may have a null data pointer, so it gets a fresh empty
    // array instead.
    py::array_t<T> view =
        data.empty() ? py::array_t<T>(shape) : py::array_t<T>(shape, data.data(), self);
    // The vector is the cached one behind every view of that level, so a write through one array
    // would change what later calls return.
    view.attr("flags").attr("writeable") = false;
    return view;
}

// ArrayError has two failing values: kMemory becomes a MemoryError, kValue a ValueError.
void RaiseIf(ArrayError error, const std::string& message)
{
    if (error != ArrayError::kNone)
    {
        Raise(error == ArrayError::kMemory ? PyExc_MemoryError : PyExc_ValueError, message);
    }
}

// Takes `self` as a Python object rather than a Voxels reference because View needs the object as
// the base of both arrays.
py::tuple InteriorNodeArrays(const py::object& self)
{
    const InteriorNodes* nodes = nullptr;
    std::string error;
    // `nodes` is set only on success; RaiseIf throws otherwise, so the null pointer is not
    // dereferenced below.
    RaiseIf(self.cast<Voxels&>().InteriorNodeList(nodes, error), error);
    return py::make_tuple(View(self, nodes->levels, 1), View(self, nodes->cells));
}

py::array InteriorCellArray(const py::object& self, int level)
{
    const std::vector<std::int32_t>* cells = nullptr;
    std::string error;
    RaiseIf(self.cast<Voxels&>().InteriorCells(level, cells, error), error);
    return View(self, *cells);
}

// The reference points into the Voxels object's own cache, so it is valid only as long as `self`
// lives; the bindings pass it straight to View, which holds `self`.
const AttributeArrays& AttributesOf(const py::object& self, int level)
{
    const AttributeArrays* arrays = nullptr;
    std::string error;
    RaiseIf(self.cast<Voxels&>().Attributes(level, arrays, error), error);
    return *arrays;
}

// A file's names need not be UTF-8; what is not comes through replaced, not refused.
py::str Text(const std::string& text)
{
    // Each undecodable sequence turns into U+FFFD: a Latin-1 "é", the single byte 0xE9, at the end
    // of a name comes out as that character.
    PyObject* decoded =
        PyUnicode_DecodeUTF8(text.data(), static_cast<py::ssize_t>(text.size()), "replace");
    if (decoded == nullptr)
    {
        throw py::error_already_set();
    }
    // The decoder returns a new reference, so it is stolen; borrowing it would leak the string.
    return py::reinterpret_steal<py::str>(decoded);
}

// The parts table: a dict per part, its colour as (r, g, b, a) or None.
py::list PartList(const Voxels& voxels)
{
    const CellAttributes& a = voxels.Result().attributes;
    if (!a.present)
    {
        Raise(PyExc_ValueError,
              "the voxelisation has no attributes: voxelise with attributes=True");
    }
    py::list parts;
    for (const CellPart& part : a.parts)
    {
        py::object rgba = py::none();
        if (part.hasColor)
        {
            // Red sits in the highest byte and alpha in the lowest: 0x336699FF gives (51, 102,
            // 153, 255).
            rgba = py::make_tuple(part.rgba >> 24, (part.rgba >> 16) & 0xFFu,
                                  (part.rgba >> 8) & 0xFFu, part.rgba & 0xFFu);
        }
        py::dict entry;
        entry["path"] = Text(part.path);
        entry["name"] = Text(part.name);
        entry["rgba"] = rgba;
        // The list must keep the order of a.parts, since part_ids() index into it.
        parts.append(entry);
    }
    return parts;
}

// A new bool array of side 2^level, zeroed by numpy (its pages only touched where set).
py::array Dense(Voxels& voxels, int level, bool solid)
{
    unsigned int depth = 0;
    std::string error;
    // Checked before anything is allocated, and it turns level 0 into the finest depth, so the
    // shift below gets a depth inside the tree.
    if (!voxels.DepthOf(level, depth, error))
    {
        Raise(PyExc_ValueError, error);
    }
    // Memory grows eightfold per level: level 7 has side 128 and takes 128 * 128 * 128 = 2,097,152
    // bytes.
    const py::ssize_t side = py::ssize_t{1} << depth;
    py::array dense = py::module_::import("numpy").attr("zeros")(py::make_tuple(side, side, side),
                                                                 py::dtype::of<bool>());
    // A numpy bool is one byte, so Paint can write its ones straight into the array. It sets cells
    // but clears none and therefore relies on the zeros.
    RaiseIf(voxels.Paint(depth, solid, static_cast<unsigned char*>(dense.mutable_data()), error),
            error);
    return dense;
}

// The counterpart of AttributesOf for geometry. Level reports plain success or failure, so
// whatever goes wrong there becomes a ValueError.
const LevelArrays& LevelOf(const py::object& self, int level)
{
    const LevelArrays* arrays = nullptr;
    std::string error;
    if (!self.cast<Voxels&>().Level(level, arrays, error))
    {
        Raise(PyExc_ValueError, error);
    }
    return *arrays;
}

std::unique_ptr<Voxels> FromBytes(const py::bytes& bytes)
{
    const std::string_view view(bytes);
    // The view only borrows the bytes object's memory, while a Voxels owns its container, so the
    // bytes are copied once here and moved from then on.
    std::vector<unsigned char> copy(view.begin(), view.end());
    std::unique_ptr<Voxels> voxels;
    std::string error;
    if (!ParseVoxels(std::move(copy), voxels, error))
    {
        Raise(PyExc_ValueError, "not a voxel container: " + error);
    }
    return voxels;
}

// Copies the vector into a Python bytes object, which therefore does not depend on the Voxels it
// came from.
py::bytes BytesOf(const std::vector<unsigned char>& bytes)
{
    return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

} // namespace

// The name must match the extension's file name, since importing it looks up the function
// PyInit__qelviz.
PYBIND11_MODULE(_qelviz, m)
{
    m.doc() = "The voxeliser's pipeline; use the qelviz package, which wraps it.";

    // `root` is converted between list and vector by copying, so a script has to assign a whole
    // list; appending to options.root changes only a temporary copy.
    py::class_<RunOptions>(m, "_RunOptions")
        .def(py::init<>())
        .def_readwrite("size", &RunOptions::size)
        .def_readwrite("levels", &RunOptions::levels)
        .def_readwrite("root", &RunOptions::root)
        .def_readwrite("jobs", &RunOptions::jobs)
        .def_readwrite("box", &RunOptions::box)
        .def_readwrite("max_memory", &RunOptions::maxMemory)
        .def_readwrite("scale", &RunOptions::scale)
        .def_readwrite("fill", &RunOptions::fill)
        .def_readwrite("attributes", &RunOptions::attributes)
        .def_readwrite("quiet", &RunOptions::quiet);

    // The unique_ptr holder matches what RunPipeline and FromBytes return, so Python takes over
    // the object without a copy.
    py::class_<Voxels, std::unique_ptr<Voxels>>(m, "Voxels", R"doc(
A voxelisation: the container the tool would save and its levels read back.

Level 1 is the root's children, ``levels`` the finest cells, as ``--level`` counts them;
``None`` or 0 means the finest. Cells come in the tree's node order: depth first from the
root, octants ascending (bit 0 +x, bit 1 +y, bit 2 +z).)doc")
        .def_property_readonly("levels", &Voxels::Levels, "The level count of the tree.")
        .def_property_readonly(
            "root",
            [](const Voxels& v)
            {
                const TreeSection& t = v.Result().tree;
                return py::make_tuple(py::make_tuple(t.center.x, t.center.y, t.center.z),
                                      t.halfSize);
            },
            "The root cube: ((x, y, z) centre, half side), in millimetres.")
        .def_property_readonly(
            "name", [](const Voxels& v) { return v.Result().inputName; },
            "The model's name as the run record keeps it.")
        .def_property_readonly(
            "triangles", [](const Voxels& v) { return v.Result().triangles; },
            "The triangles voxelised.")
        .def(
            "cell_size",
            [](const Voxels& v, int level)
            {
                const unsigned int depth =
                    level <= 0 ? v.Levels() : static_cast<unsigned int>(level);
                // Divides the root's full side by 2^depth: a half side of 64 at level 7 gives 128
                // / 128 = 1 mm. ldexp only changes the exponent, so the division adds no rounding.
                return std::ldexp(2.0f * v.Result().tree.halfSize, -static_cast<int>(depth));
            },
            py::arg("level") = 0, "The side of the cells of a level, in millimetres.")
        .def(
            "cells",
            [](const py::object& self, int level)
            { return View(self, LevelOf(self, level).cells); },
            py::arg("level") = 0, R"doc(
The occupied cells of a level as an (n, 3) int32 read-only array of integer coordinates
0 .. 2**level - 1 along x, y, z (cell corners: the cell spans [i, i + 1) cells from the
root cube's minimum corner). Made once; asking again copies nothing.)doc")
        .def(
            "centres",
            [](const py::object& self, int level)
            { return View(self, LevelOf(self, level).centres); },
            py::arg("level") = 0,
            "The centres of the cells of a level, (n, 3) float32 millimetres, read-only.")
        .def(
            "normals",
            [](const py::object& self, int level)
            { return View(self, LevelOf(self, level).normals); },
            py::arg("level") = 0,
            "The decoded unit normals of the cells of a level, (n, 3) "
            "float32, read-only.")
        .def_property_readonly("has_interior", &Voxels::HasInterior,
                               "Whether the container holds the interior (fill=True).")
        .def("interior_nodes", &InteriorNodeArrays, R"doc(
The interior as the container keeps it: (levels, cells), one row per wholly interior
node, levels an (n,) int32 array of each node's level (1 .. levels, as --level counts)
and cells its (n, 3) int32 integer coordinates on that level's grid. A node of level l at
(i, j, k) is the cube of finest cells from (i, j, k) * 2**(levels - l) of side
2**(levels - l). Order: coarsest level first, each level in its parents' node order,
octants ascending. Read-only, made once; ValueError without an interior.)doc")
        .def("interior_cells", &InteriorCellArray, py::arg("level") = 0, R"doc(
The wholly interior cells of a level as an (n, 3) int32 read-only array of integer
coordinates (cell corners, as cells() gives them): every interior node of that level or
coarser, in interior_nodes() order, each expanded into its cells with z fastest, then y,
then x. Disjoint from cells(level); the two together are the solid at that level. Made
once; asking again copies nothing. ValueError without an interior; MemoryError when the
cells would take more than a quarter of memory (interior_nodes() stays small).)doc")
        .def_property_readonly("has_attributes", &Voxels::HasAttributes,
                               "Whether the container holds the cells' parts and colours "
                               "(attributes=True).")
        .def_property_readonly("parts", &PartList, R"doc(
The parts the cells name, as a list of dicts: "path" (the names from the scene's root
down to the part, joined by '/'), "name" (its own name, "" when the file gives none) and
"rgba" (its colour as an (r, g, b, a) tuple of 0 .. 255, or None). part_ids() index it.
ValueError without attributes.)doc")
        .def(
            "colors",
            [](const py::object& self, int level)
            { return View(self, AttributesOf(self, level).colors, 4); },
            py::arg("level") = 0, R"doc(
The colours of the cells of a level, (n, 4) uint8 RGBA, read-only, row i the colour of
cells(level)[i]: the colour of the triangle that gave the cell its normal (at the finest
level the largest triangle touching it). A cell without colour is (0, 0, 0, 0): alpha 0
means none. Made once. ValueError without attributes.)doc")
        .def(
            "part_ids",
            [](const py::object& self, int level)
            { return View(self, AttributesOf(self, level).partIds, 1); },
            py::arg("level") = 0, R"doc(
The parts of the cells of a level, (n,) int32, read-only, entry i the index in parts of
the part of cells(level)[i], -1 for none. Made once. ValueError without attributes.)doc")
        .def("_dense", &Dense, py::arg("level"), py::arg("solid"))
        .def(
            "to_bytes", [](const Voxels& v) { return BytesOf(v.Bytes()); },
            "The container's bytes, as the tool saves them.")
        .def(
            "_export",
            [](const Voxels& v, const std::string& extension, int level, int pngSize,
               const std::string& up, const std::string& view)
            {
                std::vector<unsigned char> bytes;
                std::string error;
                bool built = false;
                {
                    // Other Python threads may use the same object meanwhile; Export is const and
                    // leaves the per-level caches alone. The strings are C++ copies by now, so no
                    // Python object is touched.
                    py::gil_scoped_release release;
                    // An empty `up` is passed as '\0', as up[0] would otherwise be the only source
                    // of the character; from a longer string just the first character counts.
                    built = v.Export(extension, level, pngSize, up.empty() ? '\0' : up[0], view,
                                     bytes, error);
                }
                if (!built)
                {
                    Raise(PyExc_ValueError, error);
                }
                return BytesOf(bytes);
            },
            py::arg("extension"), py::arg("level"), py::arg("png_size"), py::arg("up"),
            py::arg("view"))
        .def(py::pickle([](const Voxels& v) { return py::make_tuple(BytesOf(v.Bytes())); },
                        [](const py::tuple& state)
                        {
                            // The state is the one-element tuple made by the pickling function
                            // above.
                            if (state.size() != 1)
                            {
                                Raise(PyExc_ValueError, "not a pickled voxelisation");
                            }
                            // Only the container's bytes travel in a pickle; the per-level arrays
                            // are made again on first request.
                            return FromBytes(state[0].cast<py::bytes>());
                        }));

    // No argument has a default, so the caller passes all five, with None for absent normals.
    m.def("_voxelize", &VoxelizeArrays, py::arg("vertices"), py::arg("faces"), py::arg("normals"),
          py::arg("name"), py::arg("options"));
    m.def(
        "_voxelize_file",
        [](const std::string& path, double readSeconds, bool isolate, double deflection,
           double angle, const RunOptions& options)
        {
            // The reader's own child, when isolated, is forked from the run's.
            return RunPipeline(options,
                               [&](SceneSource& source)
                               {
                                   // The source only records which file to read and how; no
                                   // reading happens in this function.
                                   source.kind = SceneSource::Kind::kFile;
                                   source.model = ModelRequestOf(path, readSeconds, isolate,
                                                                 deflection, angle);
                               });
        },
        py::arg("path"), py::arg("read_seconds"), py::arg("isolate"), py::arg("deflection"),
        py::arg("angle"), py::arg("options"));
    m.def("_load", &LoadArrays, py::arg("path"), py::arg("read_seconds"), py::arg("isolate"),
          py::arg("deflection"), py::arg("angle"));
    m.def("_from_bytes", &FromBytes, py::arg("data"));
}
