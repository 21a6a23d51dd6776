// Text styles and their backgrounds: fields and flags, faces, records (each background kind, the
// enabled flag without a background, hostile records), binding and importing of the background's
// style, copies, measuring guards and the background boxes.

#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "TextStyleSupport.h"
#include "core/PolygonD.h"
#include "platform/ByteIO.h"

using namespace texttest;
using linetest::Surface;

namespace {

class TextStyles : public testing::Test {
protected:
    void SetUp() override { InstallKernelKinds(); }
};

// Offsets in a text style's record.
constexpr size_t kFace = 100, kAngle = 132, kFlags = 156, kEnabled = 168, kAfterEnabled = 172;

// Copies instead of casting the pointer, because fields lie at offsets such as 132 or 180, which
// are not multiples of a double's 8 bytes. There is no bounds check: callers assert the record's
// size first.
template <class T>
T At(const std::vector<uint8_t>& bytes, size_t at)
{
    T v{};
    std::memcpy(&v, bytes.data() + at, sizeof v);
    return v;
}

// Overwrites sizeof(T) bytes in place and never grows the record, so at + sizeof(T) must lie
// inside it. Callers name T to fix the width of the field.
template <class T>
void Put(std::vector<uint8_t>& bytes, size_t at, T v)
{
    std::memcpy(bytes.data() + at, &v, sizeof v);
}

// --- Fields ----------------------------------------------------------------------------------------

TEST_F(TextStyles, NewStyleHasItsDefaultsAndA192ByteRecord)
{
    CStyleSet set;
    CStyleText* style = NewText(set);
    ASSERT_NE(style, nullptr);
    EXPECT_STREQ(style->GetFaceName(), "");
    EXPECT_EQ(style->GetWidth(), 1);
    EXPECT_EQ(style->GetColor(), 0u);
    EXPECT_EQ(style->GetAngle(), 0.0);
    EXPECT_EQ(style->GetOffsetX(), 0.0);
    EXPECT_EQ(style->GetOffsetY(), 0.0);
    EXPECT_EQ(style->GetFontFlags(), 0);
    EXPECT_EQ(style->GetHAlign(), 0);
    EXPECT_EQ(style->GetVAlign(), 0);
    COV_StyleTextProperties* props = style->GetProperties();
    EXPECT_EQ(props->IsBackgroundEnabled(), 0);
    EXPECT_EQ(props->GetBackground(), nullptr);
    EXPECT_EQ(props->GetShadowOffsetX(), 0.0);
    EXPECT_EQ(props->GetShadowOffsetY(), 0.0);
    EXPECT_FALSE(style->IsDefault());
    EXPECT_EQ(style->GetStyleText(), static_cast<COV_StyleText*>(style));

    const std::vector<uint8_t> bytes = RecordOf(style);
    // Without a background the 20 shadow bytes follow the enabled word directly: 172 + 20 = 192.
    ASSERT_EQ(bytes.size(), 192u);
    for (size_t i = kFace; i < bytes.size(); ++i)
        EXPECT_EQ(bytes[i], 0) << i;

    // The owner comes with a reference.
    EXPECT_EQ(props->GetOwner(), static_cast<COV_StyleText*>(style));
    // One reference is the style's own from its creation, the other came from GetOwner just above.
    // The Release below gives back the second, so the set can still let go of the first.
    EXPECT_EQ(style->GetRefCount(), 2);
    style->Release();
}

TEST_F(TextStyles, FlagsAlignmentsAndFontDescription)
{
    // Built on the stack and outside any set, so the end of the scope, not a Release, ends its
    // life.
    CStyleText style(nullptr);
    // Each call returns the resulting flags: 0 | 1 is 1, 1 toggled with 3 is 2, and clearing 2
    // leaves 0.
    EXPECT_EQ(style.AddFontFlags(1), 1);
    EXPECT_EQ(style.ToggleFontFlags(3), 2);
    EXPECT_EQ(style.ClearFontFlags(2), 0);

    struct AlignCase {
        int h, v, alignment, line;
    };
    // Values 0 to 2 pass through unchanged and anything outside falls back to 1: 7 and 3 do so for
    // the vertical value, -1 for the horizontal one.
    for (const AlignCase& c : {AlignCase{1, 7, 1, 1}, AlignCase{0, 2, 0, 2}, AlignCase{2, 0, 2, 0},
                               AlignCase{-1, 3, 1, 1}}) {
        // 9 is no possible result, so a field left unwritten would show.
        COV_StringFormat format{9, 9};
        style.ApplyAlignment(&format, c.h, c.v);
        EXPECT_EQ(format.alignment, c.alignment) << c.h;
        EXPECT_EQ(format.lineAlignment, c.line) << c.v;
    }
    style.ApplyAlignment(nullptr, 0, 0);

    EXPECT_EQ(style.ApplyFontFlags(nullptr, 15), nullptr);
    ov::LOGFONTA lf{};
    lf.lfUnderline = 1;
    EXPECT_EQ(style.ApplyFontFlags(&lf, 1 | 2 | 4), &lf);
    EXPECT_EQ(lf.lfWeight, 700);
    EXPECT_EQ(lf.lfItalic, 1);
    EXPECT_EQ(lf.lfStrikeOut, 1);
    EXPECT_EQ(lf.lfUnderline, 1);   // nothing is cleared

    // A font description becomes a Qt font: pixel height, bold, italic, strike-out, underline.
    style.SetFaceName("DejaVu Sans");
    style.AddFontFlags(OV_TEXT_BOLD | OV_TEXT_UNDERLINE);
    // In a font description a negative height means character height in pixels, not cell height,
    // so -13 becomes a Qt pixel size of 13.
    const ov::LOGFONTA made = style.MakeLogFont(-13);
    EXPECT_EQ(made.lfCharSet, 1);
    EXPECT_STREQ(made.lfFaceName, "DejaVu Sans");
    const QFont font = ov::FontFromLogFont(made);
    EXPECT_EQ(font.pixelSize(), 13);
    EXPECT_EQ(font.weight(), QFont::Bold);
    EXPECT_TRUE(font.underline());
    EXPECT_FALSE(font.italic());

    // GDI+ colours of the text styles carry alpha 254.
    EXPECT_EQ(ov::TextArgb(0x0000FF), 0xFEFF0000u);
    // Red and blue change places: the input holds red in its lowest byte, the result in its third.
    // So 0x123456 has red 56, green 34 and blue 12 and becomes FE 56 34 12, with 0xFE as the
    // alpha.
    EXPECT_EQ(ov::TextArgb(0x123456), 0xFE563412u);
}

TEST_F(TextStyles, FacesAreValidatedAndCut)
{
    CStyleText style(nullptr);
    struct FaceCase {
        const char* given;
        const char* kept;
    };
    // A name that is not accepted becomes Arial. The form with a leading @ is refused although the
    // same family without it is accepted.
    for (const FaceCase& c : {FaceCase{"DejaVu Sans", "DejaVu Sans"}, FaceCase{"NoSuchFace", "Arial"},
                              FaceCase{"@DejaVu Sans", "Arial"}, FaceCase{"", "Arial"}}) {
        style.SetFaceName(c.given);
        EXPECT_STREQ(style.GetFaceName(), c.kept) << c.given;
    }
    style.SetFaceName(nullptr);
    EXPECT_STREQ(style.GetFaceName(), "Arial");

    // SetAll stores the face unvalidated, cut to 31 characters.
    const std::string longName(40, 'x');
    style.SetAll(0x123456, 12, longName.c_str(), 15.0, 1.0, 2.0, 3, 2, 1);
    EXPECT_EQ(std::string(style.GetFaceName()), std::string(31, 'x'));
    EXPECT_EQ(style.GetColor(), 0x123456u);
    EXPECT_EQ(style.GetWidth(), 12);
    EXPECT_EQ(style.GetAngle(), 15.0);
    EXPECT_EQ(style.GetFontFlags(), 3);
    EXPECT_EQ(style.GetHAlign(), 2);
    EXPECT_EQ(style.GetVAlign(), 1);
    // A Cyrillic face is cut by characters, not bytes.
    const std::string cyrillic = "Шрифт" + std::string(30, 'a');
    style.SetAll(0, 12, cyrillic.c_str(), 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(std::string(style.GetFaceName()), "Шрифт" + std::string(26, 'a'));
}

// --- Records ---------------------------------------------------------------------------------------

TEST_F(TextStyles, RecordsOfEachBackgroundKindRoundTrip)
{
    CStyleSet set;
    CStyleMarker* marker = dynamic_cast<CStyleMarker*>(set.CreateStyle(OV_STYLE_MARKER));
    CStylePolygon* polygon = dynamic_cast<CStylePolygon*>(set.CreateStyle(OV_STYLE_POLYGON));
    ov::GUID markerGuid, polygonGuid;
    marker->GetGuid(&markerGuid);
    polygon->GetGuid(&polygonGuid);

    struct KindCase {
        int kind;          // 0 none, 1 marker, 2 polygon, -1 enabled without a background
        size_t size;
    };
    // The enabled word alone brings a 4-byte type word, 192 + 4 = 196. The background's own record
    // follows it, 44 bytes for a marker and 64 for a polygon, so the full records have 240 and 260
    // bytes.
    for (const KindCase& c : {KindCase{0, 192}, KindCase{-1, 196}, KindCase{1, 196 + 44}, KindCase{2, 196 + 64}}) {
        SCOPED_TRACE(c.kind);
        CStyleText* style = NewText(set);
        style->SetAll(0x0000FF, 10, "DejaVu Sans", 30.0, 4.0, -2.0, OV_TEXT_ITALIC, 1, 2);
        COV_StyleTextProperties* props = style->GetProperties();
        props->SetShadow(0x00FF00, 2.0, 3.0);
        if (c.kind != 0)
            props->SetBackgroundEnabled(1);
        if (c.kind == 1) {
            auto* bg = props->CreateBackground(1)->GetBgrdMarker();
            bg->SetColor(0x111111);
            bg->SetSize(14.0);
            bg->SetAngle(45.0);
            bg->SetAutoSize(1);
            bg->SetMarkerStyle(marker);
        } else if (c.kind == 2) {
            auto* bg = props->CreateBackground(2)->GetBgrdPolygon();
            bg->SetColor(0x222222);
            bg->SetWidth(2.5);
            bg->SetMarginLeft(1);
            bg->SetMarginTop(2);
            bg->SetMarginRight(3);
            bg->SetMarginBottom(4);
            bg->SetPolygonStyle(polygon);
        }
        std::vector<uint8_t> bytes = RecordOf(style);
        // Must stop the test on failure, because the checks below read at fixed offsets.
        ASSERT_EQ(bytes.size(), c.size);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[kFace])), "DejaVu Sans");
        EXPECT_EQ(At<double>(bytes, kAngle), 30.0);
        EXPECT_EQ(At<int32_t>(bytes, kFlags), OV_TEXT_ITALIC);
        EXPECT_EQ(At<int32_t>(bytes, kEnabled), c.kind != 0 ? 1 : 0);
        // The type word exists only when the background is enabled; otherwise the shadow begins at
        // this offset. Enabled without a background writes 0.
        if (c.kind != 0) {
            EXPECT_EQ(At<int32_t>(bytes, kAfterEnabled), c.kind < 0 ? 0 : c.kind);
        }
        if (c.kind == 1) {
            // The marker's record starts at 176 with its own type word, then angle at +4, colour
            // at +12, size at +16, the auto-size flag at +24 and the GUID at +28, which ends it at
            // 44.
            EXPECT_EQ(At<int32_t>(bytes, 176), 1);
            EXPECT_EQ(At<double>(bytes, 180), 45.0);
            EXPECT_EQ(At<uint32_t>(bytes, 188), 0x111111u);
            EXPECT_EQ(At<double>(bytes, 192), 14.0);
            EXPECT_EQ(At<int32_t>(bytes, 200), 1);
            EXPECT_EQ(At<ov::GUID>(bytes, 204), markerGuid);
        } else if (c.kind == 2) {
            // The polygon's record starts at 176 too: type word, colour at +4, width at +8, four
            // margins of 8 bytes from +16 and the GUID at +48, which ends it at 64.
            EXPECT_EQ(At<int32_t>(bytes, 176), 2);
            EXPECT_EQ(At<uint32_t>(bytes, 180), 0x222222u);
            EXPECT_EQ(At<double>(bytes, 184), 2.5);
            EXPECT_EQ(At<double>(bytes, 192), 1.0);
            EXPECT_EQ(At<double>(bytes, 216), 4.0);
            EXPECT_EQ(At<ov::GUID>(bytes, 224), polygonGuid);
        }
        // The shadow closes the record, so its place is counted from the end: a 4-byte colour and
        // two 8-byte offsets, the second at +12.
        const size_t shadow = bytes.size() - 20;
        EXPECT_EQ(At<uint32_t>(bytes, shadow), 0x00FF00u);
        EXPECT_EQ(At<double>(bytes, shadow + 12), 3.0);

