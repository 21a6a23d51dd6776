// Curves and levels against ImageMagick and numpy, and the histogram's statistics against
// gdalinfo, on fixtures made at test time: the 256 x 1 ramp, rgb8, rgb16, f32 and the grey g8.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "CurveArguments.h"
#include "HistogramLevels.h"
#include "ToneQtApp.h"
#include "ToneTestPeers.h"
#include "raster/Histogram.h"
#include "RequirePeers.h"

namespace {

// Makes the image files once for the whole suite in a directory of its own and offers helpers to
// run the outside tools on them. The tests read those files, load them into a fresh ToneWorld,
// replay a record and compare with what the tools produce.
class CurvesPeer : public ::testing::Test {
protected:
    // Runs once before the first test. An early return leaves dir empty and ready false, which the
    // other two hooks check.
    static void SetUpTestSuite()
    {
        if (!ToolRuns("convert -version") || !ToolRuns("gdal_translate --version") || !ToolRuns("gdalinfo --version"))
            return;
        // The process id keeps test processes running side by side out of each other's files.
        dir = std::filesystem::temp_directory_path() / ("curves_peer_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        ready = MakeToneFixtures(dir.string()) && ToolRuns("gdal_translate -q -b 1 " + At("rgb8.tif") + " " + At("g8.tif"));
    }
    static void TearDownTestSuite()
    {
        // dir is empty when the tools were missing and no directory was made; removal is then
        // passed over.
        if (!dir.empty())
            std::filesystem::remove_all(dir);
    }
    void SetUp() override
    {
        if (!ready)
            OV_PEER_MISSING() << "convert, gdal_translate or gdalinfo missing, or the fixtures could not be made";
    }
    static std::string At(const std::string& name) { return (dir / name).string(); }
    static PeerImage Convert(const std::string& input, const std::string& operation)
    {
        const std::string out = At("peer.tif");
        // Every call writes the same peer.tif. Removing the old one first keeps an earlier result
        // from being taken for this one, and the image is read into memory before the next call
        // replaces it.
        std::filesystem::remove(out);
        if (!ToolRuns("convert -quiet " + At(input) + " " + operation + " " + out))
            return {};
        return ReadPeerImage(out);
    }
    static std::string Output(const std::string& command)
    {
        std::string text;
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            std::array<char, 4096> buffer{};
            size_t n = 0;
            // fread does not end the buffer with a zero, so the text is appended by the number of
            // bytes read. If the pipe cannot be opened the text stays empty.
            while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
                text.append(buffer.data(), n);
            ::pclose(pipe);
        }
        return text;
    }

