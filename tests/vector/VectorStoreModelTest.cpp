// The object store of a real vector layer against a plain model of its entries: seeded runs of
// additions, removals, replacements of removed ids (by a new object, or by the one removed, as
// undo restores it) and every activation operation. After each step the per-kind counters and
// the active list equal the model's, and after each change of the objects a search over the
// whole layer hands out every existing id exactly once; after each step that
// recomputes the active bound rectangle for all objects, the rectangle equals OGR's merged
// envelopes of the existing mode-4 objects on the list.

#include <gtest/gtest.h>

#include <ogr_geometry.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "FakeApp.h"
#include "vector/VectorLayer.h"
#include "vector/VectorObject.h"
#include "vector/VectorObjectStore.h"
#include "vector/VectorObjectStream.h"
#include "view/SearchVectorObject.h"
#include "VectorObjectPtr.h"

namespace {

struct ModelEntry {
    uint32_t seed = 0;  // makes the entry's object again
    int kind = 0;
    bool deleted = false;
    int mode = 0;
    OGREnvelope envelope;
};

// What the store should hold, kept in plain vectors.
struct StoreModel {
    std::vector<ModelEntry> entries;
    std::vector<int64_t> active;
    int64_t counts[4] = {};  // points, lines, polygons and ellipses, texts

    static int GroupOf(int kind) { return kind == 1 ? 0 : kind == 2 ? 1 : kind == 5 ? 3 : 2; }
    void Count(int kind, int delta)
    {
        int64_t& c = counts[GroupOf(kind)];
        c = std::max<int64_t>(0, c + delta);
    }
    void Unlist(int64_t id)
    {
        const auto it = std::find(active.begin(), active.end(), id);
        if (it != active.end())
            active.erase(it);
    }
    int SetActiveMode(int64_t id, int mode)
    {
        if (id < 0) {
            if (!active.empty() && mode != 0)
                ActiveAll(mode);
            else
                DeactivateAll();
            return 0;
        }
        if (id >= int64_t(entries.size()))
            return 0;
        ModelEntry& e = entries[size_t(id)];
        const int old = e.mode;
        if (old == 0 && mode != 0)
            active.push_back(id);
        else if (old != 0 && mode == 0)
            Unlist(id);
        e.mode = mode;
        return old;
    }
    void ActiveAll(int mode)
    {
        if (mode == 0)
            return DeactivateAll();
        active.clear();
        for (size_t id = 0; id < entries.size(); ++id)
            if (!entries[id].deleted) {
                entries[id].mode = mode;
                active.push_back(int64_t(id));
            }
    }
    void DeactivateAll()
    {
        for (ModelEntry& e : entries)
            e.mode = 0;
        active.clear();
    }
    void InvertActiveAll()
    {
        active.clear();
        for (size_t id = 0; id < entries.size(); ++id) {
            ModelEntry& e = entries[id];
            if (e.deleted)
                continue;
            if (e.mode != 0) {
                e.mode = 0;
            } else {
                e.mode = 4;
                active.push_back(int64_t(id));
            }
        }
    }
    void RemoveAllActive()
    {
        for (int64_t id : active) {
            ModelEntry& e = entries[size_t(id)];
            if (!e.deleted) {
                e.deleted = true;
                Count(e.kind, -1);
            }
        }
        active.clear();
    }
    // The merged envelope of the existing mode-4 objects on the list; false when there is none.
    bool ActiveEnvelope(OGREnvelope* out) const
    {
        bool any = false;
        for (int64_t id : active) {
            const ModelEntry& e = entries[size_t(id)];
            if (e.deleted || e.mode != 4)
                continue;
            if (!any)
                *out = e.envelope;
            else
                out->Merge(e.envelope);
            any = true;
        }
        return any;
    }
};

using ObjectPtr = VectorObjectPtr;

// A seeded object of kind 1 to 4 with at least one coordinate away from zero, and OGR's envelope
// of the same coordinates.
ObjectPtr MakeModelObject(CVectorLayer* layer, std::mt19937& random, OGREnvelope* envelope)
{
    std::uniform_real_distribution<double> at(1.0, 1000.0), step(0.0, 50.0);
    const int kind = int(random() % 4) + 1;
    ObjectPtr o(layer->CreateObject(kind));
    const double x = at(random), y = at(random), w = step(random), h = step(random);
    std::vector<tagOV_POINT3DD> p;
    switch (kind) {
    case OV_VECTOR_POINT:
        p = {{x, y, 0}, {x + w, y - h, 0}};
        o->GetObjPoint()->SetPoints(uint32_t(p.size()), p.data());
        break;
    case OV_VECTOR_LINE:
        p = {{x, y, 0}, {x + w, y + h, 0}, {x + 2 * w, y, 0}};
        o->GetObjLine()->SetPoints(0, int(p.size()), p.data());
        break;
    case OV_VECTOR_POLYGON:
        p = {{x, y, 0}, {x + w, y, 0}, {x + w, y + h, 0}, {x, y + h, 0}};
        o->GetObjPolygon()->AddPoints(0, int(p.size()), p.data());
        break;
    default: {
        tagOV_RECT3DD r{x, y + h, x + w, y, 0, 0};
        o->GetObjEllipse()->SetRect(&r);
        p = {{x, y + h, 0}, {x + w, y, 0}};
        break;
    }
    }
    OGRMultiPoint points;
    for (const tagOV_POINT3DD& q : p)
        points.addGeometry(std::make_unique<OGRPoint>(q.x, q.y).get());
    points.getEnvelope(envelope);
    return o;
}

// 10^4 steps by default, to keep the suite quick under the sanitizers; OV_VECTOR_STORE_OPS=100000
// runs the full sweep.
// The ids a search over the whole layer hands out, in walk order.
std::vector<int64_t> SearchedIds(CVectorLayer* layer)
{
    Ckor_VectorObjectStream s(layer, 1);
    Ckor_SearchVectorObject search;
    search.SetArea(-1e4, 1e4, 1e4, -1e4);
    std::vector<int64_t> ids;
    for (Ckor_VectorObject* o = s.GetFirstObjectBound(&search, nullptr, nullptr); o;
         o = s.GetNextObjectBound(&search, nullptr, nullptr))
        ids.push_back(o->GetID());
    return ids;
}

int ModelOps()
{
    const char* wanted = std::getenv("OV_VECTOR_STORE_OPS");
    return wanted ? std::max(1, std::atoi(wanted)) : 10000;
}

}  // namespace

