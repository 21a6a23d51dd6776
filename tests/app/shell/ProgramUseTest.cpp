// The program as a user drives it, with every plug-in of the build in its LIB folder: the main
// window's toolbars, the texts of the menus and commands, the documents' close and save paths,
// the panes' documents and the messages of files that cannot be opened. Message boxes are
// answered by the test: the save question through the document template's asker, the kernel's
// messages through its sink, and any other modal window is closed and recorded.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QDockWidget>
#include <QMainWindow>
#include <QMdiArea>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cstdlib>
#include <dlfcn.h>
#include <memory>
#include <string>
#include <vector>

#include "BarsTestSupport.h"
#include "context/CmdUI.h"
#include "context/KernelMessage.h"
#include "context/Layer.h"
#include "context/Layers.h"
#include "controls/ToolBar.h"
#include "document/OrvDoc.h"
#include "platform/Cp1251.h"
#include "registry/FunctionsList.h"
#include "services/FileManager.h"
#include "shell/ChildFrame.h"
#include "shell/DocTemplate.h"
#include "shell/MainMenu.h"
#include "shell/ToolBars.h"
#include "view/OrvView.h"

namespace {

// The profile, per-user data and working folder of BarsEnvironment, with every plug-in built.
class ProgramEnvironment : public BarsEnvironment {
public:
    ProgramEnvironment()
    {
        // No scanner backends: they are not what these tests look at. SANE itself keeps a few
        // bytes to the end of the process; kept loaded, it is named in the leak report, whose
        // suppressions leave it out.
        static void* const sane = dlopen("libsane.so.1", RTLD_NOW | RTLD_NODELETE);
        (void)sane;
        m_oldSane = qgetenv("SANE_CONFIG_DIR");
        qputenv("SANE_CONFIG_DIR", m_sane.path().toUtf8());
        const QDir built(QStringLiteral(OV_PLUGIN_LIB_DIR));
        for (const QString& name : built.entryList({QStringLiteral("*.so")}, QDir::Files))
            QFile::copy(built.filePath(name), Work() + "/LIB/" + name);
    }
    ~ProgramEnvironment() { qputenv("SANE_CONFIG_DIR", m_oldSane); }

private:
    QTemporaryDir m_sane;
    QByteArray m_oldSane;
};

// What the kernel's messages said while it lived.
std::vector<std::string>& KernelMessages()
{
    static std::vector<std::string> messages;
    return messages;
}

class KernelMessageCatcher {
public:
    KernelMessageCatcher()
    {
        KernelMessages().clear();
        m_old = ov::SetKernelMessageSink([](const std::string& text) { KernelMessages().push_back(text); });
    }
    ~KernelMessageCatcher() { ov::SetKernelMessageSink(m_old); }

private:
    ov::KernelMessageSink m_old = nullptr;
};

// Closes every modal window that comes up while it lives (rejecting it), keeping its text, so
// that a prompt the test did not expect fails the test instead of hanging it.
class ModalCloser {
public:
    ModalCloser()
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            QWidget* w = QApplication::activeModalWidget();
            if (!w)
                return;
            if (auto* box = qobject_cast<QMessageBox*>(w))
                texts.push_back(box->text());
            else
                texts.push_back(w->windowTitle());
            if (auto* dialog = qobject_cast<QDialog*>(w))
                dialog->reject();
            else
                w->close();
        });
        m_timer.start();
    }
    std::vector<QString> texts;

private:
    QTimer m_timer;
};

bool MakeTga(const QString& path, const char* size = "64x48")
{
    if (std::system("command -v convert >/dev/null 2>&1") != 0)
        return false;
    const std::string command = std::string("convert -size ") + size + " gradient:red-blue -type TrueColor " +
                                path.toStdString() + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// A field meant for Windows-1251 that was filled with UTF-8 Cyrillic is, byte for byte, valid
// multi-byte UTF-8; Russian text in Windows-1251 practically never is (its letters are bytes
// C0-FF, which UTF-8 must follow by continuation bytes 80-BF, where Windows-1251 has no
// letters but Ё and ё). The text is given as the program decoded the field.
bool LooksLikeUtf8InCp1251(const std::string& decoded)
{
    const std::string bytes = ov::Utf8ToCp1251(decoded);
    bool multiByte = false;
    for (size_t i = 0; i < bytes.size();) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        int tail = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
        if (tail < 0 || (tail == 1 && b < 0xC2) || i + static_cast<size_t>(tail) >= bytes.size() + (tail ? 0 : 1))
            return false;
        for (int k = 1; k <= tail; ++k)
            if ((static_cast<unsigned char>(bytes[i + static_cast<size_t>(k)]) & 0xC0) != 0x80)
                return false;
        multiByte = multiByte || tail > 0;
        i += static_cast<size_t>(tail) + 1;
    }
    return multiByte;
}

