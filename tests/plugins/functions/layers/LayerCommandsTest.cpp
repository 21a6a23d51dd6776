// "DuplicateLayer" and "DeleteLayer": where copies land, their names, their pixels, the groups
// a deletion takes along, and the program calls.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "LayerCopy.h"
#include "LayersTestSupport.h"
#include "context/History.h"
#include "registry/RegisterClasses.h"
#include "vector/VectorInfo.h"
#include "vector/VectorLayer.h"
#include "vector/VectorObject.h"
#include "vector/VectorObjectStream.h"
#include "vector/VectorTable.h"
#include "vector/text/TextLayer.h"
#include "warp/GCPInfo.h"
#include "core/Attributes.h"

namespace {

std::vector<std::string> Names(Ckor_Document* doc)
{
    std::vector<std::string> names;
    for (int i = 0; i < doc->GetLayers()->GetNumberLayers(); ++i)
        names.push_back(doc->GetLayers()->GetLayer(i)->GetLayerName());
    return names;
}

std::vector<int> Groups(Ckor_Document* doc)
{
    std::vector<int> groups;
    for (int i = 0; i < doc->GetLayers()->GetNumberLayers(); ++i)
        groups.push_back(layersfx::GroupOf(doc->GetLayers()->GetLayer(i)));
    return groups;
}

// The arguments pointer stays null here, unlike in a program call, which passes its call structure
// through it.
OV_PARAM UserRun()
{
    OV_PARAM param{};
    param.message = FNMSG_EXECUTE;
    param.callMode = OV_CALL_USER;
    return param;
}

}  // namespace

TEST(DuplicateLayer, CopiesLandAboveTheirSourcesWithIncrementedNames)
{
    LayersTestApp app;
    FunctionTestDoc* doc = app.NewDocument();
    // Layers 1 and 3 share group 2 and the rest have group 0. The fill value is ten times the
    // index, so a pixel of a copy tells which layer it was made from.
    for (int i = 0; i < 5; ++i)
        AddLayer(app, doc, "L" + std::to_string(i), i == 1 || i == 3 ? 2 : 0, 10.0 * i);
    // The edit walk: layer 1 and the other member of its group.
    doc->GetLayers()->SetLayerEdit(1, 1, 0);
    const int before = doc->GetHistory()->GetItemsCount();
    OV_PARAM run = UserRun();
    ASSERT_TRUE(app.Run("DuplicateLayer", &run));
    // The first copy goes in at index 2 and pushes L3 from 3 to 4, so the copy of L3 lands at 5.
    // Positions worked out before the first insertion would be one too low.
    EXPECT_EQ(Names(doc), (std::vector<std::string>{"L0", "L1", "L1 Копия 1", "L2", "L3", "L3 Копия 1", "L4"}));
    EXPECT_EQ(PixelValue(RasterAt(doc, 2), 0, 5, 5), 10.0);
    EXPECT_EQ(PixelValue(RasterAt(doc, 5), 0, 5, 5), 30.0);
    // One history item for both copies; the last copy is the edit layer.
    Ckor_History* history = doc->GetHistory();
    ASSERT_EQ(history->GetItemsCount(), before + 1);
    EXPECT_EQ(history->GetItem(before)->GetDescription(), "Дублирование слоя");
    EXPECT_EQ(doc->GetLayers()->GetNumFirstEditLayer(), 5);
    EXPECT_EQ(doc->IsLockDocument(4), 0);
    // Both copies sit in the single item, so undoing one step must remove both.
    ASSERT_EQ(history->UndoItem(1), 1);
    EXPECT_EQ(Names(doc), (std::vector<std::string>{"L0", "L1", "L2", "L3", "L4"}));
}

TEST(DuplicateLayer, ACopyOfACopyCountsOn)
{
    LayersTestApp app;
    FunctionTestDoc* doc = app.NewDocument();
    AddLayer(app, doc, "a");
    doc->GetLayers()->SetLayerEdit(0, 1, 0);
    OV_PARAM run = UserRun();
    ASSERT_TRUE(app.Run("DuplicateLayer", &run));
    // The first run leaves its copy as the edit layer, so this run duplicates the copy. The number
    // in the name is raised to 2; no second suffix is appended.
    ASSERT_TRUE(app.Run("DuplicateLayer", &run));
    EXPECT_EQ(Names(doc), (std::vector<std::string>{"a", "a Копия 1", "a Копия 2"}));
}

