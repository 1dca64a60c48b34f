/*
 * Settles the cell size and level count of a run by trial. The current cell size is state held by
 * the library, so a choice is made by setting it, building a probe tree on the box and asking that
 * tree for its levels. Control goes from a starting size to the box, then to the level choice and
 * the final limits, and later steps rely on what earlier ones left in the library and in the
 * Sizing. A failure leaves its text in the error and does not restore the previous size.
 */
#include "pass/Sizing.h"

#include "QELVizRootCube.h"
#include "QELVizVoxelTree.h"
#include "pass/MemoryGuard.h"
#include "pass/ModelSurvey.h"
#include "pass/SizingRule.h"

#include <cmath>
#include <cstdio>

void RootCube(const QELMathPointf& min, const QELMathPointf& max, QELMathPointf& center,
              float& halfSize, float& extent)
{
    QELVizRootCube(min, max, center, halfSize, extent);
}

float DefaultSizeInMM()
{
    // The static keeps what the first call reads, so that call must come before any size is set,
    // or it would keep the set size instead.
    static const float size = QELVizVoxelTree::GetSizeInMM();
    return size;
}

namespace
{

bool SetSize(float size, std::string& error)
{
    QELVizVoxelTree::SetSizeInMM(size);
    // Reading the size back is how a refusal shows, since the setter's result is not used.
    if (QELVizVoxelTree::GetSizeInMM() != size)
    {
        error = "the library refused the cell size " + std::to_string(size) + " mm";
        return false;
    }
    return true;
}

bool SetLevels(int levels, Sizing& s, std::string& error)
{
    // Halves the extent once per level: 1000 mm at 8 levels gives 1000 / 256 = 3.90625 mm. The
    // negated test below catches NaN as well as an underflow to zero.
    const float size = std::ldexp(s.extent, -levels);
    if (!(size > 0.0f) || !std::isfinite(size))
    {
        error = "the model (" + AcrossText(s.extent, ScaleUsed()) +
                ") is too small to divide into " + std::to_string(levels) +
                " levels in single precision";
        return false;
    }
    return SetSize(size, error);
}

unsigned int TreeLevels(const Sizing& s)
{
    // The probe takes its cell size from the library, so the size must be set before this call.
    QELMathPointf min = s.min, max = s.max; // the tree takes them by reference
    QELVizVoxelTree probe(min, max, 1);
    return probe.GetNbLevels();
}

std::uint64_t PassEstimate(const ModelSurvey& survey, const Sizing& s, bool attributes)
{
    const float extents[3] = {s.max.x - s.min.x, s.max.y - s.min.y, s.max.z - s.min.z};
    // The cell is derived from the level count, not from the set size: an extent of 1024 mm at 10
    // levels is estimated with 1 mm cells.
    return EstimateVoxelMemory(survey, extents, std::ldexp(s.extent, -static_cast<int>(s.nbLevels)),
                               attributes);
}

bool FitsRoom(std::uint64_t estimate, std::uint64_t room)
{
    // Dividing the room, which defaults to the largest 64-bit value, avoids forming a large
    // product from the estimate.
    return estimate <= room / kPassToEstimate;
}

// The most levels under the default's whose pass fits the room; the default's own when
// none does, for the guard to refuse.
bool FitLevelsToRoom(const ModelSurvey& survey, const SizingRequest& options, Sizing& s,
                     std::string& error)
{
    const std::uint64_t room = options.memoryRoom;
    const unsigned int levels = s.nbLevels;
    const float size = QELVizVoxelTree::GetSizeInMM();
    if (FitsRoom(PassEstimate(survey, s, options.attributes), room))
    {
        return true;
    }
    // Each step down doubles the cell. If 10 levels are too many and 8 fit, the loop tries 9, then
    // 8, and records 10 in levelsOfDefaultSize.
    for (unsigned int fewer = levels - 1; fewer >= 1; --fewer)
    {
        if (!SetLevels(static_cast<int>(fewer), s, error))
        {
            return false;
        }
        // The count is asked of the tree again, because rounding may make it differ from the
        // number requested.
        s.nbLevels = TreeLevels(s);
        if (FitsRoom(PassEstimate(survey, s, options.attributes), room))
        {
            s.levelsOfDefaultSize = levels;
            return true;
        }
    }
    // The loop has left a coarse size in the library, so the count and the size must be put back
    // together.
    s.nbLevels = levels;
    return SetSize(size, error);
}

// The surveyed box, or the fixed root cube, and the root cube the tree derives from it.
void TakeBox(const SizingRequest& options, const ModelSurvey& survey, Sizing& s)
{
    // Without a box the Sizing keeps its initial values, and the caller passes hasBox on to
    // ExtentProblem.
    if (!survey.hasBox)
    {
        return;
    }
    s.min = survey.min;
    s.max = survey.max;
    if (options.hasRoot)
    {
        // A fixed root: the tree's box, and so its face clamp, is the cube itself.
        const float* c = options.rootCorner;
        s.min = QELMathPointf(c[0], c[1], c[2]);
        s.max = QELMathPointf(c[0] + options.rootSide, c[1] + options.rootSide,
                              c[2] + options.rootSide);
    }
    RootCube(s.min, s.max, s.center, s.halfSize, s.extent);
}

// The cell size of --levels, or the default's with its fallback and its fit to the room,
// and the level count it gives.
bool ChooseLevels(const SizingRequest& options, const ModelSurvey& survey, Sizing& s,
                  std::string& error)
{
    if (options.levels > 0 && !SetLevels(options.levels, s, error))
    {
        return false;
    }
    s.nbLevels = TreeLevels(s);
    const bool byDefault = !options.hasSize && options.levels == 0;
    // A 2 mm model under a 1 mm default falls here and gets cells of 2 / 256 = 0.0078125 mm.
    if (byDefault && s.nbLevels < kMinDefaultLevels)
    {
        if (!SetLevels(kFallbackLevels, s, error))
        {
            return false;
        }
        s.nbLevels = TreeLevels(s);
        s.levelsByDefault = true;
    }
    // An excessive count skips the memory fit and still returns true, so that CheckLevels reports
    // it.
    return !byDefault || s.nbLevels > static_cast<unsigned int>(options.maxLevels) ||
           FitLevelsToRoom(survey, options, s, error);
}

// False with the error for a level count the tree cannot take.
bool CheckLevels(const SizingRequest& options, const Sizing& s, std::string& error)
{
    char text[200];
    if (s.nbLevels > static_cast<unsigned int>(options.maxLevels))
    {
        std::snprintf(text, sizeof text,
                      "a cell size of %.6g mm gives %u levels on this model (%s), "
                      "more than the %d supported: pass a larger --size",
                      static_cast<double>(s.sizeInMM), s.nbLevels,
                      AcrossText(s.extent, options.scale).c_str(), options.maxLevels);
        error = text;
        return false;
    }
    if (s.nbLevels == 0)
    {
        std::snprintf(text, sizeof text,
                      "the model (%.6g mm across) fits in one cell of %.6g mm: pass a smaller "
                      "--size, or --levels N",
                      static_cast<double>(s.extent), static_cast<double>(s.sizeInMM));
        error = text;
        return false;
    }
    return true;
}

} // namespace

bool SizeVoxelisation(const SizingRequest& options, const ModelSurvey& survey, Sizing& s,
                      std::string& error)
{
    if (!SetSize(options.hasSize ? options.sizeInMM : DefaultSizeInMM(), error))
    {
        return false;
    }
    TakeBox(options, survey, s);
    const float min[3] = {s.min.x, s.min.y, s.min.z}, max[3] = {s.max.x, s.max.y, s.max.z};
    error = ExtentProblem(survey, options.scale, survey.hasBox, min, max, s.extent);
    if (!error.empty() || !ChooseLevels(options, survey, s, error))
    {
        return false;
    }
    // Level choice may have replaced the starting size, so it is read back before CheckLevels
    // quotes it.
    s.sizeInMM = QELVizVoxelTree::GetSizeInMM();
    return CheckLevels(options, s, error);
}