        // Read back into a fresh style of the same set, followed by trailing bytes that belong to
        // the next record: the reader takes exactly its own.
        bytes.resize(bytes.size() + 16, 0xAB);
        CStyleText* back = NewText(set);
        // The return value is the number of bytes taken, not the size of the buffer, so a caller
        // can step to the next record.
        ASSERT_EQ(back->Serialize(nullptr, bytes.data(), 1, 0, bytes.size()), static_cast<int>(c.size));
        // Reading leaves the background with only a GUID; this call turns it into a held style.
        // The null argument is enough here because the set itself contains the marker and the
        // polygon.
        back->BindItemStyles(nullptr);
        EXPECT_STREQ(back->GetFaceName(), "DejaVu Sans");
        EXPECT_EQ(back->GetOffsetY(), -2.0);
        EXPECT_EQ(back->GetHAlign(), 1);
        EXPECT_EQ(back->GetVAlign(), 2);
        COV_StyleTextProperties* bp = back->GetProperties();
        EXPECT_EQ(bp->IsBackgroundEnabled(), c.kind != 0 ? 1 : 0);
        EXPECT_EQ(bp->GetShadowColor(), 0x00FF00u);
        EXPECT_EQ(bp->GetShadowOffsetX(), 2.0);
        COV_StyleTextBgrd* bg = bp->GetBackground();
        EXPECT_EQ(bg ? bg->GetType() : 0, c.kind > 0 ? c.kind : 0);
        if (c.kind == 1) {
            COV_StyleMarker* held = bg->GetBgrdMarker()->GetMarkerStyle();
            EXPECT_EQ(held, static_cast<COV_StyleMarker*>(marker));
            EXPECT_EQ(bg->GetBgrdMarker()->GetSize(), 14.0);
            EXPECT_EQ(bg->GetBgrdMarker()->IsAutoSize(), 1);
            // GetMarkerStyle hands out a reference, which has to be returned here or the marker
            // would outlive its set.
            held->Release();
        } else if (c.kind == 2) {
            COV_StyleTextBgrdPolygon* p = bg->GetBgrdPolygon();
            COV_StylePolygon* held = p->GetPolygonStyle();
            EXPECT_EQ(held, static_cast<COV_StylePolygon*>(polygon));
            EXPECT_EQ(p->GetMarginTop(), 2.0);
            EXPECT_EQ(p->GetMarginBottom(), 4.0);
            EXPECT_EQ(p->GetWidth(), 2.5);
            held->Release();
        }
        // Written again, the record repeats byte for byte.
        bytes.resize(c.size);
        EXPECT_EQ(RecordOf(back), bytes);
    }
}

