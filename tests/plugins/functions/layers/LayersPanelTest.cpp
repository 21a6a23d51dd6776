// The layers panel and its tree against the document: the three sort orders, the clicks on the
// state picture, the drags that reorder, regroup and delete, and the lock that disables it.

#include <gtest/gtest.h>

#include <QFile>
#include <QMenu>
#include <QTest>
#include <QTreeWidgetItem>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "LayersPanel.h"
#include "LayersTestSupport.h"
#include "LayersToolBar.h"
#include "LayersTreeCtrl.h"
#include "document/Selection.h"
#include "vector/VectorInfo.h"
#include "vector/VectorLayer.h"
#include "vector/VectorObject.h"
#include "vector/VectorObjectStream.h"
#include "vector/text/TextLayer.h"
#include "warp/GCPInfo.h"
#include "RequirePeers.h"

namespace {

// Five layers: rasters "a" and "t", a control-point layer "g", a text layer "x" and a selection
// layer "s", in groups {1, 1, 0, 2, 0}; "a" is the edit layer, "s" hidden.
FunctionTestDoc* FiveLayers(LayersTestApp& app)
{
    FunctionTestDoc* doc = app.NewDocument();
    AddLayer(app, doc, "a", 1);
    AddLayer(app, doc, "t", 1);
    Ckor_Layers* layers = doc->GetLayers();
    COV_GCPInfo gcp(&app);
    COV_TextInfo text(&app);
    COV_SelectionInfo selection(&app);
    // Three parallel arrays: entry k of names, groups and infos describes the same layer.
    const char* names[] = {"g", "x", "s"};
    const int groups[] = {0, 2, 0};
    COV_ObjectInfo* infos[] = {&gcp, &text, &selection};
    for (int k = 0; k < 3; ++k) {
        const int index = layers->AddLayer(infos[k], 0);
        // The two rasters already hold indices 0 and 1, so these layers land on 2, 3 and 4. The
        // tests below rely on these numbers.
        EXPECT_EQ(index, 2 + k);
        layers->GetLayer(index)->SetName(names[k], 0);
        layersfx::SetGroup(layers->GetLayer(index), groups[k], 0);
        layers->SetLayerActive(index, 0);
    }
    // Both flags are addressed by index, 4 being "s" and 0 being "a", so they are set once the
    // five layers are in place. The edit flag comes last, after the loop has made other layers
    // active.
    layers->SetLayerVisible(4, 0, 0);
    layers->SetLayerEdit(0, 1, 0);
    return doc;
}

// Writes one line per item, indented two spaces per level: text, state picture number, kind,
// number and, when there is one, the class name. "  a | 3 | 1 | 0" is a layer item one level down
// with state 3, kind 1 and layer index 0. An item without data shows -1 for kind and number.
void DumpItem(QTreeWidgetItem* item, int depth, std::ostringstream& out)
{
    CItemData* data = CLayersPanel::DataOf(item);
    out << std::string(static_cast<size_t>(depth) * 2, ' ') << item->text(0).toStdString() << " | "
        << item->data(0, Qt::UserRole + 2).toInt() << " | " << (data ? data->kind : -1) << " | "
        << (data ? data->number : -1) << (data && !data->className.empty() ? " " + data->className : "") << "\n";
    for (int i = 0; i < item->childCount(); ++i)
        DumpItem(item->child(i), depth + 1, out);
}

// Folders and layers come out in the order the tree holds them, so comparing the text checks
// order, nesting and item data together.
std::string Dump(CLayersTreeCtrl* tree)
{
    std::ostringstream out;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        DumpItem(tree->topLevelItem(i), 0, out);
    return out.str();
}

// Searches all levels for the exact text and returns the first match, or null when there is none.
QTreeWidgetItem* FindItem(CLayersTreeCtrl* tree, const QString& text)
{
    const QList<QTreeWidgetItem*> found = tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.front();
}

// A point in viewport coordinates at half the height of the item's row, measured from the left
// edge of its label. A negative fromLabel goes left of the text, where the state picture is.
QPoint LabelPoint(CLayersTreeCtrl* tree, QTreeWidgetItem* item, int fromLabel = 4)
{
    const QRect rect = tree->visualItemRect(item);
    return QPoint(tree->LabelLeft(item) + fromLabel, rect.center().y());
}

// Names by rising layer index, which is the reverse of the order in which the ungrouped tree shows
// them.
std::vector<std::string> LayerNames(Ckor_Document* doc)
{
    std::vector<std::string> names;
    for (int i = 0; i < doc->GetLayers()->GetNumberLayers(); ++i)
        names.push_back(doc->GetLayers()->GetLayer(i)->GetLayerName());
    return names;
}

}  // namespace

