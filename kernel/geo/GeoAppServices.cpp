/*
 * Keeps the installed application services and image-facts reader in two process-wide atomic
 * pointers, null until set; this code does not own the services and never deletes them.
 */
#include "geo/GeoAppServices.h"

#include <atomic>

namespace ov {

namespace {

std::atomic<GeoAppServices*> g_services{nullptr};
std::atomic<GeoImageFactsReader> g_imageFactsReader{nullptr};

}  // namespace

void SetGeoAppServices(GeoAppServices* services)
{
    g_services.store(services);
}

GeoAppServices* GetGeoAppServices()
{
    return g_services.load();
}

void SetGeoImageFactsReader(GeoImageFactsReader reader)
{
    g_imageFactsReader.store(reader);
}

GeoImageFactsReader GetGeoImageFactsReader()
{
    return g_imageFactsReader.load();
}

}  // namespace ov
