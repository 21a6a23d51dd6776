#pragma once
// What the tests of the kernel's controls share: the application (a QApplication made once),
// a program stand-in whose main frame is a real main window holding the program's resources,
// whose command ids come from the program's persistent id map and whose format registry reads
// "bmp" files through the fixture plug-in, a window with a grid, and helpers to close modal
// dialogs and to run command-line tools.

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sys/wait.h>

#include <QApplication>
#include <QDialog>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include "NextModal.h"
#include "ServicesApp.h"
#include "context/Kor.h"
#include "context/MainFrame.h"
#include "controls/PropertyGridCtrl.h"
#include "controls/PropertyGridProperty.h"
#include "shell/ProgramStrings.h"
#include "shell/StaticIDMap.h"
#include "TestApplication.h"

namespace controls_test {

inline QApplication* App()
{
    return ov_test::WidgetApp("test_controls");
}

// The program's main frame: a main window that is also the kernel's main-frame facade, made
// under the program's resources so that they are its module state.
class TestFrame : public QMainWindow, public Ckor_MainFrame {
public:
    explicit TestFrame(Ckor_MainApp* app)
        : m_app(app)
    {
        resize(900, 700);
    }
    Ckor_MainApp* GetApp() override { return m_app; }

private:
    Ckor_MainApp* m_app;
};

inline TestFrame* MakeFrame(Ckor_MainApp* app)
{
    ov::ResourceModuleScope scope(ov::ProgramResources());
    return new TestFrame(app);
}

// The application: command ids from the program's id map, "bmp" files through the fixture.
class TestApp : public ServicesApp {
public:
    TestApp()
    {
        App();
        frameWindow.reset(MakeFrame(this));
        kor = std::make_unique<CKOR>(this, frameWindow.get());
    }
    // The frame goes first: grids it holds give their command ids back through the context.
    ~TestApp() override
    {
        frameWindow.reset();
        kor.reset();
    }
    Ckor_MainFrame* GetMainFrame() override { return frameWindow.get(); }
    unsigned int GetID(const char* name, int lookupOnly) override { return ids.GetID(name, lookupOnly); }
    void ReleaseID(unsigned int id, const char* name) override
    {
        releasedIds.push_back(id);
        ids.ReleaseID(id, name);
    }
    void* LoadBmpFormat() { return LoadFormats(std::string(OV_FIXTURE_LIB_DIR) + "/fmt_gdalbmp.so"); }

    CStaticIDMap ids;
    std::vector<unsigned int> releasedIds;
    std::unique_ptr<TestFrame> frameWindow;
    std::unique_ptr<CKOR> kor;
};

// A grid alone in a shown window of the main frame's size.
class GridWindow {
public:
    explicit GridWindow(QWidget* parent = nullptr, QSize size = QSize(420, 360))
        : window(parent, parent ? Qt::Window : Qt::WindowFlags())
    {
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        grid = new ov::PropertyGridCtrl(&window);
        layout->addWidget(grid);
        window.resize(size);
    }
    void Show()
    {
        window.show();
        QApplication::processEvents();
        grid->AdjustLayout();
        grid->AdjustLayout();
    }

    QWidget window;
    ov::PropertyGridCtrl* grid;
};

// Runs an action on the next modal dialog (tests/support/NextModal.h).
using ::OnNextModal;

// Closes every modal dialog that opens while it lives (the format registry's error messages).
class ModalCloser {
public:
    ModalCloser()
    {
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                ++closed;
                if (auto* dialog = qobject_cast<QDialog*>(modal))
                    dialog->reject();
                else
                    modal->close();
            }
        });
        m_timer.start();
    }
    int closed = 0;

private:
    QTimer m_timer;
};

inline bool HaveTool(const char* name)
{
    const std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// Runs a shell command; its exit status, and what it printed when asked.
inline int RunTool(const std::string& command, std::string* output = nullptr)
{
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return -1;
    std::string text;
    char buffer[512];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        text.append(buffer, n);
    const int status = pclose(pipe);
    if (output)
        *output = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace controls_test
