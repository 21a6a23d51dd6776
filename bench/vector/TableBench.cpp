// The attribute table beside the libraries that do the same jobs, on the same data, in one run:
// - a rebuild that adds one column to 10^6 rows of (int32, double, text(20), date), beside
//   SQLite in memory running CREATE TABLE n AS SELECT *, CAST(i AS TEXT) AS e FROM t;
// - 10^6 random cell reads with their display texts, beside GDAL's Memory driver
//   (OGRLayer::GetFeature + OGRFeature::GetFieldAsString);
// - a full repaint of a 1920 x 1080 table view scrolled into 10^6 rows, beside QTableView over
//   a QAbstractTableModel that reads the same cells (milliseconds per frame).

#include <benchmark/benchmark.h>
#include <gdal_priv.h>
#include <ogrsf_frmts.h>
#include <sqlite3.h>

#include <QAbstractTableModel>
#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QScrollBar>
#include <QTableView>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "context/Document.h"
#include "context/Kor.h"
#include "document/LockManager.h"
#include "support/BenchFiles.h"
#include "support/RateReporter.h"
#include "vector/TableView.h"
#include "vector/VectorTable.h"
#include "vector/VectorTableLayer.h"

namespace {

// Used both as the number of rows and as the number of random cell reads, so all the rates but the
// repaint's count the same million.
constexpr int64_t kRows = 1000000;

// Stands in for the table's owner with an empty directory and no main frame.
struct BenchOwner : CVectorTableOwner {
    std::string GetTableTempDir() override { return {}; }
    Ckor_MainFrame* GetTableMainFrame() override { return nullptr; }
};

// One row in the form in which our table takes its values: the text has room for 20 characters and
// a terminator, matching the column's width of 20, and the date is year, month and day.
struct SampleRow {
    int32_t i;
    double d;
    char s[21];
    uint16_t date[3];
};

// The row depends on its number alone, so each library can be filled separately and still hold the
// same data. Row 1000 gives -2993000, -630.0, "name 1000" and 2000-05-21. Days stop at 28, so the
// date exists in every month.
SampleRow Sample(int64_t r)
{
    SampleRow row{};
    row.i = static_cast<int32_t>(r * 7 - 3000000);
    row.d = static_cast<double>(r) * 0.37 - 1000.0;
    std::snprintf(row.s, sizeof row.s, "name %lld", static_cast<long long>(r));
    row.date[0] = static_cast<uint16_t>(1990 + r % 30);
    row.date[1] = static_cast<uint16_t>(1 + r % 12);
    row.date[2] = static_cast<uint16_t>(1 + r % 28);
    return row;
}

// The table of the samples, built once.
CVectorTable& SampleTable()
{
    static BenchOwner owner;
    // All our benchmarks and the Qt model share this table, so whoever changes its columns must
    // put them back. It is not deleted, and its owner is static too, so both last until the
    // program ends.
    static CVectorTable* table = [] {
        auto* t = new CVectorTable();
        t->Init(&owner);
        const CVectorColumn columns[] = {{"i", 6, 0, 0}, {"d", 8, 0, 0}, {"s", 1, 20, 0}, {"dt", 10, 0, 0}};
        for (const CVectorColumn& c : columns)
            t->GetVectorColumns()->Add(&c);
        for (int64_t r = 0; r < kRows; ++r) {
            // The table starts empty and gets one row per pass, so the row just added has the
            // index r that the four calls below write to.
            t->AddRow();
            const SampleRow s = Sample(r);
            t->SetColumnValue(r, 0, &s.i);
            t->SetColumnValue(r, 1, &s.d);
            t->SetColumnValue(r, 2, s.s);
            t->SetColumnValue(r, 3, s.date);
        }
        return t;
    }();
    return *table;
}

// Adds the extra column in one iteration and takes it out in the next, so the table does not grow.
// The time is therefore a mean over rebuilds of both kinds.
void RebuildOurs(benchmark::State& state)
{
    CVectorTable& table = SampleTable();
    const CVectorColumn extra("e", 1, 20, 0);
    bool added = false;
    for (auto _ : state) {
        // The column list is edited first and Rebuild then brings the stored rows into line with
        // it. The sample columns take 0 to 3, so the extra one is at index 4.
        if (added)
            table.GetVectorColumns()->Remove(4);
        else
            table.GetVectorColumns()->Add(&extra);
        added = !added;
        table.Rebuild();
    }
    // After an odd number of iterations the extra column is still there: three passes add, remove
    // and add. It is removed outside the timing, because the other benchmarks expect four columns.
    if (added) {
        table.GetVectorColumns()->Remove(4);
        table.Rebuild();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void RebuildSqlite(benchmark::State& state)
{
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db, "CREATE TABLE t (i INTEGER, d REAL, s TEXT, dt TEXT)", nullptr, nullptr, nullptr);
    // One transaction around all the inserts spares a commit for each row while the table is
    // filled.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?, ?, ?, ?)", -1, &insert, nullptr);
    for (int64_t r = 0; r < kRows; ++r) {
        const SampleRow s = Sample(r);
        char date[16];
        std::snprintf(date, sizeof date, "%04d%02d%02d", s.date[0], s.date[1], s.date[2]);
        sqlite3_bind_int(insert, 1, s.i);
        sqlite3_bind_double(insert, 2, s.d);
        // SQLITE_TRANSIENT makes SQLite copy the text at once; the buffers belong to this pass of
        // the loop and are gone in the next.
        sqlite3_bind_text(insert, 3, s.s, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 4, date, -1, SQLITE_TRANSIENT);
        sqlite3_step(insert);
        // A statement that has been stepped must be reset before new values can be bound to it.
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    for (auto _ : state) {
        // From the second iteration on, the table of the pass before has to go first, or the
        // CREATE would fail because the name is taken. The drop is therefore part of the measured
        // time.
        sqlite3_exec(db, "DROP TABLE IF EXISTS n", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "CREATE TABLE n AS SELECT *, CAST(i AS TEXT) AS e FROM t", nullptr, nullptr, nullptr);
    }
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * kRows);
}

// The fixed seed gives both cell benchmarks the same cells in the same order. Rows run from 0 to
// 999,999 and columns from 0 to 3.
std::vector<std::pair<int64_t, int>> RandomCells()
{
    std::mt19937_64 random(42);
    std::vector<std::pair<int64_t, int>> cells(kRows);
    for (auto& c : cells)
        c = {static_cast<int64_t>(random() % kRows), static_cast<int>(random() % 4)};
    return cells;
}

void CellTextsOurs(benchmark::State& state)
{
    CVectorTable& table = SampleTable();
    const auto cells = RandomCells();
    const CVectorColumns& columns = table.GetCurrentColumns();
    size_t total = 0;
    for (auto _ : state) {
        for (const auto& [row, column] : cells) {
            // Reads the raw value and turns it into its display text using the column's type,
            // width and decimals. Only the length is kept, as a cheap use of the result.
            const CVectorColumn& c = columns.At(column);
            total += Ckor_VectorTable::BuildStringValue(table.GetColumnValue(row, column), c.type, c.width, c.decimals,
                                                        c.GetSize()).size();
        }
    }
    // The sum has to count as used, or the compiler could drop the work that leads to it.
    benchmark::DoNotOptimize(total);
    state.SetItemsProcessed(state.iterations() * kRows);
}

void CellTextsGdal(benchmark::State& state)
{
    GDALAllRegister();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("Memory");
    GDALDataset* ds = driver->Create("", 0, 0, 0, GDT_Unknown, nullptr);
    OGRLayer* layer = ds->CreateLayer("t", nullptr, wkbNone, nullptr);
    OGRFieldDefn i("i", OFTInteger), d("d", OFTReal), s("s", OFTString), dt("dt", OFTDate);
    // The fields are created in the order of our table's columns, so one column number means the
    // same field on both sides.
    for (OGRFieldDefn* f : {&i, &d, &s, &dt})
        layer->CreateField(f);
    for (int64_t r = 0; r < kRows; ++r) {
        const SampleRow row = Sample(r);
        OGRFeature* f = OGRFeature::CreateFeature(layer->GetLayerDefn());
        // The feature's id is set to the row number, because GetFeature below looks rows up by id.
        f->SetFID(r);
        f->SetField(0, row.i);
        f->SetField(1, row.d);
        f->SetField(2, row.s);
        f->SetField(3, row.date[0], row.date[1], row.date[2]);
        ov::bench::MustSucceed(layer->CreateFeature(f), "adding a row");
        OGRFeature::DestroyFeature(f);
    }
    const auto cells = RandomCells();
    size_t total = 0;
    for (auto _ : state) {
        for (const auto& [row, column] : cells) {
            // GetFeature hands out a feature that the caller must destroy, so fetching and freeing
            // it belong to the cost of a read. The text belongs to the feature and has to be
            // measured before that.
            OGRFeature* f = layer->GetFeature(row);
            total += std::strlen(f->GetFieldAsString(column));
            OGRFeature::DestroyFeature(f);
        }
    }
    benchmark::DoNotOptimize(total);
    GDALClose(ds);
    state.SetItemsProcessed(state.iterations() * kRows);
}

// --- the view

class BenchDocument : public Ckor_Document {
public:
    BenchDocument()
        : Ckor_Document(nullptr)
    {
        // The document is given a lock manager of its own here, and the destructor deletes it; the
        // two have to stay together.
        SetLockManager(new CLockManager(this, {}, {}));
    }
    ~BenchDocument() override { delete GetLockManagerImpl(); }
};

// Links the shared sample table to a view with fixed answers: the layer index and the active mode
// are always 0, and setting a mode reports 1 without storing anything.
class BenchLayer : public CVectorTableLayer {
public:
    explicit BenchLayer(Ckor_Document* doc)
        : m_doc(doc)
    {
    }
    Ckor_VectorTable* GetVectorTable() override { return &SampleTable(); }
    Ckor_Document* GetTableDocument() override { return m_doc; }
    int GetTableLayerIndex() override { return 0; }
    int GetActiveMode(int64_t) override { return 0; }
    int SetActiveMode(int64_t, int, int) override { return 1; }

private:
    Ckor_Document* m_doc;
};

// Gives QTableView the same cells and builds their text with the same function as the cell
// benchmark, so the two repaints differ in the view and not in the data.
class SampleModel : public QAbstractTableModel {
public:
    int rowCount(const QModelIndex&) const override { return static_cast<int>(kRows); }
    int columnCount(const QModelIndex&) const override { return 4; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        // For the other roles an empty variant lets Qt use its defaults for font, colour and
        // alignment.
        if (role != Qt::DisplayRole)
            return {};
        CVectorTable& table = SampleTable();
        const CVectorColumn& c = table.GetCurrentColumns().At(index.column());
        return QString::fromStdString(Ckor_VectorTable::BuildStringValue(
            table.GetColumnValue(index.row(), index.column()), c.type, c.width, c.decimals, c.GetSize()));
    }
};

void RepaintOurs(benchmark::State& state)
{
    // The document, the layer and the view are declared in the order in which they depend on each
    // other, so they are destroyed in reverse and the view goes first.
    BenchDocument doc;
    BenchLayer layer(&doc);
    CKOR kor(nullptr, nullptr);
    CTableView view(&kor);
    view.resize(1920, 1080);
    view.SetVectorLayer(&layer);
    view.DrawTable(0);
    // Half of the scroll range puts the view in the middle of the million rows. The size and the
    // layer are set before, since the range follows from them.
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum() / 2);
    QImage frame(1920, 1080, QImage::Format_RGB32);
    for (auto _ : state)
        view.render(&frame);
    state.SetItemsProcessed(state.iterations());
}

void RepaintQt(benchmark::State& state)
{
    SampleModel model;
    QTableView view;
    view.setModel(&model);
    view.resize(1920, 1080);
    // Fixed sections of 20 pixels keep the header from sizing a million rows by their contents.
    view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view.verticalHeader()->setDefaultSectionSize(20);
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum() / 2);
    QImage frame(1920, 1080, QImage::Format_RGB32);
    for (auto _ : state)
        view.render(&frame);
    state.SetItemsProcessed(state.iterations());
}

