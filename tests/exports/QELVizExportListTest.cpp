// The plug-in's export list, read from the built library file itself: the
// three classes' members (with the vtables and typeinfo the C++ ABI needs),
// the factory and the marker function under their plain names, nothing else
// of ours.
//
// Names are judged demangled. Copies of the platform's own entities and the
// standard library's template instances are not ours and are tolerated;
// anything else is listed.
#include "QELVizExportTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <set>

namespace
{

const std::string kLibraryPath = QELVIZ_VOXELS_LIBRARY_PATH;
const std::string kPlatformPath = QELPLATFORM_LIBRARY_PATH;

const char* const kFactory = "CreateTIEQELIHXBContainerQELVizHXBVoxelGenerator";
const char* const kMarker = "ORVANDE_KBX2_INTERNAL_QELVizVoxels";

const char* const kExportedClasses[] = {"QELVizVoxelTree", "QELVizVoxelRender", "QELVizVoxelBox"};

using ClassSet = std::set<std::string>;

bool StartsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool IsIdentifier(const std::string& text)
{
    return !text.empty() &&
           std::all_of(text.begin(), text.end(),
                       [](char c)
                       { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; });
}

// The class a demangled name belongs to: X in "vtable for X" and its kin, or
// in "X::member" (also behind a thunk or a guard); "" for anything else.
std::string OwningClass(const std::string& demangled)
{
    std::string name = demangled;
    for (const std::string wrapper :
         {"non-virtual thunk to ", "virtual thunk to ", "guard variable for "})
    {
        if (StartsWith(name, wrapper))
        {
            name = name.substr(wrapper.size());
        }
    }
    for (const std::string record :
         {"vtable for ", "typeinfo for ", "typeinfo name for ", "VTT for "})
    {
        if (StartsWith(name, record))
        {
            const std::string cls = name.substr(record.size());
            return IsIdentifier(cls) ? cls : std::string();
        }
    }
    const std::string scope = name.substr(0, name.find("::"));
    return scope.size() < name.size() && IsIdentifier(scope) ? scope : std::string();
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
    static const ClassSet kLinkerNames = {"_init", "_fini", "_edata", "_end", "__bss_start"};
    return kLinkerNames.count(demangled) != 0 || demangled.find("std::") != std::string::npos ||
           demangled.find("__gnu_cxx::") != std::string::npos;
}

// A name in the plug-in's export table that the interface does not account
// for. Members and class records of a platform class are the platform's: an
// ELF module that uses an inline constant or the vtable of a class without a
// key function (an interface) carries a copy, which stays visible because the
// class is. `platformClasses` are the classes the platform exports members of.
bool IsLeak(const std::string& raw, const ClassSet& platformClasses)
{
    // The address sanitizer pairs each visible global with an indicator of
    // this name; it is judged as the global it stands for.
    const std::string odrIndicator = "__odr_asan.";
    if (StartsWith(raw, odrIndicator))
    {
        return IsLeak(raw.substr(odrIndicator.size()), platformClasses);
    }
    if (raw == kFactory || raw == kMarker)
    {
        return false;
    }
    const std::string demangled = QELVizDemangle(raw);
    const std::string cls = OwningClass(demangled);
    const bool exportedClass = std::find(std::begin(kExportedClasses), std::end(kExportedClasses),
                                         cls) != std::end(kExportedClasses);
    if (exportedClass || platformClasses.count(cls) != 0)
    {
        return false;
    }
    return IsOurs(demangled) || !IsToolchainOwned(demangled);
}

class ExportList : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        _table = QELVizReadExportTableFile(kLibraryPath);
        _platform = QELVizReadExportTableFile(kPlatformPath);
        for (const std::string& raw : _platform.names)
        {
            _platformClasses.insert(OwningClass(QELVizDemangle(raw)));
        }
        _platformClasses.erase("");
    }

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
    static QELVizExportTable _platform;
    static ClassSet _platformClasses;
};

QELVizExportTable ExportList::_table;
QELVizExportTable ExportList::_platform;
ClassSet ExportList::_platformClasses;

