// VoxelResult: a voxelisation as the exporters read it, taken from a container
// tree. The root's own streamer holds the voxel representation that the
// component streamed; the child "VoxelBox" the box with its Level containers;
// the child "VoxelizeRun" the run record; the child "VoxelInterior", in a filled run, the
// interior of the tree's surface; the child "VoxelAttributes", with --attributes, the
// cells' parts and colours. A live run and a container read back
// go through the same reader, so both give the same exports.
//
// Level L of the tree is the representation's entry L: one occupancy byte and
// one packed normal per node at depth L (the root is depth 0), in node order.
#pragma once

#include "QELMathPointf.h"
#include "result/AttributeKeys.h"
#include "result/CellAttributes.h"
#include "result/InteriorSection.h"

#include <cstdint>
#include <string>
#include <vector>

class QELGraphicAttributeSet;
class QELHXBContainer;
struct RunRecord;

struct VoxelLevelData
{
    std::vector<unsigned char> bytes;
    std::vector<unsigned short> normals;
};

struct TreeSection
{
    unsigned int nbLevels = 0; // the tree's GetNbLevels()
    QELMathPointf center;
    float halfSize = 0.0f;
    int halfSizeInt = 0; // as the representation received it
    std::vector<VoxelLevelData> levels;
    std::vector<unsigned int> nbBoxes; // GetNbBoxes(0) ... GetNbBoxes(n - 1)
};

struct BoxSection
{
    bool present = false;
    unsigned int depth = 0; // D
    QELMathPointf center;
    float halfSize = 0.0f;
    int halfSizeInt = 0;
    float minHalfSize = 0.0f;
    std::vector<VoxelLevelData> levels; // D levels, as Stream writes them
    std::vector<unsigned int> nodes;    // nodes per level
};

struct VoxelResult
{
    bool hasRunRecord = false; // false for a container another host wrote
    std::string inputName;
    std::uint64_t triangles = 0;
    float sizeInMM = 0.0f;
    TreeSection tree;
    BoxSection box;
    InteriorSection interior;    // present only in a filled run
    CellAttributes attributes;   // present only in a run with --attributes
    AttributeKeys attributeKeys; // and in one meant to be merged, what the merge needs
};

// Reads the container tree; false with a one-line `error` for anything
// damaged or inconsistent.
[[nodiscard]] bool ReadVoxelResult(const QELHXBContainer& root, VoxelResult& result,
                                   std::string& error);
// The same read, handing back as well what a reader beyond the exports needs, so that
// nothing is parsed twice: the run record as parsed (a default one when the container
// has none) and the representation's attribute set.
[[nodiscard]] bool ReadVoxelResult(const QELHXBContainer& root, VoxelResult& result,
                                   RunRecord& record, QELGraphicAttributeSet& attributes,
                                   std::string& error);

// The side of the tree's finest cells: the root side halved n times.
float FinestCellSize(const TreeSection& tree);
