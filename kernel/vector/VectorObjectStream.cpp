#include "vector/VectorObjectStream.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <system_error>

#include "core/VMStream.h"
#include "geo/GeoInfo.h"
#include "styles/StyleObject.h"
#include "styles/StyleSet.h"
#include "vector/Vector.h"
#include "vector/VectorInfo.h"
#include "vector/VectorItem.h"
#include "vector/VectorObject.h"
#include "vector/VectorObjectLinks.h"
#include "vector/VectorRecordView.h"
#include "vector/VectorStreamLinks.h"
#include "view/HitTestPoint.h"
#include "view/SearchVectorObject.h"

namespace {

constexpr int64_t kReferenceSize = 32;
// How far ahead of the record it opens a stream asks for the next ones.
constexpr uintptr_t kAheadBytes = 1024;

// Records start on 8-byte boundaries, so that a record's doubles and its style slot can be
// read in place.
int64_t AlignRecord(int64_t offset)
{
    return (offset + 7) & ~int64_t(7);
}

void PutAt(uint8_t* record, size_t offset, const void* value, size_t n)
{
    std::memcpy(record + offset, value, n);
}

// Whether a bound rectangle meets the search's area (borders included).
bool Overlaps(const ov::VectorSearchState& s, double left, double top, double right, double bottom)
{
    return s.right >= left && s.left <= right && s.bottom <= top && s.top >= bottom;
}

bool Overlaps(const ov::VectorSearchState& s, const COV_RectD& o)
{
    return Overlaps(s, o.left, o.top, o.right, o.bottom);
}

}  // namespace

// A grid block as the area walk reads it: its ids and, when the grid vouches for them, the
// registered bounds of its entries. A read-mode stream reads both in place through windows of
// its own, kept while the block is; otherwise they are copied.
struct Ckor_VectorObjectStream::WalkBlock {
    int64_t offset = -1;  // the block kept from the last read, -1: none
    bool bounded = false;
    ov::VectorGridBlock block;
    const ov::VectorGridEntryBound* entryBounds = nullptr;  // `bounds` or the mapped ones
    const ov::VectorGridEntryBox* boxes = nullptr;           // mapped with them, or null
    ov::VectorGridBlockWindows windows;
    ov::VectorGridEntryBound bounds[sizeof(ov::VectorGridBlock::storage) / sizeof(int64_t)];
    // The candidates ahead (entries whose bounds pass the search's tests), found by one scan
    // of the bounds and consumed in order; their references were asked for early. The scan
    // goes on from `scanFrom`, and the list serves only the search it was made for.
    static constexpr int kAhead = 16;
    // How far ahead in the queue the records are asked for (their references asked for well
    // before), and how many at once: the first read of each record has to find its page, and
    // those searches overlap only when the reads are asked for together.
    static constexpr int kRecordAhead = 6;
    static constexpr int kRecordBatch = 4;
    int64_t queued[kAhead] = {};
    int queuedCount = 0;
    int64_t scanFrom = 0;
    int64_t recordAsked = -1;  // the last entry whose record was asked for
    // In a cell with marks: the marked entry up to which bounds and ids were asked for, and how
    // many marked entries after the scan's that is.
    int64_t markedAhead = -1;
    int markedLead = 0;
    const ov::VectorSearchState* queueFor = nullptr;

    ~WalkBlock() { ReleaseWindows(); }
    void ReleaseWindows()
    {
        CVirtualMem::ReleaseWindow(&windows.ids);
        CVirtualMem::ReleaseWindow(&windows.bounds);
        CVirtualMem::ReleaseWindow(&windows.boxes);
    }
    void ResetQueue(const ov::VectorSearchState* s)
    {
        queuedCount = 0;
        scanFrom = 0;
        recordAsked = -1;
        queueFor = s;
        markedAhead = -1;
        markedLead = 0;
    }
};

// The candidates of one cell for one search's area, kept while the walk goes on in that cell
// (it resumes there after every hit).
struct Ckor_VectorObjectStream::CellMask {
    const ov::VectorSearchState* search = nullptr;  // null: nothing kept
    double left = 0.0, top = 0.0, right = 0.0, bottom = 0.0;
    int level = -1, col = -1, row = -1;
    std::shared_ptr<const ov::VectorGridCellBins> bins;  // null: the cell is read whole
    std::vector<uint64_t> bits;
    bool exact = false;  // the marked entries are those whose bounds meet the area
    // With exact marks, the marked positions in order: a walk that resumes after a hit goes on
    // from `cursor` (where the one after its last candidate lies) instead of scanning the bits
    // anew, and asks for the references and records of the candidates ahead (up to
    // `refsAsked` and `recordsAsked`) once each.
    std::vector<uint32_t> marked;
    // The id at each marked position, gathered with the list: read one after the other there,
    // the ids' lines arrive together instead of one at a time as the walk reaches them.
    std::vector<int64_t> markedIds;
    // The registered kind at each marked position whose entry is checked, -1 elsewhere (see
    // VectorGridCellBins::checkedKinds).
    std::vector<int8_t> markedKinds;
    // The bins' copies of the marked entries' references (see VectorGridCellBins::Live), beside
    // `marked`; empty when the bins keep none or the marks were not listed from the bins.
    std::vector<ov::VectorGridCellBins::Live> markedLive;
    // The number of ids when the marks were made (a reader's store does not grow).
    int64_t recordCount = 0;
    size_t cursor = 0;
    size_t refsAsked = 0;
    size_t recordsAsked = 0;
    int64_t lastChainIndex = 0;  // the chain index BlockIndex found last

    void Forget()
    {
        search = nullptr;
        bins.reset();
    }
    // The chain index of a block of the cell, -1 when it is not in the chain.
    int64_t BlockIndex(int64_t block)
    {
        const auto& chain = bins->chain;
        if (size_t(lastChainIndex) < chain.size() && chain[size_t(lastChainIndex)] == block)
            return lastChainIndex;
        const auto at = std::lower_bound(chain.begin(), chain.end(), block);
        if (at == chain.end() || *at != block)
            return -1;
        lastChainIndex = int64_t(at - chain.begin());
        return lastChainIndex;
    }
    // The index in `marked` of the first marked position at or after `position`.
    size_t MarkedFrom(int64_t position)
    {
        const size_t n = marked.size();
        if (cursor <= n && (cursor == n || marked[cursor] >= position) &&
            (cursor == 0 || marked[cursor - 1] < position))
            return cursor;
        cursor = size_t(std::lower_bound(marked.begin(), marked.end(), position) - marked.begin());
        return cursor;
    }
    // The list's walk starts anew.
    void Listed()
    {
        cursor = refsAsked = recordsAsked = 0;
        lastChainIndex = 0;
    }
    // Lists the marked positions (exact marks only).
    void ListMarked()
    {
        marked.clear();
        markedIds.clear();
        markedKinds.clear();
        markedLive.clear();
        Listed();
        if (!exact)
            return;
        for (size_t word = 0; word < bits.size(); ++word)
            for (uint64_t w = bits[word]; w; w &= w - 1)
                marked.push_back(uint32_t(word * 64 + size_t(std::countr_zero(w))));
        markedIds.resize(marked.size());
        markedKinds.resize(marked.size());
        const int64_t* ids = bins->ids.data();
        const bool kinds = bins->checkedKinds.size() == bins->ids.size();
        for (size_t i = 0; i < marked.size(); ++i) {
            markedIds[i] = ids[marked[i]];
            markedKinds[i] = kinds ? bins->checkedKinds[marked[i]] : int8_t(-1);
        }
    }
    // The first marked position in [from, end), or end.
    int64_t NextMarked(int64_t from, int64_t end) const
    {
        end = std::min<int64_t>(end, int64_t(bits.size()) * 64);
        while (from < end) {
            const uint64_t word = bits[size_t(from >> 6)] >> (from & 63);
            if (word)
                return std::min(end, from + std::countr_zero(word));
            from = (from | 63) + 1;
        }
        return end;
    }
};

