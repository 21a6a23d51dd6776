/*
 * Shows a small window beside the cursor with an enlarged picture of the screen around it.
 * GlassModel does the geometry and the drawing: where the glass sits, which screen area it shows
 * and how that becomes a picture. CMagnifyingGlass feeds it the cursor and the settings, from a 30
 * ms timer and from the idle hook, and paints the result. The execute function creates the one
 * window on first use, keeps its pointer in the command's buffer, shows or hides it by the
 * command's checked state and deletes it when the application closes.
 */
#include "MagnifyingGlass.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "DocInfoCommon.h"
#include "DocInfoStrings.h"
#include "context/FunctionRecords.h"
#include "context/Functions.h"
#include "context/MainApp.h"
#include "context/MainFrame.h"
#include "core/Attributes.h"

namespace docinfo {

namespace {

// sqrt(2) / 2 in single precision, as the glass has always used it.
const double kHalfRoot2 = static_cast<double>(std::sqrt(2.0f) / 2.0f);

}  // namespace

GlassModel::GlassModel()
    : m_ux(-kHalfRoot2)
    , m_uy(-kHalfRoot2)
{
    Recompute();
}

// Sets the distance kept between cursor and glass centre: half the glass diagonal plus half the
// diagonal of the source area, which is smaller by the zoom. At that distance the two rectangles
// cannot overlap, so the glass does not magnify itself. For 201 by 201 at zoom 4 the diagonal
// rounds up to 285 and the distance is 142.5 * 1.25 = 178.125.
void GlassModel::Recompute()
{
    const double diagonal = std::ceil(std::sqrt(static_cast<double>(m_width) * m_width + static_cast<double>(m_height) * m_height));
    m_r = diagonal * 0.5 * (1.0 / static_cast<double>(m_zoom) + 1.0);
}

void GlassModel::SetSize(int width, int height, int screenWidth, int screenHeight)
{
    m_width = std::max(1, std::min(width, screenWidth));
    m_height = std::max(1, std::min(height, screenHeight));
    Recompute();
}

void GlassModel::SetZoom(int zoom)
{
    // Above 9 is 10; the glass needs at least 1, since the zoom divides.
    m_zoom = zoom > 9 ? 10 : std::max(zoom, 1);
    Recompute();
}

// Moves the glass for a cursor at p and tells whether its centre changed. (m_ux, m_uy) is the unit
// vector from the centre to the cursor; normally it stays fixed and the glass trails at distance
// m_r. With Ctrl held and the cursor nearer than m_r, the glass steps aside instead, and the
// vector is updated so that later moves keep the new side.
bool GlassModel::Follow(QPoint p, bool ctrl)
{
    const double dx = static_cast<double>(m_centre.x()) - p.x();
    const double dy = static_cast<double>(m_centre.y()) - p.y();
    const double d = std::sqrt(dx * dx + dy * dy);
    const double nx = d > 0 ? dx / d : 0.0;
    const double ny = d > 0 ? dy / d : 0.0;
    QPoint centre;
    if (!ctrl || d >= m_r) {
        // With the initial vector the glass sits to the lower right: at distance 178.125 a cursor
        // at (500, 400) puts the centre at (626, 526).
        centre = QPoint(static_cast<int>(p.x() - m_r * m_ux + 0.5), static_cast<int>(p.y() - m_r * m_uy + 0.5));
    } else {
        double qx = -ny;
        double qy = nx;
        // Of the two perpendiculars, takes the one pointing towards the previous cursor position.
        if (qx * (m_last.x() - p.x()) + qy * (m_last.y() - p.y()) < 0) {
            qx = -qx;
            qy = -qy;
        }
        // A cursor exactly on the centre gives no direction, so the glass leaves along the
        // diagonal.
        if (qx == 0 && qy == 0) {
            qx = kHalfRoot2;
            qy = kHalfRoot2;
        }
        // The sideways step is at right angles to the line from cursor to centre, so by Pythagoras
        // the new distance is m_r again: with m_r = 178.125 and d = 100 the step is about 147.4.
        const double s = std::sqrt(m_r * m_r - d * d);
        centre = QPoint(static_cast<int>(m_centre.x() + qx * s + 0.5), static_cast<int>(m_centre.y() + qy * s + 0.5));
        const double ex = static_cast<double>(p.x()) - centre.x();
        const double ey = static_cast<double>(p.y()) - centre.y();
        const double e = std::sqrt(ex * ex + ey * ey);
        if (e > 0) {
            m_ux = ex / e;
            m_uy = ey / e;
        }
    }
    m_last = p;
    if (centre == m_centre)
        return false;
    m_centre = centre;
    return true;
}

// Shrinks the glass rectangle, centred on p, towards p by the zoom. The offsets are divided, not
// the absolute coordinates, so truncation goes towards the cursor on both sides: width 201 at zoom
// 4 gives offsets -100 / 4 = -25 and 101 / 4 = 25, a strip 50 pixels wide.
void GlassModel::SourceRect(QPoint p, int* left, int* top, int* right, int* bottom) const
{
    const int l = p.x() - m_width / 2;
    const int t = p.y() - m_height / 2;
    const int r = l + m_width;
    const int b = t + m_height;
    *left = p.x() + (l - p.x()) / m_zoom;
    *top = p.y() + (t - p.y()) / m_zoom;
    *right = p.x() + (r - p.x()) / m_zoom;
    *bottom = p.y() + (b - p.y()) / m_zoom;
}

QImage GlassModel::Render(const QImage& source) const
{
    QImage picture(m_width, m_height, QImage::Format_RGB32);
    picture.fill(QColor(192, 192, 192));
    if (!source.isNull()) {
        QPainter painter(&picture);
        // Without smoothing, each source pixel stays a sharp block.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(QRect(0, 0, m_width, m_height), source);
    }
    // The border pen is drawn "mask pen not": every border pixel keeps what is not in the pen
    // colour (200, 200, 200), that is the magnified pixel AND 0x37 in each channel.
    auto mask = [&picture](int x, int y) {
        auto* px = reinterpret_cast<uint32_t*>(picture.scanLine(y)) + x;
        *px = (*px & 0xFF373737u) | 0xFF000000u;
    };
    for (int x = 0; x < m_width; ++x) {
        mask(x, 0);
        if (m_height > 1)
            mask(x, m_height - 1);
    }
    for (int y = 1; y + 1 < m_height; ++y) {
        mask(0, y);
        if (m_width > 1)
            mask(m_width - 1, y);
    }
    return picture;
}

namespace {

constexpr int kGlassWidthMax = 1000;
constexpr int kGlassZoomMax = 10;

struct GlassSetting {
    int key;
    int minimum;
    int maximum;
    int fallback;
};
// The order width, height, zoom is relied on by index in ReadSettings and IdleUpdate.
const GlassSetting kGlassSettings[3] = {
    {IDS_DI_GLASS_WIDTH, 1, kGlassWidthMax, 201},
    {IDS_DI_GLASS_HEIGHT, 1, kGlassWidthMax, 201},
    {IDS_DI_GLASS_ZOOM, 1, kGlassZoomMax, 4},
};

// The window: frameless, above the others, shown without activation and transparent for input.
class CMagnifyingGlass : public QWidget {
public:
    explicit CMagnifyingGlass(CKOR* context, QWidget* owner)
        : QWidget(owner, Qt::ToolTip | Qt::WindowStaysOnTopHint | Qt::FramelessWindowHint)
        , m_context(context)
    {
        setWindowTitle(QStringLiteral("Magnifying glass"));
        setObjectName(QStringLiteral("MagnifyingGlass"));
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setGeometry(0, 0, 201, 201);
        m_timer.setInterval(30);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { IdleUpdate(); });
    }

