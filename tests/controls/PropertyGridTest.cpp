// The property grid itself on an offscreen window: rows and groups, the description pane,
// in-place editing of the plain kinds and the notification of changes, the font and folder
// kinds, and removing properties.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFileDialog>
#include <QFontDialog>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>

#include "ControlsTestSupport.h"
#include "controls/PropertyGridStockProperties.h"

using namespace controls_test;

namespace {

// The x lies 40 pixels to the right of the name column and the y is the middle of the row, in the
// coordinates of the list area that gets the clicks. The row must be on show: a row inside a
// collapsed group has an empty rectangle, and the point would then mean nothing.
QPoint ValuePoint(GridWindow& w, ov::PropertyGridProperty* p)
{
    return QPoint(w.grid->GetLeftColumnWidth() + 40, p->GetRect().center().y());
}

// Forty pixels in from the row's left edge is meant to pass the box at the start of a group's row,
// so that a click here lands on the name and does not toggle the group.
QPoint NamePoint(ov::PropertyGridProperty* p)
{
    return QPoint(p->GetRect().left() + 40, p->GetRect().center().y());
}

// Selects the property, then clicks its value to edit it.
void StartEdit(GridWindow& w, ov::PropertyGridProperty* p)
{
    // Nothing here checks that an editor opened, and for a disabled property none does, so each
    // caller tests for the editor itself.
    QTest::mouseClick(w.grid->GetListArea(), Qt::LeftButton, Qt::NoModifier, NamePoint(p));
    QTest::mouseClick(w.grid->GetListArea(), Qt::LeftButton, Qt::NoModifier, ValuePoint(w, p));
}

}  // namespace

