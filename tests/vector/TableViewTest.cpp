// The attribute table view on real widgets (offscreen): editing with its checks, the header
// drags, row selection, keys, the title and the look of the cells and headers.

#include <gtest/gtest.h>

#include <QTest>
#include <QVBoxLayout>

#include <map>

#include "ServicesApp.h"
#include "TextTestSupport.h"
#include "VectorTableSupport.h"
#include "context/Document.h"
#include "context/FunctionRecords.h"
#include "context/Kor.h"
#include "document/LockManager.h"
#include "vector/TableView.h"
#include "vector/VectorTableLayer.h"

using tabletest::Column;

namespace {

// Drives the table view with synthesized mouse and key events and direct calls, then checks the
// values in an in-memory table, the modes kept by a test layer and the pixels of the view's back
// buffer. The fixture's table has 50 rows and four columns: text, byte, int and date, at indexes 0
// to 3. Cell calls on the view take the column first, those on the table the row first. Beeps and
// warnings arrive through static hooks, which the fixture sets before it makes the view and clears
// once the view is gone.
class ViewDocument : public Ckor_Document {
public:
    explicit ViewDocument(Ckor_MainApp* app)
        : Ckor_Document(app)
    {
        SetLockManager(new CLockManager(this, {}, {}));
    }
    ~ViewDocument() override { delete GetLockManagerImpl(); }
    std::string GetTitle() const override { return title; }
    std::string title;
};

// A vector layer as the view sees it: a table, the active modes of its objects, its place in
// the document.
class ViewLayer : public CVectorTableLayer {
public:
    ViewLayer(Ckor_Document* doc, const std::vector<CVectorColumn>& columns, int64_t rows)
        : document(doc)
        , table(columns, rows)
    {
    }
    Ckor_VectorTable* GetVectorTable() override { return &table.table; }
    // With inDocument off the layer reports no document here and index -1 below, which is how a
    // test plays the removal of a layer.
    Ckor_Document* GetTableDocument() override { return inDocument ? document : nullptr; }
    int GetTableLayerIndex() override { return inDocument ? 0 : -1; }
    // An object without an entry has mode 0. SetActiveMode never stores a zero, so the size of the
    // map is the number of active objects.
    int GetActiveMode(int64_t id) override
    {
        auto it = modes.find(id);
        return it == modes.end() ? 0 : it->second;
    }
    // A negative id addresses all objects, any other a single one. Every call is logged, even one
    // that changes nothing, so a test can tell an ignored click from one that repeats the same
    // state.
    int SetActiveMode(int64_t id, int mode, int) override
    {
        calls.push_back({id, mode});
        if (id < 0) {
            // The layer activates everything for (-1, non-zero) when something is active.
            if (mode == 0)
                modes.clear();
            else if (!modes.empty())
                for (int64_t r = 0; r < table.table.GetRowCount(); ++r)
                    modes[r] = mode;
            return 1;
        }
        if (mode == 0)
            modes.erase(id);
        else
            modes[id] = mode;
        return 1;
    }

    Ckor_Document* document;
    tabletest::Table table;
    bool inDocument = true;
    std::map<int64_t, int> modes;
    std::vector<std::pair<int64_t, int>> calls;
};

class TableViewTest : public ::testing::Test {
protected:
    // The order matters: Qt must be up before the first widget, and the view needs its layer, and
    // the layer its document, before anything is drawn. Rendering once gives later mouse positions
    // a finished layout.
    void SetUp() override
    {
        texttest::EnsureGui();
        CTableView::Hooks().beep = [this] { ++beeps; };
        CTableView::Hooks().warning = [this](QWidget*, const QString& text, const QString& caption) {
            warnings.push_back((text + "|" + caption).toStdString());
        };
        kor = std::make_unique<CKOR>(&app, app.GetMainFrame());
        doc = std::make_unique<ViewDocument>(&app);
        layer = std::make_unique<ViewLayer>(doc.get(),
            std::vector<CVectorColumn>{Column("text", 1, 400), Column("byte", 2), Column("int", 6), Column("date", 10)}, 50);
        view = std::make_unique<CTableView>(kor.get());
        view->resize(640, 400);
        view->SetVectorLayer(layer.get());
        view->show();
        view->DrawTable(0);
        view->RenderBackBuffer();
    }
    void TearDown() override
    {
        // The view goes first, while the layer and document it points to still exist. The static
        // hooks capture this fixture, so they are emptied before it dies; a later view would
        // otherwise call into a destroyed object.
        view.reset();
        CTableView::Hooks() = {};
    }

