// Any bytes as a text DXF file and, after the binary sentinel, as a binary one, both read from
// memory: the sections, then the typed record of every entity of ENTITIES and of every block,
// built and freed, then Reset. No fault, no read outside a buffer, no hang and no allocation
// larger than the input calls for.

#include <cstddef>
#include <cstdint>
#include <string>

#include "DxfBinaryFile.h"
#include "DxfFile.h"

namespace {

void Walk(CDxfReader& reader)
{
    auto one = [&](const DXF_ENTITY& e) {
        reader.currentEntity = &e;
        reader.ReadObject();
        reader.IsEnd();
        reader.FreeObject();
    };
    for (const DXF_ENTITY& e : reader.entities)
        one(e);
    for (const DXF_BLOCK& b : reader.blocks)
        for (const DXF_ENTITY& e : b.entities)
            one(e);
    reader.currentEntity = nullptr;
    reader.Reset();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        CDXFFile text;
        text.ReadDocument(data, size);
        Walk(text);
    }
    {
        std::string bytes("AutoCAD Binary DXF\r\n\x1a", 21);
        bytes.push_back('\0');
        bytes.append(reinterpret_cast<const char*>(data), size);
        CDXFBinaryFile binary;
        binary.ReadDocument(bytes.data(), bytes.size());
        Walk(binary);
    }
    return 0;
}
