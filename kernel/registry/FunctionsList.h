#pragma once
// The function registry (behind the facade Ckor_fncFunctions): the commands in registration
// order, their ids, the recently-active list, the listeners of function messages and the
// default tool, and the running of commands.
//
// Registration, lookups and runs belong to the user-interface thread. Callbacks may register,
// unregister or run commands at any time, also while the registry walks its commands: every
// walk goes over a snapshot of command ids and looks each one up again before its call.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "context/Functions.h"
#include "context/Kor.h"
#include "platform/StringTable.h"

class Ckor_ManagerThread;

// One registry entry.
struct SDllFunctionsInfo {
    int silent = 0;              // 1 when registered without a log line
    uint32_t id = 0;
    void* module = nullptr;
    std::string key;             // texts are UTF-8
    std::string caption;
    std::string menuPath;
    std::string group;
    uint32_t bitmapId = 0;
    uint32_t state = 0;
    uint32_t behaviour = 0;
    int ownIndex = 0;            // kept equal to the entry's position
    uint32_t flags = 0;
    uint32_t hotKeyModifiers = 0;
    uint32_t hotKey = 0;
    uint32_t threaded = 0;
    OV_ExecuteProc execute = nullptr;
    OV_EnableProc enable = nullptr;
    OV_CheckProc checkMark = nullptr;
    OV_MessageProc onMessage = nullptr;
    OV_ArgumentsFactory createArguments = nullptr;
    uint8_t* dataBuffer = nullptr;   // owned by the registry
    std::shared_ptr<uint8_t[]> dataBufferOwner;
    uint32_t dataBufferSize = 0;
    std::string settingsSection;
    uint32_t reserved = 0;
};

class CFunctionsList : public Ckor_fncFunctions {
public:
    // Records the current module state (the program's) and takes a copy of the external
    // context; `app`, when given, replaces the context's application and main frame.
    explicit CFunctionsList(Ckor_MainApp* app = nullptr);
    ~CFunctionsList();

    // The registry's own context, handed to every callback.
    CKOR* GetContext() { return &m_context; }
    void SetContext(const CKOR& context) { m_context = context; }

    int GetCount() const { return static_cast<int>(m_entries.size()); }
    const SDllFunctionsInfo* GetEntry(int index) const;
    // Sets the default-tool index (the loader does this after reading the plug-ins).
    void SetFunctionDefaultIndex(int index) { m_defaultIndex = index; }
    // Index of the command keyed "DefaultFunction" (without regard to case), -1 when none.
    int FindDefaultFunction();
    // The listener set: entry indices in registry order, and the current tool (-1 none).
    const std::vector<int>& GetListeners() const { return m_listeners; }
    int GetToolIndex() const { return m_toolIndex; }
    void RebuildListeners();

    uint32_t RegisterFunction(void* module, const OV_FUNCTION_IDENTIFY* record, int log);
    int UnregisterFunction(uint32_t id);
    int GetFunctionInfo(int index, OV_FUNCTION_IDENTIFY* record);
    int GetFuncIndexByName(const char* key);
    int GetFuncIndexByID(uint32_t id);
    int GetFuncIndexByCallback(const void* callback);
    const char* GetFuncDescriptionByName(const char* key);
    int GetFunctionIDByIndex(int index);
    int GetFunctionIDByDescription(const char* caption);
    int GetHistoryActiveCount();
    int GetNumHistoryActive(int i);
    int GetFunctionDefault() { return m_defaultIndex; }
    int IsFunctionDefaultActive();
    int SetFunctionDefault();
    void SetParamDefault(OV_PARAM* param, uint32_t message);
    bool DoFunction(int index, OV_PARAM* param, int threaded);
    void SendMessageA(uint32_t message, intptr_t wParam, intptr_t lParam, void* object);
    int EnableMessages(int enable);
    Ckor_ManagerThread* GetManagerThread() { return m_threads.get(); }

    // The program's broadcasts to the execute callbacks (FunctionBroadcasts.cpp). Start-up:
    // 2000012 to every command in registration order (object the main frame, call mode 0), then
    // the layer classes re-link. NotifyAll: the message to every command in the id map's order.
    // NotifyClosing: 2000015 the same way, then every command is unloaded. ExecuteAll: the
    // message with its words and object in registration order; the last answer (0 for none).
    void NotifyStartup();
    void NotifyAll(uint32_t message);
    void NotifyClosing();
    int ExecuteAll(uint32_t message, intptr_t wParam, intptr_t lParam, void* object);

private:
    void PushRecent(int index);
    void RemoveRecent(int index);
    std::vector<uint32_t> SnapshotIds() const;
    void* MainFrameObject() const;
    bool CallExecute(OV_ExecuteProc execute, OV_PARAM* param);

    std::unique_ptr<Ckor_ManagerThread> m_threads;
    std::vector<std::unique_ptr<SDllFunctionsInfo>> m_entries;
    std::vector<int> m_recent;                       // at most kRecentMax, most recent first
    std::unordered_map<uint32_t, int> m_idMap;       // command id to entry index
    std::atomic<int> m_blockCounter{0};
    std::vector<int> m_listeners;
    int m_toolIndex = -1;
    int m_defaultIndex = -1;
    CKOR m_context;
    ov::ResourceModule* m_moduleState;
    // Data buffers outlive their commands, so that a job still running on a worker keeps a
    // valid block after its command was removed; they go with the registry.
    std::vector<std::shared_ptr<uint8_t[]>> m_buffers;
    bool m_restoringDefault = false;

    static constexpr size_t kRecentMax = 500;
};
