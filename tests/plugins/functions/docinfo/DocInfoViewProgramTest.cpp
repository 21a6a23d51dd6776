// The view commands and tools against GDAL's geometry: a 4000 × 3000 GeoTIFF of 1 m pixels
// (gdal_create) shown in an 800 × 600 view; hot keys on the main window and tool gestures on
// the view, each checked against the zoom and the map point that GDAL's transform gives.
#include "DocInfoProgramSupport.h"

#include <QMenu>
#include <QTimer>

#include <cmath>
#include <functional>

#include "ZoomHandTools.h"
#include "context/Layer.h"
#include "context/Layers.h"
#include "document/DocumentInfo.h"
#include "geo/GeoInfo.h"
#include "RequirePeers.h"

namespace {

// A snapshot that the history and cancel checks compare with exact equality. It has to be taken
// before the gesture or command that changes the view.
struct ViewState {
    double zoom;
    tagOV_POINT64 scroll;
};

ViewState StateOf(COrvView* view)
{
    return {view->GetZoom(), view->GetScroll()->GetScrollPos()};
}

// The map units of one view pixel.
double ViewPixel(COrvView* view)
{
    // This holds because the test rasters have 1 m pixels: at zoom 0.25 one view pixel covers 4 m,
    // at zoom 1 it covers 1 m.
    return 1.0 / view->GetZoom();
}

// Each test gets its own raster and program, with the view active at zoom 0.5. The tests then call
// Reset before a step so that it does not depend on where the previous one left the view.
class DocInfoBigView : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!DocInfoHasTools())
            OV_PEER_MISSING() << "gdal-bin is missing";
        big = env.File("big.tif");
        // The corners span 504000 - 500000 = 4000 m by 6003000 - 6000000 = 3000 m, which over 4000
        // × 3000 pixels gives the 1 m pixel that the expected numbers rely on. The path is quoted
        // for the shell, and a non-zero exit stops the set-up.
        ASSERT_EQ(std::system(("gdal_create -of GTiff -outsize 4000 3000 -bands 1 -burn 7 -a_srs EPSG:32637 "
                               "-a_ullr 500000 6003000 504000 6000000 '" + big + "' >/dev/null").c_str()), 0);
        program = std::make_unique<DocInfoProgram>(std::vector<std::string>{big});
        ASSERT_TRUE(program->started);
        document = program->Document();
        ASSERT_NE(document, nullptr);
        view = program->View(document);
        ASSERT_NE(view, nullptr);
        Ckor_Layers* layers = document->GetLayers();
        ASSERT_GT(layers->GetNumberLayers(), 0);
        // Shift+0 needs an edit layer to fit, so layer 0 is made one when the document opened
        // without any.
        if (layers->GetNumFirstEditLayer() < 0)
            layers->SetLayerEdit(0, 1, 0);
        // Keys and commands go to the main window rather than to the view, so the view under test
        // must be the active one.
        program->app->GetMainFrame()->SetActiveView(view);
        Reset(0.5);
    }
    // Zoom z, the 800 × 600 client area, the scroll in the middle of its range.
    void Reset(double zoom)
    {
        // The order matters: the scroll range is read after the zoom and client size are set,
        // because the middle position is computed from it.
        view->SetZoom(zoom, 0);
        SizeViewClient(view, 800, 600);
        const tagOV_POINT64 range = view->GetScroll()->GetScrollRange();
        view->ScrollToPosition(range.x / 2, range.y / 2);
        QCoreApplication::processEvents();
    }
    void Key(Qt::Key key, Qt::KeyboardModifiers modifiers)
    {
        QTest::keyClick(program->window, key, modifiers);
        QCoreApplication::processEvents();
    }
    // A left press at `at` on the view with the rest of the gesture delivered from inside the
    // tool's own loop.
    void LeftGesture(QPoint at, std::function<void()> rest)
    {
        // The timer is queued before the press because the press does not return while the tool
        // runs its loop; queued afterwards, the rest of the gesture would come too late. The
        // function is captured by copy, so it does not depend on the parameter's lifetime.
        QTimer::singleShot(0, [rest] { rest(); });
        QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QCoreApplication::processEvents();
    }
    // (400, 300) is the middle only while the client area is the 800 × 600 that Reset sets.
    CPare Centre() { return ClientToMap(view, 400, 300); }

    DocInfoEnvironment env;
    std::string big;
    // Declared after env, so the program is destroyed first, while the environment it runs in
    // still exists. The document and view pointers below are borrowed from it and are not deleted
    // here.
    std::unique_ptr<DocInfoProgram> program;
    CShellDoc* document = nullptr;
    COrvView* view = nullptr;
};

}  // namespace

