/*
 * Turns the vector layers of a document into DXF entities and writes them to a file. DxfSave
 * drives the work: it has the model write its header, then, layer by layer, each vector object
 * becomes neutral records, and each record becomes an entity holding a flat list of code and value
 * groups. Once the entities are in the model, the extents, handle seed and viewport are patched
 * and the whole model is written. Progress and cancelling travel through a state object that hangs
 * on the file description's context for the length of the save.
 */
#include "DxfExport.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>

#include "DxfFile.h"
#include "DxfPalette.h"
#include "DxfWriter.h"
#include "context/Document.h"
#include "context/Kor.h"
#include "context/Layer.h"
#include "context/LayerObject.h"
#include "context/Layers.h"
#include "context/MainApp.h"
#include "context/MainFrame.h"
#include "core/PolygonD.h"
#include "core/RegionCmx.h"
#include "geo/GeoInfo.h"
#include "raster/FileInfo.h"
#include "registry/ObjectInfo.h"
#include "registry/RegisterClasses.h"
#include "styles/StyleObject.h"
#include "vector/Vector.h"
#include "vector/VectorInfo.h"
#include "vector/VectorObject.h"
#include "vector/VectorObjectStream.h"

namespace {

// What the save keeps beside the designed context: progress and cancelling.
struct DxfSaveState : DXF_SAVE_CONTEXT {
    // May be null, in which case the save runs without progress reports.
    Ckor_MainFrame* frame = nullptr;
    // The document's own cancel signal, read but not changed here; may be null.
    std::atomic<int>* cancel = nullptr;
    double step = 0.0;   // percent per object
    // Latched by Cancelled(): once true it stays true for the rest of the save.
    bool cancelled = false;
};

// Goes through DXF_SAVE_CONTEXT because that is the pointer type DxfSave stores in the context;
// casting straight to the derived type would skip a step of the round trip. Gives null for a null
// file, and null when no save has set the context.
DxfSaveState* StateOf(COV_FileInfo* file)
{
    return file ? static_cast<DxfSaveState*>(static_cast<DXF_SAVE_CONTEXT*>(file->context)) : nullptr;
}

// Drops the reference a style record's GetStyle added.
template <typename Style>
DXF_STYLE_VALUES ValuesOf(Style& s)
{
    // Call this exactly once per GetStyle, since each call gives up one reference. The colour and
    // width are read from the caller's record, not from the released style object.
    if (s.style)
        s.style->Release();
    return {s.colour, s.width};
}

// Same reference rule as ValuesOf, but a point style has a size instead of a width, so the size
// fills the width slot.
DXF_STYLE_VALUES PointValues(VECTOR_POINT_STYLE& s)
{
    if (s.style)
        s.style->Release();
    return {s.colour, s.size};
}

std::unique_ptr<DXF_RECORD> PointRecord(const tagOV_POINT3DD& p)
{
    auto r = std::make_unique<DXF_POINT_RECORD>();
    r->subclass = "AcDbPoint";
    r->location = {p.x, p.y, p.z};
    return r;
}

std::unique_ptr<DXF_RECORD> LineRecord(const DXF_POINT& a, const DXF_POINT& b, double thickness)
{
    auto r = std::make_unique<DXF_LINE_RECORD>();
    r->subclass = "AcDbLine";
    r->start = a;
    r->end = b;
    r->thickness = thickness;
    return r;
}

// Vertices keep only x and y: z is stored as 0. The points pointer must be valid for count
// entries, which the callers check first. vertexCount has to match the vertices, because
// DxfFillEntity writes it ahead of them as the announced count.
std::unique_ptr<DXF_RECORD> PolylineRecord(const tagOV_POINT3DD* points, uint32_t count, bool closed)
{
    auto r = std::make_unique<DXF_LWPOLYLINE_RECORD>();
    r->subclass = "AcDbPolyline";
    r->flags = closed ? 1 : 0;
    r->constantWidth = 0.0;
    r->thickness = 0.0;
    r->vertices.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
        r->vertices.push_back({points[i].x, points[i].y, 0.0});
    r->vertexCount = static_cast<int32_t>(count);
    return r;
}

// One polyline section: nothing, a POINT, a LINE or an open LWPOLYLINE.
void AddSection(DxfRecords& out, const tagOV_POINT3DD* points, uint32_t count, double thickness)
{
    if (!points || count == 0)
        return;
    if (count == 1)
        out.push_back(PointRecord(points[0]));
    else if (count == 2)
        out.push_back(LineRecord({points[0].x, points[0].y, points[0].z}, {points[1].x, points[1].y, points[1].z},
                                 thickness));
    else
        out.push_back(PolylineRecord(points, count, false));
}

// Picks the simplest entity that fits the rectangle: a POINT when both half axes are 0, a LINE
// when one is, a CIRCLE when they are equal, otherwise an ELLIPSE. The degenerate cases must be
// handled first, because the ratio below would otherwise be 0 or divide by 0.
void EllipseRecords(DxfRecords& out, const tagOV_RECT3DD& rect, double thickness)
{
    const double w = (rect.right - rect.left) / 2.0;
    const double h = (rect.top - rect.bottom) / 2.0;
    // The middle of the rectangle, however its corners are ordered.
    const DXF_POINT centre{(rect.left + rect.right) / 2.0, (rect.top + rect.bottom) / 2.0, (rect.zBottom + rect.zTop) / 2.0};
    // The rectangle's corners may be swapped, which makes w or h negative, so the sizes are
    // compared and the radius taken from absolute values.
    const double aw = std::fabs(w), ah = std::fabs(h);
    if (aw == 0.0 && ah == 0.0) {
        auto r = std::make_unique<DXF_POINT_RECORD>();
        r->subclass = "AcDbPoint";
        r->location = centre;
        out.push_back(std::move(r));
        return;
    }
    if (aw == 0.0 || ah == 0.0) {
        // Flat: the line through the centre along the axis that is not 0.
        const double dx = aw, dy = ah;
        out.push_back(LineRecord({centre.x - dx, centre.y - dy, centre.z}, {centre.x + dx, centre.y + dy, centre.z},
                                 thickness));
        return;
    }
    if (aw == ah) {
        auto r = std::make_unique<DXF_CIRCLE_RECORD>();
        r->subclass = "AcDbCircle";
        r->centre = centre;
        r->radius = ah;
        r->thickness = thickness;
        out.push_back(std::move(r));
        return;
    }
    auto r = std::make_unique<DXF_ELLIPSE_RECORD>();
    r->subclass = "AcDbEllipse";
    r->centre = centre;
    // The longer half axis becomes the major axis, which keeps the ratio between 0 and 1. A
    // rectangle 40 wide and 20 high has half axes 20 and 10, so it gives the major axis (20, 0, 0)
    // and ratio 0.5; turned upright it gives (0, 20, 0) and the same ratio.
    if (aw > ah) {
        r->majorAxis = {w, 0.0, 0.0};
        r->ratio = ah / aw;
    } else {
        r->majorAxis = {0.0, h, 0.0};
        r->ratio = aw / ah;
    }
    out.push_back(std::move(r));
}

// DXF spreads a point over three codes that lie 10 apart: code 10 is followed by 20 and 30, code
// 11 by 21 and 31, code 210 by 220 and 230.
void AddPoint(std::vector<DXF_GROUP>& groups, uint16_t code, const DXF_POINT& p)
{
    groups.push_back(DXF_GROUP::MakeReal(code, p.x));
    groups.push_back(DXF_GROUP::MakeReal(static_cast<uint16_t>(code + 10), p.y));
    groups.push_back(DXF_GROUP::MakeReal(static_cast<uint16_t>(code + 20), p.z));
}

void AddExtrusion(std::vector<DXF_GROUP>& groups, const DXF_POINT& e)
{
    if (e.x != 0.0 && e.y != 0.0 && e.z != 0.0)
        AddPoint(groups, 210, e);
}

// The text is put in the model's text store, so the view that comes back must not be used after
// the model is gone.
std::string_view HandleText(CDxfReader& model, uint32_t handle)
{
    return model.texts.Add(DxfHandleText(handle));
}

// Sets a point variable's first two values.
void SetPoint(CDxfReader& model, const char* name, double x, double y)
{
    if (DXF_HEADER_VARIABLE* v = DxfFindVariable(model, name)) {
        // Each value keeps its group code and a third value, if there is one, is left as it was. A
        // variable that is missing or has fewer than two values is skipped silently.
        if (v->groups.size() >= 2) {
            v->groups[0] = DXF_GROUP::MakeReal(v->groups[0].code, x);
            v->groups[1] = DXF_GROUP::MakeReal(v->groups[1].code, y);
        }
    }
}

// The corners of the document's georeference: (ulx, uly) and (lrx, lry).
bool DocumentCorners(Ckor_Document* document, tagOV_MAPCOORDINATE& ul, tagOV_MAPCOORDINATE& lr)
{
    // On false the two corners are untouched, so callers must test the result before using them.
    CGeoInfo* geo = document ? document->GetDocGeoInfo() : nullptr;
    if (!geo)
        return false;
    ul = geo->GetUpperLeftCenter();
    lr = geo->GetLowerRightCenter();
    return true;
}

// Asks the document's signal first and the main frame only when that signal is absent or not set.
// The answer is remembered, so later calls return at once without asking either again.
bool Cancelled(DxfSaveState& state)
{
    if (state.cancelled)
        return true;
    if (state.cancel && state.cancel->load() != 0)
        state.cancelled = true;
    else if (state.frame && state.frame->CheckCanceledSignal())
        state.cancelled = true;
    return state.cancelled;
}

// An error of 0, for a write that failed without giving a reason, also ends up as the general
// write error.
int WriteError(int error)
{
    return error == ENOSPC || error == EDQUOT ? OV_FILE_ERROR_DISK_FULL : OV_FILE_ERROR_WRITE;
}

}  // namespace

