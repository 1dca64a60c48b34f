// The scene-graph node: something that draws itself into a render visitor.
//
// Representations are allocated through QELRep's own allocation operator
// (size, null, null, 0), which gives memory or null and never throws, so a
// new-expression that gets null runs no constructor. Destroy() releases a
// representation; nobody touches it afterwards.
#pragma once

#include "QELGraphicAttributeSet.h"
#include "QELPlatformExport.h"

#include <cstddef>
#include <new>

class QELRender;

class QEL_PLATFORM_API QELRep
{
public:
    QELRep() = default;
    QELRep(const QELRep&) = delete;
    QELRep& operator=(const QELRep&) = delete;
    virtual ~QELRep();

    virtual void Draw(QELRender& render, int mode);
    virtual void Destroy();

    void SetGraphicAttributeSet(const QELGraphicAttributeSet& set) { _attributes = set; }
    const QELGraphicAttributeSet& GetGraphicAttributeSet() const { return _attributes; }

    // The host's allocation operator; the three extra arguments are the
    // host's pool, owner and flags, passed here as null, null and 0.
    static void* operator new(std::size_t size, void* pool, void* owner, int flags) noexcept;
    static void* operator new(std::size_t size, const std::nothrow_t&) noexcept;
    // Declared noexcept like the others, so a plain new-expression also
    // checks for null before it constructs.
    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* memory) noexcept;
    static void operator delete(void* memory, void* pool, void* owner, int flags) noexcept;
    static void operator delete(void* memory, const std::nothrow_t&) noexcept;

private:
    QELGraphicAttributeSet _attributes;
};
