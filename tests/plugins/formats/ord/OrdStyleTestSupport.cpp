/*
 * Writes and reads small files around a StyleSet item and compares style objects field by field
 * for the tests. FillSampleLayer builds a linked sample of markers, lines, a polygon and texts.
 * WriteStyleFile stores one layer item with a StyleSet child per given layer and records their
 * positions, which EntryAt turns into directory entries for checks on raw bytes. ReadStyleFile
 * loads such a file into another layer, and ExpectSameSets then walks both sets in step, releasing
 * each pair of styles after comparing it. References between styles are compared by GUID, because
 * the two sides belong to different sets.
 */
#include "OrdStyleTestSupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>

#include "styles/StyleLineItem.h"
#include "styles/StyleLineProperty.h"
#include "styles/StyleLineTemplate.h"
#include "styles/StyleMarkerItem.h"
#include "styles/StylePolygonItem.h"
#include "styles/StyleTextBackground.h"

// Each kind is cleared after construction, so counts start at 0 whatever a new layer brings along,
// and a test can rely on index 0 being the first style it creates.
VectorPtr EmptyVectorLayer(StyleApp& app)
{
    VectorPtr layer(new CVectorLayer(&app));
    COV_StyleSet* set = layer->GetStyleSet();
    set->RemoveAllLines();
    set->RemoveAllMarkers();
    set->RemoveAllPolygons();
    set->RemoveAllTexts();
    return layer;
}

