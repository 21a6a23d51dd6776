// The style set: names and file names, creating, importing, finding, removing and tearing down
// styles, with their counts and lifetimes (the scenarios run under ASan and LSan), the render
// cache's notices and the preview lists.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "TestStyleKinds.h"
#include "context/Kor.h"
#include "styles/StyleImageList.h"

namespace {

// Registers the test style kinds before each test and, after it, compares the number of live
// styles with the number at the start. TearDown runs once the test body has returned, so sets
// declared there are already destroyed and a style still counted is one that somebody failed to
// release.
class StyleSetBasics : public ::testing::Test {
protected:
    void SetUp() override
    {
        InstallTestStyleKinds();
        // The counter is global to the process, so the check compares with this baseline and not
        // with zero.
        live = g_liveTestStyles.load();
    }
    void TearDown() override
    {
        RemoveTestStyleKinds();
        // Every scenario ends with nothing of its own alive.
        EXPECT_EQ(g_liveTestStyles.load(), live);
    }
    int live = 0;
};

// Records which styles the set told its cache to forget.
class RecordingCache : public COV_StyleRenderCache {
public:
    // The set takes ownership of the cache, so what it records goes into variables of the caller.
    // These must outlive the set, because notices also arrive while the set is being destroyed.
    explicit RecordingCache(std::vector<COV_StyleObject*>* dropped, int* cleared)
        : m_dropped(dropped)
        , m_cleared(cleared)
    {
    }
    // Only the address is kept. The style may be freed right after the notice, so tests may
    // compare these pointers but not follow them.
    void DropStyle(COV_StyleObject* style) override { m_dropped->push_back(style); }
    void Clear() override { ++*m_cleared; }

private:
    std::vector<COV_StyleObject*>* m_dropped;
    int* m_cleared;
};

}  // namespace

// Spaces, slashes and backslashes each become an underscore while dots stay, so "../up" gives
// ".._up.fls", which has no separator left to climb out of the folder with. An empty name gives
// empty file names, not a bare ".fls".
TEST_F(StyleSetBasics, NameDerivesFourFileNamesThatStayInTheFolder)
{
    struct Case {
        const char* name;
        const char* line;   // the line file name; the others differ only in the extension
    };
    const Case cases[] = {
        {"three word name", "three_word_name.fls"},
        {"../up", ".._up.fls"},
        {"a/b\\c d", "a_b_c_d.fls"},
        {"Мои стили", "Мои_стили.fls"},
        {"", ""},
    };
    // One set serves all the cases, so each SetName has to replace the earlier file names. The
    // empty name comes last and must clear those of the case before it.
    CStyleSet set;
    for (const Case& c : cases) {
        set.SetName(c.name);
        EXPECT_EQ(set.GetName(), c.name);
        EXPECT_EQ(set.GetFileName(OV_STYLE_LINE), c.line);
        if (*c.name) {
            // Cuts the three letters of the extension and keeps the dot: "a_b_c_d.fls" becomes
            // "a_b_c_d." and then "a_b_c_d.fms". The cut counts bytes, which is fine after a
            // Cyrillic stem because the extension is ASCII.
            const std::string stem = std::string(c.line).substr(0, std::string(c.line).size() - 3);
            EXPECT_EQ(set.GetFileName(OV_STYLE_MARKER), stem + "fms");
            EXPECT_EQ(set.GetFileName(OV_STYLE_POLYGON), stem + "fps");
            EXPECT_EQ(set.GetFileName(OV_STYLE_TEXT), stem + "fts");
        } else {
            for (int kind = 1; kind <= 4; ++kind)
                EXPECT_EQ(set.GetFileName(kind), "");
        }
    }
}

