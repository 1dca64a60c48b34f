// The clash report a container written with --clash and --root or --partition keeps:
// its pairs' counts and, where it has them, its parts' names, without the shared cells.
#pragma once

#include "clash/ClashReport.h"
#include "result/CellAttributes.h"

#include <string>

class QELHXBContainer;

// The report in `root`'s clash sections into `clash` (not present where `root` has none);
// throws a Failure naming `path` when they cannot be read.
void LoadSavedClash(const QELHXBContainer& root, const std::string& path, ClashReport& clash);

// Each part's number among `attributes`' parts (0: none) into `clash.cellParts`, so that
// the page keeps the chosen pair's parts in their colours. The container keeps no node of
// a cell part, so a part is matched by its names where exactly one cell part has them.
void NumberAmongCellParts(const CellAttributes& attributes, ClashReport& clash);