// Lays the file out as a header, one vector layer item and one StyleSet item per given layer
// beneath it. Positions and results are pushed in step, so styleSets[i] and results[i] belong to
// layers[i]. If the file cannot be opened, both lists stay empty.
StyleFile WriteStyleFile(StyleApp& app, const std::vector<Ckor_Vector*>& layers, const std::string& name)
{
    StyleFile file;
    file.path = OrdTestDir() + "/" + name;
    ORD_FILE_STATE state;
    state.app = app.GetKor();
    // Truncation matters because names are used again, as with the size cases: the tail of a
    // longer earlier file would remain behind the new data and upset checks against the file's
    // length.
    const int fd = ::open(file.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return file;
    state.out.Attach(fd);
    state.WriteHeader();
    // Taken before the item header is written, because an item is addressed by the place where its
    // header starts. The same holds for the positions of the StyleSet items.
    file.layerItem = state.out.Tell();
    uint64_t top = 0;
    state.LinkNext(&top, file.layerItem);
    state.WriteItemHeader("Layer 1", ORD_KIND_VECTOR, 0, 0);
    uint64_t parent = file.layerItem;
    // Lives outside the loop, so each call finds what the one before it left there and the items
    // can be chained.
    uint64_t sibling = 0;
    for (Ckor_Vector* layer : layers) {
        // Pushed before the write, so the size is already 1 when the first layer is written. That
        // layer alone passes the parent's position; later ones pass null and are joined through
        // sibling.
        file.styleSets.push_back(state.out.Tell());
        file.results.push_back(WriteStyleSet(file.styleSets.size() == 1 ? &parent : nullptr, &sibling, state, layer));
    }
    // Flushed and closed without a sync: the tests read the file back at once.
    file.finished = state.out.Flush() && !state.out.Failed();
    // Closed only after the outcome of the flush has been taken, since buffered bytes can still
    // fail there.
    state.out.Close();
    return file;
}

// Returns -1 if the file cannot be opened, its header or directory cannot be read, or it has no
// vector item; otherwise the result of ReadStyleSet, 1 on success. A test that expects 1 therefore
// fails in either case, but the value tells a broken frame from a StyleSet that did not load.
int ReadStyleFile(StyleApp& app, const std::string& path, Ckor_Vector* layer)
{
    ORD_FILE_STATE state;
    state.app = app.GetKor();
    state.file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (state.file < 0 || ::fstat(state.file, &st) != 0)
        return -1;
    state.fileSize = static_cast<uint64_t>(st.st_size);
    if (!state.ReadHeader() || !state.ReadDirectory())
        return -1;
    // Stops at the first vector item. WriteStyleFile makes just one, so even several StyleSet
    // children go through this single call.
    for (const auto& item : state.items)
        if (item->header.kind == ORD_KIND_VECTOR)
            return ReadStyleSet(state, item.get(), layer);
    return -1;
}

// kind counts 0 lines, 1 markers, 2 polygons, 3 texts, so the polygon entry lies two entry sizes
// past the item header. An entry that would run past the end of the bytes comes back as
// constructed, without reading out of range.
ORD_DIRECTORY_ENTRY EntryAt(const std::vector<uint8_t>& bytes, uint64_t styleSet, int kind)
{
    ORD_DIRECTORY_ENTRY e;
    const size_t at = static_cast<size_t>(styleSet + kOrdItemHeaderSize + kOrdDirectoryEntrySize * kind);
    if (at + kOrdDirectoryEntrySize <= bytes.size()) {
        // The offset takes 8 bytes and the length the next 4. They are copied one by one, so
        // padding in the struct and the alignment of the bytes play no part.
        std::memcpy(&e.offset, bytes.data() + at, 8);
        std::memcpy(&e.length, bytes.data() + at + 8, 4);
    }
    return e;
}

namespace {

// The GUID is included, so a style that was read under a new identity fails even if all else
// matches. Widths are compared without a tolerance: storing them must lose nothing.
void ExpectSameHeader(COV_StyleObject* a, COV_StyleObject* b)
{
    EXPECT_EQ(StyleGuid(a), StyleGuid(b));
    EXPECT_STREQ(a->GetName(), b->GetName());
    EXPECT_EQ(a->GetColor(), b->GetColor());
    EXPECT_EQ(a->GetWidth(), b->GetWidth());
    EXPECT_EQ(a->GetGroundWidth(), b->GetGroundWidth());
    EXPECT_EQ(a->GetMode(), b->GetMode());
}

// A failed ASSERT leaves just this helper, and the caller goes on with its next check.
void ExpectSameTemplate(COV_StyleLineTemplate* a, COV_StyleLineTemplate* b)
{
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->GetScale(), b->GetScale());
    ASSERT_EQ(a->GetCount(), b->GetCount());
    // The count is in pairs, so three pairs are six values. It was asserted equal before, which
    // keeps the index inside b's values as well.
    for (int i = 0; i < 2 * a->GetCount(); ++i)
        EXPECT_EQ(a->GetValues()[i], b->GetValues()[i]) << "value " << i;
}

void ExpectSameProperty(COV_StyleLineProperty* a, COV_StyleLineProperty* b)
{
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->GetOffset(), b->GetOffset());
    EXPECT_EQ(a->GetStartColor(), b->GetStartColor());
    EXPECT_EQ(a->GetStartSize(), b->GetStartSize());
    EXPECT_EQ(a->GetStartAngle(), b->GetStartAngle());
    // The two markers are objects of different sets and cannot be compared by pointer; the GUID is
    // what they share.
    EXPECT_EQ(HeldGuid(a->GetStartMarker()), HeldGuid(b->GetStartMarker()));
    EXPECT_EQ(a->GetEndColor(), b->GetEndColor());
    EXPECT_EQ(a->GetEndSize(), b->GetEndSize());
    EXPECT_EQ(a->GetEndAngle(), b->GetEndAngle());
    EXPECT_EQ(HeldGuid(a->GetEndMarker()), HeldGuid(b->GetEndMarker()));
}

// One-sided: a key that only b has passes, because reading fills absent groups with stored
// defaults. A key that a has must be in b with the same value.
void ExpectSameEffects(Ckor_StyleObjMap* a, Ckor_StyleObjMap* b)
{
    ASSERT_TRUE(a && b);
    // This range takes in the five groups that begin at 100, 110, 120, 130 and 140.
    for (int key = 100; key < 150; ++key) {
        // Both are zeroed because memcmp looks at the whole value: where only a byte of it is in
        // use, the rest would otherwise be left to chance.
        OV_StyleValue va{}, vb{};
        const int ha = a->GetValue(key, &va);
        const int hb = b->GetValue(key, &vb);
        // Absent keys of the source read back with the block's defaults; present ones equal.
        if (ha) {
            EXPECT_TRUE(hb) << "key " << key;
            EXPECT_EQ(std::memcmp(&va, &vb, sizeof va), 0) << "key " << key;
        }
    }
}

}  // namespace

