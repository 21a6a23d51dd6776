// The first byte chooses the reader: 0 the flat set record, 1 the same record placed in paged
// memory, 2 an effect map record drawn with a small shape into a 32-bit surface. The rest is
// the record. Every record is also written back when it was read whole.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "TestStyleKinds.h"
#include "core/StyleObjMap.h"
#include "core/VirtualMem.h"
#include "display/MemoryDC.h"
#include "styles/StyleEffects.h"

namespace {

void FlatSet(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size);
    CStyleSet set;
    if (set.Serialize(nullptr, bytes.data(), 1, 0, bytes.size()) > 0) {
        std::vector<uint8_t> out(static_cast<size_t>(set.Serialize(nullptr, nullptr, 0, 0, 0)));
        set.Serialize(nullptr, out.data(), 0, 0, out.size());
    }
}

void PagedSet(const uint8_t* data, size_t size)
{
    Ckor_VirtualMem mem;
    if (mem.InitMemory(0, nullptr, nullptr, 1) != 1)
        return;
    if (size) {
        char* p = mem.Get_Ptr(0, static_cast<uint32_t>(size));
        if (!p)
            return;
        std::memcpy(p, data, size);
    }
    CStyleSet set;
    set.SerializeVM(nullptr, &mem, 0, 1, 1);
}

void Effects(const uint8_t* data, size_t size)
{
    if (size < 2)
        return;
    // A shape of 1 to 16 pixels a side, all of it opaque or not by the bits of the next byte.
    const int side = 1 + (data[0] & 15);
    const uint8_t opacity = data[1];
    std::vector<uint8_t> record(data + 2, data + size);
    Ckor_StyleObjMap map;
    if (!map.Serialize(record.data(), 1, record.size()))
        return;
    // Spreads and blurs cost the square of their size: keep the fuzzer quick. The clamping of
    // larger values has its own table test.
    for (int id : {OV_EFFECT_SHADOW_SIZE, OV_EFFECT_GLOW_SIZE}) {
        OV_StyleValue v;
        if (map.GetValue(id, &v)) {
            v.i32 %= 40;
            map.SetValue(id, v);
        }
    }
    std::vector<uint8_t> shape(static_cast<size_t>(side) * side * 4);
    for (size_t i = 0; i < shape.size(); ++i)
        shape[i] = static_cast<uint8_t>(i * 37 + side);
    ov::BITMAPINFO info{};
    CStyleEffects::MakeBitmapHeader(&info.bmiHeader, 32, 1, 0, side, side);
    Ckor_MemoryDC* target = Ckor_MemoryDC::CreateMemoryDC(nullptr);
    if (target->CreateObjectMemDC(nullptr, 64, 48, 32) == 1)
        CStyleEffects(&map).Draw(target, 30, 20, shape.data(), &info, opacity);
    Ckor_MemoryDC::DeleteObject(target);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool installed = [] {
        InstallTestStyleKinds();
        return true;
    }();
    (void)installed;
    if (size < 1 || size > (1u << 20))
        return 0;
    switch (data[0] % 3) {
    case 0: FlatSet(data + 1, size - 1); break;
    case 1: PagedSet(data + 1, size - 1); break;
    default: Effects(data + 1, size - 1); break;
    }
    return 0;
}