    // Opens the editor on a cell, types, and ends with a key.
    void Type(int64_t column, int64_t row, const QString& text, Qt::Key end = Qt::Key_Return)
    {
        view->SetCurrentCell(column, row);
        CAttributeEdit* edit = view->BeginEdit();
        ASSERT_NE(edit, nullptr);
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, end);
    }
    QColor Pixel(int x, int y) const { return QColor(view->BackBuffer().pixel(x, y)); }

    // Members are destroyed in reverse order, so the app outlives the objects made with it.
    ServicesApp app;
    std::unique_ptr<CKOR> kor;
    std::unique_ptr<ViewDocument> doc;
    std::unique_ptr<ViewLayer> layer;
    std::unique_ptr<CTableView> view;
    int beeps = 0;
    std::vector<std::string> warnings;
};

// Input is checked while typing and again on commit. In the first part 12 is valid and the x
// spoils it: one beep and red text, then on Return a warning, the old 77 still in the table, a
// closed editor and an unmodified document.
TEST_F(TableViewTest, EditingChecksAndStoresByType)
{
    layer->table.Put<int32_t>(3, 2, 77);
    view->SetCurrentCell(2, 3);
    CAttributeEdit* edit = view->BeginEdit();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text(), "77");
    QTest::keyClicks(edit, "12x");  // replaces the selected text
    EXPECT_TRUE(edit->IsInvalid());
    EXPECT_EQ(edit->palette().color(QPalette::Base), QColor(255, 255, 200));
    EXPECT_EQ(edit->palette().color(QPalette::Text), QColor(255, 0, 0));
    EXPECT_EQ(beeps, 1);
    QTest::keyClick(edit, Qt::Key_Return);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "Недопустимое значение атрибута|Ошибка ввода!");
    EXPECT_EQ(layer->table.Get<int32_t>(3, 2), 77);
    EXPECT_EQ(view->GetEditor(), nullptr);
    EXPECT_EQ(doc->IsModified(), 0);

    // A byte holds 0 to 255, so 300 is refused and the cell keeps its 0, while the limit 255 is
    // stored. An int takes the negative value.
    struct Case {
        int64_t column;
        const char* text;
        bool refused;
    } cases[] = {{1, "300", true}, {1, "255", false}, {2, "-5", false}};
    for (const Case& c : cases) {
        warnings.clear();
        Type(c.column, 0, c.text);
        EXPECT_EQ(warnings.size(), c.refused ? 1u : 0u) << c.text;
        EXPECT_EQ(layer->table.Text(0, static_cast<int>(c.column)), c.refused ? "0" : c.text) << c.text;
    }
    EXPECT_EQ(doc->IsModified(), 1);

    // A date may be typed with slashes and reads back with dashes. Without a year, as in 5-3, the
    // cell reads 0-0-0.
    Type(3, 4, "5/3/2009");
    EXPECT_EQ(layer->table.Text(4, 3), "5-3-2009");
    Type(3, 5, "5-3");
    EXPECT_EQ(layer->table.Text(5, 3), "0-0-0");

    // Escape discards; an arrow commits and moves on.
    Type(2, 6, "9", Qt::Key_Escape);
    EXPECT_EQ(layer->table.Text(6, 2), "0");
    Type(2, 6, "9", Qt::Key_Down);
    EXPECT_EQ(layer->table.Text(6, 2), "9");
    EXPECT_EQ(view->GetCurrentRow(), 7);
}

