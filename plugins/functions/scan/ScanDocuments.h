#pragma once
// The documents that scanned pictures become: one new document with one 8-bit RGB raster layer
// per picture. The device import builds from a QImage, filled block by block by the picture's
// format; the source import builds from a packed DIB through the raster's own DIB copy.

#include <cstddef>
#include <cstdint>
#include <string>

class CKOR;
class Ckor_MainFrame;
class Ckor_Raster;
class QImage;

namespace scan {

// Writes the picture into bands 0, 1, 2 of the raster's level 0, block by block, advancing the
// frame's progress by 100 / blocks per block (no frame: no progress); pixels outside the
// picture stay 0. Format_BGR888, Format_Indexed8 (an index past the palette gives black) and
// Format_Mono are filled; false for every other format.
bool FillRasterFromImage(Ckor_Raster* raster, const QImage& image, Ckor_MainFrame* frame);

enum class BuildResult {
    Built,
    Failed,  // the error text says why
    Silent,  // the new document's lock was refused: it stays open and empty, nothing is shown
};

struct BuildOutcome {
    BuildResult result = BuildResult::Failed;
    std::string error;
};

// A document from the picture, titled "Изображение <number>", announced to the functions.
BuildOutcome BuildImageDocument(CKOR* context, const QImage& image, int number);
// A document from a packed DIB of `size` bytes, titled "Изображение 1", announced to nobody.
BuildOutcome BuildDibDocument(CKOR* context, const uint8_t* dib, size_t size);

}  // namespace scan
