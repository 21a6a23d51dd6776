/*
 * Keeps one vector layer of a document: its description, its objects with their styles, its
 * attribute table and its grid. The layer itself mostly coordinates: m_data owns the store, table
 * and grid, and object passes go through a Ckor_VectorObjectStream that looks objects up by id and
 * may find none. Two style sets are kept apart, m_objectSet for the styles objects draw with and
 * m_displaySet for miniature, label and category styles. Construct links these parts, and Init
 * replaces the description and creates the store if there is none yet. Saving, copying to another
 * layer, restyling and reprojection are each a pass over ids 0 to the description's object count,
 * so that count has to stay in step with the store.
 */
#include "vector/VectorLayer.h"

#include <ogr_spatialref.h>
#include <cpl_conv.h>
#include <cpl_multiproc.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <optional>
#include <typeinfo>
#include <vector>

#include "context/Document.h"
#include "context/Kor.h"
#include "context/Layer.h"
#include "context/Layers.h"
#include "context/MainApp.h"
#include "context/MainFrame.h"
#include "core/Attributes.h"
#include "platform/ByteIO.h"
#include "core/PolygonD.h"
#include "core/RegionCmx.h"
#include "core/VirtualMem.h"
#include "document/LayerMerge.h"
#include "geo/GeoInfo.h"
#include "geo/OgrConversion.h"
#include "geo/ProjectionEngine.h"
#include "geo/TransformerManager.h"
#include "geo/XMLGeoProjection.h"
#include "platform/StringTable.h"
#include "raster/FileInfo.h"
#include "registry/ObjectInfo.h"
#include "styles/ManagerVectorStyle.h"
#include "styles/StyleSet.h"
#include "vector/VectorCategory.h"
#include "vector/VectorGridIndex.h"
#include "vector/VectorInfo.h"
#include "vector/VectorItem.h"
#include "vector/VectorObject.h"
#include "vector/VectorObjectOps.h"
#include "vector/VectorObjectStore.h"
#include "vector/VectorObjectStream.h"
#include "vector/VectorRecordView.h"

namespace {

constexpr unsigned int kVectorClassId = 129;

COV_ObjectInfo* MakeVectorInfoForLayer(Ckor_MainApp* app)
{
    return new (std::nothrow) COV_VectorInfo(app);
}

Ckor_LayerObject* MakeVectorLayer(Ckor_MainApp* app)
{
    return new (std::nothrow) CVectorLayer(app);
}

// Installed as the column merge hook below. The source's columns are copied before the merge, so
// the source layer is left as it was. The result goes into the target's edited columns, not its
// current ones; PutToLayer applies them to the row layout while the target still has no rows. If
// either side is not a vector layer or has no table, nothing happens.
void MergeVectorColumns(Ckor_LayerObject* target, Ckor_LayerObject* source)
{
    auto* to = dynamic_cast<CVectorLayer*>(target);
    auto* from = dynamic_cast<CVectorLayer*>(source);
    if (!to || !from || !to->GetTable() || !from->GetTable())
        return;
    CVectorColumns columns;
    columns.CopyFrom(from->GetTable()->GetCurrentColumns());
    ov::MergeColumns(*to->GetTable()->GetVectorColumns(), columns);
}

// The comma expression does its work while statics are initialised: it hooks the maker and the
// column merge into the host. The constant's value carries no meaning, so removing it as unused
// would take the registration away with it.
const bool g_vectorLayerRegistered = (ov::SetBuiltinLayerObjectMaker("VECTOR", &MakeVectorLayer),
                                      ov::SetVectorColumnsMerge(&MergeVectorColumns), (void)&MakeVectorInfoForLayer,
                                      true);

// Text from the program's string table, or the given text when there is no app, no module or no
// entry for the id. The result is a copy, so it does not depend on the table's lifetime.
std::string ProgramString(Ckor_MainApp* app, int id, const char* known)
{
    const ov::ResourceModule* module = app ? app->GetModuleState() : nullptr;
    const char* text = module ? module->Find(id) : nullptr;
    return text ? text : known;
}

// Group index of the miniature and unified-style arrays: line, marker, polygon, text.
int GroupOfKind(int kind)
{
    // Ellipses share the polygon group, so a polygon restyle reaches them too. An unknown kind
    // gives -1, which matches no group and makes SetLayerStyle skip the object.
    switch (kind) {
    case OV_VECTOR_LINE: return 0;
    case OV_VECTOR_POINT: return 1;
    case OV_VECTOR_POLYGON:
    case OV_VECTOR_ELLIPSE: return 2;
    case OV_VECTOR_TEXT: return 3;
    default: return -1;
    }
}

bool Finite2(double x, double y)
{
    // OGR marks a point it could not transform with HUGE_VAL, so infinite values are refused along
    // with NaN. One bad coordinate is enough to refuse the pair.
    return std::isfinite(x) && std::isfinite(y) && std::fabs(x) < HUGE_VAL && std::fabs(y) < HUGE_VAL;
}

// Lets unique_ptr free objects through the class's own DeleteObject instead of plain delete. In
// Serialize and ReprojectObjects this is what frees half-finished work on an early return or a
// continue.
struct ObjectDeleter {
    void operator()(Ckor_VectorObject* o) const { Ckor_VectorObject::DeleteObject(o); }
};
using LiveObject = std::unique_ptr<Ckor_VectorObject, ObjectDeleter>;

}  // namespace

// ---------------------------------------------------------------- construction

CVectorLayer::CVectorLayer()
    : Ckor_LayerObject(nullptr, kVectorClassId)
{
    Construct(nullptr);
}

CVectorLayer::CVectorLayer(Ckor_MainApp* app)
    : Ckor_LayerObject(app ? app->GetKor() : nullptr, kVectorClassId)
{
    Construct(app);
}

// Shared by both constructors. The style set has to exist before m_data is pointed at it, and
// m_data.Init comes last, when layer and set are both linked. Without an app no description is
// made: GetGeoInfoA then gives null and GetClientExtent 0 until Init supplies one.
void CVectorLayer::Construct(Ckor_MainApp* app)
{
    m_app = app;
    m_objectSet = new CStyleSet();
    m_displaySet = new CStyleSet();
    m_categories = CreateVectorCategoryList();
    m_data.SetLayer(this);
    m_data.SetStyleSet(m_objectSet);
    m_gridAdapter = std::make_unique<ov::VectorGridAdapter>(&m_data);
    if (app) {
        auto* info = new COV_VectorInfo(app);
        info->InitGeoInfo(nullptr);
        m_info = info;
    }
    m_data.Init(app, this);
}

