// The reprojection of a raster layer into another georeference: the engine chosen in the
// settings builds the two coordinate transforms, the warp resamples the pixels onto the grid
// that the forward transform suggests, and the layer takes the result over. Nothing is shown
// and no undo is written here: the callers record what they need before.
#include "raster/WarpLink.h"

#include <cpl_error.h>
#include <ogr_spatialref.h>

#include <optional>
#include <string>

#include "core/Attributes.h"
#include "context/Kor.h"
#include "context/MainApp.h"
#include "geo/GeoInfo.h"
#include "geo/OgrConversion.h"
#include "geo/ProjectionEngine.h"
#include "geo/TransformerManager.h"
#include "platform/StringTable.h"
#include "raster/RasterChif.h"
#include "warp/WarpOutput.h"
#include "warp/WarpRaster.h"
#include "warp/WarpTransforms.h"

bool ReprojectRaster(CKOR* kor, Ckor_Raster* raster, CGeoInfo* target)
{
    CGeoInfo* source = raster ? raster->GetGeoInfoA() : nullptr;
    if (!source || !target)
        return true;
    Ckor_MainApp* app = kor ? kor->GetApp() : nullptr;
    // A missing engine key is added with its two values, and this run uses GDAL's.
    const int engine = ov::ProjectionEngineSettingOrAdd(app);

    // One resource per job slot: the warp's links plan for the same count.
    const int processors = ov::warp::WarpProcessorCount();
    // A job transforms one output block per call; calls longer than this run in chunks.
    const int heights = static_cast<int>(raster->GetBlockWidth() * raster->GetBlockHeight());

    // Destroyed after the transformations that refer to them.
    OGRSpatialReference from, to;
    OGRCoordinateTransformation* there = nullptr;
    OGRCoordinateTransformation* back = nullptr;
    ITransformerManager* managerThere = nullptr;
    ITransformerManager* managerBack = nullptr;
    std::optional<OgrWarpTransform> clones;
    WarpTransform forward, inverse;

    if (engine == 0) {
        ConvertGeoProjectionToOGR(source->GetGeoProjection(), &from);
        ConvertGeoProjectionToOGR(target->GetGeoProjection(), &to);
        {
            // A system GDAL cannot express gives no transformation, which is the answer here.
            CPLErrorHandlerPusher quiet(CPLQuietErrorHandler);
            there = OGRCreateCoordinateTransformation(&from, &to);
            back = OGRCreateCoordinateTransformation(&to, &from);
        }
        if (there && back) {
            // The forward transform runs on this thread only, for the suggestion.
            there->SetEmitErrors(false);
            forward = OgrWarpTransform(there, 0);
            clones.emplace(back, processors);
            inverse = *clones;
        }
    } else if (app) {
        managerThere = app->CreateTransformManager(source, target);
        managerBack = app->CreateTransformManager(target, source);
        if (managerThere && managerBack) {
            forward = ManagerWarpTransform(managerThere, 1, heights);
            inverse = ManagerWarpTransform(managerBack, processors, heights);
        }
    }

    bool warped = true;
    if (forward && inverse) {
        // Projecting every output pixel exactly costs far more than the resampling; along each
        // output row the inverse is interpolated between exact points within an eighth of a
        // source pixel, and exact where the projection fails or bends more.
        inverse = ApproxWarpTransform(std::move(inverse), source->pixelWidth, source->pixelHeight);
        // Null when the warp failed: it has told the user, and the raster stays as it was.
        Ckor_Raster* result = WarpRaster(kor, raster, GetActiveInterpolationType(kor), forward, inverse, nullptr);
        warped = result != nullptr;
        if (result && result != raster && !raster->SetRaster(result))
            Ckor_Raster::DeleteRaster(result);
        raster->UpdateImage(-1, true);
    }

    forward = nullptr;
    inverse = nullptr;
    if (clones)
        clones->Release();
    if (managerThere)
        managerThere->Release();
    if (managerBack)
        managerBack->Release();
    if (there)
        OGRCoordinateTransformation::DestroyCT(there);
    if (back)
        OGRCoordinateTransformation::DestroyCT(back);
    return warped;
}
