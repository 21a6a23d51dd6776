// What a user meets in the program within minutes, each as the step of the session where it
// shows: toolbar buttons, the hand tool, closing a changed document, the menus' Russian, the save
// dialog's types, the panes following the document, fitting the window, the scale and turn
// dialog, files that cannot be read, and the smaller things.
#include <gtest/gtest.h>

#include <QDialog>
#include <QDir>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QSet>
#include <QStringDecoder>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include "SessionSupport.h"
#include "controls/ToolBar.h"
#include "geo/GeoInfo.h"
#include "platform/Cp1251.h"
#include "services/AppFolders.h"
#include "shell/ToolBars.h"

using namespace e2e;

namespace {

// The widget of the main window's toolbar button with that text. A hidden toolbar (the
// function toolbars start hidden, their buttons made when first shown) is shown first, as a
// user does to press its button.
QWidget* ToolbarButton(const Program& p, const QString& bar, const QString& text)
{
    COV_ToolBar* b = p.frame()->GetToolBars()->FindToolBar(bar);
    if (b && b->isHidden()) {
        b->show();
        QCoreApplication::processEvents();
    }
    for (int i = 0; b && i < b->GetCount(); ++i)
        if (b->GetButton(i)->text() == text)
            return b->ButtonWidget(i);
    return nullptr;
}

// A 3000 × 3000 24-bit TGA (top-left origin) in `dir`, long enough to draw that a document's
// views draw it one after another; its path, or empty when it could not be written.
QString WriteLargeTga(const QString& dir)
{
    constexpr int side = 3000;
    QByteArray tga(18, '\0');
    tga[2] = 2;
    tga[12] = static_cast<char>(side & 0xff);
    tga[13] = static_cast<char>(side >> 8);
    tga[14] = static_cast<char>(side & 0xff);
    tga[15] = static_cast<char>(side >> 8);
    tga[16] = 24;
    tga[17] = 0x20;
    QByteArray pixels(side * side * 3, '\0');
    for (qsizetype i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<char>((i * 7) ^ (i >> 11));
    const QString path = dir + "/large.tga";
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(tga + pixels) != tga.size() + pixels.size())
        return {};
    return path;
}

bool Click(QWidget* button)
{
    if (!button)
        return false;
    if (QWidget* bar = button->parentWidget())
        bar->show();
    button->show();
    Settle(50);
    QTest::mouseClick(button, Qt::LeftButton);
    Settle(100);
    return true;
}

// Whether UTF-8 bytes were read as Windows-1251 into the text: every character is one of the
// code page's (as the program reads the code page, 0x98 included), and the code page's bytes are
// valid UTF-8 with letters beyond ASCII.
bool Garbled(const QString& text)
{
    QByteArray bytes;
    bool high = false;
    for (char32_t cp : text.toUcs4()) {
        const int b = ov::CodePointToCp1251Byte(cp);
        if (b < 0)
            return false;
        high |= b >= 0x80;
        bytes.append(static_cast<char>(b));
    }
    if (!high)
        return false;
    QStringDecoder fromUtf8(QStringDecoder::Utf8);
    const QString decoded = fromUtf8.decode(bytes);
    return !fromUtf8.hasError() && !decoded.isEmpty();
}

}  // namespace

// The standard toolbar's New, Open and About buttons do what their menu entries do.
TEST(FaultToolbars, StandardButtonsRunTheirCommands)
{
    Profile profile;
    Program p;
    ASSERT_NE(p.app(), nullptr);
    const int before = p.documents()->GetCount();
    ModalAnswerer create(AcceptNewDocument);
    QWidget* newButton = ToolbarButton(p, "Файл", "Новый");
    ASSERT_NE(newButton, nullptr);
    // The click's command may run its dialog inside the click.
    QTimer::singleShot(0, [newButton] { QTest::mouseClick(newButton, Qt::LeftButton); });
    EXPECT_TRUE(Pump([&] { return p.documents()->GetCount() == before + 1; }, 5000)) << "Новый made no document";

    for (const QString& button : {QStringLiteral("Открыть..."), QStringLiteral("О программе...")}) {
        bool shown = false;
        ModalAnswerer answer([&](QWidget* w) {
            shown = true;
            if (auto* d = qobject_cast<QDialog*>(w))
                d->reject();
            return true;
        });
        QWidget* widget = ToolbarButton(p, "Файл", button);
        ASSERT_NE(widget, nullptr) << button.toStdString();
        // The click's command may run its dialog inside the click.
        QTimer::singleShot(0, [widget] { QTest::mouseClick(widget, Qt::LeftButton); });
        EXPECT_TRUE(Pump([&] { return shown; }, 5000)) << button.toStdString() << " showed nothing";
        Settle(100);
    }
}