CVectorLayer::~CVectorLayer()
{
    // The layer's own references to label and miniature styles are given back while the display
    // set holding those styles still exists; the sets are emptied and deleted last.
    if (m_labelStyle)
        m_labelStyle->Release();
    for (COV_StyleObject*& s : m_miniature)
        if (s) {
            s->Release();
            s = nullptr;
        }
    if (m_categories)
        m_categories->Delete();
    // The records' style references go before the sets that hold the styles.
    m_data.ReleaseParts();
    for (CStyleSet* set : {m_objectSet, m_displaySet}) {
        set->RemoveAll();
        set->Delete();
    }
}

const CRuntimeClass* CVectorLayer::GetThisClass()
{
    // The pointer passes through Ckor_LayerObject before it becomes void*. The layer has several
    // base classes whose addresses within the object can differ, so whoever receives the void*
    // must cast it back to Ckor_LayerObject and to nothing else.
    static const CRuntimeClass runtime{"CVectorLayer", [] { return static_cast<void*>(
                                                             static_cast<Ckor_LayerObject*>(new (std::nothrow) CVectorLayer)); }};
    return &runtime;
}

const CRuntimeClass* CVectorLayer::GetRuntimeClass() const
{
    return GetThisClass();
}

void CVectorLayer::DeleteObject()
{
    // The layer must have been created with new, and nothing may touch it after this call.
    delete this;
}

// The app's frame is preferred, then the one of the kor. Both can be missing, for instance when
// the layer works without a window, so callers test the result before reporting progress.
Ckor_MainFrame* CVectorLayer::Frame() const
{
    Ckor_MainFrame* frame = m_app ? m_app->GetMainFrame() : nullptr;
    return frame ? frame : (m_kor ? m_kor->GetMainFrame() : nullptr);
}

// ---------------------------------------------------------------- layer object

CGeoInfo* CVectorLayer::GetGeoInfoA()
{
    return m_info ? m_info->GetGeoInfoA() : nullptr;
}

int CVectorLayer::GetClientExtent(Ckor_View* view, ov::RECT* rect)
{
    CGeoInfo* geo = GetGeoInfoA();
    if (!geo)
        return 0;
    // A null rect turns the call into a question: 1 means the layer has geo information, and
    // nothing is written.
    if (!rect)
        return 1;
    const COV_Rect3DD extent(geo->upperLeftX, geo->upperLeftY, geo->lowerRightX, geo->lowerRightY);
    *rect = ov::VectorClientRectOf(view, extent);
    // A margin of 50 units on each side: a client rectangle of 100..300 across becomes 50..350.
    rect->left -= 50;
    rect->top -= 50;
    rect->right += 50;
    rect->bottom += 50;
    return 1;
}

// Can run on a layer that already has a description: the old one is deleted and a new one takes
// its place, filled from info when given. Null arguments leave m_kor and m_app as they are.
// Returns 0 only if the description cannot be allocated.
int CVectorLayer::Init(CKOR* kor, COV_ObjectInfo* info, void* extra)
{
    (void)extra;
    if (kor)
        m_kor = kor;
    if (!m_app && info)
        m_app = info->GetApp();
    Ckor_MainApp* app = kor && kor->GetApp() ? kor->GetApp() : m_app;
    if (m_info) {
        m_info->DeleteObject();
        m_info = nullptr;
    }
    auto* made = new (std::nothrow) COV_VectorInfo(app);
    if (!made)
        return 0;
    made->InitGeoInfo(nullptr);
    // This copies the object count along with the rest. A caller that starts with an empty layer
    // must set the count back to 0, as Transform does.
    if (info)
        *made = *info;
    m_info = made;
    // An existing store is kept, so calling Init again changes the description and not the
    // objects.
    if (!m_data.GetStore())
        m_data.Init(app, this);
    return 1;
}

int CVectorLayer::ReadFile(void* module, COV_FileInfo* file, int index)
{
    // No exception leaves this method; a failure of whatever kind while reading is reported as 0.
    try {
        return Ckor_LayerObject::ReadFile(module, file, index);
    } catch (...) {
        return 0;
    }
}

// ---------------------------------------------------------------- host links

ov::VectorStoreLink* CVectorLayer::GetStoreLink()
{
    return m_data.GetStore();
}

ov::VectorGridLink* CVectorLayer::GetGridLink()
{
    // The adapter exists from construction on, but it is handed out only while there is a grid
    // index for it to work on.
    return m_data.GetGridIndex() ? m_gridAdapter.get() : nullptr;
}

ov::VectorTableRows* CVectorLayer::GetTableRows()
{
    // The layer itself serves as the table's row interface, through AddRow and the GetTable...
    // methods below.
    return m_data.GetTable() ? this : nullptr;
}

int64_t CVectorLayer::AddRow()
{
    CVectorTable* table = m_data.GetTable();
    if (!table)
        return -1;
    table->AddRow();
    // The index of the row just added, which is the last one: with 3 rows after the call the
    // answer is 2. Without a table it is -1.
    return table->GetRowCount() - 1;
}

std::string CVectorLayer::GetTableTempDir()
{
    return m_data.GetTempDir();
}

Ckor_MainFrame* CVectorLayer::GetTableMainFrame()
{
    return Frame();
}

// Takes one more object into the running statistics. With 1 object and an area sum of 20, a bound
// 10 wide and 4 high gives count 2, sum 60 and average 30. The object is counted even when its
// area is not finite; only the sum skips it, since one infinite or NaN term would spoil the
// average for good.
void CVectorLayer::TakeObjectIn(const COV_Rect3DD& b)
{
    COV_VectorInfo* info = GetVectorInfo();
    if (!info)
        return;
    const int64_t count = info->GetObjectsCount() + 1;
    info->SetObjectsCount(count);
    // The height is taken as an absolute value because top may lie above or below bottom,
    // depending on the direction of the y axis.
    const double area = (b.right - b.left) * std::fabs(b.top - b.bottom);
    if (std::isfinite(area))
        m_data.SetAreaSum(m_data.GetAreaSum() + area);
    if (count != 0)
        m_averageArea = m_data.GetAreaSum() / double(count);
}

int CVectorLayer::GetTableLayerIndex()
{
    Ckor_Document* document = Ckor_LayerObject::GetDocument();
    Ckor_Layers* layers = document ? document->GetLayers() : nullptr;
    // -1 when the layer belongs to no document or the document has no layer list.
    return layers ? layers->GetLayerNum(static_cast<Ckor_LayerObject*>(this)) : -1;
}

// ---------------------------------------------------------------- Ckor_Vector basics

Ckor_VectorObject* CVectorLayer::CreateObject(int kind)
{
    return CreateVectorItem(kind);
}

