// Reprojection of the GCP layer: each point alone through the engine of the settings (the
// kernel's transformer manager or GDAL's OGR), the corners of the georeference from the points
// that moved, and the target's projection in any case.

#include <ogr_spatialref.h>

#include <string>

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_multiproc.h>

#include "context/MainApp.h"
#include "context/MainFrame.h"
#include "core/Attributes.h"
#include "geo/GeoInfo.h"
#include "geo/OgrConversion.h"
#include "geo/ProjectionEngine.h"
#include "geo/TransformerManager.h"
#include "geo/XMLGeoProjection.h"
#include "warp/GCPLayer.h"

namespace {

void AddAllPoints(CGCP_Layer* source, CGCP_Layer* target)
{
    if (!source || source == target)
        return;
    const int n = source->GetSize();
    for (int i = 0; i < n; ++i)
        if (tagOV_GCP* p = source->GetPoint(i))
            target->AddPoint(p);
}

}  // namespace

void CGCP_Layer::TransformGCPLayerOGR(CGCP_Layer* source, CGCP_Layer* target, OGRCoordinateTransformation* transform)
{
    if (!target || !transform)
        return;
    AddAllPoints(source, target);
    target->MoveEachPoint([transform](double* x, double* y) { return transform->Transform(1, x, y) ? 1 : 0; });
}

void CGCP_Layer::TransformGCPLayerManager(CGCP_Layer* source, CGCP_Layer* target, ITransformerManager* manager,
                                          double* heights)
{
    if (!target || !manager)
        return;
    AddAllPoints(source, target);
    double scratch = 0.0;
    double* z = heights ? heights : &scratch;
    target->MoveEachPoint([manager, z](double* x, double* y) {
        *z = 0.0;
        return manager->Transform(x, y, z, 1);
    });
}

Ckor_LayerObject* CGCP_Layer::TransformProjection(CGeoInfo* target, int)
{
    CGeoInfo* source = GetGeoInfoA();
    if (!target)
        return nullptr;
    Ckor_MainApp* app = App();
    // Read only: a missing setting means OGR and is not created here. The key is named through
    // the main frame's resources.
    Ckor_MainFrame* frame = app ? app->GetMainFrame() : nullptr;
    const int engine = ov::ProjectionEngineSetting(app, frame ? frame->GetModuleState() : nullptr);
    if (source) {
        if (engine != 0) {
            if (ITransformerManager* manager = app->CreateTransformManager(source, target)) {
                double height = 0.0;
                TransformGCPLayerManager(this, this, manager, &height);
                manager->Release();
            }
        } else {
            OGRSpatialReference from, to;
            ConvertGeoProjectionToOGR(source->GetGeoProjection(), &from);
            ConvertGeoProjectionToOGR(target->GetGeoProjection(), &to);
            OGRCoordinateTransformation* transformation = nullptr;
            if (!from.IsEmpty() && !to.IsEmpty()) {
                CPLPushErrorHandler(CPLQuietErrorHandler);
                transformation = OGRCreateCoordinateTransformation(&from, &to);
                CPLPopErrorHandler();
            }
            if (transformation) {
                CPLPushErrorHandler(CPLQuietErrorHandler);
                TransformGCPLayerOGR(this, this, transformation);
                CPLPopErrorHandler();
                OGRCoordinateTransformation::DestroyCT(transformation);
            }
            from.Clear();
            to.Clear();
            CPLCleanupTLS();
        }
    }
    // As raster and vector layers do: the layer takes the target's system even when its points
    // could not be carried there.
    CGeoInfo* own = source ? source : GetGCPInfo()->InitGeoInfo();
    if (own && own->GetGeoProjection() && target->GetGeoProjection())
        own->GetGeoProjection()->CopyFrom(target->GetGeoProjection());
    return nullptr;
}
