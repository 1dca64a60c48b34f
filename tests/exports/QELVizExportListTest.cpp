// The plug-in's export list, read from the built library file itself: the
// three classes' members (with the vtables and typeinfo the C++ ABI needs),
// the factory and the marker function under their plain names, nothing else
// of ours (the host interfaces' vtables aside, which the ABI puts in every
// module that implements them).
//
// Names are judged demangled. Symbols that the C++ runtime's own templates
// leave visible are not ours and are tolerated; anything else is listed.
#include "QELVizExportTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>

namespace
{

const std::string kLibraryPath = QELVIZ_VOXELS_LIBRARY_PATH;

const char* const kFactory = "CreateTIEQELIHXBContainerQELVizHXBVoxelGenerator";
const char* const kMarker = "ORVANDE_KBX2_INTERNAL_QELVizVoxels";

const std::regex& AllowedPattern()
{
    const std::string exportedClass = "(QELVizVoxelTree|QELVizVoxelRender|QELVizVoxelBox)";
    static const std::regex pattern(
        std::string("^(") + kFactory + "|" + kMarker +
        "|(non-virtual thunk to |virtual thunk to |guard variable for )?" + exportedClass +
        "::.*|(vtable|typeinfo|typeinfo name|VTT|construction vtable) for " + exportedClass +
        // A host interface (QELI...) is all pure virtuals, so it has no key function and
        // every module implementing it carries its vtable and typeinfo.
        "|(vtable|typeinfo|typeinfo name) for QELI[A-Za-z0-9]+)$");
    return pattern;
}

bool IsOurs(const std::string& demangled)
{
    return demangled.find("QEL") != std::string::npos ||
           demangled.find("ORVANDE") != std::string::npos;
}

// Linker-defined markers and weak instantiations of the standard library's
// templates: present in any C++ shared object, not part of our interface.
bool IsToolchainOwned(const std::string& demangled)
{
    static const std::set<std::string> kLinkerNames = {"_init", "_fini", "_edata", "_end",
                                                       "__bss_start"};
    return kLinkerNames.count(demangled) != 0 || demangled.find("std::") != std::string::npos ||
           demangled.find("__gnu_cxx::") != std::string::npos;
}

class ExportList : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { _table = QELVizReadExportTableFile(kLibraryPath); }

    static bool Exports(const std::string& rawName)
    {
        return std::find(_table.names.begin(), _table.names.end(), rawName) != _table.names.end();
    }

    static bool ExportsDemangled(const std::string& demangledPrefix)
    {
        return std::any_of(_table.names.begin(), _table.names.end(),
                           [&](const std::string& raw)
                           { return QELVizDemangle(raw).rfind(demangledPrefix, 0) == 0; });
    }

    static QELVizExportTable _table;
};

QELVizExportTable ExportList::_table;

// ---- Nothing leaks ----

TEST_F(ExportList, ExportsNothingOfOursBeyondTheInterface)
{
    ASSERT_EQ(_table.error, "") << kLibraryPath;
    std::string leaked;
    for (const std::string& raw : _table.names)
    {
        const std::string demangled = QELVizDemangle(raw);
        const bool allowed = std::regex_match(demangled, AllowedPattern());
        if (!allowed && (IsOurs(demangled) || !IsToolchainOwned(demangled)))
        {
            leaked += "\n  " + demangled + "  [" + raw + "]";
        }
    }
    EXPECT_EQ(leaked, "") << "exported beyond the three classes and the two plain functions";
}

// ---- The interface is there ----

TEST_F(ExportList, ExportsBothFunctionsUnderPlainNames)
{
    ASSERT_EQ(_table.error, "") << kLibraryPath;
    for (const char* name : {kFactory, kMarker})
    {
        SCOPED_TRACE(name);
        EXPECT_TRUE(Exports(name)) << "missing, or exported only with a decorated name";
    }
}

TEST_F(ExportList, ExportsEachClassWithWhatAHostNeedsToUseAndDeriveIt)
{
    ASSERT_EQ(_table.error, "") << kLibraryPath;
    for (const std::string cls : {"QELVizVoxelTree", "QELVizVoxelRender", "QELVizVoxelBox"})
    {
        SCOPED_TRACE(cls);
        EXPECT_TRUE(ExportsDemangled(cls + "::" + cls + "(")) << "no constructor";
        EXPECT_TRUE(ExportsDemangled(cls + "::~" + cls + "()")) << "no destructor";
        EXPECT_TRUE(ExportsDemangled("vtable for " + cls)) << "no vtable";
        EXPECT_TRUE(ExportsDemangled("typeinfo for " + cls)) << "no typeinfo";
    }
}

// ---- The reader itself ----

// A damaged file must give an error or a part of the true list, never a read
// past the end; the sanitizer build watches the reads.
TEST(ExportTableReader, TruncatedLibraryGivesAnErrorOrASubset)
{
    std::ifstream in(kLibraryPath, std::ios::binary);
    ASSERT_TRUE(in) << kLibraryPath;
    const std::vector<unsigned char> image((std::istreambuf_iterator<char>(in)),
                                           std::istreambuf_iterator<char>());
    const QELVizExportTable whole = QELVizReadExportTable(image);
    ASSERT_EQ(whole.error, "");
    const std::set<std::string> wholeNames(whole.names.begin(), whole.names.end());

    const std::size_t stride = std::max<std::size_t>(1, image.size() / 509);
    for (std::size_t length = 0; length < image.size(); length += (length < 512 ? 1 : stride))
    {
        const std::vector<unsigned char> prefix(image.begin(),
                                                image.begin() + static_cast<long>(length));
        const QELVizExportTable part = QELVizReadExportTable(prefix);
        if (!part.error.empty())
        {
            continue;
        }
        for (const std::string& name : part.names)
        {
            ASSERT_EQ(wholeNames.count(name), 1u)
                << "prefix of " << length << " bytes invents the name " << name;
        }
    }
}

TEST(ExportTableReader, RejectsFilesOfNoKnownFormat)
{
    struct Case
    {
        const char* name;
        std::vector<unsigned char> bytes;
    };
    const std::vector<Case> cases = {
        {"empty", {}},
        {"text", {'h', 'e', 'l', 'l', 'o'}},
        {"32-bit ELF", {0x7f, 'E', 'L', 'F', 1, 1, 1, 0}},
        {"DOS stub only", {'M', 'Z', 0x90, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const QELVizExportTable table = QELVizReadExportTable(c.bytes);
        EXPECT_NE(table.error, "");
        EXPECT_TRUE(table.names.empty());
    }
}

} // namespace