    // Static, because googletest builds a new fixture object for each test while the files are
    // shared by the suite.
    static inline std::filesystem::path dir;
    static inline bool ready = false;
};

// One curve with the limits fixed at 0..1. The first two points are the end points and inner ones
// follow. A caller whose end points lie elsewhere must set the limits to match, as the composite
// test does.
Carg_CURVES_DATA CurveThrough(std::initializer_list<CPare> points)
{
    Carg_CURVES_DATA a;
    tones::CCurve c;
    c.points = points;
    c.limits[tones::kInMin] = 0;
    c.limits[tones::kInMax] = 1;
    c.limits[tones::kOutMin] = 0;
    c.limits[tones::kOutMax] = 1;
    a.curves.push_back(c);
    return a;
}

// A replay through the registry with the record written and read back.
template <class T>
bool Replay(ToneWorld& world, const char* key, T& stored)
{
    // Writing to a null buffer returns the size needed; the second call fills the bytes.
    std::vector<uint8_t> bytes(static_cast<size_t>(stored.Serialize(nullptr, 0)));
    stored.Serialize(bytes.data(), 0);
    T replayed;
    // The replay uses the object read back, not the one passed in, so a field lost in the record
    // shows up as a wrong picture. A read that does not consume all the bytes counts as a failure.
    if (replayed.Serialize(bytes.data(), 1) != static_cast<int>(bytes.size()))
        return false;
    OV_PARAM param{};
    param.message = FNMSG_EXECUTE;
    param.arguments = &replayed;
    param.callMode = OV_CALL_MACRO;
    return world.Run(key, &param);
}

// GetNewValue in numpy: x the band's values, m its median, p its five levels (input minimum,
// maximum, middle, output minimum, maximum) in value units, lo..hi its range.
constexpr const char* kNumpyLevels =
    "import numpy as np\n"
    "def gnv(x,m,p,lo=0.0,hi=255.0):\n"
    " b,c,d,e,f=p\n q1=max(d-b,1e-7);q2=max(c-d,1e-7);q3=max(f-e,1e-7)\n"
    " h=np.where(x<b,lo,np.where(x<d,lo+(m-lo)*(x-b)/q1,np.where(x<c,m+(hi-m)*(x-d)/q2,hi)))\n"
    " y=e+(h-lo)*q3/(hi-lo)\n"
    " return np.where(np.maximum(e,y)>f,f,np.maximum(e,y))\n";

// A one-band layer's levels replayed through the registry beside GetNewValue in numpy, entry by
// entry of the view gradient: the image value each entry showed before the replay, mapped by
// the model and shown over the gradient's output range.
void ExpectLevelsBesideModel(ToneWorld& world, int index, Carg_HISTOGRAM_DATA& stored, const std::string& dir,
                             double tolerance)
{
    // Everything that describes the state before the replay (range, median, gradient limits and
    // the value shown by each entry) is collected first, because the replay changes the view
    // gradient.
    Ckor_Raster* raster = world.Raster(index);
    tones::LevelsModel model;
    ASSERT_TRUE(model.Prepare(&world.kor, raster));
    // One band gives one entry, which is why index 0 is used for the levels throughout.
    ASSERT_EQ(model.entries.size(), 1u);
    const double lo = model.entries[0].rangeMinimum;
    const double hi = model.entries[0].rangeMaximum;
    const double median = raster->GetHistogram()->GetStatistics(0)->median;
    const int channel = raster->GetViewBand()->GetIndex(0);
    Ckor_Gradient* before = raster->GetViewBand()->GetGradient();
    const tagGRADIENT_DATA* g = before->GetGradientData(channel);
    const double outLo = g->minimum;
    const double outHi = g->maximum;
    std::ofstream shown(dir + "/shown.txt");
    // 17 significant digits carry a double through text unchanged; with the default 6 the
    // comparison could not hold tolerances of 1e-9.
    shown.precision(17);
    for (uint32_t k = 0; k < g->levels; ++k)
        shown << before->GetImageValueNew(channel, static_cast<int>(k), lo, hi) << "\n";
    // Closed here so that the values are on disk before Python opens the file.
    shown.close();
    ASSERT_TRUE(Replay(world, "Histogram", stored));

    std::ostringstream script;
    script.precision(17);
    // The stored levels are fractions of the range and gnv wants value units: 0.2 on 0..255
    // becomes 0.2 * 255 + 0 = 51. The five are written in the order gnv unpacks them, minimum,
    // maximum, middle, then the outputs. The brackets round the lower bound keep the expression
    // valid when it is negative.
    script << kNumpyLevels << "x=np.loadtxt('" << dir << "/shown.txt')\np=np.array([" << stored.inputMinima[0] << ","
           << stored.inputMaxima[0] << "," << stored.inputMiddles[0] << "," << stored.outputMinima[0] << ","
           << stored.outputMaxima[0] << "])*(" << hi << "-(" << lo << "))+(" << lo << ")\n"
           << "np.savetxt('" << dir << "/mapped.txt',gnv(x," << median << ",p," << lo << "," << hi
           << "),fmt='%.17g')\n";
    // The temporary stream is destroyed at the end of the statement, which closes the file before
    // the script runs.
    std::ofstream(dir + "/levels1.py") << script.str();
    ASSERT_TRUE(ToolRuns("/usr/bin/python3 " + dir + "/levels1.py"));
    std::ifstream mapped(dir + "/mapped.txt");
    // Fetched again from the raster, since the pointer taken before the replay may no longer
    // describe the current gradient.
    const tagGRADIENT_DATA* after = raster->GetViewBand()->GetGradient()->GetGradientData(channel);
    for (uint32_t k = 0; k < after->levels; ++k) {
        double y = 0;
        ASSERT_TRUE(static_cast<bool>(mapped >> y)) << k;
        // The model's y is in image units and the gradient holds display values, so y is turned
        // into a fraction of lo..hi, held to 0..1 and spread over the output range read earlier.
        const double expected = outLo + (outHi - outLo) * std::clamp((y - lo) / (hi - lo), 0.0, 1.0);
        ASSERT_NEAR(after->values[k], expected, tolerance) << "entry " << k;
    }
}

// Compares the raster with the reference band by band and stops at the first pixel outside the
// tolerance, which is in the image's own units: 1.0 is one level of 255 or of 65535.
void ExpectNear(ToneWorld& world, int index, const PeerImage& reference, double tolerance)
{
    for (size_t b = 0; b < reference.bands.size(); ++b) {
        const auto ours = BandValues(world.Raster(index), static_cast<int>(b));
        ASSERT_EQ(ours.size(), reference.bands[b].size());
        for (size_t i = 0; i < ours.size(); ++i)
            ASSERT_NEAR(ours[i], reference.bands[b][i], tolerance) << "band " << b << " pixel " << i;
    }
}

}  // namespace