// The hand tool of the Просмотр toolbar pans a zoomed-in view by a drag.
TEST(FaultToolbars, HandToolPansTheView)
{
    FixtureSession s;
    ASSERT_NO_FATAL_FAILURE(s.Start());
    const Program& p = s.program();
    COrvView* view = Activate(p, p.documents()->GetAt(0));
    ASSERT_NE(view, nullptr);
    view->SetZoom(32, 0);
    Settle(200);
    const tagOV_POINT64 before = view->GetOrigin();
    ASSERT_TRUE(Click(ToolbarButton(p, "Просмотр", "Прокрутка вручную")));
    QWidget* surface = view->viewport();
    const QPoint from = surface->rect().center();
    QTest::mousePress(surface, Qt::LeftButton, Qt::NoModifier, from);
    for (int i = 1; i <= 10; ++i)
        QTest::mouseMove(surface, from - QPoint(15 * i, 10 * i), 10);
    QTest::mouseRelease(surface, Qt::LeftButton, Qt::NoModifier, from - QPoint(150, 100));
    Settle(200);
    const tagOV_POINT64 after = view->GetOrigin();
    EXPECT_TRUE(after.x != before.x || after.y != before.y) << "the drag did not pan";
}

// Closing a changed document with its window's × while the Navigator shows it asks to save;
// answered No, the document is gone and no pane works on it.
TEST(FaultClose, WindowCrossOnAChangedDocumentAsksAndCloses)
{
    FixtureSession s;
    ASSERT_NO_FATAL_FAILURE(s.Start());
    const Program& p = s.program();
    CShellDoc* image = p.documents()->GetAt(0);
    ASSERT_NO_FATAL_FAILURE(ChangeImage(p, image));
    int asked = 0;
    AnswerNoCounting(asked);
    auto* sub = qobject_cast<QMdiSubWindow*>(static_cast<QWidget*>(p.documents()->FramesOf(image).front()));
    ASSERT_NE(sub, nullptr);
    sub->close();
    Settle(300);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(p.documents()->GetCount(), 0) << "the document stayed open without a window";
}

// A window closed with × while another window shows its document leaves the document at once,
// not when Qt gets round to deleting the window (no deferred deletion runs between the steps here,
// as in any nested event loop): the other window's close is then the document's last and closes
// it, and no closed window is left pointing at the deleted document.
TEST(FaultClose, WindowCrossOnTheMasterThenTheDetailClosesTheDocument)
{
    FixtureSession s;
    ASSERT_NO_FATAL_FAILURE(s.Start());
    const Program& p = s.program();
    CShellDoc* image = p.documents()->GetAt(0);
    COrvView* view = Activate(p, image);
    ASSERT_NE(view, nullptr);
    view->OnViewChip();
    ASSERT_TRUE(Pump([&] { return p.documents()->FramesOf(image).size() == 2; }));
    int asked = 0;
    CDocTemplate::SetAsker([&](const std::string&, int) {
        ++asked;
        return 2;
    });
    for (int window = 0; window < 2; ++window) {
        const std::vector<CChildFrame*> frames = p.documents()->FramesOf(image);
        ASSERT_EQ(frames.size(), static_cast<size_t>(2 - window));
        frames.front()->close();
        // Events are pumped without a return to the event loop, so no deferred deletion runs;
        // the close itself may take a while on a loaded machine.
        const int left = window == 0 ? 1 : 0;
        Pump([&] { return p.documents()->GetCount() == left; }, 10000);
        EXPECT_EQ(p.documents()->GetCount(), left);
    }
    EXPECT_EQ(asked, 0) << "an unchanged document asked to be saved";
}

// File › Закрыть on a changed document asks to save.
TEST(FaultClose, FileCloseOnAChangedDocumentAsks)
{
    FixtureSession s;
    ASSERT_NO_FATAL_FAILURE(s.Start());
    const Program& p = s.program();
    CShellDoc* image = p.documents()->GetAt(0);
    ASSERT_NO_FATAL_FAILURE(ChangeImage(p, image));
    int asked = 0;
    AnswerNoCounting(asked);
    ASSERT_TRUE(p.Choose({"Файл", "Закрыть"}));
    // The close may take a while on a loaded machine.
    Pump([&] { return p.documents()->GetCount() == 0; }, 10000);
    EXPECT_EQ(asked, 1) << "closed without asking";
    EXPECT_EQ(p.documents()->GetCount(), 0);
}