Ckor_VectorObjectStream::Ckor_VectorObjectStream(Ckor_Vector* layer, int mode)
    : m_layer(layer)
{
    m_host = dynamic_cast<ov::VectorLayerHost*>(layer);
    m_store = m_host ? m_host->GetStoreLink() : nullptr;
    if (m_store && m_store->GetReferenceMemory() && m_store->GetObjectMemory()) {
        m_refView = std::make_unique<Ckor_VMStream>(m_store->GetReferenceMemory());
        m_objView = std::make_unique<Ckor_VMStream>(m_store->GetObjectMemory());
        m_objects = m_store->GetObjectMemory()->GetMemObject();
        m_references = m_store->GetReferenceMemory()->GetMemObject();
        m_referenceWrites = m_store->GetReferenceWrites();
    } else {
        m_store = nullptr;
    }
    if (mode)
        Start(mode);
}

Ckor_VectorObjectStream::~Ckor_VectorObjectStream()
{
    JoinGrid(nullptr);
    if (m_startCount == 1)
        Stop();
    m_mode = 0;
}

int Ckor_VectorObjectStream::GetMode()
{
    return m_mode;
}

int Ckor_VectorObjectStream::Start(int mode)
{
    if (mode != 1 && mode != 2)
        return 0;
    if (m_startCount != 0)
        return m_mode == mode ? 1 : 0;
    if (!m_store)
        return 0;
    m_objView->Start(mode);
    m_refView->Start(mode);
    m_mode = mode;
    ++m_startCount;
    return 1;
}

void Ckor_VectorObjectStream::Stop()
{
    JoinGrid(nullptr);
    if (m_startCount == 0)
        return;
    // The grid is whole before another stream may read it.
    CatchUpGrid();
    for (auto& view : m_views)
        view->Close();
    m_nextView = 0;
    m_objectWindows.Release();
    m_referenceWindows.Release();
    if (m_walkBlock) {
        m_walkBlock->offset = -1;
        m_walkBlock->ReleaseWindows();
    }
    if (m_cellMask)
        m_cellMask->Forget();
    m_levelRange.search = nullptr;
    m_objView->Release_Ptr();
    m_refView->Release_Ptr();
    m_objView->Stop();
    m_refView->Stop();
    --m_startCount;
    m_mode = 0;
}

int64_t Ckor_VectorObjectStream::Count()
{
    return m_store ? m_store->GetRecordCount() : 0;
}

void Ckor_VectorObjectStream::DeferGridAdds()
{
    CVectorLayerData* data = m_host ? m_host->GetLayerData() : nullptr;
    if (m_mode != 2 || !m_store || !data || !m_host->GetGridLink())
        return;
    data->DeferGridAdds();
    m_gridDeferred = data->GridAddsDeferred();
}

bool Ckor_VectorObjectStream::UpdateGridAside()
{
    CVectorLayerData* data = m_host ? m_host->GetLayerData() : nullptr;
    if (m_mode != 2 || !m_store || !m_layer || !data || m_gridThread.joinable())
        return false;
    // The main frame's progress follows one thread's steps only.
    data->ShowGridProgress(false);
    try {
        m_gridThread = std::thread([this] {
            try {
                m_layer->UpdateGrid(this);
            } catch (...) {
                m_gridError = std::current_exception();
            }
        });
    } catch (const std::system_error&) {
        data->ShowGridProgress(true);
        return false;
    }
    return true;
}

void Ckor_VectorObjectStream::JoinGrid(std::exception_ptr* error)
{
    if (!m_gridThread.joinable())
        return;
    m_gridThread.join();
    if (CVectorLayerData* data = m_host->GetLayerData())
        data->ShowGridProgress(true);
    if (error)
        *error = m_gridError;
    m_gridError = nullptr;
}

void Ckor_VectorObjectStream::FinishGrid()
{
    std::exception_ptr error;
    JoinGrid(&error);
    if (error)
        std::rethrow_exception(error);
}

void Ckor_VectorObjectStream::CatchUpGrid()
{
    if (!m_gridDeferred)
        return;
    m_gridDeferred = false;
    if (CVectorLayerData* data = m_mode == 2 && m_host ? m_host->GetLayerData() : nullptr)
        data->CatchUpGrid(this);
}

const ov::VectorReference* Ckor_VectorObjectStream::RefAddress(int64_t id)
{
    // The window's address of the record, without reading it (in read mode the reference
    // memory does not grow).
    if (!m_store || m_mode != 1 || id < 0 || id > (INT64_MAX - kReferenceSize) / kReferenceSize)
        return nullptr;
    return reinterpret_cast<const ov::VectorReference*>(
        m_referenceWindows.Map(m_references, id * kReferenceSize, uint32_t(kReferenceSize)));
}

ov::VectorReference* Ckor_VectorObjectStream::GetRef(int64_t id)
{
    ov::VectorReference* ref = RefAt(id);
    if (ref && m_referenceWrites)
        m_referenceWrites->fetch_add(1, std::memory_order_acq_rel);
    return ref;
}

ov::VectorReference* Ckor_VectorObjectStream::RefAt(int64_t id)
{
    if (!m_store || m_mode == 0 || id < 0)
        return nullptr;
    const int64_t count = Count();
    if (id > count || (id == count && m_mode != 2))
        return nullptr;
    if (id > (INT64_MAX - kReferenceSize) / kReferenceSize)
        return nullptr;
    // A reader finds the references through windows of its own, like the records.
    if (m_mode == 1)
        return reinterpret_cast<ov::VectorReference*>(
            m_referenceWindows.Map(m_references, id * kReferenceSize, uint32_t(kReferenceSize)));
    char* p = m_refView->Get_Ptr(id * kReferenceSize, uint32_t(kReferenceSize));
    return reinterpret_cast<ov::VectorReference*>(p);
}

uint8_t* Ckor_VectorObjectStream::MapRecord(int64_t offset, uint32_t size)
{
    if (m_mode == 2)
        return reinterpret_cast<uint8_t*>(m_objView->Get_Ptr(offset, size));
    return m_objectWindows.Map(m_objects, offset, size);
}

