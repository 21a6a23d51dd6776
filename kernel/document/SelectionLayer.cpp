// The selection layer: its items, the description that follows them, the surface region the
// area functions work on, its paged record, drawing, and reprojection.

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include <QImage>
#include <QPainter>

#include <ogr_spatialref.h>

#include "context/Kor.h"
#include "context/Layer.h"
#include "context/MainApp.h"
#include "context/MainFrame.h"
#include "core/Attributes.h"
#include "core/VirtualMem.h"
#include "document/LayerRecord.h"
#include "document/Selection.h"
#include "geo/GeoInfo.h"
#include "geo/OgrConversion.h"
#include "geo/ProjectionEngine.h"
#include "geo/TransformerManager.h"
#include "geo/XMLGeoProjection.h"
#include "platform/ByteIO.h"
#include "raster/FileInfo.h"
#include "context/WaitCursorScope.h"

namespace ov {
// Callers test both results: a null view mapping or a false surface lookup makes the drawing and
// extent code stop without output.
SelectionView* SelectionViewFor(Ckor_View* view);
bool SelectionSurfaceFor(Ckor_MemoryDC* dc, SelectionSurface* out);
}  // namespace ov

namespace {

// Init looks this id up in the main frame's resource module to name a layer whose name attribute
// is empty.
constexpr int kSelectionNameId = 152;

COV_ObjectInfo* MakeSelectionInfo(Ckor_MainApp* app)
{
    return new (std::nothrow) COV_SelectionInfo(app);
}

Ckor_LayerObject* MakeSelectionLayer(Ckor_MainApp* app)
{
    return new (std::nothrow) CSelectionLayer(app);
}

// The comma expression runs both registrations during static initialisation and then yields true,
// so the "SELECT" makers are in place once this unit's globals are initialised.
const bool g_registered = (ov::SetBuiltinObjectInfoMaker("SELECT", &MakeSelectionInfo),
                           ov::SetBuiltinLayerObjectMaker("SELECT", &MakeSelectionLayer), true);

// A normalised box in client coordinates, with left <= right and top <= bottom. It stays in
// doubles so that far-off items need no narrowing before the visibility test.
struct ClientBox {
    double left, top, right, bottom;
};

}  // namespace

// The value 1 makes the area functions work on the active item alone; another value makes them
// work on the union of the items. A missing application, settings object or entry counts as 1.
int Ckor_Selection::GetImlementation(Ckor_MainApp* app)
{
    Ckor_Attributes* settings = app ? app->GetAttributes() : nullptr;
    Ckor_AttributeValue* item = settings ? settings->Item("Общие", "Применять отметку") : nullptr;
    return item ? item->GetInt() : 1;
}

CSelectionLayer::CSelectionLayer(Ckor_MainApp* app)
    : Ckor_LayerObject(nullptr, OV_CLASS_SELECTION)
    , m_app(app)
{
    (void)g_registered;
}

CSelectionLayer::~CSelectionLayer() = default;

const CRuntimeClass* CSelectionLayer::GetThisClass()
{
    static const CRuntimeClass runtime{"CSelectionLayer", &CSelectionLayer::CreateObjectRuntime};
    return &runtime;
}

// The pointer is converted to the base class before it becomes void*, so a receiver must cast it
// back to Ckor_LayerObject*. The layer starts without an application; Init takes one from the CKOR
// it is given.
void* CSelectionLayer::CreateObjectRuntime()
{
    return static_cast<Ckor_LayerObject*>(new (std::nothrow) CSelectionLayer(nullptr));
}

const CRuntimeClass* CSelectionLayer::GetRuntimeClass() const
{
    return GetThisClass();
}

// Creates the description on first use, so callers get a non-null pointer. The static_cast relies
// on m_info holding a COV_SelectionInfo, which is also what Init stores there.
COV_SelectionInfo* CSelectionLayer::Info()
{
    if (!m_info)
        m_info = new COV_SelectionInfo(m_app);
    return static_cast<COV_SelectionInfo*>(m_info);
}

COV_SelectionInfo* CSelectionLayer::GetSelectionInfo()
{
    return Info();
}

CGeoInfo* CSelectionLayer::GetGeoInfoA()
{
    return Info()->GetGeoInfoA();
}

