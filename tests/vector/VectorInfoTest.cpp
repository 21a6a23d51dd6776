// The vector layer's description: its class and fresh georeference, copies and assignment of
// the georeference, comparison, and its paged record with the records it refuses.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "FakeApp.h"
#include "core/VirtualMem.h"
#include "geo/GeoInfo.h"
#include "registry/RegisterClasses.h"
#include "vector/VectorInfo.h"

namespace {

// Writes through the description's own georeference, which must exist. Only x varies: 7 gives a
// left edge of 7 and a right edge of 57, so upperLeftX is enough to tell two descriptions apart.
void PlaceGeo(COV_VectorInfo& info, double x)
{
    CGeoInfo* g = info.GetGeoInfoA();
    g->upperLeftX = x;
    g->upperLeftY = 100;
    g->lowerRightX = x + 50;
    g->lowerRightY = 10;
    g->pixelWidth = g->pixelHeight = 0.5;
}

// Copies the four bytes out, so the offset needs no alignment. The pointer is not checked, so the
// offset must lie inside the memory.
int32_t StoredInt(Ckor_VirtualMem& memory, int64_t offset)
{
    int32_t v = 0;
    std::memcpy(&v, memory.Get_Ptr(offset, 4), 4);
    return v;
}

void PutInt(Ckor_VirtualMem& memory, int64_t offset, int32_t v)
{
    std::memcpy(memory.Get_Ptr(offset, 4), &v, 4);
}

}  // namespace

TEST(VectorInfo, FreshCopiedAssignedCompared)
{
    FakeApp app;
    // Gives the GetClass lookup below a class to find for the factory.
    app.RegisterClassA("VECTOR", nullptr);
    COV_VectorInfo info(&app);
    EXPECT_TRUE(Ckor_RegisterClass::IsClass(info.GetRegisterClass(), "VECTOR"));
    // The description factory makes this kind for the class.
    std::unique_ptr<COV_ObjectInfo> made(COV_ObjectInfo::CreateObjectInfo(
        &app, static_cast<CRegisterClass*>(app.GetRegisterClasses()->GetClass("VECTOR"))));
    EXPECT_NE(dynamic_cast<COV_VectorInfo*>(made.get()), nullptr);
    CGeoInfo* g = info.GetGeoInfoA();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->GetGeoProjection()->GetUnit(), 10000);
    EXPECT_EQ(g->upperLeftX, 0.0);
    EXPECT_EQ(g->lowerRightY, 0.0);
    EXPECT_EQ(g->pixelWidth, 0.0);
    EXPECT_EQ(info.GetObjectsCount(), 0);
    EXPECT_EQ(info.InitGeoInfo(), nullptr);  // the common form makes nothing

    PlaceGeo(info, 7);
    // A count other than 0 separates the two ways of copying: Dublicate starts again at 0, while
    // the copy constructor carries the 100 over. The duplicate still compares equal, so the count
    // takes no part in the comparison.
    info.SetObjectsCount(100);
    std::unique_ptr<COV_ObjectInfo> dup(info.Dublicate());
    auto* copy = dynamic_cast<COV_VectorInfo*>(dup.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetObjectsCount(), 0);
    EXPECT_EQ(copy->GetGeoInfoA()->upperLeftX, 7.0);
    EXPECT_EQ(copy->operator==(info), 1);

    // The copy constructor copies the georeference: the two do not share it.
    COV_VectorInfo constructed(info);
    EXPECT_EQ(constructed.GetObjectsCount(), 100);
    EXPECT_NE(constructed.GetGeoInfoA(), info.GetGeoInfoA());
    constructed.GetGeoInfoA()->upperLeftX = 8;
    EXPECT_EQ(info.GetGeoInfoA()->upperLeftX, 7.0);
    EXPECT_EQ(constructed.operator==(info), 0);

    // A source without a georeference leaves the target's; descriptions without one differ.
    COV_ObjectInfo plain(&app, "UNKNOWN", -1);
    // The cast selects the assignment declared for COV_ObjectInfo. The 8 set above survives a
    // source with no georeference, and the same form later brings over the 7 from a vector
    // description.
    static_cast<COV_ObjectInfo&>(constructed) = plain;
    EXPECT_EQ(constructed.GetGeoInfoA()->upperLeftX, 8.0);
    EXPECT_EQ(info.operator==(plain), 0);
    static_cast<COV_ObjectInfo&>(constructed) = static_cast<COV_ObjectInfo&>(info);
    EXPECT_EQ(constructed.GetGeoInfoA()->upperLeftX, 7.0);

    // InitGeoInfo with a source resets, then copies.
    CGeoInfo source(&app);
    source.upperLeftX = 3;
    // The returned pointer is the description's own georeference, not the source passed in.
    EXPECT_EQ(info.InitGeoInfo(&source), info.GetGeoInfoA());
    EXPECT_EQ(info.GetGeoInfoA()->upperLeftX, 3.0);
}

