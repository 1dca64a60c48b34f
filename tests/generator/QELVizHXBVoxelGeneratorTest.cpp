// The generator component as the host reaches it: the plug-in is loaded at
// run time from beside this binary, registers itself while loading, and is
// created and called through the platform's dictionary and the tie.
//
// The differential test holds the streamed representation against a tree fed
// the same world-space triangles directly (the tree's objects are linked into
// this binary; the plug-in keeps its own copy, size setting and colour
// counter). Colours depend on what the plug-in streamed before, so that check
// runs in a child process of its own.
#include "QELVizGeneratorTestSupport.h"

#include "QEL4x4Matrix.h"
#include "QELMetaClass.h"
#include "QELVizVoxelTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{

using namespace GeneratorTest;

// The same faces as world-space triangles fed straight into a tree built on
// their box, in drawing order.
QELVizVoxelRep* ReferenceRep()
{
    // The group's own translation is applied here by hand, because the tree takes world
    // coordinates. The tent's top (20, 15, 25) becomes (30, -5, 30).
    const QEL4x4Matrix toWorld =
        QEL4x4Matrix::Translation(kTranslation[0], kTranslation[1], kTranslation[2]);
    struct Triangle
    {
        QELMathPointf p[3];
        float normal[3];
    };
    std::vector<Triangle> triangles;
    // Seeding the box with the mapped origin adds no foreign point, since (0, 0, 0) is a vertex of
    // the first face. The finished box runs from (10, -20, 5) to (50, 10, 30).
    QELMathPointf minCorner = toWorld.Map(0, 0, 0);
    QELMathPointf maxCorner = minCorner;
    for (const Face& face : TentFaces())
    {
        // Steps through whole triples only. The first face has six vertex numbers, so t takes 0
        // and 3 and gives two triangles; the tent gives four in all.
        for (std::size_t t = 0; t + 2 < face.triangles.size(); t += 3)
        {
            Triangle triangle{};
            for (int k = 0; k < 3; ++k)
            {
                // Turns a vertex number into the offset of its x: vertex 2 has its coordinates at
                // 6, 7 and 8.
                const std::size_t v = 3 * static_cast<std::size_t>(face.triangles[t + k]);
                triangle.p[k] =
                    toWorld.Map(face.vertices[v], face.vertices[v + 1], face.vertices[v + 2]);
                for (int a = 0; a < 3; ++a)
                {
                    minCorner[a] = std::min(minCorner[a], triangle.p[k][a]);
                    maxCorner[a] = std::max(maxCorner[a], triangle.p[k][a]);
                }
            }
            // A translation leaves directions unchanged, so the face normal is used unmapped. It
            // is not brought to unit length either: the second face passes (0, -25, 15) as it
            // stands.
            std::copy(face.normal, face.normal + 3, triangle.normal);
            triangles.push_back(triangle);
        }
    }
    // The tree needs its box when it is constructed, which is why the triangles are collected in a
    // first pass and added only now.
    QELVizVoxelTree tree(minCorner, maxCorner, 0);
    for (const Triangle& t : triangles)
    {
        tree.AddTriangle(t.p[0].x, t.p[0].y, t.p[0].z, t.p[1].x, t.p[1].y, t.p[1].z, t.p[2].x,
                         t.p[2].y, t.p[2].z, t.normal[0], t.normal[1], t.normal[2],
                         QELGraphicAttributeSet());
    }
    // The representation outlives the local tree, and the caller ends it with Destroy().
    return tree.BuildRep();
}

// --- Loading and registration ---------------------------------------------