// Every menu text reads as Russian (no UTF-8 read as Windows-1251), the bar holds the designed
// menus once each, and Файл › Импортировать holds the scanner import.
TEST(FaultMenus, EveryTextIsReadableAndInItsMenu)
{
    // The detector itself: the bar's two extra menus of the fault, made the way the program
    // reads a Windows-1251 field, and the right titles.
    const auto asRead = [](const char* utf8) {
        return QString::fromStdString(ov::Cp1251ToUtf8(utf8));
    };
    ASSERT_TRUE(Garbled(asRead("Файл")));
    ASSERT_TRUE(Garbled(asRead("Изображение")));
    ASSERT_FALSE(Garbled(QStringLiteral("Изображение")));
    ASSERT_FALSE(Garbled(QStringLiteral("File › Open")));
    Profile profile;
    Program p;
    ASSERT_NE(p.app(), nullptr);
    QStringList garbled;
    for (const QString& title : p.MenuTitles())
        if (Garbled(title))
            garbled << title;
    for (const QString& entry : p.AllEntries())
        if (Garbled(entry))
            garbled << entry;
    for (QToolBar* bar : p.frame()->findChildren<QToolBar*>())
        if (Garbled(bar->windowTitle()))
            garbled << "toolbar " + bar->windowTitle();
    EXPECT_TRUE(garbled.isEmpty()) << garbled.join("\n").toStdString();
    const QStringList titles = p.MenuTitles();
    EXPECT_EQ(titles.count(QStringLiteral("Файл")), 1) << titles.join(", ").toStdString();
    EXPECT_EQ(titles.count(QStringLiteral("Изображение")), 1) << titles.join(", ").toStdString();
    QAction* import = p.Entry({"Файл", "Импортировать"});
    ASSERT_NE(import, nullptr);
    ASSERT_NE(import->menu(), nullptr);
    EXPECT_FALSE(import->menu()->actions().isEmpty()) << "Файл › Импортировать is empty";
}

// The colour-mode conversion from Изображение › Цветовая модель makes the image grey: one band
// whose values follow the colours.
TEST(FaultMenus, ColourModeConversionFromTheImageMenu)
{
    FixtureSession s;
    ASSERT_NO_FATAL_FAILURE(s.Start());
    const Fixtures& fx = s.fx;
    const Program& p = s.program();
    CShellDoc* image = p.documents()->GetAt(0);
    Activate(p, image);
    ASSERT_TRUE(p.Choose({"Изображение", "Цветовая модель", "Модель Grayscale"}));
    // Each step is over when the command has let the document go, not when the band count first
    // shows its result: the pixels are read only then.
    const auto settled = [&](int bands) {
        return image->IsLockDocument(1 | 2 | 4) == 0 && FirstRaster(image) &&
               FirstRaster(image)->GetImageInfo()->GetBandCount() == bands;
    };
    ASSERT_TRUE(Pump([&] { return settled(1); }, 10000));
    ASSERT_TRUE(p.Choose({"Редактировать", "Отменить действие"}));
    EXPECT_TRUE(Pump([&] { return settled(3); }, 10000));
    EXPECT_EQ(DifferingPixels(image, GdalRead(fx.tga)), 0);
}

namespace {

// What a Save As through the type list did: the written file's path (empty when the type list
// has no entry of the extension), the type list offered, the message boxes' texts and the
// windows seen.
struct SaveAsResult {
    QString written;
    QStringList filters;
    QStringList messages;
    QStringList windows;
};

// Save As of the document in front through the dialog's type list: the entry of the extension,
// the bare name typed; the format's options ("Параметры TGA формата") are kept as offered and
// every message box is accepted.
//
// Save As takes the document's exclusive lock at once or says it cannot save: a lock request is
// refused while another is being decided (FileDialogComesWhileTheViewsDraw keeps that moment
// short while views draw). A user who is told so chooses Save As again: so does this, until the
// file dialog comes, for up to 10 s.
SaveAsResult SaveAsThroughTheTypeList(const Program& p, const QString& extension, const QString& base, int settle = 500)
{
    static const QString refused = QStringLiteral("Не удалось сохранить документ.");
    SaveAsResult result;
    bool picked = false;
    bool dialogSeen = false;
    int refusals = 0;
    ModalAnswerer answer([&](QWidget* w) {
        if (auto* dialog = qobject_cast<QFileDialog*>(w)) {
            dialogSeen = true;
            result.filters = dialog->nameFilters();
            for (const QString& f : result.filters)
                if (f.contains(QStringLiteral("*.") + extension, Qt::CaseInsensitive)) {
                    dialog->selectNameFilter(f);
                    picked = true;
                    break;
                }
            if (picked)
                ChooseInFileDialog(dialog, base);
            else
                dialog->reject();
            return true;
        }
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            if (!dialogSeen && box->text() == refused)
                ++refusals;
            else
                result.messages << box->text();
            box->accept();
            return true;
        }
        if (auto* options = qobject_cast<QDialog*>(w);
            options && options->windowTitle().startsWith(QStringLiteral("Параметры"))) {
            options->accept();
            return true;
        }
        return false;
    });
    QElapsedTimer waited;
    waited.start();
    int before = refusals;
    bool chosen = p.Choose({"Файл", "Сохранить Как..."});
    // The command's dialog or its refusal is a modal window the answer deals with, mostly before
    // the command returns; anything else ends the tries.
    while (chosen && !dialogSeen && waited.elapsed() < 10000) {
        if (!Pump([&] { return refusals > before || dialogSeen; }, 500) || dialogSeen)
            break;
        before = refusals;
        chosen = p.Choose({"Файл", "Сохранить Как..."});
    }
    if (!dialogSeen && refusals > 0)
        result.messages << QStringLiteral("%1 × %2").arg(refusals).arg(refused);
    Settle(settle);
    result.windows = answer.Seen();
    if (chosen && picked)
        result.written = base + "." + extension;
    return result;
}

}  // namespace

