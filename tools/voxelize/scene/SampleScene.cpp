// Geometry of the sample part. Every primitive is built in its own local frame
// and placed by the groups above it, so the library's transform composition
// decides where each piece lands: the pipe, for instance, is a quarter torus
// about the local origin, moved out to the tower wall and turned about the
// tower's axis by two nested groups.
#include "scene/SampleScene.h"

#include "QEL3DBoundingGP.h"
#include "QEL4x4Matrix.h"
#include "QELGroupRep.h"
#include "scene/SceneRep.h"

#include <cmath>
#include <new>

namespace
{

constexpr float kPi = 3.14159265f;

// Plate, tower, dome and pipe dimensions in millimetres.
constexpr float kPlateX = 160.0f, kPlateY = 100.0f, kPlateZ = 12.0f;
constexpr float kTowerRadius = 22.0f, kTowerHeight = 60.0f;
constexpr float kBendRadius = 40.0f, kPipeRadius = 9.0f;
constexpr float kBossRadius = 8.0f, kBossHeight = 8.0f;

void AddVertex(QELTessellation& t, float x, float y, float z, float nx, float ny, float nz)
{
    t.vertices.insert(t.vertices.end(), {x, y, z});
    t.normals.insert(t.normals.end(), {nx, ny, nz});
}

int Offset(int vertex)
{
    return 3 * vertex;
}

// One face of the plate: a rectangle with a single normal, two triangles.
QELTessellation PlateFace(const float corner[3], const float e1[3], const float e2[3],
                          const float normal[3])
{
    QELTessellation t;
    for (int i = 0; i < 4; ++i)
    {
        const float a = (i == 1 || i == 2) ? 1.0f : 0.0f;
        const float b = i >= 2 ? 1.0f : 0.0f;
        t.vertices.insert(t.vertices.end(),
                          {corner[0] + a * e1[0] + b * e2[0], corner[1] + a * e1[1] + b * e2[1],
                           corner[2] + a * e1[2] + b * e2[2]});
    }
    t.normals.assign(normal, normal + 3);
    t.triangles = {Offset(0), Offset(1), Offset(2), Offset(0), Offset(2), Offset(3)};
    return t;
}

// A cylinder's wall about the local z axis, z from 0 to height, as one strip
// that alternates bottom and top vertices; normals point outwards.
QELTessellation CylinderWall(float radius, float height, int segments)
{
    QELTessellation t;
    for (int i = 0; i <= segments; ++i)
    {
        const float angle = 2.0f * kPi * static_cast<float>(i) / static_cast<float>(segments);
        const float c = std::cos(angle), s = std::sin(angle);
        AddVertex(t, radius * c, radius * s, 0.0f, c, s, 0.0f);
        AddVertex(t, radius * c, radius * s, height, c, s, 0.0f);
        t.strips.insert(t.strips.end(), {Offset(2 * i), Offset(2 * i + 1)});
    }
    t.stripLengths = {2 * (segments + 1)};
    return t;
}

// A disc at height z as one zig-zag strip (0, 1, n-1, 2, n-2, ...), with the
// single normal +z.
QELTessellation CylinderLid(float radius, float z, int segments)
{
    QELTessellation t;
    for (int i = 0; i < segments; ++i)
    {
        const float angle = 2.0f * kPi * static_cast<float>(i) / static_cast<float>(segments);
        t.vertices.insert(t.vertices.end(),
                          {radius * std::cos(angle), radius * std::sin(angle), z});
    }
    t.normals = {0.0f, 0.0f, 1.0f};
    t.strips.push_back(Offset(0));
    for (int low = 1, high = segments - 1; low <= high; ++low, --high)
    {
        t.strips.push_back(Offset(low));
        if (low != high)
        {
            t.strips.push_back(Offset(high));
        }
    }
    t.stripLengths = {static_cast<int>(t.strips.size())};
    return t;
}

// The upper half of a sphere about the local origin, separate triangles with
// per-vertex normals.
QELTessellation Dome(float radius, int rings, int segments)
{
    QELTessellation t;
    for (int r = 0; r <= rings; ++r)
    {
        const float polar = 0.5f * kPi * static_cast<float>(r) / static_cast<float>(rings);
        for (int s = 0; s <= segments; ++s)
        {
            const float azimuth = 2.0f * kPi * static_cast<float>(s) / static_cast<float>(segments);
            const float nx = std::sin(polar) * std::cos(azimuth);
            const float ny = std::sin(polar) * std::sin(azimuth);
            const float nz = std::cos(polar);
            AddVertex(t, radius * nx, radius * ny, radius * nz, nx, ny, nz);
        }
    }
    const int row = segments + 1;
    for (int r = 0; r < rings; ++r)
    {
        for (int s = 0; s < segments; ++s)
        {
            const int a = r * row + s, b = a + 1, c = a + row, d = c + 1;
            t.triangles.insert(t.triangles.end(),
                               {Offset(a), Offset(c), Offset(b), Offset(b), Offset(c), Offset(d)});
        }
    }
    return t;
}

// A quarter torus: the centreline runs from (bend, 0, 0) heading +z round to
// (0, 0, bend) heading -x. Each quad of the tube is a fan of four indices.
QELTessellation Elbow(float bend, float tube, int steps, int around)
{
    QELTessellation t;
    for (int i = 0; i <= steps; ++i)
    {
        const float theta = 0.5f * kPi * static_cast<float>(i) / static_cast<float>(steps);
        const float ux = std::cos(theta), uz = std::sin(theta);
        for (int j = 0; j <= around; ++j)
        {
            const float phi = 2.0f * kPi * static_cast<float>(j) / static_cast<float>(around);
            const float nx = std::cos(phi) * ux, ny = std::sin(phi), nz = std::cos(phi) * uz;
            AddVertex(t, bend * ux + tube * nx, tube * ny, bend * uz + tube * nz, nx, ny, nz);
        }
    }
    const int row = around + 1;
    for (int i = 0; i < steps; ++i)
    {
        for (int j = 0; j < around; ++j)
        {
            const int a = i * row + j;
            t.fans.insert(t.fans.end(),
                          {Offset(a), Offset(a + 1), Offset(a + row + 1), Offset(a + row)});
            t.fanLengths.push_back(4);
        }
    }
    return t;
}

QEL4x4Matrix RotationZ(float degrees)
{
    const float radians = degrees * kPi / 180.0f;
    QEL4x4Matrix m;
    m[0] = std::cos(radians);
    m[1] = std::sin(radians);
    m[4] = -std::sin(radians);
    m[5] = std::cos(radians);
    return m;
}

struct SampleBuilder
{
    Scene& scene;
    bool ok = true;

