/*
 * Keeps the commands that plug-ins register and runs them. A command's id stays with it, but its
 * index is its position in the vector and shifts when an earlier one is removed, so the id map,
 * recent list, default index and listener list must follow each removal. DoFunction puts other
 * tools to rest, flips a toggle and rebuilds the listeners, then calls the command between two
 * messages to them or hands it to a worker. Callbacks may change the registry in mid-run, so code
 * that goes on after one finds its command again by id.
 */
#include "registry/FunctionsList.h"

#include <algorithm>
#include <cstdio>
#include <charconv>
#include <cstring>

#include "context/Arguments.h"
#include "context/MainApp.h"
#include "registry/Macros.h"
#include "registry/ManagerThread.h"
#include "platform/CaseFold.h"
#include "platform/Cp1251.h"

namespace {

// A text field of a plug-in record: Windows-1251, read only up to its first zero inside it.
std::string FieldText(const char (&field)[OV_FUNCTION_TEXT])
{
    return ov::Cp1251FieldToUtf8(field, OV_FUNCTION_TEXT);
}

void PutField(const std::string& utf8, char (&field)[OV_FUNCTION_TEXT])
{
    ov::Utf8ToCp1251Field(utf8, field, OV_FUNCTION_TEXT);
}

// The three callback types are reduced to a plain address, so that one search can compare a
// callback with any of them.
const void* Address(OV_ExecuteProc p) { return reinterpret_cast<const void*>(p); }
const void* Address(OV_MessageProc p) { return reinterpret_cast<const void*>(p); }
const void* Address(OV_EnableProc p) { return reinterpret_cast<const void*>(p); }

}  // namespace

// --- Facade forwarders --------------------------------------------------------------------

CFunctionsList* Ckor_fncFunctions::Impl()
{
    // The cast is unchecked: every Ckor_fncFunctions object has to be a CFunctionsList.
    return static_cast<CFunctionsList*>(this);
}

uint32_t Ckor_fncFunctions::RegisterFunction(void* module, const OV_FUNCTION_IDENTIFY* record, int log)
{
    return Impl()->RegisterFunction(module, record, log);
}
int Ckor_fncFunctions::UnregisterFunction(uint32_t id) { return Impl()->UnregisterFunction(id); }
int Ckor_fncFunctions::GetFunctionInfo(int index, OV_FUNCTION_IDENTIFY* record)
{
    return Impl()->GetFunctionInfo(index, record);
}
int Ckor_fncFunctions::GetFuncIndexByName(const char* key) { return Impl()->GetFuncIndexByName(key); }
int Ckor_fncFunctions::GetFuncIndexByID(uint32_t id) { return Impl()->GetFuncIndexByID(id); }
int Ckor_fncFunctions::GetFuncIndex(OV_ExecuteProc callback) { return Impl()->GetFuncIndexByCallback(Address(callback)); }
int Ckor_fncFunctions::GetFuncIndex(OV_MessageProc callback) { return Impl()->GetFuncIndexByCallback(Address(callback)); }
int Ckor_fncFunctions::GetFuncIndex(OV_EnableProc callback) { return Impl()->GetFuncIndexByCallback(Address(callback)); }
const char* Ckor_fncFunctions::GetFuncDescriptionByName(const char* key) { return Impl()->GetFuncDescriptionByName(key); }
int Ckor_fncFunctions::GetFunctionIDByIndex(int index) { return Impl()->GetFunctionIDByIndex(index); }
int Ckor_fncFunctions::GetFunctionIDByName(const char* key)
{
    // An unknown key gives index -1, which the second call turns into the answer -1, so no test is
    // needed between them.
    return Impl()->GetFunctionIDByIndex(Impl()->GetFuncIndexByName(key));
}
int Ckor_fncFunctions::GetFunctionIDByDescription(const char* caption)
{
    return Impl()->GetFunctionIDByDescription(caption);
}
int Ckor_fncFunctions::GetFunctionID(OV_ExecuteProc callback)
{
    return Impl()->GetFunctionIDByIndex(Impl()->GetFuncIndexByCallback(Address(callback)));
}
int Ckor_fncFunctions::GetFunctionID(OV_MessageProc callback)
{
    return Impl()->GetFunctionIDByIndex(Impl()->GetFuncIndexByCallback(Address(callback)));
}
int Ckor_fncFunctions::GetFunctionID(OV_EnableProc callback)
{
    return Impl()->GetFunctionIDByIndex(Impl()->GetFuncIndexByCallback(Address(callback)));
}
int Ckor_fncFunctions::GetHistoryActiveCount() { return Impl()->GetHistoryActiveCount(); }
int Ckor_fncFunctions::GetNumHistoryActive(int i) { return Impl()->GetNumHistoryActive(i); }
int Ckor_fncFunctions::GetFunctionDefault() { return Impl()->GetFunctionDefault(); }
int Ckor_fncFunctions::IsFunctionDefaultActive() { return Impl()->IsFunctionDefaultActive(); }
int Ckor_fncFunctions::SetFunctionDefault() { return Impl()->SetFunctionDefault(); }
void Ckor_fncFunctions::SetParamDefault(OV_PARAM* param, uint32_t message) { Impl()->SetParamDefault(param, message); }
bool Ckor_fncFunctions::DoFunction(int index, OV_PARAM* param, int threaded)
{
    return Impl()->DoFunction(index, param, threaded);
}
void Ckor_fncFunctions::SendMessageA(uint32_t message, intptr_t wParam, intptr_t lParam, void* object)
{
    Impl()->SendMessageA(message, wParam, lParam, object);
}
int Ckor_fncFunctions::EnableMessages(int enable) { return Impl()->EnableMessages(enable); }
Ckor_ManagerThread* Ckor_fncFunctions::GetManagerThread() { return Impl()->GetManagerThread(); }

