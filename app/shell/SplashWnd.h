#pragma once
// The splash window: while the program starts, a borderless window shows the program's picture
// (bitmap 228) centred on the screen, with the computer and user names and one line of progress
// text that start-up replaces as it goes. It goes away at the end of start-up, on a key or
// mouse-button press anywhere in the program, or after its display time.
//
// At most one exists; callers reach it through GetInstance() and skip it when that is null.
// The picture has an alpha channel: the window is translucent and repaints from scratch (the
// premultiplied picture copied, then the texts), so semi-transparent pixels look the same after
// any number of repaints. Without a compositing window manager it paints onto an opaque ground
// colour instead.

#include <QImage>
#include <QString>
#include <QWidget>

#include <string>

class QEvent;
class QPainter;

namespace ov {

// The ground under the picture where the window system cannot show translucent windows.
inline constexpr QRgb kPictureGroundColor = 0xFF303038;
// The boxes the texts are written into (left, top, width, height).
inline constexpr int kStatusTextBox[4] = {445, 85, 225, 20};
inline constexpr int kComputerNameBox[4] = {145, 380, 425, 20};
inline constexpr int kUserNameBox[4] = {145, 395, 425, 20};

// The program's picture 228 with its alpha (not premultiplied); a null image when missing.
QImage LoadProgramPicture();
// Premultiplies colours by alpha as the picture is drawn: each of blue, green and red times
// alpha / 255 (single precision), truncated. The image becomes ARGB32_Premultiplied.
void PremultiplyPicture(QImage& picture);
// Whether the window system composites translucent windows (a compositing manager on X11,
// always on Wayland; never on the off-screen platform).
bool WindowSystemComposites();
// The names written under the picture.
QString ComputerName();
QString UserName();
// Draws the premultiplied picture at 0, 0: copied (the window starts transparent), or blended
// over the opaque ground already painted.
void DrawProgramPicture(QPainter& dc, const QImage& premultiplied, bool overGround);
// Writes the computer and user names into their boxes (8 points, antialiased).
void DrawComputerAndUserNames(QPainter& dc);

}  // namespace ov

class CSplashWnd : public QWidget {
    Q_OBJECT
public:
    ~CSplashWnd() override;

    // Whether Show may make a window.
    static void Enable(int flag);
    static int IsEnabled() { return s_enabled; }
    // Makes and shows the splash window (centred over owner, or on the screen when null) unless
    // it is disabled or one exists already; closes by itself after displayTime ms when that is
    // 1 or more.
    static void Show(QWidget* owner, int displayTime);
    // The one splash window, or null.
    static CSplashWnd* GetInstance() { return s_instance; }
    // Asked first by the application's event filter: a key press or a left, right or middle
    // button press closes the splash window and is used up (1); anything else passes (0).
    static int FilterAppMessage(QEvent* message);
    static int FilterAppMessage(QObject* receiver, QEvent* message);

    // Loads the picture and places the window; 0 when the picture cannot be loaded.
    int Create(QWidget* owner);
    // Replaces the progress line and repaints it at once.
    void SetStatusText(const QString& text);
    void SetStatusText(const std::string& text);
    void SetStatusText(const char* text);
    QString StatusText() const { return m_statusText; }
    // Takes the window away; the object goes once control returns to the event loop.
    void Close();

    // What a repaint draws: the ground (without a compositor), the picture, the names, the
    // progress line.
    void Paint(QPainter& dc, bool translucent);
    void DrawPicture(QPainter& dc);
    void DrawNames(QPainter& dc);

    const QImage& Picture() const { return m_picture; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    CSplashWnd();

    static CSplashWnd* s_instance;
    static int s_enabled;
    static int s_displayTime;

    QImage m_picture;
    bool m_premultiplied = false;
    bool m_overGround = false;
    int m_timer = 0;
    QString m_statusText;
};
