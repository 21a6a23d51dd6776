// "SetLayerStyle" with the program's style manager: the style command's choice reaches every
// object of the family, the undo item keeps what it replaced, and a cancel changes nothing.

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "LayersTestSupport.h"
#include "context/History.h"
#include "document/History.h"
#include "styles/StyleManager.h"
#include "styles/StyleObject.h"
#include "styles/StyleSet.h"
#include "vector/VectorInfo.h"
#include "vector/VectorLayer.h"
#include "vector/VectorObject.h"
#include "vector/VectorObjectStream.h"

namespace {

// What the scripted style command does on its next run: answer `chosen` and, when it does,
// make the built-in set's style `index` of the family current with `colour`.
struct StyleChoice {
    bool chosen = true;
    int index = 0;
    uint32_t colour = 0;
};

std::deque<StyleChoice>& StyleScript()
{
    static std::deque<StyleChoice> script;
    return script;
}

std::vector<int>& StyleKindsAsked()
{
    static std::vector<int> kinds;
    return kinds;
}

// The application's manager behind the scripted command: the one the test app answers with.
CManagerVectorStyle*& ScriptedManager()
{
    static CManagerVectorStyle* manager = nullptr;
    return manager;
}

bool ScriptedStyleChoose(CKOR*, OV_PARAM* param)
{
    const int kind = param ? static_cast<int>(param->wParam) : 0;
    StyleKindsAsked().push_back(kind);
    const StyleChoice choice = StyleScript().empty() ? StyleChoice{false, 0, 0} : StyleScript().front();
    if (!StyleScript().empty())
        StyleScript().pop_front();
    CManagerVectorStyle* manager = ScriptedManager();
    if (!choice.chosen || !manager)
        return false;
    COV_StyleSet* set = manager->GetDefaultStyleSet();
    switch (kind) {
    case 1:
        manager->SetCurrentStyleMarker(set->GetMarker(choice.index));
        manager->SetMarkerColor(choice.colour);
        break;
    case 2:
        manager->SetCurrentStyleLine(set->GetLine(choice.index));
        manager->SetLineColor(choice.colour);
        break;
    case 3:
    case 4:
        manager->SetCurrentStylePolygon(set->GetPolygon(choice.index));
        manager->SetPolygonColor(choice.colour);
        break;
    default:
        manager->SetCurrentStyleText(set->GetText(choice.index));
        manager->SetTextColor(choice.colour);
        break;
    }
    return true;
}

bool StyleKindCommand(CKOR*, OV_PARAM*)
{
    return true;
}

// The layers app with the program's style manager; the documents go before it, since their
// vector layers hold its styles.
class StyledLayersApp : public LayersTestApp {
public:
    explicit StyledLayersApp(bool kindCommands = true)
    {
        ScriptedManager() = styles.get();
        StyleScript().clear();
        StyleKindsAsked().clear();
        struct Row {
            const char* key;
            int bitmap;
        };
        const Row rows[] = {{"StyleChooseCom", 70},
                            {"StyleMarkerChooseCom", 71},
                            {"StyleLineChooseCom", 72},
                            {"StylePolygonChooseCom", 73},
                            {"StyleTextChooseCom", 74}};
        for (const Row& row : rows) {
            if (!kindCommands && row.bitmap != 70)
                continue;
            OV_FUNCTION_IDENTIFY record;
            std::memset(&record, 0, sizeof record);
            std::strncpy(record.name, row.key, sizeof(record.name) - 1);
            record.bitmapId = static_cast<uint32_t>(row.bitmap);
            record.execute = row.bitmap == 70 ? ScriptedStyleChoose : StyleKindCommand;
            Functions().RegisterFunction(nullptr, &record, 0);
        }
    }
    ~StyledLayersApp() override
    {
        while (!docs.empty())
            delete docs.back(), docs.pop_back();
        ScriptedManager() = nullptr;
    }
    COV_ManagerVectorStyle* GetStyleManager() override { return styles.get(); }