// Finds the palette entry nearest to the colour by squared distance in red, green and blue. The
// colour holds red in its lowest byte, so 0x0000FF is pure red and 0xFF0000 pure blue.
int DxfColorNumber(uint32_t colour)
{
    const int red = colour & 0xFF, green = (colour >> 8) & 0xFF, blue = (colour >> 16) & 0xFF;
    int best = 1;
    // Negative means nothing has been compared yet, so the first entry is always taken.
    int bestDistance = -1;
    for (int i = 1; i <= 256; ++i) {
        const DXF_ACI_COLOUR& c = DXF_ACI_PALETTE[i];
        const int dr = c.red - red, dg = c.green - green, db = c.blue - blue;
        const int distance = dr * dr + dg * dg + db * db;
        // The strict comparison lets the lowest number win when two entries are equally near, and
        // an exact match ends the search.
        if (bestDistance < 0 || distance < bestDistance) {
            best = i;
            bestDistance = distance;
            if (distance == 0)
                break;
        }
    }
    return best;
}

// Returns one record per point, line section or polygon ring, and at most one for an ellipse. A
// null object or a type with no case here gives an empty list and leaves style unset, so style may
// be read only when there are records.
DxfRecords DxfEntityFromObject(Ckor_VectorObject* object, DXF_STYLE_VALUES& style)
{
    DxfRecords out;
    if (!object)
        return out;
    switch (object->GetType()) {
    case OV_VECTOR_POINT: {
        Ckor_VectorPoint* point = object->GetObjPoint();
        VECTOR_POINT_STYLE s{};
        point->GetStyle(&s);
        style = PointValues(s);
        const tagOV_POINT3DD* data = point->GetData();
        // Null data forces the count to 0, so the loop never touches it.
        const uint32_t n = data ? point->GetNumPoints() : 0;
        for (uint32_t i = 0; i < n; ++i)
            out.push_back(PointRecord(data[i]));
        break;
    }
    case OV_VECTOR_LINE: {
        Ckor_VectorLine* line = object->GetObjLine();
        VECTOR_LINE_STYLE s{};
        line->GetStyle(&s);
        style = ValuesOf(s);
        const int sections = static_cast<int>(line->GetNumSection());
        for (int i = 0; i < sections; ++i)
            AddSection(out, line->GetData(i), line->GetNumPoints(i), style.width);
        break;
    }
    case OV_VECTOR_POLYGON: {
        Ckor_VectorPolygon* polygon = object->GetObjPolygon();
        VECTOR_POLYGON_STYLE s{};
        polygon->GetStyle(&s);
        style = ValuesOf(s);
        COV_RegionCmx* region = polygon->GetRegion();
        const int rings = region ? region->GetPolygonSize() : 0;
        // Each ring becomes a closed polyline of its own, and nothing in the output ties the rings
        // of one polygon together. Empty rings are dropped.
        for (int i = 0; i < rings; ++i) {
            const COV_PolygonD* ring = region->GetPolygon(i);
            if (ring && ring->GetSize() > 0 && ring->GetData())
                out.push_back(PolylineRecord(ring->GetData(), ring->GetSize(), true));
        }
        break;
    }
    case OV_VECTOR_ELLIPSE: {
        Ckor_VectorEllipse* ellipse = object->GetObjEllipse();
        VECTOR_ELLIPSE_STYLE s{};
        ellipse->GetStyle(&s);
        style = ValuesOf(s);
        if (const tagOV_RECT3DD* rect = ellipse->GetRect())
            EllipseRecords(out, *rect, style.width);
        break;
    }
    default:
        break;   // texts are not written
    }
    return out;
}