TEST_F(CurvesPeer, SquareCurveBesideFx)
{
    for (const char* file : {"ramp.tif", "g8.tif", "rgb8.tif", "rgb16.tif"}) {
        SCOPED_TRACE(file);
        ToneWorld world;
        const PeerImage image = ReadPeerImage(At(file));
        const int index = LoadPeerImage(world, image);
        // The polynomial through (0, 0), (1, 1) and (0.5, 0.25) is x squared, which is what u*u
        // computes on ImageMagick's 0..1 values.
        Carg_CURVES_DATA stored = CurveThrough({CPare(0, 0), CPare(1, 1), CPare(0.5, 0.25)});
        ASSERT_TRUE(Replay(world, "Curves", stored));
        ExpectNear(world, index, Convert(file, "-fx 'u*u'"), 1.0);
        // On the ramp, where every 8-bit level occurs once, the square is also checked against a
        // second ImageMagick operator.
        if (std::string(file) == "ramp.tif")
            ExpectNear(world, index, Convert(file, "-evaluate pow 2"), 1.0);
    }
}

TEST_F(CurvesPeer, FloatCurveBesideTheTableModel)
{
    ToneWorld world;
    const PeerImage image = ReadPeerImage(At("f32.tif"));
    const int index = LoadPeerImage(world, image);
    Carg_CURVES_DATA stored = CurveThrough({CPare(0, 0), CPare(1, 1), CPare(0.5, 0.25)});
    ASSERT_TRUE(Replay(world, "Curves", stored));
    // The table of 65 536 entries, indexed by the truncated position, in numpy.
    const std::string model = At("model.tif");
    // The model has to copy the table lookup, not just the square: 0.5 * 65535 is cut to 32767,
    // whose entry is 0.249992, while the exact square 0.25 would miss the tolerance of 1e-6.
    // Setting o to None at the end makes GDAL write the file out.
    const std::string script =
        "import numpy as np\nfrom osgeo import gdal\nd=gdal.Open('" + At("f32.tif") +
        "')\na=d.ReadAsArray().astype(np.float64)\nx=np.arange(65536)/65535.0\nt=x*x\n"
        "i=np.clip(np.trunc(a*65535),0,65535).astype(np.int64)\nout=t[i].astype(np.float32)\n"
        "o=gdal.GetDriverByName('GTiff').Create('" + model + "',d.RasterXSize,d.RasterYSize,3,gdal.GDT_Float32)\n"
        "[o.GetRasterBand(b+1).WriteArray(out[b]) for b in range(3)]\no=None\n";
    std::ofstream(At("model.py")) << script;
    ASSERT_TRUE(ToolRuns("/usr/bin/python3 " + At("model.py")));
    ExpectNear(world, index, ReadPeerImage(model), 1e-6);
}

TEST_F(CurvesPeer, CubicCurveBesidePolynomial)
{
    ToneWorld world;
    const int index = LoadPeerImage(world, ReadPeerImage(At("ramp.tif")));
    // Four points give the cubic 3.2x^3 - 4.8x^2 + 2.6x. At 0.25 it is 0.05 - 0.3 + 0.65 = 0.4,
    // and at 0.75 it is 1.35 - 2.7 + 1.95 = 0.6. The polynomial passed to convert must be worked
    // out again if a point changes.
    Carg_CURVES_DATA stored = CurveThrough({CPare(0, 0), CPare(1, 1), CPare(0.25, 0.4), CPare(0.75, 0.6)});
    ASSERT_TRUE(Replay(world, "Curves", stored));
    ExpectNear(world, index, Convert("ramp.tif", "-function polynomial 3.2,-4.8,2.6,0"), 1.0);
}