// Items are matched by position, so their order has to survive the file too.
void ExpectSameLine(COV_StyleLine* a, COV_StyleLine* b)
{
    ASSERT_TRUE(a && b);
    ExpectSameHeader(a, b);
    ASSERT_EQ(a->GetItemCount(), b->GetItemCount());
    for (int i = 0; i < a->GetItemCount(); ++i) {
        COV_StyleLineItem* x = a->GetItem(i);
        COV_StyleLineItem* y = b->GetItem(i);
        SCOPED_TRACE("line item " + std::to_string(i));
        // Fatal, because the branches below use y's getter without a null check: with equal types,
        // the getter that succeeds for x also succeeds for y.
        ASSERT_EQ(x->GetType(), y->GetType());
        EXPECT_EQ(x->GetColor(), y->GetColor());
        EXPECT_EQ(x->GetBaseWidth(), y->GetBaseWidth());
        EXPECT_EQ(x->GetFlags(), y->GetFlags());
        // Each getter gives null unless the item is of its kind, so the chain finds the one branch
        // with the fields that belong to it.
        if (auto* h = x->GetItemHash()) {
            auto* k = y->GetItemHash();
            EXPECT_EQ(h->GetAngle(), k->GetAngle());
            EXPECT_EQ(h->GetHashWidth(), k->GetHashWidth());
            EXPECT_EQ(HeldGuid(h->GetLineStyle()), HeldGuid(k->GetLineStyle()));
            ExpectSameTemplate(h->GetTemplate(), k->GetTemplate());
            ExpectSameProperty(h->GetLineProperty(), k->GetLineProperty());
        } else if (auto* m = x->GetItemMarker()) {
            auto* k = y->GetItemMarker();
            EXPECT_EQ(m->GetAngle(), k->GetAngle());
            EXPECT_EQ(HeldGuid(m->GetMarkerStyle()), HeldGuid(k->GetMarkerStyle()));
            ExpectSameTemplate(m->GetTemplate(), k->GetTemplate());
            ExpectSameProperty(m->GetLineProperty(), k->GetLineProperty());
        } else if (auto* n = x->GetItemNormal()) {
            auto* k = y->GetItemNormal();
            EXPECT_EQ(n->GetCap(), k->GetCap());
            EXPECT_EQ(n->GetJoin(), k->GetJoin());
            ExpectSameTemplate(n->GetTemplate(), k->GetTemplate());
            ExpectSameProperty(n->GetLineProperty(), k->GetLineProperty());
        } else if (auto* s = x->GetItemSimple()) {
            EXPECT_EQ(s->GetDashStyle(), y->GetItemSimple()->GetDashStyle());
        }
    }
}

