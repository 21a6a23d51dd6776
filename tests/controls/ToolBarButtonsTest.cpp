// The kinds of kernel toolbar buttons: the slider edit's value, keys, wheel, pop-up slider and
// saved data; the combo's label and saved items; the colour picker's layouts, zones, clicks,
// tooltips and swatch colour; the colour button's pictures and its command.

#include <QLabel>
#include <gtest/gtest.h>

#include <QColorDialog>
#include <QDataStream>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QSettings>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>
#include <QWheelEvent>

#include <climits>
#include <cstdio>

#include "ColorTestSupport.h"
#include "controls/ToolBarButtons.h"
#include "platform/Cp1251.h"
#include "shell/ProgramStrings.h"
#include "RequirePeers.h"

namespace {

using controls_test::ColorApp;
using controls_test::OnNextModal;

// A kernel toolbar with one button, shown in a main window's area (or floating on its own).
struct ButtonBar {
    // Inserts the button before the bar is shown, then settles who destroys the bar: a docked one
    // belongs to the window, a floating one to owned. The tests hand the button over as a raw
    // pointer and never delete it themselves.
    ButtonBar(ColorApp& app, COV_ToolBarButton* button, Qt::ToolBarArea area = Qt::TopToolBarArea, bool docked = true)
    {
        bar = new COV_ToolBar(app.GetKor(), 0);
        bar->InsertButton(button);
        if (docked) {
            // addToolBar makes the bar a child of the window, whose destructor deletes it, so
            // owned must stay empty here or the bar would be deleted twice.
            window.addToolBar(area, bar);
            window.resize(600, 400);
            window.show();
        } else {
            // Without a parent the bar is a window of its own that no Qt object will delete, so
            // owned takes it. The area argument has no effect on this path.
            bar->setParent(nullptr);
            bar->show();
            owned.reset(bar);
        }
        // Pending show and layout events run here, so the tests can read sizes and screen
        // positions straight after construction.
        QCoreApplication::processEvents();
    }
    QWidget* Widget() const { return bar->ButtonWidget(0); }
    QMainWindow window;
    COV_ToolBar* bar;
    std::unique_ptr<COV_ToolBar> owned;
};

// No SetRange call is made, so the limits seen here are the button's initial ones, 0 and 100. The
// same limits are then tried through SetValue, the keys, the wheel and typed text.
TEST(ToolBarSliderEdit, ValueIsClampedAndWrittenWithPercentI)
{
    ColorApp app;
    auto* button = new CToolBarSliderEditButton(7001);
    ButtonBar shown(app, button);
    QLineEdit* edit = button->GetEdit();
    ASSERT_NE(edit, nullptr);
    // The order matters at the end: the last entry leaves the edit at 100, which is where the Up
    // key check below starts.
    for (const auto& [value, text] : std::vector<std::pair<int, const char*>>{{150, "100"}, {-5, "0"}, {37, "37"},
                                                                                {INT_MIN, "0"}, {100, "100"}}) {
        button->SetValue(value);
        EXPECT_EQ(edit->text().toStdString(), text) << value;
    }
    // Up at the maximum stays; Down steps.
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Up);
    EXPECT_EQ(edit->text(), QStringLiteral("100"));
    QTest::keyClick(edit, Qt::Key_Down);
    EXPECT_EQ(edit->text(), QStringLiteral("99"));
    // The Down key left 99, so the value goes back to the maximum before the wheel is tried there.
    button->SetValue(100);
    // The wheel at the maximum stays there and is consumed.
    QWheelEvent wheel(QPointF(5, 5), edit->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // sendEvent delivers the event before it returns, so the value can be read on the next line
    // without waiting.
    QApplication::sendEvent(edit, &wheel);
    EXPECT_EQ(button->GetValue(), 100);
    // One notch the other way (-120) takes 100 to 99: the wheel moves by 1, as the keys do.
    QWheelEvent down(QPointF(5, 5), edit->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120), Qt::NoButton,
                     Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(edit, &down);
    EXPECT_EQ(button->GetValue(), 99);
    // A pasted huge number reads the maximum once the edit loses the focus.
    edit->setText(QStringLiteral("99999999999"));
    // 99999999999 is more than an int can hold (2147483647), so the limit has to survive the
    // conversion from text too. The focus event is sent by hand, which keeps the check independent
    // of the window system's real focus.
    QFocusEvent out(QEvent::FocusOut);
    QApplication::sendEvent(edit, &out);
    EXPECT_EQ(edit->text(), QStringLiteral("100"));
    // Only digits are typed.
    edit->clear();
    // The keys arrive one by one: the minus sign and the letter are dropped and 4 and 2 stay. With
    // the limits at 0 and 100 no sign is accepted.
    QTest::keyClicks(edit, QStringLiteral("-4a2"));
    EXPECT_EQ(edit->text(), QStringLiteral("42"));
}

// Follows one slider from opening to closing: its place is worked out from the button's bottom
// right corner, its limits and value come from the button, and it is closed once by the focus
// timer and once by a second click.
TEST(ToolBarSliderEdit, SliderPopsUpRightAlignedAndClosesAfterFocusLoss)
{
    ColorApp app;
    auto* button = new CToolBarSliderEditButton(7002);
    button->SetRange(10, 60);
    ButtonBar shown(app, button);
    button->SetValue(25);
    button->OnClick();
    QSlider* slider = button->GetSlider();
    ASSERT_NE(slider, nullptr);
    QWidget* widget = shown.Widget();
    // The point (width, height) lies one pixel past the button's last pixel, so a slider whose y
    // equals corner.y() touches the button without covering it.
    const QPoint corner = widget->mapToGlobal(QPoint(widget->width(), widget->height()));
    EXPECT_EQ(slider->size(), QSize(100, 20));
    // QRect::right() is left + width - 1, hence the + 1. The slider is 100 wide and may not start
    // left of 0: a corner at x = 300 gives 200 to 300, while a corner at x = 80 gives 0 to 100, so
    // the right edge is then 100 and not 80.
    EXPECT_EQ(slider->geometry().right() + 1, std::max(corner.x(), 100));
    EXPECT_EQ(slider->x(), std::max(0, corner.x() - 100));
    EXPECT_EQ(slider->y(), corner.y());
    EXPECT_EQ(slider->minimum(), 10);
    EXPECT_EQ(slider->maximum(), 60);
    EXPECT_EQ(slider->value(), 25);
    // Moving it writes the edit at once.
    slider->setValue(44);
    EXPECT_EQ(button->GetEdit()->text(), QStringLiteral("44"));
    // Gone 100 ms after it lost the focus.
    QFocusEvent out(QEvent::FocusOut);
    // The focus loss only starts the delay: the slider must still exist when sendEvent returns.
    QApplication::sendEvent(slider, &out);
    EXPECT_NE(button->GetSlider(), nullptr);
    // After 60 ms the slider must still be there, and after 150 ms more, 210 in all, it must be
    // gone. The waits leave a margin on each side of the 100 ms, because qWait may take longer
    // than asked.
    QTest::qWait(60);
    EXPECT_NE(button->GetSlider(), nullptr);
    QTest::qWait(150);
    EXPECT_EQ(button->GetSlider(), nullptr);
    // A click opens and a second click closes.
    button->OnClick();
    ASSERT_NE(button->GetSlider(), nullptr);
    button->OnClick();
    // Queued events run before the check, so the slider need not be gone by the time OnClick
    // returns.
    QCoreApplication::processEvents();
    EXPECT_EQ(button->GetSlider(), nullptr);
}

// Covers the clamped side of the placement: with the window at the screen's left edge, a
// right-aligned slider would begin at a negative x.
TEST(ToolBarSliderEdit, SliderStaysOnScreenLeftOfX100)
{
    ColorApp app;
    auto* button = new CToolBarSliderEditButton(7003);
    ButtonBar shown(app, button);
    shown.window.move(0, 0);
    QCoreApplication::processEvents();
    QWidget* widget = shown.Widget();
    const int right = widget->mapToGlobal(QPoint(widget->width(), 0)).x();
    // The check means something only if the button ends left of 100. With a right edge of 60 the
    // unclamped place would be 60 - 100 = -40, and the slider must start at 0 instead.
    ASSERT_LT(right, 100);
    button->OnClick();
    ASSERT_NE(button->GetSlider(), nullptr);
    EXPECT_EQ(button->GetSlider()->x(), 0);
    // The second click closes the slider again, so it isn't left open when the bar is destroyed.
    button->OnClick();
}

// Saves one button, checks the raw bytes, then loads damaged copies and finally the good data into
// a second button. A refused load must leave the limits as they were.
TEST(ToolBarSliderEdit, SavedDataRoundTripsAndBadValuesAreRefused)
{
    ColorApp app;
    auto* button = new CToolBarSliderEditButton(7004);
    button->SetRange(-20, 300);
    ButtonBar shown(app, button);
    button->SetValue(123);
    QByteArray data;
    ASSERT_TRUE(button->Serialize(&data, true));
    // The last twelve bytes: minimum, maximum, value, little-endian.
    QDataStream in(data.right(12));
    // QDataStream reads big-endian unless told otherwise, so the order has to be set before the
    // first value is taken.
    in.setByteOrder(QDataStream::LittleEndian);
    qint32 minimum = 0, maximum = 0, value = 0;
    in >> minimum >> maximum >> value;
    EXPECT_EQ(minimum, -20);
    EXPECT_EQ(maximum, 300);
    EXPECT_EQ(value, 123);

    // This button never enters a toolbar, so the unique_ptr keeps it, and loading has to work
    // without any widget. Its range 1 to 2 differs from the saved data, so a partly applied load
    // would show.
    auto fresh = std::make_unique<CToolBarSliderEditButton>(7004);
    fresh->SetRange(1, 2);
    QByteArray swapped = data;
    // Eight bytes from the start of the last twelve are the minimum and maximum. They become 300
    // (2c 01 00 00) and 0 while the value 123 stays, so the length is right and only the order of
    // the limits is wrong.
    swapped.replace(swapped.size() - 12, 8, QByteArray::fromHex("2c01000000000000"));   // 300, 0
    // The damaged forms are one byte too few, one byte too many, a lone four-byte start, the
    // reversed limits and four ff bytes. The explicit length 4 is needed because the literal
    // contains zero bytes.
    for (const QByteArray& bad : {data.left(data.size() - 1), data + QByteArray(1, '\0'), QByteArray("\x05\0\0\0", 4),
                                  swapped, QByteArray::fromHex("ffffffff")}) {
        // Serialize has one pointer parameter for both directions, filled when the flag is true
        // and read when it is false, hence the cast for loading.
        EXPECT_FALSE(fresh->Serialize(const_cast<QByteArray*>(&bad), false));
        EXPECT_EQ(fresh->GetMinimum(), 1);
        EXPECT_EQ(fresh->GetMaximum(), 2);
    }
    // The damaged copies were separate arrays, so data is still whole. Loading it last shows that
    // the refusals leave the button able to take a good record.
    ASSERT_TRUE(fresh->Serialize(&data, false));
    EXPECT_EQ(fresh->GetMinimum(), -20);
    EXPECT_EQ(fresh->GetMaximum(), 300);
    EXPECT_EQ(fresh->GetValue(), 123);
}

// The bar holds the combo at index 0, the slider at 1 and the edit box at 2. The saved data and
// the lookups below use these positions, so the order of insertion must not change.
TEST(ToolBarComboBox, LabelItemsAndSavedToolbarState)
{
    ColorApp app;
    auto* combo = new CToolBarComboBoxButton(7005, -1, 0, 120);
    combo->setText(QStringLiteral("Масштаб"));
    combo->AddItem(QStringLiteral("один"), 1);
    combo->AddItem(QStringLiteral("два"), 2);
    combo->SetCurSel(1);
    auto* slider = new CToolBarSliderEditButton(7006);
    slider->SetRange(0, 50);
    auto* edit = new CToolBarEditBoxButton(7007, -1, 0, 90);
    edit->setText(QStringLiteral("Текст"));
    ButtonBar shown(app, combo);
    shown.bar->InsertButton(slider);
    shown.bar->InsertButton(edit);
    slider->SetValue(33);
    QCoreApplication::processEvents();
    // The label goes in front, as wide as its text in the toolbar's font plus 4.
    auto* label = shown.Widget()->findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    // The width is measured with the bar's own font at run time, since the text's width differs
    // between machines and a fixed number would not hold.
    EXPECT_EQ(label->width(), QFontMetrics(shown.bar->font()).horizontalAdvance(QStringLiteral("Масштаб")) + 4);
    ASSERT_NE(combo->GetComboBox(), nullptr);
    EXPECT_EQ(combo->GetComboBox()->count(), 2);
    EXPECT_EQ(combo->GetComboBox()->currentText(), QStringLiteral("два"));
    ASSERT_NE(edit->GetEdit(), nullptr);
    EXPECT_EQ(shown.bar->ButtonWidget(2)->findChild<QLabel*>()->width(),
              QFontMetrics(shown.bar->font()).horizontalAdvance(QStringLiteral("Текст")) + 4);

    // Destruction runs in reverse order: the settings object is finished with its file before the
    // folder under it is removed.
    QTemporaryDir dir;
    QSettings profile(dir.path() + "/p.ini", QSettings::IniFormat);
    ASSERT_EQ(shown.bar->SaveState(profile, QStringLiteral("Bar")), 1);
    // The creator's buttons change; loading gives back the saved data.
    combo->RemoveAllItems();
    // The emptied combo and the range 5 to 6 differ from what was saved, so the checks after
    // LoadState can't pass on values that were simply left alone.
    slider->SetRange(5, 6);
    ASSERT_EQ(shown.bar->LoadState(profile, QStringLiteral("Bar")), 1);
    // The buttons are fetched from the bar again and the old pointers are not used after the load,
    // so the checks hold whether LoadState refills the objects or puts others in their place.
    auto* combo2 = dynamic_cast<CToolBarComboBoxButton*>(shown.bar->GetButton(0));
    auto* slider2 = dynamic_cast<CToolBarSliderEditButton*>(shown.bar->GetButton(1));
    ASSERT_NE(combo2, nullptr);
    ASSERT_NE(slider2, nullptr);
    EXPECT_EQ(combo2->GetCount(), 2);
    EXPECT_EQ(combo2->GetItem(0), QStringLiteral("один"));
    EXPECT_EQ(combo2->GetItemData(1), 2);
    EXPECT_EQ(combo2->GetCurSel(), 1);
    EXPECT_EQ(slider2->GetMinimum(), 0);
    EXPECT_EQ(slider2->GetMaximum(), 50);
    EXPECT_EQ(slider2->GetValue(), 33);
    // A damaged value leaves the creator's data.
    QVariantList data = profile.value(QStringLiteral("Bar/Data")).toList();
    // List entry 1 belongs to the slider at index 1, and three bytes can't hold its limits and
    // value. The list is a copy, so it must be written back with setValue to take effect.
    data[1] = QByteArray("\x01\x02\x03", 3);
    profile.setValue(QStringLiteral("Bar/Data"), data);
    // Range 3 to 4 occurs nowhere else in the test: if it is still there after the load, the
    // damaged entry was passed over and the saved 0 to 50 was not used.
    slider2->SetRange(3, 4);
    // One damaged entry doesn't fail the load as a whole; the result is still 1.
    ASSERT_EQ(shown.bar->LoadState(profile, QStringLiteral("Bar")), 1);
    auto* slider3 = dynamic_cast<CToolBarSliderEditButton*>(shown.bar->GetButton(1));
    ASSERT_NE(slider3, nullptr);
    EXPECT_EQ(slider3->GetMinimum(), 3);
    EXPECT_EQ(slider3->GetMaximum(), 4);
}

// Top and bottom give kind 2, with two cells side by side plus 20 pixels of width; left gives kind
// 1, the same arrangement turned upright; a floating bar gives kind 3, the compact block.
TEST(ToolBarColorPicker, LayoutFollowsWhereTheToolbarIs)
{
    const int w = CToolBarColorPickerButton::kCellWidth, h = CToolBarColorPickerButton::kCellHeight;
    // The area counts only for docked rows; the floating row names one just to fill the field.
    struct Row {
        Qt::ToolBarArea area;
        bool docked;
        int kind;
        QSize size;
    };
    for (const Row& row : {Row{Qt::TopToolBarArea, true, 2, QSize(2 * w + 20, h)},
                           Row{Qt::BottomToolBarArea, true, 2, QSize(2 * w + 20, h)},
                           Row{Qt::LeftToolBarArea, true, 1, QSize(w, 2 * h + 20)},
                           Row{Qt::TopToolBarArea, false, 3, QSize(2 * w, h / 2 + h + 16)}}) {
        SCOPED_TRACE(row.kind);
        // Each round builds its own application and bar. The bar is declared later and so is
        // destroyed first, while the application it refers to still exists.
        ColorApp app;
        auto* picker = new CToolBarColorPickerButton(app.GetKor());
        ButtonBar shown(app, picker, row.area, row.docked);
        EXPECT_EQ(picker->GetButtonType(), row.kind);
        EXPECT_EQ(shown.Widget()->size(), row.size);
        // Every zone inside the button, the swatches the largest.
        for (int z = 0; z < CToolBarColorPickerButton::kZoneCount; ++z) {
            EXPECT_FALSE(picker->GetZone(z).isEmpty()) << z;
            // The size was compared with the widget's just above, so row.size stands for the
            // widget's area. QRect::contains lets a zone touch the border.
            EXPECT_TRUE(QRect(QPoint(0, 0), row.size).contains(picker->GetZone(z))) << z;
        }
    }
    // Without a toolbar: no size, and clicks are refused.
    ColorApp app;
    // Never inserted into a bar, so the button has no place to take a layout from. It lives on the
    // stack and is destroyed here.
    CToolBarColorPickerButton alone(app.GetKor());
    EXPECT_EQ(alone.CalculateSize(), QSize(0, 0));
    EXPECT_FALSE(alone.OnClick());
}

// A command that listens to every function message and counts the colour changes.
std::vector<std::pair<uint32_t, intptr_t>> g_pickerMessages;
// Registered as a plain function pointer that carries no data of its own, so the messages go into
// a global list. Only colour changes are kept, so other messages don't disturb the count of one
// per click.
void PickerProbe(CKOR*, OV_PARAM* param)
{
    if (param && param->message == FNMSG_COLOR_CHANGED)
        g_pickerMessages.emplace_back(param->message, param->wParam);
}

// Walks through the zones in one session, each step starting from the colours the one before left
// behind, so the steps can't be reordered freely. The bar floats because the overlap check needs
// the block layout.
TEST(ToolBarColorPicker, ClicksChangeTheColoursAndAnnounceEachOne)
{
    ColorApp app;
    app.SetKind(2);
    OV_FUNCTION_IDENTIFY probe = MakeRecord("PickerProbe", OV_BEHAVIOUR_LISTENS, 4);
    probe.onMessage = &PickerProbe;
    app.functions->RegisterFunction(nullptr, &probe, 0);
    auto* picker = new CToolBarColorPickerButton(app.GetKor());
    ButtonBar shown(app, picker, Qt::TopToolBarArea, false);
    ASSERT_EQ(picker->GetButtonType(), 3);
    QWidget* widget = shown.Widget();
    Ckor_ColorsManager* colours = app.manager.get();
    // The list is cleared first, so what it holds afterwards comes from this click alone. A dialog
    // opened by the click runs inside mouseClick, so the message has arrived when that call
    // returns.
    const auto click = [&](QPoint at) {
        g_pickerMessages.clear();
        QTest::mouseClick(widget, Qt::LeftButton, {}, at);
        EXPECT_EQ(g_pickerMessages.size(), 1u);
        // EXPECT_EQ doesn't stop the test, so the list is checked before its first entry is used.
        if (!g_pickerMessages.empty()) {
            EXPECT_EQ(g_pickerMessages[0].second, 10);
        }
    };
    const auto centre = [&](int zone) { return picker->GetZone(zone).center(); };
    // Must be called before the click that opens the dialog, since the click doesn't return until
    // the dialog is closed. The colour is captured by value because the handler runs after this
    // call has ended.
    const auto accept = [](QColor c) {
        OnNextModal([c](QWidget* modal) {
            auto* dialog = qobject_cast<QColorDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            dialog->setCurrentColor(c);
            dialog->accept();
        });
    };
    accept(QColor(10, 20, 30));
    click(centre(CToolBarColorPickerButton::kForeground));
    EXPECT_EQ(colours->GetActive(), 0);
    EXPECT_EQ(colours->GetForegroundColor()->GetRGB(), ov::RGB(10, 20, 30));
    accept(QColor(200, 100, 50));
    // Off the foreground, which lies over the background in the block layout.
    const QRect background = picker->GetZone(CToolBarColorPickerButton::kBackground);
    // QRect::bottomRight() is the last pixel inside the zone; two pixels back from it is still
    // inside the background.
    click(background.bottomRight() - QPoint(2, 2));
    EXPECT_EQ(colours->GetActive(), 1);
    EXPECT_EQ(colours->GetBackgroundColor()->GetRGB(), ov::RGB(200, 100, 50));
    // Where the swatches overlap the foreground wins.
    const QRect overlap = picker->GetZone(CToolBarColorPickerButton::kForeground)
                              .intersected(picker->GetZone(CToolBarColorPickerButton::kBackground));
    // The centre of an empty rectangle would be a meaningless point, so the hit test below needs a
    // real overlap.
    ASSERT_FALSE(overlap.isEmpty());
    EXPECT_EQ(picker->HitTestSub(overlap.center()), CToolBarColorPickerButton::kForeground);
    click(centre(CToolBarColorPickerButton::kSwap));
    EXPECT_EQ(colours->GetForegroundColor()->GetRGB(), ov::RGB(200, 100, 50));
    EXPECT_EQ(colours->GetBackgroundColor()->GetRGB(), ov::RGB(10, 20, 30));
    // Previous and next step through the manager's colour history.
    const int position = colours->GetHistory().GetPosition();
    click(centre(CToolBarColorPickerButton::kPrevious));
    EXPECT_EQ(colours->GetHistory().GetPosition(), position - 1);
    click(centre(CToolBarColorPickerButton::kNext));
    EXPECT_EQ(colours->GetHistory().GetPosition(), position);
    EXPECT_EQ(colours->GetForegroundColor()->GetRGB(), ov::RGB(200, 100, 50));
    click(centre(CToolBarColorPickerButton::kDefault));
    EXPECT_EQ(colours->GetForegroundColor()->GetRGB(), 0x000000u);
    EXPECT_EQ(colours->GetBackgroundColor()->GetRGB(), 0xFFFFFFu);
    // A cancelled dialog changes nothing, and a click outside every zone is still announced.
    OnNextModal([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
    click(centre(CToolBarColorPickerButton::kForeground));
    EXPECT_EQ(colours->GetForegroundColor()->GetRGB(), 0x000000u);
    // The top right pixel of the block layout lies in no zone. The hit test confirms this before
    // the click, and the click still expects exactly one message.
    QPoint outside(widget->width() - 1, 0);
    ASSERT_EQ(picker->HitTestSub(outside), -1);
    click(outside);
}

// The foreground colour has a name and the background has none, so both forms of the text occur:
// the name before the brackets, and the brackets alone.
TEST(ToolBarColorPicker, TooltipsNameEachZone)
{
    ColorApp app;
    auto* picker = new CToolBarColorPickerButton(app.GetKor());
    ButtonBar shown(app, picker);
    Ckor_ColorItem named(&app);
    named.SetRGB(0x123456, "Морская волна");
    app.manager->SetForegroundColor(&named);
    const std::string current = ov::ProgramString(2005) + " ";
    // Indexed by zone number, so the entries must stay in the order of the zone constants. Text
    // 2005 is skipped between 2004 and 2006 because it is the caption inside the first two tips,
    // not a tip of its own.
    const std::string expected[] = {
        ov::ProgramString(2000) + current + "Морская волна(" + named.GetStringColorMode() + ")",
        ov::ProgramString(2001) + current + "(" + app.manager->GetBackgroundColor()->GetStringColorMode() + ")",
        ov::ProgramString(2002), ov::ProgramString(2003), ov::ProgramString(2004), ov::ProgramString(2006)};
    auto* widget = shown.Widget();
    for (int z = 0; z < CToolBarColorPickerButton::kZoneCount; ++z) {
        const QPoint at = picker->GetZone(z).center();
        // Sending the event directly avoids waiting for the mouse to rest. It carries the point in
        // widget coordinates, which select the zone, and on the screen, where the tip is shown.
        QHelpEvent help(QEvent::ToolTip, at, widget->mapToGlobal(at));
        QApplication::sendEvent(widget, &help);
        EXPECT_EQ(QToolTip::text().toStdString(), expected[z]) << z;
        EXPECT_EQ(picker->ToolTipText(z).toStdString(), expected[z]) << z;
    }
    // The expected tips are built from the same string table as the real ones, so a wrong table
    // would go unnoticed above; these two literals tie it to fixed text.
    EXPECT_EQ(ov::ProgramString(2000), "Выбрать основной цвет");
    EXPECT_EQ(ov::ProgramString(2005), "\nТекущий:");
}

TEST(ToolBarColorButton, PictureSquareTakesTheColourInBothSizesAndOkSendsTheCommand)
{
    ColorApp app;
    app.SetKind(2);
    auto* button = new CToolBarColorButton(7010, QStringLiteral("Цвет"));
    button->Init(app.GetKor());
    // The colour keeps red in its lowest byte: 0x000000FF must be painted as qRgb(255, 0, 0). The
    // green used later has the same value in either byte order, so this is the check that fixes
    // the order.
    button->SetColor(0x000000FF);
    for (bool large : {false, true}) {
        const QImage picture = button->Picture(large);
        ASSERT_EQ(picture.width(), large ? 32 : 16);
        const QPoint centre(picture.width() / 2, picture.height() / 2);
        EXPECT_EQ(picture.pixel(centre), qRgb(255, 0, 0));
        // The frame keeps its grey and the silver is transparent.
        EXPECT_EQ(picture.pixel(1, picture.height() / 2), qRgb(128, 128, 128));
        EXPECT_EQ(qAlpha(picture.pixel(0, 0)), 0);
    }
    ButtonBar shown(app, button);
    OnNextModal([](QWidget* modal) {
        auto* dialog = qobject_cast<QColorDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        dialog->setCurrentColor(QColor(0, 255, 0));
        dialog->accept();
    });
    // SelectColor runs the dialog itself and returns true for OK and false for Cancel. The handler
    // has to be set before the call.
    EXPECT_TRUE(button->SelectColor());
    EXPECT_EQ(button->GetColor(), 0x0000FF00u);
    EXPECT_EQ(button->Picture(false).pixel(8, 8), qRgb(0, 255, 0));
    EXPECT_FALSE(button->IsPressed());
    OnNextModal([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
    EXPECT_FALSE(button->SelectColor());
    EXPECT_EQ(button->GetColor(), 0x0000FF00u);
    // The palette reports its colour as the dialog does.
    button->OnPaletteColor(CToolBarColorButton::kPalette[13]);
    EXPECT_EQ(button->GetColor(), CToolBarColorButton::kPalette[13]);
}

}  // namespace

namespace {

TEST(ToolBarColorPicker, LabSwatchMatchesTransicc)
{
    std::string out;
    if (controls_test::RunTool("echo '50 20 -30' | transicc -i '*Lab' -o '*sRGB' -n", &out) != 0)
        OV_PEER_MISSING() << "transicc is missing";
    double r = 0, g = 0, b = 0;
    // Finds the start of the last line with text: the inner search skips trailing blanks and
    // newlines, the outer one finds the newline before that. With a single line it returns npos,
    // and npos + 1 wraps to 0, the start of the output.
    const size_t numbers = out.find_last_of("\n", out.find_last_not_of(" \n")) + 1;
    ASSERT_EQ(std::sscanf(out.c_str() + numbers, "%lf %lf %lf", &r, &g, &b), 3) << out;
    ColorApp app;
    app.profile->SetColorManegment(1);
    Ckor_ColorItem lab(&app);
    // The same three numbers as in the echo command above; the two must be changed together.
    lab.SetLab(fncMath::LAB{50, 20, -30});
    app.manager->SetForegroundColor(&lab);
    auto* picker = new CToolBarColorPickerButton(app.GetKor());
    ButtonBar shown(app, picker);
    const QImage image = shown.Widget()->grab().toImage();
    // The zone is in widget coordinates and the image in device pixels, so the point fits while
    // the device pixel ratio is 1.
    const QRgb swatch = image.pixel(picker->GetZone(CToolBarColorPickerButton::kForeground).center());
    // The tool's numbers are read as fractions while a pixel holds whole values, so a difference
    // of up to one step is accepted.
    EXPECT_NEAR(qRed(swatch), r, 1.0);
    EXPECT_NEAR(qGreen(swatch), g, 1.0);
    EXPECT_NEAR(qBlue(swatch), b, 1.0);
}

}  // namespace