TEST_F(CurvesPeer, LevelsBesideLevel)
{
    ToneWorld world;
    const int index = LoadPeerImage(world, ReadPeerImage(At("g8.tif")));
    Ckor_Raster* raster = world.Raster(index);
    // The median by the kernel's running sum, which the middle must sit on to make the map linear.
    tones::LevelsModel model;
    ASSERT_TRUE(model.Prepare(&world.kor, raster));
    const double med = raster->GetHistogram()->GetStatistics(0)->median;
    Carg_HISTOGRAM_DATA stored;
    stored.SetCount(1);
    stored.inputMinima[0] = 0.2;
    stored.inputMaxima[0] = 0.8;
    // Places the middle as far between the input limits as the median lies in 0..255, so both
    // halves have the same slope. With a median of 100 the middle is level 111: below it 100 /
    // (111 - 51) and above it 155 / (204 - 111) are both 1.667.
    stored.inputMiddles[0] = 0.2 + 0.6 * med / 255.0;
    stored.outputMinima[0] = 0.1;
    stored.outputMaxima[0] = 0.9;
    ASSERT_TRUE(Replay(world, "Histogram", stored));
    // Without a selection the levels go to the view gradient: each pixel's value read through it.
    const tagGRADIENT_DATA* g = raster->GetViewBand()->GetGradient()->GetGradientData(0);
    // The pixel values below index this table directly, so it must have an entry for all 256
    // levels.
    ASSERT_EQ(g->levels, 256u);
    const auto in = BandValues(raster, 0);
    // The first operator stretches 20%..80% to the full range, the second squeezes that into
    // 10%..90%. A pixel of 102 is 0.4, becomes 0.333 and then 0.367, about 93.5.
    const PeerImage reference = Convert("g8.tif", "-level 20%,80% +level 10%,90%");
    ASSERT_EQ(reference.bands.size(), 1u);
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_NEAR(g->values[static_cast<int>(in[i])], reference.bands[0][i], 1.0) << "pixel " << i;
}

