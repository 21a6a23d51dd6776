// The blend loops are built plain, for AVX2 and for AVX-512F, and the blitters take the widest
// build the processor runs. Every wider build must write the plain build's bytes for every
// blend mode, opacity and depth, on rows long enough for whole 16-lane steps and a remainder.
// (The other blitter tests compare whichever build the processor takes with the model.)

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "BlitCall.h"
#include "WideBuildLimit.h"
#include "display/BlitFrame.h"

using namespace ovtest;
using ov::blit::WideBuild;

namespace {

const char* BuildName(WideBuild b)
{
    switch (b) {
    case WideBuild::Avx512: return "AVX-512F";
    case WideBuild::Avx2: return "AVX2";
    default: return "plain";
    }
}

std::string Describe(Blitter b, int srcBits, int dstBits, uint32_t mode, int opacity, int call)
{
    return std::string(Name(b)) + " " + std::to_string(srcBits) + "->" + std::to_string(dstBits) + " mode " +
           std::to_string(mode) + " opacity " + std::to_string(opacity) + " call " + std::to_string(call);
}

}  // namespace

TEST(BlitterWideBuilds, LimitChoosesTheBuildAndTheHostBoundsIt)
{
#if defined(__x86_64__)
    ASSERT_TRUE(OV_BLIT_WIDE_BUILDS) << "the blend loops have no AVX2 or AVX-512F build here";
#endif
    const WideBuild host = ov::blit::HostWideBuild();
    EXPECT_EQ(ov::blit::CurrentWideBuild(), host);
    {
        WideBuildLimit plain(WideBuild::Plain);
        EXPECT_EQ(ov::blit::CurrentWideBuild(), WideBuild::Plain);
    }
    EXPECT_EQ(ov::blit::CurrentWideBuild(), host);
    std::printf("blend loops on this processor: %s build\n", BuildName(host));
}

TEST(BlitterWideBuilds, EveryWideBuildWritesThePlainBuildsBytes)
{
    const WideBuild host = ov::blit::HostWideBuild();
    std::mt19937 rng(11);
    // Same-size rectangles (the loops with wide builds): 70 pixels are four 16-lane steps and
    // six more; the second starts at odd columns of both bitmaps and is clipped on the left.
    const Call calls[] = {{0, 0, 70, 9, 0, 0, 70, 9}, {-2, 1, 63, 7, 5, 2, 63, 7}};
    struct Kind {
        Blitter blitter;
        int dstBits;
        uint32_t lastMode;
    };
    const Kind kinds[] = {{Blitter::DIB, 24, 16},
                          {Blitter::DIB, 32, 16},
                          {Blitter::DIB4A, 32, 16},
                          {Blitter::DIB4, 32, 0},
                          {Blitter::Vector, 32, 16}};
    const uint8_t opacities[] = {1, 127, 255};
    int compared = 0;
    for (int w = static_cast<int>(WideBuild::Avx2); w <= static_cast<int>(host); ++w) {
        const auto wide = static_cast<WideBuild>(w);
        for (int sb : {8, 16, 24, 32}) {
            TestDib src(72, 10, sb);
            src.Randomise(rng);
            for (const Kind& k : kinds) {
                TestDib dst0(72, 10, k.dstBits);
                dst0.Randomise(rng);
                for (uint32_t mode = 0; mode <= k.lastMode; ++mode) {
                    for (uint8_t op : opacities) {
                        for (int c = 0; c < 2; ++c) {
                            TestDib plain = dst0;
                            TestDib got = dst0;
                            {
                                WideBuildLimit limit(WideBuild::Plain);
                                Blit(k.blitter, plain, calls[c], src, mode, op);
                            }
                            {
                                WideBuildLimit limit(wide);
                                Blit(k.blitter, got, calls[c], src, mode, op);
                            }
                            ASSERT_TRUE(got.bits == plain.bits)
                                << BuildName(wide) << " build differs from the plain one: "
                                << Describe(k.blitter, sb, k.dstBits, mode, op, c);
                            ++compared;
                        }
                    }
                }
            }
        }
    }
    if (host != WideBuild::Avx512) {
        // A skip, not a pass: the build this test is for did not run.
        GTEST_SKIP() << "this processor lacks AVX-512F, so its build of the blend loops did not run; "
                     << compared << " blits of the wider builds it runs (" << BuildName(host)
                     << ") matched the plain build";
    }
    std::printf("%d blits of the AVX2 and AVX-512F builds matched the plain build\n", compared);
}
