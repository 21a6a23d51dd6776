// The profile chain gives, colour for colour, the words of the single-colour transform it is
// made from (Little CMS without a precalculated grid), for profile pairs whose pipelines take
// every kind of step the chain knows; its quantisation and cube root agree with Little CMS's.

#include <gtest/gtest.h>

#include <lcms2.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "raster/ColorProfile.h"
#include "raster/ProfileChain.h"

namespace {

const std::string kGhostscript = "/usr/share/color/icc/ghostscript/";

std::vector<uint8_t> FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<uint8_t> ProfileBytes(cmsHPROFILE profile)
{
    cmsUInt32Number size = 0;
    std::vector<uint8_t> bytes;
    if (profile && cmsSaveProfileToMem(profile, nullptr, &size) && size > 0) {
        bytes.resize(size);
        cmsSaveProfileToMem(profile, bytes.data(), &size);
    }
    return bytes;
}

// Every corner, a lattice, all byte levels of single channels and random words.
std::vector<uint16_t> TestColours(int channels, size_t randomCount)
{
    std::vector<uint16_t> words;
    for (int corner = 0; corner < (1 << channels); ++corner)
        for (int c = 0; c < channels; ++c)
            words.push_back((corner >> c) & 1 ? 65535 : 0);
    for (int level = 0; level < 256; ++level)
        for (int c = 0; c < channels; ++c)
            words.push_back(static_cast<uint16_t>(level * 257));
    std::mt19937 rng(2024);
    for (size_t i = 0; i < randomCount; ++i)
        for (int c = 0; c < channels; ++c)
            words.push_back(static_cast<uint16_t>(i % 2 ? rng() : (rng() & 255) * 257));
    return words;
}

// How many output words of the chain differ from Little CMS's transform over the colours (of
// `inputs` channels each); Little CMS's words are left in `want`.
size_t WordsApart(cmsHTRANSFORM reference, const ov::ProfileChain& chain, const std::vector<uint16_t>& colours,
                  int inputs, int outputs, std::vector<uint16_t>& want)
{
    const size_t count = colours.size() / static_cast<size_t>(inputs);
    want.assign(count * static_cast<size_t>(outputs), 0);
    std::vector<uint16_t> got(want.size());
    cmsDoTransform(reference, colours.data(), want.data(), static_cast<cmsUInt32Number>(count));
    chain.Translate(colours.data(), got.data(), count);
    size_t bad = 0;
    for (size_t i = 0; i < want.size(); ++i)
        bad += want[i] != got[i];
    return bad;
}

struct ChainCase {
    const char* name;
    std::string source;  // a file, or "" for Little CMS's own sRGB
    std::string target;
    uint32_t intent;
    int own;  // colour tables the chain interpolates itself: the trilinear ones, from Lab
    // Whether a chain made with its reference is laid out on the reference's pipeline: Little CMS
    // keeps 16-bit words of a linear RGB profile from optimisation, and so from the chain.
    bool linked = true;
};

TEST(ProfileChain, GivesTheSingleColourWords)
{
    const ChainCase cases[] = {
        // Table curves, matrix, XYZ to Lab, 8-bit curves and a trilinear colour table.
        {"sRGB to CMYK", kGhostscript + "srgb.icc", kGhostscript + "default_cmyk.icc", 0, 1},
        {"sRGB to CMYK, relative", kGhostscript + "srgb.icc", kGhostscript + "default_cmyk.icc", 1, 1},
        // A four-input colour table, Lab to XYZ and the inverse table curves.
        {"CMYK to sRGB", kGhostscript + "default_cmyk.icc", kGhostscript + "srgb.icc", 0, 0},
        // Parametric curves: tabulated over the input words, and at the end a step of its own.
        {"parametric sRGB to CMYK", "", kGhostscript + "default_cmyk.icc", 0, 1},
        {"CMYK to parametric sRGB", kGhostscript + "default_cmyk.icc", "", 0, 0},
        {"PostScript RGB to CMYK", kGhostscript + "ps_rgb.icc", kGhostscript + "ps_cmyk.icc", 0, 0, false},
        {"Adobe RGB to CMYK", "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc", kGhostscript + "default_cmyk.icc", 0, 1},
    };
    for (const ChainCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string* file : {&c.source, &c.target}) {
            if (!file->empty()) {
                ASSERT_TRUE(std::filesystem::exists(*file)) << "install libgs-common and icc-profiles-free";
            }
        }
        // The reference reads the very bytes the chain reads: a profile made in memory holds
        // values that its stored form rounds.
        cmsHPROFILE own = cmsCreate_sRGBProfile();
        const std::vector<uint8_t> source = c.source.empty() ? ProfileBytes(own) : FileBytes(c.source);
        const std::vector<uint8_t> target = c.target.empty() ? ProfileBytes(own) : FileBytes(c.target);
        cmsCloseProfile(own);
        cmsHPROFILE in = cmsOpenProfileFromMem(source.data(), static_cast<cmsUInt32Number>(source.size()));
        cmsHPROFILE out = cmsOpenProfileFromMem(target.data(), static_cast<cmsUInt32Number>(target.size()));
        ASSERT_TRUE(in && out);
        const bool fromCmyk = cmsGetColorSpace(in) == cmsSigCmykData;
        const cmsUInt32Number inFormat = fromCmyk ? TYPE_CMYK_16 : TYPE_RGB_16;
        const cmsUInt32Number outFormat = fromCmyk ? TYPE_RGB_16 : TYPE_CMYK_16;
        cmsHTRANSFORM reference = cmsCreateTransform(in, inFormat, out, outFormat, c.intent, cmsFLAGS_NOOPTIMIZE);
        ASSERT_NE(reference, nullptr);
        auto chain = ov::ProfileChain::Create(source, target, c.intent, cmsFLAGS_NOOPTIMIZE, reference);
        ASSERT_NE(chain, nullptr);
        const int ni = fromCmyk ? 4 : 3;
        const int no = fromCmyk ? 3 : 4;
        EXPECT_EQ(chain->InputChannels(), ni);
        EXPECT_EQ(chain->OutputChannels(), no);
        EXPECT_EQ(chain->OwnInterpolations(), c.own);

        const std::vector<uint16_t> colours = TestColours(ni, 200000);
        std::vector<uint16_t> want;
        EXPECT_EQ(WordsApart(reference, *chain, colours, ni, no, want), 0u);
        // One colour at a time as the colour-space helpers ask: the same words.
        for (size_t i = 0; i < 64; ++i) {
            uint16_t one[4] = {};
            chain->Translate(colours.data() + i * static_cast<size_t>(ni), one, 1);
            for (int k = 0; k < no; ++k)
                EXPECT_EQ(one[k], want[i * static_cast<size_t>(no) + static_cast<size_t>(k)]);
        }
        // Made with its reference from one link: the reference gives the single-colour
        // transform's words, and the chain laid out on the reference's own pipeline gives them too.
        auto linked = ov::ProfileChain::BuildWithReference(source, target, c.intent, inFormat, outFormat);
        ASSERT_TRUE(linked && linked->Reference());
        EXPECT_EQ(linked->Laid(), c.linked);
        std::vector<uint16_t> linkedWant(want.size());
        cmsDoTransform(linked->Reference(), colours.data(), linkedWant.data(),
                       static_cast<cmsUInt32Number>(colours.size() / static_cast<size_t>(ni)));
        EXPECT_TRUE(linkedWant == want);
        if (linked->Laid()) {
            for (size_t i = 0; i < linked->Pieces(); ++i)
                linked->MakePiece(i);
            EXPECT_TRUE(linked->Check(reference));
            EXPECT_EQ(linked->OwnInterpolations(), c.own);
            EXPECT_EQ(WordsApart(linked->Reference(), *linked, colours, ni, no, linkedWant), 0u);
        }
        cmsDeleteTransform(reference);
        cmsCloseProfile(in);
        cmsCloseProfile(out);
    }
}

