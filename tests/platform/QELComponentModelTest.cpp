// The platform's component model on its own: meta-classes and their registry,
// counted root objects, the tie services on a bare shell, the call context,
// the factory dictionary and the host-side creation call.
//
// Test objects report their destruction through a flag, so "the last Release
// deletes" is observed rather than assumed; the sanitizer build catches any
// double free or leak these paths could cause.
#include "QELBaseUnknown.h"
#include "QELFillDictionary.h"
#include "QELIHXBContainer.h"
#include "QELMetaClass.h"
#include "QELTie.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

// Drives the component model with small classes made for the purpose. TieShell opens up the
// implementation, link and count slots of a root object, so the tie services can be called one at
// a time; TestTie then wraps the same services in a working tie, which the factories return to
// QELCreateInstance through the dictionary. Meta-classes and dictionary entries stay for the whole
// process, and the creation and destruction counters are shared, so tests compare a counter before
// and after a step. Objects on the stack that a tie or query may count get a reference first or
// are never released to 0, because the last Release deletes.
constexpr ENUMTypeOfClass kPlainType = static_cast<ENUMTypeOfClass>(3);
// Marks the ties and their meta-class; the objects they serve carry kPlainType.
constexpr ENUMTypeOfClass kTieType = static_cast<ENUMTypeOfClass>(6);

// Given to no class or interface here, so every query for it must be refused.
const GUID kUnknownIdentifier = {0x01234567u, 0x89ABu, 0xCDEFu, {1, 2, 3, 4, 5, 6, 7, 8}};

// A plain root object of its own class, reporting its destruction.
class TrackedObject : public QELBaseUnknown
{
public:
    // The flag must outlive the object, as the destructor writes through the pointer; null means
    // that nobody watches.
    explicit TrackedObject(bool* destroyed = nullptr) : _destroyed(destroyed) {}
    ~TrackedObject() override
    {
        if (_destroyed != nullptr)
        {
            *_destroyed = true;
        }
    }
    QELMetaClass* GetMetaObject() const override { return MetaObject(); }
    // Looks the meta-class up by name on each call. The registry keeps one per name, so the
    // answers can be compared by address.
    static QELMetaClass* MetaObject()
    {
        return fct_RetrieveMetaObject("TestTrackedObject", kPlainType, QELBaseUnknown::MetaObject(),
                                      "Tests", "ComponentModel",
                                      static_cast<long>(sizeof(TrackedObject)));
    }

private:
    bool* _destroyed;
};

// Another class, for "not of the class the tie serves".
class OtherObject : public QELBaseUnknown
{
public:
    // The base is the root and not TrackedObject, which is why a tie that serves TrackedObject
    // turns this class down.
    QELMetaClass* GetMetaObject() const override
    {
        return fct_RetrieveMetaObject("TestOtherObject", kPlainType, QELBaseUnknown::MetaObject(),
                                      "Tests", "ComponentModel", 0);
    }
};

// A tie meta-class serving TrackedObject through QELIHXBContainer.
QELMetaClass* TestTieMeta()
{
    // Has the identifier and name of the interface, but is a meta-class of its own: the interface
    // is its base and TrackedObject the implementation it serves.
    static QELMetaClass meta(&IID_QELIHXBContainer, "QELIHXBContainer",
                             QELIHXBContainer::MetaObject(), TrackedObject::MetaObject(), kTieType);
    return &meta;
}

// The root members in reach, for driving the tie services by hand.
class TieShell : public QELBaseUnknown
{
public:
    // Answering with a tie's meta-class is what sets the shell apart from a plain object when
    // GetImpl and IsNull are asked.
    QELMetaClass* GetMetaObject() const override { return TestTieMeta(); }
    // Gives the address and not the value, because the services fill and empty the slot
    // themselves.
    QELBaseUnknown** ImplSlot() { return &_impl; }
    QELBaseUnknown** LinkSlot() { return &_link; }
    LONG* RefCount() { return &_refCount; }
};

// Goes up with every call of either creation function and is never reset, so only differences mean
// anything.
int gCreated = 0;
// Shared by all objects from CreateTracked: each creation sets it back to false, and the end of
// any of them sets it to true.
bool gCreatedDestroyed = false;
QELBaseUnknown* CreateTracked()
{
    ++gCreated;
    gCreatedDestroyed = false;
    return new TrackedObject(&gCreatedDestroyed);
}
QELBaseUnknown* CreateOther()
{
    ++gCreated;
    return new OtherObject();
}

// Fills in the arguments that stay the same. The identifier passed is the class an object must be
// of to be served, and a null context asks for the one of the process.
QELBaseUnknown* Construct(TieShell& shell, QELBaseUnknown* existing, int createNow,
                          QELBaseUnknown* (*create)(), QELBaseUnknown* link,
                          QELBaseUnknown* context = nullptr)
{
    return Tie_Construct(&shell, TestTieMeta(), shell.ImplSlot(), createNow, existing,
                         TrackedObject::MetaObject()->_iid, kPlainType, context, create, link,
                         shell.LinkSlot());
}

// --- Meta-classes ---------------------------------------------------------

