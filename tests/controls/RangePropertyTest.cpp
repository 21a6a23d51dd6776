// The range property's slider on an offscreen grid: where it opens, what it starts at, how a
// click outside and the loss of the focus close it, and that its moves reach the grid.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QTreeWidget>

#include "ControlsTestSupport.h"
#include "controls/PropertyGridRangeProperty.h"

using namespace controls_test;

namespace {

// A widget that counts the mouse input it gets.
class Counter : public QWidget {
public:
    Counter()
    {
        setFocusPolicy(Qt::StrongFocus);
        setMinimumHeight(40);
    }
    int presses = 0;
    int releases = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
    void mouseReleaseEvent(QMouseEvent*) override { ++releases; }
};

struct SliderGrid {
    SliderGrid()
    {
        w.window.layout()->addWidget(&counter);
        w.grid->SetLeftColumnWidth(140);
        plain = new ov::PropertyGridProperty(QStringLiteral("Название"), QVariant(QStringLiteral("Слой")));
        range = new COV_PropertyGridRangeProperty(QStringLiteral("Непрозрачность"), QVariant(60), "Непрозрачность слоя",
            0, 100);
        w.grid->AddProperty(plain);
        w.grid->AddProperty(range);
        w.Show();
        w.window.activateWindow();
        (void)QTest::qWaitForWindowActive(&w.window, 1000);
    }
    // Selects the range property with a click on its name and clicks its drop-down button.
    void OpenSlider()
    {
        QWidget* list = w.grid->GetListArea();
        QTest::mouseClick(list, Qt::LeftButton, Qt::NoModifier, range->GetRect().topLeft() + QPoint(30, 5));
        ASSERT_EQ(w.grid->GetCurSel(), range);
        ASSERT_FALSE(range->GetButtonRect().isEmpty());
        QTest::mouseClick(list, Qt::LeftButton, Qt::NoModifier, range->GetButtonRect().center());
        ASSERT_NE(range->GetSlider(), nullptr);
    }

    GridWindow w;
    Counter counter;
    ov::PropertyGridProperty* plain;
    COV_PropertyGridRangeProperty* range;
};

void Settle()
{
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace

TEST(RangeProperty, SliderOpensUnderTheRowAtTheValue)
{
    TestApp app;
    SliderGrid g;
    g.OpenSlider();
    auto* slider = g.w.grid->GetListArea()->findChild<QSlider*>(QStringLiteral("1000"));
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider, g.range->GetSlider());
    EXPECT_EQ(g.range->GetSlider()->GetProperty(), g.range);
    EXPECT_TRUE(slider->isVisible());
    EXPECT_EQ(slider->minimum(), 0);
    EXPECT_EQ(slider->maximum(), 100);
    EXPECT_EQ(slider->value(), 60);
    EXPECT_EQ(slider->tickPosition(), QSlider::NoTicks);
    EXPECT_TRUE(g.range->IsButtonDown());

    const QRect row = g.range->GetRect();
    const QRect button = g.range->GetButtonRect();
    const QRect s = slider->geometry();
    EXPECT_EQ(s.left(), 140 + 1);
    EXPECT_EQ(s.left() + s.width(), row.left() + row.width());
    EXPECT_EQ(s.top(), button.top() + button.height() - 2);
    EXPECT_EQ(s.top() + s.height(), button.top() + button.height() + 28);
}

TEST(RangeProperty, ClickOutsideClosesAndIsSwallowed)
{
    TestApp app;
    SliderGrid g;
    g.OpenSlider();
    QPointer<QSlider> slider = g.range->GetSlider();

    QTest::mouseClick(&g.counter, Qt::LeftButton);
    EXPECT_EQ(g.range->GetSlider(), nullptr);
    EXPECT_EQ(g.counter.presses, 0);
    EXPECT_EQ(g.counter.releases, 0);
    EXPECT_EQ(g.range->GetValue().toInt(), 60);
    EXPECT_FALSE(g.range->IsButtonDown());
    Settle();
    EXPECT_TRUE(slider.isNull());

    // A click on another row of the grid is swallowed too: the selection stays.
    g.OpenSlider();
    QTest::mouseClick(g.w.grid->GetListArea(), Qt::LeftButton, Qt::NoModifier, g.plain->GetRect().center());
    EXPECT_EQ(g.range->GetSlider(), nullptr);
    EXPECT_EQ(g.w.grid->GetCurSel(), g.range);

    // Once closed, clicks go where they are aimed again.
    Settle();
    QTest::mouseClick(&g.counter, Qt::LeftButton);
    EXPECT_EQ(g.counter.presses, 1);
    EXPECT_EQ(g.counter.releases, 1);
}

TEST(RangeProperty, FocusLossClosesAndMovesReachTheGrid)
{
    TestApp app;
    SliderGrid g;
    g.OpenSlider();
    COV_PropertySlider* slider = g.range->GetSlider();
    QSignalSpy scrolled(g.w.grid, &ov::PropertyGridCtrl::sliderScrolled);

    // A click inside the slider is the slider's own.
    QTest::mouseClick(slider, Qt::LeftButton, Qt::NoModifier, QPoint(slider->width() - 15, slider->height() / 2));
    EXPECT_EQ(g.range->GetSlider(), slider);

    slider->SetPos(75);
    ASSERT_GE(scrolled.count(), 1);
    EXPECT_EQ(scrolled.last().at(0).value<QSlider*>(), slider);
    EXPECT_EQ(scrolled.last().at(1).toInt(), 75);
    // The property does not take the position itself; the grid's owner applies it.
    EXPECT_EQ(g.range->GetValue().toInt(), 60);

    g.counter.setFocus(Qt::OtherFocusReason);
    QApplication::processEvents();
    EXPECT_EQ(g.range->GetSlider(), nullptr);
    Settle();
    EXPECT_EQ(g.w.grid->GetListArea()->findChild<QSlider*>(QStringLiteral("1000")), nullptr);

    // A second click on the button opens it again.
    g.OpenSlider();
    EXPECT_EQ(g.range->GetSlider()->value(), 60);
}
