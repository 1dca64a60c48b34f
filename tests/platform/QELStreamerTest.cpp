// Tests of the byte streams: the writer's widths and byte order as golden
// bytes, the in-place overwrite and its range check, the failure flag, and
// the checked reader's sticky error messages.
#include "QELStreamer.h"
#include "PlatformTestBytes.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>

namespace
{
// Writes values through the streamer and compares the bytes it holds with hex text, then reads
// such bytes back through the checked reader. Written copies the bytes out, so a snapshot taken
// before a call can be compared with the stream after it. Both classes remember a failure: the
// streamer refuses appends until Reset, and the reader refuses reads and keeps its first message.
// The table tests give each row a fresh streamer, so one row's failure cannot carry over to the
// next.
std::vector<unsigned char> Written(const QELStreamer& streamer)
{
    return std::vector<unsigned char>(streamer.GetBuffer(),
                                      streamer.GetBuffer() + streamer.GetLength());
}

// ---- Writing ---------------------------------------------------------------

struct WriteCase
{
    const char* name;
    std::function<void(QELStreamer&)> write;
    const char* expectedHex;
};

TEST(QELStreamer, WritesFixedWidthLittleEndian)
{
    // The second argument of WriteInt is a repeat count, and zero or less writes nothing without
    // counting as a failure. For byte order, -2 is 0xFFFFFFFE, so fe comes first, and -2.5f is
    // 0xC0200000, so c0 comes last.
    const WriteCase cases[] = {
        {"uchar", [](QELStreamer& s) { s.WriteUChar(0xAB); }, "ab"},
        {"uint", [](QELStreamer& s) { s.WriteUInt(0x01020304u); }, "04 03 02 01"},
        {"uint max", [](QELStreamer& s) { s.WriteUInt(0xFFFFFFFFu); }, "ff ff ff ff"},
        {"negative int", [](QELStreamer& s) { s.WriteInt(-2, 1); }, "fe ff ff ff"},
        {"int repeated", [](QELStreamer& s) { s.WriteInt(0x0A0B, 3); },
         "0b 0a 00 00 0b 0a 00 00 0b 0a 00 00"},
        {"int count zero", [](QELStreamer& s) { s.WriteInt(5, 0); }, ""},
        {"int count negative", [](QELStreamer& s) { s.WriteInt(5, -4); }, ""},
        {"float one", [](QELStreamer& s) { s.WriteFloat(1.0f); }, "00 00 80 3f"},
        {"float negative zero", [](QELStreamer& s) { s.WriteFloat(-0.0f); }, "00 00 00 80"},
        {"float -2.5", [](QELStreamer& s) { s.WriteFloat(-2.5f); }, "00 00 20 c0"},
        {"bytes", [](QELStreamer& s) { s.WriteBytes("\x01\x00\xff", 3); }, "01 00 ff"},
        {"no bytes from null", [](QELStreamer& s) { s.WriteBytes(nullptr, 0); }, ""},
        {"mixed in order",
         [](QELStreamer& s)
         {
             // The int follows the single byte without padding, so the three writes take 1 + 4 + 1
             // = 6 bytes.
             s.WriteUChar(1);
             s.WriteUInt(2);
             s.WriteUChar(3);
         },
         "01 02 00 00 00 03"},
    };
    for (const WriteCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        QELStreamer streamer;
        c.write(streamer);
        // The expected text is turned into bytes and back, so both sides of the comparison have
        // the spacing ToHex gives.
        const std::vector<unsigned char> expected = FromHex(c.expectedHex);
        EXPECT_EQ(ToHex(Written(streamer)), ToHex(expected));
        EXPECT_EQ(streamer.GetLength(), expected.size()) << "length is the next write position";
        EXPECT_FALSE(streamer.IsFailed());
    }
}

TEST(QELStreamer, KeepsEveryByteAcrossManyGrowths)
{
    QELStreamer streamer;
    const unsigned int count = 100000;
    for (unsigned int i = 0; i < count; ++i)
    {
        // Multiplying by an odd constant modulo 2^32 gives a different value for each index, so
        // bytes that end up in the wrong place cannot match by chance. The product wraps, which is
        // well defined for unsigned int.
        streamer.WriteUInt(i * 2654435761u);
    }
    ASSERT_FALSE(streamer.IsFailed());
    ASSERT_EQ(streamer.GetLength(), 4 * count);
    QELStreamReader reader(streamer.GetBuffer(), streamer.GetLength());
    for (unsigned int i = 0; i < count; ++i)
    {
        unsigned int value = 0;
        // A fatal check ends the test at the first bad value instead of reporting up to 100000 of
        // them.
        ASSERT_TRUE(reader.ReadUInt(value, "value"));
        ASSERT_EQ(value, i * 2654435761u) << "value " << i << " changed when the buffer grew";
    }
}

TEST(QELStreamer, FreeStandingStreamerHasNoContainer)
{
    const QELStreamer streamer;
    EXPECT_EQ(streamer.GetContainer(), nullptr);
    EXPECT_EQ(streamer.GetLength(), 0u);
    EXPECT_NE(streamer.GetBuffer(), nullptr) << "an empty stream must still be safe to copy from";
}

// ---- Overwriting in place --------------------------------------------------

TEST(QELStreamer, WriteIntAtOverwritesExactlyFourBytesInRange)
{
    // The stream holds the bytes 1 to 10, so a change outside the four target bytes would show.
    // Position 6 is the last that fits, as 6 + 4 = 10.
    const struct
    {
        const char* name;
        int position;
        const char* expectedHex;
    } cases[] = {
        {"at the start", 0, "78 56 34 12 05 06 07 08 09 0a"},
        {"unaligned", 3, "01 02 03 78 56 34 12 08 09 0a"},
        {"last four bytes", 6, "01 02 03 04 05 06 78 56 34 12"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        QELStreamer streamer;
        streamer.WriteBytes("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a", 10);
        streamer.WriteIntAt(0x12345678, c.position);
        EXPECT_EQ(ToHex(Written(streamer)), c.expectedHex);
        EXPECT_EQ(streamer.GetLength(), 10u) << "an overwrite must not move the write position";
        EXPECT_FALSE(streamer.IsFailed());
    }
}

TEST(QELStreamer, WriteIntAtRefusesPositionsOutsideWhatWasWritten)
{
    // All four bytes must lie within what was written: in 10 bytes, position 7 would need an
    // eleventh. INT_MAX + 4 does not fit in an int, so that row catches a range check that adds in
    // that type.
    const struct
    {
        const char* name;
        int written;
        int position;
    } cases[] = {
        {"negative", 10, -1},          {"straddles the end", 10, 7},   {"at the end", 10, 10},
        {"far beyond", 10, INT_MAX},   {"most negative", 10, INT_MIN}, {"empty stream", 0, 0},
        {"shorter than an int", 3, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        QELStreamer streamer;
        // Whole ints and then the remainder make up the wanted length: 10 gives two zero ints and
        // two 0x11 bytes, 3 gives only three 0x11 bytes, and 0 writes nothing.
        streamer.WriteInt(0, c.written / 4);
        streamer.WriteBytes("\x11\x11\x11", static_cast<std::size_t>(c.written % 4));
        const std::vector<unsigned char> before = Written(streamer);
        // The value -1 is four ff bytes, which differ from both the 00 and the 11 filling, so even
        // one stray byte is noticed.
        streamer.WriteIntAt(-1, c.position);
        EXPECT_EQ(ToHex(Written(streamer)), ToHex(before)) << "a refused overwrite wrote bytes";
        EXPECT_TRUE(streamer.IsFailed()) << "a refused overwrite must be remembered";
    }
}

// ---- Failure ---------------------------------------------------------------

TEST(QELStreamer, FailureStopsLaterAppendsAndResetClearsIt)
{
    QELStreamer streamer;
    streamer.WriteUInt(7);
    // Position 4 is the end of the four bytes written, so this overwrite is refused and sets the
    // failure flag without any memory having to run out.
    streamer.WriteIntAt(1, 4);
    ASSERT_TRUE(streamer.IsFailed());

    streamer.WriteUChar(9);
    streamer.WriteInt(9, 2);
    streamer.WriteFloat(9.0f);
    EXPECT_EQ(ToHex(Written(streamer)), "07 00 00 00")
        << "after a failure the bytes held must stay a clean prefix";

    // Reset drops the bytes along with the flag, so the next write lands at offset 0.
    streamer.Reset();
    EXPECT_FALSE(streamer.IsFailed());
    EXPECT_EQ(streamer.GetLength(), 0u);
    streamer.WriteUChar(5);
    EXPECT_EQ(ToHex(Written(streamer)), "05");
}

TEST(QELStreamer, RefusesToGrowPastFourGibibytesWithoutWriting)
{
    // INT_MAX ints need 2147483647 * 4 = 8589934588 bytes. UINT_MAX bytes on top of the one
    // already held make 4294967296, exactly 4 GiB. That row's source is a tiny literal, so the
    // refusal has to come before anything is copied from it.
    const struct
    {
        const char* name;
        std::function<void(QELStreamer&)> write;
    } cases[] = {
        {"int run of 8 GiB", [](QELStreamer& s) { s.WriteInt(1, INT_MAX); }},
        {"bytes beyond the limit",
         [](QELStreamer& s) { s.WriteBytes("x", static_cast<std::size_t>(UINT_MAX)); }},
        {"bytes from null", [](QELStreamer& s) { s.WriteBytes(nullptr, 4); }},
        {"marked by a writer", [](QELStreamer& s) { s.MarkFailed(); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        QELStreamer streamer;
        streamer.WriteUChar(0x5A);
        c.write(streamer);
        EXPECT_TRUE(streamer.IsFailed());
        EXPECT_EQ(ToHex(Written(streamer)), "5a") << "a failed append must leave no partial write";
    }
}

// ---- Reading ---------------------------------------------------------------

TEST(QELStreamReader, ReadsBackWhatTheStreamerWrote)
{
    QELStreamer streamer;
    // 200 is above 127, so a byte wrongly widened as signed would come back negative.
    streamer.WriteUChar(200);
    streamer.WriteUInt(0xDEADBEEFu);
    streamer.WriteInt(-123456, 1);
    // This is -5/32, which a float holds exactly, so the plain equality below is valid.
    streamer.WriteFloat(-0.15625f);
    streamer.WriteBytes("abc", 3);

    QELStreamReader reader(streamer.GetBuffer(), streamer.GetLength());
    unsigned char c = 0;
    unsigned int u = 0;
    int i = 0;
    float f = 0.0f;
    char text[3] = {};
    const unsigned char* borrowed = nullptr;
    ASSERT_TRUE(reader.ReadUChar(c, "uchar"));
    ASSERT_TRUE(reader.ReadUInt(u, "uint"));
    ASSERT_TRUE(reader.ReadInt(i, "int"));
    ASSERT_TRUE(reader.ReadFloat(f, "float"));
    ASSERT_TRUE(reader.ReadBytes(text, 2, "text"));
    // Two of the three text bytes were copied above, which leaves one. Borrow answers with a
    // pointer to it instead of filling a buffer of the caller's.
    ASSERT_TRUE(reader.Borrow(borrowed, 1, "last byte"));
    EXPECT_EQ(c, 200);
    EXPECT_EQ(u, 0xDEADBEEFu);
    EXPECT_EQ(i, -123456);
    EXPECT_EQ(f, -0.15625f);
    EXPECT_EQ(std::string(text, 2), "ab");
    EXPECT_EQ(*borrowed, 'c');
    EXPECT_EQ(reader.Remaining(), 0u);
    EXPECT_TRUE(reader.Borrow(borrowed, 0, "nothing")) << "an empty read at the end is valid";
    EXPECT_FALSE(reader.Failed());
}

TEST(QELStreamReader, TruncatedReadFailsWithStickyMessage)
{
    // Six bytes hold one whole int and two bytes more, so the first read moves the offset to 4 and
    // the second finds only 2 of the 4 bytes it needs.
    const unsigned char data[] = {1, 2, 3, 4, 5, 6};
    QELStreamReader reader(data, sizeof data);
    unsigned int first = 0;
    ASSERT_TRUE(reader.ReadUInt(first, "header"));

    // Starts at a value that is neither 0 nor in the data, so the check below can tell that the
    // failed read cleared it.
    unsigned int count = 77;
    EXPECT_FALSE(reader.ReadUInt(count, "level count"));
    EXPECT_EQ(count, 0u) << "a failed read must not leave a stale value";
    EXPECT_STREQ(reader.Error(), "truncated: expected 4 bytes for level count at offset 4");
    EXPECT_EQ(reader.Offset(), 4u) << "a failed read must not advance";

    unsigned char fits = 0;
    // Two bytes are still left, so this refusal comes from the earlier failure and not from the
    // length.
    EXPECT_FALSE(reader.ReadUChar(fits, "later byte")) << "a failed reader must stay failed";
    EXPECT_FALSE(reader.Fail("a later complaint"));
    EXPECT_STREQ(reader.Error(), "truncated: expected 4 bytes for level count at offset 4")
        << "the first failure's message must stick";
}

TEST(QELStreamReader, CallerFailureIsReportedAndSticks)
{
    const unsigned char data[] = {1};
    QELStreamReader reader(data, sizeof data);
    // Fail answers false, so a reading function can report a problem and return in one statement.
    EXPECT_FALSE(reader.Fail("level 2 is inconsistent"));
    EXPECT_TRUE(reader.Failed());
    EXPECT_STREQ(reader.Error(), "level 2 is inconsistent");
    unsigned char value = 0;
    EXPECT_FALSE(reader.ReadUChar(value, "byte"));
    EXPECT_STREQ(reader.Error(), "level 2 is inconsistent");
}

TEST(QELStreamReader, NullDataWithLengthFailsInsteadOfReading)
{
    // The stated length would allow a 4-byte read, so a check of the length alone would go on to
    // read through the null pointer.
    QELStreamReader reader(nullptr, 8);
    unsigned int value = 1;
    EXPECT_FALSE(reader.ReadUInt(value, "magic"));
    EXPECT_TRUE(reader.Failed());
}
} // namespace