uint8_t* Ckor_VectorObjectStream::ReaderWindows::MapElsewhere(CVirtualMem* memory, int64_t offset, uint32_t size)
{
    if (!memory || offset < 0)
        return nullptr;
    const int64_t end = offset + size;
    // The read lock that the stream holds keeps every writer away, so a window that holds the
    // record shows it where it was mapped: the address is taken from the window without asking
    // the memory again.
    auto holds = [&](const VIRTUAL_DATA& window) {
        return window.view && offset >= window.viewOffset && end <= window.viewOffset + window.viewLength;
    };
    auto in = [&](const VIRTUAL_DATA& window) {
        return reinterpret_cast<uint8_t*>(window.view + (offset - window.viewOffset));
    };
    if (last < windows.size() && holds(windows[last]))
        return in(windows[last]);
    for (size_t i = 0; i < windows.size(); ++i)
        if (holds(windows[i])) {
            last = i;
            return in(windows[i]);
        }
    // A window of its own for every stretch touched, kept until Stop, so that every record
    // handed out stays readable.
    windows.emplace_back();
    last = windows.size() - 1;
    VIRTUAL_DATA& window = windows.back();
    window.pageSize = memory->GetPageSize();
    char* p = memory->MapWindow(offset, size, &window, false);
    if (!p) {
        CVirtualMem::ReleaseWindow(&window);
        windows.pop_back();
    }
    return reinterpret_cast<uint8_t*>(p);
}

void Ckor_VectorObjectStream::ReaderWindows::Release()
{
    for (VIRTUAL_DATA& window : windows)
        CVirtualMem::ReleaseWindow(&window);
    windows.clear();
    last = 0;
}

CVectorRecordView* Ckor_VectorObjectStream::NextView()
{
    if (m_nextView >= m_views.size())
        m_views.push_back(std::make_unique<CVectorRecordView>());
    CVectorRecordView* view = m_views[m_nextView].get();
    m_nextView = (m_nextView + 1) % kViewPool;
    return view;
}

Ckor_VectorObject* Ckor_VectorObjectStream::GetVectorObject(int64_t id, int* visible, int* active)
{
    return OpenRecord(id, visible, active, true);
}

inline uint8_t* Ckor_VectorObjectStream::LiveRecord(const ov::VectorReference* ref, int* visible, int* active,
                                                    uint32_t& size)
{
    if (!ref)
        return nullptr;
    if (visible)
        *visible = ref->visible;
    if (active)
        *active = ref->activeMode;
    if (ref->deleted || ref->recordSize <= 0)
        return nullptr;
    size = uint32_t(ref->recordSize);
    return MapRecord(ref->recordOffset, size);
}

inline uint8_t* Ckor_VectorObjectStream::ReachRecord(int64_t id, int* visible, int* active, bool ahead, uint32_t& size)
{
    if (id < 0 || id >= Count())
        return nullptr;
    uint8_t* bytes = LiveRecord(RefAt(id), visible, active, size);
    if (!bytes)
        return nullptr;
    // Opening checks the record from its header through its geometry: the lines it reads are
    // asked for together rather than one after the other.
    for (uint32_t at = 64; at < size && at < 512; at += 64)
        __builtin_prefetch(bytes + at);
    // A walk by id mostly meets records that follow one another in the store: the lines a few
    // records on are asked for now, so that they are there when the walk reaches them (a
    // prefetch of a line outside the store reads nothing and cannot fault).
    if (ahead) {
        const uintptr_t next = reinterpret_cast<uintptr_t>(bytes) + kAheadBytes;
        for (uint32_t at = 0; at < size && at < 512; at += 64)
            __builtin_prefetch(reinterpret_cast<const void*>(next + at));
    }
    return bytes;
}

Ckor_VectorObject* Ckor_VectorObjectStream::OpenRecord(int64_t id, int* visible, int* active, bool ahead)
{
    uint32_t size = 0;
    uint8_t* bytes = ReachRecord(id, visible, active, ahead, size);
    if (!bytes)
        return nullptr;
    CVectorRecordView* view = NextView();
    if (!view->Open(bytes, size, m_store->GetStyleHandles(), m_mode == 2))
        return nullptr;
    if (m_mode == 2)
        if (CVectorLayerData* data = m_host ? m_host->GetLayerData() : nullptr)
            view->CountHeaderEdits(data->GetHeaderEditCounter());
    return view;
}

int Ckor_VectorObjectStream::ReadForGrid(int64_t id, int* kind, double* size, COV_RectD* bound, int64_t* named)
{
    uint32_t length = 0;
    uint8_t* bytes = ReachRecord(id, nullptr, nullptr, true, length);
    // What makes a view refuse to open the record.
    if (!bytes || reinterpret_cast<uintptr_t>(bytes) % alignof(double) != 0 ||
        ov::CheckVectorRecord(bytes, length) != int64_t(length))
        return 0;
    std::memcpy(named, bytes + ov::vrec::kId, sizeof *named);
    return ov::PeekVectorRecord(bytes, length, kind, size, bound) ? 1 : 2;
}

void Ckor_VectorObjectStream::Prefetch(int64_t id, bool record)
{
    if (id < 0 || id >= Count())
        return;
    const ov::VectorReference* ref = RefAddress(id);
    if (!ref)
        return;
    if (!record) {
        __builtin_prefetch(ref);
        return;
    }
    if (ref->deleted || ref->recordSize <= 0)
        return;
    if (const uint8_t* bytes = MapRecord(ref->recordOffset, uint32_t(ref->recordSize)))
        for (int32_t at = 0; at < ref->recordSize && at < 512; at += 64)
            __builtin_prefetch(bytes + at);
}

CVectorRecordView* Ckor_VectorObjectStream::ViewOfChecked(uint8_t* bytes, uint32_t size, int kind)
{
    // A view of the pool is taken as OpenRecord takes one, whether or not the record opens.
    CVectorRecordView* view = NextView();
    if (reinterpret_cast<uintptr_t>(bytes) % alignof(double) != 0) {
        view->Close();
        return nullptr;
    }
    view->OpenChecked(bytes, size, kind, m_store->GetStyleHandles());
    return view;
}

CVectorRecordView* Ckor_VectorObjectStream::OpenChecked(int64_t id, int kind, int* visible, int* active, int64_t count)
{
    // OpenRecord's steps up to the record, whose check is known to pass.
    if (m_mode != 1 || id < 0 || id >= count)
        return nullptr;
    uint32_t size = 0;
    uint8_t* bytes = LiveRecord(RefAddress(id), visible, active, size);
    return bytes ? ViewOfChecked(bytes, size, kind) : nullptr;
}

CVectorRecordView* Ckor_VectorObjectStream::OpenCopied(const ov::VectorGridCellBins::Live& live, int kind,
                                                       int* visible, int* active)
{
    // OpenChecked's steps with the reference's fields from the copy.
    if (visible)
        *visible = live.visible;
    if (active)
        *active = live.active;
    if (live.recordSize <= 0)
        return nullptr;
    const uint32_t size = uint32_t(live.recordSize);
    uint8_t* bytes = MapRecord(live.recordOffset, size);
    return bytes ? ViewOfChecked(bytes, size, kind) : nullptr;
}