TEST(PropertyGrid, GroupsAndDescription)
{
    // Stands ahead of the window because Qt cannot build a widget before the application object
    // exists.
    App();
    GridWindow w;
    auto* general = new ov::PropertyGridProperty(QStringLiteral("Общие"));
    // The last number is the data that FindItemByData looks for: 11 here, 12 for the nested author
    // and 13 for the second top-level row.
    auto* name = new ov::PropertyGridProperty(QStringLiteral("Название"), QVariant(QStringLiteral("Слой 1")),
        "Имя слоя в списке", 11);
    auto* inner = new ov::PropertyGridProperty(QStringLiteral("Подробно"));
    auto* author = new ov::PropertyGridProperty(QStringLiteral("Author"), QVariant(QString()), "Автор", 12);
    inner->AddSubItem(author);
    general->AddSubItem(name);
    general->AddSubItem(inner);
    auto* top = new ov::PropertyGridProperty(QStringLiteral("Группа"), QVariant(3), "Номер группы", 13);
    // The result is the index among the top-level properties, 0 and then 1. Adding the same
    // property again is refused with -1, and the list below still has two top-level items.
    EXPECT_EQ(w.grid->AddProperty(general), 0);
    EXPECT_EQ(w.grid->AddProperty(top), 1);
    EXPECT_EQ(w.grid->AddProperty(top), -1);
    w.Show();

    EXPECT_TRUE(general->IsGroup());
    EXPECT_EQ(author->GetHierarchyLevel(), 2);
    EXPECT_EQ(w.grid->FindItemByData(12), author);
    // The false keeps the search to the top level, so the author, two levels down, is not found
    // although the full search above finds it.
    EXPECT_EQ(w.grid->FindItemByData(12, false), nullptr);
    EXPECT_EQ(w.grid->GetList()->topLevelItemCount(), 2);
    // Checked before the positions are compared, since an empty rectangle has no useful top.
    ASSERT_FALSE(author->GetRect().isEmpty());
    EXPECT_LT(name->GetRect().top(), author->GetRect().top());
    EXPECT_LT(author->GetRect().top(), top->GetRect().top());

    // A click on a group's box collapses it; its rows are gone from the list.
    QTest::mouseClick(w.grid->GetListArea(), Qt::LeftButton, Qt::NoModifier,
        general->GetRect().topLeft() + QPoint(w.grid->GetRowHeight() / 2, w.grid->GetRowHeight() / 2));
    EXPECT_FALSE(general->IsExpanded());
    EXPECT_TRUE(name->GetRect().isEmpty());
    // The author goes too although its own parent was not collapsed: a row shows when the groups
    // above it are open.
    EXPECT_TRUE(author->GetRect().isEmpty());
    // QRect::bottom() is the last pixel line inside the rectangle, hence the + 1. A group row with
    // top 0 and height 20 has bottom 19, and the next row starts at 20, so the hidden rows leave
    // no gap.
    EXPECT_EQ(top->GetRect().top(), general->GetRect().bottom() + 1);
    // A double click on its name expands it again.
    QTest::mouseDClick(w.grid->GetListArea(), Qt::LeftButton, Qt::NoModifier, NamePoint(general));
    EXPECT_TRUE(general->IsExpanded());
    EXPECT_FALSE(author->GetRect().isEmpty());
    w.grid->ExpandAll(false);
    EXPECT_TRUE(name->GetRect().isEmpty());
    w.grid->ExpandAll(true);
    EXPECT_FALSE(author->GetRect().isEmpty());

    // The description pane under the list shows the selected property's name and description.
    QTest::mouseClick(w.grid->GetListArea(), Qt::LeftButton, Qt::NoModifier, NamePoint(name));
    EXPECT_EQ(w.grid->GetCurSel(), name);
    const QRect pane = w.grid->GetDescriptionRect();
    EXPECT_GT(pane.height(), 0);
    EXPECT_GE(pane.top(), w.grid->GetList()->geometry().bottom());
    QStringList texts;
    // Searches the labels at any depth under the grid, so the check does not depend on which label
    // holds the name and which the description.
    for (QLabel* label : w.grid->findChildren<QLabel*>())
        texts << label->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("Название")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Имя слоя в списке")));
    // Keys move the selection.
    QTest::keyClick(w.grid->GetList(), Qt::Key_Down);
    // The next row after the name is the inner group. It stays selected until it is deleted below,
    // which is why the selection is null after that.
    EXPECT_EQ(w.grid->GetCurSel(), inner);

    w.grid->EnableDescriptionArea(false);
    EXPECT_TRUE(w.grid->GetDescriptionRect().isEmpty());
    EXPECT_EQ(w.grid->GetList()->height(), w.grid->height());

    // Removing a property takes its sub-items along.
    ov::PropertyGridProperty* doomed = inner;
    // DeleteProperty sets the pointer it is given to null, so a separate variable is passed. The
    // pointers inner and author keep their old addresses and must not be used from here on.
    ASSERT_TRUE(w.grid->DeleteProperty(doomed));
    EXPECT_EQ(doomed, nullptr);
    EXPECT_EQ(general->GetSubItemsCount(), 1);
    EXPECT_EQ(w.grid->FindItemByData(12), nullptr);
    EXPECT_EQ(w.grid->GetCurSel(), nullptr);
    w.grid->RemoveAll();
    EXPECT_EQ(w.grid->GetPropertyCount(), 0);
    EXPECT_EQ(w.grid->GetList()->topLevelItemCount(), 0);
}

