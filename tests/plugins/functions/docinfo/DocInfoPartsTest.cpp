// The view tools' parts that need no program: the command table, the glass's geometry and
// picture, the number texts of the information sheet, the capture title and the stored layouts.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "ChipCommands.h"
#include "CommandTable.h"
#include "DocumentInfoSheet.h"
#include "MagnifyingGlass.h"
#include "WindowCapture.h"
#include "ZoomHandTools.h"
#include "context/FunctionRecords.h"
#include "context/ModuleIdentify.h"
#include "core/AttributesCollection.h"
#include "platform/Cp1251.h"

namespace {

// Checks the view tools' building blocks without starting the program. The command table is filled
// into a raw buffer and compared record by record with expected rows, whose texts are UTF-8 while
// the records hold code page 1251, hence the conversion here. The glass is tested as a plain
// model: size and zoom are set first, since its distance, source rectangle and picture depend on
// them. Number texts and capture titles are compared directly, and window layouts pass through an
// in-memory settings collection.
std::string RecordText(const char* field)
{
    return ov::Cp1251ToUtf8(std::string(field));
}

struct ExpectedRow {
    const char* key;
    const char* caption;
    // A null pointer means the path is built from kMenu and the caption, while an empty string
    // means the record must have an empty path.
    const char* menu;
    const char* group;
    uint32_t bitmap;
    uint32_t behaviour;
    uint32_t state;
    uint32_t flags;
    uint32_t modifiers;
    uint32_t hotKey;
    // For the two callbacks the test checks just whether a pointer is set, not which function it
    // points to.
    bool enable;
    bool hook;
    uint32_t buffer;
    const char* section;
};

const char* const kChip = "Детальный просмотр";
// Ends with a separator because the caption is appended directly; kChip has none because it is
// compared as a whole section name.
const char* const kMenu = "Просмотр\\Режимы детального просмотра\\";

}  // namespace

