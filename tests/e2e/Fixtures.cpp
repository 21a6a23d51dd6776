/*
 * Builds the input files for the tests and asks the GDAL and OGR command-line tools what they read
 * from them. MakeFixtures writes three source files, then has the tools derive the other formats
 * from them through Run. GdalRead and OgrFeatureCount use Run too, and turn the tools' files and
 * printed text into values a test can compare.
 */
#include "Fixtures.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace e2e {

// A timeout after two minutes, a shell that cannot start and a crash all give -1. On the first two
// `output` is left untouched; otherwise it holds stdout and stderr merged.
int Run(const QString& command, QByteArray* output)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("/bin/bash"), {QStringLiteral("-c"), command});
    if (!p.waitForFinished(120000))
        return -1;
    if (output)
        *output = p.readAll();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

QByteArray PatternTga()
{
    // Sizes are little-endian 16-bit; 37 and 23 fit the low bytes, so bytes 13 and 15 stay zero.
    QByteArray tga(18, '\0');
    tga[2] = 2;
    tga[12] = 37;
    tga[14] = 23;
    tga[16] = 24;
    tga[17] = 0x20;
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37; ++x) {
            // The first two bytes never wrap (36 * 7 = 252, 22 * 11 = 242), so they alone make
            // each pixel unique. The third does wrap: the last pixel has 850, stored as 82.
            tga.append(static_cast<char>(x * 7));
            tga.append(static_cast<char>(y * 11));
            tga.append(static_cast<char>(x + y * 37));
        }
    return tga;
}

namespace {

bool Write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

const char kGeoJson[] = R"({"type":"FeatureCollection","features":[
{"type":"Feature","properties":{"name":"one","n":1},"geometry":{"type":"Polygon","coordinates":[[[10,10],[40,10],[40,30],[10,30],[10,10]]]}},
{"type":"Feature","properties":{"name":"two","n":2},"geometry":{"type":"Polygon","coordinates":[[[50,15],[80,15],[65,45],[50,15]]]}},
{"type":"Feature","properties":{"name":"three","n":3},"geometry":{"type":"Polygon","coordinates":[[[20,50],[35,50],[35,70],[20,70],[20,50]],[[24,54],[30,54],[30,60],[24,60],[24,54]]]}}
]})";

const char kDxfScript[] = R"(
import sys, ezdxf
doc = ezdxf.new("R2000")
msp = doc.modelspace()
msp.add_line((0, 0), (100, 0), dxfattribs={"layer": "roads"})
msp.add_line((0, 0), (0, 80), dxfattribs={"layer": "roads"})
msp.add_lwpolyline([(10, 10), (60, 10), (60, 50), (10, 50)], close=True, dxfattribs={"layer": "blocks"})
msp.add_lwpolyline([(70, 20), (90, 60), (95, 10)], dxfattribs={"layer": "blocks"})
doc.saveas(sys.argv[1])
)";

}  // namespace

Fixtures MakeFixtures(const QString& dir)
{
    Fixtures f;
    f.dir = dir;
    f.tga = dir + "/pattern.tga";
    f.img = dir + "/pattern.img";
    f.shp = dir + "/areas.shp";
    f.mif = dir + "/areas.mif";
    f.dxf = dir + "/drawing.dxf";
    QByteArray out;
    if (!Write(f.tga, PatternTga()) || !Write(dir + "/areas.geojson", kGeoJson) || !Write(dir + "/make_dxf.py", kDxfScript)) {
        f.error = "cannot write into " + dir;
        return f;
    }
    // The paths stand in single quotes, so spaces are fine but a quote is not. The corner
    // coordinates give 10-unit square pixels: 370 / 37 and 230 / 23.
    const QStringList commands = {
        QStringLiteral("gdal_translate -q -of HFA -a_srs EPSG:32637 -a_ullr 500000 6000370 500370 6000140 '%1' '%2'")
            .arg(f.tga, f.img),
        QStringLiteral("ogr2ogr -f 'ESRI Shapefile' '%1' '%2/areas.geojson'").arg(f.shp, dir),
        QStringLiteral("ogr2ogr -f 'MapInfo File' -dsco FORMAT=MIF '%1' '%2/areas.geojson'").arg(f.mif, dir),
        QStringLiteral("/usr/bin/python3 '%1/make_dxf.py' '%2'").arg(dir, f.dxf),
    };
    // The first failure ends the run with `ok` still false and the tool's own output in `error`.
    for (const QString& c : commands)
        if (Run(c, &out) != 0) {
            f.error = c + ": " + QString::fromUtf8(out);
            return f;
        }
    f.ok = true;
    return f;
}

PeerRaster GdalRead(const QString& path)
{
    PeerRaster r;
    QTemporaryDir tmp;
    QByteArray info;
    if (Run(QStringLiteral("gdal_translate -q -of ENVI -co INTERLEAVE=BSQ -ot Byte '%1' '%2/r.raw'").arg(path, tmp.path()))
            != 0
        || Run(QStringLiteral("gdalinfo '%1'").arg(path), &info) != 0)
        return r;
    const QRegularExpressionMatch size = QRegularExpression(QStringLiteral("Size is (\\d+), (\\d+)")).match(info);
    if (!size.hasMatch())
        return r;
    r.width = size.captured(1).toInt();
    r.height = size.captured(2).toInt();
    // The leading newline counts only lines that begin with "Band ".
    r.bands = static_cast<int>(info.count("\nBand "));
    QFile raw(tmp.path() + "/r.raw");
    if (raw.open(QIODevice::ReadOnly))
        r.bytes = raw.readAll();
    // PeerRaster::At does no bounds check, so a size mismatch yields an empty result. The pattern
    // needs 37 * 23 * 3 = 2553 bytes.
    if (r.bytes.size() != static_cast<qsizetype>(r.width) * r.height * r.bands)
        r = PeerRaster{};
    return r;
}

int OgrFeatureCount(const QString& path)
{
    QByteArray info;
    if (Run(QStringLiteral("ogrinfo -ro -so -al '%1'").arg(path), &info) != 0)
        return -1;
    // The summary prints one count per layer, hence the sum; no match gives 0, not -1.
    int total = 0;
    const QRegularExpression re(QStringLiteral("Feature Count: (\\d+)"));
    for (auto it = re.globalMatch(QString::fromUtf8(info)); it.hasNext();)
        total += it.next().captured(1).toInt();
    return total;
}

}  // namespace e2e
