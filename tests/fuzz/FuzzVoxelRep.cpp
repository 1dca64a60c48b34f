// Fuzz target: the voxel representation stream reader (QELVizDecodeVoxelRep).
// Whatever decodes must stream back, through the platform's own writer, to
// exactly the input: the reader accepts only what the writer writes.
#include "FuzzSupport.h"
#include "QELStreamer.h"
#include "QELVizVoxelRep.h"

#include <algorithm>
#include <string>
#include <vector>

namespace
{

// Rebuilds a representation from the decoded levels and returns the bytes the platform's writer
// gives for it, which the entry point compares with its input.
std::vector<unsigned char> Restreamed(const QELVizVoxelRepData& data)
{
    QELVizPtrList<_QELVizVoxelLevel> list;
    for (const QELVizVoxelRepData::Level& level : data.levels)
    {
        auto* record = new _QELVizVoxelLevel();
        record->_nbBytes = static_cast<std::uint32_t>(level.bytes.size());
        // Carried over rather than zeroed, so that whatever the reader accepted in this field
        // takes part in the byte comparison.
        record->_reserved = static_cast<std::int32_t>(level.reserved);
        record->_bytes = new unsigned char[level.bytes.size()];
        record->_normals = new unsigned short[level.normals.size()];
        std::copy(level.bytes.begin(), level.bytes.end(), record->_bytes);
        std::copy(level.normals.begin(), level.normals.end(), record->_normals);
        // A zero answer stops the run here; a list missing one level would otherwise be reported
        // as a round-trip mismatch.
        if (list.Append(record) == 0)
        {
            FuzzFault("out of memory");
        }
    }
    auto* rep = new (nullptr, nullptr, 0) QELVizVoxelRep(data.center, data.halfSize, list);
    rep->SetGraphicAttributeSet(data.attributes);
    QELStreamer streamer;
    rep->Stream(streamer, data.mode);
    rep->Destroy();
    // The bytes are read after the representation is destroyed, so they must be the streamer's
    // own.
    return std::vector<unsigned char>(streamer.GetBuffer(),
                                      streamer.GetBuffer() + streamer.GetLength());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QELVizVoxelRepData rep;
    std::string error;
    if (!QELVizDecodeVoxelRep(data, size, rep, &error))
    {
        if (error.empty())
        {
            FuzzFault("a refused voxel representation stream without a message");
        }
        return 0;
    }
    // Comparing whole vectors covers the length too: input bytes that the reader accepted but
    // ignored make the two differ.
    if (Restreamed(rep) != std::vector<unsigned char>(data, data + size))
    {
        FuzzFault("a decoded voxel representation streams back to other bytes");
    }
    return 0;
}
