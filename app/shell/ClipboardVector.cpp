// The vector block of the clipboard record: the layer's attribute columns, one style set that
// holds the style of every copied object, then each active object's stored record followed by
// its attribute row. A paste binds each object's style again by its GUID through that set and
// maps the columns by name, converting cells between columns of the same name but another kind.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "context/Document.h"
#include "context/History.h"
#include "context/Kor.h"
#include "context/Layer.h"
#include "context/Layers.h"
#include "context/MainApp.h"
#include "core/VirtualMem.h"
#include "shell/Clipboard.h"
#include "shell/ClipboardColumns.h"
#include "shell/ProgramStrings.h"
#include "styles/StyleSet.h"
#include "vector/VectorItem.h"
#include "vector/VectorLayer.h"
#include "vector/VectorObject.h"
#include "vector/VectorObjectStream.h"
#include "vector/VectorTable.h"

namespace {

// The fields of a stored record's header that a paste relies on.
constexpr size_t kStyleField = ov::vrec::kStyle;
constexpr size_t kSizeField = ov::vrec::kRecordSize;
constexpr size_t kKindField = ov::vrec::kKind;

struct VectorObjectDeleter {
    void operator()(Ckor_VectorObject* object) const { Ckor_VectorObject::DeleteObject(object); }
};
using VectorObjectPtr = std::unique_ptr<Ckor_VectorObject, VectorObjectDeleter>;

const CVectorColumns& ColumnsOf(CVectorTable* table)
{
    static const CVectorColumns none;
    return table ? table->GetCurrentColumns() : none;
}

int64_t RowLength(const CVectorColumns& columns)
{
    int64_t length = 0;
    for (int c = 0; c < columns.GetSize(); ++c)
        length += std::max(columns.At(c).GetSize(), 0);
    return length;
}

// Records each stored object of `ids` in the item with its id; the history keeps a kernel
// object, so a live copy stands for the stored record.
void RecordStoredObjects(CVectorLayer* vector, const std::vector<int64_t>& ids, int kind, int layerIndex,
                         Ckor_HistoryItem* item)
{
    if (!item || ids.empty())
        return;
    Ckor_VectorObjectStream stream(vector, 1);
    for (int64_t id : ids) {
        VectorObjectPtr live(vector->CreateObject(stream.GetVectorObject(id, nullptr, nullptr)));
        if (auto* object = dynamic_cast<CVectorItemObject*>(live.get()))
            item->AddAction(kind, layerIndex, static_cast<COV_Object*>(object), &id);
    }
}

}  // namespace

int CClipboardObject::CopyVector(Ckor_Layer* layer)
{
    auto* vector = dynamic_cast<CVectorLayer*>(layer->GetObjectA());
    Ckor_MainApp* app = App();
    if (!vector || !app)
        return 0;
    CKOR* kor = app->GetKor();
    CVectorTable* table = vector->GetTable();
    const CVectorColumns& columns = ColumnsOf(table);
    const int columnCount = columns.GetSize();
    const int64_t rowLength = RowLength(columns);
    StyleSetPtr styles = NewStyleSet(app);
    if (!styles)
        return StoreFailed();

    Ckor_VectorObjectStream stream(vector, 1);
    // The active objects that can still be read, with every style they use.
    std::vector<int64_t> ids;
    int64_t objectBytes = 0;
    const int64_t active = vector->GetActiveCount();
    for (int64_t i = 0; i < active; ++i) {
        const int64_t id = vector->GetActiveObjectID(i);
        Ckor_VectorObject* object = stream.GetVectorObject(id, nullptr, nullptr);
        if (!object)
            continue;
        if (COV_StyleObject* style = object->GetStyle()) {
            styles->AddStyle(style);
            style->Release();
        }
        objectBytes += object->GetRecordSize() + rowLength;
        ids.push_back(id);
    }
    const int styleBytes = styles->Serialize(kor, nullptr, 0, 1, 0);
    if (styleBytes <= 0)
        return StoreFailed();

    std::vector<unsigned char> head(4 + ov::kColumnRecordSize * size_t(columnCount) + 8 + size_t(styleBytes), 0);
    std::memcpy(head.data(), &columnCount, 4);
    for (int c = 0; c < columnCount; ++c)
        ov::WriteColumnRecord(columns.At(c), head.data() + 4 + ov::kColumnRecordSize * size_t(c));
    unsigned char* setAt = head.data() + 4 + ov::kColumnRecordSize * size_t(columnCount);
    const int64_t setLength = styleBytes;
    std::memcpy(setAt, &setLength, 8);
    if (styles->Serialize(kor, setAt + 8, 0, 1, size_t(styleBytes)) != styleBytes)
        return StoreFailed();
    styles.reset();

    if (record.store->Resize(int64_t(head.size()) + objectBytes) == -1
        || !ov::WriteMemory(record.store, 0, head.data(), int64_t(head.size())))
        return StoreFailed();
    int64_t offset = int64_t(head.size());
    std::vector<unsigned char> bytes;
    for (int64_t id : ids) {
        Ckor_VectorObject* object = stream.GetVectorObject(id, nullptr, nullptr);
        const int size = object ? object->GetRecordSize() : 0;
        if (size < int(ov::vrec::kCommon))
            return StoreFailed();
        bytes.assign(size_t(size) + size_t(rowLength), 0);
        if (object->Serialize(bytes.data(), 0, size_t(size)) != size)
            return StoreFailed();
        // The style handle belongs to the source layer's store; the GUID names the style.
        std::memset(bytes.data() + kStyleField, 0, sizeof(uint32_t));
        size_t at = size_t(size);
        for (int c = 0; c < columnCount; ++c) {
            const size_t cellSize = size_t(std::max(columns.At(c).GetSize(), 0));
            if (const void* cell = table ? table->GetColumnValue(id, c) : nullptr)
                std::memcpy(bytes.data() + at, cell, cellSize);
            at += cellSize;
        }
        if (!ov::WriteMemory(record.store, offset, bytes.data(), int64_t(bytes.size())))
            return StoreFailed();
        offset += int64_t(bytes.size());
    }
    stream.Stop();
    record.count = int64_t(ids.size());
    record.kind = OV_CLIPBOARD_VECTOR;
    return 1;
}

