// The interior of a tree's surface: every empty finest cell that the outside of the root
// cube cannot reach through empty finest cells sharing a face. Enclosed voids fill; a
// hole a cell wide or wider lets the outside in.
//
// Worked on the surface's own nodes, never on a grid of the root cube: the empty space is
// the octants of surface nodes that hold no surface, each a whole cube one node stands for,
// and two of them are joined where their cubes share a face. Work and memory grow with the
// surface's node count.
#pragma once

#include "result/InteriorSection.h"

#include <cstdint>

class QELHXBContainer;
struct TreeSection;

// Throws std::bad_alloc when memory runs out; the levels have been checked by the reader.
// `workBytes`, when given, receives the size of the fill's own arrays.
InteriorSection FillInterior(const TreeSection& tree, std::uint64_t* workBytes = nullptr);

// The section written into the child container kInteriorContainerName of `root`, which
// must not have one yet; throws a Failure when the child cannot be made.
void StoreInterior(const InteriorSection& interior, QELHXBContainer& root);
