#pragma once
// What the colour-dialog tests share: the controls' application with application variables
// (a colours manager, a main colour profile, a presets folder of its own), the picker settings,
// and running an action on a colour panel once it is shown.

#include <functional>
#include <memory>
#include <string>

#include <QApplication>
#include <QDir>
#include <QTimer>

#include "ControlsTestSupport.h"
#include "core/Attributes.h"
#include "raster/ColorItem.h"
#include "raster/ColorProfile.h"
#include "services/AppVariables.h"

namespace controls_test {

// The setting "Панель выбора цвета" (enumerated, as the program registers it) set to `kind`.
inline void SetPickerKind(Ckor_Attributes& settings, int kind)
{
    Ckor_AttributeValue* item = settings.Item("Цветовые настройки", "Панель выбора цвета");
    if (!item) {
        item = settings.Add("Цветовые настройки", "Панель выбора цвета", OV_ATTR_ENUM, 0, 0);
        for (int i = 0; i < 4; ++i)
            item->AddEnumValue(static_cast<uint32_t>(i), std::to_string(i).c_str());
    }
    item->SetInt(kind, 0);
}

class ColorApp : public TestApp {
public:
    ColorApp()
        : profile(std::make_unique<Ckor_MainColorProfile>())
        , manager(std::make_unique<Ckor_ColorsManager>(this))
    {
        vars.SetColorProfile(profile.get());
        vars.SetColorsManager(manager.get());
        vars.SetPathAppPresets(presets.path().toStdString());
    }
    ~ColorApp() override { profile->CloseAll(); }
    Ckor_AppVariables* GetAppVariables() override { return &vars; }

    // "Панель выбора цвета" (enumerated) and "Радиус области выбора цвета".
    void SetKind(int kind) { SetPickerKind(settings, kind); }
    void SetRadius(int radius)
    {
        Ckor_AttributeValue* item = settings.Item("Цветовые настройки", "Радиус области выбора цвета");
        if (!item)
            item = settings.Add("Цветовые настройки", "Радиус области выбора цвета", OV_ATTR_INT, 0, 2);
        item->SetInt(radius, 0);
    }
    std::string Catalogue() const { return presets.path().toStdString() + "/ColorsCatalogue"; }

    QTemporaryDir presets;
    Ckor_AppVariables vars;
    std::unique_ptr<Ckor_MainColorProfile> profile;
    std::unique_ptr<Ckor_ColorsManager> manager;
};

// The visible top-level widget with that object name, or null.
inline QWidget* ShownWindow(const QString& name)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->objectName() == name)
            return w;
    return nullptr;
}

// Runs `action` once the panel of that name ("157", "182") is shown, from its own event loop.
inline void OnPanel(const QString& name, std::function<void(QWidget*)> action)
{
    auto* timer = new QTimer;
    timer->setInterval(0);
    QObject::connect(timer, &QTimer::timeout, [timer, name, action] {
        if (QWidget* panel = ShownWindow(name)) {
            timer->stop();
            timer->deleteLater();
            action(panel);
        }
    });
    timer->start();
}

inline uint32_t PixelRef(const QImage& image, QPoint p)
{
    const QRgb c = image.pixel(p);
    return static_cast<uint32_t>(qRed(c)) | static_cast<uint32_t>(qGreen(c)) << 8 |
           static_cast<uint32_t>(qBlue(c)) << 16;
}

}  // namespace controls_test
