// The undo history's way to the objects of a vector layer (context/HistoryLinks.h). A snapshot
// carries the object's style in a style-set record of its own, so that an object rebuilt after
// its style left the layer's set still draws as it did.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <typeinfo>
#include <vector>

#include "context/HistoryLinks.h"
#include "context/MainApp.h"
#include "styles/StyleSet.h"
#include "vector/VectorItem.h"
#include "vector/VectorLayer.h"
#include "vector/VectorObjectLinks.h"
#include "vector/VectorObjectStream.h"
#include "vector/VectorRecordView.h"
#include "vector/VectorSnapshotBatch.h"

static_assert(sizeof(ov::VectorStyleFields) == ov::kVectorStyleFieldsSize);

namespace {

StyleSetPtr StyleSetFor(CVectorLayer* layer)
{
    return NewStyleSet(layer ? layer->GetApp() : nullptr);
}

CKOR* KorOf(CVectorLayer* layer)
{
    Ckor_MainApp* app = layer ? layer->GetApp() : nullptr;
    return app ? app->GetKor() : nullptr;
}

// The style-set records of the open batch on this thread, one per style and application; each
// holds a reference to its style, so that no other style takes its address while the batch lives.
struct SnapshotStyleRecord {
    COV_StyleObject* style;
    Ckor_MainApp* app;
    std::vector<char> bytes;
    uint64_t key;  // names these bytes, and no others, for the history's sharing
};
std::atomic<uint64_t> g_styleRecordKeys{0};

// The style handles of stored records that the open batch has met: a handle of one layer's
// table names one style for as long as the batch lives (no handle is freed meanwhile),
// so a record's style is found from its handle without taking a reference on each object.
struct SnapshotHandle {
    const ov::VectorStyleHandles* table;
    uint32_t handle;
    Ckor_MainApp* app;
    COV_StyleObject* style;
    size_t record;  // index in the batch's style records
};
// The open batch on this thread with what it has met, in one place: a thread's own variable of a
// shared library is reached through a call, once per variable a function uses.
// A restyle's snapshot as a whole (the named style record and the style fields) that the open
// batch took lately: most objects of a layer share their style and its fields, and a snapshot
// met again is kept once for the undo item.
struct SnapshotRepeat {
    static constexpr size_t kBytes = 16 + ov::kVectorStyleFieldsSize;
    char bytes[kBytes];
    uint64_t key;  // names these bytes, and no others, for the history's sharing
};
struct SnapshotBatchState {
    VectorSnapshotBatch* batch = nullptr;
    std::vector<SnapshotStyleRecord> styles;
    std::vector<SnapshotHandle> handles;
    // A few of the latest, the oldest replaced first: objects of alternating styles still meet
    // theirs, and objects that all differ cost only the comparison.
    static constexpr size_t kRepeats = 4;
    SnapshotRepeat repeats[kRepeats];
    size_t repeatCount = 0;
    size_t repeatNext = 0;
};
// The state is reached once for each object a restyle records. A thread's own object with a
// destructor is reached through a call each time; a plain pointer of a library loaded with the
// program is not, so the object is owned in the one and reached through the other.
thread_local std::unique_ptr<SnapshotBatchState> t_batchOwner;
__thread SnapshotBatchState* t_batch __attribute__((tls_model("initial-exec"))) = nullptr;

// This thread's batch state, made when first asked for.
SnapshotBatchState& BatchState()
{
    if (SnapshotBatchState* state = t_batch)
        return *state;
    t_batchOwner = std::make_unique<SnapshotBatchState>();
    t_batch = t_batchOwner.get();
    return *t_batch;
}

// The record of a style set that holds only `style` (or nothing); false when it cannot be made.
bool StyleSetRecord(COV_StyleObject* style, CVectorLayer* layer, std::vector<char>* out)
{
    StyleSetPtr set = StyleSetFor(layer);
    if (!set)
        return false;
    if (style)
        set->AddStyle(style);
    CKOR* kor = KorOf(layer);
    const int styleBytes = set->Serialize(kor, nullptr, 0, 1, 0);
    if (styleBytes <= 0)
        return false;
    out->assign(size_t(styleBytes), 0);
    return set->Serialize(kor, out->data(), 0, 1, size_t(styleBytes)) == styleBytes;
}

// The index of the style's record in the open batch; -1 when it cannot be made.
long BatchRecordOf(COV_StyleObject* style, CVectorLayer* layer, std::vector<char>* scratch)
{
    SnapshotBatchState& batch = BatchState();
    Ckor_MainApp* app = layer ? layer->GetApp() : nullptr;
    for (size_t i = 0; i < batch.styles.size(); ++i)
        if (batch.styles[i].style == style && batch.styles[i].app == app)
            return long(i);
    if (!StyleSetRecord(style, layer, scratch))
        return -1;
    if (style)
        style->AddRef();
    batch.styles.push_back({style, app, *scratch, g_styleRecordKeys.fetch_add(1, std::memory_order_relaxed) + 1});
    return long(batch.styles.size() - 1);
}

// The style's record, from the batch when one is open (with its key there, else 0); null when it
// cannot be made.
const std::vector<char>* StyleRecordOf(COV_StyleObject* style, CVectorLayer* layer, std::vector<char>* scratch,
                                       uint64_t* key)
{
    *key = 0;
    SnapshotBatchState& batch = BatchState();
    if (!batch.batch)
        return StyleSetRecord(style, layer, scratch) ? scratch : nullptr;
    const long index = BatchRecordOf(style, layer, scratch);
    if (index < 0)
        return nullptr;
    *key = batch.styles[size_t(index)].key;
    return &batch.styles[size_t(index)].bytes;
}

// Names a restyle's snapshot that the batch has met before; false when it is new (it is then
// remembered) or cannot be named.
bool NameRepeat(SnapshotBatchState& batch, const char* bytes, ov::SnapshotName name, void* context)
{
    for (size_t i = 0; i < batch.repeatCount; ++i) {
        const SnapshotRepeat& known = batch.repeats[(batch.repeatNext + SnapshotBatchState::kRepeats - 1 - i) %
                                                    SnapshotBatchState::kRepeats];
        if (std::memcmp(known.bytes, bytes, SnapshotRepeat::kBytes) == 0)
            return name(context, known.key, known.bytes, SnapshotRepeat::kBytes);
    }
    SnapshotRepeat& slot = batch.repeats[batch.repeatNext];
    std::memcpy(slot.bytes, bytes, SnapshotRepeat::kBytes);
    slot.key = g_styleRecordKeys.fetch_add(1, std::memory_order_relaxed) + 1;
    batch.repeatNext = (batch.repeatNext + 1) % SnapshotBatchState::kRepeats;
    batch.repeatCount = std::min(batch.repeatCount + 1, SnapshotBatchState::kRepeats);
    return false;
}

bool Snapshot(Ckor_VectorObject* object, CVectorLayer* layer, ov::SnapshotPlace place, ov::SnapshotShare share,
              ov::SnapshotName name, void* context)
{
    SnapshotBatchState& batch = BatchState();
    if (!object || !place)
        return false;
    auto* view = typeid(*object) == typeid(CVectorRecordView) ? static_cast<CVectorRecordView*>(object) : nullptr;
    COV_StyleObject* style = nullptr;
    const std::vector<char>* styleRecord = nullptr;
    // A style the batch knows stays alive through the batch's own reference; any other is held
    // here until the record is written.
    struct Held {
        COV_StyleObject* style = nullptr;
        ~Held()
        {
            if (style)
                style->Release();
        }
    } held;
    std::vector<char> scratch;
    uint64_t key = 0;
    if (view && batch.batch) {
        ov::VectorStyleHandles* table = view->StyleTable();
        const uint32_t handle = view->GetStyleHandle();
        Ckor_MainApp* app = layer ? layer->GetApp() : nullptr;
        for (const SnapshotHandle& known : batch.handles)
            if (known.table == table && known.handle == handle && known.app == app) {
                style = known.style;
                styleRecord = &batch.styles[known.record].bytes;
                key = batch.styles[known.record].key;
                break;
            }
        if (!styleRecord) {
            style = table ? table->Get(handle) : nullptr;
            held.style = style;
            const long index = BatchRecordOf(style, layer, &scratch);
            if (index < 0)
                return false;
            batch.handles.push_back({table, handle, app, style, size_t(index)});
            styleRecord = &batch.styles[size_t(index)].bytes;
            key = batch.styles[size_t(index)].key;
        }
    } else {
        style = object->GetStyle();
        held.style = style;
        styleRecord = StyleRecordOf(style, layer, &scratch, &key);
    }
    if (!styleRecord)
        return false;
    const int styleBytes = int(styleRecord->size());
    // A record that a restyle is about to change keeps only what the restyle changes: its style
    // fields, beside its style.
    const bool styleOnly = view && view->StyleOnlyExpected();
    const int recordBytes = styleOnly ? int(sizeof(ov::VectorStyleFields)) : object->GetRecordSize();
    if (!styleOnly && recordBytes < int(ov::vrec::kCommon))
        return false;
    // The objects of a batch share few styles: each style's record is kept once for the undo
    // item and the snapshots name it, instead of each carrying a copy.
    const int64_t shared = key && share ? share(context, key, styleRecord->data(), size_t(styleBytes)) : -1;
    const int64_t length = styleBytes;
    if (styleOnly && shared >= 0 && name && batch.batch) {
        struct Whole {
            int64_t named;
            int64_t length;
            ov::VectorStyleFields fields;
        } whole{-1 - shared, length, {}};
        static_assert(sizeof(Whole) == SnapshotRepeat::kBytes);
        if (!view->GetStyleFields(&whole.fields))
            return false;
        if (NameRepeat(batch, reinterpret_cast<const char*>(&whole), name, context))
            return true;
        char* out = place(context, sizeof whole);
        if (!out)
            return false;
        std::memcpy(out, &whole, sizeof whole);
        return true;
    }
    const size_t head = shared >= 0 ? 16 : 8 + size_t(styleBytes);
    char* out = place(context, head + size_t(recordBytes));
    if (!out)
        return false;
    if (shared >= 0) {
        const int64_t named = -1 - shared;
        std::memcpy(out, &named, 8);
        std::memcpy(out + 8, &length, 8);
    } else {
        std::memcpy(out, &length, 8);
        std::memcpy(out + 8, styleRecord->data(), size_t(styleBytes));
    }
    char* record = out + head;
    if (styleOnly) {
        ov::VectorStyleFields fields;
        if (!view->GetStyleFields(&fields))
            return false;
        std::memcpy(record, &fields, sizeof fields);
        return true;
    }
    // A stored record's view writes itself with the style already in hand.
    const int64_t written = view ? view->SerializeWithStyle(record, size_t(recordBytes), style)
                                 : object->Serialize(record, 0, size_t(recordBytes));
    if (written != recordBytes)
        return false;
    // A stored record's style handle means nothing outside its store.
    std::memset(record + ov::vrec::kStyle, 0, sizeof(uint32_t));
    return true;
}

// A live object, or the view of a stored record that a stream handed out: both give the record
// and the style that undo must bring back.
bool SnapshotObject(COV_Object* object, ov::SnapshotPlace place, ov::SnapshotShare share, ov::SnapshotName name,
                    void* context)
{
    Ckor_VectorObject* vector = ov::VectorObjectOf(object);
    return vector && Snapshot(vector, nullptr, place, share, name, context);
}

bool SnapshotStored(Ckor_LayerObject* layerObject, int64_t id, bool styleOnly, ov::SnapshotPlace place, void* context)
{
    auto* layer = dynamic_cast<CVectorLayer*>(layerObject);
    if (!layer)
        return false;
    Ckor_VectorObjectStream stream(layer, 1);
    Ckor_VectorObject* object = stream.GetVectorObject(id, nullptr, nullptr);
    if (styleOnly) {
        auto* view = object && typeid(*object) == typeid(CVectorRecordView) ? static_cast<CVectorRecordView*>(object) : nullptr;
        if (!view)
            return false;
        view->ExpectStyleOnly(true);
    }
    return Snapshot(object, layer, place, nullptr, nullptr, context);
}

// The one style a snapshot's style-set record holds, with a reference for the caller; null for
// none.
COV_StyleObject* OnlyStyleOf(COV_StyleSet* set)
{
    if (set->GetMarkerCount() > 0)
        return set->GetMarker(0);
    if (set->GetLineCount() > 0)
        return set->GetLine(0);
    if (set->GetPolygonCount() > 0)
        return set->GetPolygon(0);
    if (set->GetTextCount() > 0)
        return set->GetText(0);
    return nullptr;
}

// Puts a restyled record's style fields and style back; the rest of the record is as the restyle
// left it, since later changes are undone before this one.
int RestoreStyleFields(CVectorLayer* layer, int64_t id, const ov::VectorStyleFields& fields, COV_StyleSet* set)
{
    COV_StyleObject* style = OnlyStyleOf(set);
    struct Held {
        COV_StyleObject* style;
        ~Held()
        {
            if (style)
                style->Release();
        }
    } held{style};
    // The record names the layer's own copy of the style, as every stored record does; the set
    // hands it out without a reference for the caller.
    COV_StyleSet* own = layer->GetStyleSet();
    COV_StyleObject* registered = style && own ? own->AddStyle(style) : style;
    Ckor_VectorObjectStream stream(layer, 2);
    Ckor_VectorObject* object = stream.GetVectorObject(id, nullptr, nullptr);
    auto* view = object && typeid(*object) == typeid(CVectorRecordView) ? static_cast<CVectorRecordView*>(object) : nullptr;
    return view && view->PutStyleFields(fields, registered ? registered : style) ? 1 : 0;
}

int Restore(Ckor_LayerObject* layerObject, int64_t id, const void* snapshot, size_t size)
{
    auto* layer = dynamic_cast<CVectorLayer*>(layerObject);
    if (!layer || !snapshot || size < 8 || id < 0)
        return 0;
    const auto* bytes = static_cast<const char*>(snapshot);
    int64_t styleBytes = 0;
    std::memcpy(&styleBytes, bytes, 8);
    if (styleBytes <= 0 || uint64_t(styleBytes) > size - 8)
        return 0;
    const size_t rest = size - 8 - size_t(styleBytes);
    if (rest != sizeof(ov::VectorStyleFields) && rest < ov::vrec::kCommon)
        return 0;
    CKOR* kor = KorOf(layer);
    StyleSetPtr set = StyleSetFor(layer);
    std::vector<char> setRecord(bytes + 8, bytes + 8 + styleBytes);
    if (!set || set->Serialize(kor, setRecord.data(), 1, 1, setRecord.size()) <= 0)
        return 0;
    if (rest == sizeof(ov::VectorStyleFields)) {
        ov::VectorStyleFields fields;
        std::memcpy(&fields, bytes + 8 + styleBytes, sizeof fields);
        return RestoreStyleFields(layer, id, fields, set.get());
    }
    std::vector<char> record(bytes + 8 + styleBytes, bytes + size);
    int32_t kind = 0;
    std::memcpy(&kind, record.data() + ov::vrec::kKind, 4);
    Ckor_VectorObject* made = CreateVectorItem(kind);
    std::unique_ptr<CVectorItemObject> object(dynamic_cast<CVectorItemObject*>(made));
    if (!object) {
        Ckor_VectorObject::DeleteObject(made);
        return 0;
    }
    if (object->Serialize(record.data(), 1, record.size()) <= 0)
        return 0;
    object->BindStyle(kor, set.get());
    Ckor_VectorObjectStream stream(layer, 2);
    return stream.ReplaceObject(id, object.get()) == id ? 1 : 0;
}

int Remove(Ckor_LayerObject* layerObject, int64_t id)
{
    auto* layer = dynamic_cast<CVectorLayer*>(layerObject);
    if (!layer)
        return 0;
    layer->SetActiveMode(id, 0, 0);
    Ckor_VectorObjectStream stream(layer, 2);
    if (!stream.GetVectorObject(id, nullptr, nullptr))
        return 0;
    stream.RemoveObject(id);
    return 1;
}

void AfterChange(Ckor_LayerObject* layerObject)
{
    if (auto* layer = dynamic_cast<CVectorLayer*>(layerObject)) {
        layer->UpdateGrid(nullptr);
        layer->SetObject(-1);
    }
}

}  // namespace

VectorSnapshotBatch::VectorSnapshotBatch() : m_outer(BatchState().batch)
{
    BatchState().batch = this;
}

VectorSnapshotBatch::~VectorSnapshotBatch()
{
    SnapshotBatchState& state = BatchState();
    state.batch = m_outer;
    if (state.batch)
        return;
    state.handles.clear();
    state.repeatCount = 0;
    state.repeatNext = 0;
    std::vector<SnapshotStyleRecord> records;
    records.swap(state.styles);
    for (const SnapshotStyleRecord& record : records)
        if (record.style)
            record.style->Release();
}

namespace {

const ov::VectorObjectsLink g_vectorObjectsLink{&SnapshotObject, &SnapshotStored, &Restore, &Remove, &AfterChange};
const bool g_vectorObjectsLinked = (ov::SetVectorObjectsLink(&g_vectorObjectsLink), true);

}  // namespace
