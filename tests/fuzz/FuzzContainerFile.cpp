// Fuzz target: the container file reader (QELHXBContainer::Parse). An input
// that claims version 2 is also read once more with its checksum made to
// match, so the record checks behind the checksum see mutated records too.
// Whatever loads must save, and load again to the same bytes; a checked file
// that loads must be exactly what saving it gives.
#include "FuzzSupport.h"
#include "QELHXBContainer.h"

#include <zlib.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

void ReadAndSaveAgain(const std::uint8_t* data, std::size_t size)
{
    std::string error;
    const std::unique_ptr<QELHXBContainer> root(QELHXBContainer::Parse(data, size, &error));
    if (root == nullptr)
    {
        if (error.empty())
        {
            FuzzFault("a refused container file without a message");
        }
        return;
    }
    std::vector<unsigned char> saved;
    if (!root->Serialize(saved, &error))
    {
        FuzzFault("a loaded container tree does not save");
    }
    const std::unique_ptr<QELHXBContainer> again(
        QELHXBContainer::Parse(saved.data(), saved.size(), &error));
    std::vector<unsigned char> savedAgain;
    if (again == nullptr || !again->Serialize(savedAgain, &error) || savedAgain != saved)
    {
        FuzzFault("a saved container tree does not load as itself");
    }
    if (size >= 8 && data[4] == 2 && std::vector<unsigned char>(data, data + size) != saved)
    {
        FuzzFault("a checked container file loads as another tree");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ReadAndSaveAgain(data, size);
    if (size >= 12 && data[4] == 2 && data[5] == 0 && data[6] == 0 && data[7] == 0)
    {
        std::vector<unsigned char> fixed(data, data + size);
        const auto crc = static_cast<std::uint32_t>(crc32_z(0UL, fixed.data(), size - 4));
        for (int i = 0; i < 4; ++i)
        {
            fixed[size - 4 + static_cast<std::size_t>(i)] =
                static_cast<unsigned char>(crc >> (8 * i));
        }
        ReadAndSaveAgain(fixed.data(), fixed.size());
    }
    return 0;
}
