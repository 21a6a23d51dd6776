// The "StyleSet" item of a vector layer: every kind of style and item saved and read back equal,
// the record sizes of the tables, the effect and dash blocks byte by byte, binding across
// sections and to the manager's defaults, the frame's edge cases (empty sets, missing entries,
// removed styles, repeated GUIDs, a second item) and a failing disk.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "OrdStyleTestSupport.h"
#include "styles/StyleLineItem.h"
#include "styles/StyleLineProperty.h"
#include "styles/StyleLineTemplate.h"
#include "styles/StyleMarkerItem.h"
#include "styles/StylePolygonItem.h"
#include "styles/StyleTextBackground.h"

namespace {

// The file's bytes without the header's two time stamps.
std::vector<uint8_t> WithoutStamps(std::vector<uint8_t> bytes)
{
    // The stamps lie in bytes 40 to 67, so 40 + 28 = 68 is the shortest length that can be cleared
    // in place. Anything shorter comes back as it is, so a truncated file still differs from a
    // whole one when the two are compared.
    if (bytes.size() >= 68)
        std::memset(bytes.data() + 40, 0, 28);
    return bytes;
}

// A fresh app and two layers without styles for each test: source is normally filled and written,
// target receives what is read. app must stay the first member, because both layers are built with
// its address and members are destroyed in reverse order, so it outlives them.
struct OrdStyleSet : ::testing::Test {
    StyleApp app;
    VectorPtr source = EmptyVectorLayer(app);
    VectorPtr target = EmptyVectorLayer(app);
};

}  // namespace

// Compares twice: the objects through ExpectSameSets, then the bytes of a second file written from
// the layer just read. The bytes also cover what ExpectSameSets leaves out, such as effect keys
// that were absent in the source: these must have been read back as values that write the same
// block again.
TEST_F(OrdStyleSet, EveryItemReadsBackEqualAndSavesAgainTheSameBytes)
{
    const QImage picture = SamplePicture(16, 16);
    FillSampleLayer(app, source.get(), &picture);
    const StyleFile first = WriteStyleFile(app, {source.get()}, "every-item.ord");
    ASSERT_TRUE(first.finished);
    // One result per layer written, 1 for success, so a wrong number of entries fails here too.
    ASSERT_EQ(first.results, std::vector<int>{1});
    ASSERT_EQ(ReadStyleFile(app, first.path, target.get()), 1);
    ExpectSameSets(source->GetStyleSet(), target->GetStyleSet());

    const StyleFile second = WriteStyleFile(app, {target.get()}, "every-item-again.ord");
    ASSERT_TRUE(second.finished);
    EXPECT_EQ(WithoutStamps(ReadBytes(first.path)), WithoutStamps(ReadBytes(second.path)));
}