void CollectMenuTexts(const QList<QAction*>& actions, const QString& path, std::vector<QString>& out)
{
    for (QAction* a : actions) {
        if (a->isSeparator())
            continue;
        const QString here = path + "\\" + a->text();
        out.push_back(here);
        if (a->menu())
            CollectMenuTexts(a->menu()->actions(), here, out);
    }
}

}  // namespace

TEST(ProgramTexts, CriterionTellsUtf8FromCp1251)
{
    EXPECT_FALSE(LooksLikeUtf8InCp1251("Изображение\\Цветовой режим\\Оттенки серого"));
    EXPECT_FALSE(LooksLikeUtf8InCp1251("Файл\\Импортировать… «ё» №1"));
    EXPECT_FALSE(LooksLikeUtf8InCp1251("FreeRotateCom"));
    // "Файл" written as UTF-8 into a Windows-1251 field reads back as "Р¤Р°Р№Р»".
    EXPECT_TRUE(LooksLikeUtf8InCp1251(ov::Cp1251ToUtf8("Файл")));
    EXPECT_TRUE(LooksLikeUtf8InCp1251(ov::Cp1251ToUtf8("Изображение\\Копировать")));
}

// Every command's caption, menu path and group, and every entry of the menu bar, as the program
// shows them with all plug-ins loaded: none is UTF-8 read as Windows-1251, and the menu bar has
// no top-level menu besides its own.
TEST(ProgramTexts, CommandsAndMenusAreReadableRussian)
{
    ProgramEnvironment env;
    BarsApp s;
    ASSERT_TRUE(s.started);
    CFunctionsList* functions = s.app->GetFunctionList();
    ASSERT_GT(functions->GetCount(), 100);
    for (int i = 0; i < functions->GetCount(); ++i) {
        const SDllFunctionsInfo* e = functions->GetEntry(i);
        for (const std::string* text : {&e->caption, &e->menuPath, &e->group})
            EXPECT_FALSE(LooksLikeUtf8InCp1251(*text)) << e->key << ": " << *text;
    }
    std::vector<QString> entries;
    s.Frame()->GetMenu()->FillAll();
    CollectMenuTexts(s.Frame()->menuBar()->actions(), QString(), entries);
    for (const QString& entry : entries)
        EXPECT_FALSE(LooksLikeUtf8InCp1251(entry.toStdString())) << entry.toStdString();
    // The import popup holds the scanner's command.
    bool import = false;
    for (const QString& entry : entries)
        import = import || (entry.startsWith(QStringLiteral("\\Файл\\Импортировать\\")) && !entry.endsWith('\\'));
    EXPECT_TRUE(import);
    EXPECT_TRUE(s.Frame()->close());
}

