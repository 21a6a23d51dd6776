/*
 * Keeps a map's line, marker, polygon and text styles in four tables and moves them to and from
 * records, paged memory and files. Each table is three parallel arrays (GUID, style, typed
 * pointer) that must change together under one lock, which is re-entered: reading a record holds
 * it while clearing each kind takes it again. The set owns one reference per style; a removed
 * style loses it but keeps its entry until its last holder lets go. Saving and loading hand the
 * set to the file manager, while the two serializers share the table reader, which empties a kind
 * before filling it and binds item styles at the end.
 */
#include "styles/StyleSet.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>
#include <unordered_map>
#include <vector>

#include "context/Kor.h"
#include "context/MainApp.h"
#include "context/MainFrame.h"
#include "core/VirtualMem.h"
#include "platform/ByteIO.h"
#include "platform/Cp1251.h"
#include "raster/FileInfo.h"
#include "registry/ObjectInfo.h"
#include "services/FileManager.h"
#include "styles/ManagerVectorStyle.h"
#include "styles/StyleImageList.h"
#include "styles/StyleLine.h"
#include "styles/StyleLineItem.h"
#include "styles/StyleObject.h"

namespace {

// Turns a kind into a table index, 1 giving 0 and 4 giving 3. Nothing is checked: a kind of 0
// would wrap to a huge index, so the kind must be known to be valid here, or go through TableOf,
// which returns null for others.
size_t Slot(int kind)
{
    return static_cast<size_t>(kind - 1);
}

// Indexed by Slot, so the order here must stay line, marker, polygon, text, as in the other
// per-kind arrays and in m_tables.
const char* const kExtensions[4] = {"fls", "fms", "fps", "fts"};
const char* const kClassNames[4] = {"STYLE_LINE", "STYLE_MARKER", "STYLE_POLYGON", "STYLE_TEXT"};
// Preview sizes by kind.
const int kPreviewSize[4][2] = {{42, 32}, {32, 32}, {48, 36}, {200, 32}};
// Message-bar texts by kind: reading, then writing (the program's string table).
const int kTextIds[4][2] = {{81, 82}, {79, 80}, {77, 78}, {83, 84}};
// The smallest style record: its header.
constexpr int64_t kLeastStyle = kStyleHeaderSize;
// A paged read looks at no more than this per style.
constexpr int64_t kLargestWindow = INT32_MAX;

// Takes the text from the program's loaded string table when there is one and it has the id,
// otherwise from the built-in texts below. An unknown id gives an empty string.
std::string StyleSetText(CKOR* kor, int id)
{
    Ckor_MainApp* app = kor ? kor->GetApp() : nullptr;
    if (const ov::ResourceModule* module = app ? app->GetModuleState() : nullptr)
        if (const char* text = module->Find(id))
            return text;
    switch (id) {
    case 77: return "Чтение набора стилей полигонов...";
    case 78: return "Запись набора стилей полигонов...";
    case 79: return "Чтение набора стилей маркеров...";
    case 80: return "Запись набора стилей маркеров...";
    case 81: return "Чтение набора стилей линий...";
    case 82: return "Запись набора стилей линий...";
    case 83: return "Чтение набора стилей текста...";
    case 84: return "Запись набора стилей текста...";
    default: return {};
    }
}

// The progress of one kind in the main frame's message bar and progress indicator.
class KindProgress {
public:
    // Shows the text and starts the indicator; the destructor ends it, so an early return or an
    // exception in the middle of a table still closes the progress. The step is a share of 100: 4
    // styles give 25.0 each, and a count of 0 gives 0 instead of a division by zero.
    KindProgress(CKOR* kor, int kind, bool reading, int count)
        : m_frame(kor ? kor->GetMainFrame() : nullptr)
        , m_step(count > 0 ? 100.0 / count : 0.0)
    {
        if (!m_frame)
            return;
        m_frame->SetMessageBarText(StyleSetText(kor, kTextIds[Slot(kind)][reading ? 0 : 1]), 3);
        m_frame->StartProgress(1);
    }
    ~KindProgress()
    {
        if (m_frame)
            m_frame->EndProgress(1);
    }
    // A copy would end the same progress a second time when destroyed.
    KindProgress(const KindProgress&) = delete;
    KindProgress& operator=(const KindProgress&) = delete;
    void Step()
    {
        if (m_frame)
            m_frame->IncreaseProgress(m_step);
    }

private:
    // Null without a context or main frame; every method then does nothing, so callers need no
    // check of their own.
    Ckor_MainFrame* m_frame;
    double m_step;
};

void ClearMessageBar(CKOR* kor)
{
    if (Ckor_MainFrame* frame = kor ? kor->GetMainFrame() : nullptr)
        frame->SetMessageBarText(std::string(), 3);
}

// Gives the in-kernel class behind the interface, or null when the style is null or implemented by
// another class. Callers skip the steps that need kernel-only calls in that case.
CStyleObject* KernelStyle(COV_StyleObject* style)
{
    return style ? dynamic_cast<CStyleObject*>(style) : nullptr;
}

// A file name of the set: blanks and path separators become '_', so the name of a set never
// reaches outside the folder it is saved to.
std::string SafeFileName(std::string name)
{
    // Only ASCII characters are replaced, and in UTF-8 those bytes never occur inside a longer
    // character, so Cyrillic names come through whole. "a b/c.fls" becomes "a_b_c.fls".
    std::replace_if(name.begin(), name.end(), [](char c) { return c == ' ' || c == '/' || c == '\\'; }, '_');
    return name;
}

// The hash items of a line style, in order; none for any other style.
std::vector<CStyleLineItemHash*> HashItems(COV_StyleObject* style)
{
    std::vector<CStyleLineItemHash*> items;
    auto* line = dynamic_cast<CStyleLine*>(style);
    if (!line)
        return items;
    for (int i = 0; i < line->GetItemCount(); ++i)
        if (auto* hash = dynamic_cast<CStyleLineItemHash*>(line->GetItem(i)))
            items.push_back(hash);
    return items;
}

// Adds a '/' only where one is needed: "styles" and "a.fls" give "styles/a.fls", "styles/" gives
// the same. An empty folder leaves the bare file name, not a path from the root.
std::string JoinFolder(const std::string& folder, const std::string& file)
{
    if (folder.empty() || folder.back() == '/')
        return folder + file;
    return folder + "/" + file;
}

}  // namespace

