// The undo history: items and trimming, the modified mark against Qt's QUndoStack, the
// snapshot space, and undo and redo of layers, layer moves and attribute collections.

#include <gtest/gtest.h>

#include <QUndoStack>

#include <memory>
#include <string>
#include <vector>

#include "LockTestSupport.h"
#include "context/Layer.h"
#include "context/LayerObject.h"
#include "context/Layers.h"
#include "core/Attributes.h"
#include "core/AttributesCollection.h"
#include "document/History.h"
#include "registry/ObjectInfo.h"

namespace {

struct PlainObject : Ckor_LayerObject {
    static void* Make() { return static_cast<Ckor_LayerObject*>(new PlainObject); }
    static inline CRuntimeClass runtime{"PlainObject", &PlainObject::Make};
};

// A document with a layer list and a history, as the program's document holds them.
class HistoryDocument : public LockTestDocument {
public:
    explicit HistoryDocument(Ckor_MainApp* app)
        : LockTestDocument(app)
        , layers(app)
    {
        layers.SetDocument(this);
        history.Init(this, app);
    }
    Ckor_Layers* GetLayers() override { return &layers; }
    Ckor_History* GetHistory() override { return &history; }

    Ckor_Layers layers;
    CHistory history;
};

class HistoryFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        app.RegisterClassA("PLAIN", &PlainObject::runtime);
        document = std::make_unique<HistoryDocument>(&app);
        history().AddItem("Новый", 0, nullptr, 183);
    }
    void TearDown() override
    {
        document->history.RemoveAllItems(0);
        document->layers.RemoveAll(0);
        document->TryClose();
    }
    CHistory& history() { return document->history; }
    Ckor_Layers& layers() { return document->layers; }
    int AddLayer(const char* name)
    {
        COV_ObjectInfo info(&app, "PLAIN", -1);
        const int index = layers().AddLayer(&info, 0);
        layers().GetLayer(index)->SetName(name, 0);
        return index;
    }
    std::string Names()
    {
        std::string s;
        for (int i = 0; i < layers().GetNumberLayers(); ++i)
            s += layers().GetLayer(i)->GetLayerName();
        return s;
    }
    std::string Items()
    {
        std::string s;
        for (int i = 0; i < history().GetItemsCount(); ++i)
            s += (i ? "," : "") + history().GetItem(i)->GetDescription();
        return s;
    }
    // The messages of the history, as (word 1, word 2).
    std::vector<std::pair<intptr_t, intptr_t>> HistoryMessages()
    {
        std::vector<std::pair<intptr_t, intptr_t>> out;
        for (const auto& m : app.Take())
            if (m.message == FNMSG_HISTORY_CHANGED)
                out.emplace_back(m.w1, m.w2);
        return out;
    }
    // A command that records an item without actions and changes the document.
    void Command(const char* name)
    {
        history().AddItem(name, 1, nullptr, 0);
        document->SetModifiedFlag(1);
    }

    MessageApp app;
    std::unique_ptr<HistoryDocument> document;
};

TEST_F(HistoryFixture, ItemsTrimAndRedoTail)
{
    history().SetMaxSize(3);
    for (const char* n : {"A", "B", "C", "D"})
        Command(n);
    EXPECT_EQ(Items(), "Новый,B,C,D");
    EXPECT_EQ(history().GetCurSel(), 3);

    // Two undos, then a new command: the undone items go first (3 from index 2), then it is added.
    app.Take();
    ASSERT_EQ(history().UndoItem(1), 1);
    ASSERT_EQ(history().UndoItem(1), 1);
    Command("E");
    EXPECT_EQ(Items(), "Новый,B,E");
    const std::vector<std::pair<intptr_t, intptr_t>> expected{{5, 0}, {5, 0}, {3, 2}, {1, 0}};
    EXPECT_EQ(HistoryMessages(), expected);

    // Nothing to do is success; out-of-range lookups are null or 0.
    history().SetCurSel(2, 0);
    EXPECT_EQ(history().RedoItem(0), 1);
    EXPECT_EQ(history().GetItem(7), nullptr);
    EXPECT_EQ(history().RemoveItem(7, 0, 0), 0);
    EXPECT_EQ(static_cast<CHistoryItem*>(history().GetItem(1))->RemoveAction(0), 0);

    // Recording off, and objects that cannot be classified.
    EXPECT_EQ(history().AddItem("X", 0, 0, nullptr, 0, nullptr, nullptr, 0), -1);
    EXPECT_EQ(history().GetItem(1)->AddAction(1, 0, nullptr, nullptr), -1);
    history().SetMaxSize(0);
    EXPECT_EQ(history().AddItem("X", 0, nullptr, 0), -1);
    EXPECT_EQ(history().GetItemsCount(), 3);
}

