// Any file contents given to the gradient reader: validation, opening, reading every gradient
// and one past the end, without a fault, a read past the file or a huge allocation; and what it
// accepted takes one more gradient and still parses. The file is written to disk because the
// plug-in opens it by path.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "CgrFile.h"
#include "FormatFuzzApp.h"
#include "context/ModuleIdentify.h"
#include "raster/FileInfo.h"
#include "registry/ObjectInfo.h"

OV_PLUGIN_EXPORT int OV_IsValid(CKOR* context, const char* path);
OV_PLUGIN_EXPORT int OV_Open(CKOR* context, COV_FileInfo* file, const char* path);
OV_PLUGIN_EXPORT int OV_Read(COV_FileInfo* file, int item, Ckor_Document*, Ckor_LayerObject*, RE_READ_REQUEST* target);
OV_PLUGIN_EXPORT void OV_Close(COV_FileInfo* file);

namespace {

const std::string& InputPath()
{
    static const std::string path = FuzzInputPath("fuzz_cgr", ".cgr");
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInputScope scope;
    static FormatFuzzApp* app = new FormatFuzzApp{"GRADIENT"};
    if (!WriteFuzzInput(InputPath(), data, size))
        return 0;

    OV_IsValid(nullptr, InputPath().c_str());
    COV_FileInfo file(app);
    if (!OV_Open(nullptr, &file, InputPath().c_str())) {
        if (file.GetSize() != 0 || file.context || file.error != 3)
            __builtin_trap();  // a refused file leaves nothing behind and says why
        return 0;
    }
    auto* info = dynamic_cast<COV_ObjectInfoCustom*>(file.GetItem(0));
    if (file.GetSize() != 1 || !info || !info->GetObjectPtr())
        __builtin_trap();
    const auto* header = static_cast<const GRADIENT_FILE_HEADER*>(info->GetObjectPtr());
    for (int i = 0; i <= header->count; ++i) {
        GRADIENT_FILE_ITEM item{};
        item.index = i;
        const int read = OV_Read(&file, 0, nullptr, nullptr, static_cast<RE_READ_REQUEST*>(static_cast<void*>(&item)));
        if (i == header->count) {
            if (read || item.colors)
                __builtin_trap();  // past the end the buffer stays as it was
            break;
        }
        if (!read || !item.colors || item.count < 2 || item.count > 65536 || item.index != i)
            __builtin_trap();
        uint32_t sum = 0;
        for (int c = 0; c < item.count; ++c)
            sum += item.colors[c];
        (void)sum;
    }
    OV_Close(&file);

    cgr::GradientFile parsed;
    if (cgr::Parse(data, size, parsed)) {
        parsed.bytes.assign(data, data + size);
        uint32_t colors[3] = {0x00FF0000u, 0x0000FF00u, 0xFF0000FFu};
        GRADIENT_FILE_ITEM item{};
        std::strcpy(item.name, "x");
        item.count = 3;
        item.colors = colors;
        cgr::GradientFile again;
        if (!cgr::AppendItem(parsed, item) || !cgr::Parse(parsed.bytes.data(), parsed.bytes.size(), again)
            || again.items.size() != parsed.items.size())
            __builtin_trap();
    }
    return 0;
}
