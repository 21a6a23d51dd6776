// Live vector objects: their records byte for byte, reading records back (and refusing damaged
// ones), style binding after a read, the geometry edits with their limits, measures and hit
// tests in ground units, the kind casts and the style parameter records.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "TestStyleKinds.h"
#include "FakeApp.h"
#include "context/Kor.h"
#include "core/PolygonD.h"
#include "core/RegionCmx.h"
#include "styles/StyleSet.h"
#include "vector/VectorItem.h"
#include "vector/VectorObjectOps.h"
#include "VectorObjectPtr.h"

namespace {

using ObjectPtr = VectorObjectPtr;

ObjectPtr MakeObject(int kind)
{
    // Ownership passes to the caller. A refused kind gives an empty pointer, and unique_ptr runs
    // its deleter only on a pointer that is not null.
    return ObjectPtr(CreateVectorItem(kind));
}

// Serializes in two passes: with a null buffer the call only returns the size, then mode 0 writes
// into a buffer of exactly that size. Mode 1, used by the reading tests, goes the other way.
std::vector<uint8_t> WriteRecord(Ckor_VectorObject* o)
{
    std::vector<uint8_t> bytes(size_t(o->Serialize(nullptr, 0, 0)));
    EXPECT_EQ(o->Serialize(bytes.data(), 0, bytes.size()), int64_t(bytes.size()));
    return bytes;
}

// Reads a field by byte offset. Nothing checks the range, so offset plus the size of T must lie
// inside the record; tests assert the record size first where it could differ.
template <class T>
T At(const std::vector<uint8_t>& b, size_t offset)
{
    T v;
    // Copying the bytes works at any offset; a cast pointer would need the field to be aligned for
    // T.
    std::memcpy(&v, b.data() + offset, sizeof v);
    return v;
}

COV_PolygonD Ring(std::initializer_list<tagOV_POINT3DD> points, int external)
{
    COV_PolygonD ring;
    std::vector<tagOV_POINT3DD> v(points);
    ring.AddPoints(v.data(), uint32_t(v.size()));
    // The flag alone gives the ring its role: 1 for an outer boundary, 0 for a hole.
    ring.SetExternal(uint32_t(external));
    return ring;
}

// The square 0..10 with the hole 4..6, the hole wound as given.
ObjectPtr SquareWithHole(bool holeReversed)
{
    ObjectPtr o = MakeObject(OV_VECTOR_POLYGON);
    COV_RegionCmx region;
    COV_PolygonD outer = Ring({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}, 1);
    // The outer ring runs counter-clockwise with y up. The reversed hole runs against it and the
    // other hole runs the same way, so the two shapes differ only in the winding of the hole.
    COV_PolygonD hole = holeReversed ? Ring({{4, 4, 0}, {4, 6, 0}, {6, 6, 0}, {6, 4, 0}}, 0)
                                     : Ring({{4, 4, 0}, {6, 4, 0}, {6, 6, 0}, {4, 6, 0}}, 0);
    region.AddPolygon(&outer, 0);
    region.AddPolygon(&hole, 0);
    // Add keeps the external flags AddPolygon gives; set them as the shapes say.
    for (int i = 0; i < 2; ++i)
        o->GetObjPolygon()->AddPolygon(region.GetPolygon(i));
    // Ring 0 is the outer square and ring 1 the hole, in the order they were added. The flags are
    // set on the object's own region, after the last add, so that no later add can change them.
    o->GetObjPolygon()->GetRegion()->GetPolygon(0)->SetExternal(1);
    o->GetObjPolygon()->GetRegion()->GetPolygon(1)->SetExternal(0);
    return o;
}

// The application with the program's style manager.
struct StyledApp : FakeApp {
    // The manager is a member, so it lives as long as the application. Its line member is the
    // default style that the binding test watches.
    FakeStyleManager manager{"/tmp/"};
    COV_ManagerVectorStyle* GetStyleManager() override { return &manager; }
};

}  // namespace

