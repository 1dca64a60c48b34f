// The attribute section's bytes (child container kAttributeContainerName,
// docs/formats.md "Attributes"): written whole, read with every count and index
// checked against the surface it belongs to before a byte is trusted.
#pragma once

#include "result/CellAttributes.h"

#include <cstddef>
#include <string>
#include <vector>

class QELHXBContainer;
struct AttributeKeys;
struct TreeSection;

// Tag "QVXA", version 1, the parts (path, name, colour flag, colour), the ascending
// colours, then per list its count and (part, colour) index pairs.
std::vector<unsigned char> EncodeAttributes(const CellAttributes& attributes);

// The section, and with `keys` (a run meant to be merged) the keys, as children of `root`.
// Fails through the failure channel when a child cannot be made or filled.
void StoreAttributeSections(const CellAttributes& attributes, const AttributeKeys* keys,
                            QELHXBContainer& root);

// The finest cells of a surface: the set bits of its level n - 1 (none when its
// levels stop above it).
std::size_t TreeFinestCells(const TreeSection& tree);

// False with a one-line `error` unless the bytes hold one list per level and one for the
// finest cells, each as long as the surface's, with every index within its table and
// the colours strictly ascending.
[[nodiscard]] bool DecodeAttributes(const unsigned char* data, std::size_t size,
                                    const TreeSection& tree, CellAttributes& attributes,
                                    std::string& error);
