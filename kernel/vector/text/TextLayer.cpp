/*
 * Holds a list of owned text items as one map layer and gives them selection, hit testing, editing
 * in a view, storage, copying into other layers and reprojection. A description object carries the
 * attributes and the georeference; Update recomputes the georeference corners from the items, and
 * methods with an update argument let a batch put that off until its end. Editing state (mode
 * bits, view, caret item, timer, callback) is shared and goes through SetEditingMode, so removing
 * an item that is being edited first leaves that mode. Reading a stored layer parses everything
 * into new objects and swaps them in at the end.
 */
#include "vector/text/TextLayer.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <ogr_spatialref.h>
#include <cpl_conv.h>
#include <cpl_multiproc.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "context/Document.h"
#include "document/LayerMerge.h"
#include "document/LayerRecord.h"
#include "context/Kor.h"
#include "context/Layer.h"
#include "context/Layers.h"
#include "context/MainApp.h"
#include "context/MainFrame.h"
#include "context/View.h"
#include "core/Attributes.h"
#include "core/VirtualMem.h"
#include "display/OverDraw.h"
#include "geo/GeoInfo.h"
#include "geo/OgrConversion.h"
#include "geo/ProjectionEngine.h"
#include "geo/TransformerManager.h"
#include "geo/XMLGeoProjection.h"
#include "platform/StringTable.h"
#include "raster/RasterChif.h"
#include "vector/text/TextView.h"

namespace {

// Replaces the built-in raster merge in PutToLayer while it is set; null means MergeTextOntoRaster
// is used. It is atomic because the setter and a running merge may be on different threads.
std::atomic<ov::text::TextRasterizer> g_rasterizer{nullptr};

COV_ObjectInfo* MakeTextInfo(Ckor_MainApp* app)
{
    return new (std::nothrow) COV_TextInfo(app);
}

Ckor_LayerObject* MakeTextLayer(Ckor_MainApp* app)
{
    return new (std::nothrow) CTextLayer(app);
}

// The description factory and the layer list make the "TEXT" kinds through these seams.
const bool g_registered = (ov::SetBuiltinObjectInfoMaker("TEXT", &MakeTextInfo),
                           ov::SetBuiltinLayerObjectMaker("TEXT", &MakeTextLayer), true);

constexpr int kTextNameId = 160;   // "Текст"

// Falls back to the known text when there is no application, no resource module or no string under
// the id, so the string is never built from a null pointer.
std::string ProgramText(Ckor_MainApp* app, int id, const char* known)
{
    const ov::ResourceModule* module = app ? app->GetModuleState() : nullptr;
    const char* text = module ? module->Find(id) : nullptr;
    return text ? text : known;
}

// OGR marks a point it could not transform with HUGE_VAL. On IEEE platforms that is infinity and
// isfinite already catches it; the comparison covers a platform where HUGE_VAL is a large finite
// number.
bool FiniteTriple(const double* x, const double* y)
{
    for (int i = 0; i < 3; ++i)
        if (!std::isfinite(x[i]) || !std::isfinite(y[i]) || std::fabs(x[i]) >= HUGE_VAL || std::fabs(y[i]) >= HUGE_VAL)
            return false;
    return true;
}

// What the layer merge's text worker reads of a text layer: each item's map rectangle, its
// rendered picture and the map size of one picture pixel.
class TextMergeAdapter final : public ov::TextMergeSource {
public:
    explicit TextMergeAdapter(CTextLayer* text) : m_text(text) {}
    int GetItemCount() override { return m_text->GetCount(); }
    // Returns false for an item that cannot be merged: a bad index, no picture, no pixel size or a
    // picture that is not 32 bits per pixel. The caller must look at the result before it reads
    // the output, because the last check comes after the fields are filled.
    bool GetItem(int index, ov::TextMergeItem* out) override
    {
        Ckor_TextItem* item = m_text->GetAt(index);
        if (!item || !out)
            return false;
        const COV_Rect3DD bound = item->GeoBoundItem();
        ov::BITMAPINFO* header = nullptr;
        uint8_t* bits = nullptr;
        item->GetRepresent(header, bits);
        const tagOV_PIXELSIZE* pixel = item->GetPixelSize();
        if (!header || !bits || !pixel || header->bmiHeader.biBitCount != 32)
            return false;
        out->left = bound.left;
        out->top = bound.top;
        out->right = bound.right;
        out->bottom = bound.bottom;
        // The picture is lent, not copied, so the item has to stay unchanged while the merge reads
        // these bits.
        out->bits = bits;
        out->width = header->bmiHeader.biWidth;
        out->height = header->bmiHeader.biHeight;
        out->pixelWidth = pixel->width;
        out->pixelHeight = pixel->height;
        // A negative height, which a BITMAPINFO header uses for top-down rows, is refused along
        // with empty pictures.
        return out->width > 0 && out->height > 0;
    }
    Ckor_Document* GetDocument() override { return m_text->GetDocument(); }

private:
    CTextLayer* m_text;
};

}  // namespace

namespace ov::text {
void SetTextRasterizer(TextRasterizer rasterizer)
{
    g_rasterizer.store(rasterizer);
}
}  // namespace ov::text

// --- COV_TextInfo --------------------------------------------------------------------------

COV_TextInfo::COV_TextInfo(Ckor_MainApp* app)
    : COV_ObjectInfo(app, "TEXT", -1)
{
    (void)g_registered;
}

COV_TextInfo::~COV_TextInfo()
{
    delete m_geoInfo;
}

// Gives the description a unit square whose upper Y (1) is greater than its lower Y (0), matching
// the Y-up order that the layer's corner methods use.
CGeoInfo* COV_TextInfo::InitGeoInfo()
{
    if (!ov::ResetGeoInfo(m_geoInfo, m_app))
        return nullptr;
    m_geoInfo->pixelKind = 1;
    // Zero means that no pixel size is known yet; SetAttributes then takes the first size it meets
    // instead of comparing with it.
    m_geoInfo->pixelWidth = m_geoInfo->pixelHeight = 0.0;
    m_geoInfo->upperLeftX = 0.0;
    m_geoInfo->upperLeftY = 1.0;
    m_geoInfo->lowerRightX = 1.0;
    m_geoInfo->lowerRightY = 0.0;
    return m_geoInfo;
}