int Ckor_VectorObjectStream::PeekRecord(int64_t id, int* kind, double* size, COV_RectD* bound)
{
    if (id < 0 || id >= Count())
        return 0;
    const ov::VectorReference* ref = RefAt(id);
    // What GetVectorObject refuses before it opens a record (a record shorter than its common
    // part never opens).
    if (!ref || ref->deleted || ref->recordSize < int32_t(ov::vrec::kCommon))
        return 0;
    const uint8_t* bytes = MapRecord(ref->recordOffset, uint32_t(ref->recordSize));
    if (!bytes)
        return 0;
    return ov::PeekVectorRecord(bytes, size_t(ref->recordSize), kind, size, bound) ? 1 : 2;
}

int64_t Ckor_VectorObjectStream::PutObjectInMem(Ckor_VectorObject* object, uint8_t** at)
{
    if (!object || m_mode != 2 || !m_store)
        return -1;
    const int64_t offset = AlignRecord(m_objView->GetMemSize(1));
    const int size = object->GetRecordSize();
    if (size < int(ov::vrec::kCommon))
        return -1;
    // A record in place may lie in this very memory, which the append below may move: its
    // bytes are taken first.
    std::vector<uint8_t> copy;
    if (!object->IsLive()) {
        copy.resize(size_t(size));
        if (object->Serialize(copy.data(), 0, copy.size()) != size)
            return -1;
    }
    char* p = m_objView->Get_Ptr(offset, uint32_t(size));
    if (!p)
        return -1;
    if (at)
        *at = reinterpret_cast<uint8_t*>(p);
    if (!copy.empty()) {
        std::memcpy(p, copy.data(), copy.size());
        return offset;
    }
    object->UpdateScale();
    if (object->Serialize(p, 0, size_t(size)) != size)
        return -1;
    return offset;
}

int64_t Ckor_VectorObjectStream::Add(Ckor_VectorObject* object)
{
    if (!object || m_mode != 2 || !m_store)
        return -1;
    const int64_t n = Count();
    const int kind = object->GetType();
    const int size = object->GetRecordSize();
    COV_StyleObject* style = object->GetStyle();
    COV_StyleSet* set = m_layer ? m_layer->GetStyleSet() : nullptr;
    COV_StyleObject* registered = style && set ? set->AddStyle(style) : style;
    // The record was just written through the object window, which nothing below moves: its
    // address is taken from the append instead of being asked for again.
    uint8_t* written = nullptr;
    const int64_t offset = PutObjectInMem(object, &written);
    ov::VectorReference* ref = offset >= 0 ? GetRef(n) : nullptr;
    uint8_t* record = ref ? written : nullptr;
    if (!record) {
        if (style)
            style->Release();
        return -1;
    }
    PutAt(record, ov::vrec::kId, &n, sizeof n);
    *ref = ov::VectorReference{0, 0, size, 0, offset, 0, 1};
    m_store->AddToKindCount(kind);
    m_store->SetRecordCount(n + 1);
    if (registered) {
        const uint32_t handle = m_store->GetStyleHandles()->Acquire(registered);
        PutAt(record, ov::vrec::kStyle, &handle, sizeof handle);
    }
    if (style)
        style->Release();
    return n;
}

int64_t Ckor_VectorObjectStream::AddObject(Ckor_VectorObject* object, int flag)
{
    // Only a writer may extend the memories; the check comes before anything changes.
    if (!object || m_mode != 2 || !m_store)
        return -1;
    object->GetBoundRect(nullptr, 1);
    if (object->GetType() != 0 && m_layer)
        m_layer->UpdateLayer(object, flag, this);
    // Taken before the store: the object may be a record of this stream, which a store moves.
    COV_Rect3DD bound;
    object->GetBoundRect(&bound, 0);
    const int64_t id = Add(object);
    if (id < 0)
        return -1;
    const bool deferred = m_gridDeferred && m_host->GetLayerData()->GridAddsDeferred();
    if (ov::VectorGridLink* grid = deferred ? nullptr : m_host->GetGridLink())
        grid->AddObject(id, bound);
    if (ov::VectorTableRows* rows = m_host->GetTableRows())
        rows->AddRow();
    m_host->TakeObjectIn(bound);
    return id;
}

void Ckor_VectorObjectStream::RemoveObject(int64_t id)
{
    if (m_mode != 2 || id < 0 || id >= Count())
        return;
    // A removed object keeps its grid entries: one added and removed while registrations wait
    // gets them first.
    CatchUpGrid();
    ov::VectorReference* ref = GetRef(id);
    if (!ref || ref->deleted)
        return;
    const int64_t offset = ref->recordOffset;
    const int32_t size = ref->recordSize;
    if (size >= int32_t(ov::vrec::kCommon))
        if (const uint8_t* record = MapRecord(offset, uint32_t(size))) {
            int32_t kind = 0;
            std::memcpy(&kind, record + ov::vrec::kKind, 4);
            m_store->RemoveFromKindCount(kind);
        }
    ref = GetRef(id);
    if (ref)
        ref->deleted = 1;
}

int64_t Ckor_VectorObjectStream::Replace(int64_t id, Ckor_VectorObject* object)
{
    if (!object || m_mode != 2 || !m_store || id < 0 || id >= Count())
        return -1;
    // The old record's entries are taken out below: they must be in.
    CatchUpGrid();
    const int kind = object->GetType();
    const int size = object->GetRecordSize();
    COV_StyleObject* style = object->GetStyle();
    COV_StyleSet* set = m_layer ? m_layer->GetStyleSet() : nullptr;
    COV_StyleObject* registered = style && set ? set->AddStyle(style) : style;
    // The new record first: when it cannot be stored, nothing of the old object has changed.
    const int64_t offset = PutObjectInMem(object);
    ov::VectorReference* ref = offset >= 0 ? GetRef(id) : nullptr;
    if (!ref) {
        if (style)
            style->Release();
        return -1;
    }
    const bool wasDeleted = ref->deleted != 0;
    const int64_t oldOffset = ref->recordOffset;
    const int32_t oldSize = ref->recordSize;
    // The old record leaves the grid and lets go of its style.
    if (uint8_t* old = oldSize > 0 ? MapRecord(oldOffset, uint32_t(oldSize)) : nullptr) {
        CVectorRecordView view;
        if (view.Open(old, size_t(oldSize), m_store->GetStyleHandles(), true)) {
            COV_Rect3DD oldBound;
            view.GetBoundRect(&oldBound, 0);
            if (ov::VectorGridLink* grid = m_host->GetGridLink())
                grid->RemoveObject(id, oldBound);
            const uint32_t handle = view.GetStyleHandle();
            view.SetStyleHandle(0);
            if (handle)
                m_store->GetStyleHandles()->Release(handle);
            // A removed object was counted down when it was removed.
            if (!wasDeleted)
                m_store->RemoveFromKindCount(view.GetType());
        }
    }
    m_store->AddToKindCount(kind);
    uint8_t* record = MapRecord(offset, uint32_t(size));
    ref = GetRef(id);
    if (record) {
        PutAt(record, ov::vrec::kId, &id, sizeof id);
        if (registered) {
            const uint32_t handle = m_store->GetStyleHandles()->Acquire(registered);
            PutAt(record, ov::vrec::kStyle, &handle, sizeof handle);
        }
    }
    if (ref) {
        ref->deleted = 0;
        ref->recordSize = size;
        ref->recordOffset = offset;
        ref->highlight = 0;
        ref->visible = 1;
    }
    if (style)
        style->Release();
    return id;
}