TEST_F(DocInfoBigView, HotKeysZoomFitAndKeepTheCentre)
{
    // Ctrl+0 fits the document.
    Key(Qt::Key_0, Qt::ControlModifier);
    // An exact fit would be 800 / 4000 = 600 / 3000 = 0.2, but the expected zoom is the next
    // halving step below. At 0.125 the raster takes 500 × 375 pixels, while 0.25 would need 1000 ×
    // 750.
    EXPECT_DOUBLE_EQ(view->GetZoom(), 0.125);

    struct Step {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        double from;
        double to;
    } steps[] = {
        {"Ctrl+plus", Qt::Key_Plus, Qt::ControlModifier, 0.5, 1.0},
        {"Ctrl+minus", Qt::Key_Minus, Qt::ControlModifier, 0.5, 0.25},
        {"Ctrl+Alt+0", Qt::Key_0, Qt::ControlModifier | Qt::AltModifier, 0.25, 1.0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        Reset(s.from);
        const CPare before = Centre();
        // Taken before the key, since the key changes the zoom. The centre may shift by the
        // coarser of the two pixels: for 0.5 to 1.0 that is max(2, 1) = 2 m, for 0.5 to 0.25 it is
        // max(2, 4) = 4 m.
        const double pixel = ViewPixel(view);
        Key(s.key, s.modifiers);
        EXPECT_DOUBLE_EQ(view->GetZoom(), s.to);
        const CPare after = Centre();
        EXPECT_NEAR(after.x, before.x, std::max(pixel, ViewPixel(view)));
        EXPECT_NEAR(after.y, before.y, std::max(pixel, ViewPixel(view)));
    }

    // Shift+0 fits the edit layer: the corner pixel centres are visible.
    Reset(1.0);
    Key(Qt::Key_0, Qt::ShiftModifier);
    const COV_RectD visible = VisibleMap(view);
    // Half-pixel coordinates name pixel centres, so 0.5 and 3999.5 are the first and last columns
    // of the 4000. With 1 m pixels the two points lie half a metre inside the raster's corners.
    for (CPare corner : {GdalPixelToMap(big, 0.5, 0.5), GdalPixelToMap(big, 3999.5, 2999.5)}) {
        // Map y grows upwards while view y grows downwards, so the edges are ordered with min and
        // max instead of relying on top being less than bottom.
        EXPECT_GE(corner.x, std::min(visible.left, visible.right));
        EXPECT_LE(corner.x, std::max(visible.left, visible.right));
        EXPECT_GE(corner.y, std::min(visible.top, visible.bottom));
        EXPECT_LE(corner.y, std::max(visible.top, visible.bottom));
    }
}

TEST_F(DocInfoBigView, ZoomToolClickDragAndTheirCancels)
{
    ASSERT_TRUE(program->Run("ZoomHand"));
    QWidget* vp = view->viewport();

    // A click brings its map point to the centre.
    Reset(0.5);
    // The release point is the one that comes to the centre.
    const CPare clicked = ClientToMap(view, 203, 160);
    // The pointer moves 3 pixels across and 10 down between press and release, and this still
    // counts as a click that doubles the zoom. The expected map point was computed beforehand,
    // because the same view position means another map point after the zoom.
    LeftGesture(QPoint(200, 150), [vp] { QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, QPoint(203, 160)); });
    EXPECT_DOUBLE_EQ(view->GetZoom(), 1.0);
    EXPECT_NEAR(Centre().x, clicked.x, ViewPixel(view));
    EXPECT_NEAR(Centre().y, clicked.y, ViewPixel(view));

    // A drag fits the dragged rectangle.
    Reset(0.25);
    // Both corners are converted at zoom 0.25, before the gesture changes the mapping. The 200 ×
    // 150 pixel drag covers 800 × 600 m. It runs right and down, so a has the smaller x and the
    // larger y.
    const CPare a = ClientToMap(view, 100, 100);
    const CPare b = ClientToMap(view, 300, 250);
    LeftGesture(QPoint(100, 100), [vp] {
        QTest::mouseMove(vp, QPoint(200, 200));
        QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, QPoint(300, 250));
    });
    COV_RectD visible = VisibleMap(view);
    EXPECT_LE(std::min(visible.left, visible.right), a.x);
    EXPECT_GE(std::max(visible.left, visible.right), b.x);
    EXPECT_GE(std::max(visible.top, visible.bottom), a.y);
    EXPECT_LE(std::min(visible.top, visible.bottom), b.y);
    EXPECT_GT(view->GetZoom(), 0.25);

    // A release left of the view fits a rectangle that starts at that map x, not one reaching
    // 65526 pixels to the right.
    Reset(0.25);
    const CPare left = ClientToMap(view, -10, 100);
    const CPare end = ClientToMap(view, 200, 300);
    // The drag runs leftwards, so the release gives the rectangle's left edge and the press its
    // right edge.
    LeftGesture(QPoint(200, 300), [vp] { QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, QPoint(-10, 100)); });
    visible = VisibleMap(view);
    EXPECT_LE(std::min(visible.left, visible.right), left.x);
    EXPECT_GE(std::max(visible.left, visible.right), end.x);
    // The rectangle is 210 pixels wide, or 840 m at zoom 0.25, so the limit is 3360 m. That admits
    // 800 pixels at zoom 0.25 (3200 m) but not at 0.125 (6400 m), where a far too wide rectangle
    // would lead.
    EXPECT_LT(std::fabs(visible.right - visible.left), 4 * (end.x - left.x));

    // Ctrl at the release zooms out, whatever the movement.
    Reset(0.5);
    // The 300 × 300 pixel movement would otherwise be a drag to fit, so halving the zoom shows
    // that Ctrl takes precedence.
    LeftGesture(QPoint(100, 100), [vp] { QTest::mouseRelease(vp, Qt::LeftButton, Qt::ControlModifier, QPoint(400, 400)); });
    EXPECT_DOUBLE_EQ(view->GetZoom(), 0.25);

    // Esc and a right press leave zoom and scroll as they were.
    for (int cancel = 0; cancel < 2; ++cancel) {
        Reset(0.5);
        const ViewState before = StateOf(view);
        // The pointer moves first, so a rectangle is already being dragged when the cancel
        // arrives. Pass 0 cancels with Esc, pass 1 with the right button.
        LeftGesture(QPoint(100, 100), [vp, cancel] {
            QTest::mouseMove(vp, QPoint(300, 300));
            if (cancel == 0)
                QTest::keyClick(vp, Qt::Key_Escape);
            else
                QTest::mousePress(vp, Qt::RightButton, Qt::NoModifier, QPoint(300, 300));
        });
        EXPECT_EQ(view->GetZoom(), before.zoom) << cancel;
        EXPECT_EQ(view->GetScroll()->GetScrollPos().x, before.scroll.x) << cancel;
        EXPECT_EQ(view->GetScroll()->GetScrollPos().y, before.scroll.y) << cancel;
        // Only the right press leaves a button down, so only that pass has a release to deliver.
        if (cancel == 1) {
            // The right release that follows opens the zoom menu; its entries go through the
            // frame's command routing.
            QStringList entries;
            // Queued before the release, because the open menu holds up that call until it closes.
            // If no menu appears the list stays empty and the comparison below fails.
            QTimer::singleShot(0, [&entries] {
                auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                if (!menu)
                    return;
                for (QAction* action : menu->actions())
                    entries << action->text();
                for (QAction* action : menu->actions())
                    if (action->text() == QStringLiteral("Действительный масштаб"))
                        menu->setActiveAction(action);
                // Return triggers the entry made active above and closes the menu, which lets the
                // release call return.
                QTest::keyClick(menu, Qt::Key_Return);
            });
            QTest::mouseRelease(vp, Qt::RightButton, Qt::NoModifier, QPoint(300, 300));
            EXPECT_EQ(entries, (QStringList{"Увеличить", "Уменьшить", "", "Действительный масштаб", "Вписать в экран",
                                            "Вписать слой в экран"}));
            EXPECT_EQ(view->GetZoom(), 1.0);
        }
    }
}