TEST(DocInfoTable, TwentyTwoRecordsInTheRegistryOrder)
{
    OV_MODULE_IDENTIFY module;
    ASSERT_EQ(docinfo::FillModuleRecord(&module), 1);
    EXPECT_EQ(module.kind, static_cast<uint32_t>(OV_PLUGIN_KIND_FUNCTION));
    EXPECT_STREQ(module.name, "Main interface functions");

    std::vector<char> buffer(OV_IDENTIFY_FUNCTION_BUFFER);
    ASSERT_EQ(docinfo::FillCommandTable(reinterpret_cast<int*>(buffer.data())), 1);
    int32_t count = 0;
    // The buffer begins with a four-byte count, and the records follow it without a gap. The count
    // is asserted before the loop, so the loop never reads records that were not filled.
    std::memcpy(&count, buffer.data(), 4);
    ASSERT_EQ(count, 22);
    const std::string m = kMenu;
    // Rows are matched by position, so moving a command in the table means moving its row here
    // too.
    const ExpectedRow rows[] = {
        {"DefaultFunction", "Указатель", "", "Просмотр", 1007, 6, 7, 1, 0, 0, true, true, 0, ""},
        {"Zoom", "Масштаб", "", "", 0, 0, 4, 2, 0, 0, false, false, 0, ""},
        {"IncreaseZoom", "Увеличить", "Просмотр\\Масштаб\\Увеличить", "", 0, 0, 4, 1, 2, 187, true, false, 0, ""},
        {"DecreaseZoom", "Уменьшить", "Просмотр\\Масштаб\\Уменьшить", "", 0, 0, 4, 1, 2, 189, true, false, 0, ""},
        {"ActualZoom", "Действительный масштаб", "Просмотр\\Масштаб\\Действительный масштаб", "Просмотр", 1005, 0,
         4, 1, 3, 48, true, false, 0, ""},
        {"ZoomHand", "Mасштаб", "", "Просмотр", 143, 6, 4, 1, 0, 0, true, true, 0, "ATTRIBUTES_SECTION_EMPTY"},
        {"ScrollByHand", "Прокрутка вручную", "", "Просмотр", 1001, 6, 4, 1, 0, 0, true, true,
         static_cast<uint32_t>(sizeof(docinfo::HandScrollState)), "ATTRIBUTES_SECTION_EMPTY"},
        {"FitInScreen", "Вписать в экран", "Просмотр\\Масштаб\\Вписать в экран", "Просмотр", 1006, 0, 4, 2, 2, 48,
         true, false, 0, ""},
        {"FitLayerInScreen", "Вписать слой в экран", "Просмотр\\Масштаб\\Вписать слой в экран", "Просмотр", 1014, 0,
         4, 2, 4, 48, true, false, 0, ""},
        {"ViewChip", "Окно детального просмотра", nullptr, "Просмотр", 1004, 0,
         4, 1, 0, 0, true, false, 0, kChip},
        {"ViewChipTitle2", "Окно детального просмотра (черепица)", nullptr, "Просмотр", 1011, 0, 4, 1, 0, 0, true,
         false, 0, kChip},
        {"ViewChipTitle3", "Окно детального просмотра (черепица 3)", nullptr, "Просмотр", 1010, 0, 4, 1, 0, 0,
         true, false, 0, kChip},
        {"ViewChipTitle31", "Окно детального просмотра (черепица 31)", nullptr, "Просмотр", 1012, 0, 4, 1, 0, 0,
         true, false, 0, kChip},
        {"LoadChipState", "Загрузить конфигурацию", nullptr, "Просмотр", 1009, 0, 4, 1, 0, 0, true, false, 0, kChip},
        {"SaveChipState", "Сохранить конфигурацию", nullptr, "Просмотр", 1008, 0, 4, 1, 0, 0, true, false, 0, ""},
        {"CloseChip", "Закрыть окна детального просмотра", nullptr, "Просмотр", 1017, 0, 4, 1, 0, 0, true, false, 0,
         ""},
        {"RedrawWindow", "Обновить окно", "Просмотр\\Обновить окно", "Просмотр", 1013, 0, 4, 1, 0, 0, true, false,
         0, ""},
        {"ViewBackward", "Предыдущий вид окна", "Просмотр\\Предыдущий вид окна", "Просмотр", 1015, 0, 4, 1, 0, 0,
         true, false, 0, ""},
        {"ViewForward", "Следующий вид окна", "Просмотр\\Следующий вид окна", "Просмотр", 1016, 0, 4, 1, 0, 0, true,
         false, 0, ""},
        {"PhotoScene", "Захват окна", "Просмотр\\Захват окна", "Просмотр", 1018, 0, 4, 1, 0, 0, true, false, 0, ""},
        {"MagnifyingGlass", "Увеличительное стекло", "Просмотр\\Увеличительное стекло", "Просмотр", 1019, 2, 4, 1,
         0, 0, false, true, static_cast<uint32_t>(sizeof(void*)), "Детальный просмотр\\Увеличительное стекло"},
        {"DocumentInfo", "Свойства документа", "Редактировать\\Свойства документа", "Файл", 3016, 0, 4, 2, 0, 0,
         true, false, 0, ""},
    };
    for (int i = 0; i < 22; ++i) {
        OV_FUNCTION_IDENTIFY r;
        // Records start at offset 4, where a structure holding pointers may be misaligned, so each
        // is copied into a local before its fields are read. Record 2, for example, begins at 4 +
        // 2 * sizeof(r).
        std::memcpy(&r, buffer.data() + 4 + i * sizeof(r), sizeof(r));
        const ExpectedRow& e = rows[i];
        SCOPED_TRACE(e.key);
        EXPECT_EQ(RecordText(r.name), e.key);
        EXPECT_EQ(RecordText(r.caption), e.caption);
        // The detail-window rows' menu is the submenu plus the caption.
        EXPECT_EQ(RecordText(r.menuPath), e.menu ? std::string(e.menu) : m + e.caption);
        EXPECT_EQ(RecordText(r.group), e.group);
        EXPECT_EQ(RecordText(r.settingsSection), e.section);
        EXPECT_EQ(r.bitmapId, e.bitmap);
        EXPECT_EQ(r.behaviour, e.behaviour);
        EXPECT_EQ(r.state, e.state);
        EXPECT_EQ(r.flags, e.flags);
        EXPECT_EQ(r.hotKeyModifiers, e.modifiers);
        EXPECT_EQ(r.hotKey, e.hotKey);
        EXPECT_EQ(r.enable != nullptr, e.enable);
        EXPECT_EQ(r.onMessage != nullptr, e.hook);
        EXPECT_NE(r.execute, nullptr);
        EXPECT_EQ(r.dataBufferSize, e.buffer);
        EXPECT_EQ(r.threaded, 0u);
        EXPECT_EQ(r.createArguments, nullptr);
    }
    // The ScrollByHand row takes its buffer size from sizeof and would follow any change of the
    // structure. This line pins the size itself: 40 bytes with 8-byte pointers, 24 otherwise.
    EXPECT_EQ(sizeof(docinfo::HandScrollState), sizeof(void*) == 8 ? 40u : 24u);
}