// The limit of 255 characters applies to typing, not to text already stored. The editor loads all
// 300 characters and an unchanged commit leaves them whole; of 260 typed characters the last five
// are dropped.
TEST_F(TableViewTest, LongTextSurvivesAnUnchangedCommitAndTypingStopsAt255)
{
    const std::string text(300, 'a');
    layer->table.PutText(1, 0, text.c_str());
    view->SetCurrentCell(0, 1);
    CAttributeEdit* edit = view->BeginEdit();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text().size(), 300);
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(layer->table.Text(1, 0), text);

    Type(0, 2, QString(260, 'b'));
    EXPECT_EQ(layer->table.Text(2, 0), std::string(255, 'b'));
}

TEST_F(TableViewTest, RefusedExclusiveLockStoresNothing)
{
    // The lock is held under this test's own address while the cell is edited. The editor still
    // opens, but its commit stores nothing: the cell keeps 0 and the editor closes.
    ASSERT_TRUE(doc->LockDocument(2, this, 0, 0));  // a command uses the document
    Type(2, 0, "5");
    doc->UnlockDocument(2, this, 0);
    EXPECT_EQ(layer->table.Get<int32_t>(0, 2), 0);
    EXPECT_EQ(view->GetEditor(), nullptr);
}

TEST_F(TableViewTest, HeaderDragsKeepTheirMinimum)
{
    CTableHeader* columns = view->GetHeader(1);
    view->SetColumnWidths({100, 100, 100, 100});
    const std::vector<int> start = view->GetColumnWidths();
    const int border = start[0];  // header coordinates: the first column starts at 0
    QTest::mousePress(columns, Qt::LeftButton, Qt::NoModifier, QPoint(border, 10));
    // With a width of 100 this asks for 100 - 500 = -400. The column stops at 20 and its neighbour
    // is not touched, whereas the Ctrl drag further down moves width from one column to the other.
    QTest::mouseMove(columns, QPoint(border - 500, 10));
    QTest::mouseRelease(columns, Qt::LeftButton, Qt::NoModifier, QPoint(border - 500, 10));
    EXPECT_EQ(view->GetColumnWidths()[0], 20);
    EXPECT_EQ(view->GetColumnWidths()[1], start[1]);

    view->SetColumnWidths(start);
    QTest::mousePress(columns, Qt::LeftButton, Qt::ControlModifier, QPoint(border, 10));
    // QTest::mouseMove takes no modifiers, so the move is built by hand. A move has no button of
    // its own; the held left button goes into the buttons argument.
    QMouseEvent move(QEvent::MouseMove, QPointF(border + 30, 10), columns->mapToGlobal(QPointF(border + 30, 10)),
                     Qt::NoButton, Qt::LeftButton, Qt::ControlModifier);
    QApplication::sendEvent(columns, &move);
    QTest::mouseRelease(columns, Qt::LeftButton, Qt::ControlModifier, QPoint(border + 30, 10));
    EXPECT_EQ(view->GetColumnWidths()[0], start[0] + 30);
    EXPECT_EQ(view->GetColumnWidths()[1], start[1] - 30);

    CTableHeader* rows = view->GetHeader(2);
    QTest::mousePress(rows, Qt::LeftButton, Qt::NoModifier, QPoint(25, 20));
    QTest::mouseMove(rows, QPoint(25, -100));
    QTest::mouseRelease(rows, Qt::LeftButton, Qt::NoModifier, QPoint(25, -100));
    EXPECT_EQ(view->GetRowHeight(), 15);
}

// Rows are 20 pixels high and the header's y starts at the first row, so y = 50 is row 50 / 20 = 2
// and y = 70 is row 3. A plain click gives the object mode 4; Ctrl adds or removes one row and
// leaves the others.
TEST_F(TableViewTest, RowNumbersSelectObjects)
{
    CTableHeader* rows = view->GetHeader(2);
    QTest::mouseClick(rows, Qt::LeftButton, Qt::NoModifier, QPoint(25, 50));  // row 2
    EXPECT_EQ(layer->GetActiveMode(2), 4);
    QTest::mouseClick(rows, Qt::LeftButton, Qt::ControlModifier, QPoint(25, 70));  // row 3 too
    EXPECT_EQ(layer->GetActiveMode(2), 4);
    EXPECT_EQ(layer->GetActiveMode(3), 4);
    QTest::mouseClick(rows, Qt::LeftButton, Qt::ControlModifier, QPoint(25, 70));  // toggled off
    EXPECT_EQ(layer->GetActiveMode(3), 0);

    // Below the last row: with Ctrl nothing changes, without it the selection is cleared.
    ViewLayer& l = *layer;
    // Fifty rows take 50 * 20 = 1000 pixels, so the view must be taller before a click can land
    // below them.
    view->resize(640, 1200);  // room below the 50 rows
    view->RenderBackBuffer();
    l.calls.clear();
    const int belowLast = rows->height() - 3;
    ASSERT_GT(belowLast, 50 * 20);
    QTest::mouseClick(rows, Qt::LeftButton, Qt::ControlModifier, QPoint(25, belowLast));
    EXPECT_TRUE(l.calls.empty());
    EXPECT_EQ(l.modes.size(), 1u);
    QTest::mouseClick(rows, Qt::LeftButton, Qt::NoModifier, QPoint(25, belowLast));
    EXPECT_TRUE(l.modes.empty());
}

