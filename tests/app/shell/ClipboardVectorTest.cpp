// Vector objects through the clipboard: the active objects with their styles and attribute
// rows, the columns mapped by name with one question for the missing ones, and a cut or paste
// undone and redone through the document's history.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ClipboardTestSupport.h"
#include "context/History.h"
#include "styles/StyleSet.h"
#include "vector/VectorInfo.h"
#include "vector/VectorItem.h"
#include "vector/VectorLayer.h"
#include "vector/VectorObject.h"
#include "vector/VectorObjectStream.h"
#include "vector/VectorTable.h"
#include "vector/text/TextItem.h"
#include "vector/text/TextLayer.h"

using namespace cliptest;

namespace {

constexpr int64_t kIdsLooked = 64;

// A store that cannot grow or be mapped: a full disk under the swap file.
class UnreachableStore : public Ckor_VirtualMem {
public:
    int Resize(int64_t) override { return -1; }
    char* Get_Ptr(int64_t, uint32_t) override { return nullptr; }
};

class VectorClipboard : public testing::Test {
protected:
    void SetUp() override
    {
        QGuiApplication::clipboard()->clear();
        ov::SetClipboardPrompt([this](const std::string& text) {
            questions.push_back(text);
            return answer;
        });
    }
    void TearDown() override
    {
        ov::SetClipboardPrompt(nullptr);
        QGuiApplication::clipboard()->clear();
    }

    CVectorLayer* AddVectorLayer(KeptDoc* document, const std::vector<CVectorColumn>& columns)
    {
        COV_VectorInfo info(&app);
        const int index = document->GetLayers()->AddLayer(&info, 0);
        if (index < 0)
            return nullptr;
        auto* layer = dynamic_cast<CVectorLayer*>(Ckor_Layer::GetVector(document->GetLayers()->GetLayer(index)));
        for (const CVectorColumn& column : columns)
            layer->GetTable()->GetVectorColumns()->Add(&column);
        document->GetLayers()->SetLayerEdit(index, 1, 0);
        return layer;
    }

    // A line from (x, 0) to (x + 10, 10), with the style when one is given.
    static int64_t AddLine(CVectorLayer* layer, double x, COV_StyleObject* style = nullptr)
    {
        Ckor_VectorObjectStream stream(layer, 2);
        Ckor_VectorObject* object = layer->CreateObject(OV_VECTOR_LINE);
        tagOV_POINT3DD points[2] = {{x, 0, 0}, {x + 10, 10, 0}};
        object->GetObjLine()->SetNumSection(1);
        object->GetObjLine()->SetPoints(0, 2, points);
        if (style)
            object->SetStyle(style);
        const int64_t id = stream.AddObject(object, 0);
        Ckor_VectorObject::DeleteObject(object);
        return id;
    }

    // The first x of every object the layer holds, by id.
    static std::vector<double> Xs(CVectorLayer* layer)
    {
        std::vector<double> out;
        if (!layer)
            return out;
        Ckor_VectorObjectStream stream(layer, 1);
        for (int64_t id = 0; id < kIdsLooked; ++id)
            if (Ckor_VectorObject* object = stream.GetVectorObject(id, nullptr, nullptr))
                out.push_back(object->GetObjLine()->GetData(0)[0].x);
        return out;
    }

    static ov::GUID StyleGuid(CVectorLayer* layer, int64_t id)
    {
        ov::GUID guid{};
        Ckor_VectorObjectStream stream(layer, 1);
        Ckor_VectorObject* object = stream.GetVectorObject(id, nullptr, nullptr);
        if (COV_StyleObject* style = object ? object->GetStyle() : nullptr) {
            style->GetGuid(&guid);
            style->Release();
        }
        return guid;
    }

    static std::string Text(CVectorLayer* layer, int64_t id, int column)
    {
        const char* cell = static_cast<const char*>(layer->GetTable()->GetColumnValue(id, column));
        return cell ? std::string(cell) : std::string("<none>");
    }

