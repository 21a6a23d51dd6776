// The program's broadcasts to the registered commands' execute callbacks: start-up, the layout
// being loaded or saved, closing, and the messages that every command hears.

#include <cstring>

#include "context/MainApp.h"
#include "registry/FunctionsList.h"
#include "registry/RegisterClasses.h"

namespace {

// The record is zeroed, so a callback reads 0 in whatever the sender leaves out; the senders add
// the command's id and data buffer themselves.
OV_PARAM BroadcastParam(void* object, uint32_t message)
{
    OV_PARAM param;
    std::memset(&param, 0, sizeof(param));
    param.object = object;
    param.message = message;
    param.callMode = OV_CALL_BROADCAST;
    return param;
}

}  // namespace

void CFunctionsList::NotifyStartup()
{
    ov::ResourceModuleScope scope(m_moduleState);
    // Callbacks may register or remove commands: walk a snapshot of ids.
    for (uint32_t id : SnapshotIds()) {
        // An id whose command was removed by an earlier callback gives index -1, then a null
        // entry, and is skipped.
        const SDllFunctionsInfo* e = GetEntry(GetFuncIndexByID(id));
        if (!e || !e->execute)
            continue;
        // Each command gets a fresh record, so what one callback writes into it does not reach the
        // next.
        OV_PARAM param = BroadcastParam(MainFrameObject(), 2000012);
        param.commandId = id;
        param.dataBuffer = e->dataBuffer;
        CallExecute(e->execute, &param);
    }
    // Runs after the loop, so that classes registered by the start-up callbacks are already there
    // to be linked.
    if (Ckor_MainApp* app = m_context.GetApp())
        if (auto* classes = static_cast<CRegisterClasses*>(app->GetRegisterClasses()))
            classes->Relink();
}

void CFunctionsList::NotifyAll(uint32_t message)
{
    ov::ResourceModuleScope scope(m_moduleState);
    // The id map's order, as the program has always walked it here.
    std::vector<uint32_t> ids;
    ids.reserve(m_idMap.size());
    for (const auto& [id, index] : m_idMap)
        ids.push_back(id);
    for (uint32_t id : ids) {
        const SDllFunctionsInfo* e = GetEntry(GetFuncIndexByID(id));
        if (!e || !e->execute)
            continue;
        OV_PARAM param = BroadcastParam(MainFrameObject(), message);
        param.commandId = id;
        param.dataBuffer = e->dataBuffer;
        CallExecute(e->execute, &param);
    }
}

void CFunctionsList::NotifyClosing()
{
    // The commands hear of the closing first, while their entries and data buffers still exist.
    NotifyAll(2000015);
    m_recent.clear();
    // Going from the last index down, no removal shifts an entry still to be visited, and each id
    // is released on the way.
    for (int i = GetCount() - 1; i >= 0; --i)
        UnregisterFunction(m_entries[static_cast<size_t>(i)]->id);
    m_entries.clear();
    m_idMap.clear();
    m_listeners.clear();
    m_toolIndex = -1;
    m_defaultIndex = -1;
}

int CFunctionsList::ExecuteAll(uint32_t message, intptr_t wParam, intptr_t lParam, void* object)
{
    ov::ResourceModuleScope scope(m_moduleState);
    // Each call overwrites the answer, so the last command called decides it: 1, 1, 0 gives 0.
    // With no callback to call it stays 0.
    int answer = 0;
    for (uint32_t id : SnapshotIds()) {
        const SDllFunctionsInfo* e = GetEntry(GetFuncIndexByID(id));
        if (!e || !e->execute)
            continue;
        OV_PARAM param = BroadcastParam(object, message);
        param.wParam = wParam;
        param.lParam = lParam;
        param.commandId = id;
        param.dataBuffer = e->dataBuffer;
        answer = CallExecute(e->execute, &param) ? 1 : 0;
    }
    return answer;
}