// --- CFunctionsList -----------------------------------------------------------------------

CFunctionsList::CFunctionsList(Ckor_MainApp* app)
    : m_moduleState(ov::CurrentResourceModule())
{
    if (app)
        m_context = CKOR(app, app->GetMainFrame());
    // Created in the body and not in the initialiser list, because the manager is handed the
    // context that was set just above.
    m_threads = std::make_unique<Ckor_ManagerThread>(m_context);
}

CFunctionsList::~CFunctionsList() = default;

// Null for an index out of range, including the -1 of a failed lookup, so lookups can be passed
// straight in. The entry is held by its own pointer: it does not move when the vector grows, but
// it dies when its command is unregistered.
const SDllFunctionsInfo* CFunctionsList::GetEntry(int index) const
{
    if (index < 0 || index >= GetCount())
        return nullptr;
    return m_entries[static_cast<size_t>(index)].get();
}

void* CFunctionsList::MainFrameObject() const
{
    return m_context.GetMainFrame();
}

// Copies the record's texts and values, so the record has to live only for the call; the code
// behind its callbacks must stay loaded while the command is registered. Answers the new id, or 0
// when the record or the application is missing.
uint32_t CFunctionsList::RegisterFunction(void* module, const OV_FUNCTION_IDENTIFY* record, int log)
{
    Ckor_MainApp* app = m_context.GetApp();
    if (!record || !app)
        return 0;
    // The count before the append is the new command's index: with three commands registered it
    // becomes 3. The same number goes into ownIndex, the id map and the recent list.
    const int e = GetCount();
    auto entry = std::make_unique<SDllFunctionsInfo>();
    entry->id = app->GetID(nullptr, 0);
    entry->key = FieldText(record->name);
    entry->caption = FieldText(record->caption);
    entry->menuPath = FieldText(record->menuPath);
    entry->group = FieldText(record->group);
    entry->ownIndex = e;
    entry->bitmapId = record->bitmapId;
    entry->behaviour = record->behaviour;
    entry->state = record->state;
    entry->module = module;
    entry->flags = record->flags;
    entry->hotKeyModifiers = record->hotKeyModifiers;
    entry->hotKey = record->hotKey;
    entry->threaded = record->threaded;
    entry->execute = record->execute;
    entry->enable = record->enable;
    entry->checkMark = record->checkMark;
    entry->onMessage = record->onMessage;
    entry->dataBufferSize = record->dataBufferSize;
    entry->settingsSection = FieldText(record->settingsSection);
    entry->createArguments = record->createArguments;
    entry->reserved = record->reserved;
    // The plug-in's own data-buffer field is not read: the registry owns the buffer.
    if (entry->dataBufferSize != 0) {
        // The trailing parentheses zero the buffer, so a command finds its data cleared before its
        // first run.
        std::shared_ptr<uint8_t[]> buffer(new uint8_t[entry->dataBufferSize]());
        entry->dataBuffer = buffer.get();
        entry->dataBufferOwner = buffer;
        // A second owner beside the entry: UnregisterFunction does not touch this list, so a
        // pointer to the buffer stays valid after its command is gone.
        m_buffers.push_back(std::move(buffer));
    }
    if (log) {
        // DoFunction enters a command with 0 here in the recent list at each run; one with 1 gets
        // in there only when it is a tool.
        entry->silent = 0;
        std::string prefix;
        {
            // The text is looked up in the module that was current when the registry was built,
            // whichever module is current for the caller.
            ov::ResourceModuleScope scope(m_moduleState);
            prefix = ov::LoadResourceString(7813);
        }
        // "<prefix> <caption> [<key>]  type:<flags in hex> id:<id> -OK.", built in place: a start
        // logs every command of every plug-in. Each text goes up to its first zero, as printed.
        char flags[16];
        // An int needs at most 11 characters of the 16. to_chars writes no closing zero, so the
        // end pointers mark where each number stops.
        char id[16];
        const auto flagsEnd = std::to_chars(flags, flags + sizeof(flags), entry->flags, 16).ptr;
        const auto idEnd = std::to_chars(id, id + sizeof(id), static_cast<int>(entry->id)).ptr;
        std::string line;
        // The fixed pieces take 20 characters; with 8 hex digits and an 11-character id that makes
        // 39, so 48 spares the line from reallocating.
        line.reserve(prefix.size() + entry->caption.size() + entry->key.size() + 48);
        line.append(prefix.c_str()).append(" ").append(entry->caption.c_str()).append(" [");
        line.append(entry->key.c_str()).append("]  type:").append(flags, flagsEnd).append(" id:");
        line.append(id, idEnd).append(" -OK.");
        app->AddEventLogLine(line);
    } else {
        entry->silent = 1;
    }
    // The id and the listening flag are read before the push, since the move leaves entry null.
    const uint32_t id = entry->id;
    const bool listens = (entry->state & OV_STATE_ON) || (entry->behaviour & OV_BEHAVIOUR_LISTENS);
    m_entries.push_back(std::move(entry));
    m_idMap[id] = e;
    // A command that neither is on nor listens cannot join the listeners, so the rebuild is spared
    // for it.
    if (listens) {
        PushRecent(e);
        RebuildListeners();
    }
    return id;
}

