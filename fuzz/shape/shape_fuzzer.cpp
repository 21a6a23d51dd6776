// Any bytes as a shapefile: two little-endian length words, then that many bytes of .shp and
// of .shx, and the rest as the .dbf. Checks the validity test, the open, the whole read into a
// vector layer and the close, without a fault, a read past a buffer, a hang or unbounded memory.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "FormatFuzzApp.h"
#include "ShapeFormat.h"
#include "context/Document.h"
#include "raster/FileInfo.h"
#include "vector/VectorLayer.h"

namespace {

class FuzzDocument : public Ckor_Document {
public:
    explicit FuzzDocument(Ckor_MainApp* app)
        : Ckor_Document(app)
    {
    }
};

uint32_t Word(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 8)
        return 0;
    const size_t shpSize = std::min<size_t>(Word(data), size - 8);
    const size_t shxSize = std::min<size_t>(Word(data + 4), size - 8 - shpSize);
    const uint8_t* shp = data + 8;
    const uint8_t* shx = shp + shpSize;
    const uint8_t* dbf = shx + shxSize;
    const std::string base = FuzzInputPath("fuzz_shape", "");
    if (!WriteFuzzInput(base + ".shp", shp, shpSize) || !WriteFuzzInput(base + ".shx", shx, shxSize) ||
        !WriteFuzzInput(base + ".dbf", dbf, size_t(data + size - dbf)))
        return 0;

    static FormatFuzzApp app({"VECTOR"});
    const std::string path = base + ".shp";
    ShapeIsValid(path.c_str());
    COV_FileInfo file(&app);
    if (!ShapeOpen(&file, path.c_str())) {
        if (file.context)
            __builtin_trap();   // a refused file leaves nothing behind
        return 0;
    }
    FuzzDocument document(&app);
    auto* layer = new CVectorLayer(nullptr);
    ShapeRead(&file, &document, layer);
    layer->DeleteObject();
    ShapeClose(&file);
    return 0;
}