int64_t Ckor_VectorObjectStream::ReplaceObject(int64_t id, Ckor_VectorObject* object)
{
    if (!object || m_mode != 2 || !m_store || id < 0)
        return -1;
    const int64_t count = Count();
    if (id == count)
        return AddObject(object, 0);
    if (id > count)
        return -1;
    object->GetBoundRect(nullptr, 1);
    if (object->GetType() != 0 && m_layer)
        m_layer->UpdateLayer(object, 0, this);
    COV_Rect3DD bound;
    object->GetBoundRect(&bound, 0);
    if (Replace(id, object) < 0)
        return -1;
    if (ov::VectorGridLink* grid = m_host->GetGridLink())
        grid->AddObject(id, bound);
    return id;
}

// ---------------------------------------------------------------- searches

Ckor_VectorObject* Ckor_VectorObjectStream::GetFirstObjectBound(Ckor_SearchVectorObject* search, int* visible,
                                                                int* active)
{
    if (!search || !m_host)
        return nullptr;
    CatchUpGrid();
    ov::VectorSearchState* s = search->State();
    s->count = 0;
    s->lastId = 0;
    s->block = -1;
    s->index = 0;
    s->column = 0;
    s->row = 0;
    ov::VectorGridLink* grid = m_host->GetGridLink();
    s->level = grid ? grid->GetLevelCount() - 1 : -1;
    // A new walk (perhaps of the same search with a new area) scans its blocks anew.
    if (m_walkBlock)
        m_walkBlock->ResetQueue(s);
    if (m_cellMask)
        m_cellMask->Forget();
    m_levelRange.search = nullptr;
    if (s->left == 0.0 && s->right == 0.0 && s->top == 0.0 && s->bottom == 0.0) {
        COV_VectorInfo* info = m_layer ? m_layer->GetVectorInfo() : nullptr;
        if (CGeoInfo* geo = info ? info->GetGeoInfoA() : nullptr)
            search->SetArea(geo->upperLeftX, geo->upperLeftY, geo->lowerRightX, geo->lowerRightY);
        s->zTop = s->zBottom = 0.0;
    }
    return Walk(search, visible, active, false);
}

Ckor_VectorObject* Ckor_VectorObjectStream::GetNextObjectBound(Ckor_SearchVectorObject* search, int* visible,
                                                               int* active)
{
    if (!search || !m_host)
        return nullptr;
    CatchUpGrid();
    return Walk(search, visible, active, true);
}

Ckor_VectorObjectStream::WalkBlock* Ckor_VectorObjectStream::ReadWalkBlock(ov::VectorGridLink* grid, int64_t offset)
{
    if (!m_walkBlock)
        m_walkBlock = std::make_unique<WalkBlock>();
    WalkBlock& w = *m_walkBlock;
    // A walk that goes on after a hit reads the same block again: in read mode no writer can
    // change the grid while the stream is started, so the copy taken last stays good.
    if (m_mode == 1 && w.offset == offset)
        return &w;
    w.offset = -1;
    w.ResetQueue(w.queueFor);
    // In read mode the block is read where it lies: a walk meets hundreds of blocks, most of
    // whose entries it only compares.
    w.boxes = nullptr;
    if (m_mode == 1 && grid->MapBlock(offset, &w.windows, &w.block, &w.entryBounds, &w.boxes)) {
        w.bounded = w.entryBounds != nullptr;
        w.offset = offset;
        return &w;
    }
    if (!grid->GetBlock(offset, &w.block))
        return nullptr;
    w.bounded = grid->GetBlockBounds(offset, w.block.count, w.bounds);
    w.entryBounds = w.bounds;
    if (m_mode == 1)
        w.offset = offset;
    return &w;
}

Ckor_VectorObjectStream::CellMask* Ckor_VectorObjectStream::CellCandidates(ov::VectorGridLink* grid, int level,
                                                                                   int col, int row,
                                                                                   const ov::VectorSearchState& s)
{
    // Only a reader's grid stays as the marks saw it; a size floor needs every entry's size.
    if (m_mode != 1 || s.minObjSize > 0.0)
        return nullptr;
    if (!m_cellMask)
        m_cellMask = std::make_unique<CellMask>();
    CellMask& m = *m_cellMask;
    if (m.search != &s || m.level != level || m.col != col || m.row != row || m.left != s.left ||
        m.right != s.right || m.top != s.top || m.bottom != s.bottom) {
        m.search = &s;
        m.level = level;
        m.col = col;
        m.row = row;
        m.left = s.left;
        m.right = s.right;
        m.top = s.top;
        m.bottom = s.bottom;
        m.bins = grid->GetCellBins(level, col, row);
        if (m.bins &&
            m.bins->List(s.left, s.bottom, s.right, s.top, &m.marked, &m.markedIds, &m.markedKinds, &m.markedLive)) {
            m.exact = true;
            m.Listed();
        } else {
            m.exact = m.bins && m.bins->Mark(s.left, s.bottom, s.right, s.top, &m.bits);
            m.ListMarked();
        }
        m.recordCount = Count();
    }
    return m.bins ? &m : nullptr;
}