// Save As offers one type entry per format; picking one and giving a bare name writes that
// format with its extension, which the peers read as the program had it.
TEST(FaultSaveAs, EachWritableFormatThroughTheTypeList)
{
    FixtureSession s;
    ASSERT_NO_FATAL_FAILURE(s.Start({s.fx.tga, s.fx.shp}));
    const QTemporaryDir& tmp = s.tmp;
    const Fixtures& fx = s.fx;
    const Program& p = s.program();
    struct Case {
        QString source;
        const char* extension;
    };
    const PeerRaster pixels = GdalRead(fx.tga);
    const int features = OgrFeatureCount(fx.shp);
    for (const Case& c : {Case{fx.tga, "tga"}, Case{fx.tga, "img"}, Case{fx.tga, "ord"}, Case{fx.shp, "shp"},
                          Case{fx.shp, "mif"}, Case{fx.shp, "dxf"}}) {
        SCOPED_TRACE(c.extension);
        CShellDoc* d = DocumentOf(p, c.source);
        ASSERT_NE(d, nullptr);
        Activate(p, d);
        const QString base = tmp.path() + "/saved_" + QFileInfo(c.source).suffix() + "_" + c.extension;
        const SaveAsResult saved = SaveAsThroughTheTypeList(p, c.extension, base, 300);
        const std::string seen = "; messages: " + saved.messages.join(" / ").toStdString() +
                                 "; windows: " + saved.windows.join(" / ").toStdString();
        EXPECT_GT(saved.filters.size(), 1) << "one type entry: " << saved.filters.join(" | ").toStdString() << seen;
        ASSERT_FALSE(saved.written.isEmpty()) << saved.filters.join(" | ").toStdString() << seen;
        const QString written = saved.written;
        ASSERT_TRUE(QFileInfo::exists(written))
            << written.toStdString() << " among " << QDir(tmp.path()).entryList(QDir::Files).join(", ").toStdString()
            << "; windows: " << saved.windows.join(" / ").toStdString();
        if (QString(c.extension) == "ord") {
            Ckor_Document* again = p.app()->OpenFile(written.toUtf8().constData(), 0);
            ASSERT_NE(again, nullptr);
            EXPECT_EQ(DifferingPixels(again, pixels), 0);
        } else if (c.source == fx.tga) {
            EXPECT_EQ(DifferingPixels(d, GdalRead(written)), 0);
        } else {
            // The program reads back the objects it wrote; OGR reads the file, and where the
            // format keeps a polygon as one feature (not DXF, whose rings are entities of their
            // own) finds the source's features.
            Ckor_Document* again = p.app()->OpenFile(written.toUtf8().constData(), 0);
            ASSERT_NE(again, nullptr);
            if (QString(c.extension) == "dxf") {
                // Each ring a closed polyline: the three areas' four rings (the third has a
                // hole), as the program and OGR read them back.
                EXPECT_EQ(VectorObjects(d), 3);
                EXPECT_EQ(VectorObjects(again), 4);
                EXPECT_EQ(OgrFeatureCount(written), 4);
            } else {
                EXPECT_EQ(VectorObjects(again), VectorObjects(d));
                EXPECT_EQ(OgrFeatureCount(written), features);
            }
        }
    }
}

