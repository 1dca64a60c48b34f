// The cells' attributes from their winning triangles: each node's from the triangle that
// won its normal (the part tree's keys), each finest cell's from FindFinestWinners'. A
// triangle gives its instance's part and colour; an instance with a texture or vertex
// colours gives what the triangle holds at the point of it nearest the cell's centre
// (CellSample.h).
#pragma once

#include "QELMathPointf.h"
#include "result/AttributeKeys.h"

#include <cstdint>
#include <vector>

struct DrawRuns;
struct PartTree;
struct ScenePartSource;
struct TriangleSoup;

// Where the cells lie and what the keys index: the root cube and the pass's triangles.
struct CellGeometry
{
    QELMathPointf center;
    float halfSize;
    const TriangleSoup& soup;
};

// The finest cells' winners (FindFinestWinners): soup index + 1 and weight per cell.
struct FinestWinners
{
    std::vector<std::uint32_t> keys;
    std::vector<float> weights;
};

// The part of scene node `node`: the names from the top down to it, the unnamed left out,
// joined by '/', and the nearest; no colour.
CellPart NamedPart(const ScenePartSource& parts, std::uint32_t node);

// The keys of every node of `tree` (its keys are indices + 1 into the soup, all of model 0)
// and of the finest cells, each with its triangle's part and colour: the soup's triangles
// mapped to instances by `runs` and the instances to parts and colours by `parts`. Parts are
// the scene's nodes that draw instances, in node order. AttributesFromKeys gives the section.
AttributeKeys BuildCellKeys(const PartTree& tree, const FinestWinners& finest, const DrawRuns& runs,
                            const ScenePartSource& parts, const CellGeometry& geometry);
