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
    const Key key{static_cast<int>(icon),
                  option ? static_cast<int>(option->direction) : -1,
                  option ? static_cast<int>(option->state) : -1,
                  widget ? static_cast<int>(widget->layoutDirection()) : -1,
                  static_cast<int>(QGuiApplication::layoutDirection()),
                  option ? option->palette.cacheKey() : -1,
                  widget ? widget->devicePixelRatio() : qApp->devicePixelRatio(),
                  QIcon::themeName()};
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        if (const auto found = m_icons.find(key); found != m_icons.end())
            return found->second;
    }
    QIcon made = QProxyStyle::standardIcon(icon, option, widget);
    const std::lock_guard<std::mutex> hold(m_lock);
    if (m_icons.size() >= kMostKept)
        m_icons.clear();
    m_icons.emplace(key, made);
    return made;
}

}  // namespace ov
