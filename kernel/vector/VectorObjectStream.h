#pragma once
// The only way to read and change a vector layer's objects. A stream is built over a layer,
// started in read mode (1, the paged memories' reader locks) or write mode (2, their writer
// locks), used and stopped. It works on the object store's two paged memories: the reference
// memory (32 bytes per id: active mode, deleted flag, record size, record offset, highlight and
// visible flags) and the object memory, to which every stored object appends a whole record.
//
// A record handed out is a view over its bytes, owned by the stream. In read mode its bytes
// stay mapped until Stop (every window the stream used is kept); in write mode they stay valid
// until the next store through the stream, since an append may move the memory. The views are
// taken round a pool of kViewPool, so a caller holds at most that many at once.
//
// A stream works in one mode at a time: asking for the other mode while started is refused,
// as are adding, replacing and removing in read mode; nothing changes on a refusal.

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <thread>
#include <vector>

#include "core/Rect.h"
#include "core/VirtualMem.h"
#include "vector/VectorStreamLinks.h"

class Ckor_HitTestPoint;
class Ckor_SearchVectorObject;
class Ckor_VMStream;
class Ckor_Vector;
class Ckor_VectorObject;
class CVectorRecordView;

namespace ov {
class VectorGridLink;
class VectorLayerHost;
class VectorStoreLink;
struct VectorSearchState;

// The 32-byte reference record of an id.
struct VectorReference {
    int32_t activeMode;
    int32_t deleted;
    int32_t recordSize;
    int32_t unused;
    int64_t recordOffset;
    int32_t highlight;
    int32_t visible;
};
static_assert(sizeof(VectorReference) == 32);
}  // namespace ov

class Ckor_VectorObjectStream {
public:
    static constexpr size_t kViewPool = 1024;

    // Starts in `mode` when it is not 0.
    Ckor_VectorObjectStream(Ckor_Vector* layer, int mode);
    Ckor_VectorObjectStream(const Ckor_VectorObjectStream&) = delete;
    Ckor_VectorObjectStream& operator=(const Ckor_VectorObjectStream&) = delete;
    virtual ~Ckor_VectorObjectStream();

    virtual int GetMode();
    virtual int Start(int mode);
    virtual void Stop();
    virtual Ckor_VectorObject* GetVectorObject(int64_t id, int* visible, int* active);
    // What the grid registers of an id, read from its stored record without a view: 0 when
    // GetVectorObject gives no object, 1 with the kind, size and bound GetCommon of that object
    // gives and the id the record names, 2 when only the object can tell.
    int ReadForGrid(int64_t id, int* kind, double* size, COV_RectD* bound, int64_t* named);
    // Ask the memory early for what GetVectorObject(id) will read: the id's reference record,
    // or (`record`) the head of its stored record, which reads the reference. Read mode only;
    // nothing else happens, whatever the id.
    void Prefetch(int64_t id, bool record);
    virtual Ckor_VectorObject* GetFirstObjectBound(Ckor_SearchVectorObject* search, int* visible, int* active);
    virtual Ckor_VectorObject* GetNextObjectBound(Ckor_SearchVectorObject* search, int* visible, int* active);
    virtual int GetFirstHitTestObject(Ckor_HitTestPoint* hit);
    virtual int GetNextHitTestObject(Ckor_HitTestPoint* hit);
    virtual int GetFirstHitTestPoint(Ckor_HitTestPoint* hit);
    virtual int GetNextHitTestPoint(Ckor_HitTestPoint* hit);
    virtual Ckor_VectorObject* GetFirstActiveObject(Ckor_SearchVectorObject* search);
    virtual Ckor_VectorObject* GetNextActiveObject(Ckor_SearchVectorObject* search);
    virtual int64_t GetActiveObjectsCount();
    virtual Ckor_VectorObject* GetActiveObject(int index);
    virtual int64_t AddObject(Ckor_VectorObject* object, int flag);
    virtual void RemoveObject(int64_t id);
    virtual int64_t ReplaceObject(int64_t id, Ckor_VectorObject* object);

    // ---- the stream's own steps
    // The reference record of an id in place, or null. Counted as a write of the reference (the
    // caller may change it), which the copies a walk keeps of references then no longer stand for.
    ov::VectorReference* GetRef(int64_t id);
    // Appends the object's record; its offset, or -1. The record's address, valid until the
    // object memory next grows, into `at` when given.
    int64_t PutObjectInMem(Ckor_VectorObject* object, uint8_t** at = nullptr);
    int64_t Add(Ckor_VectorObject* object);
    int64_t Replace(int64_t id, Ckor_VectorObject* object);

