// Any file contents given to the TGA reader: open, prepare and read blocks of two levels
// without a fault, a read past the file or a hang. The file is written to disk because the
// reader opens it by path.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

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
    static const std::string path = "/tmp/fuzz_targa_" + std::to_string(::getpid()) + ".tga";
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The decoded image of a run-length-encoded file is held whole: keep it small here.
    if (size >= 18) {
        const uint64_t width = data[12] | (data[13] << 8);
        const uint64_t height = data[14] | (data[15] << 8);
        if (width * height > (1u << 20))
            return 0;
    }
    FILE* out = std::fopen(InputPath().c_str(), "wb");
    if (!out)
        return 0;
    if (size)
        std::fwrite(data, 1, size, out);
    std::fclose(out);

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
            // One block beyond the grid on each side as well.
            for (int64_t y = 0; y <= down; ++y)
                for (int64_t x = 0; x <= across; ++x) {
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
