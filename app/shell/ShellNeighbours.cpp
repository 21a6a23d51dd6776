/*
 * Forwards the start-up's calls to the splash window and the About dialog, or turns them into
 * no-ops when the build finds no header for them. The choice is made once by the preprocessor, so
 * callers need no conditions of their own.
 */
#include "shell/ShellNeighbours.h"

#include <QApplication>

#if __has_include("shell/SplashWnd.h")
#include "shell/SplashWnd.h"
#define OV_HAS_SPLASH 1
#endif
#if __has_include("shell/AboutDlg.h")
#include "shell/AboutDlg.h"
#define OV_HAS_ABOUT 1
#endif

namespace ov {

namespace {

// False for a plain QCoreApplication or before any application object exists; no widget may be
// created then.
bool HasWidgets()
{
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

}  // namespace

bool SplashAvailable()
{
#ifdef OV_HAS_SPLASH
    return HasWidgets();
#else
    return false;
#endif
}

void SplashShow(QWidget* owner)
{
#ifdef OV_HAS_SPLASH
    if (HasWidgets()) {
        // Show returns at once while the splash is disabled, so enabling comes first. A display
        // time of 0 starts no timer.
        CSplashWnd::Enable(1);
        CSplashWnd::Show(owner, 0);
    }
#else
    (void)owner;
#endif
}

bool SplashShown()
{
#ifdef OV_HAS_SPLASH
    return CSplashWnd::GetInstance() != nullptr;
#else
    return false;
#endif
}

void SplashSetText(const std::string& text)
{
#ifdef OV_HAS_SPLASH
    // The instance is null again once a key press has closed the splash, so later texts are
    // dropped.
    if (CSplashWnd* splash = CSplashWnd::GetInstance())
        splash->SetStatusText(text);
#else
    (void)text;
#endif
}

void SplashClose()
{
#ifdef OV_HAS_SPLASH
    if (CSplashWnd* splash = CSplashWnd::GetInstance())
        splash->Close();
#endif
}

int RunAboutDialog(QWidget* parent)
{
#ifdef OV_HAS_ABOUT
    if (!HasWidgets())
        return 0;
    CAboutDlg dialog(parent);
    return dialog.exec();
#else
    (void)parent;
    return 0;
#endif
}

}  // namespace ov
