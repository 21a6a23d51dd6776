/*
 * Puts up a frameless start-up picture with the computer name, the user name and a changeable
 * status line, one window at a time. Show creates the window and paints it directly, because
 * start-up does not return to the event loop; a new status text repaints just its own box. A call,
 * the timer or a key or button press leads to Close, which gives up the shared instance pointer at
 * once and leaves the deletion to the event loop. How the picture is drawn depends on whether the
 * window system blends translucent windows.
 */
#include "shell/SplashWnd.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFont>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QSysInfo>
#include <QTimerEvent>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <pwd.h>
#include <unistd.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace ov {

namespace {

// The four numbers are left, top, width and height, not two corners.
QRect Box(const int (&box)[4])
{
    return QRect(box[0], box[1], box[2], box[3]);
}

// Eight points on the device: the character height 8 × dpi / 72, rounded as MulDiv rounds.
QFont EightPointFont(const QPainter& dc, bool antialiased)
{
    const int dpi = dc.device() ? dc.device()->logicalDpiY() : 96;
    QFont font = QApplication::font();
    // Adding 36, half of 72, makes the integer division round to nearest: at 96 dpi, 804 / 72
    // gives 11 pixels, where 768 / 72 would be cut to 10.
    font.setPixelSize((8 * dpi + 36) / 72);
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    font.setStyleStrategy(antialiased ? QFont::PreferAntialias : QFont::NoAntialias);
    return font;
}

// One line, left and top, clipped to its box: a longer text is cut at the box's edge.
void WriteInBox(QPainter& dc, const QRect& box, const QString& text)
{
    dc.save();
    // Intersecting keeps the clip that paintEvent has set; the restore below lifts this box's clip
    // before the next text is drawn.
    dc.setClipRect(box, Qt::IntersectClip);
    dc.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
    dc.restore();
}

bool X11Composites()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return false;
    // A compositing manager owns the selection "_NET_WM_CM_S<screen>". The screen is the one
    // the display name asks for (":0.1" is screen 1).
    int screen = 0;
    if (const char* display = std::getenv("DISPLAY")) {
        const char* dot = std::strrchr(display, '.');
        const char* colon = std::strrchr(display, ':');
        // A dot counts just after the last colon, so one inside a host name is not taken for a
        // screen number: "host.lan:0" stays at screen 0.
        if (dot && colon && dot > colon)
            screen = std::atoi(dot + 1);
    }
    const std::string name = "_NET_WM_CM_S" + std::to_string(screen);
    // The argument 1 asks for the atom only if it already exists. No atom means that nobody has
    // ever claimed the selection, hence no compositing manager. The replies are allocated by xcb
    // and must be released with free.
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, static_cast<uint16_t>(name.size()), name.c_str()),
                              nullptr);
    if (!atom)
        return false;
    const xcb_atom_t selection = atom->atom;
    std::free(atom);
    if (selection == XCB_ATOM_NONE)
        return false;
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
    if (!owner)
        return false;
    const bool owned = owner->owner != XCB_WINDOW_NONE;
    std::free(owner);
    return owned;
}

}  // namespace

QImage LoadProgramPicture()
{
    QImage picture(QStringLiteral(":/ORV/bitmaps/228.png"));
    if (picture.isNull())
        return {};
    // Straight alpha: premultiplying is the drawing's business, done once.
    return picture.convertToFormat(QImage::Format_ARGB32);
}

// Scales each colour by its alpha, rounding down: a channel of 200 at alpha 128 becomes 100, and
// at alpha 255 it is unchanged. Works on the caller's image in place. A second call would convert
// back to straight alpha and lose precision again.
void PremultiplyPicture(QImage& picture)
{
    if (picture.isNull())
        return;
    if (picture.format() != QImage::Format_ARGB32)
        picture = picture.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < picture.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb p = row[x];
            const int alpha = qAlpha(p);
            const float factor = static_cast<float>(alpha) / 255.0f;
            const auto scale = [factor](int c) { return static_cast<int>(static_cast<float>(c) * factor); };
            row[x] = qRgba(scale(qRed(p)), scale(qGreen(p)), scale(qBlue(p)), alpha);
        }
    }
    // Changes just the format label. A convertToFormat here would multiply the scaled colours by
    // alpha a second time.
    picture.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
}