TEST(LayersPanel, TreeInTheThreeSortOrders)
{
    LayersTestApp app;
    FunctionTestDoc* doc = FiveLayers(app);
    CLayersPanel* panel = ShowPanel(app);
    ASSERT_NE(panel, nullptr);
    ASSERT_EQ(panel->GetDocument(), doc);
    CLayersTreeCtrl* tree = panel->GetTree();
    // In draw order the highest index is on top, so "s" (4) heads the list and "a" (0) ends it.
    // For a layer item, kind 1, the last number is the layer index.
    EXPECT_EQ(Dump(tree),
              "s | 6 | 1 | 4\n"
              "x | 5 | 1 | 3\n"
              "g | 5 | 1 | 2\n"
              "t | 1 | 1 | 1\n"
              "a | 3 | 1 | 0\n");
    // Now folders of kind 0 carry the group number. They come in rising order with the folder for
    // group 0 at the end, and inside a folder the layers run by rising index, opposite to the flat
    // list.
    panel->OnCommand(panel->SortGroupsId());
    EXPECT_EQ(Dump(tree),
              "Группа 1 | 0 | 0 | 1\n"
              "  a | 3 | 1 | 0\n"
              "  t | 1 | 1 | 1\n"
              "Группа 2 | 0 | 0 | 2\n"
              "  x | 5 | 1 | 3\n"
              "Нет группы | 0 | 0 | 0\n"
              "  g | 5 | 1 | 2\n"
              "  s | 6 | 1 | 4\n");
    // Type folders have kind 2 and number 0 and are told apart by the class name. A type without
    // layers gets no folder: there is none for vector layers here.
    panel->OnCommand(panel->SortTypeId());
    EXPECT_EQ(Dump(tree),
              "Растровый | 0 | 2 | 0 RASTER\n"
              "  a | 3 | 1 | 0\n"
              "  t | 1 | 1 | 1\n"
              "Текст | 0 | 2 | 0 TEXT\n"
              "  x | 5 | 1 | 3\n"
              "Отметки | 0 | 2 | 0 SELECT\n"
              "  s | 6 | 1 | 4\n"
              "Геопривязка | 0 | 2 | 0 GCP\n"
              "  g | 5 | 1 | 2\n");
    // The edit layer's item is the selection; the caption names the document.
    ASSERT_NE(tree->currentItem(), nullptr);
    EXPECT_EQ(tree->currentItem()->text(0), QStringLiteral("a"));
    EXPECT_TRUE(panel->windowTitle().startsWith(QStringLiteral("Слои")));
    // Selecting a folder makes the lowest-indexed member the edit layer.
    tree->setCurrentItem(FindItem(tree, QStringLiteral("Текст")));
    // "x", index 3, is the sole member of the text folder, so the edit flag moves there from "a".
    EXPECT_EQ(doc->GetLayers()->GetNumFirstEditLayer(), 3);
    // The panel is taken down while the application and its document still exist, since app is
    // destroyed when the test returns. The other panel tests end in the same way.
    DestroyPanel(app);
}

TEST(LayersPanel, StatePictureClicksFlipVisibilityOrPickTheEditLayer)
{
    LayersTestApp app;
    FunctionTestDoc* doc = FiveLayers(app);
    CLayersPanel* panel = ShowPanel(app);
    ASSERT_NE(panel, nullptr);
    CLayersTreeCtrl* tree = panel->GetTree();
    // A known size gives the rows real rectangles, from which LabelPoint works out where to click.
    tree->resize(300, 300);
    Ckor_Layers* layers = doc->GetLayers();
    QTreeWidgetItem* t = FindItem(tree, QStringLiteral("t"));
    ASSERT_NE(t, nullptr);
    // The state picture has two parts. A click 69 pixels left of the label flips the visibility
    // and leaves the edit layer at 0; the click 60 pixels left, further down, picks the edit layer
    // and leaves the visibility alone.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, LabelPoint(tree, t, -69));
    EXPECT_EQ(layers->IsLayerVisible(1), 0);
    EXPECT_EQ(layers->GetNumFirstEditLayer(), 0);
    // The item is looked up afresh, so the test does not depend on the tree keeping its old items
    // after the click.
    t = FindItem(tree, QStringLiteral("t"));
    EXPECT_EQ(t->data(0, Qt::UserRole + 2).toInt(), CLayersPanel::kHidden);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, LabelPoint(tree, t, -60));
    EXPECT_EQ(layers->IsLayerVisible(1), 0);
    // Layer 1 becomes the edit layer although the first click has hidden it.
    EXPECT_EQ(layers->GetNumFirstEditLayer(), 1);
    EXPECT_EQ(panel->GetData()->listening, 1);
    DestroyPanel(app);
}

