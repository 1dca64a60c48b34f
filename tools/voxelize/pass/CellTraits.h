// A winning triangle's traits for the attribute lists: its instance found by a binary
// search of the draw runs, that instance's part and colour, or what its texture or vertex
// colours give at the cell's centre (CellSample.h).
#pragma once

#include "QELMathPointf.h"
#include "pass/CellAttributeTable.h"
#include "scene/SceneParts.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// What a cell takes from its winning triangle.
struct CellTraits
{
    std::uint32_t part = 0; // index + 1 in the parts, 0 = none
    bool hasColor = false;
    std::uint32_t rgba = 0;
};

// The parts table, each instance's part and, where vertex colours or textures need them,
// the cells' centres.
struct TraitSetup
{
    CellAttributes table;
    std::vector<std::uint32_t> partOfInstance;
    std::vector<std::vector<QELMathPointf>> centres;

    TraitSetup(const PartTree& tree, const ScenePartSource& parts, const CellGeometry& geometry);
};

// The cells' part and colour from their winning keys (soup index + 1, 0 = none).
struct TraitFinder
{
    const DrawRuns& runs;
    const ScenePartSource& parts;
    const std::vector<std::uint32_t>& partOfInstance;
    const CellGeometry& geometry;
    mutable std::size_t lastRun = 0; // neighbouring cells mostly share their instance

    // The traits of a cell won by `key`, centred at `centre` (null when no list of centres
    // was made: nothing has vertex colours or a texture).
    CellTraits Of(std::uint32_t key, const QELMathPointf* centre) const;

    // The run drawing soup triangle `triangle`, or the end.
    std::vector<DrawRuns::Run>::const_iterator RunOf(std::uint64_t triangle) const;
    // The first soup triangle of the run.
    std::uint64_t FirstOfRun(std::vector<DrawRuns::Run>::const_iterator run) const;
    // The texel of the instance's texture at the cell's centre on soup triangle `triangle`,
    // the mesh's triangle `inMesh`; false when the mesh has no such triangle.
    bool Texel(const ScenePartSource::Instance& instance, std::uint64_t triangle,
               std::uint64_t inMesh, const QELMathPointf& centre, std::uint32_t& rgba) const;

    // Calls visit(i, traits) for every cell of one list that a triangle won.
    template <class Visit>
    void Each(const std::vector<std::uint32_t>& keys, const std::vector<QELMathPointf>& centres,
              Visit visit) const
    {
        for (std::size_t i = 0; i < keys.size(); ++i)
        {
            if (keys[i] != 0)
            {
                visit(i, Of(keys[i], i < centres.size() ? &centres[i] : nullptr));
            }
        }
    }
};
