// Any file contents given to the TGA reader: open, prepare and read blocks of two levels
// without a fault, a read past the file or a hang. The file is written to disk because the
// reader opens it by path.

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "FuzzFiles.h"
#include "context/ModuleIdentify.h"
#include "raster/FileInfo.h"
#include "raster/ImageInfo.h"

OV_PLUGIN_EXPORT int OV_Open(CKOR* app, COV_FileInfo* file, const char* path);
OV_PLUGIN_EXPORT int OV_IsValid(CKOR* app, const char* path);
OV_PLUGIN_EXPORT int OV_Prepare(COV_FileInfo* file, int, Ckor_Document*, Ckor_LayerObject*);
OV_PLUGIN_EXPORT int OV_Read(COV_FileInfo* file, int, Ckor_Document*, Ckor_LayerObject*, RE_READ_REQUEST* request);
OV_PLUGIN_EXPORT void OV_Close(COV_FileInfo* file);

namespace {

const std::string& InputPath()
{
    static const std::string path = FuzzInputPath("fuzz_targa", ".tga");
    return path;
}

// Block indices 0 … 7, the last two of `count` and `count` itself (beyond the grid), once each.
std::vector<int64_t> Picks(int64_t count)
{
    std::vector<int64_t> picks;
    for (int64_t i = 0; i <= count; ++i) {
        if (i < 8 || i >= count - 2)
            picks.push_back(i);
        else if (i == 8)
            i = std::max<int64_t>(i, count - 3);
    }
    return picks;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInputScope scope;
    // The decoded image of a run-length-encoded file is held whole, in memory here: images of up
    // to 16 MiB decoded (4 Mpixel at 4 bytes a pixel, 16 Mpixel at one) are taken, well above the
    // 1 Mpixel where the layer's blocks and the decoder's windows start to split.
    if (size >= 18) {
        const uint64_t width = data[12] | (data[13] << 8);
        const uint64_t height = data[14] | (data[15] << 8);
        const uint64_t bytesPerPixel = std::max<uint64_t>(1, (uint64_t(data[16]) + 7) / 8);
        if (width * height * bytesPerPixel > (uint64_t(16) << 20))
            return 0;
    }
    if (!WriteFuzzInput(InputPath(), data, size))
        return 0;

    OV_IsValid(nullptr, InputPath().c_str());
    COV_FileInfo file(nullptr);
    if (!OV_Open(nullptr, &file, InputPath().c_str())) {
        if (file.GetSize() != 0 || file.context)
            __builtin_trap();  // a refused file leaves nothing behind
        return 0;
    }
    OV_Prepare(&file, 0, nullptr, nullptr);
    auto* info = dynamic_cast<COV_ImageInfo*>(file.GetItem(0));
    const int n = info ? info->GetBandCount() : 0;
    if (n > 0) {
        const uint32_t bw = 64;
        const uint32_t bh = 32;
        std::vector<std::vector<uint8_t>> buffers(static_cast<size_t>(n), std::vector<uint8_t>(bw * bh));
        std::vector<void*> pointers;
        std::vector<int32_t> bands;
        for (int b = 0; b < n; ++b) {
            pointers.push_back(buffers[static_cast<size_t>(b)].data());
            bands.push_back(b);
        }
        RE_BAND_LIST list{n, bands.data(), pointers.data()};
        for (int level = 0; level < 2; ++level) {
            const int64_t across = ((info->GetWidth(0) >> level) + bw - 1) / bw;
            const int64_t down = ((info->GetHeight(0) >> level) + bh - 1) / bh;
            // The first blocks, the last ones and one beyond the grid on each side: what is read
            // stays bounded however large the image.
            for (int64_t y : Picks(down))
                for (int64_t x : Picks(across)) {
                    RE_READ_REQUEST request{};
                    request.level = level;
                    request.column = x;
                    request.row = y;
                    request.blockWidth = bw;
                    request.blockHeight = bh;
                    request.bandList = &list;
                    OV_Read(&file, 0, nullptr, nullptr, &request);
                }
        }
    }
    OV_Close(&file);
    if (file.GetSize() != 0 || file.context)
        __builtin_trap();
    return 0;
}