// The main window's toolbar buttons run their commands, also after the saved buttons replaced
// them; the zoom and hand tools are buttons of the "Просмотр" toolbar and become the current
// tool when pressed.
TEST(ProgramToolBars, ButtonsRunTheirCommands)
{
    ProgramEnvironment env;
    env.AddPlugin("px_menuprobe_a");
    const QString tga = env.Work() + "/one.tga";
    if (!MakeTga(tga))
        GTEST_SKIP() << "ImageMagick's convert is missing";
    ModalCloser closer;
    ov::ResourceModuleScope resources(ov::ProgramResources());
    auto app = std::make_unique<COrvApp>();
    app->SetShowSplash(false);
    app->SetFilesToOpen({tga.toStdString()});
    ASSERT_TRUE(app->InitInstance());
    CMainFrame* frame = app->GetFrame();
    frame->UpdateCmdUI();
    CToolBars* bars = frame->GetToolBars();
    CFunctionsList* functions = app->GetFunctionList();
    auto press = [&](COV_ToolBar* bar, const char* key) {
        const int index = functions->GetFuncIndexByName(key);
        EXPECT_GE(index, 0) << key;
        const int at = index < 0 ? -1 : bar->FindID(functions->GetEntry(index)->id);
        EXPECT_GE(at, 0) << key;
        auto* button = at < 0 ? nullptr : qobject_cast<QToolButton*>(bar->ButtonWidget(at));
        EXPECT_NE(button, nullptr) << key;
        if (button) {
            EXPECT_TRUE(button->isEnabled()) << key;
            button->click();
        }
        return index;
    };
    COV_ToolBar* probe = bars->FindToolBar(QStringLiteral("Проба"));
    ASSERT_NE(probe, nullptr);
    probe->show();
    const QString library = env.Lib("px_menuprobe_a");
    const int before = ProbeRuns(library, "MenuProbeDeep");
    press(probe, "MenuProbeDeep");
    EXPECT_EQ(ProbeRuns(library, "MenuProbeDeep"), before + 1);
    // The saved state makes the buttons anew.
    QTemporaryDir keep;
    QSettings saved(keep.path() + "/saved.ini", QSettings::IniFormat);
    probe->SaveState(saved, QStringLiteral("T"));
    ASSERT_EQ(probe->LoadState(saved, QStringLiteral("T")), 1);
    frame->UpdateCmdUI();
    press(probe, "MenuProbeDeep");
    EXPECT_EQ(ProbeRuns(library, "MenuProbeDeep"), before + 2);

    COV_ToolBar* view = bars->FindToolBar(QStringLiteral("Просмотр"));
    ASSERT_NE(view, nullptr);
    view->show();
    frame->UpdateCmdUI();
    const int zoom = press(view, "ZoomHand");
    EXPECT_EQ(functions->GetToolIndex(), zoom);
    const int hand = press(view, "ScrollByHand");
    EXPECT_EQ(functions->GetToolIndex(), hand);
    EXPECT_TRUE(closer.texts.empty()) << closer.texts.front().toStdString();
    CDocTemplate::SetAsker([](const std::string&, int) { return 2; });
    EXPECT_TRUE(frame->close());
    app.reset();
    CDocTemplate::SetAsker(nullptr);
    QCoreApplication::processEvents();
}

// Save As over the writable formats of a raster document: one "Files of type" entry per format,
// the document's own format picked first; picking an entry gives the typed name its extension,
// and the chosen path and entry name the format that is written.
TEST(ProgramSaveAs, OneEntryPerFormatAndItsExtension)
{
    ProgramEnvironment env;
    BarsApp s;
    ASSERT_TRUE(s.started);
    auto* files = static_cast<CFileManager*>(s.app->GetFileManager());
    ASSERT_NE(files, nullptr);
    const std::vector<std::string> classes{"RASTER"};
    const std::string filter = files->BuildFilter(OV_FORMAT_WRITE, false, classes);
    const int formats = static_cast<int>(std::count(filter.begin(), filter.end(), '|')) / 2;
    ASSERT_GE(formats, 3) << filter;
    const int ord = CFileManager::FilterPosition(filter, "ord") + 1;
    const int tga = CFileManager::FilterPosition(filter, "tga") + 1;
    const int img = CFileManager::FilterPosition(filter, "img") + 1;
    ASSERT_GT(ord, 0);
    ASSERT_GT(tga, 0);
    ASSERT_GT(img, 0);

    std::unique_ptr<QFileDialog> dialog = MakeSaveDialog(nullptr, env.Work().toStdString() + "/map", filter, ord);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    ASSERT_EQ(dialog->nameFilters().size(), formats);
    EXPECT_EQ(dialog->selectedNameFilter(), dialog->nameFilters()[ord - 1]);
    auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(types, nullptr);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(types->count(), formats);
    EXPECT_EQ(name->text(), QStringLiteral("map.ord"));
    // Kept as offered, the entry is the document's own format: the number that binds the
    // document to the new file, whose name then becomes the document's title.
    {
        int kept = 0;
        EXPECT_EQ(QFileInfo(ChosenSavePath(*dialog, &kept)).fileName(), QStringLiteral("map.ord"));
        EXPECT_EQ(kept, ord);
    }
    // As a user picks an entry of the list.
    auto pick = [types](int index) {
        types->setCurrentIndex(index);
        emit types->activated(index);
        emit types->textActivated(types->itemText(index));
    };
    pick(tga - 1);
    EXPECT_EQ(name->text(), QStringLiteral("map.tga"));
    pick(img - 1);
    EXPECT_EQ(name->text(), QStringLiteral("map.img"));
    // A name of the user's own keeps its dots and gets the extension.
    name->setText(QStringLiteral("map.v2"));
    dialog->selectFile(QStringLiteral("map.v2"));
    int chosen = 0;
    EXPECT_EQ(QFileInfo(ChosenSavePath(*dialog, &chosen)).fileName(), QStringLiteral("map.v2.img"));
    EXPECT_EQ(chosen, img);
    EXPECT_EQ(files->FindFormatByNumber(chosen - 1, OV_FORMAT_WRITE, classes),
              files->FindFormatByNumber(img - 1, OV_FORMAT_WRITE, classes));
    EXPECT_TRUE(s.Frame()->close());
}