    template <typename T>
    static T Cell(CVectorLayer* layer, int64_t id, int column)
    {
        T value{};
        if (const void* cell = layer->GetTable()->GetColumnValue(id, column))
            std::memcpy(&value, cell, sizeof value);
        return value;
    }

    template <typename T>
    static void SetCell(CVectorLayer* layer, int64_t id, int column, T value)
    {
        layer->GetTable()->SetColumnValue(id, column, &value);
    }

    static CVectorLayer* VectorAt(KeptDoc* document, int index)
    {
        return dynamic_cast<CVectorLayer*>(Ckor_Layer::GetVector(document->GetLayers()->GetLayer(index)));
    }

    // Three lines at x 0, 100 and 200 with a name, a value and two further columns; the one
    // at 100 has a style of its own; the last two are active.
    CVectorLayer* Source(KeptDoc* document)
    {
        CVectorLayer* layer = AddVectorLayer(document, {CVectorColumn("name", 1, 10, 0), CVectorColumn("value", 8, 0, 0),
                                                        CVectorColumn("extra", 5, 0, 0), CVectorColumn("more", 6, 0, 0)});
        own = layer->GetStyleSet()->CreateStyle(OV_STYLE_LINE);
        own->GetGuid(&ownGuid);
        const char* names[3] = {"a", "b", "c"};
        const double values[3] = {1.5, 3.5, 7.25};
        for (int i = 0; i < 3; ++i) {
            const int64_t id = AddLine(layer, 100.0 * i, i == 1 ? own : nullptr);
            char name[11] = {};
            std::strcpy(name, names[i]);
            layer->GetTable()->SetColumnValue(id, 0, name);
            SetCell(layer, id, 1, values[i]);
            SetCell<int32_t>(layer, id, 2, 10 * (i + 1));
        }
        layer->SetActiveMode(1, 4, 0);
        layer->SetActiveMode(2, 4, 0);
        return layer;
    }

    ClipApp app;
    std::vector<std::string> questions;
    int answer = 0;
    COV_StyleObject* own = nullptr;
    ov::GUID ownGuid{};
};

}  // namespace

TEST_F(VectorClipboard, ActiveObjectsPasteWithTheirStylesAndMappedColumns)
{
    CClipboard& clipboard = app.Clipboard();
    KeptDoc* source = app.NewDocument();
    CVectorLayer* from = Source(source);
    from->SetActiveMode(-1, 0, 0);
    EXPECT_EQ(clipboard.CanCopy(0), 0) << "nothing active, nothing to copy";
    from->SetActiveMode(1, 4, 0);
    from->SetActiveMode(2, 4, 0);
    ASSERT_EQ(clipboard.CanCopy(0), 1);
    ASSERT_EQ(clipboard.Copy(0, 0), 1);
    ASSERT_EQ(clipboard.GetClipboardOVObject()->kind, OV_CLIPBOARD_VECTOR);
    EXPECT_EQ(clipboard.GetClipboardOVObject()->count, 2);

    // A target with an active object of its own, "value" as integers, and neither "extra" nor
    // "more": one question, answered No.
    KeptDoc* target = app.NewDocument();
    CVectorLayer* to = AddVectorLayer(target, {CVectorColumn("value", 5, 0, 0), CVectorColumn("name", 1, 10, 0)});
    const int64_t kept = AddLine(to, 500);
    to->SetActiveMode(kept, 4, 0);
    app.Activate(target);
    answer = 0;
    ASSERT_EQ(clipboard.Paste(0), 1);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0], "Добавить несуществующие колонки в таблицу атрибутов?");
    EXPECT_EQ(Xs(to), (std::vector<double>{500, 100, 200}));
    EXPECT_EQ(to->GetActiveMode(kept), 0) << "the target's objects are deactivated";
    EXPECT_EQ(to->GetActiveCount(), 2);
    EXPECT_EQ(to->GetTable()->GetCurrentColumns().GetSize(), 2);
    EXPECT_EQ(Cell<int32_t>(to, 1, 0), 3) << "3.5 as an integer";
    EXPECT_EQ(Cell<int32_t>(to, 2, 0), 7);
    EXPECT_EQ(Text(to, 1, 1), "b");
    EXPECT_EQ(Text(to, 2, 1), "c");
    EXPECT_EQ(StyleGuid(to, 1), ownGuid) << "the object's own style came with it";
    EXPECT_NE(StyleGuid(to, 2), ownGuid);

    // The record stays: a second paste adds the objects again and asks again.
    ASSERT_EQ(clipboard.Paste(0), 1);
    EXPECT_EQ(questions.size(), 2u);
    EXPECT_EQ(Xs(to), (std::vector<double>{500, 100, 200, 100, 200}));

    // A document without a vector layer gets one; Yes adds the missing columns.
    KeptDoc* empty = app.NewDocument();
    app.Activate(empty);
    answer = 1;
    ASSERT_EQ(clipboard.Paste(0), 1);
    ASSERT_EQ(empty->GetLayers()->GetNumberLayers(), 1);
    CVectorLayer* made = VectorAt(empty, 0);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(questions.size(), 3u);
    EXPECT_EQ(Xs(made), (std::vector<double>{100, 200}));
    const CVectorColumns& columns = made->GetTable()->GetCurrentColumns();
    ASSERT_EQ(columns.GetSize(), 4);
    EXPECT_EQ(columns.At(2).name, "extra");
    EXPECT_EQ(Text(made, 0, 0), "b");
    EXPECT_EQ(Cell<double>(made, 1, 1), 7.25);
    EXPECT_EQ(Cell<int32_t>(made, 0, 2), 20);
    EXPECT_EQ(Cell<int32_t>(made, 1, 2), 30);
    EXPECT_EQ(StyleGuid(made, 0), ownGuid);
}