    Ckor_Vector* GetLayer() const { return m_layer; }

    // For a bulk load through a write-mode stream: the objects added from now on go into the
    // grid index in one pass, by the layer's next UpdateGrid (which may build the grid anew from
    // every object in any case) or at the latest before this stream next searches, replaces,
    // removes or stops, rather than one by one. The grid then holds what it would have held.
    // Nothing in read mode or on a layer without a grid.
    void DeferGridAdds();
    // For a bulk load that has more to do once its objects are stored: runs the layer's
    // UpdateGrid through this stream on a thread of its own, which shows no progress, while
    // the caller goes on with work that touches neither this stream nor the layer's objects,
    // grid or description (a reader fills the layer's table meanwhile). The stream is the
    // thread's until FinishGrid (Stop waits too). False, with nothing started, outside write
    // mode or when no thread can be had: the caller then updates the grid itself.
    bool UpdateGridAside();
    // Waits for the grid that UpdateGridAside builds and passes on what that threw.
    void FinishGrid();

private:
    // The bytes of a record through a window kept until Stop (read mode) or the stream's own
    // window (write mode).
    // (The stream's small per-record steps are inline: a walk takes several for every hit.)
    inline uint8_t* MapRecord(int64_t offset, uint32_t size);
    inline CVectorRecordView* NextView();
    // GetVectorObject's work; `ahead` asks for the lines of the records that follow this one
    // in the store, which a walk by id reaches next and an area walk mostly does not.
    Ckor_VectorObject* OpenRecord(int64_t id, int* visible, int* active, bool ahead);
    // OpenRecord's steps up to the view: the id's live record (its size into `size`) with the
    // lines opening reads asked for; null where OpenRecord gives nothing before it opens.
    inline uint8_t* ReachRecord(int64_t id, int* visible, int* active, bool ahead, uint32_t& size);
    // A read-mode stream's view of an id's stored record that opened whole when the grid
    // registered it (kind `kind`), taken without reading the record; null where OpenRecord
    // gives nothing before it reads the record.
    CVectorRecordView* OpenChecked(int64_t id, int kind, int* visible, int* active, int64_t count);
    // The kind, size and bound of an id's record as an opened record gives them, read in place
    // without checking the record: 0 when the id has no stored record (GetVectorObject gives
    // nothing), 1 when they were read, 2 when only opening the record can tell.
    int PeekRecord(int64_t id, int* kind, double* size, COV_RectD* bound);
    struct WalkBlock;
    // A block of the grid for the area walk, with its entry bounds when the grid keeps them.
    WalkBlock* ReadWalkBlock(ov::VectorGridLink* grid, int64_t offset);
    // The first entry at or after `from` whose bound passes the search's tests (the block's
    // count when none); asks the memory early for what the walk will read of the hits after it.
    struct CellMask;
    // `mask`, when given, marks the entries that may meet the area (position `base` + entry
    // index); the others are passed over unread.
    int64_t NextCandidate(WalkBlock* w, int64_t from, const ov::VectorSearchState& s, const CellMask* mask = nullptr,
                          int64_t base = 0);
    // The marks of a crowded cell's entries that may meet the search's area, or null when the
    // walk reads every entry of the cell (few entries, a size floor to watch, write mode).
    CellMask* CellCandidates(ov::VectorGridLink* grid, int level, int col, int row, const ov::VectorSearchState& s);
    // Asks the memory early for the references and records of the marked candidates ahead of
    // the one at `at` in an exact mask's list.
    // `copies`: the hits are handed out from copies of their references (whose reads are then
    // not asked for).
    void AskMarkedAhead(CellMask* mask, size_t at, bool copies);
    // GetRef without counting a write: for the stream's own reads.
    ov::VectorReference* RefAt(int64_t id);
    // OpenChecked from the copy of the id's reference the cell's bins keep (its fields as a hit
    // reads them), without reading the reference.
    CVectorRecordView* OpenCopied(const ov::VectorGridCellBins::Live& live, int kind, int* visible, int* active);
    // The last step of both: a view of the pool over a mapped record known to open as `kind`;
    // null (the view taken all the same) for a record not aligned for its coordinates.
    CVectorRecordView* ViewOfChecked(uint8_t* bytes, uint32_t size, int kind);
    // Where an id's reference record lies in a read-mode stream's window (not read), or null.
    inline const ov::VectorReference* RefAddress(int64_t id);
    // The record a reference names, once the reference's visible and active flags are given
    // out: its bytes and size, or null for a removed record or one out of reach.
    inline uint8_t* LiveRecord(const ov::VectorReference* ref, int* visible, int* active, uint32_t& size);
    // The marked candidates of block `k` (at `block`) of the mask's cell from the mark at `at`
    // and the entry at `index` on (the block holds `count` entries): the first hit, with the
    // search's position saved, or null with the mask's cursor past the block's marks.
    Ckor_VectorObject* TakeMarked(ov::VectorSearchState* s, CellMask* mask, size_t at, int64_t k, int64_t block,
                                  int64_t index, int count, bool oneCell, int* visible, int* active);
    // A walk that resumes right after a hit it took from a cell's exact marks goes on along the
    // block's marks without finding its level, cell and block anew. Null when it is not there or
    // the block's marks run out (the search's position then on the last one passed over).
    Ckor_VectorObject* ResumeMarked(ov::VectorSearchState* s, int* visible, int* active);
    // The area walk from the search's saved position; `resume` skips past the saved index.
    Ckor_VectorObject* Walk(Ckor_SearchVectorObject* search, int* visible, int* active, bool resume);
    int HitWalk(Ckor_HitTestPoint* hit, Ckor_VectorObject* object, bool points);
    inline int64_t Count();
    // Registers the objects whose registration this stream deferred.
    void CatchUpGrid();
    // Waits for a grid update running aside; what it threw goes into `error`.
    void JoinGrid(std::exception_ptr* error);