// Save As chosen while the views of a large image draw brings its file dialog at once: a view's
// drawing that waits for another drawing of the document used to keep every other request of
// the document refused ("Не удалось сохранить документ.") until the drawing in front ended.
TEST(FaultSaveAs, FileDialogComesWhileTheViewsDraw)
{
    FixtureSession s;
    const QString large = WriteLargeTga(s.tmp.path());
    ASSERT_FALSE(large.isEmpty());
    ASSERT_NO_FATAL_FAILURE(s.Start({large}));
    const Program& p = s.program();
    COrvView* view = Activate(p, p.documents()->GetAt(0));
    ASSERT_NE(view, nullptr);
    int dialogs = 0;
    QStringList refusals;
    ModalAnswerer answer([&](QWidget* w) {
        if (auto* dialog = qobject_cast<QFileDialog*>(w)) {
            ++dialogs;
            dialog->reject();
            return true;
        }
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            refusals << box->text();
            box->accept();
            return true;
        }
        return false;
    });
    constexpr int tries = 12;
    for (int i = 0; i < tries; ++i) {
        // Each zoom step makes the views draw the image again; Save As follows at once.
        ASSERT_TRUE(p.Choose({"Просмотр", "Масштаб", i % 2 ? "Уменьшить" : "Увеличить"}));
        ASSERT_TRUE(p.Choose({"Файл", "Сохранить Как..."}));
        Pump([&] { return dialogs + refusals.size() > i; }, 3000);
    }
    Settle(200);
    EXPECT_EQ(dialogs, tries) << refusals.join(" / ").toStdString();
    EXPECT_TRUE(refusals.isEmpty()) << refusals.size() << " × " << refusals.value(0).toStdString();
}

// The Слои pane follows the document in front without a click: after a command-line open it
// lists the image's layer, and after a second file is opened through File › Открыть it names
// that file.
TEST(FaultPanels, LayersPaneFollowsTheOpenedDocument)
{
    FixtureSession s;
    ASSERT_NO_FATAL_FAILURE(s.Start());
    const Fixtures& fx = s.fx;
    const Program& p = s.program();
    Settle(500);
    QDockWidget* layers = nullptr;
    for (QDockWidget* d : p.frame()->findChildren<QDockWidget*>())
        if (d->windowTitle().startsWith(QStringLiteral("Слои")))
            layers = d;
    ASSERT_NE(layers, nullptr);
    int rows = 0;
    for (QAbstractItemView* v : layers->findChildren<QAbstractItemView*>())
        if (v->model())
            rows += v->model()->rowCount();
    EXPECT_GE(rows, 1) << "the Слои pane is empty";

    {
        ModalAnswerer pick([&](QWidget* w) {
            if (!qobject_cast<QFileDialog*>(w))
                return false;
            ChooseInFileDialog(w, fx.shp);
            return true;
        });
        ASSERT_TRUE(p.Choose({"Файл", "Открыть..."}));
    }
    ASSERT_TRUE(Pump([&] { return DocumentOf(p, fx.shp) != nullptr; }));
    Settle(500);
    EXPECT_TRUE(layers->windowTitle().endsWith(QStringLiteral("areas.shp"))) << layers->windowTitle().toStdString();
}

// A damaged file and a missing one, named on the command line and opened through the dialog:
// each shows a message, and the program goes on to open a good file.
TEST(FaultOpenErrors, DamagedAndMissingFilesShowAMessageAndTheProgramGoesOn)
{
    Profile profile;
    QTemporaryDir tmp;
    const Fixtures fx = MakeFixtures(tmp.path());
    ASSERT_TRUE(fx.ok) << fx.error.toStdString();
    const QString noise = tmp.path() + "/noise.img";
    const QString truncated = tmp.path() + "/truncated.tga";
    const QString missing = tmp.path() + "/missing.tga";
    ASSERT_EQ(e2e::Run(QStringLiteral("head -c 5000 /dev/urandom > '%1'").arg(noise)), 0);
    ASSERT_TRUE(WriteAll(truncated, PatternTga().left(600)));

    // A message is any window that comes up by itself: a message box, or another dialog than the
    // open dialog.
    QStringList messages;
    ModalAnswerer answer([&](QWidget* w) {
        if (qobject_cast<QFileDialog*>(w))
            return false;
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            messages << box->text();
            box->accept();
            return true;
        }
        messages << w->windowTitle();
        if (auto* dialog = qobject_cast<QDialog*>(w))
            dialog->reject();
        else
            w->close();
        return true;
    });
    Program p({noise.toStdString(), truncated.toStdString(), missing.toStdString()});
    ASSERT_NE(p.app(), nullptr);
    Settle(1000);
    EXPECT_EQ(messages.size(), 3) << messages.join("\n").toStdString();
    EXPECT_EQ(p.documents()->GetCount(), 0);
    messages.clear();

    // Through the dialog: the damaged image, then a good one.
    for (const QString& path : {noise, fx.tga}) {
        ModalAnswerer pick([&](QWidget* w) {
            if (auto* dialog = qobject_cast<QFileDialog*>(w)) {
                ChooseInFileDialog(dialog, path);
                return true;
            }
            return false;
        });
        ASSERT_TRUE(p.Choose({"Файл", "Открыть..."}));
        Settle(500);
    }
    EXPECT_EQ(messages.size(), 1) << "the damaged file through the dialog gave no message";
    EXPECT_NE(DocumentOf(p, fx.tga), nullptr) << "the program did not go on";
}

