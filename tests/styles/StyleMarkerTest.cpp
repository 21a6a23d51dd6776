// Marker styles and their items: records, geometry, bounds, drawing and hostile input.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <pixman.h>
#include <sys/resource.h>

#include "display/MemoryDC.h"
#include "styles/StyleEffects.h"
#include "styles/StyleMarker.h"
#include "RequirePeers.h"

namespace {

// Fonts need an application object.
class GuiEnvironment : public testing::Environment {
public:
    // An application that already exists is left alone and m_app stays null, so TearDown deletes
    // just what was made here; deleting null does nothing.
    void SetUp() override
    {
        if (!QGuiApplication::instance()) {
            // QGuiApplication keeps referring to argc and argv for as long as it lives, which is
            // longer than this call, hence the statics.
            static int argc = 1;
            static char name[] = "test_styles";
            static char* argv[] = {name, nullptr};
            m_app = new QGuiApplication(argc, argv);
        }
    }
    void TearDown() override
    {
        delete m_app;
        m_app = nullptr;
    }

private:
    QGuiApplication* m_app = nullptr;
};
// The environment is registered during static initialisation, before main runs the tests.
// GoogleTest takes ownership of the pointer, so nothing here deletes it.
[[maybe_unused]] testing::Environment* const g_gui = testing::AddGlobalTestEnvironment(new GuiEnvironment);

// Sets the integer member alone. The caller picks this helper or RealValue to suit the effect key:
// sizes and widths go in as integers here, shadow offsets as reals.
OV_StyleValue IntValue(int v)
{
    OV_StyleValue value;
    value.i32 = v;
    return value;
}

OV_StyleValue RealValue(double v)
{
    OV_StyleValue value;
    value.f64 = v;
    return value;
}

// A 32-bit memory surface filled with one byte value.
struct MarkerSurface {
    // The buffer is width × height × 4 bytes, as 32-bit rows need no padding. The default fill
    // gives opaque white, and a fill of 0 gives fully transparent pixels to draw a stamp on. The
    // check is an EXPECT because the ASSERT macros return from the function, which a constructor
    // does not allow.
    MarkerSurface(int w, int h, uint8_t fill = 255)
        : width(w)
        , height(h)
    {
        dc = static_cast<CMemoryDC*>(Ckor_MemoryDC::CreateMemoryDC(nullptr));
        EXPECT_EQ(dc->CreateObjectMemDC(nullptr, w, h, 32), 1);
        std::memset(dc->GetBits(), fill, static_cast<size_t>(w) * h * 4);
    }
    // The surface owns dc, so it must not be copied: two copies would delete the same object.
    ~MarkerSurface() { Ckor_MemoryDC::DeleteObject(dc); }
    // Takes the row counted from the top and lets the bitmap header decide where that row lies in
    // memory. The bytes of a pixel are blue, green, red, alpha, so red is at index 2.
    uint8_t* Px(int x, int yTop) const
    {
        return ov::DibRowFromTop(dc->GetBits(), dc->GetBitmapInfo()->bmiHeader, yTop) + x * 4;
    }
    // Copies the rows in the order they are stored, so two results are comparable when the
    // surfaces have equal width and height.
    std::vector<uint8_t> Bytes() const
    {
        return std::vector<uint8_t>(dc->GetBits(), dc->GetBits() + static_cast<size_t>(width) * height * 4);
    }
    // The smallest rectangle (inclusive right and bottom) holding every pixel unlike `fill`.
    bool Changed(ov::RECT* box, uint8_t fill = 255) const
    {
        // The box is written at the first differing pixel and widened from there. When nothing
        // differs it is left untouched, so callers must look at the return value before they read
        // it.
        bool any = false;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const uint8_t* p = Px(x, y);
                // All four bytes must equal the fill, so a pixel whose alpha alone has changed
                // still counts as changed.
                if (p[0] == fill && p[1] == fill && p[2] == fill && p[3] == fill)
                    continue;
                if (!any)
                    *box = {x, y, x, y};
                any = true;
                box->left = std::min(box->left, x);
                box->top = std::min(box->top, y);
                box->right = std::max(box->right, x);
                box->bottom = std::max(box->bottom, y);
            }
        return any;
    }
    CMemoryDC* dc;
    int width, height;
};

// A marker style outside any set, released at the end of the scope.
struct Style {
    Style() : s(new CStyleMarker(nullptr)) {}
    ~Style() { s->Release(); }
    CStyleMarker* operator->() const { return s; }
    CStyleMarker* s;
};

// Access to the rendered item images.
struct SimpleImage : CStyleMarkerItemSimple {
    using CStyleMarkerItemSimple::CStyleMarkerItemSimple;
    // Renders at 96 dpi, where a 10-point item measures 96 × 10 / 72 = 13.33 pixels, the scale the
    // expected sizes below rest on.
    QImage Render() { return RenderImage(OwnLook(), 96); }
};
struct CharImage : CStyleMarkerItemCharacter {
    using CStyleMarkerItemCharacter::CStyleMarkerItemCharacter;
    // The look is put together by hand so that the size comes from the argument, while colour,
    // angle and effects stay the item's own. Both offsets are 0.
    QImage Render(double s) { return RenderImage({colour, s, angle, 0, 0, &effects, false}, 96); }
};
struct ArrowImage : CStyleMarkerItemArrow {
    using CStyleMarkerItemArrow::CStyleMarkerItemArrow;
    QImage Render() { return RenderImage(OwnLook(), 96); }
};

// Serialize runs twice: with a null buffer it returns the number of bytes needed, then it fills a
// buffer of that size and must report the same count. A third argument of 0 writes the record,
// while 1 reads one.
std::vector<uint8_t> Record(CStyleMarker* style)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(style->Serialize(nullptr, nullptr, 0, 0, 0)));
    EXPECT_EQ(style->Serialize(nullptr, bytes.data(), 0, 0, bytes.size()), static_cast<int>(bytes.size()));
    return bytes;
}

// The order and the starting corner matter: the same polygon listed from another corner does not
// match. Comparing the counts first keeps got[i] in range.
bool SamePoints(const std::vector<ov::POINT>& got, std::initializer_list<std::pair<int, int>> want)
{
    if (got.size() != want.size())
        return false;
    size_t i = 0;
    for (auto [x, y] : want) {
        if (got[i].x != x || got[i].y != y)
            return false;
        ++i;
    }
    return true;
}

// Gives text such as "(93,207)(107,207)" for failure messages, and an empty string for no points.
std::string Show(const std::vector<ov::POINT>& points)
{
    std::string s;
    for (const ov::POINT& p : points)
        s += "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ")";
    return s;
}

}  // namespace

// --- Records -----------------------------------------------------------------------------------------