    std::unique_ptr<CManagerVectorStyle> styles = std::make_unique<CManagerVectorStyle>();
};

// A vector layer of `polygons` polygons, then `ellipses` ellipses, then `points` points.
CVectorLayer* AddShapeLayer(LayersTestApp& app, Ckor_Document* doc, int polygons, int ellipses, int points)
{
    COV_VectorInfo info(&app);
    const int index = doc->GetLayers()->AddLayer(&info, 0);
    auto* vector = dynamic_cast<CVectorLayer*>(Ckor_Layer::GetVector(doc->GetLayers()->GetLayer(index)));
    if (!vector)
        return nullptr;
    Ckor_VectorObjectStream s(vector, 2);
    auto add = [&](int type, int count) {
        for (int i = 0; i < count; ++i) {
            Ckor_VectorObject* o = vector->CreateObject(type);
            tagOV_POINT3DD corners[4] = {{0, 0, 0}, {1.0 + i, 0, 0}, {1.0 + i, 1, 0}, {0, 1, 0}};
            if (type == OV_VECTOR_POLYGON) {
                o->GetObjPolygon()->SetPolygonSize(1);
                o->GetObjPolygon()->AddPoints(0, 4, corners);
            } else if (type == OV_VECTOR_ELLIPSE) {
                tagOV_RECT3DD rect{};
                rect.right = 2.0 + i;
                rect.top = 1.0;
                o->GetObjEllipse()->SetRect(&rect);
            } else {
                o->GetObjPoint()->SetPoints(1, corners);
            }
            s.AddObject(o, 0);
            Ckor_VectorObject::DeleteObject(o);
        }
    };
    add(OV_VECTOR_POLYGON, polygons);
    add(OV_VECTOR_ELLIPSE, ellipses);
    add(OV_VECTOR_POINT, points);
    return vector;
}

std::string GuidText(COV_StyleObject* style)
{
    if (!style)
        return "none";
    ov::GUID guid{};
    style->GetGuid(&guid);
    char text[64];
    std::snprintf(text, sizeof text, "%08x-%04x-%04x-%02x%02x", guid.Data1, guid.Data2, guid.Data3, guid.Data4[0],
                  guid.Data4[7]);
    return text;
}

// Each object's kind, colour, style GUID and right edge, in id order.
std::vector<std::string> ObjectStyles(CVectorLayer* vector)
{
    std::vector<std::string> out;
    Ckor_VectorObjectStream stream(vector, 1);
    const int64_t count = vector->GetVectorInfo()->GetObjectsCount();
    for (int64_t id = 0; id < count; ++id) {
        Ckor_VectorObject* o = stream.GetVectorObject(id, nullptr, nullptr);
        if (!o) {
            out.push_back("missing");
            continue;
        }
        uint32_t colour = 0;
        COV_StyleObject* style = nullptr;
        switch (o->GetType()) {
        case OV_VECTOR_POLYGON: {
            VECTOR_POLYGON_STYLE s{};
            o->GetObjPolygon()->GetStyle(&s);
            colour = s.colour;
            style = s.style;
            break;
        }
        case OV_VECTOR_ELLIPSE: {
            VECTOR_ELLIPSE_STYLE s{};
            o->GetObjEllipse()->GetStyle(&s);
            colour = s.colour;
            style = s.style;
            break;
        }
        case OV_VECTOR_POINT: {
            VECTOR_POINT_STYLE s{};
            o->GetObjPoint()->GetStyle(&s);
            colour = s.colour;
            style = s.style;
            break;
        }
        default:
            break;
        }
        // The extent shows that the shape itself comes back with its style.
        ov::VectorCommon common;
        o->GetCommon(&common);
        out.push_back(std::to_string(o->GetType()) + " " + std::to_string(colour) + " " + GuidText(style) + " " +
                      std::to_string(static_cast<int>(common.bound.right)));
    }
    return out;
}

SET_LAYER_STYLE_DATA* StyleData(LayersTestApp& app)
{
    return static_cast<SET_LAYER_STYLE_DATA*>(layersfx::PanelDataBuffer(&app.kor, nullptr, RunSetLayerStyle));
}

}  // namespace