// Lets the style manager make the set when the application has one, and otherwise makes a plain
// set, so code without an application can still work with styles. The returned pointer owns the
// set.
StyleSetPtr NewStyleSet(Ckor_MainApp* app)
{
    COV_ManagerVectorStyle* manager = app ? app->GetStyleManager() : nullptr;
    return StyleSetPtr(manager ? manager->CreateStyleSet(nullptr) : new CStyleSet());
}

// Any kind other than line, marker or polygon is counted as text, so the caller has to pass a
// valid kind. The set must not be null.
int StyleCountOfKind(COV_StyleSet* set, int kind)
{
    switch (kind) {
    case OV_STYLE_LINE: return set->GetLineCount();
    case OV_STYLE_MARKER: return set->GetMarkerCount();
    case OV_STYLE_POLYGON: return set->GetPolygonCount();
    default: return set->GetTextCount();
    }
}

// For a CStyleSet the getters add a reference, so the caller must release the style it gets. As in
// StyleCountOfKind, an unknown kind falls through to text.
COV_StyleObject* StyleOfKindAt(COV_StyleSet* set, int kind, int index)
{
    switch (kind) {
    case OV_STYLE_LINE: return set->GetLine(index);
    case OV_STYLE_MARKER: return set->GetMarker(index);
    case OV_STYLE_POLYGON: return set->GetPolygon(index);
    default: return set->GetText(index);
    }
}

// Gives the address of the kind's own interface as a void pointer. It may differ from the address
// of the COV_StyleObject, so it must be cast back to exactly the interface of that kind, as
// GetLine and its siblings do. Null when the style is null or the kind unknown.
void* StyleTypedPointer(COV_StyleObject* style, int kind)
{
    if (!style)
        return nullptr;
    switch (kind) {
    case OV_STYLE_LINE: return style->GetStyleLine();
    case OV_STYLE_MARKER: return style->GetStyleMarker();
    case OV_STYLE_POLYGON: return style->GetStylePolygon();
    case OV_STYLE_TEXT: return style->GetStyleText();
    default: return nullptr;
    }
}

// --- Construction and destruction -------------------------------------------------------------

CStyleSet::CStyleSet() = default;

// Goes through SetName so that the four file names are made along with the name.
CStyleSet::CStyleSet(const std::string& name)
{
    SetName(name);
}

// The set must have been created with new, and nothing may touch it after this call.
void CStyleSet::Delete()
{
    delete this;
}

// The styles go before the cache, because letting go of a kind still reports each surviving style
// to the cache through DropFromCache. Survivors get a null set pointer, so they do not reach back
// into a destroyed set.
CStyleSet::~CStyleSet()
{
    std::lock_guard lock(m_lock);
    for (int kind : {OV_STYLE_TEXT, OV_STYLE_POLYGON, OV_STYLE_LINE, OV_STYLE_MARKER})
        LetGoOfKind(kind, false);
    if (m_renderCache)
        m_renderCache->Clear();
    m_renderCache.reset();
}

// Gives up the set's reference on each style of a kind, then detaches those that others still hold
// and empties the table. With markRemoved the survivors are also flagged as removed. The caller
// holds the lock.
void CStyleSet::LetGoOfKind(int kind, bool markRemoved)
{
    Table& table = m_tables[Slot(kind)];
    // A removed style carries no reference of the set. A release that deletes a style also takes
    // its entry out (and tells the cache), and may take styles it held with it: only those still
    // in the table are released. None of them can die before its own release, which the set's
    // reference stands in the way of.
    std::vector<COV_StyleObject*> held;
    for (COV_StyleObject* style : table.styles)
        if (!style->IsRemoved())
            held.push_back(style);
    // A reference of our own on each first, so that no release here deletes a style that is
    // still to be released; ours then go from the last style to the first, so that the entries
    // of the styles that die come off the end of the table instead of being searched for and
    // moved up one by one (a set of n styles would otherwise cost n * n).
    for (COV_StyleObject* style : held)
        style->AddRef();
    // This gives up the set's own reference. A style held by nobody else goes 1, 2 with our extra
    // one, 1 here, and 0 in the loop below, where it dies; one with an outside holder ends at 1
    // and stays in the table for the detaching loop.
    for (COV_StyleObject* style : held)
        style->Release();
    for (auto it = held.rbegin(); it != held.rend(); ++it)
        (*it)->Release();
    // Line styles can name each other through hash items, so their counts may never reach zero by
    // themselves. This must come after the set's references are gone, since the ring search
    // compares counts on that basis.
    if (kind == OV_STYLE_LINE)
        FreeHashRings(table);
    // Alive: other holders keep a detached style.
    for (COV_StyleObject* style : table.styles) {
        DropFromCache(style);
        if (CStyleObject* kernel = KernelStyle(style)) {
            kernel->SetStyleSet(nullptr);
            if (markRemoved)
                kernel->SetRemoved(true);
        }
    }
    // All three arrays are cleared together, since an index must mean the same style in each.
    table.keys.clear();
    table.styles.clear();
    table.typed.clear();
}

