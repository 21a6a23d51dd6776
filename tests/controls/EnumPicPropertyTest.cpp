// The enumeration property with pictures: its picture mode, the picture combo box, entry
// indices against option indices, stored selections outside the entries, and the picture
// dialog's size, placement, OK and Cancel.

#include <gtest/gtest.h>

#include <cmath>

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>

#include "ControlsTestSupport.h"
#include "controls/PictureDialog.h"
#include "controls/PropertyGridEnumPicProperty.h"
#include "core/AttributesCollection.h"

using namespace controls_test;

namespace {

ov::DibPicture Square(QColor color)
{
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(color);
    return ov::DibPicture::FromQImage(image);
}

// An enumeration item "Маркер" with the given entries; a picture of the given colour for the
// entries that have one (an invalid colour: none).
Ckor_AttributeValue* MakeEnum(CAttributesCollection& attributes, const std::vector<const char*>& texts,
    const std::vector<QColor>& pictures, int selected)
{
    Ckor_AttributeValue* item = attributes.Add("Вид", "Маркер", OV_ATTR_ENUM, 0, 2, "Маркер точки");
    for (size_t i = 0; i < texts.size(); ++i) {
        const QColor c = i < pictures.size() ? pictures[i] : QColor();
        item->AddEnumValue(static_cast<uint32_t>(i), texts[i], c.isValid() ? Square(c) : ov::DibPicture());
    }
    item->SetEnumSel(selected, 0);
    return item;
}

COV_PropertyGridEnumPicProperty* MakeProperty(TestApp& app, Ckor_AttributeValue* item)
{
    auto* p = new COV_PropertyGridEnumPicProperty(app.kor.get(), item, QString::fromUtf8(item->GetName()),
        QVariant(QString::fromStdString(item->GetString())), item->GetDescription(), 0, nullptr, nullptr, nullptr);
    p->AllowEdit(false);
    return p;
}

// The colour at the middle of the property's picture place in a picture of the grid.
QColor PictureColor(GridWindow& w, COV_PropertyGridEnumPicProperty* p)
{
    const QImage shot = w.grid->GetListArea()->grab().toImage();
    return shot.pixelColor(p->GetBitmapRect().center());
}

void WriteBitmaps(const QString& folder, int count)
{
    QDir().mkpath(folder);
    for (int i = 0; i < count; ++i) {
        QImage image(8, 8, QImage::Format_RGB888);
        image.fill(QColor((i * 37) % 256, (i * 11) % 256, 200));
        ASSERT_TRUE(image.save(QStringLiteral("%1/p%2.bmp").arg(folder).arg(i, 3, 10, QLatin1Char('0')), "BMP"));
    }
}

// Selects the property and starts editing it with a click in its value cell.
void ClickValue(GridWindow& w, ov::PropertyGridProperty* p)
{
    QWidget* list = w.grid->GetListArea();
    QTest::mouseClick(list, Qt::LeftButton, Qt::NoModifier, p->GetRect().topLeft() + QPoint(10, 5));
    QTest::mouseClick(list, Qt::LeftButton, Qt::NoModifier,
        QPoint(w.grid->GetLeftColumnWidth() + 60, p->GetRect().center().y()));
}

}  // namespace

TEST(EnumPicProperty, PictureMode)
{
    struct Case {
        const char* what;
        int pictures;     // entries with a picture
        const char* folder;
        int mode;
    };
    const Case cases[] = {
        {"no pictures", 0, nullptr, 0},
        {"one picture among five", 1, nullptr, 1},
        {"a picture folder", 0, "/tmp/pictures", 2},
        {"pictures and a folder", 5, "/tmp/pictures", 2},
        {"an empty folder text", 1, "", 1},
    };
    TestApp app;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CAttributesCollection attributes;
        std::vector<QColor> pictures(5);
        for (int i = 0; i < c.pictures; ++i)
            pictures[static_cast<size_t>(i) + 2 * (c.pictures == 1)] = Qt::red;
        Ckor_AttributeValue* item = MakeEnum(attributes, {"a", "b", "c", "d", "e"}, pictures, 0);
        if (c.folder)
            attributes.Add("Вид", "Маркер_path", OV_ATTR_PATH, 0, 2)->SetString(c.folder, 0);
        std::unique_ptr<COV_PropertyGridEnumPicProperty> p(MakeProperty(app, item));
        EXPECT_EQ(p->GetEnableImages(), c.mode);
        EXPECT_EQ(p->GetOptionCount(), 5);
        if (c.mode == 2) {
            EXPECT_EQ(p->GetPictureFolder(), QString::fromUtf8(c.folder));
        }
    }
}