void* CSelectionLayer::GetMiniature(ov::SIZE, int*)
{
    return nullptr;
}

// ---------------------------------------------------------------- items

int CSelectionLayer::Place(int index, std::unique_ptr<CSelectionItem> item)
{
    // The raw pointer is taken first because the unique_ptr is empty after the move into the list,
    // while activation still needs the item. Callers hold m_mutex.
    CSelectionItem* raw = item.get();
    raw->SetOwner(this);
    const int count = static_cast<int>(m_items.size());
    // Out-of-range positions are pulled in instead of refused: with 4 items, -3 inserts at 0 and 9
    // appends at 4. The returned index is the position really used.
    index = std::clamp(index, 0, count);
    m_items.insert(m_items.begin() + index, std::move(item));
    // Must follow the insertion: the extent update looks at the item count to decide whether to
    // replace the stored extent or widen it.
    ActivateLocked(raw);
    return index;
}

// Keeps at most one item active by clearing the whole list before marking the given one. The
// caller must hold m_mutex and pass an item that is already in the list.
void CSelectionLayer::ActivateLocked(CSelectionItem* item)
{
    for (auto& other : m_items)
        other->SetActiveMode(0);
    item->SetActiveMode(1);
    UpdateInfoLocked(item);
}

// Shared path of the polygon and region Add. A nonzero mode combines the shape into the active
// item; mode 0, or having no active item, appends a new item made by the second callback. Both
// callbacks run under the lock, and the result is the index of the item that took the shape.
template <class Combine, class Make>
int CSelectionLayer::AddWith(int mode, Combine combine, Make make)
{
    ov::WaitCursorScope wait(m_app);
    std::lock_guard lock(m_mutex);
    // GetActiveItem locks m_mutex again on the same thread, so the mutex has to be a recursive
    // one. Many methods here nest in this way.
    const int active = GetActiveItem();
    if (mode != 0 && active >= 0) {
        CSelectionItem* item = m_items[static_cast<size_t>(active)].get();
        combine(*item);
        ActivateLocked(item);
        return active;
    }
    return Place(static_cast<int>(m_items.size()), make());
}

int CSelectionLayer::Add(COV_PolygonD* polygon, int mode)
{
    if (!polygon)
        return -1;
    return AddWith(
        mode, [&](CSelectionItem& item) { item.AddPolygon(polygon, mode); },
        [&] {
            auto item = std::make_unique<CSelectionItem>();
            // A fresh item has nothing to combine with, so the shape goes in with mode 0 whatever
            // mode the caller asked for.
            item->AddPolygon(polygon, 0);
            return item;
        });
}

int CSelectionLayer::Add(COV_RegionCmx* region, int mode)
{
    if (!region)
        return -1;
    return AddWith(
        mode, [&](CSelectionItem& item) { item.GetRegionCmx()->Add(region, mode); },
        [&] { return std::make_unique<CSelectionItem>(*region); });
}

// Appends a new item built from the source's region; the source stays with the caller. Handle size
// and point count are not carried over, so ReadRecordBytes sets them itself afterwards.
int CSelectionLayer::Add(Ckor_SelectionItem* item)
{
    if (!item || !item->GetRegionCmx())
        return -1;
    std::lock_guard lock(m_mutex);
    return Place(static_cast<int>(m_items.size()), std::make_unique<CSelectionItem>(*item->GetRegionCmx()));
}

// The new item becomes the active one, and the index is clamped by Place, so only a null polygon
// gives -1.
int CSelectionLayer::InsertItem(int index, COV_PolygonD* polygon)
{
    if (!polygon)
        return -1;
    std::lock_guard lock(m_mutex);
    auto item = std::make_unique<CSelectionItem>();
    item->AddPolygon(polygon, 0);
    return Place(index, std::move(item));
}

int CSelectionLayer::InsertItem(int index, Ckor_SelectionItem* item)
{
    if (!item || !item->GetRegionCmx())
        return -1;
    std::lock_guard lock(m_mutex);
    return Place(index, std::make_unique<CSelectionItem>(*item->GetRegionCmx()));
}