    void ShowGlass(bool on)
    {
        m_shown = on;
        m_dirty = true;
        if (!on) {
            m_timer.stop();
            hide();
            return;
        }
        m_model.SetCentre(QCursor::pos());
        Update();
        show();
        m_timer.start();
    }

    // Reads the settings (bounded to their ranges), updates and repaints at once.
    void IdleUpdate()
    {
        // The hook can call this while the glass is hidden.
        if (!m_shown)
            return;
        int values[3];
        ReadSettings(values);
        QScreen* screen = QGuiApplication::primaryScreen();
        const QSize size = screen ? screen->geometry().size() : QSize(values[0], values[1]);
        // The settings are compared on each tick, so a changed value takes effect without any
        // notification.
        if (values[0] != m_model.Width() || values[1] != m_model.Height()) {
            m_model.SetSize(values[0], values[1], size.width(), size.height());
            m_dirty = true;
        }
        if (values[2] != m_model.Zoom()) {
            m_model.SetZoom(values[2]);
            m_dirty = true;
        }
        Update();
        repaint();
    }

    const GlassModel& Model() const { return m_model; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!m_shown)
            return;
        QPainter painter(this);
        painter.drawImage(0, 0, m_picture);
    }

private:
    void ReadSettings(int* values)
    {
        Ckor_MainApp* app = AppOf(m_context);
        Ckor_Attributes* settings = app ? app->GetAttributes() : nullptr;
        const std::string section = Text(IDS_DI_GLASS_SECTION);
        for (int i = 0; i < 3; ++i) {
            const GlassSetting& s = kGlassSettings[i];
            Ckor_AttributeValue* item = settings ? settings->Item(section.c_str(), Text(s.key).c_str()) : nullptr;
            int v = s.fallback;
            if (item)
                v = i < 2 ? item->GetSmallInt() : item->GetInt();
            values[i] = std::clamp(v, s.minimum, s.maximum);
        }
    }