TEST(VectorObjects, RecordSizesAndFields)
{
    // The designed examples: 216, 172, 176, 216 (an empty region) and 388 bytes.
    ObjectPtr points = MakeObject(OV_VECTOR_POINT);
    // Three points of 24 bytes each start at offset 144, which gives 144 + 72 = 216 bytes.
    tagOV_POINT3DD p3[3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    points->GetObjPoint()->SetPoints(3, p3);
    ObjectPtr text = MakeObject(OV_VECTOR_TEXT);
    // The characters start at offset 168 and a zero follows them: 168 + 3 + 1 = 172 bytes.
    text->GetObjText()->SetText("abc", 3);
    ObjectPtr ellipse = MakeObject(OV_VECTOR_ELLIPSE);
    ObjectPtr line = MakeObject(OV_VECTOR_LINE);
    ObjectPtr polygon = MakeObject(OV_VECTOR_POLYGON);
    // The region starts at 128. Its one ring starts 96 bytes into it and takes 68 bytes before its
    // vertices, so 128 + 96 + 68 + 4 * 24 = 388. The line has no vertices and stops at 128 + 88 =
    // 216.
    tagOV_POINT3DD sq[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    polygon->GetObjPolygon()->AddPoints(0, 4, sq);

    // geometryField is where the record stores the offset of its variable part, and geometryOffset
    // is the value expected there. A zero field skips that check, as for the ellipse.
    struct Case {
        Ckor_VectorObject* object;
        size_t size;
        size_t geometryField;
        uint32_t geometryOffset;
    } cases[] = {{points.get(), 216, 136, 144},
                 {text.get(), 172, 132, 168},
                 {ellipse.get(), 176, 0, 0},
                 {line.get(), 216, 124, 128},
                 {polygon.get(), 388, 124, 128}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.object->GetType());
        // A null rectangle with 1 recomputes the stored bound without handing it out. The bound
        // comes before UpdateScale because an object's size can follow from it, as it does for
        // texts.
        c.object->GetBoundRect(nullptr, 1);
        c.object->UpdateScale();
        EXPECT_EQ(c.object->GetRecordSize(), int(c.size));
        const std::vector<uint8_t> b = WriteRecord(c.object);
        // This must stop the test on a mismatch, since the reads below use fixed offsets without a
        // range check.
        ASSERT_EQ(b.size(), c.size);
        EXPECT_EQ(At<uint32_t>(b, 0), 0u);          // type word
        EXPECT_EQ(At<int32_t>(b, 4), 130);          // class id
        EXPECT_EQ(At<int64_t>(b, 8), 0);            // id
        EXPECT_EQ(At<int32_t>(b, 16), int32_t(c.size));
        EXPECT_EQ(At<int32_t>(b, 20), c.object->GetType());
        EXPECT_EQ(At<uint32_t>(b, 80), 0u);         // style slot
        EXPECT_TRUE(At<ov::GUID>(b, 84).IsNull());
        EXPECT_EQ(At<int32_t>(b, 100), 0);          // storage: stored
        if (c.geometryField) {
            EXPECT_EQ(At<uint32_t>(b, c.geometryField), c.geometryOffset);
        }
        // The stored size is what GetSerializeSize reads back, whatever the first word holds.
        std::vector<uint8_t> odd = b;
        odd[0] = 0xEE;
        EXPECT_EQ(c.object->GetSerializeSize(odd.data(), 1, odd.size()), int64_t(c.size));
    }
    const std::vector<uint8_t> t = WriteRecord(text.get());
    // Building the string from a bare pointer relies on the zero stored after the text; that zero
    // is also the last byte of the record.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(t.data()) + 168), "abc");
    EXPECT_EQ(t.back(), 0);
    const std::vector<uint8_t> pt = WriteRecord(points.get());
    EXPECT_EQ(At<uint32_t>(pt, 132), 3u);
    // Skips one whole point (24 bytes) and the x of the next (8 bytes), so it reads the y of {4,
    // 5, 6}.
    EXPECT_EQ(At<double>(pt, 144 + 24 + 8), 5.0);
}

TEST(VectorObjects, RoundTripKeepsGeometryAndEveryField)
{
    // The reversed hole is used so that a reader which rewound or reordered the vertices would be
    // noticed below.
    ObjectPtr polygon = SquareWithHole(true);
    auto* live = static_cast<CVectorItemObject*>(polygon.get());
    live->SetColor(0x00123456);
    live->SetPixel(4);
    live->SetGround(2.5);
    live->SetGroundFlag(1);
    polygon->GetBoundRect(nullptr, 1);
    polygon->UpdateScale();
    const std::vector<uint8_t> record = WriteRecord(polygon.get());

    ObjectPtr back = MakeObject(OV_VECTOR_POLYGON);
    // Serialize takes one non-const buffer type for both directions, hence the cast. In mode 1 it
    // returns the number of bytes read, or 0 when it refuses the record.
    ASSERT_EQ(back->Serialize(const_cast<uint8_t*>(record.data()), 1, record.size()), int64_t(record.size()));
    EXPECT_EQ(back->IsLive(), 1);
    // A read never yields a style by itself; the object has none until BindStyle is called.
    EXPECT_EQ(back->GetStyle(), nullptr);
    VECTOR_DRAW_PARAMETERS v;
    back->GetDrawValues(&v);
    EXPECT_EQ(v.colour, 0x00123456u);
    EXPECT_EQ(v.pixel, 4);
    EXPECT_EQ(v.ground, 2.5);
    EXPECT_EQ(v.groundFlag, 1);
    // Written again, it gives the same bytes.
    EXPECT_EQ(WriteRecord(back.get()), record);
    COV_RegionCmx* r = back->GetObjPolygon()->GetRegion();
    ASSERT_EQ(r->GetPolygonSize(), 2);
    // Vertex 1 of the reversed hole is (4, 6). With the other winding it would be (6, 4) and y
    // would be 4.
    EXPECT_EQ(r->GetPolygon(1)->GetData()[1].y, 6.0);
    EXPECT_EQ(r->GetPolygon(1)->GetExternal(), 0);
    // A record of another kind is refused; the object stays as it was.
    ObjectPtr line = MakeObject(OV_VECTOR_LINE);
    EXPECT_EQ(line->Serialize(const_cast<uint8_t*>(record.data()), 1, record.size()), 0);
    // The region is still null, so the refusal came before any geometry was created.
    EXPECT_EQ(line->GetObjLine()->GetRegion(), nullptr);
}

TEST(VectorObjects, DamagedRecordsAreRefusedAndChangeNothing)
{
    ObjectPtr points = MakeObject(OV_VECTOR_POINT);
    tagOV_POINT3DD p2[2] = {{1, 2, 0}, {3, 4, 0}};
    points->GetObjPoint()->SetPoints(2, p2);
    ObjectPtr text = MakeObject(OV_VECTOR_TEXT);
    text->GetObjText()->SetText("hello", 5);
    ObjectPtr polygon = SquareWithHole(false);
    const std::vector<uint8_t> pointRecord = WriteRecord(points.get());
    const std::vector<uint8_t> textRecord = WriteRecord(text.get());
    const std::vector<uint8_t> polygonRecord = WriteRecord(polygon.get());

    // One row is one damage to an otherwise good record: either a 32-bit value is overwritten or
    // bytes are cut off the end. The kind is that of the object which then tries to read it.
    struct Damage {
        const char* what;
        const std::vector<uint8_t>* record;
        int kind;
        size_t offset;   // where a 32-bit value is written (SIZE_MAX: none)
        int32_t value;
        size_t cut;      // bytes taken off the end
    } damages[] = {
        {"kind 0", &pointRecord, 1, 20, 0, 0},
        {"kind 6", &pointRecord, 1, 20, 6, 0},
        {"size past the bytes", &pointRecord, 1, 16, 10000, 0},
        {"size below the header", &pointRecord, 1, 16, 50, 0},
        {"count larger than the record", &pointRecord, 1, 132, 3, 0},
        {"count wraps", &pointRecord, 1, 132, -1, 0},
        {"cut short", &pointRecord, 1, SIZE_MAX, 0, 1},
        {"text length negative", &textRecord, 5, 136, -1, 0},
        {"text length over 1024", &textRecord, 5, 136, 2000, 0},
        {"text without its zero", &textRecord, 5, 168 + 5, 0x41414141, 0},
        {"region total wrong", &polygonRecord, 3, 128, 12, 0},
        {"ring count huge", &polygonRecord, 3, 128 + 76, 0x7FFFFFFF, 0},
        {"ring offset outside", &polygonRecord, 3, 128 + 88, 100000, 0},
        {"vertex count huge", &polygonRecord, 3, 128 + 96 + 64, 0x10000000, 0},
    };
    // The point record holds two points in 144 + 48 = 192 bytes, so a count of 3 would need 216. A
    // count of -1 is the subtler case: in 32-bit arithmetic 144 + 24 * -1 gives 120, which would
    // seem to fit, so the check must not wrap.
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        std::vector<uint8_t> bad = *d.record;
        if (d.offset != SIZE_MAX) {
            // The value for the missing text zero goes in at 168 + 5 and is four bytes wide, so it
            // can reach past the end. The buffer grows for it while the size stored at offset 16
            // stays as it was.
            if (d.offset + 4 > bad.size())
                bad.resize(d.offset + 4);
            std::memcpy(bad.data() + d.offset, &d.value, 4);
        }
        // With one byte gone, the stored size is larger than the bytes at hand.
        bad.resize(bad.size() - d.cut);
        // The check on its own and the read through an object must agree in refusing the record.
        EXPECT_EQ(ov::CheckVectorRecord(bad.data(), bad.size()), 0);
        ObjectPtr target = MakeObject(d.kind);
        // Comparing whole records before and after shows that a refused read leaves no field half
        // changed.
        const std::vector<uint8_t> before = WriteRecord(target.get());
        EXPECT_EQ(target->Serialize(bad.data(), 1, bad.size()), 0);
        EXPECT_EQ(WriteRecord(target.get()), before);
    }
}