TEST(VectorInfo, PagedRecordAndRefusals)
{
    FakeApp app;
    COV_VectorInfo info(&app);
    PlaceGeo(info, 12);
    Ckor_VirtualMem memory;
    ASSERT_GT(memory.InitMemory(0, nullptr, nullptr, 0), 0);
    // A start other than 0 shows that the record's offsets count from its own beginning.
    const int64_t at = 16;
    const int64_t total = info.Serialize(&memory, at, 0, nullptr, 0);
    ASSERT_GT(total, 0);
    const int64_t common = info.COV_ObjectInfo::GetSerializeSize(nullptr, 0, 0, nullptr);
    // The 8 bytes are two 32-bit integers: the total at the start, and the georeference flag after
    // the common part. The common part therefore begins at at + 4, the flag is at at + 4 + common
    // and the georeference at at + 8 + common.
    EXPECT_EQ(total, common + 8 + info.GetGeoInfoA()->GetSerializeSize(nullptr, 0));
    EXPECT_EQ(StoredInt(memory, at), total);
    EXPECT_EQ(info.GetSerializeSize(&memory, at, 1, nullptr), total);
    EXPECT_EQ(StoredInt(memory, at + 4 + common), 1);

    COV_VectorInfo back(&app);
    EXPECT_EQ(back.Serialize(&memory, at, 1, nullptr, 0), total);
    EXPECT_EQ(back.operator==(info), 1);

    // Each case overwrites one integer of an otherwise good record. In the third, the total leaves
    // only 20 bytes after the common part and the two integers, too few for the georeference.
    struct Damage {
        const char* what;
        int64_t offset;
        int32_t value;
    } damages[] = {
        {"total below 8", at, 7},
        {"total past the memory", at, int32_t(total + 1000)},
        {"total without room for the georeference", at, int32_t(common + 8 + 20)},
        {"flag 2", at + 4 + common, 2},
        {"georeference size past the total", at + 8 + common, 100000},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        // Saved and put back after the read, so that damage does not carry over into the next
        // case.
        const int32_t saved = StoredInt(memory, d.offset);
        PutInt(memory, d.offset, d.value);
        COV_VectorInfo target(&app);
        // The record holds 12, so finding 99 afterwards proves that a refused read left the
        // target's georeference alone.
        PlaceGeo(target, 99);
        EXPECT_EQ(target.Serialize(&memory, at, 1, nullptr, 0), 0);
        EXPECT_EQ(target.GetGeoInfoA()->upperLeftX, 99.0);
        PutInt(memory, d.offset, saved);
    }
    // Flag 0: no georeference is read; the description keeps its own.
    PutInt(memory, at + 4 + common, 0);
    COV_VectorInfo keeps(&app);
    PlaceGeo(keeps, 5);
    // The result is still the full stored total, including the georeference bytes that were passed
    // over.
    EXPECT_EQ(keeps.Serialize(&memory, at, 1, nullptr, 0), total);
    EXPECT_EQ(keeps.GetGeoInfoA()->upperLeftX, 5.0);
}
