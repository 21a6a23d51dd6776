// The colour dialog and the colour properties: the kernel's kind takes its colour from the
// application's colour dialog through the grid's UpdateColor; the grid's own kind from its
// drop-down palette.

#include <gtest/gtest.h>

#include <QColorDialog>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include "ColorTestSupport.h"
#include "controls/ColorDialog.h"
#include "controls/PropertyGridColorProperty.h"

using namespace controls_test;

namespace {

// Sets the colour in the open colour dialog and confirms it, or cancels it.
void AnswerColorDialog(QColor color, bool confirm, QColor* seen = nullptr, QWidget** parent = nullptr,
    bool* pressed = nullptr, COV_PropertyGridColorProperty* property = nullptr)
{
    OnNextModal([=](QWidget* modal) {
        auto* dialog = qobject_cast<QColorDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        if (seen)
            *seen = dialog->currentColor();
        if (parent)
            *parent = dialog->parentWidget();
        if (pressed && property)
            *pressed = property->IsButtonDown();
        if (confirm) {
            dialog->setCurrentColor(color);
            dialog->accept();
        } else {
            dialog->reject();
        }
    });
}

}  // namespace

TEST(ColorDialog, ConfirmAndCancel)
{
    TestApp app;
    // Qt's colour dialog (kind 2 of the setting).
    SetPickerKind(app.settings, 2);
    Ckor_ColorDialog dialog(app.frameWindow.get(), nullptr);
    dialog.SetRGBColor(ov::RGB(10, 20, 30));
    EXPECT_EQ(dialog.GetRGBColor(), ov::RGB(10, 20, 30));

    QColor seen;
    QWidget* parent = nullptr;
    AnswerColorDialog(QColor(200, 100, 50), true, &seen, &parent);
    EXPECT_EQ(dialog.DoModal(), 1);
    EXPECT_EQ(seen, QColor(10, 20, 30));
    EXPECT_EQ(parent, app.frameWindow.get());
    EXPECT_EQ(dialog.GetRGBColor(), ov::RGB(200, 100, 50));
    EXPECT_EQ(dialog.GetHexColor(), ov::RGB(200, 100, 50));

    AnswerColorDialog(QColor(1, 2, 3), false);
    EXPECT_EQ(dialog.DoModal(), 2);
    EXPECT_EQ(dialog.GetRGBColor(), ov::RGB(200, 100, 50));
}