namespace {

// The program started on a TGA file with every plug-in, in the default layout; the save
// questions are counted and answered with `answer`.
struct OpenProgram {
    explicit OpenProgram(ProgramEnvironment& env, const char* size = "64x48")
        : resources(ov::ProgramResources())
    {
        path = env.Work() + "/one.tga";
        made = MakeTga(path, size);
        if (!made)
            return;
        CDocTemplate::SetAsker([this](const std::string& text, int) {
            questions.push_back(text);
            return answer;
        });
        app = std::make_unique<COrvApp>();
        app->SetShowSplash(false);
        app->SetFilesToOpen({path.toStdString()});
        started = app->InitInstance();
        // The first drawing of the document finishes.
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 500)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    ~OpenProgram()
    {
        answer = 2;
        if (app && app->GetFrame())
            app->GetFrame()->close();
        app.reset();
        CDocTemplate::SetAsker(nullptr);
        QCoreApplication::processEvents();
    }
    CDocTemplate* Documents() const { return app->GetDocTemplate(); }
    COrvDoc* Document(int i = 0) const { return Documents()->GetCount() > i ? Documents()->GetAt(i) : nullptr; }
    int PreviewsOf(Ckor_Document* document) const
    {
        int previews = 0;
        for (int i = 0; i < document->GetNumViews(-1); ++i)
            if (auto* view = dynamic_cast<COrvView*>(document->GetView(-1, i)); view && view->IsWindowPreview())
                ++previews;
        return previews;
    }

    ov::ResourceModuleScope resources;
    QString path;
    bool made = false;
    bool started = false;
    std::unique_ptr<COrvApp> app;
    std::vector<std::string> questions;
    int answer = 0;
};

}  // namespace

// The window's × on the last window of a modified document asks to save, although the
// navigator's preview shows the document too; "No" closes the document, and the preview lets it go.
TEST(ProgramClose, WindowCloseAsksAlthoughAPaneShowsTheDocument)
{
    ProgramEnvironment env;
    ModalCloser closer;
    OpenProgram p(env);
    if (!p.made)
        GTEST_SKIP() << "ImageMagick's convert is missing";
    ASSERT_TRUE(p.started);
    COrvDoc* document = p.Document();
    ASSERT_NE(document, nullptr);
    ASSERT_GT(p.PreviewsOf(document), 0) << "the navigator shows the document";
    document->SetModified(1);
    std::vector<CChildFrame*> frames = p.Documents()->FramesOf(document);
    ASSERT_EQ(frames.size(), 1u);
    // Cancel keeps the window and the document.
    p.answer = 0;
    frames.front()->close();
    QCoreApplication::processEvents();
    EXPECT_EQ(p.questions.size(), 1u);
    ASSERT_EQ(p.Documents()->GetCount(), 1);
    EXPECT_EQ(p.Documents()->FramesOf(document).size(), 1u);
    // No closes it without saving.
    p.answer = 2;
    p.Documents()->FramesOf(document).front()->close();
    EXPECT_TRUE(PumpFrameEvents([&] { return p.Documents()->GetCount() == 0; }, 5000));
    EXPECT_EQ(p.questions.size(), 2u);
    EXPECT_TRUE(closer.texts.empty());
}

