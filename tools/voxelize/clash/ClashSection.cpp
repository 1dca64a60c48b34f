/*
 * Turns a clash report into bytes and back, stores it in a container, and adds up the reports of
 * several partitions. The counts and the parts' names are two separate sections; the names are
 * matched to the parts by position, so the counts must be decoded first. Decoding checks paths and
 * part indices as it reads, and AddClashReports relies on both when it renumbers the parts by
 * node.
 */
#include "clash/ClashSection.h"

#include "base/Failure.h"
#include "clash/ClashPairs.h"
#include "result/LittleEndian.h"

#include "QELHXBContainer.h"
#include "QELStreamer.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

namespace
{

constexpr unsigned char kTag[4] = {'Q', 'V', 'X', 'C'};
constexpr unsigned char kNamesTag[4] = {'Q', 'V', 'X', 'N'};
constexpr unsigned int kVersion = 1;

// Node indices of at most 9 digits joined by '/'.
bool IsPath(const std::string& path)
{
    // Digits of the index being read. A '/' needs one before it and so does the end, so "", "/3",
    // "3//4" and "3/" are refused. Nine digits at most also keep NodeOf's conversion within 32
    // bits.
    std::size_t digits = 0;
    for (const char c : path)
    {
        if (c == '/' && digits > 0)
        {
            digits = 0;
        }
        else if (c >= '0' && c <= '9' && digits < 9)
        {
            ++digits;
        }
        else
        {
            return false;
        }
    }
    return digits > 0;
}

bool ReadParts(QELStreamReader& reader, ClashReport& report)
{
    unsigned int count = 0;
    if (!reader.ReadUInt(count, "the clash's part count"))
    {
        return false;
    }
    // The count comes from the data, so nothing is reserved for it: a count too large ends at the
    // first read that fails.
    for (unsigned int i = 0; i < count; ++i)
    {
        unsigned int length = 0;
        const unsigned char* text = nullptr;
        if (!reader.ReadUInt(length, "a part's path length") ||
            !reader.Borrow(text, length, "a part's path"))
        {
            return false;
        }
        report.parts.emplace_back(reinterpret_cast<const char*>(text), length);
        if (!IsPath(report.parts.back()))
        {
            return reader.Fail("a part's path is not node indices joined by '/'");
        }
    }
    return true;
}

bool ReadPairs(QELStreamReader& reader, ClashReport& report)
{
    unsigned int count = 0;
    if (!reader.ReadUInt(count, "the clash's pair count"))
    {
        return false;
    }
    for (unsigned int i = 0; i < count; ++i)
    {
        ClashPair pair;
        if (!reader.ReadUInt(pair.a, "a pair's part") ||
            !reader.ReadUInt(pair.b, "a pair's part") ||
            !ReadU64(reader, pair.overlapCells, "a pair's cells") ||
            !ReadU64(reader, pair.contactCells, "a pair's cells"))
        {
            return false;
        }
        // With a < b, checking b against the part count covers a as well. Among 3 parts, (1, 2)
        // passes while (2, 2) and (1, 3) fail. AddClashReports indexes `parts` by these numbers
        // without another check.
        if (pair.a >= pair.b || pair.b >= report.parts.size())
        {
            return reader.Fail("a pair names no two parts");
        }
        report.pairs.push_back(pair);
    }
    return true;
}

// The byte count goes first and no terminator follows, which is the layout ReadText and ReadParts
// expect.
void PutText(std::vector<unsigned char>& out, const std::string& text)
{
    PutU32(out, static_cast<std::uint32_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

bool ReadText(QELStreamReader& reader, std::string& text, const char* what)
{
    unsigned int length = 0;
    const unsigned char* bytes = nullptr;
    if (!reader.ReadUInt(length, what) || !reader.Borrow(bytes, length, what))
    {
        return false;
    }
    text.assign(reinterpret_cast<const char*>(bytes), length);
    return true;
}

// The section's bytes in a new child `name` of `root`.
void StoreChild(const char* name, const std::vector<unsigned char>& bytes, QELHXBContainer& root)
{
    QELHXBContainer* child = root.CreateChildContainer(name);
    if (child == nullptr)
    {
        FailRun("cannot make the clash report's container");
    }
    child->GetStreamer()->WriteBytes(bytes.data(), bytes.size());
    // The write's outcome is taken from the stream's failed state, so this check has to follow the
    // write.
    if (child->GetStreamer()->IsFailed())
    {
        FailOutOfMemory();
    }
}

// A path's last node index, which orders the parts.
unsigned long NodeOf(const std::string& path)
{
    // "0/3/14" gives 14, and "7", with no slash, is taken whole. Any path that IsPath accepts
    // converts; std::stoul throws on text without a leading number.
    const std::size_t slash = path.rfind('/');
    return std::stoul(path.substr(slash == std::string::npos ? 0 : slash + 1));
}

} // namespace

// Fields must be written in the order DecodeClash reads them, with the parts ahead of the pairs
// because ReadPairs checks each index against the parts already read. Names, cells and the cell
// volume are not written.
std::vector<unsigned char> EncodeClash(const ClashReport& report)
{
    std::vector<unsigned char> out(kTag, kTag + 4);
    PutU32(out, kVersion);
    PutU64(out, report.pairsChecked);
    PutU32(out, static_cast<std::uint32_t>(report.parts.size()));
    for (const std::string& path : report.parts)
    {
        PutText(out, path);
    }
    PutU32(out, static_cast<std::uint32_t>(report.pairs.size()));
    for (const ClashPair& pair : report.pairs)
    {
        PutU32(out, pair.a);
        PutU32(out, pair.b);
        PutU64(out, pair.overlapCells);
        PutU64(out, pair.contactCells);
    }
    return out;
}

bool DecodeClash(const unsigned char* data, std::size_t size, ClashReport& report,
                 std::string& error)
{
    QELStreamReader reader(data, size);
    // Whatever the report held is dropped, names included, so names decoded earlier would be lost.
    // After a failure it holds what was read up to that point and should not be used.
    report = ClashReport();
    report.present = true;
    if (!ReadSectionHeader(reader, kTag, "clash", "not a clash section (no QVXC tag)",
                           "the clash's version", error))
    {
        return false;
    }
    // The chain stops at the first read that fails. Fail records its message and gives false, so
    // bytes left over become an error here too.
    if (!ReadU64(reader, report.pairsChecked, "the pairs checked") || !ReadParts(reader, report) ||
        !ReadPairs(reader, report) ||
        (reader.Remaining() != 0 && !reader.Fail("bytes after the last pair")))
    {
        error = std::string("clash: ") + reader.Error();
        return false;
    }
    return true;
}

std::vector<unsigned char> EncodeClashNames(const ClashReport& report)
{
    std::vector<unsigned char> out(kNamesTag, kNamesTag + 4);
    PutU32(out, kVersion);
    PutU32(out, static_cast<std::uint32_t>(report.names.size()));
    for (const ClashPartName& names : report.names)
    {
        PutText(out, names.path);
        PutText(out, names.name);
    }
    return out;
}

bool DecodeClashNames(const unsigned char* data, std::size_t size, ClashReport& report,
                      std::string& error)
{
    QELStreamReader reader(data, size);
    unsigned char tag[4] = {};
    unsigned int version = 0;
    unsigned int count = 0;
    // Names gather here and move into the report only once the whole section has been read, so a
    // failure leaves the report's names as they were.
    std::vector<ClashPartName> names;
    bool read = reader.ReadBytes(tag, sizeof tag, "the clash names' tag") &&
                std::memcmp(tag, kNamesTag, sizeof tag) == 0 &&
                reader.ReadUInt(version, "the clash names' version") && version == kVersion &&
                reader.ReadUInt(count, "the clash names' part count");
    // A name belongs to the part at the same position, so a differing count would put names on the
    // wrong parts.
    read = read && (count == report.parts.size() ||
                    reader.Fail("the clash names' part count is not the report's"));
    for (unsigned int i = 0; read && i < count; ++i)
    {
        names.emplace_back();
        read = ReadText(reader, names.back().path, "a part's path of names") &&
               ReadText(reader, names.back().name, "a part's name");
    }
    if (!read || (reader.Remaining() != 0 && !reader.Fail("bytes after the last name")))
    {
        // A wrong tag or version is no failure of the reader and leaves it without a message,
        // hence the text given here.
        error = "clash names: " + (reader.Failed() ? std::string(reader.Error())
                                                   : std::string("not a names section (no QVXN "
                                                                 "tag, version 1)"));
        return false;
    }
    report.names = std::move(names);
    return true;
}

void StoreClash(const ClashReport& report, QELHXBContainer& root)
{
    StoreChild(kClashContainerName, EncodeClash(report), root);
    // Names are stored only when there is one for each part; otherwise the counts go in alone, as
    // they do for a report without parts.
    if (report.names.size() == report.parts.size() && !report.parts.empty())
    {
        StoreChild(kClashNamesContainerName, EncodeClashNames(report), root);
    }
}

ClashReport AddClashReports(const std::vector<ClashReport>& parts)
{
    // Keyed by number so that node 9 comes before node 10; as text "0/10" would sort ahead of
    // "0/9". This needs a last index to belong to one path across all the reports, since a second
    // path with the same index is not added.
    std::map<unsigned long, std::string> paths;
    std::map<std::string, ClashPartName> names;
    bool named = true;
    for (const ClashReport& report : parts)
    {
        // Once one report lacks names this stays false, and the sum has none at all rather than
        // names for some parts. A report with neither parts nor names does not clear it.
        named = named && report.names.size() == report.parts.size();
        for (std::size_t i = 0; i < report.parts.size(); ++i)
        {
            paths.emplace(NodeOf(report.parts[i]), report.parts[i]);
            if (named)
            {
                names.emplace(report.parts[i], report.names[i]);
            }
        }
    }
    ClashReport sum;
    sum.present = true;
    for (const ClashReport& report : parts)
    {
        // A pair checked in two partitions counts twice here, unlike in `pairs`, where its shares
        // join in one entry.
        sum.pairsChecked += report.pairsChecked;
    }
    std::map<std::string, std::uint32_t> index;
    for (const auto& [node, path] : paths)
    {
        index.emplace(path, static_cast<std::uint32_t>(sum.parts.size()));
        sum.parts.push_back(path);
        if (named)
        {
            sum.names.push_back(names[path]);
        }
    }
    std::map<std::pair<std::uint32_t, std::uint32_t>, ClashPair> pairs;
    for (const ClashReport& report : parts)
    {
        for (const ClashPair& pair : report.pairs)
        {
            // Part numbers hold only within their own report, so each is taken through its path to
            // the number in the sum.
            const std::uint32_t a = index[report.parts[pair.a]];
            const std::uint32_t b = index[report.parts[pair.b]];
            // The first report to name the pair creates it with zero counts and later ones add to
            // it: 5 overlap cells in one cube and 7 in another make 12. Renumbering may swap which
            // part is smaller, hence min and max.
            ClashPair& total = pairs[{std::min(a, b), std::max(a, b)}];
            total.a = std::min(a, b);
            total.b = std::max(a, b);
            total.overlapCells += pair.overlapCells;
            total.contactCells += pair.contactCells;
        }
    }
    for (const auto& entry : pairs)
    {
        sum.pairs.push_back(entry.second);
    }
    // The map yields pairs by part number, and adding the shares can change which is largest, so
    // the order is made anew.
    SortLargestFirst(sum.pairs);
    return sum;
}
