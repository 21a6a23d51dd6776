// "LayerFromFile" against GDAL: the new layers' pixel-centre corners are gdalinfo's geotransform
// plus half a pixel, a differing projection is asked about, and "Да" with "Для всех" carries the
// layer into the document's projection, around the corners gdaltransform gives. A layer dropped
// on the view of a document in another projection is asked about the same way.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <sstream>
#include <string>

#include "LayersPanel.h"
#include "LayersTestSupport.h"
#include "LayersTreeCtrl.h"
#include "document/History.h"
#include "geo/GeoInfo.h"
#include "view/OpenFileDialog.h"
#include "view/OrvView.h"

namespace {

// The dialog hook receives nothing but the dialog, so the file to choose and the edit switch reach
// it through these globals. Load sets the path; a test that turns on edit mode has to turn it off
// again.
std::string g_layerFile;
bool g_editMode = false;

// Plays the user in the open dialog: picks the file, presses the edit button if asked to, and
// returns 1 to accept. The cancel test returns 2 instead.
int ChooseLayerFile(COpenFileDialog* dialog)
{
    dialog->selectFile(QString::fromStdString(g_layerFile));
    if (g_editMode)
        dialog->OnEditClicked();
    return 1;
}

// The program stand-in with one format plug-in of the fixtures (or of the program) loaded.
class FromFileWorld {
public:
    explicit FromFileWorld(const std::string& plugin, bool projections = true)
    {
        module = app.LoadFormats(plugin);
        // The switch is looked up by name in the loaded plug-in. A plug-in that did not load or
        // does not export it yields null, and the call is skipped.
        if (auto set = reinterpret_cast<void (*)(int)>(module ? dlsym(module, "FmtTest_SetProjectionMode") : nullptr))
            set(projections ? 1 : 0);
    }
    // The switch lives in the plug-in module and not in this object, so it is put back to 0 for
    // whatever uses the module next.
    ~FromFileWorld()
    {
        if (auto set = reinterpret_cast<void (*)(int)>(module ? dlsym(module, "FmtTest_SetProjectionMode") : nullptr))
            set(0);
    }
    // Runs the command as the user does, on the file.
    bool Load(const std::string& path)
    {
        g_layerFile = path;
        // The hook is installed only around the run and the former one is restored, so no other
        // dialog is answered with this file.
        const Ckor_OpenFileDialog::ModalHook old = Ckor_OpenFileDialog::SetModalHook(ChooseLayerFile);
        OV_PARAM run{};
        run.message = FNMSG_EXECUTE;
        run.callMode = OV_CALL_USER;
        const bool result = app.Run("LayerFromFile", &run);
        Ckor_OpenFileDialog::SetModalHook(old);
        return result;
    }

    LayersTestApp app;
    void* module = nullptr;
};

CGeoInfo* GeoOf(Ckor_Document* doc, int index)
{
    return doc->GetLayers()->GetLayer(index)->GetGeoInfoA();
}

// gdaltransform of four points (x y a line); the results in order.
std::vector<std::pair<double, double>> Transform(const std::string& points, const char* from, const char* to)
{
    // The points carry a backslash and an n as two characters, which the shell's printf turns into
    // line ends. Error output is discarded, so a failing gdaltransform shows only as missing
    // results.
    const std::string out =
        LayersCapture("printf '" + points + "' | gdaltransform -s_srs " + from + " -t_srs " + to + " 2>/dev/null");
    std::istringstream in(out);
    std::vector<std::pair<double, double>> result;
    double x, y, z;
    // Each output line has three numbers; z is read to stay in step and then dropped. Reading
    // stops at the first thing that is no number, so callers must check how many points came back.
    while (in >> x >> y >> z)
        result.emplace_back(x, y);
    return result;
}

}  // namespace