// Finds line styles kept alive only by each other's hash items and deletes them. If A names B and
// B names A, each with a count of 1, both counts are explained from inside and both go. If someone
// outside also holds A, its count of 2 exceeds 1, so A stays and B with it.
void CStyleSet::FreeHashRings(Table& table)
{
    // What is left in the table holds no reference of the set. A style whose count exceeds the
    // hash items of the table naming it has a holder outside, and so do the styles it names, on
    // and on; the others only hold each other.
    const std::vector<COV_StyleObject*> styles = table.styles;
    // Works on a copy of the style list, because the releases at the end take entries out of the
    // table. The index into the copy matches table.typed only until then.
    const size_t n = styles.size();
    std::unordered_map<void*, size_t> index;
    // Keyed by the typed pointer, since that is what a hash item refers to, not the
    // COV_StyleObject address.
    for (size_t i = 0; i < n; ++i)
        index.emplace(table.typed[i], i);
    std::vector<std::vector<size_t>> names(n);
    std::vector<int> inner(n, 0);
    for (size_t i = 0; i < n; ++i)
        for (CStyleLineItemHash* hash : HashItems(styles[i]))
            if (auto it = index.find(hash->PeekLineStyle()); it != index.end()) {
                names[i].push_back(it->second);
                // Counted once per item, not once per style: two items of one style naming the
                // same line explain two references.
                ++inner[it->second];
            }
    std::vector<char> held(n, 0);
    std::vector<size_t> work;
    for (size_t i = 0; i < n; ++i) {
        CStyleObject* kernel = KernelStyle(styles[i]);
        // More references than the items account for mean an outside holder. A style that is not a
        // kernel style has no count to read here, so it is treated as held and left alone.
        if (!kernel || kernel->GetRefCount() > inner[i]) {
            held[i] = 1;
            work.push_back(i);
        }
    }
    // Spreads "held" along the names. A style is marked before it is queued, so each is queued at
    // most once and the walk ends even when the names form a circle.
    while (!work.empty()) {
        const size_t i = work.back();
        work.pop_back();
        for (size_t j : names[i])
            if (!held[j]) {
                held[j] = 1;
                work.push_back(j);
            }
    }
    std::vector<COV_StyleObject*> rings;
    for (size_t i = 0; i < n; ++i)
        if (!held[i])
            rings.push_back(styles[i]);
    // Each kept alive while the hash items let go, then its last reference goes: it is deleted
    // as any style is, and takes its entry out.
    for (COV_StyleObject* style : rings)
        style->AddRef();
    // Every ring lets go of its names before any of them loses the extra reference, so no style is
    // deleted while its items are still to be read.
    for (COV_StyleObject* style : rings)
        for (CStyleLineItemHash* hash : HashItems(style))
            hash->LetGoOfLineStyle();
    for (COV_StyleObject* style : rings)
        style->Release();
}

// Takes ownership of the cache; the one before it is destroyed under the lock. Null is allowed and
// leaves the set without a cache, which DropFromCache copes with.
void CStyleSet::SetRenderCache(std::unique_ptr<COV_StyleRenderCache> cache)
{
    std::lock_guard lock(m_lock);
    m_renderCache = std::move(cache);
}

// Takes no lock itself; the callers here already hold it. The style pointer must be dropped from
// the cache whenever it leaves the set or is marked removed.
void CStyleSet::DropFromCache(COV_StyleObject* style)
{
    if (m_renderCache)
        m_renderCache->DropStyle(style);
}

// --- Tables ------------------------------------------------------------------------------------

CStyleSet::Table* CStyleSet::TableOf(int kind)
{
    // The only range check between a kind and the table array; callers must handle the null.
    return ov::IsStyleKind(kind) ? &m_tables[Slot(kind)] : nullptr;
}

// Counts entries, including removed styles that someone still holds, which is also the range of
// indexes TakeAt accepts. The number can therefore exceed the count written to a record.
int CStyleSet::Count(int kind)
{
    std::lock_guard lock(m_lock);
    return static_cast<int>(m_tables[Slot(kind)].styles.size());
}