// R = ceil(sqrt(w² + h²)) · 0.5 · (1 / zoom + 1), the zoom bounded to 1 … 10 and the size to the screen.
TEST(DocInfoGlass, DistanceZoomAndSizeBounds)
{
    // The first case works out as sqrt(80802) = 284.26, rounded up to 285, times 0.5 times 1.25,
    // which is 178.125. In the last case the width is cut to 1280 before the diagonal is taken:
    // 1284 times 0.75 gives 963.
    struct Case {
        int width, height, zoom;
        double r;
        int wantWidth, wantZoom;
    } cases[] = {
        {201, 201, 4, 178.125, 201, 4},
        {200, 200, 4, 176.875, 200, 4},
        {200, 200, 12, 283 * 0.5 * 1.1, 200, 10},
        {200, 200, 0, 283.0, 200, 1},
        {5000, 100, 2, std::ceil(std::sqrt(1280.0 * 1280 + 100 * 100)) * 0.75, 1280, 2},
    };
    for (const Case& c : cases) {
        docinfo::GlassModel glass;
        // The last two arguments are the screen size that bounds the glass.
        glass.SetSize(c.width, c.height, 1280, 1024);
        glass.SetZoom(c.zoom);
        EXPECT_EQ(glass.Width(), c.wantWidth) << c.width;
        EXPECT_EQ(glass.Zoom(), c.wantZoom) << c.zoom;
        EXPECT_DOUBLE_EQ(glass.Distance(), c.r) << c.width << " " << c.zoom;
    }
}

TEST(DocInfoGlass, FollowsAlongTheDiagonalAndSlidesAroundWithCtrl)
{
    docinfo::GlassModel glass;
    glass.SetSize(200, 200, 1280, 1024);
    glass.SetZoom(4);
    const double r = glass.Distance();
    const QPoint p(400, 300);
    // With the centre on the cursor there is no direction to keep, so the glass must fall back to
    // the diagonal, down and to the right.
    glass.SetCentre(p);
    EXPECT_TRUE(glass.Follow(p, false));
    const double u = std::sqrt(2.0f) / 2.0f;
    // The distance is 176.875, so each axis moves by about 125.07. Adding 0.5 and truncating
    // rounds it, giving the centre (525, 425).
    EXPECT_EQ(glass.Centre(), QPoint(static_cast<int>(400 + r * u + 0.5), static_cast<int>(300 + r * u + 0.5)));
    // Without Ctrl the glass moves with the cursor.
    const QPoint before = glass.Centre();
    glass.Follow(QPoint(410, 290), false);
    EXPECT_EQ(glass.Centre() - before, QPoint(10, -10));
    // With Ctrl, a cursor pushed into the circle puts the glass back at distance R from it.
    const QPoint c = glass.Centre();
    // The centre is now (535, 415) and this cursor (475, 355), about 84.9 pixels away and thus
    // well inside the distance of 176.875.
    const QPoint inside(c.x() - 60, c.y() - 60);
    glass.Follow(inside, true);
    const QPoint moved = glass.Centre();
    EXPECT_NE(moved, c);
    // The centre is held in whole pixels, so the distance can be met just to within rounding.
    EXPECT_NEAR(std::hypot(moved.x() - inside.x(), moved.y() - inside.y()), r, 1.0);
    // And keeps that direction afterwards.
    glass.Follow(QPoint(inside.x() + 5, inside.y()), false);
    EXPECT_EQ(glass.Centre() - moved, QPoint(5, 0));
}

