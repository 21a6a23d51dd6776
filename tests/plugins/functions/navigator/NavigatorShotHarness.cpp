// The look of the panes on a real X server: the look test runs this program under xvfb-run.
// It starts the program with both panes over the picture, keeps the navigator preview's own
// grab and a screenshot of the root window (ImageMagick's import) in the output folder, and
// ends with 0 when the red frame's pixels of the screenshot equal those of the grab.
//
//   navigator_shot <output folder> <picture>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>

#include <cstdio>

#include "NavigatorProgramSupport.h"

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    QApplication application(argc, argv);
    const QString out = QString::fromLocal8Bit(argv[1]);
    const std::string picture = argv[2];
    QDir().mkpath(out);
    int result = 1;
    {
        NavigatorProgramEnvironment env;
        ov::ResourceModuleScope resources(ov::ProgramResources());
        auto app = env.Start({picture});
        if (!app)
            return 3;
        QMainWindow* window = NavWindow(app.get());
        window->move(0, 0);
        COrvView* view = NavDocumentView(app.get(), 0);
        QDockWidget* nav = NavDock(app.get(), "CNavigatorPanel");
        COrvView* preview = nav ? nav->findChild<COrvView*>() : nullptr;
        if (!view || !preview)
            return 4;
        app->SendMessageToFunctions(7, 0, 0, static_cast<Ckor_View*>(view));
        nav->raise();
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 1500) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            preview->WaitIdle(1000);
            view->WaitIdle(1000);
        }
        const QImage grab = preview->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        grab.save(out + QStringLiteral("/preview.png"));
        const QPoint origin = preview->viewport()->mapToGlobal(QPoint(0, 0));
        const int shot = QProcess::execute(QStringLiteral("import"),
                                           {QStringLiteral("-window"), QStringLiteral("root"), out + "/shot.png"});
        const QImage screen = QImage(out + QStringLiteral("/shot.png")).convertToFormat(QImage::Format_RGB32);
        if (shot != 0 || screen.isNull())
            return 5;
        const QRgb red = qRgb(255, 0, 0);
        int frame = 0;
        int differ = 0;
        for (int y = 0; y < grab.height(); ++y)
            for (int x = 0; x < grab.width(); ++x) {
                const QPoint at = origin + QPoint(x, y);
                const bool inGrab = grab.pixel(x, y) == red;
                const bool onScreen = screen.rect().contains(at) && screen.pixel(at) == red;
                frame += inGrab ? 1 : 0;
                differ += inGrab != onScreen ? 1 : 0;
            }
        std::printf("frame pixels %d, differing %d\n", frame, differ);
        result = frame > 0 && differ == 0 ? 0 : 1;
        window->close();
    }
    QCoreApplication::processEvents();
    return result;
}