// Sets the handle, name, subclass, colour and groups; layer and linetype scale stay as the caller
// set them. The groups are stored in the order they are to appear, and any earlier ones are
// cleared.
DXF_ENTITY& DxfFillEntity(CDxfReader& model, const DXF_RECORD& record, DXF_ENTITY& entity,
                          const DXF_STYLE_VALUES& style)
{
    entity.handle = HandleText(model, DxfNextEntityHandle(model));
    entity.name = DxfEntityKindName(record.kind);
    entity.subclass = "AcDbEntity";
    entity.colour = static_cast<int16_t>(DxfColorNumber(style.colour));
    std::vector<DXF_GROUP>& g = entity.groups;
    g.clear();
    // The kind decides the downcast, so a record's kind must always agree with its real type;
    // nothing checks this at run time.
    switch (record.kind) {
    case DXF_KIND_POINT: {
        const auto& r = static_cast<const DXF_POINT_RECORD&>(record);
        g.push_back(DXF_GROUP::MakeLiteral(100, "AcDbPoint"));
        AddPoint(g, 10, r.location);
        AddExtrusion(g, r.extrusion);
        break;
    }
    case DXF_KIND_LINE: {
        const auto& r = static_cast<const DXF_LINE_RECORD&>(record);
        g.push_back(DXF_GROUP::MakeLiteral(100, "AcDbLine"));
        g.push_back(DXF_GROUP::MakeReal(39, r.thickness));
        AddPoint(g, 10, r.start);
        AddPoint(g, 11, r.end);
        AddExtrusion(g, r.extrusion);
        break;
    }
    case DXF_KIND_LWPOLYLINE: {
        const auto& r = static_cast<const DXF_LWPOLYLINE_RECORD&>(record);
        // Room for the four leading groups and two per vertex: 5 vertices reserve 14. The optional
        // groups at the end may still make the vector grow.
        g.reserve(4 + 2 * r.vertices.size());
        g.push_back(DXF_GROUP::MakeLiteral(100, "AcDbPolyline"));
        g.push_back(DXF_GROUP::MakeInteger(90, DXF_VALUE_INT32, r.vertexCount));
        g.push_back(DXF_GROUP::MakeInteger(70, DXF_VALUE_INT16, r.flags));
        g.push_back(DXF_GROUP::MakeReal(43, r.constantWidth));
        for (const DXF_POINT& v : r.vertices) {
            g.push_back(DXF_GROUP::MakeReal(10, v.x));
            g.push_back(DXF_GROUP::MakeReal(20, v.y));
        }
        if (r.bulge != 0.0)
            g.push_back(DXF_GROUP::MakeReal(42, r.bulge));
        AddExtrusion(g, r.extrusion);
        break;
    }
    case DXF_KIND_CIRCLE: {
        const auto& r = static_cast<const DXF_CIRCLE_RECORD&>(record);
        g.push_back(DXF_GROUP::MakeLiteral(100, "AcDbCircle"));
        AddPoint(g, 10, r.centre);
        g.push_back(DXF_GROUP::MakeReal(39, r.thickness));
        // A radius of 0 is left out rather than written.
        if (r.radius != 0.0)
            g.push_back(DXF_GROUP::MakeReal(40, r.radius));
        AddExtrusion(g, r.extrusion);
        break;
    }
    case DXF_KIND_ELLIPSE: {
        const auto& r = static_cast<const DXF_ELLIPSE_RECORD&>(record);
        g.push_back(DXF_GROUP::MakeLiteral(100, "AcDbEllipse"));
        AddPoint(g, 10, r.centre);
        AddPoint(g, 11, r.majorAxis);
        g.push_back(DXF_GROUP::MakeReal(40, r.ratio));
        if (r.startParam != 0.0 && r.endParam != 0.0) {
            g.push_back(DXF_GROUP::MakeReal(41, r.startParam));
            g.push_back(DXF_GROUP::MakeReal(42, r.endParam));
        }
        AddExtrusion(g, r.extrusion);
        break;
    }
    default:
        break;
    }
    return entity;
}