TEST(MarkerRecord, EmptyStyleAndArrowBytes)
{
    Style style;
    EXPECT_EQ(style->GetWidth(), 1);
    EXPECT_EQ(style->GetColor(), 0u);
    const std::vector<uint8_t> empty = Record(style.s);
    ASSERT_EQ(empty.size(), 112u);
    // Bytes 100 to 107 hold the style angle as a double and bytes 108 to 111 the item count. Both
    // are zero in an empty style, which makes these twelve bytes zero.
    for (size_t i = 100; i < 112; ++i)
        EXPECT_EQ(empty[i], 0) << i;

    // Arrow: colour 0x0000FF, size 10, ratio 1.5: common data, an empty map, the ratio.
    CStyleMarkerItemArrow arrow(nullptr, 0x0000FF, 10.0, 0.0, 0, 1.5, 0.0, 0.0);
    std::vector<uint8_t> bytes(static_cast<size_t>(arrow.Serialize(nullptr, nullptr, 0, 0, 0)));
    // The common data takes 48 bytes, so the effects map starts at offset 48 and the ratio at
    // offset 56. The empty map is 8 bytes long.
    ASSERT_EQ(bytes.size(), 48u + 8u + 8u);
    ASSERT_EQ(arrow.Serialize(nullptr, bytes.data(), 0, 0, bytes.size()), 64);
    // The colour is stored with its low byte first, so 0x0000FF begins with FF.
    const uint8_t colour[4] = {0xFF, 0, 0, 0};
    EXPECT_EQ(std::memcmp(bytes.data(), colour, 4), 0);
    const double doubles[5] = {10.0, 0.0, 0.0, 0.0, 0.0};
    EXPECT_EQ(std::memcmp(bytes.data() + 4, doubles, 40), 0);
    // The first word is the length of the map record including itself: 8 bytes when it holds just
    // these two words.
    const int32_t mapRecord[2] = {8, 0};
    EXPECT_EQ(std::memcmp(bytes.data() + 48, mapRecord, 8), 0);
    double ratio;
    // The ratio is copied out, since the byte buffer must not be read through a double pointer.
    std::memcpy(&ratio, bytes.data() + 56, 8);
    EXPECT_EQ(ratio, 1.5);
}

TEST(MarkerRecord, AllItemTypesRoundTripAndReadingReplaces)
{
    Style style;
    // The angle is set while the style is empty, because SetAngle turns the items already present.
    // The items added below therefore keep the angles they are given.
    style->SetAngle(15.0);
    style->CreateItem(0);
    auto* simple = style->AddSimple(0x00FF00, 7.5, 10.0, 2, 13, 1.0, -2.0);
    simple->GetEffects()->SetValue(OV_EFFECT_SHADOW, IntValue(0));
    // A real value next to an integer one sends both kinds of effect value through the record.
    simple->GetEffects()->SetValue(OV_EFFECT_SHADOW_OFFSET_X, RealValue(2.5));
    style->AddCharacter(0x416, "DejaVu Sans", 0x123456, 12.0, -30.0, 1, 0.0, 3.0);
    auto* arrow = style->AddArrow(0xFF, 10.0, 45.0, 4, 1.5, -1.0, 0.0);
    arrow->GetEffects()->SetValue(OV_EFFECT_BOX, IntValue(0));
    const std::vector<uint8_t> bytes = Record(style.s);

    Style copy;
    // These two items must vanish when the record is read: the count afterwards is 4, not 6.
    copy->AddSimple(0, 3.0, 0.0, 0, 2, 0.0, 0.0);
    copy->AddSimple(0, 3.0, 0.0, 0, 2, 0.0, 0.0);
    // One method both reads and writes, so its buffer parameter is not const and the const record
    // needs a cast even though this call reads it.
    ASSERT_EQ(copy->Serialize(nullptr, const_cast<uint8_t*>(bytes.data()), 1, 0, bytes.size()),
              static_cast<int>(bytes.size()));
    ASSERT_EQ(copy->GetItemCount(), 4);
    EXPECT_EQ(copy->GetAngle(), 15.0);
    for (int i = 0; i < 4; ++i) {
        COV_StyleMarkerItem* a = style->GetItem(i);
        COV_StyleMarkerItem* b = copy->GetItem(i);
        EXPECT_EQ(a->GetType(), b->GetType()) << i;
        EXPECT_EQ(a->GetColor(), b->GetColor()) << i;
        EXPECT_EQ(a->GetSize(), b->GetSize()) << i;
        EXPECT_EQ(a->GetAngle(), b->GetAngle()) << i;
        EXPECT_EQ(a->GetOffsetY(), b->GetOffsetY()) << i;
        EXPECT_EQ(a->GetFlags(), b->GetFlags()) << i;
        EXPECT_EQ(a->GetEffects()->GetCount(), b->GetEffects()->GetCount()) << i;
    }
    EXPECT_EQ(copy->GetItem(1)->GetSimple()->GetShape(), 13);
    EXPECT_EQ(copy->GetItem(2)->GetCharacter()->GetCharCode(), 0x416);
    EXPECT_STREQ(copy->GetItem(2)->GetCharacter()->GetFaceName(), "DejaVu Sans");
    EXPECT_EQ(copy->GetItem(3)->GetArrow()->GetRatio(), 1.5);
    // Writing the copy again must give identical bytes, which also covers the fields that the loop
    // above does not compare, such as the offset in x.
    EXPECT_EQ(Record(copy.s), bytes);
}