int64_t Ckor_VectorObjectStream::NextCandidate(WalkBlock* w, int64_t from, const ov::VectorSearchState& s,
                                               const CellMask* mask, int64_t base)
{
    // A walk opens its hits one after the other, each a reference and a record somewhere in
    // large memories: the bounds are scanned a few candidates ahead, the references of those
    // asked for early and the record of the one after the next, so that those reads overlap
    // with the work on this hit. Every entry's bound is compared once.
    if (w->queueFor != &s)
        w->ResetQueue(&s);
    int kept = 0;
    for (int k = 0; k < w->queuedCount; ++k)
        if (w->queued[k] >= from)
            w->queued[kept++] = w->queued[k];
    w->queuedCount = kept;
    const ov::VectorGridBlock& b = w->block;
    const ov::VectorGridEntryBound* bounds = w->entryBounds;
    int64_t j = std::max(w->scanFrom, from);
    // Without a size that may stop the descent only the bound decides: the float boxes, which
    // hold the bounds, turn most entries away at a third of the bytes.
    const ov::VectorGridEntryBox* boxes = s.minObjSize > 0.0 ? nullptr : w->boxes;
    // With the cell's marks only the marked entries are compared, each against its exact bound
    // at once: read at scattered places, the float box would cost a second miss, not save one.
    const CellMask* marks = boxes ? mask : nullptr;
    if (marks)
        boxes = nullptr;
    // Exact marks were compared where the bins keep the bounds together, and the bins hold the
    // ids: the walk reads neither the entry bounds nor the block's ids for them.
    const bool exact = marks && marks->exact;
    const int64_t* ids = exact ? marks->bins->ids.data() + base : b.ids;
    auto next = [&](int64_t at) { return marks ? marks->NextMarked(base + at, base + b.count) - base : at; };
    // The marked entries lie scattered: their bounds and ids are asked for some marks ahead.
    constexpr int kMarkedLead = 16;
    auto askAhead = [&](int64_t at) {
        if (w->markedAhead < at) {
            w->markedAhead = at;
            w->markedLead = 0;
        }
        while (w->markedLead < kMarkedLead && w->markedAhead < b.count) {
            w->markedAhead = next(w->markedAhead + 1);
            if (w->markedAhead < b.count) {
                if (!exact)
                    __builtin_prefetch(&bounds[w->markedAhead]);
                __builtin_prefetch(&ids[w->markedAhead]);
                ++w->markedLead;
            }
        }
    };
    for (j = next(j); j < b.count && w->queuedCount < WalkBlock::kAhead; j = next(j + 1)) {
        if (marks) {
            askAhead(j);
            if (w->markedLead > 0 && j < w->markedAhead)
                --w->markedLead;  // the next scanned mark was asked for: one fewer ahead
        }
        if (boxes) {
            // One branch for the four comparisons: each alone goes either way at random.
            const ov::VectorGridEntryBox& x = boxes[j];
            if (!(int(s.right >= x.left) & int(s.left <= x.right) & int(s.bottom <= x.top) & int(s.top >= x.bottom)))
                continue;
        }
        if (!exact) {
            const ov::VectorGridEntryBound& e = bounds[j];
            if (!(e.size > 0.0 && e.size < s.minObjSize) && !Overlaps(s, e.left, e.top, e.right, e.bottom))
                continue;
        }
        w->queued[w->queuedCount++] = j;
        if (const ov::VectorReference* ref = ids[j] >= 0 && ids[j] < Count() ? RefAddress(ids[j]) : nullptr)
            __builtin_prefetch(ref);
    }
    w->scanFrom = std::max(w->scanFrom, j);
    if (w->queuedCount == 0)
        return b.count;
    int q = 1;
    while (q < w->queuedCount && w->queued[q] <= w->recordAsked)
        ++q;
    if (q < w->queuedCount && q <= WalkBlock::kRecordAhead) {
        const int end = std::min(w->queuedCount, q + WalkBlock::kRecordBatch);
        const int64_t count = Count();
        // A checked entry's record is not read (see Walk) when no size floor is watched.
        const bool unread = m_mode == 1 && !(s.minObjSize > 0.0);
        for (; q < end; ++q) {
            if (unread && bounds[w->queued[q]].checked == 1)
                continue;
            const int64_t next = ids[w->queued[q]];
            const ov::VectorReference* ref = next >= 0 && next < count ? RefAddress(next) : nullptr;
            if (ref && !ref->deleted && ref->recordSize >= int32_t(ov::vrec::kCommon))
                if (const uint8_t* bytes = MapRecord(ref->recordOffset, uint32_t(ref->recordSize)))
                    for (int32_t at = 0; at < ref->recordSize && at < 512; at += 64)
                        __builtin_prefetch(bytes + at);
        }
        w->recordAsked = w->queued[end - 1];
    }
    return w->queued[0];
}

void Ckor_VectorObjectStream::AskMarkedAhead(CellMask* mask, size_t at, bool copies)
{
    // The references ahead, then the records of those nearer (whose references have mostly
    // arrived by then): those reads overlap with the work on this hit. The hits' references lie
    // scattered over a large table, mostly each on a page of its own, so each costs a page walk
    // as well as a line. Asked for one at a time between hits, the walks wait one after the
    // other; asked for many together (whenever fewer than kRefsLow are left), they overlap.
    constexpr size_t kRefsLow = 16;
    constexpr size_t kRefsHigh = 256;
    constexpr size_t kRecordsAhead = 8;
    const std::vector<int64_t>& ids = mask->markedIds;
    const int64_t count = mask->recordCount;
    if (!copies && mask->refsAsked < at + kRefsLow) {
        const size_t refsTo = std::min(ids.size(), at + kRefsHigh);
        for (size_t r = std::max(mask->refsAsked, at); r < refsTo; ++r) {
            const int64_t id = ids[r];
            if (const ov::VectorReference* ref = id >= 0 && id < count ? RefAddress(id) : nullptr)
                __builtin_prefetch(ref);
        }
        mask->refsAsked = std::max(mask->refsAsked, refsTo);
    }
    const size_t recordsTo = std::min(ids.size(), at + kRecordsAhead);
    for (size_t r = std::max(mask->recordsAsked, at + 1); r < recordsTo; ++r) {
        // A checked record is handed out unread: only its reference is read.
        if (mask->markedKinds[r] >= 0)
            continue;
        const int64_t id = ids[r];
        const ov::VectorReference* ref = id >= 0 && id < count ? RefAddress(id) : nullptr;
        if (ref && !ref->deleted && ref->recordSize >= int32_t(ov::vrec::kCommon))
            if (const uint8_t* bytes = MapRecord(ref->recordOffset, uint32_t(ref->recordSize)))
                for (int32_t line = 0; line < ref->recordSize && line < 512; line += 64)
                    __builtin_prefetch(bytes + line);
    }
    mask->recordsAsked = std::max(mask->recordsAsked, recordsTo);
}

Ckor_VectorObject* Ckor_VectorObjectStream::TakeMarked(ov::VectorSearchState* s, CellMask* mask, size_t at, int64_t k,
                                                       int64_t block, int64_t index, int count, bool oneCell,
                                                       int* visible, int* active)
{
    constexpr int64_t n = ov::VectorGridCellBins::kBlockPositions;
    const std::vector<uint32_t>& marked = mask->marked;
    const int64_t end = k * n + count;
    // The bins' copies of the references stand while no reference was written since they were
    // taken; otherwise each hit reads its reference.
    const ov::VectorGridCellBins::Live* live =
        mask->markedLive.size() == marked.size() && mask->bins->LiveCopies() ? mask->markedLive.data() : nullptr;
    for (; at < marked.size() && int64_t(marked[at]) < end; ++at) {
        AskMarkedAhead(mask, at, live != nullptr);
        const int64_t i = int64_t(marked[at]) - k * n;
        if (i < index)
            continue;
        const int64_t id = mask->markedIds[at];
        const int checkedKind = mask->markedKinds[at];
        CVectorRecordView* object = nullptr;
        if (checkedKind >= 0 && oneCell) {
            // A checked entry (its registered bound and kind are its record's own) of a range of
            // one cell, whose exact mark compared that bound: the record is handed out unread
            // once its reference, or the bins' copy of it, shows one (read first, as opening the
            // record would).
            if (live && live[at].recordSize != ov::VectorGridCellBins::Live::kUnknown)
                object = OpenCopied(live[at], checkedKind, visible, active);
            else
                object = OpenChecked(id, checkedKind, visible, active, mask->recordCount);
        } else if ((object = static_cast<CVectorRecordView*>(OpenRecord(id, visible, active, false)))) {
            // An area walk's hits lie scattered: nothing after the record was asked for.
            ov::VectorCommon common;
            object->GetCommon(&common);
            if (common.kind != 0 && common.objectSize > 0.0 && common.objectSize < s->minObjSize)
                s->levelFloor = mask->level;
            const COV_Rect3DD& o = common.bound;
            const LevelRange& r = m_levelRange;
            if (!Overlaps(*s, o) || !(oneCell || m_host->GetGridLink()->IsOwnerCell(mask->level, mask->col, mask->row,
                                                                                   o, r.c0, r.r0, r.c1, r.r1)))
                object = nullptr;
        }
        if (object) {
            mask->cursor = at + 1;
            s->level = mask->level;
            s->column = mask->col;
            s->row = mask->row;
            s->block = block;
            s->index = i;
            s->lastId = id;
            ++s->count;
            return object;
        }
    }
    mask->cursor = at;
    return nullptr;
}