// A cut takes the active objects out under one undo item that puts them back with their
// styles and rows; a paste's undo and redo take them out and in under their ids.
TEST_F(VectorClipboard, CutAndPasteAreUndoneAndRedone)
{
    CClipboard& clipboard = app.Clipboard();
    KeptDoc* source = app.NewDocument();
    CVectorLayer* from = Source(source);
    Ckor_History* history = source->GetHistory();
    const int items = history->GetItemsCount();
    ASSERT_EQ(clipboard.Cut(0), 1);
    EXPECT_EQ(clipboard.GetClipboardOVObject()->count, 2);
    EXPECT_EQ(Xs(from), (std::vector<double>{0}));
    EXPECT_EQ(from->GetActiveCount(), 0);
    ASSERT_EQ(history->GetItemsCount(), items + 1);
    EXPECT_EQ(history->GetItem(items)->GetDescription(), "Вырезать объект");

    ASSERT_EQ(history->UndoItem(0), 1);
    EXPECT_EQ(Xs(from), (std::vector<double>{0, 100, 200}));
    EXPECT_EQ(StyleGuid(from, 1), ownGuid);
    EXPECT_EQ(Text(from, 1, 0), "b") << "the row stays with its id";
    ASSERT_EQ(history->RedoItem(0), 1);
    EXPECT_EQ(Xs(from), (std::vector<double>{0}));

    // Into a document without layers: the new layer and its objects go and come back.
    KeptDoc* target = app.NewDocument();
    app.Activate(target);
    ASSERT_EQ(clipboard.Paste(0), 1);
    ASSERT_EQ(target->GetLayers()->GetNumberLayers(), 1);
    EXPECT_EQ(Xs(VectorAt(target, 0)), (std::vector<double>{100, 200}));
    ASSERT_EQ(target->GetHistory()->UndoItem(0), 1);
    EXPECT_EQ(target->GetLayers()->GetNumberLayers(), 0);
    ASSERT_EQ(target->GetHistory()->RedoItem(0), 1);
    ASSERT_EQ(target->GetLayers()->GetNumberLayers(), 1);
    EXPECT_EQ(Xs(VectorAt(target, 0)), (std::vector<double>{100, 200}));
    EXPECT_EQ(StyleGuid(VectorAt(target, 0), 0), ownGuid);

    // Into an existing layer: only the pasted objects go.
    KeptDoc* other = app.NewDocument();
    CVectorLayer* to = AddVectorLayer(other, {});
    AddLine(to, 500);
    app.Activate(other);
    ASSERT_EQ(clipboard.Paste(0), 1);
    EXPECT_EQ(Xs(to), (std::vector<double>{500, 100, 200}));
    ASSERT_EQ(other->GetHistory()->UndoItem(0), 1);
    EXPECT_EQ(Xs(to), (std::vector<double>{500}));
    EXPECT_EQ(to->GetActiveCount(), 0);
    ASSERT_EQ(other->GetHistory()->RedoItem(0), 1);
    EXPECT_EQ(Xs(to), (std::vector<double>{500, 100, 200}));
}