// Returns 0 only when the save was cancelled. A layer without vector data, or a call with no save
// state, returns 1, so the caller's loop simply moves on to the next layer.
int DxfAddLayerEntities(Ckor_Document* document, int index, COV_FileInfo* file)
{
    DxfSaveState* state = StateOf(file);
    Ckor_Layers* layers = document ? document->GetLayers() : nullptr;
    Ckor_Layer* layer = layers ? layers->GetLayer(index) : nullptr;
    auto* vector = dynamic_cast<Ckor_Vector*>(Ckor_Layer::GetVector(layer));
    if (!state || !state->file || !vector)
        return 1;
    CDxfReader& model = *state->file;
    COV_VectorInfo* info = vector->GetVectorInfo();
    const int64_t count = info ? info->GetObjectsCount() : 0;
    Ckor_VectorObjectStream stream(vector, 1);
    for (int64_t id = 0; id < count; ++id) {
        Ckor_VectorObject* object = stream.GetVectorObject(id, nullptr, nullptr);
        if (object) {
            DXF_STYLE_VALUES style;
            for (const auto& record : DxfEntityFromObject(object, style)) {
                // Objects from every source layer land on DXF layer "0", so the document's layer
                // structure is not carried over.
                DXF_ENTITY entity;
                entity.layer = "0";
                entity.linetypeScale = 1.0;
                // Pushed first and then filled in place through back(), so the finished group list
                // need not be moved.
                model.entities.push_back(std::move(entity));
                DxfFillEntity(model, *record, model.entities.back(), style);
            }
        }
        // Progress and the cancel check every 1024 objects.
        if ((id & 1023) == 1023 || id + 1 == count) {
            // Reports the size of the batch just finished, so the reports add up to the layer's
            // object count. With 2500 objects they cover 1024, 1024 and 452: the last id is 2499,
            // whose low ten bits are 451.
            if (state->frame)
                state->frame->IncreaseProgress(state->step * static_cast<double>((id & 1023) + 1));
            if (Cancelled(*state))
                return 0;
        }
    }
    return 1;
}

