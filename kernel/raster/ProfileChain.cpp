#include "raster/ProfileChain.h"

#include <lcms2_plugin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

// Built with -ffp-contract=off: every product and sum rounds on its own, as Little CMS's do.

namespace ov {

namespace {

inline uint16_t SaturateWord(double d)
{
    d += 0.5;
    if (d <= 0)
        return 0;
    if (d >= 65535.0)
        return 0xffff;
    // Floor of d - 32767 by adding 1.5 * 2^36: the sum keeps 16 fraction bits, rounded to
    // nearest, and the low word of the double's bits holds them below the integer part.
    const double shifted = (d - 32767.0) + 68719476736.0 * 1.5;
    uint64_t bits = 0;
    std::memcpy(&bits, &shifted, sizeof bits);
    const int32_t low = static_cast<int32_t>(static_cast<uint32_t>(bits & 0xffffffffu));
    return static_cast<uint16_t>(static_cast<uint16_t>(low >> 16) + 32767);
}

inline double CubeRoot(double t)
{
    // A first guess from the exponent bits (a few per cent), then three Halley steps, each of
    // which triples the correct digits.
    uint64_t bits = 0;
    std::memcpy(&bits, &t, sizeof bits);
    bits = bits / 3 + 0x2A9F7893782DA1CEull;
    double y = 0.0;
    std::memcpy(&y, &bits, sizeof y);
    for (int i = 0; i < 3; ++i) {
        const double y3 = y * y * y;
        y = y * (y3 + 2.0 * t) / (2.0 * y3 + t);
    }
    return y;
}

}  // namespace

namespace detail {

uint16_t QuickSaturateWord(double d)
{
    return SaturateWord(d);
}

double QuickCubeRoot(double t)
{
    return CubeRoot(t);
}

}  // namespace detail

namespace {

constexpr int kMaxChannels = 16;
constexpr size_t kBatch = 256;
constexpr size_t kWords = 65536;

// What the values between two stages are.
enum class Held {
    Words,      // words w standing for the floats w / 65535 (the input, a colour table's output)
    Quantised,  // words of floats that only a colour table or the output reads
    Floats,
};

// The probe colours a chain must agree on with its reference: every corner and a lattice of
// each input, the byte levels, and pseudo-random words.
std::vector<uint16_t> ProbeColours(int channels)
{
    std::vector<uint16_t> probes;
    const int levels = channels <= 3 ? 9 : (channels == 4 ? 6 : 3);
    int total = 1;
    for (int c = 0; c < channels; ++c)
        total *= levels;
    for (int i = 0; i < total; ++i)
        for (int c = 0, rest = i; c < channels; ++c, rest /= levels)
            probes.push_back(static_cast<uint16_t>(65535 * (rest % levels) / (levels - 1)));
    uint32_t state = 12345;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return state >> 16;
    };
    for (int i = 0; i < 512; ++i)
        for (int c = 0; c < channels; ++c)
            probes.push_back(static_cast<uint16_t>(i < 256 ? (next() & 255) * 257 : next()));
    return probes;
}

// Every word reads back as itself from the floats Little CMS hands on for it: the float of a
// colour table's output or of the input (w / 65535 in single precision) and that of a 16-bit
// curve's output (w / 65535 in double, then single precision).
bool WordsRoundTrip()
{
    for (uint32_t w = 0; w < kWords; ++w) {
        if (SaturateWord(static_cast<float>(w) / 65535.0F * 65535.0) != w)
            return false;
        if (SaturateWord(static_cast<float>(w / 65535.0) * 65535.0) != w)
            return false;
    }
    return true;
}

}  // namespace

cmsBool ProfileChain::Capture(cmsPipeline** lut, cmsUInt32Number, cmsUInt32Number* inputFormat,
                              cmsUInt32Number* outputFormat, cmsUInt32Number*)
{
    // Called with the pipeline Little CMS has linked and pre-optimised, which is what a
    // transform without optimisation evaluates. A copy is kept; claiming the pipeline as
    // optimised spares the capturing transform the precalculation nobody uses. Transforms
    // Little CMS makes for itself on the way (black-point detection) are left alone.
    auto* chain = static_cast<ProfileChain*>(cmsGetContextUserData(cmsGetPipelineContextID(*lut)));
    if (!chain || chain->m_pipeline || *inputFormat != chain->m_captureInput || *outputFormat != chain->m_captureOutput)
        return FALSE;
    chain->m_pipeline = chain->m_borrowed ? *lut : cmsPipelineDup(*lut);
    return TRUE;
}

