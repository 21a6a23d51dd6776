// The clipboard object inside one process (Qt's clipboard of the offscreen platform): formats
// and the token of the own entry, clearing, copy and paste of raster areas, selections, text
// items and control points, pictures pasted as raster layers and the image copy.

#include <gtest/gtest.h>

#include <vector>

#include <QBuffer>
#include <QImage>
#include <QLineEdit>

#include "ClipboardTestSupport.h"
#include "context/History.h"
#include "core/VirtualMem.h"
#include "vector/text/TextItem.h"
#include "vector/text/TextLayer.h"
#include "warp/GCPLayer.h"

using namespace cliptest;

namespace {

QClipboard* System()
{
    return QGuiApplication::clipboard();
}

void PlaceMime(const char* type, const QByteArray& bytes)
{
    // The clipboard takes ownership of the object, so it is never deleted here, and placing it
    // replaces all formats that were there before.
    auto* data = new QMimeData;
    data->setData(type, bytes);
    System()->setMimeData(data);
}

// A BMP file: the 14-byte header, then the packed DIB.
QByteArray BmpFile(const std::vector<uint8_t>& packed)
{
    ov::BITMAPFILEHEADER file{};
    // Stored little-endian, this value is the two characters "BM" at the start of the file.
    file.bfType = 0x4D42;
    file.bfSize = static_cast<uint32_t>(14 + packed.size());
    file.bfOffBits = 14 + 40;
    // Copying 14 bytes relies on the structure being packed: with natural alignment two bytes of
    // padding would follow bfType and shift the remaining fields.
    QByteArray out(reinterpret_cast<const char*>(&file), 14);
    out.append(reinterpret_cast<const char*>(packed.data()), static_cast<qsizetype>(packed.size()));
    return out;
}

// A bottom-up packed DIB with a 40-byte header; pixel (x, y), y from the top, by `value`.
std::vector<uint8_t> PackedDib(int w, int h, uint16_t bits, const std::vector<uint32_t>& table,
                               uint32_t (*value)(int x, int y), uint32_t compression = 0, int32_t storedHeight = 0)
{
    // Rows of a DIB are padded to a multiple of four bytes, so three pixels of 24 bits take 12
    // bytes, not 9.
    const int64_t stride = ov::DibRowBytes(w, bits);
    // The buffer starts as zeros because the 4-bit case ORs its two half-bytes into place, and
    // because the padding should be predictable.
    std::vector<uint8_t> b(40 + table.size() * 4 + static_cast<size_t>(stride * h), 0);
    // A storedHeight of 0 means the ordinary positive height. A caller passes -h to mark the rows
    // as stored from the top down; the buffer size and the loops still use the positive h.
    ov::BITMAPINFOHEADER header = ov::MakeDibHeader(w, storedHeight ? storedHeight : h, bits);
    header.biCompression = compression;
    // 2834 pixels per metre are 28.34 per centimetre, the resolution that the bitmap test expects
    // on the pasted raster.
    header.biXPelsPerMeter = 2834;
    header.biYPelsPerMeter = 2834;
    std::memcpy(b.data(), &header, 40);
    if (!table.empty()) {
        std::memcpy(b.data() + 40, table.data(), table.size() * 4);
    }
    uint8_t* rows = b.data() + 40 + table.size() * 4;
    for (int y = 0; y < h; ++y) {
        // For h = 2 the top row y = 0 goes to memory row 1 in a bottom-up bitmap and to row 0 in a
        // top-down one. The `value` callback therefore counts y from the top either way.
        const int memoryRow = storedHeight < 0 ? y : h - 1 - y;
        uint8_t* line = rows + memoryRow * stride;
        for (int x = 0; x < w; ++x) {
            const uint32_t v = value(x, y);
            switch (bits) {
            // Nothing is written for 2 bits: this depth serves only the case where the paste is
            // refused, and the zeros already there will do.
            case 2:
                break;
            case 4:
                // The left pixel of a pair takes the high half of the byte. Indexes 0 and 1 for x
                // = 0 and x = 1 give the byte 0x01.
                line[x / 2] |= static_cast<uint8_t>(x % 2 ? v : v << 4);
                break;
            case 8:
                line[x] = static_cast<uint8_t>(v);
                break;
            case 16:
                line[2 * x] = static_cast<uint8_t>(v);
                line[2 * x + 1] = static_cast<uint8_t>(v >> 8);
                break;
            default:
                // The low byte is written first, which gives the blue, green, red order of a
                // 24-bit DIB when the value comes from Bgr.
                line[3 * x] = static_cast<uint8_t>(v);
                line[3 * x + 1] = static_cast<uint8_t>(v >> 8);
                line[3 * x + 2] = static_cast<uint8_t>(v >> 16);
                break;
            }
        }
    }
    return b;
}

// Blue sits in the low byte, so the same value serves as a 24-bit pixel in PackedDib and, copied
// on a little-endian machine, as a colour table entry.
uint32_t Bgr(int b, int g, int r)
{
    return static_cast<uint32_t>(b) | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(r) << 16;
}

// The system clipboard is shared by the whole process, so it is cleared before and after each
// test; otherwise an entry left by one test could decide the result of the next. Each test gets a
// ClipApp of its own.
class ClipboardFixture : public testing::Test {
protected:
    void SetUp() override
    {
        System()->clear();
        // Raster copies run through a registered command, whose calls the tests read back with
        // Log(). Without this step Copy has no command to run for a raster layer.
        app.RegisterCopyCommand();
    }
    void TearDown() override { System()->clear(); }
    int Layers(Ckor_Document* d) { return d->GetLayers()->GetNumberLayers(); }

    ClipApp app;
};

}  // namespace

TEST(ClipboardFormats, RegisteredNamesKeepTheirIds)
{
    // Registering a name gives an id in the range that Windows keeps for registered formats, from
    // 0xC000 up. Registering the same name again must return the same id, which is how separate
    // CClipboard objects agree on their own format.
    const unsigned int own = ov::RegisterClipboardFormat("OV_CLIPBOARD_FORMAT");
    EXPECT_GE(own, 0xC000u);
    EXPECT_EQ(ov::RegisterClipboardFormat("OV_CLIPBOARD_FORMAT"), own);
    const unsigned int other = ov::RegisterClipboardFormat("Another format");
    EXPECT_NE(other, own);
    EXPECT_GT(other, 0xC000u);
    CClipboard clipboard;
    EXPECT_EQ(clipboard.GetClipboardOVId(), static_cast<int>(own));
    // The order is a priority: GetClipboardFormat reports the first of these that the clipboard
    // offers, so the program's own entry comes before every picture or text format. Changing the
    // order changes what a paste takes when several formats are present.
    const unsigned int order[] = {own, 8, 2, 6, 13, 1, 7};
    ASSERT_EQ(clipboard.GetFormatCount(), 7);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(clipboard.GetFormat(i), order[i]);
}

