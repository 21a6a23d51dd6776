#pragma once
// The start-up's calls into the splash window and the About dialog, in one place: the splash is
// shown, given texts, asked to filter a key or button press and closed; the About dialog runs
// modally. Each call does nothing where the program has no splash window or About dialog.

#include <string>

class QEvent;
class QWidget;

namespace ov {

bool SplashAvailable();
void SplashShow(QWidget* owner);
bool SplashShown();
void SplashSetText(const std::string& text);
void SplashClose();
// Runs the About dialog over the parent; 0 when there is none.
int RunAboutDialog(QWidget* parent);

}  // namespace ov