TEST(GeneratorLoading, RegistersTheComponentWhileLoading)
{
    Plugin& plugin = LoadedPlugin();
    ASSERT_PLUGIN_LOADED(plugin);
    // The flag and the entry below were recorded inside LoadedPlugin() just before the load, so
    // they describe that moment even when another test loaded the library first.
    EXPECT_FALSE(plugin.loadedBeforeUs) << "only this binary's first test loads the library";
    EXPECT_EQ(plugin.entryBeforeLoad, nullptr) << "nothing is registered before the load";
    const QELFillDictionaryEntry* entry = plugin.entryAfterLoad;
    ASSERT_NE(entry, nullptr) << "loading the library registers the component";
    EXPECT_EQ(entry->factory, reinterpret_cast<void*>(plugin.factory));
    EXPECT_EQ(entry->data, nullptr);
    EXPECT_EQ(entry->factoryKind, 1);
    EXPECT_EQ(entry->interfaceMeta, QELIHXBContainer::MetaObject());

    const QELMetaClass* implementation = entry->implementation;
    ASSERT_NE(implementation, nullptr);
    EXPECT_STREQ(implementation->_className, kImplementationName);
    EXPECT_EQ(static_cast<int>(implementation->_typeOfClass), 3);
    EXPECT_EQ(implementation->GetBase(), QELBaseUnknown::MetaObject());
    EXPECT_STREQ(implementation->GetFramework(), "Voxels");
    EXPECT_STREQ(implementation->GetModule(), "VisualizationBase");
    EXPECT_EQ(implementation->GetInstanceSize(), 32);

    int entries = 0;
    // Walks the whole dictionary and counts by factory address rather than by name, so a second
    // entry for the same factory under other names would be counted as well.
    for (const QELFillDictionaryEntry* e = QELFillDictionary::First(); e != nullptr; e = e->next)
    {
        entries += e->factory == entry->factory ? 1 : 0;
    }
    EXPECT_EQ(entries, 1) << "the library registers exactly one entry";
}

// Both lookups use the undecorated names, so they fail if either function is exported with C++
// name decoration or not at all.
TEST(GeneratorLoading, ExportsTheFactoryAndTheMarkerUnderPlainNames)
{
    Plugin& plugin = LoadedPlugin();
    ASSERT_PLUGIN_LOADED(plugin);
    ASSERT_NE(plugin.factory, nullptr) << plugin.loader.Error();
    ASSERT_NE(plugin.marker, nullptr) << plugin.loader.Error();
    EXPECT_EQ(plugin.marker(), 1);
    EXPECT_EQ(plugin.loader.FindSymbol("CreateGeneratorImpl"), nullptr)
        << "the creation function is internal";
}

// --- The tie --------------------------------------------------------------