// Removes the command and closes the gap in everything that stores an index: after removing 2 of 0
// to 4, the commands at 3 and 4 answer to 2 and 3. An unknown id changes nothing and gives 0.
int CFunctionsList::UnregisterFunction(uint32_t id)
{
    auto it = m_idMap.find(id);
    if (it == m_idMap.end())
        return 0;
    // Taken before the map entry is erased, because the iterator is invalid afterwards.
    const int removed = it->second;
    if (Ckor_MainApp* app = m_context.GetApp())
        app->ReleaseID(id, nullptr);
    m_idMap.erase(it);
    for (auto& [mappedId, index] : m_idMap)
        if (index > removed)
            --index;
    m_entries.erase(m_entries.begin() + removed);
    for (size_t k = static_cast<size_t>(removed); k < m_entries.size(); ++k)
        m_entries[k]->ownIndex = static_cast<int>(k);
    RemoveRecent(removed);
    // The default index shifts with the others; removing the default itself clears it.
    if (m_defaultIndex == removed)
        m_defaultIndex = -1;
    else if (m_defaultIndex > removed)
        --m_defaultIndex;
    // The listener list and the tool index hold positions from before the removal, so they are
    // built anew once the vector has its final order.
    RebuildListeners();
    return 1;
}

// Answers 1 on success and -1 for a bad index or a null record, never 0. The record is cleared
// first, so fields not filled below read as zero.
int CFunctionsList::GetFunctionInfo(int index, OV_FUNCTION_IDENTIFY* record)
{
    const SDllFunctionsInfo* e = GetEntry(index);
    if (!e || !record)
        return -1;
    std::memset(record, 0, sizeof(*record));
    record->module = e->module;
    PutField(e->key, record->name);
    PutField(e->caption, record->caption);
    PutField(e->menuPath, record->menuPath);
    PutField(e->group, record->group);
    record->bitmapId = e->bitmapId;
    record->behaviour = e->behaviour;
    record->state = e->state;
    record->flags = e->flags;
    record->hotKeyModifiers = e->hotKeyModifiers;
    record->hotKey = e->hotKey;
    record->threaded = 0;   // reported as 0, as every caller expects
    record->execute = e->execute;
    record->enable = e->enable;
    record->checkMark = e->checkMark;
    record->onMessage = e->onMessage;
    record->createArguments = e->createArguments;
    // This is the registry's own buffer and not a copy: what the caller writes through it, the
    // command sees.
    record->dataBuffer = e->dataBuffer;
    record->dataBufferSize = e->dataBufferSize;
    record->commandId = e->id;
    record->reserved = e->reserved;
    PutField(e->settingsSection, record->settingsSection);
    return 1;
}