// Tells whether translucent pixels will show what lies behind the window. On platforms other than
// Wayland and X11 the answer is false, which makes Paint fill a solid ground first.
bool WindowSystemComposites()
{
    const QString platform = QGuiApplication::platformName();
    if (platform.startsWith(QLatin1String("wayland")))
        return true;
    if (platform == QLatin1String("xcb"))
        return X11Composites();
    return false;
}

QString ComputerName()
{
    return QSysInfo::machineHostName();
}

QString UserName()
{
    std::vector<char> buffer(16384);
    passwd entry {};
    passwd* found = nullptr;
    // The call also returns 0 when the user has no entry, so the found pointer is tested too. The
    // name lies inside the buffer and is copied into the QString before the buffer goes away.
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        return QString::fromLocal8Bit(found->pw_name);
    return qEnvironmentVariable("USER");
}

void DrawProgramPicture(QPainter& dc, const QImage& premultiplied, bool overGround)
{
    if (premultiplied.isNull())
        return;
    const QPainter::CompositionMode mode = dc.compositionMode();
    // Over a ground the picture is blended with it. Otherwise its pixels replace the window's,
    // alpha included, so the transparent parts stay transparent and repeated paints do not build
    // up.
    dc.setCompositionMode(overGround ? QPainter::CompositionMode_SourceOver : QPainter::CompositionMode_Source);
    dc.drawImage(0, 0, premultiplied);
    dc.setCompositionMode(mode);
}

void DrawComputerAndUserNames(QPainter& dc)
{
    dc.save();
    dc.setCompositionMode(QPainter::CompositionMode_SourceOver);
    dc.setFont(EightPointFont(dc, true));
    dc.setPen(QColor(150, 150, 200));
    dc.setBackgroundMode(Qt::TransparentMode);
    WriteInBox(dc, Box(kComputerNameBox), ComputerName());
    WriteInBox(dc, Box(kUserNameBox), UserName());
    dc.restore();
}

}  // namespace ov

CSplashWnd* CSplashWnd::s_instance = nullptr;
int CSplashWnd::s_enabled = 0;
// Milliseconds until the splash closes itself; below 1 no timer is started. Show sets it before
// Create reads it.
int CSplashWnd::s_displayTime = 0;

CSplashWnd::CSplashWnd()
{
    // Registered before Create runs, so when Create fails the delete in Show clears the pointer
    // again.
    s_instance = this;
}

CSplashWnd::~CSplashWnd()
{
    // Close has usually cleared the pointer long before the deferred deletion, and a newer splash
    // may hold it by then; that one must not be forgotten.
    if (s_instance == this)
        s_instance = nullptr;
}

void CSplashWnd::Enable(int flag)
{
    s_enabled = flag;
}

void CSplashWnd::Show(QWidget* owner, int displayTime)
{
    if (!s_enabled || s_instance)
        return;
    // A window needs the widget application (a program run without a screen shows none).
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    s_displayTime = displayTime;
    auto* splash = new CSplashWnd;
    if (!splash->Create(owner)) {
        delete splash;
        return;
    }
    // Painted now, before start-up goes on without the event loop: wait (briefly) for the
    // window system to show the window, then paint it.
    QElapsedTimer waited;
    waited.start();
    // Processing events can run the timer and close this splash, so the pointer is compared with
    // the instance before each use. User input stays queued meanwhile.
    while (splash == s_instance && splash->windowHandle() && !splash->windowHandle()->isExposed()
           && waited.elapsed() < 200)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
    if (splash == s_instance)
        splash->repaint();
}

int CSplashWnd::FilterAppMessage(QObject*, QEvent* message)
{
    return FilterAppMessage(message);
}

// Returns 1 when the message closed the splash and 0 when it had no effect on it. Presses of other
// buttons, such as a back button, leave the splash open.
int CSplashWnd::FilterAppMessage(QEvent* message)
{
    if (!s_instance || !message)
        return 0;
    switch (message->type()) {
    case QEvent::KeyPress:
        break;
    case QEvent::MouseButtonPress:
    case QEvent::NonClientAreaMouseButtonPress: {
        const Qt::MouseButton button = static_cast<QMouseEvent*>(message)->button();
        if (button != Qt::LeftButton && button != Qt::RightButton && button != Qt::MiddleButton)
            return 0;
        break;
    }
    default:
        return 0;
    }
    s_instance->Close();
    return 1;
}

