/*
 * Restores the clash report from a saved container, then ties its named parts to the cell
 * attributes' parts. Loading fills in the clash section first and the names second, into the same
 * report. The numbering reads those names, so it must run after the load.
 */
#include "commands/SavedClash.h"

#include "QELHXBContainer.h"
#include "QELStreamer.h"
#include "base/Failure.h"
#include "clash/ClashSection.h"

#include <map>
#include <utility>

void LoadSavedClash(const QELHXBContainer& root, const std::string& path, ClashReport& clash)
{
    std::string error;
    const QELHXBContainer* clashContainer = root.FindChild(kClashContainerName);
    if (clashContainer != nullptr)
    {
        const QELStreamer* streamer = clashContainer->GetStreamer();
        if (!DecodeClash(streamer->GetBuffer(), streamer->GetLength(), clash, error))
        {
            FailRun(path + ": " + error);
        }
    }
    const QELHXBContainer* namesContainer = root.FindChild(kClashNamesContainerName);
    // Names are read only beside a clash section; names on their own are ignored and the report
    // stays as it came in.
    if (clashContainer != nullptr && namesContainer != nullptr)
    {
        const QELStreamer* streamer = namesContainer->GetStreamer();
        if (!DecodeClashNames(streamer->GetBuffer(), streamer->GetLength(), clash, error))
        {
            FailRun(path + ": " + error);
        }
    }
}

void NumberAmongCellParts(const CellAttributes& attributes, ClashReport& clash)
{
    std::map<std::pair<std::string, std::string>, std::uint32_t> byNames; // 0: more than one
    for (std::size_t i = 0; i < attributes.parts.size(); ++i)
    {
        const CellPart& part = attributes.parts[i];
        const auto [at, added] = byNames.emplace(std::make_pair(part.path, part.name),
                                                 static_cast<std::uint32_t>(i + 1));
        // A repeated path and name turns the entry to 0, and later repeats keep it there: parts A,
        // B, A give 0 for A and 2 for B.
        if (!added)
        {
            at->second = 0;
        }
    }
    clash.cellParts.assign(clash.names.size(), 0);
    for (std::size_t i = 0; i < clash.names.size(); ++i)
    {
        const auto at = byNames.find({clash.names[i].path, clash.names[i].name});
        clash.cellParts[i] = at == byNames.end() ? 0 : at->second;
    }
}