TEST_F(CurvesPeer, StatisticsBesideGdalinfo)
{
    ToneQtApp();
    const std::string info = Output("gdalinfo -stats -hist " + At("rgb8.tif"));
    ToneWorld world;
    const int index = LoadPeerImage(world, ReadPeerImage(At("rgb8.tif")));
    (void)index;
    struct Band {
        double minimum = 0, maximum = 0, mean = 0, deviation = 0;
        std::vector<uint64_t> buckets;
    };
    std::vector<Band> bands;
    std::istringstream lines(info);
    std::string line;
    while (std::getline(lines, line)) {
        // The counts stand on the line after this heading, so a second line is read here. The
        // heading opens a new band, and the statistics lines that follow are credited to the last
        // band opened; the parsing depends on that order.
        if (line.find("256 buckets from") != std::string::npos) {
            bands.emplace_back();
            std::getline(lines, line);
            std::istringstream counts(line);
            uint64_t c = 0;
            while (counts >> c)
                bands.back().buckets.push_back(c);
        }
        if (!bands.empty() && line.find("STATISTICS_MINIMUM=") != std::string::npos)
            bands.back().minimum = std::stod(line.substr(line.find('=') + 1));
        if (!bands.empty() && line.find("STATISTICS_MAXIMUM=") != std::string::npos)
            bands.back().maximum = std::stod(line.substr(line.find('=') + 1));
        if (!bands.empty() && line.find("STATISTICS_MEAN=") != std::string::npos)
            bands.back().mean = std::stod(line.substr(line.find('=') + 1));
        if (!bands.empty() && line.find("STATISTICS_STDDEV=") != std::string::npos)
            bands.back().deviation = std::stod(line.substr(line.find('=') + 1));
    }
    // Checked before the dialog is opened, because the comparisons below index three bands.
    ASSERT_EQ(bands.size(), 3u);
    std::vector<QString> texts[3];
    const auto ask = [&](QWidget* dialog) {
        auto* channels = dialog->findChild<QComboBox*>("1324");
        for (int b = 0; b < 3; ++b) {
            // Item 0 is passed over; items 1 to 3 are the bands. The labels are read right after
            // the change, in the order the checks below expect: pixel count, minimum, maximum,
            // mean, deviation.
            channels->setCurrentIndex(b + 1);
            for (const char* id : {"1202", "1201", "1205", "1200", "1206"})
                texts[b].push_back(dialog->findChild<QLabel*>(id)->text());
        }
        QTest::mouseClick(dialog->findChild<QPushButton*>("2"), Qt::LeftButton);
    };
    // Run does not return while the dialog is open, so the dialog is worked from a timer that
    // fires inside its event loop. An interval of 0 makes it look again on each pass until the
    // window is visible.
    auto* timer = new QTimer;
    timer->setInterval(0);
    QObject::connect(timer, &QTimer::timeout, [timer, ask] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->objectName() == "1010") {
                // Stopped before the dialog is touched, so that events handled during the click
                // cannot start a second round. deleteLater, because the timer is still in the
                // middle of its own signal.
                timer->stop();
                timer->deleteLater();
                ask(w);
                return;
            }
    });
    timer->start();
    // The dialog is left through button 2, and Run then reports false. By the time it returns, the
    // lambda has filled the texts.
    EXPECT_FALSE(world.Run("Histogram"));
    const PeerImage image = ReadPeerImage(At("rgb8.tif"));
    // Widened before the multiplication, so the product is computed in 64 bits.
    const auto pixels = static_cast<uint64_t>(image.width) * image.height;
    for (int b = 0; b < 3; ++b) {
        SCOPED_TRACE(b);
        ASSERT_EQ(texts[b].size(), 5u);
        EXPECT_EQ(texts[b][0].toULongLong(), pixels);
        EXPECT_EQ(texts[b][1].toDouble(), bands[static_cast<size_t>(b)].minimum);
        EXPECT_EQ(texts[b][2].toDouble(), bands[static_cast<size_t>(b)].maximum);
        // Mean and deviation are read from label text, which holds rounded numbers, hence the
        // tolerance; count, minimum and maximum must match exactly.
        EXPECT_NEAR(texts[b][3].toDouble(), bands[static_cast<size_t>(b)].mean, 0.01);
        EXPECT_NEAR(texts[b][4].toDouble(), bands[static_cast<size_t>(b)].deviation, 0.01);
    }
    // The composite's bins are the sum of the three bands' buckets.
    Ckor_Histogram* h = world.Raster(index)->GetHistogram();
    // The bands have histograms 0 to 2 and the composite follows them as 3, although in the stored
    // records the composite comes first.
    ASSERT_EQ(h->GetHistogramSize(3), 256u);
    const uint64_t* sum = h->GetHistogramData(3);
    for (size_t k = 0; k < 256; ++k)
        ASSERT_EQ(sum[k], bands[0].buckets[k] + bands[1].buckets[k] + bands[2].buckets[k]) << k;
}

TEST_F(CurvesPeer, CompositeAndBandCurvesBesideNumpy)
{
    ToneWorld world;
    const int index = LoadPeerImage(world, ReadPeerImage(At("rgb8.tif")));
    // The composite squares; band 0 keeps it, band 1 scales it by 0.8, band 2 lifts it by 0.2.
    Carg_CURVES_DATA stored = CurveThrough({CPare(0, 0), CPare(1, 1), CPare(0.5, 0.25)});
    // Adding a vector's own element is allowed, even when the vector has to grow. Curve 1 is then
    // made straight, so the copies taken from it below start as identity curves with limits 0..1.
    stored.curves.push_back(stored.curves[0]);
    stored.curves[1].points = {CPare(0, 0), CPare(1, 1)};
    stored.curves.push_back(stored.curves[1]);
    stored.curves[2].points = {CPare(0, 0), CPare(1, 0.8)};
    // The output limit follows the lowered end point, as the editor keeps it; the lifted minimum
    // of curve 3 is matched in the same way.
    stored.curves[2].limits[tones::kOutMax] = 0.8;
    stored.curves.push_back(stored.curves[1]);
    stored.curves[3].points = {CPare(0, 0.2), CPare(1, 1)};
    stored.curves[3].limits[tones::kOutMin] = 0.2;
    ASSERT_TRUE(Replay(world, "Curves", stored));
    const std::string model = At("composite.tif");
    // The composite is applied first and the band's curve to its result. Level 128 squares to
    // 64.25; band 0 keeps 64, band 1 gets 0.8 * 64.25 = 51.4, so 51, and band 2 gets 51 + 51.4 =
    // 102.4, so 102.
    const std::string script =
        "import numpy as np\nfrom osgeo import gdal\nd=gdal.Open('" + At("rgb8.tif") +
        "')\na=d.ReadAsArray().astype(np.float64)\nk=np.arange(256.0)\nc0=255*(k/255)**2\n"
        "t=[c0, 0.8*c0, 51+0.8*c0]\nout=np.stack([np.trunc(t[b][a[b].astype(np.int64)]) for b in range(3)])\n"
        "o=gdal.GetDriverByName('GTiff').Create('" + model + "',d.RasterXSize,d.RasterYSize,3,gdal.GDT_Byte)\n"
        "[o.GetRasterBand(b+1).WriteArray(out[b]) for b in range(3)]\no=None\n";
    std::ofstream(At("composite.py")) << script;
    ASSERT_TRUE(ToolRuns("/usr/bin/python3 " + At("composite.py")));
    ExpectNear(world, index, ReadPeerImage(model), 1.0);
}