void CSelectionLayer::RemoveItem(int index)
{
    std::lock_guard lock(m_mutex);
    if (index < 0 || index >= static_cast<int>(m_items.size()))
        return;
    // Read before the erase, since the item is destroyed there. If the active item goes, the last
    // remaining one takes over: removing active item 0 of three leaves the former item 2 active,
    // now at index 1.
    const bool wasActive = m_items[static_cast<size_t>(index)]->GetActiveMode() != 0;
    m_items.erase(m_items.begin() + index);
    if (wasActive && !m_items.empty())
        m_items.back()->SetActiveMode(1);
    // Null asks for a full recount over the remaining items, because removing one can shrink the
    // extent.
    UpdateInfoLocked(nullptr);
}

void CSelectionLayer::RemoveAll()
{
    std::lock_guard lock(m_mutex);
    m_items.clear();
    UpdateInfoLocked(nullptr);
}

// The layer keeps ownership. The pointer stays valid until the item is removed or the list is
// rebuilt, and the lock no longer protects it after the return.
Ckor_SelectionItem* CSelectionLayer::GetItem(int index)
{
    std::lock_guard lock(m_mutex);
    if (index < 0 || index >= static_cast<int>(m_items.size()))
        return nullptr;
    return m_items[static_cast<size_t>(index)].get();
}

int CSelectionLayer::GetSize()
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_items.size());
}

// An index past the end means the last item, and mode 0 leaves no item active. A negative index
// keeps the current choice but resets its mode to 1. The cached surface needs no refresh: the
// union does not depend on which item is active, and the active-item setting looks it up on each
// call.
void CSelectionLayer::SetActiveItem(int index, int mode)
{
    std::lock_guard lock(m_mutex);
    const int count = static_cast<int>(m_items.size());
    if (index > count - 1)
        index = count - 1;
    if (index >= 0) {
        for (auto& item : m_items)
            item->SetActiveMode(0);
        m_items[static_cast<size_t>(index)]->SetActiveMode(mode);
        return;
    }
    for (auto& item : m_items)
        if (item->GetActiveMode() != 0)
            item->SetActiveMode(1);
}

int CSelectionLayer::GetActiveItem()
{
    std::lock_guard lock(m_mutex);
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i]->GetActiveMode() != 0)
            return static_cast<int>(i);
    return -1;
}

void CSelectionLayer::UpdateSelections()
{
    std::lock_guard lock(m_mutex);
    for (auto& item : m_items) {
        item->Update();
        UpdateInfoLocked(item.get());
    }
}

// An item that is not a CSelectionItem becomes null in the cast, which leads to a full recount of
// the extent instead of a merge.
COV_SelectionInfo* CSelectionLayer::UpdateInfo(Ckor_SelectionItem* item)
{
    std::lock_guard lock(m_mutex);
    return UpdateInfoLocked(dynamic_cast<CSelectionItem*>(item));
}

// Brings the item count and geographic extent up to date and marks the cached union stale. With an
// item, its bounds replace the stored extent if it is the sole one, or widen it otherwise; with
// null the extent is recomputed from the whole list. The caller must hold m_mutex.
COV_SelectionInfo* CSelectionLayer::UpdateInfoLocked(CSelectionItem* item)
{
    COV_SelectionInfo* info = Info();
    CGeoInfo* geo = info->GetGeoInfoA();
    if (!geo)
        geo = info->InitGeoInfo();
    info->Init(static_cast<unsigned long>(m_items.size()));
    if (!geo)
        return info;
    // These zeros are what an empty list stores as its extent.
    double left = 0, top = 0, right = 0, bottom = 0;
    if (item) {
        COV_RectD r;
        item->GetBoundRect(&r);
        left = std::min(r.left, r.right);
        right = std::max(r.left, r.right);
        // Geographic y grows upwards, so top is the larger value. Bounds given as top 10 and
        // bottom 40 are stored as upperLeftY 40 and lowerRightY 10.
        top = std::max(r.top, r.bottom);
        bottom = std::min(r.top, r.bottom);
        if (m_items.size() > 1) {
            left = std::min(left, geo->upperLeftX);
            top = std::max(top, geo->upperLeftY);
            right = std::max(right, geo->lowerRightX);
            bottom = std::min(bottom, geo->lowerRightY);
        }
    } else {
        // The first item seeds the extent. Starting the min and max from the zeros above would
        // wrongly pull the origin into it.
        bool any = false;
        for (auto& each : m_items) {
            COV_RectD r;
            each->GetBoundRect(&r);
            const double l = std::min(r.left, r.right), rr = std::max(r.left, r.right);
            const double t = std::max(r.top, r.bottom), b = std::min(r.top, r.bottom);
            if (!any) {
                left = l, right = rr, top = t, bottom = b;
                any = true;
            } else {
                left = std::min(left, l), right = std::max(right, rr);
                top = std::max(top, t), bottom = std::min(bottom, b);
            }
        }
    }
    geo->upperLeftX = left;
    geo->upperLeftY = top;
    geo->lowerRightX = right;
    geo->lowerRightY = bottom;
    m_surfaceModified = 1;
    return info;
}

