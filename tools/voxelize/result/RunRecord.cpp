// Writing and checked reading of the run record (layout in RunRecord.h). The
// reader trusts no count before it has checked that the bytes are there, and
// refuses values the writer never records: sizes and a centre that are not
// finite, and a level count or a box that does not follow from the sizes.
#include "result/RunRecord.h"

#include "result/LittleEndian.h"

#include "QELStreamer.h"

#include <cmath>
#include <cstdio>

namespace
{

// The tree's own sizing: its root side halved until no larger than the cell
// size. The caller has checked both are positive and finite, so this ends.
unsigned int TreeLevelsFor(float halfSize, float sizeInMM)
{
    // Half size 4 and cell size 1 halve the extent 8 to 4, 2 and 1, giving 3 levels; the loop
    // stops when extent and cell are equal. A cell as large as the root gives 0.
    unsigned int levels = 0;
    float extent = halfSize * 2.0f;
    while (extent > sizeInMM)
    {
        extent *= 0.5f;
        ++levels;
    }
    return levels;
}

bool PositiveFinite(float value)
{
    return std::isfinite(value) && value > 0.0f;
}

// Checks the parsed fields against each other, in an order that matters: the cell size and half
// size must pass before TreeLevelsFor may loop on them, and the level count before the box is
// measured by it. Each refusal goes through reader.Fail, so the message reaches ParseRunRecord by
// way of reader.Error().
bool CheckValues(const RunRecord& r, QELStreamReader& reader)
{
    char message[200];
    if (!PositiveFinite(r.sizeInMM))
    {
        std::snprintf(message, sizeof message,
                      "run record: cell size %g mm is not a positive finite number",
                      static_cast<double>(r.sizeInMM));
        return reader.Fail(message);
    }
    if (!std::isfinite(r.center.x) || !std::isfinite(r.center.y) || !std::isfinite(r.center.z))
    {
        return reader.Fail("run record: the tree centre is not finite");
    }
    // The doubled size is tested too, because TreeLevelsFor starts from it: a half size near the
    // float maximum would double to infinity, which stays infinite however often it is halved.
    if (!PositiveFinite(r.halfSize) || !std::isfinite(r.halfSize * 2.0f))
    {
        std::snprintf(message, sizeof message, "run record: tree half size %g mm is out of range",
                      static_cast<double>(r.halfSize));
        return reader.Fail(message);
    }
    const unsigned int levels = TreeLevelsFor(r.halfSize, r.sizeInMM);
    if (r.nbLevels != levels || levels == 0)
    {
        std::snprintf(message, sizeof message,
                      "run record: %u tree levels do not follow from the half size %g mm and "
                      "the cell size %g mm, which give %u",
                      r.nbLevels, static_cast<double>(r.halfSize), static_cast<double>(r.sizeInMM),
                      levels);
        return reader.Fail(message);
    }
    // Without the flag neither box field was parsed, so there is nothing more to compare.
    if (!r.hasBox)
    {
        return true;
    }
    // Exact comparison is intended, since dividing by a power of two normally changes only a
    // float's exponent. Half size 4 with 3 levels must give 0.5.
    if (r.boxMinHalfSize != std::ldexp(r.halfSize, -static_cast<int>(r.nbLevels)))
    {
        return reader.Fail("run record: the box's smallest half size does not follow from "
                           "the tree's levels");
    }
    // Halving from the root's half size down to the smallest takes one more size than there are
    // levels: 4, 2, 1 and 0.5 for 3 levels.
    if (r.boxNormals.size() > static_cast<std::size_t>(r.nbLevels) + 1)
    {
        std::snprintf(message, sizeof message,
                      "run record: %zu box levels, more than the tree's %u levels allow",
                      r.boxNormals.size(), r.nbLevels);
        return reader.Fail(message);
    }
    return true;
}

// Low byte first, the order in which ParseBoxSection puts the two bytes together again: 0x1234 is
// written as 34 12.
void WriteUShort(QELStreamer& streamer, unsigned short value)
{
    streamer.WriteUChar(static_cast<unsigned char>(value & 0xFFu));
    streamer.WriteUChar(static_cast<unsigned char>(value >> 8));
}

bool ReadPoint(QELStreamReader& reader, QELMathPointf& point, const char* what)
{
    return reader.ReadFloat(point.x, what) && reader.ReadFloat(point.y, what) &&
           reader.ReadFloat(point.z, what);
}

// The field order and widths here are the format that ParseMergeSection reads; a change to one
// needs the same change in the other.
void StreamMergeSection(const RunRecord& record, QELStreamer& streamer)
{
    for (const QELMathPointf* p : {&record.boxMin, &record.boxMax})
    {
        streamer.WriteFloat(p->x);
        streamer.WriteFloat(p->y);
        streamer.WriteFloat(p->z);
    }
    streamer.WriteUInt(static_cast<unsigned int>(record.models.size()));
    for (const RunRecord::Model& model : record.models)
    {
        WriteU64(streamer, model.fingerprint);
        WriteU64(streamer, model.triangles);
    }
    streamer.WriteUInt(record.partitionDepth);
    streamer.WriteUInt(static_cast<unsigned int>(record.partitions.size()));
    for (const std::uint64_t number : record.partitions)
    {
        WriteU64(streamer, number);
    }
    streamer.WriteUInt(static_cast<unsigned int>(record.nodes.size()));
    for (const PartLevel& level : record.nodes)
    {
        // The count comes from weights, not from Size(), which counts occupancy bytes: levels
        // filled by TakeNodeWeights or ParseMergeSection have no bytes and would report 0.
        streamer.WriteUInt(static_cast<unsigned int>(level.weights.size()));
        for (std::size_t i = 0; i < level.weights.size(); ++i)
        {
            streamer.WriteFloat(level.weights[i]);
            streamer.WriteUInt(level.models[i]);
            streamer.WriteUInt(level.triangles[i]);
        }
    }
}

// Reads what StreamMergeSection writes. `ok` carries the first failure through the rest of the
// function: every later read and loop is skipped once it is false. Entries already appended to `r`
// may then be incomplete, which does no harm because ParseRunRecord drops `r` on failure.
bool ParseMergeSection(QELStreamReader& reader, RunRecord& r)
{
    unsigned int count = 0;
    // A model takes 16 bytes, two 64-bit values, so a count that the remaining bytes cannot hold
    // is refused before the loop. Dividing what remains, instead of multiplying the count, leaves
    // no product to overflow.
    bool ok = ReadPoint(reader, r.boxMin, "box corner") &&
              ReadPoint(reader, r.boxMax, "box corner") && reader.ReadUInt(count, "model count") &&
              (count <= RunRecord::kMaxModels || reader.Fail("run record: too many models")) &&
              (count <= reader.Remaining() / 16 || reader.Fail("run record: models truncated"));
    for (unsigned int i = 0; ok && i < count; ++i)
    {
        RunRecord::Model model;
        ok = ReadU64(reader, model.fingerprint, "model fingerprint") &&
             ReadU64(reader, model.triangles, "model triangles");
        r.models.push_back(model);
    }
    ok = ok && reader.ReadUInt(r.partitionDepth, "partition depth") &&
         (r.partitionDepth <= RunRecord::kMaxPartitionDepth ||
          reader.Fail("run record: partition depth out of range")) &&
         reader.ReadUInt(count, "partition count") &&
         (count <= reader.Remaining() / 8 || reader.Fail("run record: partitions truncated"));
    // Only a depth that passed its range check may size the shift.
    const std::uint64_t nbPartitions = ok ? std::uint64_t{1} << (3 * r.partitionDepth) : 0;
    // Numbers must lie below 8^depth and rise strictly, which also rules out duplicates. At depth
    // 2 the limit is 64, so 5, 9, 63 passes, while 5, 5 and 64 are refused.
    for (unsigned int i = 0; ok && i < count; ++i)
    {
        std::uint64_t number = 0;
        ok = ReadU64(reader, number, "partition number") &&
             (number < nbPartitions || reader.Fail("run record: partition number out of range")) &&
             (r.partitions.empty() || number > r.partitions.back() ||
              reader.Fail("run record: partitions out of order"));
        r.partitions.push_back(number);
    }
    ok = ok && reader.ReadUInt(count, "node level count") &&
         (count <= 160 || reader.Fail("run record: too many node levels"));
    // After a failure the list is emptied, so the loop below has no levels to visit.
    r.nodes.assign(ok ? count : 0, PartLevel());
    for (PartLevel& level : r.nodes)
    {
        unsigned int n = 0;
        // A node takes 12 bytes: its weight, model and triangle, 4 bytes each.
        ok = ok && reader.ReadUInt(n, "node count") &&
             (n <= reader.Remaining() / 12 || reader.Fail("run record: node weights truncated"));
        for (unsigned int i = 0; ok && i < n; ++i)
        {
            float weight = 0.0f;
            unsigned int model = 0;
            unsigned int triangle = 0;
            ok = reader.ReadFloat(weight, "node weight") && reader.ReadUInt(model, "node model") &&
                 reader.ReadUInt(triangle, "node triangle");
            // Only these three arrays are filled; the level's bytes and normals stay empty, as
            // TakeNodeWeights leaves them in a record.
            level.weights.push_back(weight);
            level.models.push_back(model);
            level.triangles.push_back(triangle);
        }
    }
    return ok;
}

// Tag, version and the fields every record has, up to the box flag.
bool ParseHeader(QELStreamReader& reader, RunRecord& r, unsigned int& version)
{
    unsigned int magic = 0;
    unsigned int nameLength = 0;
    unsigned int hasBox = 0;
    // The && chain reads the fields in file order and stops at the first failure. Each range check
    // has the form "in range || reader.Fail(...)", so a bad value records its message and ends the
    // chain at that point.
    bool ok =
        reader.ReadUInt(magic, "run record tag") &&
        (magic == RunRecord::kMagic || reader.Fail("run record: wrong tag")) &&
        reader.ReadUInt(version, "run record version") &&
        (version == RunRecord::kVersion || version == RunRecord::kMergeableVersion ||
         reader.Fail("run record: unsupported version")) &&
        reader.ReadFloat(r.sizeInMM, "size in mm") &&
        ReadU64(reader, r.triangles, "triangle count") &&
        reader.ReadUInt(nameLength, "input name length") &&
        (nameLength <= RunRecord::kMaxNameLength || reader.Fail("run record: input name too long"));
    if (ok)
    {
        // The length has passed its limit by now, so a corrupt value cannot ask for a huge string.
        r.inputName.resize(nameLength);
        ok = reader.ReadBytes(&r.inputName[0], nameLength, "input name") &&
             reader.ReadUInt(r.nbLevels, "tree level count") &&
             reader.ReadFloat(r.center.x, "tree centre") &&
             reader.ReadFloat(r.center.y, "tree centre") &&
             reader.ReadFloat(r.center.z, "tree centre") &&
             reader.ReadFloat(r.halfSize, "tree half size") &&
             reader.ReadUInt(hasBox, "box flag") &&
             (hasBox <= 1 || reader.Fail("run record: box flag is neither 0 nor 1"));
    }
    // hasBox starts at 0, so a header that fails before the flag leaves the box marked absent.
    r.hasBox = hasBox == 1;
    return ok;
}

bool ParseBoxSection(QELStreamReader& reader, RunRecord& r)
{
    unsigned int boxLevels = 0;
    bool ok =
        reader.ReadFloat(r.boxMinHalfSize, "box minimum half size") &&
        reader.ReadUInt(boxLevels, "box level count") &&
        (boxLevels <= RunRecord::kMaxBoxLevels || reader.Fail("run record: too many box levels"));
    // Each level is its normal count followed by that many 16-bit values. The level count was
    // capped above, and each normal count is checked against the bytes left before its vector is
    // allocated.
    for (unsigned int level = 0; ok && level < boxLevels; ++level)
    {
        unsigned int count = 0;
        ok = reader.ReadUInt(count, "box normal count") &&
             (count <= reader.Remaining() / 2 || reader.Fail("run record: box normals truncated"));
        if (!ok)
        {
            break;
        }
        std::vector<unsigned short> normals(count);
        for (unsigned int i = 0; ok && i < count; ++i)
        {
            unsigned char bytes[2];
            ok = reader.ReadBytes(bytes, 2, "box normal");
            normals[i] = static_cast<unsigned short>(bytes[0] | (bytes[1] << 8));
        }
        r.boxNormals.push_back(std::move(normals));
    }
    return ok;
}

} // namespace

