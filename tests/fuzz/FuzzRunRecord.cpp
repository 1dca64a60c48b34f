// Fuzz target: the tool's run record reader (ParseRunRecord). Whatever parses
// must be a record the tool could have written: written again, it gives the
// input back byte for byte.
#include "FuzzSupport.h"
#include "QELStreamer.h"
#include "result/RunRecord.h"

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    RunRecord record;
    std::string error;
    if (!ParseRunRecord(data, size, record, error))
    {
        if (error.empty())
        {
            FuzzFault("a refused run record without a message");
        }
        return 0;
    }
    QELStreamer streamer;
    StreamRunRecord(record, streamer);
    if (std::vector<unsigned char>(streamer.GetBuffer(),
                                   streamer.GetBuffer() + streamer.GetLength()) !=
        std::vector<unsigned char>(data, data + size))
    {
        FuzzFault("a parsed run record is written back as other bytes");
    }
    return 0;
}
