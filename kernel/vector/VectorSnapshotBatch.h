#pragma once
// A scope in which the undo snapshots of vector objects, taken on this thread, share the record
// of each style they carry: a command that records many objects of few styles builds each
// style's record once instead of once per object. The styles must not change while the scope
// lives (a command holding the document's lock records its objects before it restyles them).

class VectorSnapshotBatch {
public:
    VectorSnapshotBatch();
    ~VectorSnapshotBatch();
    VectorSnapshotBatch(const VectorSnapshotBatch&) = delete;
    VectorSnapshotBatch& operator=(const VectorSnapshotBatch&) = delete;

private:
    VectorSnapshotBatch* m_outer;
};
