// Undo and redo of control points through the document's history: a removed point (the last
// one too) comes back at its index, a pasted one goes and comes back, a changed one takes its
// old record, and an index outside the layer fails the action (0) and leaves the layer alone.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "LockTestSupport.h"
#include "context/Layer.h"
#include "context/Layers.h"
#include "document/History.h"
#include "warp/GCPLayer.h"

namespace {

// Hands out its own layers and history through the two overrides, so code that is given only the
// document reaches the same objects the tests drive directly.
class GcpHistoryDocument : public LockTestDocument {
public:
    explicit GcpHistoryDocument(Ckor_MainApp* app)
        : LockTestDocument(app)
        , layers(app)
    {
        // Both members are linked to the document here in the body, once both have been
        // constructed.
        layers.SetDocument(this);
        history.Init(this, app);
    }
    Ckor_Layers* GetLayers() override { return &layers; }
    Ckor_History* GetHistory() override { return &history; }

    // Declared before the history, so on destruction the history goes first, while the layers
    // still exist.
    Ckor_Layers layers;
    CHistory history;
};

class GcpHistory : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : {"UNKNOWN", "RASTER", "VECTOR", "TEXT", "SELECT", "GCP"})
            app.RegisterClassA(name, nullptr);
        document = std::make_unique<GcpHistoryDocument>(&app);
        // A first entry without an object, made before the layer and its points exist; the
        // commands of each test are recorded on top of it.
        document->history.AddItem("Новый", 0, nullptr, 183);
        COV_GCPInfo info(&app);
        ASSERT_EQ(document->layers.AddLayer(&info, 0), 0);
        // The layer stays in the document's list and is not deleted through this pointer. The
        // pointer goes stale if the list replaces the layer object, which is why the snapshot test
        // looks it up again.
        points = dynamic_cast<CGCP_Layer*>(Ckor_Layer::GetGCP(document->layers.GetLayer(0)));
        ASSERT_TRUE(points);
        for (double x : {1.0, 2.0, 3.0}) {
            tagOV_GCP p{};
            p.x = x;
            p.y = -x;
            p.color = 255;
            points->AddPoint(&p);
        }
    }
    void TearDown() override
    {
        // The history is emptied before the layers, because its items were recorded from objects
        // of this layer.
        document->history.RemoveAllItems(0);
        document->layers.RemoveAll(0);
        document->TryClose();
    }
    // The x values in list order. Comparing the whole vector catches a wrong count, a wrong place
    // and a wrong point in one check.
    std::vector<double> Xs()
    {
        std::vector<double> xs;
        for (int i = 0; i < points->GetSize(); ++i)
            xs.push_back(points->GetPoint(i)->x);
        return xs;
    }
    // A command that removes point `index`, recording it first.
    void RemoveCommand(int32_t index)
    {
        // The history takes a void pointer, which loses the type, so the address must be that of
        // the COV_Object base. The item is therefore cast down to CGCP and up again before it is
        // passed.
        void* object = static_cast<COV_Object*>(static_cast<CGCP*>(points->GetItem(index)));
        // A failed ASSERT leaves only this helper: the point is then not removed, but the calling
        // test runs on.
        ASSERT_GE(document->history.AddItem("Удалить", OV_HISTORY_REMOVED, 0, object, 0, &index, nullptr, 0), 0);
        points->RemovePoint(index);
    }
    CHistory& history() { return document->history; }

    MessageApp app;
    std::unique_ptr<GcpHistoryDocument> document;
    CGCP_Layer* points = nullptr;
};

}  // namespace

TEST_F(GcpHistory, RemovedPointsComeBackAtTheirIndexTheLastOneToo)
{
    // Last, first and middle place in turn. Each round ends undone, so the next one starts from
    // {1, 2, 3} again.
    for (int32_t index : {2, 0, 1}) {
        SCOPED_TRACE(index);
        const std::vector<double> before = Xs();
        // Copied by value, since the pointer does not outlive the removal of the point.
        const tagOV_GCP record = *points->GetPoint(index);
        RemoveCommand(index);
        EXPECT_EQ(points->GetSize(), 2);
        ASSERT_EQ(history().UndoItem(0), 1);
        EXPECT_EQ(Xs(), before);
        // The record comes back under a fresh identifier.
        EXPECT_EQ(points->GetPoint(index)->y, record.y);
        EXPECT_EQ(points->GetPoint(index)->color, record.color);
        ASSERT_EQ(history().RedoItem(0), 1);
        EXPECT_EQ(points->GetSize(), 2);
        ASSERT_EQ(history().UndoItem(0), 1);
        EXPECT_EQ(Xs(), before);
        // The undone item still lies behind the current one; it is dropped so that the next round
        // records onto a history without a redo step.
        history().RemoveItem(history().GetCurSel() + 1, 1, 0);
    }
    // The only point of a layer.
    points->RemovePoint(0);
    points->RemovePoint(0);
    // Two unrecorded removals at index 0 have turned {1, 2, 3} into {3}. Undoing this one has to
    // insert into an empty layer.
    RemoveCommand(0);
    EXPECT_EQ(points->GetSize(), 0);
    ASSERT_EQ(history().UndoItem(0), 1);
    EXPECT_EQ(Xs(), (std::vector<double>{3}));
}