TEST(VectorObjects, BindStyleAfterReading)
{
    InstallTestStyleKinds();
    StyledApp app;
    // The context leads to the application and through it to the style manager, which is where
    // BindStyle finds a default style.
    CKOR kor(&app, nullptr);
    CStyleSet set("layer");
    COV_StyleObject* style = set.CreateStyle(OV_STYLE_LINE);
    ASSERT_NE(style, nullptr);
    ObjectPtr line = MakeObject(OV_VECTOR_LINE);
    line->SetStyle(style);
    const std::vector<uint8_t> record = WriteRecord(line.get());
    // A record names its style by GUID only. The slot at 80 stays zero although a style is set,
    // because a pointer would mean nothing to a later reader.
    EXPECT_EQ(At<ov::GUID>(record, 84), GuidOf(style));
    EXPECT_EQ(At<uint32_t>(record, 80), 0u);
    EXPECT_EQ(Kernel(style)->GetRefCount(), 2);  // the set's and the object's

    // A set that holds the GUID binds that style: one reference more, GUID zeroed.
    auto back = std::unique_ptr<CVectorItemObject>(static_cast<CVectorItemObject*>(CreateVectorItem(OV_VECTOR_LINE)));
    ASSERT_GT(back->Serialize(const_cast<uint8_t*>(record.data()), 1, record.size()), 0);
    EXPECT_EQ(back->GetStyleGuid(), GuidOf(style));
    // The context may be null here because the set holds the GUID, so no default style is needed.
    back->BindStyle(nullptr, &set);
    COV_StyleObject* bound = back->GetStyle();
    EXPECT_EQ(bound, style);
    // GetStyle adds a reference for its caller, which must release it. After that the set, the
    // first line and this object remain, which makes 3.
    bound->Release();
    EXPECT_EQ(Kernel(style)->GetRefCount(), 3);
    EXPECT_TRUE(back->GetStyleGuid().IsNull());

    // A set without the GUID binds the manager's default style, added to the set; the default
    // style counts nothing.
    CStyleSet other("other");
    auto fresh = std::unique_ptr<CVectorItemObject>(static_cast<CVectorItemObject*>(CreateVectorItem(OV_VECTOR_LINE)));
    ASSERT_GT(fresh->Serialize(const_cast<uint8_t*>(record.data()), 1, record.size()), 0);
    // Taken before the bind and compared after both the bind and GetStyle, so a reference counted
    // by either would show.
    const int defaultCount = app.manager.line.GetRefCount();
    fresh->BindStyle(&kor, &other);
    COV_StyleObject* fallback = fresh->GetStyle();
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(other.GetLineCount(), 1);
    EXPECT_EQ(app.manager.line.GetRefCount(), defaultCount);
    fallback->Release();
    // Bound already: a second bind changes nothing; no set: nothing.
    fresh->BindStyle(&kor, &set);
    fallback = fresh->GetStyle();
    EXPECT_NE(fallback, style);
    fallback->Release();
    // The objects give up their styles while the style kinds are still installed.
    back.reset();
    fresh.reset();
    line.reset();
    RemoveTestStyleKinds();
}

