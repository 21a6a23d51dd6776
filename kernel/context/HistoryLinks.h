#pragma once
// What the undo history (in the document's folder) needs of the text layer and the vector
// layer (both in the vector folder, above it): snapshots of a text item and of a vector object,
// and putting them back or taking them out by index or id. The two layers install these when
// the kernel loads; until then the history records such actions without a snapshot.

#include <cstddef>
#include <cstdint>
#include <vector>

class COV_Object;
class Ckor_LayerObject;
class Ckor_VirtualMem;

namespace ov {

struct TextItemsLink {
    // A text item's paged record: its size with a null memory, else the bytes written (read 0)
    // or read (read 1) at the offset; 0 when the object is not a text item or the record fails.
    int64_t (*serializeItem)(COV_Object* item, Ckor_VirtualMem* memory, int64_t offset, int read);
    // The item at `index` of a text layer object; null outside the list or for another kind.
    COV_Object* (*itemAt)(Ckor_LayerObject* layer, int index);
    // A new item read from the record at the offset, inserted before `index` (0 .. count); 0
    // when the record cannot be read or the index lies outside (nothing changes then).
    int (*insertItem)(Ckor_LayerObject* layer, int index, Ckor_VirtualMem* memory, int64_t offset);
    // Removes the item at `index`; 0 outside the list.
    int (*removeItem)(Ckor_LayerObject* layer, int index);
    // Recomputes the layer's bounds after items came or went.
    void (*update)(Ckor_LayerObject* layer);
};

// Where a snapshot goes: room for exactly `size` bytes, which the snapshot then fills whole;
// null when there is none. The history hands out its own store, so that a snapshot is written
// once, in place, instead of built aside and copied in.
using SnapshotPlace = char* (*)(void* context, size_t size);
// Keeps bytes that many snapshots of one undo item carry alike once in the history's store, for
// as long as the item lives: the same `key` (a number that never names other bytes) gives the
// same place again. The offset of the bytes there, or -1 when they cannot be kept (a snapshot
// then carries them itself).
using SnapshotShare = int64_t (*)(void* context, uint64_t key, const char* bytes, size_t size);
// A whole snapshot that many snapshots of one undo item are alike: its bytes are kept once, as
// `share` keeps them, and the snapshot being taken names them instead of taking room of its own.
// False when they cannot be kept (the snapshot then takes its room through `place`).
using SnapshotName = bool (*)(void* context, uint64_t key, const char* bytes, size_t size);

// The part of a vector object's snapshot that keeps only what a restyle changes (its style
// fields), in place of the object's stored record, which is never this short.
constexpr size_t kVectorStyleFieldsSize = 32;

struct VectorObjectsLink {
    // The snapshot of a live vector object: the 64-bit length S of a style-set record that
    // holds the object's style, that record, then the object's stored record. A record kept
    // through `share` (which may be null) is named instead: the 64-bit value -1 - its offset in
    // the store, its 64-bit length S, then the object's stored record; the history puts the
    // record back in its place before `restore` sees the snapshot. A stored record that a
    // layer's restyle is about to change gives its style fields (kVectorStyleFieldsSize bytes)
    // instead of the whole record: its restore puts back only those and the style; such a
    // snapshot that repeats one before it may be kept once through `name` (which may be null).
    // False for another kind of object, or when no room was given.
    bool (*snapshotObject)(COV_Object* object, SnapshotPlace place, SnapshotShare share, SnapshotName name,
                           void* context);
    // The same of the object stored under `id` in a vector layer object, with only its style
    // fields when `styleOnly`; false when there is none.
    bool (*snapshotStored)(Ckor_LayerObject* layer, int64_t id, bool styleOnly, SnapshotPlace place, void* context);
    // Rebuilds the object of a snapshot (its style first) and stores it under `id`, also when
    // that id was removed; 0 for a snapshot that cannot be read.
    int (*restore)(Ckor_LayerObject* layer, int64_t id, const void* snapshot, size_t size);
    // Takes the object of `id` out of the layer (and out of its active objects); 0 for no such id.
    int (*remove)(Ckor_LayerObject* layer, int64_t id);
    // After an undo or redo that touched the layer: its grid is indexed again and its active
    // object cleared.
    void (*afterChange)(Ckor_LayerObject* layer);
};

void SetTextItemsLink(const TextItemsLink* link);
const TextItemsLink* GetTextItemsLink();
void SetVectorObjectsLink(const VectorObjectsLink* link);
const VectorObjectsLink* GetVectorObjectsLink();

}  // namespace ov
