/*
 * Filter dialogs are fetched and removed by their position in one vector, so an index from Add
 * holds only until an earlier entry is removed.
 */
#include "shell/ManagerFilters.h"

int CManagerFilters::Add(COV_FilterBaseDialog* filter)
{
    m_filters.push_back(filter);
    return static_cast<int>(m_filters.size()) - 1;
}

int CManagerFilters::GetCount()
{
    return static_cast<int>(m_filters.size());
}

COV_FilterBaseDialog* CManagerFilters::Get(int index)
{
    if (index < 0 || index >= GetCount())
        return nullptr;
    return m_filters[static_cast<size_t>(index)];
}

void CManagerFilters::Remove(int index)
{
    if (index < 0 || index >= GetCount())
        return;
    // Erasing drops only the pointer and closes the gap: after Remove(0), the dialog at 1 answers
    // to 0.
    m_filters.erase(m_filters.begin() + index);
}

CManagerFilters::~CManagerFilters()
{
    // The dialogs belong to the plug-ins that made them.
    m_filters.clear();
}
