#pragma once
// A scope in which the undo snapshots of vector objects, taken on this thread, share the record
// of each style they carry: a command that records many objects of few styles builds each
// style's record once instead of once per object. A style handle of a stored record must keep
// naming one style while the scope lives: a command holding the document's lock may restyle the
// objects it records in the same pass, since a layer's restyle frees no handle before it ends.

class VectorSnapshotBatch {
public:
    VectorSnapshotBatch();
    ~VectorSnapshotBatch();
    VectorSnapshotBatch(const VectorSnapshotBatch&) = delete;
    VectorSnapshotBatch& operator=(const VectorSnapshotBatch&) = delete;

private:
    VectorSnapshotBatch* m_outer;
};
