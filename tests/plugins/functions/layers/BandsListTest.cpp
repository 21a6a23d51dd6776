// The bands panel and its band list against the raster: the rows of a colour and a grey
// raster, the clicks that assign, show and mark bands, renaming in place (in Windows-1251, as
// iconv writes it) and the panel following locks, layer messages and documents.

#include <gtest/gtest.h>

#include <array>

#include <QHelpEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QToolTip>

#include "BandsTestSupport.h"
#include "LayersPanel.h"
#include "document/OrvDoc.h"
#include "raster/ImageInfo.h"

namespace {

// Five Byte bands of a 40 x 30 RGB raster, bands 0 .. 2 in the R, G and B channels.
int FiveBands(LayersTestApp& app, Ckor_Document* doc)
{
    return AddTestRaster(app, doc, 40, 30, 5, OV_PIXEL_UCHAR, OV_COLOR_RGB,
                         [](int b, int64_t x, int64_t) { return 40.0 * b + static_cast<double>(x); });
}

}  // namespace

TEST(BandList, RgbRasterRowsFlagsAndTheUndisplayableTip)
{
    LayersTestApp app;
    FunctionTestDoc* doc = app.NewDocument();
    ASSERT_GE(FiveBands(app, doc), 0);
    BandsPanelScope scope(app);
    CBandsListBox* list = scope.List();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 6);
    EXPECT_EQ(list->item(0)->text().toStdString(), "Все RGB каналы");
    EXPECT_EQ(list->columnCount, 4);
    EXPECT_EQ(list->RowData(0)->flags & (31 | kBandShownBit), 7u | kBandShownBit);
    // Bands 0 .. 2 are shown in their channels; 3 and 4 in none.
    EXPECT_EQ(list->RowData(1)->flags & 31, 1u);
    EXPECT_EQ(list->RowData(3)->flags & 31, 4u);
    for (int row : {4, 5}) {
        EXPECT_EQ(list->RowData(row)->flags & (31 | kBandShownBit), 0u) << row;
        ASSERT_NE(list->RowData(row)->thumbnail, nullptr);
    }
    const QPoint eye = LaidOutRow(list, 4)->eyeCell.center();
    QHelpEvent help(QEvent::ToolTip, eye, list->viewport()->mapToGlobal(eye));
    QApplication::sendEvent(list->viewport(), &help);
    EXPECT_EQ(QToolTip::text().toStdString(), "Невозможно визуализировать канал неопределённого типа");
    // A band that no channel shows has no eye to click.
    Ckor_Raster* raster = RasterAt(doc, 0);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, EyePoint(list, 5));
    EXPECT_EQ(list->RowData(5)->flags & kBandShownBit, 0u);
    EXPECT_EQ(raster->GetViewBand()->alphaGetBand(), -1);
}

TEST(BandList, ChannelCellsAssignBandsAndRecomputeRoles)
{
    LayersTestApp app;
    FunctionTestDoc* doc = app.NewDocument();
    ASSERT_GE(FiveBands(app, doc), 0);
    BandsPanelScope scope(app);
    CBandsListBox* list = scope.List();
    ASSERT_EQ(list->count(), 6);
    Ckor_Raster* raster = RasterAt(doc, 0);
    Ckor_RasterViewBand* view = raster->GetViewBand();
    // The band's picture before it goes into the red channel (an address would not do: the new
    // picture may be given the old one's memory).
    ASSERT_NE(list->RowData(4)->thumbnail, nullptr);
    const uint8_t* was = list->RowData(4)->thumbnail->Row(12) + 16 * 3;
    const std::array<uint8_t, 3> before{was[0], was[1], was[2]};

    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, CellPoint(list, 4, 0));
    EXPECT_EQ(view->GetBand(0), 3);
    EXPECT_EQ(view->IsShowBand(0), 1);
    EXPECT_EQ(raster->GetImageInfo()->GetBand(3)->role, 9u);
    EXPECT_EQ(raster->GetImageInfo()->GetBand(0)->role, 1u);
    EXPECT_EQ(list->RowData(1)->flags & 31, 0u);
    EXPECT_EQ(list->RowData(4)->flags & 31, 1u);
    ASSERT_NE(list->RowData(4)->thumbnail, nullptr);
    // The red band's thumbnail is made again, in red alone: green and blue bytes stay 0 in its
    // picture.
    const uint8_t* centre = list->RowData(4)->thumbnail->Row(12) + 16 * 3;
    EXPECT_NE((std::array<uint8_t, 3>{centre[0], centre[1], centre[2]}), before);
    EXPECT_EQ(centre[0], 0);
    EXPECT_EQ(centre[1], 0);
    EXPECT_GT(centre[2], 0);

    // The alpha cell makes the band the alpha band; clicking the red cell again empties red.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, CellPoint(list, 5, 3));
    EXPECT_EQ(view->alphaGetBand(), 4);
    EXPECT_EQ(raster->GetImageInfo()->GetBand(4)->role, 3u);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, CellPoint(list, 4, 0));
    EXPECT_EQ(view->GetBand(0), -1);
}