// The user's data goes to the user's folders: a session (every menu opened, the colour pane,
// which stores the default colours) leaves the folder around the program's own untouched (no
// share/ beside it).
TEST(FaultSmaller, UserDataStaysOutOfTheProgramsFolder)
{
    App();
    const QString share = QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../share");
    QDir(share).removeRecursively();
    {
        Profile profile;
        Program p;
        ASSERT_NE(p.app(), nullptr);
        EXPECT_FALSE(p.AllEntries().isEmpty());
        ASSERT_TRUE(p.Choose({"Окно", "Панели", "Цвета"}));
        Settle(500);
    }
    EXPECT_FALSE(QFileInfo::exists(share)) << share.toStdString();
}

// The scale and turn tool: a segment dragged on the image (mouse events through the X server) is
// drawn, and Выполнить with Выравнивание turns the image so that the segment lies level.
TEST(FaultScaleTurn, DraggedSegmentIsDrawnAndRunTurnsTheImage)
{
    FixtureSession s;
    ASSERT_NO_FATAL_FAILURE(s.Start());
    const Fixtures& fx = s.fx;
    const Program& p = s.program();
    CShellDoc* image = p.documents()->GetAt(0);
    COrvView* view = Activate(p, image);
    ASSERT_NE(view, nullptr);
    view->SetZoom(8, 0);
    Settle(300);
    ASSERT_TRUE(p.Choose({"Изображение", "Масштабирование и выравнивание"}));
    QWidget* dialog = nullptr;
    ASSERT_TRUE(Pump([&] {
        for (QWidget* w : QApplication::allWidgets())
            if (w->objectName() == QStringLiteral("CDlgScaleTurn") && w->isVisible())
                dialog = w;
        return dialog != nullptr;
    }, 5000));
    // Out of the image's way, beside the main window.
    dialog->move(p.frame()->frameGeometry().right() + 20, 100);
    for (QRadioButton* b : dialog->findChildren<QRadioButton*>())
        if (b->text() == QStringLiteral("Выравнивание"))
            QTest::mouseClick(b, Qt::LeftButton);
    Settle(100);

    auto picture = [&] {
        Settle(300);
        return view->viewport()->grab().toImage();
    };
    const QImage before = picture();
    // A segment across the image, from 2/10 to 7/10 of it, rising to the right.
    const double zoom = view->GetZoom();
    const tagOV_POINT64 origin = view->GetOrigin();
    auto at = [&](double x, double y) {
        return view->viewport()->mapToGlobal(
            QPoint(static_cast<int>(x * zoom - origin.x), static_cast<int>(y * zoom - origin.y)));
    };
    const QPoint a = at(6, 16);
    const QPoint b = at(28, 8);
    ASSERT_EQ(QApplication::widgetAt(a), view->viewport());
    ASSERT_EQ(QApplication::widgetAt(b), view->viewport());
    ASSERT_EQ(e2e::Run(QStringLiteral("xdotool mousemove %1 %2 mousedown 1 mousemove %3 %4 sleep 0.2 mousemove %5 %6 "
                                      "sleep 0.2 mouseup 1")
                           .arg(a.x())
                           .arg(a.y())
                           .arg((a.x() + b.x()) / 2)
                           .arg((a.y() + b.y()) / 2)
                           .arg(b.x())
                           .arg(b.y())),
              0);
    Settle(300);
    EXPECT_NE(picture(), before) << "the dragged segment is not drawn";

    QPushButton* run = nullptr;
    for (QPushButton* button : dialog->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Выполнить"))
            run = button;
    ASSERT_NE(run, nullptr);
    ASSERT_TRUE(run->isEnabled()) << dialog->windowTitle().toStdString();
    QTest::mouseClick(run, Qt::LeftButton);
    const PeerRaster peer = GdalRead(fx.tga);
    EXPECT_TRUE(Pump([&] { return DifferingPixels(image, peer) != 0; }, 10000)) << "Выполнить changed nothing";
}

// Справочная информация › Статьи справки shows something: a window of its own or a message.
TEST(FaultSmaller, HelpTopicsShowSomething)
{
    Profile profile;
    Program p;
    ASSERT_NE(p.app(), nullptr);
    QSet<QWidget*> before;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible())
            before.insert(w);
    QStringList shown;
    ModalAnswerer answer([&](QWidget* w) {
        shown << w->windowTitle();
        if (auto* d = qobject_cast<QDialog*>(w))
            d->reject();
        else
            w->close();
        return true;
    });
    ASSERT_TRUE(p.Choose({"Справочная информация", "Статьи справки"}));
    Pump([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && !before.contains(w) && !shown.contains(w->windowTitle()))
                shown << w->windowTitle();
        return !shown.isEmpty();
    }, 3000);
    EXPECT_FALSE(shown.isEmpty()) << "nothing shown";
}