// CreateStyle returns a pointer whose single reference belongs to the set, while the Get and Find
// calls add one that the caller must release.
TEST_F(StyleSetBasics, CreatingAndHandingOutAddsOneReferenceEach)
{
    CStyleSet set;
    COV_StyleObject* first = set.CreateStyle(OV_STYLE_LINE);
    COV_StyleObject* second = set.CreateStyle(OV_STYLE_LINE);
    EXPECT_EQ(set.GetLineCount(), 2);
    EXPECT_NE(GuidOf(first), GuidOf(second));
    COV_StyleLine* l0 = set.GetLine(0);
    EXPECT_EQ(l0, first->GetStyleLine());
    // One reference is the set's and one is l0's.
    EXPECT_EQ(Kernel(first)->GetRefCount(), 2);
    EXPECT_EQ(set.GetLine(2), nullptr);
    EXPECT_EQ(set.GetLine(-1), nullptr);
    const ov::GUID g = GuidOf(second);
    COV_StyleObject* any = set.FindByGuid(&g);
    EXPECT_EQ(any, second);
    EXPECT_EQ(Kernel(second)->GetRefCount(), 2);
    // The typed lookups search their own kind only, so a line's GUID finds no marker, although
    // FindByGuid finds it among all the kinds.
    EXPECT_EQ(set.FindMarker(&g), nullptr);
    EXPECT_EQ(set.FindLine(nullptr), nullptr);
    // Gives back the two references taken above. Both styles are at 1 again, which is why the next
    // Release of the second one reaches 0.
    l0->Release();
    any->Release();
    // Releasing the set's own reference deletes the style and shrinks the table.
    EXPECT_EQ(second->Release(), 0);
    EXPECT_EQ(set.GetLineCount(), 1);
}

TEST_F(StyleSetBasics, AddStyleImportsOnceAndMovesARemovedStyleAside)
{
    CStyleSet a("a"), b("b");
    COV_StyleObject* own = a.CreateStyle(OV_STYLE_POLYGON);
    own->SetName("own");
    // A style of this very set comes back unchanged.
    EXPECT_EQ(a.AddStyle(own), own);
    EXPECT_EQ(a.GetPolygonCount(), 1);
    // A style of another set is copied once, under its GUID, with its count 1.
    COV_StyleObject* copy = b.AddStyle(own);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, own);
    EXPECT_EQ(GuidOf(copy), GuidOf(own));
    EXPECT_STREQ(copy->GetName(), "own");
    EXPECT_EQ(copy->GetStyleSet(), &b);
    EXPECT_EQ(Kernel(copy)->GetRefCount(), 1);
    // The second import is recognised by the GUID and returns the existing copy, so the table does
    // not grow.
    EXPECT_EQ(b.AddStyle(own), copy);
    EXPECT_EQ(b.GetPolygonCount(), 1);
    EXPECT_EQ(b.AddStyle(nullptr), nullptr);

    // A removed style under the imported GUID gets a GUID of its own; a fresh clone takes the old.
    const ov::GUID g = GuidOf(copy);
    // Without this reference RemoveStyle would delete the copy at once, and the checks on it below
    // would read freed memory.
    COV_StylePolygon* holder = b.FindPolygon(&g);
    b.RemoveStyle(copy);
    ASSERT_TRUE(copy->IsRemoved());
    COV_StyleObject* again = b.AddStyle(own);
    ASSERT_NE(again, copy);
    EXPECT_EQ(GuidOf(again), g);
    EXPECT_NE(GuidOf(copy), g);
    // The removed copy is still listed because it is held, and the fresh clone stands beside it.
    // Releasing the holder at the end brings the count back to 1.
    EXPECT_EQ(b.GetPolygonCount(), 2);
    COV_StylePolygon* found = b.FindPolygon(&g);
    EXPECT_EQ(found, again->GetStylePolygon());
    found->Release();
    holder->Release();
    EXPECT_EQ(b.GetPolygonCount(), 1);
}

TEST_F(StyleSetBasics, DefaultStylesImportAsOrdinaryCopies)
{
    FakeStyleManager manager("/nowhere/");
    CStyleSet set;
    COV_StyleObject* def = manager.GetDefaultStyleText();
    EXPECT_TRUE(def->IsDefault());
    // The two results can be equal only if the count of a default style does not move. With
    // ordinary counting from n, Release would return n - 1 and the AddRef after it n, and the
    // opposite order would differ too.
    EXPECT_EQ(def->Release(), def->AddRef());
    COV_StyleObject* copy = set.AddStyle(def);
    ASSERT_NE(copy, nullptr);
    EXPECT_FALSE(copy->IsDefault());
    EXPECT_STREQ(copy->GetName(), "Текст");
    EXPECT_EQ(set.AddStyle(def), copy);
}