TEST_F(ClipboardFixture, FormatsInTheirOrderAndOnlyThisProcesssOwnEntry)
{
    CClipboard& clipboard = app.Clipboard();
    const int own = clipboard.GetClipboardOVId();
    // With nothing on the clipboard the format is -1, not 0, and IsClipboardData turns that into
    // 0.
    EXPECT_EQ(clipboard.GetClipboardFormat(), -1);
    EXPECT_EQ(clipboard.IsClipboardData(), 0);

    // A well-formed bitmap is needed because an image/bmp entry counts only when its bytes start
    // with "BM"; one of the cases below offers 40 other bytes to show that.
    QByteArray bmp = BmpFile(PackedDib(2, 2, 24, {}, [](int, int) { return 0u; }));
    // Each case lists the entries placed together and the one format that must win. The own type
    // alone is not enough: its bytes must equal OwnPayload() of this process. With any other
    // payload the entry is treated as absent, so the result is -1, or the bitmap if one is offered
    // beside it.
    const struct {
        const char* name;
        std::vector<std::pair<const char*, QByteArray>> entries;
        int format;
    } cases[] = {
        {"tiff only", {{"image/tiff", "II*"}}, OV_CF_TIFF},
        {"plain text", {{"text/plain", "x"}}, OV_CF_TEXT},
        {"utf-8 text before plain", {{"text/plain", "x"}, {"text/plain;charset=utf-8", "x"}}, OV_CF_UNICODETEXT},
        {"bmp before text", {{"text/plain", "x"}, {"image/bmp", bmp}}, OV_CF_DIB},
        {"bmp without its BM is no bitmap", {{"image/bmp", QByteArray(40, 'x')}}, -1},
        {"own entry before bmp", {{"image/bmp", bmp}, {ov::kClipboardMimeType, clipboard.OwnPayload()}}, own},
        {"another process's entry is absent", {{ov::kClipboardMimeType, QByteArray(24, '\x01')}}, -1},
        {"another process's entry gives way to the bitmap",
         {{"image/bmp", bmp}, {ov::kClipboardMimeType, QByteArray("stale")}},
         OV_CF_DIB},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new object for each case, since setMimeData hands it to the clipboard, and so that no
        // entry carries over from the case before.
        auto* data = new QMimeData;
        for (const auto& [type, bytes] : c.entries)
            data->setData(type, bytes);
        System()->setMimeData(data);
        EXPECT_EQ(clipboard.GetClipboardFormat(), c.format);
        EXPECT_EQ(clipboard.IsClipboardData(), c.format > 0 ? 1 : 0);
        // The record pointer is given out only while the own entry is the one found; for all other
        // formats it is null, and callers must check it.
        EXPECT_EQ(clipboard.GetClipboardOVObject() != nullptr, c.format == own);
    }
}

// Clear is meant to remove what this program placed and nothing else. The first half checks it
// against foreign text, the second against an entry that Copy has just placed.
TEST_F(ClipboardFixture, ClearEmptiesOnlyTheOwnEntry)
{
    CClipboard& clipboard = app.Clipboard();
    System()->setText("from another program");
    clipboard.Clear(1);
    EXPECT_EQ(System()->text(), "from another program");
    // A new clipboard object (the program's start) and its end leave it too.
    {
        // The inner block ends the second object's life before the text is checked, so its
        // constructor, its Clear and its destructor are all covered.
        CClipboard second;
        second.Clear(0);
    }
    EXPECT_EQ(System()->text(), "from another program");

    KeptDoc* document = app.NewDocument();
    // The corners are given as left, top, right, bottom in map coordinates, where y grows upwards:
    // the top 4600000 is greater than the bottom 4599000.
    AddSelectionLayer(document, 500000, 4600000, 501000, 4599000);
    // Copy works on the first layer in edit mode, so the layer has to be put into it first.
    document->GetLayers()->SetLayerEdit(0, 1, 0);
    ASSERT_EQ(clipboard.Copy(0, 0), 1);
    ASSERT_TRUE(clipboard.HoldsOwnEntry());
    EXPECT_EQ(clipboard.GetClipboardOVObject()->kind, OV_CLIPBOARD_SELECT);
    clipboard.Clear(0);
    // Clearing may leave no data object at all or one without the own type, and both are accepted.
    const QMimeData* left = System()->mimeData();
    EXPECT_TRUE(!left || !left->hasFormat(ov::kClipboardMimeType));
    // Clear also resets the record held in memory. If only the system entry went, the kind and
    // count of the old copy would stay behind.
    EXPECT_EQ(clipboard.Exchange().object.record.kind, OV_CLIPBOARD_EMPTY);
    EXPECT_EQ(clipboard.Exchange().object.record.count, 0);
}

