// The undo history's way to the objects of a vector layer (context/HistoryLinks.h). A snapshot
// carries the object's style in a style-set record of its own, so that an object rebuilt after
// its style left the layer's set still draws as it did.
#include <cstring>
#include <memory>
#include <vector>

#include "context/HistoryLinks.h"
#include "context/MainApp.h"
#include "styles/StyleSet.h"
#include "vector/VectorItem.h"
#include "vector/VectorLayer.h"
#include "vector/VectorObjectStream.h"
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

// The style's record, from the batch when one is open; null when it cannot be made.
const std::vector<char>* StyleRecordOf(COV_StyleObject* style, CVectorLayer* layer, std::vector<char>* scratch)
{
    if (!t_snapshotBatch)
        return StyleSetRecord(style, layer, scratch) ? scratch : nullptr;
    Ckor_MainApp* app = layer ? layer->GetApp() : nullptr;
    for (const SnapshotStyleRecord& record : t_snapshotStyles)
        if (record.style == style && record.app == app)
            return &record.bytes;
    if (!StyleSetRecord(style, layer, scratch))
        return nullptr;
    if (style)
        style->AddRef();
    t_snapshotStyles.push_back({style, app, *scratch});
    return &t_snapshotStyles.back().bytes;
}

bool Snapshot(Ckor_VectorObject* object, CVectorLayer* layer, std::vector<char>* out)
{
    if (!object || !out)
        return false;
    COV_StyleObject* style = object->GetStyle();
    std::vector<char> scratch;
    const std::vector<char>* styleRecord = StyleRecordOf(style, layer, &scratch);
    if (style)
        style->Release();
    if (!styleRecord)
        return false;
    const int styleBytes = int(styleRecord->size());
    const int recordBytes = object->GetRecordSize();
    if (recordBytes < int(ov::vrec::kCommon))
        return false;
    out->assign(8 + size_t(styleBytes) + size_t(recordBytes), 0);
    const int64_t length = styleBytes;
    std::memcpy(out->data(), &length, 8);
    std::memcpy(out->data() + 8, styleRecord->data(), size_t(styleBytes));
    char* record = out->data() + 8 + styleBytes;
    if (object->Serialize(record, 0, size_t(recordBytes)) != recordBytes)
        return false;
    // A stored record's style handle means nothing outside its store.
    std::memset(record + ov::vrec::kStyle, 0, sizeof(uint32_t));
    return true;
}

bool SnapshotObject(COV_Object* object, std::vector<char>* out)
{
    auto* item = dynamic_cast<CVectorItemObject*>(object);
    return item && Snapshot(item, nullptr, out);
}

bool SnapshotStored(Ckor_LayerObject* layerObject, int64_t id, std::vector<char>* out)
{
    auto* layer = dynamic_cast<CVectorLayer*>(layerObject);
    if (!layer)
        return false;
    Ckor_VectorObjectStream stream(layer, 1);
    return Snapshot(stream.GetVectorObject(id, nullptr, nullptr), layer, out);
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
