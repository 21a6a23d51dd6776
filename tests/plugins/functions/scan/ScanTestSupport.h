#pragma once
// What the acquisition tests share: the application with the plug-in's two commands registered
// as the program reads them, a raster read back as R, G, B bytes, and the shell tools the checks
// compare against.

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "FunctionPluginApp.h"
#include "ScanCommands.h"
#include "raster/RasterChif.h"

inline QApplication* ScanTestQApp()
{
    // The program's tests may have made it already.
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance()))
        return existing;
    static int argc = 1;
    static char name[] = "test_scan";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return app;
}

inline int ScanIdentifyFunctions(CKOR*, void* out)
{
    return scan::FillCommandTable(static_cast<int*>(out));
}

// The plug-in's commands in a program stand-in whose documents are real.
class ScanTestApp : public FunctionTestApp {
public:
    ScanTestApp()
    {
        ScanTestQApp();
        Register(&ScanIdentifyFunctions);
    }
    CKOR* Context() { return &kor; }
};

// The raster's three bands as R, G, B bytes per pixel, top row first.
inline std::vector<uint8_t> RasterRgb(Ckor_Raster* raster)
{
    const int64_t w = raster->GetWidth(), h = raster->GetHeight();
    const int64_t bw = raster->GetBlockWidth(), bh = raster->GetBlockHeight();
    std::vector<uint8_t> out(static_cast<size_t>(w * h * 3));
    std::vector<uint8_t> block(static_cast<size_t>(bw * bh));
    for (int band = 0; band < 3; ++band)
        for (int64_t row = 0; row * bh < h; ++row)
            for (int64_t col = 0; col * bw < w; ++col) {
                raster->ReadBlock(static_cast<uint32_t>(band), 0, col, row, block.data());
                for (int64_t y = 0; y < bh && row * bh + y < h; ++y)
                    for (int64_t x = 0; x < bw && col * bw + x < w; ++x)
                        out[static_cast<size_t>(((row * bh + y) * w + col * bw + x) * 3 + band)] =
                            block[static_cast<size_t>(y * bw + x)];
            }
    return out;
}

// A shell command's standard output; empty when it fails.
inline std::string ScanShell(const std::string& command)
{
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return out;
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), p)) > 0)
        out.append(buffer, n);
    if (pclose(p) != 0)
        out.clear();
    return out;
}

inline bool ScanHasTool(const char* tool)
{
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}
