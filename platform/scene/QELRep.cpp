// The scene-graph node base: a default draw that draws nothing, self-release,
// and the host's non-throwing allocation operators.
//
// Every allocation form gives memory or null and never throws, so a
// new-expression that gets null constructs nothing. Memory from any form is
// released by the plain operator delete, which Destroy reaches through delete.
#include "QELRep.h"

QELRep::~QELRep() = default;

void QELRep::Draw(QELRender& render, int mode)
{
    static_cast<void>(render);
    static_cast<void>(mode);
}

void QELRep::Destroy()
{
    delete this;
}

void* QELRep::operator new(std::size_t size, void* pool, void* owner, int flags) noexcept
{
    // Our stand-in has a single heap, so pool, owner and flags select nothing.
    static_cast<void>(pool);
    static_cast<void>(owner);
    static_cast<void>(flags);
    return ::operator new(size, std::nothrow);
}

void* QELRep::operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return ::operator new(size, std::nothrow);
}

void* QELRep::operator new(std::size_t size) noexcept
{
    return ::operator new(size, std::nothrow);
}

void QELRep::operator delete(void* memory) noexcept
{
    ::operator delete(memory);
}

void QELRep::operator delete(void* memory, void* pool, void* owner, int flags) noexcept
{
    static_cast<void>(pool);
    static_cast<void>(owner);
    static_cast<void>(flags);
    ::operator delete(memory);
}

void QELRep::operator delete(void* memory, const std::nothrow_t&) noexcept
{
    ::operator delete(memory);
}
