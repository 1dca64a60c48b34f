// Growth and release of the per-depth tables of QELVizVoxelTree.
// The new capacity is the larger of the request and twice the old one; the new
// child entries are -1 and the new normals and weights 0.0, so a slot that no
// node has used yet always holds the initial values.
#include "QELVizVoxelTreeLevel.h"

#include "QELVizVoxelTreeChain.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace
{

// The record's tables replaced by these, the old ones released.
void AdoptTables(QELVizVoxelTreeLevel& record, int* children, float* normals, float* weights)
{
    delete[] record._children;
    delete[] record._normals;
    delete[] record._weights;
    record._children = children;
    record._normals = normals;
    record._weights = weights;
}

} // namespace

QELVizVoxelTreeLevel* QELVizNewLevels(int count)
{
    void* block = ::operator new(QELVizTreeInsertion::kStateBytes +
                                     static_cast<std::size_t>(count) * sizeof(QELVizVoxelTreeLevel),
                                 std::nothrow);
    if (block == nullptr)
    {
        return nullptr;
    }
    new (block) QELVizTreeInsertion::InsertionState();
    return new (static_cast<unsigned char*>(block) + QELVizTreeInsertion::kStateBytes)
        QELVizVoxelTreeLevel[static_cast<std::size_t>(count)]();
}

void QELVizDeleteLevels(QELVizVoxelTreeLevel* levels)
{
    if (levels != nullptr)
    {
        ::operator delete(reinterpret_cast<unsigned char*>(levels) -
                          QELVizTreeInsertion::kStateBytes);
    }
}

bool QELVizReserveLevel(QELVizVoxelTreeLevel& record, std::uint64_t count)
{
    if (record._capacity >= count)
    {
        return true;
    }
    if (count > kQELVizMaxNodesPerDepth)
    {
        return false;
    }
    const std::uint64_t doubled = 2u * static_cast<std::uint64_t>(record._capacity);
    const std::uint64_t grown =
        std::max(count, std::min<std::uint64_t>(doubled, kQELVizMaxNodesPerDepth));
    // Only a 32-bit build can overflow here: 8 ints per slot for 2^31 slots.
    if (grown > SIZE_MAX / (8 * sizeof(int)))
    {
        return false;
    }
    const std::size_t slots = static_cast<std::size_t>(grown);
    const std::size_t oldSlots = record._capacity;

    int* children = new (std::nothrow) int[8 * slots];
    float* normals = new (std::nothrow) float[3 * slots];
    float* weights = new (std::nothrow) float[slots];
    if (children == nullptr || normals == nullptr || weights == nullptr)
    {
        delete[] children;
        delete[] normals;
        delete[] weights;
        return false;
    }
    if (oldSlots > 0)
    {
        std::memcpy(children, record._children, 8 * oldSlots * sizeof(int));
        std::memcpy(normals, record._normals, 3 * oldSlots * sizeof(float));
        std::memcpy(weights, record._weights, oldSlots * sizeof(float));
    }
    std::fill(children + 8 * oldSlots, children + 8 * slots, -1);
    std::fill(normals + 3 * oldSlots, normals + 3 * slots, 0.0f);
    std::fill(weights + oldSlots, weights + slots, 0.0f);

    AdoptTables(record, children, normals, weights);
    record._capacity = static_cast<unsigned int>(grown);
    return true;
}

void QELVizReleaseLevel(QELVizVoxelTreeLevel& record)
{
    AdoptTables(record, nullptr, nullptr, nullptr);
    record._capacity = 0;
    record._nbBoxes = 0;
    record._current = 0;
}