// Makes an independent object of the same kind by writing the source's record to a buffer (mode 0)
// and reading it back into a new object (mode 1). ReprojectObjects relies on this to change points
// without touching the stored record. A null source, an empty record or a short write gives null,
// and the half-made object is deleted. The caller owns the result.
Ckor_VectorObject* CVectorLayer::CreateObject(Ckor_VectorObject* source)
{
    if (!source)
        return nullptr;
    Ckor_VectorObject* made = CreateVectorItem(source->GetType());
    if (!made)
        return nullptr;
    const int64_t size = source->GetRecordSize();
    std::vector<uint8_t> bytes(size_t(std::max<int64_t>(size, 0)));
    if (size <= 0 || source->Serialize(bytes.data(), 0, bytes.size()) != size ||
        made->Serialize(bytes.data(), 1, bytes.size()) <= 0) {
        Ckor_VectorObject::DeleteObject(made);
        return nullptr;
    }
    if (COV_StyleObject* style = source->GetStyle()) {
        // The set hands out its own entry without a reference for the caller: the copy's
        // SetStyle takes the only one it needs.
        COV_StyleObject* added = m_objectSet->AddStyle(style);
        made->SetStyle(added ? added : style);
        // GetStyle handed out a reference of its own, which is given back here once the copy has
        // its style.
        style->Release();
    }
    return made;
}

void CVectorLayer::UpdateGrid(Ckor_VectorObjectStream* stream)
{
    m_data.UpdateGrid(nullptr, 1, stream);
}

// With an object, the layer is only extended by that object's bound; with null, the whole grid is
// updated.
void CVectorLayer::UpdateLayer(Ckor_VectorObject* object, int flag, Ckor_VectorObjectStream* stream)
{
    if (!object) {
        UpdateGrid(stream);
        return;
    }
    COV_Rect3DD bound;
    object->GetBoundRect(&bound, 0);
    m_data.ExtendLayer(bound, flag, stream);
}

COV_VectorInfo* CVectorLayer::GetVectorInfo()
{
    // Asked for every object stored; the description is mostly of exactly this class, which is
    // told far faster than the cast finds it.
    if (m_info && typeid(*m_info) == typeid(COV_VectorInfo))
        return static_cast<COV_VectorInfo*>(m_info);
    return dynamic_cast<COV_VectorInfo*>(m_info);
}

COV_StyleSet* CVectorLayer::GetStyleSet()
{
    return m_objectSet;
}

Ckor_VectorTable* CVectorLayer::GetVectorTable()
{
    return m_data.GetTable();
}

// These counts answer 0 while the layer has no store.
int64_t CVectorLayer::GetPointCount() { return GetStore() ? GetStore()->GetPointCount() : 0; }
int64_t CVectorLayer::GetLineCount() { return GetStore() ? GetStore()->GetLineCount() : 0; }
int64_t CVectorLayer::GetPolygonCount() { return GetStore() ? GetStore()->GetPolygonCount() : 0; }
int64_t CVectorLayer::GetTextCount() { return GetStore() ? GetStore()->GetTextCount() : 0; }

// ---------------------------------------------------------------- activity

int CVectorLayer::SetActiveMode(int64_t id, int mode, int notify)
{
    // The message goes out before the store is changed, so a receiver that asks for the object's
    // mode still gets the old one. The block lives on this stack frame, so receivers must not keep
    // its address.
    if (notify && m_app) {
        ov::VECTOR_ACTIVE_MESSAGE block{};
        block.document = Ckor_LayerObject::GetDocument();
        block.layerIndex = GetTableLayerIndex();
        block.reserved[0] = m_reserved[0];
        block.reserved[1] = m_reserved[1];
        block.id = id;
        block.mode = mode;
        m_app->SendMessageToFunctions(ov::kMsgVectorActiveMode, reinterpret_cast<intptr_t>(&block), 0,
                                      static_cast<Ckor_LayerObject*>(this));
    }
    return GetStore() ? GetStore()->SetActiveMode(id, mode) : 0;
}

int CVectorLayer::GetActiveMode(int64_t id) { return GetStore() ? GetStore()->GetActiveMode(id) : 0; }
int64_t CVectorLayer::GetActiveCount() { return GetStore() ? GetStore()->GetActiveCount() : 0; }
// -1 and not 0 when there is no store, because 0 is a valid object id.
int64_t CVectorLayer::GetActiveObjectID(int64_t index) { return GetStore() ? GetStore()->GetActiveObjectID(index) : -1; }
void CVectorLayer::ActiveAll(int mode) { if (GetStore()) GetStore()->ActiveAll(mode); }
void CVectorLayer::DisactiveAll() { if (GetStore()) GetStore()->DeactivateAll(); }
void CVectorLayer::InvertActiveAll() { if (GetStore()) GetStore()->InvertActiveAll(); }
void CVectorLayer::RemoveAllActive() { if (GetStore()) GetStore()->RemoveAllActive(); }
void CVectorLayer::UpdateActiveBoundRect(int64_t id) { if (GetStore()) GetStore()->UpdateActiveBoundRect(id); }
void CVectorLayer::GetActiveBoundRect(COV_Rect3DD* out)
{
    // Without a store the caller still gets a default rectangle, so the output is set whenever a
    // pointer was given.
    if (out)
        *out = GetStore() ? GetStore()->GetActiveBoundRect() : COV_Rect3DD();
}
void CVectorLayer::SetHighlight(int64_t id, int flag) { if (GetStore()) GetStore()->SetHighlight(id, flag); }
void CVectorLayer::Show(int64_t id, int flag) { if (GetStore()) GetStore()->Show(id, flag); }
void CVectorLayer::SetObject(int64_t id) { if (GetStore()) GetStore()->SetObject(id); }
void CVectorLayer::SetNodeActive(int section, int node, int flag)
{
    if (GetStore())
        GetStore()->GetNodeTable().SetNodeActive(section, node, flag);
}
int CVectorLayer::IsNodeActive(int section, int node)
{
    return GetStore() ? GetStore()->GetNodeTable().IsNodeActive(section, node) : 0;
}
int CVectorLayer::IsNodeActive(int index) { return GetStore() ? GetStore()->GetNodeTable().IsNodeActive(index) : 0; }
void CVectorLayer::SetAllNodes(int flag) { if (GetStore()) GetStore()->GetNodeTable().SetAllNodes(flag); }

// ---------------------------------------------------------------- styles

