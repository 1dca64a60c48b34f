// Voxelising one model, from its scene to the container's bytes and the result read back:
// load the scene, measure and size it, guard the memory, run the voxel pass (and the box
// pass), stream the run record, read the container back, fill its interior when asked. The voxelise
// command and the Python module both run it, so both give the same bytes for the same triangles and
// requests. Each step is one function; Run() takes them in order. A step that cannot go
// on throws through the failure channel (base/Failure.h) or throws std::bad_alloc.
#pragma once

#include "clash/PartSolid.h"
#include "output/Summary.h"
#include "pass/ModelSurvey.h"
#include "pass/PartitionedPass.h"
#include "pass/Sizing.h"
#include "pass/VoxelPass.h"
#include "read/ModelFile.h"
#include "result/AttributeKeys.h"
#include "result/CellAttributes.h"
#include "result/RunRecord.h"
#include "result/VoxelResult.h"
#include "scene/SceneData.h"
#include "scene/SceneParts.h"
#include "scene/SceneRep.h"

#include "QELHXBContainer.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

class Progress;

// What a run asks of the pipeline, in the rooms' own request structs.
struct VoxeliseRequest
{
    SizingRequest sizing; // its scale is the model's, set by the pipeline
    bool hasScale = false;
    float scale = 1.0f;
    VoxelPassRequest pass;
    bool box = false;            // also the box pass
    bool fill = false;           // also the interior, after the read-back
    bool attributes = false;     // also the cells' parts and colours
    bool clash = false;          // also the parts' clash report
    std::size_t clashCells = 0;  // and the first pairs' shared cells, up to this many nodes
    std::uint64_t maxMemory = 0; // bytes; 0: the default limit
    bool quiet = false;          // keeps the note on the default size back
};

// Where the triangles come from: the built-in sample, a model file through the reader
// (its meshing is taken from the request's sizing), arrays already in memory, which the
// load moves into the scene, or the very triangles a capture of such a scene would give
// (world space, at the request's scale), which the survey and the partitioned pass take
// without a scene: for requests without the box pass or the interior, which draw it.
struct SceneSource
{
    enum class Kind
    {
        kSample,
        kFile,
        kArrays,
        kTriangles,
    };
    Kind kind = Kind::kSample;
    ModelRequest model;     // kFile
    SceneData arrays;       // kArrays
    TriangleSoup triangles; // kTriangles
    std::string name;       // kArrays, kTriangles: the name the run record keeps
};

class VoxelisePipeline
{
public:
    VoxelisePipeline(const VoxeliseRequest& request, SceneSource& source, Progress& progress);
    VoxelisePipeline(const VoxelisePipeline&) = delete;
    VoxelisePipeline& operator=(const VoxelisePipeline&) = delete;

    void Run()
    {
        LoadScene();
        MeasureAndSize();
        GuardMemory();
        VoxelPass();
        BoxPass();
        StreamRunRecord();
        ReadBack();
        FillInterior();
        StoreAttributes();
        Clash();
    }

    void LoadScene();
    void MeasureAndSize();
    void GuardMemory();
    void VoxelPass();
    void BoxPass();
    void StreamRunRecord();
    void ReadBack();
    void FillInterior();
    void StoreAttributes();
    void Clash();
    // The container's bytes, as the tool saves them.
    void Serialize(std::vector<unsigned char>& bytes);

    // Whether the scene is in: a failure before it is the model file's.
    bool SceneLoaded() const { return _sceneLoaded; }
    // Whether the memory guard refused the pass.
    bool MemoryRefused() const { return _memoryRefused; }
    const VoxelResult& Result() const { return _result; }
    VoxelResult& Result() { return _result; }
    const RunFacts& Facts() const { return _runFacts; }
    SummaryTimes& Times() { return _times; }
    // The write phase counts the read-back too.
    std::chrono::steady_clock::time_point WriteStart() const { return _writeStart; }

private:
    const char* InputName() const;
    bool FromTriangles() const { return _source.kind == SceneSource::Kind::kTriangles; }
    std::uint64_t TriangleCount() const;
    std::uint64_t MemoryLimit() const;
    bool ModelMeetsRoot() const;
    void CountTrianglesWithoutCells(const VoxelPassPlan& plan, TriangleSoup& soup);
    void FindAttributes(const VoxelPassPlan& plan, const PartTree& keys, const TriangleSoup& soup);
    void GuardClash() const;
    CellBox ClashCells() const;
    bool MeetsClashCells(const std::vector<float>& vertices, const CellBox& cells) const;

    class PassProgress : public DrawListener
    {
    public:
        explicit PassProgress(Progress& progress) : _progress(progress) {}
        void Drawn(QELRender& render, std::uint64_t triangles, std::uint32_t instance) override;
        // While set, each instance's triangles captured are noted as a run of the soup.
        DrawRuns* runs = nullptr;
        const TriangleSoup* soup = nullptr;

    private:
        Progress& _progress;
    };

    const VoxeliseRequest& _request;
    SceneSource& _source;
    Progress& _progress;
    PassProgress _listener;
    std::string _error;
    SummaryTimes _times;
    Scene _scene;
    SceneFacts _facts;
    bool _sceneLoaded = false;
    std::uint64_t _sourceTriangles = 0; // kTriangles: the source's, before the pass takes them
    bool _memoryRefused = false;
    float _scale = 1.0f;
    ModelSurvey _survey;
    Sizing _sizing;
    RunFacts _runFacts;
    QELHXBContainer _root;
    RunRecord _record;
    std::uint64_t _withoutCell = 0;
    VoxelPassPlan _plan;
    VoxelResult _result;
    DrawRuns _drawRuns;
    CellAttributes _attributes;
    AttributeKeys _attributeKeys;
    std::chrono::steady_clock::time_point _writeStart;
};
