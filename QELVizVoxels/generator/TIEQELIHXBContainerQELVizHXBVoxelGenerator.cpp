// The generator's tie: its meta-class, the exported factory, the forwarding
// of the root operations to the tie services and the call bracket.
//
// The bracket runs each interface call on the object the call context's Run
// gives (the tie's implementation) and restores the context afterwards, so a
// call made from inside another one unwinds in order. A tie whose
// implementation could not be made answers its interface calls with E_FAIL
// rather than calling through a null object.
#include "TIEQELIHXBContainerQELVizHXBVoxelGenerator.h"

#include "QELMetaClass.h"
#include "QELTie.h"
#include "QELVizHXBVoxelGenerator.h"

#include <new>

namespace
{
constexpr ENUMTypeOfClass kTieTypeOfClass = static_cast<ENUMTypeOfClass>(6);

// Stays null until MetaObject succeeds; after that it is neither replaced nor released in this
// file.
QELMetaClass* _tieMetaClass = nullptr;
// Shared by all ties: the factory hands it to Tie_Construct and stores what comes back, so it is
// null until a first tie has been constructed.
QELBaseUnknown* _tieContext = nullptr;

// The type of class the tie meta-class records; its own number while the
// meta-class cannot be made.
ENUMTypeOfClass TieTypeOfClass()
{
    const QELMetaClass* meta = TIEQELIHXBContainerQELVizHXBVoxelGenerator::MetaObject();
    return meta != nullptr ? meta->_typeOfClass : kTieTypeOfClass;
}

template <typename Call> HRESULT RunInCallBracket(QELBaseUnknown* impl, Call call)
{
    // Read once, so that Run and End are decided by the same value. If the call itself created the
    // first tie, _tieContext would turn non-null midway, and a second read would reach End without
    // a matching Run.
    QELBaseUnknown* context = _tieContext;
    Tie_StackCtx stackContext;
    QELBaseUnknown* target = impl;
    if (context != nullptr)
    {
        target = stackContext.Run(context, impl);
    }
    // The null test covers both a tie without an implementation and a null answer from Run. The
    // downcast is unchecked: the target must be a QELVizHXBVoxelGenerator. The result is held in a
    // local because End has to follow the call.
    const HRESULT result =
        target != nullptr ? call(static_cast<QELVizHXBVoxelGenerator*>(target)) : E_FAIL;
    if (context != nullptr)
    {
        stackContext.End();
    }
    return result;
}
} // namespace

QELMetaClass* TIEQELIHXBContainerQELVizHXBVoxelGenerator::MetaObject()
{
    if (_tieMetaClass != nullptr)
    {
        return _tieMetaClass;
    }
    // Allocation is split from construction so that a null result can be caught before the
    // constructor runs; the cache then stays null and the next call tries again.
    void* memory = QELMetaClass::operator new(sizeof(QELMetaClass));
    if (memory == nullptr)
    {
        _tieMetaClass = nullptr;
        return nullptr;
    }
    QELMetaClass* implementation = QELVizHXBVoxelGenerator::MetaObject();
    QELMetaClass* interfaceMeta = QELIHXBContainer::MetaObject();
    // The global placement form is named explicitly, because the class's own operator new would
    // otherwise be looked up first.
    _tieMetaClass = ::new (memory) QELMetaClass(&IID_QELIHXBContainer, "QELIHXBContainer",
                                                interfaceMeta, implementation, kTieTypeOfClass);
    return _tieMetaClass;
}

QELBaseUnknown* CreateTIEQELIHXBContainerQELVizHXBVoxelGenerator(QELBaseUnknown* implementation,
                                                                 QELBaseUnknown* link)
{
    TIEQELIHXBContainerQELVizHXBVoxelGenerator* tie =
        new TIEQELIHXBContainerQELVizHXBVoxelGenerator();
    if (tie == nullptr)
    {
        return nullptr;
    }
    // Called for its side effect: it fills _tieMetaClass, which is read directly below and by the
    // type-information methods. If it fails, they pass on null.
    static_cast<void>(TIEQELIHXBContainerQELVizHXBVoxelGenerator::MetaObject());
    const QELMetaClass* implMeta = QELVizHXBVoxelGenerator::MetaObject();
    // Without the generator's meta-class, construction goes on with a zero-initialised GUID and
    // type 3, the same type number the generator registers with.
    const GUID implIID = implMeta != nullptr ? implMeta->_iid : GUID{};
    const ENUMTypeOfClass implType =
        implMeta != nullptr ? implMeta->_typeOfClass : static_cast<ENUMTypeOfClass>(3);
    // _tieContext is both an argument and the target of the assignment, so each new tie is built
    // on the context left by the previous one. _impl and _link go by address for the service to
    // fill in.
    _tieContext = Tie_Construct(tie, _tieMetaClass, &tie->_impl, 1, implementation, implIID,
                                implType, _tieContext, CreateGeneratorImpl, link, &tie->_link);
    return tie;
}

