// Stored vector object records, as undo memory and a layer's record hand them back: any bytes
// are read without a fault by a live object of every kind and by the in-place view; a refused
// record leaves the object as it was, and an accepted one writes a record that reads back into
// an equal object.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "vector/VectorItem.h"
#include "vector/VectorRecordView.h"

namespace {

struct FuzzDeleter {
    void operator()(Ckor_VectorObject* o) const { Ckor_VectorObject::DeleteObject(o); }
};
using FuzzObject = std::unique_ptr<Ckor_VectorObject, FuzzDeleter>;

std::vector<uint8_t> Written(Ckor_VectorObject* o)
{
    std::vector<uint8_t> b(size_t(o->Serialize(nullptr, 0, 0)));
    if (o->Serialize(b.data(), 0, b.size()) != int64_t(b.size()))
        __builtin_trap();
    return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The record in aligned memory, as the object memory holds it.
    std::vector<uint64_t> aligned((size + 7) / 8 + 1);
    auto* bytes = reinterpret_cast<uint8_t*>(aligned.data());
    if (size)
        std::memcpy(bytes, data, size);

    for (int kind = OV_VECTOR_POINT; kind <= OV_VECTOR_TEXT; ++kind) {
        FuzzObject object(CreateVectorItem(kind));
        const std::vector<uint8_t> before = Written(object.get());
        const int64_t read = object->Serialize(bytes, 1, size);
        if (read == 0) {
            if (Written(object.get()) != before)
                __builtin_trap();
            continue;
        }
        if (read < 0 || size_t(read) > size)
            __builtin_trap();
        std::vector<uint8_t> first = Written(object.get());
        FuzzObject again(CreateVectorItem(kind));
        if (again->Serialize(first.data(), 1, first.size()) != int64_t(first.size()) || Written(again.get()) != first)
            __builtin_trap();

        // The same record read in place answers without a fault.
        CVectorRecordView view;
        if (!view.Open(bytes, size_t(read), nullptr, false))
            __builtin_trap();
        COV_Rect3DD bound;
        view.GetBoundRect(&bound, 1);
        double length = 0, area = 0;
        view.GetMeasures(&length, &area);
        COV_Point3DD q(bound.left, bound.top, 0);
        int section = 0, node = 0;
        COV_Point3DD hit;
        view.IsPointBelong(&q, 1.0);
        view.HitTestPoint(&q, 1.0, &section, &node, &hit);
        view.HitTestLine(&q, 1.0, &section, &node, &hit);
        if (Ckor_VectorLine* line = view.GetObjLine())
            for (uint32_t s = 0; s < line->GetNumSection() && s < 4; ++s)
                (void)line->GetData(int(s));
        std::vector<uint8_t> copy(static_cast<size_t>(read));
        if (view.Serialize(copy.data(), 0, copy.size()) != read)
            __builtin_trap();
    }
    return 0;
}