// Every scenario runs to the set's destruction; the fixture checks that nothing is left alive,
// and ASan that nothing was touched after it was freed.
TEST_F(StyleSetBasics, LifecycleScenarios)
{
    // Each scenario declares or deletes its sets inside run, so their destruction is part of what
    // is tested. The name labels failures through SCOPED_TRACE.
    struct Scenario {
        const char* name;
        std::function<void()> run;
    };
    const Scenario scenarios[] = {
        {"removed while held stays listed until its holder lets go",
         [] {
             CStyleSet set;
             COV_StyleObject* s = set.CreateStyle(OV_STYLE_LINE);
             set.CreateStyle(OV_STYLE_LINE);
             const ov::GUID g = GuidOf(s);
             COV_StyleLine* holder = set.FindLine(&g);
             // Takes away the set's reference, 2 to 1, and marks the style as removed, but its
             // table entry stays until the count reaches 0.
             set.RemoveStyle(s);
             EXPECT_TRUE(s->IsRemoved());
             EXPECT_EQ(set.GetLineCount(), 2);
             EXPECT_EQ(Kernel(s)->GetRefCount(), 1);
             EXPECT_EQ(holder->Release(), 0);
             EXPECT_EQ(set.GetLineCount(), 1);
         }},
        {"removed when only the set holds it is deleted at once",
         [] {
             CStyleSet set;
             COV_StyleObject* s = set.CreateStyle(OV_STYLE_MARKER);
             // The count goes from 1 to 0 here, so s must not be used after this call.
             set.RemoveStyle(s);
             EXPECT_EQ(set.GetMarkerCount(), 0);
         }},
        {"two styles under one GUID: the second's death leaves the first findable",
         [] {
             CStyleSet set;
             const ov::GUID g = ov::NewGuid();
             uint32_t w[4];
             CStyleObject::GuidToWords(g, w);
             COV_StyleObject* first = set.CreateStyleWithGuid(OV_STYLE_LINE, w[0], w[1], w[2], w[3]);
             COV_StyleObject* second = set.CreateStyleWithGuid(OV_STYLE_LINE, w[0], w[1], w[2], w[3]);
             EXPECT_EQ(set.GetLineCount(), 2);
             // Fetched by index because a lookup by GUID would give the first style. The second
             // now has two references, which the two releases below take to 1 and 0.
             COV_StyleLine* holder = set.GetLine(1);
             EXPECT_EQ(holder, second->GetStyleLine());
             EXPECT_EQ(second->Release(), 1);   // the set's reference
             EXPECT_EQ(holder->Release(), 0);   // the last holder
             EXPECT_EQ(set.GetLineCount(), 1);
             COV_StyleLine* found = set.FindLine(&g);
             EXPECT_EQ(found, first->GetStyleLine());
             found->Release();
             // Re-keying the first does not move the duplicate's entry, and back.
             COV_StyleObject* third = set.CreateStyleWithGuid(OV_STYLE_LINE, w[0], w[1], w[2], w[3]);
             // The third style gets a new GUID here, so it is read only after the call. The old
             // GUID must still lead to the first style and the new one to the third.
             third->SetGuidPending(true);
             const ov::GUID moved = GuidOf(third);
             COV_StyleLine* byOld = set.FindLine(&g);
             COV_StyleLine* byNew = set.FindLine(&moved);
             EXPECT_EQ(byOld, first->GetStyleLine());
             EXPECT_EQ(byNew, third->GetStyleLine());
             byOld->Release();
             byNew->Release();
         }},
        {"RemoveStyle twice while held: the holder's release is the last one",
         [] {
             CStyleSet set;
             COV_StyleObject* s = set.CreateStyle(OV_STYLE_POLYGON);
             const ov::GUID g = GuidOf(s);
             COV_StylePolygon* holder = set.FindPolygon(&g);
             set.RemoveStyle(s);
             // The set's reference went with the first call. Taking another would bring the count
             // from 1 to 0 and leave the holder with a freed style.
             set.RemoveStyle(s);
             EXPECT_EQ(Kernel(s)->GetRefCount(), 1);
             EXPECT_EQ(set.GetPolygonCount(), 1);
             EXPECT_EQ(holder->Release(), 0);
             EXPECT_EQ(set.GetPolygonCount(), 0);
         }},
        {"RemoveStyle of a foreign style with a removed style's GUID takes nothing",
         [] {
             CStyleSet set, other;
             COV_StyleObject* s = set.CreateStyle(OV_STYLE_LINE);
             COV_StyleObject* twin = other.AddStyle(s);
             const ov::GUID g = GuidOf(s);
             COV_StyleLine* holder = set.FindLine(&g);
             set.RemoveStyle(s);
             // The twin has the same GUID but belongs to the other set. A match by GUID alone
             // would take the holder's reference to s.
             set.RemoveStyle(twin);
             EXPECT_EQ(Kernel(s)->GetRefCount(), 1);
             holder->Release();
         }},
        {"RemoveAllLines over a removed, held style leaves the holder's reference",
         [] {
             CStyleSet set;
             COV_StyleObject* s = set.CreateStyle(OV_STYLE_LINE);
             COV_StyleObject* kept = set.CreateStyle(OV_STYLE_LINE);
             set.CreateStyle(OV_STYLE_LINE);
             const ov::GUID g = GuidOf(s);
             COV_StyleLine* holder = set.FindLine(&g);
             const ov::GUID gk = GuidOf(kept);
             COV_StyleLine* keptHolder = set.FindLine(&gk);
             set.RemoveStyle(s);
             // Meets three cases: s has already lost the set's reference and stays at 1, kept
             // drops from 2 to 1 and is marked removed, and the third line has no holder and dies.
             // The two survivors are detached from the set.
             set.RemoveAllLines();
             EXPECT_EQ(set.GetLineCount(), 0);
             EXPECT_EQ(Kernel(s)->GetRefCount(), 1);
             EXPECT_EQ(s->GetStyleSet(), nullptr);
             EXPECT_TRUE(kept->IsRemoved());
             EXPECT_EQ(kept->GetStyleSet(), nullptr);
             EXPECT_EQ(holder->Release(), 0);
             EXPECT_EQ(keptHolder->Release(), 0);
         }},
        {"a set destroyed while a style is held leaves it detached and usable",
         [] {
             COV_StyleObject* s = nullptr;
             COV_StyleMarker* holder = nullptr;
             {
                 auto* set = new CStyleSet;
                 s = set->CreateStyle(OV_STYLE_MARKER);
                 set->CreateStyle(OV_STYLE_TEXT);
                 holder = set->GetMarker(0);
                 // The text style dies with the set, while the marker goes from 2 references to 1
                 // and lives on through its holder.
                 set->Delete();
             }
             EXPECT_EQ(s->GetStyleSet(), nullptr);
             s->SetName("still here");
             EXPECT_EQ(holder->Release(), 0);
         }},
        {"a set destroyed with a removed, held style does not release it again",
         [] {
             COV_StyleLine* holder = nullptr;
             {
                 CStyleSet set;
                 COV_StyleObject* s = set.CreateStyle(OV_STYLE_LINE);
                 holder = set.GetLine(0);
                 // Only the holder's reference is left after this, so the set's destructor must
                 // not take one for the entry it still lists.
                 set.RemoveStyle(s);
             }
             EXPECT_EQ(Kernel(holder)->GetRefCount(), 1);
             EXPECT_EQ(holder->Release(), 0);
         }},
        {"RemoveAll deletes styles that refer to others of the set without releasing them",
         [] {
             auto* set = new CStyleSet;
             COV_StyleObject* marker = set->CreateStyle(OV_STYLE_MARKER);
             auto* text = static_cast<TestText*>(Kernel(set->CreateStyle(OV_STYLE_TEXT)));
             const ov::GUID g = GuidOf(marker);
             // The reference that FindMarker adds passes to the text, so the test does not release
             // it.
             text->Hold(set->FindMarker(&g));
             COV_StyleMarker* outside = set->GetMarker(0);   // even an outside holder: teardown is outright
             (void)outside;
             // Deletes the styles whatever their counts are. The outside pointer dangles from here
             // on, which is why it is never released.
             set->RemoveAll();
             EXPECT_EQ(set->GetTextCount() + set->GetMarkerCount(), 0);
             set->Delete();
         }},
        {"destroying a set whose text holds a marker releases in order",
         [] {
             CStyleSet set;
             COV_StyleObject* marker = set.CreateStyle(OV_STYLE_MARKER);
             auto* text = static_cast<TestText*>(Kernel(set.CreateStyle(OV_STYLE_TEXT)));
             const ov::GUID g = GuidOf(marker);
             // The marker now has two references, the set's and the text's, and the set's
             // destructor has to see both given up.
             text->Hold(set.FindMarker(&g));
         }},
        {"a style whose count reaches 0 while another of its set releases it",
         [] {
             CStyleSet set;
             COV_StyleObject* marker = set.CreateStyle(OV_STYLE_MARKER);
             auto* text = static_cast<TestText*>(Kernel(set.CreateStyle(OV_STYLE_TEXT)));
             const ov::GUID g = GuidOf(marker);
             text->Hold(set.FindMarker(&g));
             // The marker goes from 2 references to 1 here. The text's death below takes the last
             // one, so a second style leaves the set while RemoveStyle is still at work on the
             // first.
             set.RemoveStyle(marker);    // the text still holds it
             EXPECT_TRUE(marker->IsRemoved());
             set.RemoveStyle(text);      // the text dies and lets the marker go with it
             EXPECT_EQ(set.GetMarkerCount(), 0);
             EXPECT_EQ(set.GetTextCount(), 0);
         }},
    };
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.name);
        // A count for each scenario ties a leak to its name, where the fixture would see only the
        // sum.
        const int before = g_liveTestStyles.load();
        s.run();
        EXPECT_EQ(g_liveTestStyles.load(), before);
    }
}