TEST_F(GcpHistory, PastedPointsGoAndComeBackAtTheEnd)
{
    tagOV_GCP p{};
    p.x = 9;
    // AddPoint answers the new count, so the index of the added point is one less: 4 - 1 = 3.
    const int32_t index = points->AddPoint(&p) - 1;
    void* object = static_cast<COV_Object*>(static_cast<CGCP*>(points->GetItem(index)));
    // A paste is recorded after it happened, unlike a removal, because the point must already be
    // in the layer. The index is const here, so the call may only read through the pointer.
    ASSERT_GE(history().AddItem("Вставить", OV_HISTORY_ADDED, 0, object, 0, const_cast<int32_t*>(&index), nullptr, 0), 0);
    ASSERT_EQ(history().UndoItem(0), 1);
    EXPECT_EQ(Xs(), (std::vector<double>{1, 2, 3}));
    ASSERT_EQ(history().RedoItem(0), 1);
    EXPECT_EQ(Xs(), (std::vector<double>{1, 2, 3, 9}));
}

TEST_F(GcpHistory, ChangedPointsTakeTheirRecordBackAndForth)
{
    int32_t index = 1;
    void* object = static_cast<COV_Object*>(static_cast<CGCP*>(points->GetItem(index)));
    // Recorded before the change, while the point still holds x = 2; the new value 20 has to be
    // picked up by the undo for the later redo.
    ASSERT_GE(history().AddItem("Изменить", OV_HISTORY_CHANGED, 0, object, 0, &index, nullptr, 0), 0);
    points->GetPoint(1)->x = 20;
    ASSERT_EQ(history().UndoItem(0), 1);
    EXPECT_EQ(Xs(), (std::vector<double>{1, 2, 3}));
    ASSERT_EQ(history().RedoItem(0), 1);
    EXPECT_EQ(Xs(), (std::vector<double>{1, 20, 3}));
}

TEST_F(GcpHistory, IndicesOutsideTheLayerFailTheActionAndChangeNothing)
{
    // Someone emptied the layer meanwhile: count 0, stored index 2.
    RemoveCommand(2);
    points->RemoveAll();
    // With no points left, 0 is the one place an insertion accepts, so the stored index 2 is
    // refused.
    EXPECT_EQ(history().UndoItem(0), 0);
    EXPECT_EQ(points->GetSize(), 0);

    // A pasted point whose index is past the end by now: neither undo nor redo removes another.
    tagOV_GCP p{};
    p.x = 7;
    points->AddPoint(&p);
    points->AddPoint(&p);
    int32_t pasted = 1;
    void* object = static_cast<COV_Object*>(static_cast<CGCP*>(points->GetItem(pasted)));
    ASSERT_GE(history().AddItem("Вставить", OV_HISTORY_ADDED, 0, object, 0, &pasted, nullptr, 0), 0);
    // One point remains, at index 0, and the stored index 1 now equals the count.
    points->RemovePoint(1);
    EXPECT_EQ(history().UndoItem(0), 0);
    EXPECT_EQ(points->GetSize(), 1);

    // A changed point that is gone.
    int32_t changed = 0;
    object = static_cast<COV_Object*>(static_cast<CGCP*>(points->GetItem(changed)));
    ASSERT_GE(history().AddItem("Изменить", OV_HISTORY_CHANGED, 0, object, 0, &changed, nullptr, 0), 0);
    points->RemoveAll();
    EXPECT_EQ(history().UndoItem(0), 0);
    EXPECT_EQ(points->GetSize(), 0);
}

TEST_F(GcpHistory, LayerSnapshotsBringThePointsBack)
{
    Ckor_Layer* layer = document->layers.GetLayer(0);
    void* object = static_cast<COV_Object*>(layer);
    // The object is the layer itself and no index is passed, so the item covers the whole point
    // list and not a single point.
    ASSERT_GE(history().AddItem("Слой", OV_HISTORY_CHANGED, 0, object, 0, nullptr, nullptr, 0), 0);
    points->RemovePoint(0);
    // The list has gone from {1, 2, 3} over {2, 3} to {50, 3}, which is what the redo must
    // restore.
    points->GetPoint(0)->x = 50;
    ASSERT_EQ(history().UndoItem(0), 1);
    // The layer object may have been read anew: look it up again.
    points = dynamic_cast<CGCP_Layer*>(Ckor_Layer::GetGCP(document->layers.GetLayer(0)));
    ASSERT_TRUE(points);
    EXPECT_EQ(Xs(), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(points->GetGCPInfo()->GetPointsCount(), 3);
    ASSERT_EQ(history().RedoItem(0), 1);
    // The redo may replace the layer object just as the undo may, so the pointer is fetched once
    // more.
    points = dynamic_cast<CGCP_Layer*>(Ckor_Layer::GetGCP(document->layers.GetLayer(0)));
    ASSERT_TRUE(points);
    EXPECT_EQ(Xs(), (std::vector<double>{50, 3}));
}