void ExpectSameMarker(COV_StyleMarker* a, COV_StyleMarker* b)
{
    ASSERT_TRUE(a && b);
    ExpectSameHeader(a, b);
    EXPECT_EQ(a->GetAngle(), b->GetAngle());
    ASSERT_EQ(a->GetItemCount(), b->GetItemCount());
    for (int i = 0; i < a->GetItemCount(); ++i) {
        COV_StyleMarkerItem* x = a->GetItem(i);
        COV_StyleMarkerItem* y = b->GetItem(i);
        SCOPED_TRACE("marker item " + std::to_string(i));
        ASSERT_EQ(x->GetType(), y->GetType());
        EXPECT_EQ(x->GetColor(), y->GetColor());
        EXPECT_EQ(x->GetSize(), y->GetSize());
        EXPECT_EQ(x->GetAngle(), y->GetAngle());
        EXPECT_EQ(x->GetOffsetX(), y->GetOffsetX());
        EXPECT_EQ(x->GetOffsetY(), y->GetOffsetY());
        EXPECT_EQ(x->GetFlags(), y->GetFlags());
        // Marker items carry effects whatever their kind, so these are compared outside the
        // branches.
        ExpectSameEffects(x->GetEffects(), y->GetEffects());
        if (auto* r = x->GetArrow()) {
            EXPECT_EQ(r->GetRatio(), y->GetArrow()->GetRatio());
        }
        if (auto* c = x->GetCharacter()) {
            EXPECT_EQ(c->GetCharCode(), y->GetCharacter()->GetCharCode());
            // Only the face is compared. The file stores the whole font, but reading takes neither
            // the weight nor the italic flag from it.
            EXPECT_STREQ(c->GetLogFont()->lfFaceName, y->GetCharacter()->GetLogFont()->lfFaceName);
        }
        if (auto* s = x->GetSimple()) {
            EXPECT_EQ(s->GetShape(), y->GetSimple()->GetShape());
        }
    }
}

void ExpectSamePolygon(COV_StylePolygon* a, COV_StylePolygon* b)
{
    ASSERT_TRUE(a && b);
    ExpectSameHeader(a, b);
    ASSERT_EQ(a->GetItemCount(), b->GetItemCount());
    for (int i = 0; i < a->GetItemCount(); ++i) {
        COV_StylePolygonItem* x = a->GetItem(i);
        COV_StylePolygonItem* y = b->GetItem(i);
        SCOPED_TRACE("fill item " + std::to_string(i));
        ASSERT_EQ(x->GetType(), y->GetType());
        EXPECT_EQ(x->GetColor(), y->GetColor());
        EXPECT_EQ(x->GetWidth(), y->GetWidth());
        EXPECT_EQ(x->GetFlags(), y->GetFlags());
        // The outline is common to all fill items, so it is compared before the branches that deal
        // with one kind.
        EXPECT_EQ(HeldGuid(x->GetOutlineStyle()), HeldGuid(y->GetOutlineStyle()));
        if (auto* g = x->GetGradientItem()) {
            auto* k = y->GetGradientItem();
            EXPECT_EQ(g->GetColor1(), k->GetColor1());
            EXPECT_EQ(g->GetColor2(), k->GetColor2());
            EXPECT_EQ(g->GetAngle(), k->GetAngle());
            EXPECT_EQ(g->GetMode(), k->GetMode());
        } else if (auto* l = x->GetLineItem()) {
            auto* k = y->GetLineItem();
            EXPECT_EQ(l->GetLineColor(), k->GetLineColor());
            EXPECT_EQ(l->GetLineWidth(), k->GetLineWidth());
            EXPECT_EQ(l->GetAngle(), k->GetAngle());
            EXPECT_EQ(l->GetOffset(), k->GetOffset());
            EXPECT_EQ(l->GetSpacing(), k->GetSpacing());
            EXPECT_EQ(HeldGuid(l->GetLineStyle()), HeldGuid(k->GetLineStyle()));
        } else if (auto* m = x->GetMarkerItem()) {
            auto* k = y->GetMarkerItem();
            EXPECT_EQ(m->GetMarkerColor(), k->GetMarkerColor());
            EXPECT_EQ(m->GetMarkerSize(), k->GetMarkerSize());
            EXPECT_EQ(m->GetAngle(), k->GetAngle());
            EXPECT_EQ(m->GetOffsetX(), k->GetOffsetX());
            EXPECT_EQ(m->GetOffsetY(), k->GetOffsetY());
            EXPECT_EQ(m->GetGapX(), k->GetGapX());
            EXPECT_EQ(m->GetGapY(), k->GetGapY());
            EXPECT_EQ(HeldGuid(m->GetMarkerStyle()), HeldGuid(k->GetMarkerStyle()));
        } else if (auto* p = x->GetPictureItem()) {
            auto* k = y->GetPictureItem();
            EXPECT_EQ(p->GetAngle(), k->GetAngle());
            EXPECT_EQ(p->GetScaleX(), k->GetScaleX());
            EXPECT_EQ(p->GetScaleY(), k->GetScaleY());
            // Either both items or neither must have a bitmap, as the sample can be built without
            // a picture. Fatal, because the comparison after it dereferences both.
            ASSERT_EQ(p->GetBitmap() != nullptr, k->GetBitmap() != nullptr);
            if (p->GetBitmap()) {
                // QImage's operator compares the contents, so two separate images with the same
                // pixels are equal.
                EXPECT_EQ(*p->GetBitmap(), *k->GetBitmap());
            }
        } else if (auto* s = x->GetSimpleItem()) {
            auto* k = y->GetSimpleItem();
            EXPECT_EQ(s->GetFillColor(), k->GetFillColor());
            EXPECT_EQ(s->GetHatchColor(), k->GetHatchColor());
            EXPECT_EQ(s->GetHatchStyle(), k->GetHatchStyle());
        }
    }
}

