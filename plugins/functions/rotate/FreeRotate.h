#pragma once
// "FreeRotateCom": a raster turned by an angle about a map point into a new free raster.
//
// The turn maps a map point P to C + R(-a)(P - C), R(a) the counter-clockwise rotation by a
// with y upward, so +90 turns the image a quarter clockwise on screen. The result is north-up
// with the source's pixel size, bands, types and view gradient, and covers the bounding box of
// the turned source cells. Each result pixel centre is turned back and sampled with the
// interpolation kinds of the resampling engine; a centre outside the source takes each band's
// display-range low.

#include <cstdint>

#include "raster/RasterArguments.h"

class CKOR;
class Ckor_Raster;
struct OV_MODULE_IDENTIFY;
struct OV_PARAM;

namespace rotatefx {

class Carg_FreeRotate : public ICarg_FreeRotate {
public:
    void SetSourceRaster(Ckor_Raster* raster) override { m_source = raster; }
    Ckor_Raster* GetSourceRaster() override { return m_source; }
    void SetResultRaster(Ckor_Raster* raster) override { m_result = raster; }
    Ckor_Raster* GetResultRaster() override { return m_result; }
    void SetAngle(double degrees) override { m_angle = degrees; }
    double GetAngle() override { return m_angle; }
    void SetInterpolation(int kind) override { m_kind = kind; }
    int GetInterpolation() override { return m_kind; }
    void SetCenter(double x, double y) override
    {
        m_cx = x;
        m_cy = y;
    }
    double CenterX() const { return m_cx; }
    double CenterY() const { return m_cy; }

private:
    Ckor_Raster* m_source = nullptr;
    Ckor_Raster* m_result = nullptr;
    double m_angle = 0.0;
    int m_kind = 0;
    double m_cx = 0.0;
    double m_cy = 0.0;
};

// The grid of the turned raster: its size and the centre of its upper-left pixel.
struct TurnedGrid {
    int64_t width = 0;
    int64_t height = 0;
    double upperLeftX = 0.0;
    double upperLeftY = 0.0;
};

// The grid that holds a W x H source whose upper-left pixel centre is (ulx, uly), pixels pw by
// ph, turned by `degrees` about (cx, cy).
TurnedGrid TurnGrid(int64_t width, int64_t height, double ulx, double uly, double pw, double ph, double degrees,
                    double cx, double cy);

// A new free raster holding the source turned; null when the arguments are unusable, there is
// no room, or the user cancelled through the context's main frame (progress per result block).
Ckor_Raster* TurnRaster(CKOR* context, Ckor_Raster* source, double degrees, int kind, double cx, double cy);

bool FreeRotateExecute(CKOR* context, OV_PARAM* param);
Ckor_Arguments* NewFreeRotateArguments(CKOR* context, int);

int FillModuleRecord(OV_MODULE_IDENTIFY* answer);
int FillCommandTable(int* out);

}  // namespace rotatefx