// File › Закрыть on a modified document asks to save: Cancel keeps it, No closes it; an
// unmodified document closes without a question.
TEST(ProgramClose, FileCloseAsksToSave)
{
    ProgramEnvironment env;
    ModalCloser closer;
    OpenProgram p(env);
    if (!p.made)
        GTEST_SKIP() << "ImageMagick's convert is missing";
    ASSERT_TRUE(p.started);
    COrvDoc* document = p.Document();
    ASSERT_NE(document, nullptr);
    document->SetModified(1);
    CMainFrame* frame = p.app->GetFrame();
    p.answer = 0;
    frame->OnCommand(ov::ID_FILE_CLOSE);
    QCoreApplication::processEvents();
    ASSERT_EQ(p.questions.size(), 1u);
    EXPECT_NE(p.questions.front().find("Сохранить измененный документ?"), std::string::npos);
    ASSERT_EQ(p.Documents()->GetCount(), 1);
    p.answer = 2;
    frame->OnCommand(ov::ID_FILE_CLOSE);
    EXPECT_TRUE(PumpFrameEvents([&] { return p.Documents()->GetCount() == 0; }, 5000));
    EXPECT_EQ(p.questions.size(), 2u);

    ASSERT_TRUE(p.app->OpenDocumentFile(p.path.toUtf8().constData()));
    ASSERT_EQ(p.Documents()->GetCount(), 1);
    frame->OnCommand(ov::ID_FILE_CLOSE);
    EXPECT_TRUE(PumpFrameEvents([&] { return p.Documents()->GetCount() == 0; }, 5000));
    EXPECT_EQ(p.questions.size(), 2u);
    EXPECT_TRUE(closer.texts.empty());
}

// Files that do not open tell the user so, once each, with the file's name: a file that is not
// there cannot be opened, a file no reader knows is of an unknown type, a reader that refuses or
// fails gives its own reason. The program goes on and opens a good file afterwards.
TEST(ProgramOpen, EveryFailedOpenSaysWhy)
{
    ProgramEnvironment env;
    KernelMessageCatcher messages;
    ModalCloser closer;
    OpenProgram p(env);
    if (!p.made)
        GTEST_SKIP() << "ImageMagick's convert is missing";
    ASSERT_TRUE(p.started);
    const QString dir = env.Work();
    auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile f(dir + "/" + name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    };
    QByteArray random(4096, '\0');
    for (int i = 0; i < random.size(); ++i)
        random[i] = static_cast<char>((i * 7919 + 13) % 251);
    QFile good(p.path);
    ASSERT_TRUE(good.open(QIODevice::ReadOnly));
    const QByteArray tga = good.readAll();
    ASSERT_EQ(std::system(("convert -size 8x8 xc:red '" + dir.toStdString() + "/pic.bmp' && convert -size 8x8 xc:red '" +
                           dir.toStdString() + "/pic.tif'").c_str()), 0);
    struct Case {
        QString path;
        const char* reason;   // null: any reason of the reader's
    };
    const Case cases[] = {
        {dir + "/missing.tga", "Error open file"},
        {write("random.img", random), nullptr},
        {dir + "/pic.tif", "Неизвестный тип файла!"},
        {dir + "/pic.bmp", "Неизвестный тип файла!"},
        {write("cut.tga", tga.left(tga.size() / 2)), nullptr},
    };
    const int open = p.Documents()->GetCount();
    for (const Case& c : cases) {
        KernelMessages().clear();
        EXPECT_EQ(p.app->OpenDocumentFile(c.path.toUtf8().constData()), nullptr) << c.path.toStdString();
        QCoreApplication::processEvents();
        ASSERT_EQ(KernelMessages().size(), 1u) << c.path.toStdString();
        const std::string& text = KernelMessages().front();
        EXPECT_EQ(text.rfind(QFileInfo(c.path).fileName().toStdString() + "\n", 0), 0u) << text;
        if (c.reason)
            EXPECT_NE(text.find(c.reason), std::string::npos) << text;
        else
            EXPECT_GT(text.size(), QFileInfo(c.path).fileName().size() + 1) << text;
        EXPECT_EQ(p.Documents()->GetCount(), open) << c.path.toStdString();
    }
    // A reader that says where the file broke is heard once, in its own words.
    KernelMessages().clear();
    const QString cut = write("cut.dxf", "  0\nSECTION\n  2\nENTITIES\n  0\nLINE\n  8\n0\n 10\n");
    EXPECT_EQ(p.app->OpenDocumentFile(cut.toUtf8().constData()), nullptr);
    QCoreApplication::processEvents();
    ASSERT_EQ(KernelMessages().size(), 1u);
    EXPECT_NE(KernelMessages().front().find("строка"), std::string::npos) << KernelMessages().front();
    EXPECT_EQ(p.Documents()->GetCount(), open);
    EXPECT_TRUE(closer.texts.empty());
    KernelMessages().clear();
    EXPECT_NE(p.app->OpenDocumentFile(p.path.toUtf8().constData()), nullptr);
    EXPECT_TRUE(KernelMessages().empty());
}