TEST(LayersPanel, DragInDrawOrderMovesTheLayerAndItsMiniature)
{
    LayersTestApp app;
    FunctionTestDoc* doc = FiveLayers(app);
    CLayersPanel* panel = ShowPanel(app);
    ASSERT_NE(panel, nullptr);
    CLayersTreeCtrl* tree = panel->GetTree();
    tree->resize(300, 300);
    // The miniature of "a", kept by address so that it can be recognised after the move.
    ov::DibPicture* first = panel->GetBitmaps().GetBitmap(0);
    ASSERT_NE(first, nullptr);
    QTreeWidgetItem* a = FindItem(tree, QStringLiteral("a"));
    QTreeWidgetItem* x = FindItem(tree, QStringLiteral("x"));
    // Drop is called directly with the widget and the global point where the button would be
    // released, so no mouse drag has to be played. "a" leaves index 0 for the index of "x", 3, and
    // "t", "g" and "x" each move down by one.
    tree->Drop(a, tree->viewport(), tree->viewport()->mapToGlobal(LabelPoint(tree, x)));
    EXPECT_EQ(LayerNames(doc), (std::vector<std::string>{"t", "g", "x", "a", "s"}));
    // The same object at index 3 shows that the miniature travelled with its layer and was not
    // replaced by another.
    EXPECT_EQ(panel->GetBitmaps().GetBitmap(3), first);
    // The drop must leave no lock behind. The whole move is one history item, so a single undo
    // restores the order.
    EXPECT_EQ(doc->IsLockDocument(4), 0);
    ASSERT_EQ(doc->GetHistory()->UndoItem(1), 1);
    EXPECT_EQ(LayerNames(doc), (std::vector<std::string>{"a", "t", "g", "x", "s"}));
    DestroyPanel(app);
}