namespace {

// The layer's own copy of the style, with one reference for the caller. A new copy comes with
// its first count; a copy the set already holds does not, and a caller that released it would
// take a count that its objects or the miniature hold (the second restyle with one style freed
// the style still in use).
COV_StyleObject* ImportStyle(CStyleSet* set, COV_StyleObject* style)
{
    if (!set || !style)
        return nullptr;
    ov::GUID guid;
    style->GetGuid(&guid);
    // The lock covers both the question and the add. Were the set changed between them, `held`
    // could be out of date and the reference count would end up one too high or one too low.
    std::lock_guard lock(set->Lock());
    const bool held = set->HoldsGuid(style->GetKind(), guid);
    COV_StyleObject* imported = set->AddStyle(style);
    if (held && imported)
        imported->AddRef();
    return imported;
}

// The default style for a group of 0 to 3; the index is not checked. The kinds stand in the order
// of GroupOfKind, so the two must be changed together. The style is borrowed: callers that later
// release it take a reference first, as SetVectorCategoryList does.
COV_StyleObject* ManagerDefault(CKOR* kor, int group)
{
    static const int kinds[4] = {OV_VECTOR_LINE, OV_VECTOR_POINT, OV_VECTOR_POLYGON, OV_VECTOR_TEXT};
    return ov::vops::DefaultStyle(kor, kinds[group]);
}

}  // namespace

namespace {

// The restyle watcher installed on this thread, the layer it watches, and whether that layer's
// last restyle was stopped.
struct RestyleWatch {
    const CVectorLayer* layer = nullptr;
    ov::VectorRestyleWatcher* watcher = nullptr;
    bool stopped = false;
};
// One watch per thread. A watcher installed on one thread is not seen by a restyle running on
// another, and a new watch on the same thread replaces the previous one, even one for another
// layer.
thread_local RestyleWatch t_restyleWatch;

}  // namespace

void CVectorLayer::WatchRestyle(ov::VectorRestyleWatcher* watcher)
{
    // Replacing the whole record also clears the stopped flag. Passing null to remove the watcher
    // therefore loses the answer of RestyleStopped, which has to be asked first.
    t_restyleWatch = RestyleWatch{watcher ? this : nullptr, watcher, false};
}

bool CVectorLayer::RestyleStopped() const
{
    return t_restyleWatch.layer == this && t_restyleWatch.stopped;
}

// Gives one style and its settings to the objects of one group. The type behind record is fixed by
// the group: line, point, polygon or text style struct for 0, 1, 2, 3; the four public setters
// below keep that pairing. Its style field is ignored and replaced by the layer's own imported
// copy. If a watcher stops the pass, objects already done keep the new style and the group is not
// marked as unified.
void CVectorLayer::SetLayerStyle(int group, COV_StyleObject* style, const void* record)
{
    ov::VectorRestyleWatcher* watcher = t_restyleWatch.layer == this ? t_restyleWatch.watcher : nullptr;
    COV_StyleObject* imported = ImportStyle(m_objectSet, style);
    // The typed forms once for the whole layer, not once per object.
    COV_StyleLine* line = imported ? imported->GetStyleLine() : nullptr;
    COV_StyleMarker* marker = imported ? imported->GetStyleMarker() : nullptr;
    COV_StylePolygon* polygon = imported ? imported->GetStylePolygon() : nullptr;
    COV_StyleText* text = imported ? imported->GetStyleText() : nullptr;
    // The style as the records' typed setters hand it on.
    COV_StyleObject* given = nullptr;
    switch (group) {
    case 0: given = line; break;
    case 1: given = marker; break;
    case 2: given = polygon; break;
    case 3: given = text; break;
    default: break;
    }
    Ckor_VectorObjectStream stream(this, 2);
    // Stored records take the style's handle without a locked acquire and release each; the
    // counts are settled once, when the pass ends.
    std::optional<ov::VectorStyleTally> tally;
    if (GetStore())
        tally.emplace(GetStore()->GetStyleHandles(), given);
    // The count is read once, and ids in between may have no object, so each lookup is tested.
    const int64_t n = GetVectorInfo() ? GetVectorInfo()->GetObjectsCount() : 0;
    if (t_restyleWatch.layer == this)
        t_restyleWatch.stopped = false;
    bool stopped = false;
    for (int64_t id = 0; id < n; ++id) {
        Ckor_VectorObject* object = stream.GetVectorObject(id, nullptr, nullptr);
        if (!object || GroupOfKind(object->GetType()) != group)
            continue;
        // An exact type comparison instead of a dynamic_cast, as this runs for each object. The
        // view is null for objects of other classes, which then do without the tally and the
        // style-only hint.
        auto* view = typeid(*object) == typeid(CVectorRecordView) ? static_cast<CVectorRecordView*>(object) : nullptr;
        if (watcher) {
            // Only the style fields and the style of the record change below.
            if (view)
                view->ExpectStyleOnly(true);
            const bool go = watcher->BeforeRestyle(object, id);
            if (view)
                view->ExpectStyleOnly(false);
            if (!go) {
                stopped = true;
                break;
            }
        }
        if (view && tally)
            view->TallyStyles(&*tally);
        // Takes the tally out of the view when the iteration ends, also if a setter throws. The
        // tally is a local of this method, and a view left pointing at it would outlive it.
        struct Untally {
            CVectorRecordView* view;
            ~Untally()
            {
                if (view)
                    view->TallyStyles(nullptr);
            }
        } untally{view};
        switch (object->GetType()) {
        case OV_VECTOR_LINE: {
            VECTOR_LINE_STYLE s = *static_cast<const VECTOR_LINE_STYLE*>(record);
            s.style = line;
            object->GetObjLine()->SetStyle(&s);
            break;
        }
        case OV_VECTOR_POINT: {
            VECTOR_POINT_STYLE s = *static_cast<const VECTOR_POINT_STYLE*>(record);
            s.style = marker;
            object->GetObjPoint()->SetStyle(&s);
            break;
        }
        case OV_VECTOR_POLYGON: {
            VECTOR_POLYGON_STYLE s = *static_cast<const VECTOR_POLYGON_STYLE*>(record);
            s.style = polygon;
            object->GetObjPolygon()->SetStyle(&s);
            break;
        }
        case OV_VECTOR_ELLIPSE: {
            const auto& p = *static_cast<const VECTOR_POLYGON_STYLE*>(record);
            // The ellipse has its own struct, so the polygon settings are carried over field by
            // field; both kinds arrive here under group 2.
            VECTOR_ELLIPSE_STYLE s{p.colour, p.width, p.groundWidth, p.groundFlag, polygon};
            object->GetObjEllipse()->SetStyle(&s);
            break;
        }
        case OV_VECTOR_TEXT: {
            VECTOR_TEXT_STYLE s = *static_cast<const VECTOR_TEXT_STYLE*>(record);
            s.style = text;
            object->GetObjText()->SetStyle(&s);
            break;
        }
        default:
            break;
        }
    }
    // The order matters: the tally settles its counts while the stream is still open and while the
    // import's own reference keeps the style alive. Only then is that reference given back.
    tally.reset();
    stream.Stop();
    if (imported)
        imported->Release();
    if (stopped && t_restyleWatch.layer == this)
        t_restyleWatch.stopped = true;
    if (!stopped)
        m_unified[group] = 1;
}