namespace {

// The Layers pane's title ("Слои - <document>") and the Layer properties pane's layer name.
QString LayersPaneTitle(QMainWindow* frame)
{
    for (QDockWidget* dock : frame->findChildren<QDockWidget*>())
        if (dock->windowTitle().startsWith(QStringLiteral("Слои")))
            return dock->windowTitle();
    return QString();
}

QString PropertiesLayerName(QMainWindow* frame)
{
    auto* pane = frame->findChild<QWidget*>(QStringLiteral("PropertiesPanel"));
    auto* combo = pane ? pane->findChild<QComboBox*>(QStringLiteral("1")) : nullptr;
    return combo ? combo->currentText() : QStringLiteral("<no pane>");
}

}  // namespace

// The panes follow the active document at once: after the start with a file, after a second
// file, when a window is activated and after a colour-mode conversion; no click in a view needed.
TEST(ProgramPanes, FollowTheActiveDocument)
{
    ProgramEnvironment env;
    ModalCloser closer;
    OpenProgram p(env);
    if (!p.made)
        GTEST_SKIP() << "ImageMagick's convert is missing";
    ASSERT_TRUE(p.started);
    CMainFrame* frame = p.app->GetFrame();
    COrvDoc* first = p.Document();
    ASSERT_NE(first, nullptr);
    const QString firstTitle = QString::fromStdString(first->GetTitle());
    EXPECT_EQ(LayersPaneTitle(frame), QStringLiteral("Слои - ") + firstTitle);
    EXPECT_FALSE(PropertiesLayerName(frame).isEmpty());

    // Another window of the session is in front: no view of the program gets the focus.
    QLineEdit other;
    other.show();
    other.activateWindow();
    other.setFocus();
    QCoreApplication::processEvents();
    const QString second = env.Work() + "/two.tga";
    ASSERT_TRUE(MakeTga(second, "32x32"));
    ASSERT_NE(p.app->OpenDocumentFile(second.toUtf8().constData()), nullptr);
    QCoreApplication::processEvents();
    ASSERT_EQ(p.Documents()->GetCount(), 2);
    Ckor_Document* active = frame->GetActiveDocument();
    ASSERT_NE(active, first);
    EXPECT_EQ(LayersPaneTitle(frame), QStringLiteral("Слои - ") + QString::fromStdString(active->GetTitle()));

    frame->MdiArea()->setActiveSubWindow(p.Documents()->FramesOf(first).front());
    QCoreApplication::processEvents();
    ASSERT_EQ(frame->GetActiveDocument(), first);
    EXPECT_EQ(LayersPaneTitle(frame), QStringLiteral("Слои - ") + firstTitle);

    CFunctionsList* functions = p.app->GetFunctionList();
    const int grey = functions->GetFuncIndexByName("ConvertToGray");
    ASSERT_GE(grey, 0);
    functions->DoFunction(grey, nullptr, 0);
    EXPECT_TRUE(PumpFrameEvents([&] { return !first->IsLockDocument(4); }, 10000));
    QCoreApplication::processEvents();
    EXPECT_FALSE(PropertiesLayerName(frame).isEmpty());
    EXPECT_EQ(LayersPaneTitle(frame), QStringLiteral("Слои - ") + firstTitle);
    EXPECT_TRUE(closer.texts.empty()) << closer.texts.front().toStdString();
}