TEST_F(StyleSetBasics, TheRenderCacheHearsOfEveryStyleThatLeaves)
{
    std::vector<COV_StyleObject*> dropped;
    int cleared = 0;
    {
        CStyleSet set;
        set.SetRenderCache(std::make_unique<RecordingCache>(&dropped, &cleared));
        COV_StyleObject* released = set.CreateStyle(OV_STYLE_LINE);
        COV_StyleObject* removed = set.CreateStyle(OV_STYLE_LINE);
        COV_StyleObject* emptied = set.CreateStyle(OV_STYLE_MARKER);
        COV_StyleObject* last = set.CreateStyle(OV_STYLE_TEXT);
        const ov::GUID g = GuidOf(removed);
        COV_StyleLine* holder = set.FindLine(&g);
        released->Release();
        set.RemoveStyle(removed);
        set.RemoveAllMarkers();
        // The removed style is held and still listed, yet the cache hears of it at once. It hears
        // again when the style finally leaves the table, so a cache must accept two notices for
        // one style.
        EXPECT_EQ(dropped, (std::vector<COV_StyleObject*>{released, removed, emptied}));
        dropped.clear();
        holder->Release();   // the removed style leaves its table now
        EXPECT_EQ(dropped, (std::vector<COV_StyleObject*>{removed}));
        dropped.clear();
        (void)last;
    }
    // Only the text style was left when the set was destroyed. It is reported once, and the whole
    // cache is cleared once.
    EXPECT_EQ(dropped.size(), 1u);
    EXPECT_EQ(cleared, 1);
}