TEST_F(TableViewTest, KeysStopAtTheTableEdges)
{
    QTest::keyClick(view.get(), Qt::Key_Down);  // no current cell: (0, 0)
    EXPECT_EQ(view->GetCurrentColumn(), 0);
    EXPECT_EQ(view->GetCurrentRow(), 0);
    QTest::keyClick(view.get(), Qt::Key_Up);
    QTest::keyClick(view.get(), Qt::Key_Left);
    EXPECT_EQ(view->GetCurrentRow(), 0);
    EXPECT_EQ(view->GetCurrentColumn(), 0);
    for (int i = 0; i < 10; ++i)
        QTest::keyClick(view.get(), Qt::Key_PageDown);
    EXPECT_EQ(view->GetCurrentRow(), 49);
    QTest::keyClick(view.get(), Qt::Key_Down);
    EXPECT_EQ(view->GetCurrentRow(), 49);
    for (int i = 0; i < 6; ++i)
        QTest::keyClick(view.get(), Qt::Key_Right);
    EXPECT_EQ(view->GetCurrentColumn(), 3);
    // The current cell was scrolled into sight: its bottom row is the last visible one.
    view->RenderBackBuffer();
    EXPECT_GT(view->GetFirstRow(), 0);
    // The rows from the first visible one to row 49, both counted, must end at the lower edge of
    // the area below the column header. With first row 35, for example, 49 - 35 + 1 = 15 row
    // heights are added to the first row's start.
    EXPECT_EQ(view->GetFirstRowStart() + (49 - view->GetFirstRow() + 1) * view->GetRowHeight(),
              view->viewport()->height() - CTableView::kColumnHeaderHeight);

    // A typed character opens the editor with it.
    QTest::keyClick(view.get(), Qt::Key_Up);
    QTest::keyClick(view.get(), Qt::Key_Left);
    QTest::keyClick(view.get(), Qt::Key_7);
    ASSERT_NE(view->GetEditor(), nullptr);
    EXPECT_EQ(view->GetEditor()->text(), "7");
}