namespace {

bool PlainWords(cmsUInt32Number format)
{
    return T_BYTES(format) == 2 && T_EXTRA(format) == 0 && T_PLANAR(format) == 0 && T_DOSWAP(format) == 0
        && T_SWAPFIRST(format) == 0 && T_ENDIAN16(format) == 0 && T_FLAVOR(format) == 0 && T_CHANNELS(format) > 0
        && T_CHANNELS(format) <= kMaxChannels;
}

// Whether every curve of the stage is a 16-bit table, which Little CMS evaluates on the word
// its input quantises to.
bool TableCurves(cmsStage* stage)
{
    const auto* data = static_cast<const _cmsStageToneCurvesData*>(cmsStageData(stage));
    if (!data || !data->TheCurves || data->nCurves != cmsStageOutputChannels(stage))
        return false;
    for (cmsUInt32Number c = 0; c < data->nCurves; ++c) {
        const cmsToneCurve* curve = data->TheCurves[c];
        if (!curve || cmsIsToneCurveMultisegment(curve) || cmsGetToneCurveParams(curve) != nullptr)
            return false;
    }
    return true;
}

// Whether two 16-bit table curves (see TableCurves) hold the same table, and so give the same
// word for every word.
bool SameTable(const cmsToneCurve* a, const cmsToneCurve* b)
{
    const cmsUInt32Number entries = cmsGetToneCurveEstimatedTableEntries(a);
    const cmsUInt16Number* ta = cmsGetToneCurveEstimatedTable(a);
    const cmsUInt16Number* tb = cmsGetToneCurveEstimatedTable(b);
    return entries > 0 && entries == cmsGetToneCurveEstimatedTableEntries(b) && ta && tb
        && std::memcmp(ta, tb, entries * sizeof(cmsUInt16Number)) == 0;
}

bool IsClut16(cmsStage* stage)
{
    if (cmsStageType(stage) != cmsSigCLutElemType)
        return false;
    const auto* data = static_cast<const _cmsStageCLutData*>(cmsStageData(stage));
    return data && !data->HasFloatValues && data->Params && data->Params->Interpolation.Lerp16;
}

}  // namespace

struct ProfileChain::Op {
    enum class Kind {
        ToFloats,    // words -> floats
        Table,       // words -> floats through a table per channel
        Quantise,    // floats -> quantised words
        Curves,      // 16-bit curves: words or quantised floats -> floats or quantised words
        Matrix,
        XyzToLab,
        LabToXyz,
        Clut16,      // words -> words
        Stage,       // floats -> floats through Little CMS, one colour at a time
    };
    Kind kind = Kind::Stage;
    int inputs = 0;
    int outputs = 0;
    std::vector<float> floats;   // tables, channel after channel
    // Curves: tables over the words, one for each distinct curve (channels with equal curves
    // share theirs), and where each channel's table starts. Left as allocated until the pieces
    // fill them, so that each piece's thread is the first to touch its pages.
    std::unique_ptr<uint16_t[]> words;
    std::vector<size_t> tableOf;
    // Curves: whether a channel's curve gives every word itself; such a table is never filled
    // nor read (the curves of a set are often one shape and the identity, as a black channel's).
    // Set by the channel's piece; one element a channel, so that pieces write apart.
    std::unique_ptr<uint8_t[]> identity;
    cmsStage* stage = nullptr;  // Curves: the stage of the chain's pipeline the tables come from
    bool fromFloats = false;     // Curves: the index is the word the float quantises to
    bool toWords = false;        // Curves: the curve's word goes on as a quantised word
    std::vector<double> matrix;  // outputs x inputs
    std::vector<double> offset;
    const cmsInterpParams* params = nullptr;
    bool ownTrilinear = false;      // Clut16: interpolated here rather than through params
    cmsPipeline* single = nullptr;  // the stage alone
};

namespace {

using Op = ProfileChain::Op;

struct Batch {
    float f[kMaxChannels][kBatch];
    uint16_t w[kMaxChannels][kBatch];
};

__attribute__((always_inline)) inline void RunMatrix(const Op& op, Batch& b, size_t n)
{
    float out[kMaxChannels][kBatch];
    for (int o = 0; o < op.outputs; ++o) {
        const double* row = op.matrix.data() + static_cast<size_t>(o) * op.inputs;
        for (size_t i = 0; i < n; ++i) {
            double sum = 0;
            for (int j = 0; j < op.inputs; ++j)
                sum += b.f[j][i] * row[j];
            if (!op.offset.empty())
                sum += op.offset[static_cast<size_t>(o)];
            out[o][i] = static_cast<float>(sum);
        }
    }
    for (int o = 0; o < op.outputs; ++o)
        std::memcpy(b.f[o], out[o], n * sizeof(float));
}

constexpr double kMaxEncodableXyz = 1.0 + 32767.0 / 32768.0;
constexpr double kD50X = 0.9642;
constexpr double kD50Y = 1.0;
constexpr double kD50Z = 0.8249;

double LabF(double t)
{
    const double limit = (24.0 / 116.0) * (24.0 / 116.0) * (24.0 / 116.0);
    if (t <= limit)
        return (841.0 / 108.0) * t + (16.0 / 116.0);
    return std::pow(t, 1.0 / 3.0);
}

// The cube roots of a batch by CubeRoot's very steps, four at a time: the guesses from the
// exponent bits one by one, then the Halley steps, whose divisions dominate, on whole vectors.
// Lanes outside CubeRoot's range give values nobody reads.
using Doubles4 = double __attribute__((vector_size(32)));

__attribute__((always_inline)) inline void CubeRoots(const double* t, double* roots, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        uint64_t bits = 0;
        std::memcpy(&bits, &t[i], sizeof bits);
        bits = bits / 3 + 0x2A9F7893782DA1CEull;
        std::memcpy(&roots[i], &bits, sizeof bits);
    }
    for (size_t i = 0; i < n; i += 4) {
        Doubles4 x;
        Doubles4 y;
        std::memcpy(&x, t + i, sizeof x);
        std::memcpy(&y, roots + i, sizeof y);
        for (int k = 0; k < 3; ++k) {
            const Doubles4 y3 = y * y * y;
            y = y * (y3 + 2.0 * x) / (2.0 * y3 + x);
        }
        std::memcpy(roots + i, &y, sizeof y);
    }
}