TEST(VectorObjects, EditingLimitsAndDefaults)
{
    // Construction defaults of the kinds; kind 7 is refused.
    EXPECT_EQ(CreateVectorItem(7), nullptr);
    EXPECT_EQ(CreateVectorItem(0), nullptr);
    // The values a new object draws with before any setter is called, one row for each valid kind,
    // 1 to 5.
    struct Defaults {
        int kind;
        uint32_t colour;
        int pixel;
        double ground;
    } defaults[] = {{1, 0xFFFFFF, 3, 0.0}, {2, 0xFFFFFF, 1, 0.0}, {3, 0, 1, 1.0}, {4, 0x0000FF, 1, 1.0}, {5, 0, 0, 0.0}};
    for (const Defaults& d : defaults) {
        ObjectPtr o = MakeObject(d.kind);
        VECTOR_DRAW_PARAMETERS v;
        o->GetDrawValues(&v);
        EXPECT_EQ(v.colour, d.colour) << d.kind;
        EXPECT_EQ(v.pixel, d.pixel) << d.kind;
        EXPECT_EQ(v.ground, d.ground) << d.kind;
        EXPECT_EQ(v.groundFlag, 0) << d.kind;
        EXPECT_EQ(o->GetType(), d.kind);
        // Exactly one kind cast answers, with the same object.
        const int casts = (o->GetObjPoint() != nullptr) + (o->GetObjLine() != nullptr) +
                          (o->GetObjPolygon() != nullptr) + (o->GetObjEllipse() != nullptr) +
                          (o->GetObjText() != nullptr);
        EXPECT_EQ(casts, 1);
    }

    // Texts: at most 1024 bytes, negative lengths change nothing, AddText fills up to 1024.
    ObjectPtr text = MakeObject(OV_VECTOR_TEXT);
    Ckor_VectorText* t = text->GetObjText();
    EXPECT_EQ(t->GetText(), nullptr);
    const std::string big(2000, 'x');
    // The excess is cut off, not refused: 2000 bytes given, 1024 kept.
    t->SetText(big.data(), 2000);
    EXPECT_EQ(t->GetLength(), 1024);
    t->SetText("abc", -1);
    EXPECT_EQ(t->GetLength(), 1024);
    // SetText replaces the full text with 1000 bytes, so AddText has room for just 24 of its 100.
    // The last kept byte is a z at index 1023 and the closing zero sits at 1024, outside the
    // length.
    t->SetText(std::string(1000, 'y'));
    t->AddText(std::string(100, 'z'));
    EXPECT_EQ(t->GetLength(), 1024);
    EXPECT_EQ(t->GetText()[1023], 'z');
    EXPECT_EQ(t->GetText()[1024], 0);
    t->AddText("q", -5);
    EXPECT_EQ(t->GetLength(), 1024);

    // Point sets keep exactly the new points; negative counts change nothing.
    ObjectPtr points = MakeObject(OV_VECTOR_POINT);
    Ckor_VectorPoint* p = points->GetObjPoint();
    tagOV_POINT3DD five[5] = {{1, 1, 0}, {2, 2, 0}, {3, 3, 0}, {4, 4, 0}, {5, 5, 0}};
    p->SetPoints(5, five);
    // Passes the points (4, 4) and (5, 5). The count drops from 5 to 2, so nothing of the longer
    // array remains visible.
    p->SetPoints(2, five + 3);
    EXPECT_EQ(p->GetNumPoints(), 2u);
    EXPECT_EQ(p->GetData()[1].x, 5.0);
    p->SetPoints(-1, five);
    p->AddPoints(-3, five);
    EXPECT_EQ(p->GetNumPoints(), 2u);
    p->AddPoints(1, five);
    EXPECT_EQ(p->GetNumPoints(), 3u);

    // Polylines: negative sections and counts change nothing, out-of-range sections read 0.
    ObjectPtr line = MakeObject(OV_VECTOR_LINE);
    Ckor_VectorLine* l = line->GetObjLine();
    // The negative section is turned down before a region is made, which is why the region is
    // still null.
    l->SetPoints(-1, 3, five);
    EXPECT_EQ(l->GetRegion(), nullptr);
    // Writing to section 1 of a line without a region creates the region and the sections up to
    // that index, so the count becomes 2.
    l->SetPoints(1, 3, five);
    EXPECT_EQ(l->GetNumSection(), 2u);
    EXPECT_EQ(l->GetNumPoints(1), 3u);
    l->SetPoints(1, -4, five);
    l->AddPoints(1, -1, five);
    l->InsertPoints(1, -2, five, 0);
    EXPECT_EQ(l->GetNumPoints(1), 3u);
    EXPECT_EQ(l->GetNumPoints(7), 0u);
    EXPECT_EQ(l->GetData(-1), nullptr);
    l->SetNumSection(-2);
    EXPECT_EQ(l->GetNumSection(), 2u);

    // CopyTo: only to an object of the same kind. (A polyline with a region takes its bound
    // from the region; this one has none.)
    ObjectPtr source = MakeObject(OV_VECTOR_LINE);
    source->SetBoundRect(COV_Rect3DD(1, 9, 5, 2));
    ObjectPtr polygon = MakeObject(OV_VECTOR_POLYGON);
    source->CopyTo(polygon.get());
    COV_Rect3DD b;
    // With 0 the stored bound is returned as it is. Recomputing here would hide whether CopyTo had
    // written it.
    polygon->GetBoundRect(&b, 0);
    EXPECT_EQ(b.right, 0.0);
    ObjectPtr other = MakeObject(OV_VECTOR_LINE);
    source->CopyTo(other.get());
    other->GetBoundRect(&b, 0);
    EXPECT_EQ(b.right, 5.0);
    EXPECT_EQ(other->GetObjLine()->GetRegion(), nullptr);  // geometry stays its own

    // DeleteObject of a null pointer does nothing.
    Ckor_VectorObject::DeleteObject(nullptr);
}

