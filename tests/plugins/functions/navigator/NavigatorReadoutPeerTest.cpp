// The information pane in the program against ImageMagick: band values in their own mode, as
// percentages, grey, HSB and HLS; the image size, millimetres, the dragged size in pixels, and
// the texts outside the image, for a band the raster lacks and after the mouse leaves.
#include <gtest/gtest.h>

#include <QLabel>
#include <QRegularExpression>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "NavigatorProgramSupport.h"
#include "context/Layer.h"
#include "geo/GeoInfo.h"
#include "geo/XMLGeoProjection.h"
#include "context/Layers.h"
#include "raster/RasterChif.h"
#include "raster/ViewBand.h"
#include "RequirePeers.h"

namespace {

std::vector<double> NumbersIn(const QString& text)
{
    std::vector<double> out;
    static const QRegularExpression number(QStringLiteral("-?[0-9]+(\\.[0-9]+)?(e[-+]?[0-9]+)?"));
    auto it = number.globalMatch(text);
    while (it.hasNext())
        out.push_back(it.next().captured(0).toDouble());
    return out;
}

// The number after the label of a text; NaN when there is none.
double ReadoutNumber(const QString& text)
{
    const std::vector<double> n = NumbersIn(text.section(QLatin1Char(':'), 1));
    return n.empty() ? std::nan("") : n.front();
}

double HueDistance(double a, double b)
{
    const double d = std::fabs(a - b);
    return std::min(d, 360 - d);
}

class InfoPane {
public:
    // Brings the pane's tab in front of the navigator's, as a user does to read it.
    explicit InfoPane(COrvApp* app)
        : m_dock(NavDock(app, "CColorPickerPanel"))
    {
        if (m_dock) {
            m_dock->raise();
            QCoreApplication::processEvents();
        }
    }
    bool Found() const { return m_dock != nullptr; }
    QString Text(const char* name) const
    {
        QLabel* label = m_dock->findChild<QLabel*>(QString::fromLatin1(name));
        return label ? label->text() : QStringLiteral("<missing>");
    }

private:
    QDockWidget* m_dock;
};

// A client point of the view well inside the document pixel (x, y) at zoom 1.
QPoint ClientOfPixel(COrvView* view, int x, int y)
{
    const COV_Point64 scale(x, y);
    COV_Point64 client;
    view->GetCoordView()->ScalePointToClient(&scale, &client);
    return QPoint(static_cast<int>(client.x), static_cast<int>(client.y));
}

void Hover(COrvView* view, QPoint at, Qt::MouseButtons buttons = Qt::NoButton)
{
    // Every view's drawing settled first (the map's and the navigator's preview): the pane takes
    // the document without waiting, so a move made while a drawing asks for the document shows
    // nothing, and on a loaded machine the preview may still be drawing here.
    for (QWidget* widget : QApplication::allWidgets()) {
        if (auto* any = dynamic_cast<COrvView*>(widget))
            any->WaitIdle(10000);
    }
    NavSendMouse(view->viewport(), QEvent::MouseMove, at, Qt::NoButton, buttons);
}

void Track(COrvApp* app, COrvView* view)
{
    app->GetMainFrame()->SetActiveView(view);
    QCoreApplication::processEvents();
    app->SendMessageToFunctions(7, 0, 0, static_cast<Ckor_View*>(view));
    view->SetZoom(1, 1);
    view->ScrollToPosition(0, 0);
    view->WaitIdle(10000);
    // A first move outside the tracked view clears, then the pane tracks this one.
    app->SendMessageToFunctions(675, 0, 0, static_cast<Ckor_View*>(view));
}

TEST(NavigatorReadoutPeer, ValuesSizesAndTextsAgainstImageMagick)
{
    if (std::system("command -v convert >/dev/null 2>&1") != 0)
        OV_PEER_MISSING() << "ImageMagick's convert is missing";
    NavigatorProgramEnvironment env;
    const std::string dir = env.Work();
    const std::string rgb = dir + "/rgb.tga";
    // Stored top-down: the TGA plug-in reads some rows of ImageMagick's bottom-up files from
    // the wrong place, which is its own fault, not the pane's.
    ASSERT_EQ(std::system(("convert -size 256x256 -seed 3 plasma:fractal -depth 8 -type TrueColor -orient TopLeft " + rgb)
                              .c_str()),
              0);
    ov::ResourceModuleScope resources(ov::ProgramResources());
    auto app = env.Start({rgb});
    ASSERT_NE(app, nullptr);
    InfoPane pane(app.get());
    ASSERT_TRUE(pane.Found());
    ASSERT_TRUE(NavCommandOn(app.get(), "ColorPicker"));
    COLORPICKER_DATA* data = InfoData(app.get());
    ASSERT_NE(data, nullptr);
    // A fresh start: own mode, values, the document's unit.
    EXPECT_EQ(data->colorMode, 0);
    EXPECT_EQ(data->showPercent, 0);
    EXPECT_EQ(data->coordUnit, 0);

    // ---- the RGB image against ImageMagick
    COrvView* view = NavDocumentView(app.get(), 0);
    ASSERT_NE(view, nullptr);
    Track(app.get(), view);
    // The hover points, and the pixels under them as the pane reports them in pixel units.
    std::vector<QPoint> clients;
    std::vector<QPoint> pixels;
    data->coordUnit = 1;
    for (const QPoint& target : std::vector<QPoint>{{201, 77}, {1, 1}, {3, 0}, {17, 100}, {128, 128}, {254, 3}, {90, 254}}) {
        const QPoint client = ClientOfPixel(view, target.x(), target.y()) + QPoint(1, 1);
        Hover(view, client);
        const double px = ReadoutNumber(pane.Text("X"));
        const double py = ReadoutNumber(pane.Text("Y"));
        ASSERT_TRUE(std::fabs(px - target.x()) <= 1 && std::fabs(py - target.y()) <= 1)
            << pane.Text("X").toStdString() << " " << pane.Text("Y").toStdString();
        clients.push_back(client);
        pixels.emplace_back(static_cast<int>(px), static_cast<int>(py));
    }
    data->coordUnit = 0;
    QString format;
    QString hsb;
    QString hsl;
    for (const QPoint& p : pixels) {
        const QString at = QStringLiteral("p{%1,%2}").arg(p.x()).arg(p.y());
        format += QStringLiteral("%[pixel:%1] %[fx:100*(%1.r+%1.g+%1.b)/3];").arg(at);
        hsb += QStringLiteral("%[fx:360*%1.r] %[fx:100*%1.g] %[fx:100*%1.b];").arg(at);
    }
    hsl = hsb;
    const auto run = [&](const QString& options, const QString& fmt) {
        return QString::fromUtf8(RunShell(QStringLiteral("convert '%1' %2 -format '%3' info:")
                                              .arg(QString::fromStdString(rgb), options, fmt)))
            .split(QLatin1Char(';'), Qt::SkipEmptyParts);
    };
    const QStringList plain = run(QString(), format);
    const QStringList hsbValues = run(QStringLiteral("-colorspace HSB"), hsb);
    const QStringList hslValues = run(QStringLiteral("-colorspace HSL"), hsl);
    ASSERT_EQ(plain.size(), static_cast<qsizetype>(pixels.size()));
    ASSERT_EQ(hsbValues.size(), static_cast<qsizetype>(pixels.size()));
    ASSERT_EQ(hslValues.size(), static_cast<qsizetype>(pixels.size()));
    for (size_t i = 0; i < pixels.size(); ++i) {
        const QPoint client = clients[i];
        const std::vector<double> im = NumbersIn(plain[static_cast<qsizetype>(i)]);
        ASSERT_GE(im.size(), 4u) << plain[static_cast<qsizetype>(i)].toStdString();
        const char* channels[3] = {"C0", "C1", "C2"};
        // Own mode, values and percentages.
        data->colorMode = 0;
        data->showPercent = 0;
        Hover(view, client);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(ReadoutNumber(pane.Text(channels[k])), im[static_cast<size_t>(k)]) << i << " " << k;
        data->showPercent = 1;
        Hover(view, client);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(pane.Text(channels[k]).section(QLatin1Char(':'), 1).trimmed(),
                      QString::asprintf("%.1f%%", 100 * im[static_cast<size_t>(k)] / 255))
                << i << " " << k;
        // Grey: the average.
        data->colorMode = 1;
        Hover(view, client);
        EXPECT_NEAR(ReadoutNumber(pane.Text("C0")), im[3], 0.05) << i;
        // HSB and HLS in percent.
        const std::vector<double> b = NumbersIn(hsbValues[static_cast<qsizetype>(i)]);
        const std::vector<double> l = NumbersIn(hslValues[static_cast<qsizetype>(i)]);
        ASSERT_EQ(b.size(), 3u);
        ASSERT_EQ(l.size(), 3u);
        data->colorMode = 3;
        Hover(view, client);
        if (b[1] > 0.1) {
            EXPECT_LE(HueDistance(ReadoutNumber(pane.Text("C0")), b[0]), 0.1) << i;
        }
        EXPECT_NEAR(ReadoutNumber(pane.Text("C1")), b[1], 0.1) << i;
        EXPECT_NEAR(ReadoutNumber(pane.Text("C2")), b[2], 0.1) << i;
        data->colorMode = 4;
        Hover(view, client);
        if (l[1] > 0.1) {
            EXPECT_LE(HueDistance(ReadoutNumber(pane.Text("C0")), l[0]), 0.1) << i;
        }
        // The pane shows H, L, S; ImageMagick's channels are H, S, L.
        EXPECT_NEAR(ReadoutNumber(pane.Text("C1")), l[2], 0.1) << i;
        EXPECT_NEAR(ReadoutNumber(pane.Text("C2")), l[1], 0.1) << i;
    }
    data->colorMode = 0;
    data->showPercent = 0;
    // Outside the image only the labels show.
    Hover(view, QPoint(790, 590));
    EXPECT_EQ(pane.Text("C0"), QStringLiteral("R : "));
    EXPECT_EQ(pane.Text("C2"), QStringLiteral("B : "));
    // A view-band record naming band 5 of the three leaves that channel empty.
    Ckor_Raster* raster = Ckor_Layer::GetRaster(view->GetDocument()->GetLayers()->GetLayer(0));
    ASSERT_NE(raster, nullptr);
    view->WaitIdle(10000);
    const int kept = raster->GetViewBand()->SetBand(2, 5);
    Hover(view, ClientOfPixel(view, 10, 10));
    EXPECT_EQ(pane.Text("C2"), QStringLiteral("B : "));
    EXPECT_NE(pane.Text("C0"), QStringLiteral("R : "));
    raster->GetViewBand()->SetBand(2, kept);
    // Leaving the view clears the pane.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(view->viewport(), &leave);
    EXPECT_EQ(pane.Text("X"), QStringLiteral("X :"));
    EXPECT_EQ(pane.Text("C0"), QString());
    EXPECT_EQ(pane.Text("Size"), QString());

    // ---- sizes and units on the same picture (no georeference: its unit is the centimetre of
    // the print resolution)
    Hover(view, clients[0]);
    CGeoInfo* geo = raster->GetGeoInfoA();
    ASSERT_NE(geo, nullptr);
    const tagOV_PIXELSIZE size = geo->GetPixelSize();
    EXPECT_TRUE(pane.Text("Size").startsWith(QString::asprintf("%.1f X %.1f  ", 255 * size.width, 255 * size.height)))
        << pane.Text("Size").toStdString();
    EXPECT_TRUE(pane.Text("BitPixel").startsWith(QStringLiteral("8  "))) << pane.Text("BitPixel").toStdString();
    data->coordUnit = 0;
    Hover(view, clients[3]);
    const double x = ReadoutNumber(pane.Text("X"));
    const double y = ReadoutNumber(pane.Text("Y"));
    data->coordUnit = 2;
    Hover(view, clients[3]);
    const double factor = CGeoInfo::TransformUnit(10001, geo->GetGeoProjection()->GetUnit(), 1.0);
    EXPECT_NEAR(ReadoutNumber(pane.Text("X")), factor * x, 0.0005 * factor + 0.0005);
    EXPECT_NEAR(ReadoutNumber(pane.Text("Y")), factor * y, 0.0005 * factor + 0.0005);
    // A drag of 5 pixels right and 3 down at zoom 1 in pixel units; a move without a button
    // leaves the size.
    data->coordUnit = 1;
    const QPoint from = clients[4];
    const QPoint to = from + QPoint(5, 3);
    NavSendMouse(view->viewport(), QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    Hover(view, to, Qt::LeftButton);
    EXPECT_EQ(pane.Text("W"), QStringLiteral("W : 5"));
    EXPECT_EQ(pane.Text("H"), QStringLiteral("H : 3"));
    NavSendMouse(view->viewport(), QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    Hover(view, from + QPoint(40, 40));
    EXPECT_EQ(pane.Text("W"), QStringLiteral("W : 5"));
    data->coordUnit = 0;

    NavWindow(app.get())->close();
    app.reset();
    QCoreApplication::processEvents();
}

}  // namespace