void CVectorLayer::SetLayerLineStyle(COV_StyleLine* style, uint32_t colour, int width, double groundWidth,
                                     bool groundFlag)
{
    const VECTOR_LINE_STYLE s{colour, width, groundWidth, groundFlag ? 1 : 0, nullptr};
    SetLayerStyle(0, style, &s);
}

void CVectorLayer::SetLayerPointStyle(COV_StyleMarker* style, double angle, uint32_t colour, int size,
                                      double groundSize, bool groundFlag)
{
    const VECTOR_POINT_STYLE s{colour, size, groundSize, angle, groundFlag ? 1 : 0, nullptr};
    SetLayerStyle(1, style, &s);
}

void CVectorLayer::SetLayerPolygonStyle(COV_StylePolygon* style, uint32_t colour, int width, double groundWidth,
                                        bool groundFlag)
{
    const VECTOR_POLYGON_STYLE s{colour, width, groundWidth, groundFlag ? 1 : 0, nullptr};
    SetLayerStyle(2, style, &s);
}

void CVectorLayer::SetLayerTextStyle(COV_StyleText* style, double angle, uint32_t colour, int size,
                                     double groundSize, bool groundFlag)
{
    const VECTOR_TEXT_STYLE s{colour, size, groundSize, angle, groundFlag ? 1 : 0, nullptr};
    SetLayerStyle(3, style, &s);
}

int CVectorLayer::IsUnifiedStyle(uint32_t kind)
{
    // The kind numbers used here do not follow the group order: 1 reads the marker flag (group 1),
    // 2 the line flag (group 0), 3 polygon and 5 text. 4, like any other number, answers 0.
    switch (kind) {
    case 1: return m_unified[1];
    case 2: return m_unified[0];
    case 3: return m_unified[2];
    case 5: return m_unified[3];
    default: return 0;
    }
}

// Sets the small sample drawn for a group. The style is imported into the display set, so the
// capped width and the colour set on it do not reach the styles the objects use. A null style
// means the group has no common style: its unified flag is cleared and the default style is shown
// on a different background.
void CVectorLayer::SetMiniatureStyle(int group, COV_StyleObject* style, uint32_t colour, int width)
{
    // Largest width or size per group, in group order: a polygon outline of 8 is shown as 3, a
    // marker of 5 stays 5. There is no lower limit.
    static const int caps[4] = {10, 7, 3, 10};
    if (style) {
        m_miniatureBack[group] = 0xFFFFFF;
    } else {
        m_miniatureBack[group] = 0xC0C0C0;
        m_unified[group] = 0;
        style = ManagerDefault(m_kor, group);
    }
    COV_StyleObject* imported = ImportStyle(m_displaySet, style);
    if (imported) {
        imported->SetWidth(std::min(width, caps[group]));
        imported->SetColor(colour);
    }
    // The old style is released only after the new one is held. If both are the same entry of the
    // set, its count cannot fall to zero in between.
    COV_StyleObject* previous = m_miniature[group];
    m_miniature[group] = imported;  // the import's reference is the one the layer holds
    if (previous)
        previous->Release();
}

void CVectorLayer::SetMiniatureStyleLine(COV_StyleLine* style, uint32_t colour, int width)
{
    SetMiniatureStyle(0, style, colour, width);
}

void CVectorLayer::SetMiniatureStyleMarker(COV_StyleMarker* style, uint32_t colour, int size)
{
    SetMiniatureStyle(1, style, colour, size);
}

void CVectorLayer::SetMiniatureStylePolygon(COV_StylePolygon* style, uint32_t colour, int width)
{
    SetMiniatureStyle(2, style, colour, width);
}

void CVectorLayer::SetMiniatureStyleText(COV_StyleText* style, uint32_t colour, int size)
{
    SetMiniatureStyle(3, style, colour, size);
}

COV_StyleText* CVectorLayer::GetLabelStyle()
{
    // The caller gets a reference of its own and has to release it; null means that no label style
    // is set.
    if (m_labelStyle)
        m_labelStyle->AddRef();
    return m_labelStyle;
}

void CVectorLayer::SetLabelStyle(COV_StyleText* style)
{
    COV_StyleText* added = nullptr;
    if (style) {
        ov::GUID guid;
        style->GetGuid(&guid);
        if (COV_StyleText* same = m_displaySet->FindText(&guid)) {
            // The layer's own label style stays held below until it is replaced.
            if (same != m_labelStyle) {
                same->Release();
                m_displaySet->RemoveStyle(same);
            } else {
                same->Release();
            }
        }
        added = m_displaySet->AddText(style);
    } else if (COV_StyleObject* fallback = ManagerDefault(m_kor, 3)) {
        added = m_displaySet->AddText(fallback->GetStyleText());
    }
    COV_StyleText* previous = m_labelStyle;
    m_labelStyle = added;  // the import's reference is the layer's
    if (previous && previous->Release() == 1)
        previous->Release();
}

// Replaces the layer's categories with clones of those in the list, which keeps its own. Null
// entries and categories of kind 0 are left out, so the result can be shorter than the list.
void CVectorLayer::SetVectorCategoryList(COV_VectorCategoryList* list)
{
    if (!list || !m_categories)
        return;
    m_categories->RemoveAll();
    for (int i = 0; i < list->GetCount(); ++i) {
        COV_VectorCategory* category = list->Get(i);
        if (!category || category->GetKind() == 0)
            continue;
        COV_VectorCategory* clone = category->Clone();
        if (!clone)
            continue;
        COV_StyleObject* style = category->GetStyle();
        if (!style) {
            // From category kind to style group: 1 to line, 2 to marker, 3 to polygon, 4 to text.
            // The first entry only fills index 0, as the kind is tested before the lookup.
            static const int groups[5] = {0, 0, 1, 2, 3};
            const int kind = category->GetKind();
            if (COV_StyleObject* fallback = kind >= 1 && kind <= 4 ? ManagerDefault(m_kor, groups[kind]) : nullptr) {
                style = fallback;
                // GetStyle returns a counted reference but the default is borrowed; the extra
                // count lets the release at the end of the loop body serve both cases.
                style->AddRef();
            }
        }
        COV_StyleObject* added = style ? m_displaySet->AddStyle(style) : nullptr;
        clone->SetStyle(added);
        if (added)
            added->Release();
        if (style)
            style->Release();
        m_categories->Add(clone);
    }
}

