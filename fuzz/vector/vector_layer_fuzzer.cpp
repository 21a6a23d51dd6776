// The vector layer's stored record on arbitrary bytes (undo memory, the clipboard store): a bad
// record is refused and the layer keeps its objects; a good one reads within the bytes and its
// objects can be walked and written back.

#include <cstdint>
#include <cstring>

#include "core/VirtualMem.h"
#include "vector/VectorInfo.h"
#include "vector/VectorItem.h"
#include "vector/VectorLayer.h"
#include "vector/VectorObject.h"
#include "vector/VectorObjectStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    Ckor_VirtualMem memory;
    if (!memory.InitMemory(static_cast<int64_t>(size), nullptr, nullptr, 1))
        return 0;
    if (size)
        std::memcpy(memory.Get_Ptr(0, static_cast<uint32_t>(size)), data, size);

    auto* layer = new CVectorLayer(nullptr);
    layer->Init(nullptr, nullptr, nullptr);
    {
        Ckor_VectorObjectStream stream(layer, 2);
        Ckor_VectorObject* point = layer->CreateObject(OV_VECTOR_POINT);
        tagOV_POINT3DD p{1, 2, 0};
        point->GetObjPoint()->SetPoints(1, &p);
        stream.AddObject(point, 0);
        Ckor_VectorObject::DeleteObject(point);
    }
    const int64_t before = layer->GetVectorInfo()->GetObjectsCount();
    const int64_t read = layer->Serialize(&memory, 0, 1, nullptr, 0);
    if (read <= 0) {
        if (layer->GetVectorInfo()->GetObjectsCount() != before || layer->GetPointCount() != 1)
            __builtin_trap();
    } else {
        if (read > static_cast<int64_t>(size))
            __builtin_trap();
        Ckor_VirtualMem out;
        if (out.InitMemory(0, nullptr, nullptr, 1))
            layer->Serialize(&out, 0, 0, nullptr, 0);
    }
    layer->DeleteObject();
    return 0;
}