// LabF with the cube root from the iteration where it applies (`root`, CubeRoot of t); `exact`
// stays true only when every value came from the formulas Little CMS uses.
double QuickLabF(double t, double root, bool& exact)
{
    const double limit = (24.0 / 116.0) * (24.0 / 116.0) * (24.0 / 116.0);
    if (t <= limit)
        return (841.0 / 108.0) * t + (16.0 / 116.0);
    if (t <= 8.0) {
        exact = false;
        return root;
    }
    return std::pow(t, 1.0 / 3.0);
}

// The single-precision value of v when every double within `slack` of it gives the same one.
bool Settle(double v, float& out)
{
    // The cube roots are within 1e-15 of pow's; through the Lab formulas that moves the
    // values handed on by less than 1e-13. The slack leaves a wide margin above that.
    constexpr double slack = 1e-12;
    const float low = static_cast<float>(v - slack);
    const float high = static_cast<float>(v + slack);
    if (low != high)
        return false;
    out = low;
    return true;
}

__attribute__((always_inline)) inline void RunXyzToLab(Batch& b, size_t n)
{
    static_assert(kBatch % 4 == 0);
    const size_t whole = (n + 3) & ~size_t{3};
    alignas(32) double t[3][kBatch];
    alignas(32) double roots[3][kBatch];
    const double white[3] = {kD50X, kD50Y, kD50Z};
    for (int c = 0; c < 3; ++c) {
        for (size_t i = 0; i < n; ++i)
            t[c][i] = b.f[c][i] * kMaxEncodableXyz / white[c];
        for (size_t i = n; i < whole; ++i)
            t[c][i] = 1.0;
        CubeRoots(t[c], roots[c], whole);
    }
    for (size_t i = 0; i < n; ++i) {
        const double tx = t[0][i];
        const double ty = t[1][i];
        const double tz = t[2][i];
        bool exact = true;
        double fx = QuickLabF(tx, roots[0][i], exact);
        double fy = QuickLabF(ty, roots[1][i], exact);
        double fz = QuickLabF(tz, roots[2][i], exact);
        double L = 116.0 * fy - 16.0;
        double a = 500.0 * (fx - fy);
        double bb = 200.0 * (fy - fz);
        if (!exact) {
            float out[3];
            if (Settle(L / 100.0, out[0]) && Settle((a + 128.0) / 255.0, out[1]) && Settle((bb + 128.0) / 255.0, out[2])) {
                b.f[0][i] = out[0];
                b.f[1][i] = out[1];
                b.f[2][i] = out[2];
                continue;
            }
            fx = LabF(tx);
            fy = LabF(ty);
            fz = LabF(tz);
            L = 116.0 * fy - 16.0;
            a = 500.0 * (fx - fy);
            bb = 200.0 * (fy - fz);
        }
        b.f[0][i] = static_cast<float>(L / 100.0);
        b.f[1][i] = static_cast<float>((a + 128.0) / 255.0);
        b.f[2][i] = static_cast<float>((bb + 128.0) / 255.0);
    }
}

double LabFInverse(double t)
{
    const double limit = 24.0 / 116.0;
    if (t <= limit)
        return (108.0 / 841.0) * (t - (16.0 / 116.0));
    return t * t * t;
}

void RunLabToXyz(Batch& b, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        const double L = b.f[0][i] * 100.0;
        const double a = b.f[1][i] * 255.0 - 128.0;
        const double bb = b.f[2][i] * 255.0 - 128.0;
        const double fy = (L + 16.0) / 116.0;
        const double fx = fy + 0.002 * a;
        const double fz = fy - 0.005 * bb;
        const double x = LabFInverse(fx) * kD50X;
        const double y = LabFInverse(fy) * kD50Y;
        const double z = LabFInverse(fz) * kD50Z;
        b.f[0][i] = static_cast<float>(x / kMaxEncodableXyz);
        b.f[1][i] = static_cast<float>(y / kMaxEncodableXyz);
        b.f[2][i] = static_cast<float>(z / kMaxEncodableXyz);
    }
}

// A 16.16 grid position of an input word on an axis of `domain` cells: w * domain spread over
// 0xffff, with the fraction rounded up by one part in 0xffff so that 0xffff lands on the last node.
inline int32_t GridPosition(uint32_t w, uint32_t domain)
{
    const int32_t a = static_cast<int32_t>(w * domain);
    return a + (a + 0x7fff) / 0xffff;
}

// l + (h - l) * r / 65536 rounded to nearest, with the 32-bit wrap-around and arithmetic shift of
// the integer steps the table's own routine takes, so that even the steepest steps agree.
inline int32_t Lerp(int32_t r, int32_t l, int32_t h)
{
    const uint32_t product = static_cast<uint32_t>(h - l) * static_cast<uint32_t>(r);
    const int32_t rounded = static_cast<int32_t>(product + 0x8000u) >> 16;
    return static_cast<uint16_t>(l + rounded);
}