// Words of a linear RGB profile are kept from optimisation by Little CMS itself, so no pipeline
// is handed over beside the reference: the chain made with it is not laid out, its reference is
// the single-colour transform all the same, and a handle whose runs are prepared before any
// single colour makes a chain of its own. Runs and single colours give the words of a transform
// made apart.
TEST(ProfileChain, LinearRgbFallsBackToAChainOfItsOwn)
{
    const std::string cmyk = kGhostscript + "default_cmyk.icc";
    ASSERT_TRUE(std::filesystem::exists(cmyk)) << "install libgs-common";
    cmsCIExyY white;
    cmsWhitePointFromTemp(&white, 6504);
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* straight = cmsBuildGamma(nullptr, 1.0);
    cmsToneCurve* curves[3] = {straight, straight, straight};
    cmsHPROFILE linear = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(straight);
    ASSERT_NE(linear, nullptr);
    const std::vector<uint8_t> source = ProfileBytes(linear);
    const std::vector<uint8_t> target = FileBytes(cmyk);
    cmsCloseProfile(linear);
    cmsHPROFILE in = cmsOpenProfileFromMem(source.data(), static_cast<cmsUInt32Number>(source.size()));
    cmsHPROFILE out = cmsOpenProfileFromMem(target.data(), static_cast<cmsUInt32Number>(target.size()));
    ASSERT_TRUE(in && out);
    cmsHTRANSFORM apart = cmsCreateTransform(in, TYPE_RGB_16, out, TYPE_CMYK_16, 0, cmsFLAGS_NOOPTIMIZE);
    ASSERT_NE(apart, nullptr);
    const std::vector<uint16_t> colours = TestColours(3, 20000);
    const size_t count = colours.size() / 3;
    std::vector<uint16_t> want(count * 4);
    cmsDoTransform(apart, colours.data(), want.data(), static_cast<cmsUInt32Number>(count));

    auto linked = ov::ProfileChain::BuildWithReference(source, target, 0, TYPE_RGB_16, TYPE_CMYK_16);
    ASSERT_TRUE(linked && linked->Reference());
    EXPECT_FALSE(linked->Laid());
    EXPECT_EQ(linked->Pieces(), 0u);
    std::vector<uint16_t> got(want.size());
    cmsDoTransform(linked->Reference(), colours.data(), got.data(), static_cast<cmsUInt32Number>(count));
    EXPECT_TRUE(got == want);

    // The handle copies the profiles as they are stored: from profiles none of whose tags were read.
    cmsHPROFILE unread[2] = {cmsOpenProfileFromMem(source.data(), static_cast<cmsUInt32Number>(source.size())),
                             cmsOpenProfileFromMem(target.data(), static_cast<cmsUInt32Number>(target.size()))};
    auto handle = COV_ColorTransform::Create(unread[0], unread[1], 0, 3);
    cmsCloseProfile(unread[0]);
    cmsCloseProfile(unread[1]);
    ASSERT_NE(handle, nullptr);
    handle->PrepareRuns();
    std::fill(got.begin(), got.end(), 0);
    ASSERT_TRUE(handle->Translate16(colours.data(), got.data(), count));
    EXPECT_TRUE(got == want);
    std::fill(got.begin(), got.end(), 0);
    cmsDoTransform(handle->Get16(), colours.data(), got.data(), static_cast<cmsUInt32Number>(count));
    EXPECT_TRUE(got == want);
    cmsDeleteTransform(apart);
    cmsCloseProfile(in);
    cmsCloseProfile(out);
}

