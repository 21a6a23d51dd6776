// Damaged files: every open, prepare and block read ends without a fault, a read past the file,
// a huge allocation or a loop, and what cannot be read stays zero.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "OrdTestSupport.h"
#include "raster/Histogram.h"

namespace {

// Opens, prepares and reads every level 0 to 2 block of every raster object.
struct Outcome {
    // When this stays false the counts below stay zero and level0 stays empty, so a test checks it
    // first where those matter.
    bool opened = false;
    int objects = 0;
    // Sum of what Prepare answers per object, not a flag: an object whose Prepare answers 0 adds
    // nothing here, yet its blocks are still read.
    int prepared = 0;
    // Summed over levels 0 to 2 of all objects, so a value above 0 tells that some read failed but
    // not at which level or in which object.
    int failedReads = 0;
    Dump level0;
};

// Asserts nothing itself and only reports, so each test decides which outcome is right for its
// damage. A file that does not open returns at once with the default counts.
Outcome Exercise(OrdApp& app, const std::string& path)
{
    Outcome o;
    OpenedOrd f(app, path);
    o.opened = f.Ok();
    if (!o.opened)
        return o;
    o.objects = f.File().GetSize();
    for (int i = 0; i < o.objects; ++i) {
        // An object without an image still counts in objects but is neither prepared nor read.
        if (!f.Image(i))
            continue;
        o.prepared += f.Prepare(i);
        for (int level = 0; level <= 2; ++level) {
            Dump d = f.DumpLevel(i, level, 4, 4);
            o.failedReads += d.failedReads;
            // Only the full-size dump of object 0 is kept for pixel checks. The move comes last
            // because d is not to be used after it.
            if (i == 0 && level == 0)
                o.level0 = std::move(d);
        }
    }
    return o;
}

// Each row patches one field of a freshly built small raster, writes it out and compares how many
// objects survive and whether reads fail. The offsets repeat across items: +32 holds the link to
// the next item, +48 the kind, +52 the data offset, and the item's data is patched from +64 on.
TEST(OrdDamage, HandMadeCases)
{
    OrdApp app;
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas in the table cannot capture; they take every
        // offset from the HandRaster they are given.
        void (*damage)(HandRaster&);
        int objects;       // objects the open keeps
        // Compared only when objects is 1. In the rows that keep no object, false carries no
        // meaning.
        bool readsFail;    // some block read answers 0
    } cases[] = {
        {"intact", [](HandRaster&) {}, 1, false},
        {"sibling link back to the first item", [](HandRaster& r) { r.file.Set<uint64_t>(r.layer + 32, r.layer); }, 1, false},
        {"child linked to itself", [](HandRaster& r) { r.file.Set<uint64_t>(r.viewBands + 32, r.viewBands); }, 1, false},
        {"band linked back to the layer's first child", [](HandRaster& r) { r.file.Set<uint64_t>(r.geoInfo + 32, r.band); }, 1, false},
        {"blocks item linked to itself", [](HandRaster& r) { r.file.Set<uint64_t>(r.blocks + 32, r.blocks); }, 1, false},
        {"view-band count 0xFFFFFFFF", [](HandRaster& r) { r.file.Set<uint32_t>(r.viewBands + 64, 0xFFFFFFFFu); }, 1, false},
        {"block width 0", [](HandRaster& r) { r.file.Set<uint32_t>(r.layer + 64 + 24, 0); }, 0, false},
        {"height 0", [](HandRaster& r) { r.file.Set<int64_t>(r.layer + 64 + 8, 0); }, 0, false},
        {"negative width", [](HandRaster& r) { r.file.Set<int64_t>(r.layer + 64, -5); }, 0, false},
        {"pixel type 11", [](HandRaster& r) { r.file.Set<uint32_t>(r.band + 64 + 132, 11); }, 0, false},
        {"no band item", [](HandRaster& r) { r.file.Set<uint32_t>(r.band + 48, 999); }, 0, false},
        {"10-byte block record", [](HandRaster& r) { r.file.Set<uint32_t>(r.record0 + 8, 10); }, 1, true},
        {"block offset past the end", [](HandRaster& r) { r.file.Set<uint64_t>(r.record0 + 20, 1ull << 40); }, 1, true},
        {"block running over the end", [](HandRaster& r) { r.file.Set<uint64_t>(r.record0 + 20, r.file.Tell() - 3); }, 1, true},
        {"block count 0xFFFFFFFF", [](HandRaster& r) { r.file.Set<uint32_t>(r.blocks + 64, 0xFFFFFFFFu); }, 1, false},
        {"no block table", [](HandRaster& r) { r.file.Set<uint32_t>(r.blocks + 64, 0); }, 1, true},
        {"huge width", [](HandRaster& r) { r.file.Set<int64_t>(r.layer + 64, int64_t(1) << 60); }, 1, false},
        {"first item past the end", [](HandRaster& r) { r.file.Set<uint64_t>(148, 1ull << 50); }, 0, false},
        {"data offset past the end", [](HandRaster& r) { r.file.Set<uint64_t>(r.layer + 52, ~0ull - 10); }, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HandRaster r;
        // Build has to run before the damage, which overwrites bytes at places the built raster
        // knows. A new HandRaster per row keeps one row's damage out of the next.
        r.Build();
        c.damage(r);
        const Outcome o = Exercise(app, r.Write("damaged.ord"));
        // Every row must still open: damage to an item costs the object, not the file, so the
        // refused rows show up as opened with 0 objects.
        ASSERT_TRUE(o.opened);
        EXPECT_EQ(o.objects, c.objects);
        if (c.objects == 1) {
            EXPECT_EQ(o.failedReads > 0, c.readsFail) << o.failedReads;
        }
        // The width test leaves out the row that enlarges the width, where index 5 + 2 would no
        // longer be pixel (2, 1). For the others the index is y * width + x = 1 * 5 + 2 = 7.
        if (c.objects == 1 && !c.readsFail && o.level0.width == 5) {
            ASSERT_EQ(o.level0.bands.size(), 1u);
            EXPECT_EQ(o.level0.bands[0][5 + 2], 12);  // (2, 1) of a 5-pixel-wide image
        }
    }
    // A damaged first block leaves exactly its pixels zero.
    HandRaster r;
    r.Build();
    // The same damage as the "10-byte block record" row, repeated here to look at the pixels
    // instead of the failure count.
    r.file.Set<uint32_t>(r.record0 + 8, 10);
    const Outcome o = Exercise(app, r.Write("damaged.ord"));
    ASSERT_EQ(o.level0.bands.size(), 1u);
    // Index 1 is pixel (1, 0), inside the damaged first block; index 4 below is pixel (4, 0) of
    // the same row, already in the second block.
    EXPECT_EQ(o.level0.bands[0][0 + 1], 0);
    EXPECT_EQ(o.level0.bands[0][4], 4);  // the second block is whole
}

TEST(OrdDamage, TruncatedAtEveryBoundary)
{
    OrdApp app;
    OrdDocument doc(app);
    auto d = Describe(&app, 300, 200, 2);
    Ckor_Raster* raster = doc.AddRaster(d.get());
    ASSERT_NE(raster, nullptr);
    FillPattern(raster);
    const std::string path = OrdTestDir() + "/whole.ord";
    ASSERT_EQ(doc.Save(path), 2);
    const std::vector<uint8_t> whole = ReadBytes(path);
    // Cuts fall at 0, 4096, 8192 and so on, starting with an empty file. The uncut file is not
    // among them, since cut stays below the full size.
    for (size_t cut = 0; cut < whole.size(); cut += 4096) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        const std::string part = OrdTestDir() + "/cut.ord";
        WriteBytes(part, std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(cut)));
        const Outcome o = Exercise(app, part);
        // With steps of 4096 only cut 0 lies below 276, so the empty file must be refused and
        // every longer piece must open, however much of its data is gone. Object and read counts
        // are left unchecked.
        EXPECT_EQ(o.opened, cut >= 276);
    }
}