TEST_F(TextStyles, HostileRecordsAreRefusedAndLeaveTheStyleAlone)
{
    CStyleSet set;
    CStyleText* source = NewText(set);
    source->SetAll(0, 10, "DejaVu Sans", 0, 0, 0, 0, 0, 0);
    source->GetProperties()->SetBackgroundEnabled(1);
    source->GetProperties()->CreateBackground(1);
    const std::vector<uint8_t> good = RecordOf(source);
    // 196 + 44: the offsets in the cases below hold only for a record with a marker background.
    ASSERT_EQ(good.size(), 240u);
    constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInf = std::numeric_limits<double>::infinity();

    struct Hostile {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> spoil;
    };
    // Offset 176 is the background's own type word, which must agree with the one at 172. Offset
    // 192 is the marker's size, and the last 8 bytes are the second shadow offset. The cuts at 200
    // and 150 fall inside the marker's record and inside the text style's own fields.
    const std::vector<Hostile> cases = {
        {"type word 3", [](auto& b) { Put<int32_t>(b, kAfterEnabled, 3); }},
        {"type word -1", [](auto& b) { Put<int32_t>(b, kAfterEnabled, -1); }},
        {"background claims polygon", [](auto& b) { Put<int32_t>(b, 176, 2); }},
        {"polygon announced, marker record", [](auto& b) { Put<int32_t>(b, kAfterEnabled, 2); }},
        {"NaN angle", [&](auto& b) { Put<double>(b, kAngle, kNan); }},
        {"infinite marker size", [&](auto& b) { Put<double>(b, 192, kInf); }},
        {"NaN shadow", [&](auto& b) { Put<double>(b, b.size() - 8, kNan); }},
        {"cut in the shadow", [](auto& b) { b.resize(b.size() - 1); }},
        {"cut in the background", [](auto& b) { b.resize(200); }},
        {"cut in the tail", [](auto& b) { b.resize(150); }},
    };
    for (const Hostile& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = good;
        c.spoil(bytes);
        CStyleText* target = NewText(set);
        // Values unlike those of the record, so that even one field taken from it would show.
        target->SetAll(0, 10, "Keep", 7.0, 0, 0, 0, 0, 0);
        target->GetProperties()->SetShadow(0x55, 1.0, 1.0);
        // Reading is all or nothing. Some cases go wrong only in the shadow, the last field, so
        // everything has to be checked before anything is stored in the style; 0 reports the
        // refusal.
        EXPECT_EQ(target->Serialize(nullptr, bytes.data(), 1, 0, bytes.size()), 0);
        EXPECT_STREQ(target->GetFaceName(), "Keep");
        EXPECT_EQ(target->GetAngle(), 7.0);
        EXPECT_EQ(target->GetProperties()->GetShadowColor(), 0x55u);
        // Holds also where the marker's record was intact and only the shadow was bad: a
        // background already read must not stay attached.
        EXPECT_EQ(target->GetProperties()->GetBackground(), nullptr);
    }

    // A face field without a terminator is read as 31 characters and validated.
    std::vector<uint8_t> bytes = good;
    // Fills all 32 bytes, so no terminator stops the reader and it has to stop by itself. The
    // resulting run of D names no installed family, hence Arial.
    std::memset(&bytes[kFace], 'D', 32);
    CStyleText* target = NewText(set);
    ASSERT_EQ(target->Serialize(nullptr, bytes.data(), 1, 0, bytes.size()), 240);
    EXPECT_STREQ(target->GetFaceName(), "Arial");
    // An enabled word with type 0 reads as no background (what the writer gives for that state).
    Put<int32_t>(bytes, kAfterEnabled, 0);
    // A type word of 0 has no background record behind it, so the marker's 44 bytes have to go:
    // 240 - 44 = 196.
    bytes.erase(bytes.begin() + 176, bytes.begin() + 176 + 44);
    ASSERT_EQ(target->Serialize(nullptr, bytes.data(), 1, 0, bytes.size()), 196);
    EXPECT_EQ(target->GetProperties()->IsBackgroundEnabled(), 1);
    // The previous read gave this target a marker background, so the record has to remove an
    // existing one and not merely add none.
    EXPECT_EQ(target->GetProperties()->GetBackground(), nullptr);
}

