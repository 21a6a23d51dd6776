#pragma once

#include <QIcon>
#include <QPalette>
#include <QProxyStyle>
#include <QString>

#include <map>
#include <mutex>
#include <tuple>
#include <vector>

namespace ov {

// The program's style: Fusion, keeping the standard icons it has made. Fusion decodes the
// pictures of a standard icon from its resources at every request, and the same few icons are
// asked for over and over: by every toolbar and the menu bar for their extension buttons, by the
// panes' title buttons at each layout and paint, and by the file panes for every listed row. An
// icon is kept under all that its pictures can depend on (direction, state, palette, pixel ratio
// and icon theme; nothing but the icon theme for Fusion's own title button pictures), so a kept
// icon is the one Fusion would make again. Palettes count by their colours: every widget holds
// its own copy of the application's palette, a separate object, so the toolbars of one window
// would otherwise each make the same extension button again.
class LookStyle : public QProxyStyle {
    Q_OBJECT
public:
    LookStyle();

    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;

    // Whether `icon` is kept: the title and extension buttons and the file and folder icons, the
    // ones made from fixed pictures.
    static bool Keeps(StandardPixmap icon);
    // Whether Fusion makes `icon` from its own pictures, the same for any option and widget: the
    // panes' title buttons.
    static bool FixedPictures(StandardPixmap icon);

private:
    using Key = std::tuple<int, int, int, int, int, qint64, qreal, QString>;
    // The key of a request; its sixth part, the option's palette, is the palette's place among
    // the kept palettes (-1 without an option), filled in under the lock.
    static Key MakeKey(StandardPixmap icon, const QStyleOption* option, const QWidget* widget);
    // The position of a palette of the same colours among the kept palettes, or -1.
    qint64 FindPalette(const QPalette& palette) const;

    mutable std::mutex m_lock;
    mutable std::map<Key, QIcon> m_icons;
    // The distinct palettes the kept icons were made with; a key holds a position here.
    mutable std::vector<QPalette> m_palettes;
};

}  // namespace ov
