// Any file contents loaded into a style set by path, as the style manager loads a set: the
// format registry finds the style-set plug-in (loaded as a module, as the program loads it) by
// the extension, opens the file and reads it into the set. No fault, read past the file, huge
// allocation or leak; a set loaded holds styles of the file's kind only, and no file stays open.
// The extension follows the kind field, so that most inputs get past the kind test.

#include <cstddef>
#include <cstdint>
#include <string>

#include "FormatFuzzApp.h"
#include "styles/StyleSet.h"

namespace {

const std::string& InputPath(int kind)
{
    static const std::string paths[4] = {FuzzInputPath("fuzz_styleset_load", ".fls"),
                                         FuzzInputPath("fuzz_styleset_load", ".fms"),
                                         FuzzInputPath("fuzz_styleset_load", ".fps"),
                                         FuzzInputPath("fuzz_styleset_load", ".fts")};
    return paths[kind - 1];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInputScope scope;
    static RegistryFuzzApp* app = new RegistryFuzzApp({}, {OV_PLUGIN_DIR "/fmt_styleset.so"});
    const int kind = size >= 12 && data[8] >= 1 && data[8] <= 4 ? data[8] : 1;
    const std::string& path = InputPath(kind);
    if (!WriteFuzzInput(path, data, size))
        return 0;
    CStyleSet* set = new CStyleSet();
    set->Load(app, path.c_str());
    const int counts[4] = {set->GetLineCount(), set->GetMarkerCount(), set->GetPolygonCount(), set->GetTextCount()};
    for (int k = 1; k <= 4; ++k)
        if (k != kind && counts[k - 1] != 0)
            __builtin_trap();  // only styles of the file's kind
    set->Delete();
    if (app->files.GetOpenFileCount() != 0)
        __builtin_trap();
    return 0;
}
