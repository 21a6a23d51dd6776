/*
 * Runs one of three modal coordinate-system editors, chosen by model type, and returns a copy of
 * its result. The start system is cloned on the way in and the result on the way out, so the
 * caller's objects stay independent of the editor.
 */
#include "ProjectionEditors.h"

#include <memory>

#include "SystemEditors.h"
#include "geo/GeoRecords.h"

namespace projections {

CGeoProjection* RunProjectionEditor(CKOR* context, QWidget* parent, void* buffer, int modelType,
                                    const CGeoProjection* start)
{
    std::unique_ptr<CEditCoordinateSystem> editor;
    switch (modelType) {
    case 1:
        editor = std::make_unique<CEditGeographic>(context, parent, buffer);
        break;
    case 2:
        editor = std::make_unique<CEditProjected>(context, parent, buffer);
        break;
    case 3:
        editor = std::make_unique<CEditGeocentric>(context, parent, buffer);
        break;
    // Plan schemes, model type 4, end here too, so the caller sees the same null as after a
    // cancel.
    default:
        return nullptr;
    }
    if (start)
        editor->SetProjection(std::unique_ptr<CGeoProjection>(start->Clone()));
    if (editor->exec() != 1 || !editor->GetProjection())
        return nullptr;
    return editor->GetProjection()->Clone();
}

}  // namespace projections
