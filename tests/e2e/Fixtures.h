#pragma once
// Files of every format the program reads, made at test time by GDAL, OGR and ezdxf (and a TGA
// written byte by byte), with what the peers read from them.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace e2e {

struct Fixtures {
    QString dir;
    QString tga, img, shp, mif, dxf;
    bool ok = false;
    QString error;
};

// Makes the files in `dir`.
Fixtures MakeFixtures(const QString& dir);

// 37 x 23, 24 bits, top-left origin, every pixel its own colour.
QByteArray PatternTga();

// The bands of a raster file as GDAL reads them: band-sequential bytes (ENVI, BSQ), with its
// size; empty when GDAL cannot read it.
struct PeerRaster {
    int width = 0, height = 0, bands = 0;
    QByteArray bytes;
    uint8_t At(int band, int x, int y) const
    {
        return static_cast<uint8_t>(bytes[(static_cast<qsizetype>(band) * height + y) * width + x]);
    }
};
PeerRaster GdalRead(const QString& path);

// The number of features OGR reads from every layer of the file; -1 when it cannot read it.
int OgrFeatureCount(const QString& path);

// Runs a shell command line; its exit status, with its output in `output` when given.
int Run(const QString& command, QByteArray* output = nullptr);

}  // namespace e2e