void PrintRatios(const ov::bench::RateReporter& r)
{
    const char* pairs[][2] = {{"Rebuild/1e6/ours", "Rebuild/1e6/sqlite"},
                              {"CellText/1e6/ours", "CellText/1e6/gdal"},
                              {"Repaint/1920x1080/ours", "Repaint/1920x1080/qtableview"}};
    for (const auto& p : pairs)
        r.Pair(p[0], p[1]);
    std::printf("\nTime ratio, ours / anchor (below 1: ours is faster):\n");
    // A filter may have left out either side; a ratio is printed only when both times exist and
    // the divisor is above zero.
    for (const auto& p : pairs)
        if (r.HasTime(p[0]) && r.HasTime(p[1]) && r.Time(p[1]) > 0)
            std::printf("  %-26s %6.2f  (%.2f vs %.2f)\n", p[0], r.Time(p[0]) / r.Time(p[1]), r.Time(p[0]), r.Time(p[1]));
}

}  // namespace

int main(int argc, char** argv)
{
    // Has to come before the application object, which reads the variable when it is constructed.
    // The last argument, 0, keeps a platform that the user has already set.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    // The names have to match the strings in PrintRatios, which finds the times by them.
    benchmark::RegisterBenchmark("Rebuild/1e6/ours", RebuildOurs)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Rebuild/1e6/sqlite", RebuildSqlite)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("CellText/1e6/ours", CellTextsOurs)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("CellText/1e6/gdal", CellTextsGdal)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Repaint/1920x1080/ours", RepaintOurs)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Repaint/1920x1080/qtableview", RepaintQt)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    ov::bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatios(reporter);
    benchmark::Shutdown();
    return 0;
}
