#pragma once
// Capture of a window of the screen into a new document.

#include <string>

class CKOR;
class CRasterChif;
class QImage;
class QRect;
class QWidget;
struct OV_PARAM;

namespace docinfo {

bool PhotoSceneExecute(CKOR* context, OV_PARAM* param);

// The screen's facts the capture uses: its image (RGB32, bytes B, G, R), its size in pixels and
// millimetres per pixel.
struct ScreenShot {
    QImage* image;
    double mmPerPixelX;
    double mmPerPixelY;
};
// The captured rectangle `rect` of the screen image into a new document titled after `text`;
// false on any failure (a document made before stays open and empty).
bool CaptureIntoDocument(CKOR* context, const ScreenShot& screen, const QRect& rect, const std::string& text);
// Copies the rectangle of the screen image into bands 0, 1 and 2 (red, green, blue) of a new
// raster, block by block, and makes its alpha band (band 3) opaque.
void FillCaptureRaster(CRasterChif* raster, const QImage& image, const QRect& rect);
// "Захват <text>" with the characters that file names refuse replaced by underscores.
std::string CaptureTitle(const std::string& text);

}  // namespace docinfo
