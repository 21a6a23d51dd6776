// Any bytes as the records of two reads (the first byte says where the split falls), with a
// few watched folders: the parser never reads past a buffer and always leaves a consistent map.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "WatchEvents.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const size_t split = size > 1 ? data[0] % size : 0;
    fileview::WatchEventParser parser;
    parser.AddWatch(1, "");
    parser.AddWatch(2, "d");
    parser.AddWatch(3, "d/e");
    std::vector<fileview::WatchMessage> out;
    fileview::WatchEventParser::Actions actions;
    const uint8_t* body = data + 1;
    const size_t bodySize = size - 1;
    const size_t first = split < bodySize ? split : bodySize;
    parser.Feed(body, first, out, actions);
    parser.Feed(body + first, bodySize - first, out, actions);
    parser.Flush(out, actions);
    return 0;
}