TEST(LayerFromFile, SameProjectionAsksNothingAndUndoRemovesTheLayer)
{
    const LayersPeerFiles& files = PeerFiles();
    ASSERT_TRUE(files.made);
    FromFileWorld world(FixtureLib("fmt_gdalblocks.so"));
    FunctionTestDoc* doc = world.app.OpenDoc(files.a);
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(doc->GetLayers()->GetNumberLayers(), 1);
    PromptAnswers prompt;
    auto* history = static_cast<CHistory*>(doc->GetHistory());
    const int before = history->GetItemsCount();
    ASSERT_TRUE(world.Load(files.a));
    EXPECT_TRUE(prompt.dialogs.empty());
    ASSERT_EQ(doc->GetLayers()->GetNumberLayers(), 2);
    // gdalinfo: origin (500000, 6000000), 10 m pixels; the centres half a pixel in.
    CGeoInfo* geo = GeoOf(doc, 1);
    // 500000 + 5 gives 500005. From there to 503005 are 300 steps of 10 m, so 301 columns; from
    // 5999995 down to 5998015 are 198 steps, so 199 rows.
    EXPECT_DOUBLE_EQ(geo->GetUpperLeftCenter().x, 500005.0);
    EXPECT_DOUBLE_EQ(geo->GetUpperLeftCenter().y, 5999995.0);
    EXPECT_DOUBLE_EQ(geo->GetLowerRightCenter().x, 503005.0);
    EXPECT_DOUBLE_EQ(geo->GetLowerRightCenter().y, 5998015.0);
    EXPECT_EQ(doc->GetLayers()->GetNumFirstEditLayer(), 1);
    ASSERT_EQ(history->GetItemsCount(), before + 1);
    auto* item = static_cast<CHistoryItem*>(history->GetItem(before));
    EXPECT_EQ(item->GetDescription(), "Новый слой из файла");
    EXPECT_EQ(item->GetBitmapID(), 1055);
    EXPECT_EQ(item->GetActionCount(), 1);
    EXPECT_EQ(doc->IsLockDocument(4), 0);
    ASSERT_EQ(history->UndoItem(1), 1);
    EXPECT_EQ(doc->GetLayers()->GetNumberLayers(), 1);
}

TEST(LayerFromFile, DifferingProjectionNoKeepsTheFilesCorners)
{
    const LayersPeerFiles& files = PeerFiles();
    ASSERT_TRUE(files.made);
    FromFileWorld world(FixtureLib("fmt_gdalblocks.so"));
    FunctionTestDoc* doc = world.app.OpenDoc(files.a);
    ASSERT_NE(doc, nullptr);
    PromptAnswers prompt({CGeoCheckDialog::kNo});
    ASSERT_TRUE(world.Load(files.g));
    ASSERT_EQ(prompt.dialogs, (std::vector<std::string>{"207"}));
    ASSERT_EQ(doc->GetLayers()->GetNumberLayers(), 2);
    CGeoInfo* geo = GeoOf(doc, 1);
    // The file spans 15.0 to 15.3 by 54.0 to 54.2 degrees in 301 by 199 pixels, so dx is about
    // 0.000997 and the first centre lies near 15.000498. Answering no must leave these degrees
    // alone although the document is in metres.
    const double dx = 0.3 / 301, dy = 0.2 / 199;
    EXPECT_NEAR(geo->GetUpperLeftCenter().x, 15.0 + dx / 2, 1e-9);
    EXPECT_NEAR(geo->GetUpperLeftCenter().y, 54.2 - dy / 2, 1e-9);
    EXPECT_NEAR(geo->GetLowerRightCenter().x, 15.3 - dx / 2, 1e-9);
    EXPECT_NEAR(geo->GetLowerRightCenter().y, 54.0 + dy / 2, 1e-9);
}