TEST_F(ClipboardFixture, RasterAreaCopiesThroughTheCommandAndPastesAsANewLayer)
{
    CClipboard& clipboard = app.Clipboard();
    KeptDoc* source = app.NewDocument();
    ASSERT_EQ(AddRasterLayer(app, source, 40, 30), 0);
    // A visible selection of pixels 10..19 x 5..14.
    const int sel = AddSelectionLayer(source, 500000 + 10 * 100, 4600000 - 5 * 100, 500000 + 20 * 100, 4600000 - 15 * 100);
    // The raster, layer 0, is the edit layer, so Copy takes pixels; the visible selection only
    // limits the area. One pixel is 100 map units and the raster's corner is at (500000, 4600000),
    // so column 10 starts at x = 501000 and row 5 at y = 4599500.
    source->GetLayers()->SetLayerEdit(0, 1, 0);
    ASSERT_EQ(clipboard.CanCopy(0), 1);
    ASSERT_EQ(clipboard.Copy(0, 0), 1);
    EXPECT_EQ(Log().runs, 1);
    // The command is handed the selection layer itself and does the cropping; the clipboard does
    // not pass it a rectangle.
    EXPECT_EQ(Log().selection, source->GetLayers()->GetLayer(sel));
    EXPECT_EQ(Log().cut, 0);
    EXPECT_EQ(Log().callMode, 0);
    const OV_CLIPBOART_OBJECT* record = clipboard.GetClipboardOVObject();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->kind, OV_CLIPBOARD_RASTER);
    EXPECT_EQ(record->count, 1);
    // The store begins with the copy's image description, which the dialogs read alone.
    COV_ImageInfo read(&app);
    ASSERT_GT(read.Serialize(record->store, 0, 1, nullptr, 0), 0);
    // The selection's right edge, x = 502000, lies exactly on the border of columns 19 and 20.
    // Either side of that border is accepted, hence a width of 10 or 11.
    const int64_t w = read.GetWidth(0), h = read.GetHeight(0);
    EXPECT_GE(w, 10);
    EXPECT_LE(w, 11);

    KeptDoc* target = app.NewDocument();
    // Copy and Paste work on the active document, so the target has to be activated before the
    // paste.
    app.Activate(target);
    ASSERT_EQ(clipboard.CanPaste(), 1);
    ASSERT_EQ(clipboard.Paste(1), 1);
    // Pasting twice also shows that the entry is not used up: the second paste reads the same
    // record again and adds a second layer.
    ASSERT_EQ(clipboard.Paste(1), 1) << "the busy flag was released";
    ASSERT_EQ(Layers(target), 2);
    for (int i = 0; i < 2; ++i) {
        Ckor_Raster* pasted = Ckor_Layer::GetRaster(target->GetLayers()->GetLayer(i));
        ASSERT_NE(pasted, nullptr);
        EXPECT_EQ(pasted->GetWidth(), w);
        EXPECT_EQ(pasted->GetHeight(), h);
        // The expected pixels are found through the copied area's origin in the source. If the
        // area starts at (10, 5), the pasted pixel (3, 4) must equal the source pixel (13, 9).
        const COV_Rect64 area = AreaOf(static_cast<CRasterChif*>(Ckor_Layer::GetRaster(source->GetLayers()->GetLayer(0))),
                                       source->GetLayers()->GetLayer(sel));
        for (int band = 0; band < 3; ++band)
            EXPECT_EQ(Pixel(pasted, band, 3, 4), Pattern(band, area.left + 3, area.top + 4));
    }
    EXPECT_FALSE(target->GetLayers()->GetLayer(1)->GetLayerName().empty());
    // The newest pasted layer, index 1, becomes the edit layer; later tests rely on this to find
    // what a paste has made.
    EXPECT_EQ(target->GetLayers()->GetNumFirstEditLayer(), 1);
    EXPECT_EQ(target->GetHistory()->GetItemsCount(), 3);
    // Items count from 0, so this is the last of the three and belongs to the second paste.
    EXPECT_EQ(target->GetHistory()->GetItem(2)->GetDescription(), "Вставка объекта");
    EXPECT_EQ(app.messages.back().message, 2001001u);
    EXPECT_TRUE(target->IsModified());
}

TEST_F(ClipboardFixture, HiddenOrOutlyingSelectionsAndAMissingCommand)
{
    CClipboard& clipboard = app.Clipboard();
    KeptDoc* source = app.NewDocument();
    ASSERT_EQ(AddRasterLayer(app, source, 20, 10), 0);
    // Hidden and far away: ignored, so the whole raster is copied (and Copy stays enabled).
    const int hidden = AddSelectionLayer(source, 900000, 100000, 901000, 99000, 0);
    // Only visible selections limit a raster copy. This one is hidden, so the command gets a null
    // selection and copies all 20 columns.
    source->GetLayers()->SetLayerEdit(0, 1, 0);
    EXPECT_EQ(clipboard.CanCopy(0), 1);
    EXPECT_EQ(clipboard.CanCopyImage(), 1);
    ASSERT_EQ(clipboard.Copy(0, 0), 1);
    EXPECT_EQ(Log().selection, nullptr);
    COV_ImageInfo read(&app);
    ASSERT_GT(read.Serialize(clipboard.GetClipboardOVObject()->store, 0, 1, nullptr, 0), 0);
    EXPECT_EQ(read.GetWidth(0), 20);

    // The same selection shown: the rectangles do not meet, nothing is copied.
    source->GetLayers()->SetLayerVisible(hidden, 1, 0);
    // Now that the selection is shown it does limit the copy, and its intersection with the raster
    // is empty. CanCopy, CanCopyImage and Copy must all agree on that.
    EXPECT_EQ(clipboard.CanCopy(0), 0);
    EXPECT_EQ(clipboard.CanCopyImage(), 0);
    EXPECT_EQ(clipboard.Copy(0, 0), 0);
    // The count is still 1 from the first copy, so the refusal came before the command was run.
    EXPECT_EQ(Log().runs, 1);
    // The entry is placed over the empty record; a paste adds nothing.
    ASSERT_NE(clipboard.GetClipboardOVObject(), nullptr);
    EXPECT_EQ(clipboard.GetClipboardOVObject()->kind, OV_CLIPBOARD_EMPTY);
    KeptDoc* target = app.NewDocument();
    app.Activate(target);
    // The own entry is present, so Paste reports 1 even though the empty record adds no layer. The
    // result alone does not tell whether something was inserted.
    EXPECT_EQ(clipboard.Paste(1), 1);
    EXPECT_EQ(Layers(target), 0);

    // A command that fails copies nothing and leaves nothing behind.
    app.Activate(source);
    // Hiding the selection again makes the copy possible, so the refusal below can come only from
    // the failing command and not from the rectangles.
    source->GetLayers()->SetLayerVisible(hidden, 0, 0);
    Log().fail = true;
    EXPECT_EQ(clipboard.Copy(0, 0), 0);
    // A failed command must also reset the record; a raster kind left with a half-written store
    // would be offered to the next paste.
    EXPECT_EQ(clipboard.GetClipboardOVObject()->kind, OV_CLIPBOARD_EMPTY);
}

TEST_F(ClipboardFixture, RasterCutClearsTheAreaUnderOneUndoItem)
{
    CClipboard& clipboard = app.Clipboard();
    KeptDoc* source = app.NewDocument();
    ASSERT_EQ(AddRasterLayer(app, source, 20, 10), 0);
    ASSERT_EQ(clipboard.CanCut(), 1);
    // The count before the cut is also the index that the cut's own item will have.
    const int before = source->GetHistory()->GetItemsCount();
    ASSERT_EQ(clipboard.Cut(0), 1);
    EXPECT_EQ(Log().cut, 1);
    Ckor_Raster* raster = Ckor_Layer::GetRaster(source->GetLayers()->GetLayer(0));
    // Band 1 has a pattern value at this pixel before the cut, so a zero shows that the area was
    // really cleared.
    EXPECT_EQ(Pixel(raster, 1, 5, 5), 0.0);
    ASSERT_EQ(source->GetHistory()->GetItemsCount(), before + 1) << "no second, empty item";
    EXPECT_EQ(source->GetHistory()->GetItem(before)->GetDescription(), "Вырезать объект");
    // Undo brings the pixels back.
    source->GetHistory()->UndoItem(0);
    // The raster is fetched again instead of using the old pointer, so the check does not depend
    // on undo keeping the same raster object.
    raster = Ckor_Layer::GetRaster(source->GetLayers()->GetLayer(0));
    EXPECT_EQ(Pixel(raster, 1, 5, 5), Pattern(1, 5, 5));
}