// Records that cannot be right are refused whole: reading gives 0 and no items stay.
TEST(MarkerRecord, HostileRecordsAreRefused)
{
    Style source;
    source->AddSimple(0xFF, 10.0, 0.0, 0, 1, 0.0, 0.0);
    const std::vector<uint8_t> good = Record(source.s);
    const size_t item = 112;   // the first item's type word
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas below cannot capture. They can still name item,
        // because it is a const integer with a constant initialiser.
        void (*spoil)(std::vector<uint8_t>&);
    } cases[] = {
        {"type 7", [](std::vector<uint8_t>& b) { b[item] = 7; }},
        {"NaN style angle",
         [](std::vector<uint8_t>& b) {
             // The style angle sits at offset 100, directly before the item count at 108.
             const double nan = std::numeric_limits<double>::quiet_NaN();
             std::memcpy(b.data() + 100, &nan, 8);
         }},
        {"infinite item size",
         [](std::vector<uint8_t>& b) {
             const double inf = std::numeric_limits<double>::infinity();
             // Skips the 4-byte type word and the 4-byte colour, so the infinity lands on the
             // item's size at offset 120.
             std::memcpy(b.data() + item + 4 + 4, &inf, 8);
         }},
        {"count beyond the bytes",
         [](std::vector<uint8_t>& b) {
             // Claims a million items in a record that holds one, so the count has to be checked
             // against the bytes that remain.
             const int32_t n = 1000000;
             std::memcpy(b.data() + 108, &n, 4);
         }},
        {"negative count",
         [](std::vector<uint8_t>& b) {
             const int32_t n = -1;
             std::memcpy(b.data() + 108, &n, 4);
         }},
        {"effects total past the record",
         [](std::vector<uint8_t>& b) {
             // The effects map follows the type word and 48 bytes of common data. Its length word
             // now claims 4000 bytes, which is more than the whole record holds.
             const int32_t total = 4000;
             std::memcpy(b.data() + item + 4 + 48, &total, 4);
         }},
        {"cut short", [](std::vector<uint8_t>& b) { b.resize(b.size() - 2); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case spoils a fresh copy, so the faults do not add up.
        std::vector<uint8_t> bytes = good;
        c.spoil(bytes);
        Style target;
        // With an item already in the target, a count of 0 afterwards shows that a refused read
        // also drops the old items rather than merely adding none.
        target->AddSimple(0, 3.0, 0.0, 0, 2, 0.0, 0.0);
        EXPECT_EQ(target->Serialize(nullptr, bytes.data(), 1, 0, bytes.size()), 0);
        EXPECT_EQ(target->GetItemCount(), 0);
    }
}

// A legal record of a 100,000-pt marker: read, measured and drawn into a small surface, it
// draws what fits and keeps the memory it takes small (the drawing does not size itself by the
// marker).
TEST(MarkerRecord, HugeSizeDrawsWithinModestMemory)
{
    // At 96 dpi this size is about 133,333 pixels, and a square 32-bit image of that side would
    // take some 71 GB. The bound of 64 MB at the end fails long before such an image is reached.
    Style source;
    source->AddSimple(0xFF, 100000.0, 0.0, 0, 1, 0.0, 0.0);
    source->AddSimple(0xFF00, 100000.0, 0.0, 0, 16, 0.0, 0.0);
    std::vector<uint8_t> bytes = Record(source.s);
    rusage before{};
    // ru_maxrss is the peak of the whole process and never falls, so the difference at the end
    // counts just the memory that pushed the peak higher.
    getrusage(RUSAGE_SELF, &before);
    Style target;
    ASSERT_EQ(target->Serialize(nullptr, bytes.data(), 1, 0, bytes.size()), static_cast<int>(bytes.size()));
    Ckor_MemoryDC* dc = Ckor_MemoryDC::CreateMemoryDC(nullptr);
    ASSERT_EQ(dc->CreateObjectMemDC(nullptr, 64, 64, 32), 1);
    ov::RECT bound;
    const ov::POINT anchor{32, 32};
    target->GetBoundRect(&bound, dc, &anchor, 0, 0.0, true, true);
    target->Draw(dc, 32, 32);
    Ckor_MemoryDC::DeleteObject(dc);
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024);   // kilobytes
}

TEST(MarkerRecord, FaceWithoutTerminatorIsCut)
{
    Style source;
    source->AddCharacter('#', "DejaVu Sans", 0, 20.0, 0.0, 0, 0.0, 0.0);
    std::vector<uint8_t> bytes = Record(source.s);
    // The face is the last 32 bytes of the record: fill it without a terminator.
    std::memset(bytes.data() + bytes.size() - 32, 'A', 32);
    Style target;
    ASSERT_EQ(target->Serialize(nullptr, bytes.data(), 1, 0, bytes.size()), static_cast<int>(bytes.size()));
    // The field has 32 bytes and the last must be the terminator, so 31 characters remain. The
    // read still succeeds and consumes the full record.
    EXPECT_EQ(std::strlen(target->GetItem(0)->GetCharacter()->GetFaceName()), 31u);

    ov::LOGFONTA font;
    // Fills the whole structure, so its face name has no terminator either and SetLogFont has to
    // cut it.
    std::memset(&font, 'B', sizeof font);
    target->GetItem(0)->GetCharacter()->SetLogFont(&font);
    EXPECT_EQ(std::strlen(target->GetItem(0)->GetCharacter()->GetFaceName()), 31u);
    // The constructor is the third way in for a face name, after the record and the font
    // structure, and it cuts 40 characters to the same 31.
    const std::string longFace(40, 'C');
    CStyleMarkerItemCharacter cut(nullptr, '#', longFace.c_str(), 0, 10.0, 0.0, 0, 0.0, 0.0);
    EXPECT_EQ(std::string(cut.GetFaceName()), longFace.substr(0, 31));
}

// --- Style operations ------------------------------------------------------------------------------

TEST(MarkerStyle, AngleWidthColourAndIndices)
{
    Style style;
    auto* a = style->AddSimple(0xFF, 9.7, 20.0, 0, 1, 0.0, 0.0);
    style->AddSimple(0xFF0000, 12.4, 0.0, 0, 2, 0.0, 0.0);
    style->AddSimple(0x00FF00, 3.0, 0.0, 0, 3, 0.0, 0.0);
    // The width follows the largest item, 12.4, as a whole number. The colour is that of item 0,
    // the first whose colour is not fixed.
    EXPECT_EQ(style->GetWidth(), 12);
    EXPECT_EQ(style->GetColor(), 0xFFu);

    // The style keeps the remainder after whole turns, 370 − 360 = 10, and turns its items by the
    // change: 20 + 10 = 30.
    style->SetAngle(370.0);
    EXPECT_EQ(style->GetAngle(), 10.0);
    EXPECT_EQ(a->GetAngle(), 30.0);
    // The remainder keeps its sign: −725 becomes −5. The change from 10 is −15, which takes the
    // item from 30 to 15.
    style->SetAngle(-725.0);
    EXPECT_EQ(style->GetAngle(), -5.0);
    EXPECT_EQ(a->GetAngle(), 15.0);

    // Colour: the first free item gives it; all fixed, item 0's stays.
    a->SetFlags(OV_MARKER_COLOR_FIXED);
    // The flag was set on the item itself, so the style has to work out its colour again before
    // GetColor can show the change.
    style->Recalc();
    EXPECT_EQ(style->GetColor(), 0xFF0000u);
    style->GetItem(1)->SetFlags(OV_MARKER_COLOR_FIXED);
    style->GetItem(2)->SetFlags(OV_MARKER_COLOR_FIXED);
    style->Recalc();
    EXPECT_EQ(style->GetColor(), 0xFFu);

    // Width: scaling by new ÷ old spares fixed sizes; from width 0 every size is set.
    style->GetItem(2)->SetFlags(OV_MARKER_SIZE_FIXED);
    style->GetItem(1)->SetOffsetX(2.0);
    // The factor is 24 ÷ 12 = 2. Item 1 goes from 12.4 to 24.8 and its offset from 2 to 4, while
    // item 2 has a fixed size and stays at 3.
    style->SetWidth(24);
    EXPECT_DOUBLE_EQ(style->GetItem(1)->GetSize(), 24.8);
    EXPECT_DOUBLE_EQ(style->GetItem(1)->GetOffsetX(), 4.0);
    EXPECT_EQ(style->GetItem(2)->GetSize(), 3.0);
    // A width of 0 leaves no old width to divide by, so the next call gives the items the new size
    // directly and item 0 becomes 20.
    style->SetWidth(0);
    style->SetWidth(20);
    EXPECT_EQ(style->GetItem(0)->GetSize(), 20.0);

    COV_StyleMarkerItem* first = style->GetItem(0);
    // The four calls from here are out of range in a list of three: the first item cannot go up,
    // the last cannot go down, and indices 3 and −1 do not exist. Order and count must stay as
    // they were.
    style->MoveItemUp(0);
    style->MoveItemDown(2);
    style->RemoveItem(3);
    style->RemoveItem(-1);
    EXPECT_EQ(style->GetItem(0), first);
    EXPECT_EQ(style->GetItemCount(), 3);
    EXPECT_EQ(style->GetItem(3), nullptr);
    EXPECT_EQ(style->ReplaceItem(3, first), nullptr);
    EXPECT_EQ(style->AddItem(nullptr), nullptr);
    // Types 0 to 3 are the ones the record tests create; type 4 gives null and adds nothing.
    EXPECT_EQ(style->CreateItem(4), nullptr);
    style->MoveItemDown(0);
    EXPECT_EQ(style->GetItem(1), first);
    // Takes out the item that first points to, so the pointer must not be used after this.
    style->RemoveItem(1);
    EXPECT_EQ(style->GetItemCount(), 2);

    // Clones carry every item, owned by the clone.
    COV_StyleObject* clone = style->Clone(nullptr);
    auto* marker = dynamic_cast<CStyleMarker*>(clone);
    ASSERT_NE(marker, nullptr);
    EXPECT_EQ(marker->GetItemCount(), 2);
    EXPECT_EQ(marker->GetItem(0)->GetSize(), style->GetItem(0)->GetSize());
    // GetStyle hands back a counted reference, which the test releases before it releases the
    // clone itself.
    COV_StyleMarker* owner = marker->GetItem(0)->GetStyle();
    EXPECT_EQ(owner, static_cast<COV_StyleMarker*>(marker));
    owner->Release();
    clone->Release();
}