// Lerp on four lanes, the outputs of one colour side by side.
using Ints4 = int32_t __attribute__((vector_size(16)));
using Unsigned4 = uint32_t __attribute__((vector_size(16)));
using Words4 = uint16_t __attribute__((vector_size(8)));

inline Ints4 Lerp(Ints4 r, Ints4 l, Ints4 h)
{
    const Unsigned4 product = reinterpret_cast<Unsigned4>(h - l) * reinterpret_cast<Unsigned4>(r);
    const Ints4 rounded = reinterpret_cast<Ints4>(product + 0x8000u) >> 16;
    return (l + rounded) & 0xffff;
}

inline Ints4 Node(const uint16_t* p)
{
    Words4 w;
    std::memcpy(&w, p, sizeof w);
    return __builtin_convertvector(w, Ints4);
}

// Trilinear interpolation of a three-input 16-bit colour table, the arithmetic of the routine
// Little CMS picks for tables it marks trilinear (those read from Lab): along the first input, then
// the second, then the third, each step rounding to a word.
template <bool Four>
__attribute__((always_inline)) inline void RunTrilinear(const cmsInterpParams* p, Batch& b, size_t n)
{
    const auto* table = static_cast<const uint16_t*>(p->Table);
    const int outputs = static_cast<int>(p->nOutputs);
    const uint32_t dx = p->Domain[0], dy = p->Domain[1], dz = p->Domain[2];
    const int32_t ox = static_cast<int32_t>(p->opta[2]), oy = static_cast<int32_t>(p->opta[1]),
                  oz = static_cast<int32_t>(p->opta[0]);
    for (size_t i = 0; i < n; ++i) {
        const uint32_t wx = b.w[0][i], wy = b.w[1][i], wz = b.w[2][i];
        const int32_t fx = GridPosition(wx, dx), fy = GridPosition(wy, dy), fz = GridPosition(wz, dz);
        const int32_t rx = fx & 0xffff, ry = fy & 0xffff, rz = fz & 0xffff;
        const int32_t x0 = ox * (fx >> 16), y0 = oy * (fy >> 16), z0 = oz * (fz >> 16);
        const int32_t x1 = x0 + (wx == 0xffff ? 0 : ox);
        const int32_t y1 = y0 + (wy == 0xffff ? 0 : oy);
        const int32_t z1 = z0 + (wz == 0xffff ? 0 : oz);
        const uint16_t* c000 = table + x0 + y0 + z0;
        const uint16_t* c001 = table + x0 + y0 + z1;
        const uint16_t* c010 = table + x0 + y1 + z0;
        const uint16_t* c011 = table + x0 + y1 + z1;
        const uint16_t* c100 = table + x1 + y0 + z0;
        const uint16_t* c101 = table + x1 + y0 + z1;
        const uint16_t* c110 = table + x1 + y1 + z0;
        const uint16_t* c111 = table + x1 + y1 + z1;
        if constexpr (Four) {
            const Ints4 rx4 = {rx, rx, rx, rx}, ry4 = {ry, ry, ry, ry}, rz4 = {rz, rz, rz, rz};
            const Ints4 x00 = Lerp(rx4, Node(c000), Node(c100));
            const Ints4 x01 = Lerp(rx4, Node(c001), Node(c101));
            const Ints4 x10 = Lerp(rx4, Node(c010), Node(c110));
            const Ints4 x11 = Lerp(rx4, Node(c011), Node(c111));
            const Ints4 xyz = Lerp(rz4, Lerp(ry4, x00, x10), Lerp(ry4, x01, x11));
            for (int o = 0; o < 4; ++o)
                b.w[o][i] = static_cast<uint16_t>(xyz[o]);
        } else {
            for (int o = 0; o < outputs; ++o) {
                const int32_t x00 = Lerp(rx, c000[o], c100[o]);
                const int32_t x01 = Lerp(rx, c001[o], c101[o]);
                const int32_t x10 = Lerp(rx, c010[o], c110[o]);
                const int32_t x11 = Lerp(rx, c011[o], c111[o]);
                const int32_t xy0 = Lerp(ry, x00, x10);
                const int32_t xy1 = Lerp(ry, x01, x11);
                b.w[o][i] = static_cast<uint16_t>(Lerp(rz, xy0, xy1));
            }
        }
    }
}

__attribute__((always_inline)) inline void RunTrilinear(const cmsInterpParams* p, Batch& b, size_t n)
{
    if (p->nOutputs == 4)
        RunTrilinear<true>(p, b, n);
    else
        RunTrilinear<false>(p, b, n);
}