// 600 polygons and 400 ellipses share the polygon family: a restyle of kind 3 changes and
// records all 1000, and one undo brings back both kinds' styles.
TEST(SetLayerStyle, PolygonRestyleRecordsAndUndoesBothKinds)
{
    StyledLayersApp app;
    FunctionTestDoc* doc = app.NewDocument();
    CVectorLayer* vector = AddShapeLayer(app, doc, 600, 400, 24);
    ASSERT_NE(vector, nullptr);
    COV_StyleSet* builtIn = app.styles->GetDefaultStyleSet();
    ASSERT_GT(builtIn->GetPolygonCount(), 2);
    SET_LAYER_STYLE_DATA* data = StyleData(app);
    ASSERT_NE(data, nullptr);

    // A first restyle gives every polygon and ellipse a known style to come back to.
    StyleScript() = {{true, 1, 0x00336699}, {true, 2, 0x000000FF}};
    *data = SET_LAYER_STYLE_DATA{doc, 0, 3};
    OV_PARAM run = UserCommandRun();
    ASSERT_TRUE(app.Run("SetLayerStyle", &run));
    const std::vector<std::string> before = ObjectStyles(vector);
    const std::string first = GuidText(builtIn->GetPolygon(1));
    EXPECT_EQ(before[0], "3 " + std::to_string(0x00336699) + " " + first + " 1");
    EXPECT_EQ(before[999], "4 " + std::to_string(0x00336699) + " " + first + " 401");

    Ckor_History* history = doc->GetHistory();
    const int items = history->GetItemsCount();
    doc->SetModifiedFlag(0);
    ASSERT_TRUE(app.Run("SetLayerStyle", &run));
    EXPECT_EQ(StyleKindsAsked(), (std::vector<int>{3, 3}));
    ASSERT_EQ(history->GetItemsCount(), items + 1);
    auto* item = static_cast<CHistoryItem*>(history->GetItem(items));
    EXPECT_EQ(item->GetDescription(), "Изменить стиль полигонов слоя");
    EXPECT_EQ(item->GetBitmapID(), 73);
    EXPECT_EQ(item->GetActionCount(), 1000);
    EXPECT_EQ(doc->IsModified(), 1);
    EXPECT_EQ(doc->IsLockDocument(2), 0);

    const std::vector<std::string> after = ObjectStyles(vector);
    const std::string second = GuidText(builtIn->GetPolygon(2));
    for (size_t id = 0; id < after.size(); ++id) {
        SCOPED_TRACE(id);
        if (id < 1000)
            EXPECT_EQ(after[id].substr(0, after[id].rfind(' ')), std::to_string(id < 600 ? 3 : 4) + " 255 " + second);
        else
            EXPECT_EQ(after[id], before[id]);  // the points keep theirs
    }

    ASSERT_EQ(history->UndoItem(1), 1);
    EXPECT_EQ(ObjectStyles(vector), before);
}

TEST(SetLayerStyle, EachKindRecordsItsFamilyUnderItsOwnName)
{
    struct Case {
        int kind;
        int recorded;
        const char* name;
        int bitmap;
    };
    // Ellipses bring the polygons along; points stand alone.
    const Case cases[] = {
        {4, 30, "Изменить стиль полигонов слоя", 73},
        {1, 24, "Изменить стиль точек слоя", 71},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        StyledLayersApp app;
        FunctionTestDoc* doc = app.NewDocument();
        CVectorLayer* vector = AddShapeLayer(app, doc, 20, 10, 24);
        ASSERT_NE(vector, nullptr);
        StyleScript() = {{true, 1, 0x00112233}};
        *StyleData(app) = SET_LAYER_STYLE_DATA{doc, 0, c.kind};
        OV_PARAM run = UserCommandRun();
        const int items = doc->GetHistory()->GetItemsCount();
        ASSERT_TRUE(app.Run("SetLayerStyle", &run));
        EXPECT_EQ(StyleKindsAsked(), (std::vector<int>{c.kind}));
        ASSERT_EQ(doc->GetHistory()->GetItemsCount(), items + 1);
        auto* item = static_cast<CHistoryItem*>(doc->GetHistory()->GetItem(items));
        EXPECT_EQ(item->GetDescription(), c.name);
        EXPECT_EQ(item->GetBitmapID(), c.bitmap);
        EXPECT_EQ(item->GetActionCount(), c.recorded);
    }
}