TEST(DuplicateLayer, TransparencySettingAddsAnAlphaBand)
{
    LayersTestApp app;
    // The setting has to exist before the command runs, and it belongs to this test's own app, so
    // the other tests do not see it.
    app.settings.Add("Изображение\\Общие", "Создавать слой прозрачности", OV_ATTR_BOOL, 0, 0)->SetInt(1, 0);
    FunctionTestDoc* doc = app.NewDocument();
    AddTestRaster(app, doc, 16, 8, 3, OV_PIXEL_UCHAR, OV_COLOR_RGB, [](int b, int64_t x, int64_t) { return b * 50.0 + x; });
    doc->GetLayers()->SetLayerEdit(0, 1, 0);
    OV_PARAM run = UserRun();
    ASSERT_TRUE(app.Run("DuplicateLayer", &run));
    Ckor_Raster* copy = RasterAt(doc, 1);
    ASSERT_NE(copy, nullptr);
    // Three colour bands plus the added one, which therefore sits at index 3.
    ASSERT_EQ(copy->GetImageInfo()->GetBandCount(), 4);
    EXPECT_EQ(copy->GetBandType(3), 2);
    // At x = 7 the fill gives 7, 57 and 107 for the three bands, so swapped or shifted bands would
    // show.
    for (int b = 0; b < 3; ++b)
        EXPECT_EQ(PixelValue(copy, b, 7, 3), b * 50.0 + 7);
}

TEST(DuplicateLayer, ProgramCallNamesTheLayerAndReleasesTheCallersLock)
{
    LayersTestApp app;
    FunctionTestDoc* source = app.NewDocument();
    AddLayer(app, source, "a", 0, 3.0);
    AddLayer(app, source, "b", 0, 4.0);
    FunctionTestDoc* target = app.NewDocument();
    // The caller holds this lock when the command starts; the check after the run expects the
    // command to have released it.
    ASSERT_TRUE(source->LockDocument(4, nullptr, 0, 0));
    // The result starts at -7, which is no layer index, so the 0 checked below can only have been
    // written by the command.
    DUPLICATE_LAYER_CALL call{source, 1, target, -7};
    OV_PARAM param{};
    param.message = FNMSG_EXECUTE;
    param.callMode = OV_CALL_PROGRAM;
    param.arguments = reinterpret_cast<Ckor_Arguments*>(&call);
    ASSERT_TRUE(app.Run("DuplicateLayer", &param));
    EXPECT_EQ(call.result, 0);
    EXPECT_EQ(Names(target), (std::vector<std::string>{"b"}));
    EXPECT_EQ(PixelValue(RasterAt(target, 0), 0, 1, 1), 4.0);
    EXPECT_EQ(source->IsLockDocument(4), 0);
    EXPECT_EQ(target->IsLockDocument(4), 0);
}