int CSelectionLayer::PointInSelFirst(CPare point)
{
    return PointInSelNext(-1, point);
}

// Searches from the index following the given one, so passing each result back in walks through
// overlapping items: after 2 the search resumes at 3. Returns -1 when no further item contains the
// point.
int CSelectionLayer::PointInSelNext(int after, CPare point)
{
    std::lock_guard lock(m_mutex);
    for (int i = std::max(after + 1, 0); i < static_cast<int>(m_items.size()); ++i)
        if (m_items[static_cast<size_t>(i)]->PointInSel(point.x, point.y))
            return i;
    return -1;
}

// Fills the caller's region with the active item or with the union of the items, depending on the
// setting. The first case replaces the old contents; the second adds to them, so a caller wanting
// just the selection must pass a cleared region. Returns 0 for a null region or when the active
// item is needed and there is none.
int CSelectionLayer::BuildSurfaceRegion(COV_RegionCmx* region)
{
    if (!region)
        return 0;
    std::lock_guard lock(m_mutex);
    if (GetImlementation(m_app) == 1) {
        const int active = GetActiveItem();
        if (active < 0)
            return 0;
        region->Add(m_items[static_cast<size_t>(active)]->GetRegionCmx(), COV_RegionCmx::kReplace);
    } else {
        for (auto& item : m_items)
            region->Add(item->GetRegionCmx(), COV_RegionCmx::kUnion);
        // Only filling the layer's own cache makes it current; building into a caller's region
        // says nothing about m_surface.
        if (region == m_surface.get())
            m_surfaceModified = 0;
    }
    region->CreateRegion();
    return 1;
}

// Returns a region that the layer keeps owning. Under setting 1 it is the active item's own
// region, not a copy, and force has no effect; null means no item is active. Otherwise it is the
// cached union, rebuilt when stale, forced or not yet made.
COV_RegionCmx* CSelectionLayer::GetSurfaceRegion(int force)
{
    std::lock_guard lock(m_mutex);
    if (GetImlementation(m_app) == 1) {
        const int active = GetActiveItem();
        if (active < 0)
            return nullptr;
        COV_RegionCmx* region = m_items[static_cast<size_t>(active)]->GetRegionCmx();
        if (!region->GetRgn())
            region->CreateRegion();
        return region;
    }
    if (m_surfaceModified || force || !m_surface) {
        if (!m_surface)
            m_surface = std::make_unique<COV_RegionCmx>();
        // BuildSurfaceRegion unions into what is already there, so shapes of removed items would
        // survive without this.
        m_surface->Clear();
        BuildSurfaceRegion(m_surface.get());
    }
    m_surfaceModified = 0;
    return m_surface.get();
}

void CSelectionLayer::SetModifySurfaceRegion(int modified)
{
    std::lock_guard lock(m_mutex);
    m_surfaceModified = modified;
}

// The caller owns the new item, which is not in the list and has no owner set here. Null means the
// allocation failed.
Ckor_SelectionItem* CSelectionLayer::CreateObject()
{
    return new (std::nothrow) CSelectionItem();
}

// ---------------------------------------------------------------- layer object

