#include "vector/VectorObjectLinks.h"

#include "styles/StyleObject.h"

namespace ov {

VectorStyleHandles::~VectorStyleHandles()
{
    for (Entry& e : m_entries)
        for (; e.style && e.holders > 0; --e.holders)
            e.style->Release();
}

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
    }
    style->AddRef();
    ++m_entries[handle - 1].holders;
    return handle;
}

COV_StyleObject* VectorStyleHandles::Get(uint32_t handle)
{
    std::lock_guard lock(m_mutex);
    if (handle == 0 || handle > m_entries.size())
        return nullptr;
    COV_StyleObject* style = m_entries[handle - 1].style;
    if (style)
        style->AddRef();
    return style;
}

void VectorStyleHandles::Release(uint32_t handle)
{
    COV_StyleObject* style = nullptr;
    {
        std::lock_guard lock(m_mutex);
        if (handle == 0 || handle > m_entries.size())
            return;
        Entry& e = m_entries[handle - 1];
        if (!e.style || e.holders <= 0)
            return;
        style = e.style;
        if (--e.holders == 0) {
            m_byStyle.erase(style);
            e.style = nullptr;
            m_free.push_back(handle);
        }
    }
    // Outside the lock: a last release may take the style's set lock.
    style->Release();
}

size_t VectorStyleHandles::GetCount()
{
    std::lock_guard lock(m_mutex);
    return m_byStyle.size();
}

}  // namespace ov
