// The generator and the component model when memory runs out: the factory,
// the implementation object, the tie meta-class, the registration and every
// allocation FillContainer's renders, tree and representation make.
//
// The binary's global allocation functions make the n-th non-throwing
// allocation from the arming point return null; the platform and the plug-in
// allocate through them, so each failure lands where it is counted. Checks
// that need the plug-in's first tie or its load run in a child process.
#include "QELVizFailingAllocation.h"
#include "QELVizGeneratorTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{

using namespace GeneratorTest;

class GeneratorMemory : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!AllocationFailuresReachThePlatform())
        {
            GTEST_SKIP() << "allocation failures cannot be injected into other modules here";
        }
    }
};
using GeneratorMemoryFreshProcess = GeneratorMemory;

// Makes the tie meta-class and the call context exist, so that in what
// follows the factory's first allocation is the tie and its second the
// implementation object.
void WarmUp()
{
    QELIHXBContainer* component = CreateComponent();
    ASSERT_NE(component, nullptr);
    component->Release();
}

TEST_F(GeneratorMemory, FactoryGivesNullWhenTheTieCannotBeAllocated)
{
    Plugin& plugin = LoadedPlugin();
    ASSERT_PLUGIN_LOADED(plugin);
    ASSERT_NE(plugin.factory, nullptr);
    WarmUp();
    {
        ScopedAllocationFailure failure(1);
        EXPECT_EQ(plugin.factory(nullptr, nullptr), nullptr);
        EXPECT_TRUE(failure.Fired());
    }
    {
        ScopedAllocationFailure failure(1);
        void* out = &out;
        EXPECT_EQ(QELCreateInstance(kImplementationName, kInterfaceName, &out), E_OUTOFMEMORY);
        EXPECT_EQ(out, nullptr);
        EXPECT_TRUE(failure.Fired());
    }
}

TEST_F(GeneratorMemory, TieWithoutImplementationRefusesItsCallsAndIsNotHandedOut)
{
    Plugin& plugin = LoadedPlugin();
    ASSERT_PLUGIN_LOADED(plugin);
    ASSERT_NE(plugin.factory, nullptr);
    WarmUp();

    QELBaseUnknown* tie = nullptr;
    {
        ScopedAllocationFailure failure(2);
        tie = plugin.factory(nullptr, nullptr);
        EXPECT_TRUE(failure.Fired());
    }
    ASSERT_NE(tie, nullptr) << "the tie itself was allocated";
    EXPECT_EQ(tie->IsNull(), 1) << "its implementation could not be";
    void* out = nullptr;
    ASSERT_EQ(tie->QueryInterface(IID_QELIHXBContainer, &out), S_OK);
    QELIHXBContainer* component = static_cast<QELIHXBContainer*>(out);

    RecordingRep rep;
    QELHXBContainer container("no implementation");
    EXPECT_EQ(component->FillContainer(&container, nullptr, &rep), E_FAIL);
    EXPECT_TRUE(rep.calls.empty());
    EXPECT_EQ(container.GetStreamer()->GetLength(), 0u);
    unsigned char flag = 7;
    EXPECT_EQ(component->GetFlag(&container, &rep, &flag), E_FAIL);
    EXPECT_EQ(flag, 7);
    EXPECT_EQ(component->Release(), 0u);

    ScopedAllocationFailure failure(2);
    out = &out;
    EXPECT_EQ(QELCreateInstance(kImplementationName, kInterfaceName, &out), E_OUTOFMEMORY)
        << "the host is never handed a tie without an implementation";
    EXPECT_EQ(out, nullptr);
}

