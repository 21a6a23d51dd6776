// The image window of the colour pickers and the swatch-book window, offscreen: positions and
// the marker of the image window; spreads, pages, keys, the wheel and the swatch colours of the
// book window, read back from the window's own picture.

#include <gtest/gtest.h>

#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include "ColorTestSupport.h"
#include "controls/WndImage.h"
#include "controls/WndImageSamples.h"
#include "raster/ColorSamples.h"

using namespace controls_test;

namespace {

// The starting -1 lies outside the 0 to 1 range of positions, so a report that never came can't
// pass for a real one.
struct Reported {
    int calls = 0;
    double x = -1, y = -1;
};
Reported g_reported;

// Takes no context argument, which is why the result goes to the global; each check resets that
// global before it sends input.
void Record(CWndImage*, QWidget*, const double position[2])
{
    ++g_reported.calls;
    g_reported.x = position[0];
    g_reported.y = position[1];
}

// Goes row by row through GetRow because a stored row can be longer than its 3 bytes per pixel, so
// the picture can't be filled as one run.
void Fill(CWndImage& w, uint8_t value)
{
    for (int y = 0; y < w.GetImageHeight(); ++y)
        std::fill(w.GetRow(y), w.GetRow(y) + 3 * w.GetImageWidth(), value);
}

// Stands in for a picker dialog: it supplies the book and logs each notification in order, so
// tests can check both the last value and whether a call was made at all. The window holds a
// pointer to it, so each test declares it before the window and it is destroyed after.
class BookOwner : public CWndImageSamplesOwner {
public:
    const Ckor_ColorSamples* GetSamplesBook() const override { return &book; }
    void OnSamplesSelect(int index) override { selected.push_back(index); }
    void OnSamplesSpread(int spread) override { spreads.push_back(spread); }
    Ckor_ColorSamples book;
    std::vector<int> selected;
    std::vector<int> spreads;
};

// A book of n distinct colours, `perPage` a page.
void MakeBook(Ckor_ColorSamples& book, int n, int perPage)
{
    // Emptying first lets one book be rebuilt for several cases.
    book.RemoveAll();
    book.SetCountOnPage(perPage);
    for (int i = 0; i < n; ++i) {
        Ckor_ColorItem item;
        // Red sits in the low byte, then green, then blue: swatch 3 gets red 60, green 195, blue
        // 120, that is 0x78C33C.
        item.SetRGB(static_cast<uint32_t>((20 * i) | ((255 - 20 * i) << 8) | ((90 + 10 * i) << 16)),
                    "Swatch " + std::to_string(i));
        book.Add(item);
    }
}

}  // namespace

