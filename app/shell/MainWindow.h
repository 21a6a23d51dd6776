#pragma once

#include <QMainWindow>

#include "context/MainFrame.h"

class QMdiArea;

// The program's main frame: an MDI area under a menu bar, with a status bar. It is also the
// kernel's main-frame facade of the application that made it.
class CMainFrame : public QMainWindow, public Ckor_MainFrame {
    Q_OBJECT
public:
    explicit CMainFrame(Ckor_MainApp* app = nullptr, QWidget* parent = nullptr);

    QMdiArea* MdiArea() const { return m_mdi; }
    Ckor_MainApp* GetApp() override { return m_app; }

private:
    QMdiArea* m_mdi;
    Ckor_MainApp* m_app;
};
