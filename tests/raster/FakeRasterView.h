#pragma once
// A view for drawing tests: a client area of a given size whose upper-left corner sits at a
// geographic point, a zoom and a document pixel size, the coordinate view's conversions, and a
// 24- or 32-bit bottom-up surface standing for the layer's memory device context. It records
// what previews ask of it.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "geo/GeoInfo.h"
#include "raster/RasterDraw.h"

class FakeRasterView : public ov::RasterView {
public:
    // A document georeference with `pixel` metre pixels; the client's upper-left corner at
    // (originX, originY).
    FakeRasterView(Ckor_MainApp* app, double pixel, double originX, double originY, int width, int height)
        : doc(app), ulx(originX), uly(originY), clientWidth(width), clientHeight(height)
    {
        doc.pixelWidth = pixel;
        doc.pixelHeight = pixel;
    }

    double GetZoom() override { return zoom; }
    ov::RECT GetUpdateClientRect() override { return update; }
    ov::RECT GetClientRect() override { return ov::RECT{0, 0, clientWidth, clientHeight}; }
    CGeoInfo* GetDocumentGeoInfo() override { return &doc; }
    COV_RectD ClientToGeo() override { return ClientToGeo(ov::RECT{0, 0, clientWidth, clientHeight}); }
    COV_RectD ClientToGeo(const ov::RECT& c) override
    {
        return COV_RectD(GeoX(c.left), GeoY(c.top), GeoX(c.right), GeoY(c.bottom));
    }
    COV_Rect64 GeoRectToClientSq(const COV_RectD& g, const tagPARE* size, CGeoInfo* layerGeo) override
    {
        const double sx = size ? size->x : doc.pixelWidth;
        const double sy = size ? size->y : doc.pixelHeight;
        double x1 = g.left, y1 = g.top, x2 = g.right, y2 = g.bottom;
        if (layerGeo && layerGeo->pixelKind == OV_PIXEL_POINT) {
            x2 += sx;
            y2 -= sy;
        } else {
            x1 -= sx / 2;
            y1 += sy / 2;
            x2 += sx / 2;
            y2 -= sy / 2;
        }
        const double px = doc.pixelWidth, py = doc.pixelHeight;
        return COV_Rect64(static_cast<int64_t>(std::floor(zoom * (x1 - ulx) / px - ox + 1e-7)),
                          static_cast<int64_t>(std::floor(zoom * (uly - y1) / py - oy + 1e-7)),
                          static_cast<int64_t>(std::floor(zoom * (x2 - ulx) / px - ox + 1e-7)) - 1,
                          static_cast<int64_t>(std::floor(zoom * (uly - y2) / py - oy + 1e-7)) - 1);
    }
    uint32_t GetPaintGeneration() override { return generation; }

    int HasWindow() override { return window; }
    void RedrawView(const ov::RECT*, int, int) override { ++redraws; }
    void InvalidateView(const ov::RECT*, int, int) override { ++invalidates; }
    void DisablePaint(int) override { ++paintOff; }
    void EnablePaint() override { --paintOff; }
    int GetState() override { return state; }
    int GetLayerNum(CRasterChif*) override { return 0; }

    double GeoX(double cx) const { return (cx + ox) * doc.pixelWidth / zoom + ulx; }
    double GeoY(double cy) const { return uly - (cy + oy) * doc.pixelHeight / zoom; }

    CGeoInfo doc;
    double ulx;
    double uly;
    int clientWidth;
    int clientHeight;
    double zoom = 1.0;
    double ox = 0.0;
    double oy = 0.0;
    ov::RECT update{0, 0, 0, 0};
    uint32_t generation = 0;
    int window = 1;
    int state = 4;
    int redraws = 0;
    int invalidates = 0;
    int paintOff = 0;
};

// A bottom-up surface filled with one byte value.
struct TestSurface {
    TestSurface(int width, int height, int bits = 24, uint8_t fill = 0xCD)
    {
        std::memset(&info, 0, sizeof info);
        info.bmiHeader.biSize = sizeof(ov::BITMAPINFOHEADER);
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = static_cast<uint16_t>(bits);
        stride = (width * bits / 8 + 3) / 4 * 4;
        bytes.assign(static_cast<size_t>(stride) * static_cast<size_t>(height), fill);
        surface.info = &info;
        surface.bits = bytes.data();
    }
    // Pixel (x, y) counted from the top.
    const uint8_t* At(int x, int y) const
    {
        const int h = info.bmiHeader.biHeight;
        return bytes.data() + static_cast<size_t>(h - 1 - y) * stride + static_cast<size_t>(x) * (info.bmiHeader.biBitCount / 8);
    }
    ov::DrawSurface* Get() { return &surface; }

    ov::BITMAPINFO info;
    int stride = 0;
    std::vector<uint8_t> bytes;
    ov::DrawSurface surface;
};