void ExpectSameText(COV_StyleText* a, COV_StyleText* b)
{
    ASSERT_TRUE(a && b);
    ExpectSameHeader(a, b);
    // Reading checks the face against the installed fonts, as setting it does.
    EXPECT_EQ(ov::ValidTextFace(a->GetFaceName()), b->GetFaceName());
    EXPECT_EQ(a->GetAngle(), b->GetAngle());
    EXPECT_EQ(a->GetOffsetX(), b->GetOffsetX());
    EXPECT_EQ(a->GetOffsetY(), b->GetOffsetY());
    EXPECT_EQ(a->GetFontFlags(), b->GetFontFlags());
    EXPECT_EQ(a->GetHAlign(), b->GetHAlign());
    EXPECT_EQ(a->GetVAlign(), b->GetVAlign());
    COV_StyleTextProperties* p = a->GetProperties();
    COV_StyleTextProperties* q = b->GetProperties();
    ASSERT_TRUE(p && q);
    EXPECT_EQ(p->GetShadowColor(), q->GetShadowColor());
    EXPECT_EQ(p->GetShadowOffsetX(), q->GetShadowOffsetX());
    EXPECT_EQ(p->GetShadowOffsetY(), q->GetShadowOffsetY());
    // The enabled kind and the background object are set separately, so both are compared: here
    // the kind, below the object.
    EXPECT_EQ(p->IsBackgroundEnabled(), q->IsBackgroundEnabled());
    COV_StyleTextBgrd* x = p->GetBackground();
    COV_StyleTextBgrd* y = q->GetBackground();
    // Fatal, so that past the early return for two missing backgrounds both pointers can be used.
    ASSERT_EQ(x != nullptr, y != nullptr);
    if (!x)
        return;
    ASSERT_EQ(x->GetType(), y->GetType());
    if (auto* m = x->GetBgrdMarker()) {
        auto* k = y->GetBgrdMarker();
        EXPECT_EQ(m->GetColor(), k->GetColor());
        EXPECT_EQ(m->GetSize(), k->GetSize());
        EXPECT_EQ(m->GetAngle(), k->GetAngle());
        EXPECT_EQ(m->IsAutoSize(), k->IsAutoSize());
        EXPECT_EQ(HeldGuid(m->GetMarkerStyle()), HeldGuid(k->GetMarkerStyle()));
    } else if (auto* g = x->GetBgrdPolygon()) {
        auto* k = y->GetBgrdPolygon();
        EXPECT_EQ(g->GetColor(), k->GetColor());
        EXPECT_EQ(g->GetWidth(), k->GetWidth());
        EXPECT_EQ(g->GetMarginLeft(), k->GetMarginLeft());
        EXPECT_EQ(g->GetMarginTop(), k->GetMarginTop());
        EXPECT_EQ(g->GetMarginRight(), k->GetMarginRight());
        EXPECT_EQ(g->GetMarginBottom(), k->GetMarginBottom());
        EXPECT_EQ(HeldGuid(g->GetPolygonStyle()), HeldGuid(k->GetPolygonStyle()));
    }
}

