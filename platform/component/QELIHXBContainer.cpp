// The container interface's identifier and meta-class.
//
// The identifier is a fixed constant of the platform: ties for this interface
// in any module answer it. The meta-class is a static object, so it exists
// before any module registers against it and never depends on free memory.
#include "QELIHXBContainer.h"

#include "QELMetaClass.h"

const IID IID_QELIHXBContainer = {
    0x6B1F0C3Au, 0x52D7u, 0x4E8Bu, {0x9A, 0x41, 0x3C, 0x07, 0xE2, 0x5D, 0x91, 0xB4}};

QELMetaClass* QELIHXBContainer::MetaObject()
{
    static QELMetaClass meta(&IID_QELIHXBContainer, "QELIHXBContainer",
                             QELBaseUnknown::MetaObject(), nullptr,
                             static_cast<ENUMTypeOfClass>(0));
    return &meta;
}
