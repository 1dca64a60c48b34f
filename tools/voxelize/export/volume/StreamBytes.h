// The bytes a writer put in an in-memory stream, for the writers whose libraries write to
// a std::ostream. Such a stream goes bad only when its buffer could not grow, and it
// swallows the failed allocation: a bad one is out of memory, never a shorter file.
#pragma once

#include <new>
#include <sstream>
#include <vector>

inline void TakeStreamBytes(const std::ostringstream& out, std::vector<unsigned char>& bytes)
{
    if (out.bad())
    {
        throw std::bad_alloc();
    }
    const std::string text = out.str();
    bytes.assign(text.begin(), text.end());
}
