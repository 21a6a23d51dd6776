#include "warp/WarpRaster.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <new>
#include <string>
#include <utility>

#include "context/KernelMessage.h"
#include "core/ContextLink.h"
#include "geo/GeoInfo.h"
#include "platform/SysInfo.h"
#include "raster/ImageInfo.h"
#include "raster/PixelTypes.h"
#include "raster/RasterChif.h"
#include "warp/WarpBlockJob.h"
#include "warp/WarpOutput.h"
#include "warp/WarpSource.h"
#include "warp/WarpWorker.h"

namespace ov::warp {

namespace {
std::atomic<int> g_processorOverride{0};
}

int WarpProcessorCount()
{
    const int forced = g_processorOverride.load(std::memory_order_relaxed);
    return forced > 0 ? forced : ov::ProcessorCount();
}

}  // namespace ov::warp

namespace ov::warp_test {
void SetProcessorCount(int count)
{
    ov::warp::g_processorOverride.store(count > 0 ? count : 0, std::memory_order_relaxed);
}
}  // namespace ov::warp_test

namespace {

using ov::warp::CDouble;
using ov::warp::CFloat;

// The element type of each pixel type code.
template <int Type>
struct PixelOf;
template <> struct PixelOf<OV_PIXEL_UCHAR> { using T = uint8_t; };
template <> struct PixelOf<OV_PIXEL_CHAR> { using T = int8_t; };
template <> struct PixelOf<OV_PIXEL_USHORT> { using T = uint16_t; };
template <> struct PixelOf<OV_PIXEL_SHORT> { using T = int16_t; };
template <> struct PixelOf<OV_PIXEL_ULONG> { using T = uint32_t; };
template <> struct PixelOf<OV_PIXEL_LONG> { using T = int32_t; };
template <> struct PixelOf<OV_PIXEL_FLOAT> { using T = float; };
template <> struct PixelOf<OV_PIXEL_DOUBLE> { using T = double; };
template <> struct PixelOf<OV_PIXEL_CFLOAT> { using T = CFloat; };
template <> struct PixelOf<OV_PIXEL_CDOUBLE> { using T = CDouble; };

template <class T, class S>
int RunKind(CKOR* kor, Ckor_Raster* source, Ckor_Raster* target, InterpolationType interpolation, S* access,
             WarpTransform&& inverse, tagOV_MAPINFO* output, int first, int end)
{
    switch (interpolation) {
    case OV_INTERPOLATION_NEAREST:
        return WarpWorker<T, S, OV_INTERPOLATION_NEAREST>(kor, source, target, access, std::move(inverse), output,
                                                          first, end);
    case OV_INTERPOLATION_BILINEAR:
        return WarpWorker<T, S, OV_INTERPOLATION_BILINEAR>(kor, source, target, access, std::move(inverse), output,
                                                           first, end);
    case OV_INTERPOLATION_BIQUADRATIC:
        return WarpWorker<T, S, OV_INTERPOLATION_BIQUADRATIC>(kor, source, target, access, std::move(inverse),
                                                              output, first, end);
    case OV_INTERPOLATION_BICUBIC:
        return WarpWorker<T, S, OV_INTERPOLATION_BICUBIC>(kor, source, target, access, std::move(inverse), output,
                                                          first, end);
    }
    return ov::warp::kWarpFailed;
}

// One link per pixel type, 1 to 10: a link of another type hands everything on to the next;
// behind the last stands an end that drops its transform and answers a failure.
template <int Type>
int Link(int pixelType, CKOR* kor, Ckor_Raster* source, Ckor_Raster* target, InterpolationType interpolation,
          WarpTransform inverse, tagOV_MAPINFO* output, int first, int end)
{
    if constexpr (Type > OV_PIXEL_CDOUBLE) {
        return ov::warp::kWarpFailed;
    } else {
        if (pixelType != Type)
            return Link<Type + 1>(pixelType, kor, source, target, interpolation, std::move(inverse), output, first,
                                  end);
        using T = typename PixelOf<Type>::T;
        // Read once, so that the access's slots, the worker's jobs and the transforms' pools
        // all plan for the same count.
        const int processors = ov::warp::WarpProcessorCount();
        if (IsLargeWarpSource(source->GetWidth(), source->GetHeight())) {
            WarpSourceLarge access(source, first, end, processors);
            return RunKind<T>(kor, source, target, interpolation, &access, std::move(inverse), output, first, end);
        }
        WarpSourceSmall access(source, first, end, processors);
        return RunKind<T>(kor, source, target, interpolation, &access, std::move(inverse), output, first, end);
    }
}

bool IsFinitePositive(double v)
{
    return std::isfinite(v) && v > 0;
}

// The pixel count a span of the placement gives, truncated toward zero; -1 when it is not a
// size a raster can have (not finite, below 1 or not below 2^63).
int64_t SpanPixels(double span, double pixel)
{
    const double n = std::trunc(span / pixel);
    if (!std::isfinite(n) || n < 1 || n >= 9223372036854775808.0)
        return -1;
    return static_cast<int64_t>(n);
}

}  // namespace

