// Read-mode streams on paint threads beside a write-mode stream on the user-interface thread:
// readers see whole records, and the draw-time style check of records that have no style,
// which several readers may run at once, leaves each record holding one style.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "GridContents.h"
#include "TestStyleKinds.h"
#include "VectorStreamDoubles.h"
#include "FakeApp.h"
#include "context/Kor.h"
#include "styles/StyleSet.h"
#include "vector/VectorGridIndex.h"
#include "vector/VectorItem.h"
#include "vector/VectorLayer.h"
#include "vector/VectorObjectStore.h"
#include "vector/VectorTable.h"
#include "view/SearchVectorObject.h"

namespace {

// Atomic because painters on several threads raise it at once. It runs on across the tests of the
// process and is not set back, so it is a running total and not one test's own count.
std::atomic<int> g_threadDraws{0};

// Every setter is an empty body and the class has no fields, so painters on different threads
// share nothing but the atomic counter. Each draw method counts one call and returns 1.
class CountingPainter : public ov::VectorPainter {
public:
    void SelectDC(Ckor_MemoryDC*) override {}
    void SelectView(Ckor_View*) override {}
    void SelectLayer(CVectorLayerData*) override {}
    void SelectStyleObject(COV_StyleObject*) override {}
    void SetMarkerColor(uint32_t) override {}
    void SetMarkerSizePixel(int) override {}
    void SetMarkerSizeGeo(double) override {}
    void SetMarkerAngle(double) override {}
    void SetMarkerFlag(bool) override {}
    void SetMarkerMode(int) override {}
    void SetLineColor(uint32_t) override {}
    void SetLinePixelWidth(int) override {}
    void SetLineGeoWidth(double) override {}
    void SetLineGeoFlag(bool) override {}
    void SetLineMode(int) override {}
    void SetPolygonOutlineColor(uint32_t) override {}
    void SetPolygonOutlinePixel(int) override {}
    void SetPolygonOutlineGeo(double) override {}
    void SetPolygonFlag(bool) override {}
    void SetPolygonMode(int) override {}
    void SetTextColor(uint32_t) override {}
    void SetTextSizePixel(int) override {}
    void SetTextSizeGeo(double) override {}
    void SetTextAngle(double) override {}
    void SetTextFlag(bool) override {}
    void SetTextMode(int) override {}
    // The comma expression raises the counter first and then yields 1, so the result does not
    // depend on how many draws other threads have counted.
    int DrawMarker(Ckor_VectorPoint*) override { return ++g_threadDraws, 1; }
    // The volatile local keeps the compiler from dropping the vertex read, so the record's memory
    // is really touched while a writer may be at work. A null line or one with no sections reads
    // nothing and is still counted.
    int DrawLine(Ckor_VectorLine* l) override
    {
        // Reads the geometry as a drawing would.
        volatile double x = l && l->GetNumSection() ? l->GetData(0)[0].x : 0.0;
        (void)x;
        return ++g_threadDraws, 1;
    }
    int DrawPolygon(Ckor_VectorPolygon*) override { return ++g_threadDraws, 1; }
    int DrawEllipse(Ckor_VectorEllipse*) override { return ++g_threadDraws, 1; }
    int DrawTextA(Ckor_VectorText*) override { return ++g_threadDraws, 1; }
};

std::unique_ptr<ov::VectorPainter> MakeCountingPainter()
{
    return std::make_unique<CountingPainter>();
}

// The manager is a member, so the pointer handed out is borrowed and holds only as long as the
// app. The app must therefore outlive the layers that draw with it, which is why the tests declare
// it outside the layer's block.
struct ThreadsApp : FakeApp {
    FakeStyleManager manager{"/tmp/"};
    COV_ManagerVectorStyle* GetStyleManager() override { return &manager; }
};

}  // namespace

