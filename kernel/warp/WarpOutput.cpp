#include "warp/WarpOutput.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/Attributes.h"
#include "core/Point.h"
#include "context/Kor.h"
#include "context/MainApp.h"
#include "raster/RasterChif.h"

InterpolationType GetActiveInterpolationType(CKOR* kor)
{
    Ckor_MainApp* app = kor ? kor->GetApp() : nullptr;
    Ckor_Attributes* settings = app ? app->GetAttributes() : nullptr;
    constexpr const char* kSection = "Изображение\\Общие";
    constexpr const char* kKey = "Тип интерполяции";
    if (settings && settings->FindAttribute(kSection, kKey)) {
        if (const Ckor_AttributeValue* item = settings->Item(kSection, kKey))
            return static_cast<InterpolationType>(item->GetInt());
    }
    return OV_INTERPOLATION_BICUBIC;
}

tagOV_MAPINFO SuggestWarpRasterOutput(CKOR*, Ckor_Raster* source, WarpTransform forward, int step)
{
    tagOV_MAPINFO none{0, 0, 0, 0, 0, 0};
    const COV_ImageInfo* info = source ? source->GetImageInfo() : nullptr;
    if (!info)
        return none;
    const int64_t s = std::max(step, 1);
    const int64_t w = source->GetWidth(), h = source->GetHeight();
    const int64_t columns = (w > 0 ? w / s : 0) + 2, rows = (h > 0 ? h / s : 0) + 2;
    // One call takes a whole row; a row the callable cannot count is no row at all.
    if (columns > std::numeric_limits<int>::max())
        return none;

    std::vector<double> x(static_cast<size_t>(columns)), y(static_cast<size_t>(columns));
    bool any = false;
    double minX = 0, maxX = 0, minY = 0, maxY = 0;
    for (int64_t j = 0; j < rows; ++j) {
        for (int64_t k = 0; k < columns; ++k) {
            const COV_Point64 pixel(k * s, j * s);
            COV_Point3DD centre;
            info->GetPixelCenterGeo(&pixel, &centre);
            x[static_cast<size_t>(k)] = centre.x;
            y[static_cast<size_t>(k)] = centre.y;
        }
        if (!forward(static_cast<int>(columns), x.data(), y.data()))
            continue;
        // An engine may answer success with an infinite point (a pole of a Mercator): it would
        // make the bounds, and every size derived from them, infinite.
        for (int64_t k = 0; k < columns; ++k) {
            const double px = x[static_cast<size_t>(k)], py = y[static_cast<size_t>(k)];
            if (!std::isfinite(px) || !std::isfinite(py))
                continue;
            if (!any) {
                minX = maxX = px;
                minY = maxY = py;
                any = true;
                continue;
            }
            minX = std::min(minX, px);
            maxX = std::max(maxX, px);
            minY = std::min(minY, py);
            maxY = std::max(maxY, py);
        }
    }
    if (!any)
        return none;
    const double px = (maxX - minX) / static_cast<double>(w);
    const double py = (maxY - minY) / static_cast<double>(h);
    const double p = py < px ? py : px;
    return {minX, maxY, maxX, minY, p, p};
}