// Moves the merge data out of the tree by swapping, without copying the arrays. Afterwards the
// tree keeps only its occupancy bytes and normals, so it no longer passes PartTreeIsWellFormed and
// cannot be given to MergeParts; anything that needs the weights must run first. Levels already in
// the record are discarded.
void TakeNodeWeights(PartTree& tree, RunRecord& record)
{
    record.nodes.clear();
    for (PartLevel& level : tree.levels)
    {
        PartLevel weights;
        weights.weights.swap(level.weights);
        weights.models.swap(level.models);
        weights.triangles.swap(level.triangles);
        record.nodes.push_back(std::move(weights));
    }
}

void StreamRunRecord(const RunRecord& record, QELStreamer& streamer)
{
    streamer.WriteUInt(RunRecord::kMagic);
    // The version alone tells the reader whether a merge section follows; there is no separate
    // flag for it as there is for the box.
    streamer.WriteUInt(record.mergeable ? RunRecord::kMergeableVersion : RunRecord::kVersion);
    streamer.WriteFloat(record.sizeInMM);
    WriteU64(streamer, record.triangles);
    // A longer name is cut to the limit, since ParseHeader refuses any length above it.
    const std::size_t nameLength = record.inputName.size() < RunRecord::kMaxNameLength
                                       ? record.inputName.size()
                                       : RunRecord::kMaxNameLength;
    streamer.WriteUInt(static_cast<unsigned int>(nameLength));
    streamer.WriteBytes(record.inputName.data(), nameLength);
    streamer.WriteUInt(record.nbLevels);
    streamer.WriteFloat(record.center.x);
    streamer.WriteFloat(record.center.y);
    streamer.WriteFloat(record.center.z);
    streamer.WriteFloat(record.halfSize);
    streamer.WriteUInt(record.hasBox ? 1u : 0u);
    // The box section exists only when the flag just written is 1, and it comes before the merge
    // section.
    if (record.hasBox)
    {
        streamer.WriteFloat(record.boxMinHalfSize);
        streamer.WriteUInt(static_cast<unsigned int>(record.boxNormals.size()));
        for (const std::vector<unsigned short>& level : record.boxNormals)
        {
            streamer.WriteUInt(static_cast<unsigned int>(level.size()));
            for (const unsigned short normal : level)
            {
                WriteUShort(streamer, normal);
            }
        }
    }
    if (record.mergeable)
    {
        StreamMergeSection(record, streamer);
    }
}

// Parses header, box and merge sections in file order into a local record, then checks the values.
// The caller's record is replaced only on success; on failure it is left alone and `error`
// receives the reader's message.
bool ParseRunRecord(const unsigned char* data, std::size_t size, RunRecord& record,
                    std::string& error)
{
    QELStreamReader reader(data, size);
    RunRecord r;
    unsigned int version = 0;
    bool ok = ParseHeader(reader, r, version);
    if (ok && r.hasBox)
    {
        ok = ParseBoxSection(reader, r);
    }
    r.mergeable = version == RunRecord::kMergeableVersion;
    if (ok && r.mergeable)
    {
        ok = ParseMergeSection(reader, r);
    }
    // The sections must use up the input exactly; even one leftover byte refuses the record.
    if (ok && reader.Remaining() != 0)
    {
        ok = reader.Fail("run record: bytes after the end");
    }
    // Runs last because it compares fields of the header with those of the box section, so both
    // must have been read in full.
    ok = ok && CheckValues(r, reader);
    if (!ok)
    {
        error = reader.Error();
        return false;
    }
    record = std::move(r);
    return true;
}