// A colour table read from a Lab profile is interpolated trilinearly, by the chain's own routine.
// Neighbouring nodes a whole word range apart make the interpolation's products overflow 32 bits;
// along every axis each word of a Lab input, which reaches the table unchanged, gets the words
// Little CMS gives.
TEST(ProfileChain, InterpolatesSteepLabTablesAsLittleCms)
{
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHPROFILE steep = cmsCreateProfilePlaceholder(nullptr);
    ASSERT_TRUE(lab && steep);
    cmsSetDeviceClass(steep, cmsSigOutputClass);
    cmsSetColorSpace(steep, cmsSigCmykData);
    cmsSetPCS(steep, cmsSigLabData);
    constexpr int kGrid = 3;
    std::vector<uint16_t> nodes(kGrid * kGrid * kGrid * 4);
    for (size_t i = 0; i < nodes.size(); ++i)
        nodes[i] = (i / 4 + i % 4) % 2 ? 65535 : static_cast<uint16_t>(i % 4 * 1000);
    cmsPipeline* table = cmsPipelineAlloc(nullptr, 3, 4);
    ASSERT_TRUE(table && cmsPipelineInsertStage(table, cmsAT_END, cmsStageAllocCLut16bit(nullptr, kGrid, 3, 4, nodes.data())));
    ASSERT_TRUE(cmsWriteTag(steep, cmsSigBToA0Tag, table));
    cmsPipelineFree(table);
    const std::vector<uint8_t> source = ProfileBytes(lab);
    const std::vector<uint8_t> target = ProfileBytes(steep);
    cmsCloseProfile(lab);
    cmsCloseProfile(steep);
    cmsHPROFILE in = cmsOpenProfileFromMem(source.data(), static_cast<cmsUInt32Number>(source.size()));
    cmsHPROFILE out = cmsOpenProfileFromMem(target.data(), static_cast<cmsUInt32Number>(target.size()));
    ASSERT_TRUE(in && out);
    cmsHTRANSFORM reference = cmsCreateTransform(in, TYPE_Lab_16, out, TYPE_CMYK_16, 0, cmsFLAGS_NOOPTIMIZE);
    ASSERT_NE(reference, nullptr);
    auto chain = ov::ProfileChain::Create(source, target, 0, cmsFLAGS_NOOPTIMIZE, reference);
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(chain->OwnInterpolations(), 1);

    std::vector<uint16_t> colours;
    const uint16_t others[] = {0, 0x1234, 0x8000, 0xabcd, 0xffff};
    for (int axis = 0; axis < 3; ++axis)
        for (uint16_t u : others)
            for (uint16_t v : others)
                for (uint32_t w = 0; w < 65536; w += axis == 0 || (u == 0x1234 && v == 0xabcd) ? 1 : 3) {
                    uint16_t c[3];
                    c[axis] = static_cast<uint16_t>(w);
                    c[(axis + 1) % 3] = u;
                    c[(axis + 2) % 3] = v;
                    colours.insert(colours.end(), c, c + 3);
                }
    std::mt19937 rng(7);
    for (int i = 0; i < 3 * 100000; ++i)
        colours.push_back(static_cast<uint16_t>(rng()));
    std::vector<uint16_t> want;
    EXPECT_EQ(WordsApart(reference, *chain, colours, 3, 4, want), 0u);
    cmsDeleteTransform(reference);
    cmsCloseProfile(in);
    cmsCloseProfile(out);
}