TEST(VectorStreamThreads, ReadersDrawWhileAWriterAdds)
{
    InstallTestStyleKinds();
    ThreadsApp app;
    // The app, the frame and the painter maker below are process-wide, so the old ones are kept
    // here and put back at the end. With no kor both saved pointers are null, and null is what
    // gets restored.
    CKOR* kor = GetExternalKor();
    Ckor_MainApp* oldApp = kor ? kor->GetApp() : nullptr;
    Ckor_MainFrame* oldFrame = kor ? kor->GetMainFrame() : nullptr;
    SetExternalKor(&app, nullptr);
    const ov::VectorPainterMaker oldMaker = ov::GetVectorPainterMaker();
    ov::SetVectorPainterMaker(&MakeCountingPainter);
    {
        // Declared before the layer that is given its address, so it is destroyed after the layer.
        CStyleSet set("threads");
        FakeVectorLayer layer(&set, &app);
        {
            // This stream lives only in the inner block. It has to end before the readers start,
            // since a write-mode stream holds the lock they need.
            Ckor_VectorObjectStream writer(&layer, 2);
            for (int i = 0; i < 200; ++i) {
                std::unique_ptr<Ckor_VectorObject, void (*)(Ckor_VectorObject*)> line(
                    CreateVectorItem(OV_VECTOR_LINE), &Ckor_VectorObject::DeleteObject);
                tagOV_POINT3DD p[2] = {{double(i), 0, 0}, {double(i) + 1, 1, 0}};
                line->GetObjLine()->SetPoints(0, 2, p);
                // The layer starts empty, so the ids run from 0 to 199 in the order of the adds.
                // The walks by id below and the replacements of ids 0 to 4 rest on that.
                ASSERT_EQ(writer.AddObject(line.get(), 0), i);
            }
        }
        // Threads only ever set this to true, so no order between them matters. The readers report
        // through it, and the test thread makes the assertion after joining them.
        std::atomic<bool> bad{false};
        std::vector<std::thread> readers;
        for (int t = 0; t < 3; ++t)
            readers.emplace_back([&] {
                for (int round = 0; round < 5; ++round) {
                    // A new stream for each round gives the lock back between walks, so the writer
                    // gets its turns. The count is read with the stream open and so holds for the
                    // whole walk.
                    Ckor_VectorObjectStream reader(&layer, 1);
                    const int64_t n = layer.store.GetRecordCount();
                    for (int64_t id = 0; id < n; ++id) {
                        Ckor_VectorObject* o = reader.GetVectorObject(id, nullptr, nullptr);
                        // No record is removed in this test, so a null is as wrong as a foreign
                        // id. The continue also keeps the draw below off a null pointer.
                        if (!o || o->GetID() != id) {
                            bad = true;
                            continue;
                        }
                        o->Draw(nullptr, nullptr, &layer, 0);
                    }
                }
            });
        // Each round appends one point set and replaces one line with the same object: round 0
        // adds id 200 and replaces id 0, and after five rounds there are 205 records. Neither
        // object has a style set, so readers keep meeting records that the draw-time check must
        // handle.
        for (int round = 0; round < 5; ++round) {
            Ckor_VectorObjectStream writer(&layer, 2);
            std::unique_ptr<Ckor_VectorObject, void (*)(Ckor_VectorObject*)> points(
                CreateVectorItem(OV_VECTOR_POINT), &Ckor_VectorObject::DeleteObject);
            tagOV_POINT3DD p{double(round), 0, 0};
            points->GetObjPoint()->SetPoints(1, &p);
            writer.AddObject(points.get(), 0);
            writer.ReplaceObject(round, points.get());
        }
        // Joined before the result is read and before the layer, the set and the flag they use by
        // reference go out of scope.
        for (std::thread& r : readers)
            r.join();
        EXPECT_FALSE(bad);
        EXPECT_GT(g_threadDraws.load(), 0);
        // Every record holds one style; the set registered one default per kind.
        Ckor_VectorObjectStream reader(&layer, 1);
        for (int64_t id = 0; id < layer.store.GetRecordCount(); ++id) {
            Ckor_VectorObject* o = reader.GetVectorObject(id, nullptr, nullptr);
            ASSERT_NE(o, nullptr);
            // The last write round may come after every reader has finished, so this draw makes
            // sure that its records have been through the style check too.
            o->Draw(nullptr, nullptr, &layer, 0);
            COV_StyleObject* s = o->GetStyle();
            EXPECT_NE(s, nullptr);
            if (s)
                s->Release();
        }
        // After the five replacements 195 lines remain, drawn by several threads. A second line
        // style here would mean that two of them had each registered a default.
        EXPECT_LE(set.GetLineCount(), 1);
        reader.Stop();
    }
    ov::SetVectorPainterMaker(oldMaker);
    SetExternalKor(oldApp, oldFrame);
    RemoveTestStyleKinds();
}