// A cancel at the 512th object leaves every object as it was and no undo item; no choice, no
// vector layer and a missing style command change nothing either.
TEST(SetLayerStyle, CancelAndRefusalsLeaveTheLayerAlone)
{
    StyledLayersApp app;
    FunctionTestDoc* doc = app.NewDocument();
    CVectorLayer* vector = AddShapeLayer(app, doc, 600, 400, 0);
    ASSERT_NE(vector, nullptr);
    AddLayer(app, doc, "raster");
    SET_LAYER_STYLE_DATA* data = StyleData(app);
    OV_PARAM run = UserCommandRun();
    StyleScript() = {{true, 1, 0x00336699}};
    *data = SET_LAYER_STYLE_DATA{doc, 0, 3};
    ASSERT_TRUE(app.Run("SetLayerStyle", &run));
    const std::vector<std::string> before = ObjectStyles(vector);
    Ckor_History* history = doc->GetHistory();
    const int items = history->GetItemsCount();

    app.docFrame.cancelAt = app.docFrame.checks + 1;
    StyleScript() = {{true, 2, 0x000000FF}};
    *data = SET_LAYER_STYLE_DATA{doc, 0, 3};
    EXPECT_FALSE(app.Run("SetLayerStyle", &run));
    EXPECT_EQ(app.docFrame.checks, app.docFrame.cancelAt);
    EXPECT_EQ(history->GetItemsCount(), items);
    EXPECT_EQ(ObjectStyles(vector), before);
    EXPECT_EQ(doc->IsLockDocument(2), 0);
    app.docFrame.cancelAt = 0;

    struct Refusal {
        const char* what;
        SET_LAYER_STYLE_DATA data;
        bool chosen;
    };
    const Refusal refusals[] = {
        {"no style chosen", {doc, 0, 3}, false},
        {"a raster layer", {doc, 1, 3}, true},
        {"no such layer", {doc, 7, 3}, true},
        {"no document", {nullptr, 0, 3}, true},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.what);
        StyleScript() = {{r.chosen, 2, 0x000000FF}};
        *data = r.data;
        EXPECT_FALSE(app.Run("SetLayerStyle", &run));
        EXPECT_EQ(history->GetItemsCount(), items);
        EXPECT_EQ(doc->IsLockDocument(2), 0);
    }
    // The restyles above that were chosen changed the manager only, never the layer.
    EXPECT_EQ(ObjectStyles(vector), before);

    // Without the kind's own command the style is applied but nothing is recorded.
    StyledLayersApp bare(false);
    FunctionTestDoc* other = bare.NewDocument();
    CVectorLayer* shapes = AddShapeLayer(bare, other, 5, 5, 0);
    ASSERT_NE(shapes, nullptr);
    const std::vector<std::string> plain = ObjectStyles(shapes);
    const int bareItems = other->GetHistory()->GetItemsCount();
    StyleScript() = {{true, 2, 0x000000FF}};
    *StyleData(bare) = SET_LAYER_STYLE_DATA{other, 0, 3};
    ASSERT_TRUE(bare.Run("SetLayerStyle", &run));
    EXPECT_EQ(other->GetHistory()->GetItemsCount(), bareItems);
    EXPECT_NE(ObjectStyles(shapes), plain);
}

// Restyles one after the other, their undo items dropped in between, keep the styles' counts.
TEST(SetLayerStyle, RepeatedRestylesKeepTheStylesAlive)
{
    StyledLayersApp app;
    FunctionTestDoc* doc = app.NewDocument();
    CVectorLayer* vector = AddShapeLayer(app, doc, 0, 0, 40);
    ASSERT_NE(vector, nullptr);
    OV_PARAM run = UserCommandRun();
    for (int i = 0; i < 6; ++i) {
        StyleScript() = {{true, 1 + i / 3, 0x00112233u + static_cast<uint32_t>(i / 3)}};
        *StyleData(app) = SET_LAYER_STYLE_DATA{doc, 0, 1};
        ASSERT_TRUE(app.Run("SetLayerStyle", &run));
        doc->GetHistory()->RemoveAllItems(0);
    }
    const std::string last = ObjectStyles(vector).back();
    EXPECT_EQ(last.substr(0, last.find(' ', 2)), "1 " + std::to_string(0x00112233u + 1));
}

