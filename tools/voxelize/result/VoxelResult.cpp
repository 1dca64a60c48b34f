// Reading a container tree back into a VoxelResult. The representation's own
// decoder checks its stream and its level structure; this file checks that the
// box, the run record and the representation agree with each other.
//
// GetNbBoxes(L) of the tree is the number of set bits of level L's bytes: each
// node at depth L + 1 is one bit of its parent's byte.
#include "result/VoxelResult.h"

#include "result/AttributeSection.h"

#include "QELHXBContainer.h"
#include "QELStreamer.h"
#include "QELVizVoxelRep.h"
#include "result/RunRecord.h"

#include <cmath>
#include <cstdio>
#include <new>

namespace
{

// A float root side halves to nothing long before this many levels.
constexpr unsigned int kMaxTreeLevels = 160;

// The number of nodes the next depth must have, since each set bit stands for one child. Bytes
// 0x05 and 0x80 give 3.
unsigned int CountBits(const std::vector<unsigned char>& bytes)
{
    unsigned int total = 0;
    for (const unsigned char byte : bytes)
    {
        total += static_cast<unsigned int>(__builtin_popcount(byte));
    }
    return total;
}

bool ReadTree(const QELHXBContainer& root, TreeSection& tree, QELGraphicAttributeSet& attributes,
              std::string& error)
{
    const QELStreamer* streamer = root.GetStreamer();
    QELVizVoxelRepData rep;
    std::string decodeError;
    // Tested ahead of the decoder so that an empty container gets its own message instead of being
    // reported as damaged.
    if (streamer->GetLength() == 0)
    {
        error = "the container holds no voxel representation";
        return false;
    }
    if (!QELVizDecodeVoxelRep(streamer->GetBuffer(), streamer->GetLength(), rep, &decodeError))
    {
        if (decodeError == kQELVizDecodeOutOfMemory)
        {
            throw std::bad_alloc(); // the run's out-of-memory line, not a damaged stream
        }
        error = "damaged voxel representation: " + decodeError;
        return false;
    }
    // The platform writes the cube of a box without extent as it is, with no
    // level; there is nothing to export from it.
    if (!std::isfinite(rep.center.x) || !std::isfinite(rep.center.y) ||
        !std::isfinite(rep.center.z) || rep.halfSize < 0)
    {
        error = "the voxel representation's root cube has no finite centre and size";
        return false;
    }
    attributes = rep.attributes;
    tree.center = rep.center;
    tree.halfSizeInt = rep.halfSize;
    // Provisional: this is the integer half size, and the level count below is that of the encoded
    // levels. ReadRunRecord replaces both when the container has a record.
    tree.halfSize = static_cast<float>(rep.halfSize);
    tree.nbLevels = static_cast<unsigned int>(rep.levels.size());
    tree.levels.clear();
    for (QELVizVoxelRepData::Level& level : rep.levels)
    {
        tree.levels.push_back(VoxelLevelData{std::move(level.bytes), std::move(level.normals)});
    }
    return true;
}

// Whether the record describes this tree. Centres must be equal exactly, while half sizes are
// compared after the record's float goes through the representation's own conversion. The finite
// test comes first so that no NaN or infinity reaches that conversion. The tree may hold fewer
// levels than the record states, but not more, and the cap on the record's count also bounds the
// loop that fills nbBoxes.
bool Agree(const TreeSection& tree, const RunRecord& record)
{
    const bool sameCentre = tree.center.x == record.center.x && tree.center.y == record.center.y &&
                            tree.center.z == record.center.z;
    return sameCentre && std::isfinite(record.halfSize) &&
           tree.halfSizeInt == QELVizVoxelRep::TruncateHalfSize(record.halfSize) &&
           record.nbLevels <= kMaxTreeLevels && tree.levels.size() <= record.nbLevels;
}

bool ReadBoxLevel(const QELHXBContainer& box, unsigned int index, VoxelLevelData& level,
                  unsigned int& nodes, std::string& error)
{
    // Large enough for any index: five letters, at most ten digits and the terminator.
    char name[32];
    std::snprintf(name, sizeof name, "Level%u", index);
    const QELHXBContainer* child = box.FindChild(name);
    if (child == nullptr)
    {
        error = std::string("damaged box: its container ") + name + " is missing";
        return false;
    }
    const QELStreamer* streamer = child->GetStreamer();
    QELStreamReader reader(streamer->GetBuffer(), streamer->GetLength());
    int count = 0;
    const unsigned char* bytes = nullptr;
    // The order matters: the sign is tested before Borrow, because a negative count cast to size_t
    // would become a huge length. Leftover bytes are refused too, so the count must account for
    // the whole stream.
    if (!reader.ReadInt(count, "box level node count") ||
        (count < 0 && !reader.Fail("negative box level node count")) ||
        !reader.Borrow(bytes, static_cast<std::size_t>(count), "box level bytes") ||
        (reader.Remaining() != 0 && !reader.Fail("bytes after the box level")))
    {
        error = std::string("damaged box level ") + name + ": " + reader.Error();
        return false;
    }
    // Copied, so the level does not depend on the streamer's buffer.
    level.bytes.assign(bytes, bytes + count);
    nodes = static_cast<unsigned int>(count);
    return true;
}

// Each level's node count follows from the set bits of the level above.
bool BoxLevelsChain(const BoxSection& box)
{
    // Starts from a single root node. The depth test also protects the depth - 1 index at the end.
    if (box.depth == 0 || box.nodes[0] != 1)
    {
        return false;
    }
    for (unsigned int i = 0; i + 1 < box.depth; ++i)
    {
        // A root byte of 0x05 has two set bits, so level 1 must hold exactly two nodes.
        if (CountBits(box.levels[i].bytes) != box.nodes[i + 1])
        {
            return false;
        }
    }
    // No level follows the last one, so a set bit there would point to a child that does not
    // exist.
    return CountBits(box.levels[box.depth - 1].bytes) == 0;
}

// Reads the header, compares it with the run record, then reads the levels and gives each its
// normals from the record. A box in a container without a run record is refused, since a default
// record has hasBox false.
bool ReadBox(const QELHXBContainer& boxContainer, const RunRecord& record, BoxSection& box,
             std::string& error)
{
    const QELStreamer* streamer = boxContainer.GetStreamer();
    QELStreamReader reader(streamer->GetBuffer(), streamer->GetLength());
    if (!reader.ReadFloat(box.center.x, "box centre") ||
        !reader.ReadFloat(box.center.y, "box centre") ||
        !reader.ReadFloat(box.center.z, "box centre") ||
        !reader.ReadFloat(box.halfSize, "box half size") ||
        !reader.ReadUInt(box.depth, "box level count") ||
        (reader.Remaining() != 0 && !reader.Fail("bytes after the box header")))
    {
        error = std::string("damaged box header: ") + reader.Error();
        return false;
    }
    // Checked before the count is used to size the level lists, so a damaged header cannot ask for
    // a huge allocation.
    if (box.depth == 0 || box.depth > RunRecord::kMaxBoxLevels)
    {
        error = "damaged box header: level count " + std::to_string(box.depth) + " out of range";
        return false;
    }
    if (!std::isfinite(box.center.x) || !std::isfinite(box.center.y) ||
        !std::isfinite(box.center.z) || !std::isfinite(box.halfSize))
    {
        error = "damaged box header: its centre or half size is not finite";
        return false;
    }
    // The box pass is run on the tree's own root cube.
    const bool sameCube = box.center.x == record.center.x && box.center.y == record.center.y &&
                          box.center.z == record.center.z && box.halfSize == record.halfSize;
    if (!record.hasBox || !sameCube || record.boxNormals.size() != box.depth)
    {
        error = "the container's box and its run record disagree";
        return false;
    }
    box.halfSizeInt = QELVizVoxelRep::TruncateHalfSize(box.halfSize);
    box.minHalfSize = record.boxMinHalfSize;
    // Sized up front so that ReadBoxLevel can fill each entry in place.
    box.levels.assign(box.depth, VoxelLevelData());
    box.nodes.assign(box.depth, 0);
    for (unsigned int i = 0; i < box.depth; ++i)
    {
        if (!ReadBoxLevel(boxContainer, i, box.levels[i], box.nodes[i], error))
        {
            return false;
        }
        // Keeps bytes and normals parallel: entry i of both belongs to node i of the level.
        if (record.boxNormals[i].size() != box.nodes[i])
        {
            error = "the container's box and its run record disagree";
            return false;
        }
        box.levels[i].normals = record.boxNormals[i];
    }
    if (!BoxLevelsChain(box))
    {
        error = "damaged box: level sizes do not follow from the bits of the level above";
        return false;
    }
    // Set last, once the header, levels, normals and chain have all passed.
    box.present = true;
    return true;
}

// The run record, when the container holds one, and what it adds to the tree's section.
bool ReadRunRecord(const QELHXBContainer& root, VoxelResult& r, RunRecord& record,
                   std::string& error)
{
    const QELHXBContainer* runContainer = root.FindChild(kRunContainerName);
    // A missing record is no error: hasRunRecord stays false and the tree keeps the values
    // ReadTree gave it.
    if (runContainer == nullptr)
    {
        return true;
    }
    const QELStreamer* streamer = runContainer->GetStreamer();
    std::string recordError;
    if (!ParseRunRecord(streamer->GetBuffer(), streamer->GetLength(), record, recordError))
    {
        error = "damaged run record: " + recordError;
        return false;
    }
    // Compared before anything is copied, because the assignments below overwrite the half size
    // and level count that came from the representation.
    if (!Agree(r.tree, record))
    {
        error = "the container's run record does not match its voxel representation";
        return false;
    }
    r.hasRunRecord = true;
    r.inputName = record.inputName;
    r.triangles = record.triangles;
    r.sizeInMM = record.sizeInMM;
    r.tree.halfSize = record.halfSize;
    // This can exceed levels.size(), so code that indexes levels by a number below nbLevels must
    // check the size first.
    r.tree.nbLevels = record.nbLevels;
    return true;
}

// decode(bytes, size) on child `name`'s bytes; true when there is no such child.
template <class Decode>
bool DecodeChild(const QELHXBContainer& root, const char* name, Decode decode)
{
    const QELHXBContainer* child = root.FindChild(name);
    if (child == nullptr)
    {
        return true;
    }
    const QELStreamer* streamer = child->GetStreamer();
    return decode(streamer->GetBuffer(), streamer->GetLength());
}

} // namespace