TEST(MarkerItem, FlagsRotateScaleAndExtents)
{
    CStyleMarkerItemArrow arrow(nullptr, 0, 10.0, 20.0, 0, 0.5, 3.0, -4.0);
    // Size 10 plus the larger offset without its sign, 4, gives 14.
    EXPECT_EQ(arrow.GetExtent(), 14.0);
    // 20 + 350 = 370 wraps to 10. Below, −355 − 10 = −365 wraps to −5, so the sign is kept here as
    // well.
    arrow.Rotate(350.0);
    EXPECT_EQ(arrow.GetAngle(), 10.0);
    arrow.SetAngle(-355.0);
    arrow.Rotate(-10.0);
    EXPECT_EQ(arrow.GetAngle(), -5.0);

    // SetFlags adds bits and does not replace the word: 0x14 toggled by 4 leaves 0x10, then adding
    // 7 gives 0x17 and clearing 7 leaves 0x10 once more.
    arrow.SetFlags(0x10 | 4);
    arrow.ToggleFlags(4);
    EXPECT_EQ(arrow.GetFlags(), 0x10u);
    arrow.SetFlags(7);
    arrow.ClearFlags(7);
    EXPECT_EQ(arrow.GetFlags(), 0x10u);

    arrow.GetEffects()->SetValue(OV_EFFECT_BOX, IntValue(0));
    arrow.GetEffects()->SetValue(OV_EFFECT_BOX_MARGIN, IntValue(1));
    arrow.GetEffects()->SetValue(OV_EFFECT_OUTLINE, IntValue(0));
    arrow.GetEffects()->SetValue(OV_EFFECT_OUTLINE_WIDTH, IntValue(0));
    arrow.SetFlags(OV_MARKER_SIZE_FIXED);
    // With a fixed size, Scale leaves the offsets alone too, not just the size.
    arrow.Scale(2.0);
    EXPECT_EQ(arrow.GetSize(), 10.0);
    EXPECT_EQ(arrow.GetOffsetX(), 3.0);
    arrow.ClearFlags(OV_MARKER_SIZE_FIXED);
    // Once the flag is cleared, everything doubles: size 10 to 20, offset −4 to −8, box margin 1
    // to 2. The outline width of 0 stays 0 and is not raised to a minimum.
    arrow.Scale(2.0);
    EXPECT_EQ(arrow.GetSize(), 20.0);
    EXPECT_EQ(arrow.GetOffsetY(), -8.0);
    OV_StyleValue v;
    arrow.GetEffects()->GetValue(OV_EFFECT_BOX_MARGIN, &v);
    EXPECT_EQ(v.i32, 2);
    arrow.GetEffects()->GetValue(OV_EFFECT_OUTLINE_WIDTH, &v);
    EXPECT_EQ(v.i32, 0);

    // The typed getters double as a type test: one returns the item itself and the others null.
    EXPECT_NE(arrow.GetArrow(), nullptr);
    EXPECT_EQ(arrow.GetSimple(), nullptr);
    EXPECT_EQ(arrow.GetCharacter(), nullptr);
}

// --- Geometry --------------------------------------------------------------------------------------

// At 96 dpi, 10 points (13.33 pixels), anchor (100, 200).
TEST(MarkerGeometry, ShapeFiguresInDeviceCoordinates)
{
    // Half of 13.33 is 6.67, so an upright square reaches from 93.33 to 106.67, which rounds to 93
    // and 107.
    const double s = 96 * 10.0 / 72;
    // Positive angles turn counter-clockwise on screen, where y grows downwards. At 30 degrees the
    // square's corner at (−6.67, 6.67) moves to (−2.44, 9.11), which gives the first point (98,
    // 209) of the last case.
    struct Case {
        int kind;
        double angle;
        std::initializer_list<std::pair<int, int>> points;
    } cases[] = {
        {2, 0, {{93, 207}, {107, 207}, {107, 193}, {93, 193}}},
        {3, 0, {{93, 200}, {100, 193}, {107, 200}, {100, 207}}},
        {4, 0, {{100, 193}, {106, 203}, {94, 203}}},
        {13, 0, {{93, 207}, {100, 193}, {107, 207}}},
        {11, 0, {{93, 193}, {93, 207}, {107, 207}}},
        {15, 0, {{87, 206}, {93, 206}, {93, 194}, {106, 194}, {106, 206}, {113, 206}}},
        {12, 0, {{89, 207}, {93, 197}, {97, 194}, {104, 194}, {108, 197}, {111, 207}}},
        {2, 30, {{98, 209}, {109, 202}, {102, 191}, {91, 198}}},
    };
    for (const Case& c : cases) {
        const auto got = CStyleMarkerItemSimple::Figure(c.kind, s, c.angle, 100, 200);
        EXPECT_TRUE(SamePoints(got, c.points)) << "kind " << c.kind << " angle " << c.angle << ": " << Show(got);
    }
    EXPECT_EQ(CStyleMarkerItemSimple::PenWidth(10.0), 2);
    EXPECT_EQ(CStyleMarkerItemSimple::PenWidth(4.0), 1);
}