// Points of three marker styles and many colours, restyled twice: each undo brings back every
// point's own style and colour, not the first or last style the item recorded.
TEST(SetLayerStyle, UndoAfterRestylesOfMixedStylesRestoresEachObject)
{
    StyledLayersApp app;
    FunctionTestDoc* doc = app.NewDocument();
    CVectorLayer* vector = AddShapeLayer(app, doc, 0, 0, 0);
    ASSERT_NE(vector, nullptr);
    COV_StyleSet* builtIn = app.styles->GetDefaultStyleSet();
    ASSERT_GT(builtIn->GetMarkerCount(), 3);
    {
        Ckor_VectorObjectStream stream(vector, 2);
        for (int i = 0; i < 90; ++i) {
            Ckor_VectorObject* o = vector->CreateObject(OV_VECTOR_POINT);
            tagOV_POINT3DD p{static_cast<double>(i), 0, 0};
            o->GetObjPoint()->SetPoints(1, &p);
            VECTOR_POINT_STYLE style{};
            style.colour = 0x00010203u * static_cast<uint32_t>(i + 1);
            style.size = 4;
            style.style = builtIn->GetMarker(i % 3);
            o->GetObjPoint()->SetStyle(&style);
            stream.AddObject(o, 0);
            Ckor_VectorObject::DeleteObject(o);
        }
    }
    const std::vector<std::string> original = ObjectStyles(vector);
    ASSERT_EQ(original.size(), 90u);
    ASSERT_NE(original[0].substr(0, original[0].rfind(' ')), original[1].substr(0, original[1].rfind(' ')));

    OV_PARAM run = UserCommandRun();
    Ckor_History* history = doc->GetHistory();
    std::vector<std::vector<std::string>> states{original};
    for (int step = 0; step < 2; ++step) {
        StyleScript() = {{true, 3 - step, 0x00445566u + static_cast<uint32_t>(step)}};
        *StyleData(app) = SET_LAYER_STYLE_DATA{doc, 0, 1};
        ASSERT_TRUE(app.Run("SetLayerStyle", &run));
        states.push_back(ObjectStyles(vector));
        ASSERT_NE(states.back(), states[states.size() - 2]);
    }
    for (int step = 2; step > 0; --step) {
        SCOPED_TRACE(step);
        ASSERT_EQ(history->UndoItem(1), 1);
        EXPECT_EQ(ObjectStyles(vector), states[static_cast<size_t>(step - 1)]);
    }
    for (int step = 1; step <= 2; ++step) {
        SCOPED_TRACE(step);
        ASSERT_EQ(history->RedoItem(1), 1);
        EXPECT_EQ(ObjectStyles(vector), states[static_cast<size_t>(step)]);
    }
}

namespace {

// Every object's whole stored record as it writes itself (geometry, colour, widths, flags, the
// style's GUID), in id order.
std::vector<std::vector<char>> ObjectRecords(CVectorLayer* vector)
{
    std::vector<std::vector<char>> out;
    Ckor_VectorObjectStream stream(vector, 1);
    const int64_t count = vector->GetVectorInfo()->GetObjectsCount();
    for (int64_t id = 0; id < count; ++id) {
        Ckor_VectorObject* o = stream.GetVectorObject(id, nullptr, nullptr);
        std::vector<char> record(o ? static_cast<size_t>(o->GetRecordSize()) : 0);
        if (o && o->Serialize(record.data(), 0, record.size()) != static_cast<int64_t>(record.size()))
            record.assign(1, 'x');
        out.push_back(std::move(record));
    }
    return out;
}

}  // namespace

