// The raster layer's paged record: whole layers written and read back, damaged and short
// records refused before anything changes, undo snapshots of the blocks under a rectangle,
// and the progress of large records.
#include <gtest/gtest.h>

#include <vector>

#include "ExchangeSupport.h"
#include "TestApp.h"
#include "core/VirtualMem.h"
#include "raster/Histogram.h"
#include "raster/ViewBand.h"

namespace {

class RasterSerialize : public testing::Test {
protected:
    // Counts differing pixels over the band count, height and width of a. Extra bands or pixels in
    // b go unnoticed, so a test has to compare the shapes itself before it relies on a 0.
    static int Differences(Ckor_Raster* a, Ckor_Raster* b)
    {
        int wrong = 0;
        for (int band = 0; band < static_cast<CRasterChif*>(a)->GetBandCount(); ++band)
            for (int64_t y = 0; y < a->GetHeight(); ++y)
                for (int64_t x = 0; x < a->GetWidth(); ++x)
                    wrong += PixelValue(a, band, x, y) != PixelValue(b, band, x, y);
        return wrong;
    }
    // The text scope stands before the app, so it is constructed first and destroyed last, and the
    // texts are in place for the app's whole life.
    ov::ResourceModuleScope scope{&TestProgramTexts()};
    LayerApp app;
};

// A memory that cannot give one range: as a full disk would refuse it.
class RefusingMemory : public Ckor_VirtualMem {
public:
    int64_t refuseAt = -1;
    // Compares with the start of the requested range, not its extent: a request that begins
    // earlier and runs across refuseAt still goes through. The initial -1 refuses nothing, because
    // offsets start at 0.
    char* Get_Ptr(int64_t offset, uint32_t length) override
    {
        return offset == refuseAt ? nullptr : Ckor_VirtualMem::Get_Ptr(offset, length);
    }
};

TEST_F(RasterSerialize, WholeLayerComesBackWithBlocksViewBandAndGradient)
{
    OwnedRaster source = MakeRaster(&app, 300, 200, 3, OV_PIXEL_UCHAR, OV_COLOR_RGB, 128);
    FillPattern(source.get());
    // The pyramid is built before the record is written, so the coarser level compared at the end
    // holds real samples in the source.
    source->UpdateImage(-1, false);
    source->GetViewBand()->SetBand(0, 2);
    source->GetViewBand()->ShowBand(1, 0);
    source->GetViewBand()->GetGradient()->PowX(0, 2.0);
    source->GetViewBand()->GetGradient()->SetModify(1);
    CRasterChif* chif = source.chif();

    // With a null memory Serialize writes nothing and returns the bytes it would need, so the
    // sizes are known before a memory exists.
    const int64_t description = chif->GetImageInfo()->Serialize(nullptr, 0, 0, nullptr, 0);
    const int64_t view = chif->GetViewBandImpl()->Serialize(nullptr, 0, 0);
    const int64_t size = source->Serialize(nullptr, 0, 0, nullptr, 0);
    // Edge blocks are stored whole, although the last column covers 44 pixels and the last row 72.
    // The levels above 0 take no room in the record.
    EXPECT_EQ(size - description - view, 294912);  // 3 bands x 3 x 2 blocks of 16,384 bytes
    EXPECT_EQ(chif->GetSerializeSize(nullptr, 0, 0, nullptr), size);

    Ckor_VirtualMem memory;
    // The memory starts with 65,536 bytes, less than the blocks alone, so the write has to enlarge
    // it.
    ASSERT_NE(memory.InitMemory(1 << 16, nullptr, nullptr, 1), 0);
    ASSERT_EQ(source->Serialize(&memory, 100, 0, nullptr, 0), size);
    // This size comes from the description stored at offset 100, not from the layer that is asked.
    EXPECT_EQ(chif->GetSerializeSize(&memory, 100, 1, nullptr), size);

    // Read into a raster of another shape, which becomes the stored one.
    OwnedRaster target = MakeRaster(&app, 10, 10, 1);
    ASSERT_EQ(target->Serialize(&memory, 100, 1, nullptr, 0), size);
    EXPECT_EQ(target->IsModeEdit(), 1);
    EXPECT_EQ(target->GetWidth(), 300);
    EXPECT_EQ(target.chif()->GetBandCount(), 3);
    EXPECT_EQ(Differences(source.get(), target.get()), 0);
    EXPECT_EQ(target->GetViewBand()->GetBand(0), 2);
    EXPECT_EQ(target->GetViewBand()->IsShowBand(1), 0);
    EXPECT_EQ(target->GetViewBand()->GetGradient()->IsModify(), 1);
    EXPECT_EQ(target->GetViewBand()->GetGradient()->GetScreenValue(0.5, 0),
              source->GetViewBand()->GetGradient()->GetScreenValue(0.5, 0));
    // The pyramid was rebuilt from the blocks read.
    uint8_t a = 1, b = 2;
    // a and b start out different, so two reads that wrote nothing could not pass as equal.
    ASSERT_EQ(source->GetPixel(1, 2, 20, 20, &a, nullptr), 1);
    ASSERT_EQ(target->GetPixel(1, 2, 20, 20, &b, nullptr), 1);
    EXPECT_EQ(a, b);
}

TEST_F(RasterSerialize, DamagedOrShortRecordsLeaveTheLayerAsItWas)
{
    OwnedRaster source = MakeRaster(&app, 70, 50, 2, OV_PIXEL_UCHAR, -1, 32);
    FillPattern(source.get());
    Ckor_VirtualMem memory;
    ASSERT_NE(memory.InitMemory(1 << 16, nullptr, nullptr, 1), 0);
    const int64_t size = source->Serialize(&memory, 0, 0, nullptr, 0);
    ASSERT_GT(size, 0);
    std::vector<char> record(static_cast<size_t>(size));
    std::memcpy(record.data(), memory.Get_Ptr(0, static_cast<uint32_t>(size)), record.size());
    const int64_t head = source->GetImageInfo()->Serialize(nullptr, 0, 0, nullptr, 0);

    OwnedRaster target = MakeRaster(&app, 20, 10, 1);
    FillPattern(target.get());
    // The cuts fall after the first 8 bytes, right behind the description, 20 bytes further on,
    // and one byte before the end, where just the last block is incomplete.
    for (int64_t length : {int64_t(8), head, head + 20, size - 1}) {
        SCOPED_TRACE(length);
        Ckor_VirtualMem cut;
        ASSERT_NE(cut.InitMemory(length, nullptr, nullptr, 1), 0);
        // The size must be exact: a memory rounded up would have room behind the cut, and the
        // record would no longer be short.
        ASSERT_EQ(cut.GetMemSize(1), length);
        std::memcpy(cut.Get_Ptr(0, static_cast<uint32_t>(length)), record.data(), static_cast<size_t>(length));
        EXPECT_EQ(target->Serialize(&cut, 0, 1, nullptr, 0), 0);
        // A write enlarges a memory that is too small, but a refused read must leave its size
        // alone.
        EXPECT_EQ(cut.GetMemSize(1), length);
        EXPECT_EQ(target->GetWidth(), 20);
        EXPECT_EQ(PixelValue(target.get(), 0, 5, 5), PatternByte(0, 5, 5));
    }

    // A description that claims a million by a million pixels, then a view band and nothing
    // more: no store is made for it.
    auto huge = MakeDescription(&app, 1000000, 1000000, 3);
    huge->SetBlockSize(128, 128);
    Ckor_VirtualMem forged;
    ASSERT_NE(forged.InitMemory(1 << 16, nullptr, nullptr, 1), 0);
    const int64_t hugeHead = huge->Serialize(&forged, 0, 0, nullptr, 0);
    ASSERT_GT(hugeHead, 0);
    CViewBand view(nullptr);
    const int64_t viewSize = view.Serialize(nullptr, 0, 0);
    // The view band goes directly behind the description, the order in which a layer's record
    // holds them, so the read gets past both and is stopped by the missing blocks.
    ASSERT_EQ(view.Serialize(forged.Get_Ptr(hugeHead, static_cast<uint32_t>(viewSize)), 0, static_cast<size_t>(viewSize)),
              viewSize);
    const int64_t used = forged.GetMemSize(1);
    EXPECT_EQ(target->Serialize(&forged, 0, 1, nullptr, 0), 0);
    // 1,000,000 / 128 rounds up to 7,813 blocks a side, so the claim is about 3.0 x 10^12 bytes.
    // The size is worked out from the stored description alone, without the blocks being there.
    EXPECT_EQ(target.chif()->GetSerializeSize(&forged, 0, 1, nullptr), hugeHead + viewSize + int64_t(3) * 7813 * 7813 * 16384);
    EXPECT_EQ(forged.GetMemSize(1), used);
    EXPECT_EQ(target->GetWidth(), 20);
}

TEST_F(RasterSerialize, SnapshotOfARectangleRestoresItsBlocks)
{
    OwnedRaster r = MakeRaster(&app, 300, 200, 3, OV_PIXEL_UCHAR, OV_COLOR_RGB, 128);
    FillPattern(r.get());
    r->UpdateImage(-1, false);
    COV_Rect64 rect(-10, -10, 5000, 20);
    // Edges are inclusive. Clipped to the image, the rectangle spans columns 0 to 299 and rows 0
    // to 20, which touch the 3 blocks of the upper block row in each of 3 bands: 9 x 16,384 =
    // 147,456 bytes, with no description or view band.
    EXPECT_EQ(r->Serialize(nullptr, 0, 0, &rect, 0), 3 * 3 * 16384);
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.right, 299);
    EXPECT_EQ(rect.bottom, 20);
    Ckor_VirtualMem memory;
    ASSERT_NE(memory.InitMemory(1 << 16, nullptr, nullptr, 1), 0);
    // Serialize clips the rectangle in place, so it is set anew to start again from the unclipped
    // input.
    rect = COV_Rect64(-10, -10, 5000, 20);
    ASSERT_EQ(r->Serialize(&memory, 64, 0, &rect, 0), 3 * 3 * 16384);