TEST(LayersPanel, GroupDragsRegroupAndMarkTheDocument)
{
    // The expected groups are listed by layer index, that is for a, t, g, x, s. FiveLayers starts
    // from {1, 1, 0, 2, 0}.
    struct Case {
        const char* what;
        const char* dragged;
        const char* target;   // null: empty tree space
        std::vector<int> groups;
    };
    // A dragged folder takes its members along. In the first case group 2 holds just "x", whose 2
    // becomes the 1 of "a"; in the last one the folder without group holds "g" and "s", and both
    // zeros become 1. A layer dropped on empty space, like "t", goes to group 0.
    const Case cases[] = {
        {"group folder onto a layer of another group", "Группа 2", "a", {1, 1, 0, 1, 0}},
        {"layer onto empty space", "t", nullptr, {1, 0, 0, 2, 0}},
        {"layer onto the folder without group", "a", "Нет группы", {0, 1, 0, 2, 0}},
        {"folder without group onto group 1", "Нет группы", "Группа 1", {1, 1, 1, 2, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new application and document for each case, so that no drop starts from the groups
        // left by the one before.
        LayersTestApp app;
        FunctionTestDoc* doc = FiveLayers(app);
        CLayersPanel* panel = ShowPanel(app);
        ASSERT_NE(panel, nullptr);
        CLayersTreeCtrl* tree = panel->GetTree();
        // High enough to leave free space under the eight rows, three folders and five layers. The
        // case without a target drops 3 pixels above the bottom edge and must not hit an item
        // there.
        tree->resize(300, 600);
        panel->OnCommand(panel->SortGroupsId());
        // Cleared after the set-up has touched the document, so that the flag read below comes
        // from the drop.
        doc->SetModifiedFlag(0);
        const int before = doc->GetHistory()->GetItemsCount();
        QTreeWidgetItem* dragged = FindItem(tree, QString::fromUtf8(c.dragged));
        ASSERT_NE(dragged, nullptr);
        const QPoint where = c.target ? LabelPoint(tree, FindItem(tree, QString::fromUtf8(c.target)))
                                      : QPoint(5, tree->viewport()->height() - 3);
        tree->Drop(dragged, tree->viewport(), tree->viewport()->mapToGlobal(where));
        std::vector<int> groups;
        for (int i = 0; i < 5; ++i)
            groups.push_back(layersfx::GroupOf(doc->GetLayers()->GetLayer(i)));
        EXPECT_EQ(groups, c.groups);
        EXPECT_EQ(doc->IsModified(), 1);
        // Regrouping marks the document as modified but adds no history item, unlike the
        // reordering drag, which can be undone.
        EXPECT_EQ(doc->GetHistory()->GetItemsCount(), before);
        DestroyPanel(app);
    }
}

TEST(LayersPanel, DeleteButtonDropDeletesLayersButNotFolders)
{
    LayersTestApp app;
    FunctionTestDoc* doc = FiveLayers(app);
    CLayersPanel* panel = ShowPanel(app);
    ASSERT_NE(panel, nullptr);
    // The panel, its body and the tool bar get explicit sizes because the drop point is computed
    // from the button's place in the bar.
    panel->resize(300, 400);
    panel->GetBody()->resize(300, 400);
    CLayersTreeCtrl* tree = panel->GetTree();
    CLayersToolBar* bar = panel->GetToolBar();
    bar->resize(300, 30);
    const int button = bar->FindID(panel->DeleteLayerId());
    ASSERT_GE(button, 0);
    QWidget* widget = bar->widgetForAction(bar->GetButton(button));
    ASSERT_NE(widget, nullptr);
    // The middle of the delete button in global coordinates, as Drop wants it; the hit test takes
    // the same point mapped back into the bar and answers with the command id. It also fills the
    // tip and the description when given somewhere to put them.
    const QPoint onDelete = widget->mapToGlobal(widget->rect().center());
    EXPECT_EQ(bar->OnToolHitTest(bar->mapFromGlobal(onDelete)), static_cast<int>(panel->DeleteLayerId()));
    QString tip, description;
    EXPECT_EQ(bar->OnToolHitTest(bar->mapFromGlobal(onDelete), &tip, &description), static_cast<int>(panel->DeleteLayerId()));
    EXPECT_EQ(tip, QStringLiteral("Удалить"));
    EXPECT_EQ(description, QStringLiteral("Удалить слой"));

    panel->OnCommand(panel->SortGroupsId());
    // A folder dropped on the button is ignored, so all five layers must remain.
    tree->Drop(FindItem(tree, QStringLiteral("Группа 2")), bar, onDelete);
    EXPECT_EQ(doc->GetLayers()->GetNumberLayers(), 5);
    // The prepared answer is No, and any question asked would be recorded in texts. The layer goes
    // and texts stays empty, so dropping on the button deletes without asking.
    PromptAnswers prompt({QMessageBox::No});
    tree->Drop(FindItem(tree, QStringLiteral("x")), bar, onDelete);
    EXPECT_EQ(LayerNames(doc), (std::vector<std::string>{"a", "t", "g", "s"}));
    // The layer that took its index is the edit layer.
    EXPECT_EQ(doc->GetLayers()->GetNumFirstEditLayer(), 3);
    EXPECT_TRUE(prompt.texts.empty());
    DestroyPanel(app);
}

TEST(LayersPanel, ExclusiveLockDisablesTheTreeUntilUnlocked)
{
    LayersTestApp app;
    FunctionTestDoc* doc = FiveLayers(app);
    LAYERS_PANEL_DATA* data = layersfx::GetLayersPanelData(&app.kor, nullptr);
    ASSERT_NE(data, nullptr);
    OV_PARAM create{};
    // This message creates the panel object without showing it, which gives the state the next
    // step needs: a panel that exists but has no document.
    create.message = FNMSG_LOAD_STATE;
    create.dataBuffer = data;
    LayersPanelExecute(&app.kor, &create);
    ASSERT_NE(data->panel, nullptr);
    // Before the pane was first shown nothing it hears changes it.
    OV_PARAM message{};
    message.message = 7;
    message.dataBuffer = data;
    LayersPanelMessage(&app.kor, &message);
    EXPECT_EQ(data->panel->GetDocument(), nullptr);
    CLayersPanel* panel = ShowPanel(app);
    ASSERT_NE(panel, nullptr);
    // The lock is taken first and the message then handed over directly, with the locked document
    // as its object. While the lock lasts the tree is disabled, the cursor says so and no context
    // menu is built.
    ASSERT_TRUE(doc->LockDocument(4, nullptr, 0, 0));
    message.message = FNMSG_DOCUMENT_LOCKED;
    message.object = doc;
    LayersPanelMessage(&app.kor, &message);
    EXPECT_FALSE(panel->GetTree()->isEnabled());
    EXPECT_EQ(panel->GetBody()->cursor().shape(), Qt::ForbiddenCursor);
    EXPECT_EQ(panel->BuildContextMenu(), nullptr);
    doc->UnlockDocument(4, nullptr, 0);
    message.message = FNMSG_DOCUMENT_UNLOCKED;
    // The message still carries doc as its object; just the message number has changed. The lock
    // is released beforehand so that the panel finds the document free.
    LayersPanelMessage(&app.kor, &message);
    EXPECT_TRUE(panel->GetTree()->isEnabled());
    EXPECT_EQ(panel->GetTree()->topLevelItemCount(), 5);
    EXPECT_NE(panel->GetBody()->cursor().shape(), Qt::ForbiddenCursor);
    DestroyPanel(app);
}

TEST(LayersPanel, ContextMenuOfARasterHasNoStyleItems)
{
    LayersTestApp app;
    FiveLayers(app);
    CLayersPanel* panel = ShowPanel(app);
    ASSERT_NE(panel, nullptr);
    // The menu is built without being opened, so its entries can be read without an event loop
    // waiting on it. It describes "a", the raster that FiveLayers leaves as the edit layer.
    std::unique_ptr<QMenu> menu = panel->BuildContextMenu();
    ASSERT_NE(menu, nullptr);
    QStringList texts;
    for (QAction* action : menu->actions())
        if (!action->isSeparator())
            texts << action->text();
    EXPECT_EQ(texts, (QStringList{"Новый слой", "Загрузить из файла...", "Растеризовать", "Дублировать", "Переместить",
                                  "Объединить видимые", "Объединить с нижним", "Удалить", "Каналы", "Параметры"}));
    // Rasterizing a raster is not offered.
    EXPECT_FALSE(CanRasterizeLayer(&app.kor, nullptr));
    DestroyPanel(app);
}

// The pane photographed on an X server: run by the test below under xvfb-run.
TEST(LayersLook, PanePhotographed)
{
    // The variable is both switch and parameter: it names the directory for the picture, and
    // without it, in an ordinary run, the test is skipped.
    const char* dir = std::getenv("OV_LAYERS_SHOT");
    if (!dir)
        GTEST_SKIP() << "runs under xvfb-run, started by LayersOnX";
    LayersTestApp app;
    FiveLayers(app);
    CLayersPanel* panel = ShowPanel(app);
    ASSERT_NE(panel, nullptr);
    // Floating makes the pane a window of its own, so that the size set next is not overruled by a
    // main window's layout. PaneLooksRight expects exactly 300 by 260 in the saved picture.
    panel->setFloating(true);
    panel->resize(300, 260);
    panel->show();
    // Wait until the window is exposed, then let events run a little longer so that pending
    // painting can finish before the grab.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
    QTest::qWait(200);
    EXPECT_TRUE(panel->grab().save(QString::fromUtf8(dir) + QStringLiteral("/layers.png")));
    DestroyPanel(app);
}

TEST(LayersOnX, PaneLooksRight)
{
    // The run started below has this variable set, so this check keeps the test from starting
    // itself again and again.
    if (std::getenv("OV_LAYERS_SHOT"))
        GTEST_SKIP() << "this is the run on the X server";
    if (std::system("command -v xvfb-run >/dev/null && command -v identify >/dev/null") != 0)
        OV_PEER_MISSING() << "xvfb-run or ImageMagick missing";
    const std::string dir = OV_TEST_BINARY_DIR;
    // Pictures from an earlier run are removed first, otherwise they could pass for the results of
    // this one.
    QFile::remove(QString::fromStdString(dir + "/layers.png"));
    for (const char* picture : {"/bands.png", "/properties.png", "/new_raster.png"})
        QFile::remove(QString::fromStdString(dir + picture));
    // On Linux this link points to the running executable, so the same test binary is started
    // again under the virtual X server.
    const std::string self = QFile::symLinkTarget(QStringLiteral("/proc/self/exe")).toStdString();
    // The command yields text and no exit code, so the shell appends the status of the inner run
    // as "status=N". Error output is joined in, and the whole log is shown if the status is not 0.
    const std::string log = LayersCapture("xvfb-run -a -s '-screen 0 1280x1024x24' env QT_QPA_PLATFORM=xcb OV_LAYERS_SHOT='" +
                                          dir + "' '" + self + "' --gtest_filter='LayersLook.*' 2>&1; echo status=$?");
    ASSERT_NE(log.find("status=0"), std::string::npos) << log;
    const std::string size = LayersCapture("identify -format '%w %h' '" + dir + "/layers.png'");
    EXPECT_EQ(size, "300 260");
    // These three were deleted above, so finding them shows that the inner run wrote them as well.
    for (const char* picture : {"/bands.png", "/properties.png", "/new_raster.png"})
        EXPECT_TRUE(QFile::exists(QString::fromStdString(dir + picture))) << picture;
}

// Vector layers answer that they cannot be rasterized (yet); a text layer can be tried.
TEST(LayersPanel, RasterizeOnlyTheSelectedRasterizableLayer)
{
    LayersTestApp app;
    FunctionTestDoc* doc = app.NewDocument();
    AddLayer(app, doc, "base");
    COV_TextInfo info(&app);
    const int index = doc->GetLayers()->AddLayer(&info, 0);
    ASSERT_EQ(index, 1);
    doc->GetLayers()->GetLayer(1)->SetName("V", 0);
    COV_VectorInfo vectorInfo(&app);
    ASSERT_EQ(doc->GetLayers()->AddLayer(&vectorInfo, 0), 2);
    doc->GetLayers()->GetLayer(2)->SetName("W", 0);
    doc->GetLayers()->SetLayerEdit(0, 1, 0);
    // Counted after the layers have been set up, as the mark the history must be back at once the
    // rasterizing has failed.
    const int before = doc->GetHistory()->GetItemsCount();
    CLayersPanel* panel = ShowPanel(app);
    ASSERT_NE(panel, nullptr);
    CLayersTreeCtrl* tree = panel->GetTree();
    // A raster, a vector layer or a folder: nothing to rasterize.
    for (const char* name : {"base", "W"}) {
        // CanRasterizeLayer gets no layer passed; it goes by the panel's selection, so the test
        // steers it through the tree's current item.
        tree->setCurrentItem(FindItem(tree, QString::fromUtf8(name)));
        EXPECT_FALSE(CanRasterizeLayer(&app.kor, nullptr)) << name;
    }
    // The flat list has no folders, so the tree is sorted by type to get one that can be selected.
    panel->OnCommand(panel->SortTypeId());
    tree->setCurrentItem(FindItem(tree, QStringLiteral("Растровый")));
    EXPECT_FALSE(CanRasterizeLayer(&app.kor, nullptr));
    tree->setCurrentItem(FindItem(tree, QStringLiteral("V")));
    // Kind 1 makes sure that a layer item is selected and not a folder. The command is offered for
    // "V", although running it on the empty layer fails below.
    ASSERT_EQ(CLayersPanel::DataOf(tree->currentItem())->kind, 1);
    ASSERT_TRUE(CanRasterizeLayer(&app.kor, nullptr));
    // An empty text layer has nothing to draw: the kernel refuses, the item goes again and the
    // user is told.
    PromptAnswers prompt({QMessageBox::Ok});
    OV_PARAM run{};
    run.message = FNMSG_EXECUTE;
    EXPECT_FALSE(RunRasterizeLayer(&app.kor, &run));
    EXPECT_EQ(prompt.texts, (std::vector<std::string>{"Ошибка растеризации!"}));
    EXPECT_EQ(doc->GetHistory()->GetItemsCount(), before);
    // After the failure layer 1 is still the text layer and the document is unlocked, so the
    // failing path cleans up like a successful one.
    EXPECT_NE(Ckor_Layer::GetText(doc->GetLayers()->GetLayer(1)), nullptr);
    EXPECT_EQ(doc->IsLockDocument(4), 0);
    DestroyPanel(app);
}
