// The block conversions of the colour bands: every ordered pair of the six colour modes shares
// one frame (read the source channels of a block through the display gradation, bring them
// into the colour model's domain, convert, scale into the target bands' display ranges, write
// the block). The chain of each pair is a template instance chosen once per conversion; the
// pixel types are read and stored by one typed loop per channel and block.

#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <vector>

#include "ColorModeData.h"
#include "context/MainFrame.h"
#include "core/ColorSpace.h"
#include "raster/ColorProfile.h"
#include "raster/Gradient.h"
#include "raster/ImageInfo.h"
#include "raster/PixelTypes.h"
#include "raster/RasterChif.h"
#include "raster/ViewBand.h"

namespace colormode {
namespace {

enum class Clamp { None, Upper, Full };

struct Domain {
    double low;
    double high;
};

Domain ModelDomain(int mode, int channel)
{
    switch (mode) {
    case OV_COLOR_HSB:
    case OV_COLOR_HLS:
        return channel == 0 ? Domain{0.0, 360.0} : Domain{0.0, 1.0};
    case OV_COLOR_LAB:
        return channel == 0 ? Domain{0.0, 100.0} : Domain{-128.0, 127.0};
    default:
        return {0.0, 1.0};
    }
}

Clamp PairClamp(int s, int t)
{
    if (t == OV_COLOR_GRAY || t == OV_COLOR_CMYK)
        return Clamp::Upper;
    if (s == OV_COLOR_LAB)
        return Clamp::Full;
    if (t == OV_COLOR_RGB)
        return s == OV_COLOR_CMYK ? Clamp::None : Clamp::Upper;
    if (s == OV_COLOR_RGB && t == OV_COLOR_LAB)
        return Clamp::Upper;
    return Clamp::None;
}

// ---------------------------------------------------------------- typed reads and stores

template <typename T>
void LoadValues(const char* bytes, size_t count, double* out)
{
    for (size_t i = 0; i < count; ++i) {
        T v;
        std::memcpy(&v, bytes + i * sizeof(T), sizeof(T));
        out[i] = static_cast<double>(v);
    }
}

template <typename T>
void LoadMagnitudes(const char* bytes, size_t count, double* out)
{
    for (size_t i = 0; i < count; ++i) {
        T v[2];
        std::memcpy(v, bytes + i * 2 * sizeof(T), 2 * sizeof(T));
        out[i] = std::hypot(static_cast<double>(v[0]), static_cast<double>(v[1]));
    }
}

void Load(uint32_t type, const char* bytes, size_t count, double* out)
{
    switch (type) {
    case OV_PIXEL_UCHAR: return LoadValues<uint8_t>(bytes, count, out);
    case OV_PIXEL_CHAR: return LoadValues<int8_t>(bytes, count, out);
    case OV_PIXEL_USHORT: return LoadValues<uint16_t>(bytes, count, out);
    case OV_PIXEL_SHORT: return LoadValues<int16_t>(bytes, count, out);
    case OV_PIXEL_ULONG: return LoadValues<uint32_t>(bytes, count, out);
    case OV_PIXEL_LONG: return LoadValues<int32_t>(bytes, count, out);
    case OV_PIXEL_FLOAT: return LoadValues<float>(bytes, count, out);
    case OV_PIXEL_DOUBLE: return LoadValues<double>(bytes, count, out);
    case OV_PIXEL_CFLOAT: return LoadMagnitudes<float>(bytes, count, out);
    case OV_PIXEL_CDOUBLE: return LoadMagnitudes<double>(bytes, count, out);
    default:
        for (size_t i = 0; i < count; ++i)
            out[i] = 0.0;
    }
}

// Integers take the value truncated toward zero, held to the type's limits (a NaN stores 0):
// a value past the range would otherwise wrap into an unrelated one.
template <typename T>
T IntegerOf(double v)
{
    if (std::isnan(v))
        return 0;
    constexpr double lo = static_cast<double>(std::numeric_limits<T>::min());
    constexpr double hi = static_cast<double>(std::numeric_limits<T>::max());
    if (v <= lo)
        return std::numeric_limits<T>::min();
    if (v >= hi)
        return std::numeric_limits<T>::max();
    return static_cast<T>(v);
}

template <typename T>
void StoreIntegers(const double* in, size_t count, char* bytes)
{
    for (size_t i = 0; i < count; ++i) {
        const T v = IntegerOf<T>(in[i]);
        std::memcpy(bytes + i * sizeof(T), &v, sizeof(T));
    }
}

template <typename T>
void StoreReals(const double* in, size_t count, char* bytes, bool complex)
{
    const size_t stride = complex ? 2 : 1;
    for (size_t i = 0; i < count; ++i) {
        const T v[2] = {static_cast<T>(in[i]), T(0)};
        std::memcpy(bytes + i * stride * sizeof(T), v, stride * sizeof(T));
    }
}

void Store(uint32_t type, const double* in, size_t count, char* bytes)
{
    switch (type) {
    case OV_PIXEL_UCHAR: return StoreIntegers<uint8_t>(in, count, bytes);
    case OV_PIXEL_CHAR: return StoreIntegers<int8_t>(in, count, bytes);
    case OV_PIXEL_USHORT: return StoreIntegers<uint16_t>(in, count, bytes);
    case OV_PIXEL_SHORT: return StoreIntegers<int16_t>(in, count, bytes);
    case OV_PIXEL_ULONG: return StoreIntegers<uint32_t>(in, count, bytes);
    case OV_PIXEL_LONG: return StoreIntegers<int32_t>(in, count, bytes);
    case OV_PIXEL_FLOAT: return StoreReals<float>(in, count, bytes, false);
    case OV_PIXEL_DOUBLE: return StoreReals<double>(in, count, bytes, false);
    case OV_PIXEL_CFLOAT: return StoreReals<float>(in, count, bytes, true);
    case OV_PIXEL_CDOUBLE: return StoreReals<double>(in, count, bytes, true);
    default:
        break;
    }
}

// ---------------------------------------------------------------- the chains

// The model values of one pixel into RGB 0..1 (grey sources arrive as RGB from the palette).
// `lcms` is the profile transform; only CMYK to RGB uses it, and only for an RGB target.
template <int S, int T>
inline void SourceToRgb(const double* x, double& r, double& g, double& b, void* lcms)
{
    if constexpr (S == OV_COLOR_GRAY || S == OV_COLOR_RGB) {
        r = x[0];
        g = x[1];
        b = x[2];
    } else if constexpr (S == OV_COLOR_HSB) {
        fncMath::HSBtoRGB(x[0], x[1], x[2], r, g, b);
    } else if constexpr (S == OV_COLOR_HLS) {
        fncMath::HLStoRGB(x[0], x[1], x[2], r, g, b);
    } else if constexpr (S == OV_COLOR_LAB) {
        fncMath::LabtoRGB(x[0], x[1], x[2], r, g, b);
    } else {
        if constexpr (T == OV_COLOR_RGB)
            fncMath::CMYKtoRGB_T(x[0], x[1], x[2], x[3], r, g, b, lcms);
        else
            fncMath::CMYKtoRGB(x[0], x[1], x[2], x[3], r, g, b);
    }
}

template <int S, int T>
inline void ConvertPixel(const double* x, double* y, void* lcms)
{
    double r, g, b;
    SourceToRgb<S, T>(x, r, g, b, lcms);
    if constexpr (T == OV_COLOR_GRAY) {
        y[0] = (0.59 * g + 0.3 * r) + 0.11 * b;
    } else if constexpr (T == OV_COLOR_RGB) {
        y[0] = r;
        y[1] = g;
        y[2] = b;
    } else if constexpr (T == OV_COLOR_HSB) {
        fncMath::RGBtoHSB(r, g, b, y[0], y[1], y[2]);
    } else if constexpr (T == OV_COLOR_HLS) {
        fncMath::RGBtoHLS(r, g, b, y[0], y[1], y[2]);
    } else if constexpr (T == OV_COLOR_LAB) {
        fncMath::RGBtoLab(r, g, b, y[0], y[1], y[2]);
    } else {
        if constexpr (S == OV_COLOR_GRAY || S == OV_COLOR_RGB)
            fncMath::RGBtoCMYK_T(r, g, b, y[0], y[1], y[2], y[3], lcms);
        else
            fncMath::RGBtoCMYK(r, g, b, y[0], y[1], y[2], y[3]);
    }
}

// One block's channels as doubles: x holds the source model values (RGB for a grey source),
// y receives the target values scaled into the display ranges.
struct BlockPlan {
    size_t pixels = 0;
    int targetChannels = 0;
    double* x[4] = {};
    double* y[4] = {};
    double tmin[4] = {};
    double tmax[4] = {};
    double scale[4] = {};  // (tmax - tmin) / (E1 - E0)
    double e0[4] = {};
    Clamp clamp = Clamp::None;
    void* lcms = nullptr;
};

template <int S, int T>
void RunPixels(const BlockPlan& p)
{
    const int nT = p.targetChannels;
    for (size_t i = 0; i < p.pixels; ++i) {
        double in[4] = {p.x[0][i], p.x[1][i], p.x[2][i], p.x[3][i]};
        if constexpr (S == OV_COLOR_LAB && T == OV_COLOR_RGB) {
            if (in[0] >= 100.0)
                in[0] = 100.0;
            if (in[1] >= 127.0)
                in[1] = 127.0;
            if (in[2] >= 127.0)
                in[2] = 127.0;
        }
        double out[4] = {0.0, 0.0, 0.0, 0.0};
        ConvertPixel<S, T>(in, out, p.lcms);
        for (int c = 0; c < nT; ++c) {
            double t = p.tmin[c] + (out[c] - p.e0[c]) * p.scale[c];
            if (p.clamp == Clamp::Upper) {
                if (!(t < p.tmax[c]))
                    t = p.tmax[c];
            } else if (p.clamp == Clamp::Full) {
                if (!(t < p.tmax[c]))
                    t = p.tmax[c];
                else if (t < p.tmin[c])
                    t = p.tmin[c];
            }
            p.y[c][i] = t;
        }
    }
}

using PixelLoop = void (*)(const BlockPlan&);

template <int S>
PixelLoop LoopFor(int t)
{
    switch (t) {
    case OV_COLOR_GRAY: return S == OV_COLOR_GRAY ? nullptr : &RunPixels<S, OV_COLOR_GRAY>;
    case OV_COLOR_RGB: return S == OV_COLOR_RGB ? nullptr : &RunPixels<S, OV_COLOR_RGB>;
    case OV_COLOR_HSB: return S == OV_COLOR_HSB ? nullptr : &RunPixels<S, OV_COLOR_HSB>;
    case OV_COLOR_HLS: return S == OV_COLOR_HLS ? nullptr : &RunPixels<S, OV_COLOR_HLS>;
    case OV_COLOR_LAB: return S == OV_COLOR_LAB ? nullptr : &RunPixels<S, OV_COLOR_LAB>;
    case OV_COLOR_CMYK: return S == OV_COLOR_CMYK ? nullptr : &RunPixels<S, OV_COLOR_CMYK>;
    default: return nullptr;
    }
}

PixelLoop LoopFor(int s, int t)
{
    switch (s) {
    case OV_COLOR_GRAY: return LoopFor<OV_COLOR_GRAY>(t);
    case OV_COLOR_RGB: return LoopFor<OV_COLOR_RGB>(t);
    case OV_COLOR_HSB: return LoopFor<OV_COLOR_HSB>(t);
    case OV_COLOR_HLS: return LoopFor<OV_COLOR_HLS>(t);
    case OV_COLOR_LAB: return LoopFor<OV_COLOR_LAB>(t);
    case OV_COLOR_CMYK: return LoopFor<OV_COLOR_CMYK>(t);
    default: return nullptr;
    }
}

// A grey palette entry's channel: its byte over 255.
inline double PaletteByte(uint32_t colour, int shift)
{
    return static_cast<double>((colour >> shift) & 0xFFu) / 255.0;
}

}  // namespace

bool ConvertBlocks(Carg_CONVERT_DATA* data, int s, int t)
{
    const PixelLoop loop = LoopFor(s, t);
    if (!loop || !data || !data->sourceRaster || !data->resultRaster || !data->sourceInfo || !data->targetInfo
        || data->targetInfo->GetBandCount() <= 0)
        return false;
    Ckor_Raster* src = data->sourceRaster;
    Ckor_Raster* dst = data->resultRaster;
    const int nS = ChannelCount(s);
    const int nT = ChannelCount(t);
    // The new raster's own block geometry: a description's block size is only a request that
    // the raster rounds to its block sizes, and the source raster rounds it the same way.
    const size_t pixels = static_cast<size_t>(dst->GetBlockWidth()) * dst->GetBlockHeight();
    if (pixels == 0)
        return false;

    // Source channels: band, pixel type, display range and its scale into the model domain.
    struct SourceChannel {
        int band = -1;
        uint32_t type = 0;
        double smin = 0.0;
        double factor = 0.0;  // (D1 - D0) / (smax - smin); 0 for an empty range
        double d0 = 0.0;
        std::vector<char> bytes;
        size_t count = 0;
    } source[4];
    for (int c = 0; c < nS; ++c) {
        SourceChannel& sc = source[c];
        sc.band = ViewRow(src, c);
        const Domain d = s == OV_COLOR_GRAY ? Domain{0.0, 1.0} : ModelDomain(s, c);
        sc.d0 = d.low;
        if (sc.band < 0)
            continue;
        const RE_BAND_IMAGE_INFO& rec = *data->sourceInfo->GetBand(sc.band);
        sc.type = rec.pixelType;
        sc.smin = rec.displayMinimum;
        const double span = rec.displayMaximum - rec.displayMinimum;
        if (span != 0.0 && std::isfinite(span))
            sc.factor = s == OV_COLOR_GRAY ? 1.0 / span : 0.0;
        sc.bytes.resize(std::max<uint32_t>(src->GetBlockSize(static_cast<uint32_t>(sc.band)), 1));
        const int ps = std::max(1, src->GetPixelSize(sc.band));
        sc.count = std::min(pixels, sc.bytes.size() / static_cast<size_t>(ps));
        // Domain scale kept separately: x = D0 + (v - smin) * (D1 - D0) / (smax - smin).
        if (s != OV_COLOR_GRAY)
            sc.factor = span != 0.0 && std::isfinite(span) ? 1.0 : 0.0;
    }
    // The grey palette: row 0 of the source view's gradient.
    const uint32_t* palette = nullptr;
    uint32_t paletteSize = 0;
    if (s == OV_COLOR_GRAY) {
        Ckor_RasterViewBand* view = src->GetViewBand();
        Ckor_Gradient* gradient = view ? view->GetGradient() : nullptr;
        tagGRADIENT_DATA* row = gradient ? gradient->GetGradientData(0) : nullptr;
        if (row && row->colors && row->colorCount > 0) {
            palette = row->colors;
            paletteSize = row->colorCount;
        }
    }

    struct TargetChannel {
        int band = -1;
        uint32_t type = 0;
        std::vector<char> bytes;
        size_t count = 0;
    } target[4];
    BlockPlan plan;
    plan.pixels = pixels;
    plan.targetChannels = nT;
    plan.clamp = PairClamp(s, t);
    plan.lcms = ov::SingleColorTransform(data->colorTransform);
    std::vector<double> xs(4 * pixels, 0.0), ys(4 * pixels, 0.0);
    for (int c = 0; c < 4; ++c) {
        plan.x[c] = xs.data() + static_cast<size_t>(c) * pixels;
        plan.y[c] = ys.data() + static_cast<size_t>(c) * pixels;
    }
    for (int c = 0; c < nT; ++c) {
        TargetChannel& tc = target[c];
        tc.band = c < static_cast<int>(data->colorBands.size()) ? data->colorBands[static_cast<size_t>(c)] : ViewRow(dst, c);
        if (tc.band >= data->targetInfo->GetBandCount())
            tc.band = -1;
        const Domain e = t == OV_COLOR_GRAY ? Domain{0.0, 1.0} : ModelDomain(t, c);
        plan.e0[c] = e.low;
        if (tc.band < 0) {
            // A channel without a band is computed into scratch and skipped when storing.
            plan.scale[c] = 0.0;
            continue;
        }
        const RE_BAND_IMAGE_INFO& rec = *data->targetInfo->GetBand(tc.band);
        tc.type = rec.pixelType;
        plan.tmin[c] = rec.displayMinimum;
        plan.tmax[c] = rec.displayMaximum;
        plan.scale[c] = (rec.displayMaximum - rec.displayMinimum) / (e.high - e.low);
        tc.bytes.resize(std::max<uint32_t>(dst->GetBlockSize(static_cast<uint32_t>(tc.band)), 1));
        const int ps = std::max(1, dst->GetPixelSize(tc.band));
        tc.count = std::min(pixels, tc.bytes.size() / static_cast<size_t>(ps));
    }

    Ckor_MainFrame* frame = FrameOf(data->context);
    const double step = data->blocksTotal > 0
        ? 100.0 * static_cast<double>(s == OV_COLOR_CMYK || t == OV_COLOR_CMYK ? 4 : 3) / static_cast<double>(data->blocksTotal)
        : 0.0;
    const COV_Point64 grid = dst->GetNumberBlocks(0, 0);
    std::vector<double> raw(pixels, 0.0);
    for (int64_t row = 0; row < grid.y; ++row)
        for (int64_t col = 0; col < grid.x; ++col) {
            if (frame)
                frame->IncreaseProgress(step);
            if (s == OV_COLOR_GRAY) {
                SourceChannel& sc = source[0];
                std::fill(raw.begin(), raw.end(), 0.0);
                if (sc.band >= 0) {
                    src->ReadBlockGrad(static_cast<uint32_t>(sc.band), 0, col, row, sc.bytes.data());
                    Load(sc.type, sc.bytes.data(), sc.count, raw.data());
                }
                for (size_t i = 0; i < pixels; ++i) {
                    const double g = sc.band >= 0 && i < sc.count ? (raw[i] - sc.smin) * sc.factor : 0.0;
                    if (palette) {
                        const double at = g * static_cast<double>(paletteSize - 1);
                        size_t index = 0;
                        if (at > 0.0)
                            index = at >= static_cast<double>(paletteSize - 1) ? paletteSize - 1 : static_cast<size_t>(at);
                        const uint32_t colour = palette[index];
                        plan.x[0][i] = PaletteByte(colour, 16);
                        plan.x[1][i] = PaletteByte(colour, 8);
                        plan.x[2][i] = PaletteByte(colour, 0);
                    } else {
                        const double v = g > 0.0 ? (g < 1.0 ? g : 1.0) : 0.0;
                        plan.x[0][i] = plan.x[1][i] = plan.x[2][i] = v;
                    }
                }
            } else {
                for (int c = 0; c < nS; ++c) {
                    SourceChannel& sc = source[c];
                    double* x = plan.x[c];
                    if (sc.band < 0) {
                        std::fill(x, x + pixels, 0.0);
                        continue;
                    }
                    src->ReadBlockGrad(static_cast<uint32_t>(sc.band), 0, col, row, sc.bytes.data());
                    Load(sc.type, sc.bytes.data(), sc.count, raw.data());
                    const RE_BAND_IMAGE_INFO& rec = *data->sourceInfo->GetBand(sc.band);
                    const Domain d = ModelDomain(s, c);
                    const double span = rec.displayMaximum - rec.displayMinimum;
                    for (size_t i = 0; i < pixels; ++i)
                        x[i] = i < sc.count && sc.factor != 0.0 ? d.low + (raw[i] - sc.smin) * (d.high - d.low) / span : d.low;
                }
            }
            loop(plan);
            for (int c = 0; c < nT; ++c) {
                TargetChannel& tc = target[c];
                if (tc.band < 0)
                    continue;
                std::memset(tc.bytes.data(), 0, tc.bytes.size());
                Store(tc.type, plan.y[c], tc.count, tc.bytes.data());
                dst->WriteBlock(static_cast<uint32_t>(tc.band), 0, col, row, tc.bytes.data(), 0);
            }
            if (frame && frame->CheckCanceledSignal())
                return false;
        }
    return true;
}

}  // namespace colormode