// Must run after all entities are added, because the handle seed depends on the final counter.
// Without a georeference the extents keep the values the model already had, while the limits and
// the seed are still set.
void DxfSetHeaderExtents(Ckor_Document* document, CDxfReader& model)
{
    tagOV_MAPCOORDINATE ul{}, lr{};
    if (DocumentCorners(document, ul, lr)) {
        // Y grows upwards, so the minimum pairs the left x with the lower y. Corners (1000, 5000)
        // and (3000, 2000) give (800, 1800) and (3200, 5200) with the margin of 200.
        SetPoint(model, "$EXTMIN", ul.x - 200.0, lr.y - 200.0);
        SetPoint(model, "$EXTMAX", lr.x + 200.0, ul.y + 200.0);
    }
    SetPoint(model, "$LIMMAX", 420.0, 297.0);
    // The next free handle: past the last entity and past the tail's objects.
    if (DXF_HEADER_VARIABLE* seed = DxfFindVariable(model, "$HANDSEED"); seed && !seed->groups.empty()) {
        // The larger of the two ranges wins: a counter at 500 and a tail ending at 300 give 501. A
        // seed at or below a used handle would let a program that edits the drawing hand out a
        // duplicate.
        const uint32_t next = std::max(model.handleCounter, DxfTailLastHandle()) + 1;
        seed->groups[0] = model.texts.MakeText(seed->groups[0].code, DxfHandleText(next));
    }
    SetPoint(model, "$PLIMMAX", 12.0, 9.0);
}

