// The vector layer drawn through a real map view against a plain QPainter drawing of the same
// client coordinates: 2000 objects (polylines of pixel width 1 and 3 and of ground width,
// polygons with a hole and a ground-width outline), each in a cell of its own so that drawing
// order does not matter; and a polygon outline as wide as a line of the same ground width.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ServicesApp.h"
#include "TestFiles.h"
#include "TextStyleSupport.h"
#include "TextTestSupport.h"
#include "context/Layer.h"
#include "context/Layers.h"
#include "geo/GeoInfo.h"
#include "registry/ObjectInfo.h"
#include "styles/StyleLine.h"
#include "styles/StylePolygon.h"
#include "styles/StyleSet.h"
#include "vector/VectorLayer.h"
#include "vector/VectorObject.h"
#include "vector/VectorObjectStream.h"
#include "view/OrvView.h"
#include "view/ViewDoc.h"

namespace {

constexpr int kPeerW = 1024;
constexpr int kPeerH = 768;

// A solid line style for polygon outlines: the record's colour and width decide.
class OutlineLine : public CStyleLine {
public:
    OutlineLine()
        : CStyleLine(nullptr, "Контур")
    {
        AddSimple(0x000000, 1.0, 0, 0);
    }
    int AddRef() override { return 1; }
    int Release() override { return 1; }
    bool IsDefault() override { return true; }
    void SetRemoved(bool) override {}
};

// Green fill, outlined through the line style above (an item holds its outline style only
// when its polygon style belongs to a set).
class OutlinedPolygon : public CStylePolygon {
public:
    OutlinedPolygon(COV_StyleSet* set, COV_StyleLine* outline)
        : CStylePolygon(set, "Полигон")
    {
        AddSimple(0x00FF00, 0xFFFFFF, -1, 0x000000, 1.0, outline, 0);
    }
    int AddRef() override { return 1; }
    int Release() override { return 1; }
    bool IsDefault() override { return true; }
    void SetRemoved(bool) override {}
};

class PeerStyleManager : public texttest::TextStyleManager {
public:
    COV_StylePolygon* GetDefaultStylePolygon() override { return &outlined; }
    CStyleSet set{"peer"};
    OutlineLine outline;
    OutlinedPolygon outlined{&set, &outline};
};

class DrawPeerApp : public ServicesApp {
public:
    COV_ManagerVectorStyle* GetStyleManager() override { return &styles; }
    PeerStyleManager styles;
};

// One object in client pixels: its kind, its rings or its line, and how its stroke is sized.
struct PeerObject {
    int kind;
    std::vector<QPoint> outer;
    std::vector<QPoint> hole;
    int pixelWidth;      // 0: ground width
    double groundWidth;  // ground units; the document's pixel is 1
};

struct DrawPeerScene : ::testing::Test {
    DrawPeerScene()
    {
        texttest::EnsureGui();
        doc = new CViewDoc(app.GetKor());
        doc->OnNewDocument();
        doc->SetTitle("D", 0);
        doc->GetInfo()->SetAutoSize(0);
        doc->GetInfo()->SetSize(kPeerW, kPeerH);
        CGeoInfo* geo = doc->GetDocGeoInfo();
        geo->pixelKind = OV_PIXEL_AREA;
        geo->pixelWidth = geo->pixelHeight = 1;
        geo->upperLeftX = 0;
        geo->upperLeftY = kPeerH - 1;
        geo->lowerRightX = kPeerW - 1;
        geo->lowerRightY = 0;
        view = std::make_unique<COrvView>(&app);
        view->resize(kPeerW, kPeerH);
        view->show();
        view->SetDocument(doc);
        COV_ObjectInfo info(&app, "VECTOR", -1);
        const int index = doc->GetLayers()->AddLayer(&info, 0);
        layer = dynamic_cast<CVectorLayer*>(doc->GetLayers()->GetLayer(index)->GetObjectA());
    }
    ~DrawPeerScene() override
    {
        view->SetDocument(nullptr);
        view.reset();
        doc->GetLayers()->RemoveAll(0);
        doc->CloseDocument();
    }
    static tagOV_POINT3DD Ground(const QPoint& p) { return {double(p.x()), double(kPeerH - 1 - p.y()), 0}; }
    void Add(const std::vector<PeerObject>& objects)
    {
        Ckor_VectorObjectStream s(layer, 2);
        for (const PeerObject& d : objects) {
            Ckor_VectorObject* o = layer->CreateObject(d.kind);
            std::vector<tagOV_POINT3DD> outer, hole;
            for (const QPoint& p : d.outer)
                outer.push_back(Ground(p));
            for (const QPoint& p : d.hole)
                hole.push_back(Ground(p));
            if (d.kind == OV_VECTOR_LINE) {
                o->GetObjLine()->SetNumSection(1);
                o->GetObjLine()->SetPoints(0, int(outer.size()), outer.data());
                VECTOR_LINE_STYLE style{0x000000, d.pixelWidth, d.groundWidth, d.pixelWidth ? 0 : 1, nullptr};
                o->GetObjLine()->SetStyle(&style);
            } else {
                o->GetObjPolygon()->SetPolygonSize(hole.empty() ? 1 : 2);
                o->GetObjPolygon()->AddPoints(0, int(outer.size()), outer.data());
                if (!hole.empty())
                    o->GetObjPolygon()->AddPoints(1, int(hole.size()), hole.data());
                VECTOR_POLYGON_STYLE style{0x000000, d.pixelWidth, d.groundWidth, d.pixelWidth ? 0 : 1, nullptr};
                o->GetObjPolygon()->SetStyle(&style);
            }
            s.AddObject(o, 0);
            Ckor_VectorObject::DeleteObject(o);
        }
        CGeoInfo* g = layer->GetGeoInfoA();
        g->pixelWidth = g->pixelHeight = 1;
        layer->UpdateGrid(&s);
    }
    QImage Screen()
    {
        view->RedrawView(nullptr, 1, -1);
        EXPECT_TRUE(view->WaitIdle(10000));
        return view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    // The same objects through a plain QPainter: aliased pens with flat caps and mitre joins,
    // odd-even fills, on the view's background taken from an empty screen.
    QImage Reference(const std::vector<PeerObject>& objects, const QImage& background)
    {
        QImage image = background;
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, false);
        auto client = [this](const std::vector<QPoint>& ring) {
            QPolygon out;
            for (const QPoint& p : ring) {
                const COV_Point3DD g(double(p.x()), double(kPeerH - 1 - p.y()), 0);
                ov::POINT c{};
                view->GetCoordView()->GeoPointsToClient(&g, &c, 1);
                out << QPoint(c.x, c.y);
            }
            return out;
        };
        for (const PeerObject& d : objects) {
            const double width = d.pixelWidth ? d.pixelWidth : d.groundWidth;
            QPen pen(Qt::black, width);
            pen.setCapStyle(Qt::FlatCap);
            pen.setJoinStyle(Qt::MiterJoin);
            if (d.kind == OV_VECTOR_LINE) {
                painter.setPen(pen);
                painter.setBrush(Qt::NoBrush);
                painter.drawPolyline(client(d.outer));
                continue;
            }
            QPainterPath path;
            path.setFillRule(Qt::OddEvenFill);
            path.addPolygon(client(d.outer));
            path.closeSubpath();
            if (!d.hole.empty()) {
                path.addPolygon(client(d.hole));
                path.closeSubpath();
            }
            painter.fillPath(path, QColor(0, 255, 0));
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            QPolygon outer = client(d.outer);
            outer << outer.front();
            painter.drawPolyline(outer);
            if (!d.hole.empty()) {
                QPolygon hole = client(d.hole);
                hole << hole.front();
                painter.drawPolyline(hole);
            }
        }
        return image;
    }

