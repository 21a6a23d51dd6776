#pragma once
// What the tone benchmarks share: the 8000 x 8000 plasma image in shared memory with its
// memory-mapped copies for ImageMagick, loaded into one RGB edit-mode layer of a test world;
// ImageMagick's `convert -bench` seconds for an operation; and the seconds a numpy script
// reports for itself.

#include "support/BenchFiles.h"
#include <benchmark/benchmark.h>
#include <gdal.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <utility>

#include "ToneTestSupport.h"

namespace tonebench {

constexpr int kPlasmaSide = 8000;

// A file of the benchmark program `program` in shared memory.
inline std::string Shm(const std::string& program, const std::string& name)
{
    return "/dev/shm/ov_bench_" + program + "_" + name;
}

inline bool Shell(const std::string& command)
{
    return std::system(command.c_str()) == 0;
}

// The plasma image as an 8-bit RGB GeoTIFF, made once per path.
inline void MakePlasma(const std::string& tif)
{
    if (!std::filesystem::exists(tif))
        Shell("convert -seed 1 -size " + std::to_string(kPlasmaSide) + "x" + std::to_string(kPlasmaSide) +
              " plasma:fractal -depth 8 " + tif);
}

// ImageMagick's memory-mapped copy of `tif`, with extra options such as "-depth 16".
inline void MakeMagickCopy(const std::string& tif, const std::string& mpc, const std::string& options = {})
{
    if (!std::filesystem::exists(mpc))
        Shell("MAGICK_TMPDIR=/dev/shm convert " + tif + " " + options + " " + mpc);
}

// The plasma image in a new RGB layer of `world`: 8-bit as it is, or 16-bit with each byte
// times 257 (as -depth 16 scales it) over the display range 0..65535. Aborts without the file.
inline int LoadPlasma(ToneWorld& world, const std::string& tif, bool sixteenBits)
{
    GDALAllRegister();
    GDALDatasetH ds = GDALOpen(tif.c_str(), GA_ReadOnly);
    if (!ds)
        std::abort();
    const int layer = world.AddRaster(kPlasmaSide, kPlasmaSide, 3, sixteenBits ? OV_PIXEL_USHORT : OV_PIXEL_UCHAR,
                                      OV_COLOR_RGB);
    Ckor_Raster* raster = world.Raster(layer);
    const int bw = static_cast<int>(raster->GetBlockWidth());
    const int bh = static_cast<int>(raster->GetBlockHeight());
    const int pixelBytes = sixteenBits ? 2 : 1;
    for (int b = 0; b < 3; ++b) {
        if (sixteenBits)
            SetDisplayRange(raster, b, 0, 65535);
        const COV_Point64 n = raster->GetNumberBlocks(static_cast<uint32_t>(b), 0);
        for (int64_t row = 0; row < n.y; ++row)
            for (int64_t col = 0; col < n.x; ++col) {
                char* p = raster->Get_lpBlock(static_cast<uint32_t>(b), 0, col, row);
                const int x0 = static_cast<int>(col * bw);
                const int y0 = static_cast<int>(row * bh);
                const int w = std::min(bw, kPlasmaSide - x0);
                const int h = std::min(bh, kPlasmaSide - y0);
                ov::bench::MustSucceed(GDALRasterIO(GDALGetRasterBand(ds, b + 1), GF_Read, x0, y0, w, h, p, w, h,
                                   sixteenBits ? GDT_UInt16 : GDT_Byte, pixelBytes, pixelBytes * bw), "reading a block");
                if (sixteenBits) {
                    auto* q = reinterpret_cast<uint16_t*>(p);
                    for (int i = 0; i < bw * bh; ++i)
                        q[i] = static_cast<uint16_t>(q[i] * 257);
                }
                raster->ReleaseLPBlock(static_cast<uint32_t>(b), 0, col, row);
            }
        raster->UpdateImage(b, false);
    }
    GDALClose(ds);
    return layer;
}

// ImageMagick's seconds per run of `operation` on the memory-mapped image: {1 thread, all
// threads}; zeros when convert does not answer.
inline std::pair<double, double> MagickSeconds(const std::string& mpc, const std::string& operation)
{
    const std::string command = "MAGICK_TMPDIR=/dev/shm convert -bench 3 " + mpc + " " + operation + " null: 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return {0, 0};
    std::map<int, double> byThreads;
    char line[512];
    const std::regex pattern(R"(Performance\[(\d+)\]:\s*(\d+)i\s+([0-9.]+)ips)");
    while (std::fgets(line, sizeof(line), pipe)) {
        std::cmatch m;
        if (std::regex_search(line, m, pattern)) {
            const double ips = std::stod(m[3].str());
            if (ips > 0)
                byThreads[std::stoi(m[1].str())] = 1.0 / ips;
        }
    }
    pclose(pipe);
    if (byThreads.empty())
        return {0, 0};
    return {byThreads.begin()->second, byThreads.rbegin()->second};
}

// A manual-time benchmark body: the seconds a python3 script prints for one of its runs.
inline void TimeNumpyScript(benchmark::State& state, const std::string& script)
{
    const std::string command = "/usr/bin/python3 -c \"" + script + "\"";
    for (auto _ : state) {
        FILE* pipe = popen(command.c_str(), "r");
        double seconds = 0;
        if (!pipe || std::fscanf(pipe, "%lf", &seconds) != 1) {
            state.SkipWithError("python3 with numpy missing");
            if (pipe)
                pclose(pipe);
            break;
        }
        pclose(pipe);
        state.SetIterationTime(seconds);
    }
}

}  // namespace tonebench
