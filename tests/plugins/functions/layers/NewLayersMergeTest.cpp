// The merge commands and the new vector, text, GCP and selection layer commands.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "LayersTestSupport.h"
#include "NewLayerDialogs.h"
#include "NewRasterLayer.h"
#include "context/History.h"
#include "document/History.h"
#include "vector/VectorInfo.h"
#include "vector/VectorLayer.h"
#include "vector/VectorObject.h"
#include "vector/VectorObjectStream.h"
#include "geo/GeoInfo.h"

namespace {

// Runs the layer commands on small test documents and checks the layers, pixels, history and lock
// they leave behind. A test builds a LayersTestApp with a document, fills a parameter block here
// with the wanted call mode and passes it to app.Run. User runs of the new-layer commands open a
// dialog, which the modal hook below fills in and closes; replays must do without one, as the
// application's default hook fails the test. The last tests check the byte record of the new
// raster command and the values it refuses.
OV_PARAM RunWith(int mode)
{
    OV_PARAM param{};
    param.message = FNMSG_EXECUTE;
    param.callMode = mode;
    return param;
}

// Answers the new-layer dialog: the name, the group entry and the two flags, then OK or Cancel.
struct NewLayerAnswer {
    std::string name;
    // Entry n stands for layer n - 1 in draw order: 2 is "b" when the layers are "a", "b", but "a"
    // once a new layer lies beneath them.
    int groupEntry = 0;
    bool visible = true;
    bool editable = true;
    bool ok = true;
    // Filled in by the hook with the dialog's object name, a space and its title, so that a test
    // can tell which dialog came up.
    std::string shown;
};

// The hook holds a reference, so the answer has to live until another hook replaces it. In return
// a test can change the fields between two runs and read what was shown afterwards.
void AnswerNewLayerDialogs(NewLayerAnswer& answer)
{
    layersfx::SetModalHook([&answer](QDialog* dialog) {
        answer.shown = dialog->objectName().toStdString() + " " + dialog->windowTitle().toStdString();
        dialog->findChild<QLineEdit*>(QStringLiteral("1000"))->setText(QString::fromStdString(answer.name));
        dialog->findChild<QComboBox*>(QStringLiteral("1005"))->setCurrentIndex(answer.groupEntry);
        dialog->findChild<QCheckBox*>(QStringLiteral("1001"))->setChecked(answer.visible);
        dialog->findChild<QCheckBox*>(QStringLiteral("1002"))->setChecked(answer.editable);
        // Clicking the button takes the dialog's own way out, so the result is the one a user's
        // click would leave.
        dialog->findChild<QPushButton*>(answer.ok ? QStringLiteral("1") : QStringLiteral("2"))->click();
        return dialog->result();
    });
}

}  // namespace