TEST(MarkerGeometry, ItemImagesAndCorners)
{
    struct Case {
        int kind, w, h;
        std::initializer_list<std::pair<int, int>> painted;
    } cases[] = {
        {2, 14, 14, {{0, 13}, {13, 13}, {13, 0}, {0, 0}}},
        {4, 12, 10, {{5, 0}, {0, 9}}},
        {1, 14, 14, {{0, 7}, {13, 7}, {7, 0}, {7, 13}}},
        {16, 13, 13, {{1, 5}, {11, 5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // Item colours hold red in the low byte, so 0xFF8040 is red 40, green 80, blue FF. The
        // QImage pixel puts red above blue and reads 0xFF4080FF.
        SimpleImage item(nullptr, 0xFF8040, 10.0, 0.0, 0, c.kind, 0.0, 0.0);
        const QImage image = item.Render();
        ASSERT_EQ(image.width(), c.w);
        ASSERT_EQ(image.height(), c.h);
        for (auto [x, y] : c.painted)
            EXPECT_EQ(image.pixel(x, y), 0xFF4080FFu) << x << "," << y;
        // Painted pixels are opaque, the others transparent.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const int a = qAlpha(image.pixel(x, y));
                EXPECT_TRUE(a == 0 || a == 255) << x << "," << y;
            }
    }
    // The half disc leaves its lower half empty.
    SimpleImage half(nullptr, 0xFF, 10.0, 0.0, 0, 16, 0.0, 0.0);
    EXPECT_EQ(qAlpha(half.Render().pixel(6, 11)), 0);

    ArrowImage arrow(nullptr, 0x0000FF, 10.0, 0.0, 0, 1.5, 0.0, 0.0);
    const QImage image = arrow.Render();
    // The length is 13.33 × 1.5 = 20 pixels and the height 13.33, held in 14 rows. The pixels
    // checked below are the two tail corners in column 0 and the tip in column 19.
    ASSERT_EQ(image.width(), 20);
    ASSERT_EQ(image.height(), 14);
    for (auto [x, y] : {std::pair{0, 13}, {19, 6}, {0, 0}})
        EXPECT_EQ(image.pixel(x, y), 0xFFFF0000u) << x << "," << y;
    // Three x, y pairs relative to the anchor: lower tail corner, tip, upper tail corner. Half the
    // length is 10 and half the height 6.67, hence 90 and 110 across, 207 and 193 down.
    double p[6];
    CStyleMarkerItemArrow::Corners(96 * 10.0 / 72, 0.0, 1.5, p);
    EXPECT_EQ(ov::RoundMarker(100 + p[0]), 90);
    EXPECT_EQ(ov::RoundMarker(200 + p[1]), 207);
    EXPECT_EQ(ov::RoundMarker(100 + p[2]), 110);
    EXPECT_EQ(ov::RoundMarker(200 + p[3]), 200);
    EXPECT_EQ(ov::RoundMarker(200 + p[5]), 193);
}

TEST(MarkerGeometry, StyleBoundRect)
{
    Style style;
    ov::RECT r;
    const ov::POINT anchor{100, 200};
    style->GetBoundRect(&r, nullptr, &anchor, 0, 10.0, false, false);
    // An empty style gives an all-zero rectangle, not an empty one at the anchor. The OR is zero
    // only if all four edges are zero.
    EXPECT_EQ(r.left | r.top | r.right | r.bottom, 0);
    // An outlined circle of 10 points covers (-6, -6, 7, 7).
    style->AddSimple(0, 10.0, 0.0, 0, 5, 0.0, 0.0);
    style->GetBoundRect(&r, nullptr, &anchor, 0, 10.0, false, false);
    EXPECT_EQ(r.left, 93);
    EXPECT_EQ(r.top, 193);
    EXPECT_EQ(r.right, 107);
    EXPECT_EQ(r.bottom, 207);
    // A shape kind 0 measures nothing; Reset keeps the old kind's extents until Update.
    auto* simple = style->GetItem(0)->GetSimple();
    simple->SetShape(0);
    ov::RECT item;
    style->GetItem(0)->GetBoundRect(&item, nullptr, false);
    EXPECT_EQ(item.left | item.top | item.right | item.bottom, 0);
    // SetShape measures again at once, so the width of kind 16 shows without an update.
    simple->SetShape(16);
    style->GetItem(0)->GetBoundRect(&item, nullptr, false);
    EXPECT_EQ(item.right - item.left, 13);
    style->GetItem(0)->Reset();
    style->GetItem(0)->GetBoundRect(&item, nullptr, false);
    EXPECT_EQ(item.right - item.left, 13);
    // The final true makes the style update its items. The item measured next is then 14 wide, the
    // shape that Reset put in place, where it was still 13 before.
    style->GetBoundRect(&r, nullptr, &anchor, 0, 10.0, false, true);
    style->GetItem(0)->GetBoundRect(&item, nullptr, false);
    EXPECT_EQ(item.right - item.left, 14);
    // Huge factors saturate instead of overflowing.
    style->GetBoundRect(&r, nullptr, &anchor, 0, 1e300, true, false);
    // The scaled extents lie far outside the range of int, so just the signs are checked: a
    // wrapped value could put an edge on the wrong side.
    EXPECT_LT(r.left, 0);
    EXPECT_GT(r.right, 0);
}

// --- Drawing ---------------------------------------------------------------------------------------

TEST(MarkerDraw, BoundsHoldEveryChangedPixel)
{
    // Eight effect maps meet 18 shape kinds at two angles, 288 drawings in all. The two shadow
    // maps have opposite offsets, so the bounds must grow towards either corner.
    std::vector<std::pair<const char*, Ckor_StyleObjMap>> maps;
    maps.emplace_back("none", Ckor_StyleObjMap());
    auto add = [&](const char* name, std::initializer_list<std::pair<int, OV_StyleValue>> values) {
        Ckor_StyleObjMap map;
        for (auto [k, v] : values)
            map.SetValue(k, v);
        maps.emplace_back(name, map);
    };
    add("shadow +", {{100, IntValue(0)}, {104, RealValue(3)}, {105, RealValue(3)}, {106, IntValue(4)}, {107, IntValue(0)}});
    add("shadow -", {{100, IntValue(0)}, {104, RealValue(-3)}, {105, RealValue(-3)}, {106, IntValue(6)}, {107, IntValue(0)}});
    add("box", {{110, IntValue(0)}, {114, IntValue(2)}});
    add("glow", {{120, IntValue(0)}, {124, IntValue(3)}, {125, IntValue(0)}});
    add("outline", {{130, IntValue(0)}, {134, IntValue(2)}});
    add("relief", {{140, IntValue(0)}, {143, IntValue(2)}});
    add("all", {{100, IntValue(0)}, {104, RealValue(-3)}, {105, RealValue(3)}, {106, IntValue(2)}, {107, IntValue(0)}, {110, IntValue(0)},
                {114, IntValue(2)}, {120, IntValue(0)}, {124, IntValue(2)}, {125, IntValue(0)}, {130, IntValue(0)}, {134, IntValue(2)},
                {140, IntValue(0)}, {143, IntValue(1)}});
    for (int kind = 0; kind <= 17; ++kind)
        for (double angle : {0.0, 30.0})
            for (const auto& [name, map] : maps) {
                SCOPED_TRACE(testing::Message() << "kind " << kind << " angle " << angle << " " << name);
                Style style;
                // Unequal offsets of 2 and −1 move the marker off the anchor, so bounds that left
                // out the offsets or mixed up their axes could not stay hidden behind symmetry.
                auto* item = style->AddSimple(0x0000FF, 10.0, angle, 0, kind, 2.0, -1.0);
                *item->GetEffects() = map;
                MarkerSurface surface(96, 96);
                const ov::POINT anchor{48, 48};
                style->DrawScaled(surface.dc, 48, 48, style->GetColor(), style->GetWidth(), style->GetAngle());
                ov::RECT bound, changed;
                style->GetBoundRect(&bound, surface.dc, &anchor, 0, style->GetWidth(), true, false);
                if (!surface.Changed(&changed)) {
                    // Kind 0 alone may leave the surface untouched. Kind 17, one past the kinds on
                    // the review sheet, must therefore still draw something.
                    EXPECT_EQ(kind, 0);
                    continue;
                }
                EXPECT_GE(changed.left, bound.left);
                EXPECT_GE(changed.top, bound.top);
                EXPECT_LE(changed.right, bound.right);
                EXPECT_LE(changed.bottom, bound.bottom);
            }
}

TEST(MarkerDraw, OrderScaledAndPointsAgree)
{
    // Item 0 (a red square) ends on top of item 1 (a larger blue circle of fixed colour).
    Style style;
    style->AddSimple(0x0000FF, 6.0, 0.0, 0, 2, 0.0, 0.0);
    style->AddSimple(0xFF0000, 14.0, 0.0, OV_MARKER_COLOR_FIXED, 1, 0.0, 0.0);
    MarkerSurface one(64, 64);
    style->Draw(one.dc, 32, 32);
    // Index 2 is red and index 0 blue, so the centre must show the square and not the circle.
    EXPECT_GE(one.Px(32, 32)[2], 250);
    EXPECT_LE(one.Px(32, 32)[0], 5);
    // Eight pixels above the centre is outside the square, which reaches about 4 pixels, and
    // inside the circle, which reaches about 9.3, so blue must show.
    EXPECT_GE(one.Px(32, 24)[0], 250);

    // The scaled form with the style's own size, angle and colour draws what Draw does.
    MarkerSurface scaled(64, 64);
    style->DrawScaled(scaled.dc, 32, 32, style->GetColor(), style->GetWidth(), style->GetAngle());
    EXPECT_EQ(scaled.Bytes(), one.Bytes());

    // Twice the size, twice the extent.
    MarkerSurface big(64, 64);
    style->DrawScaled(big.dc, 32, 32, style->GetColor(), 2.0 * style->GetWidth(), style->GetAngle());
    ov::RECT a, b;
    ASSERT_TRUE(one.Changed(&a));
    ASSERT_TRUE(big.Changed(&b));
    // Each edge is rounded to a whole pixel on its own, which is why the doubled extent may be off
    // by two.
    EXPECT_NEAR(b.right - b.left, 2 * (a.right - a.left), 2);

    // Many points in one call equal one call per point, with effects on.
    style->GetItem(1)->GetEffects()->SetValue(OV_EFFECT_GLOW, IntValue(0));
    style->GetItem(1)->GetEffects()->SetValue(OV_EFFECT_GLOW_SIZE, IntValue(2));
    // The last point is 4 pixels from the right edge, so clipped stamps are compared as well.
    const ov::POINT points[3] = {{10, 10}, {30, 40}, {60, 20}};
    MarkerSurface each(64, 64), all(64, 64);
    for (const ov::POINT& p : points)
        style->Draw(each.dc, p.x, p.y);
    style->DrawPoints(all.dc, points, 3);
    EXPECT_EQ(all.Bytes(), each.Bytes());
}

TEST(MarkerDraw, OversizedAndTinyItemsDrawNothing)
{
    struct Case {
        const char* name;
        int type;
        double size;
    } cases[] = {
        {"100,000-pt shape", 1, 100000.0}, {"negative shape", 1, -10.0}, {"100,000-pt arrow", 3, 100000.0},
        {"100,000-pt character", 2, 100000.0}, {"half-point character", 2, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Style style;
        if (c.type == 1)
            style->AddSimple(0, c.size, 0.0, 0, 1, 0.0, 0.0);
        else if (c.type == 3)
            style->AddArrow(0, c.size, 0.0, 0, 1.0, 0.0, 0.0);
        else
            style->AddCharacter('#', "DejaVu Sans", 0, c.size, 0.0, 0, 0.0, 0.0);
        MarkerSurface surface(32, 32);
        style->Draw(surface.dc, 16, 16);
        // A negative scaled size must draw nothing either. It goes to the same surface, so one
        // check covers both calls.
        style->DrawScaled(surface.dc, 16, 16, 0, -5.0, 0.0);
        ov::RECT changed;
        EXPECT_FALSE(surface.Changed(&changed));
        ov::RECT bound;
        const ov::POINT anchor{16, 16};
        // The rectangle is not examined; the call has to cope with a size of a thousand million
        // and return.
        style->GetBoundRect(&bound, surface.dc, &anchor, 0, 1e9, true, false);
    }
}

// Boxes and coverage of glyphs against FreeType's render through ImageMagick.
TEST(MarkerDraw, CharactersAgainstImageMagick)
{
    const char* font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (std::FILE* f = std::fopen(font, "rb"))
        std::fclose(f);
    else
        OV_PEER_MISSING() << "fonts-dejavu-core is not installed";
    // Both members name the same character: the item takes the code point and the command line
    // takes UTF-8, in which 0x416 is the two bytes D0 96.
    struct Glyph {
        int code;
        const char* utf8;
    } glyphs[] = {{'#', "#"}, {'A', "A"}, {'g', "g"}, {0x416, "\xD0\x96"}};
    for (double points : {10.0, 20.0, 36.0}) {
        // Gives 13, 27 and 48 pixels. The command uses a density of 72, where one point is one
        // pixel, so this number can serve as its point size.
        const int pixels = static_cast<int>(points * 96 / 72 + 0.5);
        for (const Glyph& g : glyphs) {
            SCOPED_TRACE(testing::Message() << g.code << " at " << pixels << " px");
            CharImage item(nullptr, g.code, "DejaVu Sans", 0x00D0FF, points, 0.0, 0, 0.0, 0.0);
            ov::RECT box;
            item.GetBoundRect(&box, nullptr, false);
            const int w = box.right - box.left, h = box.bottom - box.top;
            const std::string png = testing::TempDir() + "marker_glyph.png";
            // The first command writes the label trimmed to its ink, and the second prints its
            // size if the first succeeded. The quotes around the label stop the shell from taking
            // # as the start of a comment.
            const std::string command = std::string("convert -density 72 -pointsize ") + std::to_string(pixels) +
                                        " -font " + font + " label:'" + g.utf8 + "' -trim " + png +
                                        " && convert " + png + " -format '%w %h' info:";
            std::FILE* pipe = popen(command.c_str(), "r");
            ASSERT_NE(pipe, nullptr);
            int rw = 0, rh = 0;
            const int read = std::fscanf(pipe, "%d %d", &rw, &rh);
            // The pipe is closed before the assertion, because a failed ASSERT leaves the test at
            // once.
            pclose(pipe);
            ASSERT_EQ(read, 2) << command;
            EXPECT_TRUE(w == rw || w == rw + 1) << w << " vs " << rw;
            EXPECT_TRUE(h == rh || h == rh + 1) << h << " vs " << rh;

            // Coverage: the alpha sum within 5 % of the label's darkness; covered pixels carry
            // the item's colour exactly.
            const QImage image = item.Render(points);
            QImage label(QString::fromStdString(png));
            ASSERT_FALSE(label.isNull());
            // The label is dark on white, so 255 minus its grey value is the ink in a pixel.
            // Summed up, that compares directly with the sum of the item's alpha.
            double darkness = 0, alpha = 0;
            for (int y = 0; y < label.height(); ++y)
                for (int x = 0; x < label.width(); ++x)
                    darkness += 255 - qGray(label.pixel(x, y));
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    const QRgb p = image.pixel(x, y);
                    alpha += qAlpha(p);
                    if (qAlpha(p)) {
                        // Partly covered edge pixels must carry the full colour too, with the
                        // coverage in alpha alone. 0x00D0FF has red in its low byte and reads
                        // FFD000 here.
                        ASSERT_EQ(p & 0xFFFFFF, 0xFFD000u) << x << "," << y;
                    }
                }
            // Hinting differs most at the smallest size: Ж at 13 px comes within 6.3 %.
            EXPECT_NEAR(alpha, darkness, (pixels < 20 ? 0.07 : 0.05) * darkness);
        }
    }
    // No character: nothing measured, nothing drawn.
    CStyleMarkerItemCharacter none(nullptr, 0, 20.0, 0.0, 0, 0.0, 0.0);
    ov::RECT box;
    none.GetBoundRect(&box, nullptr, true);
    EXPECT_EQ(box.left | box.top | box.right | box.bottom, 0);
}

// Stamping one pre-rendered marker against pixman's OVER on premultiplied pixels.
TEST(MarkerDraw, StampImageAgainstPixman)
{
    // The transparent ground leaves the marker's own alpha in the stamp. The odd side gives an
    // exact centre at (10, 10), and the circle's radius of 8 plus the glow of 2 just fits around
    // it.
    MarkerSurface marker(21, 21, 0);
    Style style;
    style->AddSimple(0x3080F0, 12.0, 0.0, 0, 1, 0.0, 0.0);
    style->GetItem(0)->GetEffects()->SetValue(OV_EFFECT_GLOW, IntValue(0));
    style->GetItem(0)->GetEffects()->SetValue(OV_EFFECT_GLOW_SIZE, IntValue(2));
    style->Draw(marker.dc, 10, 10);

    const int n = 512;
    MarkerSurface target(n, n, 0);
    // The fixed seed gives the same noise and the same points on each run. Random alpha in the
    // target exercises the blend over transparent, partly covered and opaque pixels.
    std::mt19937 random(47);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            for (int k = 0; k < 4; ++k)
                target.Px(x, y)[k] = static_cast<uint8_t>(random());
    // pixman works on premultiplied top-down rows.
    auto premultiplied = [](const MarkerSurface& s) {
        std::vector<uint32_t> out(static_cast<size_t>(s.width) * s.height);
        for (int y = 0; y < s.height; ++y)
            for (int x = 0; x < s.width; ++x) {
                const uint8_t* p = s.Px(x, y);
                const uint32_t a = p[3];
                // Adding 127 rounds to the nearest value: 200 at alpha 100 gives 20127 / 255 = 78.
                auto m = [a](uint32_t c) { return (c * a + 127) / 255; };
                out[static_cast<size_t>(y) * s.width + x] = (a << 24) | (m(p[2]) << 16) | (m(p[1]) << 8) | m(p[0]);
            }
        return out;
    };
    std::vector<uint32_t> src = premultiplied(marker), dst = premultiplied(target);
    pixman_image_t* srcImage = pixman_image_create_bits(PIXMAN_a8r8g8b8, 21, 21, src.data(), 21 * 4);
    pixman_image_t* dstImage = pixman_image_create_bits(PIXMAN_a8r8g8b8, n, n, dst.data(), n * 4);
    // Coordinates run from −20 to 531 on a 512-pixel target. A stamp reaches 10 pixels from its
    // point, so some are cut by an edge and others miss the target altogether.
    std::vector<ov::POINT> points(1000);
    for (ov::POINT& p : points)
        p = {static_cast<int>(random() % (n + 40)) - 20, static_cast<int>(random() % (n + 40)) - 20};
    // Stamps overlap and OVER depends on their order, so both sides must go through the points in
    // the same sequence. Subtracting 10 turns the centre into the stamp's top left corner.
    for (const ov::POINT& p : points)
        pixman_image_composite32(PIXMAN_OP_OVER, srcImage, nullptr, dstImage, 0, 0, 0, 0, p.x - 10, p.y - 10, 21, 21);
    // pixman was given the vectors' memory and does not own it, so releasing the images leaves the
    // result in dst for the comparison.
    pixman_image_unref(srcImage);
    pixman_image_unref(dstImage);
    style->StampImage(target.dc, points.data(), static_cast<int>(points.size()), marker.dc, 21, 21);

    int worst = 0;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const uint32_t q = dst[static_cast<size_t>(y) * n + x];
            const int a = q >> 24;
            const uint8_t* p = target.Px(x, y);
            worst = std::max(worst, std::abs(a - p[3]));
            if (a < 8)
                continue;   // colours of nearly transparent pixels carry no weight
            for (int k = 0; k < 3; ++k) {
                const int premul = (q >> (8 * k)) & 0xFF;
                // Turns the premultiplied value back into a plain colour, rounded to nearest. The
                // limit of 255 catches results that rounding has pushed above the range.
                const int straight = std::min(255, (premul * 255 + a / 2) / a);
                // A colour error is weighted by alpha, because rounding is magnified where alpha
                // is low: a difference of 5 at alpha 51 counts as 5 × 51 / 255 = 1.
                worst = std::max(worst, std::abs(straight - p[k]) * a / 255);
            }
        }
    EXPECT_LE(worst, 1);
}

// The device-context forms paint straight onto a painter, centred on the anchor.
TEST(MarkerDraw, DeviceContextForms)
{
    // As with MarkerSurface::Changed, the box is inclusive and stays unset when every pixel is
    // white.
    auto painted = [](const QImage& image, ov::RECT* box) {
        bool any = false;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                if (image.pixel(x, y) == 0xFFFFFFFFu)
                    continue;
                if (!any)
                    *box = {x, y, x, y};
                any = true;
                box->left = std::min(box->left, x);
                box->top = std::min(box->top, y);
                box->right = std::max(box->right, x);
                box->bottom = std::max(box->bottom, y);
            }
        return any;
    };
    struct Case {
        const char* name;
        void (*add)(CStyleMarker*);
        ov::RECT want;
        // With 0 the four edges must match want exactly. Any other value drops the edges and
        // checks that the middle of the box lies within that many pixels of the anchor.
        int slack;
    } cases[] = {
        {"arrow", [](CStyleMarker* s) { s->AddArrow(0xFF, 10.0, 0.0, 0, 1.5, 0.0, 0.0); }, {90, 193, 110, 207}, 0},
        {"diamond", [](CStyleMarker* s) { s->AddSimple(0xFF, 4.0, 0.0, 0, 7, 0.0, 0.0); }, {97, 197, 103, 203}, 0},
        {"number sign", [](CStyleMarker* s) { s->AddCharacter('#', "DejaVu Sans", 0, 20.0, 0.0, 0, 0.0, 0.0); },
         {89, 189, 111, 211}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Style style;
        c.add(style.s);
        QImage image(200, 300, QImage::Format_ARGB32);
        image.fill(Qt::white);
        {
            // The inner block destroys the painter, which ends painting before the image is read.
            QPainter painter(&image);
            style->DrawDC(&painter, 100, 200);
        }
        ov::RECT box;
        ASSERT_TRUE(painted(image, &box));
        if (c.slack == 0) {
            EXPECT_EQ(box.left, c.want.left);
            EXPECT_EQ(box.top, c.want.top);
            EXPECT_EQ(box.right, c.want.right);
            EXPECT_EQ(box.bottom, c.want.bottom);
        } else {
            // Centred within the slack both ways.
            EXPECT_NEAR((box.left + box.right) / 2.0, 100, c.slack);
            EXPECT_NEAR((box.top + box.bottom) / 2.0, 200, c.slack);
        }
    }
}

TEST(MarkerDraw, PreviewIsWhiteAroundTheSymbol)
{
    Style style;
    // The caller owns the returned image, so both previews are deleted in this test.
    QImage* empty = style->CreatePreview(nullptr);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->size(), QSize(32, 32));
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            ASSERT_EQ(empty->pixel(x, y) & 0xFFFFFF, 0xFFFFFFu);
    delete empty;
    // A 40-point square previewed at 10 points: 13 pixels centred on (16, 16).
    style->AddSimple(0x0000FF, 40.0, 0.0, 0, 2, 0.0, 0.0);
    QImage* preview = style->CreatePreview(nullptr);
    ASSERT_NE(preview, nullptr);
    EXPECT_GE(qRed(preview->pixel(16, 16)), 250);
    EXPECT_LE(qGreen(preview->pixel(16, 16)), 5);
    // At its own 40 points the square would be about 53 pixels wide and cover this corner. At 10
    // points it spans roughly 9 to 23 and leaves the corner white.
    EXPECT_EQ(preview->pixel(2, 2) & 0xFFFFFF, 0xFFFFFFu);
    delete preview;
}

