/*
 * Gives each style object a 32-bit handle and counts how many holders use it, while the table
 * itself keeps one reference on the style for as long as the count is above zero. A memo keeps
 * styles it has looked up in a small ring of slots, each with its own reference. A tally gathers
 * the holder changes of a bulk restyle and applies them to the table when it is destroyed.
 */
#include "vector/VectorObjectLinks.h"

#include <algorithm>
#include <iterator>

#include "styles/StyleObject.h"

namespace ov {

VectorStyleHandles::~VectorStyleHandles()
{
    for (Entry& e : m_entries)
        if (e.style && e.holders > 0)
            e.style->Release();
}

// Handles are the entry index plus one, so 0 can mean no style. A freed handle is reused before
// the table grows: if handle 1 is released, the next new style gets 1 again.
uint32_t VectorStyleHandles::Acquire(COV_StyleObject* style)
{
    if (!style)
        return 0;
    std::lock_guard lock(m_mutex);
    auto it = m_byStyle.find(style);
    uint32_t handle = 0;
    if (it != m_byStyle.end()) {
        handle = it->second;
    } else {
        if (!m_free.empty()) {
            handle = m_free.back();
            m_free.pop_back();
        } else {
            m_entries.emplace_back();
            handle = static_cast<uint32_t>(m_entries.size());
        }
        m_entries[handle - 1] = Entry{style, 0};
        m_byStyle.emplace(style, handle);
        // Counts every change of a handle's meaning, so a pair remembered with an older count can
        // be recognised as stale.
        m_remaps.fetch_add(1, std::memory_order_release);
        style->AddRef();
    }
    ++m_entries[handle - 1].holders;
    return handle;
}

COV_StyleObject* VectorStyleHandles::Get(uint32_t handle, uint64_t* remaps)
{
    std::shared_lock lock(m_mutex);
    if (remaps)
        *remaps = m_remaps.load(std::memory_order_relaxed);
    if (handle == 0 || handle > m_entries.size())
        return nullptr;
    COV_StyleObject* style = m_entries[handle - 1].style;
    // The reference is taken under the lock, before a concurrent last Release could drop the
    // table's own; the caller must release it.
    if (style)
        style->AddRef();
    return style;
}

void VectorStyleHandles::Release(uint32_t handle, int64_t count)
{
    COV_StyleObject* style = nullptr;
    {
        std::lock_guard lock(m_mutex);
        if (handle == 0 || handle > m_entries.size() || count <= 0)
            return;
        Entry& e = m_entries[handle - 1];
        if (!e.style || e.holders <= 0)
            return;
        // Clamped at zero: releasing 5 of 3 holders frees the handle.
        e.holders -= std::min(count, e.holders);
        if (e.holders > 0)
            return;
        style = e.style;
        m_byStyle.erase(style);
        e.style = nullptr;
        m_free.push_back(handle);
        m_remaps.fetch_add(1, std::memory_order_release);
    }
    // Outside the lock: a last release may take the style's set lock.
    style->Release();
}

void VectorStyleHandles::AddHolders(uint32_t handle, int64_t count)
{
    std::lock_guard lock(m_mutex);
    if (handle == 0 || handle > m_entries.size() || count <= 0)
        return;
    Entry& e = m_entries[handle - 1];
    if (e.style && e.holders > 0)
        e.holders += count;
}

VectorStyleMemo::~VectorStyleMemo()
{
    for (Slot& slot : m_slots)
        if (slot.style)
            slot.style->Release();
}

COV_StyleObject* VectorStyleMemo::LendAnew(VectorStyleHandles* table, uint32_t handle)
{
    uint64_t remaps = 0;
    COV_StyleObject* style = table ? table->Get(handle, &remaps) : nullptr;
    if (!style)
        return nullptr;
    // The oldest filled slot is overwritten. The slot owns the reference from Get, so the returned
    // pointer is only lent and the caller must not release it.
    Slot& slot = m_slots[m_next];
    m_next = (m_next + 1) % std::size(m_slots);
    if (slot.style)
        slot.style->Release();
    slot = Slot{table, handle, remaps, style};
    return style;
}

VectorStyleTally::VectorStyleTally(VectorStyleHandles* table, COV_StyleObject* style)
    : m_table(table)
    , m_style(style)
    , m_handle(table ? table->Acquire(style) : 0)
{
}

VectorStyleTally::~VectorStyleTally()
{
    if (!m_table)
        return;
    // Must precede the final Release, because AddHolders ignores a handle without holders. Ten
    // objects moved from handle 2 give 1 + 10 - 1 = 10 holders here and one Release(2, 10).
    m_table->AddHolders(m_handle, m_added);
    for (const auto& [handle, count] : m_released)
        m_table->Release(handle, count);
    m_table->Release(m_handle);
}

void VectorStyleTally::Replaced(uint32_t old)
{
    if (old == m_handle)
        return;
    ++m_added;
    if (old == 0)
        return;
    for (auto& [handle, count] : m_released)
        if (handle == old) {
            ++count;
            return;
        }
    m_released.emplace_back(old, 1);
}

size_t VectorStyleHandles::GetCount()
{
    std::shared_lock lock(m_mutex);
    return m_byStyle.size();
}

}  // namespace ov
