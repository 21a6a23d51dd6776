/*
 * Records a view's positions and replays them through the callbacks given to Init. Positions count
 * on without wrapping; only the index into m_entries is taken modulo the capacity. Add writes an
 * entry, while Backward and Forward move m_position and hand the entry there to the view. Init
 * must come first for anything to be applied, since it supplies the callbacks and the kind.
 */
#include "document/ViewHistory.h"

#include <algorithm>

#include "context/MainApp.h"
#include "core/Attributes.h"

void CViewHistory::Init(Ckor_MainApp* app, int kind, ViewAccess access)
{
    m_app = app;
    m_kind = kind;
    m_access = std::move(access);
    int64_t capacity = 1000;
    if (Ckor_Attributes* settings = app ? app->GetAttributes() : nullptr) {
        Ckor_AttributeValue* item = settings->Item("Общие", "Размер истории просмотра");
        if (!item) {
            item = settings->Add("Общие", "Размер истории просмотра", OV_ATTR_INT, 0, 2);
            if (item)
                item->SetInt(1000, 0);
        }
        if (item)
            capacity = item->GetInt();
    }
    m_capacity = std::clamp<int64_t>(capacity, 5, 1000000);
    m_entries.assign(static_cast<size_t>(m_capacity), OV_VIEW_HISTORY_ENTRY{});
    m_count = 0;
    m_position = 0;
}

const OV_VIEW_HISTORY_ENTRY& CViewHistory::EntryAt(int64_t position) const
{
    return m_entries[static_cast<size_t>(position % m_capacity)];
}

void CViewHistory::Add()
{
    if (m_entries.empty())
        m_entries.assign(static_cast<size_t>(m_capacity), OV_VIEW_HISTORY_ENTRY{});
    OV_VIEW_HISTORY_ENTRY entry;
    if ((m_kind == 4 || m_kind == 6) && m_access.read) {
        entry = m_access.read();
        if (m_kind == 6)
            entry.zoom = 0.0;
    }
    // Writes just after the current position: with 5 entries and position 2, w is 3 and the count
    // drops to 4. The minimum puts the first entry at 0.
    const int64_t w = std::min(m_count, m_position + 1);
    m_entries[static_cast<size_t>(w % m_capacity)] = entry;
    m_count = w + 1;
    m_position = w;
}

void CViewHistory::Apply()
{
    if (m_count <= 0 || !m_access.apply || (m_kind != 4 && m_kind != 6))
        return;
    m_access.apply(EntryAt(m_position));
}

void CViewHistory::Backward()
{
    m_position = std::max<int64_t>(m_position - 1, 0);
    Apply();
}

void CViewHistory::Forward()
{
    m_position = std::min<int64_t>(m_position + 1, std::max<int64_t>(m_count - 1, 0));
    Apply();
}

bool CViewHistory::UpdateForward()
{
    return m_position < m_count - 1;
}

bool CViewHistory::UpdateBackward()
{
    // Stops at the oldest entry still in the ring: capacity 5 and count 10 allow steps back to
    // position 5.
    return m_count - m_position < std::min(m_count, m_capacity);
}
