// Any bytes as a MIF/MID pair opened and read by the plug-in into a vector layer, as the format
// registry and the layer call it: the input up to its first NUL is the .mif file, the rest the
// .mid file. No fault, read past a buffer, hang or unbounded memory; a refused file leaves no
// description or state behind, and a closed description holds nothing.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "FormatFuzzApp.h"
#include "context/Kor.h"
#include "context/Layer.h"
#include "context/ModuleIdentify.h"
#include "raster/FileInfo.h"

OV_PLUGIN_EXPORT int OV_Open(CKOR* kor, COV_FileInfo* fi, const char* path);
OV_PLUGIN_EXPORT int OV_Read(COV_FileInfo* fi, int, Ckor_Document* doc, Ckor_LayerObject* layer, RE_READ_REQUEST*);
OV_PLUGIN_EXPORT void OV_Close(COV_FileInfo* fi);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInputScope scope;
    static FormatFuzzApp* app = new FormatFuzzApp{"VECTOR", "TEXT"};
    static CKOR* kor = new CKOR(app, nullptr);
    static const std::string mif = FuzzInputPath("fuzz_mapinfo_plugin", ".mif");
    static const std::string mid = FuzzInputPath("fuzz_mapinfo_plugin", ".mid");
    const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    const size_t mifSize = nul ? static_cast<size_t>(nul - data) : size;
    if (!WriteFuzzInput(mif, data, mifSize))
        return 0;
    if (nul) {
        if (!WriteFuzzInput(mid, nul + 1, size - mifSize - 1))
            return 0;
    } else {
        ::unlink(mid.c_str());
    }

    COV_FileInfo file(app);
    if (!OV_Open(kor, &file, mif.c_str())) {
        if (file.GetSize() != 0 || file.context)
            __builtin_trap();
        return 0;
    }
    if (file.GetSize() != 1 || !file.context)
        __builtin_trap();
    {
        std::unique_ptr<COV_Object> layer(Ckor_Layer::CreateLayer(kor, nullptr, file.GetItem(0)));
        Ckor_LayerObject* object = layer ? static_cast<Ckor_Layer*>(layer.get())->GetObjectA() : nullptr;
        int document = 0;   // the read only needs one
        if (object)
            OV_Read(&file, 0, reinterpret_cast<Ckor_Document*>(&document), object, nullptr);
        OV_Close(&file);
    }
    if (file.GetSize() != 0 || file.context)
        __builtin_trap();
    return 0;
}