TEST_F(OrdStyleSet, ReferencesBindAcrossSectionsAndUnknownGuidsToTheDefaults)
{
    const SampleStyles s = FillSampleLayer(app, source.get(), nullptr);
    const ov::GUID marker0 = StyleGuid(s.marker[0]);
    StyleFile file = WriteStyleFile(app, {source.get()}, "binding.ord");
    // The hash item of the first line style names a line style that the file lacks.
    std::vector<uint8_t> bytes = ReadBytes(file.path);
    const ORD_DIRECTORY_ENTRY lines = EntryAt(bytes, file.styleSets[0], 0);
    // Steps to the GUID inside the first line record: 4 bytes of section count, the style header,
    // 4 bytes of item count, 4 bytes of item type, then 32 bytes into the item's body. The type,
    // 36 bytes before the GUID, is asserted next, so a changed layout or a reordered sample stops
    // the test before the wrong bytes are patched.
    const uint64_t hashGuid = lines.offset + 4 + kOrdStyleHeaderSize + 4 + 4 + 32;
    ASSERT_EQ(ValueAt<uint32_t>(bytes, lines.offset + 4 + kOrdStyleHeaderSize + 4), ORD_LINE_ITEM_HASH);
    const ov::GUID unknown = ov::NewGuid();
    std::memcpy(bytes.data() + hashGuid, &unknown, 16);
    WriteBytes(file.path, bytes);

    ASSERT_EQ(ReadStyleFile(app, file.path, target.get()), 1);
    COV_StyleSet* set = target->GetStyleSet();
    // A GUID that leads nowhere must not bring a style into being; it is replaced only at the item
    // that named it.
    EXPECT_EQ(set->FindLine(&unknown), nullptr);
    const ov::GUID l0 = StyleGuid(s.line[0]);
    COV_StyleLine* complex = set->FindLine(&l0);
    ASSERT_NE(complex, nullptr);
    // The marker item was read before its marker style's section, and is bound to it.
    COV_StyleMarker* bound = complex->GetItem(1)->GetItemMarker()->GetMarkerStyle();
    // Pointer equality is the point here, since an equal copy outside the set would pass a
    // comparison of GUIDs. The null check has to come first, because two null pointers would
    // compare equal. Both getters hand over a reference, so there are two releases even though the
    // object is the same.
    COV_StyleMarker* inSet = set->FindMarker(&marker0);
    ASSERT_NE(bound, nullptr);
    EXPECT_EQ(bound, inSet);
    bound->Release();
    inSet->Release();
    // The unknown GUID took the manager's default line, which the set now holds.
    const ov::GUID defaultLine = StyleGuid(&app.manager.realLine);
    EXPECT_EQ(HeldGuid(complex->GetItem(0)->GetItemHash()->GetLineStyle()), defaultLine);
    // The two sample lines from the file plus the default line that the binding added.
    EXPECT_EQ(set->GetLineCount(), 3);
    COV_StyleLine* held = set->FindLine(&defaultLine);
    EXPECT_NE(held, nullptr);
    if (held)
        held->Release();
    complex->Release();
}