// An ORD file named on the command line opens with the pixels it was saved with. The file is
// made by a program of its own (this case run again in a child process): one program a process.
TEST(FaultOrd, CommandLineOpensTheFile)
{
    const QByteArray makeOrd = qgetenv("OV_E2E_MAKE_ORD");
    if (!makeOrd.isEmpty()) {
        // The child: the TGA beside the wanted ORD, saved as ORD.
        Profile profile;
        const QString ord = QString::fromUtf8(makeOrd);
        const QString tga = QFileInfo(ord).absolutePath() + "/pattern.tga";
        Program p({tga.toStdString()});
        ASSERT_TRUE(Pump([&] { return p.documents()->GetCount() == 1; }));
        ASSERT_EQ(p.documents()->GetAt(0)->Save(ord.toUtf8().constData(), 0), 1);
        return;
    }
    Profile profile;
    QTemporaryDir tmp;
    const Fixtures fx = MakeFixtures(tmp.path());
    ASSERT_TRUE(fx.ok) << fx.error.toStdString();
    const QString ord = tmp.path() + "/pattern.ord";
    QByteArray out;
    ASSERT_EQ(e2e::Run(QStringLiteral("OV_E2E_MAKE_ORD='%1' '%2' --gtest_filter=FaultOrd.CommandLineOpensTheFile")
                           .arg(ord, QCoreApplication::applicationFilePath()),
                       &out),
              0)
        << out.toStdString();
    ASSERT_TRUE(QFileInfo::exists(ord)) << out.toStdString();

    QStringList messages;
    ModalAnswerer answer([&](QWidget* w) {
        messages << w->windowTitle();
        if (auto* box = qobject_cast<QMessageBox*>(w))
            messages << box->text();
        if (auto* d = qobject_cast<QDialog*>(w))
            d->reject();
        else
            w->close();
        return true;
    });
    Program p({ord.toStdString()});
    ASSERT_TRUE(Pump([&] { return p.documents()->GetCount() == 1; }, 10000)) << messages.join("\n").toStdString();
    CShellDoc* d = p.documents()->GetAt(0);
    EXPECT_EQ(QString::fromStdString(d->GetPathName()), ord);
    EXPECT_EQ(DifferingPixels(d, GdalRead(fx.tga)), 0);
    EXPECT_FALSE(p.documents()->FramesOf(d).empty()) << "the file opened without a window";
    EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
}

// A three-band image whose projection IMG has no place for (Robinson), saved as IMG through the
// type list: the loss is told once for the image, not once per band, and the file is written.
TEST(FaultSaveAs, ImgWarnsOnceOfAProjectionItCannotHold)
{
    FixtureSession s;
    ASSERT_NO_FATAL_FAILURE(s.Start({s.fx.img}));
    const QTemporaryDir& tmp = s.tmp;
    const Program& p = s.program();
    CShellDoc* d = p.documents()->GetAt(0);
    Activate(p, d);
    Ckor_Raster* raster = FirstRaster(d);
    ASSERT_NE(raster, nullptr);
    ASSERT_EQ(raster->GetImageInfo()->GetBandCount(), 3);
    CGeoInfo* geo = raster->GetImageInfo()->GetGeoInfoA();
    ASSERT_NE(geo, nullptr);
    ASSERT_NE(geo->GetGeoProjection(), nullptr);
    ASSERT_EQ(geo->GetGeoProjection()->GetModelType(), 2);
    geo->GetGeoProjection()->SetType(95);
    const SaveAsResult saved = SaveAsThroughTheTypeList(p, "img", tmp.path() + "/robinson");
    const QStringList& messages = saved.messages;
    const QString& written = saved.written;
    ASSERT_FALSE(written.isEmpty()) << "no IMG entry in the type list";
    ASSERT_TRUE(QFileInfo::exists(written)) << messages.join("\n").toStdString();
    EXPECT_EQ(messages.count(QStringLiteral(
                  "Текущая проекция не поддерживается форматом IMG. Данные о проекции будут потеряны!")),
              1)
        << messages.join("\n").toStdString();
    EXPECT_EQ(DifferingPixels(d, GdalRead(written)), 0);
}