TEST_F(HistoryFixture, UndoToBaselineClearsTheMarkAndRedoSetsIt)
{
    Command("A");
    EXPECT_EQ(document->IsModified(), 1);
    history().UndoItem(0);
    EXPECT_EQ(document->IsModified(), 0);
    history().RedoItem(0);
    EXPECT_EQ(document->IsModified(), 1);
    // Undoing the baseline itself changes nothing in the document.
    history().SetCurSel(-1, 0);
    EXPECT_EQ(history().GetCurSel(), -1);
    EXPECT_EQ(document->IsModified(), 0);
}

// One script step: 'c' command, 'u' undo, 'r' redo, 's' save.
void RunScript(const std::string& script, int maxSize, HistoryFixture* fixture, CHistory& history,
               Ckor_Document& document)
{
    (void)fixture;
    QUndoStack stack;
    stack.setUndoLimit(maxSize);
    history.SetMaxSize(maxSize);
    for (size_t i = 0; i < script.size(); ++i) {
        switch (script[i]) {
        case 'c':
            history.AddItem("c", 0, nullptr, 0);
            document.SetModifiedFlag(1);
            stack.push(new QUndoCommand("c"));
            break;
        case 'u':
            history.UndoItem(0);
            stack.undo();
            break;
        case 'r':
            history.RedoItem(0);
            stack.redo();
            break;
        case 's':
            history.SetClean();
            document.SetModifiedFlag(0);
            stack.setClean();
            break;
        }
        ASSERT_EQ(document.IsModified() != 0, !stack.isClean()) << script << " at step " << i;
    }
}

TEST_F(HistoryFixture, ModifiedMarkFollowsQUndoStack)
{
    const struct {
        const char* script;
        int maxSize;
    } cases[] = {
        {"ccccuuu", 1000},       // n commands, k undos
        {"cccuuuu", 1000},       // undo past the baseline
        {"ccsuurr", 1000},       // save, then undo and redo back to it
        {"ccusr", 1000},         // a save, then a redo
        {"ccsucc", 1000},        // a new command after an undo from the saved state
        {"ccuucc", 1000},        // a new command after undos
        {"cccccuuuuu", 3},       // a small history, undo all
        {"scccccuuuuu", 3},      // the same after a save at the start
        {"ccscccuuuu", 3},       // the saved item trimmed away
        {"ccccsuuurrr", 3},
        {"ucsu", 1000},          // a command in the baseline's place is a real change
        {"ucsuurr", 1000},
        {"sucu", 1000},          // saved at the baseline, which a command then replaces
        {"uccsuuu", 1000},
        {"uccc", 2},             // the replaced baseline trimmed away
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        history().RemoveAllItems(0);
        history().AddItem("Новый", 0, nullptr, 183);
        document->SetModifiedFlag(0);
        RunScript(c.script, c.maxSize, this, history(), *document);
    }
}

TEST_F(HistoryFixture, SnapshotSpaceFirstFitAndTop)
{
    CHistory& h = history();
    const int64_t a = h.Reserve(100);
    const int64_t b = h.Reserve(50);
    const int64_t c = h.Reserve(30);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 100);
    EXPECT_EQ(h.GetTop(), 180);
    h.Release(a, 100);   // a hole
    h.Release(c, 30);    // ends at the top
    EXPECT_EQ(h.GetTop(), 150);
    ASSERT_EQ(h.GetFreeBlocks().size(), 1u);
    EXPECT_EQ(h.Reserve(40), 0);    // first fit, from the front of the hole
    EXPECT_EQ(h.GetFreeBlocks()[0].offset, 40);
    EXPECT_EQ(h.Reserve(70), 150);  // too big for the hole: the top
    EXPECT_EQ(h.Reserve(60), 40);   // fills the hole, which disappears
    EXPECT_TRUE(h.GetFreeBlocks().empty());

    const char text[] = "snapshot bytes";
    ASSERT_TRUE(h.WriteBytes(150, text, sizeof(text)));
    char back[sizeof(text)] = {};
    ASSERT_TRUE(h.ReadBytes(150, back, sizeof(back)));
    EXPECT_STREQ(back, text);
}

