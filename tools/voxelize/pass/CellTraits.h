// A winning triangle's traits for the attribute lists: its instance found by a binary
// search of the draw runs, that instance's part and colour, or what its texture or vertex
// colours give at the cell's centre (CellSample.h).
#pragma once

#include "QELMathPointf.h"
#include "pass/CellAttributeTable.h"
#include "pass/CellSample.h"
#include "pass/PartitionedPass.h"
#include "scene/SceneParts.h"

#include <algorithm>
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

// The cells' part and colour from their winning keys (soup index + 1, 0 = none), in the
// header so that the lists' loops inline it.
struct TraitFinder
{
    const DrawRuns& runs;
    const ScenePartSource& parts;
    const std::vector<std::uint32_t>& partOfInstance;
    const CellGeometry& geometry;
    mutable std::size_t lastRun = 0; // neighbouring cells mostly share their instance

    // The run drawing soup triangle `triangle`, or the end.
    std::vector<DrawRuns::Run>::const_iterator RunOf(std::uint64_t triangle) const
    {
        const auto& all = runs.runs;
        if (lastRun < all.size() && triangle < all[lastRun].end &&
            (lastRun == 0 || triangle >= all[lastRun - 1].end))
        {
            return all.begin() + static_cast<std::ptrdiff_t>(lastRun);
        }
        const auto run =
            std::upper_bound(all.begin(), all.end(), triangle,
                             [](std::uint64_t t, const DrawRuns::Run& r) { return t < r.end; });
        lastRun = static_cast<std::size_t>(run - all.begin());
        return run;
    }

    // The first soup triangle of the run.
    std::uint64_t FirstOfRun(std::vector<DrawRuns::Run>::const_iterator run) const
    {
        return run == runs.runs.begin() ? 0 : (run - 1)->end;
    }

    // The texel of the instance's texture at the cell's centre on soup triangle `triangle`,
    // the mesh's triangle `inMesh`; false when the mesh has no such triangle.
    bool Texel(const ScenePartSource::Instance& instance, std::uint64_t triangle,
               std::uint64_t inMesh, const QELMathPointf& centre, std::uint32_t& rgba) const
    {
        const ScenePartSource::Textured& textured =
            parts.textured[static_cast<std::size_t>(instance.textured)];
        const std::size_t at = 6 * static_cast<std::size_t>(inMesh);
        if (at + 5 >= textured.uvs.size())
        {
            return false;
        }
        rgba = TextureColor(&geometry.soup.vertices[9 * triangle], &textured.uvs[at],
                            parts.textures[textured.texture], textured.wrap, centre);
        return true;
    }

    // The traits of a cell won by `key`, centred at `centre` (null when no list of centres
    // was made: nothing has vertex colours or a texture).
    CellTraits Of(std::uint32_t key, const QELMathPointf* centre) const
    {
        CellTraits traits;
        const std::uint64_t triangle = key - 1u;
        const auto run = RunOf(triangle);
        if (run == runs.runs.end() || run->instance >= parts.instances.size())
        {
            return traits; // drawn outside the scene build (the built-in sample)
        }
        const ScenePartSource::Instance& instance = parts.instances[run->instance];
        traits.part = partOfInstance[run->instance];
        traits.hasColor = instance.hasColor;
        traits.rgba = instance.rgba;
        if (instance.textured >= 0 && centre != nullptr &&
            Texel(instance, triangle, triangle - FirstOfRun(run), *centre, traits.rgba))
        {
            traits.hasColor = true;
        }
        else if (instance.corners >= 0 && centre != nullptr)
        {
            const std::vector<std::uint32_t>& corners =
                parts.corners[static_cast<std::size_t>(instance.corners)];
            const std::size_t inMesh = static_cast<std::size_t>(triangle - FirstOfRun(run));
            if (3 * inMesh + 2 < corners.size())
            {
                traits.hasColor = true;
                traits.rgba = CornerColor(&geometry.soup.vertices[9 * triangle],
                                          &corners[3 * inMesh], *centre);
            }
        }
        return traits;
    }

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