TEST_F(DocInfoBigView, HandToolStepsStopsAndHandsBack)
{
    QWidget* vp = view->viewport();
    ASSERT_TRUE(program->Run("ScrollByHand"));
    Reset(1.0);
    const tagOV_POINT64 start = view->GetScroll()->GetScrollPos();
    QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, QPoint(400, 300));
    QTest::mouseMove(vp, QPoint(403, 303));
    // Three pixels of movement are still below the distance at which the hand starts to scroll.
    EXPECT_EQ(view->GetScroll()->GetScrollPos().x, start.x);
    QTest::mouseMove(vp, QPoint(404, 300));
    // At four pixels the whole distance from the press point is applied, not just the part past
    // the threshold. Dragging right lowers the scroll position, so the map follows the hand.
    EXPECT_EQ(view->GetScroll()->GetScrollPos().x, start.x - 4);
    QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, QPoint(404, 300));

    // Scrolling stops at 0 and at the range.
    const tagOV_POINT64 range = view->GetScroll()->GetScrollRange();
    view->ScrollToPosition(100, 100);
    QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    // A drag of 780 × 580 pixels from position (100, 100) would lead to (-680, -480) without the
    // stop.
    QTest::mouseMove(vp, QPoint(790, 590));
    EXPECT_EQ(view->GetScroll()->GetScrollPos().x, 0);
    EXPECT_EQ(view->GetScroll()->GetScrollPos().y, 0);
    QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, QPoint(790, 590));
    view->ScrollToPosition(range.x - 100, range.y - 100);
    QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, QPoint(790, 590));
    // The opposite drag would pass the end of the range by 680 and 480.
    QTest::mouseMove(vp, QPoint(10, 10));
    EXPECT_EQ(view->GetScroll()->GetScrollPos().x, range.x);
    EXPECT_EQ(view->GetScroll()->GetScrollPos().y, range.y);
    QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));

    // The middle button in the zoom tool hands over to the hand and back.
    ASSERT_TRUE(program->Run("ZoomHand"));
    Reset(1.0);
    const tagOV_POINT64 before = view->GetScroll()->GetScrollPos();
    QTest::mousePress(vp, Qt::MiddleButton, Qt::NoModifier, QPoint(400, 300));
    EXPECT_NE(program->State("ScrollByHand") & OV_STATE_ON, 0u);
    // The cast must match the type the command keeps in its buffer. The pointer is read again
    // after the release to see the flag cleared.
    auto* state = static_cast<docinfo::HandScrollState*>(program->Buffer("ScrollByHand"));
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->handOff, 1);
    QTest::mouseMove(vp, QPoint(420, 330));
    EXPECT_EQ(view->GetScroll()->GetScrollPos().x, before.x - 20);
    EXPECT_EQ(view->GetScroll()->GetScrollPos().y, before.y - 30);
    QTest::mouseRelease(vp, Qt::MiddleButton, Qt::NoModifier, QPoint(420, 330));
    // The release must undo the whole hand-over: zoom tool on, hand off, flag back to 0.
    EXPECT_NE(program->State("ZoomHand") & OV_STATE_ON, 0u);
    EXPECT_EQ(program->State("ScrollByHand") & OV_STATE_ON, 0u);
    EXPECT_EQ(state->handOff, 0);
}