// Each row deletes layer 1 of three and checks which questions were asked, what is left, and that
// one undo restores it all. The second question comes only when other members of the group remain.
TEST(DeleteLayer, GroupQuestionTable)
{
    struct Case {
        const char* what;
        std::vector<int> groups;   // of the layers, bottom first; layer 1 is deleted
        std::deque<int> answers;   // the first answers "Удалить слой '...'?"
        std::vector<std::string> left;
        std::vector<int> leftGroups;
        size_t questions;
    };
    // A group needs at least two members. When three layers share group 4 and one goes, the two
    // left keep 4. When two share group 3 and one goes, the survivor falls back to 0. Refusing the
    // first question leaves both the layers and the groups as they were.
    const Case cases[] = {
        {"only member of its group", {0, 4, 0}, {QMessageBox::Yes}, {"L0", "L2"}, {0, 0}, 1},
        {"three of group 4, keep the rest", {4, 4, 4}, {QMessageBox::Yes, QMessageBox::No}, {"L0", "L2"}, {4, 4}, 2},
        {"three of group 4, delete the rest", {4, 4, 4}, {QMessageBox::Yes, QMessageBox::Yes}, {}, {}, 2},
        {"two of a group, keep the other", {0, 3, 3}, {QMessageBox::Yes, QMessageBox::No}, {"L0", "L2"}, {0, 0}, 2},
        {"asked and refused", {0, 3, 3}, {QMessageBox::No}, {"L0", "L1", "L2"}, {0, 3, 3}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LayersTestApp app;
        FunctionTestDoc* doc = app.NewDocument();
        for (size_t i = 0; i < c.groups.size(); ++i)
            AddLayer(app, doc, "L" + std::to_string(i), c.groups[i]);
        doc->GetLayers()->SetLayerEdit(1, 1, 0);
        // Adding layers may itself mark the document, so the flag is cleared here and later tells
        // only about the deletion.
        doc->SetModifiedFlag(0);
        const int before = doc->GetHistory()->GetItemsCount();
        // The answers must be in place before the command runs, since its questions are answered
        // from this list in order.
        PromptAnswers prompt(c.answers);
        OV_PARAM run = UserRun();
        app.Run("DeleteLayer", &run);
        EXPECT_EQ(Names(doc), c.left);
        EXPECT_EQ(Groups(doc), c.leftGroups);
        // This stops the test on a wrong count, because the texts are indexed right after it.
        ASSERT_EQ(prompt.texts.size(), c.questions);
        EXPECT_EQ(prompt.texts[0], "Удалить слой 'L1'?");
        if (c.questions > 1) {
            EXPECT_EQ(prompt.texts[1], "Удалить группу?");
        }
        // Three layers going down to two or to none counts as a deletion; the refused row keeps
        // three, so it must add no history item and leave the document unmodified.
        const bool deleted = c.left.size() < c.groups.size();
        EXPECT_EQ(doc->GetHistory()->GetItemsCount(), before + (deleted ? 1 : 0));
        EXPECT_EQ(doc->IsModified(), deleted ? 1 : 0);
        if (deleted) {
            EXPECT_EQ(doc->GetHistory()->GetItem(before)->GetDescription(), "Удаление слоя");
            // One undo brings every removed layer back.
            ASSERT_EQ(doc->GetHistory()->UndoItem(1), 1);
            EXPECT_EQ(doc->GetLayers()->GetNumberLayers(), static_cast<int>(c.groups.size()));
        }
        EXPECT_EQ(doc->IsLockDocument(4), 0);
    }
}

TEST(DeleteLayer, ProgramCallsAskNothingAndRefuseIndicesPastTheList)
{
    LayersTestApp app;
    FunctionTestDoc* doc = app.NewDocument();
    for (int i = 0; i < 3; ++i)
        AddLayer(app, doc, "L" + std::to_string(i));
    doc->SetModifiedFlag(0);
    const int before = doc->GetHistory()->GetItemsCount();
    PromptAnswers prompt;
    OV_PARAM param{};
    param.message = FNMSG_EXECUTE;
    param.callMode = OV_CALL_PROGRAM;
    // With three layers the last valid index is 2, so 3 is the first one past the list; -1 covers
    // the other side.
    for (int bad : {3, 7, -1}) {
        DELETE_LAYER_CALL call{doc, bad};
        param.arguments = reinterpret_cast<Ckor_Arguments*>(&call);
        EXPECT_FALSE(app.Run("DeleteLayer", &param)) << bad;
    }
    // A refused call must leave no trace: no empty history item, no modified flag and no missing
    // layer.
    EXPECT_EQ(doc->GetHistory()->GetItemsCount(), before);
    EXPECT_EQ(doc->IsModified(), 0);
    EXPECT_EQ(doc->GetLayers()->GetNumberLayers(), 3);

    DELETE_LAYER_CALL call{doc, 2};
    param.arguments = reinterpret_cast<Ckor_Arguments*>(&call);
    ASSERT_TRUE(app.Run("DeleteLayer", &param));
    EXPECT_EQ(Names(doc), (std::vector<std::string>{"L0", "L1"}));
    // The index is now past the end: the layer below becomes the edit layer.
    EXPECT_EQ(doc->GetLayers()->GetNumFirstEditLayer(), 1);
    EXPECT_TRUE(prompt.texts.empty());
    EXPECT_EQ(doc->IsModified(), 1);
}

// A removed object keeps its id and its row: the copy takes the objects that exist, each with
// the row of its own source.
TEST(DuplicateLayer, VectorCopyKeepsRowsWithTheirObjects)
{
    LayersTestApp app;
    FunctionTestDoc* doc = app.NewDocument();
    COV_VectorInfo info(&app);
    const int index = doc->GetLayers()->AddLayer(&info, 0);
    ASSERT_EQ(index, 0);
    Ckor_Layer* layer = doc->GetLayers()->GetLayer(0);
    layer->SetName("V", 0);
    auto* vector = dynamic_cast<CVectorLayer*>(Ckor_Layer::GetVector(layer));
    ASSERT_NE(vector, nullptr);
    CVectorTable* table = vector->GetTable();
    // Both columns are filled from int32_t values, which is why the check at the end reads 4 bytes
    // from each.
    const CVectorColumn number("N", 5, 0, 0);
    const CVectorColumn twice("M", 5, 0, 0);
    table->GetVectorColumns()->Add(&number);
    table->GetVectorColumns()->Add(&twice);
    {
        // The stream lives only in this block, so it is gone before the table is written and
        // before the next stream on the same layer is opened.
        Ckor_VectorObjectStream s(vector, 2);
        for (int i = 0; i < 10; ++i) {
            Ckor_VectorObject* o = vector->CreateObject(OV_VECTOR_POINT);
            // The x of each point equals its id, so a copied point still names its source.
            tagOV_POINT3DD p{static_cast<double>(i), 0, 0};
            o->GetObjPoint()->SetPoints(1, &p);
            ASSERT_EQ(s.AddObject(o, 0), i);
            // The object from CreateObject is still the test's to delete after it has been added.
            Ckor_VectorObject::DeleteObject(o);
        }
    }
    // The columns grow by different steps, so a wrong row and a swapped column both show: object 3
    // has 103 and 206.
    for (int32_t i = 0; i < 10; ++i) {
        const int32_t n = 100 + i, m = 200 + 2 * i;
        table->SetColumnValue(i, 0, &n);
        table->SetColumnValue(i, 1, &m);
    }
    {
        Ckor_VectorObjectStream s(vector, 2);
        // Ids do not close up after a removal, so the second call still takes the original object
        // 5 and not the one after it.
        s.RemoveObject(2);
        s.RemoveObject(5);
    }
    doc->GetLayers()->SetLayerEdit(0, 1, 0);
    OV_PARAM run = UserRun();
    ASSERT_TRUE(app.Run("DuplicateLayer", &run));
    ASSERT_EQ(doc->GetLayers()->GetNumberLayers(), 2);
    auto* copy = dynamic_cast<CVectorLayer*>(Ckor_Layer::GetVector(doc->GetLayers()->GetLayer(1)));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetPointCount(), 8);
    // The source id behind each id of the copy, with 2 and 5 left out. Object 2 of the copy comes
    // from source 3, so it must have x = 3, N = 103 and M = 206. Taking the row by the new id
    // would give 102 and 204 instead.
    const int sources[8] = {0, 1, 3, 4, 6, 7, 8, 9};
    Ckor_VectorObjectStream r(copy, 1);
    for (int id = 0; id < 8; ++id) {
        SCOPED_TRACE(id);
        Ckor_VectorObject* o = r.GetVectorObject(id, nullptr, nullptr);
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->GetObjPoint()->GetData()[0].x, sources[id]);
        int32_t n = 0, m = 0;
        // The cell comes back as a raw pointer; copying the bytes makes no assumption about its
        // alignment.
        std::memcpy(&n, copy->GetTable()->GetColumnValue(id, 0), 4);
        std::memcpy(&m, copy->GetTable()->GetColumnValue(id, 1), 4);
        EXPECT_EQ(n, 100 + sources[id]);
        EXPECT_EQ(m, 200 + 2 * sources[id]);
    }
}