// --- Review sheet ----------------------------------------------------------------------------------

// Every shape kind, an arrow and characters, plain and with a shadow and a glow, drawn through
// DrawPoints into one 32-bit surface; the sheet is written as a PNG beside the test binary for a
// person to look at, and every cell must hold ink.
TEST(MarkerSheet, EveryKindDrawsIntoTheReviewSheet)
{
    constexpr int kCell = 40;
    constexpr int kColumns = 20;
    MarkerSurface sheet(kColumns * kCell, 2 * kCell);
    // The styles are constructed in place and the vector must not grow: moving a Style would copy
    // its raw pointer and release the object twice.
    std::vector<Style> styles(kColumns);
    for (int kind = 0; kind < 17; ++kind)
        styles[static_cast<size_t>(kind)]->AddSimple(0x2040C0, 20.0, 15.0, 0, kind, 0.0, 0.0);
    styles[17]->AddArrow(0x208020, 22.0, 30.0, 0, 2.0, 0.0, 0.0);
    styles[18]->AddCharacter('A', "DejaVu Sans", 0x802020, 20.0, 0.0, 0, 0.0, 0.0);
    styles[19]->AddCharacter(0x0416, "DejaVu Sans", 0x202020, 20.0, 0.0, 0, 0.0, 0.0);
    for (int row = 0; row < 2; ++row)
        for (int i = 0; i < kColumns; ++i) {
            Style& style = styles[static_cast<size_t>(i)];
            // The plain row has to be drawn first, since the effects are added to the same items
            // and stay on them.
            if (row == 1) {
                Ckor_StyleObjMap* effects = style->GetItem(0)->GetEffects();
                effects->SetValue(OV_EFFECT_SHADOW, IntValue(0));
                effects->SetValue(OV_EFFECT_SHADOW_SIZE, IntValue(2));
                effects->SetValue(OV_EFFECT_SHADOW_OFFSET_X, RealValue(2.0));
                effects->SetValue(OV_EFFECT_GLOW, IntValue(0));
                effects->SetValue(OV_EFFECT_GLOW_SIZE, IntValue(1));
                // The effects were changed directly on the item, so the style recalculates before
                // it is drawn.
                style->Recalc();
            }
            // The centre of the cell: column 3 in row 1 gives (140, 60).
            const ov::POINT at{i * kCell + kCell / 2, row * kCell + kCell / 2};
            style->DrawPoints(sheet.dc, &at, 1);
        }
    // Kind 0 is the plain item, which draws nothing.
    for (int row = 0; row < 2; ++row)
        for (int i = 1; i < kColumns; ++i) {
            int inked = 0;
            for (int y = row * kCell; y < (row + 1) * kCell; ++y)
                for (int x = i * kCell; x < (i + 1) * kCell; ++x) {
                    const uint8_t* p = sheet.Px(x, y);
                    // Alpha is left out, so a cell counts as inked when a colour byte has moved
                    // away from white.
                    inked += p[0] != 255 || p[1] != 255 || p[2] != 255;
                }
            EXPECT_GT(inked, 0) << "cell " << i << " row " << row;
        }
    QImage image(sheet.width, sheet.height, QImage::Format_ARGB32);
    // Px finds each row from the top whatever order the surface stores them in. The blue, green,
    // red, alpha bytes are the layout of Format_ARGB32 on a little-endian machine, so whole rows
    // can be copied.
    for (int y = 0; y < sheet.height; ++y)
        std::memcpy(image.scanLine(y), sheet.Px(0, y), static_cast<size_t>(sheet.width) * 4);
    EXPECT_TRUE(image.save(QStringLiteral(OV_TEST_BINARY_DIR "/marker_sheet.png")));
}