// A source without a georeference leaves the present one in place. Otherwise the contents are
// copied into an object owned here, so two descriptions do not share one pointer that both would
// delete.
void COV_TextInfo::CopyGeo(const COV_TextInfo& source)
{
    if (!source.m_geoInfo)
        return;
    if (!m_geoInfo)
        m_geoInfo = new CGeoInfo(m_app);
    *m_geoInfo = *source.m_geoInfo;
}

// This overload copies the georeference alone. Code that wants the attributes too has to reach the
// COV_ObjectInfo overload, which is why Dublicate and the layer's reader cast their source to the
// base type.
COV_TextInfo& COV_TextInfo::operator=(const COV_TextInfo& source)
{
    if (this != &source)
        CopyGeo(source);
    return *this;
}

// Copies the base part and then the georeference. A source of another kind has its georeference
// taken through GetGeoInfoA, and a source with none leaves the present one.
COV_ObjectInfo& COV_TextInfo::operator=(const COV_ObjectInfo& source)
{
    if (this == &source)
        return *this;
    AssignBase(source);
    if (const auto* text = dynamic_cast<const COV_TextInfo*>(&source))
        CopyGeo(*text);
    else if (CGeoInfo* geo = const_cast<COV_ObjectInfo&>(source).GetGeoInfoA()) {
        if (!m_geoInfo)
            m_geoInfo = new CGeoInfo(m_app);
        *m_geoInfo = *geo;
    }
    return *this;
}

// Compares georeferences only, not attributes. A missing georeference on either side counts as
// unequal, even when a description is compared with itself.
int COV_TextInfo::operator==(const COV_ObjectInfo& other)
{
    CGeoInfo* theirs = const_cast<COV_ObjectInfo&>(other).GetGeoInfoA();
    if (!m_geoInfo || !theirs)
        return 0;
    return *m_geoInfo == *theirs ? 1 : 0;
}

COV_ObjectInfo* COV_TextInfo::Dublicate()
{
    auto* copy = new (std::nothrow) COV_TextInfo(m_app);
    // The layer's properties (name, visibility, opacity, blend mode and the other attributes)
    // travel with the copy, as the georeference does.
    if (copy)
        *copy = static_cast<const COV_ObjectInfo&>(*this);
    return copy;
}

// When reading, returns the total stored at the start of the record as it stands. Otherwise it
// adds up the parts: 4 bytes of total, the attributes, a 4-byte georeference flag and the
// georeference. With 100 bytes of attributes and 60 of georeference the record takes 168.
int64_t COV_TextInfo::GetSerializeSize(Ckor_VirtualMem* memory, int64_t offset, int read, void* context)
{
    if (memory && read) {
        const char* p = memory->Get_Ptr(offset, 4);
        if (!p)
            return 0;
        int32_t total;
        std::memcpy(&total, p, 4);
        return total;
    }
    const int64_t n = COV_ObjectInfo::GetSerializeSize(nullptr, 0, 0, context);
    const int64_t g = m_geoInfo ? m_geoInfo->GetSerializeSize(nullptr, 0) : 0;
    return 8 + n + g;
}

// Returns the record length in bytes, or 0 on failure; with no memory object it returns the length
// that a write would need. The order in the record is total, attributes, flag, georeference.
int64_t COV_TextInfo::Serialize(Ckor_VirtualMem* memory, int64_t offset, int read, void* context, int flag)
{
    if (!memory)
        return GetSerializeSize(nullptr, 0, 0, context);
    if (!read) {
        const int64_t total = GetSerializeSize(nullptr, 0, 0, context);
        // The total is stored as a signed 32-bit number, so a longer record is refused before
        // anything is written.
        if (total > std::numeric_limits<int32_t>::max())
            return 0;
        char* p = memory->Get_Ptr(offset, 4);
        if (!p)
            return 0;
        const int32_t t = static_cast<int32_t>(total);
        std::memcpy(p, &t, 4);
        const int64_t n = COV_ObjectInfo::Serialize(memory, offset + 4, 0, context, flag);
        if (n <= 0)
            return 0;
        const long g = m_geoInfo ? m_geoInfo->GetSerializeSize(nullptr, 0) : 0;
        // One window covers the flag and the georeference, starting after the 4-byte total and the
        // n bytes that the base class has just written.
        p = memory->Get_Ptr(offset + 4 + n, static_cast<uint32_t>(4 + g));
        if (!p)
            return 0;
        const int32_t has = m_geoInfo ? 1 : 0;
        std::memcpy(p, &has, 4);
        if (m_geoInfo && m_geoInfo->Serialize(p + 4, 0) <= 0)
            return 0;
        return total;
    }
    const int64_t used = memory->GetMemSize(1);
    const char* p = memory->Get_Ptr(offset, 4);
    // Eight bytes are the least a record can have: the total and the georeference flag.
    if (!p || offset < 0 || used - offset < 8)
        return 0;
    int32_t total;
    std::memcpy(&total, p, 4);
    // The stored total is untrusted input: it must cover the two fixed fields and must not run
    // past the used part of the memory.
    if (total < 8 || total > used - offset)
        return 0;
    // The attribute part's declared length is checked against the record before it is read.
    const int64_t declared = COV_ObjectInfo::GetSerializeSize(memory, offset + 4, 1, context);
    if (declared <= 0 || declared > int64_t(total) - 8)
        return 0;
    const int64_t n = COV_ObjectInfo::Serialize(memory, offset + 4, 1, context, flag);
    if (n <= 0 || 8 + n > total)
        return 0;
    // At least 4, because 8 + n was checked against the total. For a total of 168 and n of 100
    // this gives 64: the flag and 60 bytes of georeference.
    const uint32_t rest = static_cast<uint32_t>(total - 4 - n);
    p = memory->Get_Ptr(offset + 4 + n, rest);
    if (!p)
        return 0;
    int32_t has;
    std::memcpy(&has, p, 4);
    // Any other flag value leaves the present georeference alone, which the layer's reader relies
    // on when it fills one in beforehand.
    if (has == 1) {
        if (!m_geoInfo && !InitGeoInfo())
            return 0;
        // The remaining length is passed as a limit so that the georeference is parsed within this
        // record.
        if (m_geoInfo->Serialize(const_cast<char*>(p) + 4, 1, rest - 4) <= 0)
            return 0;
    }
    // Returning the stored total, not the bytes consumed, lets the caller step to the next record
    // even if the parts used less than was declared.
    return total;
}

