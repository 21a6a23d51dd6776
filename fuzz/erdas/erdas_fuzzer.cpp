// Any file contents given to the ERDAS IMAGINE reader: the tree reader at open, then block
// reads of levels 0 to 4, without a fault, a touch past the file, a hang or an allocation the
// file does not justify. The file is written to disk because the reader opens it by path. What
// follows a line "--ige--" in the input is the spill file beside it (the .ige that holds the
// pixels of large images).

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzFiles.h"
#include "context/ModuleIdentify.h"
#include "raster/FileInfo.h"
#include "raster/ImageInfo.h"

OV_PLUGIN_EXPORT int OV_Open(CKOR* app, COV_FileInfo* file, const char* path);
OV_PLUGIN_EXPORT int OV_Read(COV_FileInfo* file, int, Ckor_Document*, Ckor_LayerObject*, RE_READ_REQUEST* request);
OV_PLUGIN_EXPORT void OV_Close(COV_FileInfo* file);

namespace {

const std::string& InputPath()
{
    static const std::string path = FuzzInputPath("fuzz_erdas", ".img");
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInputScope scope;
    static const char kSpill[] = "\n--ige--\n";
    const auto* mark = static_cast<const uint8_t*>(::memmem(data, size, kSpill, sizeof(kSpill) - 1));
    const size_t imgSize = mark ? size_t(mark - data) : size;
    if (!WriteFuzzInput(InputPath(), data, imgSize))
        return 0;
    if (mark) {
        const uint8_t* spill = mark + sizeof(kSpill) - 1;
        if (!WriteFuzzInput(FuzzInputPath("fuzz_erdas", ".ige"), spill, size_t(data + size - spill)))
            return 0;
    }

    COV_FileInfo file(nullptr);
    if (!OV_Open(nullptr, &file, InputPath().c_str())) {
        if (file.GetSize() != 0 || file.context)
            __builtin_trap();  // a refused file leaves nothing behind
        return 0;
    }
    auto* info = dynamic_cast<COV_ImageInfo*>(file.GetItem(0));
    const int n = info ? info->GetBandCount() : 0;
    // The kernel's buffers are the file's block size: the harness keeps to small ones.
    const uint64_t bw = n ? info->GetBlockWidth(0) : 0;
    const uint64_t bh = n ? info->GetBlockHeight(0) : 0;
    if (n > 0 && n <= 16 && bw * bh <= (1u << 20)) {
        std::vector<std::vector<uint8_t>> buffers;
        std::vector<void*> pointers;
        std::vector<int32_t> indices;
        for (int b = 0; b < n; ++b)
            buffers.emplace_back(static_cast<size_t>(bw * bh * info->GetPixelSize(b)));
        for (int b = 0; b < n; ++b) {
            pointers.push_back(buffers[static_cast<size_t>(b)].data());
            indices.push_back(b);
        }
        RE_BAND_LIST list{n, indices.data(), pointers.data()};
        for (int level = 0; level <= 4; ++level) {
            const int64_t w = (info->GetWidth(0) + (int64_t(1) << level) - 1) >> level;
            const int64_t h = (info->GetHeight(0) + (int64_t(1) << level) - 1) >> level;
            // A few blocks of each level, corners included.
            const int64_t across = (w + static_cast<int64_t>(bw) - 1) / static_cast<int64_t>(bw);
            const int64_t down = (h + static_cast<int64_t>(bh) - 1) / static_cast<int64_t>(bh);
            for (int64_t by : {int64_t(0), down / 2, down - 1})
                for (int64_t bx : {int64_t(0), across / 2, across - 1}) {
                    if (bx < 0 || by < 0)
                        continue;
                    RE_READ_REQUEST request{};
                    request.level = level;
                    request.column = bx;
                    request.row = by;
                    request.blockWidth = static_cast<uint32_t>(bw);
                    request.blockHeight = static_cast<uint32_t>(bh);
                    request.bandList = &list;
                    OV_Read(&file, 0, nullptr, nullptr, &request);
                }
        }
    }
    OV_Close(&file);
    return 0;
}
