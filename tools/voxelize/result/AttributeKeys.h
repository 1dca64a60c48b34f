// What a merge needs of the cells' attributes (child container kAttributeKeysContainerName of
// a mergeable run, docs/formats.md "Attribute keys"): per model its table of parts, and per
// cell (every node of every level, then the finest cells, in the attribute lists' order) the
// weight and key of its winning triangle with that triangle's part (in its model's table)
// and colour. Parts merge by their model; a cell's winner is the heaviest triangle, then the
// lowest (model, triangle) key, as for the nodes' normals.
#pragma once

#include "result/CellAttributes.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct TreeSection;

inline constexpr const char* kAttributeKeysContainerName = "VoxelAttributeKeys";

struct CellKey
{
    float weight = 0.0f;
    std::uint32_t model = 0;
    std::uint32_t triangle = 0; // index + 1 in its model, 0 = none
    std::uint32_t part = 0;     // index + 1 in its model's parts, 0 = none
    bool hasColor = false;
    std::uint32_t rgba = 0;
};

struct AttributeKeys
{
    bool present = false;
    std::vector<std::vector<CellPart>> models; // each model's parts
    std::vector<std::vector<CellKey>> lists;   // as CellAttributes' lists
};

// The attribute section the keys give: the models' parts one after the other, the cells'
// colours ascending.
CellAttributes AttributesFromKeys(const AttributeKeys& keys);

// Tag "QVXK", version 1: the models and their parts, then per list its cells.
std::vector<unsigned char> EncodeAttributeKeys(const AttributeKeys& keys);

// False with a one-line `error` unless the bytes fit the surface as the attribute section
// does, every model and part index within its table.
[[nodiscard]] bool DecodeAttributeKeys(const unsigned char* data, std::size_t size,
                                       const TreeSection& tree, AttributeKeys& keys,
                                       std::string& error);