    void Update()
    {
        const QPoint p = QCursor::pos();
        // A resting cursor with unchanged settings keeps the last picture; the screen is not
        // grabbed again.
        if (!m_dirty && p == m_model.LastCursor())
            return;
        if (p != m_model.LastCursor()) {
            // The state is queried from the system because the glass takes no input, so the
            // modifiers of the last Qt event could be stale.
            const bool ctrl = (QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier) != 0;
            m_model.Follow(p, ctrl);
            const QPoint c = m_model.Centre();
            setGeometry(c.x() - m_model.Width() / 2, c.y() - m_model.Height() / 2, m_model.Width(), m_model.Height());
            if (!isVisible())
                show();
            // Only the size changed here: the window is resized about its old centre, and the new
            // distance applies from the next cursor move.
            raise();
        } else if (size() != QSize(m_model.Width(), m_model.Height())) {
            const QPoint c = m_model.Centre();
            setGeometry(c.x() - m_model.Width() / 2, c.y() - m_model.Height() / 2, m_model.Width(), m_model.Height());
        }
        int left = 0;
        int top = 0;
        int right = 0;
        int bottom = 0;
        m_model.SourceRect(p, &left, &top, &right, &bottom);
        QImage source;
        if (QScreen* screen = QGuiApplication::primaryScreen())
            source = screen->grabWindow(0, left, top, right - left, bottom - top).toImage();
        m_picture = m_model.Render(source);
        m_dirty = false;
    }

    CKOR* m_context;
    GlassModel m_model;
    QImage m_picture;
    QTimer m_timer;
    bool m_shown = false;
    bool m_dirty = true;
};

CMagnifyingGlass** GlassWord(CKOR* context)
{
    return static_cast<CMagnifyingGlass**>(CommandBuffer(context, MagnifyingGlassExecute));
}

// Adds the settings that are absent, with their range and default. Existing ones keep their value,
// and ReadSettings clamps whatever it finds.
void EnsureGlassSettings(CKOR* context)
{
    Ckor_MainApp* app = AppOf(context);
    Ckor_Attributes* settings = app ? app->GetAttributes() : nullptr;
    if (!settings)
        return;
    const std::string section = Text(IDS_DI_GLASS_SECTION);
    for (const GlassSetting& s : kGlassSettings) {
        const std::string key = Text(s.key);
        if (settings->FindAttribute(section.c_str(), key.c_str()))
            continue;
        if (Ckor_AttributeValue* item = settings->Add(section.c_str(), key.c_str(), OV_ATTR_RANGE, 0, 0)) {
            item->SetRangeData(s.minimum, s.maximum, 0);
            item->SetInt(s.fallback, 0);
        }
    }
}

}  // namespace

// A null param counts as execute. Execute returns true even when there is no buffer to hold the
// window; the other messages return false.
bool MagnifyingGlassExecute(CKOR* context, OV_PARAM* param)
{
    const uint32_t message = param ? param->message : FNMSG_EXECUTE;
    CMagnifyingGlass** word = GlassWord(context);
    switch (message) {
    case FNMSG_LOAD_STATE:
        EnsureGlassSettings(context);
        return false;
    case FNMSG_APP_CLOSING:
        if (word && *word) {
            delete *word;
            *word = nullptr;
        }
        return false;
    case FNMSG_EXECUTE: {
        if (!word)
            return true;
        if (!*word)
            *word = new CMagnifyingGlass(context, nullptr);
        Ckor_MainApp* app = AppOf(context);
        Ckor_fncFunctions* functions = app ? app->GetFncFunctions() : nullptr;
        OV_FUNCTION_IDENTIFY record;
        // Zeroed so that a function missing from the table reads as unchecked and the glass is
        // hidden.
        std::memset(&record, 0, sizeof(record));
        const int index = functions ? functions->GetFuncIndex(MagnifyingGlassExecute) : -1;
        if (index >= 0)
            functions->GetFunctionInfo(index, &record);
        (*word)->ShowGlass((record.state & OV_STATE_CHECKED) != 0);
        return true;
    }
    default:
        return false;
    }
}

// Refreshes an existing glass on the idle message and does not create one.
void MagnifyingGlassHook(CKOR* context, OV_PARAM* param)
{
    constexpr uint32_t kIdleUpdate = 867;
    if (!param || param->message != kIdleUpdate)
        return;
    if (CMagnifyingGlass** word = GlassWord(context); word && *word)
        (*word)->IdleUpdate();
}

}  // namespace docinfo