// A reduced level with fewer bands than the layer: the missing band reads as zeros and the read
// answers 0; the band it has reads as stored.
TEST(OrdDamage, LevelWithFewerBands)
{
    OrdApp app;
    OrdDocument doc(app);
    auto d = Describe(&app, 300, 200, 2);
    Ckor_Raster* raster = doc.AddRaster(d.get());
    ASSERT_NE(raster, nullptr);
    FillPattern(raster);
    const std::string path = OrdTestDir() + "/fewer.ord";
    ASSERT_EQ(doc.Save(path), 2);
    std::vector<uint8_t> b = ReadBytes(path);
    // Find the second band item under "SubImage 1" and change its kind.
    uint64_t sub = 0;
    // The bound keeps a whole 64-byte item header inside the buffer, so the link read at +40 below
    // stays in range.
    for (uint64_t c = 0, at = 0; at + 64 <= b.size(); ++at) {
        // Comparing 11 bytes takes in the terminating zero, so a longer name such as "SubImage 10"
        // does not match. The name opens the item, which makes the match position the item's own
        // offset.
        if (std::memcmp(b.data() + at, "SubImage 1", 11) == 0) {
            sub = at;
            break;
        }
        (void)c;
    }
    ASSERT_NE(sub, 0u);
    uint64_t band1 = 0;
    // Follows the links by hand: +40 of the level item leads to its first child, and +32 of that
    // child leads to the next one. A link of 0 means there is none, hence the assertion on band2.
    std::memcpy(&band1, b.data() + sub + 40, 8);
    uint64_t band2 = 0;
    std::memcpy(&band2, b.data() + band1 + 32, 8);
    ASSERT_NE(band2, 0u);
    // The kind the "no band item" case also uses: the item stays linked in the chain but is no
    // longer taken for a band.
    const uint32_t other = 999;
    std::memcpy(b.data() + band2 + 48, &other, 4);
    WriteBytes(path, b);

    OpenedOrd f(app, path);
    ASSERT_TRUE(f.Ok());
    f.Prepare();
    std::vector<std::vector<uint8_t>> buffers;
    // The answer is 0 although band 0 is delivered, so a caller cannot take 0 to mean that the
    // buffers hold nothing.
    EXPECT_EQ(f.Read(0, 1, 0, 0, 128, 128, &buffers), 0);
    EXPECT_EQ(buffers[1], std::vector<uint8_t>(128 * 128, 0));
    // Level 1 halves the image by keeping pixels, not averaging them: its pixel (1, 0) equals
    // pixel (2, 0) of the full-size pattern.
    EXPECT_EQ(buffers[0][1], static_cast<uint8_t>(PatternValue(0, 2, 0)));
}

