#pragma once

#include <QIcon>
#include <QProxyStyle>
#include <QString>

#include <map>
#include <mutex>
#include <tuple>

namespace ov {

// The program's style: Fusion, keeping the standard icons it has made. Fusion decodes the
// pictures of a standard icon from its resources at every request, and the same few icons are
// asked for over and over: by every toolbar and the menu bar for their extension buttons, by the
// panes' title buttons at each layout and paint, and by the file panes for every listed row. An
// icon is kept under all that its pictures can depend on (direction, state, palette, pixel ratio
// and icon theme; nothing but the icon theme for Fusion's own title button pictures), so a kept
// icon is the one Fusion would make again.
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
    mutable std::mutex m_lock;
    mutable std::map<Key, QIcon> m_icons;
};

}  // namespace ov