    QELGroupRep* Group(QELGroupRep& parent, const QEL4x4Matrix& matrix)
    {
        QELGroupRep* group = ok ? new (std::nothrow) QELGroupRep(matrix) : nullptr;
        if (group == nullptr || parent.AddChild(group) == 0)
        {
            ok = false;
            return nullptr;
        }
        return group;
    }

    // Takes the primitive in every case, like Scene::AddMesh.
    int Mesh(QEL3DBoundingGP* primitive)
    {
        if (!ok)
        {
            delete primitive;
            return -1;
        }
        const int mesh = scene.AddMesh(primitive);
        ok = mesh >= 0;
        return mesh;
    }

    void Place(QELGroupRep* group, int mesh)
    {
        if (!ok || group == nullptr || mesh < 0)
        {
            ok = false;
            return;
        }
        QELRep* instance = scene.NewInstance(mesh);
        if (instance == nullptr || group->AddChild(instance) == 0)
        {
            ok = false;
        }
    }
};

void BuildPlate(SampleBuilder& b, QELGroupRep& part)
{
    QELGroupRep* plate =
        b.Group(part, QEL4x4Matrix::Translation(-0.5f * kPlateX, -0.5f * kPlateY, 0.0f));
    const float x = kPlateX, y = kPlateY, z = kPlateZ;
    const float faces[6][4][3] = {
        {{0, 0, 0}, {0, y, 0}, {x, 0, 0}, {0, 0, -1}}, {{0, 0, z}, {x, 0, 0}, {0, y, 0}, {0, 0, 1}},
        {{0, 0, 0}, {x, 0, 0}, {0, 0, z}, {0, -1, 0}}, {{0, y, 0}, {0, 0, z}, {x, 0, 0}, {0, 1, 0}},
        {{0, 0, 0}, {0, 0, z}, {0, y, 0}, {-1, 0, 0}}, {{x, 0, 0}, {0, y, 0}, {0, 0, z}, {1, 0, 0}},
    };
    for (const auto& f : faces)
    {
        b.Place(plate,
                b.Mesh(new (std::nothrow) QEL3DPlanarFaceGP(PlateFace(f[0], f[1], f[2], f[3]))));
    }
}

void BuildTower(SampleBuilder& b, QELGroupRep& part)
{
    QELGroupRep* tower = b.Group(part, QEL4x4Matrix::Translation(0.0f, 0.0f, kPlateZ));
    if (tower == nullptr)
    {
        return;
    }
    b.Place(tower, b.Mesh(new (std::nothrow)
                              QEL3DCylinderGP(CylinderWall(kTowerRadius, kTowerHeight, 40))));
    QELGroupRep* top = b.Group(*tower, QEL4x4Matrix::Translation(0.0f, 0.0f, kTowerHeight));
    if (top == nullptr)
    {
        return;
    }
    b.Place(top, b.Mesh(new (std::nothrow) QEL3DCylinderGP(CylinderLid(kTowerRadius, 0.0f, 40))));
    b.Place(top, b.Mesh(new (std::nothrow) QEL3DFaceGP(Dome(0.8f * kTowerRadius, 10, 40))));

    // Turned about the tower's axis, then moved out to its wall: two groups.
    QELGroupRep* turn = b.Group(*tower, RotationZ(-30.0f));
    if (turn == nullptr)
    {
        return;
    }
    QELGroupRep* wall = b.Group(*turn, QEL4x4Matrix::Translation(kTowerRadius - 2.0f, 0.0f, 0.0f));
    b.Place(wall,
            b.Mesh(new (std::nothrow) QEL3DCurvedPipeGP(Elbow(kBendRadius, kPipeRadius, 16, 20))));
}

void BuildBosses(SampleBuilder& b, QELGroupRep& part)
{
    const int wall =
        b.Mesh(new (std::nothrow) QEL3DCylinderGP(CylinderWall(kBossRadius, kBossHeight, 24)));
    const int lid =
        b.Mesh(new (std::nothrow) QEL3DCylinderGP(CylinderLid(kBossRadius, kBossHeight, 24)));
    QELGroupRep* bosses = b.Group(part, QEL4x4Matrix::Translation(0.0f, 0.0f, kPlateZ));
    if (bosses == nullptr)
    {
        return;
    }
    const float inset = 14.0f;
    const float cx = 0.5f * kPlateX - inset, cy = 0.5f * kPlateY - inset;
    const float corners[4][2] = {{-cx, -cy}, {cx, -cy}, {-cx, cy}, {cx, cy}};
    for (const auto& c : corners)
    {
        QELGroupRep* at = b.Group(*bosses, QEL4x4Matrix::Translation(c[0], c[1], 0.0f));
        b.Place(at, wall);
        b.Place(at, lid);
    }
}

} // namespace

bool BuildSampleScene(Scene& scene, std::string& error)
{
    SampleBuilder b{scene};
    // The part sits off the origin, so the root cube does not start at zero.
    QELGroupRep* part = b.Group(*scene.GetRoot(), QEL4x4Matrix::Translation(100.0f, 60.0f, 0.0f));
    if (part != nullptr)
    {
        BuildPlate(b, *part);
        BuildTower(b, *part);
        BuildBosses(b, *part);
    }
    if (!b.ok)
    {
        error = "out of memory while building the sample";
    }
    return b.ok;
}