// A paste that makes its layer and adds the clipboard's columns to it: the redo brings the layer
// back with those columns and the pasted rows, however often it is undone and redone.
TEST_F(VectorClipboard, RedoOfAPastedNewLayerKeepsItsColumnsAndCells)
{
    CClipboard& clipboard = app.Clipboard();
    KeptDoc* source = app.NewDocument();
    Source(source);
    ASSERT_EQ(clipboard.Copy(0, 0), 1);
    KeptDoc* target = app.NewDocument();
    app.Activate(target);
    answer = 1;
    ASSERT_EQ(clipboard.Paste(0), 1);
    Ckor_History* history = target->GetHistory();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(target->GetLayers()->GetNumberLayers(), 1);
        CVectorLayer* made = VectorAt(target, 0);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(Xs(made), (std::vector<double>{100, 200}));
        const CVectorColumns& columns = made->GetTable()->GetCurrentColumns();
        ASSERT_EQ(columns.GetSize(), 4);
        EXPECT_EQ(columns.At(0), CVectorColumn("name", 1, 10, 0));
        EXPECT_EQ(columns.At(3), CVectorColumn("more", 6, 0, 0));
        EXPECT_EQ(Text(made, 0, 0), "b");
        EXPECT_EQ(Text(made, 1, 0), "c");
        EXPECT_EQ(Cell<double>(made, 0, 1), 3.5);
        EXPECT_EQ(Cell<double>(made, 1, 1), 7.25);
        EXPECT_EQ(Cell<int32_t>(made, 1, 2), 30);
        EXPECT_EQ(StyleGuid(made, 0), ownGuid);

        ASSERT_EQ(history->UndoItem(0), 1);
        EXPECT_EQ(target->GetLayers()->GetNumberLayers(), 0);
        ASSERT_EQ(history->RedoItem(0), 1);
    }
    EXPECT_EQ(questions.size(), 1u) << "undo and redo ask nothing";
}

// A record that claims more objects than it holds, or whose store cannot be reached, pastes what
// it can read and nothing beyond it; a store that cannot grow ends the copy with an empty record.
TEST_F(VectorClipboard, ShortOrUnreachableRecordsPasteOnlyWhatTheyHold)
{
    CClipboard& clipboard = app.Clipboard();
    KeptDoc* source = app.NewDocument();
    Source(source);
    ASSERT_EQ(clipboard.Copy(0, 0), 1);
    OV_CLIPBOART_OBJECT& record = clipboard.Exchange().object.record;
    record.count += 5;
    KeptDoc* target = app.NewDocument();
    CVectorLayer* to = AddVectorLayer(target, {});
    app.Activate(target);
    ASSERT_EQ(clipboard.Paste(0), 1);
    EXPECT_EQ(Xs(to), (std::vector<double>{100, 200}));

    // Cut off inside the second object.
    const int64_t whole = record.store->GetMemSize(1);
    ASSERT_NE(record.store->Resize(whole - 8), -1);
    ASSERT_EQ(clipboard.Paste(0), 1);
    EXPECT_EQ(Xs(to), (std::vector<double>{100, 200, 100}));

    delete record.store;
    record.store = new UnreachableStore;
    ASSERT_EQ(clipboard.Paste(0), 1);
    EXPECT_EQ(Xs(to), (std::vector<double>{100, 200, 100}));
    app.Activate(source);
    EXPECT_EQ(clipboard.Copy(0, 0), 0);
    EXPECT_EQ(record.kind, OV_CLIPBOARD_EMPTY);
    EXPECT_EQ(record.count, 0);
}