__attribute__((always_inline)) inline void Run(const Op& op, Batch& b, size_t n)
{
    using K = Op::Kind;
    switch (op.kind) {
    case K::ToFloats:
        for (int c = 0; c < op.inputs; ++c)
            for (size_t i = 0; i < n; ++i)
                b.f[c][i] = static_cast<float>(b.w[c][i]) / 65535.0F;
        break;
    case K::Table:
        for (int c = 0; c < op.outputs; ++c) {
            const float* t = op.floats.data() + static_cast<size_t>(c) * kWords;
            for (size_t i = 0; i < n; ++i)
                b.f[c][i] = t[b.w[c][i]];
        }
        break;
    case K::Quantise:
        for (int c = 0; c < op.inputs; ++c)
            for (size_t i = 0; i < n; ++i)
                b.w[c][i] = SaturateWord(b.f[c][i] * 65535.0);
        break;
    case K::Curves:
        for (int c = 0; c < op.outputs; ++c) {
            const uint16_t* t = op.words.get() + op.tableOf[static_cast<size_t>(c)];
            if (op.fromFloats)
                for (size_t i = 0; i < n; ++i)
                    b.w[c][i] = SaturateWord(b.f[c][i] * 65535.0);
            if (op.identity[static_cast<size_t>(c)]) {
                if (!op.toWords)
                    for (size_t i = 0; i < n; ++i)
                        b.f[c][i] = static_cast<float>(b.w[c][i] / 65535.0);
            } else if (op.toWords) {
                for (size_t i = 0; i < n; ++i)
                    b.w[c][i] = t[b.w[c][i]];
            } else {
                for (size_t i = 0; i < n; ++i)
                    b.f[c][i] = static_cast<float>(t[b.w[c][i]] / 65535.0);
            }
        }
        break;
    case K::Matrix:
        RunMatrix(op, b, n);
        break;
    case K::XyzToLab:
        RunXyzToLab(b, n);
        break;
    case K::LabToXyz:
        RunLabToXyz(b, n);
        break;
    case K::Clut16: {
        if (op.ownTrilinear) {
            RunTrilinear(op.params, b, n);
            break;
        }
        const auto lerp = op.params->Interpolation.Lerp16;
        cmsUInt16Number in[kMaxChannels] = {};
        cmsUInt16Number out[kMaxChannels] = {};
        for (size_t i = 0; i < n; ++i) {
            for (int c = 0; c < op.inputs; ++c)
                in[c] = b.w[c][i];
            lerp(in, out, op.params);
            for (int c = 0; c < op.outputs; ++c)
                b.w[c][i] = out[c];
        }
        break;
    }
    case K::Stage: {
        cmsFloat32Number in[kMaxChannels] = {};
        cmsFloat32Number out[kMaxChannels] = {};
        for (size_t i = 0; i < n; ++i) {
            for (int c = 0; c < op.inputs; ++c)
                in[c] = b.f[c][i];
            cmsPipelineEvalFloat(in, out, op.single);
            for (int c = 0; c < op.outputs; ++c)
                b.f[c][i] = out[c];
        }
        break;
    }
    }
}

// The stages over one batch, built twice: with the processor's wider vectors where it has them.
// The arithmetic is the same operations either way (nothing fuses a product into a sum), so
// the words are too. Chosen by a test of the processor rather than by the loader, which would
// ask before a thread-checking runtime has started.
void RunStagesPlain(const std::vector<Op>& ops, Batch& b, size_t n)
{
    for (const Op& op : ops)
        Run(op, b, n);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
__attribute__((target("avx2"))) void RunStagesWide(const std::vector<Op>& ops, Batch& b, size_t n)
{
    for (const Op& op : ops)
        Run(op, b, n);
}

void RunStages(const std::vector<Op>& ops, Batch& b, size_t n)
{
    static const bool wide = __builtin_cpu_supports("avx2");
    if (wide)
        RunStagesWide(ops, b, n);
    else
        RunStagesPlain(ops, b, n);
}
#else
void RunStages(const std::vector<Op>& ops, Batch& b, size_t n)
{
    RunStagesPlain(ops, b, n);
}
#endif

// The stage alone as a pipeline, evaluated in floating point exactly as within its own.
cmsPipeline* Alone(cmsContext context, cmsStage* stage)
{
    cmsPipeline* p = cmsPipelineAlloc(context, cmsStageInputChannels(stage), cmsStageOutputChannels(stage));
    cmsStage* copy = p ? cmsStageDup(stage) : nullptr;
    if (!copy || !cmsPipelineInsertStage(p, cmsAT_END, copy)) {
        if (copy)
            cmsStageFree(copy);
        if (p)
            cmsPipelineFree(p);
        return nullptr;
    }
    return p;
}

// The outputs of a per-channel stage for every word, evaluated on the float each word stands for.
std::vector<float> Tabulate(cmsPipeline* single, int channels)
{
    std::vector<float> table(static_cast<size_t>(channels) * kWords);
    cmsFloat32Number in[kMaxChannels] = {};
    cmsFloat32Number out[kMaxChannels] = {};
    for (uint32_t w = 0; w < kWords; ++w) {
        for (int c = 0; c < channels; ++c)
            in[c] = static_cast<float>(w) / 65535.0F;
        cmsPipelineEvalFloat(in, out, single);
        for (int c = 0; c < channels; ++c)
            table[static_cast<size_t>(c) * kWords + w] = out[c];
    }
    return table;
}

// Whether the table is one RunTrilinear interpolates, giving Little CMS's words on the extreme
// words of every axis and on pseudo-random colours (a library whose routine rounds otherwise
// keeps its own).
bool OwnTrilinearFits(const cmsInterpParams* p)
{
    if (!p || p->nInputs != 3 || p->nOutputs == 0 || p->nOutputs > kMaxChannels || !(p->dwFlags & CMS_LERP_FLAGS_TRILINEAR)
        || !p->Table)
        return false;
    for (int c = 0; c < 3; ++c)
        if (p->Domain[c] == 0 || p->Domain[c] > 0x7fff)
            return false;
    static const uint16_t edges[] = {0, 1, 0x7fff, 0x8000, 0xfffe, 0xffff};
    std::vector<uint16_t> colours;
    for (uint16_t x : edges)
        for (uint16_t y : edges)
            for (uint16_t z : edges)
                colours.insert(colours.end(), {x, y, z});
    uint32_t state = 777;
    for (int i = 0; i < 3 * 2048; ++i) {
        state = state * 1664525u + 1013904223u;
        colours.push_back(static_cast<uint16_t>(state >> 16));
    }
    auto batch = std::make_unique_for_overwrite<Batch>();
    for (size_t start = 0; start < colours.size() / 3; start += kBatch) {
        const size_t n = std::min(kBatch, colours.size() / 3 - start);
        for (size_t i = 0; i < n; ++i)
            for (int c = 0; c < 3; ++c)
                batch->w[c][i] = colours[(start + i) * 3 + static_cast<size_t>(c)];
        RunTrilinear(p, *batch, n);
        cmsUInt16Number want[kMaxChannels] = {};
        for (size_t i = 0; i < n; ++i) {
            p->Interpolation.Lerp16(&colours[(start + i) * 3], want, p);
            for (cmsUInt32Number o = 0; o < p->nOutputs; ++o)
                if (want[o] != batch->w[o][i])
                    return false;
        }
    }
    return true;
}

}  // namespace