TEST(VectorObjects, MeasuresFollowRingRolesNotWinding)
{
    for (const bool reversed : {false, true}) {
        ObjectPtr o = SquareWithHole(reversed);
        // Starting at -1 makes an output that was never written visible.
        double length = -1, area = -1;
        o->GetMeasures(&length, &area);
        // The hole takes from the area but adds to the length: 100 - 4 = 96 and 40 + 8 = 48. If
        // winding decided the sign, one of the two shapes would give 104.
        EXPECT_DOUBLE_EQ(area, 96.0) << reversed;
        EXPECT_DOUBLE_EQ(length, 48.0) << reversed;
    }
    ObjectPtr line = MakeObject(OV_VECTOR_LINE);
    tagOV_POINT3DD l1[3] = {{0, 0, 0}, {3, 4, 0}, {3, 10, 0}};
    line->GetObjLine()->SetNumSection(2);
    line->GetObjLine()->SetPoints(0, 3, l1);
    line->GetObjLine()->SetPoints(1, 2, l1);
    double length = 0, area = 1;
    line->GetMeasures(&length, &area);
    // The sections add up as open lines: 5 + 6 for the first and 5 for the second. No closing
    // segment is counted.
    EXPECT_DOUBLE_EQ(length, 16.0);
    EXPECT_EQ(area, 0.0);
    // Point sets and texts measure nothing; a polygon without a region neither.
    for (int kind : {1, 3, 5}) {
        ObjectPtr o = MakeObject(kind);
        o->GetMeasures(&length, &area);
        EXPECT_EQ(length, 0.0);
        EXPECT_EQ(area, 0.0);
    }
}

