#pragma once
// Thumbnails of image files, read through the format registry: the first raster of the file,
// sampled at nearest pixels into a 24-bit picture of the size asked for.

#include <QImage>

class Ckor_FileManager;

namespace ov {

// The file is opened through the registry and closed again; only when its first object is of
// layer class "RASTER" is a picture made. Its first three bands (fewer when the image has fewer)
// are read in blocks of 32 by 32 pixels of pyramid level 0, each block once when the needed
// block changes. Picture pixel (x, y) takes the source pixel (x * width / picture width,
// y * height / picture height), truncated; only bands of 8-bit unsigned pixels contribute. With
// three bands, bands 0, 1 and 2 give red, green and blue; with fewer, band 0 gives all three,
// so that a grey image stays grey. A null image when the file cannot be opened, holds no raster
// first, or the sizes are not above 0.
QImage ReadThumbnail(Ckor_FileManager* files, const char* path, int width, int height);

}  // namespace ov
