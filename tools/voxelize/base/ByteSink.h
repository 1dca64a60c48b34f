// Where a message is written, in pieces and in order.
#pragma once

#include <cstddef>
#include <cstdint>

class ByteSink
{
public:
    virtual ~ByteSink() = default;
    // False stops the message.
    [[nodiscard]] virtual bool Put(const std::uint8_t* bytes, std::size_t size) = 0;
};
