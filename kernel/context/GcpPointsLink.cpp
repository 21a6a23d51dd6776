/*
 * Keeps one atomic pointer, not a copy, so the installed link must outlive its readers.
 */
#include "context/GcpPointsLink.h"

#include <atomic>

namespace ov {

namespace {
std::atomic<const GcpPointsLink*> g_link{nullptr};
}

void SetGcpPointsLink(const GcpPointsLink* link)
{
    g_link.store(link);
}

const GcpPointsLink* GetGcpPointsLink()
{
    return g_link.load();
}

}  // namespace ov
