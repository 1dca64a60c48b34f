// The voxel representation: ownership of the encoded level records and the
// writer of the "voxel representation stream" (docs/formats.md).
//
// Stream layout, all little-endian: "QVXR", u32 version, i32 mode, f32 centre
// x y z, i32 half size, u32 attribute words 0 and 1, u32 level count, then per
// level u32 m, i32 reserved, m occupancy bytes, m u16 packed normals.
// Normals are split into bytes by shifts, so the stream is the same on any host.
#include "QELVizVoxelRep.h"

#include "QELStreamer.h"

namespace
{
// Normals go out through a small stack buffer: one append per chunk, not per byte.
constexpr std::uint32_t kNormalChunk = 256;

void WriteNormals(QELStreamer& streamer, const unsigned short* normals, std::uint32_t count)
{
    unsigned char chunk[2 * kNormalChunk];
    std::uint32_t done = 0;
    while (done < count)
    {
        const std::uint32_t left = count - done;
        const std::size_t n = left < kNormalChunk ? left : kNormalChunk;
        for (std::size_t i = 0; i < n; ++i)
        {
            const unsigned short packed = normals[done + i];
            chunk[2 * i] = static_cast<unsigned char>(packed & 0xFFu);
            chunk[2 * i + 1] = static_cast<unsigned char>(packed >> 8);
        }
        streamer.WriteBytes(chunk, 2 * n);
        done += static_cast<std::uint32_t>(n);
    }
}
} // namespace

QELVizVoxelRep::QELVizVoxelRep(const QELMathPointf& center, int halfSize,
                               const QELVizPtrList<_QELVizVoxelLevel>& levels)
    : _center(center), _halfSize(halfSize), _levels(levels)
{
    if (_levels.Size() != levels.Size())
    {
        // The records are ours now even though the list copy failed.
        for (int i = 0; i < levels.Size(); ++i)
        {
            QELVizVoxelLevelFree(levels[i]);
        }
        _failed = true;
        return;
    }
    for (int i = 0; i < _levels.Size(); ++i)
    {
        const _QELVizVoxelLevel* level = _levels[i];
        if (level == nullptr ||
            (level->_nbBytes > 0 && (level->_bytes == nullptr || level->_normals == nullptr)))
        {
            _failed = true;
        }
    }
}

QELVizVoxelRep::~QELVizVoxelRep()
{
    for (int i = 0; i < _levels.Size(); ++i)
    {
        QELVizVoxelLevelFree(_levels[i]);
    }
}

void QELVizVoxelRep::Stream(QELStreamer& streamer, int mode)
{
    if (_failed)
    {
        streamer.MarkFailed();
        return;
    }
    const QELGraphicAttributeSet& attributes = GetGraphicAttributeSet();
    streamer.WriteUInt(kMagic);
    streamer.WriteUInt(kVersion);
    streamer.WriteInt(mode, 1);
    for (int a = 0; a < 3; ++a)
    {
        streamer.WriteFloat(_center[a]);
    }
    streamer.WriteInt(_halfSize, 1);
    streamer.WriteUInt(attributes.GetWord0());
    streamer.WriteUInt(attributes.GetWord1());
    streamer.WriteUInt(static_cast<unsigned int>(_levels.Size()));
    for (int i = 0; i < _levels.Size(); ++i)
    {
        const _QELVizVoxelLevel& level = *_levels[i];
        streamer.WriteUInt(level._nbBytes);
        streamer.WriteInt(level._reserved, 1);
        streamer.WriteBytes(level._bytes, level._nbBytes);
        WriteNormals(streamer, level._normals, level._nbBytes);
    }
}
