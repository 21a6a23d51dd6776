#pragma once
// A stand-in for the program's application object and main frame: the facades the kernel's
// command core calls, with the program's side recorded so tests can compare what happened.
// Messages that worker threads send are queued for the test's main thread, which plays the
// user-interface thread and delivers them when it pumps.

#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "registry/FunctionsList.h"
#include "registry/Macros.h"
#include "context/MainApp.h"
#include "context/MainFrame.h"
#include "registry/RegisterClasses.h"
#include "platform/Event.h"

class FakeFrame : public Ckor_MainFrame {
public:
    Ckor_MainApp* app = nullptr;
    Ckor_MainApp* GetApp() override { return app; }

    // The message bar: its window exists while `bar` is set; every text set is recorded.
    bool bar = false;
    std::map<int, std::string> panes;
    std::vector<std::pair<int, std::string>> texts;
    // Beside each text, the progress levels open when it was set.
    std::vector<int> textLevels;

    // Progress: every call is counted; CheckCanceledSignal answers 1 once, on its
    // `cancelAt`-th call (0: never).
    int starts = 0;
    int ends = 0;
    int increases = 0;
    int checks = 0;
    int cancelAt = 0;
    double percent = 0.0;
    void StartProgress(int levels) override { starts += levels; }
    void AddProgress(double step) override
    {
        ++increases;
        percent += step;
    }
    void EndProgress(int levels) override { ends += levels; }
    // Called at every poll, as the waiting events would run there.
    std::function<void()> onPoll;
    int PollCanceledSignal() override
    {
        if (onPoll)
            onPoll();
        return ++checks == cancelAt ? 1 : 0;
    }

protected:
    bool HasMessageBar() const override { return bar; }
    std::string PaneText(int pane) override { return panes[pane]; }
    void SetPaneText(int pane, const std::string& text) override
    {
        panes[pane] = text;
        texts.emplace_back(pane, text);
        textLevels.push_back(starts - ends);
    }
};

// A macro that keeps its items in memory; Save answers what the test sets.
class FakeMacros : public Ckor_Macros {
public:
    ~FakeMacros() override
    {
        for (auto* item : items)
            delete item;
    }
    int GetType() override { return TypeMacros; }
    void Rename(const std::string& n) override { name = n; }
    std::string GetName() override { return name; }
    int GetCount() override { return static_cast<int>(items.size()); }
    Ckor_MacrosItem* GetAt(int i) override
    {
        return i >= 0 && i < GetCount() ? items[static_cast<size_t>(i)] : nullptr;
    }
    Ckor_GroupMacros* GetParent() override { return nullptr; }
    void InsertItem(Ckor_MacrosItem* item, Ckor_MacrosItem* after) override
    {
        if (!item)
            return;
        if (!after) {
            items.insert(items.begin(), item);
            return;
        }
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i] == after) {
                items.insert(items.begin() + static_cast<long>(i) + 1, item);
                return;
            }
    }
    void RemoveItem(Ckor_MacrosItem* item) override
    {
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i] == item) {
                delete item;
                items.erase(items.begin() + static_cast<long>(i));
                return;
            }
    }
    void Play(int, int) override {}
    void Reserved() override {}
    void StartRecord(Ckor_MacrosItem* after) override { startedAfter = after; }
    void StopRecord() override {}
    int GetSerializeSize(void*, int) override { return 40; }
    int Serialize(void*, int) override { return 0; }
    bool Save() override
    {
        ++saves;
        return saveResult;
    }
    Ckor_Macros* CopyTo(Ckor_GroupMacros*) override { return nullptr; }

    std::string name = "macro";
    std::vector<Ckor_MacrosItem*> items;
    int saves = 0;
    bool saveResult = true;
    Ckor_MacrosItem* startedAfter = nullptr;
};

class FakeManagerMacros : public Ckor_ManagerMacros {
public:
    explicit FakeManagerMacros(Ckor_MainApp* application)
        : Ckor_ManagerMacros(application)
    {
    }
    Ckor_GroupMacros* GetRootGroup() override { return nullptr; }
    void Start(Ckor_Macros* macro, Ckor_MacrosItem* after)
    {
        recording = 1;
        currentMacros = macro;
        insertAfter = after;
    }
    void Stop()
    {
        recording = 0;
        currentMacros = nullptr;
        insertAfter = nullptr;
    }
};

