// Tests of the voxel representation and its stream: it frees the level
// records it took over, writes the documented golden bytes, round-trips
// through the checked decoder, and every truncated prefix and damaged byte is
// rejected with a message that leaves the output untouched, and running out of memory
// while decoding is reported as such, with nothing leaked.
#include "QELVizVoxelRep.h"
#include "PlatformTestBytes.h"
#include "QELStreamer.h"
#include "QELVizFailingAllocation.h"
#include "QELVizVoxelGeometry.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>

namespace
{
// One level of the octree as plain vectors, so expected content can be compared by value with what
// the decoder returns, without the raw arrays and ownership of a level record.
struct LevelContent
{
    // One byte per node of the level; bit k set means octant k is occupied and has a byte of its
    // own in the next level, if there is one.
    std::vector<unsigned char> bytes;
    // Runs parallel to bytes, one packed normal per node. Both must have the same length, because
    // a level record stores a single count for the two arrays.
    std::vector<unsigned short> normals;
};

// Everything a test representation is built from. A default one has half size 0 and no levels, and
// still has to survive the round trip.
struct RepContent
{
    QELMathPointf center;
    int halfSize = 0;
    QELGraphicAttributeSet attributes;
    // Root level first. The root holds one byte, and each later level holds as many bytes as the
    // level above has set bits.
    std::vector<LevelContent> levels;
};

// Level records made the way the library makes them, owned by the caller
// until a representation takes them over.
_QELVizVoxelLevel* MakeLevel(const LevelContent& content)
{
    // The reserved word is left at its initial value, which ExpectDecodesTo expects to come back
    // as 0.
    auto* level = new _QELVizVoxelLevel();
    level->_nbBytes = static_cast<std::uint32_t>(content.bytes.size());
    level->_bytes = new unsigned char[content.bytes.size()];
    level->_normals = new unsigned short[content.normals.size()];
    std::copy(content.bytes.begin(), content.bytes.end(), level->_bytes);
    std::copy(content.normals.begin(), content.normals.end(), level->_normals);
    return level;
}

// Takes ownership of the record: the list never frees its items, so a record it refuses is freed
// here or it would leak. The failure is recorded without ending the test.
void AppendLevel(QELVizPtrList<_QELVizVoxelLevel>& list, _QELVizVoxelLevel* level)
{
    if (list.Append(level) == 0)
    {
        QELVizVoxelLevelFree(level);
        ADD_FAILURE() << "the level list could not grow";
    }
}

// The caller must end the result with Destroy(). The local list goes away on return but leaves its
// records alone, so they live on in the representation that took them over.
QELVizVoxelRep* MakeRep(const RepContent& content)
{
    QELVizPtrList<_QELVizVoxelLevel> list;
    for (const LevelContent& level : content.levels)
    {
        AppendLevel(list, MakeLevel(level));
    }
    auto* rep = new (nullptr, nullptr, 0) QELVizVoxelRep(content.center, content.halfSize, list);
    rep->SetGraphicAttributeSet(content.attributes);
    return rep;
}

// Builds, streams and destroys a representation in one go. The returned vector is copied from the
// streamer, which is still alive after the representation has gone.
std::vector<unsigned char> Streamed(const RepContent& content, int mode = 0)
{
    QELVizVoxelRep* rep = MakeRep(content);
    QELStreamer streamer;
    rep->Stream(streamer, mode);
    rep->Destroy();
    EXPECT_FALSE(streamer.IsFailed());
    return std::vector<unsigned char>(streamer.GetBuffer(),
                                      streamer.GetBuffer() + streamer.GetLength());
}

// The example of docs/formats.md: root byte 0x42 (octants 1 and 6), then one
// byte per occupied octant; colour 5 on the default attribute set.
RepContent ExampleRep()
{
    RepContent content;
    // All three coordinates are exact in binary floating point, so the golden bytes depend on no
    // rounding.
    content.center = QELMathPointf(1.5f, -2.0f, 0.25f);
    content.halfSize = 4;
    content.attributes.SetColor(5);
    // 0x42 has bits 1 and 6 set, hence two bytes in level 1. Those bytes have set bits too, but no
    // level follows: the last level may mark octants without describing them.
    content.levels = {
        {{0x42}, {QELVizCompressNormal(1.0f, 0.0f, 0.0f)}},
        {{0x01, 0x80},
         {QELVizCompressNormal(0.0f, 1.0f, 0.0f), QELVizCompressNormal(0.0f, 0.0f, -1.0f)}}};
    return content;
}

// The header and level count fill 40 bytes. A level of n nodes then takes 8 + 3n bytes: 11 for the
// root and 14 for level 1, which gives 65. The damage table further down patches this text by
// offset, so a change of layout must be carried over there.
const char* const kExampleHex = "51 56 58 52 01 00 00 00 00 00 00 00 00 00 c0 3f"
                                " 00 00 00 c0 00 00 80 3e 04 00 00 00 05 04 04 fd"
                                " ff 00 00 00 02 00 00 00 01 00 00 00 00 00 00 00"
                                " 42 7f 00 02 00 00 00 00 00 00 00 01 80 00 7f 7f"
                                " 7f";

// Counts the occupied octants of a level, which is the number of bytes the next level must hold:
// {0x42} gives 2, {0x01, 0x80} gives 2.
int SetBits(const std::vector<unsigned char>& bytes)
{
    int count = 0;
    for (unsigned char b : bytes)
    {
        for (int k = 0; k < 8; ++k)
        {
            count += (b >> k) & 1;
        }
    }
    return count;
}

// A structurally valid tree of `depth` levels with random bytes and normals.
RepContent RandomRep(unsigned int seed, int depth)
{
    std::mt19937 random(seed);
    RepContent content;
    content.center = QELMathPointf(-100.25f, 3.0e5f, 0.0f);
    // Halving this depth times ends at 1, so the level count stays well inside the limit the
    // decoder derives from the half size.
    content.halfSize = 1 << depth;
    content.attributes = QELGraphicAttributeSet(random(), random());
    // The root level always has exactly one byte; after that, count carries the number of children
    // from one level to the next.
    std::size_t count = 1;
    for (int d = 0; d < depth && count > 0; ++d)
    {
        LevelContent level;
        for (std::size_t i = 0; i < count; ++i)
        {
            // Mostly sparse bytes, never all empty, so the tree keeps going.
            const auto first = random();
            // ANDing two draws leaves each bit set with a chance of 1 in 4, about two children per
            // node, so a level roughly doubles in size instead of growing eightfold.
            const auto byte = static_cast<unsigned char>(first & random());
            // Bit 0 of the first byte is forced on, so count never drops to 0 and the tree reaches
            // the full depth asked for.
            level.bytes.push_back(i == 0 ? static_cast<unsigned char>(byte | 1) : byte);
            level.normals.push_back(static_cast<unsigned short>(random()));
        }
        count = static_cast<std::size_t>(SetBits(level.bytes));
        content.levels.push_back(level);
    }
    return content;
}

// The ASSERT macros return only from this helper, so a caller carries on with its next case after
// a failure. The centre is compared exactly because the stream keeps the float bits.
void ExpectDecodesTo(const std::vector<unsigned char>& bytes, const RepContent& content, int mode)
{
    QELVizVoxelRepData data;
    std::string error;
    ASSERT_TRUE(QELVizDecodeVoxelRep(bytes.data(), bytes.size(), data, &error)) << error;
    EXPECT_EQ(data.mode, mode);
    for (int a = 0; a < 3; ++a)
    {
        EXPECT_EQ(data.center[a], content.center[a]) << "centre axis " << a;
    }
    EXPECT_EQ(data.halfSize, content.halfSize);
    EXPECT_EQ(data.attributes, content.attributes) << "the colour travels in the attribute words";
    // Must stop here on a mismatch, since the loop below indexes both vectors by the expected
    // count.
    ASSERT_EQ(data.levels.size(), content.levels.size());
    for (std::size_t i = 0; i < content.levels.size(); ++i)
    {
        SCOPED_TRACE("level " + std::to_string(i));
        EXPECT_EQ(data.levels[i].reserved, 0u);
        EXPECT_EQ(data.levels[i].bytes, content.levels[i].bytes);
        EXPECT_EQ(data.levels[i].normals, content.levels[i].normals);
    }
}

// ---- Writing and reading back ----------------------------------------------

TEST(QELVizVoxelRep, ExampleStreamsAsTheDocumentedBytes)
{
    // The expected text goes through FromHex and ToHex as well, so its spacing cannot cause a
    // difference and a mismatch prints as readable hex.
    EXPECT_EQ(ToHex(Streamed(ExampleRep())), ToHex(FromHex(kExampleHex)));
}

TEST(QELVizVoxelRep, RoundTripsThroughTheDecoder)
{
    // The cases cover the edges of the format: no level at all, a root whose byte is 0, and modes
    // other than 0, with -1 showing that the sign survives.
    const struct
    {
        const char* name;
        RepContent content;
        int mode;
    } cases[] = {
        {"example", ExampleRep(), 0},
        {"no levels", RepContent{}, 0},
        {"root with no octant", RepContent{{}, 1, {}, {{{0x00}, {0x1234}}}}, 3},
        {"random four levels", RandomRep(7, 4), -1},
        {"random seven levels", RandomRep(11, 7), 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ExpectDecodesTo(Streamed(c.content, c.mode), c.content, c.mode);
    }
}

TEST(QELVizVoxelRep, ExposesTheLevelsItTookOver)
{
    const RepContent content = ExampleRep();
    QELVizVoxelRep* rep = MakeRep(content);
    ASSERT_FALSE(rep->IsFailed());
    EXPECT_EQ(rep->GetHalfSize(), 4);
    EXPECT_EQ(rep->GetCenter().y, -2.0f);
    ASSERT_EQ(rep->GetNbLevels(), 2);
    EXPECT_EQ(rep->GetLevel(1)->_nbBytes, 2u);
    EXPECT_EQ(rep->GetLevel(1)->_bytes[1], 0x80);
    rep->Destroy(); // the sanitizer build reports any record or array left behind
}

// A record that cannot be written must be found before the first byte goes out, or the streamer
// would be left holding half a representation.
TEST(QELVizVoxelRep, UnusableRecordsFailTheStreamInsteadOfWriting)
{
    const struct
    {
        const char* name;
        _QELVizVoxelLevel* (*make)();
    } cases[] = {
        {"null record", []() -> _QELVizVoxelLevel* { return nullptr; }},
        {"record without arrays",
         []
         {
             auto* level = new _QELVizVoxelLevel();
             // Claims three nodes while no array is set, so a writer that trusted the count alone
             // would read through missing arrays.
             level->_nbBytes = 3;
             return level;
         }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        QELVizPtrList<_QELVizVoxelLevel> list;
        // A good level comes first, so a writer that checked records only as it reached them would
        // already have written the header and this level.
        AppendLevel(list, MakeLevel({{0x01}, {0}}));
        AppendLevel(list, c.make());
        QELVizVoxelRep* rep = new (nullptr, nullptr, 0) QELVizVoxelRep(QELMathPointf(), 1, list);
        EXPECT_TRUE(rep->IsFailed());
        QELStreamer streamer;
        // With one byte already in the streamer, the length of 1 checked below shows both that
        // nothing was added and that earlier output was kept.
        streamer.WriteUChar(9);
        rep->Stream(streamer, 0);
        EXPECT_TRUE(streamer.IsFailed()) << "an unusable representation must not look streamed";
        EXPECT_EQ(streamer.GetLength(), 1u);
        // Destroy() has to cope with the null or array-less record as well.
        rep->Destroy();
    }
}

// ---- Damaged input ---------------------------------------------------------

TEST(QELVizDecodeVoxelRep, RejectsEveryTruncatedPrefix)
{
    const std::vector<unsigned char> whole = Streamed(RandomRep(3, 4));
    // Starts at 0, so empty input is covered, and stops one byte short of the whole stream, the
    // only length that may be accepted.
    for (std::size_t size = 0; size < whole.size(); ++size)
    {
        SCOPED_TRACE("prefix of " + std::to_string(size) + " bytes");
        // A copy of exactly `size` bytes, so the sanitizer sees any overread.
        const std::vector<unsigned char> prefix(whole.begin(),
                                                whole.begin() + static_cast<long>(size));
        QELVizVoxelRepData data;
        std::string error;
        EXPECT_FALSE(QELVizDecodeVoxelRep(prefix.data(), prefix.size(), data, &error));
        EXPECT_FALSE(error.empty()) << "a rejection must say why";
    }
}

TEST(QELVizDecodeVoxelRep, RejectsDamagedBytesWithAMessageAndLeavesTheOutputAlone)
{
    // Offsets into the example: 36 level count, 40 level 0 byte count, 48 the
    // root byte, 51 level 1 byte count, 65 the end.
    const struct
    {
        const char* name;
        std::size_t offset;
        // Overwrites bytes from offset on. Fields are stored low byte first, so a single byte is
        // enough to change a small number: 02 at offset 4 turns version 1 into 2.
        const char* patchHex;
        // Matched as a substring, so a case may give only the telling part. In "one level too
        // many", three levels need at least 3 * 11 = 33 bytes but 25 remain. Both centre cases
        // name offset 12, where the centre starts, even when z at offset 20 is the damaged one.
        const char* expectedError;
    } cases[] = {
        {"wrong magic", 0, "51 56 58 53",
         "not a voxel representation stream: magic bytes 51 56 58 53"},
        {"container file magic", 0, "51 48 58 42", "not a voxel representation stream"},
        {"newer version", 4, "02", "unsupported voxel representation stream version 2"},
        {"huge level count", 36, "ff ff ff ff",
         "level count 4294967295 at offset 36 exceeds what the 25 remaining bytes can hold"},
        {"one level too many", 36, "03", "level count 3 at offset 36 exceeds"},
        {"one level too few", 36, "01", "unexpected bytes after the last level: 14 at offset 51"},
        {"root level of two bytes", 40, "02", "level 0 at offset 40 holds 2 bytes"},
        {"root level of no bytes", 40, "00", "level 0 at offset 40 holds 0 bytes"},
        {"more octants than children", 48, "43",
         "level 1 at offset 51 holds 2 bytes, but the level above has 3 occupied octants"},
        {"children of an empty level", 48, "00",
         "level 1 at offset 51 follows a level with no occupied octant"},
        {"huge byte count", 51, "ff ff ff 7f", "level 1 at offset 51 holds 2147483647 bytes"},
        {"trailing byte", 65, "00", "unexpected bytes after the last level: 1 at offset 65"},
        {"NaN centre", 12, "00 00 c0 7f", "at offset 12 is not finite"},
        {"infinite centre", 20, "00 00 80 ff", "at offset 12 is not finite"},
        {"negative half size", 24, "fc ff ff ff", "negative half size -4 at offset 24"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> bytes = FromHex(kExampleHex);
        const std::vector<unsigned char> patch = FromHex(c.patchHex);
        // Grows the stream only for the trailing byte case, where 65 + 1 gives 66; the other
        // patches lie inside the 65 bytes.
        bytes.resize(std::max(bytes.size(), c.offset + patch.size()));
        std::copy(patch.begin(), patch.end(), bytes.begin() + static_cast<long>(c.offset));

        QELVizVoxelRepData data;
        // Marker values that no case would produce, checked after the call to show that a rejected
        // stream wrote nothing to the output.
        data.halfSize = 99;
        data.levels.resize(1);
        std::string error;
        EXPECT_FALSE(QELVizDecodeVoxelRep(bytes.data(), bytes.size(), data, &error));
        EXPECT_NE(error.find(c.expectedError), std::string::npos) << error;
        EXPECT_EQ(data.halfSize, 99) << "a rejected stream must not touch the output";
        EXPECT_EQ(data.levels.size(), 1u);
    }
}

// Streams decoded data back through a representation, reserved words included.
std::vector<unsigned char> Restreamed(const QELVizVoxelRepData& data)
{
    QELVizPtrList<_QELVizVoxelLevel> list;
    for (const QELVizVoxelRepData::Level& level : data.levels)
    {
        _QELVizVoxelLevel* record = MakeLevel({level.bytes, level.normals});
        // Damage can land in the reserved word of a stream that is still accepted. Without this
        // copy the rewritten stream would hold 0 there and differ from the input.
        record->_reserved = static_cast<std::int32_t>(level.reserved);
        AppendLevel(list, record);
    }
    auto* rep = new (nullptr, nullptr, 0) QELVizVoxelRep(data.center, data.halfSize, list);
    rep->SetGraphicAttributeSet(data.attributes);
    QELStreamer streamer;
    rep->Stream(streamer, data.mode);
    rep->Destroy();
    return std::vector<unsigned char>(streamer.GetBuffer(),
                                      streamer.GetBuffer() + streamer.GetLength());
}

TEST(QELVizDecodeVoxelRep, AcceptsOnlyWhatTheWriterWouldWrite)
{
    // Seeded random damage: whatever the decoder accepts must stream back to
    // the same bytes, and whatever it rejects must come with a message.
    const std::vector<unsigned char> whole = Streamed(RandomRep(5, 3));
    // The fixed seed makes a failing trial number repeatable.
    std::mt19937 random(99u);
    int accepted = 0;
    for (int trial = 0; trial < 3000; ++trial)
    {
        const std::vector<unsigned char> bytes = RandomlyDamaged(whole, random);
        QELVizVoxelRepData data;
        std::string error;
        if (QELVizDecodeVoxelRep(bytes.data(), bytes.size(), data, &error))
        {
            ++accepted;
            // Comparing whole streams also catches damage the decoder accepts but drops, because a
            // byte it ignored would not come back.
            ASSERT_EQ(ToHex(Restreamed(data)), ToHex(bytes)) << "trial " << trial;
        }
        else
        {
            ASSERT_FALSE(error.empty()) << "trial " << trial;
        }
    }
    EXPECT_GT(accepted, 0) << "damage to free fields (centre, normals) should still decode";
}

// A chain of `levels` single-child levels under a cube of `halfSize`.
std::vector<unsigned char> ChainStream(int halfSize, unsigned int levels)
{
    RepContent content;
    content.halfSize = halfSize;
    // 0x01 has one occupied octant, so every level needs exactly one byte and the tree is valid at
    // any depth. At 11 bytes a level, 300 levels take only 3340 bytes and pass the check against
    // the remaining bytes, leaving the half size as the only limit.
    content.levels.assign(levels, LevelContent{{0x01}, {0x007f}});
    return Streamed(content);
}

TEST(QELVizDecodeVoxelRep, LevelCountIsBoundedByWhatTheHalfSizeCanBeHalvedInto)
{
    // A float cube of half size below 1 halves to nothing within about 150
    // levels; one of the largest half size within about 280.
    const struct
    {
        const char* name;
        int halfSize;
        // Taken literally, INT_MAX is about 2^31 and would halve to zero after 181 steps (down to
        // 2^-149, then 0). Accepting 200 levels therefore requires INT_MAX to be read as "this
        // large or larger", up to the float range.
        unsigned int levels;
        bool accepted;
    } cases[] = {
        {"200 levels under half size 0", 0, 200, false},
        {"200 levels under a saturated half size", INT_MAX, 200, true},
        {"300 levels under a saturated half size", INT_MAX, 300, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::vector<unsigned char> bytes = ChainStream(c.halfSize, c.levels);
        QELVizVoxelRepData data;
        std::string error;
        EXPECT_EQ(QELVizDecodeVoxelRep(bytes.data(), bytes.size(), data, &error), c.accepted);
        if (!c.accepted)
        {
            EXPECT_NE(error.find("at offset 36 is more than a cube of half size"),
                      std::string::npos)
                << error;
        }
    }
}

TEST(QELVizDecodeVoxelRep, RejectsMissingInput)
{
    QELVizVoxelRepData data;
    std::string error;
    // The length is judged before the pointer: null with length 0 counts as a truncated stream,
    // while null with a claimed length of 40 is reported as missing input.
    EXPECT_FALSE(QELVizDecodeVoxelRep(nullptr, 0, data, &error));
    EXPECT_NE(error.find("truncated"), std::string::npos) << error;
    EXPECT_FALSE(QELVizDecodeVoxelRep(nullptr, 40, data, &error));
    EXPECT_EQ(error, "no input bytes");
    EXPECT_FALSE(QELVizDecodeVoxelRep(nullptr, 40, data, nullptr)) << "error is optional";
}
// Every allocation of a decode failing in turn, the throwing ones of its containers
// included: the answer is the whole result, or "out of memory" with the output untouched,
// and either way nothing is left allocated.
TEST(QELVizDecodeVoxelRep, RunningOutOfMemoryIsReportedAsSuchAndLeaksNothing)
{
    // Without working injection no failure would ever fire, the loop would end on its first pass
    // and the final check on sawFailure would fail.
    if (!AllocationFailuresReachThePlatform())
    {
        GTEST_SKIP() << "allocation failures cannot be injected into the platform library here";
    }
    const RepContent content = RandomRep(11u, 5);
    const std::vector<unsigned char> bytes = Streamed(content);
    bool sawFailure = false;
    // Lets n allocations through and fails the next one, so each pass hits a later allocation. If
    // a decode makes 12, passes 0 to 11 fire and pass 12 runs undisturbed and ends the loop.
    for (long n = 0;; ++n)
    {
        SCOPED_TRACE(::testing::Message() << "failing allocation " << n);
        AllocationFailurePlan plan;
        plan.letThrough = n;
        plan.throwingFormsToo = true;
        std::string error;
        // Reserved before the plan is armed and before the live count is taken, so storing the
        // short message needs no allocation of its own and the buffer is part of the baseline.
        error.reserve(64);
        const long liveBefore = LiveAllocations();
        bool decoded = false;
        bool fired = false;
        bool untouched = false;
        {
            // This block destroys data before the live count is compared; otherwise the levels of
            // a successful decode would look like a leak.
            QELVizVoxelRepData data;
            data.mode = 77;
            {
                // Armed around the decode alone, so the allocations of the test macros are not
                // made to fail. Fired() has to be read before this scope closes.
                const ScopedAllocationFailure armed(plan);
                decoded = QELVizDecodeVoxelRep(bytes.data(), bytes.size(), data, &error);
                fired = armed.Fired();
            }
            untouched = data.mode == 77 && data.levels.empty();
            // Can hold even when a failure fired, if the decoder got by without that allocation;
            // the result must then still be complete.
            if (decoded)
            {
                EXPECT_EQ(data.levels.size(), content.levels.size());
            }
        }
        EXPECT_EQ(LiveAllocations(), liveBefore) << "the decode freed all it took";
        // Nothing failed, so every allocation of the decode has had its turn and this undisturbed
        // run has to succeed.
        if (!fired)
        {
            EXPECT_TRUE(decoded);
            break;
        }
        if (!decoded)
        {
            sawFailure = true;
            EXPECT_EQ(error, kQELVizDecodeOutOfMemory) << "not a damaged stream";
            EXPECT_TRUE(untouched);
        }
        // Ends the test should the plan go on firing for ever.
        ASSERT_LT(n, 10000);
    }
    // Guards against a loop that passes without a single failed decode.
    EXPECT_TRUE(sawFailure);
}
} // namespace