// Searches in registration order without regard to case, so of several commands with the same key
// the earliest registered is found.
int CFunctionsList::GetFuncIndexByName(const char* key)
{
    if (!key)
        return -1;
    for (int i = 0; i < GetCount(); ++i)
        if (ov::EqualNoCase(m_entries[static_cast<size_t>(i)]->key, key))
            return i;
    return -1;
}

// Only looks the command up, giving -1 when there is none; m_defaultIndex is not changed here.
int CFunctionsList::FindDefaultFunction()
{
    return GetFuncIndexByName("DefaultFunction");
}

int CFunctionsList::GetFuncIndexByID(uint32_t id)
{
    auto it = m_idMap.find(id);
    return it == m_idMap.end() ? -1 : it->second;
}

int CFunctionsList::GetFuncIndexByCallback(const void* callback)
{
    // A command may leave out a callback and then holds null in its place, so a null argument
    // would match such a command by accident.
    if (!callback)
        return -1;
    for (int i = 0; i < GetCount(); ++i) {
        const SDllFunctionsInfo& e = *m_entries[static_cast<size_t>(i)];
        if (Address(e.onMessage) == callback || Address(e.execute) == callback || Address(e.enable) == callback)
            return i;
    }
    return -1;
}

// The text belongs to the entry: the pointer is good only until the command is unregistered. Null
// for an unknown key.
const char* CFunctionsList::GetFuncDescriptionByName(const char* key)
{
    const SDllFunctionsInfo* e = GetEntry(GetFuncIndexByName(key));
    return e ? e->caption.c_str() : nullptr;
}

// Failure is -1 here, whereas RegisterFunction reports it as 0.
int CFunctionsList::GetFunctionIDByIndex(int index)
{
    const SDllFunctionsInfo* e = GetEntry(index);
    return e ? static_cast<int>(e->id) : -1;
}

int CFunctionsList::GetFunctionIDByDescription(const char* caption)
{
    if (!caption)
        return -1;
    for (const auto& e : m_entries)
        if (ov::EqualNoCase(e->caption, caption))
            return static_cast<int>(e->id);
    return -1;
}

// The newest run stands first, and repeats are kept: running 4, 7, 4 leaves 4, 7, 4. Above
// kRecentMax the oldest one drops out.
void CFunctionsList::PushRecent(int index)
{
    m_recent.insert(m_recent.begin(), index);
    if (m_recent.size() > kRecentMax)
        m_recent.pop_back();
}

void CFunctionsList::RemoveRecent(int index)
{
    // The list holds repeats; a copy left behind would name whichever command moves into the
    // index, so every copy goes.
    std::erase(m_recent, index);
    // The remaining indices follow the shift: removing 3 from 5, 3, 1, 3 leaves 5, 1, which become
    // 4, 1.
    for (int& r : m_recent)
        if (r > index)
            --r;
}

int CFunctionsList::GetHistoryActiveCount()
{
    return static_cast<int>(m_recent.size());
}

