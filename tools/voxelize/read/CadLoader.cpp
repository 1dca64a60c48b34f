// The XCAF walk: free shapes are the roots; an assembly label's components
// are references whose location is pushed by their node; a simple shape is a
// part, meshed once by BRepMesh_IncrementalMesh (in parallel) before the walk
// and read face by face through RWMesh_FaceIterator, whose oriented triangles
// and normals already account for reversed faces. Faces the mesher left
// without triangles are counted, not dropped silently. OpenCASCADE reports
// failures by exceptions; they become one-line errors here.
#include "read/CadLoader.h"
#include "read/CadFiles.h"
#include "read/StepReals.h"

#include "base/Progress.h"
#include "pass/SizingRule.h"
#include "scene/FaceNormals.h"
#include "scene/SceneData.h"

#include <BRepAdaptor_Surface.hxx>
#include <BRepBndLib.hxx>
#include <BRepGProp.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
#include <BRepTools.hxx>
#include <BRep_Tool.hxx>
#include <Bnd_Box.hxx>
#include <GProp_GProps.hxx>
#include <IGESCAFControl_Reader.hxx>
#include <IGESData_GlobalSection.hxx>
#include <IGESData_IGESModel.hxx>
#include <IMeshTools_Parameters.hxx>
#include <Interface_Check.hxx>
#include <Interface_CheckIterator.hxx>
#include <Quantity_ColorRGBA.hxx>
#include <RWMesh_FaceIterator.hxx>
#include <STEPCAFControl_Reader.hxx>
#include <STEPControl_Reader.hxx>
#include <Standard_Failure.hxx>
#include <Standard_OutOfMemory.hxx>
#include <TColStd_SequenceOfAsciiString.hxx>
#include <TCollection_AsciiString.hxx>
#include <TDF_LabelSequence.hxx>
#include <TDF_Tool.hxx>
#include <TDataStd_Name.hxx>
#include <TDocStd_Document.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_ColorTool.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>
#include <XSControl_WorkSession.hxx>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace
{

constexpr int kMaxDepth = 256;

// gp_Trsf holds a 3 x 4 matrix, rows and columns from 1.
void ToColumnMajor(const TopLoc_Location& location, float m[16])
{
    const gp_Trsf t = location.Transformation();
    for (int c = 0; c < 4; ++c)
    {
        for (int r = 0; r < 3; ++r)
        {
            const double value = t.Value(r + 1, c + 1);
            if (!(std::fabs(value) < static_cast<double>(FLT_MAX)))
            {
                throw Standard_Failure("a placement lies beyond single precision");
            }
            m[4 * c + r] = static_cast<float>(value);
        }
        m[4 * c + 3] = c == 3 ? 1.0f : 0.0f;
    }
}

MeshKind KindOf(const TopoDS_Face& face)
{
    switch (BRepAdaptor_Surface(face, false).GetType())
    {
    case GeomAbs_Plane:
        return MeshKind::kPlanarFace;
    case GeomAbs_Cylinder:
        return MeshKind::kCylinder;
    case GeomAbs_Torus:
        return MeshKind::kCurvedPipe;
    default:
        return MeshKind::kFace;
    }
}

std::uint32_t ToRgba(const Quantity_ColorRGBA& color)
{
    double rgb[3];
    color.GetRGB().Values(rgb[0], rgb[1], rgb[2], Quantity_TOC_sRGB);
    std::uint32_t rgba = 0;
    for (const double channel : {rgb[0], rgb[1], rgb[2], static_cast<double>(color.Alpha())})
    {
        const double clamped = std::min(1.0, std::max(0.0, channel));
        rgba = (rgba << 8) | static_cast<std::uint32_t>(std::lround(clamped * 255.0));
    }
    return rgba;
}

// Faces the mesher left without triangles.
std::uint32_t UnmeshedFaces(const TopoDS_Shape& shape)
{
    std::uint32_t unmeshed = 0;
    for (TopExp_Explorer face(shape, TopAbs_FACE); face.More(); face.Next())
    {
        TopLoc_Location at;
        const Handle(Poly_Triangulation) t =
            BRep_Tool::Triangulation(TopoDS::Face(face.Current()), at);
        if (t.IsNull() || t->NbTriangles() == 0)
        {
            ++unmeshed;
        }
    }
    return unmeshed;
}

// The face's colour, nodes and oriented triangles, and its normals: the
// mesher's, else made from the triangles.
void ReadFace(const RWMesh_FaceIterator& face, SceneMesh& mesh)
{
    if (face.HasFaceColor())
    {
        mesh.hasColor = true;
        mesh.rgba = ToRgba(face.FaceColor());
    }
    const int lower = face.NodeLower();
    for (int n = lower; n <= face.NodeUpper(); ++n)
    {
        const gp_Pnt p = face.NodeTransformed(n);
        for (const double c : {p.X(), p.Y(), p.Z()})
        {
            // A face's own placement can carry a point in range past it.
            if (!(std::fabs(c) < static_cast<double>(FLT_MAX)))
            {
                throw Standard_Failure("a meshed point lies beyond single precision");
            }
            mesh.vertices.push_back(static_cast<float>(c));
        }
        if (face.HasNormals())
        {
            const gp_Dir d = face.NormalTransformed(n);
            mesh.normals.push_back(static_cast<float>(d.X()));
            mesh.normals.push_back(static_cast<float>(d.Y()));
            mesh.normals.push_back(static_cast<float>(d.Z()));
        }
    }
    for (int e = face.ElemLower(); e <= face.ElemUpper(); ++e)
    {
        const Poly_Triangle triangle = face.TriangleOriented(e);
        for (int k = 1; k <= 3; ++k)
        {
            mesh.triangles.push_back(triangle.Value(k) - lower);
        }
    }
    if (!face.HasNormals())
    {
        GiveFaceNormals(mesh);
    }
}

std::string NameOf(const TDF_Label& label)
{
    Handle(TDataStd_Name) name;
    if (!label.FindAttribute(TDataStd_Name::GetID(), name))
    {
        return std::string();
    }
    return TCollection_AsciiString(name->Get()).ToCString();
}

class Walker
{
public:
    Walker(SceneData& scene, Handle(XCAFDoc_ColorTool) colors)
        : _scene(scene), _colors(std::move(colors))
    {
    }

    // `instance` is the component that places `label`, null for a free shape: it gives the
    // node its name (else the shape's) and its own colour, which only the cells' attributes use.
    void Label(const TDF_Label& label, const TopLoc_Location& location, std::int32_t parent,
               int depth, const TDF_Label& instance)
    {
        if (depth > kMaxDepth)
        {
            throw Standard_Failure("the assembly is deeper than 256");
        }
        SceneNode node;
        node.parent = parent;
        node.name = instance.IsNull() ? std::string() : NameOf(instance);
        node.name = node.name.empty() ? NameOf(label) : node.name;
        Quantity_ColorRGBA color;
        if (!instance.IsNull() && (_colors->GetColor(instance, XCAFDoc_ColorSurf, color) ||
                                   _colors->GetColor(instance, XCAFDoc_ColorGen, color)))
        {
            node.hasColor = true;
            node.rgba = ToRgba(color);
        }
        ToColumnMajor(location, node.matrix);
        const std::int32_t self = static_cast<std::int32_t>(_scene.nodes.size());
        _scene.nodes.push_back(node);
        if (XCAFDoc_ShapeTool::IsAssembly(label))
        {
            TDF_LabelSequence components;
            XCAFDoc_ShapeTool::GetComponents(label, components, false);
            for (const TDF_Label& component : components)
            {
                TDF_Label referred;
                if (XCAFDoc_ShapeTool::GetReferredShape(component, referred))
                {
                    Label(referred, XCAFDoc_ShapeTool::GetLocation(component), self, depth + 1,
                          component);
                }
            }
            return;
        }
        // The face iterator reads the part without its shape's own location,
        // so that location is pushed by a node of its own.
        const TopLoc_Location own = XCAFDoc_ShapeTool::GetShape(label).Location();
        std::int32_t holder = self;
        if (!own.IsIdentity())
        {
            SceneNode inner;
            inner.parent = self;
            ToColumnMajor(own, inner.matrix);
            holder = static_cast<std::int32_t>(_scene.nodes.size());
            _scene.nodes.push_back(inner);
        }
        const std::vector<std::uint32_t> meshes = Part(label);
        _scene.nodes[static_cast<std::size_t>(holder)].meshes = meshes;
        ++_scene.facts.instances;
    }

private:
    // The part's face meshes, made on first use.
    const std::vector<std::uint32_t>& Part(const TDF_Label& label)
    {
        TCollection_AsciiString entry;
        TDF_Tool::Entry(label, entry);
        const std::string key = entry.ToCString();
        auto found = _parts.find(key);
        if (found != _parts.end())
        {
            return found->second;
        }
        std::vector<std::uint32_t>& meshes = _parts[key];
        ++_scene.facts.parts;
        _scene.facts.unmeshedFaces += UnmeshedFaces(XCAFDoc_ShapeTool::GetShape(label));
        for (RWMesh_FaceIterator face(label, TopLoc_Location(), true); face.More(); face.Next())
        {
            if (face.IsEmptyMesh())
            {
                continue;
            }
            SceneMesh mesh;
            mesh.kind = KindOf(face.Face());
            ++_scene.facts.facesByKind[static_cast<int>(mesh.kind)];
            ReadFace(face, mesh);
            meshes.push_back(static_cast<std::uint32_t>(_scene.meshes.size()));
            _scene.meshes.push_back(std::move(mesh));
        }
        return meshes;
    }

    SceneData& _scene;
    Handle(XCAFDoc_ColorTool) _colors;
    std::map<std::string, std::vector<std::uint32_t>> _parts; // by label entry
};

// The finest cell the run will use, from the shapes' box when --levels or the
// default size decides it.
double FinestCell(const std::vector<TopoDS_Shape>& roots, const CadMeshing& m)
{
    if (m.sizeInMM > 0.0)
    {
        return m.sizeInMM;
    }
    Bnd_Box box;
    for (const TopoDS_Shape& shape : roots)
    {
        BRepBndLib::Add(shape, box, false);
    }
    if (box.IsVoid())
    {
        return m.defaultSizeInMM;
    }
    double x0, y0, z0, x1, y1, z1;
    box.Get(x0, y0, z0, x1, y1, z1);
    const double extent = m.scale * std::max({x1 - x0, y1 - y0, z1 - z0});
    return EstimatedFinestCell(extent, 0.0, m.levels, m.defaultSizeInMM);
}

// The global section's unit name ("MM", "IN"), in the words STEP's reader uses, so that
// both formats name a unit alike; a name outside the IGES table stays as spelt.
std::string DeclaredUnit(const IGESCAFControl_Reader& reader)
{
    const Handle(IGESData_IGESModel) model = reader.IGESModel();
    if (model.IsNull() || model->GlobalSection().UnitName().IsNull())
    {
        return std::string();
    }
    std::string spelt = model->GlobalSection().UnitName()->ToCString();
    static const std::pair<const char*, const char*> kWords[] = {
        {"MM", "millimetre"}, {"CM", "centimetre"}, {"M", "metre"},       {"KM", "kilometre"},
        {"IN", "inch"},       {"INCH", "inch"},     {"FT", "foot"},       {"MI", "mile"},
        {"MIL", "mil"},       {"UM", "micron"},     {"UIN", "microinch"},
    };
    for (const auto& word : kWords)
    {
        if (spelt == word.first)
        {
            return word.second;
        }
    }
    return spelt;
}

std::string DeclaredUnit(STEPCAFControl_Reader& reader)
{
    TColStd_SequenceOfAsciiString lengths, angles, solids;
    reader.ChangeReader().FileUnits(lengths, angles, solids);
    return lengths.IsEmpty() ? std::string() : std::string(lengths.First().ToCString());
}

XSControl_Reader& PlainReader(STEPCAFControl_Reader& reader)
{
    return reader.ChangeReader();
}
XSControl_Reader& PlainReader(IGESCAFControl_Reader& reader)
{
    return reader;
}

// The reader catches what loading an entity throws (a failed allocation among it) and
// goes on without the entity, noting a fail that names the exception.
bool AnEntityThrew(XSControl_Reader& reader)
{
    Interface_CheckIterator checks = reader.WS()->ModelCheckList(false);
    for (checks.Start(); checks.More(); checks.Next())
    {
        const Handle(Interface_Check)& check = checks.Value();
        for (int i = 1; i <= check->NbFails(); ++i)
        {
            if (std::strncmp(check->CFail(i), "Exception", 9) == 0)
            {
                return true;
            }
        }
    }
    return false;
}

// Both XCAF readers share this interface; names and colours are kept.
template <class Reader>
IFSelect_ReturnStatus ReadWith(Reader& reader, const std::string& path,
                               Handle(TDocStd_Document) & document, std::string& unit,
                               bool& transferred)
{
    reader.SetColorMode(true);
    reader.SetNameMode(true);
    const IFSelect_ReturnStatus status = reader.ReadFile(path.c_str());
    if (status == IFSelect_RetDone && AnEntityThrew(PlainReader(reader)))
    {
        throw Standard_Failure("the reader failed inside one of its entities");
    }
    if (status == IFSelect_RetDone)
    {
        unit = DeclaredUnit(reader);
        transferred = reader.Transfer(document);
    }
    return status;
}

bool Read(const std::string& path, Handle(TDocStd_Document) & document, std::string& unit,
          std::string& error)
{
    const char* kind = IsIgesFile(path) ? "IGES" : "STEP";
    UnboundedReal far;
    if (!IsIgesFile(path) && FindUnboundedReal(path, far) && !far.spelt.empty())
    {
        error = "cannot load " + path + ": the number " + far.spelt + " on line " +
                std::to_string(far.line) + " lies beyond single precision";
        return false;
    }
    bool transferred = false;
    IGESCAFControl_Reader iges;
    STEPCAFControl_Reader step;
    const IFSelect_ReturnStatus status = IsIgesFile(path)
                                             ? ReadWith(iges, path, document, unit, transferred)
                                             : ReadWith(step, path, document, unit, transferred);
    if (status != IFSelect_RetDone)
    {
        error = "cannot load " + path + ": not a readable " + kind + " file";
        return false;
    }
    if (!transferred)
    {
        error = "cannot load " + path + ": the " + kind + " file's shapes do not translate";
        return false;
    }
    return true;
}

// The application keeps every document it made until it is closed.
class OpenDocument
{
public:
    OpenDocument() : _application(XCAFApp_Application::GetApplication())
    {
        _application->NewDocument("MDTV-XCAF", document);
    }
    ~OpenDocument() { _application->Close(document); }
    OpenDocument(const OpenDocument&) = delete;
    OpenDocument& operator=(const OpenDocument&) = delete;

    Handle(TDocStd_Document) document;

private:
    Handle(XCAFApp_Application) _application;
};

std::vector<TopoDS_Shape> ShapesOf(const TDF_LabelSequence& labels)
{
    std::vector<TopoDS_Shape> shapes;
    for (const TDF_Label& label : labels)
    {
        shapes.push_back(XCAFDoc_ShapeTool::GetShape(label));
    }
    return shapes;
}

// The mesher's tolerances, its deflection in the file's millimetres; the facts
// keep it in the model's.
IMeshTools_Parameters MeshingParameters(const std::vector<TopoDS_Shape>& roots,
                                        const CadMeshing& meshing, SceneFacts& facts)
{
    IMeshTools_Parameters parameters;
    parameters.Deflection = meshing.deflectionInMM > 0.0
                                ? meshing.deflectionInMM / meshing.scale
                                : FinestCell(roots, meshing) / 4.0 / meshing.scale;
    parameters.Angle = meshing.angleInDegrees * M_PI / 180.0;
    parameters.InParallel = meshing.parallel;
    facts.deflectionInMM = parameters.Deflection * meshing.scale;
    facts.angleInDegrees = meshing.angleInDegrees;
    return parameters;
}

void MeshShapes(const std::vector<TopoDS_Shape>& roots, const IMeshTools_Parameters& parameters,
                Progress& progress, SceneFacts& facts)
{
    const auto start = std::chrono::steady_clock::now();
    progress.Begin("meshing", 100);
    for (const TopoDS_Shape& shape : roots)
    {
        // The mesher catches what a face throws (a failed allocation among it) and
        // leaves that face bare, its edges perhaps half done: a bare face has the shape
        // meshed once more from nothing, and a face still bare fails the run rather
        // than going missing.
        for (int pass = 0; pass < 2; ++pass)
        {
            if (pass == 1)
            {
                BRepTools::Clean(shape);
            }
            const BRepMesh_IncrementalMesh mesher(shape, parameters); // meshes as it is made
            const std::uint32_t bare = UnmeshedFaces(shape);
            if (bare == 0)
            {
                break;
            }
            if (pass == 1)
            {
                const std::string why = "the mesher failed on " + std::to_string(bare) +
                                        (bare == 1 ? " face" : " faces");
                throw Standard_Failure(why.c_str());
            }
        }
    }
    progress.End();
    facts.meshMilliseconds =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The solids' volume by their mass properties, each solid of each instance once: exact
// for the B-rep, where the triangles' volume is only as close as the meshing.
void MeasureSolids(const std::vector<TopoDS_Shape>& roots, SceneFacts& facts)
{
    double volume = 0.0;
    bool any = false;
    for (const TopoDS_Shape& shape : roots)
    {
        for (TopExp_Explorer solid(shape, TopAbs_SOLID); solid.More(); solid.Next())
        {
            GProp_GProps properties;
            BRepGProp::VolumeProperties(solid.Current(), properties);
            volume += properties.Mass();
            any = true;
        }
    }
    facts.hasSolidVolume = any && std::isfinite(volume);
    facts.solidVolumeMM3 = facts.hasSolidVolume ? volume : 0.0;
}

std::size_t TriangleIndices(const SceneData& scene)
{
    std::size_t triangles = 0;
    for (const SceneMesh& mesh : scene.meshes)
    {
        triangles += mesh.triangles.size();
    }
    return triangles;
}

bool ReadCad(const std::string& path, const CadMeshing& meshing, SceneData& scene,
             Progress& progress, std::string& error)
{
    OpenDocument open;
    Handle(TDocStd_Document)& document = open.document;
    progress.Begin("reading", 100);
    std::string unit;
    const bool read = Read(path, document, unit, error);
    progress.End();
    if (!read)
    {
        return false;
    }
    const Handle(XCAFDoc_ShapeTool) shapes = XCAFDoc_DocumentTool::ShapeTool(document->Main());
    TDF_LabelSequence free;
    shapes->GetFreeShapes(free);
    const std::vector<TopoDS_Shape> roots = ShapesOf(free);
    if (roots.empty())
    {
        error = path + " holds no shapes";
        return false;
    }

    scene.facts.format = "cad";
    scene.facts.unit = unit;
    scene.facts.unitInMM = 1.0;
    const IMeshTools_Parameters parameters = MeshingParameters(roots, meshing, scene.facts);
    MeshShapes(roots, parameters, progress, scene.facts);
    if (meshing.volume)
    {
        MeasureSolids(roots, scene.facts);
    }

    Walker walker(scene, XCAFDoc_DocumentTool::ColorTool(document->Main()));
    scene.nodes.push_back(SceneNode());
    for (const TDF_Label& label : free)
    {
        walker.Label(label, TopLoc_Location(), 0, 1, TDF_Label());
    }
    if (TriangleIndices(scene) == 0)
    {
        error = path + " holds no triangles: none of its " +
                std::to_string(scene.facts.unmeshedFaces) + " faces could be meshed";
        return false;
    }
    return true;
}

} // namespace

bool ReadCadModel(const std::string& path, const CadMeshing& meshing, SceneData& scene,
                  Progress& progress, std::string& error)
{
    try
    {
        return ReadCad(path, meshing, scene, progress, error);
    }
    catch (const Standard_OutOfMemory&)
    {
        throw std::bad_alloc(); // the reader's out-of-memory line
    }
    catch (const Standard_Failure& failure)
    {
        const char* what = failure.GetMessageString();
        error = "cannot load " + path + ": " +
                (what != nullptr && *what != '\0' ? what : failure.DynamicType()->Name());
        return false;
    }
}