TEST(GeneratorTie, AnswersItsInterfacesWithItselfAndCountsEachAnswer)
{
    ASSERT_PLUGIN_LOADED(LoadedPlugin());
    QELIHXBContainer* component = CreateComponent();
    ASSERT_NE(component, nullptr);
    EXPECT_EQ(component->GetRefCount(), 1) << "the host call hands out one reference";

    struct Case
    {
        const char* name;
        const GUID* iid;
        HRESULT expected;
    };
    const GUID unknown = {0xDEADBEEFu, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    // The implementation's own class identifier is taken from the live object. Refusing it shows
    // that the tie does not expose what lies behind it through QueryInterface.
    const Case cases[] = {
        {"IUnknown", &IID_IUnknown, S_OK},
        {"IDispatch", &IID_IDispatch, S_OK},
        {"QELIHXBContainer", &IID_QELIHXBContainer, S_OK},
        {"the implementation's class", &component->GetImpl(0)->GetMetaObject()->_iid,
         E_NOINTERFACE},
        {"an unknown identifier", &unknown, E_NOINTERFACE},
    };
    // Starts at the creator's one reference and grows with each granted query: three of the five
    // cases succeed, so it ends at 4.
    LONG expectedCount = 1;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Points at itself to begin with, so that a null found after a refusal must have been
        // written by the call.
        void* out = &out;
        EXPECT_EQ(component->QueryInterface(*c.iid, &out), c.expected);
        if (c.expected == S_OK)
        {
            // One address is expected for all three accepted identifiers, so the comparison goes
            // through the IUnknown pointer that QueryInterface hands out as void*.
            EXPECT_EQ(out, static_cast<IUnknown*>(component));
            ++expectedCount;
        }
        else
        {
            EXPECT_EQ(out, nullptr);
        }
        EXPECT_EQ(component->GetRefCount(), expectedCount);
    }
    EXPECT_EQ(component->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
    EXPECT_EQ(component->QueryInterface(kInterfaceName), component);
    EXPECT_EQ(component->QueryInterface(kImplementationName), nullptr);

    // Expects 3, 2, 1, 0 from a count of 4. This also proves that the null-pointer query and the
    // two queries by name above took no reference; one extra would shift every value.
    for (LONG count = expectedCount; count > 0; --count)
    {
        EXPECT_EQ(component->Release(), static_cast<ULONG>(count - 1));
    }
}

TEST(GeneratorTie, ReleaseReturnsTheCountAndTheLastOneDeletesTheTieAndItsHold)
{
    Plugin& plugin = LoadedPlugin();
    ASSERT_PLUGIN_LOADED(plugin);
    ASSERT_NE(plugin.factory, nullptr);

    // A first tie's implementation, shared by a second tie made with it.
    QELIHXBContainer* first = CreateComponent();
    ASSERT_NE(first, nullptr);
    // GetImpl() adds no reference: the count of 1 checked below is the first tie's hold. The
    // pointer therefore stays valid only while some tie holds the implementation.
    QELBaseUnknown* impl = first->GetImpl(0);
    ASSERT_NE(impl, nullptr);
    EXPECT_EQ(impl->GetRefCount(), 1);

    // The link lives on the stack, so its count must not drop to zero when the tie lets go of it.
    // The reference taken next keeps it at 1 or more.
    QELBaseUnknown link;
    link.AddRef(); // the test's own reference
    // Given an implementation, the factory makes a tie around that object instead of creating
    // another, so both ties hold impl and its count goes from 1 to 2.
    QELBaseUnknown* second = plugin.factory(impl, &link);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetRefCount(), 0) << "the factory counts no reference";
    EXPECT_EQ(second->GetImpl(0), impl) << "the factory's arguments reach the tie services";
    EXPECT_EQ(second->GetLink(), &link);
    EXPECT_EQ(impl->GetRefCount(), 2);
    EXPECT_EQ(link.GetRefCount(), 2);

    // The new tie starts at 0, so the first AddRef() has to come before any Release(). Three
    // references are taken and three given back; only the last Release() may delete the tie.
    EXPECT_EQ(second->AddRef(), 1u);
    EXPECT_EQ(second->AddRef(), 2u);
    EXPECT_EQ(second->AddRef(), 3u);
    EXPECT_EQ(second->Release(), 2u);
    EXPECT_EQ(second->Release(), 1u);
    EXPECT_EQ(impl->GetRefCount(), 2) << "the tie keeps its hold while referenced";
    EXPECT_EQ(second->Release(), 0u) << "the deleting Release still returns the count";
    EXPECT_EQ(impl->GetRefCount(), 1) << "the deleted tie gave its implementation back";
    EXPECT_EQ(link.GetRefCount(), 1) << "the deleted tie gave its link back";

    // The first tie is released last because it holds the remaining reference to impl, whose count
    // is still read just above.
    EXPECT_EQ(first->Release(), 0u);
}

TEST(GeneratorTie, TwoTiesShareOneMetaClassMadeAfterTheImplementationOne)
{
    Plugin& plugin = LoadedPlugin();
    ASSERT_PLUGIN_LOADED(plugin);
    ASSERT_NE(plugin.entryAfterLoad, nullptr);
    // Taken from the dictionary entry made at load, to be compared with the meta-class the tie and
    // the implementation report at run time.
    const QELMetaClass* implementationMeta = plugin.entryAfterLoad->implementation;

    QELIHXBContainer* a = CreateComponent();
    QELIHXBContainer* b = CreateComponent();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_NE(a->GetImpl(0), b->GetImpl(0)) << "each tie makes its own implementation";

    // The tie's meta-class is an object apart from the interface's: it carries the interface's
    // name and identifier, but has the interface's meta-class as its base and also points to the
    // implementation it serves.
    const QELMetaClass* tieMeta = a->GetMetaObject();
    ASSERT_NE(tieMeta, nullptr);
    EXPECT_EQ(b->GetMetaObject(), tieMeta) << "one tie meta-class, not one per tie";
    EXPECT_STREQ(tieMeta->_className, "QELIHXBContainer");
    EXPECT_EQ(static_cast<int>(tieMeta->_typeOfClass), 6);
    EXPECT_TRUE(QELIsEqualGUID(tieMeta->_iid, IID_QELIHXBContainer));
    EXPECT_EQ(tieMeta->GetBase(), QELIHXBContainer::MetaObject());
    EXPECT_EQ(tieMeta->GetImplementation(), implementationMeta)
        << "the implementation meta-class made at load is the one the tie serves";

    QELBaseUnknown* impl = a->GetImpl(0);
    EXPECT_STREQ(impl->IsA(), kImplementationName);
    EXPECT_EQ(impl->GetMetaObject(), implementationMeta);
    EXPECT_EQ(impl->IsAKindOf(kImplementationName), 1);
    EXPECT_EQ(impl->IsAKindOf("QELBaseUnknown"), 1);
    // Kinship follows the base chain, and the implementation derives from QELBaseUnknown directly.
    // The tie is the object that counts as a kind of the interface, as the next check shows.
    EXPECT_EQ(impl->IsAKindOf(kInterfaceName), 0) << "the implementation is not the interface";
    EXPECT_EQ(a->IsAKindOf(kInterfaceName), 1);

    EXPECT_EQ(a->Release(), 0u);
    EXPECT_EQ(b->Release(), 0u);
}