TEST(BandList, CompositeRowShowsAndMarksTheColourBands)
{
    LayersTestApp app;
    FunctionTestDoc* doc = app.NewDocument();
    ASSERT_GE(FiveBands(app, doc), 0);
    BandsPanelScope scope(app);
    CBandsListBox* list = scope.List();
    Ckor_Raster* raster = RasterAt(doc, 0);
    Ckor_RasterViewBand* view = raster->GetViewBand();
    for (int b = 0; b < 5; ++b)
        raster->SetEditBand(b, 0);
    list->Refill();

    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, EyePoint(list, 0));
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(view->IsShowBand(c), 0) << c;
    EXPECT_EQ(list->RowData(2)->flags & kBandShownBit, 0u);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, EyePoint(list, 0));
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(view->IsShowBand(c), 1) << c;

    // One band's eye hides its channel and clears the composite's mark.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, EyePoint(list, 2));
    EXPECT_EQ(view->IsShowBand(1), 0);
    EXPECT_EQ(list->RowData(0)->flags & kBandShownBit, 0u);

    // Names mark edit bands; the composite's name marks the three colour bands.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, NamePoint(list, 1));
    EXPECT_EQ(raster->IsEditBand(0), 1);
    EXPECT_EQ(list->RowData(0)->flags & kBandEditBit, 0u);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, NamePoint(list, 0));
    for (int b = 0; b < 3; ++b)
        EXPECT_EQ(raster->IsEditBand(b), 1) << b;
    EXPECT_EQ(raster->IsEditBand(3), 0);
}

TEST(BandList, RenameInPlaceWritesWindows1251AndModifiesTheDocument)
{
    LayersTestApp app;
    FunctionTestDoc* doc = app.NewDocument();
    ASSERT_GE(FiveBands(app, doc), 0);
    BandsPanelScope scope(app);
    CBandsListBox* list = scope.List();
    Ckor_Raster* raster = RasterAt(doc, 0);
    doc->SetModified(0);
    const std::string expected = LayersCapture("printf 'Ближний ИК' | iconv -f UTF-8 -t CP1251");
    ASSERT_EQ(expected.size(), 10u);

    auto rename = [&](int row, const char* text, Qt::Key key) {
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, NamePoint(list, row));
        EXPECT_TRUE(list->editor->isVisible());
        list->editor->clear();
        list->editor->insert(QString::fromUtf8(text));
        QTest::keyClick(list->editor, key);
        EXPECT_FALSE(list->editor->isVisible());
    };
    rename(4, "Ближний ИК", Qt::Key_Return);
    EXPECT_EQ(std::string(raster->GetImageInfo()->GetBand(3)->name), expected);
    EXPECT_EQ(list->item(4)->text().toStdString(), "Ближний ИК");
    EXPECT_EQ(doc->IsModified(), 1);

    rename(4, "Другое", Qt::Key_Escape);
    EXPECT_EQ(BandNameOf(raster, 3), "Ближний ИК");

    // A commit while another command holds the document keeps the old name.
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, NamePoint(list, 4));
    list->editor->setText(QStringLiteral("Locked"));
    ASSERT_TRUE(doc->LockDocument(4, nullptr, 0, 0));
    list->editor->Commit();
    doc->UnlockDocument(4, nullptr, 0);
    EXPECT_EQ(BandNameOf(raster, 3), "Ближний ИК");

    // The composite row's name is not a band's: no editor.
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, NamePoint(list, 0));
    EXPECT_FALSE(list->editor->isVisible());
    EXPECT_EQ(list->editor->maxLength(), 127);
}

TEST(BandList, GreyRasterHasNoCompositeRow)
{
    LayersTestApp app;
    FunctionTestDoc* doc = app.NewDocument();
    ASSERT_GE(AddTestRaster(app, doc, 20, 10, 2, OV_PIXEL_USHORT, OV_COLOR_GRAY,
                            [](int, int64_t x, int64_t) { return static_cast<double>(x * 100); }), 0);
    BandsPanelScope scope(app);
    CBandsListBox* list = scope.List();
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->columnCount, 2);
    EXPECT_EQ(list->RowData(0)->band, 0);
    EXPECT_EQ(list->RowData(0)->flags & 1, 1u);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, NamePoint(list, 0));
    EXPECT_TRUE(list->editor->isVisible());
    QTest::keyClick(list->editor, Qt::Key_Escape);
}