std::unique_ptr<ProfileChain> ProfileChain::Create(const std::vector<uint8_t>& source, const std::vector<uint8_t>& target,
                                                   uint32_t intent, uint32_t flags, cmsHTRANSFORM reference)
{
    if (!reference)
        return nullptr;
    std::unique_ptr<ProfileChain> chain = Build(source, target, intent, flags, cmsGetTransformInputFormat(reference),
                                                cmsGetTransformOutputFormat(reference));
    if (!chain)
        return nullptr;
    for (size_t i = 0; i < chain->Pieces(); ++i)
        chain->MakePiece(i);
    if (!chain->Check(reference))
        return nullptr;
    return chain;
}

std::unique_ptr<ProfileChain> ProfileChain::Build(const std::vector<uint8_t>& source, const std::vector<uint8_t>& target,
                                                  uint32_t intent, uint32_t flags, cmsUInt32Number inFormat,
                                                  cmsUInt32Number outFormat)
{
    if (!(flags & cmsFLAGS_NOOPTIMIZE))
        return nullptr;
    std::unique_ptr<ProfileChain> chain = Start(source, target, inFormat, outFormat);
    if (!chain)
        return nullptr;
    // The capturing transform is made with optimisation allowed, else the step is never asked,
    // and with 8-bit formats, for which Little CMS never turns optimisation off by itself. Its
    // pipeline is copied, for the transform goes at once.
    const cmsUInt32Number bytes = ~static_cast<cmsUInt32Number>(BYTES_SH(7));
    chain->m_captureInput = (inFormat & bytes) | BYTES_SH(1);
    chain->m_captureOutput = (outFormat & bytes) | BYTES_SH(1);
    cmsHTRANSFORM t = chain->Link(source, target, intent, flags & ~cmsFLAGS_NOOPTIMIZE);
    if (t)
        cmsDeleteTransform(t);
    if (!chain->LayOut())
        return nullptr;
    chain->m_laid = true;
    return chain;
}

std::unique_ptr<ProfileChain> ProfileChain::BuildWithReference(const std::vector<uint8_t>& source,
                                                               const std::vector<uint8_t>& target, uint32_t intent,
                                                               cmsUInt32Number inFormat, cmsUInt32Number outFormat)
{
    std::unique_ptr<ProfileChain> chain = Start(source, target, inFormat, outFormat);
    if (!chain)
        return nullptr;
    // The reference between the very formats, made with optimisation allowed so that the
    // capturing step sees its pipeline: the step claims it optimised and leaves it as it is,
    // so the transform evaluates it stage by stage, as one made without optimisation would; the
    // chain reads its stages where they are. Where Little CMS turns optimisation off by itself
    // (16-bit input of a linear RGB profile) the step is not asked: the transform is then one
    // without optimisation and the chain is not laid out.
    chain->m_captureInput = inFormat;
    chain->m_captureOutput = outFormat;
    chain->m_borrowed = true;
    chain->m_reference = chain->Link(source, target, intent, 0);
    if (!chain->m_reference) {
        chain->m_pipeline = nullptr;  // went with the transform that failed
        return nullptr;
    }
    bool laid = false;
    try {
        laid = cmsGetTransformInputFormat(chain->m_reference) == inFormat
            && cmsGetTransformOutputFormat(chain->m_reference) == outFormat && chain->LayOut();
    } catch (...) {
        // The transform stays the caller's all the same.
    }
    if (!laid) {
        chain->m_ops.clear();
        chain->m_pieces.clear();
    }
    chain->m_laid = laid;
    return chain;
}

