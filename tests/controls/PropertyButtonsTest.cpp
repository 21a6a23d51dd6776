// Button and check-button properties on an offscreen grid: titles, clicks, the space key, a
// press dragged off the button, placement in the row and in the description pane, and the
// command ids they take from the program's id map and give back.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>
#include <QImage>

#include "ControlsTestSupport.h"
#include "controls/PropertyGridButtons.h"
#include "core/ButtonValue.h"

using namespace controls_test;

namespace {

COV_PropertyGridCheckButtonProperty* AddCheck(TestApp& app, GridWindow& w, const char* title, bool value)
{
    auto* p = new COV_PropertyGridCheckButtonProperty(app.kor.get(), QStringLiteral("Сетка"), QVariant(value), title,
        ov::FlatButton::BUTTONSTYLE_NOBORDERS);
    w.grid->AddProperty(p);
    return p;
}

COV_PropertyGridButtonProperty* AddButton(TestApp& app, ov::PropertyGridCtrl* grid, bool value, unsigned id = 0)
{
    auto* p = new COV_PropertyGridButtonProperty(app.kor.get(), QStringLiteral("Обновить"), QVariant(value),
        "Обновить", id, ov::FlatButton::BUTTONSTYLE_SEMIFLAT);
    grid->AddProperty(p);
    return p;
}

}  // namespace

TEST(PropertyButtons, CheckButtonTitles)
{
    struct Case {
        const char* title;
        bool value;
        const char* shown;
    };
    const Case cases[] = {
        {"", true, "Вкл"},
        {"", false, "Выкл"},
        {"Сетка", true, "Сетка"},
        {"Сетка", false, "Сетка"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.title) + (c.value ? " TRUE" : " FALSE"));
        TestApp app;
        GridWindow w;
        auto* p = AddCheck(app, w, c.title, c.value);
        w.Show();
        ov::FlatButton* button = p->GetButton();
        ASSERT_TRUE(button->isVisible());
        EXPECT_EQ(button->text(), QString::fromUtf8(c.shown));
        EXPECT_TRUE(button->isCheckable());
        EXPECT_EQ(button->isChecked(), c.value);
        EXPECT_EQ(button->parentWidget(), w.grid->GetListArea());
        EXPECT_EQ(button->objectName(), QString::number(p->GetButtonID()));
        // The program's pictures 205 and 202 are the unchecked and checked faces.
        EXPECT_FALSE(button->icon().isNull());

        // The title follows the value set from outside.
        p->SetValue(QVariant(!c.value));
        EXPECT_EQ(button->isChecked(), !c.value);
        if (!*c.title) {
            EXPECT_EQ(button->text(), QString::fromUtf8(!c.value ? "Вкл" : "Выкл"));
        }
    }
}

TEST(PropertyButtons, ClickSpaceAndDragOffNotifyOnce)
{
    TestApp app;
    GridWindow w;
    auto* check = AddCheck(app, w, "", false);
    auto* push = AddButton(app, w.grid, false);
    w.Show();
    QSignalSpy changed(w.grid, &ov::PropertyGridCtrl::propertyChanged);
    QSignalSpy commands(w.grid, &ov::PropertyGridCtrl::commandIssued);

    // A click flips the value once, tells the grid once, and sends the button's command.
    ov::FlatButton* button = check->GetButton();
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(check->GetValue().toBool());
    EXPECT_EQ(check->GetValue().typeId(), QMetaType::Bool);
    EXPECT_TRUE(button->isChecked());
    EXPECT_EQ(button->text(), QStringLiteral("Вкл"));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).value<ov::PropertyGridProperty*>(), check);
    ASSERT_EQ(commands.count(), 1);
    EXPECT_EQ(commands.at(0).at(0).toUInt(), check->GetButtonID());

    // Space: the value becomes the button's check state, one signal.
    changed.clear();
    QTest::keyClick(button, Qt::Key_Space);
    EXPECT_EQ(check->GetValue().toBool(), button->isChecked());
    EXPECT_FALSE(check->GetValue().toBool());
    EXPECT_EQ(changed.count(), 1);

    // A press dragged off the button and released there still notifies, without a flip.
    changed.clear();
    const bool before = check->GetValue().toBool();
    const QPoint outside(button->width() + 20, button->height() / 2);
    QTest::mousePress(button, Qt::LeftButton);
    QMouseEvent move(QEvent::MouseMove, QPointF(outside), button->mapToGlobal(QPointF(outside)), Qt::NoButton,
        Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(button, &move);
    QTest::mouseRelease(button, Qt::LeftButton, Qt::NoModifier, outside);
    EXPECT_EQ(check->GetValue().toBool(), before);
    EXPECT_EQ(button->isChecked(), before);
    EXPECT_EQ(changed.count(), 1);

    // A push button's value flips on every click, as a check button's does.
    changed.clear();
    commands.clear();
    QTest::mouseClick(push->GetButton(), Qt::LeftButton);
    EXPECT_TRUE(push->GetValue().toBool());
    QTest::mouseClick(push->GetButton(), Qt::LeftButton);
    EXPECT_FALSE(push->GetValue().toBool());
    EXPECT_EQ(changed.count(), 2);
    ASSERT_EQ(commands.count(), 2);
    EXPECT_EQ(commands.at(1).at(0).toUInt(), push->GetButtonID());
    EXPECT_EQ(push->GetButton()->text(), QStringLiteral("Обновить"));
}