TEST(LayerFromFile, YesForAllTransformsIntoTheDocumentsProjection)
{
    const LayersPeerFiles& files = PeerFiles();
    ASSERT_TRUE(files.made);
    FromFileWorld world(FixtureLib("fmt_gdalblocks.so"));
    FunctionTestDoc* doc = world.app.OpenDoc(files.a);
    ASSERT_NE(doc, nullptr);
    // Adding 10000 to an answer also ticks "Для всех" in the dialog.
    PromptAnswers prompt({10000 + CGeoCheckDialog::kYes});
    ASSERT_TRUE(world.Load(files.g));
    ASSERT_EQ(prompt.dialogs.size(), 1u);
    ASSERT_EQ(doc->GetLayers()->GetNumberLayers(), 2);
    CGeoInfo* geo = GeoOf(doc, 1);
    ASSERT_NE(geo, nullptr);
    // IsEqual returns non-zero for a match, so this requires the new layer to have taken the
    // projection of layer 0.
    EXPECT_NE(geo->GetGeoProjection()->IsEqual(GeoOf(doc, 0)->GetGeoProjection(), 1), 0);
    const double dx = 0.3 / 301, dy = 0.2 / 199;
    std::ostringstream points;
    // The default six digits would round 15.000498 to 15.0005 and spoil the half-pixel offsets.
    points.precision(12);
    for (const auto& [x, y] : {std::pair{15.0 + dx / 2, 54.2 - dy / 2}, std::pair{15.3 - dx / 2, 54.2 - dy / 2},
                               std::pair{15.0 + dx / 2, 54.0 + dy / 2}, std::pair{15.3 - dx / 2, 54.0 + dy / 2}})
        points << x << " " << y << "\\n";
    // All four corners are transformed because a rectangle in degrees does not stay upright in the
    // target projection, so two opposite corners would not give its extent.
    const auto corners = Transform(points.str(), "EPSG:4326", "EPSG:32633");
    ASSERT_EQ(corners.size(), 4u);
    // The stored corners are pixel centres, so each edge lies half a pixel further out. Northing
    // grows upwards, which is why the top adds half a pixel and the bottom subtracts it.
    const double left = geo->GetUpperLeftCenter().x - geo->GetPixelSize().width / 2;
    const double right = geo->GetLowerRightCenter().x + geo->GetPixelSize().width / 2;
    const double top = geo->GetUpperLeftCenter().y + geo->GetPixelSize().height / 2;
    const double bottom = geo->GetLowerRightCenter().y - geo->GetPixelSize().height / 2;
    // The new raster has to enclose every transformed corner; it may be larger, so only bounds are
    // checked and not equality.
    for (const auto& [x, y] : corners) {
        EXPECT_GE(x, left);
        EXPECT_LE(x, right);
        EXPECT_LE(y, top);
        EXPECT_GE(y, bottom);
    }
}

TEST(LayerFromFile, TargaAsksNothing)
{
    const LayersPeerFiles& files = PeerFiles();
    ASSERT_TRUE(files.made);
    FromFileWorld world(FixtureLib("fmt_gdalblocks.so"));
    // The document still needs the first plug-in to open, so this one is loaded in addition to it.
    world.app.LoadFormats(std::string(OV_PLUGIN_LIB_DIR) + "/fmt_targa.so");
    FunctionTestDoc* doc = world.app.OpenDoc(files.a);
    ASSERT_NE(doc, nullptr);
    PromptAnswers prompt;
    ASSERT_TRUE(world.Load(files.tga));
    EXPECT_TRUE(prompt.dialogs.empty());
    ASSERT_EQ(doc->GetLayers()->GetNumberLayers(), 2);
    EXPECT_EQ(RasterAt(doc, 1)->GetWidth(), 64);
}

TEST(LayerFromFile, AFailedObjectIsSkippedUnderOneItem)
{
    const LayersPeerFiles& files = PeerFiles();
    ASSERT_TRUE(files.made);
    FromFileWorld world(FixtureLib("fmt_gdalraster.so"));
    FunctionTestDoc* doc = world.app.OpenDoc(files.a);
    ASSERT_NE(doc, nullptr);
    PromptAnswers prompt;
    auto* history = static_cast<CHistory*>(doc->GetHistory());
    const int before = history->GetItemsCount();
    // In edit mode every object is read at once, so the fixture's failing object fails here.
    g_editMode = true;
    // The result is kept and the global reset before anything is asserted, because a failing
    // ASSERT leaves the test at once and would keep edit mode on for later tests.
    const bool loaded = world.Load(files.multi);
    g_editMode = false;
    ASSERT_TRUE(loaded);
    // One layer of the document plus the two objects that could be read. The history item
    // accordingly holds two actions, with none for the failed object.
    ASSERT_EQ(doc->GetLayers()->GetNumberLayers(), 3);
    EXPECT_EQ(doc->GetLayers()->GetNumFirstEditLayer(), 2);
    ASSERT_EQ(history->GetItemsCount(), before + 1);
    auto* item = static_cast<CHistoryItem*>(history->GetItem(before));
    EXPECT_EQ(item->GetDescription(), "Новые слои из файла");
    EXPECT_EQ(item->GetActionCount(), 2);
}