// Position 0 is the most recent run; a position outside the list gives -1.
int CFunctionsList::GetNumHistoryActive(int i)
{
    if (i < 0 || static_cast<size_t>(i) >= m_recent.size())
        return -1;
    return m_recent[static_cast<size_t>(i)];
}

int CFunctionsList::IsFunctionDefaultActive()
{
    // The test for an empty list has to come first, as front() on an empty vector is undefined.
    return !m_recent.empty() && m_defaultIndex >= 0 && m_recent.front() == m_defaultIndex ? 1 : 0;
}

// Derives both the listener list and the tool index from the entries' present state. A command
// gets in with a message callback and either the on state or the listening behaviour, so this must
// run after any change of state, behaviour or position.
void CFunctionsList::RebuildListeners()
{
    m_listeners.clear();
    m_toolIndex = -1;
    for (int i = 0; i < GetCount(); ++i) {
        const SDllFunctionsInfo& e = *m_entries[static_cast<size_t>(i)];
        if (!e.onMessage)
            continue;
        if (!(e.state & OV_STATE_ON) && !(e.behaviour & OV_BEHAVIOUR_LISTENS))
            continue;
        m_listeners.push_back(i);
        // The behaviour is compared whole, not as a bit. When several tools qualify, the one with
        // the highest index is kept.
        if (e.behaviour == OV_BEHAVIOUR_TOOL)
            m_toolIndex = i;
    }
}

// Brings the default command back when it is off. The answer is the index of the last listener,
// not of the default command, and -1 when nothing listens.
int CFunctionsList::SetFunctionDefault()
{
    // A default command that does not stay on (not a toggle) would ask for itself again from
    // inside its own run; one restore at a time.
    if (!m_restoringDefault) {
        const SDllFunctionsInfo* e = GetEntry(m_defaultIndex);
        // A default that is already on is left alone, because running a toggle once more would
        // switch it off.
        if (e && !(e->state & OV_STATE_ON)) {
            m_restoringDefault = true;
            DoFunction(m_defaultIndex, nullptr, 0);
            m_restoringDefault = false;
        }
    }
    return m_listeners.empty() ? -1 : m_listeners.back();
}

// Overwrites the whole record, so it has to be called before anything is filled in. The null
// argument pointer it leaves makes DoFunction create the arguments itself.
void CFunctionsList::SetParamDefault(OV_PARAM* param, uint32_t message)
{
    if (!param)
        return;
    std::memset(param, 0, sizeof(*param));
    param->message = message;
    param->callMode = OV_CALL_USER;
}

// Blocks nest: two calls with 0 need two with a nonzero value before messages flow again. Blocking
// answers 1, unblocking the number of blocks still in force.
int CFunctionsList::EnableMessages(int enable)
{
    if (enable == 0) {
        ++m_blockCounter;
        return 1;
    }
    int current = m_blockCounter.load();
    // A failed exchange reloads current, so the step down is retried against the latest value and
    // stops at 0: from 2 it answers 1, from 0 it stays at 0.
    while (current > 0 && !m_blockCounter.compare_exchange_weak(current, current - 1)) {
    }
    return current > 0 ? current - 1 : 0;
}

// Ids rather than indices, because an index may name another command once a callback has removed
// one.
std::vector<uint32_t> CFunctionsList::SnapshotIds() const
{
    std::vector<uint32_t> ids;
    ids.reserve(m_entries.size());
    for (const auto& e : m_entries)
        ids.push_back(e->id);
    return ids;
}

bool CFunctionsList::CallExecute(OV_ExecuteProc execute, OV_PARAM* param)
{
    // A command's failure is its answer false; nothing it throws passes the registry.
    try {
        return execute(&m_context, param);
    } catch (...) {
        return false;
    }
}