TIEQELIHXBContainerQELVizHXBVoxelGenerator::~TIEQELIHXBContainerQELVizHXBVoxelGenerator()
{
    Tie_Destruct(this, &_impl, TieTypeOfClass(), _refCount);
}

HRESULT STDMETHODCALLTYPE TIEQELIHXBContainerQELVizHXBVoxelGenerator::QueryInterface(REFIID iid,
                                                                                     void** out)
{
    // MetaObject() rather than the cached pointer, so a meta-class that could not be made earlier
    // is attempted again here.
    return Tie_Query(this, _impl, _link, MetaObject(), 1, iid, out);
}

ULONG STDMETHODCALLTYPE TIEQELIHXBContainerQELVizHXBVoxelGenerator::AddRef()
{
    return Tie_AddRef(_impl, TieTypeOfClass(), &_refCount);
}

ULONG STDMETHODCALLTYPE TIEQELIHXBContainerQELVizHXBVoxelGenerator::Release()
{
    // Starts at 0, so the tie survives unless Tie_Release asks for its deletion.
    int deleteFlag = 0;
    // The count is copied to a local because no member may be read once the tie has deleted
    // itself.
    const ULONG count = Tie_Release(&deleteFlag, &_impl, _link, TieTypeOfClass(), &_refCount);
    if (deleteFlag != 0)
    {
        delete this;
    }
    return count;
}

HRESULT STDMETHODCALLTYPE TIEQELIHXBContainerQELVizHXBVoxelGenerator::GetTypeInfoCount(UINT* count)
{
    return Tie_GetTypeInfoCount(this, _tieMetaClass, count);
}

HRESULT STDMETHODCALLTYPE TIEQELIHXBContainerQELVizHXBVoxelGenerator::GetTypeInfo(UINT index,
                                                                                  LCID locale,
                                                                                  ITypeInfo** out)
{
    return Tie_GetTypeInfo(this, _tieMetaClass, index, locale, out);
}

HRESULT STDMETHODCALLTYPE TIEQELIHXBContainerQELVizHXBVoxelGenerator::GetIDsOfNames(
    REFIID iid, LPOLESTR* names, UINT nbNames, LCID locale, DISPID* outIds)
{
    return Tie_GetIDsOfNames(this, _tieMetaClass, iid, names, nbNames, locale, outIds);
}

HRESULT STDMETHODCALLTYPE TIEQELIHXBContainerQELVizHXBVoxelGenerator::Invoke(
    DISPID member, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
    EXCEPINFO* exception, UINT* argumentError)
{
    return Tie_Invoke(this, _tieMetaClass, member, iid, locale, flags, params, result, exception,
                      argumentError);
}

QELMetaClass* TIEQELIHXBContainerQELVizHXBVoxelGenerator::GetMetaObject() const
{
    return MetaObject();
}

HRESULT TIEQELIHXBContainerQELVizHXBVoxelGenerator::FillContainer(QELHXBContainer* container,
                                                                  void* reserved, QELRep* rep)
{
    // Capturing by reference is sound because the bracket invokes the lambda before it returns.
    // Null arguments are not tested here; the generator answers them with E_FAIL.
    return RunInCallBracket(_impl, [&](QELVizHXBVoxelGenerator* generator)
                            { return generator->FillContainer(container, reserved, rep); });
}

HRESULT TIEQELIHXBContainerQELVizHXBVoxelGenerator::GetFlag(QELHXBContainer* container, QELRep* rep,
                                                            unsigned char* flag)
{
    // A null flag gives E_POINTER only if a generator is reached; without one the answer is E_FAIL
    // and *flag is left unwritten.
    return RunInCallBracket(_impl, [&](QELVizHXBVoxelGenerator* generator)
                            { return generator->GetFlag(container, rep, flag); });
}