// Curves that give every word itself are passed over rather than looked up; a curve within
// Little CMS's tolerance of a straight line but not the identity is looked up, whichever
// channels share it or stand beside identities. Lab words reach the first curves unchanged and
// a colour table rising along L from 0 to 65535 hands every word to the last curves, so a
// sweep of L meets every word on both sides.
TEST(ProfileChain, PassesOverOnlyCurvesThatGiveEveryWord)
{
    // 256 entries i * 257 (every word itself), one of them raised by `bump`.
    auto ramp = [](int node, int bump) {
        std::vector<uint16_t> entries(256);
        for (int i = 0; i < 256; ++i)
            entries[static_cast<size_t>(i)] = static_cast<uint16_t>(i * 257 + (i == node ? bump : 0));
        return cmsBuildTabulatedToneCurve16(nullptr, 256, entries.data());
    };
    const uint16_t ends[] = {0, 65535};
    cmsToneCurve* identity = ramp(0, 0);
    cmsToneCurve* ends2 = cmsBuildTabulatedToneCurve16(nullptr, 2, ends);  // the identity too
    cmsToneCurve* nearlyL = ramp(128, 3);
    cmsToneCurve* nearlyM = ramp(18, 3);
    std::vector<uint16_t> power(4096);
    for (uint32_t i = 0; i < power.size(); ++i)
        power[i] = static_cast<uint16_t>(std::lround(65535.0 * std::pow(i / 4095.0, 2.2)));
    cmsToneCurve* gamma = cmsBuildTabulatedToneCurve16(nullptr, 4096, power.data());
    ASSERT_TRUE(identity && ends2 && nearlyL && nearlyM && gamma);
    EXPECT_TRUE(cmsIsToneCurveLinear(nearlyL) && cmsIsToneCurveLinear(nearlyM));

    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHPROFILE target = cmsCreateProfilePlaceholder(nullptr);
    ASSERT_TRUE(lab && target);
    cmsSetDeviceClass(target, cmsSigOutputClass);
    cmsSetColorSpace(target, cmsSigCmykData);
    cmsSetPCS(target, cmsSigLabData);
    std::vector<uint16_t> nodes(2 * 2 * 2 * 4);
    for (size_t i = 0; i < nodes.size(); ++i)
        nodes[i] = i / 4 >= 4 ? 65535 : 0;  // the first input (L) is the slowest index
    cmsToneCurve* first[3] = {nearlyL, identity, identity};
    cmsToneCurve* last[4] = {identity, nearlyM, ends2, gamma};
    cmsPipeline* b2a = cmsPipelineAlloc(nullptr, 3, 4);
    ASSERT_TRUE(b2a && cmsPipelineInsertStage(b2a, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, first))
                && cmsPipelineInsertStage(b2a, cmsAT_END, cmsStageAllocCLut16bit(nullptr, 2, 3, 4, nodes.data()))
                && cmsPipelineInsertStage(b2a, cmsAT_END, cmsStageAllocToneCurves(nullptr, 4, last)));
    ASSERT_TRUE(cmsWriteTag(target, cmsSigBToA0Tag, b2a));
    cmsPipelineFree(b2a);
    for (cmsToneCurve* curve : {identity, ends2, nearlyL, nearlyM, gamma})
        cmsFreeToneCurve(curve);
    const std::vector<uint8_t> source = ProfileBytes(lab);
    const std::vector<uint8_t> cmyk = ProfileBytes(target);
    cmsCloseProfile(lab);
    cmsCloseProfile(target);
    cmsHPROFILE in = cmsOpenProfileFromMem(source.data(), static_cast<cmsUInt32Number>(source.size()));
    cmsHPROFILE out = cmsOpenProfileFromMem(cmyk.data(), static_cast<cmsUInt32Number>(cmyk.size()));
    ASSERT_TRUE(in && out);
    cmsHTRANSFORM reference = cmsCreateTransform(in, TYPE_Lab_16, out, TYPE_CMYK_16, 0, cmsFLAGS_NOOPTIMIZE);
    ASSERT_NE(reference, nullptr);
    auto chain = ov::ProfileChain::Create(source, cmyk, 0, cmsFLAGS_NOOPTIMIZE, reference);
    ASSERT_NE(chain, nullptr);

    std::vector<uint16_t> colours;
    for (uint16_t ab : {uint16_t{0x8000}, uint16_t{0x1234}})
        for (uint32_t w = 0; w < 65536; ++w)
            colours.insert(colours.end(), {static_cast<uint16_t>(w), ab, static_cast<uint16_t>(65535 - w)});
    std::vector<uint16_t> want;
    EXPECT_EQ(WordsApart(reference, *chain, colours, 3, 4, want), 0u);
    cmsDeleteTransform(reference);
    cmsCloseProfile(in);
    cmsCloseProfile(out);
}