TEST(DocInfoGlass, SourceRectAndBorderPixels)
{
    docinfo::GlassModel glass;
    glass.SetSize(200, 200, 1280, 1024);
    glass.SetZoom(4);
    int l, t, r, b;
    // A glass of 200 pixels at zoom 4 shows 50 source pixels, 25 on each side of the cursor.
    glass.SourceRect(QPoint(500, 400), &l, &t, &r, &b);
    EXPECT_EQ(l, 475);
    EXPECT_EQ(t, 375);
    EXPECT_EQ(r, 525);
    EXPECT_EQ(b, 425);
    // An odd size divides towards the cursor.
    glass.SetSize(7, 7, 1280, 1024);
    glass.SourceRect(QPoint(10, 10), &l, &t, &r, &b);
    // The glass spans 7 to 14 around cursor 10. Integer division truncates towards zero, so -3 / 4
    // is 0 and the left edge is 10, where rounding down would give 9; the right edge is 11.
    EXPECT_EQ(l, 10 + (7 - 10) / 4);
    EXPECT_EQ(r, 10 + (14 - 10) / 4);

    glass.SetSize(8, 8, 1280, 1024);
    glass.SetZoom(4);
    // Two source pixels at zoom 4 fill the eight-pixel glass exactly, so each one covers a block
    // of 4 by 4.
    QImage source(2, 2, QImage::Format_RGB32);
    source.setPixel(0, 0, qRgb(255, 255, 255));
    source.setPixel(1, 0, qRgb(10, 200, 90));
    // These channels lie around the border mask 0x37: 0x38 becomes 0x30, 0x37 stays as it is and
    // 0xFF becomes 0x37. A border that dimmed by scaling instead of masking would not give these
    // values.
    source.setPixel(0, 1, qRgb(0x38, 0x37, 0xFF));
    source.setPixel(1, 1, qRgb(1, 2, 3));
    const QImage picture = glass.Render(source);
    ASSERT_EQ(picture.size(), QSize(8, 8));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const QRgb s = source.pixel(x / 4, y / 4);
            const bool border = x == 0 || y == 0 || x == 7 || y == 7;
            const QRgb want = border ? qRgb(qRed(s) & 0x37, qGreen(s) & 0x37, qBlue(s) & 0x37) : s;
            // The top byte is left out of the comparison because it carries no colour in this
            // image format.
            EXPECT_EQ(picture.pixel(x, y) & 0xFFFFFF, want & 0xFFFFFF) << x << "," << y;
        }
}

// Every number is shown in the shortest form that reads back as the same double.
TEST(DocInfoSheetNumbers, ShortestTextsReadBackBitExact)
{
    // The list includes the hard cases for short texts: the smallest positive double, a very large
    // one, and the neighbour of 1.0, which needs 17 significant digits to be told apart from it.
    const double values[] = {8.333333333333e-6, 37.0, 56.01, -0.1, 1e300, 5e-324, 500000.5,
                             std::nextafter(1.0, 2.0), 6003000.0, 0.0};
    for (double v : values) {
        const std::string text = docinfo::NumberText(v);
        // The comparison is exact on purpose; a tolerance would hide a lost last digit.
        EXPECT_EQ(docinfo::ParseNumber(text), v) << text;
        EXPECT_EQ(text.find(','), std::string::npos);
    }
    EXPECT_EQ(docinfo::NumberText(37.0), "37");
    // Leading spaces and a plus sign are accepted, and text that holds no number reads as zero
    // rather than raising an error.
    EXPECT_EQ(docinfo::ParseNumber("  12.5"), 12.5);
    EXPECT_EQ(docinfo::ParseNumber("+3"), 3.0);
    EXPECT_EQ(docinfo::ParseNumber("abc"), 0.0);
    EXPECT_EQ(docinfo::ParseNumber(""), 0.0);
}

TEST(DocInfoCapture, TitleReplacesTheNineCharacters)
{
    // Each forbidden character becomes one underscore, so the length of the name is kept.
    EXPECT_EQ(docinfo::CaptureTitle("a<b>c:d\"e/f\\g|h?i*j"), "Захват a_b_c_d_e_f_g_h_i_j");
    EXPECT_EQ(docinfo::CaptureTitle(""), "Захват ");
    // The limit of 255 applies to the window's name alone, with the prefix added on top. Sizes are
    // in bytes, so the prefix counts for more than its seven visible characters.
    EXPECT_EQ(docinfo::CaptureTitle(std::string(400, 'x')).size(), std::string("Захват ").size() + 255);
}

namespace {

// Every slot gets a value that tells its tile and edge: tile 2 holds 20, 21, 22, 23 and zoom 2.5.
// All ten slots are filled although the count is four, so a test can tell whether the unused ones
// are stored.
docinfo::ChipLayout GridLayout()
{
    docinfo::ChipLayout layout;
    std::memset(&layout, 0, sizeof(layout));
    layout.count = 4;
    for (int i = 0; i < 10; ++i) {
        for (int k = 0; k < 4; ++k)
            layout.tiles[i][k] = 10 * i + k;
        layout.zooms[i] = 0.5 + i;
    }
    return layout;
}

}  // namespace