// What the undo history is handed is told apart: the main frame, each document window (a second
// window of a document too), each document, and any other object by its class.
TEST(ProgramObjects, WindowsAndDocumentsAreToldApart)
{
    ProgramEnvironment env;
    ModalCloser closer;
    OpenProgram p(env);
    if (!p.made)
        GTEST_SKIP() << "ImageMagick's convert is missing";
    ASSERT_TRUE(p.started);
    COrvDoc* first = p.Document();
    ASSERT_NE(first, nullptr);
    const QString second = env.Work() + "/two.tga";
    ASSERT_TRUE(MakeTga(second, "32x32"));
    ASSERT_NE(p.app->OpenDocumentFile(second.toUtf8().constData()), nullptr);
    QCoreApplication::processEvents();
    ASSERT_EQ(p.Documents()->GetCount(), 2);
    ASSERT_NE(p.Documents()->CreateFrame(first, 0), nullptr);
    QCoreApplication::processEvents();

    EXPECT_EQ(p.app->GetObjectType(static_cast<const void*>(p.app->GetMainFrame())), 1);
    for (int i = 0; i < 2; ++i) {
        COrvDoc* document = p.Document(i);
        EXPECT_EQ(p.app->GetObjectType(static_cast<const void*>(static_cast<Ckor_Document*>(document))), 3);
        const auto frames = p.Documents()->FramesOf(document);
        EXPECT_EQ(frames.size(), i == 0 ? 2u : 1u);
        for (CChildFrame* frame : frames)
            EXPECT_EQ(p.app->GetObjectType(static_cast<const void*>(frame)), 2);
        Ckor_Layer* layer = document->GetLayers()->GetLayer(0);
        ASSERT_NE(layer, nullptr);
        EXPECT_EQ(p.app->GetObjectType(static_cast<const void*>(static_cast<COV_Object*>(layer))), OV_CLASS_LAYER);
    }

    // A window that closed is no document window any more; the one left still is.
    const auto frames = p.Documents()->FramesOf(first);
    ASSERT_EQ(frames.size(), 2u);
    delete frames.back();
    QCoreApplication::processEvents();
    EXPECT_EQ(p.Documents()->FramesOf(first).size(), 1u);
    EXPECT_EQ(p.app->GetObjectType(static_cast<const void*>(frames.front())), 2);
    EXPECT_TRUE(closer.texts.empty()) << closer.texts.front().toStdString();
}

// Справка › Статьи справки is enabled and, with no help pages installed, says so and names the
// file it looked for.
TEST(ProgramHelp, ArticlesSayWhyNothingOpens)
{
    ProgramEnvironment env;
    KernelMessageCatcher messages;
    ModalCloser closer;
    BarsApp s;
    ASSERT_TRUE(s.started);
    ASSERT_FALSE(QFileInfo::exists(COrvApp::HelpIndexPath()));
    CCmdUI ui(ov::ID_HELP_FINDER, true);
    ui.Enable(false);
    s.Frame()->UpdateCommand(&ui);
    EXPECT_TRUE(ui.m_enabled);
    s.Frame()->OnCommand(ov::ID_HELP_FINDER);
    ASSERT_EQ(KernelMessages().size(), 1u);
    EXPECT_NE(KernelMessages().front().find("Справка не установлена"), std::string::npos) << KernelMessages().front();
    EXPECT_NE(KernelMessages().front().find(COrvApp::HelpIndexPath().toStdString()), std::string::npos);
    EXPECT_TRUE(closer.texts.empty());
    EXPECT_TRUE(s.Frame()->close());
}