// Made in steps, its pieces all at once on threads of their own and in reverse order, a chain is
// the one Create makes: its tables (curves, among them equal ones that share a table, a
// tabulated stage, the check of a trilinear colour table) do not depend on one another. Check
// refuses a reference between other formats.
TEST(ProfileChain, PiecesOnThreadsMakeTheSameChain)
{
    const std::string cmyk = kGhostscript + "default_cmyk.icc";
    const std::string rgb = kGhostscript + "srgb.icc";
    ASSERT_TRUE(std::filesystem::exists(cmyk) && std::filesystem::exists(rgb)) << "install libgs-common";
    cmsHPROFILE own = cmsCreate_sRGBProfile();
    const std::vector<uint8_t> parametric = ProfileBytes(own);
    cmsCloseProfile(own);
    const struct {
        const char* name;
        std::vector<uint8_t> source;
        std::vector<uint8_t> target;
    } cases[] = {
        {"sRGB to CMYK", FileBytes(rgb), FileBytes(cmyk)},
        {"CMYK to parametric sRGB", FileBytes(cmyk), parametric},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cmsHPROFILE in = cmsOpenProfileFromMem(c.source.data(), static_cast<cmsUInt32Number>(c.source.size()));
        cmsHPROFILE out = cmsOpenProfileFromMem(c.target.data(), static_cast<cmsUInt32Number>(c.target.size()));
        ASSERT_TRUE(in && out);
        const bool fromCmyk = cmsGetColorSpace(in) == cmsSigCmykData;
        const cmsUInt32Number inFormat = fromCmyk ? TYPE_CMYK_16 : TYPE_RGB_16;
        const cmsUInt32Number outFormat = fromCmyk ? TYPE_RGB_16 : TYPE_CMYK_16;
        cmsHTRANSFORM reference = cmsCreateTransform(in, inFormat, out, outFormat, 0, cmsFLAGS_NOOPTIMIZE);
        cmsHTRANSFORM bytesOut =
            cmsCreateTransform(in, inFormat, out, fromCmyk ? TYPE_RGB_8 : TYPE_CMYK_8, 0, cmsFLAGS_NOOPTIMIZE);
        ASSERT_TRUE(reference && bytesOut);
        auto whole = ov::ProfileChain::Create(c.source, c.target, 0, cmsFLAGS_NOOPTIMIZE, reference);
        auto chain = ov::ProfileChain::Build(c.source, c.target, 0, cmsFLAGS_NOOPTIMIZE, inFormat, outFormat);
        ASSERT_TRUE(whole && chain);
        ASSERT_GT(chain->Pieces(), 1u);
        std::vector<std::thread> threads;
        for (size_t i = chain->Pieces(); i-- > 0;)
            threads.emplace_back([&chain, i] { chain->MakePiece(i); });
        for (std::thread& t : threads)
            t.join();
        EXPECT_FALSE(chain->Check(bytesOut));
        EXPECT_TRUE(chain->Check(reference));
        EXPECT_EQ(chain->OwnInterpolations(), whole->OwnInterpolations());

        const int ni = fromCmyk ? 4 : 3;
        const int no = fromCmyk ? 3 : 4;
        const std::vector<uint16_t> colours = TestColours(ni, 50000);
        std::vector<uint16_t> want;
        EXPECT_EQ(WordsApart(reference, *chain, colours, ni, no, want), 0u);
        cmsDeleteTransform(reference);
        cmsDeleteTransform(bytesOut);
        cmsCloseProfile(in);
        cmsCloseProfile(out);
    }
}

