// The program as a user drives it, with every plug-in of the build in its LIB folder: the main
// window's toolbars, the texts of the menus and commands, the documents' close and save paths,
// the panes' documents and the messages of files that cannot be opened. Message boxes are
// answered by the test: the save question through the document template's asker, the kernel's
// messages through its sink, and any other modal window is closed and recorded.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTimer>
#include <QToolButton>

#include <cstdlib>
#include <dlfcn.h>
#include <memory>
#include <string>
#include <vector>

#include "BarsTestSupport.h"
#include "context/KernelMessage.h"
#include "controls/ToolBar.h"
#include "registry/FunctionsList.h"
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

}  // namespace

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