// --- Backgrounds -----------------------------------------------------------------------------------

TEST_F(TextStyles, NewBackgroundsAndTheirRecords)
{
    CStyleText style(nullptr);
    CStyleTextProperties* props = style.Properties();
    EXPECT_EQ(props->CreateBackground(3), nullptr);
    EXPECT_EQ(props->CreateBackground(0), nullptr);

    COV_StyleTextBgrd* bg = props->CreateBackground(1);
    ASSERT_NE(bg, nullptr);
    EXPECT_EQ(bg->GetOwnerProperties(), props);
    // The accessor of the other kind answers null, so a caller can find the kind by asking.
    EXPECT_EQ(bg->GetBgrdPolygon(), nullptr);
    COV_StyleTextBgrdMarker* m = bg->GetBgrdMarker();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->GetColor(), 0u);
    EXPECT_EQ(m->GetSize(), 10.0);
    EXPECT_EQ(m->GetAngle(), 0.0);
    EXPECT_EQ(m->IsAutoSize(), 0);
    EXPECT_EQ(m->GetMarkerStyle(), nullptr);
    // Called without a buffer, Serialize only answers the size needed; the second call writes. A
    // third argument of 0 writes, 1 reads.
    std::vector<uint8_t> record(static_cast<size_t>(bg->Serialize(nullptr, nullptr, 0, 0, 0)));
    ASSERT_EQ(record.size(), 44u);
    ASSERT_EQ(bg->Serialize(nullptr, record.data(), 0, 0, record.size()), 44);
    // With neither a style nor a stored GUID, the field at 28 is written as zeros.
    EXPECT_EQ(At<ov::GUID>(record, 28), ov::GUID{});
    // One byte too few makes the write fail with 0 instead of writing part of the record.
    EXPECT_EQ(bg->Serialize(nullptr, record.data(), 0, 0, 43), 0);

    // The properties hold one background at a time, so this replaces the marker one and m must not
    // be used from here on.
    bg = props->CreateBackground(2);
    ASSERT_NE(bg, nullptr);
    EXPECT_EQ(bg->GetBgrdMarker(), nullptr);
    COV_StyleTextBgrdPolygon* p = bg->GetBgrdPolygon();
    EXPECT_EQ(p->GetWidth(), 1.0);
    EXPECT_EQ(p->GetMarginLeft(), 5.0);
    EXPECT_EQ(p->GetMarginTop(), 5.0);
    EXPECT_EQ(p->GetMarginRight(), 5.0);
    EXPECT_EQ(p->GetMarginBottom(), 5.0);
    EXPECT_EQ(bg->Serialize(nullptr, nullptr, 0, 0, 0), 64);

    // A stored GUID is written until a style is bound, and cleared by the writing.
    p->SetPolygonGuid(1, 2, 3, 4);
    // Sized anew for the polygon's 64 bytes and zeroed, so nothing from the marker's record can
    // pass for a written GUID.
    record.assign(64, 0);
    ASSERT_EQ(bg->Serialize(nullptr, record.data(), 0, 0, record.size()), 64);
    EXPECT_EQ(At<uint32_t>(record, 48), 1u);
    EXPECT_EQ(At<uint32_t>(record, 60), 4u);
    EXPECT_TRUE(dynamic_cast<CStyleTextBgrdPolygon*>(bg)->GetPendingGuid().IsNull());

    // SetBackground copies (also from its own background); null leaves none.
    COV_StyleTextBgrd* copy = props->SetBackground(props->GetBackground());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetType(), 2);
    EXPECT_EQ(props->SetBackground(nullptr), nullptr);
    EXPECT_EQ(props->GetBackground(), nullptr);
}