    DrawPeerApp app;
    CViewDoc* doc = nullptr;
    std::unique_ptr<COrvView> view;
    CVectorLayer* layer = nullptr;
};

// Pixels whose colours lie further apart than `fuzz` of the RGB cube's diagonal, as
// `compare -metric AE -fuzz` counts them.
int64_t DifferentPixels(const QImage& a, const QImage& b, double fuzz)
{
    int64_t n = 0;
    const double limit = fuzz * std::sqrt(3.0) * 255.0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* ra = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* rb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = ra[x], q = rb[x];
            const double dr = qRed(p) - qRed(q), dg = qGreen(p) - qGreen(q), db = qBlue(p) - qBlue(q);
            n += std::sqrt(dr * dr + dg * dg + db * db) > limit;
        }
    }
    return n;
}

// 2000 objects in cells of 22 x 17 pixels, by turns: lines of pixel width 1 and 3 and of ground
// width 2, and polygons with a hole and an outline of ground width 1.
std::vector<PeerObject> PeerObjects()
{
    std::vector<PeerObject> objects;
    const int columns = kPeerW / 22;
    for (int i = 0; i < 2000; ++i) {
        const int x = (i % columns) * 22 + 3, y = (i / columns) * 17 + 3;
        switch (i % 4) {
        case 0:
        case 1:
        case 2: {
            PeerObject line{OV_VECTOR_LINE, {{x, y + 2}, {x + 5, y + 9}, {x + 10, y + 2}, {x + 15, y + 9}}, {}, 0, 0};
            if (i % 4 == 2)
                line.groundWidth = 2;
            else
                line.pixelWidth = i % 4 == 0 ? 1 : 3;
            objects.push_back(line);
            break;
        }
        default:
            objects.push_back(PeerObject{OV_VECTOR_POLYGON,
                                         {{x, y}, {x + 15, y}, {x + 15, y + 11}, {x, y + 11}},
                                         {{x + 5, y + 3}, {x + 10, y + 3}, {x + 10, y + 8}, {x + 5, y + 8}},
                                         0,
                                         1});
            break;
        }
    }
    return objects;
}

}  // namespace