    uint8_t before = 0;
    ASSERT_EQ(r->GetPixel(2, 1, 100, 50, &before, nullptr), 1);
    // The edits go down to row 127, past the rectangle's row 20 but inside the blocks it touches.
    // The snapshot holds whole blocks, so these rows must come back too.
    for (int b = 0; b < 3; ++b)
        for (int64_t y = 0; y < 128; ++y)
            for (int64_t x = 0; x < 300; x += 3)
                SetPixelValue(r.get(), b, x, y, 1);
    SetPixelValue(r.get(), 0, 10, 150, 1);  // outside the snapshot's blocks
    r->UpdateImage(-1, false);
    // Counts taken of the edited pixels go with the restore.
    Ckor_Histogram* histogram = static_cast<CRasterChif*>(r.get())->GetHistogram();
    ASSERT_EQ(histogram->Init(3), 1);
    rect = COV_Rect64(-10, -10, 5000, 20);
    ASSERT_EQ(r->Serialize(&memory, 64, 1, &rect, 0), 3 * 3 * 16384);
    EXPECT_EQ(histogram->IsEmpty(), 1);
    int wrong = 0;
    for (int b = 0; b < 3; ++b)
        for (int64_t y = 0; y < 128; ++y)
            for (int64_t x = 0; x < 300; ++x)
                wrong += PixelValue(r.get(), b, x, y) != PatternByte(b, x, y);
    EXPECT_EQ(wrong, 0);
    // Row 150 is in block row 1 (150 / 128), so this edit survives the restore.
    EXPECT_EQ(PixelValue(r.get(), 0, 10, 150), 1);
    // The levels over the restored blocks were rebuilt.
    uint8_t after = 0;
    ASSERT_EQ(r->GetPixel(2, 1, 100, 50, &after, nullptr), 1);
    EXPECT_EQ(after, before);