// The store with its memories in files, so that windows really remap: a paint thread walks and
// draws the layer through read streams, the user-interface thread selects, shows and searches,
// and a third thread appends objects through short write streams.
TEST(VectorStreamThreads, StoreUnderWalkersSelectionAndAppends)
{
    InstallTestStyleKinds();
    ThreadsApp app;
    CKOR* kor = GetExternalKor();
    Ckor_MainApp* oldApp = kor ? kor->GetApp() : nullptr;
    Ckor_MainFrame* oldFrame = kor ? kor->GetMainFrame() : nullptr;
    SetExternalKor(&app, nullptr);
    const ov::VectorPainterMaker oldMaker = ov::GetVectorPainterMaker();
    ov::SetVectorPainterMaker(&MakeCountingPainter);
    {
        std::unique_ptr<CVectorLayer, void (*)(CVectorLayer*)> layer(new CVectorLayer(&app),
                                                                     [](CVectorLayer* l) { l->DeleteObject(); });
        ASSERT_TRUE(layer->GetStore()->Init(layer->GetLayerData(), 2));
        // Each call opens its own write stream and closes it on return, so the painter and the
        // selecting thread can get in between batches. Only the first batch updates the grid, with
        // its stream still open.
        auto addLines = [&](int first, int count) {
            Ckor_VectorObjectStream writer(layer.get(), 2);
            for (int i = first; i < first + count; ++i) {
                std::unique_ptr<Ckor_VectorObject, void (*)(Ckor_VectorObject*)> line(
                    layer->CreateObject(OV_VECTOR_LINE), &Ckor_VectorObject::DeleteObject);
                // Lines are laid out 100 to a row, the division being a whole-number one: i = 250
                // runs from (50, 2) to (52, 3), and the last, i = 1299, from (99, 12) to (101,
                // 13).
                tagOV_POINT3DD p[2] = {{double(i % 100), double(i / 100), 0}, {double(i % 100) + 2, double(i / 100) + 1, 0}};
                line->GetObjLine()->SetPoints(0, 2, p);
                writer.AddObject(line.get(), 0);
            }
            if (first == 0)
                layer->UpdateGrid(&writer);
        };
        addLines(0, 300);
        std::atomic<bool> bad{false};
        // Keeps the painter and the selection loop going for as long as objects are being
        // appended.
        std::atomic<bool> appending{true};
        std::thread appender([&] {
            for (int round = 0; round < 20; ++round)
                addLines(300 + round * 50, 50);
            // Set after the last batch has returned, so its stream is already closed when the
            // other two loops see the change and end.
            appending = false;
        });
        std::thread painter([&] {
            while (appending) {
                Ckor_VectorObjectStream reader(layer.get(), 1);
                Ckor_SearchVectorObject search;
                // Covers x from -10 to 110 and y from -10 to 100, so every line lies inside,
                // including those still to be appended.
                search.SetArea(-10, 100, 110, -10);
                for (Ckor_VectorObject* o = reader.GetFirstObjectBound(&search, nullptr, nullptr); o;
                     o = reader.GetNextObjectBound(&search, nullptr, nullptr)) {
                    if (o->GetType() != OV_VECTOR_LINE)
                        bad = true;
                    o->Draw(nullptr, nullptr, layer.get(), 0);
                }
            }
        });
        std::mt19937 random(4);
        while (appending) {
            // Read without a stream, so the count may grow at once, but nothing is removed and the
            // id stays in range. The first 300 lines are in place by now, so the remainder is
            // never taken by zero.
            const int64_t n = layer->GetStore()->GetRecordCount();
            const int64_t id = int64_t(random() % uint64_t(n));
            const int modes[3] = {0, 2, 4};
            layer->SetActiveMode(id, modes[random() % 3], 0);
            layer->Show(id, int(random() % 2));
            COV_Rect3DD bound;
            layer->GetActiveBoundRect(&bound);
            Ckor_VectorObjectStream reader(layer.get(), 1);
            Ckor_SearchVectorObject search;
            // The unit square at the line's start: id 250 searches x from 50 to 51 and y from 2 to
            // 3.
            search.SetArea(double(id % 100), double(id / 100) + 1, double(id % 100) + 1, double(id / 100));
            for (Ckor_VectorObject* o = reader.GetFirstObjectBound(&search, nullptr, nullptr); o;
                 o = reader.GetNextObjectBound(&search, nullptr, nullptr))
                if (o->GetID() < 0 || o->GetID() >= layer->GetStore()->GetRecordCount())
                    bad = true;
        }
        appender.join();
        painter.join();
        EXPECT_FALSE(bad);
        // The first 300 lines and 20 batches of 50 make 1300. Selecting and hiding objects must
        // not change the count.
        EXPECT_EQ(layer->GetLineCount(), 300 + 20 * 50);
    }
    ov::SetVectorPainterMaker(oldMaker);
    SetExternalKor(oldApp, oldFrame);
    RemoveTestStyleKinds();
}