    int m_mode = 0;
    int m_startCount = 0;
    Ckor_Vector* m_layer;
    std::unique_ptr<Ckor_VMStream> m_refView;
    std::unique_ptr<Ckor_VMStream> m_objView;
    ov::VectorLayerHost* m_host = nullptr;
    ov::VectorStoreLink* m_store = nullptr;
    // The store's count of reference writes, or null.
    std::atomic<uint64_t>* m_referenceWrites = nullptr;
    CVirtualMem* m_objects = nullptr;
    CVirtualMem* m_references = nullptr;
    // A read-mode stream's windows onto one memory, kept until Stop: an address handed out stays
    // readable while the stream is started.
    struct ReaderWindows {
        std::vector<VIRTUAL_DATA> windows;
        size_t last = 0;  // the window found last
        uint8_t* Map(CVirtualMem* memory, int64_t offset, uint32_t size)
        {
            // Mostly the window of the address before holds this one too.
            if (last < windows.size()) {
                const VIRTUAL_DATA& window = windows[last];
                if (window.view && offset >= window.viewOffset &&
                    offset + int64_t(size) <= window.viewOffset + window.viewLength)
                    return reinterpret_cast<uint8_t*>(window.view + (offset - window.viewOffset));
            }
            return MapElsewhere(memory, offset, size);
        }
        uint8_t* MapElsewhere(CVirtualMem* memory, int64_t offset, uint32_t size);
        void Release();
    };
    ReaderWindows m_objectWindows;
    ReaderWindows m_referenceWindows;
    std::vector<std::unique_ptr<CVectorRecordView>> m_views;
    size_t m_nextView = 0;
    // The block the area walk read last; made on the first walk.
    std::unique_ptr<WalkBlock> m_walkBlock;
    // The candidate marks of the cell the area walk is in; made on the first crowded cell.
    std::unique_ptr<CellMask> m_cellMask;
    // The cell range of the level a read-mode walk is on, for the search and area it was found
    // for (search null: none).
    struct LevelRange {
        const ov::VectorSearchState* search = nullptr;
        int level = -1;
        double left = 0.0, top = 0.0, right = 0.0, bottom = 0.0;
        int c0 = 0, r0 = 0, c1 = -1, r1 = -1;
    } m_levelRange;
    // Whether this stream deferred grid registrations (the layer data knows whether they are
    // still pending).
    bool m_gridDeferred = false;
    // The grid update that UpdateGridAside started, and what it threw.
    std::thread m_gridThread;
    std::exception_ptr m_gridError;
};