TEST(PropertyButtons, PlacementInRowAndDescriptionPane)
{
    TestApp app;
    GridWindow w(nullptr, QSize(460, 400));
    w.grid->SetLeftColumnWidth(150);

    COV_ButtonValue inRow;
    inRow.SetTitle("В строке");
    inRow.SetStyle(ov::FlatButton::BUTTONSTYLE_SEMIFLAT);
    inRow.SetLayout(1);
    COV_ButtonValue inPane;
    inPane.SetTitle("В описании");
    inPane.SetRect(ov::RECT{10, 5, 110, 27});
    inPane.SetLayout(0);

    auto* group = new ov::PropertyGridProperty(QStringLiteral("Группа"));
    auto* row = new COV_PropertyGridButtonProperty(app.kor.get(), QStringLiteral("Кнопка"), QVariant(false),
        "Описание кнопки", &inRow);
    auto* pane = new COV_PropertyGridButtonProperty(app.kor.get(), QStringLiteral("Другая"), QVariant(false),
        "Описание", &inPane);
    group->AddSubItem(row);
    w.grid->AddProperty(group);
    w.grid->AddProperty(pane);
    w.Show();

    // In the row: the value column of the row's rectangle.
    const QRect item = w.grid->GetList()->visualItemRect(w.grid->GetList()->topLevelItem(0)->child(0));
    ASSERT_FALSE(item.isEmpty());
    const QRect r = row->GetButton()->geometry();
    EXPECT_EQ(row->GetButton()->parentWidget(), w.grid->GetListArea());
    EXPECT_EQ(r.left(), item.left() + 150 + 2);
    EXPECT_EQ(r.right(), item.right() - 1);
    EXPECT_EQ(r.top(), item.top());
    EXPECT_EQ(r.height(), item.height());
    EXPECT_TRUE(row->GetButton()->isVisible());

    // In the description pane: the stored rectangle moved by the pane's top-left (the pane
    // less its 1-pixel border).
    const QRect area = w.grid->GetDescriptionRect();
    ASSERT_GT(area.height(), 0);
    EXPECT_EQ(pane->GetButton()->parentWidget(), w.grid);
    EXPECT_EQ(pane->GetButton()->geometry(), QRect(area.left() + 1 + 10, area.top() + 1 + 5, 100, 22));
    EXPECT_TRUE(pane->GetButton()->isVisible());

    // A collapsed group hides its button; expanded again, it shows.
    group->Expand(false);
    EXPECT_FALSE(row->GetButton()->isVisible());
    group->Expand(true);
    EXPECT_TRUE(row->GetButton()->isVisible());
    EXPECT_EQ(row->GetButton()->geometry(), r);

    // Without a description pane the pane's button has nowhere to stand.
    w.grid->EnableDescriptionArea(false);
    EXPECT_FALSE(pane->GetButton()->isVisible());

    // A disabled property disables its button.
    row->EnableButton(0);
    EXPECT_FALSE(row->GetButton()->isEnabled());
    EXPECT_FALSE(row->IsEnabled());
}