void CClipboardObject::RemoveActiveObjects(Ckor_Layer* layer, int layerIndex, Ckor_HistoryItem* item)
{
    auto* vector = dynamic_cast<CVectorLayer*>(layer->GetObjectA());
    if (!vector)
        return;
    if (item) {
        std::vector<int64_t> active(static_cast<size_t>(std::max<int64_t>(vector->GetActiveCount(), 0)));
        for (size_t i = 0; i < active.size(); ++i)
            active[i] = vector->GetActiveObjectID(int64_t(i));
        RecordStoredObjects(vector, active, OV_HISTORY_REMOVED, layerIndex, item);
    }
    vector->RemoveAllActive();
}

int CClipboardObject::PasteVector(Ckor_Document* document, int notify)
{
    Ckor_History* history = document->GetHistory();
    const int itemIndex =
        history ? history->AddItem(ov::ProgramString(409).c_str(), notify, ov::ProgramResources(), 194) : -1;
    bool recordLayer = false;
    const int index = TargetLayer(document, "VECTOR", notify, &recordLayer);
    if (index < 0)
        return -1;
    auto* vector = dynamic_cast<CVectorLayer*>(document->GetLayers()->GetLayer(index)->GetObjectA());
    const std::vector<int64_t> pasted = vector && App() ? PasteVectorBlock(vector) : std::vector<int64_t>();
    // A layer the paste made is recorded as it is now: the records of its objects do not carry
    // the columns the paste added nor the objects' rows, and its redo must bring both back. Its
    // action comes before the objects', so that an undo takes the objects out first.
    if (recordLayer)
        RecordNewLayer(document, index);
    if (!vector || !App())
        return -1;
    RecordStoredObjects(vector, pasted, OV_HISTORY_ADDED, index, itemIndex >= 0 ? history->GetItem(itemIndex) : nullptr);
    return index;
}