TEST(VectorObjects, GroundHitTests)
{
    ObjectPtr points = MakeObject(OV_VECTOR_POINT);
    tagOV_POINT3DD pts[3] = {{0, 0, 0}, {10, 10, 0}, {10, 10.5, 0}};
    points->GetObjPoint()->SetPoints(3, pts);
    ObjectPtr line = MakeObject(OV_VECTOR_LINE);
    tagOV_POINT3DD seg[2] = {{0, 0, 0}, {10, 0, 0}};
    line->GetObjLine()->SetPoints(0, 2, seg);
    ObjectPtr polygon = SquareWithHole(false);
    ObjectPtr ellipse = MakeObject(OV_VECTOR_ELLIPSE);
    // An ellipse with centre (5, 2) and half axes 5 and 2. The point (0.2, 3.9) is inside this
    // rectangle but gives 0.92 + 0.90 = 1.82, above 1, so it is outside the curve.
    tagOV_RECT3DD er{0, 4, 10, 0, 0, 0};
    ellipse->GetObjEllipse()->SetRect(&er);
    ObjectPtr degenerate = MakeObject(OV_VECTOR_ELLIPSE);
    // A rectangle without extent has no inside, so only the tolerance can give a hit. It is a true
    // distance: (5.5, 5.5) is 0.71 away and hits with 1, while (5.9, 5.9) is 1.27 away and misses
    // although each axis differs by only 0.9.
    tagOV_RECT3DD dr{5, 5, 5, 5, 0, 0};
    degenerate->GetObjEllipse()->SetRect(&dr);
    ObjectPtr text = MakeObject(OV_VECTOR_TEXT);
    // Texts are tested on each axis separately, limits included: (3.5, 2.5) hits with 0.5 although
    // it is 0.71 away, and (3.6, 3) misses because x differs by 0.6.
    text->GetObjText()->SetTextPoint(tagOV_POINT3DD{3, 3, 0});

    struct Case {
        Ckor_VectorObject* object;
        double x, y, t;
        int belongs;
    } cases[] = {
        {points.get(), 10.2, 9.9, 0.25, 1}, {points.get(), 5, 5, 1, 0},
        {line.get(), 5, 0.4, 0.5, 1},       {line.get(), 5, 0.6, 0.5, 0},
        {line.get(), 10.4, 0, 0.5, 1},      {line.get(), 10.6, 0, 0.5, 0},
        {polygon.get(), 2, 2, 0, 1},        {polygon.get(), 5, 5, 0, 0},   // in the hole
        {polygon.get(), 11, 5, 100, 0},     // the tolerance is not used
        {ellipse.get(), 5, 2, 0, 1},        {ellipse.get(), 0.2, 3.9, 0, 0},
        {degenerate.get(), 5, 5, 0, 0},     {degenerate.get(), 5.5, 5.5, 1, 1},
        {degenerate.get(), 5.9, 5.9, 1, 0}, {text.get(), 3.5, 2.5, 0.5, 1},
        {text.get(), 3.6, 3, 0.5, 0},
    };
    for (const Case& c : cases) {
        COV_Point3DD q(c.x, c.y, 0);
        EXPECT_EQ(c.object->IsPointBelong(&q, c.t), c.belongs)
            << c.object->GetType() << " at " << c.x << "," << c.y;
    }

    // Point sets scan from max(node, 0); past the end nothing is found.
    COV_Point3DD q(10, 10.2, 0);
    COV_Point3DD hit;
    int section = 77, node = -5;
    EXPECT_EQ(points->HitTestPoint(&q, 0.5, &section, &node, &hit), 1);
    EXPECT_EQ(node, 1);
    // Point sets have no sections and leave the caller's value alone.
    EXPECT_EQ(section, 77);
    EXPECT_EQ(hit.y, 10.0);
    node = 2;
    EXPECT_EQ(points->HitTestPoint(&q, 0.5, &section, &node, &hit), 1);
    EXPECT_EQ(node, 2);
    node = 3;
    EXPECT_EQ(points->HitTestPoint(&q, 0.5, &section, &node, &hit), 0);
    // Ellipses answer section and node 0 and a zero hit point.
    section = node = 9;
    COV_Point3DD inside(5, 2, 0);
    EXPECT_EQ(ellipse->HitTestPoint(&inside, 0, &section, &node, &hit), 1);
    EXPECT_EQ(section, 0);
    EXPECT_EQ(node, 0);
    EXPECT_EQ(hit.x, 0.0);
    // A polyline without a region answers 0 to all three.
    ObjectPtr empty = MakeObject(OV_VECTOR_LINE);
    // A tolerance of 100 would reach any nearby geometry, so the 0 comes from the absent region.
    EXPECT_EQ(empty->IsPointBelong(&q, 100), 0);
    EXPECT_EQ(empty->HitTestPoint(&q, 100, &section, &node, &hit), 0);
    EXPECT_EQ(empty->HitTestLine(&q, 100, &section, &node, &hit), 0);
}

