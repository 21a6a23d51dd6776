#include "shell/MainWindow.h"

#include <QMdiArea>
#include <QMenuBar>
#include <QStatusBar>

CMainFrame::CMainFrame(Ckor_MainApp* app, QWidget* parent)
    : QMainWindow(parent)
    , m_mdi(new QMdiArea(this))
    , m_app(app)
{
    setWindowTitle(QStringLiteral("Orvanta"));
    setCentralWidget(m_mdi);
    menuBar();       // created empty; commands of the plug-ins fill it
    statusBar();
    resize(1024, 768);
}
