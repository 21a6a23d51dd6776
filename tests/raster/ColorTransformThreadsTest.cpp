// Display-tile workers share one layer transform: the first use from several threads at once
// makes each format's transform once, and every thread's tile comes out as a lone thread's does.

#include <gtest/gtest.h>

#include <lcms2.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "raster/ColorProfile.h"

TEST(ColorTransformThreads, SharedHandleTranslatesAlike)
{
    HPROFILE cmyk = Ckor_MainColorProfile::OpenProfile("/usr/share/color/icc/ghostscript/default_cmyk.icc");
    HPROFILE srgb = cmsCreate_sRGBProfile();
    ASSERT_NE(cmyk, nullptr) << "install libgs-common";
    auto shared = COV_ColorTransform::Create(cmyk, srgb, 0, 1);
    auto lone = COV_ColorTransform::Create(cmyk, srgb, 0, 1);
    ASSERT_NE(shared, nullptr);
    constexpr int kSide = 64;
    constexpr int kThreads = 8;
    std::vector<std::vector<uint8_t>> tiles(kThreads, std::vector<uint8_t>(kSide * kSide * 4));
    for (int t = 0; t < kThreads; ++t)
        for (size_t i = 0; i < tiles[t].size(); ++i)
            tiles[t][i] = static_cast<uint8_t>(i * 7 + t * 31);
    std::vector<std::vector<uint8_t>> expected = tiles;
    for (auto& e : expected)
        ASSERT_TRUE(ov::TranslateBitmapBits(lone.get(), e.data(), BM_KYMCQUADS, kSide, kSide, 0, BM_xRGBQUADS));

    std::vector<std::thread> workers;
    std::vector<int> ok(kThreads, 0);
    for (int t = 0; t < kThreads; ++t)
        workers.emplace_back([&, t] {
            ok[t] = ov::TranslateBitmapBits(shared.get(), tiles[t].data(), BM_KYMCQUADS, kSide, kSide, 0, BM_xRGBQUADS);
        });
    for (auto& w : workers)
        w.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_TRUE(ok[t]);
        EXPECT_EQ(tiles[t], expected[t]) << t;
    }
    cmsCloseProfile(cmyk);
    cmsCloseProfile(srgb);
}

// Conversion workers share one handle for runs of single colours: its profile chain is made once
// while they already translate, and each worker's words are those Little CMS gives one by one.
TEST(ColorTransformThreads, SharedHandleTranslatesRunsAlike)
{
    HPROFILE cmyk = Ckor_MainColorProfile::OpenProfile("/usr/share/color/icc/ghostscript/default_cmyk.icc");
    HPROFILE srgb = Ckor_MainColorProfile::OpenProfile("/usr/share/color/icc/ghostscript/srgb.icc");
    ASSERT_TRUE(cmyk && srgb) << "install libgs-common";
    auto shared = COV_ColorTransform::Create(srgb, cmyk, 0, 3);
    auto lone = COV_ColorTransform::Create(srgb, cmyk, 0, 3);
    ASSERT_TRUE(shared && lone);
    constexpr size_t kColours = 20000;
    constexpr int kThreads = 6;
    std::vector<std::vector<uint16_t>> in(kThreads, std::vector<uint16_t>(kColours * 3));
    std::vector<std::vector<uint16_t>> want(kThreads, std::vector<uint16_t>(kColours * 4));
    for (int t = 0; t < kThreads; ++t) {
        for (size_t i = 0; i < in[t].size(); ++i)
            in[t][i] = static_cast<uint16_t>((i * 2654435761u + static_cast<size_t>(t) * 40503u) >> 7);
        cmsDoTransform(lone->Get16(), in[t].data(), want[t].data(), kColours);
    }
    std::vector<std::vector<uint16_t>> got(kThreads, std::vector<uint16_t>(kColours * 4));
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t)
        workers.emplace_back([&, t] {
            if (t % 2 == 0)
                shared->PrepareRuns();
            for (size_t done = 0; done < kColours; done += 1000)
                shared->Translate16(in[t].data() + done * 3, got[t].data() + done * 4, 1000);
        });
    for (auto& w : workers)
        w.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(got[t], want[t]) << t;
    cmsCloseProfile(cmyk);
    cmsCloseProfile(srgb);
}

// Conversions at once each with a handle of its own for the same pair: the handles share one
// single-colour transform and profile chain, made while the others already translate (its parts
// spread over threads of their own), and every worker's words are those Little CMS gives one by
// one. The task each preparing worker hands over to run beside the making runs once for each,
// the one that makes the chain and those that find it made, and what it throws reaches its caller.
TEST(ColorTransformThreads, HandlesOfOnePairTranslateRunsAlike)
{
    HPROFILE cmyk = Ckor_MainColorProfile::OpenProfile("/usr/share/color/icc/ghostscript/default_cmyk.icc");
    HPROFILE srgb = Ckor_MainColorProfile::OpenProfile("/usr/share/color/icc/ghostscript/srgb.icc");
    ASSERT_TRUE(cmyk && srgb) << "install libgs-common";
    constexpr size_t kColours = 20000;
    constexpr int kThreads = 6;
    // An intent no other test of the program uses: the pair is new to the process.
    std::vector<std::unique_ptr<COV_ColorTransform>> handles;
    for (int t = 0; t < kThreads; ++t)
        handles.push_back(COV_ColorTransform::Create(srgb, cmyk, 2, 3));
    std::vector<uint16_t> in(kColours * 3);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<uint16_t>((i * 2654435761u) >> 5);
    std::vector<std::vector<uint16_t>> got(kThreads, std::vector<uint16_t>(kColours * 4));
    const ov::TaskRunner spread = [](size_t count, const std::function<void(size_t)>& task) {
        std::vector<std::thread> threads;
        for (size_t i = 0; i < count; ++i)
            threads.emplace_back(task, i);
        for (std::thread& thread : threads)
            thread.join();
    };
    std::atomic<int> besides{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t)
        workers.emplace_back([&, t] {
            if (t % 2 == 0)
                handles[t]->PrepareRuns(spread, [&besides] { ++besides; });
            for (size_t done = 0; done < kColours; done += 1000)
                handles[t]->Translate16(in.data() + done * 3, got[t].data() + done * 4, 1000);
        });
    for (auto& w : workers)
        w.join();
    cmsHTRANSFORM single = handles[0]->Get16();
    ASSERT_NE(single, nullptr);
    std::vector<uint16_t> want(kColours * 4);
    cmsDoTransform(single, in.data(), want.data(), kColours);
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(handles[t]->Get16(), single) << t;
        EXPECT_EQ(got[t], want) << t;
    }
    EXPECT_EQ(besides.load(), kThreads / 2);
    EXPECT_THROW(handles[1]->PrepareRuns(spread, [] { throw std::runtime_error("beside"); }), std::runtime_error);
    cmsCloseProfile(cmyk);
    cmsCloseProfile(srgb);
}
