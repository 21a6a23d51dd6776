// The GCP layer's paged record, as undo memory hands it back: any bytes are read without a fault;
// a refused record leaves the layer as it was, and an accepted one writes a record that reads
// back to the same record.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FakeApp.h"
#include "core/VirtualMem.h"
#include "warp/GCPLayer.h"

namespace {

FakeApp& App()
{
    static FakeApp* app = [] {
        auto* a = new FakeApp;
        for (const char* name : {"UNKNOWN", "RASTER", "VECTOR", "TEXT", "SELECT", "GCP"})
            a->RegisterClassA(name, nullptr);
        return a;
    }();
    return *app;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CVirtualMem memory;
    if (!memory.InitMemory(static_cast<int64_t>(size), nullptr, nullptr, 1))
        return 0;
    if (size)
        std::memcpy(memory.Get_Ptr(0, static_cast<uint32_t>(size)), data, size);

    CGCP_Layer layer(&App());
    tagOV_GCP point{};
    point.x = 1;
    point.y = 2;
    layer.AddPoint(&point);
    layer.InitGeoInfoFromPoints();
    const std::vector<uint8_t> before = layer.WriteRecordBytes();

    const int64_t read = layer.Serialize(&memory, 0, 1, nullptr, 0);
    if (read == 0) {
        if (layer.WriteRecordBytes() != before)
            __builtin_trap();
        return 0;
    }
    if (read < 0 || static_cast<uint64_t>(read) > size)
        __builtin_trap();
    // The description counts exactly the points that were read.
    const int n = layer.GetSize();
    if (n < 0 || (n > 0 && !layer.GetPoint(n - 1)) || layer.GetPoint(n))
        __builtin_trap();
    const std::vector<uint8_t> written = layer.WriteRecordBytes();
    CGCP_Layer again(&App());
    if (!again.ReadRecordBytes(written.data(), written.size()) || again.WriteRecordBytes() != written)
        __builtin_trap();
    return 0;
}
