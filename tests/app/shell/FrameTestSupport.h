#pragma once
// An application with documents and views for the main frame's services: documents with real
// lock managers, views whose windows sit in the frame's MDI area, a settings tree and the
// application variables, and the program's own main frame over them.

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QWidget>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "context/Document.h"
#include "context/History.h"
#include "context/MainApp.h"
#include "context/MainThreadCall.h"
#include "context/View.h"
#include "core/AttributesCollection.h"
#include "document/LockManager.h"
#include "registry/FunctionsList.h"
#include "registry/RegisterClasses.h"
#include "services/AppVariables.h"
#include "shell/MainWindow.h"
#include "TestApplication.h"

// The widget application of the process: the one that exists, or a new one kept to the end.
inline QApplication* FrameTestApp()
{
    // Offscreen unless a run on an X server asked for xcb.
    if (!QCoreApplication::instance() && qEnvironmentVariable("QT_QPA_PLATFORM") != QLatin1String("xcb"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return ov_test::WidgetApp("test_app_shell");
}

// Handles the user-interface thread's events until `done` holds or the time is up.
inline bool PumpFrameEvents(const std::function<bool()>& done, int timeoutMs = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

class FakeViewHistory : public Ckor_ViewHistory {
public:
    int adds = 0;
    void Add() override { ++adds; }
    void Backward() override {}
    void Forward() override {}
    bool UpdateBackward() override { return false; }
    bool UpdateForward() override { return false; }
};

// A view of a kind (4 map view, 6 table view) that records what the frame asks of it.
class FakeView : public Ckor_View {
public:
    FakeView(Ckor_Document* document, int kind)
        : document(document)
        , kind(kind)
        , owned(std::make_unique<QWidget>())
        , window(owned.get())
    {
    }

    Ckor_Document* GetDocument() override { return document; }
    void GetClientRect(ov::RECT* rect) override { *rect = ov::RECT{0, 0, 100, 100}; }
    double GetZoom() override { return 1.0; }
    tagOV_POINT64 GetOrigin() override { return tagOV_POINT64{0, 0}; }
    ov::RECT* GetUpdateClientRect() override { return &update; }
    int IsPrinting() override { return 0; }
    int IsDrawCancel() override { return 0; }
    Ckor_OverDraw* GetOverDraw() override { return nullptr; }
    void DisablePaint(int) override {}
    void EnablePaint() override {}

    QWidget* GetHWND() override { return window; }
    int GetObjectType() override { return kind; }
    Ckor_ViewHistory* GetViewHistory() override { return &history; }
    void FitZoom(int noEnlarge, int activate, int notify) override { fits.emplace_back(noEnlarge, activate, notify); }
    void InvalidateView(const ov::RECT*, int redrawLayers, int layer) override { invalidated.emplace_back(redrawLayers, layer); }
    void RedrawView(const ov::RECT*, int redrawLayers, int layer) override { redrawn.emplace_back(redrawLayers, layer); }
    void SetBackgroundColor(const uint32_t* colour) override { background = *colour; }
    void OnFunctionMessage(void* object, uint32_t message, intptr_t, intptr_t) override
    {
        messages.emplace_back(object, message);
    }

    Ckor_Document* document;
    int kind;
    std::unique_ptr<QWidget> owned;   // until a child frame takes the window
    QWidget* window;
    ov::RECT update{};
    FakeViewHistory history;
    std::vector<std::tuple<int, int, int>> fits;
    std::vector<std::pair<int, int>> invalidated;
    std::vector<std::pair<int, int>> redrawn;
    std::vector<std::pair<void*, uint32_t>> messages;
    uint32_t background = 0;
};

class FakeDocument : public Ckor_Document {
public:
    FakeDocument(Ckor_MainApp* app, std::string title)
        : Ckor_Document(app)
        , title(std::move(title))
        , locks(std::make_unique<CLockManager>(this))
    {
        SetLockManager(locks.get());
    }
    ~FakeDocument() override
    {
        for (auto& view : views)
            RemoveViewFromList(view.get());
    }
    std::string GetTitle() const override { return title; }
    void OnFunctionMessage(void* object, uint32_t message, intptr_t w1, intptr_t w2) override
    {
        received.push_back(message);
        Ckor_Document::OnFunctionMessage(object, message, w1, w2);
    }
    FakeView* AddFakeView(int kind)
    {
        views.push_back(std::make_unique<FakeView>(this, kind));
        AddView(views.back().get());
        return views.back().get();
    }

    std::string title;
    std::unique_ptr<CLockManager> locks;
    std::vector<std::unique_ptr<FakeView>> views;
    std::vector<uint32_t> received;
};

class FrameApp : public Ckor_MainApp {
public:
    FrameApp()
        : frame(nullptr)
        , classes(this)
        , functions(std::make_unique<CFunctionsList>(this))
    {
        FrameTestApp();
        frame = std::make_unique<CMainFrame>(this);
    }
    ~FrameApp() override
    {
        frame.reset();
        documents.clear();
        functions.reset();
    }

    Ckor_fncFunctions* GetFncFunctions() override { return functions.get(); }
    Ckor_MainFrame* GetMainFrame() override { return frame.get(); }
    Ckor_ManagerMacros* GetManagerMacros() override { return nullptr; }
    COV_ManagerFilters* GetFilterManager() override { return nullptr; }
    unsigned int GetID(const char*, int) override { return 0; }
    void ReleaseID(unsigned int, const char*) override {}
    void SendMessageToFunctions(uint32_t, intptr_t, intptr_t, void*) override {}
    void SendMessageToDocuments(uint32_t message, intptr_t w1, intptr_t w2, void* object) override
    {
        frame->SendMessageToDocuments(object, message, w1, w2);
    }
    void WaitCursor(int) override {}
    void AddEventLogLine(const std::string&) override {}
    Ckor_Attributes* GetAttributes() override { return &settings; }
    Ckor_AppVariables* GetAppVariables() override { return &variables; }
    ORV_REQUEST* GetRequestBlock() override { return &block; }

    FakeDocument* AddDocument(const std::string& title)
    {
        documents.push_back(std::make_unique<FakeDocument>(this, title));
        return documents.back().get();
    }
    // Shows the view's window as a child frame of the MDI area.
    QMdiSubWindow* ShowInFrame(FakeView* view)
    {
        QMdiSubWindow* child = frame->MdiArea()->addSubWindow(view->owned.release());
        child->show();
        ownedWindows.push_back(child);
        return child;
    }
    // A command in the registry, so that function messages are delivered.
    void RegisterCommand()
    {
        OV_FUNCTION_IDENTIFY r;
        std::memset(&r, 0, sizeof(r));
        std::strcpy(r.name, "Probe");
        r.execute = [](CKOR*, OV_PARAM*) { return true; };
        functions->RegisterFunction(nullptr, &r, 0);
    }
    // An integer item of the settings tree.
    void SetSetting(const char* section, const char* name, int value)
    {
        Ckor_AttributeValue* item = settings.Item(section, name);
        if (!item)
            item = settings.Add(section, name, OV_ATTR_INT, 4, 0);
        item->SetInt(value, 0);
    }

    // First, so that it reads as null while the members after it are made.
    std::unique_ptr<CMainFrame> frame;
    CRegisterClasses classes;
    std::unique_ptr<CFunctionsList> functions;
    CAttributesCollection settings;
    Ckor_AppVariables variables;
    ORV_REQUEST block;
    std::vector<std::unique_ptr<FakeDocument>> documents;
    std::vector<QMdiSubWindow*> ownedWindows;

protected:
    CRegisterClasses* GetRegisterClassesImpl() override { return &classes; }
    int GetDocumentCount() override { return static_cast<int>(documents.size()); }
    Ckor_Document* GetDocumentAt(int index) override { return documents[static_cast<size_t>(index)].get(); }
};
