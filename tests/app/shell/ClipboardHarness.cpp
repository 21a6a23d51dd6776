// A program that uses the clipboard object on a real X display, for the checks across
// processes that the clipboard tests run under xvfb-run with xclip:
//
//   paste OUT            pastes what the clipboard holds into a new document; writes the new
//                        layer's bands, interleaved, to OUT and prints "bands N", or prints
//                        "nothing" (exit 0 either way)
//   copyimage RAW W H X Y SW SH SECONDS
//                        a W x H RGB raster from RAW (top-down, 8 bits each), its area of
//                        SW x SH pixels at (X, Y) placed with CopyImage; prints "ready", then
//                        serves the clipboard for SECONDS
//   copy SECONDS         copies a raster area (layer content, the own entry), prints "ready",
//                        serves for SECONDS, then pastes it itself and prints "own N" (layers)
//   foreign              prints "format F object O layers N" after a paste into a new document
//   startexit            starts the clipboard object and ends it again

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "ClipboardTestSupport.h"

using namespace cliptest;

namespace {

void Serve(int seconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < seconds * 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

int Paste(ClipApp& app, const std::string& out)
{
    KeptDoc* document = app.NewDocument();
    app.Clipboard().Paste(0);
    Ckor_Layers* layers = document->GetLayers();
    if (layers->GetNumberLayers() == 0) {
        std::cout << "nothing" << std::endl;
        return 0;
    }
    auto* raster = static_cast<CRasterChif*>(Ckor_Layer::GetRaster(layers->GetLayer(0)));
    const int bands = raster->GetBandCount();
    std::ofstream file(out, std::ios::binary);
    for (int64_t y = 0; y < raster->GetHeight(); ++y)
        for (int64_t x = 0; x < raster->GetWidth(); ++x)
            for (int b = 0; b < bands; ++b)
                file.put(static_cast<char>(static_cast<int>(Pixel(raster, b, x, y))));
    std::cout << "bands " << bands << std::endl;
    return 0;
}

int CopyImage(ClipApp& app, char** argv)
{
    std::ifstream in(argv[2], std::ios::binary);
    const std::vector<char> rgb((std::istreambuf_iterator<char>(in)), {});
    const int w = std::stoi(argv[3]), h = std::stoi(argv[4]);
    const int x0 = std::stoi(argv[5]), y0 = std::stoi(argv[6]);
    const int sw = std::stoi(argv[7]), sh = std::stoi(argv[8]);
    if (static_cast<int64_t>(rgb.size()) < int64_t(w) * h * 3)
        return 2;
    KeptDoc* document = app.NewDocument();
    if (AddRasterLayer(app, document, w, h) != 0)
        return 2;
    Ckor_Raster* raster = Ckor_Layer::GetRaster(document->GetLayers()->GetLayer(0));
    const int64_t bw = raster->GetBlockWidth();
    const int64_t bh = raster->GetBlockHeight();
    for (int band = 0; band < 3; ++band)
        for (int64_t y = 0; y < h; ++y)
            for (int64_t x = 0; x < w; ++x) {
                char* p = raster->Get_lpBlock(static_cast<uint32_t>(band), 0, x / bw, y / bh);
                if (p)
                    p[(y % bh) * bw + x % bw] = rgb[static_cast<size_t>((y * w + x) * 3 + band)];
                raster->ReleaseLPBlock(static_cast<uint32_t>(band), 0, x / bw, y / bh);
            }
    // The selection covers the centres of the area's pixels.
    AddSelectionLayer(document, 500000 + x0 * 100 + 50, 4600000 - y0 * 100 - 50, 500000 + (x0 + sw - 1) * 100 + 50,
                      4600000 - (y0 + sh - 1) * 100 - 50);
    document->GetLayers()->SetLayerActive(0, 0);
    if (!app.Clipboard().CopyImage())
        return 3;
    std::cout << "ready" << std::endl;
    Serve(std::stoi(argv[9]));
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    const std::string mode = argv[1];
    // The display the caller gives (xcb under xvfb-run), not the tests' offscreen one.
    QApplication qt(argc, argv);
    ClipApp app;
    app.RegisterCopyCommand();
    if (mode == "paste" && argc > 2)
        return Paste(app, argv[2]);
    if (mode == "copyimage" && argc > 9)
        return CopyImage(app, argv);
    if (mode == "copy" && argc > 2) {
        KeptDoc* document = app.NewDocument();
        AddRasterLayer(app, document, 20, 10);
        if (!app.Clipboard().Copy(0, 0))
            return 3;
        std::cout << "ready" << std::endl;
        Serve(std::stoi(argv[2]));
        KeptDoc* target = app.NewDocument();
        app.Activate(target);
        app.Clipboard().Paste(0);
        std::cout << "own " << target->GetLayers()->GetNumberLayers() << std::endl;
        return 0;
    }
    if (mode == "foreign") {
        KeptDoc* document = app.NewDocument();
        const int format = app.Clipboard().GetClipboardFormat();
        const void* object = app.Clipboard().GetClipboardOVObject();
        app.Clipboard().Paste(0);
        std::cout << "format " << format << " object " << (object ? 1 : 0) << " layers "
                  << document->GetLayers()->GetNumberLayers() << std::endl;
        return 0;
    }
    if (mode == "startexit")
        return 0;
    return 1;
}
