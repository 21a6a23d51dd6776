#include "ProjectionEditors.h"

#include "geo/GeoRecords.h"

namespace projections {

// The coordinate-system editors are not in this module yet: every edit counts as cancelled.
CGeoProjection* RunProjectionEditor(CKOR*, QWidget*, void*, int, const CGeoProjection*)
{
    return nullptr;
}

}  // namespace projections