class FakeApp : public Ckor_MainApp {
public:
    FakeApp()
        : classes(this)
        , macros(this)
    {
        m_uiThread = std::this_thread::get_id();
        frame.app = this;
        functions = std::make_unique<CFunctionsList>(this);
    }
    ~FakeApp() override { functions.reset(); }

    Ckor_fncFunctions* GetFncFunctions() override { return functions.get(); }
    Ckor_MainFrame* GetMainFrame() override { return &frame; }
    Ckor_ManagerMacros* GetManagerMacros() override { return withMacros ? &macros : nullptr; }
    COV_ManagerFilters* GetFilterManager() override { return nullptr; }
    unsigned int GetID(const char*, int) override
    {
        std::lock_guard lock(m_mutex);
        return nextId++;
    }
    void ReleaseID(unsigned int id, const char*) override
    {
        std::lock_guard lock(m_mutex);
        released.push_back(id);
    }
    void SendMessageToFunctions(uint32_t message, intptr_t w1, intptr_t w2, void* object) override
    {
        if (std::this_thread::get_id() == m_uiThread) {
            functions->SendMessageA(message, w1, w2, object);
            return;
        }
        // Like the main-thread call: the sender waits until the user-interface thread ran it.
        auto done = std::make_shared<ov::Event>(ov::Event::Mode::ManualReset, false);
        {
            std::lock_guard lock(m_mutex);
            m_queue.push_back({message, w1, w2, object, done});
        }
        m_posted.Set();
        done->Wait();
    }
    void SendMessageToDocuments(uint32_t message, intptr_t, intptr_t, void*) override
    {
        if (traceDocuments)
            Trace("documents " + std::to_string(message));
    }
    void WaitCursor(int on) override { Trace(on ? "wait on" : "wait off"); }

    // The trace of what happened, in order, from any thread.
    void Trace(const std::string& line)
    {
        std::lock_guard lock(m_traceMutex);
        trace.push_back(line);
    }
    std::vector<std::string> TakeTrace()
    {
        std::lock_guard lock(m_traceMutex);
        std::vector<std::string> t;
        t.swap(trace);
        return t;
    }
    void AddEventLogLine(const std::string& text) override { eventLog.push_back(text); }

    // Delivers the queued messages of workers; the number delivered.
    int Pump()
    {
        int n = 0;
        for (;;) {
            Pending p;
            {
                std::lock_guard lock(m_mutex);
                if (m_queue.empty())
                    return n;
                p = m_queue.front();
                m_queue.pop_front();
            }
            functions->SendMessageA(p.message, p.w1, p.w2, p.object);
            p.done->Set();
            ++n;
        }
    }
    // Waits (a little) for a worker's message to arrive.
    void WaitPosted() { m_posted.WaitFor(std::chrono::milliseconds(5)); }

    CFunctionsList& Functions() { return *functions; }

    FakeFrame frame;
    std::unique_ptr<CFunctionsList> functions;
    CRegisterClasses classes;
    FakeManagerMacros macros;
    bool withMacros = true;
    bool traceDocuments = true;
    unsigned int nextId = 10000;
    std::vector<unsigned int> released;
    std::vector<std::string> trace;
    std::vector<std::string> eventLog;

protected:
    CRegisterClasses* GetRegisterClassesImpl() override { return &classes; }

private:
    struct Pending {
        uint32_t message = 0;
        intptr_t w1 = 0;
        intptr_t w2 = 0;
        void* object = nullptr;
        std::shared_ptr<ov::Event> done;
    };
    std::thread::id m_uiThread;
    std::mutex m_mutex;
    std::mutex m_traceMutex;
    std::deque<Pending> m_queue;
    ov::Event m_posted{ov::Event::Mode::AutoReset, false};
};

// A command record as plug-ins fill it.
inline OV_FUNCTION_IDENTIFY MakeRecord(const char* key, uint32_t behaviour = 0, uint32_t state = 4)
{
    OV_FUNCTION_IDENTIFY r;
    std::memset(&r, 0, sizeof(r));
    std::strncpy(r.name, key, sizeof(r.name) - 1);
    std::strncpy(r.caption, key, sizeof(r.caption) - 1);
    r.behaviour = behaviour;
    r.state = state;
    return r;
}