TEST(VectorObjects, BoundsAndScale)
{
    ObjectPtr points = MakeObject(OV_VECTOR_POINT);
    COV_Rect3DD b(1, 2, 3, 4);
    points->GetBoundRect(&b, 1);  // no array: nothing computed, nothing copied
    EXPECT_EQ(b.left, 1.0);
    tagOV_POINT3DD pts[2] = {{4, -1, 7}, {-2, 5, 9}};
    points->GetObjPoint()->SetPoints(2, pts);
    points->GetBoundRect(&b, 1);
    EXPECT_EQ(b.left, -2.0);
    EXPECT_EQ(b.right, 4.0);
    EXPECT_EQ(b.top, 5.0);
    EXPECT_EQ(b.bottom, -1.0);
    // Both heights come from the first point; the 9 of the second does not widen the range.
    EXPECT_EQ(b.zTop, 7.0);
    EXPECT_EQ(b.zBottom, 7.0);
    points->UpdateScale();
    ov::VectorCommon common;
    points->GetCommon(&common);
    // Point sets keep a size of 0 even though their bound is 6 by 6.
    EXPECT_EQ(common.objectSize, 0.0);

    ObjectPtr text = MakeObject(OV_VECTOR_TEXT);
    // The ground size is the side of a square around the text point: half of 4 on each side gives
    // left 10 - 2 = 8 and top 20 + 2 = 22. The size checked below is the diagonal of that square.
    static_cast<CVectorItemObject*>(text.get())->SetGround(4);
    text->GetObjText()->SetTextPoint(tagOV_POINT3DD{10, 20, 0});
    text->GetBoundRect(&b, 1);
    EXPECT_EQ(b.left, 8.0);
    EXPECT_EQ(b.top, 22.0);
    text->UpdateScale();
    text->GetCommon(&common);
    EXPECT_DOUBLE_EQ(common.objectSize, std::sqrt(32.0));

    ObjectPtr ellipse = MakeObject(OV_VECTOR_ELLIPSE);
    // Both corners and both heights are given swapped; the computed bound puts the smaller x on
    // the left and the larger y and z on top.
    tagOV_RECT3DD er{10, 0, 0, 4, 1, 2};
    ellipse->GetObjEllipse()->SetRect(&er);
    ellipse->GetBoundRect(&b, 1);
    EXPECT_EQ(b.left, 0.0);
    EXPECT_EQ(b.top, 4.0);
    EXPECT_EQ(b.zTop, 2.0);
    EXPECT_EQ(b.zBottom, 1.0);
}

