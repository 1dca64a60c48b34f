// The container tree in memory: a fixed-size name, a streamer that reports
// this container, and the owned children in creation order.
//
// Names are byte strings of 1 .. kMaxNameLength bytes without a zero byte (the
// root's may be empty), unique among siblings and compared byte for byte.
// Depth counts from the root at 0; a child past kMaxDepth is refused.
#include "QELHXBContainer.h"

#include <cstring>
#include <new>

namespace
{
// Length of `name` read no further than `limit` bytes.
std::size_t BoundedLength(const char* name, std::size_t limit)
{
    std::size_t length = 0;
    while (length < limit && name[length] != '\0')
    {
        ++length;
    }
    return length;
}
} // namespace

QELHXBContainer::QELHXBContainer(const char* name)
    : QELHXBContainer(name, name != nullptr ? BoundedLength(name, kMaxNameLength) : 0, 0)
{
}

QELHXBContainer::QELHXBContainer(const char* name, std::size_t nameLength, int depth)
    : _depth(depth), _streamer(this)
{
    if (nameLength > 0)
    {
        std::memcpy(_name, name, nameLength);
    }
    _name[nameLength] = '\0';
}

QELHXBContainer::~QELHXBContainer()
{
    for (int i = 0; i < _children.Size(); ++i)
    {
        delete _children[i];
    }
}

QELHXBContainer* QELHXBContainer::AppendChild(const char* name, std::size_t nameLength)
{
    if (_depth >= kMaxDepth)
    {
        return nullptr;
    }
    auto* child = new (std::nothrow) QELHXBContainer(name, nameLength, _depth + 1);
    if (child == nullptr)
    {
        return nullptr;
    }
    if (_children.Append(child) == 0)
    {
        delete child;
        return nullptr;
    }
    return child;
}

QELHXBContainer* QELHXBContainer::CreateChildContainer(const char* name)
{
    if (name == nullptr)
    {
        return nullptr;
    }
    const std::size_t length = BoundedLength(name, kMaxNameLength + 1);
    if (length == 0 || length > kMaxNameLength || FindChild(name) != nullptr)
    {
        return nullptr;
    }
    return AppendChild(name, length);
}

QELHXBContainer* QELHXBContainer::FindChild(const char* name) const
{
    if (name == nullptr)
    {
        return nullptr;
    }
    for (int i = 0; i < _children.Size(); ++i)
    {
        if (std::strcmp(_children[i]->_name, name) == 0)
        {
            return _children[i];
        }
    }
    return nullptr;
}