std::unique_ptr<ProfileChain> ProfileChain::Start(const std::vector<uint8_t>& source, const std::vector<uint8_t>& target,
                                                  cmsUInt32Number inFormat, cmsUInt32Number outFormat)
{
    if (source.empty() || target.empty())
        return nullptr;
    if (!PlainWords(inFormat) || !PlainWords(outFormat))
        return nullptr;
    static const bool roundTrip = WordsRoundTrip();
    if (!roundTrip)
        return nullptr;

    std::unique_ptr<ProfileChain> chain(new ProfileChain);
    chain->m_inputFormat = inFormat;
    chain->m_outputFormat = outFormat;
    chain->m_inputs = static_cast<int>(T_CHANNELS(inFormat));
    chain->m_outputs = static_cast<int>(T_CHANNELS(outFormat));
    // A context with the default settings (the program changes none of the global ones) and
    // the capturing step; it lives as long as the pipeline taken from it.
    static cmsPluginOptimization capture = {
        {cmsPluginMagicNumber, LCMS_VERSION, cmsPluginOptimizationSig, nullptr}, &ProfileChain::Capture};
    chain->m_context = cmsCreateContext(&capture, chain.get());
    if (!chain->m_context)
        return nullptr;
    return chain;
}

cmsHTRANSFORM ProfileChain::Link(const std::vector<uint8_t>& source, const std::vector<uint8_t>& target, uint32_t intent,
                                 cmsUInt32Number flags)
{
    cmsHPROFILE in = cmsOpenProfileFromMemTHR(m_context, source.data(), static_cast<cmsUInt32Number>(source.size()));
    cmsHPROFILE out = cmsOpenProfileFromMemTHR(m_context, target.data(), static_cast<cmsUInt32Number>(target.size()));
    cmsHTRANSFORM t = nullptr;
    if (in && out)
        t = cmsCreateTransformTHR(m_context, in, m_captureInput, out, m_captureOutput, intent, flags);
    if (in)
        cmsCloseProfile(in);
    if (out)
        cmsCloseProfile(out);
    return t;
}

bool ProfileChain::LayOut()
{
    cmsPipeline* lut = m_pipeline;
    if (!lut || static_cast<int>(cmsPipelineInputChannels(lut)) != m_inputs
        || static_cast<int>(cmsPipelineOutputChannels(lut)) != m_outputs)
        return false;

    Held held = Held::Words;
    auto floats = [this, &held](int channels) {
        if (held == Held::Words) {
            Op op;
            op.kind = Op::Kind::ToFloats;
            op.inputs = op.outputs = channels;
            m_ops.push_back(std::move(op));
        }
        held = Held::Floats;
    };
    for (cmsStage* stage = cmsPipelineGetPtrToFirstStage(lut); stage; stage = cmsStageNext(stage)) {
        Op op;
        op.inputs = static_cast<int>(cmsStageInputChannels(stage));
        op.outputs = static_cast<int>(cmsStageOutputChannels(stage));
        if (op.inputs <= 0 || op.outputs <= 0 || op.inputs > kMaxChannels || op.outputs > kMaxChannels)
            return false;
        cmsStage* next = cmsStageNext(stage);
        // A colour table or the output reads words: a table before them may give the words.
        const bool wordsNext = !next || IsClut16(next);
        const cmsStageSignature type = cmsStageType(stage);
        if (type == cmsSigCurveSetElemType && op.inputs == op.outputs && held != Held::Quantised && TableCurves(stage)) {
            // Curves of 16-bit tables give the table's word w for the word their input
            // quantises to, and hand on w / 65535.
            op.kind = Op::Kind::Curves;
            op.fromFloats = held == Held::Floats;
            op.toWords = wordsNext;
            // A table for each distinct curve: the curves of a set are often equal, and a table
            // costs the pages it fills.
            const auto* data = static_cast<const _cmsStageToneCurvesData*>(cmsStageData(stage));
            size_t tables = 0;
            for (int c = 0; c < op.outputs; ++c) {
                int same = 0;
                while (same < c && !SameTable(data->TheCurves[same], data->TheCurves[c]))
                    ++same;
                if (same < c) {
                    op.tableOf.push_back(op.tableOf[static_cast<size_t>(same)]);
                } else {
                    op.tableOf.push_back(tables * kWords);
                    ++tables;
                    m_pieces.push_back({m_ops.size(), c});
                }
            }
            op.words = std::make_unique_for_overwrite<uint16_t[]>(tables * kWords);
            op.identity = std::make_unique<uint8_t[]>(static_cast<size_t>(op.outputs));
            op.stage = stage;
            held = wordsNext ? Held::Quantised : Held::Floats;
        } else if (type == cmsSigCurveSetElemType && op.inputs == op.outputs && held == Held::Words) {
            // Any other curves see only the 65536 floats of the words.
            cmsPipeline* single = Alone(m_context, stage);
            if (!single)
                return false;
            op.kind = Op::Kind::Table;
            op.single = single;
            m_pieces.push_back({m_ops.size(), -1});
            held = Held::Floats;
        } else if (IsClut16(stage)) {
            if (held == Held::Floats) {
                Op quantise;
                quantise.kind = Op::Kind::Quantise;
                quantise.inputs = quantise.outputs = op.inputs;
                m_ops.push_back(std::move(quantise));
            }
            op.kind = Op::Kind::Clut16;
            op.params = static_cast<const _cmsStageCLutData*>(cmsStageData(stage))->Params;
            m_pieces.push_back({m_ops.size(), -1});
            held = Held::Words;
        } else if (type == cmsSigMatrixElemType && cmsStageData(stage)) {
            floats(op.inputs);
            const auto* data = static_cast<const _cmsStageMatrixData*>(cmsStageData(stage));
            op.kind = Op::Kind::Matrix;
            op.matrix.assign(data->Double, data->Double + static_cast<size_t>(op.inputs) * op.outputs);
            if (data->Offset)
                op.offset.assign(data->Offset, data->Offset + op.outputs);
        } else if ((type == cmsSigXYZ2LabElemType || type == cmsSigLab2XYZElemType) && op.inputs == 3 && op.outputs == 3) {
            floats(op.inputs);
            op.kind = type == cmsSigXYZ2LabElemType ? Op::Kind::XyzToLab : Op::Kind::LabToXyz;
        } else {
            if (held == Held::Quantised)
                return false;  // cannot happen: quantised words go only to tables or the output
            floats(op.inputs);
            op.kind = Op::Kind::Stage;
            op.single = Alone(m_context, stage);
            if (!op.single)
                return false;
        }
        m_ops.push_back(std::move(op));
    }
    if (held == Held::Floats) {
        Op quantise;
        quantise.kind = Op::Kind::Quantise;
        quantise.inputs = quantise.outputs = m_outputs;
        m_ops.push_back(std::move(quantise));
    }
    return true;
}