// Each case puts a single style into an empty layer and predicts the size of its record. The other
// three sections must then be a bare count of 0, so a byte written to the wrong section fails just
// like one too many in the right one.
TEST_F(OrdStyleSet, RecordSizesFollowTheTables)
{
    const QImage picture = SamplePicture(16, 16);
    struct Case {
        const char* what;
        // Index in the StyleSet's directory: 0 lines, 1 markers, 2 polygons, 3 texts.
        int section;
        // Bytes of the one style record, without the 4-byte count that opens the section.
        uint32_t record;
        std::function<void(COV_StyleSet*)> make;
        // Set where the background kind read back differs from the source's, which rules out
        // ExpectSameSets.
        bool kindDropped = false;
    };
    auto line = [](COV_StyleSet* set) { return set->CreateStyle(OV_STYLE_LINE)->GetStyleLine(); };
    auto marker = [](COV_StyleSet* set) { return set->CreateStyle(OV_STYLE_MARKER)->GetStyleMarker(); };
    auto polygon = [](COV_StyleSet* set) { return set->CreateStyle(OV_STYLE_POLYGON)->GetStylePolygon(); };
    auto text = [](COV_StyleSet* set) { return set->CreateStyle(OV_STYLE_TEXT)->GetStyleText(); };
    // The sums follow the layout: the style's fixed part, then for each item a 4-byte type and its
    // body. A gradient with a line is thus 104 + 4 + 52 + 4 + 84 = 248. A picture adds 24 bytes to
    // the 60 of an item without one, and then 16 x 16 pixels at 4 bytes each, 1024. A text has no
    // item list; a background adds 4 bytes and its body to the fixed 192.
    const Case cases[] = {
        {"line without items", 0, 104, [&](COV_StyleSet* s) { line(s); }},
        {"line, simple", 0, 104 + 4 + 20, [&](COV_StyleSet* s) { line(s)->AddSimple(1, 1.0, 0, 0); }},
        {"line, normal", 0, 104 + 4 + 192, [&](COV_StyleSet* s) { line(s)->AddNormal(1, 1.0, 0, 0, 0, 0.0); }},
        {"line, hash", 0, 104 + 4 + 216, [&](COV_StyleSet* s) { line(s)->AddHash(1, 1.0, 0, nullptr, 90, 1, 0); }},
        {"line, marker", 0, 104 + 4 + 208, [&](COV_StyleSet* s) { line(s)->AddMarker(1, 1.0, 0, nullptr, 0, 0); }},
        {"marker, arrow", 1, 112 + 4 + 156, [&](COV_StyleSet* s) { marker(s)->AddArrow(1, 5, 0, 0, 1, 0, 0); }},
        {"marker, character", 1, 112 + 4 + 212,
         [&](COV_StyleSet* s) { marker(s)->AddCharacter(65, "Arial", 1, 5, 0, 0, 0, 0); }},
        {"marker, simple", 1, 112 + 4 + 152, [&](COV_StyleSet* s) { marker(s)->AddSimple(1, 5, 0, 0, 1, 0, 0); }},
        {"polygon, solid", 2, 104 + 4 + 44,
         [&](COV_StyleSet* s) { polygon(s)->AddSimple(1, 2, 0, 0, 1.0, nullptr, 0); }},
        {"polygon, gradient and line", 2, 104 + 4 + 52 + 4 + 84,
         [&](COV_StyleSet* s) {
             COV_StylePolygon* p = polygon(s);
             p->AddGradient(1, 2, 0, 0, 0, 1.0, nullptr, 0);
             p->AddLine(1, 1.0, 0, 0, 4, nullptr, 0, 1.0, nullptr, 0);
         }},
        {"polygon, marker", 2, 104 + 4 + 92,
         [&](COV_StyleSet* s) { polygon(s)->AddMarker(1, 5, 0, 0, 0, 1, 1, nullptr, 0, 1.0, nullptr, 0); }},
        {"polygon, picture", 2, 104 + 4 + 84 + 1024,
         [&](COV_StyleSet* s) { polygon(s)->AddPicture(app.GetKor(), &picture, 0, 1, 1, 0, 1.0, nullptr, 0); }},
        {"polygon, no picture", 2, 104 + 4 + 60,
         [&](COV_StyleSet* s) { polygon(s)->AddPicture(app.GetKor(), nullptr, 0, 1, 1, 0, 1.0, nullptr, 0); }},
        {"text", 3, 192, [&](COV_StyleSet* s) { text(s); }},
        {"text, marker background", 3, 192 + 4 + 40,
         [&](COV_StyleSet* s) {
             // Enabling the kind and creating the object are separate steps, and a background is
             // stored only after both, as the last case shows.
             COV_StyleTextProperties* p = text(s)->GetProperties();
             p->SetBackgroundEnabled(1);
             p->CreateBackground(1);
         }},
        {"text, polygon background", 3, 192 + 4 + 60,
         [&](COV_StyleSet* s) {
             COV_StyleTextProperties* p = text(s)->GetProperties();
             p->SetBackgroundEnabled(2);
             p->CreateBackground(2);
         }},
        // A kind without a background object stores no background and kind 0.
        {"text, kind without background", 3, 192,
         [&](COV_StyleSet* s) { text(s)->GetProperties()->SetBackgroundEnabled(2); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VectorPtr layer = EmptyVectorLayer(app);
        c.make(layer->GetStyleSet());
        const StyleFile file = WriteStyleFile(app, {layer.get()}, "sizes.ord");
        const std::vector<uint8_t> bytes = ReadBytes(file.path);
        for (int k = 0; k < 4; ++k) {
            const ORD_DIRECTORY_ENTRY e = EntryAt(bytes, file.styleSets[0], k);
            // For a simple line that is 4 + 128 = 132 bytes in section 0 and 4 in each of the
            // others.
            EXPECT_EQ(e.length, k == c.section ? 4 + c.record : 4u) << "section " << k;
            EXPECT_EQ(ValueAt<uint32_t>(bytes, e.offset), k == c.section ? 1u : 0u);
        }
        // Nothing follows the text section, so its end must be the end of the file. A stray byte
        // after it, or a length that does not match what was written, breaks this.
        const ORD_DIRECTORY_ENTRY last = EntryAt(bytes, file.styleSets[0], 3);
        EXPECT_EQ(last.offset + last.length, bytes.size());
        if (c.section == 3) {
            // The background kind sits 168 bytes into the text record. The expected value is
            // derived from the size: 192 means none and 0, 192 + 4 + 40 = 236 a marker and 1, the
            // remaining 256 a polygon and 2. The dropped kind has size 192 and so must be stored
            // as 0, although the source says 2.
            EXPECT_EQ(ValueAt<uint32_t>(bytes, last.offset + 4 + 168), c.record == 192 ? 0u : c.record == 236 ? 1u : 2u);
        }
        VectorPtr back = EmptyVectorLayer(app);
        ASSERT_EQ(ReadStyleFile(app, file.path, back.get()), 1);
        if (c.kindDropped) {
            COV_StyleText* t = back->GetStyleSet()->GetText(0);
            EXPECT_EQ(t->GetProperties()->IsBackgroundEnabled(), 0);
            t->Release();
        } else {
            ExpectSameSets(layer->GetStyleSet(), back->GetStyleSet());
        }
    }
}

// Looks at fixed offsets in the raw file, which a round trip cannot check: a writer and a reader
// that share one wrong offset would still agree with each other.
TEST_F(OrdStyleSet, EffectAndDashBlocksByteByByte)
{
    COV_StyleSet* set = source->GetStyleSet();
    COV_StyleMarker* marker = set->CreateStyle(OV_STYLE_MARKER)->GetStyleMarker();
    COV_StyleMarkerItem* item = marker->AddSimple(1, 5, 0, 0, 1, 0, 0);
    // Key 100 switches its group on and key 103 is a byte inside that group. The value is cleared
    // before it is used again, so nothing of the previous one is carried along.
    OV_StyleValue v{};
    v.u8 = 1;
    item->GetEffects()->SetValue(100, v);
    v = OV_StyleValue{};
    v.u8 = 42;
    item->GetEffects()->SetValue(103, v);
    // A character item stores its whole font; only the face comes back, the rest is the kernel's.
    COV_StyleMarkerItemCharacter* character =
        marker->AddCharacter(0x44, "Arial", 1, 5, 0, 0, 0, 0)->GetCharacter();
    character->GetLogFont()->lfWeight = 700;
    character->GetLogFont()->lfItalic = 1;
    // Copied after the weight and the italic flag are set, so the comparison with the file covers
    // both.
    const ov::LOGFONTA font = *character->GetLogFont();
    COV_StyleLine* line = set->CreateStyle(OV_STYLE_LINE)->GetStyleLine();
    const float pairs[6] = {4.0f, 2.0f, 1.0f, 2.0f, 0.5f, 3.0f};
    COV_StyleLineItemNormal* normal = line->AddNormal(1, 1.0, 0, OV_CAP_SQUARE, OV_JOIN_MITER, 0.0);
    normal->GetTemplate()->SetScale(0.75f);
    normal->GetTemplate()->SetPattern(3, pairs);

    const StyleFile file = WriteStyleFile(app, {source.get()}, "blocks.ord");
    const std::vector<uint8_t> bytes = ReadBytes(file.path);
    // Start of the first marker item's body: past the section count (4), the marker's fixed part
    // (112) and the item type (4). It opens with the effect block, whose groups begin at 0, 17,
    // 34, 55 and 92 with a 4-byte switch. In the first four, the byte 12 further on belongs to the
    // group's key + 3: 55 + 12 = 67 holds the 42 set for key 103, while 12, 29 and 46 hold 255 in
    // the absent groups.
    const uint64_t effects = EntryAt(bytes, file.styleSets[0], 1).offset + 4 + 112 + 4;
    EXPECT_EQ(ValueAt<int32_t>(bytes, effects + 55), 1);
    for (uint64_t absent : {0, 17, 34, 92})
        EXPECT_EQ(ValueAt<int32_t>(bytes, effects + absent), 0) << absent;
    for (uint64_t u8 : {12, 29, 46})
        EXPECT_EQ(ValueAt<uint8_t>(bytes, effects + u8), 255) << u8;
    EXPECT_EQ(ValueAt<uint8_t>(bytes, effects + 67), 42);

    // Skips the first item's body (152), the second item's type (4), the 148 bytes that marker
    // items have before their own fields, and the character code (4).
    const uint64_t fontAt = effects + 152 + 4 + 148 + 4;
    ASSERT_EQ(ValueAt<uint32_t>(bytes, effects + 152), ORD_MARKER_ITEM_CHARACTER);
    EXPECT_EQ(ValueAt<uint32_t>(bytes, fontAt - 4), 0x44u);
    EXPECT_EQ(std::memcmp(bytes.data() + fontAt, &font, sizeof font), 0);

    // Body of the normal line item: cap at 16, join at 20, number of pairs at 24, scale at 28,
    // then 20 floats from 32 on. The pattern takes all 20 slots whatever its length, so the record
    // size does not depend on it; with three pairs, slots 6 to 19 are zero.
    const uint64_t body = EntryAt(bytes, file.styleSets[0], 0).offset + 4 + 104 + 4;
    EXPECT_EQ(ValueAt<uint32_t>(bytes, body + 16), 0x100u);
    EXPECT_EQ(ValueAt<uint32_t>(bytes, body + 20), 0x2000u);
    EXPECT_EQ(ValueAt<uint32_t>(bytes, body + 24), 3u);
    EXPECT_EQ(ValueAt<float>(bytes, body + 28), 0.75f);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(ValueAt<float>(bytes, body + 32 + 4 * i), i < 6 ? pairs[i] : 0.0f) << i;

    ASSERT_EQ(ReadStyleFile(app, file.path, target.get()), 1);
    COV_StyleMarker* back = target->GetStyleSet()->GetMarker(0);
    ASSERT_NE(back, nullptr);
    Ckor_StyleObjMap* map = back->GetItem(0)->GetEffects();
    OV_StyleValue got{};
    EXPECT_TRUE(map->GetValue(100, &got));
    EXPECT_EQ(got.u8, 1);
    // A switch stored as 0 removes the group's first key, while the other keys of the group are
    // still set.
    for (int removed : {110, 120, 130, 140})
        EXPECT_FALSE(map->GetValue(removed, &got)) << removed;
    // Every other key of every group is set, absent groups with the block's values.
    for (int key : {111, 112, 113, 114, 121, 125, 131, 134, 101, 104, 107, 141, 143})
        EXPECT_TRUE(map->GetValue(key, &got)) << key;
    // Key 113 lies at offset 12 of the block, so it must bring back the 255 checked there.
    map->GetValue(113, &got);
    EXPECT_EQ(got.u8, 255);
    const ov::LOGFONTA* readFont = back->GetItem(1)->GetCharacter()->GetLogFont();
    EXPECT_STREQ(readFont->lfFaceName, "Arial");
    EXPECT_NE(readFont->lfWeight, 700);
    EXPECT_EQ(readFont->lfItalic, 0);
    // Released only now, because map and readFont were reached through the items of this marker.
    back->Release();
}

TEST_F(OrdStyleSet, EmptySetsMissingEntriesAndRemovedStyles)
{
    // An empty set writes four sections of a count 0; reading it empties every kind.
    const StyleFile empty = WriteStyleFile(app, {source.get()}, "empty.ord");
    const std::vector<uint8_t> bytes = ReadBytes(empty.path);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(EntryAt(bytes, empty.styleSets[0], k).length, 4u);
    // Filled first, so the zero counts prove that reading removed styles and not that there were
    // none.
    FillSampleLayer(app, target.get(), nullptr);
    ASSERT_EQ(ReadStyleFile(app, empty.path, target.get()), 1);
    COV_StyleSet* set = target->GetStyleSet();
    EXPECT_EQ(set->GetLineCount() + set->GetMarkerCount() + set->GetPolygonCount() + set->GetTextCount(), 0);

    // A zero entry leaves that kind as it is; a removed style is not written.
    const SampleStyles s = FillSampleLayer(app, source.get(), nullptr);
    // A reference of the test's own keeps the text alive after the set gives it up, so IsRemoved
    // can still be asked and the removed object still exists while the file is written.
    COV_StyleObject* keep = s.text[0];
    keep->AddRef();
    source->GetStyleSet()->RemoveAllTexts();
    ASSERT_TRUE(keep->IsRemoved());
    const StyleFile file = WriteStyleFile(app, {source.get()}, "entries.ord");
    keep->Release();
    std::vector<uint8_t> patched = ReadBytes(file.path);
    EXPECT_EQ(EntryAt(patched, file.styleSets[0], 3).length, 4u);
    // Markers have the second entry, one entry size past the item header. Just the 8 bytes of the
    // offset are cleared and the length stays, so an offset of 0 alone has to mean that the kind
    // is not stored. That differs from a section with a count of 0, which empties the kind.
    const uint64_t markerEntry = file.styleSets[0] + kOrdItemHeaderSize + kOrdDirectoryEntrySize;
    std::memset(patched.data() + markerEntry, 0, 8);
    WriteBytes(file.path, patched);
    VectorPtr other = EmptyVectorLayer(app);
    const SampleStyles kept = FillSampleLayer(app, other.get(), nullptr);
    const ov::GUID markers[2] = {StyleGuid(kept.marker[0]), StyleGuid(kept.marker[1])};
    ASSERT_EQ(ReadStyleFile(app, file.path, other.get()), 1);
    for (const ov::GUID& g : markers) {
        COV_StyleMarker* m = other->GetStyleSet()->FindMarker(&g);
        EXPECT_NE(m, nullptr);
        if (m)
            m->Release();
    }
    // The lines are now the file's two, and the text section, present with a count of 0, has
    // emptied the texts.
    EXPECT_EQ(other->GetStyleSet()->GetLineCount(), 2);
    EXPECT_EQ(other->GetStyleSet()->GetTextCount(), 0);
}

TEST_F(OrdStyleSet, RepeatedGuidsAndASecondItem)
{
    // Two line styles with one stored GUID: the second keeps a GUID of its own.
    COV_StyleSet* set = source->GetStyleSet();
    COV_StyleLine* a = set->CreateStyle(OV_STYLE_LINE)->GetStyleLine();
    a->AddSimple(0xFF, 1.0, 0, 0);
    COV_StyleLine* b = set->CreateStyle(OV_STYLE_LINE)->GetStyleLine();
    b->AddSimple(0xFF00, 1.0, 0, 0);
    const StyleFile file = WriteStyleFile(app, {source.get()}, "same-guid.ord");
    std::vector<uint8_t> bytes = ReadBytes(file.path);
    const uint64_t first = EntryAt(bytes, file.styleSets[0], 0).offset + 4;
    std::memcpy(bytes.data() + first + 124, bytes.data() + first, 16);
    WriteBytes(file.path, bytes);
    ASSERT_EQ(ReadStyleFile(app, file.path, target.get()), 1);
    COV_StyleLine* x = target->GetStyleSet()->GetLine(0);
    COV_StyleLine* y = target->GetStyleSet()->GetLine(1);
    EXPECT_EQ(StyleGuid(x), StyleGuid(a));
    EXPECT_NE(StyleGuid(y), StyleGuid(a));
    EXPECT_EQ(y->GetItem(0)->GetColor(), 0xFF00u);
    x->Release();
    y->Release();

    // A second "StyleSet" child replaces the kinds it holds.
    VectorPtr more = EmptyVectorLayer(app);
    // This layer holds one marker and no other style. The second item therefore has to win in both
    // directions: its empty line section removes the lines of the first item, and its marker is
    // the one that stays.
    COV_StyleObject* marker = more->GetStyleSet()->CreateStyle(OV_STYLE_MARKER);
    marker->SetName("Второй");
    const StyleFile two = WriteStyleFile(app, {source.get(), more.get()}, "two-items.ord");
    EXPECT_EQ(two.results, (std::vector<int>{1, 1}));
    VectorPtr read = EmptyVectorLayer(app);
    ASSERT_EQ(ReadStyleFile(app, two.path, read.get()), 1);
    EXPECT_EQ(read->GetStyleSet()->GetLineCount(), 0);
    ASSERT_EQ(read->GetStyleSet()->GetMarkerCount(), 1);
    COV_StyleMarker* m = read->GetStyleSet()->GetMarker(0);
    EXPECT_STREQ(m->GetName(), "Второй");
    m->Release();
}

TEST_F(OrdStyleSet, NamesAndFacesAreCutToTheirFields)
{
    COV_StyleSet* set = source->GetStyleSet();
    // 64 letters of two UTF-8 bytes each, one more than the name field of 64 bytes holds beside
    // its terminator. In the file each letter is the single byte 0xC6, so the cut falls after 63
    // letters and not inside one; read back, these are 63 * 2 = 126 bytes of UTF-8.
    std::string name;
    for (int i = 0; i < 64; ++i)
        name += "Ж";
    COV_StyleObject* line = set->CreateStyle(OV_STYLE_LINE);
    line->SetName(name.c_str());
    COV_StyleText* text = set->CreateStyle(OV_STYLE_TEXT)->GetStyleText();
    // SetAll keeps the face as given, only cut to its field; SetFaceName would check it against the
    // installed fonts first.
    const std::string face(40, 'F');
    text->SetAll(0, 10, face.c_str(), 0.0, 0.0, 0.0, 0, 1, 1);
    const StyleFile file = WriteStyleFile(app, {source.get()}, "names.ord");
    const std::vector<uint8_t> bytes = ReadBytes(file.path);
    const uint64_t header = EntryAt(bytes, file.styleSets[0], 0).offset + 4;
    for (int i = 0; i < 63; ++i)
        EXPECT_EQ(ValueAt<uint8_t>(bytes, header + 16 + i), 0xC6) << i;
    EXPECT_EQ(ValueAt<uint8_t>(bytes, header + 16 + 63), 0);
    // The face field begins 136 bytes into the text record and has 32 bytes: slot 30 is the last
    // 'F' that fits of the 40 given, and slot 31 is the terminator.
    const uint64_t faceField = EntryAt(bytes, file.styleSets[0], 3).offset + 4 + 136;
    EXPECT_EQ(ValueAt<uint8_t>(bytes, faceField + 30), 'F');
    EXPECT_EQ(ValueAt<uint8_t>(bytes, faceField + 31), 0);
    ASSERT_EQ(ReadStyleFile(app, file.path, target.get()), 1);
    COV_StyleLine* l = target->GetStyleSet()->GetLine(0);
    COV_StyleText* t = target->GetStyleSet()->GetText(0);
    EXPECT_EQ(std::string(l->GetName()), name.substr(0, 63 * 2));
    // Reading checks the 31 characters read against the installed fonts: no font has them.
    EXPECT_STREQ(t->GetFaceName(), "Arial");
    l->Release();
    t->Release();
}

// Writes to /dev/full fail as on a full disk, which makes the failure repeatable. The device does
// not exist on every system, so the test is skipped without it.
TEST_F(OrdStyleSet, AFailingDiskIsReported)
{
    if (::access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no /dev/full";
    FillSampleLayer(app, source.get(), nullptr);
    ORD_FILE_STATE state;
    state.app = app.GetKor();
    state.out.Attach(::open("/dev/full", O_WRONLY | O_CLOEXEC));
    // The item's header still fits the output's buffer; the writes after it reach the disk.
    std::vector<uint8_t> filler(4u * 1024 * 1024 - 100, 0);
    state.out.Write(filler.data(), filler.size());
    uint64_t sibling = 0;
    // No parent is passed and no file header was written, since only the result counts here: 0 for
    // a failure, against 1 for a set written in full.
    EXPECT_EQ(WriteStyleSet(nullptr, &sibling, state, source.get()), 0);
}
