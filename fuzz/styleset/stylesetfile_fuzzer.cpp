// Any file contents given to the style-set reader: validation, opening and reading every record
// into a kernel set, without a fault, a read past the file or a huge allocation. A refused file
// leaves nothing open; a file taken gives styles of its kind only, each of which writes back.
// The extension follows the kind field, so that most inputs get past the kind test; the file is
// written to disk because the plug-in opens it by path.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FormatFuzzApp.h"
#include "StyleSetFile.h"
#include "context/ModuleIdentify.h"
#include "raster/FileInfo.h"
#include "registry/ObjectInfo.h"
#include "styles/StyleSet.h"

OV_PLUGIN_EXPORT int OV_IsValid(CKOR* context, const char* path);
OV_PLUGIN_EXPORT int OV_Open(CKOR* context, COV_FileInfo* file, const char* path);
OV_PLUGIN_EXPORT int OV_Read(COV_FileInfo* file, int item, Ckor_Document*, Ckor_LayerObject*, RE_READ_REQUEST* target);
OV_PLUGIN_EXPORT void OV_Close(COV_FileInfo* file);

namespace {

const std::string& StyleSetInputPath(int kind)
{
    static const std::string paths[4] = {FuzzInputPath("fuzz_stylesetfile", ".fls"),
                                         FuzzInputPath("fuzz_stylesetfile", ".fms"),
                                         FuzzInputPath("fuzz_stylesetfile", ".fps"),
                                         FuzzInputPath("fuzz_stylesetfile", ".fts")};
    return paths[kind - 1];
}

int CountOfKind(CStyleSet& set, int kind)
{
    switch (kind) {
    case 1: return set.GetLineCount();
    case 2: return set.GetMarkerCount();
    case 3: return set.GetPolygonCount();
    default: return set.GetTextCount();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInputScope scope;
    static FormatFuzzApp* app = new FormatFuzzApp{"STYLE_LINE", "STYLE_MARKER", "STYLE_POLYGON", "STYLE_TEXT"};
    const int kind = size >= 12 && data[8] >= 1 && data[8] <= 4 ? data[8] : 1;
    const std::string& path = StyleSetInputPath(kind);
    if (!WriteFuzzInput(path, data, size))
        return 0;

    const int valid = OV_IsValid(nullptr, path.c_str());
    COV_FileInfo file(app);
    if (!OV_Open(nullptr, &file, path.c_str())) {
        if (valid || file.GetSize() != 0 || file.context)
            __builtin_trap();  // a refused file leaves nothing behind, and validation agrees
        return 0;
    }
    auto* info = dynamic_cast<COV_ObjectInfoCustom*>(file.GetItem(0));
    if (!valid || file.GetSize() != 1 || !info)
        __builtin_trap();
    CStyleSet* set = new CStyleSet();
    info->SetObjectPtr(static_cast<void*>(static_cast<COV_StyleSet*>(set)));
    OV_Read(&file, 0, nullptr, nullptr, nullptr);
    OV_Close(&file);

    int others = 0;
    for (int k = 1; k <= 4; ++k)
        if (k != kind)
            others += CountOfKind(*set, k);
    if (others != 0)
        __builtin_trap();  // only styles of the file's kind
    std::vector<uint8_t> record;
    for (int i = 0; i < CountOfKind(*set, kind); ++i) {
        COV_StyleObject* style = nullptr;
        switch (kind) {
        case 1: style = set->GetLine(i); break;
        case 2: style = set->GetMarker(i); break;
        case 3: style = set->GetPolygon(i); break;
        default: style = set->GetText(i); break;
        }
        if (!style)
            __builtin_trap();
        const int n = style->Serialize(nullptr, nullptr, 0, 0, 0);
        record.assign(static_cast<size_t>(n > 0 ? n : 0), 0);
        if (n <= 0 || style->Serialize(nullptr, record.data(), 0, 0, record.size()) != n)
            __builtin_trap();
        style->Release();
    }
    set->Delete();
    return 0;
}