TEST_F(TextStyles, PolygonBoxCornersAndMarkerAutoSize)
{
    CStyleText style(nullptr);
    auto* bg = dynamic_cast<CStyleTextBgrdPolygon*>(
        dynamic_cast<CStyleTextBgrd*>(style.Properties()->CreateBackground(2)));
    ASSERT_NE(bg, nullptr);
    struct CornerCase {
        double scale;
        ov::POINT expect[4];
    };
    // With the default margins of 5, the 30 by 12 box at (10, 20) reaches from 10 - 5 = 5 to 10 +
    // 30 + 5 = 45 across and from 15 to 37 down. Scale 2 doubles the margins only: 0 to 50 and 10
    // to 42. The corners run from top left by way of top right.
    for (const CornerCase& c : {CornerCase{1.0, {{5, 15}, {45, 15}, {45, 37}, {5, 37}}},
                                CornerCase{2.0, {{0, 10}, {50, 10}, {50, 42}, {0, 42}}}}) {
        ov::POINT got[4];
        bg->Corners(10, 20, 30, 12, c.scale, got);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(got[i].x, c.expect[i].x) << c.scale << " " << i;
            EXPECT_EQ(got[i].y, c.expect[i].y) << c.scale << " " << i;
        }
    }
    // Corners truncate toward zero, on both sides of it.
    bg->SetMarginLeft(0.7);
    bg->SetMarginTop(0.7);
    ov::POINT got[4];
    // The left edge is 0.5 - 0.7 = -0.2, which truncates to 0 where rounding down would give -1.
    // The right margin is still 5, so 6.7 becomes 6.
    bg->Corners(0.5, 0.5, 1.2, 1.2, 1.0, got);
    EXPECT_EQ(got[0].x, 0);   // -0.2
    EXPECT_EQ(got[0].y, 0);
    EXPECT_EQ(got[2].x, 6);   // 0.5 + 1.2 + 5

    struct AutoCase {
        double height;
        int dpi;
        double points;
    };
    // The height loses its fraction first, then height × 72 / dpi is rounded: 16.9 counts as 16
    // and gives 12, where 12.675 would have rounded to 13. A height of 13 gives 9.75 and so 10. At
    // 72 dpi pixels and points are equal.
    for (const AutoCase& c : {AutoCase{16, 96, 12}, AutoCase{16.9, 96, 12}, AutoCase{13, 96, 10}, AutoCase{32, 72, 32}})
        EXPECT_EQ(CStyleTextBgrdMarker::AutoSize(c.height, c.dpi), c.points) << c.height;
}

