#pragma once
// A stand-in for the program's application object: the facade members the shell's pieces call,
// with its documents as plain objects and a record of the function messages it was asked to
// send, so tests can compare what happened and on which thread.

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "services/FileManager.h"
#include "registry/FunctionsList.h"
#include "context/MainApp.h"
#include "context/MainFrame.h"
#include "context/MainThreadCall.h"
#include "registry/RegisterClasses.h"
#include "shell/ManagerMacros.h"

class ShellFakeFrame : public Ckor_MainFrame {
public:
    Ckor_MainApp* app = nullptr;
    Ckor_MainApp* GetApp() override { return app; }

    // A message bar whose panes are only ever touched on the user-interface thread; a text
    // set from anywhere else is counted.
    std::string panes[5];
    std::atomic<int> offThread{0};

protected:
    bool HasMessageBar() const override { return true; }
    std::string PaneText(int pane) override
    {
        if (!ov::IsUserInterfaceThread())
            ++offThread;
        return pane >= 0 && pane < 5 ? panes[pane] : std::string();
    }
    void SetPaneText(int pane, const std::string& text) override
    {
        if (!ov::IsUserInterfaceThread())
            ++offThread;
        if (pane >= 0 && pane < 5)
            panes[pane] = text;
    }
};

class ShellFakeApp : public Ckor_MainApp {
public:
    struct Message {
        uint32_t message;
        intptr_t w1;
        intptr_t w2;
        void* object;
        bool onUiThread;
    };

    ShellFakeApp()
        : classes(this)
    {
        frame.app = this;
        functions = std::make_unique<CFunctionsList>(this);
        macros = std::make_unique<COV_ManagerMacros>(this);
    }
    // The macro manager goes last: commands still running record into it.
    ~ShellFakeApp() override
    {
        functions.reset();
        macros.reset();
    }

    Ckor_fncFunctions* GetFncFunctions() override { return functions.get(); }
    Ckor_MainFrame* GetMainFrame() override { return &frame; }
    Ckor_ManagerMacros* GetManagerMacros() override { return macros.get(); }
    COV_ManagerFilters* GetFilterManager() override { return nullptr; }
    unsigned int GetID(const char*, int) override
    {
        std::lock_guard lock(mutex);
        return nextId++;
    }
    void ReleaseID(unsigned int, const char*) override {}
    void SendMessageToFunctions(uint32_t message, intptr_t w1, intptr_t w2, void* object) override
    {
        if (MustMarshal(&block)) {
            CallInMainThreadArgs(block, this, nullptr, ORV_CALL_SEND_MESSAGE_TO_FUNCTIONS, &message, &w1, &w2, &object);
            return;
        }
        std::lock_guard lock(mutex);
        messages.push_back({message, w1, w2, object, ov::IsUserInterfaceThread()});
    }
    void SendMessageToDocuments(uint32_t, intptr_t, intptr_t, void*) override {}
    void WaitCursor(int) override {}
    void AddEventLogLine(const std::string& text) override
    {
        if (eventLogSink)
            eventLogSink(text);
        std::lock_guard lock(mutex);
        eventLog.push_back(text);
    }
    Ckor_Attributes* GetAttributes() override { return attributes; }
    Ckor_FileManager* GetFileManager() override { return files; }
    ORV_REQUEST* GetRequestBlock() override { return &block; }

    std::vector<Message> TakeMessages()
    {
        std::lock_guard lock(mutex);
        std::vector<Message> m;
        m.swap(messages);
        return m;
    }

    ShellFakeFrame frame;
    std::unique_ptr<CFunctionsList> functions;
    std::unique_ptr<COV_ManagerMacros> macros;
    CRegisterClasses classes;
    ORV_REQUEST block;
    Ckor_Attributes* attributes = nullptr;
    Ckor_FileManager* files = nullptr;
    std::vector<int> documents;   // stand-ins: the addresses of these ints are the documents
    std::mutex mutex;
    std::vector<Message> messages;
    std::vector<std::string> eventLog;
    unsigned int nextId = 10000;
    std::thread::id bodyThread;   // where the last document walk ran
    std::function<void()> onDocumentWalk;
    std::function<void(const std::string&)> eventLogSink;   // where the program's log would go

protected:
    CRegisterClasses* GetRegisterClassesImpl() override { return &classes; }
    int GetDocumentCount() override
    {
        bodyThread = std::this_thread::get_id();
        if (onDocumentWalk)
            onDocumentWalk();
        return static_cast<int>(documents.size());
    }
    Ckor_Document* GetDocumentAt(int index) override
    {
        return reinterpret_cast<Ckor_Document*>(&documents[static_cast<size_t>(index)]);
    }
};
