#include "shell/AboutDlg.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include "shell/SplashWnd.h"

namespace {

// The template's size, 321 by 239 dialog units in an 8-point "MS Sans Serif".
constexpr int kTemplateUnitsX = 321;
constexpr int kTemplateUnitsY = 239;

}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
    // Nothing erases the window: each paint draws what it shows.
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The template's one control: a default "OK" that is never shown.
    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_ok->setDefault(true);
    m_ok->hide();
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    resize(TemplateSize());
}

CAboutDlg::~CAboutDlg() = default;

QSize CAboutDlg::TemplateSize() const
{
    // Dialog units: a quarter of the font's average character width across, an eighth of its
    // height down.
    const QFontMetrics metrics(font());
    const int letters = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    const int baseX = (letters / 26 + 1) / 2;
    const int baseY = metrics.height();
    return QSize(kTemplateUnitsX * baseX / 4, kTemplateUnitsY * baseY / 8);
}

QWidget* CAboutDlg::OwnerWindow() const
{
    if (QWidget* parent = parentWidget())
        return parent->window();
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMainWindow*>(top) && top->isVisible())
            return top;
    }
    return nullptr;
}

void CAboutDlg::CentreOver(int width, int height)
{
    QRect over;
    if (QWidget* owner = OwnerWindow())
        over = owner->frameGeometry();
    else if (QScreen* screen = QGuiApplication::primaryScreen())
        over = screen->availableGeometry();
    if (!over.isValid()) {
        resize(width, height);
        return;
    }
    // The owner's rectangle with its right and bottom outside it, halves toward zero.
    const int left = over.left();
    const int top = over.top();
    const int right = over.left() + over.width();
    const int bottom = over.top() + over.height();
    setGeometry((left + right) / 2 - width / 2, (top + bottom) / 2 - height / 2, width, height);
}

int CAboutDlg::OnInitDialog()
{
    m_picture = ov::LoadProgramPicture();
    m_premultiplied = false;
    if (m_picture.isNull()) {
        const QSize size = TemplateSize();
        CentreOver(size.width(), size.height());
        return 0;
    }
    // The picture plus a sizing frame on the left and right, and half a caption plus a frame at
    // the top and the bottom, as a framed window around the picture would be.
    const int f = style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, this);
    const int c = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
    const int w = m_picture.width() + 2 * f;
    const int h = m_picture.height() + 2 * (c / 2 + f);
    CentreOver(w, h);
    return 1;
}

void CAboutDlg::setVisible(bool visible)
{
    if (visible && !m_initialised) {
        m_initialised = true;
        OnInitDialog();
    }
    QDialog::setVisible(visible);
}

void CAboutDlg::done(int result)
{
    // Hiding the box deactivates it, which must not end it a second time with another result.
    if (m_ending)
        return;
    m_ending = true;
    QDialog::done(result);
    m_ending = false;
}

bool CAboutDlg::event(QEvent* event)
{
    // Switching to another window closes the box, as a click does.
    if (event->type() == QEvent::WindowDeactivate && isVisible())
        reject();
    return QDialog::event(event);
}

void CAboutDlg::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        reject();
    QDialog::mousePressEvent(event);
}

void CAboutDlg::paintEvent(QPaintEvent* event)
{
    QPainter dc(this);
    dc.setClipRegion(event->region());
    const bool overGround = !ov::WindowSystemComposites();
    if (overGround) {
        dc.setCompositionMode(QPainter::CompositionMode_Source);
        dc.fillRect(rect(), QColor::fromRgba(ov::kPictureGroundColor));
        dc.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    if (!m_picture.isNull()) {
        if (!m_premultiplied) {
            ov::PremultiplyPicture(m_picture);
            m_premultiplied = true;
        }
        ov::DrawProgramPicture(dc, m_picture, overGround);
    }
    ov::DrawComputerAndUserNames(dc);
}