    // A memory short of the blocks gives nothing back.
    Ckor_VirtualMem shortMemory;
    ASSERT_NE(shortMemory.InitMemory(1000, nullptr, nullptr, 1), 0);
    rect = COV_Rect64(0, 0, 10, 10);
    // The rectangle needs one block per band, 49,152 bytes; 1,000 bytes do not hold even the
    // first.
    EXPECT_EQ(r->Serialize(&shortMemory, 0, 1, &rect, 0), 0);
    EXPECT_EQ(shortMemory.GetMemSize(1), 1000);
}

TEST_F(RasterSerialize, ASnapshotThatCannotStoreABlockFails)
{
    OwnedRaster r = MakeRaster(&app, 300, 200, 3, OV_PIXEL_UCHAR, OV_COLOR_RGB, 128);
    RefusingMemory memory;
    ASSERT_NE(memory.InitMemory(1 << 16, nullptr, nullptr, 1), 0);
    // A band has 6 blocks of 16,384 bytes here, so this offset is where the fifth one starts.
    memory.refuseAt = 16384 * 4;  // a block in the middle of band 0
    COV_Rect64 rect(0, 0, 299, 199);
    EXPECT_EQ(r->Serialize(&memory, 0, 0, &rect, 0), 0);
    rect = COV_Rect64(0, 0, 299, 199);
    EXPECT_EQ(r->Serialize(&memory, 0, 1, &rect, 0), 0);
    memory.refuseAt = -1;
    rect = COV_Rect64(0, 0, 299, 199);
    // With nothing refused, the same memory takes all 18 blocks: the failures before came from the
    // one range and left the memory usable.
    EXPECT_EQ(r->Serialize(&memory, 0, 0, &rect, 0), 3 * 6 * 16384);
}

TEST_F(RasterSerialize, LargeRecordsShowProgressThatCannotBeCancelled)
{
    struct Case {
        int64_t width, height;
        int starts;
    };
    // The two sizes enclose the limit: 30 x 20 blocks show progress, 32 x 16 do not.
    for (const Case& c : {Case{960, 640, 1}, Case{1024, 512, 0}}) {  // 600 and 512 blocks of 32 x 32
        OwnedRaster r = MakeRaster(&app, c.width, c.height, 1, OV_PIXEL_UCHAR, OV_COLOR_GRAY, 32);
        Ckor_VirtualMem memory;
        ASSERT_NE(memory.InitMemory(1 << 16, nullptr, nullptr, 1), 0);
        // Cleared after the raster is made, so that progress from making it is not counted.
        app.frame.starts = app.frame.ends = app.frame.increases = 0;
        app.frame.checks = 0;
        app.frame.cancelAt = 3;  // Esc is pressed and ignored
        ASSERT_GT(r->Serialize(&memory, 0, 0, nullptr, 0), 0);
        EXPECT_EQ(app.frame.starts, c.starts) << c.width;
        EXPECT_EQ(app.frame.ends, c.starts);
        EXPECT_EQ(app.frame.increases, c.starts ? 600 : 0);
        // The call returns the former setting: 1 shows that cancelling is enabled again after the
        // write.
        EXPECT_EQ(app.frame.ProgressEnableCancel(1), 1);
        app.frame.cancelAt = 0;
    }
}

}  // namespace
