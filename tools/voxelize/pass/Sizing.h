// Sizing a run, in one home: the root cube the tree derives from a box, the finest cell
// size (--size, else --levels, else the process's default with the fallback of
// pass/SizingRule.h) and the level count the tree will build, set in the library before
// the pass.
#pragma once

#include "QELMathPointf.h"
#include "pass/ModelSurvey.h"

#include <cstdint>
#include <string>

// What fixes the size of a run's cells, as the command line gave it.
struct SizingRequest
{
    bool hasSize = false;
    float sizeInMM = 0.0f;
    int levels = 0; // 0: not asked for
    int maxLevels = 20;
    ScaleUsed scale; // for messages: the model's extent in the file's own units
    bool hasRoot = false;
    float rootCorner[3] = {0.0f, 0.0f, 0.0f};
    float rootSide = 0.0f;
    // Sizing by default keeps the pass within these bytes.
    std::uint64_t memoryRoom = ~std::uint64_t(0);
    bool attributes = false; // the pass keeps the cells' attributes too
};

struct Sizing
{
    QELMathPointf min, max;
    float extent = 0.0f;
    float sizeInMM = 0.0f;
    unsigned int nbLevels = 0;
    QELMathPointf center;
    float halfSize = 0.0f;
    bool levelsByDefault = false;         // the default size gave too few levels
    unsigned int levelsOfDefaultSize = 0; // set when fewer were taken to fit the memory room
};

// The root cube as the tree derives it from the box: the largest extent (strict
// comparisons), its half, the centre that half away from min.
void RootCube(const QELMathPointf& min, const QELMathPointf& max, QELMathPointf& center,
              float& halfSize, float& extent);

// The cell size the library starts with, taken before this process sets one.
float DefaultSizeInMM();

// Takes the scene's box from the survey, which measures it as the component will, then
// sets the cell size in the library; false with a one-line `error` for a model that
// cannot be voxelised at that size.
[[nodiscard]] bool SizeVoxelisation(const SizingRequest& request, const ModelSurvey& survey,
                                    Sizing& sizing, std::string& error);
