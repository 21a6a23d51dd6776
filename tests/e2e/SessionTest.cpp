// A user's session with the real program: every readable format opened from the command line
// and through File › Открыть, each compared with what GDAL or OGR reads; the main window kept as
// a picture; zoom, every pane, a tone command with undo and redo; the program closed.
#include <gtest/gtest.h>

#include <QDialog>
#include <QDockWidget>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <cstdio>

#include "SessionSupport.h"
#include "controls/ToolBar.h"
#include "shell/ToolBars.h"

using namespace e2e;

TEST(UserSession, EveryFormatOpensAndDrawsAsThePeersReadIt)
{
    Profile profile;
    QTemporaryDir tmp;
    const Fixtures fx = MakeFixtures(tmp.path());
    ASSERT_TRUE(fx.ok) << fx.error.toStdString();
    const PeerRaster image = GdalRead(fx.tga);
    // What a document of the file must hold: GDAL's pixels or OGR's features.
    auto check = [&](const Program& p, const QString& path, const PeerRaster* pixels) {
        SCOPED_TRACE(path.toStdString());
        CShellDoc* d = DocumentOf(p, path);
        ASSERT_NE(d, nullptr);
        if (pixels)
            EXPECT_EQ(DifferingPixels(d, *pixels), 0);
        else
            EXPECT_EQ(VectorObjects(d), OgrFeatureCount(path));
    };
    const PeerRaster img = GdalRead(fx.img);
    struct File {
        QString path;
        const PeerRaster* pixels;
    };
    const QString ord = tmp.path() + "/pattern.ord";
    const std::vector<File> files = {{fx.tga, &image}, {fx.img, &img}, {fx.shp, nullptr}, {fx.mif, nullptr},
                                     {fx.dxf, nullptr}};

    // From the command line.
    std::vector<std::string> arguments;
    for (const File& f : files)
        arguments.push_back(f.path.toStdString());
    Program p(arguments);
    ASSERT_NE(p.app(), nullptr);
    ASSERT_TRUE(Pump([&] { return p.documents()->GetCount() == 5; })) << p.documents()->GetCount();
    for (const File& f : files)
        check(p, f.path, f.pixels);

    // The main window with the image in front, kept for the run's record.
    COrvView* view = Activate(p, DocumentOf(p, fx.tga));
    ASSERT_NE(view, nullptr);
    Settle(500);
    const QString shot = ArtefactFolder() + "/main-window.png";
    ASSERT_TRUE(p.frame()->grab().save(shot));
    std::printf("main window picture: %s\n", shot.toUtf8().constData());
    EXPECT_GT(QImage(shot).width(), 100);

    // The program's own format, written by the program (its Save As dialog has a case of its
    // own), then every document closed from the Окно menu.
    ASSERT_EQ(DocumentOf(p, fx.tga)->Save(ord.toUtf8().constData(), 0), 1);
    CDocTemplate::SetAsker([](const std::string&, int buttons) { return buttons == 3 ? 2 : 1; });
    ASSERT_TRUE(p.Choose({"Окно", "Закрыть все документы"}));
    ASSERT_TRUE(Pump([&] { return p.documents()->GetCount() == 0; })) << p.documents()->GetCount();

    // Every file again through File › Открыть..., picked in the dialog.
    std::vector<File> again = files;
    again.push_back({ord, &image});
    for (const File& f : again) {
        ModalAnswerer pick([&](QWidget* w) {
            if (!qobject_cast<QFileDialog*>(w))
                return false;
            ChooseInFileDialog(w, f.path);
            return true;
        });
        ASSERT_TRUE(p.Choose({"Файл", "Открыть..."}));
        ASSERT_TRUE(Pump([&] { return DocumentOf(p, f.path) != nullptr; }))
            << f.path.toStdString() << ": " << pick.Seen().join("\n").toStdString();
        check(p, f.path, f.pixels);
    }
}