int CSplashWnd::Create(QWidget* owner)
{
    m_picture = ov::LoadProgramPicture();
    if (m_picture.isNull())
        return 0;
    // The freshly loaded picture has straight alpha, so the first DrawPicture has to convert it.
    m_premultiplied = false;
    // The window flags keep the splash a top-level window even though the owner becomes its parent
    // and would delete it with itself.
    setParent(owner, Qt::SplashScreen | Qt::FramelessWindowHint);
    // Must be set before the window is shown, since the native window needs an alpha channel from
    // its creation.
    setAttribute(Qt::WA_TranslucentBackground);
    // Every repaint draws the whole area itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::ArrowCursor);
    setFixedSize(m_picture.size());
    // Centred over the owner, or on the screen without one.
    QRect over;
    if (owner)
        over = owner->window()->frameGeometry();
    else if (QScreen* screen = QGuiApplication::primaryScreen())
        over = screen->availableGeometry();
    // Without an owner or a screen the rectangle is invalid and the window system picks the place.
    // An owner at left 100, 1000 wide, puts a 400 wide splash at 100 + 300 = 400.
    if (over.isValid())
        move(over.left() + (over.width() - width()) / 2, over.top() + (over.height() - height()) / 2);
    if (s_displayTime >= 1)
        m_timer = startTimer(s_displayTime);
    show();
    return 1;
}

void CSplashWnd::SetStatusText(const std::string& text)
{
    SetStatusText(QString::fromStdString(text));
}

void CSplashWnd::SetStatusText(const char* text)
{
    SetStatusText(QString::fromUtf8(text ? text : ""));
}

void CSplashWnd::SetStatusText(const QString& text)
{
    m_statusText = text;
    // The box is drawn again from the picture up, so the new text leaves nothing of the old.
    repaint(ov::Box(ov::kStatusTextBox));
}

void CSplashWnd::Close()
{
    // Cleared first, so anything that runs during the rest of the closing already finds no splash,
    // and a new one may be shown before this object is deleted.
    if (s_instance == this)
        s_instance = nullptr;
    if (m_timer) {
        killTimer(m_timer);
        m_timer = 0;
    }
    hide();
    // Close may run inside the delivery of the very event that closes the window.
    deleteLater();
    // Repaints visible main windows at once, so the area the splash covered does not wait for the
    // event loop.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* main = qobject_cast<QMainWindow*>(top); main && main->isVisible())
            main->repaint();
    }
}

void CSplashWnd::Paint(QPainter& dc, bool translucent)
{
    // Set before DrawPicture, which reads it to choose the blending. The order below matters as
    // well: the picture may replace pixels outright and would wipe out texts drawn earlier.
    m_overGround = !translucent;
    if (m_overGround) {
        dc.save();
        dc.setCompositionMode(QPainter::CompositionMode_Source);
        dc.fillRect(rect(), QColor::fromRgba(ov::kPictureGroundColor));
        dc.restore();
    }
    DrawPicture(dc);
    DrawNames(dc);
    dc.save();
    dc.setCompositionMode(QPainter::CompositionMode_SourceOver);
    dc.setFont(ov::EightPointFont(dc, false));
    dc.setPen(QColor(220, 220, 250));
    dc.setBackgroundMode(Qt::TransparentMode);
    ov::WriteInBox(dc, ov::Box(ov::kStatusTextBox), m_statusText);
    dc.restore();
}

void CSplashWnd::DrawPicture(QPainter& dc)
{
    // Done at the first paint and remembered, because m_picture itself is converted and serves
    // later paints as it is.
    if (!m_premultiplied) {
        ov::PremultiplyPicture(m_picture);
        m_premultiplied = true;
    }
    ov::DrawProgramPicture(dc, m_picture, m_overGround);
}

void CSplashWnd::DrawNames(QPainter& dc)
{
    ov::DrawComputerAndUserNames(dc);
}

void CSplashWnd::paintEvent(QPaintEvent* event)
{
    QPainter dc(this);
    // Paint goes through the whole window each time; the clip limits the result to the damaged
    // region, such as the status box.
    dc.setClipRegion(event->region());
    // Asked at every paint, so a compositing manager that starts or stops is taken into account at
    // the next one.
    Paint(dc, ov::WindowSystemComposites());
}

void CSplashWnd::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_timer)
        Close();
    else
        QWidget::timerEvent(event);
}
