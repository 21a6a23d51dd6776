// Any file contents given to the colour-set reader: validation, opening and reading every set
// into a book sized from its description, without a fault, a read past the file or a huge
// allocation. The file is written to disk because the plug-in opens it by path.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "FormatFuzzApp.h"
#include "context/ModuleIdentify.h"
#include "raster/ColorSamples.h"
#include "raster/FileInfo.h"

OV_PLUGIN_EXPORT int OV_IsValid(CKOR* context, const char* path);
OV_PLUGIN_EXPORT int OV_Open(CKOR* context, COV_FileInfo* file, const char* path);
OV_PLUGIN_EXPORT int OV_Read(COV_FileInfo* file, int item, Ckor_Document*, Ckor_LayerObject*, RE_READ_REQUEST* target);
OV_PLUGIN_EXPORT void OV_Close(COV_FileInfo* file);

namespace {

const std::string& InputPath()
{
    static const std::string path = FuzzInputPath("fuzz_colorsets", ".ovb");
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInputScope scope;
    static FormatFuzzApp* app = new FormatFuzzApp{"ORV_COLOR_SAMPLES", "ORV_COLOR_BOOK"};
    if (!WriteFuzzInput(InputPath(), data, size))
        return 0;

    const int valid = OV_IsValid(nullptr, InputPath().c_str());
    COV_FileInfo file(app);
    if (!OV_Open(nullptr, &file, InputPath().c_str())) {
        if (valid || file.GetSize() != 0 || file.context)
            __builtin_trap();  // a refused file leaves nothing behind, and IsValid agrees
        return 0;
    }
    for (int i = 0; i < file.GetSize(); ++i) {
        std::string name;
        int count = 0;
        if (!ov::ReadColorBookRecord(file.GetItem(i), &name, &count))
            __builtin_trap();  // every description the plug-in makes is a readable book
        Ckor_ColorSamples book;
        book.SetSize(count);
        OV_Read(&file, i, nullptr, nullptr, static_cast<RE_READ_REQUEST*>(static_cast<void*>(&book)));
    }
    OV_Close(&file);
    return 0;
}