TEST(UserSession, ZoomPanesToneUndoRedoAndClose)
{
    FixtureSession s;
    ASSERT_NO_FATAL_FAILURE(s.Start());
    const Fixtures& fx = s.fx;
    const Program& p = s.program();
    CShellDoc* image = p.documents()->GetAt(0);
    COrvView* view = Activate(p, image);
    ASSERT_NE(view, nullptr);

    // Zoom in and out from the View menu.
    const double start = view->GetZoom();
    ASSERT_TRUE(p.Choose({"Просмотр", "Масштаб", "Увеличить"}));
    ASSERT_TRUE(Pump([&] { return view->GetZoom() > start; })) << view->GetZoom();
    ASSERT_TRUE(p.Choose({"Просмотр", "Масштаб", "Уменьшить"}));
    ASSERT_TRUE(Pump([&] { return view->GetZoom() == start; })) << view->GetZoom();
    ASSERT_TRUE(p.Choose({"Просмотр", "Масштаб", "Действительный масштаб"}));
    ASSERT_TRUE(Pump([&] { return view->GetZoom() == 1.0; })) << view->GetZoom();

    // Every pane of Окно › Панели is shown once chosen.
    QAction* panesEntry = p.Entry({"Окно", "Панели"});
    ASSERT_NE(panesEntry, nullptr);
    ASSERT_NE(panesEntry->menu(), nullptr);
    QStringList panes;
    for (QAction* a : panesEntry->menu()->actions())
        if (!a->isSeparator())
            panes << Plain(a->text());
    EXPECT_GE(panes.size(), 8) << panes.join(", ").toStdString();
    for (const QString& pane : panes) {
        // A pane is a window with the entry's title (the colour sheet's is "Цвет"): docked,
        // tabbed or floating.
        const QString title = pane == QStringLiteral("Цвета") ? QStringLiteral("Цвет") : pane;
        auto shown = [&] {
            for (QWidget* w : QApplication::allWidgets())
                if ((w->windowTitle() == title || w->windowTitle().startsWith(title + " - ")) && w->isVisible())
                    return true;
            return false;
        };
        // Shown: choosing hides it, choosing again shows it; hidden: choosing shows it.
        if (shown()) {
            ASSERT_TRUE(p.Choose({"Окно", "Панели", pane}));
            EXPECT_TRUE(Pump([&] { return !shown(); }, 5000)) << pane.toStdString() << " stays";
        }
        ASSERT_TRUE(p.Choose({"Окно", "Панели", pane}));
        EXPECT_TRUE(Pump(shown, 5000)) << pane.toStdString();
    }

    // A tone command changes what the window shows; undo shows the image as before, redo as
    // changed again. The file's pixels stay as GDAL reads them.
    view = Activate(p, image);
    ASSERT_TRUE(p.Choose({"Просмотр", "Масштаб", "Увеличить"}));
    // What the window shows once the view's drawing in hand is done: on a loaded machine a
    // picture taken a fixed time after a command may be half drawn.
    auto picture = [&] {
        Settle(300);
        view->WaitIdle(10000);
        Settle(50);
        return view->viewport()->grab().toImage();
    };
    const QImage before = picture();
    ASSERT_TRUE(p.Choose({"Изображение", "Коррекция", "Автоконтраст"}));
    QImage changed;
    ASSERT_TRUE(Pump([&] { return (changed = picture()) != before; }, 10000)) << "the tone command changed nothing";
    changed = picture();
    ASSERT_TRUE(p.Choose({"Редактировать", "Отменить действие"}));
    EXPECT_TRUE(Pump([&] { return picture() == before; }, 10000)) << "undo left the change";
    ASSERT_TRUE(p.Choose({"Редактировать", "Вернуть ранее отмененное действие"}));
    EXPECT_TRUE(Pump([&] { return picture() == changed; }, 10000)) << "redo did not bring the change back";
    EXPECT_EQ(DifferingPixels(image, GdalRead(fx.tga)), 0);
    EXPECT_EQ(QFile(fx.tga).size(), PatternTga().size());
}

// Fit to window zooms in as far as the image fits: a 900 x 600 image shown at 1:4 in a small
// window, the window then made large enough for 1:1.
TEST(UserSession, FitToWindowZoomsInWithItsKey)
{
    Profile profile;
    QTemporaryDir tmp;
    const QString big = tmp.path() + "/big.tga";
    {
        QByteArray tga(18, '\0');
        tga[2] = 2;
        tga[12] = static_cast<char>(900 & 0xFF);
        tga[13] = static_cast<char>(900 >> 8);
        tga[14] = static_cast<char>(600 & 0xFF);
        tga[15] = static_cast<char>(600 >> 8);
        tga[16] = 24;
        tga[17] = 0x20;
        for (int i = 0; i < 900 * 600; ++i)
            tga.append("\x20\xa0\x50", 3);
        ASSERT_TRUE(WriteAll(big, tga));
    }
    Program p({big.toStdString()});
    ASSERT_TRUE(Pump([&] { return p.documents()->GetCount() == 1; }));
    p.frame()->resize(1600, 1180);
    Settle(300);
    COrvView* view = Activate(p, p.documents()->GetAt(0));
    ASSERT_NE(view, nullptr);
    view->SetZoom(0.25, 0);
    Settle(200);
    const QSize area = p.frame()->MdiArea()->viewport()->size();
    ASSERT_TRUE(area.width() > 920 && area.height() > 620) << area.width() << " x " << area.height();
    // The key a user presses for it, through the X server as a keyboard gives it.
    p.frame()->activateWindow();
    view->setFocus();
    Settle(200);
    ASSERT_EQ(e2e::Run(QStringLiteral("xdotool key ctrl+0")), 0);
    EXPECT_TRUE(Pump([&] { return view->GetZoom() == 1.0; }, 3000)) << "zoom stays " << view->GetZoom();
}

