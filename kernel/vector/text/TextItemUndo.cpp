// The undo history's way to the items of a text layer (context/HistoryLinks.h).
#include <memory>

#include "context/HistoryLinks.h"
#include "vector/text/TextItem.h"
#include "vector/text/TextLayer.h"

namespace {

// Passes the call to the item and returns its count of bytes covered. An object that is not a
// CTextItem gives 0, the same value Serialize returns on failure.
int64_t SerializeTextItem(COV_Object* object, Ckor_VirtualMem* memory, int64_t offset, int read)
{
    auto* item = dynamic_cast<CTextItem*>(object);
    return item ? item->Serialize(memory, offset, read) : 0;
}

// Null for another kind of layer or an index outside 0 to count - 1.
COV_Object* TextItemAt(Ckor_LayerObject* layer, int index)
{
    auto* text = dynamic_cast<CTextLayer*>(layer);
    if (!text || index < 0 || index >= text->GetCount())
        return nullptr;
    return dynamic_cast<CTextItem*>(text->GetAt(index));
}

// The index may equal the count, which appends. The record is read into a new item first, so a bad
// one returns 0 with the layer unchanged and the item freed.
int InsertTextItem(Ckor_LayerObject* layer, int index, Ckor_VirtualMem* memory, int64_t offset)
{
    auto* text = dynamic_cast<CTextLayer*>(layer);
    if (!text || index < 0 || index > text->GetCount())
        return 0;
    auto item = std::make_unique<CTextItem>();
    if (item->Serialize(memory, offset, 1) <= 0)
        return 0;
    // release() ends the unique_ptr's ownership, so nothing here deletes the item after the layer
    // has it.
    text->InsertItem(index, item.release(), 0);
    return 1;
}

int RemoveTextItem(Ckor_LayerObject* layer, int index)
{
    auto* text = dynamic_cast<CTextLayer*>(layer);
    if (!text || index < 0 || index >= text->GetCount())
        return 0;
    text->RemoveAt(index, 0);
    return 1;
}

void UpdateTextLayer(Ckor_LayerObject* layer)
{
    if (auto* text = dynamic_cast<CTextLayer*>(layer))
        text->Update();
}

const ov::TextItemsLink g_textItemsLink{&SerializeTextItem, &TextItemAt, &InsertTextItem, &RemoveTextItem,
                                        &UpdateTextLayer};
// The comma expression registers the table during static initialization and yields true just to
// initialize the constant. The table must stay defined above it.
const bool g_textItemsLinked = (ov::SetTextItemsLink(&g_textItemsLink), true);

}  // namespace