TEST(LayerFromFile, CancelledOpenDialogChangesNothing)
{
    LayersTestApp app;
    FunctionTestDoc* doc = app.NewDocument();
    const Ckor_OpenFileDialog::ModalHook old =
        Ckor_OpenFileDialog::SetModalHook([](COpenFileDialog*) { return 2; });
    OV_PARAM run{};
    run.message = FNMSG_EXECUTE;
    // Cancelling still counts as a handled run and returns true; only a message other than execute
    // gives false below.
    EXPECT_TRUE(app.Run("LayerFromFile", &run));
    Ckor_OpenFileDialog::SetModalHook(old);
    EXPECT_EQ(doc->GetLayers()->GetNumberLayers(), 0);
    // Another message is no run.
    run.message = FNMSG_TOOL_DEACTIVATE;
    EXPECT_FALSE(app.Run("LayerFromFile", &run));
}

// A layer dragged from the tree onto the view of another document in another projection: the
// projection is asked about, and "Отмена" copies nothing and leaves that document open.
TEST(LayerDrop, OntoAnotherDocumentsViewCancelKeepsItOpen)
{
    const LayersPeerFiles& files = PeerFiles();
    ASSERT_TRUE(files.made);
    FromFileWorld world(FixtureLib("fmt_gdalblocks.so"));
    // The two files are in different projections, which is what makes the drop ask its question.
    FunctionTestDoc* target = world.app.OpenDoc(files.g);
    FunctionTestDoc* source = world.app.OpenDoc(files.a);
    ASSERT_NE(target, nullptr);
    ASSERT_NE(source, nullptr);
    COrvView view(&world.app);
    view.resize(200, 100);
    view.SetDocument(target);
    // The app must know the view's window before the drop, whose target is given as that window.
    world.app.viewWindow = view.GetHWND();
    CLayersPanel* panel = ShowPanel(world.app);
    ASSERT_NE(panel, nullptr);
    CLayersTreeCtrl* tree = panel->GetTree();
    ASSERT_GT(tree->topLevelItemCount(), 0);
    QTreeWidgetItem* layer = tree->topLevelItem(0);
    ASSERT_NE(CLayersPanel::DataOf(layer), nullptr);
    ASSERT_EQ(CLayersPanel::DataOf(layer)->kind, 1);
    // Counted before the drop, so that a document closed or opened by the cancelled copy would
    // show.
    const int documents = int(world.app.docs.size());
    {
        PromptAnswers prompt({CGeoCheckDialog::kCancel});
        // The drop position is in screen coordinates; (50, 50) lies inside the 200 by 100 view.
        tree->Drop(layer, view.GetHWND(), view.GetHWND()->mapToGlobal(QPoint(50, 50)));
        EXPECT_EQ(prompt.dialogs, (std::vector<std::string>{"207"}));
    }
    EXPECT_EQ(target->GetLayers()->GetNumberLayers(), 1);
    EXPECT_EQ(source->GetLayers()->GetNumberLayers(), 1);
    EXPECT_EQ(int(world.app.docs.size()), documents);
    EXPECT_EQ(world.app.closes, 0);
    EXPECT_EQ(target->IsLockDocument(4), 0);
    EXPECT_EQ(source->IsLockDocument(2), 0);
    // The view is declared after the world and is destroyed before it, so it is detached from the
    // document and the app's pointer to its window is cleared while both still exist.
    view.SetDocument(nullptr);
    world.app.viewWindow = nullptr;
    DestroyPanel(world.app);
}
