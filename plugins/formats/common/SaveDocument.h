#pragma once
// What the raster formats' saves share: a document of the save's own, made empty, locked
// exclusively while it lives, then unlocked and closed; and which layers a save writes.

#include <utility>

#include "context/Document.h"
#include "context/Layers.h"
#include "context/MainApp.h"
#include "core/Attributes.h"
#include "document/LockManager.h"
#include "document/OrvDoc.h"

namespace ov {

class SaveTemporaryDocument {
public:
    explicit SaveTemporaryDocument(Ckor_MainApp* app)
        : m_app(app)
    {
    }
    ~SaveTemporaryDocument() { Close(); }
    SaveTemporaryDocument(const SaveTemporaryDocument&) = delete;
    SaveTemporaryDocument& operator=(const SaveTemporaryDocument&) = delete;

    bool Create()
    {
        if (m_document)
            return true;
        m_document = m_app ? m_app->CreateNewDocument(0, 0) : nullptr;
        if (!m_document || !m_document->GetLayers())
            return Close(), false;
        m_locked = m_document->LockDocument(4, nullptr, 0, 0) != 0;
        if (!m_locked)
            return Close(), false;
        return true;
    }
    Ckor_Document* Get() const { return m_document; }
    Ckor_Layers* Layers() const { return m_document ? m_document->GetLayers() : nullptr; }

    void Close()
    {
        Ckor_Document* document = std::exchange(m_document, nullptr);
        if (!document)
            return;
        if (std::exchange(m_locked, false) && document->UnlockDocument(4, nullptr, 0) == OV_UNLOCK_CLOSED)
            return;
        if (auto* orv = dynamic_cast<COrvDoc*>(document))
            orv->CloseDocument();
    }

private:
    Ckor_MainApp* m_app;
    Ckor_Document* m_document = nullptr;
    bool m_locked = false;
};

// "Сохранение" of "Общие": 0 the edit layer, 1 the visible layers, 2 every layer. The settings
// tree's own default (1) when the item is missing.
inline int SaveLayersMode(Ckor_MainApp* app)
{
    Ckor_Attributes* settings = app ? app->GetAttributes() : nullptr;
    Ckor_AttributeValue* item = settings ? settings->Item("Общие", "Сохранение") : nullptr;
    return item ? item->GetEnumSel() : 1;
}

}  // namespace ov