// --- CTextLayer: items ---------------------------------------------------------------------

CTextLayer::CTextLayer(Ckor_MainApp* app)
    : Ckor_LayerObject(app ? app->GetKor() : nullptr, OV_CLASS_TEXT)
    , m_app(app)
{
    m_info = new COV_TextInfo(app);
}

// Editing is left first, while the items still exist, because that step clears flags on them and
// may call the owner's callback.
CTextLayer::~CTextLayer()
{
    if (m_modes)
        LeaveAll(1);
    // The overlay callback never outlives its layer in a view that still lives.
    if (m_editView && EditingWindowAlive())
        SetOverlay(m_editView, false);
    StopTimer();
    // The list is emptied before the items go, and each one is detached before deletion, so an
    // item being destroyed has neither a layer to call nor a place in its list.
    std::vector<CTextItem*> items;
    items.swap(m_items);
    for (CTextItem* item : items) {
        item->SetTextLayer(nullptr);
        delete item;
    }
    delete m_info;
    m_info = nullptr;
}

COV_TextInfo* CTextLayer::GetTextInfo()
{
    return static_cast<COV_TextInfo*>(m_info);
}

void CTextLayer::Bind(CTextItem* item)
{
    item->SetLayer(this);
}

int CTextLayer::Add(int update)
{
    return AddItem(new CTextItem, update);
}

// Takes ownership of the item, which must not be null, and returns its index. With update at 0 the
// corners stay stale until someone calls Update.
int CTextLayer::AddItem(CTextItem* item, int update)
{
    Bind(item);
    m_items.push_back(item);
    if (update)
        Update();
    return static_cast<int>(m_items.size()) - 1;
}

// A negative index throws, while an index past the end appends: with 3 items, index 7 puts the new
// one at 3.
void CTextLayer::InsertItem(int index, CTextItem* item, int update)
{
    if (index < 0)
        throw std::out_of_range("item index");
    Bind(item);
    if (index >= GetCount())
        m_items.push_back(item);
    else
        m_items.insert(m_items.begin() + index, item);
    if (update)
        Update();
}

int CTextLayer::SetItemAt(int index, CTextItem* item)
{
    if (index >= 0 && index < GetCount()) {
        Bind(item);
        m_items[static_cast<size_t>(index)] = item;
        return index;
    }
    InsertItem(std::max(index, 0), item, 0);
    // Repeats the clamping that the insertion did, to report where the item really went. With 3
    // items, index 9 appends at 3 and min(9, 3) returns 3; index -2 inserts at 0 and returns 0.
    return std::min(std::max(index, 0), GetCount() - 1);
}

void CTextLayer::RemoveAt(int index, int update)
{
    if (index < 0 || index >= GetCount())
        return;
    CTextItem* item = m_items[static_cast<size_t>(index)];
    // The item leaves the list before its editing is ended. SetEditingMode then no longer walks
    // over it, and if it was the last one the empty list makes that call shut down editing
    // altogether.
    m_items.erase(m_items.begin() + index);
    if (item == m_editItem) {
        LeaveTextEditingOf(item);
        m_editItem = nullptr;
    }
    // The timer's owner toggles the caret of m_timerItem, so that pointer must not outlive the
    // item.
    if (item == m_timerItem)
        StopTimer();
    item->SetTextLayer(nullptr);
    delete item;
    if (update)
        Update();
}

void CTextLayer::RemoveAll()
{
    if (m_modes)
        LeaveAll(0);
    std::vector<CTextItem*> items;
    items.swap(m_items);
    for (CTextItem* item : items) {
        item->SetTextLayer(nullptr);
        delete item;
    }
    Update();
}

// Compares pointers without reading through them, so it also serves as the membership test for an
// item that may belong elsewhere. Returns -1 when the item is not listed.
int CTextLayer::GetNumItem(Ckor_TextItem* item)
{
    for (int i = GetCount() - 1; i >= 0; --i)
        if (m_items[static_cast<size_t>(i)] == item)
            return i;
    return -1;
}

Ckor_TextItem* CTextLayer::GetAt(int index)
{
    return index >= 0 && index < GetCount() ? m_items[static_cast<size_t>(index)] : nullptr;
}

// Index -1 selects all items; any other index outside the list is ignored. When frame mode is on,
// the frame flag goes with the selection so that a newly selected item looks like those selected
// earlier.
void CTextLayer::SelectItem(int index, int update)
{
    const uint32_t bits = OV_TEXT_SELECTED | ((m_modes & OV_TEXT_MODE_FRAME) ? uint32_t{OV_TEXT_FRAME} : 0u);
    if (index == -1) {
        for (CTextItem* item : m_items)
            item->AddStateFlags(bits);
    } else if (index >= 0 && index < GetCount()) {
        m_items[static_cast<size_t>(index)]->AddStateFlags(bits);
    }
    if (update)
        Update();
}

// With deselect at 0 only the editing marks are cleared and the items stay selected. Index -1
// stands for all items.
void CTextLayer::DeselectItem(int index, int deselect, int update)
{
    const uint32_t bits = OV_TEXT_CARET | OV_TEXT_FRAME | OV_TEXT_OVERLAY | (deselect ? uint32_t{OV_TEXT_SELECTED} : 0u);
    if (index == -1) {
        // The modes are left while the items still carry the selected flag, because SetEditingMode
        // and SetOverlay find the items to clean up by that flag.
        SetEditingMode(0, OV_TEXT_MODE_ALL, m_editView, nullptr, m_callback, update);
        for (CTextItem* item : m_items)
            if (item->GetState() & OV_TEXT_SELECTED)
                item->ClearStateFlags(bits);
    } else if (index >= 0 && index < GetCount()) {
        CTextItem* item = m_items[static_cast<size_t>(index)];
        if (item->GetState() & OV_TEXT_CARET)
            SetEditingMode(0, OV_TEXT_MODE_TEXT, m_editView, nullptr, m_callback, update);
        item->ClearStateFlags(bits);
        // Once nothing is selected there is nothing left to edit, so all modes end and the overlay
        // is taken away.
        if (GetCountSelecting() == 0)
            SetEditingMode(0, OV_TEXT_MODE_ALL, m_editView, nullptr, m_callback, update);
    }
    if (update)
        Update();
}