TEST(MetaClass, IsAKindOfFollowsTheBaseChainOnly)
{
    const GUID midId = QELMetaClassIdentifierOfName("TestMid");
    const GUID leafId = QELMetaClassIdentifierOfName("TestLeaf");
    const GUID servedId = QELMetaClassIdentifierOfName("TestServed");
    // The chain runs from leaf over mid to the root; served hangs beside it as leaf's
    // implementation and is no base of it.
    QELMetaClass served(&servedId, "TestServed", nullptr, nullptr, kPlainType);
    QELMetaClass mid(&midId, "TestMid", QELBaseUnknown::MetaObject(), nullptr, kPlainType);
    QELMetaClass leaf(&leafId, "TestLeaf", &mid, &served, kTieType);

    struct Case
    {
        const char* name;
        const char* className;
        const GUID* iid;
        int expected;
    };
    // The prefix row catches a comparison that stops at the end of the shorter name: TestLe is not
    // TestLeaf.
    const Case cases[] = {
        {"itself", "TestLeaf", &leafId, 1},
        {"its base", "TestMid", &midId, 1},
        {"the root", "QELBaseUnknown", &QELBaseUnknown::MetaObject()->_iid, 1},
        {"the implementation it serves", "TestServed", &servedId, 0},
        {"an unrelated class", "TestElsewhere", &kUnknownIdentifier, 0},
        {"a prefix of its name", "TestLe", &kUnknownIdentifier, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Asking by name and by identifier must give the same answer for each row.
        EXPECT_EQ(leaf.IsAKindOf(c.className), c.expected);
        EXPECT_EQ(leaf.IsAKindOf(*c.iid), c.expected);
    }
    EXPECT_EQ(leaf.IsAKindOf(static_cast<const char*>(nullptr)), 0);
    EXPECT_EQ(leaf.GetImplementation(), &served);
    EXPECT_EQ(leaf._typeOfClass, kTieType);
}

TEST(MetaClass, NullIdentifierAndNameGiveZeroAndEmpty)
{
    // A null identifier is stored as all zeros and a null name as empty text, so _className can be
    // read as a string even here.
    QELMetaClass meta(nullptr, nullptr, nullptr, nullptr, kPlainType);
    const GUID zero{};
    EXPECT_TRUE(QELIsEqualGUID(meta._iid, zero));
    EXPECT_STREQ(meta._className, "");
    EXPECT_EQ(meta.IsAKindOf(""), 1) << "the empty name is this class's own";
}

TEST(MetaClass, RetrieveMakesOneMetaClassPerNameAndKeepsTheFirstArguments)
{
    QELMetaClass* first = fct_RetrieveMetaObject("TestRetrieved", kPlainType,
                                                 QELBaseUnknown::MetaObject(), "Frame", "Mod", 48);
    ASSERT_NE(first, nullptr);
    // Everything but the name differs from the first call, so the checks below show that nothing
    // was overwritten: the size stays 48 and the base stays the root.
    QELMetaClass* again = fct_RetrieveMetaObject("TestRetrieved", kTieType, nullptr, "X", "Y", 1);
    EXPECT_EQ(again, first) << "a name has one meta-class per process";
    EXPECT_STREQ(first->_className, "TestRetrieved");
    EXPECT_EQ(first->_typeOfClass, kPlainType);
    EXPECT_EQ(first->GetBase(), QELBaseUnknown::MetaObject());
    EXPECT_STREQ(first->GetFramework(), "Frame");
    EXPECT_STREQ(first->GetModule(), "Mod");
    EXPECT_EQ(first->GetInstanceSize(), 48);
    // The caller passes no identifier; the registry derives it from the name.
    EXPECT_TRUE(QELIsEqualGUID(first->_iid, QELMetaClassIdentifierOfName("TestRetrieved")));

    EXPECT_EQ(fct_RetrieveMetaObject(nullptr, kPlainType, nullptr, "", "", 0), nullptr);
    // The registry refuses an empty name, although the QELMetaClass constructor accepts one.
    EXPECT_EQ(fct_RetrieveMetaObject("", kPlainType, nullptr, "", "", 0), nullptr);
}

TEST(MetaClass, NameIdentifiersAreStableDistinctAndWellFormed)
{
    // AB and BA hold the same letters in another order and A is the start of AB, so ignoring order
    // or length would give equal identifiers.
    const char* names[] = {"A", "B", "QELBaseUnknown", "QELVizHXBVoxelGenerator", "AB", "BA"};
    std::vector<GUID> ids;
    for (const char* name : names)
    {
        SCOPED_TRACE(name);
        const GUID id = QELMetaClassIdentifierOfName(name);
        EXPECT_TRUE(QELIsEqualGUID(id, QELMetaClassIdentifierOfName(name)));
        // The version is held in the top four of the sixteen bits of Data3, hence the shift by 12.
        EXPECT_EQ(id.Data3 >> 12, 5) << "version field of a name-based identifier";
        // The mask keeps the two highest bits, which must read 10, so first bytes from 0x80 to
        // 0xBF pass.
        EXPECT_EQ(id.Data4[0] & 0xC0, 0x80) << "standard variant bits";
        // Compares with the earlier identifiers only; as the list grows, each pair is covered
        // once.
        for (const GUID& other : ids)
        {
            EXPECT_FALSE(QELIsEqualGUID(id, other));
        }
        ids.push_back(id);
    }
}

// --- Root objects ---------------------------------------------------------

TEST(RootObject, CountsReferencesAndTheLastReleaseDeletes)
{
    bool destroyed = false;
    // Must come from new, because the last Release deletes it.
    TrackedObject* object = new TrackedObject(&destroyed);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->GetRefCount(), 0) << "a new object counts no reference";

    void* out = nullptr;
    // The query takes the first reference, from 0 to 1, so the AddRef after it answers 2 and two
    // Releases reach 0.
    ASSERT_EQ(object->QueryInterface(IID_IUnknown, &out), S_OK);
    EXPECT_EQ(out, static_cast<IUnknown*>(object));
    EXPECT_EQ(object->AddRef(), 2u);
    EXPECT_EQ(object->Release(), 1u);
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(object->Release(), 0u);
    // The flag is a local of the test and can still be read after the object is gone.
    EXPECT_TRUE(destroyed) << "the Release that reaches 0 deletes the object";
}

