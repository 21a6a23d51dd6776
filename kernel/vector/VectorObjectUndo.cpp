// The undo history's way to the objects of a vector layer (context/HistoryLinks.h). A snapshot
// carries the object's style in a style-set record of its own, so that an object rebuilt after
// its style left the layer's set still draws as it did.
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
};
thread_local VectorSnapshotBatch* t_snapshotBatch = nullptr;
thread_local std::vector<SnapshotStyleRecord> t_snapshotStyles;

// The style handles of stored records that the open batch has met: a handle of one layer's
// table names one style for as long as the batch lives (no handle is freed meanwhile),
// so a record's style is found from its handle without taking a reference on each object.
struct SnapshotHandle {
    const ov::VectorStyleHandles* table;
    uint32_t handle;
    Ckor_MainApp* app;
    COV_StyleObject* style;
    size_t record;  // index in t_snapshotStyles
};
thread_local std::vector<SnapshotHandle> t_snapshotHandles;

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
    Ckor_MainApp* app = layer ? layer->GetApp() : nullptr;
    for (size_t i = 0; i < t_snapshotStyles.size(); ++i)
        if (t_snapshotStyles[i].style == style && t_snapshotStyles[i].app == app)
            return long(i);
    if (!StyleSetRecord(style, layer, scratch))
        return -1;
    if (style)
        style->AddRef();
    t_snapshotStyles.push_back({style, app, *scratch});
    return long(t_snapshotStyles.size() - 1);
}

// The style's record, from the batch when one is open; null when it cannot be made.
const std::vector<char>* StyleRecordOf(COV_StyleObject* style, CVectorLayer* layer, std::vector<char>* scratch)
{
    if (!t_snapshotBatch)
        return StyleSetRecord(style, layer, scratch) ? scratch : nullptr;
    const long index = BatchRecordOf(style, layer, scratch);
    return index < 0 ? nullptr : &t_snapshotStyles[size_t(index)].bytes;
}

bool Snapshot(Ckor_VectorObject* object, CVectorLayer* layer, ov::SnapshotPlace place, void* context)
{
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
    if (view && t_snapshotBatch) {
        ov::VectorStyleHandles* table = view->StyleTable();
        const uint32_t handle = view->GetStyleHandle();
        Ckor_MainApp* app = layer ? layer->GetApp() : nullptr;
        for (const SnapshotHandle& known : t_snapshotHandles)
            if (known.table == table && known.handle == handle && known.app == app) {
                style = known.style;
                styleRecord = &t_snapshotStyles[known.record].bytes;
                break;
            }
        if (!styleRecord) {
            style = table ? table->Get(handle) : nullptr;
            held.style = style;
            const long index = BatchRecordOf(style, layer, &scratch);
            if (index < 0)
                return false;
            t_snapshotHandles.push_back({table, handle, app, style, size_t(index)});
            styleRecord = &t_snapshotStyles[size_t(index)].bytes;
        }
    } else {
        style = object->GetStyle();
        held.style = style;
        styleRecord = StyleRecordOf(style, layer, &scratch);
    }
    if (!styleRecord)
        return false;
    const int styleBytes = int(styleRecord->size());
    const int recordBytes = object->GetRecordSize();
    if (recordBytes < int(ov::vrec::kCommon))
        return false;
    char* out = place(context, 8 + size_t(styleBytes) + size_t(recordBytes));
    if (!out)
        return false;
    const int64_t length = styleBytes;
    std::memcpy(out, &length, 8);
    std::memcpy(out + 8, styleRecord->data(), size_t(styleBytes));
    char* record = out + 8 + styleBytes;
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
bool SnapshotObject(COV_Object* object, ov::SnapshotPlace place, void* context)
{
    Ckor_VectorObject* vector = ov::VectorObjectOf(object);
    return vector && Snapshot(vector, nullptr, place, context);
}

bool SnapshotStored(Ckor_LayerObject* layerObject, int64_t id, ov::SnapshotPlace place, void* context)
{
    auto* layer = dynamic_cast<CVectorLayer*>(layerObject);
    if (!layer)
        return false;
    Ckor_VectorObjectStream stream(layer, 1);
    return Snapshot(stream.GetVectorObject(id, nullptr, nullptr), layer, place, context);
}

int Restore(Ckor_LayerObject* layerObject, int64_t id, const void* snapshot, size_t size)
{
    auto* layer = dynamic_cast<CVectorLayer*>(layerObject);
    if (!layer || !snapshot || size < 8 || id < 0)
        return 0;
    const auto* bytes = static_cast<const char*>(snapshot);
    int64_t styleBytes = 0;
    std::memcpy(&styleBytes, bytes, 8);
    if (styleBytes <= 0 || uint64_t(styleBytes) > size - 8 || size - 8 - size_t(styleBytes) < ov::vrec::kCommon)
        return 0;
    CKOR* kor = KorOf(layer);
    StyleSetPtr set = StyleSetFor(layer);
    std::vector<char> setRecord(bytes + 8, bytes + 8 + styleBytes);
    if (!set || set->Serialize(kor, setRecord.data(), 1, 1, setRecord.size()) <= 0)
        return 0;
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

VectorSnapshotBatch::VectorSnapshotBatch() : m_outer(t_snapshotBatch)
{
    t_snapshotBatch = this;
}

VectorSnapshotBatch::~VectorSnapshotBatch()
{
    t_snapshotBatch = m_outer;
    if (t_snapshotBatch)
        return;
    t_snapshotHandles.clear();
    std::vector<SnapshotStyleRecord> records;
    records.swap(t_snapshotStyles);
    for (const SnapshotStyleRecord& record : records)
        if (record.style)
            record.style->Release();
}

namespace {

const ov::VectorObjectsLink g_vectorObjectsLink{&SnapshotObject, &SnapshotStored, &Restore, &Remove, &AfterChange};
const bool g_vectorObjectsLinked = (ov::SetVectorObjectsLink(&g_vectorObjectsLink), true);

}  // namespace