TEST(PropertyGrid, EditingPlainValues)
{
    struct Case {
        const char* what;
        QVariant value;
        const char* typed;
        QVariant expected;   // invalid: the text is not taken
    };
    // The type of the starting value decides how the text is read. The two fractional cases cover
    // both separators, "2,25" and "0.75", and their results are exact in binary, so they can be
    // compared for equality.
    const Case cases[] = {
        {"text", QVariant(QStringLiteral("Слой")), "Дороги", QVariant(QStringLiteral("Дороги"))},
        {"integer", QVariant(3), "-42", QVariant(-42)},
        {"short", QVariant::fromValue<short>(7), "12", QVariant::fromValue<short>(12)},
        {"real", QVariant(1.5), "2,25", QVariant(2.25)},
        {"float", QVariant(0.5f), "0.75", QVariant(0.75f)},
        {"integer from text", QVariant(3), "abc", QVariant()},
    };
    App();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new window for each case keeps an editor or a selection from one case out of the next.
        GridWindow w;
        auto* p = new ov::PropertyGridProperty(QStringLiteral("Значение"), c.value, "Описание");
        w.grid->AddProperty(p);
        w.Show();
        QSignalSpy changed(w.grid, &ov::PropertyGridCtrl::propertyChanged);
        StartEdit(w, p);
        auto* edit = qobject_cast<QLineEdit*>(p->GetInPlaceWnd());
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->text(), p->FormatProperty());
        EXPECT_EQ(w.grid->GetEditedProperty(), p);
        // Selecting everything makes insert replace the old text. Without it "-42" would be joined
        // to the "3" already there.
        edit->selectAll();
        edit->insert(QString::fromUtf8(c.typed));
        QTest::keyClick(edit, Qt::Key_Return);
        if (c.expected.isValid()) {
            EXPECT_FALSE(p->IsInPlaceEditing());
            EXPECT_EQ(p->GetValue(), c.expected);
            // QVariant compares numbers across types, so a short that came back as an int 12 would
            // still pass the check above. The type id catches that.
            EXPECT_EQ(p->GetValue().typeId(), c.value.typeId());
            EXPECT_EQ(changed.count(), 1);
            EXPECT_TRUE(p->IsModified());
        } else {
            // Not taken: the editor stays until Esc, and nothing changed.
            EXPECT_TRUE(p->IsInPlaceEditing());
            QTest::keyClick(edit, Qt::Key_Escape);
            EXPECT_FALSE(p->IsInPlaceEditing());
            EXPECT_EQ(p->GetValue(), c.value);
            EXPECT_EQ(changed.count(), 0);
        }

        // Esc throws a typed text away.
        StartEdit(w, p);
        // Fetched again because the editor of the first round has been closed.
        edit = qobject_cast<QLineEdit*>(p->GetInPlaceWnd());
        ASSERT_NE(edit, nullptr);
        const QVariant before = p->GetValue();
        // "999" would be a valid entry for the text and number kinds in the table, so an unchanged
        // value shows that Esc dropped it, not that it failed to convert.
        edit->setText(QStringLiteral("999"));
        QTest::keyClick(edit, Qt::Key_Escape);
        EXPECT_EQ(p->GetValue(), before);
    }
}

TEST(PropertyGrid, BooleanOptionsDisabledAndReadOnly)
{
    App();
    GridWindow w;
    auto* flag = new ov::PropertyGridProperty(QStringLiteral("Видимость"), QVariant(true), "Слой виден");
    auto* locked = new ov::PropertyGridProperty(QStringLiteral("Группа"), QVariant(5), "Номер");
    auto* fixed = new ov::PropertyGridProperty(QStringLiteral("Software"), QVariant(QStringLiteral("ORV")), "");
    locked->Enable(false);
    fixed->AllowEdit(false);
    w.grid->AddProperty(flag);
    w.grid->AddProperty(locked);
    w.grid->AddProperty(fixed);
    w.Show();
    QSignalSpy changed(w.grid, &ov::PropertyGridCtrl::propertyChanged);

    // A boolean is picked from "True" and "False".
    EXPECT_EQ(flag->GetOptionCount(), 2);
    EXPECT_FALSE(flag->IsAllowEdit());
    StartEdit(w, flag);
    QComboBox* combo = flag->GetComboWnd();
    ASSERT_NE(combo, nullptr);
    EXPECT_FALSE(combo->isEditable());
    EXPECT_EQ(combo->currentText(), QStringLiteral("True"));
    combo->setCurrentIndex(1);
    // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the user, so
    // the signal is sent by hand to make the property take the value.
    emit combo->activated(1);
    EXPECT_EQ(flag->GetValue(), QVariant(false));
    EXPECT_EQ(changed.count(), 1);
    // A double click on the editor takes the next option.
    QTest::mouseDClick(combo, Qt::LeftButton);
    // The choice stood on the second of two options, so the next one wraps round to "True".
    EXPECT_EQ(flag->GetValue(), QVariant(true));
    EXPECT_EQ(changed.count(), 2);
    // The drop-down button opens the list.
    w.grid->EndEditItem(true);
    // The editor was closed just above, so the click on the button has to open a new one along
    // with its list.
    ASSERT_FALSE(flag->GetButtonRect().isEmpty());
    QTest::mouseClick(w.grid->GetListArea(), Qt::LeftButton, Qt::NoModifier, flag->GetButtonRect().center());
    ASSERT_NE(flag->GetComboWnd(), nullptr);
    EXPECT_TRUE(flag->GetComboWnd()->view()->isVisible());
    // An open popup takes the mouse input in Qt, so it is closed before the clicks on the other
    // rows.
    flag->GetComboWnd()->hidePopup();

    // A disabled property is not edited.
    StartEdit(w, locked);
    EXPECT_FALSE(locked->IsInPlaceEditing());
    // Disabling stops the editing but not the selection.
    EXPECT_TRUE(w.grid->GetCurSel() == locked);

    // A value that cannot be typed shows in a read-only editor.
    StartEdit(w, fixed);
    auto* edit = qobject_cast<QLineEdit*>(fixed->GetInPlaceWnd());
    ASSERT_NE(edit, nullptr);
    EXPECT_TRUE(edit->isReadOnly());
    // Still the two changes of the boolean: the tries on the disabled and the read-only row sent
    // none.
    EXPECT_EQ(changed.count(), 2);
}

