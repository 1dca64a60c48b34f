// Shared by the generator tests: the plug-in loaded once per process from
// beside the test binary (with what the dictionary held before and after),
// the host-side creation of the component, a small scene of three faces under
// a translated group, and a representation that records the draws it gets.
//
// The plug-in is never unloaded; every test of the binary uses the same one.
#pragma once

#include "QEL3DBoundingBoxRender.h"
#include "QEL3DBoundingGP.h"
#include "QELFillDictionary.h"
#include "QELGroupRep.h"
#include "QELHXBContainer.h"
#include "QELIHXBContainer.h"
#include "QELPrimitiveRep.h"
#include "QELRender.h"
#include "QELRep.h"
#include "QELTie.h"
#include "QELVizLibraryLoader.h"
#include "QELVizVoxelRep.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace GeneratorTest
{

using TieFactory = QELBaseUnknown* (*)(QELBaseUnknown*, QELBaseUnknown*);
using MarkerFunction = int (*)();

constexpr const char* kFactoryName = "CreateTIEQELIHXBContainerQELVizHXBVoxelGenerator";
constexpr const char* kMarkerName = "ORVANDE_KBX2_INTERNAL_QELVizVoxels";
constexpr const char* kImplementationName = "QELVizHXBVoxelGenerator";
constexpr const char* kInterfaceName = "QELIHXBContainer";

// The plug-in, loaded once per process by the first test that needs it.
struct Plugin
{
    QELVizLibraryLoader loader;
    bool loadedBeforeUs = false;
    const QELFillDictionaryEntry* entryBeforeLoad = nullptr;
    const QELFillDictionaryEntry* entryAfterLoad = nullptr;
    TieFactory factory = nullptr;
    MarkerFunction marker = nullptr;
};

inline Plugin& LoadedPlugin()
{
    static Plugin plugin = []
    {
        Plugin p;
        const std::string path =
            QELVizLibraryLoader::ExecutableDirectory() + QELVIZ_VOXELS_LIBRARY_NAME;
        p.loadedBeforeUs = QELVizLibraryLoader::IsLoaded(path);
        p.entryBeforeLoad = QELFillDictionary::Find(kImplementationName, kInterfaceName);
        if (p.loader.Load(path))
        {
            p.entryAfterLoad = QELFillDictionary::Find(kImplementationName, kInterfaceName);
            p.factory = p.loader.FindFunction<TieFactory>(kFactoryName);
            p.marker = p.loader.FindFunction<MarkerFunction>(kMarkerName);
        }
        return p;
    }();
    return plugin;
}

#define ASSERT_PLUGIN_LOADED(plugin)                                                               \
    ASSERT_TRUE((plugin).loader.IsOpen()) << (plugin).loader.Error()

// The component through the host-side call, with the caller's one reference.
inline QELIHXBContainer* CreateComponent()
{
    void* out = nullptr;
    const HRESULT result = QELCreateInstance(kImplementationName, kInterfaceName, &out);
    EXPECT_EQ(result, S_OK) << QELDescribeResult(result);
    return static_cast<QELIHXBContainer*>(out);
}

// --- Known geometry: three faces under a translated group -----------------

struct Face
{
    bool planar;
    std::vector<float> vertices; // x, y, z per vertex, model coordinates
    std::vector<int> triangles;  // vertex numbers, three per triangle
    float normal[3];             // one normal for the whole face
};

constexpr float kTranslation[3] = {10.0f, -20.0f, 5.0f};

inline std::vector<Face> TentFaces()
{
    return {
        {false, {0, 0, 0, 40, 0, 0, 40, 30, 0, 0, 30, 0}, {0, 1, 2, 0, 2, 3}, {0, 0, 1}},
        {false, {0, 0, 0, 40, 0, 0, 20, 15, 25}, {0, 1, 2}, {0, -25, 15}},
        {true, {0, 30, 0, 40, 30, 0, 20, 15, 25}, {0, 2, 1}, {0, 25, 15}},
    };
}

inline QEL3DBoundingGP* MakePrimitive(const Face& face)
{
    QELTessellation tessellation;
    tessellation.vertices = face.vertices;
    tessellation.normals = {face.normal[0], face.normal[1], face.normal[2]};
    for (const int v : face.triangles)
    {
        tessellation.triangles.push_back(3 * v);
    }
    if (face.planar)
    {
        return new QEL3DPlanarFaceGP(tessellation);
    }
    return new QEL3DFaceGP(tessellation);
}

// The scene graph: a group translated by kTranslation holding one leaf.
inline void BuildTent(QELGroupRep& group)
{
    QELPrimitiveRep* leaf = new QELPrimitiveRep();
    for (const Face& face : TentFaces())
    {
        EXPECT_EQ(leaf->AddPrimitive(MakePrimitive(face)), 1);
    }
    EXPECT_EQ(group.AddChild(leaf), 1);
}

// A representation that records every Draw it receives and passes it on.
class RecordingRep : public QELRep
{
public:
    struct DrawCall
    {
        bool boundingBoxRender;
        int mode;
        int supportWidth;
        int supportHeight;
        const void* supportHandle;
        QELBaseUnknown* runningImplementation;
    };

    explicit RecordingRep(QELRep* inner = nullptr) : _inner(inner) {}

    void Draw(QELRender& render, int mode) override
    {
        const QELSupport& support = render.GetSupport();
        calls.push_back({dynamic_cast<QEL3DBoundingBoxRender*>(&render) != nullptr, mode,
                         support.GetWidth(), support.GetHeight(), support.GetHandle(),
                         Tie_GetRunningImplementation(Tie_GetProcessContext())});
        if (_inner != nullptr)
        {
            _inner->Draw(render, mode);
        }
    }

    std::vector<DrawCall> calls;

private:
    QELRep* _inner;
};

inline bool DecodeContainer(const QELHXBContainer& container, QELVizVoxelRepData& out,
                            std::string& error)
{
    const QELStreamer* streamer = container.GetStreamer();
    return QELVizDecodeVoxelRep(streamer->GetBuffer(), streamer->GetLength(), out, &error);
}

} // namespace GeneratorTest