// Priority is the item being edited, then selected items, then the rest; within a pass the lowest
// index wins. If item 0 is unselected, item 2 is selected and both lie under the point, the result
// is 2. Returns -1 when nothing is hit.
int CTextLayer::HitTest(CPare point, Ckor_View* view)
{
    if ((m_modes & OV_TEXT_MODE_TEXT) && m_editItem && m_editItem->HitTest(point, view) >= 0)
        return GetNumItem(m_editItem);
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < GetCount(); ++i) {
            CTextItem* item = m_items[static_cast<size_t>(i)];
            const bool selected = (item->GetState() & OV_TEXT_SELECTED) != 0;
            if (selected == (pass == 0) && item->HitTest(point, view) >= 0)
                return i;
        }
    return -1;
}

// Takes the smallest X and the largest Y over all items. Both edges of a rectangle are compared,
// so one with left 10 and right 4 still contributes 4. An empty layer gives 0, 0 in place of the
// infinities the search starts from.
tagPARE CTextLayer::GetGeoUpperLeft()
{
    if (m_items.empty())
        return tagPARE{0.0, 0.0};
    tagPARE p{std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    for (CTextItem* item : m_items) {
        const COV_Rect3DD r = item->GeoBoundItem();
        p.x = std::min(p.x, std::min(r.left, r.right));
        p.y = std::max(p.y, std::max(r.top, r.bottom));
    }
    return p;
}

tagPARE CTextLayer::GetGeoLowerRight()
{
    if (m_items.empty())
        return tagPARE{0.0, 0.0};
    tagPARE p{-std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
    for (CTextItem* item : m_items) {
        const COV_Rect3DD r = item->GeoBoundItem();
        p.x = std::max(p.x, std::max(r.left, r.right));
        p.y = std::min(p.y, std::min(r.top, r.bottom));
    }
    return p;
}

// Refreshes the corners only; the pixel size is kept by SetAttributes and FollowItemPixelSizes.
// Without a georeference it does nothing.
void CTextLayer::Update()
{
    CGeoInfo* geo = GetTextInfo() ? GetTextInfo()->GetGeoInfoA() : nullptr;
    if (!geo)
        return;
    const tagPARE ul = GetGeoUpperLeft();
    const tagPARE lr = GetGeoLowerRight();
    geo->upperLeftX = ul.x;
    geo->upperLeftY = ul.y;
    geo->lowerRightX = lr.x;
    geo->lowerRightY = lr.y;
}

// Shifts the binding points in map units and re-renders no item.
void CTextLayer::Move(const tagPARE& d)
{
    for (CTextItem* item : m_items) {
        COV_Point3DD* b = item->GetBinding();
        b->x += d.x;
        b->y += d.y;
    }
    Update();
}

int CTextLayer::GetCountSelecting()
{
    int n = 0;
    for (CTextItem* item : m_items)
        if (item->GetState() & OV_TEXT_SELECTED)
            ++n;
    return n;
}

// During text editing only the item with the caret is refreshed, whatever else is selected.
void CTextLayer::UpdateItemsSelecting(void* window)
{
    if ((m_modes & OV_TEXT_MODE_TEXT) && m_editItem) {
        m_editItem->UpdateItem(window);
        return;
    }
    for (int i = GetCount() - 1; i >= 0; --i)
        if (m_items[static_cast<size_t>(i)]->GetState() & OV_TEXT_SELECTED)
            m_items[static_cast<size_t>(i)]->UpdateItem(window);
}

// --- attributes ----------------------------------------------------------------------------

int CTextLayer::GetAttributes(OV_TEXT_ATTRIBUTES& attributes, int merge)
{
    if ((m_modes & OV_TEXT_MODE_TEXT) && m_editItem)
        return m_editItem->GetAttributes(attributes, merge);
    bool any = false;
    for (CTextItem* item : m_items) {
        if (!(item->GetState() & OV_TEXT_SELECTED))
            continue;
        // Each item works on a copy, so one that fails leaves the caller's attributes untouched.
        OV_TEXT_ATTRIBUTES copy = attributes;
        if (!item->GetAttributes(copy, merge))
            continue;
        if (!any) {
            attributes = copy;
            any = true;
            if (!merge)
                return 1;
        } else {
            // The first answering item supplies the whole set; later ones only have their font
            // merged into it.
            MergeFontAttributes(attributes.font, copy.font);
        }
    }
    return any ? 1 : 0;
}

int CTextLayer::SetAttributes(OV_TEXT_ATTRIBUTES& attributes, int apply)
{
    CGeoInfo* geo = GetTextInfo()->GetGeoInfoA();
    // Lowers the layer's pixel size to the item's when that is smaller. Zero means unset on both
    // sides: a layer at 0.5 meeting items of 0.2 and 0 ends at 0.2.
    auto reduce = [geo](CTextItem* item) {
        if (!geo)
            return;
        const OV_TEXT_ATTRIBUTES& a = item->Attributes();
        if (geo->pixelHeight == 0 || (a.pixelHeight != 0 && a.pixelHeight < geo->pixelHeight))
            geo->pixelHeight = a.pixelHeight;
        if (geo->pixelWidth == 0 || (a.pixelWidth != 0 && a.pixelWidth < geo->pixelWidth))
            geo->pixelWidth = a.pixelWidth;
    };
    if ((m_modes & OV_TEXT_MODE_TEXT) && m_editItem) {
        reduce(m_editItem);
        return m_editItem->SetAttributes(attributes, apply);
    }
    // Starts from the new size and then lowers it over all items, selected or not. Setting 2.0
    // when the items end up at 1.0 and 3.0 leaves the layer at 1.0.
    if (geo) {
        geo->pixelWidth = attributes.pixelWidth;
        geo->pixelHeight = attributes.pixelHeight;
    }
    int result = 0;
    for (CTextItem* item : m_items) {
        if (item->GetState() & OV_TEXT_SELECTED)
            result |= item->SetAttributes(attributes, apply);
        reduce(item);
    }
    return result;
}

// --- editing modes -------------------------------------------------------------------------

bool CTextLayer::EditingWindowAlive() const
{
    if (!m_editView)
        return false;
    // For a view that is a QObject the guard pointer answers without touching the view. Any other
    // view is asked directly, so it must still exist at this point.
    if (m_editWindowIsObject)
        return !m_editWindow.isNull();
    return ov::text::ViewMap(m_editView).HasWindow() != 0;
}

void CTextLayer::StopTimer()
{
    if (m_timer)
        m_timer->stop();
    m_timer.reset();
    m_timerItem = nullptr;
}

// The item is remembered even when no timer can be made, so m_timerItem has to be cleared through
// StopTimer in either case.
void CTextLayer::StartTimer(CTextItem* item)
{
    StopTimer();
    m_timerItem = item;
    // Only a thread with an event loop can run a timer; the owner of the view connects to it
    // and toggles the caret of the item kept beside it.
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return;
    m_timer = std::make_unique<QTimer>();
    // At 500 ms per tick, a caret toggled on every tick completes one blink each second.
    m_timer->setInterval(500);
    m_timer->start();
}

// Marks the selected items as drawn by the overlay and registers the drawing callback, or undoes
// both. Flags change even if the view has no overlay list.
void CTextLayer::SetOverlay(Ckor_View* view, bool on)
{
    if (!view)
        return;
    for (CTextItem* item : m_items)
        if (item->GetState() & OV_TEXT_SELECTED) {
            if (on)
                item->AddStateFlags(OV_TEXT_OVERLAY);
            else
                item->ClearStateFlags(OV_TEXT_OVERLAY);
        }
    Ckor_OverDraw* overlay = view->GetOverDraw();
    if (!overlay)
        return;
    // The list pauses the view's painting itself while it changes.
    if (on) {
        // The callback is looked up together with this layer, so turning on a second mode does not
        // register it again and draw the items twice.
        if (overlay->Find(&CTextLayer::DrawSelectedTextItems, this) < 0)
            overlay->Register(&CTextLayer::DrawSelectedTextItems, this, -1);
    } else {
        overlay->Remove(&CTextLayer::DrawSelectedTextItems, this);
    }
}

// Returns the editing view if at least one of the given modes is on, otherwise null.
Ckor_View* CTextLayer::IsEditingMode(uint32_t modes)
{
    return (m_modes & modes) ? m_editView : nullptr;
}

void CTextLayer::LeaveAll(int redraw)
{
    SetEditingMode(0, OV_TEXT_MODE_ALL, m_editView, nullptr, m_callback, redraw);
}

void CTextLayer::LeaveTextEditingOf(CTextItem* item)
{
    if (item && item == m_editItem)
        SetEditingMode(0, OV_TEXT_MODE_TEXT, m_editView, nullptr, m_callback, 1);
}

// Turning on returns 1 if a new mode was added, and 0 if it was refused or already on. Turning off
// returns 1 only when editing has ended completely: with text and frame on, leaving text returns 0
// and leaving frame afterwards returns 1. Bits outside OV_TEXT_MODE_ALL are ignored.
int CTextLayer::SetEditingMode(int on, uint32_t modes, Ckor_View* view, Ckor_TextItem* textItem,
                               OV_TEXT_MODE_CALLBACK callback, int redraw)
{
    modes &= OV_TEXT_MODE_ALL;
    if (on) {
        auto* item = static_cast<CTextItem*>(textItem);
        // Text editing needs an item of this layer to hold the caret.
        if ((modes & OV_TEXT_MODE_TEXT) && (!item || GetNumItem(item) < 0))
            return 0;
        // A layer is edited in one view at a time, so all modes are left in the old view before
        // the new one is taken.
        if (m_editView && m_editView != view && m_modes) {
            if (!SetEditingMode(0, OV_TEXT_MODE_ALL, m_editView, nullptr, m_callback, redraw) && m_modes)
                return 0;
        }
        // Nothing new was asked for. This also means that the caret moves to another item only
        // after text mode has been left.
        if ((m_modes | modes) == m_modes)
            return 0;
        const bool wasOff = m_modes == 0;
        m_modes |= modes;
        // An empty layer cannot be edited; the bits added just above are taken back through
        // LeaveAll.
        if (m_items.empty() || !m_modes) {
            LeaveAll(redraw);
            return 0;
        }
        m_editView = view;
        if (auto* object = dynamic_cast<QObject*>(view)) {
            m_editWindow = object;
            m_editWindowIsObject = true;
        } else {
            m_editWindow = nullptr;
            m_editWindowIsObject = false;
        }
        m_callback = callback;
        // Marks from an earlier state are cleared and set again from the current modes, so adding
        // a mode cannot leave a stale frame or caret.
        for (CTextItem* i : m_items)
            if (i->GetState() & OV_TEXT_SELECTED) {
                i->ClearStateFlags(OV_TEXT_CARET | OV_TEXT_FRAME);
                if (m_modes & OV_TEXT_MODE_FRAME)
                    i->AddStateFlags(OV_TEXT_FRAME);
            }
        if (m_modes & OV_TEXT_MODE_TEXT) {
            // When another mode is added during text editing, the present caret item is kept and
            // only its timer and caret are renewed.
            if (modes & OV_TEXT_MODE_TEXT)
                m_editItem = item;
            if (m_editItem) {
                StartTimer(m_editItem);
                m_editItem->StatusCaret(1);
                m_editItem->AddStateFlags(OV_TEXT_CARET);
                m_editItem->UpdateItem(nullptr);
            }
        }
        SetOverlay(view, true);
        // Only the step from no mode to the first one asks for a redraw here.
        if (redraw && wasOff)
            ov::text::ViewMap(view).Redraw();
        return 1;
    }

    // Only the modes that were really on count; the callback receives this set, not the requested
    // one.
    const uint32_t left = m_modes & modes;
    if (!left)
        return 0;
    m_modes &= ~modes;
    if (!(m_modes & OV_TEXT_MODE_FRAME))
        for (CTextItem* i : m_items)
            if (i->GetState() & OV_TEXT_SELECTED)
                i->ClearStateFlags(OV_TEXT_FRAME);
    if (!(m_modes & OV_TEXT_MODE_TEXT)) {
        if (EditingWindowAlive() || !m_editView)
            StopTimer();
        if (m_editItem) {
            m_editItem->StatusCaret(0);
            m_editItem->ClearStateFlags(OV_TEXT_CARET);
            m_editItem->UpdateItem(nullptr);
        }
        m_editItem = nullptr;
    }
    // Taken now because the teardown below clears m_callback. The callback runs last, when the
    // state is already consistent, so it may query the layer.
    const OV_TEXT_MODE_CALLBACK notify = m_callback;
    Ckor_Document* doc = Ckor_LayerObject::GetDocument();
    // The index is -1 when the layer has no document or is not in its list.
    const int index = doc && doc->GetLayers() ? doc->GetLayers()->GetLayerNum(this) : -1;
    if (m_items.empty() || !m_modes) {
        // The view is touched only while its window lives; the fields are reset in either case.
        if (EditingWindowAlive()) {
            StopTimer();
            SetOverlay(m_editView, false);
            if (redraw)
                ov::text::ViewMap(m_editView).Redraw();
        }
        StopTimer();
        m_editView = nullptr;
        m_editWindow = nullptr;
        m_editWindowIsObject = false;
        m_modes = 0;
        m_callback = nullptr;
        m_editItem = nullptr;
        if (notify)
            notify(doc, index, static_cast<int>(left));
        return 1;
    }
    if (notify)
        notify(doc, index, static_cast<int>(left));
    return 0;
}

// Runs as an overlay callback with the layer as its data. If the object check rejects that
// pointer, the callback unregisters itself and draws nothing, so no item is reached through a
// layer that is gone.
void CTextLayer::DrawSelectedTextItems(Ckor_View* view, Ckor_MemoryDC* dc, void* data)
{
    auto* layer = static_cast<CTextLayer*>(data);
    if (!COV_Object::IsValidObject(static_cast<Ckor_LayerObject*>(layer), OV_CLASS_TEXT)) {
        if (view && view->GetOverDraw())
            view->GetOverDraw()->Remove(&CTextLayer::DrawSelectedTextItems, data);
        return;
    }
    for (CTextItem* item : layer->m_items)
        if (item->GetState() & OV_TEXT_SELECTED)
            item->Draw(view, dc, true);
}

// --- layer object --------------------------------------------------------------------------

void* CTextLayer::GetMiniature(ov::SIZE size, int* flag)
{
    (void)size;
    (void)flag;
    return nullptr;
}

CGeoInfo* CTextLayer::GetGeoInfoA()
{
    return GetTextInfo() ? GetTextInfo()->GetGeoInfoA() : nullptr;
}

int CTextLayer::GetClientExtent(Ckor_View* view, ov::RECT* rect)
{
    if (!rect)
        return 1;
    *rect = ov::RECT{0, 0, 0, 0};
    // The first rectangle replaces the zero one instead of being united with it. Otherwise a
    // single item from 100 to 200 would give an extent from 0 to 200.
    bool first = true;
    for (CTextItem* item : m_items) {
        ov::RECT r{};
        item->GetTextClientRect(view, &r);
        if (first) {
            *rect = r;
            first = false;
        } else {
            rect->left = std::min(rect->left, r.left);
            rect->top = std::min(rect->top, r.top);
            rect->right = std::max(rect->right, r.right);
            rect->bottom = std::max(rect->bottom, r.bottom);
        }
    }
    return 1;
}

int CTextLayer::Init(CKOR* kor, COV_ObjectInfo* info, void* extra)
{
    (void)extra;
    if (kor)
        m_kor = kor;
    // A layer made by a list without an application takes the description's.
    if (!m_app && info)
        m_app = info->GetApp();
    if (!m_kor && m_app)
        m_kor = m_app->GetKor();
    // The application of the given kor wins over the one the layer already has.
    Ckor_MainApp* app = kor && kor->GetApp() ? kor->GetApp() : m_app;
    auto* made = new COV_TextInfo(app);
    if (info)
        *made = *info;
    delete m_info;
    // The new description must be in place before Update below, which writes the corners through
    // it.
    m_info = made;
    // Reached when the given description brought no georeference: a fresh one is made and fitted
    // to the items.
    if (!made->GetGeoInfoA()) {
        if (CGeoInfo* geo = made->InitGeoInfo()) {
            Update();
            if (CGeoProjection* projection = geo->GetGeoProjection())
                projection->SetUnit(10000);
        }
    }
    if (info)
        if (CGeoInfo* theirs = info->GetGeoInfoA())
            *made->GetGeoInfoA() = *theirs;
    if (Ckor_Attributes* attributes = made->GetAttributes()) {
        Ckor_AttributeValue* name = attributes->Item("Название");
        // Only an empty name gets the default, so a name that came with the description survives.
        if (name && name->GetString().empty())
            name->SetString(ProgramText(app, kTextNameId, "Текст").c_str(), 0);
    }
    return 1;
}

// Turns an exception thrown during reading into the ordinary failure result 0.
int CTextLayer::ReadFile(void* module, COV_FileInfo* file, int index)
{
    try {
        return Ckor_LayerObject::ReadFile(module, file, index);
    } catch (...) {
        return 0;
    }
}

void CTextLayer::Draw(Ckor_View* view, Ckor_MemoryDC* dc, void* extra)
{
    (void)extra;
    for (CTextItem* item : m_items)
        item->Draw(view, dc);
}

// Appends copies of the items to the target and returns 1, or 2 when cancelled; items copied
// before the cancel stay there. From the description only the georeference is taken over, so the
// target keeps its own attributes.
int CTextLayer::CopyItemsTo(CTextLayer* target, int progress)
{
    *target->GetTextInfo() = *GetTextInfo();
    Ckor_Document* doc = Ckor_LayerObject::GetDocument();
    Ckor_MainFrame* frame = m_app ? m_app->GetMainFrame() : nullptr;
    if (!frame && m_kor)
        frame = m_kor->GetMainFrame();
    const int count = GetCount();
    int result = 1;
    for (CTextItem* item : m_items) {
        if (doc && doc->GetCanceledSignal()->load()) {
            result = 2;
            break;
        }
        const int index = target->Add(0);
        auto* copy = static_cast<CTextItem*>(target->GetAt(index));
        *copy = *item;
        // Set again after the assignment so that the copy belongs to the target whatever the
        // assignment carried over, and before UpdateItem renders it.
        copy->SetLayer(target);
        copy->UpdateItem(nullptr);
        if (frame) {
            // Each item adds its share, so 4 items advance the progress by 25 each.
            if (progress)
                frame->IncreaseProgress(100.0 / count);
            if (frame->CheckCanceledSignal()) {
                result = 2;
                break;
            }
        }
    }
    // Also runs after a cancel, so the corners match the items that did arrive.
    target->Update();
    return result;
}

// A raster target gets the text merged into its pixels and must be in edit mode; a text target
// gets copies of the items. Other targets and null return 0.
int CTextLayer::PutToLayer(Ckor_Layer* target, int flag)
{
    if (!target)
        return 0;
    if (Ckor_Raster* raster = Ckor_Layer::GetRaster(target)) {
        if (!raster->IsModeEdit())
            return 0;
        int mode = 0;
        double opacity = 1.0;
        if (Ckor_Layer* own = GetLayer())
            if (Ckor_Attributes* attributes = own->GetAttributes()) {
                if (const Ckor_AttributeValue* m = attributes->Item("Режим наложения"))
                    mode = m->GetInt();
                // The attribute is a percentage: 75 becomes 0.75. Without it the text is merged
                // fully opaque.
                if (const Ckor_AttributeValue* o = attributes->Item("Непрозрачность"))
                    opacity = o->GetInt() / 100.0;
            }
        // Loaded once, so the pointer that is tested is the pointer that is called even if it is
        // replaced meanwhile.
        if (const ov::text::TextRasterizer rasterize = g_rasterizer.load())
            return rasterize(m_kor, this, target->GetObjectA(), mode, opacity, flag);
        TextMergeAdapter source(this);
        return ov::MergeTextOntoRaster(m_kor, &source, raster, mode, opacity, flag);
    }
    // Copying into itself would walk a list that grows with every copy.
    if (auto* text = dynamic_cast<CTextLayer*>(Ckor_Layer::GetText(target)))
        return text != this ? CopyItemsTo(text, flag) : 0;
    return 0;
}

// The layer is stored as the description, a 4-byte item count and the item records in list order.
// Returns the bytes covered or 0 on failure; with no memory object it returns the size a write
// needs.
int64_t CTextLayer::Serialize(Ckor_VirtualMem* memory, int64_t offset, int read, void* context, int flag)
{
    COV_TextInfo* info = GetTextInfo();
    if (!memory) {
        int64_t n = info->Serialize(nullptr, 0, 0, context, flag) + 4;
        for (CTextItem* item : m_items)
            n += item->RecordSize();
        return n;
    }
    if (!read) {
        const int64_t d = info->Serialize(memory, offset, 0, context, flag);
        if (d <= 0)
            return 0;
        int64_t at = offset + d;
        char* p = memory->Get_Ptr(at, 4);
        if (!p)
            return 0;
        const int32_t count = GetCount();
        std::memcpy(p, &count, 4);
        at += 4;
        for (CTextItem* item : m_items) {
            const int64_t n = item->Serialize(memory, at, 0);
            if (n <= 0)
                return 0;
            at += n;
        }
        return at - offset;
    }

    // Reading: the description and every item are parsed into new objects first; a bad record
    // leaves the layer as it was.
    std::unique_ptr<COV_TextInfo> description(new COV_TextInfo(m_app));
    if (CGeoInfo* geo = info->GetGeoInfoA()) {
        // A record without a georeference keeps the present one.
        description->InitGeoInfo();
        *description->GetGeoInfoA() = *geo;
    }
    const int64_t d = description->Serialize(memory, offset, 1, context, flag);
    if (d <= 0)
        return 0;
    const int64_t used = memory->GetMemSize(1);
    const int64_t start = offset + d;
    if (used - start < 4)
        return 0;
    // The window length is a 32-bit argument, so the mapping is capped at 1 GiB, which fits it.
    const int64_t left = std::min<int64_t>(used - start, int64_t{1} << 30);
    char* p = memory->Get_Ptr(start, static_cast<uint32_t>(left));
    if (!p)
        return 0;
    // Item records may be re-rendered while they are read, which maps nothing; the window
    // stays valid for the whole parse.
    ov::ByteReader in(p, static_cast<size_t>(left));
    const int32_t count = in.I32();
    // Each item is taken to need at least 216 bytes, so a damaged count is refused before memory
    // is reserved for it: 1000 items need 216000 bytes left. The product is 64-bit and cannot
    // overflow.
    if (!in.Ok() || count < 0 || static_cast<uint64_t>(count) * 216 > in.Remaining())
        return 0;
    std::vector<std::unique_ptr<CTextItem>> items;
    items.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        auto item = std::make_unique<CTextItem>();
        // A bad record ends the read, and the items parsed so far are freed by their unique
        // pointers.
        if (!item->ReadRecord(in))
            return 0;
        items.push_back(std::move(item));
    }
    const int64_t covered = d + static_cast<int64_t>(in.Position());

    // Everything has parsed, so the old contents can go. Editing is left first because the caret
    // and timer pointers refer to the old items.
    if (m_modes)
        LeaveAll(0);
    for (CTextItem* item : m_items) {
        item->SetTextLayer(nullptr);
        delete item;
    }
    // The description is then assigned into the existing object, so pointers to it stay valid, and
    // through the base type, so the attributes are taken as well as the georeference.
    m_items.clear();
    *info = *static_cast<COV_ObjectInfo*>(description.get());
    for (auto& item : items) {
        CTextItem* raw = item.release();
        AddItem(raw, 0);
        // Rendered after AddItem, when the item is already bound to this layer. The corners are
        // computed once after the loop.
        raw->UpdateItem(nullptr);
    }
    Update();
    return covered;
}

bool CTextLayer::WndProc(void* object, CKOR* kor, unsigned int message, unsigned int wParam, long lParam)
{
    (void)object;
    (void)kor;
    (void)message;
    (void)wParam;
    (void)lParam;
    return false;
}

// The layer must have been made with new, and the caller must not use its pointer afterwards.
void CTextLayer::DeleteObject()
{
    delete this;
}

// --- reprojection --------------------------------------------------------------------------

void CTextLayer::FollowItemPixelSizes()
{
    CGeoInfo* geo = GetGeoInfoA();
    if (!geo)
        return;
    // Starts from zero rather than from the present size, so the layer's pixel size can also grow,
    // as it may when the map unit changes. Items with size 0 are skipped: 0.5, 0 and 0.2 give 0.2.
    double w = 0, h = 0;
    for (CTextItem* item : m_items) {
        const OV_TEXT_ATTRIBUTES& a = item->Attributes();
        if (a.pixelWidth != 0 && (w == 0 || a.pixelWidth < w))
            w = a.pixelWidth;
        if (a.pixelHeight != 0 && (h == 0 || a.pixelHeight < h))
            h = a.pixelHeight;
    }
    geo->pixelWidth = w;
    geo->pixelHeight = h;
}

void CTextLayer::ReprojectItems(const std::function<int(int, double*, double*)>& transform)
{
    // Goes backwards because RemoveAt shifts the later items down; in a forward walk the item
    // after a removed one would be missed.
    for (int i = GetCount() - 1; i >= 0; --i) {
        CTextItem* item = m_items[static_cast<size_t>(i)];
        const COV_Point3DD b = *item->GetBinding();
        const double px = item->Attributes().pixelWidth, py = item->Attributes().pixelHeight;
        // The binding point and one pixel step along each axis go through in one call: the
        // item's pixel size is a ground length and must follow the new unit.
        double x[3] = {b.x, b.x + px, b.x};
        double y[3] = {b.y, b.y, b.y + py};
        // An item whose position or pixel step has no finite image in the target is removed from
        // the layer, and its pointer is dead after this call.
        if (!transform(3, x, y) || !FiniteTriple(x, y)) {
            RemoveAt(i, 0);
            continue;
        }
        item->GetBinding()->x = x[0];
        item->GetBinding()->y = y[0];
        // The full length is needed because a step along one axis may turn in the new projection.
        // If the point lands at 100, 200 and the X step at 103, 204, the new pixel width is
        // hypot(3, 4) = 5.
        item->SetPixelSize(std::hypot(x[1] - x[0], y[1] - y[0]), std::hypot(x[2] - x[0], y[2] - y[0]));
        item->UpdateItem(nullptr);
    }
    Update();
    // Runs after all items have their new sizes, since it takes the smallest of them.
    FollowItemPixelSizes();
}

// Works on this layer in place and returns null in every case, so the result says nothing about
// success.
Ckor_LayerObject* CTextLayer::TransformProjection(CGeoInfo* target, int flag)
{
    (void)flag;
    CGeoInfo* source = GetGeoInfoA();
    if (!source || !target)
        return nullptr;
    Ckor_MainApp* app = m_app;
    // A nonzero setting uses the application's transformer manager; zero goes through OGR
    // directly.
    if (ov::ProjectionEngineSetting(app) != 0) {
        ITransformerManager* manager = app ? app->CreateTransformManager(source, target) : nullptr;
        if (manager) {
            ReprojectItems([manager](int n, double* x, double* y) {
                // The items have no height, so zeros are passed for the third coordinate.
                double z[3] = {0.0, 0.0, 0.0};
                return manager->Transform(x, y, z, n);
            });
            manager->Release();
        }
    } else {
        OGRSpatialReference from, to;
        ConvertGeoProjectionToOGR(source->GetGeoProjection(), &from);
        ConvertGeoProjectionToOGR(target->GetGeoProjection(), &to);
        OGRCoordinateTransformation* ct = OGRCreateCoordinateTransformation(&from, &to);
        if (ct) {
            // The lambda borrows the transformation, which is destroyed right after;
            // ReprojectItems must not keep it.
            ReprojectItems([ct](int n, double* x, double* y) { return ct->Transform(n, x, y, nullptr) ? 1 : 0; });
            OGRCoordinateTransformation::DestroyCT(ct);
        }
        from.Clear();
        to.Clear();
        CPLCleanupTLS();
    }
    // Done after the items are moved, because until then the source projection still describes
    // their coordinates.
    if (source->GetGeoProjection() && target->GetGeoProjection())
        source->GetGeoProjection()->CopyFrom(target->GetGeoProjection());
    return nullptr;
}

// Leaves this layer unchanged and returns a new one that the caller owns. Items that cannot be
// transformed are missing from the new layer only.
Ckor_LayerObject* CTextLayer::Transform(OV_CoordinateFunction forward, OV_CoordinateFunction backward)
{
    (void)backward;
    auto* made = new CTextLayer(m_app);
    made->Init(m_kor, m_info, nullptr);
    for (CTextItem* item : m_items) {
        const int index = made->Add(0);
        auto* copy = static_cast<CTextItem*>(made->GetAt(index));
        *copy = *item;
        copy->SetLayer(made);
    }
    // ReprojectItems renders each item it keeps; without a forward function the copies stay in
    // place and still have to be rendered here.
    if (forward)
        made->ReprojectItems(forward);
    else
        for (CTextItem* item : made->m_items)
            item->UpdateItem(nullptr);
    made->Update();
    return made;
}