TEST_F(TableViewTest, TitleAndClosingWithTheLayer)
{
    view->UpdateTitle();
    EXPECT_EQ(view->GetTitleText(), "Атрибуты векторных объектов");
    doc->title = "карта";
    view->UpdateTitle();
    EXPECT_EQ(view->GetTitleText(), "карта - Атрибуты векторных объектов");

    QWidget frame;
    view->setParent(&frame);
    frame.show();
    view->OnFunctionMessage(nullptr, FNMSG_LAYER_CHANGED, 0, 0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(frame.isVisible());
    // Cleared before the message, so the view finds no document for its layer when it handles it.
    // Pending events then run before the frame is checked, which covers a close that is only
    // posted.
    layer->inDocument = false;
    view->OnFunctionMessage(nullptr, FNMSG_LAYER_REMOVED, 0, 0);
    QCoreApplication::processEvents();
    EXPECT_FALSE(frame.isVisible());
    // The frame would delete its child view, which the fixture's unique_ptr also owns, so the view
    // is detached before the frame goes out of scope.
    view->setParent(nullptr);
}

TEST_F(TableViewTest, CellsGridCurrentCellAndHeaders)
{
    layer->table.PutText(0, 0, "x");
    layer->modes[1] = 4;
    view->SetColumnWidths({100, 100, 100, 100});
    // Column 1, row 2: the cell starts w0 pixels right of the row header and 2 * 20 below the
    // column header. Its colour is read four pixels further in, clear of the grid line.
    view->SetCurrentCell(1, 2);
    view->RenderBackBuffer();
    const int left = CTableView::kRowHeaderWidth;
    const int top = CTableView::kColumnHeaderHeight;
    const int w0 = view->GetColumnWidths()[0];
    const int w1 = view->GetColumnWidths()[1];
    EXPECT_EQ(Pixel(left, top + 5), QColor(192, 192, 192));      // a vertical grid line
    EXPECT_EQ(Pixel(left + 5, top), QColor(192, 192, 192));      // a horizontal one
    EXPECT_EQ(Pixel(left + 5, top + 25), QColor(255, 255, 255)); // an empty cell
    // The current cell's interior, away from its text: (0, 55, 155).
    EXPECT_EQ(Pixel(left + w0 + 4, top + 2 * 20 + 4), QColor(0, 55, 155));
    (void)w1;
    // The column header runs from (246, 246, 246) at its first stored (bottom) row to
    // (224, 224, 224) at the top, within a frame.
    EXPECT_NEAR(Pixel(left + 3, 28).green(), 246, 1);
    EXPECT_NEAR(Pixel(left + 3, 1).green(), 224, 1);
    // The active row's number band is inverted.
    const QColor active = Pixel(3, top + 20 + 3);
    EXPECT_LT(active.red(), 30);
}

// Columns without rows must still render and take keys. Down makes row 0 current although no such
// row exists, the editor opens empty, and Return adds no row.
TEST_F(TableViewTest, EmptyTableShowsNoNamesAndEditsNothing)
{
    ViewLayer empty(doc.get(), {Column("name", 6)}, 0);
    empty.table.table.Rebuild();  // the columns are laid out, without rows
    CTableView v(kor.get());
    v.resize(300, 200);
    v.SetVectorLayer(&empty);
    v.DrawTable(0);
    v.RenderBackBuffer();
    // Only the header's background: no name, no closing line.
    const QImage& back = v.BackBuffer();
    for (int x = 52; x < 200; ++x)
        ASSERT_GT(QColor(back.pixel(x, 15)).red(), 200) << x;
    QTest::keyClick(&v, Qt::Key_Down);
    EXPECT_EQ(v.GetCurrentRow(), 0);
    CAttributeEdit* edit = v.BeginEdit();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text(), "");
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(empty.table.table.GetRowCount(), 0);
}

TEST_F(TableViewTest, ShowTableViewReusesTheOpenViewOfTheLayer)
{
    std::vector<std::unique_ptr<QWidget>> frames;
    auto makeFrame = [&frames]() -> QWidget* {
        frames.push_back(std::make_unique<QWidget>());
        new QVBoxLayout(frames.back().get());
        frames.back()->resize(2000, 300);
        return frames.back().get();
    };
    ViewLayer other(doc.get(), {Column("a", 6), Column("b", 6)}, 3);
    CTableView* first = ov::ShowTableView(doc.get(), &other, kor.get(), makeFrame);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->parentWidget(), frames[0].get());
    // Fitted: the row header, the two columns and 30 pixels.
    EXPECT_EQ(frames[0]->width(), CTableView::kRowHeaderWidth + 200 + 30);
    EXPECT_EQ(ov::ShowTableView(doc.get(), &other, kor.get(), makeFrame), first);
    EXPECT_EQ(frames.size(), 1u);
    EXPECT_EQ(doc->GetNumViews(6), 2);  // the fixture's view and this one
    // This factory has no frame to give, so getting the first view back shows that the open one
    // was found.
    EXPECT_EQ(ov::ShowTableView(doc.get(), &other, kor.get(), [] { return nullptr; }), first);
    // Deleting the frame deletes its child view, which leaves the fixture's view in the count. It
    // has to happen here: frames is declared before other, so without this the view would outlive
    // the layer it shows.
    frames.clear();
    EXPECT_EQ(doc->GetNumViews(6), 1);
}

}  // namespace