TEST(WndImage, EdgesReportTheEndsOfTheRange)
{
    // Qt needs the application object before the first widget is constructed.
    App();
    QWidget parent;
    parent.resize(300, 300);
    // An odd size: the positions use the size rounded down to even, so the last column is x = 1.
    CWndImage w(&parent);
    w.setGeometry(10, 10, 257, 201);
    // Comes after the geometry is set, since the picture takes its size from the window.
    w.CreateImage();
    w.SetCallback(&Record);
    parent.show();
    EXPECT_EQ(w.GetImageWidth(), 257);
    // Rows are padded to four bytes: 257 pixels need 771, so the stride must be at least 772.
    EXPECT_EQ(w.GetStride() % 4, 0);
    // The divisors are 256 and 200, and y grows upwards: the click at (64, 50) gives 64/256 = 0.25
    // and 1 - 50/200 = 0.75.
    const struct {
        QPoint at;
        double x, y;
    } cases[] = {
        {{256, 100}, 1.0, 0.5},
        {{128, 0}, 0.5, 1.0},
        {{0, 200}, 0.0, 0.0},
        {{64, 50}, 0.25, 0.75},
    };
    for (const auto& c : cases) {
        g_reported = {};
        QTest::mouseClick(&w, Qt::LeftButton, Qt::NoModifier, c.at);
        EXPECT_EQ(g_reported.calls, 1);
        EXPECT_DOUBLE_EQ(g_reported.x, c.x) << c.at.x();
        EXPECT_DOUBLE_EQ(g_reported.y, c.y) << c.at.y();
    }
    // A drag keeps reporting, clamped to the window, until the release.
    g_reported = {};
    QTest::mousePress(&w, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    // A move carries no button of its own, only the held left one. The point lies right of and
    // above the window, so both coordinates clamp to 1.
    QMouseEvent move(QEvent::MouseMove, QPointF(400, -30), w.mapToGlobal(QPointF(400, -30)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &move);
    EXPECT_EQ(g_reported.calls, 2);
    EXPECT_DOUBLE_EQ(g_reported.x, 1.0);
    EXPECT_DOUBLE_EQ(g_reported.y, 1.0);
    QTest::mouseRelease(&w, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    // The same event still claims the left button is held, so the unchanged count shows that the
    // release ended the drag.
    QApplication::sendEvent(&w, &move);
    EXPECT_EQ(g_reported.calls, 2);
}

TEST(WndImage, MarkerContrastsWithTheImageAndRowsAreBottomUp)
{
    App();
    CWndImage w;
    w.resize(64, 48);
    w.CreateImage();
    w.ShowMarker(1);
    w.show();
    // Both extremes are tried because a marker of one fixed colour would pass only one of them.
    for (uint8_t value : {uint8_t(0), uint8_t(255)}) {
        Fill(w, value);
        w.SetMarker(0.5, 0.5);
        const QImage shot = w.grab().toImage();
        // The rightmost point of the ring.
        const QColor ring = shot.pixelColor(w.GetMarkerX() + 5, w.GetMarkerY());
        EXPECT_EQ(ring, value == 0 ? QColor(Qt::white) : QColor(Qt::black)) << int(value);
    }
    // The first stored row is the bottom one.
    Fill(w, 0);
    w.ShowMarker(0);
    std::fill(w.GetRow(0), w.GetRow(0) + 3 * 64, 200);
    const QImage shot = w.grab().toImage();
    EXPECT_EQ(shot.pixelColor(10, 47), QColor(200, 200, 200));
    EXPECT_EQ(shot.pixelColor(10, 0), QColor(0, 0, 0));
}

TEST(WndImageSamples, SpreadsPagesAndNumbers)
{
    App();
    BookOwner owner;
    CWndImageSamples w;
    w.resize(416, 296);
    // A spread is two pages, and page sizes 0 and 9 act as 5. Spreads round up: 11 swatches at 10
    // a spread need 2, while an empty book has none.
    const struct {
        int count, perPage;
        int perSpread, spreads;
    } cases[] = {
        {11, 5, 10, 2}, {11, 0, 10, 2}, {11, 9, 10, 2}, {14, 7, 14, 1}, {3, 1, 2, 2}, {0, 3, 6, 0},
    };
    for (const auto& c : cases) {
        MakeBook(owner.book, c.count, c.perPage);
        w.Attach(nullptr, &owner);
        EXPECT_EQ(w.GetPerSpread(), c.perSpread) << c.count << "/" << c.perPage;
        EXPECT_EQ(w.GetSpreadCount(), c.spreads) << c.count << "/" << c.perPage;
    }
    // Swatches 0 to 9 fill the first spread, leaving only index 10 for the second.
    MakeBook(owner.book, 11, 5);
    w.Attach(nullptr, &owner);
    w.show();
    EXPECT_EQ(w.PagesOfSpread(), 2);
    EXPECT_FALSE(w.GetPrevButton()->isVisible());
    EXPECT_TRUE(w.GetNextButton()->isVisible());
    // The next button turns to the second spread: one page with the 11th swatch.
    QTest::mouseClick(w.GetNextButton(), Qt::LeftButton);
    EXPECT_EQ(w.GetSpread(), 1);
    EXPECT_EQ(owner.spreads.back(), 1);
    EXPECT_EQ(w.PagesOfSpread(), 1);
    // A swatch outside the shown spread has an empty box, so these two checks tell which spread is
    // laid out.
    EXPECT_FALSE(w.ColorBoxOf(10).isEmpty());
    EXPECT_TRUE(w.ColorBoxOf(9).isEmpty());
    EXPECT_TRUE(w.GetPrevButton()->isVisible());
    EXPECT_FALSE(w.GetNextButton()->isVisible());
    // Its page is numbered "-3-": the number is drawn in the band under the left page only.
    const QImage shot = w.grab().toImage();
    // Counts dark pixels, both edges included. The left band covers x 84 to 123 and y 279 to 290,
    // centred under its page.
    auto inkIn = [&](QRect r) {
        int ink = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                ink += qGray(shot.pixel(x, y)) < 60 ? 1 : 0;
        return ink;
    };
    // Left page 3..206, right page 210..413, both ending at 294; the band sits 3 pixels above.
    EXPECT_GT(inkIn(QRect(104 - 20, 294 - 3 - 12, 40, 12)), 0);
    EXPECT_EQ(inkIn(QRect(311 - 20, 294 - 3 - 12, 40, 12)), 0);
}

TEST(WndImageSamples, KeysWheelAndSelection)
{
    App();
    BookOwner owner;
    MakeBook(owner.book, 23, 5);
    CWndImageSamples w;
    w.resize(416, 296);
    w.Attach(nullptr, &owner);
    w.show();
    // Each row starts from the selection the row before left. Down moves by 1, Right by a page of
    // 5, PageDown by a spread of 10: 1, 6, 16. At 22, the last swatch, PageDown stays put.
    const struct {
        int key;
        int selected;
        int spread;
    } keys[] = {
        {Qt::Key_Home, 0, 0},      {Qt::Key_Up, 0, 0},         {Qt::Key_PageUp, 0, 0},
        {Qt::Key_Down, 1, 0},      {Qt::Key_Right, 6, 0},      {Qt::Key_PageDown, 16, 1},
        {Qt::Key_Left, 11, 1},     {Qt::Key_End, 22, 2},       {Qt::Key_PageDown, 22, 2},
        {Qt::Key_PageUp, 12, 1},   {Qt::Key_Home, 0, 0},
    };
    for (const auto& k : keys) {
        QTest::keyClick(&w, static_cast<Qt::Key>(k.key));
        EXPECT_EQ(w.GetSelected(), k.selected) << k.key;
        EXPECT_EQ(w.GetSpread(), k.spread) << k.key;
    }
    // Selecting the selected swatch again reports nothing.
    const size_t reports = owner.selected.size();
    w.Select(0);
    EXPECT_EQ(owner.selected.size(), reports);

    // The wheel: forward turns back a spread, backward turns on; both clamp.
    auto wheel = [&](int delta) {
        // The delta goes in as the angle delta, where 120 is one wheel notch; the pixel delta
        // stays null.
        QWheelEvent e(QPointF(50, 50), w.mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&w, &e);
        return w.GetSpread();
    };
    EXPECT_EQ(wheel(-120), 1);
    EXPECT_EQ(wheel(-120), 2);
    EXPECT_EQ(wheel(-120), 2);
    // Leaves spread 1 showing, with swatches 10 to 19, which the click on swatch 13 below relies
    // on.
    EXPECT_EQ(wheel(120), 1);
    EXPECT_EQ(owner.spreads.back(), 1);

    // A click on a swatch selects it.
    QTest::mouseClick(&w, Qt::LeftButton, Qt::NoModifier, w.ColorBoxOf(13).center());
    EXPECT_EQ(w.GetSelected(), 13);
    EXPECT_EQ(owner.selected.back(), 13);
}

TEST(WndImageSamples, ColourBoxesShowTheirSwatches)
{
    App();
    BookOwner owner;
    MakeBook(owner.book, 17, 4);
    Ckor_ColorItem lab;
    // Swatch 3 becomes a Lab colour, so the loop also covers a swatch not defined by RGB; the
    // expected value comes from the item's own GetRGB.
    lab.SetLab({60, 40, -20}, "Lab");
    *owner.book.GetAt(3) = lab;
    CWndImageSamples w;
    w.resize(416, 296);
    w.Attach(nullptr, &owner);
    w.show();
    for (int spread = 0; spread < w.GetSpreadCount(); ++spread) {
        // Must precede both the grab and ColorBoxOf, which describe only the spread being shown.
        w.ShowSpread(spread, false);
        const QImage shot = w.grab().toImage();
        // With 8 swatches a spread, the third spread holds only index 16, so the upper bound is
        // cut at 17.
        for (int i = spread * w.GetPerSpread(); i < std::min(17, (spread + 1) * w.GetPerSpread()); ++i) {
            const QRect box = w.ColorBoxOf(i);
            ASSERT_FALSE(box.isEmpty()) << i;
            EXPECT_EQ(PixelRef(shot, box.center()), owner.book.GetAt(i)->GetRGB()) << i;
        }
    }
}

TEST(WndImageSamples, AnEmptyBookSelectsNothing)
{
    App();
    BookOwner owner;
    owner.book.SetCountOnPage(3);
    CWndImageSamples w;
    w.resize(416, 296);
    w.Attach(nullptr, &owner);
    w.show();
    // Each of these keys would move to some swatch in a filled book; here the selection must stay
    // at -1 and the owner must hear nothing.
    for (int key : {Qt::Key_Home, Qt::Key_End, Qt::Key_PageDown, Qt::Key_Down})
        QTest::keyClick(&w, static_cast<Qt::Key>(key));
    w.Select(0);
    QTest::mouseClick(&w, Qt::LeftButton, Qt::NoModifier, QPoint(40, 40));
    EXPECT_EQ(w.GetSelected(), -1);
    EXPECT_TRUE(owner.selected.empty());
    EXPECT_EQ(w.GetSpreadCount(), 0);
    // Spread 3 doesn't exist, so the request falls back to 0 even though the spread count is 0
    // too.
    EXPECT_EQ(w.ShowSpread(3, false), 0);
    EXPECT_EQ(w.GetSpread(), 0);
    // The picture is dropped; the call only makes the window paint itself with no swatches.
    w.grab();
}