// Whatever allocation fails, FillContainer either answers S_OK with exactly the bytes of a
// run with memory to spare, or answers E_FAIL: a dropped push, a tree out of memory or a
// representation that could not be built or streamed is never a smaller success.
TEST_F(GeneratorMemory, FillContainerFailsOrStreamsTheWholeResultWhateverAllocationFails)
{
    ASSERT_PLUGIN_LOADED(LoadedPlugin());
    QELIHXBContainer* component = CreateComponent();
    ASSERT_NE(component, nullptr);

    auto run = [&](int ordinal, QELHXBContainer& container, bool& fired)
    {
        QELGroupRep tent(
            QEL4x4Matrix::Translation(kTranslation[0], kTranslation[1], kTranslation[2]));
        BuildTent(tent);
        RecordingRep rep(&tent);
        ScopedAllocationFailure failure(ordinal);
        const HRESULT result = component->FillContainer(&container, nullptr, &rep);
        fired = failure.Fired();
        return result;
    };
    QELHXBContainer reference("memory");
    bool fired = false;
    ASSERT_EQ(run(0, reference, fired), S_OK);
    const QELStreamer* expected = reference.GetStreamer();
    ASSERT_GT(expected->GetLength(), 0u);

    int ordinal = 1;
    int failures = 0;
    for (; ordinal < 100000; ++ordinal)
    {
        SCOPED_TRACE("failing allocation " + std::to_string(ordinal));
        QELHXBContainer container("memory");
        const HRESULT result = run(ordinal, container, fired);
        if (!fired)
        {
            EXPECT_EQ(result, S_OK);
            break;
        }
        const QELStreamer* streamer = container.GetStreamer();
        if (result == S_OK)
        {
            ASSERT_FALSE(streamer->IsFailed());
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(streamer->GetBuffer()),
                                  streamer->GetLength()),
                      std::string(reinterpret_cast<const char*>(expected->GetBuffer()),
                                  expected->GetLength()))
                << "a success must carry the whole result";
        }
        else
        {
            EXPECT_EQ(result, E_FAIL);
            ++failures;
        }
    }
    EXPECT_GT(ordinal, 1) << "FillContainer allocates, so at least one failure was exercised";
    EXPECT_GT(failures, 0) << "some failure must reach the renders, the tree or the stream";
    EXPECT_EQ(component->Release(), 0u);
}

// --- In a fresh process ----------------------------------------------------

[[noreturn]] void Finish(bool passed, const char* what)
{
    std::fprintf(stderr, "%s: %s\n", what, passed ? "passed" : "failed");
    std::exit(passed ? 0 : 1);
}

[[noreturn]] void FirstTieWithoutItsMetaClass()
{
    Plugin& plugin = LoadedPlugin();
    if (!plugin.loader.IsOpen() || plugin.loadedBeforeUs || plugin.factory == nullptr)
    {
        Finish(false, "fresh load");
    }
    QELBaseUnknown* tie = nullptr;
    bool fired = false;
    {
        // The first tie's second allocation is the tie meta-class.
        ScopedAllocationFailure failure(2);
        tie = plugin.factory(nullptr, nullptr);
        fired = failure.Fired();
    }
    if (!fired || tie == nullptr || tie->IsNull() != 0)
    {
        Finish(false, "tie made without its meta-class");
    }
    const QELMetaClass* retried = tie->GetMetaObject();
    void* out = nullptr;
    const bool answers = tie->QueryInterface(IID_QELIHXBContainer, &out) == S_OK;
    QELIHXBContainer* second = CreateComponent();
    const bool shared = second != nullptr && second->GetMetaObject() == retried;
    if (answers)
    {
        tie->Release();
    }
    if (second != nullptr)
    {
        second->Release();
    }
    Finish(retried != nullptr && answers && shared, "meta-class made on the next call");
}

[[noreturn]] void LoadWithoutMemoryForTheRegistration()
{
    bool fired = false;
    {
        ScopedAllocationFailure failure(1);
        static_cast<void>(LoadedPlugin());
        fired = failure.Fired();
    }
    Plugin& plugin = LoadedPlugin();
    void* out = &out;
    const HRESULT result = QELCreateInstance(kImplementationName, kInterfaceName, &out);
    Finish(plugin.loader.IsOpen() && fired && plugin.entryAfterLoad == nullptr &&
               result == REGDB_E_CLASSNOTREG && out == nullptr,
           "load without a registration");
}

TEST_F(GeneratorMemoryFreshProcess, FirstTieWhoseMetaClassFailsGetsItOnTheNextCall)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(FirstTieWithoutItsMetaClass(), ::testing::ExitedWithCode(0), "passed");
}

TEST_F(GeneratorMemoryFreshProcess, LoadingWithoutMemoryRegistersNothingAndDoesNotCrash)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(LoadWithoutMemoryForTheRegistration(), ::testing::ExitedWithCode(0), "passed");
}

} // namespace