TEST(PropertyButtons, CommandIdsFromTheIdMap)
{
    TestApp app;
    GridWindow w;
    w.Show();

    // Id 0: a fresh id, given back when the property goes, and then handed out again.
    ov::PropertyGridProperty* fresh = AddButton(app, w.grid, false, 0);
    const unsigned int id = static_cast<COV_PropertyGridButtonProperty*>(fresh)->GetButtonID();
    EXPECT_GE(id, CStaticIDMap::kFirstId);
    EXPECT_EQ(app.ids.GetKind(id), static_cast<unsigned>(CStaticIDMap::KindUnnamed));
    ASSERT_TRUE(w.grid->DeleteProperty(fresh));
    EXPECT_EQ(fresh, nullptr);
    EXPECT_EQ(app.ids.GetKind(id), 0u);
    EXPECT_EQ(app.GetID(nullptr, 0), id);

    // A given id is used as it is and stays with its owner.
    app.releasedIds.clear();
    ov::PropertyGridProperty* given = AddButton(app, w.grid, false, 40000);
    EXPECT_EQ(static_cast<COV_PropertyGridButtonProperty*>(given)->GetButtonID(), 40000u);
    w.grid->AdjustLayout();
    EXPECT_EQ(static_cast<COV_PropertyGridButtonProperty*>(given)->GetButton()->objectName(), QStringLiteral("40000"));
    ASSERT_TRUE(w.grid->DeleteProperty(given));
    EXPECT_TRUE(app.releasedIds.empty());

    // A check button always takes a fresh id and gives it back.
    auto* check = new COV_PropertyGridCheckButtonProperty(app.kor.get(), QStringLiteral("Флаг"), QVariant(true), "",
        ov::FlatButton::BUTTONSTYLE_NOBORDERS);
    const unsigned int checkId = check->GetButtonID();
    EXPECT_EQ(app.ids.GetKind(checkId), static_cast<unsigned>(CStaticIDMap::KindUnnamed));
    delete check;
    EXPECT_EQ(app.ids.GetKind(checkId), 0u);
    ASSERT_EQ(app.releasedIds.size(), 1u);
    EXPECT_EQ(app.releasedIds[0], checkId);
}

// The value cell shows the check state whether or not the program's faces and titles can be
// loaded: a context without a main frame reaches no program resources, and the button then
// draws the style's check box in place of the missing pictures.
TEST(PropertyButtons, CheckStateIsDrawnInTheValueCell)
{
    TestApp app;
    CKOR bare(&app, nullptr);
    struct Case {
        const char* name;
        CKOR* kor;
    };
    for (const Case& c : {Case{"program resources", app.kor.get()}, Case{"no resources", &bare}}) {
        SCOPED_TRACE(c.name);
        QImage faces[2];
        for (bool value : {false, true}) {
            GridWindow w;
            auto* p = new COV_PropertyGridCheckButtonProperty(c.kor, QStringLiteral("Включить цвет прозрачности"),
                QVariant(value), "", ov::FlatButton::BUTTONSTYLE_NOBORDERS);
            w.grid->AddProperty(p);
            w.Show();
            ASSERT_TRUE(p->GetButton()->isVisible());
            const QRect cell = p->GetButton()->geometry();
            ASSERT_GT(cell.width(), 0);
            faces[value] = w.grid->GetListArea()->grab(cell).toImage();
            // Something is drawn in the cell: not one colour throughout.
            const QRgb ground = faces[value].pixel(faces[value].width() - 1, faces[value].height() / 2);
            int ink = 0;
            for (int y = 0; y < faces[value].height(); ++y)
                for (int x = 0; x < faces[value].width(); ++x)
                    ink += faces[value].pixel(x, y) != ground;
            EXPECT_GT(ink, 10) << "value " << value;
        }
        // And the two states look different.
        EXPECT_NE(faces[0], faces[1]);
    }
}
