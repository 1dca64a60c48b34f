// The platform's voxel representation: a root cube (centre and integer half
// size) and one encoded level per octree level.
//
// It takes over the level records of the list it is built from, and their
// arrays, and frees them when it is destroyed (QELVizVoxelLevelFree). Stream
// writes it in the "voxel representation stream" of docs/formats.md; Decode
// reads that stream back with every length and the level structure checked.
#pragma once

#include "QELMathPointf.h"
#include "QELPlatformExport.h"
#include "QELRep.h"
#include "QELVizPtrList.h"
#include "QELVizVoxelLevel.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class QELStreamer;

class QEL_PLATFORM_API QELVizVoxelRep : public QELRep
{
public:
    static constexpr std::uint32_t kMagic = 0x52585651u; // "QVXR" in file order
    static constexpr std::uint32_t kVersion = 1;

    QELVizVoxelRep(const QELMathPointf& center, int halfSize,
                   const QELVizPtrList<_QELVizVoxelLevel>& levels);
    ~QELVizVoxelRep() override;

    // A float half size as the representation's int: truncated toward zero,
    // saturated at the int range, 0 for NaN (the plain conversion is undefined
    // there).
    static int TruncateHalfSize(float halfSize)
    {
        if (!(halfSize == halfSize))
        {
            return 0;
        }
        if (halfSize >= 2147483648.0f)
        {
            return INT_MAX;
        }
        if (halfSize <= -2147483648.0f)
        {
            return INT_MIN;
        }
        return static_cast<int>(halfSize);
    }

    // A representation that owns `levels`' records, or null when it could not be
    // made or cannot stand for them; the records are freed then. Either way the
    // list is left empty. Both octrees hand their levels over through it.
    static QELVizVoxelRep* FromLevels(const QELMathPointf& center, int halfSize,
                                      QELVizPtrList<_QELVizVoxelLevel>& levels)
    {
        auto* rep = new (nullptr, nullptr, 0) QELVizVoxelRep(center, halfSize, levels);
        if (rep == nullptr)
        {
            QELVizVoxelLevelListFree(levels);
            return nullptr;
        }
        // Once constructed the representation owns the records, even when it could
        // not copy the list (it freed them then).
        levels.Release();
        if (rep->IsFailed())
        {
            rep->Destroy();
            return nullptr;
        }
        return rep;
    }

    // `mode` is recorded in the stream as is; the library passes 0. A failed
    // representation writes nothing and marks the streamer failed instead.
    virtual void Stream(QELStreamer& streamer, int mode);

    // True when the representation cannot stand for its levels: the level
    // list could not be copied (the records are freed all the same), or a
    // record is null or lacks its arrays.
    bool IsFailed() const { return _failed; }

    const QELMathPointf& GetCenter() const { return _center; }
    int GetHalfSize() const { return _halfSize; }
    int GetNbLevels() const { return _levels.Size(); }
    const _QELVizVoxelLevel* GetLevel(int index) const { return _levels[index]; }

private:
    QELMathPointf _center;
    int _halfSize;
    QELVizPtrList<_QELVizVoxelLevel> _levels;
    bool _failed = false;
};

// A decoded voxel representation stream, in plain containers.
struct QELVizVoxelRepData
{
    struct Level
    {
        std::uint32_t reserved = 0;
        std::vector<unsigned char> bytes;
        std::vector<unsigned short> normals;
    };
    int mode = 0;
    QELMathPointf center;
    int halfSize = 0;
    QELGraphicAttributeSet attributes;
    std::vector<Level> levels;
};

// The message QELVizDecodeVoxelRep gives when memory runs out.
constexpr const char* kQELVizDecodeOutOfMemory = "out of memory";

// Decodes one voxel representation stream that fills `data` exactly. Returns
// false with *error set on a wrong tag or version, a truncated or over-long
// input, or levels whose sizes do not follow from the bits of the level above;
// and with *error kQELVizDecodeOutOfMemory, nothing held and `out` untouched,
// when memory runs out.
[[nodiscard]] QEL_PLATFORM_API bool QELVizDecodeVoxelRep(const unsigned char* data,
                                                         std::size_t size, QELVizVoxelRepData& out,
                                                         std::string* error);