// Adds one entry to the three arrays, or leaves them all as they were. No reference is added: the
// one the style was created with becomes the set's. False when the kind is unknown, the style does
// not offer that kind's interface, or memory runs out; the style then still belongs to the caller,
// who must also hold the lock.
bool CStyleSet::Append(int kind, const ov::GUID& key, COV_StyleObject* style)
{
    Table* table = TableOf(kind);
    void* typed = StyleTypedPointer(style, kind);
    if (!table || !typed)
        return false;
    try {
        table->keys.push_back(key);
        try {
            // If this or the next push fails, the pushes before it are undone; otherwise later
            // indexes would pair a GUID with the wrong style.
            table->styles.push_back(style);
        } catch (...) {
            table->keys.pop_back();
            throw;
        }
        try {
            table->typed.push_back(typed);
        } catch (...) {
            table->keys.pop_back();
            table->styles.pop_back();
            throw;
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Only saves reallocations when many styles are about to be added. A failure is swallowed,
// including a length beyond what a vector allows, because Append grows the arrays by itself and
// reports its own failure.
void CStyleSet::ReserveStyles(int kind, size_t more)
{
    std::lock_guard lock(m_lock);
    Table* table = TableOf(kind);
    if (!table)
        return;
    const size_t count = table->styles.size() + more;
    try {
        table->keys.reserve(count);
        table->styles.reserve(count);
        table->typed.reserve(count);
    } catch (const std::exception&) {
    }
}

// The index must be below the table's size. Entries behind it move up by one, so removing the last
// one is cheap and removing the first costs the whole table. The reference count is not touched.
void CStyleSet::EraseAt(Table& table, size_t index)
{
    table.keys.erase(table.keys.begin() + static_cast<std::ptrdiff_t>(index));
    table.styles.erase(table.styles.begin() + static_cast<std::ptrdiff_t>(index));
    table.typed.erase(table.typed.begin() + static_cast<std::ptrdiff_t>(index));
}

// Compares the stored keys byte by byte from the front and returns the first match or -1. Where
// two entries share a GUID, the older one is found. It does not ask the styles themselves, so a
// key must follow its style's GUID; RekeyStyle sees to that.
int CStyleSet::FindIndex(const Table& table, const ov::GUID& guid)
{
    const size_t n = table.keys.size();
    for (size_t i = 0; i < n; ++i)
        if (std::memcmp(&table.keys[i], &guid, sizeof(guid)) == 0)
            return static_cast<int>(i);
    return -1;
}

int CStyleSet::FindPointer(const Table& table, const COV_StyleObject* style)
{
    // A style is in its table once. From the end: a style being read is rekeyed right after it
    // was appended, and a file of n styles would otherwise cost n * n / 2 comparisons.
    const auto it = std::find(table.styles.rbegin(), table.styles.rend(), style);
    // A reverse position counts from the end: in a table of 3, a match on the last style is 3 away
    // from rend and gives index 2, a match on the first is 1 away and gives 0.
    return it == table.styles.rend() ? -1 : static_cast<int>(table.styles.rend() - it) - 1;
}

// True also for a removed style that still has its entry. An unknown kind gives false.
bool CStyleSet::HoldsGuid(int kind, const ov::GUID& guid)
{
    std::lock_guard lock(m_lock);
    const Table* table = TableOf(kind);
    return table && FindIndex(*table, guid) >= 0;
}

// Brings the table's key in line with a style's new GUID; the style itself is not changed. Without
// this call, lookups would keep finding it under the old one. A style not in its table yet is
// ignored, as it gets its key from Append.
void CStyleSet::RekeyStyle(COV_StyleObject* style, const ov::GUID& guid)
{
    if (!style)
        return;
    std::lock_guard lock(m_lock);
    Table* table = TableOf(style->GetKind());
    if (!table)
        return;
    const int at = FindPointer(*table, style);
    if (at >= 0)
        table->keys[static_cast<size_t>(at)] = guid;
}

// Takes the entry out and tells the cache, without releasing the style. Calling it for a style
// already taken out, as RemoveAll does before deleting, finds nothing and does nothing.
void CStyleSet::DetachStyle(COV_StyleObject* style)
{
    if (!style)
        return;
    std::lock_guard lock(m_lock);
    Table* table = TableOf(style->GetKind());
    if (!table)
        return;
    const int at = FindPointer(*table, style);
    if (at < 0)
        return;
    EraseAt(*table, static_cast<size_t>(at));
    DropFromCache(style);
}

// Gives the typed pointer with a reference added, which the caller must release. The reference is
// taken under the lock, so the style cannot be removed and deleted between lookup and return. An
// index out of range gives null, but the kind must be valid.
void* CStyleSet::TakeAt(int kind, int index)
{
    std::lock_guard lock(m_lock);
    Table& table = m_tables[Slot(kind)];
    if (index < 0 || static_cast<size_t>(index) >= table.styles.size())
        return nullptr;
    table.styles[static_cast<size_t>(index)]->AddRef();
    return table.typed[static_cast<size_t>(index)];
}

// As TakeAt, but by GUID; a null or unknown GUID gives null. Removed styles that are still held
// are found too.
void* CStyleSet::TakeByGuid(int kind, const ov::GUID* guid)
{
    if (!guid)
        return nullptr;
    std::lock_guard lock(m_lock);
    Table& table = m_tables[Slot(kind)];
    const int at = FindIndex(table, *guid);
    if (at < 0)
        return nullptr;
    table.styles[static_cast<size_t>(at)]->AddRef();
    return table.typed[static_cast<size_t>(at)];
}

// The cast from void is valid because Append stored exactly the pointer StyleTypedPointer gave for
// this kind. The getters and finders that follow rely on the same pairing of kind and interface.
COV_StyleLine* CStyleSet::GetLine(int index)
{
    return static_cast<COV_StyleLine*>(TakeAt(OV_STYLE_LINE, index));
}
COV_StyleLine* CStyleSet::FindLine(const ov::GUID* guid)
{
    return static_cast<COV_StyleLine*>(TakeByGuid(OV_STYLE_LINE, guid));
}
COV_StyleMarker* CStyleSet::GetMarker(int index)
{
    return static_cast<COV_StyleMarker*>(TakeAt(OV_STYLE_MARKER, index));
}
COV_StyleMarker* CStyleSet::FindMarker(const ov::GUID* guid)
{
    return static_cast<COV_StyleMarker*>(TakeByGuid(OV_STYLE_MARKER, guid));
}
COV_StylePolygon* CStyleSet::GetPolygon(int index)
{
    return static_cast<COV_StylePolygon*>(TakeAt(OV_STYLE_POLYGON, index));
}
COV_StylePolygon* CStyleSet::FindPolygon(const ov::GUID* guid)
{
    return static_cast<COV_StylePolygon*>(TakeByGuid(OV_STYLE_POLYGON, guid));
}
COV_StyleText* CStyleSet::GetText(int index)
{
    return static_cast<COV_StyleText*>(TakeAt(OV_STYLE_TEXT, index));
}
COV_StyleText* CStyleSet::FindText(const ov::GUID* guid)
{
    return static_cast<COV_StyleText*>(TakeByGuid(OV_STYLE_TEXT, guid));
}

// Looks through the kinds in order, so a GUID present as both a line and a text gives the line.
// Returns the object interface, not the typed pointer, with a reference for the caller to release.
COV_StyleObject* CStyleSet::FindByGuid(const ov::GUID* guid)
{
    if (!guid)
        return nullptr;
    std::lock_guard lock(m_lock);
    for (int kind = OV_STYLE_LINE; kind <= OV_STYLE_TEXT; ++kind) {
        Table& table = m_tables[Slot(kind)];
        const int at = FindIndex(table, *guid);
        if (at >= 0) {
            COV_StyleObject* style = table.styles[static_cast<size_t>(at)];
            style->AddRef();
            return style;
        }
    }
    return nullptr;
}

// --- Creating, importing, removing -------------------------------------------------------------

COV_StyleObject* CStyleSet::CreateStyle(int kind)
{
    if (!ov::IsStyleKind(kind))
        return nullptr;
    // Made without a given GUID; the key below is whatever the new style stores. The returned
    // pointer carries no extra reference, unlike those from the Get and Find methods: once
    // appended, the creation reference is the set's.
    CStyleObject* style = ov::MakeStyle(this, kind, nullptr);
    if (!style)
        return nullptr;
    std::lock_guard lock(m_lock);
    // Out of memory the style stays outside the table, owned by the reference it was born with.
    Append(kind, style->StoredGuid(), style);
    return style;
}

// Does not look for an existing entry with this GUID. A second one would sit behind the first, and
// lookups by GUID would go on finding the first, so a caller can ask HoldsGuid beforehand.
COV_StyleObject* CStyleSet::CreateStyleWithGuid(int kind, uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3)
{
    if (!ov::IsStyleKind(kind))
        return nullptr;
    const ov::GUID guid = CStyleObject::GuidFromWords(w0, w1, w2, w3);
    CStyleObject* style = ov::MakeStyle(this, kind, &guid);
    if (!style)
        return nullptr;
    std::lock_guard lock(m_lock);
    Append(kind, style->StoredGuid(), style);
    return style;
}

// Brings a style from elsewhere into this set. A live style with the same GUID is returned as it
// is and nothing is copied; otherwise a clone bound to this set is added. No reference is added
// for the caller, and the kind must be the style's own, or the clone finds no typed pointer and
// stays out of the table.
COV_StyleObject* CStyleSet::Import(int kind, COV_StyleObject* style)
{
    if (!style)
        return nullptr;
    std::lock_guard lock(m_lock);
    ov::GUID guid;
    style->GetGuid(&guid);
    Table& table = m_tables[Slot(kind)];
    const int at = FindIndex(table, guid);
    if (at >= 0) {
        COV_StyleObject* found = table.styles[static_cast<size_t>(at)];
        if (!found->IsRemoved())
            return found;
        // The removed style moves aside to a GUID of its own; the import takes the old one.
        found->SetGuidPending(true);
        // The value is not read afterwards; the call is made for its effect on the removed style,
        // before the copy is entered.
        ov::GUID moved;
        found->GetGuid(&moved);
    }
    COV_StyleObject* copy = style->Clone(this);
    if (!copy)
        return nullptr;
    // The key is asked of the clone, not reused from the source, so that the table holds what the
    // copy itself reports.
    ov::GUID copyGuid;
    copy->GetGuid(&copyGuid);
    Append(kind, copyGuid, copy);
    return copy;
}

// Passes the style on to the typed Add method of its kind and returns the result as the common
// interface. Null when the style does not provide the interface its kind calls for, or when
// nothing was added.
COV_StyleObject* CStyleSet::AddStyle(COV_StyleObject* style)
{
    if (!style)
        return nullptr;
    switch (style->GetKind()) {
    case OV_STYLE_LINE:
        if (COV_StyleLine* typed = style->GetStyleLine())
            if (COV_StyleLine* added = AddLine(typed))
                return added;
        return nullptr;
    case OV_STYLE_MARKER:
        if (COV_StyleMarker* typed = style->GetStyleMarker())
            if (COV_StyleMarker* added = AddMarker(typed))
                return added;
        return nullptr;
    case OV_STYLE_POLYGON:
        if (COV_StylePolygon* typed = style->GetStylePolygon())
            if (COV_StylePolygon* added = AddPolygon(typed))
                return added;
        return nullptr;
    case OV_STYLE_TEXT:
        if (COV_StyleText* typed = style->GetStyleText())
            if (COV_StyleText* added = AddText(typed))
                return added;
        return nullptr;
    default:
        return nullptr;
    }
}

// Gives up the set's reference once. With a holder left, a count of 2 becoming 1, the style is
// flagged and keeps its entry until that holder releases it; a second call then stops at the
// removed check.
void CStyleSet::RemoveStyle(COV_StyleObject* style)
{
    if (!style)
        return;
    const int kind = style->GetKind();
    Table* table = TableOf(kind);
    if (!table)
        return;
    std::lock_guard lock(m_lock);
    // The style's own entry first: another style may share its GUID.
    int at = FindPointer(*table, style);
    // A style object that is not in this set, such as a copy held by another set, still removes
    // the entry with the same GUID.
    if (at < 0) {
        ov::GUID guid;
        style->GetGuid(&guid);
        at = FindIndex(*table, guid);
    }
    if (at < 0)
        return;
    COV_StyleObject* found = table->styles[static_cast<size_t>(at)];
    // The set holds no reference to a removed style: releasing again would take a holder's.
    if (found->IsRemoved())
        return;
    // At zero the style has been deleted and its entry taken out, so found must not be touched
    // beyond this test.
    if (found->Release() > 0) {
        if (CStyleObject* kernel = KernelStyle(found))
            kernel->SetRemoved(true);
        DropFromCache(found);
    }
}

// Styles others still hold are detached from the set and flagged as removed. Unlike RemoveStyle,
// this leaves no entry behind, so the table is empty afterwards.
void CStyleSet::RemoveAllOfKind(int kind)
{
    std::lock_guard lock(m_lock);
    LetGoOfKind(kind, true);
}

// Deletes kernel styles outright, whatever their reference count, so nobody may still hold one
// when this is called. RemoveAllOfKind is the way to clear styles that may be in use.
void CStyleSet::RemoveAll()
{
    std::lock_guard lock(m_lock);
    for (int kind : {OV_STYLE_TEXT, OV_STYLE_POLYGON, OV_STYLE_LINE, OV_STYLE_MARKER}) {
        Table& table = m_tables[Slot(kind)];
        // From the end: taking the first entry each time would move the rest up every time.
        while (!table.styles.empty()) {
            COV_StyleObject* style = table.styles.back();
            // The entry goes before the style does, so the table never names a deleted style, even
            // while its destructor runs.
            EraseAt(table, table.styles.size() - 1);
            DropFromCache(style);
            if (CStyleObject* kernel = KernelStyle(style)) {
                // Must be set before the delete, as the destructor is the last code that can read
                // it.
                kernel->SetSetTeardown(true);
                delete kernel;
            }
        }
    }
}

void CStyleSet::BindAllItemStyles(CKOR* kor)
{
    std::lock_guard lock(m_lock);
    for (int kind = OV_STYLE_LINE; kind <= OV_STYLE_TEXT; ++kind) {
        // Binding may add styles to the set: walk by index over a table that may grow.
        Table& table = m_tables[Slot(kind)];
        // The size is read anew in each round, so styles added to this table by the binding are
        // bound as well.
        for (size_t i = 0; i < table.styles.size(); ++i)
            table.styles[i]->BindItemStyles(kor);
    }
}

// --- Name ----------------------------------------------------------------------------------------

std::string CStyleSet::GetName()
{
    std::lock_guard lock(m_lock);
    return m_name;
}

// Also derives the file name of each kind: "My roads" gives "My_roads.fls" for lines and
// "My_roads.fms" for markers, while the name itself keeps its blank. An empty name gives empty
// file names, not a bare extension.
void CStyleSet::SetName(const std::string& name)
{
    std::lock_guard lock(m_lock);
    m_name = name;
    for (size_t i = 0; i < 4; ++i)
        m_fileNames[i] = name.empty() ? std::string() : SafeFileName(name + "." + kExtensions[i]);
}

std::string CStyleSet::GetFileName(int kind)
{
    std::lock_guard lock(m_lock);
    return ov::IsStyleKind(kind) ? m_fileNames[Slot(kind)] : std::string();
}

// --- Previews ------------------------------------------------------------------------------------

CStyleImageList* CStyleSet::CreatePreviews(int kind, CKOR* kor)
{
    // The styles are copied out so that drawing, which may be slow, does not hold the lock; the
    // extra references keep them alive if they are removed meanwhile. Null when the kind has no
    // entries, otherwise a new list that belongs to the caller.
    std::vector<COV_StyleObject*> styles;
    {
        std::lock_guard lock(m_lock);
        const Table& table = m_tables[Slot(kind)];
        if (table.styles.empty())
            return nullptr;
        // Hold each style while its preview is drawn outside the lock.
        styles = table.styles;
        for (COV_StyleObject* style : styles)
            style->AddRef();
    }
    auto* list = new CStyleImageList(kPreviewSize[Slot(kind)][0], kPreviewSize[Slot(kind)][1],
                                     static_cast<int>(styles.size()), 4);
    for (COV_StyleObject* style : styles) {
        // A style without a picture is skipped, so positions in the list can fall behind the
        // indexes in the table.
        if (QImage* picture = style->CreatePreview(kor)) {
            list->Add(*picture, 0x00FFFFFFu);
            delete picture;
        }
        style->Release();
    }
    return list;
}

// --- Record --------------------------------------------------------------------------------------

std::vector<std::string> CStyleSet::RecordStrings() const
{
    // Five strings in fixed order: the name, then the file names of lines, markers, polygons and
    // texts. They are converted first because the record stores lengths in CP1251 bytes: a
    // Cyrillic letter is two bytes in UTF-8 but one here.
    std::vector<std::string> strings;
    strings.reserve(5);
    strings.push_back(ov::Utf8ToCp1251(m_name));
    for (const std::string& file : m_fileNames)
        strings.push_back(ov::Utf8ToCp1251(file));
    return strings;
}

// The reverse of RecordStrings; needs all five strings. Unlike SetName it keeps blanks in file
// names and does not derive them from the name.
void CStyleSet::ApplyRecordStrings(const std::vector<std::string>& strings)
{
    m_name = ov::Cp1251ToUtf8(strings[0]);
    // Stored file names stand as they are, except that they never leave the style folder.
    for (size_t i = 0; i < 4; ++i) {
        std::string file = ov::Cp1251ToUtf8(strings[i + 1]);
        std::replace_if(file.begin(), file.end(), [](char c) { return c == '/' || c == '\\'; }, '_');
        m_fileNames[i] = std::move(file);
    }
}

int64_t CStyleSet::RecordSize(CKOR* kor, int read, int param)
{
    // The fixed part, 36 bytes: five string lengths of 4 make 20, and four style counts of 4 make
    // 16. A set named "A" without styles adds 1 + 4 * 5 = 21 bytes of names, 57 in all.
    int64_t size = 24 + 12;
    for (const std::string& s : RecordStrings())
        size += static_cast<int64_t>(s.size());
    // Removed styles are left out here just as the writers leave them out, or size and record
    // would disagree.
    for (const Table& table : m_tables)
        for (COV_StyleObject* style : table.styles)
            if (!style->IsRemoved())
                size += style->Serialize(kor, nullptr, read, param, 0);
    return size;
}

// Reads the four kinds' tables of a record from `pos` on: each kind's count, then its styles.
// `window(at, n)` gives the n bytes at `at`, or null past `end`; one style looks at most `cap`
// bytes ahead. A half-read style does not stay; false when the record cannot be right.
template <class Window>
bool CStyleSet::ReadTables(CKOR* kor, int read, int param, int64_t& pos, int64_t end, int64_t cap, Window window)
{
    bool ok = true;
    for (int kind = OV_STYLE_LINE; kind <= OV_STYLE_TEXT && ok; ++kind) {
        const char* p = window(pos, 4);
        if (!p) {
            ok = false;
            break;
        }
        int32_t count = 0;
        std::memcpy(&count, p, 4);
        pos += 4;
        // Each style takes at least a header, so a count the remaining bytes cannot hold is
        // refused before anything is created. Dividing the rest, instead of multiplying the count,
        // keeps clear of overflow.
        if (count < 0 || count > (end - pos) / kLeastStyle) {
            ok = false;
            break;
        }
        // Only after the count has passed: a bad count leaves this kind's present styles alone,
        // though the kinds before it have already been replaced.
        RemoveAllOfKind(kind);
        KindProgress progress(kor, kind, true, count);
        for (int32_t i = 0; i < count; ++i) {
            CStyleObject* style = ov::MakeStyle(this, kind, nullptr);
            if (!style) {
                ok = false;
                break;
            }
            // The style enters the table before it is read, so that a GUID coming from the record
            // can be rekeyed in place.
            if (!Append(kind, style->StoredGuid(), style)) {
                // It never got an entry, so it is cut loose from the set before its creation
                // reference, the only one, is released.
                style->SetStyleSet(nullptr);
                style->Release();
                ok = false;
                break;
            }
            // At the end of the data this is 0, for which window returns null, so a count larger
            // than the styles present ends as a failure and not as a read past the end.
            const int64_t reach = std::min(end - pos, cap);
            char* at = window(pos, reach);
            const int used = at ? style->Serialize(kor, at, read, param, static_cast<size_t>(reach)) : 0;
            // Zero or less is a failed read, and a style claiming more than it was shown cannot be
            // trusted to say where the next one starts.
            if (used <= 0 || used > reach) {
                style->Release();
                ok = false;
                break;
            }
            pos += used;
            progress.Step();
        }
    }
    // Both calls also run after a failure, since the styles read up to then stay in the set.
    // Binding waits for all four tables, so an item can find a style that comes later in the
    // record.
    ClearMessageBar(kor);
    BindAllItemStyles(kor);
    return ok;
}

// Three uses: without a buffer it returns the size needed, with read zero it writes, otherwise it
// reads. The result is the number of bytes, and 0 means failure, including a size that does not
// fit an int.
int CStyleSet::Serialize(CKOR* kor, void* buffer, int read, int param, size_t length)
{
    std::lock_guard lock(m_lock);
    if (!buffer) {
        const int64_t size = RecordSize(kor, read, param);
        return size > INT_MAX ? 0 : static_cast<int>(size);
    }
    auto* bytes = static_cast<uint8_t*>(buffer);

    if (!read) {
        ov::ByteWriter out(buffer, length);
        const std::vector<std::string> strings = RecordStrings();
        for (const std::string& s : strings)
            out.I32(static_cast<int32_t>(s.size()));
        for (const std::string& s : strings)
            out.WriteBytes(s.data(), s.size());
        if (!out.Ok())
            return 0;
        size_t pos = out.Position();
        for (int kind = OV_STYLE_LINE; kind <= OV_STYLE_TEXT; ++kind) {
            const Table& table = m_tables[Slot(kind)];
            KindProgress progress(kor, kind, false, static_cast<int>(table.styles.size()));
            // pos never exceeds length, so the unsigned difference cannot wrap; the check on used
            // further down keeps it that way.
            if (length - pos < 4)
                return 0;
            // The count's place is kept free and filled in after the loop, because removed styles
            // are skipped and the table's size may be too high. Three entries with one removed
            // give a count of 2.
            const size_t countAt = pos;
            pos += 4;
            int32_t written = 0;
            for (COV_StyleObject* style : table.styles) {
                if (style->IsRemoved())
                    continue;
                const int used = style->Serialize(kor, bytes + pos, 0, param, length - pos);
                if (used <= 0 || static_cast<size_t>(used) > length - pos)
                    return 0;
                pos += static_cast<size_t>(used);
                ++written;
                progress.Step();
            }
            std::memcpy(bytes + countAt, &written, 4);
        }
        ClearMessageBar(kor);
        return pos > INT_MAX ? 0 : static_cast<int>(pos);
    }

    ov::ByteReader in(buffer, length);
    int32_t lengths[5];
    // Wider than the lengths, so five large 32-bit values add up without overflow. The sum is
    // checked against the bytes left before a string is sized.
    int64_t total = 0;
    for (int32_t& n : lengths) {
        n = in.I32();
        if (n < 0)
            in.Fail();
        total += n;
    }
    if (!in.Ok() || total > static_cast<int64_t>(in.Remaining()))
        return 0;
    std::vector<std::string> strings(5);
    for (size_t i = 0; i < 5; ++i)
        in.ReadString(static_cast<size_t>(lengths[i]), strings[i]);
    // The set changes from here on: if the tables then fail, 0 is returned but the names just read
    // remain.
    ApplyRecordStrings(strings);
    int64_t pos = static_cast<int64_t>(in.Position());
    const auto end = static_cast<int64_t>(length);
    auto window = [&](int64_t at, int64_t n) -> char* {
        // Written as n > end - at, since at + n could overflow for a huge n.
        if (n <= 0 || at < 0 || at > end || n > end - at)
            return nullptr;
        return reinterpret_cast<char*>(bytes + at);
    };
    // The whole record is already in memory, so a style's view needs no limit other than the end
    // of the buffer.
    if (!ReadTables(kor, read, param, pos, end, INT64_MAX, window))
        return 0;
    return pos > INT_MAX ? 0 : static_cast<int>(pos);
}

// The same record as Serialize, but in paged memory from offset on. Data is reached through a
// pointer asked for piece by piece, and sizes are 64-bit, so the set may exceed what an int can
// hold. Returns the bytes written or read, 0 on failure, or the size needed without memory.
int64_t CStyleSet::SerializeVM(CKOR* kor, Ckor_VirtualMem* memory, int64_t offset, int read, int param)
{
    std::lock_guard lock(m_lock);
    if (!memory)
        return RecordSize(kor, read, param);
    if (offset < 0)
        return 0;
    int64_t pos = offset;

    if (!read) {
        const std::vector<std::string> strings = RecordStrings();
        char* p = memory->Get_Ptr(pos, 20);
        if (!p)
            return 0;
        uint32_t stringBytes = 0;
        for (size_t i = 0; i < 5; ++i) {
            const int32_t n = static_cast<int32_t>(strings[i].size());
            std::memcpy(p + 4 * i, &n, 4);
            stringBytes += static_cast<uint32_t>(n);
        }
        pos += 20;
        // With an unnamed set all five strings can be empty; no window of zero bytes is requested
        // then.
        if (stringBytes) {
            p = memory->Get_Ptr(pos, stringBytes);
            if (!p)
                return 0;
            for (const std::string& s : strings) {
                std::memcpy(p, s.data(), s.size());
                p += s.size();
            }
            pos += stringBytes;
        }
        for (int kind = OV_STYLE_LINE; kind <= OV_STYLE_TEXT; ++kind) {
            const Table& table = m_tables[Slot(kind)];
            KindProgress progress(kor, kind, false, static_cast<int>(table.styles.size()));
            const int64_t countAt = pos;
            // Asked for only to see that the place for the count can be had before the styles are
            // written behind it. The pointer is not kept.
            if (!memory->Get_Ptr(countAt, 4))
                return 0;
            pos += 4;
            int32_t written = 0;
            for (COV_StyleObject* style : table.styles) {
                if (style->IsRemoved())
                    continue;
                // The size is asked first, so that one window holds the whole style and the write
                // below is limited to it.
                const int size = style->Serialize(kor, nullptr, 0, 1, 0);
                if (size <= 0)
                    return 0;
                p = memory->Get_Ptr(pos, static_cast<uint32_t>(size));
                if (!p)
                    return 0;
                const int used = style->Serialize(kor, p, 0, param, static_cast<size_t>(size));
                if (used <= 0)
                    return 0;
                pos += used;
                ++written;
                progress.Step();
            }
            // Fetched again, because many other windows have been requested since the count's
            // place was first checked.
            p = memory->Get_Ptr(countAt, 4);
            if (!p)
                return 0;
            std::memcpy(p, &written, 4);
        }
        ClearMessageBar(kor);
        return pos - offset;
    }

    // Reading: nothing past the memory's used end, and each style may look as far as that end,
    // since a stored style with items is longer than a new one.
    const int64_t end = memory->GetMemSize(1);
    auto window = [&](int64_t at, int64_t n) -> char* {
        if (n <= 0 || at < 0 || at > end || n > end - at)
            return nullptr;
        return memory->Get_Ptr(at, static_cast<uint32_t>(n));
    };
    char* p = window(pos, 20);
    if (!p)
        return 0;
    int32_t lengths[5];
    std::memcpy(lengths, p, sizeof(lengths));
    pos += 20;
    int64_t total = 0;
    for (int32_t n : lengths) {
        if (n < 0)
            return 0;
        total += n;
    }
    // Checked before any string is sized or any window requested, so a damaged length costs
    // nothing.
    if (total > end - pos)
        return 0;
    std::vector<std::string> strings(5);
    if (total > 0) {
        p = window(pos, total);
        if (!p)
            return 0;
        for (size_t i = 0; i < 5; ++i) {
            strings[i].assign(p, static_cast<size_t>(lengths[i]));
            p += lengths[i];
        }
        pos += total;
    }
    ApplyRecordStrings(strings);
    // The cap keeps a style's window within the 32-bit size Get_Ptr takes; the position itself
    // stays 64-bit.
    return ReadTables(kor, read, param, pos, end, kLargestWindow, window) ? pos - offset : 0;
}

// --- Files ---------------------------------------------------------------------------------------

bool CStyleSet::SaveKind(int kind, Ckor_MainApp* app, const char* path)
{
    try {
        Ckor_FileManager* files = app && path ? app->GetFileManager() : nullptr;
        if (!files || !files->GetModule(path, 0))
            return false;
        COV_FileInfo info(app);
        // Cast to COV_StyleSet first: the object travels as a void pointer, which keeps no type,
        // so both ends must agree on one class. Load does the same.
        info.AddPtrItem(new COV_ObjectInfoCustom(app, kClassNames[Slot(kind)],
                                                 static_cast<void*>(static_cast<COV_StyleSet*>(this))));
        const int saved = files->Save(&info, nullptr, path, -1, 0, 1);
        files->Close(&info);
        return saved != 0;
    } catch (...) {
        return false;
    }
}

// Refuses a kind without entries, so no empty file is written. The file name comes from the set's
// name, in the manager's style folder.
bool CStyleSet::SaveKindTo(int kind, COV_ManagerVectorStyle* manager, Ckor_MainApp* app)
{
    if (Count(kind) == 0 || !manager)
        return false;
    const std::string path = JoinFolder(manager->GetStyleFolderPath(), GetFileName(kind));
    return SaveKind(kind, app, path.c_str());
}

// Tries all four kinds, including empty ones, which SaveKindTo would refuse. True when at least
// one was saved.
bool CStyleSet::SaveAll(COV_ManagerVectorStyle* manager, Ckor_MainApp* app)
{
    if (!manager)
        return false;
    const std::string folder = manager->GetStyleFolderPath();
    bool any = false;
    for (int kind = OV_STYLE_LINE; kind <= OV_STYLE_TEXT; ++kind) {
        const std::string path = JoinFolder(folder, GetFileName(kind));
        // SaveKind stands first on purpose: with any in front, the first success would
        // short-circuit the rest and the later kinds would not be saved.
        any = SaveKind(kind, app, path.c_str()) || any;
    }
    return any;
}

bool CStyleSet::SaveLines(Ckor_MainApp* app, const char* path) { return SaveKind(OV_STYLE_LINE, app, path); }
bool CStyleSet::SaveMarkers(Ckor_MainApp* app, const char* path) { return SaveKind(OV_STYLE_MARKER, app, path); }
bool CStyleSet::SavePolygons(Ckor_MainApp* app, const char* path) { return SaveKind(OV_STYLE_POLYGON, app, path); }
bool CStyleSet::SaveTexts(Ckor_MainApp* app, const char* path) { return SaveKind(OV_STYLE_TEXT, app, path); }
bool CStyleSet::SaveLinesTo(COV_ManagerVectorStyle* manager, Ckor_MainApp* app)
{
    return SaveKindTo(OV_STYLE_LINE, manager, app);
}
bool CStyleSet::SaveMarkersTo(COV_ManagerVectorStyle* manager, Ckor_MainApp* app)
{
    return SaveKindTo(OV_STYLE_MARKER, manager, app);
}
bool CStyleSet::SavePolygonsTo(COV_ManagerVectorStyle* manager, Ckor_MainApp* app)
{
    return SaveKindTo(OV_STYLE_POLYGON, manager, app);
}
bool CStyleSet::SaveTextsTo(COV_ManagerVectorStyle* manager, Ckor_MainApp* app)
{
    return SaveKindTo(OV_STYLE_TEXT, manager, app);
}

// Opens the file and has its first item read straight into this set. False when the file cannot be
// opened, its first item is not a custom object, or anything throws.
bool CStyleSet::Load(Ckor_MainApp* app, const char* path)
{
    try {
        Ckor_FileManager* files = app && path ? app->GetFileManager() : nullptr;
        if (!files || !files->GetModule(path, 0))
            return false;
        CFileInfo* info = files->Open(path);
        if (!info)
            return false;
        auto* item = dynamic_cast<COV_ObjectInfoCustom*>(info->GetItem(0));
        if (!item) {
            // Opened successfully, so it has to be closed on this way out as well.
            files->Close(info);
            return false;
        }
        // The set travels as the object of the file's first item.
        item->SetObjectPtr(static_cast<void*>(static_cast<COV_StyleSet*>(this)));
        files->Read(info, 0, nullptr);
        files->Close(info);
        return true;
    } catch (...) {
        return false;
    }
}