TEST(VectorObjects, StyleRecords)
{
    InstallTestStyleKinds();
    {
        CStyleSet set("records");
        COV_StyleObject* style = set.CreateStyle(OV_STYLE_LINE);
        ObjectPtr line = MakeObject(OV_VECTOR_LINE);
        VECTOR_LINE_STYLE in{0x00112233, 3, 2.5, 5, style->GetStyleLine()};
        line->GetObjLine()->SetStyle(&in);
        VECTOR_LINE_STYLE out{};
        line->GetObjLine()->GetStyle(&out);
        EXPECT_EQ(out.colour, 0x00112233u);
        EXPECT_EQ(out.width, 3);
        EXPECT_EQ(out.groundWidth, 2.5);
        EXPECT_EQ(out.groundFlag, 1);  // stored as 1
        ASSERT_EQ(out.style, style->GetStyleLine());
        EXPECT_EQ(Kernel(style)->GetRefCount(), 3);  // set, object, caller
        out.style->Release();
        // This form changes colour and width only. The ground width and the style from the earlier
        // record stay, so the style handed out next has to be released as well.
        line->GetObjLine()->SetStyle(0x00FFFFFFu, 7u);
        line->GetObjLine()->GetStyle(&out);
        EXPECT_EQ(out.width, 7);
        EXPECT_EQ(out.groundWidth, 2.5);
        out.style->Release();
        // A style of another kind in the object gives no typed style.
        ObjectPtr points = MakeObject(OV_VECTOR_POINT);
        // The base setter accepts a style of any kind and counts a reference for it. The mismatch
        // shows only in the typed record, which gets null and takes no reference.
        points->SetStyle(style);
        VECTOR_POINT_STYLE ps{};
        points->GetObjPoint()->GetStyle(&ps);
        EXPECT_EQ(ps.style, nullptr);
        EXPECT_EQ(Kernel(style)->GetRefCount(), 3);  // set, line, points
        // Without a style the field is null; null records are ignored.
        ObjectPtr text = MakeObject(OV_VECTOR_TEXT);
        VECTOR_TEXT_STYLE ts{1, 1, 1, 1, 1, nullptr};
        text->GetObjText()->GetStyle(&ts);
        EXPECT_EQ(ts.style, nullptr);
        // The casts pick the form of each call that takes a record.
        text->GetObjText()->SetStyle(static_cast<VECTOR_TEXT_STYLE*>(nullptr));
        text->GetObjText()->GetStyle(static_cast<VECTOR_TEXT_STYLE*>(nullptr));
    }
    // The block above has ended, so its objects and the set are gone before the kinds are removed.
    RemoveTestStyleKinds();
}

TEST(VectorObjects, BoundHandles)
{
    // Corners have codes 0 to 3 from the top left by way of the top right, the edge middles 4 to 7
    // from the top, the rest of the rectangle 8 and the outside -1. A handle reaches 3 units on
    // each axis: x = 13 still hits the corner at 10, x = 14 is plain body, and x = 6 is outside.
    const ov::RECT r{10, 20, 50, 60};
    struct Case {
        int x, y, code;
    } cases[] = {{10, 20, 0},  {13, 20, 0}, {14, 20, 8}, {7, 17, 0}, {6, 20, -1}, {30, 20, 4}, {50, 20, 1},
                 {50, 40, 5},  {50, 60, 2}, {30, 60, 6},  {10, 60, 3}, {10, 40, 7}, {30, 40, 8}, {100, 100, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(ov::vops::BoundHandle(r, c.x, c.y), c.code) << c.x << "," << c.y;
    // The rectangle is normalised first.
    EXPECT_EQ(ov::vops::BoundHandle(ov::RECT{50, 60, 10, 20}, 10, 20), 0);
}

