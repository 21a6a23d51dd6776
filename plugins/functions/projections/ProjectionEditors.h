#pragma once
// The bridge from the projections manager to the coordinate-system editors.

class CKOR;
class CGeoProjection;
class QWidget;

namespace projections {

// Runs the editor of the model type (1 geographic, 2 projected, 3 geocentric) with the manager
// as parent. With `start` the editor works on a clone of it, else on its own default system.
// On OK a clone of the editor's working projection, owned by the caller; otherwise null.
CGeoProjection* RunProjectionEditor(CKOR* context, QWidget* parent, void* buffer, int modelType,
                                    const CGeoProjection* start);

}  // namespace projections
