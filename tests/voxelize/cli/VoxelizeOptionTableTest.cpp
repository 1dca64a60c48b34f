// The option table against the documents that describe it: every option in
// --help, the manual page and docs/voxelize.md, and no option named in those
// documents that the parser does not know (a renamed or dropped option left
// behind in the prose). The manual page's troff escapes are undone first.
#include "ToolTestSupport.h"
#include "cli/ToolOptions.h"

#include <regex>
#include <set>

using namespace tooltest;

namespace
{

std::set<std::string> LongOptionsNamedIn(std::string text)
{
    // troff: "\-\-png\-size" is "--png-size"; font changes split no names.
    text = std::regex_replace(text, std::regex(R"(\\-)"), "-");
    text = std::regex_replace(text, std::regex(R"(\\f[BIRP])"), "");
    std::set<std::string> names;
    const std::regex option(R"((^|[^A-Za-z0-9-])(--[a-z][a-z0-9-]*[a-z0-9]))");
    for (std::sregex_iterator it(text.begin(), text.end(), option), end; it != end; ++it)
    {
        names.insert((*it)[2]);
    }
    return names;
}

TEST(VoxelizeOptionTable, DocumentsNameExactlyTheTablesOptions)
{
    std::set<std::string> table;
    for (const ToolOptionRow& row : ToolOptionTable())
    {
        EXPECT_TRUE(table.insert(row.name).second) << row.name << " has two rows";
    }
    const struct
    {
        const char* name;
        std::string text;
    } documents[] = {
        {"--help", ToolHelpText()},
        {"tools/voxelize.1", ReadText(QELVIZ_SOURCE_DIR "/tools/voxelize.1")},
        {"docs/voxelize.md", ReadText(QELVIZ_SOURCE_DIR "/docs/voxelize.md")},
    };
    for (const auto& document : documents)
    {
        SCOPED_TRACE(document.name);
        ASSERT_FALSE(document.text.empty());
        const std::set<std::string> named = LongOptionsNamedIn(document.text);
        for (const std::string& name : table)
        {
            EXPECT_EQ(named.count(name), 1u) << name << " is not described";
        }
        for (const std::string& name : named)
        {
            EXPECT_EQ(table.count(name), 1u) << name << " is described but the parser refuses it";
        }
    }
}

} // namespace