int CSelectionLayer::Init(CKOR* kor, COV_ObjectInfo* info, void* extra)
{
    // Init can run again on a used layer: the description is replaced, the items are dropped and
    // the surface starts afresh. A null kor leaves the earlier m_kor and m_app as they were.
    std::lock_guard lock(m_mutex);
    if (kor)
        m_kor = kor;
    if (!m_app && kor)
        m_app = kor->GetApp();
    if (m_info)
        m_info->DeleteObject();
    auto* own = new COV_SelectionInfo(m_app);
    m_info = own;
    if (info)
        *own = *info;
    if (Ckor_Attributes* attributes = own->GetAttributes()) {
        Ckor_AttributeValue* name = attributes->Item("Название");
        // Only an empty name is filled in, so one copied from the given description survives. The
        // resource text wins over the built-in word when the module has it.
        if (name && name->GetString().empty()) {
            std::string text = "Отметка";
            Ckor_MainFrame* frame = kor ? kor->GetMainFrame() : nullptr;
            if (const ov::ResourceModule* module = frame ? frame->GetInstance() : nullptr)
                if (const char* found = module->Find(kSelectionNameId))
                    text = found;
            name->SetString(text.c_str(), 0);
        }
    }
    m_items.clear();
    // The extra pointer is read as an int item count. Null or a negative number gives an empty
    // list; otherwise that many blank items are made.
    const int count = extra ? std::max(*static_cast<int*>(extra), 0) : 0;
    for (int i = 0; i < count; ++i) {
        m_items.push_back(std::make_unique<CSelectionItem>());
        m_items.back()->SetOwner(this);
    }
    m_surface = std::make_unique<COV_RegionCmx>();
    m_surfaceModified = 1;
    return 1;
}

int CSelectionLayer::ReadFile(void* module, COV_FileInfo* file, int index)
{
    if (!module)
        return 0;
    Ckor_Document* document = GetDocument();
    // OV_Prepare is optional in a plugin and, when present, runs before the read. OV_Read is
    // required: without it the call returns 0 and just marks the surface stale.
    if (auto prepare = reinterpret_cast<OV_PREPARE_PROC>(dlsym(module, "OV_Prepare")))
        ov::CallPluginPrepare(prepare, file, index, document, this);
    auto read = reinterpret_cast<OV_READ_PROC>(dlsym(module, "OV_Read"));
    if (!read) {
        SetModifySurfaceRegion(1);
        return 0;
    }
    return ov::CallPluginRead(read, file, index, document, this, nullptr);
}

int CSelectionLayer::GetClientExtent(Ckor_View* view, ov::RECT* rect)
{
    ov::SelectionView* mapping = ov::SelectionViewFor(view);
    CGeoInfo* geo = GetGeoInfoA();
    if (!geo || !mapping || !rect)
        return 0;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    mapping->GeoToClient(geo->upperLeftX, geo->upperLeftY, &x0, &y0);
    mapping->GeoToClient(geo->lowerRightX, geo->lowerRightY, &x1, &y1);
    // The limit of 1e9 keeps the conversion to int32 and the 10-pixel margin added afterwards
    // within range, even at extreme zoom.
    auto clamp = [](double v) { return static_cast<int32_t>(std::clamp(std::floor(v), -1.0e9, 1.0e9)); };
    // Rounds outwards and adds the margin, so x from 12.4 to 80.2 gives left 12 - 10 = 2 and right
    // 81 + 10 = 91. Min and max are needed because the mapping may swap the corners.
    rect->left = clamp(std::min(x0, x1)) - 10;
    rect->top = clamp(std::min(y0, y1)) - 10;
    rect->right = clamp(std::ceil(std::max(x0, x1))) + 10;
    rect->bottom = clamp(std::ceil(std::max(y0, y1))) + 10;
    return 1;
}

void CSelectionLayer::Draw(Ckor_View* view, Ckor_MemoryDC* dc, void*)
{
    ov::SelectionView* mapping = ov::SelectionViewFor(view);
    ov::SelectionSurface surface;
    if (!mapping || !ov::SelectionSurfaceFor(dc, &surface))
        return;
    DrawInto(mapping, surface);
}