// The scale and turn dialog closes with its Закрыть button and with Esc.
TEST(UserSession, ScaleAndTurnDialogClosesWithItsButtonAndEsc)
{
    FixtureSession s;
    ASSERT_NO_FATAL_FAILURE(s.Start());
    const Program& p = s.program();
    Activate(p, p.documents()->GetAt(0));
    auto dialog = []() -> QWidget* {
        for (QWidget* w : QApplication::allWidgets())
            if (w->objectName() == QStringLiteral("CDlgScaleTurn") && w->isVisible())
                return w;
        return nullptr;
    };
    for (int way = 0; way < 2; ++way) {
        SCOPED_TRACE(way == 0 ? "Закрыть" : "Esc");
        ASSERT_TRUE(p.Choose({"Изображение", "Масштабирование и выравнивание"}));
        ASSERT_TRUE(Pump([&] { return dialog() != nullptr; }, 5000));
        QWidget* d = dialog();
        if (way == 0) {
            QPushButton* close = nullptr;
            for (QPushButton* b : d->findChildren<QPushButton*>())
                if (b->text() == QStringLiteral("Закрыть"))
                    close = b;
            ASSERT_NE(close, nullptr);
            QTest::mouseClick(close, Qt::LeftButton);
        } else {
            d->activateWindow();
            QTest::keyClick(d, Qt::Key_Escape);
        }
        EXPECT_TRUE(Pump([&] { return dialog() == nullptr; }, 3000)) << "the dialog stays";
        if (QWidget* left = dialog())
            left->hide();
        Settle(100);
    }
}

// Every button of the main window's toolbars pressed once, with a document open: whatever dialog
// comes is dismissed, and the program goes on (its File menu still makes a document).
TEST(UserSession, EveryMainWindowToolbarButtonOnce)
{
    FixtureSession s;
    ASSERT_NO_FATAL_FAILURE(s.Start());
    const Program& p = s.program();
    QStringList dialogs;
    std::unique_ptr<ModalAnswerer> dismiss = std::make_unique<ModalAnswerer>([&](QWidget* w) {
        dialogs << w->windowTitle();
        if (auto* d = qobject_cast<QDialog*>(w))
            d->reject();
        else
            w->close();
        return true;
    });
    // A dialog that leaves the views usable (the histogram's, a tool's) waits in an event loop
    // of its own without being modal: it is sent away as a user closes it. Pointing at a window
    // to capture holds the mouse until a click or a key: Esc ends it.
    QTimer modeless;
    modeless.setInterval(50);
    QObject::connect(&modeless, &QTimer::timeout, [&] {
        if (QWidget* grabber = QWidget::mouseGrabber()) {
            dialogs << QStringLiteral("(pointing, Esc)");
            QTest::keyClick(grabber, Qt::Key_Escape);
        }
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible() && !d->isModal() &&
                                                      !qobject_cast<QFileDialog*>(d)) {
                dialogs << d->windowTitle();
                d->reject();
            }
    });
    modeless.start();
    CToolBars* bars = p.frame()->GetToolBars();
    int pressed = 0;
    for (int i = 0; i < bars->GetCount(); ++i) {
        COV_ToolBar* bar = bars->GetToolBar(i);
        bar->show();
        Settle(50);
        for (int j = 0; j < bar->GetCount(); ++j) {
            COV_ToolBarButton* button = bar->GetButton(j);
            QWidget* widget = bar->ButtonWidget(j);
            if (button->IsSeparator() || !widget || !button->isEnabled())
                continue;
            SCOPED_TRACE(button->text().toStdString());
            Activate(p, p.documents()->GetAt(0));
            QTest::mouseClick(widget, Qt::LeftButton);
            Settle(100);
            ++pressed;
        }
    }
    dismiss.reset();
    modeless.stop();
    EXPECT_GT(pressed, 20);
    std::printf("%d buttons pressed; dialogs: %s\n", pressed, dialogs.join(", ").toUtf8().constData());
    const int before = p.documents()->GetCount();
    ModalAnswerer create(AcceptNewDocument);
    ASSERT_TRUE(p.Choose({"Файл", "Новый"}));
    EXPECT_TRUE(Pump([&] { return p.documents()->GetCount() == before + 1; }, 5000));
}
