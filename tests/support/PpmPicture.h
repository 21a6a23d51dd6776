#pragma once
// A small picture whose every pixel differs from its neighbours, written as a binary PGM (one
// band) or PPM (three bands) that GDAL reads and gdal_translate turns into any raster format.
// The bytes are kept, pixel-interleaved, row by row, as the reference of a read.

#include <QFile>
#include <QString>

#include <cstdint>
#include <vector>

namespace ov_test {

struct PpmPicture {
    int width = 0;
    int height = 0;
    int bands = 0;
    std::vector<uint8_t> bytes;
    uint8_t At(int x, int y, int band) const { return bytes[(static_cast<size_t>(y) * width + x) * bands + band]; }
};

inline PpmPicture WritePpm(const QString& path, int width, int height, int bands, int seed = 0)
{
    PpmPicture p{width, height, bands, {}};
    p.bytes.resize(static_cast<size_t>(width) * height * bands);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int b = 0; b < bands; ++b)
                p.bytes[(static_cast<size_t>(y) * width + x) * bands + b] =
                    static_cast<uint8_t>(x * 7 + y * 13 + b * 71 + (x * y) % 5 + seed * 29);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    const QByteArray header = QStringLiteral("%1\n%2 %3\n255\n")
                                  .arg(bands == 1 ? QStringLiteral("P5") : QStringLiteral("P6"))
                                  .arg(width)
                                  .arg(height)
                                  .toLatin1();
    file.write(header);
    file.write(reinterpret_cast<const char*>(p.bytes.data()), static_cast<qint64>(p.bytes.size()));
    return p;
}

}  // namespace ov_test