TEST_F(CurvesPeer, CurveRecordedOnEightBitsReplaysOnSixteen)
{
    ASSERT_TRUE(ToolRuns("gdal_translate -q -b 1 " + At("rgb16.tif") + " " + At("g16.tif")));
    std::vector<double> relative[2];
    int which = 0;
    for (const char* file : {"g8.tif", "g16.tif"}) {
        ToneWorld world;
        const int index = LoadPeerImage(world, ReadPeerImage(At(file)));
        Carg_CURVES_DATA stored = CurveThrough({CPare(0, 0), CPare(1, 1), CPare(0.3, 0.6)});
        ASSERT_TRUE(Replay(world, "Curves", stored));
        // Results are divided by the top value of their depth so that both files can be compared
        // as fractions.
        const double top = which == 0 ? 255 : 65535;
        for (double v : BandValues(world.Raster(index), 0))
            relative[which].push_back(v / top);
        ++which;
    }
    ASSERT_EQ(relative[0].size(), relative[1].size());
    // The tolerance is one 8-bit level, since the 8-bit file can hold neither its input nor its
    // result more finely.
    for (size_t i = 0; i < relative[0].size(); ++i)
        ASSERT_NEAR(relative[0][i], relative[1][i], 1.0 / 255) << i;
}

TEST_F(CurvesPeer, CompositeAndBandLevelsBesideNumpy)
{
    ToneWorld world;
    const int index = LoadPeerImage(world, ReadPeerImage(At("rgb8.tif")));
    Ckor_Raster* raster = world.Raster(index);
    // Entry 0 the composite, then the bands: input min, max, middle, output min, max.
    const double levels[4][5] = {
        {0.1, 0.9, 0.5, 0, 1}, {0.2, 0.8, 0.4, 0.1, 0.9}, {0, 1, 0.6, 0, 1}, {0.05, 0.95, 0.5, 0.2, 1}};
    Carg_HISTOGRAM_DATA stored;
    stored.SetCount(4);
    for (size_t e = 0; e < 4; ++e) {
        stored.inputMinima[e] = levels[e][0];
        stored.inputMaxima[e] = levels[e][1];
        stored.inputMiddles[e] = levels[e][2];
        stored.outputMinima[e] = levels[e][3];
        stored.outputMaxima[e] = levels[e][4];
    }
    ASSERT_TRUE(Replay(world, "Histogram", stored));
    Ckor_Histogram* h = raster->GetHistogram();
    // The medians come in histogram order, the bands first and the composite last, so the script
    // pairs med[b] with L[b+1] and med[3] with L[0].
    std::ostringstream medians;
    for (uint32_t r = 0; r < 4; ++r)
        medians << (r ? "," : "") << h->GetStatistics(r)->median;
    // GetNewValue and GetNewValue2 over 0..255 in numpy, every level of every band.
    const std::string out = At("levels.txt");
    std::ostringstream script;
    // The script spells out the levels table from above a second time, so a change must be made in
    // both. For levels the band's map runs first and the composite's on its result, the reverse of
    // the curves.
    script << kNumpyLevels << "L=np.array(" << "[[0.1,0.9,0.5,0,1],[0.2,0.8,0.4,0.1,0.9],[0,1,0.6,0,1],"
           << "[0.05,0.95,0.5,0.2,1]])*255\nmed=[" << medians.str() << "]\n"
           << "x=np.arange(256.0)\nrows=[gnv(gnv(x,med[b],L[b+1]),med[3],L[0]) for b in range(3)]\n"
           << "np.savetxt('" << out << "',np.array(rows))\n";
    std::ofstream(At("levels.py")) << script.str();
    ASSERT_TRUE(ToolRuns("/usr/bin/python3 " + At("levels.py")));
    // The file has one row of 256 numbers per band, and >> skips the line ends, so the two loops
    // read it straight through in the order it was written.
    std::ifstream model(out);
    for (int b = 0; b < 3; ++b) {
        // The view band says which gradient channel shows band b, so the channel is looked up and
        // not assumed equal to b.
        const int channel = raster->GetViewBand()->GetIndex(b);
        const tagGRADIENT_DATA* g = raster->GetViewBand()->GetGradient()->GetGradientData(channel);
        ASSERT_EQ(g->levels, 256u);
        for (int k = 0; k < 256; ++k) {
            double expected = 0;
            ASSERT_TRUE(static_cast<bool>(model >> expected));
            ASSERT_NEAR(g->values[k], expected, 1.0) << "band " << b << " level " << k;
        }
    }
}