void ProfileChain::MakePiece(size_t piece)
{
    const Piece& p = m_pieces[piece];
    Op& op = m_ops[p.op];
    if (op.kind == Op::Kind::Curves) {
        const auto* data = static_cast<const _cmsStageToneCurvesData*>(cmsStageData(op.stage));
        const cmsToneCurve* curve = data->TheCurves[p.channel];
        uint16_t* table = op.words.get() + op.tableOf[static_cast<size_t>(p.channel)];
        uint32_t w = 0;
        while (w < kWords && cmsEvalToneCurve16(curve, static_cast<cmsUInt16Number>(w)) == w)
            ++w;
        if (w == kWords) {
            // The channels that share the curve share the finding.
            for (int c = p.channel; c < op.outputs; ++c)
                if (op.tableOf[static_cast<size_t>(c)] == op.tableOf[static_cast<size_t>(p.channel)])
                    op.identity[static_cast<size_t>(c)] = 1;
            return;
        }
        for (uint32_t k = 0; k < w; ++k)
            table[k] = static_cast<uint16_t>(k);
        for (; w < kWords; ++w)
            table[w] = cmsEvalToneCurve16(curve, static_cast<cmsUInt16Number>(w));
    } else if (op.kind == Op::Kind::Table) {
        op.floats = Tabulate(op.single, op.outputs);
        cmsPipelineFree(op.single);
        op.single = nullptr;
    } else if (op.kind == Op::Kind::Clut16) {
        op.ownTrilinear = OwnTrilinearFits(op.params);
    }
}

bool ProfileChain::Check(cmsHTRANSFORM reference) const
{
    if (!reference || cmsGetTransformInputFormat(reference) != m_inputFormat
        || cmsGetTransformOutputFormat(reference) != m_outputFormat)
        return false;

    const std::vector<uint16_t> probes = ProbeColours(m_inputs);
    const size_t count = probes.size() / static_cast<size_t>(m_inputs);
    std::vector<uint16_t> want(count * static_cast<size_t>(m_outputs));
    std::vector<uint16_t> got(want.size());
    cmsDoTransform(reference, probes.data(), want.data(), static_cast<cmsUInt32Number>(count));
    Translate(probes.data(), got.data(), count);
    return want == got;
}

ProfileChain::~ProfileChain()
{
    for (Op& op : m_ops)
        if (op.single)
            cmsPipelineFree(op.single);
    if (m_reference)
        cmsDeleteTransform(m_reference);  // with the pipeline the chain borrowed
    else if (m_pipeline && !m_borrowed)
        cmsPipelineFree(m_pipeline);
    if (m_context)
        cmsDeleteContext(m_context);
}

int ProfileChain::OwnInterpolations() const
{
    return static_cast<int>(std::count_if(m_ops.begin(), m_ops.end(), [](const Op& op) { return op.ownTrilinear; }));
}

void ProfileChain::Translate(const uint16_t* in, uint16_t* out, size_t count) const
{
    auto batch = std::make_unique_for_overwrite<Batch>();
    Batch& b = *batch;
    const size_t ni = static_cast<size_t>(m_inputs);
    const size_t no = static_cast<size_t>(m_outputs);
    for (size_t start = 0; start < count; start += kBatch) {
        const size_t n = std::min(kBatch, count - start);
        const uint16_t* src = in + start * ni;
        for (size_t i = 0; i < n; ++i)
            for (size_t c = 0; c < ni; ++c)
                b.w[c][i] = src[i * ni + c];
        RunStages(m_ops, b, n);
        uint16_t* dst = out + start * no;
        for (size_t i = 0; i < n; ++i)
            for (size_t c = 0; c < no; ++c)
                dst[i * no + c] = b.w[c][i];
    }
}

}  // namespace ov