namespace {

// The cancel flags of one band group's warp (0 when it was warped whole).
int WarpBandGroupOutcome(int pixelType, CKOR* kor, Ckor_Raster* source, Ckor_Raster* target,
                         InterpolationType interpolation, WarpTransform inverse, tagOV_MAPINFO* output, int firstBand,
                         int endBand)
{
    if (!source || !target)
        return ov::warp::kWarpFailed;
    try {
        return Link<OV_PIXEL_UCHAR>(pixelType, kor, source, target, interpolation, std::move(inverse), output,
                                    firstBand, endBand);
    } catch (const std::bad_alloc&) {
        return ov::warp::kWarpFailed | ov::warp::kWarpOutOfMemory;
    } catch (...) {
        // The access could not be built (a band refused): the group is not warped.
        return ov::warp::kWarpFailed;
    }
}

// What the user is told of a warp that failed: the memory, or the warp's own failure.
void ReportWarpFailure(CKOR* kor, int outcome)
{
    constexpr int kOutOfMemoryTextId = 134;
    std::string text;
    if (outcome & ov::warp::kWarpOutOfMemory) {
        text = ov::ContextProgramText(kor, kOutOfMemoryTextId);
        if (text.empty())
            text = "Недостаточно свободной  памяти!";
    } else {
        text = "Трансформация изображения не выполнена.";
    }
    ov::ShowKernelMessage(text);
}

}  // namespace

bool WarpBandGroup(int pixelType, CKOR* kor, Ckor_Raster* source, Ckor_Raster* target, InterpolationType interpolation,
                   WarpTransform inverse, tagOV_MAPINFO* output, int firstBand, int endBand)
{
    return WarpBandGroupOutcome(pixelType, kor, source, target, interpolation, std::move(inverse), output, firstBand,
                                endBand)
           == 0;
}

Ckor_Raster* WarpRaster(CKOR* kor, Ckor_Raster* source, InterpolationType interpolation, WarpTransform forward,
                        WarpTransform inverse, tagOV_MAPINFO* output)
{
    // An unknown kind would return a raster no worker ever wrote, which callers install.
    if (interpolation < OV_INTERPOLATION_NEAREST || interpolation > OV_INTERPOLATION_BICUBIC || !source)
        return nullptr;
    COV_ImageInfo* info = source->GetImageInfo();
    if (!info || !source->GetGeoInfoA() || !info->GetGeoInfoA())
        return nullptr;

    tagOV_MAPINFO placement{};
    if (output)
        placement = *output;
    else
        placement = SuggestWarpRasterOutput(kor, source, std::move(forward), 64);
    // Sizes are derived by dividing by the pixel size and converting to integers: both must be
    // defined before anything is made.
    if (!IsFinitePositive(placement.pixelWidth) || !IsFinitePositive(placement.pixelHeight))
        return nullptr;
    const int64_t width = SpanPixels(placement.lowerRightX - placement.upperLeftX, placement.pixelWidth);
    const int64_t height = SpanPixels(placement.upperLeftY - placement.lowerRightY, placement.pixelHeight);
    if (width < 1 || height < 1)
        return nullptr;

    COV_ObjectInfo* copy = info->Dublicate();
    auto* description = dynamic_cast<COV_ImageInfo*>(copy);
    Ckor_Raster* target = nullptr;
    if (description && description->geoInfo) {
        CGeoInfo& geo = *description->geoInfo;
        geo.upperLeftX = placement.upperLeftX;
        geo.upperLeftY = placement.upperLeftY;
        geo.lowerRightX = placement.lowerRightX;
        geo.lowerRightY = placement.lowerRightY;
        geo.pixelWidth = placement.pixelWidth;
        geo.pixelHeight = placement.pixelHeight;
        description->SetImageSize(width, height);
        target = Ckor_Raster::NewRaster(description, nullptr);
    }
    if (copy)
        copy->DeleteObject();
    if (!target)
        return nullptr;

    const int bands = info->GetBandsNumber(-1);
    for (int first = 0; first < bands;) {
        const int type = source->GetPixelType(first);
        int end = first + 1;
        while (end < bands && source->GetPixelType(end) == type)
            ++end;
        const int outcome =
            WarpBandGroupOutcome(type, kor, source, target, interpolation, inverse, &placement, first, end);
        if (outcome & ov::warp::kWarpFailed) {
            // Half a result is no result: the caller keeps what it had, and the user learns why.
            Ckor_Raster::DeleteRaster(target);
            ReportWarpFailure(kor, outcome);
            return nullptr;
        }
        if (outcome != 0)
            break;
        first = end;
    }
    return target;
}