// A copy into another document keeps the layer's properties for every class, as a raster's does.
TEST(DuplicateLayer, CopyToAnotherDocumentKeepsTheLayerProperties)
{
    LayersTestApp app;
    FunctionTestDoc* source = app.NewDocument();
    FunctionTestDoc* target = app.NewDocument();
    COV_VectorInfo vector(&app);
    COV_TextInfo text(&app);
    COV_GCPInfo points(&app);
    // One description for each layer class, so the same property checks run over vector, text and
    // control point layers.
    COV_ObjectInfo* infos[] = {&vector, &text, &points};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(source->GetLayers()->AddLayer(infos[i], 0), i);
        Ckor_Layer* layer = source->GetLayers()->GetLayer(i);
        layer->SetName("Слой номер " + std::to_string(i), 0);
        Ckor_Attributes* attributes = layer->GetAttributes();
        // The values differ from pass to pass (40, 41, 42 and 1, 2, 3), so a copy that took its
        // properties from another layer or from defaults would be caught.
        attributes->Item("Непрозрачность")->SetInt(40 + i, 0);
        attributes->Item("Режим наложения")->SetInt(i + 1, 0);
        attributes->Item("Description")->SetString("описание", 0);

        DUPLICATE_LAYER_CALL call{source, i, target, -7};
        OV_PARAM param{};
        param.message = FNMSG_EXECUTE;
        param.callMode = OV_CALL_PROGRAM;
        param.arguments = reinterpret_cast<Ckor_Arguments*>(&call);
        ASSERT_TRUE(app.Run("DuplicateLayer", &param));
        // The target gains one layer in each pass, so the copy's index equals i.
        ASSERT_EQ(call.result, i);
        Ckor_Layer* copy = target->GetLayers()->GetLayer(i);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->GetLayerName(), "Слой номер " + std::to_string(i));
        EXPECT_EQ(copy->GetAttributes()->Item("Непрозрачность")->GetInt(), 40 + i);
        EXPECT_EQ(copy->GetAttributes()->Item("Режим наложения")->GetInt(), i + 1);
        EXPECT_EQ(copy->GetAttributes()->Item("Description")->GetString(), "описание");
    }
}