// ---------------------------------------------------------------- stored record

int64_t CVectorLayer::Serialize(Ckor_VirtualMem* memory, int64_t offset, int read, void* context, int flag)
{
    COV_VectorInfo* info = GetVectorInfo();
    CVectorTable* table = m_data.GetTable();
    if (!info || !table)
        return 0;
    Ckor_MainFrame* frame = Frame();
    const int64_t count = info->GetObjectsCount();

    if (!memory) {
        // The 8 is the object count that stands between the style set and the first record.
        int64_t n = info->Serialize(nullptr, 0, 0, context, flag) + m_objectSet->SerializeVM(m_kor, nullptr, 0, 0, 1) + 8;
        std::vector<int64_t> ids;
        Ckor_VectorObjectStream stream(this, 1);
        for (int64_t id = 0; id < count; ++id)
            if (Ckor_VectorObject* object = stream.GetVectorObject(id, nullptr, nullptr)) {
                n += object->GetRecordSize();
                // Only ids that have an object are collected, so the table is measured for exactly
                // the rows that writing would store.
                ids.push_back(id);
            }
        stream.Stop();
        return n + table->Serialize(nullptr, 0, 0, ids.data(), int64_t(ids.size()));
    }

    if (!read) {
        int64_t at = offset;
        const int64_t d = info->Serialize(memory, at, 0, context, flag);
        if (d <= 0)
            return 0;
        at += d;
        const int64_t s = m_objectSet->SerializeVM(m_kor, memory, at, 0, 1);
        if (s <= 0)
            return 0;
        at += s;
        // The place for the count is left free and filled after the pass, since only then is it
        // known how many ids had an object.
        const int64_t countAt = at;
        at += 8;
        if (frame) {
            frame->SetMessageBarText(ProgramString(m_app, 414, "Запись векторного слоя"), 3);
            frame->StartProgress(1);
        }
        std::vector<int64_t> ids;
        Ckor_VectorObjectStream stream(this, 1);
        for (int64_t id = 0; id < count; ++id) {
            if (Ckor_VectorObject* object = stream.GetVectorObject(id, nullptr, nullptr)) {
                const int size = object->GetRecordSize();
                // The pointer is asked for again for each record and used at once: memory is
                // reached through a window, and an earlier pointer need not stay valid after the
                // next request.
                char* p = size > 0 ? memory->Get_Ptr(at, uint32_t(size)) : nullptr;
                if (!p || object->Serialize(p, 0, size_t(size)) != size)
                    break;
                // Records read back are numbered densely; the id field follows.
                const int64_t written = int64_t(ids.size());
                std::memcpy(p + ov::vrec::kId, &written, 8);
                // The style handle is cleared because it refers to this layer's store. On reading,
                // the style is found again by the GUID in the record.
                const uint32_t noHandle = 0;
                std::memcpy(p + ov::vrec::kStyle, &noHandle, 4);
                at += size;
                ids.push_back(id);
            }
            if (frame) {
                frame->IncreaseProgress(100.0 / double(count));
                if (id % 10 == 0)
                    frame->CheckCanceledSignal();
            }
        }
        stream.Stop();
        if (char* p = memory->Get_Ptr(countAt, 8)) {
            const int64_t written = int64_t(ids.size());
            std::memcpy(p, &written, 8);
        }
        if (frame) {
            frame->EndProgress(1);
            frame->SetMessageBarText(std::string(), 3);
        }
        const int64_t t = table->Serialize(memory, at, 0, ids.data(), int64_t(ids.size()));
        if (t <= 0)
            return 0;
        return at + t - offset;
    }

    // Reading: the whole record is checked before the layer takes anything in.
    auto description = std::make_unique<COV_VectorInfo>(m_app);
    description->InitGeoInfo(info->GetGeoInfoA());
    const int64_t d = description->Serialize(memory, offset, 1, context, flag);
    if (d <= 0)
        return 0;
    int64_t at = offset + d;
    // The style set is tried on a set of its own first.
    const int64_t setAt = at;
    int64_t setSize = 0;
    {
        // This trial also yields the set's size, which is needed to find the count behind it. The
        // set is read a second time, into m_objectSet, once the rest has passed.
        CStyleSet probe;
        setSize = probe.SerializeVM(m_kor, memory, at, 1, 1);
        probe.RemoveAll();
    }
    if (setSize <= 0)
        return 0;
    at += setSize;
    const int64_t used = memory->GetMemSize(1);
    if (used - at < 8)
        return 0;
    // The cap of 2 GiB keeps the length within the uint32_t that Get_Ptr takes; a larger remainder
    // would be cut off by the cast.
    const int64_t left = std::min<int64_t>(used - at, int64_t(1) << 31);
    const char* base = memory->Get_Ptr(at, uint32_t(left));
    if (!base)
        return 0;
    // A copy: the table's record below is mapped through the same memory's window.
    std::vector<uint8_t> bytes(base, base + left);
    ov::ByteReader in(bytes.data(), bytes.size());
    const int64_t stored = in.I64();
    // Each record has at least kCommon bytes, so a count that could not fit into the remaining
    // bytes is refused before memory is reserved for it. Dividing the remainder, instead of
    // multiplying the count, cannot overflow.
    if (!in.Ok() || stored < 0 || uint64_t(stored) > in.Remaining() / ov::vrec::kCommon)
        return 0;
    std::vector<LiveObject> objects;
    objects.reserve(size_t(stored));
    for (int64_t i = 0; i < stored; ++i) {
        const size_t position = in.Position();
        if (in.Remaining() < ov::vrec::kCommon)
            return 0;
        int32_t size = 0, kind = 0;
        std::memcpy(&size, bytes.data() + position + ov::vrec::kRecordSize, 4);
        std::memcpy(&kind, bytes.data() + position + ov::vrec::kKind, 4);
        // The size comes from the data and decides how far the reader moves. Less than the common
        // part would let the next fields be read from a neighbour, and more than what remains
        // would run past the buffer.
        if (kind < 1 || kind > 5 || size < int32_t(ov::vrec::kCommon) || uint64_t(size) > in.Remaining())
            return 0;
        LiveObject object(CreateVectorItem(kind));
        if (!object || object->Serialize(bytes.data() + position, 1, size_t(size)) <= 0)
            return 0;
        in.Skip(size_t(size));
        objects.push_back(std::move(object));
    }
    // The reader started at the count, so its position includes those 8 bytes: with the count at
    // 200 and two records of 100 bytes, the position is 208 and the table starts at 408.
    const int64_t tableAt = at + int64_t(in.Position());
    auto readTable = std::make_unique<CVectorTable>();
    readTable->Init(this);
    // The table reads into the rows that are there: one per object of the record.
    for (int64_t i = 0; i < stored; ++i)
        readTable->AddRow();
    const int64_t t = readTable->Serialize(memory, tableAt, 1);
    if (t <= 0)
        return 0;

    // Everything is readable: the layer takes the record in.
    *info = *static_cast<COV_ObjectInfo*>(description.get());
    // The description just taken over brings the record's count with it. Count and area start from
    // zero again because the objects are added one by one below.
    info->SetObjectsCount(0);
    m_data.SetAreaSum(0.0);
    m_averageArea = 0.0;
    // The records' style references go before the set is read anew.
    m_data.ReleaseParts();
    if (m_objectSet->SerializeVM(m_kor, memory, setAt, 1, 1) <= 0)
        return 0;
    m_data.Init(m_app, this);
    if (frame) {
        frame->SetMessageBarText(ProgramString(m_app, 413, "Чтение векторного слоя"), 3);
        frame->StartProgress(1);
    }
    {
        // The stream has a block of its own so that it is finished before the table is replaced.
        Ckor_VectorObjectStream stream(this, 2);
        // The grid is built once, by UpdateGrid below.
        stream.DeferGridAdds();
        for (LiveObject& object : objects) {
            // The style named by the record's GUID in the set just read, else the default.
            ov::VectorCommon c;
            object->GetCommon(&c);
            COV_StyleObject* style = m_objectSet->FindByGuid(&c.guid);
            if (!style) {
                style = ov::vops::DefaultStyle(m_kor, object->GetType());
                if (style)
                    style->AddRef();
            }
            // The object takes its own reference, so the one from the lookup, or the one added for
            // the default, is released right after.
            object->SetStyle(style);
            if (style)
                style->Release();
            stream.AddObject(object.get(), 0);
            if (frame && stored > 0)
                frame->IncreaseProgress(100.0 / double(stored));
        }
        if (frame) {
            frame->EndProgress(1);
            frame->SetMessageBarText(std::string(), 3);
        }
        UpdateGrid(&stream);
    }
    // The rows are the record's: one per object read, in their order.
    m_data.ReplaceTable(std::move(readTable));
    // The table is the last part, so its end is the end of the record; the caller can continue
    // reading at offset plus this value.
    return tableAt + t - offset;
}