TEST_F(DocInfoBigView, HistoryRestoresZoomAndScrollExactly)
{
    std::vector<ViewState> states;
    Reset(0.5);
    // Reset changes the view directly, so the starting state is added by hand to give the last
    // step back something to return to.
    view->GetViewHistory()->Add();
    states.push_back(StateOf(view));
    ASSERT_TRUE(program->Run("IncreaseZoom"));
    states.push_back(StateOf(view));
    // This command's state is deliberately not saved in the list, though it gets its own history
    // entry. Going back from the last state therefore takes two steps to reach states[1], and one
    // more to reach states[0].
    ASSERT_TRUE(program->Run("ActualZoom"));
    ASSERT_TRUE(program->Run("IncreaseZoom"));
    states.push_back(StateOf(view));
    for (int i = static_cast<int>(states.size()) - 2; i >= 0; --i) {
        ASSERT_TRUE(program->Run("ViewBackward")) << i;
        if (i == 1) {
            ASSERT_TRUE(program->Run("ViewBackward"));
        }
        EXPECT_EQ(view->GetZoom(), states[i].zoom) << i;
        EXPECT_EQ(view->GetScroll()->GetScrollPos().x, states[i].scroll.x) << i;
        EXPECT_EQ(view->GetScroll()->GetScrollPos().y, states[i].scroll.y) << i;
    }
    ASSERT_TRUE(program->Run("ViewForward"));
    EXPECT_EQ(view->GetZoom(), states[1].zoom);
    EXPECT_EQ(view->GetScroll()->GetScrollPos().x, states[1].scroll.x);

    // A command aimed through its first word at something that is not a map view does nothing.
    OV_PARAM p{};
    p.message = FNMSG_EXECUTE;
    int notAView = 0;
    // The command must still answer true, while the zoom of the active view stays unchanged.
    p.wParam = reinterpret_cast<intptr_t>(&notAView);
    const double zoom = view->GetZoom();
    EXPECT_TRUE(program->Functions()->DoFunction(program->Index("IncreaseZoom"), &p, 0));
    EXPECT_EQ(view->GetZoom(), zoom);
    // The conversion to the base class comes first because reinterpret_cast keeps the derived
    // object's address, which can differ from that of its base part.
    p.wParam = reinterpret_cast<intptr_t>(static_cast<Ckor_View*>(view));
    EXPECT_TRUE(program->Functions()->DoFunction(program->Index("IncreaseZoom"), &p, 0));
    EXPECT_EQ(view->GetZoom(), zoom * 2);
}