// A transform that is not the single-colour kind, or without formats of plain words, has no chain.
TEST(ProfileChain, RefusesWhatItCannotEqual)
{
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    const std::vector<uint8_t> bytes = ProfileBytes(srgb);
    cmsHTRANSFORM optimised = cmsCreateTransform(srgb, TYPE_RGB_16, srgb, TYPE_RGB_16, 0, 0);
    cmsHTRANSFORM bytesIn = cmsCreateTransform(srgb, TYPE_RGB_8, srgb, TYPE_RGB_16, 0, cmsFLAGS_NOOPTIMIZE);
    cmsHTRANSFORM swapped = cmsCreateTransform(srgb, TYPE_BGR_16, srgb, TYPE_RGB_16, 0, cmsFLAGS_NOOPTIMIZE);
    ASSERT_TRUE(optimised && bytesIn && swapped);
    EXPECT_EQ(ov::ProfileChain::Create(bytes, bytes, 0, 0, optimised), nullptr);
    EXPECT_EQ(ov::ProfileChain::Create(bytes, bytes, 0, cmsFLAGS_NOOPTIMIZE, bytesIn), nullptr);
    EXPECT_EQ(ov::ProfileChain::Create(bytes, bytes, 0, cmsFLAGS_NOOPTIMIZE, swapped), nullptr);
    EXPECT_EQ(ov::ProfileChain::Create({}, bytes, 0, cmsFLAGS_NOOPTIMIZE, optimised), nullptr);
    cmsDeleteTransform(optimised);
    cmsDeleteTransform(bytesIn);
    cmsDeleteTransform(swapped);
    cmsCloseProfile(srgb);
}

