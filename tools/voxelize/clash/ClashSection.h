// The clash report's counts in a container section of their own (child
// kClashContainerName, docs/formats.md "Clash"), kept by the runs a merge joins, so that
// "voxelize merge --clash" can add up the partitions' shares: each partition counts the
// shared cells inside its own cube, and the cubes divide the root cube.
#pragma once

#include "clash/ClashReport.h"

#include <cstddef>
#include <string>
#include <vector>

class QELHXBContainer;

inline constexpr const char* kClashContainerName = "VoxelClash";
// The parts' names beside it (docs/formats.md "Clash names"), so that a merge names them too.
inline constexpr const char* kClashNamesContainerName = "VoxelClashNames";

// Tag "QVXC", version 1, the pairs checked (low and high words), the part count, each
// part's path (byte count, bytes), the pair count, each pair (a, b, overlap cells and
// contact cells as low and high words).
std::vector<unsigned char> EncodeClash(const ClashReport& report);

// The parts and pairs, each pair naming two parts, a before b; false with a one-line
// `error` otherwise. The cell volume is not kept: the lattice gives it.
[[nodiscard]] bool DecodeClash(const unsigned char* data, std::size_t size, ClashReport& report,
                               std::string& error);

// Tag "QVXN", version 1, the part count, each part's path of names and its name (byte
// count, bytes), in the clash section's order.
std::vector<unsigned char> EncodeClashNames(const ClashReport& report);

// The names of the parts `report` already holds; false with a one-line `error` otherwise.
[[nodiscard]] bool DecodeClashNames(const unsigned char* data, std::size_t size,
                                    ClashReport& report, std::string& error);

// The section, and the names' where the report has them, written into new children of
// `root`; throws a Failure when they cannot be made.
void StoreClash(const ClashReport& report, QELHXBContainer& root);

// The pairs of `parts` (reports of one model on one lattice) added up by the parts' paths,
// largest first; the parts are every report's, by node index; the pairs checked summed;
// the names where every report has them.
ClashReport AddClashReports(const std::vector<ClashReport>& parts);
