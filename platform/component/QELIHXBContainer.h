// QELIHXBContainer: the interface through which the host asks a component to
// fill a graphic-representation container from a representation.
//
// Its method table is the root's seventeen operations, then FillContainer and
// GetFlag. Results follow the component convention: 0 (S_OK) for success,
// 0x80004005 (E_FAIL) for failure. The pointer a tie hands out for this
// interface is the tie itself (single inheritance, root first).
#pragma once

#include "QELBaseUnknown.h"
#include "QELPlatformExport.h"
#include "QELWinTypes.h"

class QELHXBContainer;
class QELMetaClass;
class QELRep;

extern QEL_PLATFORM_API const IID IID_QELIHXBContainer;

class QEL_PLATFORM_API QELIHXBContainer : public QELBaseUnknown
{
public:
    // `reserved` is kept for the host's calling convention; pass null.
    virtual HRESULT FillContainer(QELHXBContainer* container, void* reserved, QELRep* rep) = 0;
    // Writes the component's flag for (container, rep) to *flag.
    virtual HRESULT GetFlag(QELHXBContainer* container, QELRep* rep, unsigned char* flag) = 0;

    // The interface's own meta-class: identifier IID_QELIHXBContainer, name
    // "QELIHXBContainer", base QELBaseUnknown::MetaObject(). Never null.
    static QELMetaClass* MetaObject();
};
