// The view against real tools: its coordinates against gdaltransform on a GeoTIFF made by
// gdal_create, its offscreen picture against ImageMagick's sampling, and its printing against
// poppler's pdfinfo and pdftoppm with ImageMagick's trim.

#include <gtest/gtest.h>

#include <QImage>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gdal.h>

#include <cstdlib>
#include <random>
#include <sstream>

#include "ViewFixture.h"
#include "services/PrintResolution.h"
#include "RequirePeers.h"

namespace {

// Searches the PATH, so that a test can tell an absent tool from one that runs and fails before
// its first RunTool call.
bool HaveTool(const char* name)
{
    return !QStandardPaths::findExecutable(name).isEmpty();
}

// Starts the program without a shell, so parentheses and percent signs in the arguments reach it
// unchanged. A timeout or a nonzero exit code is recorded as a failure but does not stop the
// caller, which gets whatever was written to standard output and has to check it.
QByteArray RunTool(const QString& program, const QStringList& arguments, const QByteArray& input = {})
{
    QProcess p;
    p.start(program, arguments);
    if (!input.isEmpty()) {
        p.write(input);
    }
    // Ends the child's standard input: gdaltransform reads points until the end of its input and
    // would otherwise wait until the timeout below.
    p.closeWriteChannel();
    const bool finished = p.waitForFinished(120000);
    EXPECT_TRUE(finished && p.exitCode() == 0) << program.toStdString() << ": " << p.readAllStandardError().toStdString();
    return p.readAllStandardOutput();
}

TEST(ViewPeer, CoordinatesAgainstGdaltransform)
{
    if (!HaveTool("gdal_create") || !HaveTool("gdaltransform"))
        OV_PEER_MISSING() << "gdal-bin is not installed";
    QTemporaryDir dir;
    const QString tif = dir.filePath("g.tif");
    // 500 x 300 pixels over 1000 x 600 units make square pixels of 2 units, as MakeDocument takes
    // a single pixel size for both axes.
    RunTool("gdal_create", {"-of", "GTiff", "-outsize", "500", "300", "-bands", "1", "-a_srs", "EPSG:32637", "-a_ullr",
                        "500000", "6000600", "501000", "6000000", tif});
    GDALAllRegister();
    GDALDatasetH ds = GDALOpen(tif.toUtf8().constData(), GA_ReadOnly);
    ASSERT_NE(ds, nullptr);
    double gt[6];
    // GDAL's origin is the outer corner of the upper-left pixel and gt[5] is negative, so half a
    // pixel is added on each axis below: (500000, 6000600) becomes the centre (500001, 6000599).
    ASSERT_EQ(GDALGetGeoTransform(ds, gt), CE_None);
    const int w = GDALGetRasterXSize(ds);
    const int h = GDALGetRasterYSize(ds);
    GDALClose(ds);

    ViewApp app;
    // The document's georeference as the GDAL-backed reader gives it: pixel centres.
    CViewDoc* doc = MakeDocument(app, w, h, gt[1], gt[0] + gt[1] / 2, gt[3] + gt[5] / 2);
    COrvView view(&app);
    view.resize(400, 200);
    view.show();
    view.SetDocument(doc);
    view.SetZoom(1, 0);
    view.ScrollToPosition(0, 0);
    ASSERT_EQ(view.viewport()->width(), 400);

    // A fixed seed repeats the same points on each run.
    std::mt19937 random(24);
    std::uniform_int_distribution<int> xs(0, w - 1);
    std::uniform_int_distribution<int> ys(0, h - 1);
    std::vector<COV_Point64> pixels;
    QByteArray input;
    for (int i = 0; i < 1000; ++i) {
        pixels.emplace_back(xs(random), ys(random));
        // gdaltransform counts pixels from the raster's outer corner, so the centre of pixel 0 is
        // 0.5 there, while the view's whole coordinates stand for centres.
        input += QByteArray::number(pixels.back().x + 0.5, 'f', 1) + " " + QByteArray::number(pixels.back().y + 0.5, 'f', 1) + "\n";
    }
    std::istringstream out(RunTool("gdaltransform", {tif}, input).toStdString());
    for (const COV_Point64& s : pixels) {
        double x = 0, y = 0, z = 0;
        // Each input line gives three numbers in the same order; z is read only to keep the next x
        // in step.
        ASSERT_TRUE(out >> x >> y >> z);
        CPare g;
        view.GetCoordView()->ScalePointToGeo(&s, &g);
        // Pixel centres are whole numbers here (500001 + 2 * column), which a double holds
        // exactly, so the tolerance can be this tight.
        EXPECT_NEAR(g.x, x, 1e-9);
        EXPECT_NEAR(g.y, y, 1e-9);
        // Client -> geo -> client returns the pixel.
        const COV_Point64 c(s.x % 400, s.y % 200);
        CPare cg;
        view.GetCoordView()->ClientPointToGeo(&c, &cg);
        COV_Point64 back;
        view.GetCoordView()->GeoPointToClient(&cg, &back);
        EXPECT_EQ(back, c);
    }
    view.SetDocument(nullptr);
    CloseDocument(doc);
}

TEST(ViewPeer, OffscreenPictureAgainstImageMagick)
{
    if (!HaveTool("convert"))
        OV_PEER_MISSING() << "ImageMagick is not installed";
    QTemporaryDir dir;
    const QString quad = dir.filePath("quad.tga");
    const QString ref = dir.filePath("ref.png");
    // Builds the 4000 x 2000 picture that QuadObject paints: red and lime above blue and yellow.
    // Lime is the full 0,255,0 green.
    RunTool("convert", {"(", "-size", "2000x1000", "xc:red", "xc:lime", "+append", ")", "(", "-size", "2000x1000",
                    "xc:blue", "xc:yellow", "+append", ")", "-append", quad});
    // Sampling picks source pixels without blending them, so the reference keeps the four pure
    // colours and can be compared exactly.
    RunTool("convert", {quad, "-sample", "25%", ref});
    QImage expected(ref);
    ASSERT_EQ(expected.size(), QSize(1000, 500));

    ViewApp app;
    CViewDoc* doc = MakeDocument(app, 4000, 2000);
    QuadObject::width = 4000;
    QuadObject::height = 2000;
    AddQuadLayer(app, doc);
    COrvView view(&app);
    view.resize(1000, 500);
    view.show();
    view.SetDocument(doc);
    view.SetZoom(0.25, 0);
    view.RedrawView(nullptr, 1, -1);
    // Drawing runs on a worker, so the grab has to wait until it is done.
    ASSERT_TRUE(view.WaitIdle(10000));
    const QImage shot = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shot.size(), QSize(1000, 500));
    const QImage ref32 = expected.convertToFormat(QImage::Format_RGB32);
    int wrong = 0;
    QPoint first(-1, -1);
    // Within one pixel of the quadrant borders either colour may show.
    for (int y = 0; y < 500; ++y)
        for (int x = 0; x < 1000; ++x) {
            if (std::abs(x - 500) <= 1 || std::abs(y - 250) <= 1 || shot.pixel(x, y) == ref32.pixel(x, y))
                continue;
            // Only the first mismatch sets the point, while the count goes on, so one message
            // reports them all.
            if (!wrong++)
                first = QPoint(x, y);
        }
    EXPECT_EQ(wrong, 0) << "first at " << first.x() << "," << first.y();
    view.SetDocument(nullptr);
    doc->GetLayers()->RemoveAll(0);
    CloseDocument(doc);
}

