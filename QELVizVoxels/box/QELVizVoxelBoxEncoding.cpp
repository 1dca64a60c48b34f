// QELVizVoxelBox output: per-level occupancy bytes and packed normals, the
// container stream and the voxel representation. Levels count from the box the
// call is made on (level 0); a child without triangles counts as absent with
// its whole subtree. Nodes of a level are listed depth first, octants
// ascending, which is the same order as the level-table tree's encoding.
//
// Level container stream:  int32 n | n occupancy bytes (bit k = child in octant k)
// Header stream:           float cx | float cy | float cz | float half | uint32 D
#include "QELVizVoxelBox.h"

#include "QELHXBContainer.h"
#include "QELStreamer.h"
#include "QELVizPtrList.h"
#include "QELVizVoxelGeometry.h"
#include "QELVizVoxelLevel.h"
#include "QELVizVoxelRep.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace
{
bool IsLevelChild(const QELVizVoxelBox* child)
{
    return child != nullptr && child->HasTriangles() != 0;
}

unsigned char OccupancyByte(QELVizVoxelBox& box)
{
    QELVizVoxelBox** children = box.GetChildren();
    unsigned int bits = 0;
    for (int k = 0; k < 8; ++k)
    {
        if (IsLevelChild(children[k]))
        {
            bits |= 1u << k;
        }
    }
    return static_cast<unsigned char>(bits);
}

// One level record with its bytes and normals, or null when memory runs out.
_QELVizVoxelLevel* EncodeLevel(QELVizVoxelBox& box, int level)
{
    QELStreamer bytes;
    const unsigned int nodeCount = box.StreamLevel(bytes, level, 0);
    if (bytes.IsFailed() || bytes.GetLength() != nodeCount)
    {
        return nullptr;
    }
    _QELVizVoxelLevel* record = QELVizVoxelLevelNew(nodeCount);
    if (record == nullptr)
    {
        return nullptr;
    }
    std::memcpy(record->_bytes, bytes.GetBuffer(), nodeCount);
    int count = 0;
    box.GetNormalLevel(level, 0, record->_normals, count);
    return record;
}
} // namespace

unsigned int QELVizVoxelBox::StreamLevel(QELStreamer& streamer, int level, int depth)
{
    if (depth == level)
    {
        streamer.WriteUChar(OccupancyByte(*this));
        return 1;
    }
    if (depth > level)
    {
        return 0;
    }
    unsigned int written = 0;
    for (QELVizVoxelBox* child : _children)
    {
        if (IsLevelChild(child))
        {
            written += child->StreamLevel(streamer, level, depth + 1);
        }
    }
    return written;
}

void QELVizVoxelBox::GetNormalLevel(int level, int depth, unsigned short* normals, int& count)
{
    if (depth == level)
    {
        const float x = _normal[0];
        const float y = _normal[1];
        const float z = _normal[2];
        const float length = std::sqrt(x * x + y * y + z * z);
        // A node that never took a weighted triangle has no direction: the
        // packing gives its fixed stand-in for the zero vector.
        normals[count] = length > 0.0f ? QELVizCompressNormal(x / length, y / length, z / length)
                                       : QELVizCompressNormal(0.0f, 0.0f, 0.0f);
        ++count;
        return;
    }
    if (depth > level)
    {
        return;
    }
    for (QELVizVoxelBox* child : _children)
    {
        if (IsLevelChild(child))
        {
            child->GetNormalLevel(level, depth + 1, normals, count);
        }
    }
}

void QELVizVoxelBox::Stream(QELStreamer& streamer, int levels)
{
    if (_outOfMemory)
    {
        streamer.MarkFailed();
        return;
    }
    streamer.WriteFloat(_center.x);
    streamer.WriteFloat(_center.y);
    streamer.WriteFloat(_center.z);
    streamer.WriteFloat(_halfSize);
    const unsigned int depth = GetDepth();
    streamer.WriteUInt(depth);
    if (levels == 0)
    {
        return;
    }
    QELHXBContainer* container = streamer.GetContainer();
    if (container == nullptr)
    {
        return;
    }
    // depth is bounded by the float exponent range (see the header), so it fits an int.
    for (int level = 0; level < static_cast<int>(depth); ++level)
    {
        char name[24];
        std::snprintf(name, sizeof(name), "Level%d", level);
        QELHXBContainer* child = container->CreateChildContainer(name);
        QELStreamer* levelStreamer = child != nullptr ? child->GetStreamer() : nullptr;
        if (levelStreamer == nullptr)
        {
            streamer.MarkFailed(); // a header counting a level that is not there
            return;
        }
        const int countPosition = static_cast<int>(levelStreamer->GetLength());
        levelStreamer->WriteInt(0, 1);
        const unsigned int nodeCount = StreamLevel(*levelStreamer, level, 0);
        levelStreamer->WriteIntAt(static_cast<int>(nodeCount), countPosition);
        if (levelStreamer->IsFailed())
        {
            streamer.MarkFailed();
            return;
        }
    }
}

QELVizVoxelRep* QELVizVoxelBox::BuildRep()
{
    if (_outOfMemory)
    {
        return nullptr;
    }
    // Levels 0 .. D-2: the last record's bytes then mark the finest nodes, as the
    // level-table tree's last record marks its leaves. A lone box still gives
    // one record, its byte 0x00.
    const unsigned int depth = GetDepth();
    const int encodedLevels = depth >= 2 ? static_cast<int>(depth) - 1 : 1;

    QELVizPtrList<_QELVizVoxelLevel> levels;
    for (int level = 0; level < encodedLevels; ++level)
    {
        _QELVizVoxelLevel* record = EncodeLevel(*this, level);
        if (record == nullptr || levels.Append(record) == 0)
        {
            QELVizVoxelLevelFree(record);
            QELVizVoxelLevelListFree(levels);
            return nullptr;
        }
    }

    return QELVizVoxelRep::FromLevels(_center, QELVizVoxelRep::TruncateHalfSize(_halfSize), levels);
}