// A copy carries every value of the record and the held style: it writes the source's bytes.
TEST_F(TextStyles, CopiedBackgroundsWriteTheirSourcesRecord)
{
    CStyleSet set;
    CStyleMarker* marker = dynamic_cast<CStyleMarker*>(set.CreateStyle(OV_STYLE_MARKER));
    CStylePolygon* polygon = dynamic_cast<CStylePolygon*>(set.CreateStyle(OV_STYLE_POLYGON));
    // Writes the background alone, without its text style. The check inside is an EXPECT because
    // an ASSERT cannot be used in a function that returns a value.
    const auto recordOf = [](COV_StyleTextBgrd* bg) {
        std::vector<uint8_t> bytes(static_cast<size_t>(bg->Serialize(nullptr, nullptr, 0, 0, 0)));
        EXPECT_EQ(bg->Serialize(nullptr, bytes.data(), 0, 0, bytes.size()), static_cast<int>(bytes.size()));
        return bytes;
    };
    for (int kind : {1, 2}) {
        SCOPED_TRACE(kind);
        CStyleText* style = NewText(set);
        COV_StyleTextProperties* props = style->GetProperties();
        COV_StyleTextBgrd* bg = props->CreateBackground(kind);
        ASSERT_NE(bg, nullptr);
        if (kind == 1) {
            COV_StyleTextBgrdMarker* m = bg->GetBgrdMarker();
            m->SetColor(0x123456);
            // The numeric values differ from the defaults and from each other, so a field that is
            // forgotten or swapped in copying changes the record.
            m->SetSize(17.5);
            m->SetAngle(-30.0);
            m->SetAutoSize(1);
            m->SetMarkerStyle(marker);
        } else {
            COV_StyleTextBgrdPolygon* p = bg->GetBgrdPolygon();
            p->SetColor(0x654321);
            p->SetWidth(3.25);
            p->SetMarginLeft(1.5);
            p->SetMarginTop(2.5);
            p->SetMarginRight(3.5);
            p->SetMarginBottom(4.5);
            p->SetPolygonStyle(polygon);
        }
        // Taken first, because SetBackground replaces the background it copies. Afterwards bg
        // serves only for comparing addresses.
        const std::vector<uint8_t> source = recordOf(bg);
        COV_StyleTextBgrd* copy = props->SetBackground(bg);
        ASSERT_NE(copy, nullptr);
        ASSERT_NE(copy, bg);
        EXPECT_EQ(recordOf(copy), source);
        if (kind == 1) {
            COV_StyleMarker* held = copy->GetBgrdMarker()->GetMarkerStyle();
            EXPECT_EQ(held, static_cast<COV_StyleMarker*>(marker));
            // EXPECT_EQ does not stop the test, so held may still be null at this point.
            if (held)
                held->Release();
        } else {
            COV_StylePolygon* held = copy->GetBgrdPolygon()->GetPolygonStyle();
            EXPECT_EQ(held, static_cast<COV_StylePolygon*>(polygon));
            if (held)
                held->Release();
        }
    }
}

TEST_F(TextStyles, BackgroundStylesAreImportedAndBound)
{
    TextStyleApp app;
    CKOR kor(&app, &app.frame);
    CStyleSet other;
    CStyleMarker* foreign = dynamic_cast<CStyleMarker*>(other.CreateStyle(OV_STYLE_MARKER));
    foreign->AddSimple(0xFF, 8.0, 0, 0, 1, 0, 0);

    CStyleSet set;
    CStyleText* text = NewText(set);
    COV_StyleTextBgrdMarker* bg = text->GetProperties()->CreateBackground(1)->GetBgrdMarker();
    // The marker belongs to another set, so the text's own set takes in a copy and the background
    // holds that copy: the count rises to 1 and the held pointer is not the foreign one.
    bg->SetMarkerStyle(foreign);
    EXPECT_EQ(set.GetMarkerCount(), 1);
    COV_StyleMarker* held = bg->GetMarkerStyle();
    ASSERT_NE(held, nullptr);
    EXPECT_NE(held, static_cast<COV_StyleMarker*>(foreign));
    EXPECT_EQ(held->GetStyleSet(), static_cast<COV_StyleSet*>(&set));
    held->Release();
    // Given again, the same foreign marker is found as the copy already imported, so the set gains
    // no duplicate.
    bg->SetMarkerStyle(foreign);
    EXPECT_EQ(set.GetMarkerCount(), 1);

    // Unknown GUIDs bind to the manager's default style of the kind, imported into the set.
    for (int type : {1, 2}) {
        SCOPED_TRACE(type);
        CStyleSet fresh;
        CStyleText* style = NewText(fresh);
        style->GetProperties()->SetBackgroundEnabled(1);
        COV_StyleTextBgrd* b = style->GetProperties()->CreateBackground(type);
        if (type == 1)
            b->GetBgrdMarker()->SetMarkerGuid(7, 7, 7, 7);
        else
            b->GetBgrdPolygon()->SetPolygonGuid(7, 7, 7, 7);
        // No style in the fresh set has the GUID 7, 7, 7, 7, so the default has to come from the
        // manager reached through kor.
        style->BindItemStyles(&kor);
        // The two getters return different types, and the conditional needs one common type, hence
        // the casts to the base.
        COV_StyleObject* bound = type == 1 ? static_cast<COV_StyleObject*>(b->GetBgrdMarker()->GetMarkerStyle())
                                           : static_cast<COV_StyleObject*>(b->GetBgrdPolygon()->GetPolygonStyle());
        ASSERT_NE(bound, nullptr);
        EXPECT_EQ(bound->GetStyleSet(), static_cast<COV_StyleSet*>(&fresh));
        EXPECT_STREQ(bound->GetName(), type == 1 ? "Маркер" : "Полигон");
        bound->Release();
        EXPECT_EQ(type == 1 ? fresh.GetMarkerCount() : fresh.GetPolygonCount(), 1);
    }

    // A copy into another set carries the background with its style imported there; a disabled
    // background is not copied.
    text->GetProperties()->SetBackgroundEnabled(1);
    text->GetProperties()->SetShadow(0x10, 1, 2);
    CStyleSet third;
    // AddStyle makes a copy and leaves text in its own set, which is why it can be added to
    // another set again below.
    COV_StyleObject* copy = third.AddStyle(text);
    ASSERT_NE(copy, nullptr);
    COV_StyleTextProperties* cp = copy->GetStyleText()->GetProperties();
    EXPECT_EQ(cp->GetShadowOffsetY(), 2.0);
    ASSERT_NE(cp->GetBackground(), nullptr);
    COV_StyleMarker* copied = cp->GetBackground()->GetBgrdMarker()->GetMarkerStyle();
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->GetStyleSet(), static_cast<COV_StyleSet*>(&third));
    copied->Release();
    text->GetProperties()->SetBackgroundEnabled(0);
    CStyleSet fourth;
    COV_StyleObject* plain = fourth.AddStyle(text);
    EXPECT_EQ(plain->GetStyleText()->GetProperties()->GetBackground(), nullptr);
    // The marker is imported only along with a background that is copied, so here the set stays
    // without one.
    EXPECT_EQ(fourth.GetMarkerCount(), 0);
}