TEST(EnumPicProperty, PictureComboStepsAndSwallows)
{
    TestApp app;
    CAttributesCollection attributes;
    Ckor_AttributeValue* item = MakeEnum(attributes, {"Круг", "Квадрат", "Крест", "Ромб"},
        {Qt::red, QColor(), Qt::blue, Qt::green}, 0);
    GridWindow w;
    auto* p = MakeProperty(app, item);
    w.grid->AddProperty(p);
    w.Show();
    QSignalSpy changed(w.grid, &ov::PropertyGridCtrl::propertyChanged);

    ClickValue(w, p);
    auto* combo = w.grid->GetListArea()->findChild<CListCombo*>(QStringLiteral("3"));
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(p->GetComboWnd(), combo);
    EXPECT_EQ(combo->count(), 4);
    EXPECT_EQ(combo->currentIndex(), 0);
    // The editor starts 22 pixels into the value cell, right of the picture.
    EXPECT_EQ(combo->geometry().left(), w.grid->GetLeftColumnWidth() + 22);
    EXPECT_GE(combo->maxVisibleItems() * 18, 400 - 18);

    QTest::keyClick(combo, Qt::Key_Up);
    EXPECT_EQ(combo->currentIndex(), 0);
    EXPECT_EQ(p->GetCurSelItem(), 0);
    EXPECT_EQ(changed.count(), 0);

    // Every step down takes effect at once; the last entry holds.
    const char* texts[] = {"Круг", "Квадрат", "Крест", "Ромб"};
    for (int step = 1; step <= 4; ++step) {
        QTest::keyClick(combo, Qt::Key_Down);
        const int at = std::min(step, 3);
        EXPECT_EQ(combo->currentIndex(), at);
        EXPECT_EQ(p->GetCurSelItem(), at);
        EXPECT_EQ(p->GetValue().toString(), QString::fromUtf8(texts[at]));
    }
    EXPECT_EQ(changed.count(), 3);

    // Enter and Esc are swallowed: the list stays open as it is.
    QTest::keyClick(combo, Qt::Key_Escape);
    QTest::keyClick(combo, Qt::Key_Return);
    EXPECT_EQ(w.grid->GetEditedProperty(), p);
    EXPECT_EQ(combo->currentIndex(), 3);

    // The dropped list draws the selected row on the highlight colour, each row's picture at
    // its left (none for the entry without one).
    combo->setCurrentIndex(2);
    combo->showPopup();
    QAbstractItemView* view = combo->view();
    QApplication::processEvents();
    ASSERT_TRUE(view->isVisible());
    const QImage shot = view->viewport()->grab().toImage();
    const QRect selected = view->visualRect(view->model()->index(2, 0));
    ASSERT_FALSE(selected.isEmpty());
    EXPECT_EQ(shot.pixelColor(selected.right() - 3, selected.center().y()),
        view->palette().color(QPalette::Highlight));
    EXPECT_EQ(shot.pixelColor(selected.left() + 1 + 8, selected.center().y()), QColor(Qt::blue));
    const QRect noPicture = view->visualRect(view->model()->index(1, 0));
    EXPECT_NE(shot.pixelColor(noPicture.left() + 1 + 8, noPicture.center().y()), QColor(Qt::red));
    combo->hidePopup();
}