// Draws the items that touch the update rectangle straight into the surface and returns the sum of
// what their Draw calls report. Unusable surfaces, including depths other than 24 and 32 bits,
// give 0.
int64_t CSelectionLayer::DrawInto(ov::SelectionView* view, const ov::SelectionSurface& surface)
{
    if (!view || !surface.bits || surface.width < 1 || surface.height < 1 ||
        (surface.bitCount != 32 && surface.bitCount != 24))
        return 0;
    // Rows are padded to 4 bytes. A 24-bit row 5 pixels wide has 120 bits: (120 + 31) / 32 = 4
    // words, so 16 bytes instead of 15.
    const qsizetype stride = ((static_cast<qsizetype>(surface.width) * surface.bitCount + 31) / 32) * 4;
    // QImage wraps these bits without copying them, so painting changes the surface itself, and
    // the memory must outlive the image.
    QImage image(surface.bits, surface.width, surface.height, stride,
                 surface.bitCount == 32 ? QImage::Format_RGB32 : QImage::Format_BGR888);
    const ov::RECT update = view->GetUpdateRect();
    std::lock_guard lock(m_mutex);
    int64_t converted = 0;
    for (auto& item : m_items) {
        const COV_Rect3DD b = item->GetRegionCmx()->GetGeoBoundRect();
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        view->GeoToClient(b.left, b.top, &x0, &y0);
        view->GeoToClient(b.right, b.bottom, &x1, &y1);
        const ClientBox box{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
        // The box is widened by 10 pixels, the same margin as in GetClientExtent, so an item just
        // outside the update rectangle is still drawn.
        if (box.left - 10 > update.right || box.right + 10 < update.left || box.top - 10 > update.bottom ||
            box.bottom + 10 < update.top)
            continue;
        // One painter per item: the transform frame ends it to XOR the surface's bytes.
        QPainter painter(&image);
        painter.setBrush(Qt::NoBrush);
        converted += item->Draw(view, &painter, update, surface);
    }
    return converted;
}

int CSelectionLayer::PutToLayer(Ckor_Layer* target, int)
{
    auto* selection = dynamic_cast<CSelectionLayer*>(Ckor_Layer::GetSelection(target));
    // Copying into itself would grow m_items while the loop below walks it and invalidate its
    // iterators.
    if (!selection || selection == this)
        return 0;
    std::lock_guard lock(m_mutex);
    for (auto& item : m_items)
        selection->Add(item.get());
    return 1;
}

// ---------------------------------------------------------------- paged record

std::vector<uint8_t> CSelectionLayer::WriteRecordBytes()
{
    // Lays out the description, a 32-bit item count and then the item blocks, the order in which
    // ReadRecordBytes and RecordLengthAt expect them. An empty vector means that a part could not
    // be written.
    std::lock_guard lock(m_mutex);
    std::vector<uint8_t> bytes;
    ov::ByteWriter writer(bytes);
    COV_SelectionInfo* info = Info();
    info->Init(static_cast<unsigned long>(m_items.size()));
    if (!info->WriteRecord(writer))
        return {};
    writer.I32(static_cast<int32_t>(m_items.size()));
    for (auto& item : m_items)
        if (!item->WriteRecord(writer))
            return {};
    return writer.Ok() ? bytes : std::vector<uint8_t>();
}

// Parses the whole record into locals before taking the lock, so a broken record returns false and
// leaves the layer as it was.
bool CSelectionLayer::ReadRecordBytes(const uint8_t* data, size_t size)
{
    ov::ByteReader reader(data, size);
    COV_SelectionInfo info(m_app);
    if (!info.ReadRecord(reader))
        return false;
    const int32_t count = reader.I32();
    // Each item block is at least 16 bytes: a count the rest cannot hold is refused at once.
    if (!reader.Ok() || count < 0 || static_cast<uint64_t>(count) > reader.Remaining() / 16)
        return false;
    std::vector<std::unique_ptr<CSelectionItem>> read;
    read.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        auto item = std::make_unique<CSelectionItem>();
        if (!item->ReadRecord(reader))
            return false;
        read.push_back(std::move(item));
    }
    std::lock_guard lock(m_mutex);
    m_items.clear();
    *Info() = info;
    if (!info.GetGeoInfoA())
        Info()->InitGeoInfo();
    for (auto& item : read) {
        // Add rebuilds the item from its region, and the first one replaces the extent read from
        // the record while later ones widen it. The last item added is left active.
        const int index = Add(static_cast<Ckor_SelectionItem*>(item.get()));
        if (index >= 0) {
            m_items[static_cast<size_t>(index)]->SetHandleSize(item->GetHandleSize());
            m_items[static_cast<size_t>(index)]->SetPointCount(item->GetPointCount());
        }
    }
    m_surfaceModified = 1;
    return true;
}