TEST(RootObject, ReleaseAtZeroNeitherDeletesNorGoesNegative)
{
    bool destroyed = false;
    // Lives on the stack with a count of 0, so a Release that deleted here would free memory that
    // never came from new.
    TrackedObject object(&destroyed);
    EXPECT_EQ(object.Release(), 0u);
    EXPECT_EQ(object.GetRefCount(), 0);
    EXPECT_FALSE(destroyed);
}

TEST(RootObject, QueryInterfaceAnswersItsMetaClassChain)
{
    struct Case
    {
        const char* name;
        const GUID* iid;
        HRESULT expected;
    };
    const Case cases[] = {
        {"IUnknown", &IID_IUnknown, S_OK},
        {"IDispatch", &IID_IDispatch, S_OK},
        {"its own class", &TrackedObject::MetaObject()->_iid, S_OK},
        {"the root class", &QELBaseUnknown::MetaObject()->_iid, S_OK},
        {"another interface", &IID_QELIHXBContainer, E_NOINTERFACE},
        {"an unknown identifier", &kUnknownIdentifier, E_NOINTERFACE},
    };
    TrackedObject object;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Read again for each row, because the references taken are not given back: a Release down
        // to 0 would delete an object on the stack. The four granted queries leave the count at 4.
        const LONG before = object.GetRefCount();
        // Starts non-null, so a refused query has something to clear.
        void* out = &object;
        EXPECT_EQ(object.QueryInterface(*c.iid, &out), c.expected);
        if (c.expected == S_OK)
        {
            EXPECT_EQ(out, static_cast<IUnknown*>(&object));
            EXPECT_EQ(object.GetRefCount(), before + 1);
        }
        else
        {
            EXPECT_EQ(out, nullptr) << "a refused query clears the out-pointer";
            EXPECT_EQ(object.GetRefCount(), before);
        }
    }
    EXPECT_EQ(object.QueryInterface(IID_IUnknown, nullptr), E_POINTER);
}

TEST(RootObject, NamesAndKindsComeFromTheMetaClass)
{
    TrackedObject object;
    EXPECT_STREQ(object.IsA(), "TestTrackedObject");
    EXPECT_EQ(object.IsAKindOf("QELBaseUnknown"), 1);
    EXPECT_EQ(object.IsAKindOf("TestOtherObject"), 0);
    // This overload takes a class name and answers with the object or null, without a result code
    // or out-pointer.
    EXPECT_EQ(object.QueryInterface("TestTrackedObject"), &object);
    EXPECT_EQ(object.QueryInterface("TestOtherObject"), nullptr);
    EXPECT_EQ(object.QueryInterface(static_cast<const char*>(nullptr)), nullptr);

    QELBaseUnknown root;
    EXPECT_STREQ(root.IsA(), "QELBaseUnknown");
    EXPECT_EQ(root.GetMetaObject(), QELBaseUnknown::MetaObject());
}

TEST(RootObject, ImplementationLinksOfPlainObjectsAndTies)
{
    TrackedObject a;
    TrackedObject b;
    EXPECT_EQ(a.GetImpl(0), &a) << "a plain object stands for itself";
    EXPECT_EQ(a.IsNull(), 0);
    EXPECT_EQ(a.IsEqual(&a), 1);
    EXPECT_EQ(a.IsEqual(&b), 0);
    EXPECT_EQ(a.IsEqual(nullptr), 0);

    TieShell shell;
    EXPECT_EQ(shell.GetImpl(0), nullptr) << "a tie stands for its implementation, null included";
    EXPECT_EQ(shell.IsNull(), 1);
    // Returns the implementation that was replaced: null on this first call, and a when the slot
    // is emptied again.
    EXPECT_EQ(shell.SetImpl(&a), nullptr);
    EXPECT_EQ(shell.GetImpl(0), &a);
    EXPECT_EQ(shell.IsEqual(&a), 1) << "a tie and the object it serves are the same component";
    EXPECT_EQ(shell.SetImpl(nullptr), &a);
    // Whoever sets an implementation this way must do the counting too; Tie_Construct, in
    // contrast, takes a reference.
    EXPECT_EQ(a.GetRefCount(), 0) << "SetImpl changes no count";
}

