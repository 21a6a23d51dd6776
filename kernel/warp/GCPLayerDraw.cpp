// Drawing the GCP layer: a target mark in the point's colour with the point's name beside it,
// and a white-black-white frame around a selected point.

#include <QFont>
#include <QImage>
#include <QPen>

#include <algorithm>
#include <vector>

#include "display/DeviceContext.h"
#include "display/MemoryDC.h"
#include "geo/GeoInfo.h"
#include "platform/Cp1251.h"
#include "vector/text/TextView.h"
#include "view/CoordView.h"
#include "view/OrvView.h"
#include "warp/GCPLayer.h"

namespace {

// Ground to client coordinates: through the map view's own coordinate view, or, for another
// view, from its document's georeference, zoom and origin.
class ClientMapper {
public:
    // The cast gives null for any other kind of view, and for a null one; that null is what later
    // selects m_map. m_map is built in either case.
    explicit ClientMapper(Ckor_View* view)
        : m_orv(dynamic_cast<COrvView*>(view))
        , m_map(view)
    {
    }
    bool Valid() const { return m_orv || m_map.Valid(); }
    // Callers check Valid() first, since the fallback relies on m_map being usable.
    ov::POINT ToClient(double x, double y) const
    {
        if (m_orv) {
            const CPare geo(x, y);
            ov::POINT client{};
            m_orv->GetCoordView()->GeoPointsToClient(&geo, &client, 1);
            return client;
        }
        return m_map.ToClientPoint(x, y);
    }

private:
    COrvView* m_orv;
    ov::text::ViewMap m_map;
};

// The inked runs of the mark, one rectangle per run of a row: the picture's dark, opaque
// pixels. Only they are painted, so that the rest of the layer's surface keeps its transparency
// colour.
std::vector<QRect> MarkRuns(const QImage& mark)
{
    std::vector<QRect> runs;
    // ARGB32 gives one 32-bit QRgb per pixel, which the cast of each scan line below depends on.
    const QImage source = mark.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < source.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        // No step in the loop header: x moves past one blank pixel or past a whole run. If pixels
        // 3 to 5 of row 2 are inked, the run is QRect(3, 2, 3, 1) and the scan resumes at 6.
        for (int x = 0; x < source.width();) {
            auto inked = [&](int i) { return qAlpha(row[i]) >= 128 && qGray(row[i]) < 128; };
            if (!inked(x)) {
                ++x;
                continue;
            }
            int end = x;
            while (end < source.width() && inked(end))
                ++end;
            runs.emplace_back(x, y, end - x, 1);
            x = end;
        }
    }
    return runs;
}

// Red sits in the lowest byte and blue in the third: 0x00FF8000 gives red 0, green 128, blue 255.
QColor FromColorref(uint32_t c)
{
    return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF));
}

int32_t ClampInt(int64_t v)
{
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

}  // namespace

// Returns 0 and leaves `rect` untouched when there is no georeference, no `rect` or no usable
// mapping.
int CGCP_Layer::GetClientExtent(Ckor_View* view, ov::RECT* rect)
{
    CGeoInfo* geo = GetGeoInfoA();
    const ClientMapper map(view);
    if (!geo || !rect || !map.Valid())
        return 0;
    const ov::POINT ul = map.ToClient(geo->upperLeftX, geo->upperLeftY);
    const ov::POINT lr = map.ToClient(geo->lowerRightX, geo->lowerRightY);
    // Widened before the margin is applied, as a corner near the int32 limits would overflow;
    // ClampInt then saturates it.
    rect->left = ClampInt(int64_t{ul.x} - 100);
    rect->top = ClampInt(int64_t{ul.y} - 100);
    rect->right = ClampInt(int64_t{lr.x} + 100);
    rect->bottom = ClampInt(int64_t{lr.y} + 100);
    return 1;
}

void CGCP_Layer::Draw(Ckor_View* view, Ckor_MemoryDC* dc, void*)
{
    if (!view || !dc || m_points.empty())
        return;
    COV_Graphics* g = dc->GetGraphics();
    const ClientMapper map(view);
    if (!g || !g->isActive() || !map.Valid())
        return;
    ov::RECT update = *view->GetUpdateClientRect();
    // An all-zero update rectangle stands for the whole image. Its right and bottom are the last
    // pixel, hence the - 1.
    if (update.left == 0 && update.top == 0 && update.right == 0 && update.bottom == 0)
        update = ov::RECT{0, 0, g->Image().width() - 1, g->Image().height() - 1};

    g->save();
    g->setRenderHint(QPainter::Antialiasing, false);
    g->setBackgroundMode(Qt::TransparentMode);
    QFont font;
    font.setPointSize(9);
    g->setFont(font);

    const int w = m_markWidth, h = m_markHeight;
    // Found once and shifted for each point. Without a mark the list is empty, and names and
    // frames are still drawn.
    const std::vector<QRect> runs = m_mark && !m_mark->isNull() ? MarkRuns(*m_mark) : std::vector<QRect>();
    for (auto& point : m_points) {
        const tagOV_GCP* record = point->GetData();
        const ov::POINT p = map.ToClient(record->x, record->y);
        const int64_t px = p.x, py = p.y;
        // Points over 40 pixels outside the update area are skipped: with left at 100, x = 59 is
        // dropped and x = 60 drawn.
        if (px + 40 < update.left || px - 40 > update.right || py + 40 < update.top || py - 40 > update.bottom)
            continue;
        if (point->IsSelected()) {
            g->setBrush(Qt::NoBrush);
            // Three nested outlines, each a pixel further out: a = 15 spans p.x - 15 to p.x + 14,
            // 30 pixels, then 32 and 34.
            for (const auto& [a, colour] : {std::pair{15, Qt::white}, std::pair{16, Qt::black}, std::pair{17, Qt::white}}) {
                g->setPen(QPen(QColor(colour), 1));
                const QPoint corners[4] = {QPoint(p.x - a, p.y - a), QPoint(p.x + a - 1, p.y - a),
                                           QPoint(p.x + a - 1, p.y + a - 1), QPoint(p.x - a, p.y + a - 1)};
                g->drawPolygon(corners, 4);
            }
        }
        const int left = p.x - w / 2, top = p.y - h / 2;
        // The mark as a mask in the brush colour.
        const QColor colour = FromColorref(record->color);
        for (const QRect& run : runs)
            g->fillRect(run.translated(left, top), colour);
        const std::string name = ov::Cp1251FieldToUtf8(record->name, sizeof(record->name));
        // Text takes the pen's colour, which after a selected point's frame would still be white.
        g->setPen(QPen(colour));
        g->drawText(QRect(left + w, top + h / 3, 4096, 512), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                    QString::fromStdString(name));
    }
    g->restore();
}
