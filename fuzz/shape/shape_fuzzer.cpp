// Any bytes as a shapefile: two little-endian length words, then that many bytes of .shp and
// of .shx, and the rest as the .dbf, up to a line "--cpg--" after which come the code-page
// sidecar (.cpg) and, after a line "--prj--", the projection sidecar (.prj). Checks the validity test, the open, the whole read into a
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

// The bytes after the first `separator` in [from, end): where it starts and what follows it;
// both null when there is none.
struct Piece {
    const uint8_t* mark = nullptr;
    const uint8_t* at = nullptr;
};

Piece After(const uint8_t* from, const uint8_t* end, const char* separator)
{
    const size_t n = std::strlen(separator);
    const void* found = ::memmem(from, size_t(end - from), separator, n);
    if (!found)
        return {};
    const auto* mark = static_cast<const uint8_t*>(found);
    return {mark, mark + n};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInputScope scope;
    if (size < 8)
        return 0;
    const size_t shpSize = std::min<size_t>(Word(data), size - 8);
    const size_t shxSize = std::min<size_t>(Word(data + 4), size - 8 - shpSize);
    const uint8_t* shp = data + 8;
    const uint8_t* shx = shp + shpSize;
    const uint8_t* dbf = shx + shxSize;
    const uint8_t* end = data + size;
    const Piece cpg = After(dbf, end, "\n--cpg--\n");
    const Piece prj = cpg.at ? After(cpg.at, end, "\n--prj--\n") : Piece{};
    const uint8_t* dbfEnd = cpg.at ? cpg.mark : end;
    const uint8_t* cpgEnd = prj.at ? prj.mark : end;
    const std::string base = FuzzInputPath("fuzz_shape", "");
    if (!WriteFuzzInput(base + ".shp", shp, shpSize) || !WriteFuzzInput(base + ".shx", shx, shxSize) ||
        !WriteFuzzInput(base + ".dbf", dbf, size_t(dbfEnd - dbf)))
        return 0;
    if (cpg.at && !WriteFuzzInput(base + ".cpg", cpg.at, size_t(cpgEnd - cpg.at)))
        return 0;
    if (prj.at && !WriteFuzzInput(base + ".prj", prj.at, size_t(end - prj.at)))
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