TEST_F(DrawPeerScene, LayerMatchesPlainQPainter)
{
    ASSERT_NE(layer, nullptr);
    const QImage background = Screen();
    const std::vector<PeerObject> objects = PeerObjects();
    Add(objects);
    const QImage ours = Screen();
    const QImage reference = Reference(objects, background);
    const int64_t differing = DifferentPixels(ours, reference, 0.05);
    EXPECT_LE(differing, int64_t(kPeerW) * kPeerH / 200) << differing;
    // ImageMagick's own count, when it is installed.
    if (HaveTool("compare")) {
        const std::string dir = MakeProcessTestDir(OV_TEST_BINARY_DIR, "vector-draw");
        ASSERT_TRUE(ours.save(QString::fromStdString(dir + "/a.png")));
        ASSERT_TRUE(reference.save(QString::fromStdString(dir + "/b.png")));
        const std::string out = dir + "/ae.txt";
        RunCommand("compare -metric AE -fuzz 5% " + dir + "/a.png " + dir + "/b.png null: 2> " + out);
        std::ifstream f(out);
        double ae = -1;
        f >> ae;
        EXPECT_GE(ae, 0);
        EXPECT_LE(ae, double(kPeerW) * kPeerH / 200);
    }
}

// A polygon outline and a line of the same ground width cover the same number of rows where
// they run horizontally.
TEST_F(DrawPeerScene, OutlineAndLineOfOneGroundWidthMatch)
{
    ASSERT_NE(layer, nullptr);
    const std::vector<PeerObject> objects = {
        {OV_VECTOR_LINE, {{100, 100}, {300, 100}}, {}, 0, 4},
        {OV_VECTOR_POLYGON, {{100, 300}, {300, 300}, {300, 400}, {100, 400}}, {}, 0, 4},
    };
    Add(objects);
    const QImage shot = Screen();
    auto darkRows = [&shot](int x, int y0, int y1) {
        int n = 0;
        for (int y = y0; y <= y1; ++y)
            n += qGray(shot.pixel(x, y)) < 64;
        return n;
    };
    const int line = darkRows(200, 90, 110);
    const int outline = darkRows(200, 290, 310);
    EXPECT_GE(line, 3);
    EXPECT_EQ(outline, line);
}