// A damaged "Image Histogram" is refused whole: the reading layer's histogram is emptied, the
// rest of the layer still prepares. An item whose band count cannot be read, or is 0, leaves the
// layer's histogram as it was.
TEST(OrdDamage, HistogramItem)
{
    OrdApp app;
    OrdDocument doc(app);
    auto d = Describe(&app, 300, 200, 1, OV_PIXEL_UCHAR, OV_COLOR_GRAY);
    Ckor_Raster* raster = doc.AddRaster(d.get());
    ASSERT_NE(raster, nullptr);
    FillPattern(raster);
    // The histogram has to be calculated before the save, so that the file holds an item to
    // damage.
    ASSERT_EQ(raster->GetHistogram()->CalcHistogram(app.GetKor(), 0), 1);
    const uint32_t bins = raster->GetHistogram()->GetHistogramSize(0);
    const std::string path = OrdTestDir() + "/histogram.ord";
    ASSERT_EQ(doc.Save(path), 2);
    const std::vector<uint8_t> whole = ReadBytes(path);
    const auto found = std::search(whole.begin(), whole.end(), std::begin("Image Histogram"), std::end("Image Histogram"));
    ASSERT_NE(found, whole.end());
    const auto item = static_cast<uint64_t>(found - whole.begin());
    // Counts on the data following the 64-byte header directly; the offset stored at +52 is not
    // consulted here, only damaged in one of the rows.
    const uint64_t data = item + 64;   // band count; band 0's bin count at +4, its counts at +56

    // Kept means the file's histogram arrived, with its own bin count; Emptied means the layer's
    // earlier histogram was cleared; Untouched means the earlier one is still there.
    enum Expect { Kept, Emptied, Untouched };
    struct Case {
        const char* name;
        void (*damage)(std::vector<uint8_t>&, uint64_t item, uint64_t data);
        Expect expect;
    } cases[] = {
        {"intact", [](std::vector<uint8_t>&, uint64_t, uint64_t) {}, Kept},
        {"band count 0", [](std::vector<uint8_t>& b, uint64_t, uint64_t at) { std::memset(&b[at], 0, 4); }, Untouched},
        {"band count 0xFFFFFFFF", [](std::vector<uint8_t>& b, uint64_t, uint64_t at) { std::memset(&b[at], 0xFF, 4); }, Emptied},
        {"band count 2", [](std::vector<uint8_t>& b, uint64_t, uint64_t at) { b[at] = 2; }, Emptied},
        {"bin count 0xFFFFFFFF", [](std::vector<uint8_t>& b, uint64_t, uint64_t at) { std::memset(&b[at + 4], 0xFF, 4); }, Emptied},
        {"bin count 0", [](std::vector<uint8_t>& b, uint64_t, uint64_t at) { std::memset(&b[at + 4], 0, 4); }, Emptied},
        {"data offset past the end", [](std::vector<uint8_t>& b, uint64_t h, uint64_t) { std::memset(&b[h + 52], 0x7F, 8); }, Untouched},
        {"cut inside the counts", [](std::vector<uint8_t>& b, uint64_t, uint64_t at) { b.resize(at + 56 + 100); }, Emptied},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy per row, since the damage edits the bytes in place and one row even
        // shortens them.
        std::vector<uint8_t> bytes = whole;
        c.damage(bytes, item, data);
        const std::string part = OrdTestDir() + "/histogram-damaged.ord";
        WriteBytes(part, bytes);
        OpenedOrd f(app, part);
        ASSERT_TRUE(f.Ok());
        OrdDocument target(app);
        auto copy = Describe(&app, 300, 200, 1, OV_PIXEL_UCHAR, OV_COLOR_GRAY);
        Ckor_Raster* layer = target.AddRaster(copy.get());
        ASSERT_NE(layer, nullptr);
        Ckor_Histogram* back = layer->GetHistogram();
        ASSERT_EQ(back->Init(1), 1);
        // Gives the receiving layer a histogram of 7 bins as a marker. Afterwards the saved bin
        // count, an empty histogram or 7 tells the three outcomes apart.
        back->SetHistogramSize(0, 7);
        // Must answer 1 in every row: a bad histogram does not make the layer's preparation fail.
        EXPECT_EQ(f.Prepare(0, &target, dynamic_cast<Ckor_LayerObject*>(layer)), 1);
        switch (c.expect) {
        case Kept:
            ASSERT_EQ(back->GetCount(), 1u);
            EXPECT_EQ(back->GetHistogramSize(0), bins);
            break;
        case Emptied:
            EXPECT_EQ(back->IsEmpty(), 1);
            break;
        case Untouched:
            ASSERT_EQ(back->GetCount(), 1u);
            EXPECT_EQ(back->GetHistogramSize(0), 7u);
            break;
        }
        // The blocks before the histogram still read.
        EXPECT_EQ(f.DumpLevel(0, 0).failedReads, 0);
    }
}