// The word of a value is the one a 16-bit curve of Little CMS reads for it: measured through an
// identity curve, near every half word (where rounding turns), past both ends and for values
// that are not numbers.
TEST(ProfileChain, QuantisesAsLittleCms)
{
    const cmsUInt16Number ends[2] = {0, 65535};
    cmsToneCurve* curve = cmsBuildTabulatedToneCurve16(nullptr, 2, ends);
    ASSERT_NE(curve, nullptr);
    int moved = 0;
    for (uint32_t w = 0; w < 65536; ++w)
        moved += cmsEvalToneCurve16(curve, static_cast<cmsUInt16Number>(w)) != w;
    ASSERT_EQ(moved, 0);
    std::vector<float> values = {-1.0F, -0.0F, 0.0F, 1.0F, 1.5F, 1e30F, -1e30F, std::nanf("")};
    for (int k = 0; k < 65536; k += 7)
        for (float nudge : {-1e-6F, -1e-7F, 0.0F, 1e-7F, 1e-6F}) {
            values.push_back((static_cast<float>(k) + 0.5F) / 65535.0F + nudge);
            values.push_back(static_cast<float>(k) / 65535.0F + nudge);
        }
    int bad = 0;
    for (float v : values) {
        const double lcms = std::round(static_cast<double>(cmsEvalToneCurveFloat(curve, v)) * 65535.0);
        bad += lcms != ov::detail::QuickSaturateWord(v * 65535.0);
    }
    EXPECT_EQ(bad, 0);
    cmsFreeToneCurve(curve);
}

TEST(ProfileChain, CubeRootIsCloseToPow)
{
    double worst = 0.0;
    const double low = (24.0 / 116.0) * (24.0 / 116.0) * (24.0 / 116.0);
    for (int i = 1; i <= 1000000; ++i) {
        const double t = low + (8.0 - low) * (i / 1000000.0) * (i / 1000000.0);
        worst = std::max(worst, std::fabs(ov::detail::QuickCubeRoot(t) - std::pow(t, 1.0 / 3.0)));
    }
    EXPECT_LE(worst, 1e-15);
}

}  // namespace
