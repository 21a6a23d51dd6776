#pragma once

#include <QMainWindow>

class QMdiArea;

// The program's main frame: an MDI area under a menu bar, with a status bar.
class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    explicit CMainFrame(QWidget* parent = nullptr);

    QMdiArea* MdiArea() const { return m_mdi; }

private:
    QMdiArea* m_mdi;
};