// Polygons, ellipses and points that differ in shape, colour, width, ground size and style go
// through restyles of two families; undo, redo and undo again bring back each object's whole
// record byte for byte, not only its style.
TEST(SetLayerStyle, UndoAndRedoRestoreWholeRecords)
{
    StyledLayersApp app;
    FunctionTestDoc* doc = app.NewDocument();
    CVectorLayer* vector = AddShapeLayer(app, doc, 0, 0, 0);
    ASSERT_NE(vector, nullptr);
    COV_StyleSet* builtIn = app.styles->GetDefaultStyleSet();
    ASSERT_GT(builtIn->GetMarkerCount(), 2);
    ASSERT_GT(builtIn->GetPolygonCount(), 2);
    {
        Ckor_VectorObjectStream stream(vector, 2);
        for (int i = 0; i < 60; ++i) {
            const int type = i % 3 == 0 ? OV_VECTOR_POLYGON : i % 3 == 1 ? OV_VECTOR_ELLIPSE : OV_VECTOR_POINT;
            Ckor_VectorObject* o = vector->CreateObject(type);
            const double d = 1.0 + i;
            if (type == OV_VECTOR_POLYGON) {
                tagOV_POINT3DD ring[5] = {{0, 0, 0}, {d, 0, 0}, {d, d / 2, 0}, {d / 3, d, 0}, {0, d, 0}};
                o->GetObjPolygon()->SetPolygonSize(1);
                o->GetObjPolygon()->AddPoints(0, 3 + i % 3, ring);
                VECTOR_POLYGON_STYLE s{0x00102030u + static_cast<uint32_t>(i), 1 + i % 4, 0.5 * i, i % 2,
                                       builtIn->GetPolygon(i % 2)};
                o->GetObjPolygon()->SetStyle(&s);
            } else if (type == OV_VECTOR_ELLIPSE) {
                tagOV_RECT3DD rect{};
                rect.left = -d;
                rect.right = d;
                rect.top = d / 2;
                o->GetObjEllipse()->SetRect(&rect);
                VECTOR_ELLIPSE_STYLE s{0x00405060u + static_cast<uint32_t>(i), 2 + i % 3, 0.25 * i, (i + 1) % 2,
                                       builtIn->GetPolygon(1 + i % 2)};
                o->GetObjEllipse()->SetStyle(&s);
            } else {
                tagOV_POINT3DD p{d, -d, 0.5 * d};
                o->GetObjPoint()->SetPoints(1, &p);
                VECTOR_POINT_STYLE s{};
                s.colour = 0x00708090u + static_cast<uint32_t>(i);
                s.size = 3 + i % 5;
                s.groundSize = 0.125 * i;
                s.angle = 3.0 * i;
                s.groundFlag = i % 2;
                s.style = builtIn->GetMarker(i % 3);
                o->GetObjPoint()->SetStyle(&s);
            }
            stream.AddObject(o, 0);
            Ckor_VectorObject::DeleteObject(o);
        }
    }
    Ckor_History* history = doc->GetHistory();
    OV_PARAM run = UserCommandRun();
    std::vector<std::vector<std::vector<char>>> states{ObjectRecords(vector)};
    ASSERT_EQ(states[0].size(), 60u);
    const int kinds[] = {3, 1};
    for (int step = 0; step < 2; ++step) {
        StyleScript() = {{true, 2, 0x00ABCDEFu + static_cast<uint32_t>(step)}};
        *StyleData(app) = SET_LAYER_STYLE_DATA{doc, 0, kinds[step]};
        ASSERT_TRUE(app.Run("SetLayerStyle", &run));
        states.push_back(ObjectRecords(vector));
        ASSERT_NE(states.back(), states[states.size() - 2]);
    }
    // Back to the start, forward to the end, and back once more: the after-states taken at the
    // first undo serve the redo, and the before-states serve every undo.
    const int path[] = {1, 0, 1, 2, 1};
    int at = 2;
    for (const int target : path) {
        SCOPED_TRACE(target);
        for (; at > target; --at) {
            ASSERT_EQ(history->UndoItem(1), 1);
        }
        for (; at < target; ++at) {
            ASSERT_EQ(history->RedoItem(1), 1);
        }
        const std::vector<std::vector<char>> now = ObjectRecords(vector);
        ASSERT_EQ(now.size(), states[static_cast<size_t>(target)].size());
        for (size_t id = 0; id < now.size(); ++id)
            EXPECT_EQ(now[id], states[static_cast<size_t>(target)][id]) << "object " << id;
    }
}