Ckor_VectorObject* Ckor_VectorObjectStream::ResumeMarked(ov::VectorSearchState* s, int* visible, int* active)
{
    // Only right after a hit taken from a cell's exact marks, on the level range, cell and block
    // the walk kept for this search and area.
    CellMask* mask = m_cellMask.get();
    const WalkBlock* w = m_walkBlock.get();
    const LevelRange& r = m_levelRange;
    if (!mask || !w || mask->search != s || !mask->exact || !mask->bins || s->minObjSize > 0.0 ||
        mask->level != s->level || mask->col != s->column || mask->row != s->row || r.search != s ||
        r.level != s->level)
        return nullptr;
    if (mask->left != s->left || mask->right != s->right || mask->top != s->top || mask->bottom != s->bottom ||
        r.left != s->left || r.right != s->right || r.top != s->top || r.bottom != s->bottom)
        return nullptr;
    constexpr int64_t n = ov::VectorGridCellBins::kBlockPositions;
    const size_t at = mask->cursor;
    if (at == 0 || at > mask->marked.size())
        return nullptr;
    const int64_t last = mask->marked[at - 1];
    const int64_t k = last / n;
    if (last % n != s->index || size_t(k) >= mask->bins->chain.size() || mask->bins->chain[size_t(k)] != s->block ||
        w->offset != s->block || !w->bounded || !w->boxes)
        return nullptr;
    const bool oneCell = s->left <= s->right && s->bottom <= s->top && r.c0 == r.c1 && r.r0 == r.r1;
    if (Ckor_VectorObject* object =
            TakeMarked(s, mask, at, k, s->block, s->index + 1, w->block.count, oneCell, visible, active))
        return object;
    // The block's marks ran out: the walk goes on from the last one passed over, which it does
    // not take again.
    if (mask->cursor > at)
        s->index = int64_t(mask->marked[mask->cursor - 1]) - k * n;
    return nullptr;
}

Ckor_VectorObject* Ckor_VectorObjectStream::Walk(Ckor_SearchVectorObject* search, int* visible, int* active,
                                                 bool resume)
{
    ov::VectorSearchState* s = search->State();
    ov::VectorGridLink* grid = m_host->GetGridLink();
    if (!grid || m_mode == 0)
        return nullptr;
    if (resume && m_mode == 1)
        if (Ckor_VectorObject* object = ResumeMarked(s, visible, active))
            return object;
    const COV_RectD area(s->left, s->top, s->right, s->bottom);
    const bool ordered = s->left <= s->right && s->bottom <= s->top;
    for (int level = s->level; level >= 0 && level >= s->levelFloor; --level) {
        int c0 = 0, r0 = 0, c1 = -1, r1 = -1;
        // A reader's walk resumes after every hit on the level it stopped on: the range found
        // there is kept (no writer changes the grid meanwhile).
        LevelRange& kept = m_levelRange;
        if (m_mode == 1 && kept.search == s && kept.level == level && kept.left == s->left &&
            kept.right == s->right && kept.top == s->top && kept.bottom == s->bottom) {
            c0 = kept.c0;
            r0 = kept.r0;
            c1 = kept.c1;
            r1 = kept.r1;
        } else if (grid->GetCellRange(level, area, &c0, &r0, &c1, &r1)) {
            kept = LevelRange{s, level, s->left, s->top, s->right, s->bottom, c0, r0, c1, r1};
        } else {
            kept.search = nullptr;
            resume = false;
            continue;
        }
        for (int row = resume ? s->row : r0; row <= r1; ++row) {
            for (int col = resume ? s->column : c0; col <= c1; ++col) {
                int64_t block = resume ? s->block : grid->GetFirstBlock(level, col, row);
                int64_t index = resume ? s->index + 1 : 0;
                resume = false;
                // In a crowded cell the marks of the entries near the area (in chain order)
                // spare the walk the others, and the blocks that hold none of them.
                CellMask* mask = block >= 0 ? CellCandidates(grid, level, col, row, *s) : nullptr;
                int64_t k = mask ? mask->BlockIndex(block) : -1;
                if (k < 0)
                    mask = nullptr;
                // Of a range of one cell, an object that meets the (ordered) area has that cell
                // for its owner: its own range starts at or before the area's.
                const bool oneCell = ordered && c0 == c1 && r0 == r1;
                // A hit: the search's position is saved with it.
                auto hit = [&](int64_t i, int64_t id, Ckor_VectorObject* object) {
                    s->level = level;
                    s->column = col;
                    s->row = row;
                    s->block = block;
                    s->index = i;
                    s->lastId = id;
                    ++s->count;
                    return object;
                };
                // Opens a candidate and tells whether it is a hit.
                auto take = [&](int64_t i, int64_t id) -> Ckor_VectorObject* {
                    // An area walk's hits lie scattered: nothing after the record is asked for.
                    auto* object = static_cast<CVectorRecordView*>(OpenRecord(id, visible, active, false));
                    if (!object)
                        return nullptr;
                    ov::VectorCommon common;
                    object->GetCommon(&common);
                    if (common.kind != 0 && common.objectSize > 0.0 && common.objectSize < s->minObjSize)
                        s->levelFloor = level;
                    const COV_Rect3DD& o = common.bound;
                    if (!Overlaps(*s, o) || !(oneCell || grid->IsOwnerCell(level, col, row, o, c0, r0, c1, r1)))
                        return nullptr;
                    return hit(i, id, object);
                };
                // A candidate whose entry is checked (its registered bound and kind are its
                // record's own) with no size floor to watch, which then cannot stop the descent:
                // the entry's bound decides, and the record is handed out unread once its
                // reference shows one (read first, as opening the record would).
                auto takeChecked = [&](int64_t i, int64_t id, int kind,
                                       const COV_Rect3DD& bound) -> Ckor_VectorObject* {
                    CVectorRecordView* object = OpenChecked(id, kind, visible, active, Count());
                    if (!object)
                        return nullptr;
                    if (!Overlaps(*s, bound) || !(oneCell || grid->IsOwnerCell(level, col, row, bound, c0, r0, c1, r1)))
                        return nullptr;
                    return hit(i, id, object);
                };
                while (block >= 0) {
                    constexpr int64_t n = ov::VectorGridCellBins::kBlockPositions;
                    // With exact marks the list of marked positions says where the next
                    // candidate lies (and whether this block holds one).
                    size_t at = mask && mask->exact ? mask->MarkedFrom(k * n + index) : 0;
                    if (mask) {
                        const bool none = mask->exact ? at >= mask->marked.size() || mask->marked[at] >= (k + 1) * n
                                                      : mask->NextMarked(k * n + index, (k + 1) * n) >= (k + 1) * n;
                        if (none) {
                            ++k;
                            block = size_t(k) < mask->bins->chain.size() ? mask->bins->chain[size_t(k)] : -1;
                            index = 0;
                            continue;
                        }
                    }
                    WalkBlock* w = ReadWalkBlock(grid, block);
                    if (!w)
                        break;
                    const ov::VectorGridBlock& b = w->block;
                    if (mask && mask->exact && w->bounded && w->boxes && !(s->minObjSize > 0.0)) {
                        // The candidates are the marked positions of the block (NextCandidate
                        // would find the same ones, one scan of the bits each).
                        if (Ckor_VectorObject* object =
                                TakeMarked(s, mask, at, k, block, index, b.count, oneCell, visible, active))
                            return object;
                    } else {
                        for (int64_t i = index; i < b.count; ++i) {
                            // Most candidates of a cell lie outside the area: the bound registered
                            // beside the entry, or else the record's stored header, turns them away
                            // before the record is checked and opened. Only a candidate that
                            // overlaps, or whose size may stop the descent, is opened.
                            if (w->bounded) {
                                i = NextCandidate(w, i, *s, mask, k * n);
                                if (i >= b.count)
                                    break;
                            }
                            // The marks' bins hold the ids of the chain they were made for.
                            const int64_t id = mask ? mask->bins->ids[size_t(k * n + i)] : b.ids[i];
                            if (w->bounded && m_mode == 1 && !(s->minObjSize > 0.0) &&
                                w->entryBounds[i].checked == 1) {
                                const ov::VectorGridEntryBound& e = w->entryBounds[i];
                                const COV_Rect3DD bound(e.left, e.top, e.right, e.bottom);
                                if (Ckor_VectorObject* object = takeChecked(i, id, e.kind, bound))
                                    return object;
                                continue;
                            }
                            if (!w->bounded) {
                                int kind = 0;
                                double size = 0.0;
                                COV_RectD peeked;
                                const int peek = PeekRecord(id, &kind, &size, &peeked);
                                if (peek == 0)
                                    continue;
                                const bool mayFloor = kind != 0 && size > 0.0 && size < s->minObjSize;
                                if (peek == 1 && !mayFloor && !Overlaps(*s, peeked))
                                    continue;
                            }
                            if (Ckor_VectorObject* object = take(i, id))
                                return object;
                        }
                    }
                    block = b.next;
                    index = 0;
                    if (mask && (size_t(++k) >= mask->bins->chain.size() || mask->bins->chain[size_t(k)] != block))
                        mask = nullptr;  // not the chain the marks were made for: read it whole
                }
            }
        }
        resume = false;
    }
    s->level = -1;
    return nullptr;
}