TEST_F(HistoryFixture, LayerMovesUndoStepByStep)
{
    for (const char* n : {"A", "B", "C", "D"})
        AddLayer(n);
    layers().SetLayerPos(2, 0, 1, 0);
    EXPECT_EQ(Names(), "CABD");
    auto* item = static_cast<CHistoryItem*>(history().GetItem(history().GetCurSel()));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->GetDescription(), "Порядок слоев");
    ASSERT_EQ(item->GetActionCount(), 2);
    EXPECT_EQ(item->GetAction(0)->GetKind(), OV_HISTORY_LAYER_DOWN);
    EXPECT_EQ(item->GetAction(0)->GetLayer(), 2);
    EXPECT_EQ(item->GetAction(1)->GetLayer(), 1);

    layers().SetLayerPos(0, 3, 1, 0);
    EXPECT_EQ(Names(), "ABDC");
    ASSERT_EQ(history().UndoItem(0), 1);
    EXPECT_EQ(Names(), "CABD");
    ASSERT_EQ(history().UndoItem(0), 1);
    EXPECT_EQ(Names(), "ABCD");
    ASSERT_EQ(history().SetCurSel(2, 0), 1);
    EXPECT_EQ(Names(), "ABDC");
    // Moves carry no snapshot.
    EXPECT_EQ(history().GetTop(), 0);
}

TEST_F(HistoryFixture, LayerAddedChangedRemoved)
{
    AddLayer("A");
    AddLayer("B");
    // A command adds layer C: the snapshot after the addition.
    const int c = AddLayer("C");
    history().AddItem("add", OV_HISTORY_ADDED, c, static_cast<COV_Object*>(layers().GetLayer(c)), 0, nullptr, nullptr, 0);
    // Another renames B: the snapshot before the change.
    history().AddItem("rename", OV_HISTORY_CHANGED, 1, static_cast<COV_Object*>(layers().GetLayer(1)), 0, nullptr, nullptr, 0);
    layers().GetLayer(1)->SetName("B2", 0);
    // A third removes A: the snapshot before the removal.
    history().AddItem("remove", OV_HISTORY_REMOVED, 0, static_cast<COV_Object*>(layers().GetLayer(0)), 0, nullptr, nullptr, 0);
    layers().RemoveLayer(0, 1, 0);
    EXPECT_EQ(Names(), "B2C");

    ASSERT_EQ(history().UndoItem(0), 1);
    EXPECT_EQ(Names(), "AB2C");
    ASSERT_EQ(history().UndoItem(0), 1);
    EXPECT_EQ(Names(), "ABC");
    ASSERT_EQ(history().UndoItem(0), 1);
    EXPECT_EQ(Names(), "AB");
    // Undoing the addition takes and leaves no lock of its own.
    EXPECT_EQ(document->IsLockDocument(0), 1);

    ASSERT_EQ(history().SetCurSel(3, 0), 1);
    EXPECT_EQ(Names(), "B2C");
    ASSERT_EQ(history().SetCurSel(0, 0), 1);
    EXPECT_EQ(Names(), "AB");

    // Emptying gives every byte back.
    history().RemoveAllItems(0);
    EXPECT_EQ(history().GetTop(), 0);
}

TEST_F(HistoryFixture, AttributesAfterSnapshotTakenOnceAtFirstUndo)
{
    AddLayer("A");
    Ckor_Attributes* attributes = layers().GetLayer(0)->GetAttributes();
    auto* object = static_cast<COV_Object*>(static_cast<CAttributesCollection*>(attributes));
    ASSERT_NE(object, nullptr);
    history().AddItem("opacity", OV_HISTORY_CHANGED, 0, object, 0, nullptr, nullptr, 0);
    attributes->Item("Непрозрачность")->SetInt(40, 0);
    const int64_t topBefore = history().GetTop();
    EXPECT_GT(topBefore, 0);

    ASSERT_EQ(history().UndoItem(0), 1);
    EXPECT_NE(layers().GetLayer(0)->GetAttributes()->Item("Непрозрачность")->GetInt(), 40);
    const int64_t topAfter = history().GetTop();
    EXPECT_EQ(topAfter, 2 * topBefore);
    ASSERT_EQ(history().RedoItem(0), 1);
    EXPECT_EQ(layers().GetLayer(0)->GetAttributes()->Item("Непрозрачность")->GetInt(), 40);
    ASSERT_EQ(history().UndoItem(0), 1);
    EXPECT_EQ(history().GetTop(), topAfter);

    // Removing the item gives its snapshots back; the top comes down to the baseline's.
    history().RemoveItem(1, 1, 0);
    EXPECT_EQ(history().GetTop(), 0);
    EXPECT_TRUE(history().GetFreeBlocks().empty());
}

}  // namespace
