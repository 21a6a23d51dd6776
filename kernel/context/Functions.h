#pragma once
// The function registry as the kernel and the plug-ins see it: every command of the system is
// one record in it. The program owns the one registry (CFunctionsList); Ckor_MainApp::
// GetFncFunctions hands it out as this facade, which is the same object.
//
// Indices are positions in the registry and shift when a command is removed; command ids stay.
// -1 means "none".

#include <cstdint>

#include "context/FunctionRecords.h"

class CFunctionsList;
class Ckor_ManagerThread;

class Ckor_fncFunctions {
public:
    // Registers a command and returns its new command id.
    uint32_t RegisterFunction(void* module, const OV_FUNCTION_IDENTIFY* record, int log);
    // 1 when removed, 0 when the id is not registered.
    int UnregisterFunction(uint32_t id);
    // 1 and the record filled; -1 (record untouched) for an index out of range.
    int GetFunctionInfo(int index, OV_FUNCTION_IDENTIFY* record);
    // Index of the first command whose key equals `key` without regard to case.
    int GetFuncIndexByName(const char* key);
    int GetFuncIndexByID(uint32_t id);
    // Index of the first command whose on-message, execute or enable callback is `callback`.
    int GetFuncIndex(OV_ExecuteProc callback);
    int GetFuncIndex(OV_MessageProc callback);
    int GetFuncIndex(OV_EnableProc callback);
    // The caption (the registry's own string, UTF-8) of the command with that key, or null.
    const char* GetFuncDescriptionByName(const char* key);
    int GetFunctionIDByIndex(int index);
    int GetFunctionIDByName(const char* key);
    // Caption compared without regard to case.
    int GetFunctionIDByDescription(const char* caption);
    int GetFunctionID(OV_ExecuteProc callback);
    int GetFunctionID(OV_MessageProc callback);
    int GetFunctionID(OV_EnableProc callback);
    // The recently-active list, most recent first.
    int GetHistoryActiveCount();
    int GetNumHistoryActive(int i);
    // Index of "DefaultFunction" (the default tool), -1 until it is set.
    int GetFunctionDefault();
    int IsFunctionDefaultActive();
    // Restores the default tool; returns the index of the last listener, -1 when none.
    int SetFunctionDefault();
    // Every field 0, the message, call mode 1.
    void SetParamDefault(OV_PARAM* param, uint32_t message);
    // Runs a command (index, parameter block or null, threaded).
    bool DoFunction(int index, OV_PARAM* param, int threaded);
    // Delivers a function message to the listening commands and then to the open documents.
    void SendMessageA(uint32_t message, intptr_t wParam, intptr_t lParam, void* object);
    // 0 blocks delivery (blocks nest); any other value releases one block and returns the
    // number still held.
    int EnableMessages(int enable);
    Ckor_ManagerThread* GetManagerThread();

protected:
    Ckor_fncFunctions() = default;
    ~Ckor_fncFunctions() = default;
    Ckor_fncFunctions(const Ckor_fncFunctions&) = delete;
    Ckor_fncFunctions& operator=(const Ckor_fncFunctions&) = delete;

private:
    CFunctionsList* Impl();
};
