/*
 * Answers requests for standard icons from a cache laid over the Fusion style. standardIcon hands
 * icons that Keeps refuses straight to the base style; for the others it builds a key and looks it
 * up under the lock. On a miss it makes the icon with the lock released, then takes the lock again
 * to store it. A key names its palette by position, so icons and palettes are emptied together.
 */
#include "shell/LookStyle.h"

#include <QGuiApplication>
#include <QStyleFactory>
#include <QStyleOption>
#include <QWidget>

namespace ov {

namespace {

// Far more than the icons a session asks for: only a palette changed many times makes new keys.
constexpr size_t kMostKept = 512;

}  // namespace

// QProxyStyle takes ownership of the style passed to it.
LookStyle::LookStyle()
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
{
}

bool LookStyle::Keeps(StandardPixmap icon)
{
    switch (icon) {
    case SP_TitleBarMinButton:
    case SP_TitleBarMaxButton:
    case SP_TitleBarCloseButton:
    case SP_TitleBarNormalButton:
    case SP_DockWidgetCloseButton:
    case SP_ToolBarHorizontalExtensionButton:
    case SP_ToolBarVerticalExtensionButton:
    case SP_DesktopIcon:
    case SP_ComputerIcon:
    case SP_DriveHDIcon:
    case SP_DirIcon:
    case SP_DirHomeIcon:
    case SP_DirLinkIcon:
    case SP_FileIcon:
    case SP_FileLinkIcon:
        return true;
    default:
        return false;
    }
}

// Has effect only for icons that Keeps accepts too, as standardIcon asks that first. The maximize
// button is kept but not listed here, so its key retains the option and widget.
bool LookStyle::FixedPictures(StandardPixmap icon)
{
    switch (icon) {
    case SP_TitleBarMinButton:
    case SP_TitleBarCloseButton:
    case SP_TitleBarNormalButton:
    case SP_DockWidgetCloseButton:
        return true;
    default:
        return false;
    }
}

LookStyle::Key LookStyle::MakeKey(StandardPixmap icon, const QStyleOption* option, const QWidget* widget)
{
    return Key{static_cast<int>(icon),
               option ? static_cast<int>(option->direction) : -1,
               option ? static_cast<int>(option->state) : -1,
               widget ? static_cast<int>(widget->layoutDirection()) : -1,
               static_cast<int>(QGuiApplication::layoutDirection()),
               -1,
               widget ? widget->devicePixelRatio() : qApp->devicePixelRatio(),
               QIcon::themeName()};
}

// The caller must hold m_lock, and the position holds only until the lists are next cleared.
qint64 LookStyle::FindPalette(const QPalette& palette) const
{
    for (size_t i = 0; i < m_palettes.size(); ++i)
        if (m_palettes[i] == palette)
            return static_cast<qint64>(i);
    return -1;
}

QIcon LookStyle::standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const
{
    if (!Keeps(icon))
        return QProxyStyle::standardIcon(icon, option, widget);
    // The panes' title buttons ask with their own option and widget at every layout and paint;
    // Fusion draws these from its own pictures whatever they are.
    if (FixedPictures(icon)) {
        option = nullptr;
        widget = nullptr;
    }
    // The palette's place among the kept ones goes into the key under the lock.
    Key key = MakeKey(icon, option, widget);
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        const qint64 palette = option ? FindPalette(option->palette) : -1;
        std::get<5>(key) = palette;
        // With an option whose palette is not kept yet, no stored icon can match, so the search is
        // skipped.
        if (!option || palette >= 0)
            if (const auto found = m_icons.find(key); found != m_icons.end())
                return found->second;
    }
    QIcon made = QProxyStyle::standardIcon(icon, option, widget);
    const std::lock_guard<std::mutex> hold(m_lock);
    if (m_icons.size() >= kMostKept || m_palettes.size() >= kMostKept) {
        m_icons.clear();
        m_palettes.clear();
    }
    if (option) {
        // Looked up afresh: while the lock was free, another thread may have added this palette or
        // cleared the list.
        qint64 palette = FindPalette(option->palette);
        if (palette < 0) {
            palette = static_cast<qint64>(m_palettes.size());
            m_palettes.push_back(option->palette);
        }
        std::get<5>(key) = palette;
    }
    // If another thread stored the same key meanwhile, emplace leaves that icon in place.
    m_icons.emplace(key, made);
    return made;
}

}  // namespace ov