// On a document smaller than the window the actual size leaves both positions at 0, and a
// 1 × 1 raster's coinciding corners leave the fit alone.
TEST(DocInfoSmallView, ActualSizeAndOnePixelLayer)
{
    if (!DocInfoHasTools())
        OV_PEER_MISSING() << "gdal-bin is missing";
    DocInfoEnvironment env;
    const std::string small = env.File("small.tif");
    const std::string one = env.File("one.tif");
    // The two commands are joined with &&, so a failure of either makes the result non-zero.
    ASSERT_EQ(std::system(("gdal_create -of GTiff -outsize 300 200 -bands 1 -burn 3 -a_srs EPSG:32637 "
                           "-a_ullr 500000 6000200 500300 6000000 '" + small + "' >/dev/null && "
                           "gdal_create -of GTiff -outsize 1 1 -bands 1 -burn 3 -a_srs EPSG:32637 "
                           "-a_ullr 500000 6000001 500001 6000000 '" + one + "' >/dev/null").c_str()), 0);
    DocInfoProgram program({small, one});
    ASSERT_TRUE(program.started);
    ASSERT_NE(program.Document(1), nullptr);
    COrvView* view = program.View(program.Document(0));
    SizeViewClient(view, 800, 600);
    // Starts away from 1 so that the command has a zoom to change. At zoom 1 the 300 × 200 raster
    // lies wholly inside the 800 × 600 client area, leaving nothing to scroll.
    view->SetZoom(0.25, 0);
    program.app->GetMainFrame()->SetActiveView(view);
    ASSERT_TRUE(program.Run("ActualZoom"));
    EXPECT_EQ(view->GetZoom(), 1.0);
    EXPECT_EQ(view->GetScroll()->GetScrollPos().x, 0);
    EXPECT_EQ(view->GetScroll()->GetScrollPos().y, 0);

    COrvView* tiny = program.View(program.Document(1));
    // Commands follow the active view, so the second document's view must take over before the fit
    // runs.
    program.app->GetMainFrame()->SetActiveView(tiny);
    Ckor_Layers* layers = program.Document(1)->GetLayers();
    if (layers->GetNumFirstEditLayer() < 0)
        layers->SetLayerEdit(0, 1, 0);
    CGeoInfo* geo = layers->GetLayer(0)->GetGeoInfoA();
    ASSERT_NE(geo, nullptr);
    // Writing through the layer's own georeference gives it zero width and height, an extent from
    // which no zoom can be derived by division.
    geo->lowerRightX = geo->upperLeftX;
    geo->lowerRightY = geo->upperLeftY;
    const double zoom = tiny->GetZoom();
    // The history count is compared as well as the zoom: the command is still handled, but must
    // not leave an entry for a view that did not change.
    const int64_t count = tiny->GetViewHistoryImpl()->GetCount();
    ASSERT_TRUE(program.Run("FitLayerInScreen"));
    EXPECT_EQ(tiny->GetZoom(), zoom);
    EXPECT_EQ(tiny->GetViewHistoryImpl()->GetCount(), count);
}