TEST(EnumPicProperty, EntriesBehindOptions)
{
    TestApp app;
    CAttributesCollection attributes;
    // The empty entry 1 is no option: option 1 stands for entry 2.
    Ckor_AttributeValue* item = MakeEnum(attributes, {"Красный", "", "Синий"}, {Qt::red, Qt::green, Qt::blue}, 2);
    GridWindow w;
    auto* p = MakeProperty(app, item);
    w.grid->AddProperty(p);
    w.Show();
    ASSERT_EQ(p->GetOptionCount(), 2);
    EXPECT_EQ(p->GetOptionEntry(0), 0);
    EXPECT_EQ(p->GetOptionEntry(1), 2);
    EXPECT_EQ(p->GetEntryOption(1), -1);
    EXPECT_EQ(p->GetCurSelItem(), 2);
    // Entry 2's picture, not entry 1's.
    EXPECT_EQ(PictureColor(w, p), QColor(Qt::blue));

    // Picked in the list: the entry index the option came from.
    ClickValue(w, p);
    auto* combo = w.grid->GetListArea()->findChild<CListCombo*>(QStringLiteral("3"));
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->currentIndex(), 1);
    QTest::keyClick(combo, Qt::Key_Up);
    EXPECT_EQ(p->GetCurSelItem(), 0);
    QTest::keyClick(combo, Qt::Key_Down);
    EXPECT_EQ(p->GetCurSelItem(), 2);
    EXPECT_EQ(p->GetValue().toString(), QStringLiteral("Синий"));
    w.grid->EndEditItem(true);

    // The empty entry shows no text and keeps its index.
    p->SetCurSelItem(1);
    EXPECT_EQ(p->GetCurSelItem(), 1);
    EXPECT_EQ(p->GetValue().toString(), QString());
    QApplication::processEvents();
    EXPECT_EQ(PictureColor(w, p), QColor(Qt::green));
}

TEST(EnumPicProperty, StoredSelectionOutsideTheEntries)
{
    for (int stored : {-1, 99, 3}) {
        SCOPED_TRACE(stored);
        TestApp app;
        CAttributesCollection attributes;
        Ckor_AttributeValue* item = MakeEnum(attributes, {"a", "b", "c"}, {Qt::red, Qt::red, Qt::red}, stored);
        GridWindow w;
        auto* p = MakeProperty(app, item);
        w.grid->AddProperty(p);
        w.Show();
        // The index is kept as it was stored; nothing is drawn for it and nothing read past the
        // entries (the sanitizers watch the drawing).
        EXPECT_EQ(p->GetCurSelItem(), stored);
        EXPECT_EQ(p->GetEnableImages(), 1);
        EXPECT_NE(PictureColor(w, p), QColor(Qt::red));

        p->SetCurSelItem(0);
        QApplication::processEvents();
        EXPECT_EQ(PictureColor(w, p), QColor(Qt::red));
        p->SetCurSelItem(stored);
        EXPECT_EQ(p->GetCurSelItem(), stored);
        EXPECT_EQ(p->GetValue().toString(), QStringLiteral("a"));
        QApplication::processEvents();
        EXPECT_NE(PictureColor(w, p), QColor(Qt::red));
    }
}

TEST(EnumPicProperty, PictureDialogSize)
{
    const int extent = App()->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    struct Case {
        int files;
        int columns;
        int rows;
        bool scrollBar;
    };
    const Case cases[] = {{0, 0, 0, false}, {1, 1, 1, false}, {25, 10, 3, false}, {200, 10, 15, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.files);
        TestApp app;
        ASSERT_NE(app.LoadBmpFormat(), nullptr);
        QTemporaryDir dir;
        WriteBitmaps(dir.path(), c.files);
        CAttributesCollection attributes;
        Ckor_AttributeValue* item = MakeEnum(attributes, {"a", "b", "c"}, {}, 0);
        attributes.Add("Вид", "Маркер_path", OV_ATTR_PATH, 0, 2)->SetString(dir.path().toUtf8().constData(), 0);
        GridWindow w(app.frameWindow.get());
        auto* p = MakeProperty(app, item);
        w.grid->AddProperty(p);
        app.frameWindow->show();
        w.Show();
        w.grid->SetCurSel(p);
        p->OnClickButton(p->GetButtonRect().center());
        CPictureDialog* dialog = p->GetPictureDialog();
        ASSERT_NE(dialog, nullptr);
        QApplication::processEvents();
        EXPECT_EQ(dialog->objectName(), QStringLiteral("5011"));
        EXPECT_EQ(dialog->GetList()->objectName(), QStringLiteral("5006"));
        EXPECT_EQ(dialog->GetList()->count(), c.files);
        EXPECT_EQ(dialog->size(), QSize(c.columns * 38 + 2, c.rows * 38 + 2 + extent));
        EXPECT_EQ(dialog->size(), CPictureDialog::SizeFor(c.files, extent));
        EXPECT_EQ(dialog->GetList()->horizontalScrollBar()->isVisible(), c.scrollBar);
        EXPECT_TRUE(dialog->isVisible());
    }
}