bool ReadVoxelResult(const QELHXBContainer& root, VoxelResult& result, std::string& error)
{
    RunRecord record;
    QELGraphicAttributeSet attributes;
    return ReadVoxelResult(root, result, record, attributes, error);
}

bool ReadVoxelResult(const QELHXBContainer& root, VoxelResult& result, RunRecord& recordOut,
                     QELGraphicAttributeSet& attributesOut, std::string& error)
{
    // Everything is built in locals and handed over at the end, so a failed read leaves the
    // caller's result, record and attributes untouched.
    VoxelResult r;
    QELGraphicAttributeSet attributes;
    RunRecord record;
    // The tree comes first because the record is checked against it; a failure there skips the
    // record.
    if (!ReadTree(root, r.tree, attributes, error) || !ReadRunRecord(root, r, record, error))
    {
        return false;
    }
    // Runs after the record has settled nbLevels. Levels that the representation lacks count as
    // zero: with 5 recorded and 3 held, the last two entries are 0.
    for (unsigned int level = 0; level < r.tree.nbLevels; ++level)
    {
        r.tree.nbBoxes.push_back(
            level < r.tree.levels.size() ? CountBits(r.tree.levels[level].bytes) : 0u);
    }
    const QELHXBContainer* boxContainer = root.FindChild(kBoxContainerName);
    // The box is optional, but one that is present must agree with the record.
    if (boxContainer != nullptr && !ReadBox(*boxContainer, record, r.box, error))
    {
        return false;
    }
    using Bytes = const unsigned char*;
    // Decoded in this order, stopping at the first failure, whose decoder is handed the caller's
    // error string. All three receive the tree with its final half size, level count and node
    // counts, so this must stay after the steps above.
    const bool ok =
        DecodeChild(root, kInteriorContainerName,
                    [&](Bytes data, std::size_t size)
                    { return DecodeInterior(data, size, r.tree, r.interior, error); }) &&
        DecodeChild(root, kAttributeContainerName,
                    [&](Bytes data, std::size_t size)
                    { return DecodeAttributes(data, size, r.tree, r.attributes, error); }) &&
        DecodeChild(root, kAttributeKeysContainerName,
                    [&](Bytes data, std::size_t size)
                    { return DecodeAttributeKeys(data, size, r.tree, r.attributeKeys, error); });
    if (!ok)
    {
        return false;
    }
    result = std::move(r);
    recordOut = std::move(record);
    attributesOut = attributes;
    return true;
}

// Scales by a power of two in one step: a half size of 8 with 4 levels gives 16 / 16 = 1. With no
// levels it is the root's own side.
float FinestCellSize(const TreeSection& tree)
{
    return std::ldexp(tree.halfSize * 2.0f, -static_cast<int>(tree.nbLevels));
}
