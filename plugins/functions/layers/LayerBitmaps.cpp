/*
 * Keeps an index-addressed array of picture pointers, each with a flag saying whether the array
 * must delete it. Replacing, removing and clearing all go through Free, the one place where a
 * picture is deleted. Moving and swapping carry the pointer and its flag together, so ownership
 * follows the picture.
 */
#include "LayerBitmaps.h"

#include <algorithm>
#include <utility>

#include "core/DibPicture.h"

CLayerBitmaps::~CLayerBitmaps()
{
    Clear();
}

// A picture that is not owned is only forgotten. The slot is emptied either way, so freeing it
// twice does no harm.
void CLayerBitmaps::Free(LAYER_BITMAP& entry)
{
    if (entry.owned && entry.bitmap)
        delete entry.bitmap;
    entry.bitmap = nullptr;
    entry.owned = 0;
}

void CLayerBitmaps::Clear()
{
    for (LAYER_BITMAP& entry : m_entries)
        Free(entry);
    m_entries.clear();
}

ov::DibPicture* CLayerBitmaps::GetBitmap(int index) const
{
    return InRange(index) ? m_entries[static_cast<size_t>(index)].bitmap : nullptr;
}

// A negative index is refused with 0 and the picture is not taken over. Past the end the array
// grows with empty slots: index 5 in an array of 2 makes 6 entries, with 2 to 4 empty.
int CLayerBitmaps::SetBitmap(int index, ov::DibPicture* bitmap, int owned)
{
    if (index < 0)
        return 0;
    if (InRange(index))
        Free(m_entries[static_cast<size_t>(index)]);
    else
        m_entries.resize(static_cast<size_t>(index) + 1);
    m_entries[static_cast<size_t>(index)] = LAYER_BITMAP{bitmap, owned};
    return 1;
}

void CLayerBitmaps::InsertAt(int index, LAYER_BITMAP entry)
{
    if (index < 0)
        return;
    // Pads with empty entries so the insert position exists: index 4 in an array of 2 first grows
    // it to 4, then the insert makes 5.
    if (index > GetSize())
        m_entries.resize(static_cast<size_t>(index));
    m_entries.insert(m_entries.begin() + index, entry);
}

void CLayerBitmaps::RemoveBitmap(int index)
{
    if (!InRange(index))
        return;
    Free(m_entries[static_cast<size_t>(index)]);
    m_entries.erase(m_entries.begin() + index);
}

int CLayerBitmaps::SwapBitmaps(int i, int j)
{
    if (!InRange(i) || !InRange(j))
        return 0;
    std::swap(m_entries[static_cast<size_t>(i)], m_entries[static_cast<size_t>(j)]);
    return 1;
}

void CLayerBitmaps::MoveBitmap(int from, int to)
{
    if (!InRange(from) || !InRange(to) || from == to)
        return;
    // The entry is copied and erased without Free, since its picture lives on at the new place.
    // `to` is the final index: moving 0 to 2 in A B C D leaves B C D, then gives B C A D.
    const LAYER_BITMAP entry = m_entries[static_cast<size_t>(from)];
    m_entries.erase(m_entries.begin() + from);
    m_entries.insert(m_entries.begin() + to, entry);
}