TEST(ColorProperty, DialogColourGoesThroughUpdateColor)
{
    TestApp app;
    SetPickerKind(app.settings, 2);
    GridWindow w;
    auto* plain = new ov::PropertyGridProperty(QStringLiteral("Название"), QVariant(QStringLiteral("Слой")));
    auto* p = new COV_PropertyGridColorProperty(app.kor.get(), QStringLiteral("Цвет прозрачности"), ov::RGB(255, 0, 0),
        nullptr, "Цвет, который не рисуется", 0);
    w.grid->AddProperty(plain);
    w.grid->AddProperty(p);
    w.Show();
    QSignalSpy changed(w.grid, &ov::PropertyGridCtrl::propertyChanged);
    QWidget* list = w.grid->GetListArea();

    // The swatch: a square as high as the row at the start of the value column.
    const QRect swatch = p->GetBitmapRect();
    EXPECT_EQ(swatch, QRect(p->GetRect().left() + w.grid->GetLeftColumnWidth(), p->GetRect().top(),
                          p->GetRect().height(), p->GetRect().height()));
    EXPECT_EQ(p->FormatProperty(), QStringLiteral("ff0000"));

    // The drop-down button opens the colour dialog on the property's colour, drawn pressed.
    QTest::mouseClick(list, Qt::LeftButton, Qt::NoModifier, p->GetRect().topLeft() + QPoint(20, 5));
    ASSERT_FALSE(p->GetButtonRect().isEmpty());
    QColor seen;
    bool pressed = false;
    AnswerColorDialog(QColor(0, 128, 255), true, &seen, nullptr, &pressed, p);
    QTest::mouseClick(list, Qt::LeftButton, Qt::NoModifier, p->GetButtonRect().center());
    EXPECT_EQ(seen, QColor(255, 0, 0));
    EXPECT_TRUE(pressed);
    EXPECT_FALSE(p->IsButtonDown());
    EXPECT_EQ(p->GetColor(), ov::RGB(0, 128, 255));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).value<ov::PropertyGridProperty*>(), p);

    // Cancelled, or confirmed on the same colour: no change is announced.
    AnswerColorDialog(QColor(9, 9, 9), false);
    p->SelectColor();
    AnswerColorDialog(QColor(0, 128, 255), true);
    QTest::mouseDClick(list, Qt::LeftButton, Qt::NoModifier,
        QPoint(w.grid->GetLeftColumnWidth() + 60, p->GetRect().center().y()));
    EXPECT_EQ(p->GetColor(), ov::RGB(0, 128, 255));
    EXPECT_EQ(changed.count(), 1);

    // Selected from elsewhere, the dialog still gives its colour to this property.
    w.grid->SetCurSel(plain);
    AnswerColorDialog(QColor(1, 2, 3), true);
    p->SelectColor();
    EXPECT_EQ(w.grid->GetCurSel(), p);
    EXPECT_EQ(p->GetColor(), ov::RGB(1, 2, 3));
    EXPECT_EQ(changed.count(), 2);

    // A click on the swatch opens the dialog, then the text can be edited in place.
    AnswerColorDialog(QColor(4, 5, 6), true);
    QTest::mouseClick(list, Qt::LeftButton, Qt::NoModifier, p->GetBitmapRect().center());
    EXPECT_EQ(p->GetColor(), ov::RGB(4, 5, 6));
    auto* edit = qobject_cast<QLineEdit*>(p->GetInPlaceWnd());
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text(), QStringLiteral("040506"));
    EXPECT_GE(edit->geometry().left(), swatch.right());
    edit->setText(QStringLiteral("0a0b0c"));
    EXPECT_TRUE(w.grid->EndEditItem(true));
    EXPECT_EQ(p->GetColor(), ov::RGB(10, 11, 12));
}

TEST(ColorProperty, GridPaletteGivesItsColour)
{
    TestApp app;
    GridWindow w;
    const std::vector<ov::COLORREF> colours = {ov::RGB(1, 1, 1), ov::RGB(0, 200, 0), ov::RGB(0, 0, 200)};
    auto* p = new ov::PropertyGridColorProperty(QStringLiteral("Цвет"), ov::RGB(255, 255, 255), &colours, "Цвет");
    w.grid->AddProperty(p);
    w.Show();
    QSignalSpy changed(w.grid, &ov::PropertyGridCtrl::propertyChanged);
    w.grid->SetCurSel(p);
    p->OnClickButton(p->GetButtonRect().center());
    auto* palette = w.grid->findChild<QWidget*>(QStringLiteral("ColorPalette"));
    ASSERT_NE(palette, nullptr);
    ASSERT_TRUE(palette->isVisible());
    // The second cell of the first row.
    QTest::mouseClick(palette, Qt::LeftButton, Qt::NoModifier, QPoint(2 + 18 + 9, 2 + 9));
    EXPECT_EQ(p->GetColor(), ov::RGB(0, 200, 0));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(palette->isVisible());

    // A typed colour that does not read as one keeps the editor open.
    ASSERT_TRUE(w.grid->EditItem(p));
    auto* edit = qobject_cast<QLineEdit*>(p->GetInPlaceWnd());
    ASSERT_NE(edit, nullptr);
    edit->setText(QStringLiteral("nonsense"));
    EXPECT_FALSE(w.grid->EndEditItem(true));
    EXPECT_TRUE(p->IsInPlaceEditing());
    EXPECT_TRUE(w.grid->EndEditItem(false));
    EXPECT_EQ(p->GetColor(), ov::RGB(0, 200, 0));
}
