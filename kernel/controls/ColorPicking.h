#pragma once
// What both colour panels share: their settings, the pictures the program draws for them (the
// picker cursors and the spread buttons), the screen picker and the hooks of a panel's run.

#include <cstdint>
#include <functional>

#include <QCursor>
#include <QObject>
#include <QPixmap>

class Ckor_MainApp;
class QWidget;

namespace ov {

// "Радиус области выбора цвета" of "Цветовые настройки"; 0 when the setting does not exist.
int PickerRadiusSetting(Ckor_MainApp* app);
// "Панель выбора цвета" of "Цветовые настройки"; false when the setting does not exist.
bool PickerKindSetting(Ckor_MainApp* app, int* kind);

// Cursor 158 (colour field) and 2017 (screen picker); the arrow for other ids.
QCursor PickerCursor(int id);
// The spread buttons of the swatch-book window: 182 back, 8130 back hot, 8132 forward,
// 8133 forward hot.
QPixmap SpreadButtonPicture(int id);

// The channel-wise integer mean of the square of side 2r + 1 around a global point (a negative
// radius is 0), as 0x00BBGGRR; inverted (255 minus each) when `invert`. From the screen where
// the platform grabs it, else from the top-level widget under the point. False when nothing
// could be read there.
bool PickScreenColor(QPoint global, int radius, bool invert, uint32_t* color);

// The hooks of a panel's run: an application event filter that takes presses, and moves with
// a button held, over the program's windows outside the panel, picks from them and swallows
// them; and the picker cursor over those windows.
class PanelHooks : public QObject {
public:
    using PickHandler = std::function<void(uint32_t color)>;
    using ReleaseHandler = std::function<void()>;
    PanelHooks(QWidget* panel, int radius, PickHandler pick, ReleaseHandler release);
    ~PanelHooks() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SetPickerCursor(bool on);

    QWidget* m_panel;
    int m_radius;
    PickHandler m_pick;
    ReleaseHandler m_release;
    bool m_cursor = false;
};

}  // namespace ov