// Every kind of object, each with colour, widths, flag, angle and a style of its own (some with
// none), with ids removed in between, restyled family by family: each undo gives back every
// record byte for byte, each redo the restyled records, and the removed ids stay removed.
TEST(SetLayerStyle, UndoOfEachFamilyRestyleGivesBackEveryRecord)
{
    StyledLayersApp app;
    FunctionTestDoc* doc = app.NewDocument();
    CVectorLayer* vector = AddShapeLayer(app, doc, 0, 0, 0);
    ASSERT_NE(vector, nullptr);
    COV_StyleSet* builtIn = app.styles->GetDefaultStyleSet();
    ASSERT_GT(builtIn->GetMarkerCount(), 2);
    ASSERT_GT(builtIn->GetLineCount(), 2);
    ASSERT_GT(builtIn->GetPolygonCount(), 2);
    ASSERT_GT(builtIn->GetTextCount(), 2);
    const int types[] = {OV_VECTOR_POINT, OV_VECTOR_LINE, OV_VECTOR_POLYGON, OV_VECTOR_ELLIPSE, OV_VECTOR_TEXT};
    constexpr int kObjects = 75;
    {
        Ckor_VectorObjectStream stream(vector, 2);
        for (int i = 0; i < kObjects; ++i) {
            const int type = types[i % 5];
            Ckor_VectorObject* o = vector->CreateObject(type);
            const double d = 1.0 + i;
            const uint32_t colour = 0x00010203u * static_cast<uint32_t>(i + 1);
            // Every seventh object has no style at all.
            const bool styled = i % 7 != 3;
            const int pick = i % 3;
            tagOV_POINT3DD ring[4] = {{0, 0, 0}, {d, 0, 0}, {d, d, 0}, {0, d / 2, 0}};
            switch (type) {
            case OV_VECTOR_POINT: {
                o->GetObjPoint()->SetPoints(1, ring + 2);
                VECTOR_POINT_STYLE s{colour, 2 + i % 5, 0.5 * i, 7.0 * i, i % 2, styled ? builtIn->GetMarker(pick) : nullptr};
                o->GetObjPoint()->SetStyle(&s);
                break;
            }
            case OV_VECTOR_LINE: {
                o->GetObjLine()->SetPoints(0, 2 + i % 3, ring);
                VECTOR_LINE_STYLE s{colour, 1 + i % 4, 0.25 * i, (i + 1) % 2, styled ? builtIn->GetLine(pick) : nullptr};
                o->GetObjLine()->SetStyle(&s);
                break;
            }
            case OV_VECTOR_POLYGON: {
                o->GetObjPolygon()->SetPolygonSize(1);
                o->GetObjPolygon()->AddPoints(0, 3 + i % 2, ring);
                VECTOR_POLYGON_STYLE s{colour, 3, 0.125 * i, i % 2, styled ? builtIn->GetPolygon(pick) : nullptr};
                o->GetObjPolygon()->SetStyle(&s);
                break;
            }
            case OV_VECTOR_ELLIPSE: {
                tagOV_RECT3DD rect{};
                rect.left = -d;
                rect.right = d;
                rect.top = d / 3;
                o->GetObjEllipse()->SetRect(&rect);
                VECTOR_ELLIPSE_STYLE s{colour, 2, 0.75 * i, (i + 1) % 2, styled ? builtIn->GetPolygon(pick) : nullptr};
                o->GetObjEllipse()->SetStyle(&s);
                break;
            }
            default: {
                const std::string text = "T" + std::to_string(i);
                o->GetObjText()->SetText(text.c_str(), static_cast<int>(text.size()));
                o->GetObjText()->SetTextPoint(ring[1]);
                VECTOR_TEXT_STYLE s{colour, 8 + i % 3, 1.5 * i, 11.0 * i, i % 2, styled ? builtIn->GetText(pick) : nullptr};
                o->GetObjText()->SetStyle(&s);
                break;
            }
            }
            stream.AddObject(o, 0);
            Ckor_VectorObject::DeleteObject(o);
        }
        for (const int64_t id : {4, 11, 12, 38, 70})
            stream.RemoveObject(id);
    }
    Ckor_History* history = doc->GetHistory();
    OV_PARAM run = UserCommandRun();
    std::vector<std::vector<std::vector<char>>> states{ObjectRecords(vector)};
    ASSERT_EQ(states[0].size(), static_cast<size_t>(kObjects));
    ASSERT_TRUE(states[0][11].empty());
    // Lines, texts, points, then polygons with the ellipses; then points and polygons again, now
    // that each family's records are alike.
    const int kinds[] = {2, 5, 1, 3, 1, 3};
    for (size_t step = 0; step < std::size(kinds); ++step) {
        SCOPED_TRACE(kinds[step]);
        StyleScript() = {{true, 2, 0x00C0FFEEu + static_cast<uint32_t>(step)}};
        *StyleData(app) = SET_LAYER_STYLE_DATA{doc, 0, kinds[step]};
        ASSERT_TRUE(app.Run("SetLayerStyle", &run));
        states.push_back(ObjectRecords(vector));
        ASSERT_NE(states.back(), states[states.size() - 2]);
    }
    auto expectState = [&](size_t target) {
        const std::vector<std::vector<char>> now = ObjectRecords(vector);
        ASSERT_EQ(now.size(), states[target].size());
        for (size_t id = 0; id < now.size(); ++id)
            EXPECT_EQ(now[id], states[target][id]) << "object " << id;
    };
    for (size_t at = states.size() - 1; at > 0; --at) {
        SCOPED_TRACE("undo to " + std::to_string(at - 1));
        ASSERT_EQ(history->UndoItem(1), 1);
        expectState(at - 1);
    }
    for (size_t at = 1; at < states.size(); ++at) {
        SCOPED_TRACE("redo to " + std::to_string(at));
        ASSERT_EQ(history->RedoItem(1), 1);
        expectState(at);
    }
    for (size_t at = states.size() - 1; at > 0; --at) {
        SCOPED_TRACE("undo again to " + std::to_string(at - 1));
        ASSERT_EQ(history->UndoItem(1), 1);
        expectState(at - 1);
    }
}