// The eleven sections are Custom, which holds the count, and ten Tile_ sections beneath it.
TEST(DocInfoChipLayout, FirstUseCreatesElevenSectionsThenRoundTrips)
{
    CAttributesCollection settings;
    docinfo::ChipLayout layout = GridLayout();
    // A first load keeps and stores the record it was given.
    docinfo::ExchangeChipLayout(&settings, "Детальный просмотр", &layout, true);
    ASSERT_NE(settings.Item("Детальный просмотр\\Custom", "Count"), nullptr);
    EXPECT_EQ(settings.Item("Детальный просмотр\\Custom", "Count")->GetInt(), 4);
    for (int i = 0; i < 10; ++i) {
        const std::string tile = "Детальный просмотр\\Custom\\Tile_" + std::to_string(i);
        for (const char* key : {"Left", "Top", "Right", "Bottom", "Zoom"}) {
            Ckor_AttributeValue* item = settings.Item(tile.c_str(), key);
            ASSERT_NE(item, nullptr) << tile << key;
            EXPECT_EQ(item->GetOptions(), 6u);
            // strcmp returns zero for the zoom alone, so the four edges must have type 3 and the
            // zoom type 5.
            EXPECT_EQ(item->GetType(), std::strcmp(key, "Zoom") ? 3u : 5u);
        }
        // The edges are stored in the order left, top, right, bottom, so the bottom is element 3
        // of a tile.
        EXPECT_EQ(settings.Item(tile.c_str(), "Bottom")->GetInt(), 10 * i + 3);
    }
    docinfo::ChipLayout stored = GridLayout();
    // The exchange passes a count above ten through unchanged; the reduction to ten seen with
    // SaveChipState is not made here. Slot 9 is the last one, which shows that the whole array is
    // carried.
    stored.count = 12;
    stored.tiles[9][0] = 777;
    stored.zooms[9] = 0.03125;
    docinfo::ExchangeChipLayout(&settings, "Детальный просмотр", &stored, false);
    docinfo::ChipLayout loaded;
    // Starting from zeros ensures that the values checked below come from the settings.
    std::memset(&loaded, 0, sizeof(loaded));
    docinfo::ExchangeChipLayout(&settings, "Детальный просмотр", &loaded, true);
    EXPECT_EQ(loaded.count, 12);
    EXPECT_EQ(loaded.tiles[9][0], 777);
    EXPECT_EQ(loaded.zooms[9], 0.03125);
}

// A tree holding "Count" without all its tile items (an older version, a hand edit).
TEST(DocInfoChipLayout, MissingTileItemsKeepTheRecordOnLoadAndAreMadeOnStore)
{
    CAttributesCollection settings;
    // An existing count means this is no longer a first use, so the load must read what is there
    // instead of storing the whole record.
    settings.Add("Детальный просмотр\\Custom", "Count", OV_ATTR_INT, 0, 6)->SetInt(4, 0);
    settings.Add("Детальный просмотр\\Custom\\Tile_0", "Left", OV_ATTR_INT, 0, 6)->SetInt(33, 0);
    docinfo::ChipLayout layout = GridLayout();
    docinfo::ExchangeChipLayout(&settings, "Детальный просмотр", &layout, true);
    EXPECT_EQ(layout.count, 4);
    // The stored 33 replaces the record's 0, while the items not found leave 21 and 2.5 from
    // GridLayout in place.
    EXPECT_EQ(layout.tiles[0][0], 33);
    EXPECT_EQ(layout.tiles[2][1], 21);
    EXPECT_EQ(layout.zooms[2], 2.5);
    docinfo::ExchangeChipLayout(&settings, "Детальный просмотр", &layout, false);
    ASSERT_NE(settings.Item("Детальный просмотр\\Custom\\Tile_2", "Top"), nullptr);
    EXPECT_EQ(settings.Item("Детальный просмотр\\Custom\\Tile_2", "Top")->GetInt(), 21);
    EXPECT_EQ(settings.Item("Детальный просмотр\\Custom\\Tile_3", "Zoom")->GetDouble(), 3.5);
    // A store creates items just for the tiles below the count, 0 to 3 here, unlike a first use,
    // which writes all ten.
    EXPECT_EQ(settings.Item("Детальный просмотр\\Custom\\Tile_4", "Zoom"), nullptr);
}