TEST_F(StyleSetBasics, PreviewListsFollowTheTable)
{
    CStyleSet set;
    CKOR kor(nullptr, nullptr);
    // A kind without styles gives a null pointer, not an empty list.
    EXPECT_EQ(set.CreatePreviewTexts(&kor), nullptr);
    for (int i = 1; i <= 3; ++i)
        set.CreateStyle(OV_STYLE_TEXT)->SetWidth(i);
    CStyleImageList* list = set.CreatePreviewTexts(&kor);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetImageCount(), 3);
    EXPECT_EQ(list->GetWidth(), 200);
    EXPECT_EQ(list->GetHeight(), 32);
    // This refers to an image inside the list, so it must not be used once the list is deleted.
    const QImage& second = list->GetImage(1);
    EXPECT_EQ(second.size(), QSize(200, 32));
    // White became transparent; the drawn black stayed opaque.
    EXPECT_EQ(qAlpha(second.pixel(199, 31)), 0);
    EXPECT_EQ(second.pixel(0, 0), qRgba(0, 0, 0, 255));
    delete list;
    // A style without a preview adds no image.
    static_cast<TestText*>(Kernel(set.CreateStyle(OV_STYLE_TEXT)))->SetPreview(false);
    // The table now has four texts but the list three images, so an image's index need not match
    // its style's index.
    list = set.CreatePreviewTexts(&kor);
    EXPECT_EQ(list->GetImageCount(), 3);
    delete list;
    // Sizes in the order of the kinds: line, marker, polygon, text. The loops below use the first
    // three, since the text size was checked above.
    const int sizes[4][2] = {{42, 32}, {32, 32}, {48, 36}, {200, 32}};
    for (int kind = 1; kind <= 3; ++kind)
        set.CreateStyle(kind);
    // Each list belongs to the caller, who deletes it. Index k holds the list of kind k + 1.
    CStyleImageList* lists[3] = {set.CreatePreviewLines(&kor), set.CreatePreviewMarkers(&kor),
                                 set.CreatePreviewPolygons(&kor)};
    for (int k = 0; k < 3; ++k) {
        ASSERT_NE(lists[k], nullptr);
        EXPECT_EQ(lists[k]->GetWidth(), sizes[k][0]);
        EXPECT_EQ(lists[k]->GetHeight(), sizes[k][1]);
        delete lists[k];
    }
}