void CFunctionsList::SendMessageA(uint32_t message, intptr_t wParam, intptr_t lParam, void* object)
{
    // While blocked, a message is dropped and not kept for later; the documents do not get it
    // either.
    if (m_blockCounter.load() != 0)
        return;
    OV_PARAM param;
    std::memset(&param, 0, sizeof(param));
    param.object = object;
    param.message = message;
    param.wParam = wParam;
    param.lParam = lParam;
    param.callMode = OV_CALL_BROADCAST;
    // Listeners may register, unregister or run commands while they are called, and every run
    // rebuilds the set: walk a snapshot of ids and find each one again before its call.
    // The snapshot stays on the stack for the usual few listeners: mouse moves come here twice
    // a move.
    constexpr size_t kOnStack = 32;
    uint32_t onStack[kOnStack];
    std::vector<uint32_t> more;
    // The number is fixed here, so a listener that joins during the round is not called before the
    // next message.
    const size_t count = m_listeners.size();
    uint32_t* ids = onStack;
    if (count > kOnStack) {
        more.resize(count);
        ids = more.data();
    }
    // The indices are used unchecked, which relies on the listener list being rebuilt or cleared
    // whenever the entries change.
    for (size_t i = 0; i < count; ++i)
        ids[i] = m_entries[static_cast<size_t>(m_listeners[i])]->id;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t id = ids[i];
        const SDllFunctionsInfo* e = GetEntry(GetFuncIndexByID(id));
        if (!e || !e->onMessage)
            continue;
        // All listeners share one record, and only these two fields are set again for each: a
        // change made to another field is seen by those after it.
        param.commandId = id;
        param.dataBuffer = e->dataBuffer;
        try {
            // An exception is swallowed for this listener alone, so the rest still hear the
            // message.
            e->onMessage(&m_context, &param);
        } catch (...) {
        }
    }
    // Documents come after the listeners and get the original arguments, untouched by what
    // listeners wrote into the record.
    if (Ckor_MainApp* app = m_context.GetApp())
        app->SendMessageToDocuments(message, wParam, lParam, object);
}