void DxfSetViewport(Ckor_Document* document, CDxfReader& model)
{
    tagOV_MAPCOORDINATE ul{}, lr{};
    if (!DocumentCorners(document, ul, lr))
        return;
    for (DXF_TABLE& table : model.tables) {
        if (table.name != "VPORT")
            continue;
        for (DXF_TABLE_ENTRY& entry : table.entries) {
            // The name group may stand anywhere in the entry, so the whole entry is searched
            // before a value is changed.
            bool active = false;
            for (const DXF_GROUP& g : entry.groups)
                active = active || (g.code == 2 && g.Text() == "*Active");
            if (!active)
                continue;
            for (DXF_GROUP& g : entry.groups) {
                // Codes 12 and 22 hold the view centre, set here to the middle of the
                // georeferenced area. Only groups already in the entry are changed; none are
                // added.
                if (g.code == 12)
                    g.real = (ul.x + lr.x) / 2.0;
                else if (g.code == 22)
                    g.real = (ul.y + lr.y) / 2.0;
                else if (g.code == 40)
                    g.real = (ul.y - lr.y) / 2.0 + 50.0;
            }
        }
    }
}

// Returns 2 or 3 on success and 0 on failure or cancel. Failures put a code in file->error, while
// a cancelled save returns 0 without setting one.
int DxfSave(CKOR* application, COV_FileInfo* file, Ckor_Document* document, const char* path)
{
    if (!file)
        return 0;
    if (file->GetSize() == 0 || !document) {
        file->error = OV_FILE_ERROR_DATA;
        return 0;
    }
    // Decided on the description as it was given: its items are freed below.
    COV_ObjectInfo* first = file->GetItem(0);
    // 2 is for a description with exactly one item whose class is VECTOR; anything else gets 3.
    const int answer =
        file->GetSize() == 1 && first && Ckor_RegisterClass::IsClass(first->GetRegisterClass(), "VECTOR") ? 2 : 3;

    auto model = std::make_unique<CDXFFile>();
    // Tells the catch block which phase threw: before the writing starts it reports a create
    // error, after that a write error.
    bool writing = false;
    DxfSaveState state;
    // Declared after the state and the model, so it is destroyed before them. On every way out,
    // exceptions included, the progress is ended and the context stops pointing at the local state
    // before that state disappears.
    struct Cleanup {
        COV_FileInfo* file;
        Ckor_MainFrame* frame = nullptr;
        ~Cleanup()
        {
            if (frame)
                frame->EndProgress(1);
            file->context = nullptr;
        }
    } cleanup{file};
    try {
        // This comes before the layer check, so a document without a usable layer fails when the
        // output has already been started.
        if (!model->WriteHeader(path)) {
            file->error = OV_FILE_ERROR_CREATE;
            return 0;
        }
        Ckor_Layers* layers = document->GetLayers();
        // The active vector layer is preferred and the active text layer is the fallback. The
        // index is only a starting point: the loops below run from it to the last layer, and
        // layers before it are not exported.
        int index = layers ? layers->GetLayerActive("VECTOR") : -1;
        if (index < 0 && layers)
            index = layers->GetLayerActive("TEXT");
        if (index < 0) {
            file->error = OV_FILE_ERROR_DATA;
            return 0;   // the model closes the file
        }
        DxfInitModel(*model);
        state.application = application;
        state.file = model.get();
        // Without an application object, the main frame is looked up through the file description
        // instead.
        Ckor_MainApp* app = application ? application->GetApp() : file->GetMainApp();
        state.frame = application && application->GetMainFrame() ? application->GetMainFrame()
                                                                  : (app ? app->GetMainFrame() : nullptr);
        state.cancel = document->GetCanceledSignal();
        file->context = static_cast<DXF_SAVE_CONTEXT*>(&state);
        if (state.frame) {
            state.frame->StartProgress(1);
            // Set only after StartProgress, so EndProgress is called only for a progress that was
            // begun.
            cleanup.frame = state.frame;
        }
        // Counts over the same layers as the export loop below, so the steps add up to 90 percent.
        // With 2500 objects each is worth 0.036 percent.
        int64_t total = 0;
        for (int i = index; i < layers->GetNumberLayers(); ++i)
            if (auto* vector = dynamic_cast<Ckor_Vector*>(Ckor_Layer::GetVector(layers->GetLayer(i))))
                if (COV_VectorInfo* info = vector->GetVectorInfo())
                    total += info->GetObjectsCount();
        // The last tenth is the writing.
        state.step = total > 0 ? 90.0 / static_cast<double>(total) : 0.0;
        for (int i = index; i < layers->GetNumberLayers(); ++i)
            if (!DxfAddLayerEntities(document, i, file))
                break;
        // Asks once more, because a layer without objects never reaches the check inside
        // DxfAddLayerEntities.
        const bool cancelled = state.cancelled || Cancelled(state);
        int error = 0;
        int written = 1;
        if (!cancelled) {
            DxfSetHeaderExtents(document, *model);
            DxfSetViewport(document, *model);
            writing = true;
            written = DxfWriteFile(*model, &error);
            if (state.frame)
                state.frame->IncreaseProgress(10.0);
        }
        // The descriptor is taken from the model and closed here so that an error from close is
        // seen; buffered data can fail as late as that. An earlier write error is kept, as it is
        // nearer to the cause.
        model->Reset();
        const int fd = model->ReleaseFile();
        if (::close(fd) != 0 && !error)
            error = errno ? errno : EIO;
        model.reset();
        // Cleared before FreeMem, so the description no longer refers to the local state while its
        // memory is being freed.
        file->context = nullptr;
        file->FreeMem();
        if (cancelled)
            return 0;   // the host removes what was written
        if (!written || error) {
            file->error = WriteError(error);
            return 0;
        }
        return answer;
    } catch (...) {
        // No exception leaves the function; it becomes an error code and a return of 0.
        file->error = writing ? OV_FILE_ERROR_WRITE : OV_FILE_ERROR_CREATE;
    }
    return 0;
}