// ---------------------------------------------------------------- copying

int CVectorLayer::PutToLayer(Ckor_Layer* targetLayer, int progress)
{
    if (!targetLayer)
        return 0;
    auto* target = dynamic_cast<CVectorLayer*>(Ckor_Layer::GetVector(targetLayer));
    if (!target || target == this)
        return 0;
    CVectorTable* from = m_data.GetTable();
    CVectorTable* to = target->GetTable();
    // A target without rows lays its rows out by its edited columns (those a merge gave it) at
    // its first row; the map is built on that layout.
    if (to->GetRowCount() == 0)
        to->ApplyColumns();
    const CVectorColumns& sourceColumns = from->GetCurrentColumns();
    // For each source column the index of the target column with exactly the same name, or -1 if
    // there is none. Source NAME, AREA and target AREA, ID give -1, 0: NAME is dropped, AREA goes
    // to column 0, and ID is not written here.
    std::vector<int> map(size_t(sourceColumns.GetSize()), -1);
    for (int c = 0; c < sourceColumns.GetSize(); ++c)
        for (int t = 0; t < to->GetCurrentColumns().GetSize(); ++t)
            if (to->GetCurrentColumns().At(t).name == sourceColumns.At(c).name) {
                map[size_t(c)] = t;
                break;
            }
    Ckor_Document* document = Ckor_LayerObject::GetDocument();
    std::atomic<int>* cancel = document ? document->GetCanceledSignal() : nullptr;
    Ckor_MainFrame* frame = Frame();
    const int64_t count = GetVectorInfo() ? GetVectorInfo()->GetObjectsCount() : 0;
    bool cancelled = false;
    {
        Ckor_VectorObjectStream source(this, 1);
        Ckor_VectorObjectStream sink(target, 2);
        for (int64_t id = 0; id < count; ++id) {
            if (cancel && cancel->load()) {
                cancelled = true;
                break;
            }
            if (Ckor_VectorObject* object = source.GetVectorObject(id, nullptr, nullptr)) {
                // The target gives the object a new id. Since a row belongs to an id, cells are
                // read at the old id and written at the new one; a negative result means there is
                // no object and so no row to fill.
                const int64_t made = sink.AddObject(object, 0);
                if (made >= 0)
                    for (int c = 0; c < sourceColumns.GetSize(); ++c) {
                        const int t = map[size_t(c)];
                        const void* cell = t >= 0 ? from->GetColumnValue(id, c) : nullptr;
                        if (!cell)
                            continue;
                        const std::vector<unsigned char> value =
                            ov::ConvertColumnCell(sourceColumns.At(c), cell, to->GetCurrentColumns().At(t));
                        // An empty result means the value could not be brought into the target
                        // column's type; that cell is then left as it is.
                        if (!value.empty())
                            to->SetColumnValue(made, t, value.data());
                    }
            }
            if (frame) {
                if (progress && count > 0)
                    frame->IncreaseProgress(100.0 / double(count));
                frame->CheckCanceledSignal();
            }
        }
    }
    if (frame) {
        frame->SetMessageBarText(std::string(), 3);
        frame->EndProgress(1);
    }
    return cancelled ? 2 : 1;
}

// ---------------------------------------------------------------- reprojection