TEST(PropertyGrid, FontAndFolder)
{
    App();
    GridWindow w;
    QFont arial(QStringLiteral("DejaVu Sans"), 10);
    auto* font = new ov::PropertyGridFontProperty(QStringLiteral("Шрифт"), arial, 0x101, "Шрифт подписей", 0,
        ov::RGB(0, 0, 255));
    // The directory is deleted when this object goes, so it has to outlive the folder dialog and
    // the path check at the end.
    QTemporaryDir dir;
    auto* folder = new ov::PropertyGridFolderProperty(QStringLiteral("Папка"), QStringLiteral("/tmp"));
    w.grid->AddProperty(font);
    w.grid->AddProperty(folder);
    w.Show();
    QSignalSpy changed(w.grid, &ov::PropertyGridCtrl::propertyChanged);
    // The text is the family with the point size in brackets.
    EXPECT_EQ(font->FormatProperty(), QStringLiteral("DejaVu Sans (10)"));
    EXPECT_EQ(font->GetColor(), ov::RGB(0, 0, 255));
    EXPECT_EQ(font->GetDialogFlags(), 0x101u);

    // The font dialog opens on the font; a font confirmed there is the new value.
    w.grid->SetCurSel(font);
    QFont seen;
    // Set up before the click, because a modal dialog holds the click until it is closed. The
    // handler changes the size from 10 to 14 and accepts, and then the test goes on.
    OnNextModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFontDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        seen = dialog->currentFont();
        QFont bigger = seen;
        bigger.setPointSize(14);
        dialog->setCurrentFont(bigger);
        dialog->accept();
    });
    QTest::mouseClick(w.grid->GetListArea(), Qt::LeftButton, Qt::NoModifier, font->GetButtonRect().center());
    EXPECT_EQ(seen.family(), arial.family());
    EXPECT_EQ(font->GetFont().pointSize(), 14);
    EXPECT_EQ(changed.count(), 1);

    // The folder dialog; a folder confirmed there is the new value.
    w.grid->SetCurSel(folder);
    OnNextModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        dialog->setDirectory(dir.path());
        // QFileDialog declares accept as protected, while it is public in QDialog. The call is
        // virtual, so the file dialog's own version still runs.
        static_cast<QDialog*>(dialog)->accept();
    });
    QTest::mouseClick(w.grid->GetListArea(), Qt::LeftButton, Qt::NoModifier, folder->GetButtonRect().center());
    // Canonical paths are compared because the same folder can be spelled in different ways, for
    // instance through a symbolic link.
    EXPECT_EQ(QDir(folder->GetFolder()).canonicalPath(), QDir(dir.path()).canonicalPath());
    EXPECT_EQ(changed.count(), 2);
    // Cancelled: nothing changes.
    OnNextModal([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
    // Calls the button's handler directly, without a mouse click; the dialog is rejected, so the
    // count stays at 2.
    folder->OnClickButton(QPoint());
    EXPECT_EQ(changed.count(), 2);
}