// The counts come first and are fatal: the loops run to a's count and would otherwise ask b for
// styles that it lacks. A mismatch ends the comparison, but not the test that called it.
void ExpectSameSets(COV_StyleSet* a, COV_StyleSet* b)
{
    ASSERT_EQ(a->GetLineCount(), b->GetLineCount());
    ASSERT_EQ(a->GetMarkerCount(), b->GetMarkerCount());
    ASSERT_EQ(a->GetPolygonCount(), b->GetPolygonCount());
    ASSERT_EQ(a->GetTextCount(), b->GetTextCount());
    // get(0, i) fetches from a and get(1, i) from b. Both hand over a reference, which is given
    // back after each pair. A fatal failure inside compare returns from compare alone, so the
    // releases still run.
    auto each = [](int n, auto get, auto compare) {
        for (int i = 0; i < n; ++i) {
            auto* x = get(0, i);
            auto* y = get(1, i);
            compare(x, y);
            x->Release();
            y->Release();
        }
    };
    COV_StyleSet* sets[2] = {a, b};
    each(a->GetLineCount(), [&](int s, int i) { return sets[s]->GetLine(i); }, &ExpectSameLine);
    each(a->GetMarkerCount(), [&](int s, int i) { return sets[s]->GetMarker(i); }, &ExpectSameMarker);
    each(a->GetPolygonCount(), [&](int s, int i) { return sets[s]->GetPolygon(i); }, &ExpectSamePolygon);
    each(a->GetTextCount(), [&](int s, int i) { return sets[s]->GetText(i); }, &ExpectSameText);
}

// A fixed pattern, so every run writes the same bytes. Red follows x, green follows y and blue
// their product, which makes swapped axes or channels visible: pixel (1, 0) is (37, 0, 7), pixel
// (0, 1) is (0, 53, 7) and pixel (1, 1) is (37, 53, 18). qRgb makes each pixel opaque.
QImage SamplePicture(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb((x * 37) & 255, (y * 53) & 255, (x * y * 11 + 7) & 255));
    return image;
}