// Points of two marker styles restyled in one item: the item keeps each style's record once, not
// once for every point, and removing the item gives all of its store back.
TEST(SetLayerStyle, AnItemKeepsEachStyleRecordOnceAndGivesItsStoreBack)
{
    StyledLayersApp app;
    FunctionTestDoc* doc = app.NewDocument();
    CVectorLayer* vector = AddShapeLayer(app, doc, 0, 0, 0);
    ASSERT_NE(vector, nullptr);
    COV_StyleSet* builtIn = app.styles->GetDefaultStyleSet();
    ASSERT_GT(builtIn->GetMarkerCount(), 2);
    constexpr int kPoints = 300;
    {
        Ckor_VectorObjectStream stream(vector, 2);
        for (int i = 0; i < kPoints; ++i) {
            Ckor_VectorObject* o = vector->CreateObject(OV_VECTOR_POINT);
            tagOV_POINT3DD p{static_cast<double>(i), 1.0, 0};
            o->GetObjPoint()->SetPoints(1, &p);
            VECTOR_POINT_STYLE style{};
            style.colour = 0x00010101u * static_cast<uint32_t>(i % 200);
            style.size = 5;
            style.style = builtIn->GetMarker(i % 2);
            o->GetObjPoint()->SetStyle(&style);
            stream.AddObject(o, 0);
            Ckor_VectorObject::DeleteObject(o);
        }
    }
    auto* history = dynamic_cast<CHistory*>(doc->GetHistory());
    ASSERT_NE(history, nullptr);
    const int64_t topBefore = history->GetTop();
    int64_t records = 0;
    for (const std::vector<char>& record : ObjectRecords(vector))
        records += static_cast<int64_t>(record.size());

    StyleScript() = {{true, 2, 0x00203040u}};
    *StyleData(app) = SET_LAYER_STYLE_DATA{doc, 0, 1};
    OV_PARAM run = UserCommandRun();
    ASSERT_TRUE(app.Run("SetLayerStyle", &run));
    const int item = history->GetCurSel();
    ASSERT_GE(item, 0);
    auto* recorded = dynamic_cast<CHistoryItem*>(history->GetItem(item));
    ASSERT_NE(recorded, nullptr);
    ASSERT_EQ(recorded->GetActionCount(), kPoints);
    // Each point's style fields (32 bytes) with two words naming its style record, and a style
    // record (some hundred bytes) for each of the two styles, not for each point: far less than
    // the points' whole records.
    const int64_t used = history->GetTop() - topBefore;
    EXPECT_GE(used, 48 * kPoints);
    EXPECT_LE(used, 48 * kPoints + 2048);
    EXPECT_LT(used, records / 2);

    ASSERT_EQ(history->RemoveItem(item, 0, 0), 1);
    EXPECT_EQ(history->GetTop(), topBefore);
    EXPECT_TRUE(history->GetFreeBlocks().empty());

    // Now that every point has one style and one colour, a restyle keeps their alike snapshot
    // once; undo still brings each point back, and removing the item gives the store back.
    const std::vector<std::vector<char>> alike = ObjectRecords(vector);
    StyleScript() = {{true, 1, 0x00506070u}};
    *StyleData(app) = SET_LAYER_STYLE_DATA{doc, 0, 1};
    ASSERT_TRUE(app.Run("SetLayerStyle", &run));
    const int second = history->GetCurSel();
    ASSERT_GE(second, 0);
    ASSERT_EQ(dynamic_cast<CHistoryItem*>(history->GetItem(second))->GetActionCount(), kPoints);
    EXPECT_LE(history->GetTop() - topBefore, 2 * 48 + 2048);
    ASSERT_NE(ObjectRecords(vector), alike);
    ASSERT_EQ(history->UndoItem(1), 1);
    EXPECT_EQ(ObjectRecords(vector), alike);
    ASSERT_EQ(history->RedoItem(1), 1);
    ASSERT_EQ(history->UndoItem(1), 1);
    EXPECT_EQ(ObjectRecords(vector), alike);
    ASSERT_EQ(history->RemoveItem(second, 1, 0), 1);
    EXPECT_EQ(history->GetTop(), topBefore);
    EXPECT_TRUE(history->GetFreeBlocks().empty());
}