// A text style not yet in a set keeps the marker or polygon style its background is given; the
// set that takes the style in registers it. One that has left its set keeps what it holds.
TEST_F(TextStyles, BackgroundStylesOfAStyleOutsideASet)
{
    for (int type : {1, 2}) {
        SCOPED_TRACE(type);
        const int kind = type == 1 ? OV_STYLE_MARKER : OV_STYLE_POLYGON;
        // Sets the background's style and answers what it holds, with a reference.
        auto give = [type](COV_StyleTextBgrd* bg, COV_StyleObject* style) -> COV_StyleObject* {
            if (type == 1) {
                // A null style is passed on as null, which is how a test takes the held style
                // away.
                bg->GetBgrdMarker()->SetMarkerStyle(style ? style->GetStyleMarker() : nullptr);
                return bg->GetBgrdMarker()->GetMarkerStyle();
            }
            bg->GetBgrdPolygon()->SetPolygonStyle(style ? style->GetStylePolygon() : nullptr);
            return bg->GetBgrdPolygon()->GetPolygonStyle();
        };
        auto held = [type](COV_StyleTextBgrd* bg) -> COV_StyleObject* {
            return type == 1 ? static_cast<COV_StyleObject*>(bg->GetBgrdMarker()->GetMarkerStyle())
                             : static_cast<COV_StyleObject*>(bg->GetBgrdPolygon()->GetPolygonStyle());
        };

        CStyleSet other;
        COV_StyleObject* given = other.CreateStyle(kind);
        // Made outside any set, so the test owns this reference and gives it back with Release
        // once the copy has been checked.
        auto* text = new CStyleText(nullptr);
        text->GetProperties()->SetBackgroundEnabled(1);
        COV_StyleTextBgrd* bg = text->GetProperties()->CreateBackground(type);
        COV_StyleObject* kept = give(bg, given);
        // With no set to import into, the background holds the very object it was given, although
        // that object belongs to another set.
        EXPECT_EQ(kept, given);
        if (kept)
            kept->Release();

        CStyleSet taker;
        COV_StyleObject* copy = taker.AddStyle(text);
        ASSERT_NE(copy, nullptr);
        COV_StyleObject* registered = held(copy->GetStyleText()->GetProperties()->GetBackground());
        ASSERT_NE(registered, nullptr);
        // The copy's background must not go on pointing into the other set: its style has been
        // imported into the set that took the text in.
        EXPECT_EQ(registered->GetStyleSet(), static_cast<COV_StyleSet*>(&taker));
        EXPECT_EQ(type == 1 ? taker.GetMarkerCount() : taker.GetPolygonCount(), 1);
        registered->Release();
        // Taking the style away works without a set too.
        EXPECT_EQ(give(bg, nullptr), nullptr);
        text->Release();

        // Detached from its set, a style registers nothing and keeps what it holds.
        auto* doomed = new CStyleSet;
        CStyleText* leaving = NewText(*doomed);
        COV_StyleObject* own = doomed->CreateStyle(kind);
        leaving->GetProperties()->SetBackgroundEnabled(1);
        COV_StyleTextBgrd* leavingBg = leaving->GetProperties()->CreateBackground(type);
        // This reference is kept until the end. It holds the style alive once its set is gone, so
        // the pointer comparison below means something.
        COV_StyleObject* before = give(leavingBg, own);
        ASSERT_NE(before, nullptr);
        // Keeps the text style alive beyond the deletion of its set, which would otherwise drop
        // the last reference.
        leaving->AddRef();
        delete doomed;
        ASSERT_EQ(leaving->GetStyleSet(), nullptr);
        // A detached style does not take the new one: the call leaves the background as it was,
        // and the getter inside answers the earlier style.
        COV_StyleObject* after = give(leavingBg, given);
        EXPECT_EQ(after, before);
        // The other set still has only the style created in it at the start.
        EXPECT_EQ(type == 1 ? other.GetMarkerCount() : other.GetPolygonCount(), 1);
        if (after)
            after->Release();
        before->Release();
        leaving->Release();
    }
}

