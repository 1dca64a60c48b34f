// The attribute section from the keys: each model's parts placed after the models before
// it, the cells' colours gathered where they change, sorted and numbered.
#include "result/AttributeKeys.h"

#include <algorithm>

CellAttributes AttributesFromKeys(const AttributeKeys& keys)
{
    CellAttributes a;
    a.present = true;
    std::vector<std::uint32_t> offset;
    for (const std::vector<CellPart>& parts : keys.models)
    {
        offset.push_back(static_cast<std::uint32_t>(a.parts.size()));
        a.parts.insert(a.parts.end(), parts.begin(), parts.end());
    }
    for (const std::vector<CellKey>& list : keys.lists)
    {
        const CellKey* last = nullptr;
        for (const CellKey& key : list)
        {
            if (key.hasColor && (last == nullptr || last->rgba != key.rgba))
            {
                a.colors.push_back(key.rgba);
                last = &key;
            }
        }
        std::sort(a.colors.begin(), a.colors.end());
        a.colors.erase(std::unique(a.colors.begin(), a.colors.end()), a.colors.end());
    }
    a.partOf.resize(keys.lists.size());
    a.colorOf.resize(keys.lists.size());
    for (std::size_t list = 0; list < keys.lists.size(); ++list)
    {
        for (const CellKey& key : keys.lists[list])
        {
            const bool won = key.triangle != 0 && key.model < offset.size();
            a.partOf[list].push_back(won && key.part != 0 ? offset[key.model] + key.part : 0u);
            std::uint32_t color = 0;
            if (won && key.hasColor)
            {
                const auto at = std::lower_bound(a.colors.begin(), a.colors.end(), key.rgba);
                color = static_cast<std::uint32_t>(at - a.colors.begin()) + 1u;
            }
            a.colorOf[list].push_back(color);
        }
    }
    return a;
}