TEST(RootObject, OffersNoLateBoundCalls)
{
    QELBaseUnknown root;
    // Starts at 7, so the 0 expected below must have been written by the call.
    UINT count = 7;
    EXPECT_EQ(root.GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 0u);
    // Serves only as a non-null value that the call must clear; it is not dereferenced here.
    ITypeInfo* info = reinterpret_cast<ITypeInfo*>(&root);
    EXPECT_EQ(root.GetTypeInfo(0, 0, &info), DISP_E_BADINDEX);
    EXPECT_EQ(info, nullptr);
    DISPID ids[2] = {5, 6};
    // Two names are announced, so both entries must be set to unknown, not just the first.
    EXPECT_EQ(root.GetIDsOfNames(IID_IUnknown, nullptr, 2, 0, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], DISPID_UNKNOWN);
    EXPECT_EQ(ids[1], DISPID_UNKNOWN);
    EXPECT_EQ(root.Invoke(1, IID_IUnknown, 0, 0, nullptr, nullptr, nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(root.GetTypeInfoCount(nullptr), E_POINTER);
    EXPECT_EQ(root.ChangeComponentState(static_cast<ComponentState>(1),
                                        static_cast<ComponentState>(2), nullptr),
              S_OK);
}

// --- Tie services ---------------------------------------------------------

TEST(TieServices, ConstructCreatesAnImplementationAndReturnsTheProcessContext)
{
    TieShell shell;
    const int createdBefore = gCreated;
    // With no context given, the answer is the one context of the process.
    QELBaseUnknown* context = Construct(shell, nullptr, 1, CreateTracked, nullptr);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context, Tie_GetProcessContext());
    EXPECT_EQ(gCreated, createdBefore + 1);
    ASSERT_NE(*shell.ImplSlot(), nullptr);
    EXPECT_EQ((*shell.ImplSlot())->GetRefCount(), 1) << "the tie holds one reference";
    EXPECT_EQ(*shell.LinkSlot(), nullptr);

    // Ties can share a context, but each gets an implementation of its own.
    TieShell second;
    EXPECT_EQ(Construct(second, nullptr, 1, CreateTracked, nullptr, context), context)
        << "a given context is returned unchanged";
    EXPECT_NE(*second.ImplSlot(), *shell.ImplSlot());

    // Gives back the one reference the tie holds, which brings the implementation to 0 and deletes
    // it.
    Tie_Destruct(&shell, shell.ImplSlot(), kTieType, 0);
    Tie_Destruct(&second, second.ImplSlot(), kTieType, 0);
    EXPECT_TRUE(gCreatedDestroyed);
}

TEST(TieServices, ConstructChoosesTheImplementation)
{
    struct Case
    {
        const char* name;
        bool existingOfServedClass;
        bool existingOfOtherClass;
        int createNow;
        QELBaseUnknown* (*create)();
        bool expectExisting;
        bool expectCreated;
    };
    // An existing object is served if it is of the right class; otherwise a new one is made, which
    // needs both createNow and a creation function. What the function returns is checked for its
    // class as well, so the last row ends with an empty slot although an object was created.
    const Case cases[] = {
        {"serves an existing implementation", true, false, 1, CreateTracked, true, false},
        {"makes its own for one of another class", false, true, 1, CreateTracked, false, true},
        {"makes its own when none is given", false, false, 1, CreateTracked, false, true},
        {"makes none without createNow", false, false, 0, CreateTracked, false, false},
        {"makes none without a creation function", false, false, 1, nullptr, false, false},
        {"refuses a created object of another class", false, false, 1, CreateOther, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TrackedObject served;
        OtherObject other;
        // The cast gives both branches a common type, since TrackedObject and OtherObject are
        // related only through their base.
        QELBaseUnknown* existing = c.existingOfServedClass
                                       ? static_cast<QELBaseUnknown*>(&served)
                                       : (c.existingOfOtherClass ? &other : nullptr);
        served.AddRef(); // the caller's own reference; the object lives on the stack
        other.AddRef();
        const int createdBefore = gCreated;

        TieShell shell;
        Construct(shell, existing, c.createNow, c.create, nullptr);
        QELBaseUnknown* impl = *shell.ImplSlot();
        if (c.expectExisting)
        {
            EXPECT_EQ(impl, &served);
            // One reference is the caller's and one is the tie's.
            EXPECT_EQ(served.GetRefCount(), 2);
        }
        else if (c.expectCreated)
        {
            ASSERT_NE(impl, nullptr);
            EXPECT_NE(impl, existing);
            EXPECT_STREQ(impl->IsA(), "TestTrackedObject");
        }
        else
        {
            EXPECT_EQ(impl, nullptr);
        }
        // The creation function runs even when its object is then turned down, so the CreateOther
        // row expects 1 here and a null implementation above.
        EXPECT_EQ(gCreated - createdBefore,
                  c.create != nullptr && c.createNow != 0 && !c.expectExisting ? 1 : 0);
        EXPECT_EQ(other.GetRefCount(), 1) << "an object that is not used keeps its count";
        // Takes the served object from 2 back to 1 and not to 0, as the caller's reference
        // remains. Rows without an implementation come through here too, so an empty slot must be
        // accepted.
        Tie_Destruct(&shell, shell.ImplSlot(), kTieType, 0);
        EXPECT_EQ(*shell.ImplSlot(), nullptr);
        EXPECT_EQ(served.GetRefCount(), 1);
    }
}

TEST(TieServices, ReleaseCountsDownAndAsksForDeletionOnceAtZero)
{
    bool linkDestroyed = false;
    TrackedObject* link = new TrackedObject(&linkDestroyed);
    // The test's own reference keeps the link alive when the tie gives back its share, so its
    // count can still be read: 1, then 2, then 1 again.
    link->AddRef();

    TieShell shell;
    Construct(shell, nullptr, 1, CreateTracked, link);
    EXPECT_EQ(*shell.LinkSlot(), link);
    EXPECT_EQ(link->GetRefCount(), 2) << "the tie keeps its link alive";

    // Constructing the tie counted no reference on the tie itself, so the first AddRef answers 1.
    EXPECT_EQ(Tie_AddRef(*shell.ImplSlot(), kTieType, shell.RefCount()), 1u);
    EXPECT_EQ(Tie_AddRef(*shell.ImplSlot(), kTieType, shell.RefCount()), 2u);

    // Tie_Release never deletes the tie; it raises this flag and leaves the deletion to the
    // caller. The shell is on the stack, so the flag is only read.
    int deleteFlag = 0;
    EXPECT_EQ(Tie_Release(&deleteFlag, shell.ImplSlot(), link, kTieType, shell.RefCount()), 1u);
    EXPECT_EQ(deleteFlag, 0);
    EXPECT_FALSE(gCreatedDestroyed);

    EXPECT_EQ(Tie_Release(&deleteFlag, shell.ImplSlot(), link, kTieType, shell.RefCount()), 0u);
    EXPECT_NE(deleteFlag, 0) << "the last reference asks for the tie's deletion";
    EXPECT_TRUE(gCreatedDestroyed) << "the implementation goes with the last reference";
    EXPECT_EQ(*shell.ImplSlot(), nullptr);
    EXPECT_EQ(link->GetRefCount(), 1) << "the link's reference is given back";

    // Set back by hand, so that a second request for deletion would be seen.
    deleteFlag = 0;
    EXPECT_EQ(Tie_Release(&deleteFlag, shell.ImplSlot(), link, kTieType, shell.RefCount()), 0u);
    EXPECT_EQ(deleteFlag, 0) << "an extra Release must not free twice";
    EXPECT_EQ(link->GetRefCount(), 1);

    // The last Release has already emptied the slot, so this finds no implementation to give back.
    Tie_Destruct(&shell, shell.ImplSlot(), kTieType, 0);
    EXPECT_EQ(link->Release(), 0u);
    EXPECT_TRUE(linkDestroyed);
}

TEST(TieServices, QueryAnswersTheTieInterfacesAndAsksTheLinkForTheRest)
{
    TrackedObject link;
    // Holds the count above 0, as the link is on the stack and must not be deleted by a Release.
    link.AddRef();
    TieShell shell;
    Construct(shell, nullptr, 1, CreateTracked, &link);

    struct Case
    {
        const char* name;
        const GUID* iid;
        int dispatchable;
        HRESULT expected;
        const void* answer;
    };
    // The services hand out IUnknown addresses, so the expected answers are converted the same way
    // before they are stored as plain pointers.
    const void* tie = static_cast<IUnknown*>(&shell);
    const void* linkAnswer = static_cast<IUnknown*>(&link);
    // The tie is asked before the link: both know the root class, and the tie answers. The two
    // IDispatch rows differ only in the dispatchable argument; with 0 the tie passes the query on,
    // and the link answers it as a plain root object would.
    const Case cases[] = {
        {"IUnknown", &IID_IUnknown, 1, S_OK, tie},
        {"IDispatch, dispatchable", &IID_IDispatch, 1, S_OK, tie},
        {"the tie's interface", &IID_QELIHXBContainer, 1, S_OK, tie},
        {"the root of the interface", &QELBaseUnknown::MetaObject()->_iid, 1, S_OK, tie},
        {"the link's own class", &TrackedObject::MetaObject()->_iid, 1, S_OK, linkAnswer},
        {"IDispatch, not dispatchable: the link answers", &IID_IDispatch, 0, S_OK, linkAnswer},
        {"unknown to both", &kUnknownIdentifier, 1, E_NOINTERFACE, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        void* out = &shell;
        const LONG tieBefore = shell.GetRefCount();
        const LONG linkBefore = link.GetRefCount();
        EXPECT_EQ(Tie_Query(&shell, *shell.ImplSlot(), &link, TestTieMeta(), c.dispatchable, *c.iid,
                            &out),
                  c.expected);
        EXPECT_EQ(out, c.answer);
        // The reference goes to whichever object answered, so one of the two counts rises by 1, or
        // neither when the query is refused.
        EXPECT_EQ(shell.GetRefCount() - tieBefore, c.answer == tie ? 1 : 0);
        EXPECT_EQ(link.GetRefCount() - linkBefore, c.answer == linkAnswer ? 1 : 0);
    }
    EXPECT_EQ(Tie_Query(&shell, nullptr, nullptr, TestTieMeta(), 1, kUnknownIdentifier, nullptr),
              E_POINTER);
    void* out = &shell;
    EXPECT_EQ(Tie_Query(&shell, nullptr, nullptr, nullptr, 1, IID_QELIHXBContainer, &out),
              E_NOINTERFACE)
        << "without a meta-class a tie knows only IUnknown and IDispatch";
    EXPECT_EQ(out, nullptr);

    Tie_Destruct(&shell, shell.ImplSlot(), kTieType, 0);
}

TEST(TieServices, LateBoundCallsAreRefused)
{
    // Nothing is constructed in this shell, so the refusals do not depend on an implementation and
    // there is nothing to destruct.
    TieShell shell;
    UINT count = 3;
    EXPECT_EQ(Tie_GetTypeInfoCount(&shell, TestTieMeta(), &count), S_OK);
    EXPECT_EQ(count, 0u);
    ITypeInfo* info = reinterpret_cast<ITypeInfo*>(&shell);
    EXPECT_EQ(Tie_GetTypeInfo(&shell, TestTieMeta(), 0, 0, &info), DISP_E_BADINDEX);
    EXPECT_EQ(info, nullptr);
    DISPID id = 9;
    EXPECT_EQ(Tie_GetIDsOfNames(&shell, TestTieMeta(), IID_IUnknown, nullptr, 1, 0, &id),
              DISP_E_UNKNOWNNAME);
    EXPECT_EQ(id, DISPID_UNKNOWN);
    EXPECT_EQ(Tie_Invoke(&shell, TestTieMeta(), 0, IID_IUnknown, 0, 0, nullptr, nullptr, nullptr,
                         nullptr),
              DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(Tie_GetTypeInfoCount(&shell, nullptr, nullptr), E_POINTER);
}

TEST(CallContext, NestedCallsRestoreTheRunningImplementationInOrder)
{
    TieShell shell;
    // The tie is built for the context it returns; its own implementation is never run.
    QELBaseUnknown* context = Construct(shell, nullptr, 1, CreateTracked, nullptr);
    ASSERT_NE(context, nullptr);
    TrackedObject outer;
    TrackedObject inner;

    EXPECT_EQ(Tie_GetRunningImplementation(context), nullptr);
    Tie_StackCtx outerCall;
    EXPECT_EQ(outerCall.Run(context, &outer), &outer);
    EXPECT_EQ(Tie_GetRunningImplementation(context), &outer);
    {
        Tie_StackCtx innerCall;
        // Each call remembers what was running before it, so calls must end in reverse order: the
        // inner End puts back outer, the outer End puts back null.
        EXPECT_EQ(innerCall.Run(context, &inner), &inner);
        EXPECT_EQ(Tie_GetRunningImplementation(context), &inner);
        innerCall.End();
    }
    EXPECT_EQ(Tie_GetRunningImplementation(context), &outer);
    outerCall.End();
    EXPECT_EQ(Tie_GetRunningImplementation(context), nullptr);

    // Here an ordinary object takes the place of the context. Run still returns the
    // implementation, but keeps no location, so End has nothing to restore.
    Tie_StackCtx foreign;
    EXPECT_EQ(foreign.Run(&outer, &inner), &inner) << "any object may be run on";
    EXPECT_EQ(foreign._location, nullptr) << "an object that is no context is left alone";
    foreign.End();
    EXPECT_EQ(Tie_GetRunningImplementation(&outer), nullptr);

    Tie_Destruct(&shell, shell.ImplSlot(), kTieType, 0);
}

// --- Dictionary and host-side creation ----------------------------------------

// A minimal tie for the dictionary tests, serving TrackedObject.
class TestTie : public QELIHXBContainer
{
public:
    // After a last Release the slot is already empty; a tie deleted in another way gives its
    // implementation back here.
    ~TestTie() override { Tie_Destruct(this, &_impl, kTieType, _refCount); }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        // The 1 lets the tie answer IDispatch itself. With a null _meta only IUnknown and
        // IDispatch are known, which is what the tie without the interface relies on.
        return Tie_Query(this, _impl, _link, _meta, 1, iid, out);
    }
    using QELBaseUnknown::QueryInterface;
    ULONG STDMETHODCALLTYPE AddRef() override { return Tie_AddRef(_impl, kTieType, &_refCount); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        int deleteFlag = 0;
        const ULONG count = Tie_Release(&deleteFlag, &_impl, _link, kTieType, &_refCount);
        // The service only asks for the deletion. The count was copied to a local before it, so no
        // member is read once the tie is gone.
        if (deleteFlag != 0)
        {
            ++destroyed;
            delete this;
        }
        return count;
    }
    QELMetaClass* GetMetaObject() const override { return TestTieMeta(); }
    // Answers S_OK without doing anything, as the tests only create, query and release these ties.
    HRESULT FillContainer(QELHXBContainer*, void*, QELRep*) override { return S_OK; }
    HRESULT GetFlag(QELHXBContainer*, QELRep*, unsigned char*) override { return S_OK; }

    // A null creation function gives a tie without an implementation, and a null meta-class gives
    // one that does not know its interface. The tie comes back with no reference counted, so the
    // receiver must take the first one.
    static QELBaseUnknown* Make(QELMetaClass* meta, QELBaseUnknown* (*create)())
    {
        TestTie* tie = new TestTie();
        tie->_meta = meta;
        Tie_Construct(tie, meta, &tie->_impl, 1, nullptr, TrackedObject::MetaObject()->_iid,
                      kPlainType, nullptr, create, nullptr, &tie->_link);
        return tie;
    }

    // Counts ties deleted by their own Release; the destructor leaves it alone, so a plain delete
    // would not show.
    static int destroyed;

private:
    QELMetaClass* _meta = nullptr;
};
int TestTie::destroyed = 0;

// The four factories ignore their arguments. This one lets host creation succeed; the other three
// each make it fail at a different step.
QELBaseUnknown* FactoryOfGoodTies(QELBaseUnknown*, QELBaseUnknown*)
{
    return TestTie::Make(TestTieMeta(), CreateTracked);
}
QELBaseUnknown* FactoryOfTiesWithoutImplementation(QELBaseUnknown*, QELBaseUnknown*)
{
    // With no creation function the slot stays empty, which host creation reports as
    // E_OUTOFMEMORY.
    return TestTie::Make(TestTieMeta(), nullptr);
}
QELBaseUnknown* FactoryOfTiesWithoutInterface(QELBaseUnknown*, QELBaseUnknown*)
{
    // The implementation is there, but the query for the interface fails without a meta-class.
    return TestTie::Make(nullptr, CreateTracked);
}
QELBaseUnknown* FactoryOfNothing(QELBaseUnknown*, QELBaseUnknown*)
{
    return nullptr;
}

// Entries are found by name, so a meta-class is enough and no C++ class of that name is needed.
// Asking twice for a name gives the same meta-class.
QELMetaClass* NamedMeta(const char* name)
{
    return fct_RetrieveMetaObject(name, kPlainType, QELBaseUnknown::MetaObject(), "Tests",
                                  "ComponentModel", 0);
}

// The dictionary stores factories as plain data pointers. C++ leaves the conversion from a
// function pointer to the implementation, so it needs a platform where both have the same size.
void* AsData(QELTieFactory factory)
{
    return reinterpret_cast<void*>(factory);
}

// These objects register while the program's globals are set up, before a test runs, so the
// creation tests find their pairs in the dictionary.
const QELFillDictionary kGood(NamedMeta("TestGood"), QELIHXBContainer::MetaObject(),
                              AsData(FactoryOfGoodTies), nullptr, QELFillDictionary::kTieFactory);
const QELFillDictionary kNoImpl(NamedMeta("TestNoImpl"), QELIHXBContainer::MetaObject(),
                                AsData(FactoryOfTiesWithoutImplementation), nullptr,
                                QELFillDictionary::kTieFactory);
const QELFillDictionary kNoInterface(NamedMeta("TestNoInterface"), QELIHXBContainer::MetaObject(),
                                     AsData(FactoryOfTiesWithoutInterface), nullptr,
                                     QELFillDictionary::kTieFactory);
const QELFillDictionary kNoTie(NamedMeta("TestNoTie"), QELIHXBContainer::MetaObject(),
                               AsData(FactoryOfNothing), nullptr, QELFillDictionary::kTieFactory);
// Uses the good factory with kind 2, so a refusal can only come from the kind.
const QELFillDictionary kOtherKind(NamedMeta("TestOtherKind"), QELIHXBContainer::MetaObject(),
                                   AsData(FactoryOfGoodTies), nullptr, 2);

TEST(FillDictionary, RecordsPairsNewestFirstAndKeepsThemBeyondTheRecordingObject)
{
    // Static, because the entry that stores its address stays in the dictionary after this test
    // ends.
    static int marker = 0;
    const QELFillDictionaryEntry* olderEntry = nullptr;
    const QELFillDictionaryEntry* newerEntry = nullptr;
    {
        // The same pair is registered twice in an inner scope, so both recording objects are gone
        // by the time of the lookups.
        const QELFillDictionary older(NamedMeta("TestTwice"), QELIHXBContainer::MetaObject(),
                                      AsData(FactoryOfGoodTies), nullptr, 1);
        const QELFillDictionary newer(NamedMeta("TestTwice"), QELIHXBContainer::MetaObject(),
                                      AsData(FactoryOfNothing), &marker, 1);
        ASSERT_TRUE(older.IsRecorded());
        ASSERT_TRUE(newer.IsRecorded());
        // The entry does not belong to the recording object, so the pointer stays good after the
        // scope closes.
        olderEntry = older.GetEntry();
        newerEntry = newer.GetEntry();
    }
    EXPECT_EQ(QELFillDictionary::Find("TestTwice", "QELIHXBContainer"), newerEntry)
        << "the newest registration of a pair wins, and outlives its recording object";
    EXPECT_EQ(QELFillDictionary::First(), newerEntry);
    // New entries go to the front, and nothing was recorded between these two, so they are
    // neighbours.
    EXPECT_EQ(newerEntry->next, olderEntry);
    EXPECT_EQ(newerEntry->data, &marker);
    EXPECT_EQ(newerEntry->factory, AsData(FactoryOfNothing));

    // Registered before the tests began, so the search has to go past the newer TestTwice entries.
    const QELFillDictionaryEntry* good = QELFillDictionary::Find("TestGood", "QELIHXBContainer");
    ASSERT_NE(good, nullptr);
    EXPECT_EQ(good, kGood.GetEntry());
    EXPECT_EQ(good->factory, AsData(FactoryOfGoodTies));
    EXPECT_EQ(good->interfaceMeta, QELIHXBContainer::MetaObject());
    EXPECT_STREQ(good->implementation->_className, "TestGood");
    EXPECT_EQ(good->factoryKind, QELFillDictionary::kTieFactory);

    struct Miss
    {
        const char* name;
        const char* implementation;
        const char* interfaceName;
    };
    // Each row changes one half of a registered pair and keeps the other, so a lookup that
    // compares only one half would find something.
    const Miss misses[] = {
        {"another interface", "TestGood", "QELBaseUnknown"},
        {"names compare exactly", "testgood", "QELIHXBContainer"},
        {"null implementation", nullptr, "QELIHXBContainer"},
        {"null interface", "TestGood", nullptr},
    };
    for (const Miss& m : misses)
    {
        SCOPED_TRACE(m.name);
        EXPECT_EQ(QELFillDictionary::Find(m.implementation, m.interfaceName), nullptr);
    }
}

TEST(FillDictionary, RecordsNothingWithoutBothMetaClassesAndAFactory)
{
    struct Case
    {
        const char* name;
        bool implementation;
        bool interfaceMeta;
        bool factory;
    };
    // Each row leaves out one of the three, which shows that each is required by itself.
    const Case cases[] = {
        {"no implementation", false, true, true},
        {"no interface", true, false, true},
        {"no factory", true, true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // New entries become the head, so an unchanged head means that nothing was added.
        const QELFillDictionaryEntry* head = QELFillDictionary::First();
        QELFillDictionary entry(c.implementation ? NamedMeta("TestRefused") : nullptr,
                                c.interfaceMeta ? QELIHXBContainer::MetaObject() : nullptr,
                                c.factory ? AsData(FactoryOfGoodTies) : nullptr, nullptr, 1);
        EXPECT_FALSE(entry.IsRecorded());
        EXPECT_EQ(QELFillDictionary::First(), head);
    }
    // Two of the rows did create a meta-class of this name; being known to the registry does not
    // put it in the dictionary.
    EXPECT_EQ(QELFillDictionary::Find("TestRefused", "QELIHXBContainer"), nullptr);
}

TEST(HostCreation, ReturnsTheInterfaceWithOneReference)
{
    void* out = nullptr;
    ASSERT_EQ(QELCreateInstance("TestGood", "QELIHXBContainer", &out), S_OK);
    ASSERT_NE(out, nullptr);
    QELIHXBContainer* component = static_cast<QELIHXBContainer*>(out);
    // This reference belongs to the caller, and the Release below gives it back.
    EXPECT_EQ(component->GetRefCount(), 1);
    ASSERT_NE(component->GetImpl(0), nullptr);
    EXPECT_STREQ(component->GetImpl(0)->IsA(), "TestTrackedObject");
    const int destroyedBefore = TestTie::destroyed;
    // Reaches 0 and deletes the tie, so component must not be used after this line.
    EXPECT_EQ(component->Release(), 0u);
    EXPECT_EQ(TestTie::destroyed, destroyedBefore + 1);
}

TEST(HostCreation, ReportsEveryFailureAndHandsOutNothing)
{
    struct Case
    {
        const char* name;
        const char* implementation;
        const char* interfaceName;
        HRESULT expected;
    };
    // The rows follow a creation from its arguments over the lookup and the factory's kind to the
    // finished tie. Two rows share E_OUTOFMEMORY: in one the factory returned nothing, in the
    // other it returned a tie that has no implementation.
    const Case cases[] = {
        {"null implementation name", nullptr, "QELIHXBContainer", E_INVALIDARG},
        {"null interface name", "TestGood", nullptr, E_INVALIDARG},
        {"unregistered implementation", "TestMissing", "QELIHXBContainer", REGDB_E_CLASSNOTREG},
        {"unregistered interface", "TestGood", "QELIOther", REGDB_E_CLASSNOTREG},
        {"factory of another kind", "TestOtherKind", "QELIHXBContainer", E_NOTIMPL},
        {"factory without a tie", "TestNoTie", "QELIHXBContainer", E_OUTOFMEMORY},
        {"tie without an implementation", "TestNoImpl", "QELIHXBContainer", E_OUTOFMEMORY},
        {"tie without the interface", "TestNoInterface", "QELIHXBContainer", E_NOINTERFACE},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const int destroyedBefore = TestTie::destroyed;
        // Points at itself to start non-null, so each failure must be seen to clear it.
        void* out = &out;
        EXPECT_EQ(QELCreateInstance(c.implementation, c.interfaceName, &out), c.expected);
        EXPECT_EQ(out, nullptr);
        // Every code in the table needs a text of its own; this string is the fallback for the
        // rest.
        EXPECT_STRNE(QELDescribeResult(c.expected), "unknown result");
        // In two rows a tie was made and must be deleted again. The one without the interface is
        // told by its result code, the other by its row name, since it shares its code with the
        // row where no tie exists.
        const bool madeATie = c.expected == E_NOINTERFACE ||
                              std::strcmp(c.name, "tie without an implementation") == 0;
        EXPECT_EQ(TestTie::destroyed - destroyedBefore, madeATie ? 1 : 0)
            << "a tie that is not handed out is deleted";
    }
    // The names are good here, so the null out-pointer alone causes the refusal.
    EXPECT_EQ(QELCreateInstance("TestGood", "QELIHXBContainer", nullptr), E_POINTER);
    EXPECT_STREQ(QELDescribeResult(static_cast<HRESULT>(0x12345)), "unknown result");
}

} // namespace