TEST(GeneratorTie, LateBoundCallsAreForwardedAndRefused)
{
    ASSERT_PLUGIN_LOADED(LoadedPlugin());
    QELIHXBContainer* component = CreateComponent();
    ASSERT_NE(component, nullptr);
    // Begins at a value other than zero so that the zero checked below must come from the call.
    // The component offers no type information.
    UINT count = 4;
    EXPECT_EQ(component->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 0u);
    ITypeInfo* info = nullptr;
    EXPECT_EQ(component->GetTypeInfo(0, 0, &info), DISP_E_BADINDEX);
    // Begins at 0, which differs from DISPID_UNKNOWN (-1), so the check shows that the refused
    // lookup still filled in the identifier.
    DISPID id = 0;
    EXPECT_EQ(component->GetIDsOfNames(IID_IUnknown, nullptr, 1, 0, &id), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(id, DISPID_UNKNOWN);
    EXPECT_EQ(component->Invoke(1, IID_IUnknown, 0, 0, nullptr, nullptr, nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(component->Release(), 0u);
}

// --- FillContainer and GetFlag --------------------------------------------

TEST(GeneratorFill, StreamsTheLevelsTheTreeGivesForTheSameTriangles)
{
    ASSERT_PLUGIN_LOADED(LoadedPlugin());
    QELIHXBContainer* component = CreateComponent();
    ASSERT_NE(component, nullptr);

    QELGroupRep tent(QEL4x4Matrix::Translation(kTranslation[0], kTranslation[1], kTranslation[2]));
    BuildTent(tent);
    // Wraps the tent so that both passes are recorded while the real geometry still reaches the
    // renders.
    RecordingRep rep(&tent);
    QELHXBContainer container("voxels");
    EXPECT_EQ(component->FillContainer(&container, nullptr, &rep), S_OK);

    ASSERT_EQ(rep.calls.size(), 2u) << "one bounding-box pass and one voxel pass";
    EXPECT_TRUE(rep.calls[0].boundingBoxRender) << "the box is measured first";
    EXPECT_FALSE(rep.calls[1].boundingBoxRender);
    for (const RecordingRep::DrawCall& call : rep.calls)
    {
        EXPECT_EQ(call.mode, 1);
        EXPECT_EQ(call.supportWidth, 100);
        EXPECT_EQ(call.supportHeight, 100);
        EXPECT_EQ(call.supportHandle, nullptr);
        // The running implementation was sampled inside Draw(), the only time the bracket is open;
        // once FillContainer has returned it can no longer be observed, as the check after the
        // loop confirms.
        EXPECT_EQ(call.runningImplementation, component->GetImpl(0))
            << "the call runs inside the tie's call bracket";
    }
    EXPECT_EQ(Tie_GetRunningImplementation(Tie_GetProcessContext()), nullptr)
        << "the bracket restores the call context";
    EXPECT_EQ(container.GetNbChildren(), 0) << "only the container's own streamer is written";

    QELVizVoxelRepData streamed;
    std::string error;
    ASSERT_TRUE(DecodeContainer(container, streamed, error))
        << "the streamer must hold exactly one voxel representation: " << error;
    // The mode in the stream is 0 although both draws used mode 1: the two are separate values.
    EXPECT_EQ(streamed.mode, 0);

    QELVizVoxelRep* reference = ReferenceRep();
    ASSERT_NE(reference, nullptr);
    // With a single level the loop below would compare very little, so the fixture itself is
    // checked first.
    ASSERT_GT(reference->GetNbLevels(), 1) << "the fixture must span several levels";
    // Exact float equality is intended. The plug-in measures its box by drawing and the reference
    // takes it from the mapped vertices; any difference between the two boxes would shift the
    // voxels.
    EXPECT_EQ(streamed.center.x, reference->GetCenter().x);
    EXPECT_EQ(streamed.center.y, reference->GetCenter().y);
    EXPECT_EQ(streamed.center.z, reference->GetCenter().z);
    EXPECT_EQ(streamed.halfSize, reference->GetHalfSize());
    // Must stop the test on a mismatch, because the loop indexes streamed.levels by the
    // reference's level count.
    ASSERT_EQ(streamed.levels.size(), static_cast<std::size_t>(reference->GetNbLevels()));
    for (int l = 0; l < reference->GetNbLevels(); ++l)
    {
        SCOPED_TRACE("level " + std::to_string(l));
        const _QELVizVoxelLevel* expected = reference->GetLevel(l);
        const QELVizVoxelRepData::Level& got = streamed.levels[static_cast<std::size_t>(l)];
        // _nbBytes is the length of both arrays: each occupancy byte has one normal at the same
        // index.
        const std::vector<unsigned char> expectedBytes(expected->_bytes,
                                                       expected->_bytes + expected->_nbBytes);
        const std::vector<unsigned short> expectedNormals(expected->_normals,
                                                          expected->_normals + expected->_nbBytes);
        EXPECT_EQ(got.bytes, expectedBytes);
        EXPECT_EQ(got.normals, expectedNormals);
    }
    // The reference belongs to this test and is ended with Destroy(), not delete.
    reference->Destroy();
    EXPECT_EQ(component->Release(), 0u);
}

TEST(GeneratorFill, NullRepresentationOrContainerFailsAndTouchesNothing)
{
    ASSERT_PLUGIN_LOADED(LoadedPlugin());
    QELIHXBContainer* component = CreateComponent();
    ASSERT_NE(component, nullptr);

    struct Case
    {
        const char* name;
        bool giveRep;
        bool giveContainer;
    };
    const Case cases[] = {
        {"null representation", false, true},
        {"null container", true, false},
        {"both null", false, false},
    };
    // A fresh representation and container per case keep one case's draws or bytes from hiding in
    // the next.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RecordingRep rep;
        QELHXBContainer container("untouched");
        const HRESULT result = component->FillContainer(c.giveContainer ? &container : nullptr,
                                                        nullptr, c.giveRep ? &rep : nullptr);
        // The value is E_FAIL, spelled out as the number the host sees. The cast is needed because
        // HRESULT is signed and failure codes are negative.
        EXPECT_EQ(static_cast<unsigned int>(result), 0x80004005u);
        EXPECT_TRUE(rep.calls.empty()) << "nothing is drawn";
        EXPECT_EQ(container.GetStreamer()->GetLength(), 0u) << "nothing is written";
        EXPECT_EQ(container.GetNbChildren(), 0);
    }
    EXPECT_EQ(component->Release(), 0u);
}

TEST(GeneratorFill, RepresentationThatDrawsNothingStillSucceeds)
{
    ASSERT_PLUGIN_LOADED(LoadedPlugin());
    QELIHXBContainer* component = CreateComponent();
    ASSERT_NE(component, nullptr);
    // Without an inner representation Draw() only records the call. Both passes are still
    // expected: an empty bounding box does not cut the work short.
    RecordingRep empty;
    QELHXBContainer container("empty");
    EXPECT_EQ(component->FillContainer(&container, nullptr, &empty), S_OK);
    EXPECT_EQ(empty.calls.size(), 2u);
    // Writing nothing and writing a representation are both accepted here, but whatever is written
    // has to decode as one.
    if (container.GetStreamer()->GetLength() > 0)
    {
        QELVizVoxelRepData streamed;
        std::string error;
        EXPECT_TRUE(DecodeContainer(container, streamed, error)) << error;
    }
    EXPECT_EQ(component->Release(), 0u);
}

TEST(GeneratorFill, GetFlagWritesZeroWhateverItsFirstArguments)
{
    ASSERT_PLUGIN_LOADED(LoadedPlugin());
    QELIHXBContainer* component = CreateComponent();
    ASSERT_NE(component, nullptr);
    QELHXBContainer container("flag");
    RecordingRep rep;
    struct Case
    {
        const char* name;
        QELHXBContainer* container;
        QELRep* rep;
    };
    // Null and non-null arguments are mixed because GetFlag is expected to ignore both, unlike
    // FillContainer, which fails when either is null.
    const Case cases[] = {
        {"both null", nullptr, nullptr},
        {"both given", &container, &rep},
        {"only a container", &container, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Any non-zero start value would do; it makes the zero below proof of a write.
        unsigned char flag = 0xAB;
        EXPECT_EQ(component->GetFlag(c.container, c.rep, &flag), S_OK);
        EXPECT_EQ(flag, 0);
    }
    EXPECT_TRUE(rep.calls.empty());
    EXPECT_EQ(container.GetStreamer()->GetLength(), 0u);
    // The flag pointer is the one argument that must not be null.
    EXPECT_EQ(component->GetFlag(nullptr, nullptr, nullptr), E_POINTER);
    EXPECT_EQ(component->Release(), 0u);
}

// --- Colours in a fresh process -------------------------------------------

// Runs in a child process: the plug-in is loaded there for the first time, so
// nothing has advanced its colour counter yet.
[[noreturn]] void StreamTwiceAndExitWithTheColours()
{
    Plugin& plugin = LoadedPlugin();
    // Each way to fail has its own exit code: 2 for the load, 3 for creation, 4 for filling or
    // decoding, 1 for wrong colours. A library already loaded counts as a failure, since its
    // counter may have moved.
    if (!plugin.loader.IsOpen() || plugin.loadedBeforeUs)
    {
        std::fprintf(stderr, "plug-in not freshly loaded: %s\n", plugin.loader.Error().c_str());
        std::exit(2);
    }
    unsigned int colours[2] = {0, 0};
    // Each round creates and releases its own component, so a colour that changes between rounds
    // must come from state the plug-in keeps beyond one component.
    for (unsigned int& colour : colours)
    {
        void* out = nullptr;
        if (QELCreateInstance(kImplementationName, kInterfaceName, &out) != S_OK)
        {
            std::exit(3);
        }
        QELIHXBContainer* component = static_cast<QELIHXBContainer*>(out);
        // No translation is needed, as only the colour is read from the result.
        QELGroupRep tent;
        BuildTent(tent);
        QELHXBContainer container("colour");
        QELVizVoxelRepData streamed;
        std::string error;
        if (component->FillContainer(&container, nullptr, &tent) != S_OK ||
            !DecodeContainer(container, streamed, error))
        {
            std::fprintf(stderr, "no representation streamed: %s\n", error.c_str());
            std::exit(4);
        }
        colour = streamed.attributes.GetColor();
        component->Release();
    }
    // The parent matches this text on the child's stderr, so its wording and the pattern in the
    // test must change together.
    std::fprintf(stderr, "colours %u %u\n", colours[0], colours[1]);
    std::exit(colours[0] == 249 && colours[1] == 248 ? 0 : 1);
}

// Both the exit code and the printed colours must agree. Nothing may be streamed in the child
// before the two rounds, or the pair would start below 249.
TEST(GeneratorFreshProcess, FirstTwoStreamedRepresentationsTakeColours249Then248)
{
    // The threadsafe style re-runs this binary for the child, so the child is
    // a fresh process whatever this one has loaded or streamed already.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(StreamTwiceAndExitWithTheColours(), ::testing::ExitedWithCode(0),
                "colours 249 248");
}

} // namespace