// ---- Nothing leaks ----

TEST_F(ExportList, ExportsNothingOfOursBeyondTheInterface)
{
    ASSERT_EQ(_table.error, "") << kLibraryPath;
    ASSERT_EQ(_platform.error, "") << kPlatformPath;
    ASSERT_NE(_platformClasses.count("QELStreamer"), 0u) << "the platform's classes were not read";
    std::string leaked;
    for (const std::string& raw : _table.names)
    {
        if (IsLeak(raw, _platformClasses))
        {
            leaked += "\n  " + QELVizDemangle(raw) + "  [" + raw + "]";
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
    for (const std::string cls : kExportedClasses)
    {
        SCOPED_TRACE(cls);
        const std::string scope = cls + "::";
        EXPECT_TRUE(ExportsDemangled(std::string(scope).append(cls).append("(")))
            << "no constructor";
        EXPECT_TRUE(ExportsDemangled(std::string(scope).append("~").append(cls).append("()")))
            << "no destructor";
        EXPECT_TRUE(ExportsDemangled("vtable for " + cls)) << "no vtable";
        EXPECT_TRUE(ExportsDemangled("typeinfo for " + cls)) << "no typeinfo";
    }
}

// ---- The judgement of single names ----

TEST(ExportJudgement, TellsTheInterfaceFromLeaks)
{
    struct Case
    {
        const char* name;
        const char* raw;
        bool leak;
    };
    const Case cases[] = {
        {"factory, plain", "CreateTIEQELIHXBContainerQELVizHXBVoxelGenerator", false},
        {"marker, plain", "ORVANDE_KBX2_INTERNAL_QELVizVoxels", false},
        {"factory, decorated",
         "_Z48CreateTIEQELIHXBContainerQELVizHXBVoxelGeneratorP14QELBaseUnknownS0_", true},
        {"member function", "_ZN15QELVizVoxelTree11AddTriangleEv", false},
        {"static data member", "_ZN15QELVizVoxelTree9_sizeInMME", false},
        {"thunk to a member", "_ZThn8_N17QELVizVoxelRenderD1Ev", false},
        {"guard of a member's local", "_ZGVZN15QELVizVoxelTree3FooEvE1x", false},
        {"vtable of an exported class", "_ZTV15QELVizVoxelTree", false},
        {"class whose name extends an exported one", "_ZN16QELVizVoxelTreeX3FooEv", true},
        {"vtable of the internal implementation", "_ZTV23QELVizHXBVoxelGenerator", true},
        {"member of the internal tie",
         "_ZN42TIEQELIHXBContainerQELVizHXBVoxelGenerator13FillContainerEv", true},
        {"internal free function", "_Z19CreateGeneratorImplv", true},
        {"host interface's vtable", "_ZTV16QELIHXBContainer", false},
        {"host interface's typeinfo name", "_ZTS16QELIHXBContainer", false},
        {"platform free function", "_Z20QELVizCompressNormalfff", true},
        {"platform class's inline constant", "_ZN11QELStreamer8kNoBytesE", false},
        {"class the platform does not export", "_ZTV12QELStreamerX", true},
        {"standard template over our class",
         "_ZNSt6vectorI15QELVizVoxelTreeSaIS0_EE9push_backERKS0_", true},
        {"standard template over int",
         "_ZNSt6vectorIiSaIiEE17_M_realloc_insertIJRKiEEEvN9__gnu_cxx17__normal_"
         "iteratorIPiS1_EEDpOT_",
         false},
        {"sanitizer indicator of an exported member", "__odr_asan._ZN15QELVizVoxelTree9_sizeInMME",
         false},
        {"sanitizer indicator of an internal global",
         "__odr_asan._ZN23QELVizHXBVoxelGenerator5_dataE", true},
        {"linker marker", "_edata", false},
        {"plain name of unknown origin", "helper", true},
    };
    const ClassSet platformClasses = {"QELStreamer", "QELIHXBContainer"};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsLeak(c.raw, platformClasses), c.leak) << QELVizDemangle(c.raw);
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
