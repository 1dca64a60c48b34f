// Tests of the container tree and its "container file": naming rules and the
// depth limit, round trips through memory and through a file, the golden bytes
// of the documented examples (the checked version written today and the
// unchecked version 1 still read), every truncated prefix, a table of damaged
// files rejected with a message, seeded random damage, and saves that fail
// without leaving files.
#include "QELHXBContainer.h"
#include "PlatformTestBytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>

namespace
{
namespace fs = std::filesystem;

using ContainerPtr = std::unique_ptr<QELHXBContainer>;

// The example of docs/formats.md: root "Box" holding the u32 2, children
// "Level0" with one byte and "Level1" with two, as written today (version 2,
// ending in its checksum) and as version 1 wrote it.
const char* const kExampleHex = "51 48 58 42 02 00 00 00 03 00 00 00 42 6f 78 04"
                                " 00 00 00 02 00 00 00 02 00 00 00 06 00 00 00 4c"
                                " 65 76 65 6c 30 01 00 00 00 42 00 00 00 00 06 00"
                                " 00 00 4c 65 76 65 6c 31 02 00 00 00 01 80 00 00"
                                " 00 00 54 06 83 b9";
// Layout by offset: magic 0, version 4, then the root record with name length 8, name 12, data
// length 15, data 19 and child count 23. The child records repeat that order from 27 and from 46.
// Integers are little-endian, so 03 00 00 00 is 3. The version 2 bytes differ at offset 4 and in
// the four checksum bytes added at offset 66.
const char* const kVersion1ExampleHex = "51 48 58 42 01 00 00 00 03 00 00 00 42 6f 78 04"
                                        " 00 00 00 02 00 00 00 02 00 00 00 06 00 00 00 4c"
                                        " 65 76 65 6c 30 01 00 00 00 42 00 00 00 00 06 00"
                                        " 00 00 4c 65 76 65 6c 31 02 00 00 00 01 80 00 00"
                                        " 00 00";

// Version 1 bytes turned into the version 2 file of the same records: the
// version word, then the CRC-32 of everything (a bitwise reference, not the
// platform's zlib call).
std::vector<unsigned char> WithChecksum(std::vector<unsigned char> bytes)
{
    // Input cut inside the header has no whole version word to patch, yet it still gets a
    // checksum.
    if (bytes.size() >= 8)
    {
        // The low byte of the version word has to change before the CRC loop, because the checksum
        // covers the header as well.
        bytes[4] = 2;
    }
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const unsigned char byte : bytes)
    {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
        {
            // The subtraction gives a mask of all ones when the low bit of crc is set and zero
            // otherwise, so the reflected polynomial is mixed in without a branch.
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    crc ^= 0xFFFFFFFFu;
    for (int i = 0; i < 4; ++i)
    {
        // Low byte first: 0xB9830654 is appended as 54 06 83 b9, the tail of kExampleHex.
        bytes.push_back(static_cast<unsigned char>(crc >> (8 * i)));
    }
    return bytes;
}

// The caller owns the root alone. Pointers returned by CreateChildContainer are borrowed from the
// tree and are not freed here.
ContainerPtr ExampleTree()
{
    ContainerPtr root(new QELHXBContainer("Box"));
    root->GetStreamer()->WriteUInt(2);
    root->CreateChildContainer("Level0")->GetStreamer()->WriteUChar(0x42);
    QELHXBContainer* level1 = root->CreateChildContainer("Level1");
    level1->GetStreamer()->WriteBytes("\x01\x80", 2);
    return root;
}

// A tree that exercises what the example does not: an empty root name, zero
// bytes inside data, empty data, grandchildren and a 255-byte name.
ContainerPtr VariedTree()
{
    ContainerPtr root(new QELHXBContainer());
    // The length is passed explicitly because the data starts with a zero byte, where a C string
    // would end.
    root->GetStreamer()->WriteBytes("\x00\x00\x7f\x00", 4);
    QELHXBContainer* a = root->CreateChildContainer("a");
    QELHXBContainer* b = root->CreateChildContainer(std::string(255, 'b').c_str());
    b->GetStreamer()->WriteFloat(3.5f);
    a->CreateChildContainer("a.1")->GetStreamer()->WriteInt(-1, 300);
    // This name holds bytes above 0x7f, so names must survive as raw bytes. The escape \xa9 ends
    // before the 't' because 't' is not a hex digit.
    a->CreateChildContainer("a.2")->CreateChildContainer("\xc3\xa9t\xc3\xa9");
    root->CreateChildContainer("empty");
    return root;
}

// The root counts as depth 0, so a chain of depth 2 has three containers. If a child is refused,
// the loop stops and the shorter chain is returned; callers that need the full length must check
// it.
ContainerPtr ChainTree(int depth)
{
    ContainerPtr root(new QELHXBContainer("chain"));
    QELHXBContainer* node = root.get();
    for (int d = 1; d <= depth && node != nullptr; ++d)
    {
        node = node->CreateChildContainer("c");
    }
    return root;
}

std::vector<unsigned char> Bytes(const QELHXBContainer& node)
{
    const QELStreamer& s = *node.GetStreamer();
    return std::vector<unsigned char>(s.GetBuffer(), s.GetBuffer() + s.GetLength());
}

// Recurses in step over both trees. The nested traces add up, so a failure deep down is reported
// with the path of the containers above it.
void ExpectSameTree(const QELHXBContainer& expected, const QELHXBContainer& actual,
                    const std::string& path)
{
    SCOPED_TRACE("container " + path);
    EXPECT_STREQ(actual.GetName(), expected.GetName());
    EXPECT_EQ(ToHex(Bytes(actual)), ToHex(Bytes(expected)));
    // This must be an ASSERT: with fewer children in the actual tree, GetChild would return null
    // below and the loop would dereference it. The ASSERT leaves this call only, so siblings
    // higher up are still compared.
    ASSERT_EQ(actual.GetNbChildren(), expected.GetNbChildren());
    for (int i = 0; i < expected.GetNbChildren(); ++i)
    {
        EXPECT_EQ(actual.GetChild(i)->GetDepth(), actual.GetDepth() + 1);
        // The link from streamer back to container is not part of the saved bytes, so the reader
        // has to rebuild it for each child.
        EXPECT_EQ(actual.GetChild(i)->GetStreamer()->GetContainer(), actual.GetChild(i));
        ExpectSameTree(*expected.GetChild(i), *actual.GetChild(i),
                       path + "/" + expected.GetChild(i)->GetName());
    }
}

std::vector<unsigned char> Serialized(const QELHXBContainer& root)
{
    std::vector<unsigned char> bytes;
    std::string error;
    // ASSERT macros need a function returning void, so a failure is recorded here and the caller
    // carries on with whatever bytes were produced.
    EXPECT_TRUE(root.Serialize(bytes, &error)) << error;
    return bytes;
}

// Takes ownership of the tree that Parse returns, so a tree accepted by mistake in a rejection
// test is still freed.
ContainerPtr Parsed(const std::vector<unsigned char>& bytes, std::string& error)
{
    return ContainerPtr(QELHXBContainer::Parse(bytes.data(), bytes.size(), &error));
}

// ---- The tree in memory ----------------------------------------------------

TEST(QELHXBContainer, CreateChildContainerRefusesBadNames)
{
    // These strings must outlive the case table, which keeps pointers into them.
    const std::string longest(QELHXBContainer::kMaxNameLength, 'n');
    const std::string tooLong(QELHXBContainer::kMaxNameLength + 1, 'n');
    const struct
    {
        const char* name;
        const char* childName;
        bool accepted;
    } cases[] = {
        {"null", nullptr, false},
        {"empty", "", false},
        {"one past the limit", tooLong.c_str(), false},
        {"taken by a sibling", "taken", false},
        {"longest allowed", longest.c_str(), true},
        {"differs only in case", "Taken", true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new root for each case keeps the sibling list known: "taken" alone before the attempt,
        // hence a count of 2 after an accepted name and 1 after a refused one.
        QELHXBContainer root("root");
        ASSERT_NE(root.CreateChildContainer("taken"), nullptr);
        QELHXBContainer* child = root.CreateChildContainer(c.childName);
        EXPECT_EQ(child != nullptr, c.accepted);
        EXPECT_EQ(root.GetNbChildren(), c.accepted ? 2 : 1) << "a refused child must not be kept";
        if (child != nullptr)
        {
            EXPECT_STREQ(child->GetName(), c.childName);
            // For "Taken" this also shows that lookup respects case, since a looser search would
            // stop at the earlier "taken".
            EXPECT_EQ(root.FindChild(c.childName), child);
        }
    }
}

TEST(QELHXBContainer, KeepsChildrenInCreationOrderWithTheirOwnStreamers)
{
    QELHXBContainer root("root");
    EXPECT_EQ(root.GetStreamer()->GetContainer(), &root);
    // The names are in neither alphabetical nor numeric order, so sorting children by either rule
    // would break the comparison below.
    const char* const names[] = {"zeta", "alpha", "Level10", "Level2"};
    for (const char* name : names)
    {
        QELHXBContainer* child = root.CreateChildContainer(name);
        ASSERT_NE(child, nullptr) << name;
        EXPECT_EQ(child->GetStreamer()->GetContainer(), child)
            << "a child's streamer must report the child, not its parent";
    }
    ASSERT_EQ(root.GetNbChildren(), 4);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_STREQ(root.GetChild(i)->GetName(), names[i]);
    }
    // Both ends just outside the range 0 to 3 must give null; the depth and comparison loops in
    // these tests rely on counts, but callers may probe past the end.
    EXPECT_EQ(root.GetChild(-1), nullptr);
    EXPECT_EQ(root.GetChild(4), nullptr);
    EXPECT_EQ(root.FindChild("missing"), nullptr);
    EXPECT_EQ(root.FindChild(nullptr), nullptr);
}

TEST(QELHXBContainer, RootNameIsCutToTheLimitAndNullReadsAsEmpty)
{
    // A root name is cut rather than refused as a child's would be: 265 characters go in and the
    // first 255 remain.
    const std::string tooLong(QELHXBContainer::kMaxNameLength + 10, 'r');
    const QELHXBContainer longRoot(tooLong.c_str());
    EXPECT_EQ(std::string(longRoot.GetName()), tooLong.substr(0, QELHXBContainer::kMaxNameLength));
    const QELHXBContainer nullRoot(nullptr);
    EXPECT_STREQ(nullRoot.GetName(), "");
}

TEST(QELHXBContainer, RefusesChildrenBelowTheMaximumDepth)
{
    const ContainerPtr root = ChainTree(QELHXBContainer::kMaxDepth);
    QELHXBContainer* deepest = root.get();
    // Walks down to the real last container instead of trusting the requested depth, so a chain
    // that ended early fails the depth check.
    while (deepest->GetNbChildren() > 0)
    {
        deepest = deepest->GetChild(0);
    }
    EXPECT_EQ(deepest->GetDepth(), QELHXBContainer::kMaxDepth);
    EXPECT_EQ(deepest->CreateChildContainer("one too deep"), nullptr);
}

// ---- Round trips -----------------------------------------------------------

TEST(QELHXBContainerFile, RoundTripsThroughMemory)
{
    const struct
    {
        const char* name;
        // The lambdas below capture nothing, which is what lets them convert to this plain
        // function pointer.
        ContainerPtr (*build)();
    } cases[] = {
        {"example", ExampleTree},
        {"varied", VariedTree},
        {"lone root", [] { return ContainerPtr(new QELHXBContainer("alone")); }},
        {"deepest chain", [] { return ChainTree(QELHXBContainer::kMaxDepth); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const ContainerPtr original = c.build();
        std::string error;
        // The serialized bytes are a temporary that is gone after this statement, so the
        // comparison below also requires the loaded tree to hold its own copies of names and data.
        const ContainerPtr loaded = Parsed(Serialized(*original), error);
        ASSERT_NE(loaded, nullptr) << error;
        ExpectSameTree(*original, *loaded, original->GetName());
    }
}

TEST(QELHXBContainerFile, ExampleHasTheDocumentedBytes)
{
    // Two independent checks meet here: the writer must produce the golden bytes, and the bitwise
    // CRC must turn the version 1 bytes into the same text. The later damage tests depend on that
    // second agreement.
    EXPECT_EQ(ToHex(Serialized(*ExampleTree())), ToHex(FromHex(kExampleHex)));
    EXPECT_EQ(ToHex(WithChecksum(FromHex(kVersion1ExampleHex))), kExampleHex)
        << "the reference checksum must agree with the documented one";
}

TEST(QELHXBContainerFile, ReadsVersion1FilesAsTheSameTree)
{
    std::string error;
    const ContainerPtr loaded = Parsed(FromHex(kVersion1ExampleHex), error);
    ASSERT_NE(loaded, nullptr) << error;
    ExpectSameTree(*ExampleTree(), *loaded, "Box");
    EXPECT_EQ(ToHex(Serialized(*loaded)), kExampleHex) << "a loaded file is saved as version 2";
}

TEST(QELHXBContainerFile, RefusesToSerialiseAFailedStream)
{
    const ContainerPtr root = ExampleTree();
    // The failed stream sits in the second child, so the writer has to look below the root and
    // name the container at fault.
    root->GetChild(1)->GetStreamer()->MarkFailed();
    std::vector<unsigned char> bytes;
    std::string error;
    EXPECT_FALSE(root->Serialize(bytes, &error));
    EXPECT_NE(error.find("'Level1' holds a failed stream"), std::string::npos) << error;
}

// ---- Damaged input ---------------------------------------------------------

TEST(QELHXBContainerFile, RejectsEveryTruncatedPrefix)
{
    // The varied tree gives cuts inside a long name, empty data and nested records, which the
    // small example lacks.
    const std::vector<unsigned char> whole = Serialized(*VariedTree());
    // Starts at the empty prefix and stops one byte short of the whole file, which would be valid.
    for (std::size_t size = 0; size < whole.size(); ++size)
    {
        SCOPED_TRACE("prefix of " + std::to_string(size) + " bytes");
        // A copy of exactly `size` bytes, so the sanitizer sees any overread.
        const std::vector<unsigned char> prefix(whole.begin(),
                                                whole.begin() + static_cast<long>(size));
        // Declared inside the loop so that a message from the previous prefix cannot satisfy the
        // check for this one.
        std::string error;
        const ContainerPtr loaded(QELHXBContainer::Parse(prefix.data(), prefix.size(), &error));
        EXPECT_EQ(loaded, nullptr);
        EXPECT_FALSE(error.empty()) << "a rejection must say why";
    }
}

// Bytes of the version 1 example patched at an offset (or extended) and what
// the reader must say about them; each case is also fed as version 2 with a
// matching checksum, so the structure checks hold behind the checksum too.
struct DamageCase
{
    const char* name;
    // A patch that reaches past the last byte makes the file longer; any other patch overwrites
    // bytes in place.
    std::size_t offset;
    const char* patchHex;
    // Matched as a substring, so a case may quote just the part of the message that tells it
    // apart.
    const char* expectedError;
};

// The expected numbers follow from the 66-byte layout. Root data begins at 19, leaving 66 - 19 =
// 47 bytes. The second child's data begins at 60, leaving 6, so a length of 7 is one too many.
// With a child count of 1 the tree ends after the first child at offset 46, leaving 66 - 46 = 20
// unexpected bytes.
TEST(QELHXBContainerFile, RejectsDamagedBytesWithAMessage)
{
    // Offsets into the example: 8 root name length, 15 root data length, 23
    // root child count, 27 first child's name length, 31 its name, 50 the
    // second child's name, 66 the end.
    const DamageCase cases[] = {
        {"name over the limit", 8, "00 01 00 00", "name length 256 at offset 8 exceeds"},
        {"huge name length", 8, "ff ff ff ff", "exceeds the limit of 255"},
        {"data longer than the file", 15, "ff ff ff 7f",
         "data length 2147483647 at offset 15 exceeds the 47 bytes that remain"},
        {"data one byte too long", 56, "07", "data length 7 at offset 56 exceeds the 6 bytes"},
        {"huge child count", 23, "ff ff ff ff", "child container count 4294967295 at offset 23"},
        {"empty child name", 27, "00 00 00 00", "empty child container name at offset 27"},
        {"zero byte in a name", 33, "00", "name at offset 31 holds a zero byte"},
        {"duplicate sibling names", 55, "30", "named 'Level0'"},
        {"child count too small", 23, "01", "unexpected bytes after the container tree: 20"},
        {"trailing byte", 66, "00", "unexpected bytes after the container tree: 1 at offset 66"},
    };
    for (const DamageCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> bytes = FromHex(kVersion1ExampleHex);
        const std::vector<unsigned char> patch = FromHex(c.patchHex);
        // The maximum keeps the file from shrinking. The trailing byte case needs 66 + 1 = 67
        // bytes and is the one that grows here.
        bytes.resize(std::max(bytes.size(), c.offset + patch.size()));
        std::copy(patch.begin(), patch.end(), bytes.begin() + static_cast<long>(c.offset));
        std::string error;
        EXPECT_EQ(Parsed(bytes, error), nullptr);
        EXPECT_NE(error.find(c.expectedError), std::string::npos) << "version 1: " << error;
        // The same messages are expected with the same numbers, so the four checksum bytes must
        // not count as remaining input: with them, the 47 above would read 51.
        EXPECT_EQ(Parsed(WithChecksum(bytes), error), nullptr);
        EXPECT_NE(error.find(c.expectedError), std::string::npos) << "version 2: " << error;
    }
}

// The magic and version patches also spoil the checksum, yet their own messages are expected, so
// the reader must judge the header before the checksum.
TEST(QELHXBContainerFile, RejectsABadHeaderOrChecksumWithAMessage)
{
    // The checksum is taken from the last four bytes of whatever arrives. Appending 00 to the
    // 70-byte file shifts that window to offset 67, where 06 83 b9 00 reads as 00b98306.
    const DamageCase cases[] = {
        {"wrong magic", 0, "51 48 58 43", "not a container file: magic bytes 51 48 58 43"},
        {"newer version", 4, "03",
         "unsupported container file version 3 (this reader knows 1 "
         "and 2)"},
        {"version zero", 4, "00", "unsupported container file version 0"},
        {"flipped data byte", 41, "43",
         "container file checksum b9830654 at offset 66 does not match its bytes"},
        {"flipped checksum byte", 69, "b8", "checksum b8830654 at offset 66 does not match"},
        {"appended byte", 70, "00", "checksum 00b98306 at offset 67 does not match"},
    };
    for (const DamageCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> bytes = FromHex(kExampleHex);
        const std::vector<unsigned char> patch = FromHex(c.patchHex);
        bytes.resize(std::max(bytes.size(), c.offset + patch.size()));
        std::copy(patch.begin(), patch.end(), bytes.begin() + static_cast<long>(c.offset));
        std::string error;
        EXPECT_EQ(Parsed(bytes, error), nullptr);
        EXPECT_NE(error.find(c.expectedError), std::string::npos) << error;
    }
    std::string error;
    std::vector<unsigned char> headerOnly = FromHex(kExampleHex);
    // Ten bytes hold the 8-byte magic and version and then 2 of the 4 checksum bytes, so the
    // reader must report truncation and not compare a partial value.
    headerOnly.resize(10);
    EXPECT_EQ(Parsed(headerOnly, error), nullptr);
    EXPECT_NE(error.find("truncated: expected 4 bytes for the container file checksum at offset 8"),
              std::string::npos)
        << error;
}

// Hand-built chain: an unnamed root, then `depth` nested children named "c".
std::vector<unsigned char> ChainFile(int depth)
{
    // Written by hand because CreateChildContainer refuses to build a tree past the limit. Version
    // 1 is used since it needs no checksum. A depth of 1 gives 33 bytes: 8 of header, 12 for the
    // root and 13 for the child.
    QELStreamer s;
    s.WriteBytes("QHXB", 4);
    s.WriteUInt(1);
    s.WriteUInt(0); // root name length
    for (int d = 0; d <= depth; ++d)
    {
        // The root's name length was written before the loop, so this name field belongs to the
        // children alone.
        if (d > 0)
        {
            s.WriteUInt(1);
            s.WriteUChar('c');
        }
        s.WriteUInt(0);                 // data length
        // Each container announces one child except the last, whose 0 closes the whole chain.
        s.WriteUInt(d < depth ? 1 : 0); // child count
    }
    return std::vector<unsigned char>(s.GetBuffer(), s.GetBuffer() + s.GetLength());
}

TEST(QELHXBContainerFile, RejectsNestingBeyondTheMaximumDepth)
{
    std::string error;
    // The pair pins the exact boundary: 64 levels below the root load and 65 do not.
    EXPECT_NE(Parsed(ChainFile(QELHXBContainer::kMaxDepth), error), nullptr) << error;
    EXPECT_EQ(Parsed(ChainFile(QELHXBContainer::kMaxDepth + 1), error), nullptr);
    EXPECT_NE(error.find("nest deeper than 64 levels"), std::string::npos) << error;
}

TEST(QELHXBContainerFile, RefusesEveryRandomlyDamagedFile)
{
    // Seeded flips and cuts of saved files: the checksum must refuse each one
    // that differs from what was saved, with a message.
    const struct
    {
        const char* name;
        ContainerPtr (*build)();
    } trees[] = {{"example", ExampleTree}, {"varied", VariedTree}};
    for (const auto& tree : trees)
    {
        SCOPED_TRACE(tree.name);
        const std::vector<unsigned char> whole = Serialized(*tree.build());
        // A fixed seed repeats the same number sequence on each run, and restarting it per tree
        // keeps one tree's trials independent of the other's. A trial number in a failure can
        // therefore be reproduced.
        std::mt19937 random(42u);
        for (int trial = 0; trial < 3000; ++trial)
        {
            const std::vector<unsigned char> bytes = RandomlyDamaged(whole, random);
            if (bytes == whole)
            {
                continue; // two flips of one bit
            }
            std::string error;
            // ASSERT ends the test at the first bad trial instead of reporting up to 3000 of them.
            ASSERT_EQ(Parsed(bytes, error), nullptr) << "trial " << trial;
            ASSERT_FALSE(error.empty()) << "trial " << trial;
        }
    }
}

TEST(QELHXBContainerFile, Version1AcceptsOnlyWhatItsWriterWouldWrite)
{
    // Version 1 has no checksum: whatever the reader accepts must be the tree
    // those bytes hold, saved again with its checksum; whatever it rejects
    // must come with a message.
    const std::vector<unsigned char> whole = FromHex(kVersion1ExampleHex);
    std::mt19937 random(42u);
    int accepted = 0;
    for (int trial = 0; trial < 3000; ++trial)
    {
        const std::vector<unsigned char> bytes = RandomlyDamaged(whole, random);
        std::string error;
        const ContainerPtr loaded = Parsed(bytes, error);
        if (loaded != nullptr)
        {
            ++accepted;
            // A tree has a single valid encoding, so saving the loaded tree must give back the
            // damaged input plus the version change and checksum. A byte that the reader skipped
            // or altered without complaint would show up as a difference.
            ASSERT_EQ(ToHex(Serialized(*loaded)), ToHex(WithChecksum(bytes))) << "trial " << trial;
        }
        else
        {
            ASSERT_FALSE(error.empty()) << "trial " << trial;
        }
    }
    // Without this count the test would also pass if the reader rejected all the input and the
    // comparison above was not reached.
    EXPECT_GT(accepted, 0) << "damage to names and data bytes should still load";
}

TEST(QELHXBContainerFile, RejectsMissingInput)
{
    std::string error;
    // A length of zero is judged as a file that ends too soon, whereas a null pointer with a
    // positive length gets its own message and must not be read.
    EXPECT_EQ(QELHXBContainer::Parse(nullptr, 0, &error), nullptr);
    EXPECT_NE(error.find("truncated"), std::string::npos) << error;
    EXPECT_EQ(QELHXBContainer::Parse(nullptr, 16, &error), nullptr);
    EXPECT_EQ(error, "no input bytes");
    EXPECT_EQ(QELHXBContainer::Parse(nullptr, 16, nullptr), nullptr) << "error is optional";
}

// ---- Files -----------------------------------------------------------------

class QELHXBContainerFileOnDisk : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The test's name goes into the folder name, so tests of this fixture do not share files
        // even when they run side by side.
        _folder = fs::path(::testing::TempDir()) / (std::string("qelhxb-") + info->name());
        // Clears what an aborted run may have left, since the tests compare the complete folder
        // listing. Removing a folder that does not exist is not an error.
        fs::remove_all(_folder);
        fs::create_directories(_folder);
    }
    void TearDown() override { fs::remove_all(_folder); }

    std::vector<std::string> Entries() const
    {
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(_folder))
        {
            names.push_back(entry.path().filename().string());
        }
        // Directory iteration has no defined order, so the names are sorted to make the listing
        // comparable.
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string PathOf(const char* name) const { return (_folder / name).string(); }

    fs::path _folder;
};

TEST_F(QELHXBContainerFileOnDisk, SavesLoadsAndReplacesAFile)
{
    const std::string path = PathOf("tree.qhxb");
    std::string error;
    ASSERT_TRUE(ExampleTree()->SaveToFile(path.c_str(), &error)) << error;
    // The second save goes over the first with a different tree, so leftovers of the old contents
    // would make the load or the comparison fail.
    const ContainerPtr varied = VariedTree();
    ASSERT_TRUE(varied->SaveToFile(path.c_str(), &error)) << error;

    const ContainerPtr loaded(QELHXBContainer::LoadFromFile(path.c_str(), &error));
    ASSERT_NE(loaded, nullptr) << error;
    ExpectSameTree(*varied, *loaded, "(root)");
    EXPECT_EQ(Entries(), std::vector<std::string>{"tree.qhxb"}) << "no temporary file may remain";
}

TEST_F(QELHXBContainerFileOnDisk, FailedSaveLeavesNoFileBehind)
{
    // This folder serves as the target that cannot be replaced and is also the one entry expected
    // after each failed save. The listing thus shows that the missing parent was not created and
    // the target folder was not removed.
    fs::create_directory(_folder / "folder");
    const std::string intoMissingFolder = PathOf("missing/tree.qhxb");
    const std::string ontoAFolder = PathOf("folder");
    const struct
    {
        const char* name;
        const char* path;
        const char* expectedError;
    } cases[] = {
        {"folder does not exist", intoMissingFolder.c_str(), "No such file or directory"},
        {"target is a folder", ontoAFolder.c_str(), "it is a folder"},
        {"null path", nullptr, "no file path given"},
        {"empty path", "", "no file path given"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(ExampleTree()->SaveToFile(c.path, &error));
        EXPECT_NE(error.find(c.expectedError), std::string::npos) << error;
        EXPECT_EQ(Entries(), std::vector<std::string>{"folder"});
    }
}

TEST_F(QELHXBContainerFileOnDisk, FailedSaveKeepsThePreviousFile)
{
    const std::string path = PathOf("tree.qhxb");
    std::string error;
    ASSERT_TRUE(ExampleTree()->SaveToFile(path.c_str(), &error)) << error;
    const ContainerPtr broken = VariedTree();
    // The old file holds the example tree and the failing save holds the varied one, so a partial
    // or early overwrite could not pass for the original.
    broken->GetChild(0)->GetStreamer()->MarkFailed();
    EXPECT_FALSE(broken->SaveToFile(path.c_str(), &error));

    const ContainerPtr loaded(QELHXBContainer::LoadFromFile(path.c_str(), &error));
    // The reload reuses the same path, so it proves that the earlier contents are still complete,
    // not just that a file of that name exists.
    ASSERT_NE(loaded, nullptr) << error;
    ExpectSameTree(*ExampleTree(), *loaded, "Box");
    EXPECT_EQ(Entries(), std::vector<std::string>{"tree.qhxb"});
}

TEST_F(QELHXBContainerFileOnDisk, LoadReportsWhatWentWrong)
{
    {
        std::vector<unsigned char> bytes = FromHex(kExampleHex);
        // Offset 4 is the low byte of the version word. The checksum no longer matches either, but
        // the version message is the one expected.
        bytes[4] = 9;
        // The stream is a temporary, closed at the end of the statement, so the bytes are on file
        // before LoadFromFile opens it.
        std::ofstream(PathOf("damaged.qhxb"), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
        // Opening for output and closing at once creates a file of zero bytes.
        std::ofstream(PathOf("empty.qhxb"), std::ios::binary);
    }
    fs::create_directory(_folder / "folder");
    const std::string missing = PathOf("missing.qhxb");
    const std::string damaged = PathOf("damaged.qhxb");
    const std::string empty = PathOf("empty.qhxb");
    const std::string folder = PathOf("folder");
    const struct
    {
        const char* name;
        std::string path;
        std::string expectedError;
    } cases[] = {
        {"missing file", missing, "cannot open '" + missing + "'"},
        {"damaged file", damaged, damaged + ": unsupported container file version 9"},
        {"empty file", empty, empty + ": truncated"},
        {"a folder", folder, "not a regular file: '" + folder + "'"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_EQ(ContainerPtr(QELHXBContainer::LoadFromFile(c.path.c_str(), &error)), nullptr);
        // Position 0 means the message must begin with this text, so for damaged and empty files
        // the path comes first and the reason follows.
        EXPECT_EQ(error.find(c.expectedError), 0u) << error;
    }
}
} // namespace