namespace {

// The length of the layer record at the offset, walked through its sizes without trusting
// them beyond the memory's used bytes; 0 when it does not hold together.
int64_t RecordLengthAt(Ckor_VirtualMem* memory, int64_t offset)
{
    const ov::PagedRecordView view(memory, offset);
    const int64_t room = view.Room();
    int32_t infoSize = 0;
    int32_t count = 0;
    if (!ov::ReadLayerRecordHead(view, infoSize, count))
        return 0;
    // Items start after the description and the 4-byte count. With a 100-byte description and two
    // blocks of 48 and 64 bytes, the position goes 104, 152, 216, and 216 is the length.
    int64_t position = static_cast<int64_t>(infoSize) + 4;
    if (static_cast<uint64_t>(count) > static_cast<uint64_t>(room - position) / 16)
        return 0;
    for (int32_t i = 0; i < count; ++i) {
        int64_t size = 0;
        // Each block begins with its own 8-byte size, which counts the whole block. The lower
        // bound makes the walk advance, and comparing with room - position avoids the overflow
        // that position + size could cause.
        if (!view.Read(position, &size, 8) || size < 16 || size > room - position)
            return 0;
        position += size;
    }
    return position;
}

}  // namespace

// When reading, the length is measured from the stored record. Otherwise the record is built in
// full just to count its bytes, so this costs as much as a write.
int64_t CSelectionLayer::GetSerializeSize(Ckor_VirtualMem* memory, int64_t offset, int read, void*)
{
    if (memory && read)
        return RecordLengthAt(memory, offset);
    return static_cast<int64_t>(WriteRecordBytes().size());
}

// Hands the shared paging routine three callbacks: measure the stored record, load bytes into this
// layer, and produce its bytes. They capture locals by reference, so they are valid only during
// this call.
int64_t CSelectionLayer::Serialize(Ckor_VirtualMem* memory, int64_t offset, int read, void*, int)
{
    return ov::SerializePagedRecord(
        memory, offset, read, [&] { return RecordLengthAt(memory, offset); },
        [this](const uint8_t* bytes, size_t size) { return ReadRecordBytes(bytes, size); },
        [this] { return WriteRecordBytes(); });
}

// ---------------------------------------------------------------- reprojection

bool CSelectionLayer::MovePoints(std::vector<std::unique_ptr<CSelectionItem>>& items,
                                 const std::function<int(int, double*, double*)>& move)
{
    // Gathers the points of all items into two flat arrays so that move is called once. Nothing is
    // written back until the move has succeeded and each result is finite, so a failure leaves the
    // items unchanged.
    std::vector<double> x, y;
    for (auto& item : items)
        for (int p = 0; p < item->GetPolygonsSize(); ++p)
            if (const COV_PolygonD* polygon = item->GetPolygon(p))
                for (uint32_t i = 0; i < polygon->GetSize(); ++i) {
                    x.push_back(polygon->GetData()[i].x);
                    y.push_back(polygon->GetData()[i].y);
                }
    if (x.size() > static_cast<size_t>(std::numeric_limits<int>::max()))
        return false;
    // With no points the move is skipped and the call still succeeds, so an empty selection can be
    // reprojected.
    if (!x.empty() && !move(static_cast<int>(x.size()), x.data(), y.data()))
        return false;
    for (size_t i = 0; i < x.size(); ++i)
        if (!std::isfinite(x[i]) || !std::isfinite(y[i]))
            return false;
    // Runs through the arrays in the same order as the gathering loops, skipping null polygons
    // alike. If the first polygon has 3 points, the second starts at index 3.
    size_t at = 0;
    for (auto& item : items) {
        for (int p = 0; p < item->GetPolygonsSize(); ++p)
            if (COV_PolygonD* polygon = item->GetPolygon(p)) {
                for (uint32_t i = 0; i < polygon->GetSize(); ++i, ++at) {
                    polygon->GetData()[i].x = x[at];
                    polygon->GetData()[i].y = y[at];
                }
                polygon->UpdateBoundRect();
            }
        item->Update();
    }
    return true;
}