TEST_F(CurvesPeer, LevelsWithTheMiddleElsewhereBesideNumpy)
{
    // Middles below and above the linear point bend the map on either side of the median.
    for (const double middle : {0.35, 0.7}) {
        SCOPED_TRACE(middle);
        ToneWorld world;
        const int index = LoadPeerImage(world, ReadPeerImage(At("g8.tif")));
        Carg_HISTOGRAM_DATA stored;
        stored.SetCount(1);
        // The limits enclose both middles, so each half of the map has a width above zero: for
        // 0.35 the lower half is 0.15 wide and the upper 0.45.
        stored.inputMinima[0] = 0.2;
        stored.inputMaxima[0] = 0.8;
        stored.inputMiddles[0] = middle;
        stored.outputMinima[0] = 0.1;
        stored.outputMaxima[0] = 0.9;
        ExpectLevelsBesideModel(world, index, stored, dir.string(), 1e-6);
    }
}

TEST_F(CurvesPeer, FloatLevelsTypedAndReplayedBesideNumpy)
{
    ASSERT_TRUE(ToolRuns("gdal_translate -q -b 1 " + At("f32.tif") + " " + At("gf32.tif")));
    ToneWorld world;
    const int index = LoadPeerImage(world, ReadPeerImage(At("gf32.tif")));
    // Typed on the 0..1 float band, the levels keep their values and are stored as they are.
    tones::LevelsModel model;
    ASSERT_TRUE(model.Prepare(&world.kor, world.Raster(index)));
    // Called without a record before the levels are typed, so the values stored below are those
    // passed to the setters.
    model.LoadLevels(nullptr);
    model.SetInputMiddle(0, 0.5);
    model.SetInputMinimum(0, 0.25);
    model.SetInputMaximum(0, 0.75);
    model.SetOutputMinimum(0, 0.1);
    model.SetOutputMaximum(0, 0.95);
    Carg_HISTOGRAM_DATA stored;
    model.StoreLevels(stored);
    ASSERT_EQ(stored.inputMinima.size(), 1u);
    // On a range of 0..1 a level in value units and its stored fraction are the same number, so
    // 0.25 typed must come out as 0.25.
    EXPECT_DOUBLE_EQ(stored.inputMinima[0], 0.25);
    EXPECT_DOUBLE_EQ(stored.inputMiddles[0], 0.5);
    EXPECT_DOUBLE_EQ(stored.inputMaxima[0], 0.75);
    EXPECT_DOUBLE_EQ(stored.outputMinima[0], 0.1);
    EXPECT_DOUBLE_EQ(stored.outputMaxima[0], 0.95);
    // The helper prepares a model of its own from the raster; the typed one contributes just the
    // record.
    ExpectLevelsBesideModel(world, index, stored, dir.string(), 1e-9);
}