TEST_F(TextStyles, SetTeardownWithBackgroundsOfTheSameSet)
{
    // Every style of the set dies in one pass; the backgrounds must not release styles already
    // gone (the sanitizers watch).
    auto set = std::make_unique<CStyleSet>();
    // Each text is created before the marker or polygon it uses, and both kinds occur, marker for
    // 0 and 2 and polygon for 1. Whichever end the set starts from, one partner goes while the
    // other still exists or is already gone.
    for (int i = 0; i < 3; ++i) {
        CStyleText* text = NewText(*set);
        COV_StyleTextProperties* props = text->GetProperties();
        props->SetBackgroundEnabled(1);
        if (i % 2 == 0) {
            auto* marker = dynamic_cast<CStyleMarker*>(set->CreateStyle(OV_STYLE_MARKER));
            props->CreateBackground(1)->GetBgrdMarker()->SetMarkerStyle(marker);
        } else {
            auto* polygon = dynamic_cast<CStylePolygon*>(set->CreateStyle(OV_STYLE_POLYGON));
            props->CreateBackground(2)->GetBgrdPolygon()->SetPolygonStyle(polygon);
        }
    }
    set.reset();
}

// --- Measuring and drawing guards ------------------------------------------------------------------

TEST_F(TextStyles, TooSmallOrMissingTextDrawsAndMeasuresNothing)
{
    Surface surface(64, 32);
    CStyleText style(nullptr);
    style.SetAll(0, 10, "DejaVu Sans", 0, 0, 0, 0, 0, 0);

    // Empty text: the 2-by-2 box about the anchor.
    ov::RECT r{};
    // The result is the rectangle passed in, reaching one pixel to each side of the anchor: 20 ± 1
    // and 10 ± 1.
    EXPECT_EQ(style.GetTextBounds(&r, surface.dc, 20, 10, "", 0, 10.0, 0.0), &r);
    EXPECT_EQ(r.left, 19);
    EXPECT_EQ(r.top, 9);
    EXPECT_EQ(r.right, 21);
    EXPECT_EQ(r.bottom, 11);
    // A size of 0.5 is less than one pixel at 96 dpi, so the text is not measured and the box
    // stays 2 wide.
    style.GetTextBounds(&r, surface.dc, 20, 10, "Ab", 2, 0.5, 0.0);
    EXPECT_EQ(r.right - r.left, 2);
    EXPECT_EQ(style.GetTextBounds(nullptr, surface.dc, 0, 0, "Ab", 2, 10, 0), nullptr);
    EXPECT_EQ(style.GetTextOutline(surface.dc, 0, 0, nullptr, 2, 10, 0, 0), nullptr);
    EXPECT_EQ(style.GetTextOutline(surface.dc, 0, 0, "Ab", 0, 10, 0, 0), nullptr);

    // Size 0.5 at 96 dpi is 0.67 pixels: nothing.
    style.DrawTextScaled(surface.dc, 20, 10, "Ab", 2, 0, 0.5, 0.0);
    EXPECT_EQ(surface.InkCount(), 0);
    // 2 reports missing text or a missing surface. A length of 0 is no error and gives 0, like a
    // successful drawing.
    EXPECT_EQ(style.DrawText(surface.dc, 20, 10, nullptr, 2), 2);
    EXPECT_EQ(style.DrawText(nullptr, 20, 10, "Ab", 2), 2);
    EXPECT_EQ(style.DrawText(surface.dc, 20, 10, "Ab", 0), 0);
    EXPECT_EQ(surface.InkCount(), 0);

    // A style of width 0 takes scale 1 and has no font to draw or measure with.
    style.SetWidth(0);
    EXPECT_EQ(style.DrawText(surface.dc, 20, 10, "Ab", 2), 0);
    EXPECT_EQ(surface.InkCount(), 0);
    EXPECT_EQ(style.GetTextOutline(surface.dc, 0, 0, "Ab", 2, 0.0, 0, 0), nullptr);
    // NaN makes every ordered comparison false, so a check written only as "too small" would let
    // it through.
    EXPECT_EQ(style.GetTextOutline(surface.dc, 0, 0, "Ab", 2, std::nan(""), 0, 0), nullptr);
    // ...but draws at a size it is given.
    style.DrawTextScaled(surface.dc, 20, 10, "Ab", 2, 0, 10.0, 0.0);
    EXPECT_GT(surface.InkCount(), 0);

    // DrawTextEx without a font or brush draws nothing.
    surface.Clear();
    style.DrawTextEx(OV_TEXT_DRAW{surface.dc, 20, 10, "Ab", 2, nullptr, nullptr, 0.0, 1.0});
    EXPECT_EQ(surface.InkCount(), 0);
}

TEST_F(TextStyles, PreviewShowsTheSampleOnWhite)
{
    CStyleText style(nullptr);
    style.SetAll(0x000000, 10, "DejaVu Sans", 0, 0, 0, 0, 1, 1);
    // The caller owns the returned image, and the unique_ptr deletes it.
    std::unique_ptr<QImage> preview(style.CreatePreview(nullptr));
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->size(), QSize(200, 32));
    // The mask removes the alpha byte, so only the colour is compared.
    EXPECT_EQ(preview->pixel(0, 0) & 0xFFFFFF, 0xFFFFFFu);
    // The left edge starts at the full width and the right one at 0, so the first inked pixel sets
    // both.
    int ink = 0, left = 200, right = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 200; ++x)
            if (qGray(preview->pixel(x, y)) < 128) {
                ++ink;
                left = std::min(left, x);
                right = std::max(right, x);
            }
    EXPECT_GT(ink, 50);
    // Centred on x = 100.
    EXPECT_NEAR((left + right) / 2.0, 100.0, 3.0);
}

}  // namespace