TEST_F(ClipboardFixture, ADamagedRasterRecordLeavesNoPlaceholder)
{
    CClipboard& clipboard = app.Clipboard();
    KeptDoc* source = app.NewDocument();
    ASSERT_EQ(AddRasterLayer(app, source, 20, 10), 0);
    ASSERT_EQ(clipboard.Copy(0, 0), 1);
    // The pointer leads to the clipboard's own record and not to a copy, which is why writing
    // through it below changes what the next paste reads.
    OV_CLIPBOART_OBJECT* record = clipboard.GetClipboardOVObject();
    ASSERT_NE(record, nullptr);
    // Scribble over the image description at the start of the record.
    char* bytes = record->store->Get_Ptr(0, 64);
    ASSERT_NE(bytes, nullptr);
    std::memset(bytes, 0xFF, 64);
    KeptDoc* target = app.NewDocument();
    app.Activate(target);
    // Paste gives 1 because it found an own entry, even though the image description cannot be
    // read. What matters is the layer count: a layer prepared for the raster must be gone again.
    EXPECT_EQ(clipboard.Paste(0), 1);
    EXPECT_EQ(Layers(target), 0);
}

TEST_F(ClipboardFixture, BitmapsFromOtherProgramsBecomeRasterLayers)
{
    CClipboard& clipboard = app.Clipboard();
    KeptDoc* document = app.NewDocument();
    // Every entry has equal blue, green and red. An 8-bit picture with such a table is taken as
    // grey and becomes one colour band instead of three.
    std::vector<uint32_t> ramp(256);
    for (uint32_t i = 0; i < 256; ++i)
        ramp[i] = i | i << 8 | i << 16;
    // Index 0 is pure blue and index 1 pure red. The pixel (1, 0) has index 1 % 2 = 1, so its red
    // band must be 255.
    std::vector<uint32_t> redBlue(16, 0);
    redBlue[0] = Bgr(255, 0, 0);
    redBlue[1] = Bgr(0, 0, 255);
    // The expected red is that of pixel (1, 0). In the 24-bit cases it is 30 + 1 = 31, in the grey
    // ramp 40 * 1 + 0 = 40. In the 16-bit case the top five bits hold 31, the largest value of
    // five bits, which must widen to 255. The rows with -2 as the last argument store the same
    // picture from the top down.
    const struct {
        const char* name;
        std::vector<uint8_t> dib;
        int bands;   // colour bands; -1: refused
        double red;  // band 0 at (1, 0)
    } cases[] = {
        {"24 bits", PackedDib(3, 2, 24, {}, [](int x, int y) { return Bgr(10 * x, 20 * y, 30 + x); }), 3, 31},
        {"top-down 24 bits", PackedDib(3, 2, 24, {}, [](int x, int y) { return Bgr(10 * x, 20 * y, 30 + x); }, 0, -2), 3,
         31},
        {"grey ramp", PackedDib(3, 2, 8, ramp, [](int x, int y) { return static_cast<uint32_t>(40 * x + y); }), 1, 40},
        {"red and blue in 4 bits", PackedDib(3, 2, 4, redBlue, [](int x, int) { return static_cast<uint32_t>(x % 2); }),
         3, 255},
        {"16 bits 5-5-5", PackedDib(3, 2, 16, {}, [](int x, int) { return static_cast<uint32_t>(31 << 10 | x); }), 3, 255},
        {"2 bits", PackedDib(3, 2, 2, std::vector<uint32_t>(4, 0), [](int, int) { return 0u; }), -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = Layers(document);
        PlaceMime("image/bmp", BmpFile(c.dib));
        // A refused bitmap must give 0 and leave the layer count alone, so no empty layer stays
        // behind.
        if (c.bands < 0) {
            EXPECT_EQ(clipboard.Paste(1), 0);
            EXPECT_EQ(Layers(document), before);
            continue;
        }
        ASSERT_EQ(clipboard.GetClipboardFormat(), OV_CF_DIB);
        ASSERT_EQ(clipboard.Paste(1), 1);
        ASSERT_EQ(Layers(document), before + 1);
        // The pasted layer is looked up as the first edit layer, because a paste moves the edit
        // mode to the layer it makes.
        Ckor_Layer* layer = document->GetLayers()->GetLayer(document->GetLayers()->GetNumFirstEditLayer());
        auto* raster = static_cast<CRasterChif*>(Ckor_Layer::GetRaster(layer));
        ASSERT_NE(raster, nullptr);
        EXPECT_EQ(raster->GetBandCount(), c.bands + 1) << "colour bands and an alpha band";
        EXPECT_EQ(raster->GetPixelType(0), OV_PIXEL_UCHAR);
        EXPECT_EQ(raster->GetWidth(), 3);
        EXPECT_EQ(raster->GetHeight(), 2);
        // Band 0 is red although the DIB stores blue first, so this also checks that the channels
        // were swapped.
        EXPECT_EQ(Pixel(raster, 0, 1, 0), c.red);
        // The alpha band follows the colour bands, so its index equals their number: 3 for colour,
        // 1 for grey.
        EXPECT_EQ(Pixel(raster, c.bands, 1, 1), 255.0) << "opaque";
        // The header's 2834 pixels per metre arrive as pixels per centimetre: 2834 / 100 = 28.34.
        EXPECT_NEAR(raster->Info()->resolutionX, 28.34, 1e-9);
    }
    // Top-down rows arrive upright.
    PlaceMime("image/bmp", BmpFile(PackedDib(3, 2, 24, {}, [](int, int y) { return Bgr(0, 0, 100 * y); }, 0, -2)));
    // The table above compares only row 0, whose red does not depend on y, so it cannot notice
    // flipped rows. Here red is 100 * y: flipped rows would give 100 in row 0 and 0 in row 1.
    ASSERT_EQ(clipboard.Paste(0), 1);
    Ckor_Raster* upright = Ckor_Layer::GetRaster(document->GetLayers()->GetLayer(document->GetLayers()->GetNumFirstEditLayer()));
    EXPECT_EQ(Pixel(upright, 0, 0, 0), 0.0);
    EXPECT_EQ(Pixel(upright, 0, 0, 1), 100.0);

    // A picture Qt decodes (PNG, Qt's own image) counts as a bitmap too.
    QImage image(4, 3, QImage::Format_RGB32);
    // Each channel has a value of its own, so a swapped order shows: band 2 must be the blue 9 and
    // not the red 7.
    image.fill(qRgb(7, 8, 9));
    auto* data = new QMimeData;
    data->setImageData(image);
    System()->setMimeData(data);
    ASSERT_EQ(clipboard.GetClipboardFormat(), OV_CF_DIB);
    const int before = Layers(document);
    ASSERT_EQ(clipboard.Paste(0), 1);
    ASSERT_EQ(Layers(document), before + 1);
    Ckor_Raster* decoded = Ckor_Layer::GetRaster(document->GetLayers()->GetLayer(document->GetLayers()->GetNumFirstEditLayer()));
    EXPECT_EQ(decoded->GetWidth(), 4);
    EXPECT_EQ(Pixel(decoded, 2, 3, 2), 9.0);
}

TEST_F(ClipboardFixture, TextTiffAndEmptyClipboards)
{
    CClipboard& clipboard = app.Clipboard();
    KeptDoc* document = app.NewDocument();
    // On an empty clipboard CanPaste and Paste both give 0, unlike an own entry with an empty
    // record, where Paste gives 1.
    EXPECT_EQ(clipboard.CanPaste(), 0);
    EXPECT_EQ(clipboard.Paste(0), 0);
    // TIFF alone: enabled, pastes nothing but marks the document modified.
    PlaceMime("image/tiff", "II*\0");
    EXPECT_EQ(clipboard.CanPaste(), 1);
    // The flag is cleared first so that the check after the paste sees only what the paste did.
    document->SetModifiedFlag(0);
    EXPECT_EQ(clipboard.Paste(0), 1);
    EXPECT_EQ(Layers(document), 0);
    EXPECT_EQ(document->IsModified(), 1);
    // Text goes to the focused edit control, not into the document.
    QLineEdit edit;
    edit.show();
    edit.activateWindow();
    edit.setFocus();
    // Focus changes arrive as events, so they have to be processed before focusWidget() can report
    // the edit control.
    QApplication::processEvents();
    System()->setText("pasted text");
    // The platform may not give the window focus. The paste is then skipped, because without a
    // focused edit control it would not test this path.
    if (QApplication::focusWidget() == &edit) {
        EXPECT_EQ(clipboard.Paste(0), 1);
        EXPECT_EQ(edit.text(), "pasted text");
    }
    EXPECT_EQ(Layers(document), 0);
    // A locked document disables the paste.
    ASSERT_TRUE(document->LockDocument(4, nullptr, -1, 0));
    EXPECT_EQ(clipboard.CanPaste(), 0);
    // The lock is released with the same first three values it was taken with, so that the
    // document is unlocked before it goes away.
    document->UnlockDocument(4, nullptr, -1);
}

TEST_F(ClipboardFixture, SelectionItemsCopyPasteAndCut)
{
    CClipboard& clipboard = app.Clipboard();
    KeptDoc* source = app.NewDocument();
    const int index = AddSelectionLayer(source, 0, 10, 10, 0);
    auto* selection = dynamic_cast<CSelectionLayer*>(Ckor_Layer::GetSelection(source->GetLayers()->GetLayer(index)));
    COV_PolygonD second;
    // A second square from 20 to 30 on both axes, clear of the first one from 0 to 10. A single
    // test point, (5, 5) or (25, 25), is thus enough to tell which item is which.
    const tagOV_POINT3DD corners[4] = {{20, 30, 0}, {30, 30, 0}, {30, 20, 0}, {20, 20, 0}};
    second.AddPoints(corners, 4);
    selection->Add(&second, 0);
    ASSERT_EQ(selection->GetSize(), 2);
    source->GetLayers()->SetLayerEdit(index, 1, 0);
    // CanCopy follows the active item, while Copy itself does not need one: the next lines copy
    // both items whatever CanCopy said.
    ASSERT_EQ(clipboard.CanCopy(0), selection->GetActiveItem() != -1 ? 1 : 0);
    ASSERT_EQ(clipboard.Copy(0, 0), 1);
    EXPECT_EQ(clipboard.GetClipboardOVObject()->kind, OV_CLIPBOARD_SELECT);
    EXPECT_EQ(clipboard.GetClipboardOVObject()->count, 2);

    KeptDoc* target = app.NewDocument();
    app.Activate(target);
    ASSERT_EQ(clipboard.Paste(1), 1);
    ASSERT_EQ(clipboard.Paste(1), 1);
    ASSERT_EQ(Layers(target), 1) << "the second paste goes into the layer the first one made";
    auto* pasted = dynamic_cast<CSelectionLayer*>(Ckor_Layer::GetSelection(target->GetLayers()->GetLayer(0)));
    ASSERT_NE(pasted, nullptr);
    // Two items pasted twice give four, in the order in which they were copied.
    EXPECT_EQ(pasted->GetSize(), 4);
    EXPECT_TRUE(pasted->GetItem(0)->PointInSel(5, 5));
    EXPECT_TRUE(pasted->GetItem(1)->PointInSel(25, 25));

    // A cut removes only the active item when there is one.
    app.Activate(source);
    // From here on the cut has an active item, the second square, so the copy and the removal
    // cover different items: both are copied, one is removed.
    selection->SetActiveItem(1, 1);
    ASSERT_EQ(selection->GetActiveItem(), 1);
    ASSERT_EQ(clipboard.Cut(0), 1);
    EXPECT_EQ(clipboard.GetClipboardOVObject()->count, 2) << "every item is copied";
    EXPECT_EQ(selection->GetSize(), 1);
    // The square that was not active is the one left, which shows that the cut removed index 1 and
    // not the first item.
    EXPECT_TRUE(selection->GetItem(0)->PointInSel(5, 5));
}

namespace {

// State flag 4 marks an item as selected. Copy and Cut take just the items that carry it, and the
// tests read it back with GetState() & 4.
CTextItem* AddText(CTextLayer* layer, const char* text, bool selected)
{
    auto* item = new CTextItem;
    tagOV_FONT_ATTRIBUTES font{};
    item->AddString(text, font);
    if (selected)
        item->AddStateFlags(4);
    layer->AddItem(item, 0);
    return item;
}

}  // namespace

TEST_F(ClipboardFixture, TextItemsCopyPasteAndCut)
{
    CClipboard& clipboard = app.Clipboard();
    KeptDoc* source = app.NewDocument();
    COV_TextInfo info(&app);
    const int index = source->GetLayers()->AddLayer(&info, 0);
    ASSERT_GE(index, 0);
    auto* text = dynamic_cast<CTextLayer*>(Ckor_Layer::GetText(source->GetLayers()->GetLayer(index)));
    ASSERT_NE(text, nullptr);
    AddText(text, "one", true);
    AddText(text, "two", false);
    AddText(text, "three", true);
    source->GetLayers()->SetLayerEdit(index, 1, 0);
    ASSERT_EQ(clipboard.Copy(0, 0), 1);
    EXPECT_EQ(clipboard.GetClipboardOVObject()->kind, OV_CLIPBOARD_TEXT);
    // "one" and "three" are selected and "two" is not, so two of the three items are copied.
    EXPECT_EQ(clipboard.GetClipboardOVObject()->count, 2);

    KeptDoc* target = app.NewDocument();
    COV_TextInfo targetInfo(&app);
    const int targetIndex = target->GetLayers()->AddLayer(&targetInfo, 0);
    auto* existing = dynamic_cast<CTextLayer*>(Ckor_Layer::GetText(target->GetLayers()->GetLayer(targetIndex)));
    AddText(existing, "kept", true);
    // With a text layer in edit mode the paste adds to that layer instead of making a new one,
    // which is why the count below is 1 + 2 = 3.
    target->GetLayers()->SetLayerEdit(targetIndex, 1, 0);
    app.Activate(target);
    ASSERT_EQ(clipboard.Paste(0), 1);
    ASSERT_EQ(existing->GetCount(), 3);
    EXPECT_FALSE(dynamic_cast<CTextItem*>(existing->GetAt(0))->GetState() & 4) << "the target's items are deselected";
    // The pasted items follow the existing one and arrive selected, so that the user can move or
    // cut them at once.
    EXPECT_TRUE(dynamic_cast<CTextItem*>(existing->GetAt(1))->GetState() & 4);
    EXPECT_TRUE(dynamic_cast<CTextItem*>(existing->GetAt(2))->GetState() & 4);
    EXPECT_EQ(existing->GetCountSelecting(), 2);

    app.Activate(source);
    ASSERT_EQ(clipboard.Cut(0), 1);
    // The cut takes the two selected items and leaves "two", which never had the flag.
    ASSERT_EQ(text->GetCount(), 1);
    EXPECT_FALSE(dynamic_cast<CTextItem*>(text->GetAt(0))->GetState() & 4);
}

// The cuts and pastes of selection and text items are undone and redone at their places.
TEST_F(ClipboardFixture, SelectionAndTextCutsAndPastesUndo)
{
    CClipboard& clipboard = app.Clipboard();
    KeptDoc* source = app.NewDocument();
    app.Activate(source);
    const int selectionIndex = AddSelectionLayer(source, 0, 10, 10, 0);
    auto* selection =
        dynamic_cast<CSelectionLayer*>(Ckor_Layer::GetSelection(source->GetLayers()->GetLayer(selectionIndex)));
    COV_PolygonD second;
    const tagOV_POINT3DD corners[4] = {{20, 30, 0}, {30, 30, 0}, {30, 20, 0}, {20, 20, 0}};
    second.AddPoints(corners, 4);
    selection->Add(&second, 0);
    // The first square is made active so that the cut removes index 0. Its undo then has to insert
    // before the remaining item; appending would pass unnoticed if the last item were cut.
    selection->SetActiveItem(0, 1);
    source->GetLayers()->SetLayerEdit(selectionIndex, 1, 0);
    Ckor_History* history = source->GetHistory();
    ASSERT_EQ(clipboard.Cut(0), 1);
    ASSERT_EQ(selection->GetSize(), 1);
    EXPECT_TRUE(selection->GetItem(0)->PointInSel(25, 25));
    ASSERT_EQ(history->UndoItem(0), 1);
    ASSERT_EQ(selection->GetSize(), 2);
    EXPECT_TRUE(selection->GetItem(0)->PointInSel(5, 5)) << "back at its index";
    EXPECT_TRUE(selection->GetItem(1)->PointInSel(25, 25));
    ASSERT_EQ(history->RedoItem(0), 1);
    ASSERT_EQ(selection->GetSize(), 1);

    // Texts: the selected first and third of three go, and come back in their places.
    COV_TextInfo info(&app);
    const int textIndex = source->GetLayers()->AddLayer(&info, 0);
    auto* text = dynamic_cast<CTextLayer*>(Ckor_Layer::GetText(source->GetLayers()->GetLayer(textIndex)));
    ASSERT_NE(text, nullptr);
    // The binding x of 1, 2 and 3 identifies each item, since all three have the same text. Items
    // 1 and 3 are selected and the middle one is not.
    for (int i = 0; i < 3; ++i) {
        CTextItem* item = AddText(text, "t", i != 1);
        const CPare at(i + 1, 0);
        item->SetBinding(&at);
    }
    // Lists the items' x values in layer order, so one comparison checks both which items are
    // there and where. A null layer gives an empty list.
    auto bindings = [](CTextLayer* layer) {
        std::vector<double> out;
        for (int i = 0; layer && i < layer->GetCount(); ++i)
            out.push_back(layer->GetAt(i)->GetBinding()->x);
        return out;
    };
    // Cut works on the first edit layer, and the selection layer has the lower index. Unless its
    // edit mode is switched off, the cut would go to the selection again and not to the texts.
    source->GetLayers()->SetLayerEdit(selectionIndex, 0, 0);
    source->GetLayers()->SetLayerEdit(textIndex, 1, 0);
    ASSERT_EQ(source->GetLayers()->GetNumFirstEditLayer(), textIndex);
    ASSERT_EQ(clipboard.Cut(0), 1);
    EXPECT_EQ(bindings(text), (std::vector<double>{2}));
    ASSERT_EQ(history->UndoItem(0), 1);
    // The two items return to positions 0 and 2, around the one that stayed; appending them would
    // give 2, 1, 3.
    EXPECT_EQ(bindings(text), (std::vector<double>{1, 2, 3}));
    ASSERT_EQ(history->RedoItem(0), 1);
    EXPECT_EQ(bindings(text), (std::vector<double>{2}));

    // A paste's items leave on undo and return on redo.
    ASSERT_EQ(clipboard.Paste(0), 1);
    // A paste, unlike an undo, appends, so the items cut before come after the remaining one and
    // keep their own bindings.
    EXPECT_EQ(bindings(text), (std::vector<double>{2, 1, 3}));
    ASSERT_EQ(history->UndoItem(0), 1);
    EXPECT_EQ(bindings(text), (std::vector<double>{2}));
    ASSERT_EQ(history->RedoItem(0), 1);
    EXPECT_EQ(bindings(text), (std::vector<double>{2, 1, 3}));
}

TEST_F(ClipboardFixture, ControlPointsInsideTheSelectionCopy)
{
    CClipboard& clipboard = app.Clipboard();
    KeptDoc* source = app.NewDocument();
    COV_GCPInfo info(&app);
    const int index = source->GetLayers()->AddLayer(&info, 0);
    auto* gcp = dynamic_cast<CGCP_Layer*>(Ckor_Layer::GetGCP(source->GetLayers()->GetLayer(index)));
    ASSERT_NE(gcp, nullptr);
    // With y = 5 for all three, the points at x = 1 and x = 5 lie inside the square from 0 to 10
    // and the one at x = 50 lies outside, so two points are copied.
    for (double x : {1.0, 5.0, 50.0}) {
        tagOV_GCP p{};
        p.x = x;
        p.y = 5;
        p.color = 255;
        std::strcpy(p.name, "p");
        gcp->AddPoint(&p);
    }
    // A hidden selection still limits the points.
    AddSelectionLayer(source, 0, 10, 10, 0, 0);
    source->GetLayers()->SetLayerEdit(index, 1, 0);
    ASSERT_EQ(clipboard.Copy(0, 0), 1);
    EXPECT_EQ(clipboard.GetClipboardOVObject()->kind, OV_CLIPBOARD_GCP);
    EXPECT_EQ(clipboard.GetClipboardOVObject()->count, 2);

    KeptDoc* target = app.NewDocument();
    app.Activate(target);
    ASSERT_EQ(clipboard.Paste(0), 1);
    ASSERT_EQ(Layers(target), 1);
    auto* pasted = dynamic_cast<CGCP_Layer*>(Ckor_Layer::GetGCP(target->GetLayers()->GetLayer(0)));
    ASSERT_NE(pasted, nullptr);
    ASSERT_EQ(pasted->GetSize(), 2);
    // Point 1 is the second of the copied pair, so its x of 5 shows that the order was kept.
    EXPECT_EQ(pasted->GetPoint(1)->x, 5.0);
    EXPECT_STREQ(pasted->GetPoint(1)->name, "p");
}

// A cut removes the points the copy took (inside the active selection, else all), under one
// undo item that puts them back at their places; a paste's undo and redo take them out and in.
TEST_F(ClipboardFixture, ControlPointCutAndPasteUndo)
{
    CClipboard& clipboard = app.Clipboard();
    // Lists the points by x in layer order; the values are distinct, so the list shows both which
    // points are present and their places.
    auto xs = [](CGCP_Layer* layer) {
        std::vector<double> out;
        for (int i = 0; i < layer->GetSize(); ++i)
            out.push_back(layer->GetPoint(i)->x);
        return out;
    };
    // The first pass limits the cut with a hidden selection, the second has no selection at all
    // and takes every point.
    for (const bool withSelection : {true, false}) {
        SCOPED_TRACE(withSelection);
        KeptDoc* source = app.NewDocument();
        app.Activate(source);
        COV_GCPInfo info(&app);
        const int index = source->GetLayers()->AddLayer(&info, 0);
        auto* gcp = dynamic_cast<CGCP_Layer*>(Ckor_Layer::GetGCP(source->GetLayers()->GetLayer(index)));
        ASSERT_NE(gcp, nullptr);
        // Points inside and outside the square alternate on purpose. Undo has to put 1 and 5 back
        // at indexes 0 and 2; simply appending them to 50 and 60 would give a different list.
        for (double x : {1.0, 50.0, 5.0, 60.0}) {
            tagOV_GCP p{};
            p.x = x;
            p.y = 5;
            p.color = 255;
            std::strcpy(p.name, "p");
            gcp->AddPoint(&p);
        }
        if (withSelection)
            AddSelectionLayer(source, 0, 10, 10, 0, 0);
        source->GetLayers()->SetLayerEdit(index, 1, 0);
        const std::vector<double> left = withSelection ? std::vector<double>{50, 60} : std::vector<double>{};
        // The count before the cut is the index of the cut's item, and the check for one more
        // shows that all removed points share a single undo step.
        const int items = source->GetHistory()->GetItemsCount();
        ASSERT_EQ(clipboard.Cut(0), 1);
        EXPECT_EQ(clipboard.GetClipboardOVObject()->count, withSelection ? 2 : 4);
        EXPECT_EQ(xs(gcp), left);
        ASSERT_EQ(source->GetHistory()->GetItemsCount(), items + 1);
        EXPECT_EQ(source->GetHistory()->GetItem(items)->GetDescription(), "Вырезать объект");
        ASSERT_EQ(source->GetHistory()->UndoItem(0), 1);
        EXPECT_EQ(xs(gcp), (std::vector<double>{1, 50, 5, 60}));
        ASSERT_EQ(source->GetHistory()->RedoItem(0), 1);
        EXPECT_EQ(xs(gcp), left);

        // The paste's points come out on undo and back on redo.
        KeptDoc* target = app.NewDocument();
        app.Activate(target);
        ASSERT_EQ(clipboard.Paste(0), 1);
        auto* pasted = dynamic_cast<CGCP_Layer*>(Ckor_Layer::GetGCP(target->GetLayers()->GetLayer(0)));
        ASSERT_NE(pasted, nullptr);
        // The paste brings what the cut copied, in the source order: the two inner points, or all
        // four.
        const std::vector<double> expected = withSelection ? std::vector<double>{1, 5} : std::vector<double>{1, 50, 5, 60};
        EXPECT_EQ(xs(pasted), expected);
        ASSERT_EQ(target->GetHistory()->UndoItem(0), 1);
        // The layer is looked up anew after each undo and redo, since either step may remove or
        // recreate it and leave the earlier pointer dangling.
        pasted = dynamic_cast<CGCP_Layer*>(Ckor_Layer::GetGCP(target->GetLayers()->GetLayer(0)));
        if (pasted) {  // the new layer itself may go with the undo
            EXPECT_EQ(pasted->GetSize(), 0);
        }
        ASSERT_EQ(target->GetHistory()->RedoItem(0), 1);
        pasted = dynamic_cast<CGCP_Layer*>(Ckor_Layer::GetGCP(target->GetLayers()->GetLayer(0)));
        ASSERT_NE(pasted, nullptr);
        EXPECT_EQ(xs(pasted), expected);
    }
}

TEST_F(ClipboardFixture, ImageCopyPlacesTheSelectedAreaAsABitmap)
{
    CClipboard& clipboard = app.Clipboard();
    KeptDoc* source = app.NewDocument();
    ASSERT_EQ(AddRasterLayer(app, source, 30, 20), 0);
    // The image copy is prepared through the active layer, where the other tests set the edit
    // layer. No selection exists here, so the whole 30 x 20 raster is placed.
    source->GetLayers()->SetLayerActive(0, 0);
    ASSERT_EQ(clipboard.CanCopyImage(), 1);
    ASSERT_EQ(clipboard.CopyImage(), 1);
    const QMimeData* data = System()->mimeData();
    ASSERT_TRUE(data->hasFormat("image/bmp"));
    const QByteArray bmp = data->data("image/bmp");
    // The two headers take 14 + 40 = 54 bytes, so a longer array means that pixel rows follow
    // them.
    ASSERT_GT(bmp.size(), 54);
    EXPECT_EQ(bmp.left(2), "BM");
    // The DIB functions expect a packed DIB, which starts with the info header, so the 14 bytes of
    // the file header are skipped.
    const auto* packed = reinterpret_cast<const unsigned char*>(bmp.constData()) + 14;
    EXPECT_EQ(DIBWidth(packed), 30);
    EXPECT_EQ(DIBHeight(packed), 20);
    QImage image = qvariant_cast<QImage>(data->imageData());
    ASSERT_FALSE(image.isNull());
    // Bands 0, 1 and 2 must come out as red, green and blue, at the same column and row as in the
    // raster; a flipped picture or swapped channels would fail here.
    EXPECT_EQ(QColor(image.pixel(4, 3)), QColor(Pattern(0, 4, 3), Pattern(1, 4, 3), Pattern(2, 4, 3)));
    // It is a picture for everyone, this program included.
    EXPECT_EQ(clipboard.GetClipboardFormat(), OV_CF_DIB);
    // The image copy places no own entry, so the record pointer is null and a paste in this
    // program goes through the bitmap path.
    EXPECT_EQ(clipboard.GetClipboardOVObject(), nullptr);
}

TEST(ClipboardImageSize, TheMemoryTestOfTheImageCopy)
{
    // The area is 9000 wide and 8000 high. With pixel size 1 that is 72 million pixels, 288 MB at
    // four bytes each, more than 256 MiB = 268435456 bytes. Pixel size 2 halves both sides: 4500 *
    // 4000 * 4 = 72 MB, which fits unless less memory is available. With 1e-300 the pixel count
    // overflows a double to infinity and must be refused. Zero, negative and NaN sizes are refused
    // too.
    const ov::ClipRect area{0, 8000, 9000, 0};
    const struct {
        const char* name;
        double pw, ph, available;
        int fits;
    } cases[] = {
        {"288 MB with plenty of memory", 1, 1, 1e12, 0},
        {"under 256 MiB", 2, 2, 1e12, 1},                 // 72 MB
        {"more than the memory available", 2, 2, 1e6, 0},
        {"pixel width 0", 0, 1, 1e12, 0},
        {"pixel height negative", 1, -1, 1e12, 0},
        {"pixel size not a number", std::nan(""), 1, 1e12, 0},
        {"tiny pixels overflow", 1e-300, 1e-300, 1e300, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ov::ImageCopyFits(area, c.pw, c.ph, c.available), c.fits) << c.name;
    // One result is used for all three calls, so the first also shows that a failed intersection
    // sets it to zeros.
    ov::ClipRect meet;
    EXPECT_FALSE(ov::IntersectClipRects({0, 10, 10, 0}, {20, 10, 30, 0}, &meet));
    EXPECT_TRUE(meet.IsZero());
    EXPECT_TRUE(ov::IntersectClipRects({0, 10, 10, 0}, {10, 10, 30, 0}, &meet)) << "touching rectangles meet";
    // Rectangles that share only the edge x = 10 count as meeting, with a result of zero width.
    EXPECT_EQ(meet.x1, 10);
    EXPECT_FALSE(ov::IntersectClipRects({0, 0, 0, 0}, {0, 0, 0, 0}, &meet)) << "all zero counts as empty";
}

namespace {

// A store that cannot grow: a full disk under the swap file.
class FullStore : public Ckor_VirtualMem {
public:
    // Both ways of reaching memory fail, growing with -1 and access with null, so code that writes
    // to or reads from the store has to check each of them.
    int Resize(int64_t) override { return -1; }
    char* Get_Ptr(int64_t, uint32_t) override { return nullptr; }
};

}  // namespace

TEST_F(ClipboardFixture, AStoreThatCannotGrowEndsTheCopyWithAnEmptyRecord)
{
    CClipboard& clipboard = app.Clipboard();
    // A reference to the live record, so the loop below sees the kind and count exactly as Copy
    // leaves them.
    OV_CLIPBOART_OBJECT& record = clipboard.Exchange().object.record;
    // The old store is deleted here because the next line overwrites the record's pointer to it.
    delete record.store;
    record.store = new FullStore;
    KeptDoc* document = app.NewDocument();
    const int raster = AddRasterLayer(app, document, 20, 10);
    const int selection = AddSelectionLayer(document, 500000, 4600000, 502000, 4599000, 0);
    COV_TextInfo info(&app);
    const int textIndex = document->GetLayers()->AddLayer(&info, 0);
    auto* text = dynamic_cast<CTextLayer*>(Ckor_Layer::GetText(document->GetLayers()->GetLayer(textIndex)));
    auto* item = new CTextItem;
    tagOV_FONT_ATTRIBUTES font{};
    item->AddString("t", font);
    // The text has to be selected; otherwise the copy would find nothing to take and never reach
    // the store.
    item->AddStateFlags(4);
    text->AddItem(item, 0);
    // The three layers lead Copy through its raster, selection and text paths, each of which
    // writes to the store in its own way.
    for (const int edit : {raster, selection, textIndex}) {
        SCOPED_TRACE(edit);
        document->GetLayers()->SetLayerEdit(edit, 1, 0);
        // Makes sure that this pass tests the intended kind: if an earlier layer were still in
        // edit mode, Copy would take that one.
        ASSERT_EQ(document->GetLayers()->GetNumFirstEditLayer(), edit);
        EXPECT_EQ(clipboard.Copy(0, 0), 0);
        EXPECT_EQ(record.kind, OV_CLIPBOARD_EMPTY);
        EXPECT_EQ(record.count, 0);
    }
    // A paste whose store cannot be reached ends without adding points.
    record.kind = OV_CLIPBOARD_GCP;
    // The record now claims two control points while its store gives no memory, so the paste has
    // to notice the null pointer and not trust the count.
    record.count = 2;
    // The entry on the clipboard must still be the own one, or the paste would never look at the
    // altered record.
    ASSERT_TRUE(clipboard.HoldsOwnEntry());
    const int before = document->GetLayers()->GetNumberLayers();
    EXPECT_EQ(clipboard.Paste(0), 1);
    const int gcpIndex = document->GetLayers()->GetNumFirstEditLayer("GCP");
    // Paste may or may not have made a layer before it failed to read the points; if it did, the
    // layer must be empty.
    if (gcpIndex >= 0) {
        auto* gcp = dynamic_cast<CGCP_Layer*>(Ckor_Layer::GetGCP(document->GetLayers()->GetLayer(gcpIndex)));
        EXPECT_EQ(gcp->GetSize(), 0);
    }
    // At most one layer may be added by the failed paste, whichever of the two ways it ended.
    EXPECT_LE(document->GetLayers()->GetNumberLayers(), before + 1);
}