// Random byte changes in a two-layer file (as zzuf makes them), seeded so that a failure repeats.
TEST(OrdDamage, RandomByteChanges)
{
    OrdApp app;
    OrdDocument doc(app);
    auto a = Describe(&app, 150, 140, 2);
    auto b = Describe(&app, 40, 30, 1, OV_PIXEL_FLOAT);
    Ckor_Raster* ra = doc.AddRaster(a.get());
    Ckor_Raster* rb = doc.AddRaster(b.get());
    ASSERT_NE(ra, nullptr);
    ASSERT_NE(rb, nullptr);
    FillPattern(ra);
    FillPattern(rb);
    const std::string path = OrdTestDir() + "/two.ord";
    ASSERT_EQ(doc.Save(path), 2);
    const std::vector<uint8_t> whole = ReadBytes(path);
    // One generator feeds all rounds, so a round's changes depend on the draws before it. To
    // repeat a failing round, run the loop from the start.
    std::mt19937 random(4);
    for (int round = 0; round < 100; ++round) {
        std::vector<uint8_t> bytes = whole;
        // About 0.4 % of the bytes, but always a few in the first items.
        const int changes = static_cast<int>(bytes.size() / 250);
        for (int k = 0; k < changes; ++k) {
            // Odd rounds spread the changes over the whole file, even rounds crowd the same number
            // into the first 3000 bytes. The minimum keeps the index inside a shorter file.
            const size_t at = round % 2 ? random() % bytes.size() : random() % std::min<size_t>(bytes.size(), 3000);
            // Flipping one bit changes the byte for certain, where writing a random value could
            // leave it as it was. A second hit on the same bit undoes the first.
            bytes[at] ^= static_cast<uint8_t>(1u << (random() % 8));
        }
        const std::string part = OrdTestDir() + "/fuzzed.ord";
        WriteBytes(part, bytes);
        SCOPED_TRACE("round " + std::to_string(round));
        // The outcome is dropped on purpose: a damaged file may open or be refused, and the round
        // passes as long as the call comes back.
        Exercise(app, part);
    }
}

}  // namespace