std::vector<int64_t> CClipboardObject::PasteVectorBlock(CVectorLayer* vector)
{
    Ckor_MainApp* app = App();
    CKOR* kor = app->GetKor();
    std::vector<int64_t> pasted;
    vector->SetActiveMode(-1, 0, 0);

    // The columns of the record.
    int32_t columnCount = 0;
    if (!ov::ReadMemory(record.store, 0, &columnCount, 4) || columnCount < 0)
        return pasted;
    std::vector<unsigned char> columnBytes(ov::kColumnRecordSize * size_t(columnCount));
    if (!ov::ReadMemory(record.store, 4, columnBytes.data(), int64_t(columnBytes.size())))
        return pasted;
    std::vector<CVectorColumn> from(static_cast<size_t>(columnCount));
    for (int32_t c = 0; c < columnCount; ++c)
        ov::ReadColumnRecord(columnBytes.data() + ov::kColumnRecordSize * size_t(c), ov::kColumnRecordSize,
                             &from[size_t(c)]);

    // Each maps to the target's column of the same name; a missing one is added when the user
    // agrees, asked once however many are missing.
    CVectorTable* table = vector->GetTable();
    if (table && table->GetRowCount() == 0)
        table->ApplyColumns();
    std::vector<bool> wanted(size_t(columnCount), false);
    int answer = -1;
    bool added = false;
    if (table) {
        const CVectorColumns before = table->GetCurrentColumns();
        for (int32_t c = 0; c < columnCount; ++c) {
            if (before.Find(from[size_t(c)].name) >= 0) {
                wanted[size_t(c)] = true;
                continue;
            }
            if (answer < 0)
                answer = ov::AskClipboardQuestion(ov::ProgramString(410)) == 1 ? 1 : 0;
            if (answer == 1 && table->GetVectorColumns()->Add(&from[size_t(c)]) >= 0) {
                wanted[size_t(c)] = true;
                added = true;
            }
        }
        if (added)
            table->Rebuild();
    }
    std::vector<int> map(size_t(columnCount), -1);
    for (int32_t c = 0; c < columnCount; ++c)
        if (wanted[size_t(c)])
            map[size_t(c)] = table->GetCurrentColumns().Find(from[size_t(c)].name);
    const int64_t rowLength = [&] {
        int64_t n = 0;
        for (const CVectorColumn& column : from)
            n += std::max(column.GetSize(), 0);
        return n;
    }();

    // The style set of the copied objects.
    int64_t offset = 4 + int64_t(columnBytes.size());
    int64_t styleBytes = 0;
    if (!ov::ReadMemory(record.store, offset, &styleBytes, 8) || styleBytes <= 0 || styleBytes > INT32_MAX)
        return pasted;
    offset += 8;
    std::vector<unsigned char> setRecord(static_cast<size_t>(styleBytes));
    StyleSetPtr styles = NewStyleSet(app);
    if (!styles || !ov::ReadMemory(record.store, offset, setRecord.data(), styleBytes)
        || styles->Serialize(kor, setRecord.data(), 1, 1, setRecord.size()) <= 0)
        return pasted;
    offset += styleBytes;

    const int64_t stored = record.store->GetMemSize(1);
    Ckor_VectorObjectStream stream(vector, 2);
    std::vector<unsigned char> bytes;
    for (int64_t i = 0; i < record.count; ++i) {
        unsigned char header[ov::vrec::kCommon];
        if (offset + int64_t(sizeof header) > stored || !ov::ReadMemory(record.store, offset, header, sizeof header))
            break;
        int32_t size = 0, kind = 0;
        std::memcpy(&size, header + kSizeField, 4);
        std::memcpy(&kind, header + kKindField, 4);
        if (size < int32_t(ov::vrec::kCommon) || offset + size + rowLength > stored)
            break;
        bytes.resize(size_t(size) + size_t(rowLength));
        if (!ov::ReadMemory(record.store, offset, bytes.data(), int64_t(bytes.size())))
            break;
        offset += int64_t(bytes.size());
        std::memset(bytes.data() + kStyleField, 0, sizeof(uint32_t));
        VectorObjectPtr object(CreateVectorItem(kind));
        auto* live = dynamic_cast<CVectorItemObject*>(object.get());
        if (!live || live->Serialize(bytes.data(), 1, size_t(size)) <= 0)
            break;
        live->BindStyle(kor, styles.get());
        const int64_t id = stream.AddObject(live, 0);
        if (id < 0)
            break;
        size_t at = size_t(size);
        for (int32_t c = 0; c < columnCount; ++c) {
            const CVectorColumn& source = from[size_t(c)];
            const size_t cellSize = size_t(std::max(source.GetSize(), 0));
            const int t = map[size_t(c)];
            if (t >= 0) {
                const CVectorColumn& target = table->GetCurrentColumns().At(t);
                std::vector<unsigned char> cell = ov::ConvertColumnCell(source, bytes.data() + at, target);
                if (!cell.empty())
                    table->SetColumnValue(id, t, cell.data());
            }
            at += cellSize;
        }
        pasted.push_back(id);
    }
    styles.reset();
    vector->UpdateGrid(&stream);
    stream.Stop();
    // The pasted objects are the layer's active ones; the store's activity is changed with
    // no stream of the layer open.
    for (int64_t id : pasted)
        vector->SetActiveMode(id, 4, 0);
    return pasted;
}