TEST(MergeLayers, UnionVisibleSkipsHiddenLayersAndUndoesInOneStep)
{
    LayersTestApp app;
    FunctionTestDoc* doc = app.NewDocument();
    AddLayer(app, doc, "a", 0, 10.0);
    AddLayer(app, doc, "b", 0, 20.0);
    AddLayer(app, doc, "c", 0, 30.0);
    AddLayer(app, doc, "d", 0, 40.0);
    // Hiding 1 and 3 leaves "a" and "c" as the visible ones, with a hidden layer between them, so
    // the merge has to reach past "b".
    doc->GetLayers()->SetLayerVisible(1, 0, 0);
    doc->GetLayers()->SetLayerVisible(3, 0, 0);
    EXPECT_TRUE(UnionVisibleLayersEnable(&app.kor, nullptr));
    // Counted after the setup, so the step that the command adds is the item with index `before`.
    const int before = doc->GetHistory()->GetItemsCount();
    OV_PARAM run = RunWith(OV_CALL_USER);
    ASSERT_TRUE(app.Run("UnionVisibleLayers", &run));
    // The merged layer sits where "a" was, under its name; hidden layers keep their order.
    EXPECT_EQ(DocumentLayerNames(doc), (std::vector<std::string>{"a", "b", "d"}));
    // "c" lies above "a" and covers it fully, so the merged pixels hold 30 and not 10.
    EXPECT_EQ(PixelValue(RasterAt(doc, 0), 0, 3, 3), 30.0);
    EXPECT_EQ(doc->GetLayers()->GetNumFirstEditLayer(), 0);
    EXPECT_EQ(doc->GetLayers()->GetNumberEditLayers(), 1);
    EXPECT_EQ(doc->IsModified(), 1);
    EXPECT_EQ(doc->IsLockDocument(4), 0);
    Ckor_History* history = doc->GetHistory();
    // Two layers went and one came, yet a single step is recorded, and undoing that one step has
    // to bring back all four layers.
    ASSERT_EQ(history->GetItemsCount(), before + 1);
    EXPECT_EQ(history->GetItem(before)->GetDescription(), "Объединение слоёв...");
    ASSERT_EQ(history->UndoItem(1), 1);
    EXPECT_EQ(DocumentLayerNames(doc), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(PixelValue(RasterAt(doc, 0), 0, 3, 3), 10.0);
    EXPECT_EQ(PixelValue(RasterAt(doc, 2), 0, 3, 3), 30.0);
}

TEST(MergeLayers, UnionDownMergesTheEditLayerWithTheOneBeneath)
{
    LayersTestApp app;
    FunctionTestDoc* doc = app.NewDocument();
    AddLayer(app, doc, "a", 0, 10.0);
    AddLayer(app, doc, "b", 0, 20.0);
    AddLayer(app, doc, "c", 0, 30.0);
    Ckor_Layers* layers = doc->GetLayers();
    // The lowest layer has nothing beneath it.
    layers->SetLayerEdit(0, 1, 0);
    EXPECT_FALSE(UnionDownLayerEnable(&app.kor, nullptr));
    OV_PARAM run = RunWith(OV_CALL_USER);
    // The run makes the same refusal as the enable check, and it must not leave the document
    // locked on the way out.
    EXPECT_FALSE(app.Run("UnionDownLayer", &run));
    EXPECT_EQ(doc->IsLockDocument(4), 0);
    layers->SetLayerEdit(2, 1, 0);
    // "c" now has a layer beneath it, but a hidden one, which also rules the merge out. Showing
    // "b" again is the one change that enables it.
    layers->SetLayerVisible(1, 0, 0);
    EXPECT_FALSE(UnionDownLayerEnable(&app.kor, nullptr));
    layers->SetLayerVisible(1, 1, 0);
    EXPECT_TRUE(UnionDownLayerEnable(&app.kor, nullptr));
    ASSERT_TRUE(app.Run("UnionDownLayer", &run));
    EXPECT_EQ(DocumentLayerNames(doc), (std::vector<std::string>{"a", "b"}));
    // The result takes the name and place of "b" and the pixels of "c", which lay on top.
    EXPECT_EQ(PixelValue(RasterAt(doc, 1), 0, 3, 3), 30.0);
    EXPECT_EQ(layers->GetNumFirstEditLayer(), 1);
    // Another message than a run changes nothing.
    OV_PARAM other = run;
    // The block is a copy that differs in its message alone. The merged layer is the edit layer
    // and still has "a" beneath it, so the refusal comes from the message and not from the layers.
    other.message = FNMSG_EXECUTE + 1;
    EXPECT_FALSE(app.Run("UnionDownLayer", &other));
    EXPECT_EQ(layers->GetNumberLayers(), 2);
}

TEST(MergeLayers, ALockedDocumentIsLeftAlone)
{
    LayersTestApp app;
    FunctionTestDoc* doc = app.NewDocument();
    AddLayer(app, doc, "a");
    AddLayer(app, doc, "b");
    // The test holds the lock itself, so the command cannot get it. The two visible layers would
    // otherwise be merged.
    ASSERT_TRUE(doc->LockDocument(4, nullptr, 0, 0));
    OV_PARAM run = RunWith(OV_CALL_USER);
    EXPECT_FALSE(app.Run("UnionVisibleLayers", &run));
    EXPECT_EQ(doc->GetLayers()->GetNumberLayers(), 2);
    doc->UnlockDocument(4, nullptr, 0);
    // One layer cannot be merged with anything.
    FunctionTestDoc* single = app.NewDocument();
    AddLayer(app, single, "only");
    EXPECT_FALSE(UnionVisibleLayersEnable(&app.kor, nullptr));
}

TEST(NewLayers, EachKindGetsItsDescriptionGeoreferenceAndUndoText)
{
    struct Case {
        const char* key;
        const char* dialog;
        const char* className;
        const char* undo;
        bool hasGeo;
    };
    // The texts are compared exactly, including the two spaces in one title and the undo texts
    // that differ from their dialog's title. Tidying a string here breaks the match. GCP is the
    // one kind without a georeference.
    const Case cases[] = {
        {"NewGCPLayer", "1041 Новый слой точек геопривязки", "GCP", "Новый слой точек геопривязки", false},
        {"NewTextLayer", "1045 Новый текстовый слой", "TEXT", "Новый текстовый слой", true},
        {"NewSelectionLayer", "1046 Новый  слой отметок", "SELECT", "Новый слой отметки", true},
        {"NewVectorLayer", "1047 Новый векторный слой", "VECTOR", "Новый векторный слой", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // A new application and document for each case, so that layer numbers and history counts
        // start from the same state.
        LayersTestApp app;
        FunctionTestDoc* doc = app.NewDocument();
        AddLayer(app, doc, "base");
        AddLayer(app, doc, "top");
        // With "base" as the edit layer the new one belongs at index 1. Put on top of the stack
        // instead, it would show up after "top".
        doc->GetLayers()->SetLayerEdit(0, 1, 0);
        NewLayerAnswer answer;
        answer.name = "новый";
        // Hidden but editable, to show that the two flags are taken from the dialog separately.
        answer.visible = false;
        AnswerNewLayerDialogs(answer);
        const int before = doc->GetHistory()->GetItemsCount();
        OV_PARAM run = RunWith(OV_CALL_USER);
        ASSERT_TRUE(app.Run(c.key, &run));
        // Replaces the hook while the answer it refers to still exists; the answer ends with this
        // pass of the loop.
        RefuseEveryPrompt();
        EXPECT_EQ(answer.shown, c.dialog);
        // Just above the first edit layer, and then the only edit layer.
        EXPECT_EQ(DocumentLayerNames(doc), (std::vector<std::string>{"base", "новый", "top"}));
        Ckor_Layers* layers = doc->GetLayers();
        Ckor_Layer* made = layers->GetLayer(1);
        EXPECT_STREQ(made->GetRegisterClass()->GetNameClass(), c.className);
        EXPECT_EQ(layers->IsLayerVisible(1), 0);
        EXPECT_EQ(layers->GetNumFirstEditLayer(), 1);
        EXPECT_EQ(layers->GetNumberEditLayers(), 1);
        // Both sides are truth values, so a georeference that should not be there fails as well as
        // a missing one.
        EXPECT_EQ(made->GetGeoInfoA() != nullptr, c.hasGeo);
        ASSERT_EQ(doc->GetHistory()->GetItemsCount(), before + 1);
        EXPECT_EQ(doc->GetHistory()->GetItem(before)->GetDescription(), c.undo);
        EXPECT_EQ(doc->IsLockDocument(4), 0);
        ASSERT_EQ(doc->GetHistory()->UndoItem(1), 1);
        EXPECT_EQ(layers->GetNumberLayers(), 2);
    }
}

TEST(NewLayers, GroupingWithAnUngroupedLayerStartsANewGroup)
{
    LayersTestApp app;
    FunctionTestDoc* doc = app.NewDocument();
    AddLayer(app, doc, "a", 3);
    AddLayer(app, doc, "b", 0);
    // Clears the edit flags, so that there is no first edit layer to place the new one above.
    for (int i = 0; i < 2; ++i)
        doc->GetLayers()->SetLayerEdit(i, 0, 0);
    ASSERT_LT(doc->GetLayers()->GetNumFirstEditLayer(), 0);
    NewLayerAnswer answer;
    answer.name = "";
    answer.groupEntry = 2;  // "b"
    AnswerNewLayerDialogs(answer);
    OV_PARAM run = RunWith(OV_CALL_USER);
    // An empty name is accepted; without an edit layer the new one goes to the bottom.
    ASSERT_TRUE(app.Run("NewVectorLayer", &run));
    Ckor_Layers* layers = doc->GetLayers();
    EXPECT_EQ(DocumentLayerNames(doc), (std::vector<std::string>{"", "a", "b"}));
    // The highest group in use is 3, so the new group is 4. It takes in both the new layer and
    // "b", which had none.
    EXPECT_EQ(layersfx::GroupOf(layers->GetLayer(0)), 4);
    EXPECT_EQ(layersfx::GroupOf(layers->GetLayer(2)), 4);
    // Grouped with a grouped layer: its group.
    answer.name = "x";
    // The first new layer is now at the bottom and is the edit layer. That shifts "a" to entry 2
    // and puts this text layer at index 1.
    answer.groupEntry = 2;  // "a"
    ASSERT_TRUE(app.Run("NewTextLayer", &run));
    EXPECT_EQ(layersfx::GroupOf(layers->GetLayer(1)), 3);
    // Cancel: nothing, and false.
    answer.ok = false;
    EXPECT_FALSE(app.Run("NewGCPLayer", &run));
    // Two layers at the start and two made by the runs; the cancelled command adds none.
    EXPECT_EQ(layers->GetNumberLayers(), 4);
    EXPECT_EQ(doc->IsLockDocument(4), 0);
    RefuseEveryPrompt();
}

TEST(NewLayers, ReplayUsesTheDefaultsAndProgramCallsAreRefused)
{
    LayersTestApp app;
    FunctionTestDoc* doc = app.NewDocument();
    AddLayer(app, doc, "a", 2);
    // No arguments are given, so the name, group and flags checked below are the command's
    // defaults. The name carries the number of the new layer, 2 after one existing layer.
    OV_PARAM replay = RunWith(OV_CALL_MACRO);
    ASSERT_TRUE(app.Run("NewSelectionLayer", &replay));
    Ckor_Layers* layers = doc->GetLayers();
    ASSERT_EQ(layers->GetNumberLayers(), 2);
    EXPECT_EQ(layers->GetLayer(1)->GetLayerName(), "Слой 2");
    EXPECT_EQ(layersfx::GroupOf(layers->GetLayer(1)), 0);
    EXPECT_EQ(layers->IsLayerVisible(1), 1);
    EXPECT_EQ(layers->IsLayerEdit(1), 1);
    OV_PARAM program = RunWith(OV_CALL_PROGRAM);
    EXPECT_FALSE(app.Run("NewVectorLayer", &program));
    EXPECT_EQ(layers->GetNumberLayers(), 2);
}

namespace {

// Every band's stored values on a grid of every seventh column and row.
std::vector<double> GridValues(Ckor_Raster* raster)
{
    std::vector<double> values;
    for (int band = 0; band < raster->GetImageInfo()->GetBandCount(); ++band)
        for (int64_t y = 0; y < raster->GetHeight(); y += 7)
            for (int64_t x = 0; x < raster->GetWidth(); x += 7)
                values.push_back(PixelValue(raster, band, x, y));
    return values;
}

}  // namespace

TEST(SetLayerModeEdit, MakesTheFileRasterEditableWithTheSamePixels)
{
    const LayersPeerFiles& files = PeerFiles();
    ASSERT_TRUE(files.made);
    LayersTestApp app;
    // The block reader serves the file's pixels, so that the comparison below has real ones.
    ASSERT_NE(app.LoadFormats(FixtureLib("fmt_gdalblocks.so")), nullptr);
    FunctionTestDoc* doc = app.NewDocument();
    // Read from the file, block by block, not into memory.
    ASSERT_EQ(doc->GetLayers()->InsertLayer(0, files.a.c_str(), 0, 0, 0), 0);
    doc->GetLayers()->SetLayerActive(0, 0);
    Ckor_Raster* raster = RasterAt(doc, 0);
    ASSERT_NE(raster, nullptr);
    // The raster must start out not editable, or the command would have nothing to convert and the
    // later checks would prove nothing.
    ASSERT_EQ(raster->IsModeEdit(), 0);
    ASSERT_EQ(raster->GetImageInfo()->GetBandCount(), 3);
    const std::vector<double> before = GridValues(raster);
    // Every value read (none -1) and the plasma's spread of them: a reader that served nothing,
    // or one value everywhere, would make the comparison below check nothing.
    EXPECT_EQ(std::count(before.begin(), before.end(), -1.0), 0);
    EXPECT_GT(std::set<double>(before.begin(), before.end()).size(), 100u);
    EXPECT_TRUE(CanSetLayerModeEdit(&app.kor, nullptr));
    OV_PARAM run = RunWith(OV_CALL_USER);
    ASSERT_TRUE(app.Run("SetLayerModeEdit", &run));
    // Fetched again rather than reusing the pointer from before the conversion.
    raster = RasterAt(doc, 0);
    EXPECT_NE(raster->IsModeEdit(), 0);
    EXPECT_FALSE(CanSetLayerModeEdit(&app.kor, nullptr));
    EXPECT_EQ(raster->GetWidth(), 301);
    EXPECT_EQ(raster->GetHeight(), 199);
    EXPECT_EQ(GridValues(raster), before);
    EXPECT_EQ(doc->IsLockDocument(4), 0);
    // A program call for a layer that is not a raster converts nothing.
    SET_LAYER_MODE_EDIT_CALL call{doc, 5};
    OV_PARAM program = RunWith(OV_CALL_PROGRAM);
    program.arguments = reinterpret_cast<Ckor_Arguments*>(&call);
    EXPECT_FALSE(app.Run("SetLayerModeEdit", &program));
}

namespace {

// Builds the expected bytes field by field, independently of Serialize. Nothing is padded: 4 + 8 +
// 8 + 10 x 4 = 60 bytes, whereas a plain struct would usually leave a gap before the 64-bit width.
std::vector<uint8_t> NewRasterRecord(uint32_t size, int64_t width, int64_t height, int32_t mode, int32_t bands,
                                     int32_t type, uint32_t colour, int32_t blend, int32_t opacity, int32_t group,
                                     int32_t visible, int32_t editable, int32_t transparent)
{
    std::vector<uint8_t> out;
    auto put = [&](const void* p, size_t n) { out.insert(out.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n); };
    put(&size, 4);
    put(&width, 8);
    put(&height, 8);
    for (int32_t v : {mode, bands, type, static_cast<int32_t>(colour), blend, opacity, group, visible, editable, transparent})
        put(&v, 4);
    return out;
}

}  // namespace

TEST(NewRasterLayer, RecordRoundTripsAndDamagedRecordsAreRefused)
{
    // Blend, group, visible and editable are not set here; the expected record shows their
    // defaults as 0, 0, 1 and 1.
    NEW_RASTER_LAYER_DATA data;
    data.width = 640;
    data.height = 480;
    data.colorMode = 3;
    data.bandCount = 3;
    data.pixelType = 1;
    data.backgroundColor = 0x336699;
    data.opacity = 100;
    data.transparent = 1;
    std::vector<uint8_t> bytes(60);
    ASSERT_EQ(data.Serialize(bytes.data(), 0), 60);
    // struct.pack('<IqqiiiIiiiiii', 60, 640, 480, 3, 3, 1, 0x336699, 0, 100, 0, 1, 1, 1)
    EXPECT_EQ(bytes, NewRasterRecord(60, 640, 480, 3, 3, 1, 0x336699, 0, 100, 0, 1, 1, 1));
    NEW_RASTER_LAYER_DATA read;
    ASSERT_EQ(read.ReadRecord(bytes.data(), bytes.size()), 1);
    EXPECT_EQ(read.width, 640);
    EXPECT_EQ(read.backgroundColor, 0x336699u);

    struct Bad {
        const char* what;
        std::vector<uint8_t> record;
        // The number of bytes handed over, which is separate from the size word inside the record.
        // Both have to be right: the cases miss 60 by one in the size word or in the length.
        size_t given;
    };
    const Bad records[] = {
        {"size word 59", NewRasterRecord(59, 640, 480, 2, 3, 1, 0, 0, 100, 0, 1, 1, 1), 60},
        {"size word 61", NewRasterRecord(61, 640, 480, 2, 3, 1, 0, 0, 100, 0, 1, 1, 1), 60},
        {"59 bytes given", NewRasterRecord(60, 640, 480, 2, 3, 1, 0, 0, 100, 0, 1, 1, 1), 59},
    };
    for (const Bad& b : records) {
        SCOPED_TRACE(b.what);
        // A copy of exactly the given length, so that a read of the 60th byte in the short case
        // would leave the buffer instead of finding valid data.
        std::vector<uint8_t> exact(b.record.begin(), b.record.begin() + static_cast<long>(b.given));
        NEW_RASTER_LAYER_DATA target;
        EXPECT_EQ(target.ReadRecord(exact.data(), exact.size()), 0);
        // A refused record must leave the target as it was, with its initial width of 0.
        EXPECT_EQ(target.width, 0);
    }
}

TEST(NewRasterLayer, ReplayFillsTheBackgroundAndRefusesWhatTheDialogWouldNot)
{
    LayersTestApp app;
    FunctionTestDoc* doc = app.NewDocument();
    AddLayer(app, doc, "base");
    NEW_RASTER_LAYER_DATA data;
    data.width = 40;
    data.height = 30;
    data.colorMode = 2;
    data.bandCount = 3;
    data.pixelType = 1;
    data.backgroundColor = 0x336699;
    data.opacity = 100;
    data.transparent = 1;
    OV_PARAM replay = RunWith(OV_CALL_MACRO);
    // The command takes its settings from this object instead of a dialog, so it has to outlive
    // the run.
    replay.arguments = &data;
    const int before = doc->GetHistory()->GetItemsCount();
    ASSERT_TRUE(app.Run("NewRasterLayer", &replay));
    Ckor_Layers* layers = doc->GetLayers();
    ASSERT_EQ(layers->GetNumberLayers(), 2);
    EXPECT_EQ(layers->GetLayer(1)->GetLayerName(), "Слой 2");
    EXPECT_EQ(layers->GetNumFirstEditLayer(), 1);
    Ckor_Raster* raster = RasterAt(doc, 1);
    ASSERT_NE(raster, nullptr);
    // Three colour bands were asked for, and the transparent flag adds a fourth. That band, index
    // 3, holds 0, while the others hold the background colour.
    ASSERT_EQ(raster->GetImageInfo()->GetBandCount(), 4);
    // COLORREF 0x336699: red 0x99, green 0x66, blue 0x33.
    EXPECT_NEAR(PixelValue(raster, 0, 5, 5), 153, 1);
    EXPECT_NEAR(PixelValue(raster, 1, 5, 5), 102, 1);
    EXPECT_NEAR(PixelValue(raster, 2, 5, 5), 51, 1);
    EXPECT_EQ(raster->GetBandType(3), 2);
    EXPECT_EQ(PixelValue(raster, 3, 5, 5), 0.0);
    EXPECT_EQ(doc->IsLockDocument(4), 0);
    ASSERT_EQ(doc->GetHistory()->GetItemsCount(), before + 1);
    EXPECT_EQ(doc->GetHistory()->GetItem(before)->GetDescription(), "Новый растровый слой");
    ASSERT_EQ(doc->GetHistory()->UndoItem(1), 1);
    EXPECT_EQ(layers->GetNumberLayers(), 1);

    struct Refused {
        const char* what;
        int64_t width;
        int bands;
        int type;
        int mode;
    };
    // The last row stands for a size that overflows: 2^40 x 2^20 pixels x 100 bands is 100 x 2^60,
    // already past 2^63 before the bytes per sample are counted.
    const Refused refused[] = {
        {"width 0", 0, 3, 1, 2},   {"width -1", -1, 3, 1, 2},  {"bands 0", 40, 0, 1, 2},
        {"bands -2", 40, -2, 1, 2}, {"bands 101", 40, 101, 1, 2}, {"pixel type 11", 40, 3, 11, 2},
        {"mode 7", 40, 3, 1, 7},   {"past 2^63", int64_t{1} << 40, 100, 10, 2},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.what);
        // Starts from the record that has just worked, so a refusal can come only from the values
        // the row changes.
        NEW_RASTER_LAYER_DATA bad = data;
        bad.width = r.width;
        // The height stays at 30 except in the overflow case, which needs 2^20 rows to get past
        // the limit.
        bad.height = r.width == (int64_t{1} << 40) ? (int64_t{1} << 20) : 30;
        bad.bandCount = r.bands;
        bad.pixelType = r.type;
        bad.colorMode = r.mode;
        OV_PARAM param = RunWith(OV_CALL_MACRO);
        param.arguments = &bad;
        EXPECT_FALSE(app.Run("NewRasterLayer", &param));
        // The undo above left only "base", so one layer means that the refused run added nothing.
        EXPECT_EQ(layers->GetNumberLayers(), 1);
    }
}