// Answers whether the command ran with success or, on a worker, whether it was started. An index
// out of range, an unsupported message or a command removed on the way gives false.
bool CFunctionsList::DoFunction(int index, OV_PARAM* param, int threaded)
{
    if (index < 0 || index >= GetCount())
        return false;
    // The index is trusted only until the first callback; from then on the command is found
    // through this id.
    const uint32_t id = m_entries[static_cast<size_t>(index)]->id;
    {
        const SDllFunctionsInfo& e = *m_entries[static_cast<size_t>(index)];
        // The run is entered before the command is called, so a run that fails is in the list too.
        if (e.silent == 0 || e.behaviour == OV_BEHAVIOUR_TOOL)
            PushRecent(index);
    }

    if (m_entries[static_cast<size_t>(index)]->behaviour == OV_BEHAVIOUR_TOOL) {
        // The current tool hears that it loses the active state, also when it is this command.
        if (const SDllFunctionsInfo* tool = GetEntry(m_toolIndex); tool && tool->execute) {
            OV_PARAM deactivate;
            SetParamDefault(&deactivate, FNMSG_TOOL_DEACTIVATE);
            // The answer is ignored: a tool cannot refuse to give way.
            CallExecute(tool->execute, &deactivate);
        }
        // Every other tool goes back to rest; one that was checked is told so first.
        for (uint32_t otherId : SnapshotIds()) {
            if (otherId == id)
                continue;
            int k = GetFuncIndexByID(otherId);
            if (k < 0 || m_entries[static_cast<size_t>(k)]->behaviour != OV_BEHAVIOUR_TOOL)
                continue;
            if (m_entries[static_cast<size_t>(k)]->state & OV_STATE_CHECKED) {
                SendMessageA(FNMSG_TOOL_DEACTIVATE, k, 0, MainFrameObject());
                // Listeners of the message may have removed this tool or shifted its index.
                k = GetFuncIndexByID(otherId);
                if (k < 0)
                    continue;
            }
            // The state is replaced as a whole, not bit by bit. The listener list does not reflect
            // this until the rebuild further down.
            m_entries[static_cast<size_t>(k)]->state = OV_STATE_REST;
        }
    }

    int j = GetFuncIndexByID(id);
    if (j < 0)
        return false;

    OV_PARAM defaultParam;
    // A null record stands for a plain execute; from here on param is not null.
    if (!param) {
        SetParamDefault(&defaultParam, FNMSG_EXECUTE);
        param = &defaultParam;
    }
    SDllFunctionsInfo* entry = m_entries[static_cast<size_t>(j)].get();
    // Written into the caller's own record when there is one, so its earlier id and buffer are
    // replaced.
    param->commandId = id;
    param->dataBuffer = entry->dataBuffer;
    // Remembers who owns the arguments: those created here are deleted here or by the worker,
    // those that came with the record stay the caller's.
    bool madeArguments = false;
    if (!param->arguments && entry->createArguments) {
        try {
            param->arguments = entry->createArguments(&m_context, 0);
        } catch (...) {
            // When creation throws, the command still runs, only without arguments.
            param->arguments = nullptr;
        }
        madeArguments = param->arguments != nullptr;
    }
    // Only these two messages run a command; any other leaves before the toggle flips, and
    // arguments made above must be freed on this way out.
    if (param->message != FNMSG_EXECUTE && param->message != FNMSG_TOOL_DEACTIVATE) {
        if (madeArguments) {
            delete param->arguments;
            param->arguments = nullptr;
        }
        return false;
    }
    if (entry->behaviour & OV_BEHAVIOUR_TOGGLE) {
        entry->state ^= OV_STATE_ON;
        // The check mark follows the on bit just flipped: from on and checked it goes to neither,
        // from off to both.
        entry->state = (entry->state & ~uint32_t(OV_STATE_CHECKED)) | ((entry->state & OV_STATE_ON) ? uint32_t(OV_STATE_CHECKED) : 0u);
    }
    // The tools and the toggle have changed state, so the messages below must already go to the
    // new set, and the test at the end needs the new tool index.
    RebuildListeners();

    // Copied because the command may unregister itself during its run, and the call is recorded
    // after that.
    const std::string key = entry->key;
    auto record = [&](Ckor_Arguments* arguments) {
        Ckor_MainApp* app = m_context.GetApp();
        if (Ckor_ManagerMacros* macros = app ? app->GetManagerMacros() : nullptr)
            macros->RecordCall(key.c_str(), arguments);
    };

    bool result = false;
    // Both sides have to agree to a worker, the caller through its argument and the command
    // through its registration.
    if (threaded && entry->threaded) {
        // The job takes the command id and callback now, and an argument object the registry
        // made: the worker deletes it after its run and broadcast.
        CFunctionThread* job = m_threads->CreateCommandThread(j, id, entry->execute, param, madeArguments,
                                                              entry->dataBufferOwner);
        if (!job) {
            // No worker, no run.
            if (madeArguments) {
                delete param->arguments;
                param->arguments = nullptr;
            }
            result = false;
        } else {
            // Recording serialises the arguments; the worker must not use them yet.
            record(param->arguments);
            // The worker now owns the object and deletes it. The pointer is cleared before the job
            // starts, so the caller's record does not keep one that is about to die.
            if (madeArguments)
                param->arguments = nullptr;
            // True means only that the job was started; its own outcome is not known here.
            Ckor_ManagerThread::ResumeCommand(job);
            result = true;
        }
    } else {
        // Only an execute is announced beforehand; a deactivation goes straight to the command.
        if (param->message == FNMSG_EXECUTE)
            SendMessageA(FNMSG_BEFORE_EXECUTE, j, 0, MainFrameObject());
        // The listeners of that message may have removed commands.
        j = GetFuncIndexByID(id);
        // The earlier entry pointer may be dangling after that message, so only the fresh lookup
        // is used.
        const SDllFunctionsInfo* current = GetEntry(j);
        if (!current) {
            result = false;
        } else if (current->execute) {
            result = CallExecute(current->execute, param);
        } else {
            // A command without a callback counts as run, so its listeners are still told below.
            result = true;
        }
        // Only a success is announced. The message carries the record's address, good only during
        // the call, and index -1 if the command removed itself.
        if (result) {
            j = GetFuncIndexByID(id);
            SendMessageA(param->message, j, reinterpret_cast<intptr_t>(param), MainFrameObject());
        }
        // Recorded whatever the result, and before the arguments are deleted.
        record(param->arguments);
        if (madeArguments) {
            delete param->arguments;
            param->arguments = nullptr;
        }
    }

    // With no tool on, the default tool comes back, also after a run of the default itself
    // that switched it off. A default that does not stay on is asked for only once: the
    // restore in progress turns away the request its own run makes.
    if (m_toolIndex < 0)
        SetFunctionDefault();
    return result;
}