// Readers on several threads searching a layer whose cells are crowded (each its own read-mode
// stream, the cells' candidate bins made on first use by whichever comes first) find what a
// scan of the points finds; then a writer adds to the crowded cell and the readers see the
// new points too.
TEST(VectorStreamThreads, ReadersShareCrowdedCells)
{
    FakeApp app;
    std::unique_ptr<CVectorLayer, void (*)(CVectorLayer*)> layer(new CVectorLayer(&app),
                                                                 [](CVectorLayer* l) { l->DeleteObject(); });
    // A plain copy of what the layer stores, with each point at the index of its id. It is changed
    // only while no reader thread runs, so the threads scan it without a lock.
    std::vector<std::pair<double, double>> points;
    std::mt19937 random(9);
    std::uniform_real_distribution<double> at(0, 1000);
    auto addPoints = [&](int count, bool regrid) {
        Ckor_VectorObjectStream writer(layer.get(), 2);
        for (int i = 0; i < count; ++i) {
            std::unique_ptr<Ckor_VectorObject, void (*)(Ckor_VectorObject*)> point(
                layer->CreateObject(OV_VECTOR_POINT), &Ckor_VectorObject::DeleteObject);
            tagOV_POINT3DD p{at(random), at(random), 0};
            point->GetObjPoint()->SetPoints(1, &p);
            ASSERT_EQ(writer.AddObject(point.get(), 0), int64_t(points.size()));
            points.emplace_back(p.x, p.y);
        }
        if (regrid)
            layer->UpdateGrid(&writer);
    };
    auto searchAll = [&](int thread, std::atomic<int>* wrong) {
        Ckor_VectorObjectStream reader(layer.get(), 1);
        for (int q = 0; q < 40; ++q) {
            // Spreads the queries by thread and step: thread 2 at q = 30 gives x = 1124 % 900 =
            // 224 and y = 616. Both stay below 900, so the 60-wide square stays within the points'
            // range of 0 to 1000.
            const double x = double((thread * 97 + q * 31) % 900), y = double((thread * 53 + q * 17) % 900);
            Ckor_SearchVectorObject search;
            search.SetArea(x, y + 60, x + 60, y);
            int64_t found = 0;
            for (Ckor_VectorObject* o = reader.GetFirstObjectBound(&search, nullptr, nullptr); o;
                 o = reader.GetNextObjectBound(&search, nullptr, nullptr))
                ++found;
            // Both ends are inclusive, to match the area search, which also finds an object that
            // only touches the edge.
            const auto expected = std::count_if(points.begin(), points.end(), [&](const auto& p) {
                return p.first >= x && p.first <= x + 60 && p.second >= y && p.second <= y + 60;
            });
            if (found != int64_t(expected))
                ++*wrong;
        }
    };
    addPoints(12000, true);
    // The first round searches 12000 points and the second 12500.
    for (int round = 0; round < 2; ++round) {
        std::atomic<int> wrong{0};
        std::vector<std::thread> readers;
        for (int t = 0; t < 4; ++t)
            readers.emplace_back(searchAll, t, &wrong);
        for (std::thread& t : readers)
            t.join();
        EXPECT_EQ(wrong.load(), 0) << "round " << round;
        CVectorGridIndex* grid = layer->GetGridIndex();
        // Looked up after the searches, because the bins are made on first use. The points added
        // next go into a cell that already has its bins, and the second round must still find
        // them.
        EXPECT_NE(grid->GetCellBins(grid->GetLevelCount() - 1, 0, 0), nullptr) << "the points' cell is crowded";
        addPoints(500, false);
    }
}