// Creates the styles in the order in which they need each other: markers, lines that use markers,
// a polygon that uses both, and texts that use a marker or the polygon. No reference is taken here
// for the returned pointers, so a caller that removes a style from the set and still wants to use
// it has to call AddRef first.
SampleStyles FillSampleLayer(StyleApp& app, Ckor_Vector* layer, const QImage* picture)
{
    SampleStyles s;
    COV_StyleSet* set = layer->GetStyleSet();
    auto make = [&](int kind, const char* name) {
        COV_StyleObject* o = set->CreateStyle(kind);
        o->SetName(name);
        return o;
    };
    COV_StyleObject* m0 = make(OV_STYLE_MARKER, "Стрелка и буква");
    COV_StyleObject* m1 = make(OV_STYLE_MARKER, "Круг");
    s.marker[0] = m0->GetStyleMarker();
    s.marker[1] = m1->GetStyleMarker();
    s.marker[0]->SetAngle(15.0);
    // One item of each kind with a different flag each, so a mix-up of kinds or flags shows.
    s.marker[0]->AddArrow(0x0000FF, 12.0, 30.0, OV_MARKER_COLOR_FIXED, 1.5, 1.0, -2.0);
    COV_StyleMarkerItem* ch = s.marker[0]->AddCharacter(0x41, "Arial", 0x00FF00, 14.0, 0.0, OV_MARKER_SIZE_FIXED, 0.25, 0.0);
    COV_StyleMarkerItem* only100 = s.marker[0]->AddSimple(0xFF0000, 8.0, 45.0, OV_MARKER_ANGLE_FIXED, 3, 0.5, 0.5);
    // The keys of group 100 set here use three value types: a byte, a 32-bit integer and a double.
    OV_StyleValue v{};
    v.u8 = 1;
    only100->GetEffects()->SetValue(100, v);
    v = OV_StyleValue{};
    v.i32 = 7;
    only100->GetEffects()->SetValue(101, v);
    v = OV_StyleValue{};
    v.f64 = 2.5;
    only100->GetEffects()->SetValue(104, v);
    // Leaves this item without key 100, whatever it was created with, next to one that has it.
    ch->GetEffects()->RemoveKey(100);
    COV_StyleMarkerItem* all = s.marker[1]->AddSimple(0x123456, 6.0, 0.0, 0, 1, 0.0, 0.0);
    // Switches on all five groups and gives each values of its own: group 110 gets 110 = 1, 111 =
    // 111 and 113 = 20. As the values are derived from the key, a group read from another one's
    // place is noticed.
    for (int key : {110, 120, 130, 100, 140}) {
        v = OV_StyleValue{};
        v.u8 = 1;
        all->GetEffects()->SetValue(key, v);
        v = OV_StyleValue{};
        v.i32 = key + 1;
        all->GetEffects()->SetValue(key + 1, v);
        // Group 140 gets no key + 3 here. For the others key - 90 gives 10 to 40, which fits the
        // byte.
        if (key != 140) {
            v = OV_StyleValue{};
            v.u8 = static_cast<uint8_t>(key - 90);
            all->GetEffects()->SetValue(key + 3, v);
        }
    }
    v = OV_StyleValue{};
    v.f64 = -3.25;
    all->GetEffects()->SetValue(105, v);
    m1->SetGroundWidth(2.5);
    m1->SetMode(1);

    COV_StyleObject* l0 = make(OV_STYLE_LINE, "Сложная линия");
    COV_StyleObject* l1 = make(OV_STYLE_LINE, "Простая");
    s.line[0] = l0->GetStyleLine();
    s.line[1] = l1->GetStyleLine();
    // Both lines exist before either gets items, because the hash item of line[0] names line[1].
    // In the file this is a forward reference: line[0] is stored first and points to a record that
    // has not been read yet.
    s.line[1]->AddSimple(0x000080, 2.0, OV_LINE_WIDTH_FIXED, OV_DASH_DASHDOT);
    const float three[6] = {4.0f, 2.0f, 1.0f, 2.0f, 0.5f, 3.0f};
    // Ten pairs from 0.5 to 10.0 fill all 20 slots of the stored pattern, while the three pairs
    // above leave 14 of them unused.
    float ten[20];
    for (int i = 0; i < 20; ++i)
        ten[i] = 0.5f * static_cast<float>(i + 1);
    // The order of the items matters to the tests: the hash must stay item 0 and the marker item
    // 1, because the binding test patches the first in the file and reaches both by index.
    COV_StyleLineItemHash* hash = s.line[0]->AddHash(0x0A0B0C, 1.5, 0, s.line[1], 60.0, 4.0, 0.0);
    hash->GetTemplate()->SetScale(0.5f);
    hash->GetTemplate()->SetPattern(3, three);
    hash->GetLineProperty()->SetOffset(1.25);
    COV_StyleLineItemMarker* along = s.line[0]->AddMarker(0x0D0E0F, 2.0, 0, s.marker[0], 30.0, 0.0);
    along->GetTemplate()->SetPattern(10, ten);
    COV_StyleLineItemNormal* normal =
        s.line[0]->AddNormal(0x101112, 3.0, OV_LINE_COLOR_FIXED, OV_CAP_SQUARE, OV_JOIN_MITER, 0.0);
    COV_StyleLineProperty* ends = normal->GetLineProperty();
    // Start and end get different markers, colors, sizes and angles, so an exchange of the two
    // ends cannot go unnoticed.
    ends->SetStartMarker(s.marker[1]);
    ends->SetStartColor(0x00AA00);
    ends->SetStartSize(5.0);
    ends->SetStartAngle(90.0);
    ends->SetEndMarker(s.marker[0]);
    ends->SetEndColor(0xAA0000);
    ends->SetEndSize(7.0);
    ends->SetEndAngle(-45.0);
    s.line[0]->AddSimple(0x131415, 1.0, 0, OV_DASH_DOT);

    COV_StyleObject* p0 = make(OV_STYLE_POLYGON, "Все заливки");
    s.polygon = p0->GetStylePolygon();
    // The polygon gets one fill item of each kind. The gradient and the solid fill name line[1] as
    // their outline and the others pass null, so both an explicit outline and one left out are
    // written.
    s.polygon->AddGradient(0x00FF00, 0x0000FF, 33.0, -1, 0x111111, 1.5, s.line[1], 0)->SetFlags(OV_POLYGON_COLOR_FIXED);
    s.polygon->AddLine(0x222222, 1.0, 45.0, 2.0, 6.0, s.line[0], 0x010101, 0.5, nullptr, 0);
    s.polygon->AddMarker(0x333333, 5.0, 10.0, 1.0, 2.0, 3, 4, s.marker[0], 0x020202, 2.0, nullptr, 0)
        ->SetFlags(OV_POLYGON_WIDTH_FIXED);
    // picture may be null; the item is then added without a bitmap and its record has no pixels.
    s.polygon->AddPicture(app.GetKor(), picture, 12.0, 1.5, 0.5, 0x030303, 1.0, nullptr, 0);
    s.polygon->AddSimple(0x444444, 0x555555, 7, 0x040404, 1.0, s.line[1], 0);

    const char* names[3] = {"Подпись", "В кружке", "В рамке"};
    for (int i = 0; i < 3; ++i) {
        COV_StyleObject* t = make(OV_STYLE_TEXT, names[i]);
        s.text[i] = t->GetStyleText();
        // The first text gets size 12, angle 0 and the alignments 0 and 2; the third gets size 14,
        // angle 20, an underline and the alignments 2 and 0. The alignments run in opposite
        // directions, so an exchange shows in these two, though not in the second text, where both
        // are 1.
        s.text[i]->SetAll(0x101010 * static_cast<uint32_t>(i + 1), 12 + i, "DejaVu Sans", 10.0 * i, 1.0 + i, -2.0,
                          OV_TEXT_BOLD | (i == 2 ? OV_TEXT_UNDERLINE : 0), i, 2 - i);
        s.text[i]->GetProperties()->SetShadow(0x0000FF, 1.0, 2.0 * i);
    }
    s.text[0]->SetName(names[0]);
    // Text 0 stays without a background, so the three texts cover none, a marker and a polygon.
    COV_StyleTextProperties* circled = s.text[1]->GetProperties();
    // The kind alone is not enough: without a background object it would be written as 0. Both
    // calls therefore name the same kind.
    circled->SetBackgroundEnabled(OV_TEXT_BGRD_MARKER);
    if (COV_StyleTextBgrdMarker* m = circled->CreateBackground(OV_TEXT_BGRD_MARKER)->GetBgrdMarker()) {
        m->SetColor(0x777777);
        m->SetSize(9.0);
        m->SetAngle(20.0);
        m->SetAutoSize(1);
        m->SetMarkerStyle(s.marker[1]);
    }
    COV_StyleTextProperties* framed = s.text[2]->GetProperties();
    framed->SetBackgroundEnabled(OV_TEXT_BGRD_POLYGON);
    if (COV_StyleTextBgrdPolygon* g = framed->CreateBackground(OV_TEXT_BGRD_POLYGON)->GetBgrdPolygon()) {
        g->SetColor(0x888888);
        g->SetWidth(1.5);
        // Four different margins, so no two sides can be exchanged unseen.
        g->SetMarginLeft(1.0);
        g->SetMarginTop(2.0);
        g->SetMarginRight(3.0);
        g->SetMarginBottom(4.0);
        // Completes the longest chain of references in the sample: from this text to the polygon,
        // from there to line[0], and on to line[1] and the markers.
        g->SetPolygonStyle(s.polygon);
    }
    return s;
}