TEST(EnumPicProperty, PictureDialogPlacement)
{
    const QSize size(120, 80);
    const QRect frame(0, 0, 800, 600);
    struct Case {
        const char* what;
        QRect row;
        QPoint at;
    };
    const Case cases[] = {
        {"below the row", QRect(100, 200, 300, 20), QPoint(105, 220)},
        {"above at the bottom", QRect(100, 530, 300, 20), QPoint(105, 450)},
        {"right-aligned at the right edge", QRect(700, 200, 90, 20), QPoint(800 - 5 - 120, 220)},
        {"both", QRect(700, 560, 90, 20), QPoint(675, 480)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CPictureDialog::PositionFor(c.row, frame, size), c.at);
    }
}

TEST(EnumPicProperty, PictureDialogOkCancelAndToggle)
{
    TestApp app;
    ASSERT_NE(app.LoadBmpFormat(), nullptr);
    QTemporaryDir dir;
    WriteBitmaps(dir.path(), 12);
    CAttributesCollection attributes;
    std::vector<const char*> texts;
    static const char* names[] = {"p0", "p1", "p2", "p3", "p4", "p5", "p6", "p7", "p8", "p9", "p10", "p11"};
    for (const char* n : names)
        texts.push_back(n);
    Ckor_AttributeValue* item = MakeEnum(attributes, texts, {}, 2);
    attributes.Add("Вид", "Маркер_path", OV_ATTR_PATH, 0, 2)->SetString(dir.path().toUtf8().constData(), 0);
    GridWindow w(app.frameWindow.get());
    auto* p = MakeProperty(app, item);
    w.grid->AddProperty(p);
    app.frameWindow->show();
    w.Show();
    QSignalSpy changed(w.grid, &ov::PropertyGridCtrl::propertyChanged);

    // A click on the row's picture opens the dialog on the current entry, placed by the row.
    QWidget* list = w.grid->GetListArea();
    QTest::mouseClick(list, Qt::LeftButton, Qt::NoModifier, p->GetRect().topLeft() + QPoint(10, 5));
    QTest::mouseClick(list, Qt::LeftButton, Qt::NoModifier, p->GetBitmapRect().center());
    CPictureDialog* dialog = p->GetPictureDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(dialog->isVisible());
    CPictureList* pictures = dialog->GetList();
    EXPECT_EQ(pictures->currentRow(), 2);
    EXPECT_EQ(dialog->GetOpenSelection(), 2);
    const QRect row(list->mapToGlobal(p->GetRect().topLeft()), p->GetRect().size());
    const QRect client(app.frameWindow->mapToGlobal(QPoint(0, 0)), app.frameWindow->size());
    EXPECT_EQ(dialog->pos(), CPictureDialog::PositionFor(row, client, dialog->size()));

    // Cancel after another choice restores the opening entry.
    pictures->setCurrentRow(5);
    pictures->ApplySelection();
    EXPECT_EQ(p->GetCurSelItem(), 5);
    EXPECT_EQ(p->GetValue().toString(), QStringLiteral("p5"));
    dialog->reject();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(p->GetCurSelItem(), 2);
    EXPECT_EQ(p->GetValue().toString(), QStringLiteral("p2"));

    // The dialog is kept hidden and shown again; the release of the left button over the list
    // closes it with OK.
    p->OnClickButton(QPoint());
    EXPECT_EQ(p->GetPictureDialog(), dialog);
    ASSERT_TRUE(dialog->isVisible());
    changed.clear();
    const QRect seventh = pictures->visualItemRect(pictures->item(7));
    QTest::mouseClick(pictures->viewport(), Qt::LeftButton, Qt::NoModifier, seventh.center());
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(p->GetCurSelItem(), 7);
    EXPECT_EQ(p->GetValue().toString(), QStringLiteral("p7"));
    EXPECT_GE(changed.count(), 1);

    // The button closes an open dialog; deactivation closes it with OK.
    p->OnClickButton(QPoint());
    ASSERT_TRUE(dialog->isVisible());
    p->OnClickButton(QPoint());
    EXPECT_FALSE(dialog->isVisible());
    p->OnClickButton(QPoint());
    pictures->setCurrentRow(9);
    QEvent deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(dialog, &deactivate);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(p->GetCurSelItem(), 9);

    // A stored entry outside the entries, or past the thumbnails, selects no thumbnail.
    for (int stored : {-1, 99}) {
        p->SetCurSelItem(stored);
        p->OnClickButton(QPoint());
        EXPECT_TRUE(pictures->selectedItems().isEmpty());
        dialog->reject();
        EXPECT_EQ(p->GetCurSelItem(), stored);
    }
}