// The history's own record of a changed vector object (the commands' kind 1), with the style
// that the object had before.
TEST_F(VectorClipboard, AChangedObjectIsUndoneWithItsStyle)
{
    KeptDoc* document = app.NewDocument();
    CVectorLayer* layer = Source(document);
    Ckor_History* history = document->GetHistory();
    int64_t id = 1;
    {
        Ckor_VectorObjectStream stream(layer, 1);
        Ckor_VectorObject* live = layer->CreateObject(stream.GetVectorObject(id, nullptr, nullptr));
        auto* object = dynamic_cast<CVectorItemObject*>(live);
        ASSERT_NE(object, nullptr);
        EXPECT_GE(history->AddItem("change", OV_HISTORY_CHANGED, 0, static_cast<COV_Object*>(object), 0, &id, nullptr, 0),
                  0);
        Ckor_VectorObject::DeleteObject(live);
    }
    {
        Ckor_VectorObjectStream stream(layer, 2);
        Ckor_VectorObject* moved = layer->CreateObject(OV_VECTOR_LINE);
        tagOV_POINT3DD points[2] = {{900, 0, 0}, {910, 10, 0}};
        moved->GetObjLine()->SetNumSection(1);
        moved->GetObjLine()->SetPoints(0, 2, points);
        ASSERT_EQ(stream.ReplaceObject(id, moved), id);
        Ckor_VectorObject::DeleteObject(moved);
    }
    ASSERT_NE(StyleGuid(layer, id), ownGuid);
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(history->UndoItem(0), 1);
        EXPECT_EQ(Xs(layer), (std::vector<double>{0, 100, 200}));
        EXPECT_EQ(StyleGuid(layer, id), ownGuid);
        ASSERT_EQ(history->RedoItem(0), 1);
        EXPECT_EQ(Xs(layer), (std::vector<double>{0, 900, 200}));
        EXPECT_NE(StyleGuid(layer, id), ownGuid);
    }
}

// An undo whose layer has gone, or whose stored index lies outside the layer, fails with 0 and
// changes nothing: it neither throws nor touches another layer.
TEST_F(VectorClipboard, UndoOfAGoneLayerOrIndexFails)
{
    CClipboard& clipboard = app.Clipboard();
    KeptDoc* document = app.NewDocument();
    Source(document);
    ASSERT_EQ(clipboard.Cut(0), 1);
    document->GetLayers()->RemoveLayer(0, 0, 0);
    EXPECT_EQ(document->GetHistory()->UndoItem(0), 0);

    COV_TextInfo info(&app);
    const int index = document->GetLayers()->AddLayer(&info, 0);
    auto* text = dynamic_cast<CTextLayer*>(Ckor_Layer::GetText(document->GetLayers()->GetLayer(index)));
    ASSERT_NE(text, nullptr);
    for (int i = 0; i < 3; ++i) {
        auto* item = new CTextItem;
        tagOV_FONT_ATTRIBUTES font{};
        item->AddString("t", font);
        item->AddStateFlags(4);
        text->AddItem(item, 0);
    }
    document->GetLayers()->SetLayerEdit(index, 1, 0);
    Ckor_History* history = document->GetHistory();
    ASSERT_EQ(clipboard.Cut(0), 1);
    ASSERT_EQ(text->GetCount(), 0);
    ASSERT_EQ(history->UndoItem(0), 1);
    ASSERT_EQ(text->GetCount(), 3);
    // The redo would take out the items at 2, 1 and 0 of a layer emptied meanwhile.
    text->RemoveAll();
    const int current = history->GetCurSel();
    EXPECT_EQ(history->RedoItem(0), 0);
    EXPECT_EQ(history->GetCurSel(), current);
    EXPECT_EQ(text->GetCount(), 0);
}
