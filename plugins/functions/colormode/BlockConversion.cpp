// The block conversions of the colour bands: every ordered pair of the six colour modes shares
// one frame (read the source channels of a block through the display gradation, bring them
// into the colour model's domain, convert, scale into the target bands' display ranges, write
// the block). The chain of each pair is a template instance chosen once per conversion; the
// pixel types are read and stored by one typed loop per channel and block. Blocks are read and
// written on the calling thread; the pixels of a large conversion run on several threads.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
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
#include "platform/SysInfo.h"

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

// The bytes Store writes for a pixel of the type (0: it writes none).
size_t StoredBytes(uint32_t type)
{
    switch (type) {
    case OV_PIXEL_UCHAR:
    case OV_PIXEL_CHAR: return 1;
    case OV_PIXEL_USHORT:
    case OV_PIXEL_SHORT: return 2;
    case OV_PIXEL_ULONG:
    case OV_PIXEL_LONG:
    case OV_PIXEL_FLOAT: return 4;
    case OV_PIXEL_DOUBLE:
    case OV_PIXEL_CFLOAT: return 8;
    case OV_PIXEL_CDOUBLE: return 16;
    default: return 0;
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
    HTRANSFORM transform = nullptr;  // the handle of `lcms`, for runs of colours
};

// Pixel i's target values, given in the model's domain, into the display ranges.
inline void StoreTarget(const BlockPlan& p, const double* out, size_t i)
{
    for (int c = 0; c < p.targetChannels; ++c) {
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

template <int S, int T>
void RunPixels(const BlockPlan& p, size_t begin, size_t end)
{
    for (size_t i = begin; i < end; ++i) {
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
        StoreTarget(p, out, i);
    }
}

// RGB (a grey source arrives as RGB) to CMYK and CMYK to RGB through the profile transform:
// the words RGBtoCMYK_T and CMYKtoRGB_T would hand it one colour at a time go to it as runs,
// and its words come back as they would.
template <int S, int T>
void RunProfiled(const BlockPlan& p, size_t begin, size_t end)
{
    constexpr int nIn = S == OV_COLOR_CMYK ? 4 : 3;
    constexpr int nOut = T == OV_COLOR_CMYK ? 4 : 3;
    constexpr ov::ColorType inType = S == OV_COLOR_CMYK ? ov::ColorType::Cmyk16 : ov::ColorType::Rgb16;
    constexpr ov::ColorType outType = T == OV_COLOR_CMYK ? ov::ColorType::Cmyk16 : ov::ColorType::Rgb16;
    constexpr size_t run = 1024;
    uint16_t in[run * nIn];
    uint16_t out[run * nOut];
    for (size_t start = begin; start < end; start += run) {
        const size_t n = std::min(run, end - start);
        for (size_t i = 0; i < n; ++i)
            for (int c = 0; c < nIn; ++c)
                in[i * nIn + c] = fncMath::ColorWord(p.x[c][start + i]);
        ov::TranslateColorRun(p.transform, inType, in, outType, out, n);
        for (size_t i = 0; i < n; ++i) {
            double v[4] = {0.0, 0.0, 0.0, 0.0};
            for (int c = 0; c < nOut; ++c)
                v[c] = out[i * nOut + c] / 65535.0;
            StoreTarget(p, v, start + i);
        }
    }
}

using PixelLoop = void (*)(const BlockPlan&, size_t, size_t);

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

PixelLoop LoopFor(int s, int t, bool profiled)
{
    if (profiled) {
        if (t == OV_COLOR_CMYK && (s == OV_COLOR_RGB || s == OV_COLOR_GRAY))
            return s == OV_COLOR_RGB ? &RunProfiled<OV_COLOR_RGB, OV_COLOR_CMYK> : &RunProfiled<OV_COLOR_GRAY, OV_COLOR_CMYK>;
        if (s == OV_COLOR_CMYK && t == OV_COLOR_RGB)
            return &RunProfiled<OV_COLOR_CMYK, OV_COLOR_RGB>;
    }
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

// Runs one job over the chunks of a range on a few threads, the caller's among them. The
// threads wait between jobs and stay for the whole conversion. A job ends when its chunks are
// done: a worker that has not woken by then (the machine is busy) does not hold it up, and takes
// part only in a job still running when it wakes. So the caller starts only the first worker,
// which starts the others before it works: the caller's first job need not wait for them.
class ChunkRunner {
public:
    explicit ChunkRunner(int threads)
    {
        if (threads < 2)
            return;
        try {
            m_first = std::thread([this, threads] {
                for (int t = 2; t < threads; ++t) {
                    {
                        std::lock_guard<std::mutex> lock(m_mutex);
                        if (m_quit)
                            break;
                    }
                    try {
                        m_threads.emplace_back([this] { Work(); });
                    } catch (...) {
                        break;  // fewer threads: the ones there take all chunks
                    }
                }
                Work();
            });
            m_parallel = true;
        } catch (const std::system_error&) {
            // The caller alone.
        }
    }
    ~ChunkRunner()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_quit = true;
        }
        m_wake.notify_all();
        if (m_first.joinable())
            m_first.join();
        // The first worker has stopped starting others.
        for (std::thread& t : m_threads)
            t.join();
    }
    ChunkRunner(const ChunkRunner&) = delete;
    ChunkRunner& operator=(const ChunkRunner&) = delete;

    // Whether jobs run on several threads.
    bool Parallel() const { return m_parallel; }

    // job(begin, end) for every chunk of [0, count); returns when all are done.
    void Run(size_t count, size_t chunk, const std::function<void(size_t, size_t)>& job)
    {
        if (!m_parallel || count <= chunk) {
            if (count > 0)
                job(0, count);
            return;
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_job = &job;
            m_count = count;
            m_chunk = chunk;
            m_next.store(0);
            m_running = true;
            ++m_generation;
        }
        m_wake.notify_all();
        Drain(job, count, chunk);
        // Every chunk is taken; those the workers took are done once none is inside the job.
        std::unique_lock<std::mutex> lock(m_mutex);
        m_done.wait(lock, [this] { return m_inside == 0; });
        m_running = false;
        m_job = nullptr;
    }

private:
    void Drain(const std::function<void(size_t, size_t)>& job, size_t count, size_t chunk)
    {
        for (size_t b = m_next.fetch_add(chunk); b < count; b = m_next.fetch_add(chunk))
            job(b, std::min(count, b + chunk));
    }
    void Work()
    {
        uint64_t seen = 0;
        for (;;) {
            const std::function<void(size_t, size_t)>* job = nullptr;
            size_t count = 0, chunk = 0;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_wake.wait(lock, [&] { return m_quit || m_generation != seen; });
                if (m_quit)
                    return;
                seen = m_generation;
                if (!m_running)
                    continue;  // woke after its job ended
                ++m_inside;
                job = m_job;
                count = m_count;
                chunk = m_chunk;
            }
            Drain(*job, count, chunk);
            std::lock_guard<std::mutex> lock(m_mutex);
            if (--m_inside == 0)
                m_done.notify_one();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::thread m_first;
    std::vector<std::thread> m_threads;  // the others: the first worker's alone until it is joined
    bool m_parallel = false;
    const std::function<void(size_t, size_t)>* m_job = nullptr;
    size_t m_count = 0;
    size_t m_chunk = 0;
    std::atomic<size_t> m_next{0};
    uint64_t m_generation = 0;
    bool m_running = false;  // a job is posted and Run has not seen it end
    int m_inside = 0;        // workers inside the running job
    bool m_quit = false;
};

// A grey palette entry's channel: its byte over 255.
inline double PaletteByte(uint32_t colour, int shift)
{
    return static_cast<double>((colour >> shift) & 0xFFu) / 255.0;
}

}  // namespace

// Conversions of at least this many pixels run on several threads; those through a profile
// transform make its profile chain first from this many (see COV_ColorTransform::PrepareRuns).
constexpr int64_t kThreadedPixels = int64_t{1} << 16;
constexpr int64_t kChainPixels = int64_t{1} << 18;
// The workers share the blocks of a job, often a few of only 128 x 128 pixels: chunks of a run of
// RunProfiled each (1024 pixels) give every worker a share of them.
constexpr size_t kChunkPixels = 1024;
// The pixels of the blocks a job of the workers takes at most.
constexpr size_t kGroupPixels = size_t{1} << 17;
constexpr int kMaxThreads = 16;

bool ConvertBlocks(Carg_CONVERT_DATA* data, int s, int t)
{
    // The profile transform takes runs of colours when the pair goes through it (RGBtoCMYK_T
    // from RGB or grey, CMYKtoRGB_T to RGB) and its single-colour transform fits the pair;
    // otherwise the _T helpers fall back to the formulas, colour by colour.
    const ov::ColorType runIn = s == OV_COLOR_CMYK ? ov::ColorType::Cmyk16 : ov::ColorType::Rgb16;
    const ov::ColorType runOut = t == OV_COLOR_CMYK ? ov::ColorType::Cmyk16 : ov::ColorType::Rgb16;
    const bool pairThroughProfiles = (t == OV_COLOR_CMYK && (s == OV_COLOR_RGB || s == OV_COLOR_GRAY))
        || (s == OV_COLOR_CMYK && t == OV_COLOR_RGB);
    // The formula loop exists for every pair the profile transform may take.
    if (!LoopFor(s, t, false) || !data || !data->sourceRaster || !data->resultRaster || !data->sourceInfo
        || !data->targetInfo || data->targetInfo->GetBandCount() <= 0)
        return false;
    Ckor_Raster* src = data->sourceRaster;
    Ckor_Raster* dst = data->resultRaster;
    const int64_t work = dst->GetWidth() * dst->GetHeight();
    ChunkRunner runner(work >= kThreadedPixels ? std::min(ov::ProcessorCount(), kMaxThreads) : 1);
    const int nS = ChannelCount(s);
    const int nT = ChannelCount(t);
    // The new raster's own block geometry: a description's block size is only a request that
    // the raster rounds to its block sizes, and the source raster rounds it the same way.
    const size_t pixels = static_cast<size_t>(dst->GetBlockWidth()) * dst->GetBlockHeight();
    if (pixels == 0)
        return false;
    const COV_Point64 grid = dst->GetNumberBlocks(0, 0);
    const int64_t blocks = grid.x > 0 && grid.y > 0 ? grid.x * grid.y : 0;
    // The workers take a few blocks at a time: every job ends when its slowest chunk is done and
    // a worker the machine has put aside holds it up, so the fewer jobs the better; the blocks
    // of a job are read before it and written after it, as one block was.
    const size_t group = runner.Parallel()
        ? static_cast<size_t>(std::clamp<int64_t>(static_cast<int64_t>(kGroupPixels / pixels), 1, std::max<int64_t>(blocks, 1)))
        : 1;

    // Source channels: band, pixel type, display range and its scale into the model domain.
    struct SourceChannel {
        int band = -1;
        uint32_t type = 0;
        double smin = 0.0;
        double factor = 0.0;  // (D1 - D0) / (smax - smin); 0 for an empty range
        double d0 = 0.0;
        std::vector<char> bytes;  // the blocks of a job, `stride` bytes each
        size_t stride = 0;
        size_t count = 0;
        size_t size = 1;  // bytes of a pixel
        std::vector<double> levels;  // byte pixels of a colour source: the value of each byte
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
        sc.stride = std::max<uint32_t>(src->GetBlockSize(static_cast<uint32_t>(sc.band)), 1);
        const int ps = std::max(1, src->GetPixelSize(sc.band));
        sc.size = static_cast<size_t>(ps);
        sc.count = std::min(pixels, sc.stride / static_cast<size_t>(ps));
        // Domain scale kept separately: x = D0 + (v - smin) * (D1 - D0) / (smax - smin).
        if (s != OV_COLOR_GRAY)
            sc.factor = span != 0.0 && std::isfinite(span) ? 1.0 : 0.0;
        // A byte has 256 values: each one's, by the very steps the pixels would take, read
        // instead of a division a pixel.
        if (s != OV_COLOR_GRAY && sc.type == OV_PIXEL_UCHAR && sc.size == 1) {
            sc.levels.resize(256);
            for (int v = 0; v < 256; ++v) {
                const double raw = static_cast<double>(static_cast<uint8_t>(v));
                sc.levels[static_cast<size_t>(v)] = sc.factor != 0.0 ? d.low + (raw - sc.smin) * (d.high - d.low) / span : d.low;
            }
        }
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
        // Left as allocated: the runs store every pixel of a block, and the threads running them
        // are the first to touch the pages; only bytes past the pixels are cleared.
        std::unique_ptr<char[]> bytes;
        size_t stride = 0;
        size_t count = 0;
        size_t size = 1;
    } target[4];
    BlockPlan plan;
    plan.pixels = pixels;
    plan.targetChannels = nT;
    plan.clamp = PairClamp(s, t);
    plan.transform = data->colorTransform;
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
        tc.stride = std::max<uint32_t>(dst->GetBlockSize(static_cast<uint32_t>(tc.band)), 1);
        tc.bytes = std::make_unique_for_overwrite<char[]>(tc.stride * group);
        const int ps = std::max(1, dst->GetPixelSize(tc.band));
        tc.size = static_cast<size_t>(ps);
        tc.count = std::min(pixels, tc.stride / static_cast<size_t>(ps));
    }

    // The source blocks' buffers, the fresh pages of the conversion's start.
    auto sourceBuffers = [&] {
        for (int c = 0; c < nS; ++c)
            if (source[c].band >= 0)
                source[c].bytes.resize(source[c].stride * group);
    };
    // A long conversion makes the profile chain first, with the workers: the link of the profiles
    // beside the source buffers, then the chain's tables.
    COV_ColorTransform* transform = data->colorTransform;
    auto space = [](ov::ColorType type) { return type == ov::ColorType::Cmyk16 ? cmsSigCmykData : cmsSigRgbData; };
    if (pairThroughProfiles && transform && work >= kChainPixels && transform->SourceSpace() == space(runIn)
        && transform->TargetSpace() == space(runOut))
        transform->PrepareRuns(
            [&runner](size_t count, const std::function<void(size_t)>& task) {
                runner.Run(count, 1, [&task](size_t begin, size_t end) {
                    for (size_t i = begin; i < end; ++i)
                        task(i);
                });
            },
            sourceBuffers);
    else
        sourceBuffers();
    const bool profiled = pairThroughProfiles && ov::TranslateColorRun(transform, runIn, nullptr, runOut, nullptr, 0);
    const PixelLoop loop = LoopFor(s, t, profiled);
    plan.lcms = ov::SingleColorTransform(data->colorTransform);

    Ckor_MainFrame* frame = FrameOf(data->context);
    const double step = data->blocksTotal > 0
        ? 100.0 * static_cast<double>(s == OV_COLOR_CMYK || t == OV_COLOR_CMYK ? 4 : 3) / static_cast<double>(data->blocksTotal)
        : 0.0;
    // One run of a job's pixels: source values into the model's domain, the conversion, the
    // target values into the target blocks. Runs share nothing but the block buffers, each its
    // own part of them. The values between go through a few pieces of the running thread's
    // stack rather than through buffers of a whole block: those would be fresh pages to
    // fault in, one after the other on the calling thread, before the first pixel.
    // A job's pixels are its blocks' one after the other; a run stops at the end of a block.
    const std::function<void(size_t, size_t)> convert = [&](size_t begin, size_t end) {
        struct Values {
            double x[4][kChunkPixels];
            double y[4][kChunkPixels];
            double raw[kChunkPixels];
        } v;
        BlockPlan piece = plan;
        for (int c = 0; c < 4; ++c) {
            piece.x[c] = v.x[c];
            piece.y[c] = v.y[c];
        }
        for (size_t at = begin; at < end;) {
            const size_t k = at / pixels;  // the block of the job
            const size_t from = at - k * pixels;
            const size_t n = std::min({end - at, pixels - from, kChunkPixels});
            const size_t to = from + n;
            at += n;
            // Channels nobody sets are read as 0 by the formula loops.
            for (int c = s == OV_COLOR_GRAY ? 3 : nS; c < 4; ++c)
                std::fill(v.x[c], v.x[c] + n, 0.0);
            if (s == OV_COLOR_GRAY) {
                const SourceChannel& sc = source[0];
                if (sc.band >= 0 && from < sc.count)
                    Load(sc.type, sc.bytes.data() + k * sc.stride + from * sc.size, std::min(to, sc.count) - from, v.raw);
                for (size_t i = from; i < to; ++i) {
                    const double g = sc.band >= 0 && i < sc.count ? (v.raw[i - from] - sc.smin) * sc.factor : 0.0;
                    double* x[3] = {&v.x[0][i - from], &v.x[1][i - from], &v.x[2][i - from]};
                    if (palette) {
                        const double at = g * static_cast<double>(paletteSize - 1);
                        size_t index = 0;
                        if (at > 0.0)
                            index = at >= static_cast<double>(paletteSize - 1) ? paletteSize - 1 : static_cast<size_t>(at);
                        const uint32_t colour = palette[index];
                        *x[0] = PaletteByte(colour, 16);
                        *x[1] = PaletteByte(colour, 8);
                        *x[2] = PaletteByte(colour, 0);
                    } else {
                        const double grey = g > 0.0 ? (g < 1.0 ? g : 1.0) : 0.0;
                        *x[0] = *x[1] = *x[2] = grey;
                    }
                }
            } else {
                for (int c = 0; c < nS; ++c) {
                    const SourceChannel& sc = source[c];
                    double* x = v.x[c];
                    if (sc.band < 0) {
                        std::fill(x, x + n, 0.0);
                        continue;
                    }
                    if (!sc.levels.empty()) {
                        const char* bytes = sc.bytes.data() + k * sc.stride;
                        for (size_t i = from; i < to; ++i)
                            x[i - from] = i < sc.count ? sc.levels[static_cast<uint8_t>(bytes[i])] : sc.d0;
                        continue;
                    }
                    if (from < sc.count)
                        Load(sc.type, sc.bytes.data() + k * sc.stride + from * sc.size, std::min(to, sc.count) - from, v.raw);
                    const RE_BAND_IMAGE_INFO& rec = *data->sourceInfo->GetBand(sc.band);
                    const Domain d = ModelDomain(s, c);
                    const double span = rec.displayMaximum - rec.displayMinimum;
                    for (size_t i = from; i < to; ++i)
                        x[i - from] = i < sc.count && sc.factor != 0.0
                            ? d.low + (v.raw[i - from] - sc.smin) * (d.high - d.low) / span
                            : d.low;
                }
            }
            loop(piece, 0, n);
            for (int c = 0; c < nT; ++c) {
                TargetChannel& tc = target[c];
                if (tc.band >= 0 && from < tc.count)
                    Store(tc.type, v.y[c], std::min(to, tc.count) - from, tc.bytes.get() + k * tc.stride + from * tc.size);
            }
        }
    };
    for (int64_t first = 0; first < blocks; first += static_cast<int64_t>(group)) {
        const size_t count = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(group), blocks - first));
        // Reading and writing blocks stay on this thread; the pixels between run on all.
        for (size_t k = 0; k < count; ++k) {
            const int64_t row = (first + static_cast<int64_t>(k)) / grid.x;
            const int64_t col = (first + static_cast<int64_t>(k)) % grid.x;
            if (frame)
                frame->IncreaseProgress(step);
            if (s == OV_COLOR_GRAY) {
                SourceChannel& sc = source[0];
                if (sc.band >= 0)
                    src->ReadBlockGrad(static_cast<uint32_t>(sc.band), 0, col, row, sc.bytes.data() + k * sc.stride);
            } else {
                for (int c = 0; c < nS; ++c) {
                    SourceChannel& sc = source[c];
                    if (sc.band >= 0)
                        src->ReadBlockGrad(static_cast<uint32_t>(sc.band), 0, col, row, sc.bytes.data() + k * sc.stride);
                }
            }
            for (int c = 0; c < nT; ++c) {
                const TargetChannel& tc = target[c];
                if (tc.band >= 0) {
                    // The runs store the first `count` pixels when a pixel is what Store writes.
                    const size_t stored = StoredBytes(tc.type) == tc.size ? tc.count * tc.size : 0;
                    std::memset(tc.bytes.get() + k * tc.stride + stored, 0, tc.stride - stored);
                }
            }
        }
        runner.Run(count * pixels, kChunkPixels, convert);
        for (size_t k = 0; k < count; ++k) {
            const int64_t row = (first + static_cast<int64_t>(k)) / grid.x;
            const int64_t col = (first + static_cast<int64_t>(k)) % grid.x;
            for (int c = 0; c < nT; ++c) {
                TargetChannel& tc = target[c];
                if (tc.band >= 0)
                    dst->WriteBlock(static_cast<uint32_t>(tc.band), 0, col, row, tc.bytes.get() + k * tc.stride, 0);
            }
        }
        if (frame && frame->CheckCanceledSignal())
            return false;
    }
    return true;
}

}  // namespace colormode