// A bulk load's grid built on a thread of its own while the caller fills the table, as a file
// reader does, is the grid the load builds in place (the same cells, ids and kept bounds, the
// same search answers), whether the caller waits for it or leaves that to the stream's end. The
// thread shows no progress: the main frame's progress is the caller's thread's alone.
TEST(VectorStreamThreads, GridBuiltAsideWhileTheTableFillsIsTheGridBuiltInPlace)
{
    struct LayerDeleter {
        void operator()(CVectorLayer* l) const { l->DeleteObject(); }
    };
    using Layer = std::unique_ptr<CVectorLayer, LayerDeleter>;
    // The values also serve as indexes into gridStarts, so its size must match the number of
    // entries here.
    enum class Grid { InPlace, AsideWaited, AsideLeftToTheStream };
    ThreadsApp app;
    std::mt19937 random(11);
    // Enough objects for the final update to build the grid anew over many cells.
    const std::vector<BulkObject> bulk = BulkObjects(random, 3000, 160.0);
    int gridStarts[3] = {};
    auto load = [&](Grid how) {
        Layer layer(new CVectorLayer(&app));
        // The frame's counter runs on through all three loads, so each load records only the
        // difference from this value.
        const int starts = app.frame.starts;
        {
            Ckor_VectorObjectStream s(layer.get(), 2);
            // Comes before the first add, so that the grid is built in one go by the update below
            // and not object by object.
            s.DeferGridAdds();
            for (const BulkObject& b : bulk)
                AddBulkObject(layer.get(), s, b);
            CVectorTable* table = layer->GetTable();
            const CVectorColumn column("n", 6, 0, 0);
            table->GetVectorColumns()->Add(&column);
            if (how == Grid::InPlace) {
                layer->UpdateGrid(&s);
            } else {
                // Started before the table is rebuilt and filled, so that the grid's thread and
                // the table work overlap.
                EXPECT_TRUE(s.UpdateGridAside());
            }
            table->Rebuild();
            for (int64_t id = 0; id < int64_t(bulk.size()); ++id) {
                const int32_t value = int32_t(id * 7);
                table->SetColumnValue(id, 0, &value);
            }
            // In the third way nothing is called here, and the end of the block closes the stream,
            // which must then finish the grid before the layer is returned.
            if (how == Grid::AsideWaited)
                s.FinishGrid();
        }
        EXPECT_EQ(app.frame.starts, app.frame.ends);
        gridStarts[int(how)] = app.frame.starts - starts;
        return layer;
    };
    const Layer inPlace = load(Grid::InPlace);
    const VECTOR_GRID_LEVEL& l0 = inPlace->GetGridIndex()->GetLevel(0)->GetRecord();
    // With a single cell the comparison of grids would show little. Widening to 64 bits keeps the
    // product from overflowing.
    EXPECT_GT(int64_t(l0.columns) * l0.rows, 1);
    const std::vector<double> expected = GridContents(inPlace.get());
    for (Grid how : {Grid::AsideWaited, Grid::AsideLeftToTheStream}) {
        SCOPED_TRACE(how == Grid::AsideWaited ? "waited for" : "left to the stream");
        const Layer aside = load(how);
        const std::vector<double> got = GridContents(aside.get());
        EXPECT_EQ(FirstDifference(expected, got), -1) << expected.size() << " values against " << got.size();
        EXPECT_EQ(SearchAnswers(aside.get(), 5, 160.0), SearchAnswers(inPlace.get(), 5, 160.0));
        for (int64_t id = 0; id < int64_t(bulk.size()); ++id) {
            // Starts at -1, which no row holds, so a missing cell fails even for id 0, whose
            // stored value is 0.
            int32_t value = -1;
            if (const void* cell = aside->GetTable()->GetColumnValue(id, 0))
                std::memcpy(&value, cell, sizeof value);
            ASSERT_EQ(value, int32_t(id * 7)) << id;
        }
        // The rebuild in place showed its progress; aside it showed none.
        EXPECT_EQ(gridStarts[int(how)], gridStarts[int(Grid::InPlace)] - 1);
    }
}