TEST(ViewPeer, PrintingToPdf)
{
    if (!HaveTool("pdfinfo") || !HaveTool("pdftoppm") || !HaveTool("convert"))
        OV_PEER_MISSING() << "poppler-utils or ImageMagick is not installed";
    QTemporaryDir dir;
    const QString pdf = dir.filePath("page.pdf");
    ViewApp app;
    CViewDoc* doc = MakeDocument(app, 1000, 500);
    // At 100 pixels a centimetre the 1000 x 500 document measures 10 x 5 cm on paper.
    doc->GetInfo()->GetPrintResolution().Set(100, CPrintResolution::PerCentimetre);
    // The document is the red upper-left quadrant of a picture twice its size.
    QuadObject::width = 2000;
    QuadObject::height = 1000;
    // The limits fall exactly on the quadrant borders, so a single colour fills the document and
    // the trim below finds its whole rectangle.
    QuadObject::limitWidth = 1000;
    QuadObject::limitHeight = 500;
    AddQuadLayer(app, doc);
    COrvView view(&app);
    view.resize(300, 200);
    view.SetDocument(doc);
    {
        // The printer lives in its own block, so it is gone before pdfinfo opens the file.
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        printer.setPageSize(QPageSize(QPageSize::A4));
        printer.setResolution(300);
        ASSERT_EQ(view.Print(&printer), 1);
    }
    const QString info = QString::fromUtf8(RunTool("pdfinfo", {pdf}));
    EXPECT_TRUE(info.contains(QRegularExpression("Pages:\\s+1\\n"))) << info.toStdString();
    // Qt writes the media box in whole points: A4 is 595 x 842 there.
    const QRegularExpressionMatch size = QRegularExpression("Page size:\\s+([0-9.]+) x ([0-9.]+) pts").match(info);
    ASSERT_TRUE(size.hasMatch()) << info.toStdString();
    EXPECT_NEAR(size.captured(1).toDouble(), 595.28, 0.75);
    EXPECT_NEAR(size.captured(2).toDouble(), 841.89, 0.75);
    // Rendering at the printer's 300 dpi keeps the pixel units equal; -singlefile leaves the page
    // number out of the name page.png.
    RunTool("pdftoppm", {"-r", "300", "-png", "-singlefile", pdf, dir.filePath("page")});
    // Trimming cuts the blank margin off; the format then gives the size of what is left and its
    // offset on the page.
    const QString trim = QString::fromUtf8(
        RunTool("convert", {dir.filePath("page.png"), "-trim", "-format", "%w %h %X %Y", "info:"}));
    const QStringList v = trim.split(' ');
    ASSERT_EQ(v.size(), 4) << trim.toStdString();
    // 10 cm at 300 dpi is 10 / 2.54 * 300 = 1181.1 pixels, and 5 cm is 590.6.
    EXPECT_NEAR(v[0].toInt(), 1181, 2);
    EXPECT_NEAR(v[1].toInt(), 591, 2);
    // Centred on the printable area.
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setResolution(300);
    // The area inside the margins, measured from the page corner in the same 300 dpi pixels as the
    // trim offset.
    const QRect area = printer.pageLayout().paintRectPixels(300);
    const double cx = v[2].toInt() + v[0].toInt() / 2.0;
    const double cy = v[3].toInt() + v[1].toInt() / 2.0;
    EXPECT_NEAR(cx, area.x() + area.width() / 2.0, 3);
    EXPECT_NEAR(cy, area.y() + area.height() / 2.0, 3);
    // The limits are static and outlast this test; zero lifts them for the layers drawn later.
    QuadObject::limitWidth = 0;
    QuadObject::limitHeight = 0;
    view.SetDocument(nullptr);
    doc->GetLayers()->RemoveAll(0);
    CloseDocument(doc);
}

}  // namespace
