/*
 * Publishes two callback tables through separate atomic pointers, so one can be installed without
 * the other.
 */
#include "context/HistoryLinks.h"

#include <atomic>

namespace ov {

namespace {
// Only the address is kept; the table must outlive its readers.
std::atomic<const TextItemsLink*> g_textItems{nullptr};
std::atomic<const VectorObjectsLink*> g_vectorObjects{nullptr};
}  // namespace

void SetTextItemsLink(const TextItemsLink* link)
{
    g_textItems.store(link);
}

const TextItemsLink* GetTextItemsLink()
{
    return g_textItems.load();
}

void SetVectorObjectsLink(const VectorObjectsLink* link)
{
    g_vectorObjects.store(link);
}

const VectorObjectsLink* GetVectorObjectsLink()
{
    return g_vectorObjects.load();
}

}  // namespace ov