// After Save As to ORD the document's window names the new file, not the one it came from.
TEST(FaultSaveAs, OrdWindowTitleNamesTheNewFile)
{
    FixtureSession s;
    ASSERT_NO_FATAL_FAILURE(s.Start());
    const QTemporaryDir& tmp = s.tmp;
    const Program& p = s.program();
    CShellDoc* d = p.documents()->GetAt(0);
    Activate(p, d);
    QWidget* window = static_cast<QWidget*>(p.documents()->FramesOf(d).front());
    ASSERT_TRUE(window->windowTitle().contains(QStringLiteral("pattern"))) << window->windowTitle().toStdString();
    const SaveAsResult saved = SaveAsThroughTheTypeList(p, "ord", tmp.path() + "/renamed");
    const QStringList& messages = saved.messages;
    const QString& written = saved.written;
    ASSERT_FALSE(written.isEmpty()) << "no ORD entry in the type list";
    ASSERT_TRUE(QFileInfo::exists(written)) << messages.join("\n").toStdString();
    Settle(300);
    EXPECT_EQ(QString::fromStdString(d->GetPathName()), written);
    EXPECT_TRUE(window->windowTitle().contains(QStringLiteral("renamed"))) << window->windowTitle().toStdString();
    EXPECT_FALSE(window->windowTitle().contains(QStringLiteral("pattern"))) << window->windowTitle().toStdString();
}

// The Инфо pane, shown from Окно › Панели with an image open and its tab (beside the Навигатор's)
// in front, has room for its texts: it was docked squeezed to a strip (8 pixels high here).
TEST(FaultSmaller, InfoPaneIsNotSqueezed)
{
    FixtureSession s;
    ASSERT_NO_FATAL_FAILURE(s.Start());
    const Program& p = s.program();
    Activate(p, p.documents()->GetAt(0));
    const auto infoPane = [&]() -> QDockWidget* {
        for (QDockWidget* dock : p.frame()->findChildren<QDockWidget*>())
            if (dock->windowTitle() == QStringLiteral("Инфо") && dock->widget())
                return dock;
        return nullptr;
    };
    if (!infoPane() || !infoPane()->isVisible()) {
        ASSERT_TRUE(p.Choose({"Окно", "Панели", "Инфо"}));
    }
    ASSERT_TRUE(Pump([&] { return infoPane() && infoPane()->isVisible(); }, 5000));
    Settle(500);
    QDockWidget* info = infoPane();
    // Tabbed with the Навигатор in the program's layout: its tab brought to the front.
    info->raise();
    Settle(500);
    EXPECT_FALSE(info->visibleRegion().isEmpty()) << "the Инфо tab is not in front";
    EXPECT_GE(info->widget()->height(), 100) << info->widget()->width() << "x" << info->widget()->height();
    EXPECT_GE(info->widget()->width(), 100) << info->widget()->width() << "x" << info->widget()->height();
}

// Изображение › Информация, its Метаданные tab chosen as a user does: the names and the values
// share the list's width. The name column was 25 pixels wide, the names cut to their first
// letters.
TEST(FaultSmaller, MetadataTabShowsTheNamesWhole)
{
    Profile profile;
    QTemporaryDir tmp;
    const Fixtures fx = MakeFixtures(tmp.path());
    ASSERT_TRUE(fx.ok) << fx.error.toStdString();
    Program p({fx.tga.toStdString()});
    ASSERT_TRUE(Pump([&] { return p.documents()->GetCount() == 1; }));
    Activate(p, p.documents()->GetAt(0));
    Settle(300);
    bool clicked = false, measured = false;
    int viewport = 0, names = 0, values = 0;
    ModalAnswerer answer([&](QWidget* w) {
        auto* tabs = w->findChild<QTabWidget*>();
        if (!tabs)
            return false;
        int page = -1;
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->tabText(i) == QStringLiteral("Метаданные"))
                page = i;
        if (page < 0)
            return false;
        if (!clicked) {
            QTabBar* bar = tabs->tabBar();
            QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(page).center());
            clicked = true;
            return false;
        }
        auto* list = tabs->currentWidget() ? tabs->currentWidget()->findChild<QTreeWidget*>() : nullptr;
        if (tabs->currentIndex() != page || !list || !list->isVisible())
            return false;
        viewport = list->viewport()->width();
        names = list->columnWidth(0);
        values = list->columnWidth(1);
        measured = true;
        if (auto* d = qobject_cast<QDialog*>(w))
            d->reject();
        return true;
    });
    ASSERT_TRUE(p.Choose({"Изображение", "Информация"}));
    ASSERT_TRUE(Pump([&] { return measured; }, 5000)) << "no Метаданные tab came up";
    EXPECT_GT(viewport, 100);
    EXPECT_GE(names, viewport / 2 - 20) << names << " of " << viewport;
    EXPECT_GE(values, viewport / 2) << values << " of " << viewport;
}