TEST(VectorStoreModel, SeededOperationsKeepCountersListAndBound)
{
    FakeApp app;
    std::unique_ptr<CVectorLayer, void (*)(CVectorLayer*)> layer(new CVectorLayer(&app),
                                                                 [](CVectorLayer* l) { l->DeleteObject(); });
    StoreModel model;
    std::mt19937 random(112);
    const int ops = ModelOps();
    for (int step = 0; step < ops; ++step) {
        const int roll = int(random() % 1000);
        const int64_t n = int64_t(model.entries.size());
        const int64_t id = n ? int64_t(random() % uint64_t(n)) : 0;
        bool recomputed = false;
        std::string what;
        if (roll < 250 || n == 0) {
            // Additions slow down once the layer is large, so that whole-layer steps stay cheap.
            if (n >= 400 && roll % 4)
                continue;
            what = "add";
            ModelEntry e;
            e.seed = uint32_t(random());
            std::mt19937 made(e.seed);
            ObjectPtr o = MakeModelObject(layer.get(), made, &e.envelope);
            e.kind = o->GetType();
            Ckor_VectorObjectStream s(layer.get(), 2);
            ASSERT_EQ(s.AddObject(o.get(), 0), n);
            model.entries.push_back(e);
            model.Count(e.kind, 1);
        } else if (roll < 330) {
            what = "remove " + std::to_string(id);
            Ckor_VectorObjectStream s(layer.get(), 2);
            s.RemoveObject(id);
            ModelEntry& e = model.entries[size_t(id)];
            if (!e.deleted) {
                e.deleted = true;
                model.Count(e.kind, -1);
            }
        } else if (roll < 380) {
            if (!model.entries[size_t(id)].deleted)
                continue;
            ModelEntry& e = model.entries[size_t(id)];
            // Half of them put back the object that was removed, as undoing the removal does.
            const bool restore = roll < 355;
            what = (restore ? "restore " : "replace ") + std::to_string(id);
            if (!restore)
                e.seed = uint32_t(random());
            std::mt19937 made(e.seed);
            ObjectPtr o = MakeModelObject(layer.get(), made, &e.envelope);
            Ckor_VectorObjectStream s(layer.get(), 2);
            ASSERT_EQ(s.ReplaceObject(id, o.get()), id);
            e.kind = o->GetType();
            e.deleted = false;  // the mode stays as it was
            model.Count(e.kind, 1);
        } else if (roll < 880) {
            const int modes[3] = {0, 2, 4};
            const int mode = modes[random() % 3];
            const int64_t target = roll < 385 ? -1 : id;
            what = "SetActiveMode " + std::to_string(target) + ' ' + std::to_string(mode);
            const int old = model.SetActiveMode(target, mode);
            ASSERT_EQ(layer->SetActiveMode(target, mode, 0), old) << what;
            // Only leaving the list recomputes the rectangle for all; joining it unites one.
            recomputed = target < 0 || (mode == 0 && old != 0);
        } else if (roll < 920) {
            what = "Show";
            layer->Show(id, int(random() % 2));
        } else if (roll < 960) {
            what = "SetHighlight";
            layer->SetHighlight(id, int(random() % 2));
        } else if (roll < 972) {
            const int mode = roll % 2 ? 4 : 2;
            what = "ActiveAll " + std::to_string(mode);
            layer->ActiveAll(mode);
            model.ActiveAll(mode);
            recomputed = true;
        } else if (roll < 984) {
            what = "InvertActiveAll";
            layer->InvertActiveAll();
            model.InvertActiveAll();
            recomputed = true;
        } else if (roll < 994) {
            what = "RemoveAllActive";
            layer->RemoveAllActive();
            model.RemoveAllActive();
            recomputed = true;
        } else {
            what = "UpdateGrid";
            Ckor_VectorObjectStream s(layer.get(), 2);
            layer->UpdateGrid(&s);
            recomputed = true;
        }
        SCOPED_TRACE(::testing::Message() << "step " << step << ": " << what);
        ASSERT_EQ(layer->GetPointCount(), model.counts[0]);
        ASSERT_EQ(layer->GetLineCount(), model.counts[1]);
        ASSERT_EQ(layer->GetPolygonCount(), model.counts[2]);
        ASSERT_EQ(layer->GetTextCount(), model.counts[3]);
        ASSERT_EQ(layer->GetActiveCount(), int64_t(model.active.size()));
        std::vector<int64_t> listed;
        for (int64_t i = 0; i < layer->GetActiveCount(); ++i)
            listed.push_back(layer->GetActiveObjectID(i));
        ASSERT_EQ(listed, model.active);
        // The steps that add, remove or put back objects: the walk lists each existing id once.
        const bool changed = what == "add" || what == "RemoveAllActive" || what.rfind("remove ", 0) == 0
                             || what.rfind("replace ", 0) == 0 || what.rfind("restore ", 0) == 0;
        if (changed) {
            std::vector<int64_t> searched = SearchedIds(layer.get());
            std::sort(searched.begin(), searched.end());
            std::vector<int64_t> existing;
            for (size_t i = 0; i < model.entries.size(); ++i)
                if (!model.entries[i].deleted)
                    existing.push_back(int64_t(i));
            ASSERT_EQ(searched, existing);
        }
        if (!recomputed)
            continue;
        COV_Rect3DD got;
        layer->GetActiveBoundRect(&got);
        OGREnvelope want;
        if (!model.ActiveEnvelope(&want)) {
            ASSERT_TRUE(got.IsRectNull());
            continue;
        }
        ASSERT_DOUBLE_EQ(got.left, want.MinX);
        ASSERT_DOUBLE_EQ(got.right, want.MaxX);
        ASSERT_DOUBLE_EQ(got.bottom, want.MinY);
        ASSERT_DOUBLE_EQ(got.top, want.MaxY);
    }
}