TEST(BandsPanel, FollowsLocksLayerMessagesAndDocuments)
{
    LayersTestApp app;
    FunctionTestDoc* first = app.NewDocument();
    ASSERT_GE(FiveBands(app, first), 0);
    FunctionTestDoc* second = app.NewDocument();
    ASSERT_GE(AddTestRaster(app, second, 20, 10, 1, OV_PIXEL_UCHAR, OV_COLOR_GRAY,
                            [](int, int64_t, int64_t) { return 3.0; }), 0);
    app.docFrame.active = first;
    BandsPanelScope scope(app);
    CBandsPanel* panel = scope.panel;
    CBandsListBox* list = scope.List();
    ASSERT_EQ(list->count(), 6);
    EXPECT_EQ(panel->windowTitle().toStdString(), "Цветовые каналы");
    EXPECT_TRUE(list->isEnabled());

    // Another command holds the document: the rows stay, the list is disabled, and a layer
    // message marks a refresh that the unlock carries out.
    ASSERT_TRUE(first->LockDocument(4, nullptr, -1, 0));
    app.Functions().SendMessageA(FNMSG_DOCUMENT_LOCKED, 0, 4, first);
    EXPECT_FALSE(list->isEnabled());
    app.Functions().SendMessageA(FNMSG_LAYER_CHANGED, 0, 0, first);
    EXPECT_EQ(panel->IsRefreshPending(), 1);
    EXPECT_EQ(list->layer, nullptr);
    EXPECT_EQ(list->count(), 6);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, EyePoint(list, 0));
    EXPECT_EQ(RasterAt(first, 0)->GetViewBand()->IsShowBand(0), 1);
    first->UnlockDocument(4, nullptr, -1);
    app.Functions().SendMessageA(FNMSG_DOCUMENT_UNLOCKED, 0, 4, first);
    EXPECT_EQ(panel->IsRefreshPending(), 0);
    EXPECT_NE(list->layer, nullptr);
    EXPECT_TRUE(list->isEnabled());

    // Focus on the other document's view shows its layer; a message about the first does not.
    app.docFrame.active = second;
    app.Functions().SendMessageA(7, 0, 0, nullptr);
    EXPECT_EQ(list->document, second);
    EXPECT_EQ(list->count(), 1);
    app.Functions().SendMessageA(FNMSG_LAYER_CHANGED, 0, 0, first);
    EXPECT_EQ(list->count(), 1);

    // The document's end empties the list and leaves the pane.
    app.Functions().SendMessageA(FNMSG_DOCUMENT_DESTROYED, 0, 0, second);
    EXPECT_EQ(list->count(), 0);
    EXPECT_EQ(list->document, nullptr);

    // A document without a raster layer shows an empty, enabled list.
    FunctionTestDoc* empty = app.NewDocument();
    app.Functions().SendMessageA(7, 0, 0, nullptr);
    EXPECT_EQ(list->document, empty);
    EXPECT_EQ(list->count(), 0);
    EXPECT_TRUE(list->isEnabled());

    // The close button switches the command off; hidden, the pane hears nothing.
    const int self = app.Functions().GetFuncIndexByName("BandsPanel");
    panel->close();
    EXPECT_EQ(layersfx::CommandState(&app.kor, self) & OV_STATE_CHECKED, 0u);
    EXPECT_FALSE(panel->isVisible());
    app.docFrame.active = first;
    app.Functions().SendMessageA(7, 0, 0, nullptr);
    EXPECT_EQ(list->document, nullptr);
    app.Run("BandsPanel");
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(list->document, first);
}

// The bands pane tabbed with the layers pane, photographed on an X server: run under xvfb-run
// by LayersOnX together with the layers pane's own picture; bands.png is kept as an artefact.
TEST(LayersLook, BandsPaneTabbedWithTheLayersPane)
{
    const char* dir = std::getenv("OV_LAYERS_SHOT");
    if (!dir)
        GTEST_SKIP() << "runs under xvfb-run, started by LayersOnX";
    LayersTestApp app;
    FunctionTestDoc* doc = app.NewDocument();
    ASSERT_GE(FiveBands(app, doc), 0);
    QMainWindow window;
    LAYERS_PANEL_DATA* layersData = layersfx::GetLayersPanelData(&app.kor, nullptr);
    OV_PARAM create{};
    create.message = FNMSG_LOAD_STATE;
    create.dataBuffer = layersData;
    LayersPanelExecute(&app.kor, &create);
    app.Run("LayersPanel");
    BandsPanelScope scope(app);
    ASSERT_NE(layersData->panel, nullptr);
    ASSERT_NE(scope.panel, nullptr);
    window.addDockWidget(Qt::RightDockWidgetArea, layersData->panel);
    window.addDockWidget(Qt::RightDockWidgetArea, scope.panel);
    window.tabifyDockWidget(layersData->panel, scope.panel);
    window.setCentralWidget(new QWidget);
    window.resize(700, 420);
    window.show();
    scope.panel->raise();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(200);
    EXPECT_TRUE(scope.panel->grab().save(QString::fromUtf8(dir) + QStringLiteral("/bands.png")));
    window.removeDockWidget(scope.panel);
    window.removeDockWidget(layersData->panel);
    scope.panel->setParent(nullptr);
    layersData->panel->setParent(nullptr);
    OV_PARAM close{};
    close.message = FNMSG_APP_CLOSING;
    close.dataBuffer = layersData;
    LayersPanelExecute(&app.kor, &close);
}