void CVectorLayer::ReprojectObjects(const std::function<int(double*, double*)>& transform)
{
    COV_VectorInfo* info = GetVectorInfo();
    CGeoInfo* geo = GetGeoInfoA();
    if (!info || !geo)
        return;
    const int64_t count = info->GetObjectsCount();
    COV_Rect3DD extent;
    bool sized = false;  // an object at (0, 0) gives an all-zero bound that still counts
    {
        Ckor_VectorObjectStream stream(this, 2);
        for (int64_t id = 0; id < count; ++id) {
            Ckor_VectorObject* record = stream.GetVectorObject(id, nullptr, nullptr);
            if (!record)
                continue;
            // The points are changed in a copy, so a failure half way through never leaves a
            // stored object with some points moved and others not.
            LiveObject object(CreateObject(record));
            if (!object)
                continue;
            bool ok = true;
            auto move = [&](double& x, double& y) {
                // After the first failure the remaining points are skipped: the object will be
                // removed anyway, and further transformations would be wasted.
                if (!ok)
                    return;
                if (!transform(&x, &y) || !Finite2(x, y))
                    ok = false;
            };
            switch (object->GetType()) {
            case OV_VECTOR_POINT: {
                Ckor_VectorPoint* p = object->GetObjPoint();
                tagOV_POINT3DD* pts = p->GetData();
                for (uint32_t i = 0; i < p->GetNumPoints(); ++i)
                    move(pts[i].x, pts[i].y);
                break;
            }
            case OV_VECTOR_LINE: {
                Ckor_VectorLine* l = object->GetObjLine();
                for (uint32_t s = 0; s < l->GetNumSection(); ++s) {
                    tagOV_POINT3DD* pts = l->GetData(int(s));
                    for (uint32_t i = 0; i < l->GetNumPoints(int(s)); ++i)
                        move(pts[i].x, pts[i].y);
                }
                break;
            }
            case OV_VECTOR_POLYGON: {
                COV_RegionCmx* region = object->GetObjPolygon()->GetRegion();
                for (int r = 0; region && r < region->GetPolygonSize(); ++r) {
                    COV_PolygonD* ring = region->GetPolygon(r);
                    tagOV_POINT3DD* pts = ring ? ring->GetData() : nullptr;
                    for (uint32_t i = 0; pts && i < ring->GetSize(); ++i)
                        move(pts[i].x, pts[i].y);
                }
                break;
            }
            case OV_VECTOR_ELLIPSE: {
                // Only the two opposite corners are moved and the ellipse is laid into the new
                // rectangle, so it stays parallel to the axes even where the projection would turn
                // or bend it.
                tagOV_RECT3DD rect = *object->GetObjEllipse()->GetRect();
                move(rect.left, rect.top);
                move(rect.right, rect.bottom);
                object->GetObjEllipse()->SetRect(&rect);
                break;
            }
            case OV_VECTOR_TEXT: {
                tagOV_POINT3DD p = object->GetObjText()->GetTextPoint();
                move(p.x, p.y);
                object->GetObjText()->SetTextPoint(p);
                break;
            }
            default:
                break;
            }
            if (!ok) {
                // A point that could not be transformed: the object goes, its id and row stay.
                stream.RemoveObject(id);
                continue;
            }
            // The points were changed through raw pointers, which the object does not notice.
            // Bound and scale are therefore worked out anew before the bound is read and the
            // object goes back to the store.
            object->GetBoundRect(nullptr, 1);
            object->UpdateScale();
            COV_Rect3DD b;
            object->GetBoundRect(&b, 0);
            // The first bound is taken as it is. Joined to the initial rectangle at zero instead,
            // objects lying at 500..600 would give an extent of 0..600.
            if (!sized)
                extent = b;
            else
                extent.UnionGeoRect(extent, b);
            sized = true;
            // Through the grid: the moved object leaves its old cells and enters its new ones.
            stream.ReplaceObject(id, object.get());
        }
        // The extent is written before the grid is updated, so that the grid is built with the new
        // bounds already in place.
        geo->upperLeftX = extent.left;
        geo->upperLeftY = extent.top;
        geo->lowerRightX = extent.right;
        geo->lowerRightY = extent.bottom;
        UpdateGrid(&stream);
    }
}

// Works on this layer itself and returns null in each case, so null does not tell a caller that it
// failed. The app's engine setting chooses between the transformer manager and OGR; both end in
// ReprojectObjects.
Ckor_LayerObject* CVectorLayer::TransformProjection(CGeoInfo* target, int flag)
{
    (void)flag;
    CGeoInfo* source = GetGeoInfoA();
    if (!source || !target)
        return nullptr;
    if (ov::ProjectionEngineSetting(m_app) != 0) {
        if (ITransformerManager* manager = m_app->CreateTransformManager(source, target)) {
            ReprojectObjects([manager](double* x, double* y) {
                double z = 0.0;
                return manager->Transform(x, y, &z, 1);
            });
            manager->Release();
        }
    } else {
        OGRSpatialReference from, to;
        ConvertGeoProjectionToOGR(source->GetGeoProjection(), &from);
        ConvertGeoProjectionToOGR(target->GetGeoProjection(), &to);
        if (OGRCoordinateTransformation* ct = OGRCreateCoordinateTransformation(&from, &to)) {
            ReprojectObjects([ct](double* x, double* y) { return ct->Transform(1, x, y, nullptr) ? 1 : 0; });
            // The lambda holds the bare pointer, so the transformation may be destroyed only after
            // the pass. DestroyCT is the counterpart of OGRCreateCoordinateTransformation.
            OGRCoordinateTransformation::DestroyCT(ct);
        }
        from.Clear();
        to.Clear();
        // Frees the thread-local storage the CPL library keeps for this thread; it comes after the
        // OGR objects have been dealt with.
        CPLCleanupTLS();
    }
    // Comes last because the transformation above is built from the old projection. Copied
    // earlier, source and target would be the same and the points would not move.
    if (source->GetGeoProjection() && target->GetGeoProjection())
        source->GetGeoProjection()->CopyFrom(target->GetGeoProjection());
    return nullptr;
}

// Copies objects only, without table values; PutToLayer is the way to carry those over. The target
// has to be another layer, since objects are added to it while this one is being read.
void CVectorLayer::CopyObjectsInto(CVectorLayer* target)
{
    const int64_t count = GetVectorInfo() ? GetVectorInfo()->GetObjectsCount() : 0;
    Ckor_VectorObjectStream source(this, 1);
    Ckor_VectorObjectStream sink(target, 2);
    for (int64_t id = 0; id < count; ++id)
        if (Ckor_VectorObject* object = source.GetVectorObject(id, nullptr, nullptr))
            sink.AddObject(object, 0);
}

// Unlike TransformProjection, this leaves the layer as it is and returns a new one with the moved
// objects, which the caller owns. The geographic projection in the description is not changed
// here.
Ckor_LayerObject* CVectorLayer::Transform(OV_CoordinateFunction forward, OV_CoordinateFunction backward)
{
    (void)backward;
    if (!forward)
        throw std::bad_function_call();
    auto* layer = new CVectorLayer(m_app);
    layer->Init(m_kor, m_info, nullptr);
    // Init copied this layer's object count into the new description. It goes back to 0 before
    // objects are added, or the new layer would count them twice.
    if (layer->GetVectorInfo())
        layer->GetVectorInfo()->SetObjectsCount(0);
    CopyObjectsInto(layer);
    layer->ReprojectObjects([&forward](double* x, double* y) { return forward(1, x, y); });
    return layer;
}