int Ckor_VectorObjectStream::HitWalk(Ckor_HitTestPoint* hit, Ckor_VectorObject* object, bool points)
{
    OV_HIT_TEST_POINT* r = hit->GetRecord();
    Ckor_SearchVectorObject* search = hit->GetSearch();
    COV_Point3DD point(r->point);
    for (; object; object = GetNextObjectBound(search, nullptr, nullptr)) {
        int found = 0;
        if (points) {
            r->section = 0;
            r->node = 0;
            COV_Point3DD at;
            int section = 0;
            int node = 0;
            found = object->HitTestPoint(&point, r->tolerance, &section, &node, &at);
            if (found) {
                r->section = section;
                r->node = node;
                r->hit = at;
            }
        } else {
            found = object->IsPointBelong(&point, r->tolerance);
        }
        if (found) {
            r->id = search->State()->lastId;
            return 1;
        }
    }
    return 0;
}

int Ckor_VectorObjectStream::GetFirstHitTestObject(Ckor_HitTestPoint* hit)
{
    if (!hit)
        return 0;
    OV_HIT_TEST_POINT* r = hit->GetRecord();
    r->section = 0;
    r->node = 0;
    Ckor_SearchVectorObject* search = hit->GetSearch();
    search->Reset();
    search->SetArea(r->point.x - r->tolerance, r->point.y - r->tolerance, r->point.x + r->tolerance,
                    r->point.y + r->tolerance);
    search->SetMinObjSize(r->minObjSize);
    return HitWalk(hit, GetFirstObjectBound(search, nullptr, nullptr), false);
}

int Ckor_VectorObjectStream::GetNextHitTestObject(Ckor_HitTestPoint* hit)
{
    if (!hit)
        return 0;
    return HitWalk(hit, GetNextObjectBound(hit->GetSearch(), nullptr, nullptr), false);
}

int Ckor_VectorObjectStream::GetFirstHitTestPoint(Ckor_HitTestPoint* hit)
{
    if (!hit)
        return 0;
    OV_HIT_TEST_POINT* r = hit->GetRecord();
    r->section = 0;
    r->node = 0;
    Ckor_SearchVectorObject* search = hit->GetSearch();
    search->Reset();
    search->SetArea(r->point.x - r->tolerance, r->point.y - r->tolerance, r->point.x + r->tolerance,
                    r->point.y + r->tolerance);
    search->SetMinObjSize(r->minObjSize);
    return HitWalk(hit, GetFirstObjectBound(search, nullptr, nullptr), true);
}

int Ckor_VectorObjectStream::GetNextHitTestPoint(Ckor_HitTestPoint* hit)
{
    if (!hit)
        return 0;
    OV_HIT_TEST_POINT* r = hit->GetRecord();
    Ckor_VectorObject* object = GetVectorObject(r->id, nullptr, nullptr);
    if (!object)
        return 0;
    // The same object again from the node after the last hit.
    COV_Point3DD point(r->point);
    COV_Point3DD at;
    int section = r->section;
    int node = r->node + 1;
    if (object->HitTestPoint(&point, r->tolerance, &section, &node, &at)) {
        r->section = section;
        r->node = node;
        r->hit = at;
        return 1;
    }
    return HitWalk(hit, GetNextObjectBound(hit->GetSearch(), nullptr, nullptr), true);
}

Ckor_VectorObject* Ckor_VectorObjectStream::GetFirstActiveObject(Ckor_SearchVectorObject* search)
{
    int active = 0;
    Ckor_VectorObject* object = GetFirstObjectBound(search, nullptr, &active);
    while (object && active == 0)
        object = GetNextObjectBound(search, nullptr, &active);
    return object;
}

Ckor_VectorObject* Ckor_VectorObjectStream::GetNextActiveObject(Ckor_SearchVectorObject* search)
{
    int active = 0;
    Ckor_VectorObject* object = GetNextObjectBound(search, nullptr, &active);
    while (object && active == 0)
        object = GetNextObjectBound(search, nullptr, &active);
    return object;
}

int64_t Ckor_VectorObjectStream::GetActiveObjectsCount()
{
    return m_store ? m_store->GetActiveCount() : 0;
}

Ckor_VectorObject* Ckor_VectorObjectStream::GetActiveObject(int index)
{
    if (!m_store)
        return nullptr;
    const int64_t id = m_store->GetActiveObjectID(index);
    return id < 0 ? nullptr : GetVectorObject(id, nullptr, nullptr);
}