// Reprojects this layer in place. The result is null on success as well as on failure, so it tells
// the caller nothing about the outcome.
Ckor_LayerObject* CSelectionLayer::TransformProjection(CGeoInfo* target, int)
{
    CGeoInfo* own = GetGeoInfoA();
    if (!own || !target || !own->GetGeoProjection() || !target->GetGeoProjection())
        return nullptr;
    std::lock_guard lock(m_mutex);
    // Copies of the items take the new points; the layer changes only when all of them moved.
    std::vector<std::unique_ptr<CSelectionItem>> copies;
    for (auto& item : m_items) {
        auto copy = std::make_unique<CSelectionItem>(*item->GetRegionCmx());
        copies.push_back(std::move(copy));
    }
    // The key by its own name, whatever the program's texts call it.
    const int engine = ov::ProjectionEngineSetting(m_app, nullptr);
    bool moved = false;
    if (engine != 0) {
        ITransformerManager* manager = m_app->CreateTransformManager(own, target);
        if (manager) {
            moved = MovePoints(copies, [manager](int n, double* x, double* y) {
                // The manager's interface takes heights too; the selection's points are flat, so
                // zeros are passed and the results dropped.
                std::vector<double> z(static_cast<size_t>(n), 0.0);
                return manager->Transform(x, y, z.data(), n);
            });
            manager->Release();
        }
    } else {
        OGRSpatialReference from, to;
        ConvertGeoProjectionToOGR(own->GetGeoProjection(), &from);
        ConvertGeoProjectionToOGR(target->GetGeoProjection(), &to);
        std::unique_ptr<OGRCoordinateTransformation> transformation;
        if (!from.IsEmpty() && !to.IsEmpty()) {
            // Silences GDAL's messages while the transformation is created; a failure shows as a
            // null pointer. The pop must pair with the push to restore the previous handler.
            CPLPushErrorHandler(CPLQuietErrorHandler);
            transformation.reset(OGRCreateCoordinateTransformation(&from, &to));
            CPLPopErrorHandler();
        }
        if (transformation)
            moved = MovePoints(copies, [&transformation](int n, double* x, double* y) {
                return transformation->Transform(n, x, y) ? 1 : 0;
            });
    }
    if (!moved)
        return nullptr;
    // Assigning regions into the existing items keeps their addresses, active modes and handle
    // sizes, so pointers handed out by GetItem stay valid.
    for (size_t i = 0; i < m_items.size(); ++i)
        *m_items[i]->GetRegionCmx() = *copies[i]->GetRegionCmx();
    for (auto& item : m_items)
        item->Update();
    // A full recount is needed, since merging with the stored extent would mix coordinates of the
    // old and new projections.
    UpdateInfoLocked(nullptr);
    if (CGeoInfo* geo = GetGeoInfoA())
        geo->GetGeoProjection()->CopyFrom(target->GetGeoProjection());
    return nullptr;
}

// Builds a separate layer with moved copies and leaves this one's items alone. The caller owns the
// result; null means there was no function or the points could not be moved.
Ckor_LayerObject* CSelectionLayer::Transform(OV_CoordinateFunction forward, OV_CoordinateFunction)
{
    if (!forward)
        return nullptr;
    auto made = std::make_unique<CSelectionLayer>(m_app);
    made->Init(m_kor, Info(), nullptr);
    std::lock_guard lock(m_mutex);
    for (auto& item : m_items) {
        // Copies go straight into the list instead of through Add, which would activate each in
        // turn and lose the original active mode.
        auto copy = std::make_unique<CSelectionItem>(*item->GetRegionCmx());
        copy->SetActiveMode(item->GetActiveMode());
        copy->SetHandleSize(item->GetHandleSize());
        copy->SetOwner(made.get());
        made->m_items.push_back(std::move(copy));
    }
    if (!MovePoints(made->m_items, forward))
        return nullptr;
    made->UpdateInfoLocked(nullptr);
    return made.release();
}
