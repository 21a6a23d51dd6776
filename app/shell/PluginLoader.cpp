#include "shell/PluginLoader.h"

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "registry/FunctionsList.h"
#include "context/Kor.h"
#include "context/MainApp.h"
#include "shell/Config.h"
#include "shell/EventLog.h"
#include "shell/PluginModules.h"

namespace ov {

namespace {

const std::string kRule(93, '-');

// The buffer a function module fills has room for the most records a module may announce, some
// 680 KB, and a module writes a few pages of it. One buffer serves every module a thread reads,
// made zero again after each read: the pages in memory (those a module wrote) are zeroed, and
// the others handed back to the kernel, which gives zero pages when they are next touched (a
// page moved out to swap is dropped too). Zeroing the whole buffer for each module wrote 680 KB
// a module. A read that starts while another is under way maps a buffer of its own.
class IdentifyBuffer {
public:
    IdentifyBuffer()
        : m_kept(Kept())
        , m_holds(!m_kept.inUse && m_kept.pages.data())
        , m_own(m_holds ? ZeroPages() : ZeroPages(true))
    {
        if (m_holds)
            m_kept.inUse = true;
    }
    ~IdentifyBuffer()
    {
        if (m_holds) {
            m_kept.pages.Clear();
            m_kept.inUse = false;
        }
    }
    IdentifyBuffer(const IdentifyBuffer&) = delete;
    IdentifyBuffer& operator=(const IdentifyBuffer&) = delete;

    uint8_t* data() { return m_holds ? m_kept.pages.data() : m_own.data(); }

private:
    // Private anonymous pages: zero when mapped, and zero again after Clear.
    class ZeroPages {
    public:
        explicit ZeroPages(bool map = false)
        {
            if (!map)
                return;
            void* p = mmap(nullptr, Size(), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (p != MAP_FAILED)
                m_data = static_cast<uint8_t*>(p);
        }
        ~ZeroPages()
        {
            if (m_data)
                munmap(m_data, Size());
        }
        ZeroPages(const ZeroPages&) = delete;
        ZeroPages& operator=(const ZeroPages&) = delete;

        uint8_t* data() { return m_data; }
        void Clear()
        {
            if (!m_data)
                return;
            const size_t page = PageSize();
            const size_t pages = Size() / page;
            m_resident.resize(pages);
            if (mincore(m_data, Size(), m_resident.data()) != 0) {
                std::memset(m_data, 0, Size());
                return;
            }
            for (size_t first = 0; first < pages;) {
                const bool resident = (m_resident[first] & 1) != 0;
                size_t end = first + 1;
                while (end < pages && ((m_resident[end] & 1) != 0) == resident)
                    ++end;
                uint8_t* run = m_data + first * page;
                const size_t bytes = (end - first) * page;
                // Pages not handed back (the call failed) are zeroed by hand.
                if (resident || madvise(run, bytes, MADV_DONTNEED) != 0)
                    std::memset(run, 0, bytes);
                first = end;
            }
        }

    private:
        static size_t PageSize() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }
        static size_t Size()
        {
            const size_t page = PageSize();
            return (OV_IDENTIFY_FUNCTION_BUFFER + page - 1) / page * page;
        }
        uint8_t* m_data = nullptr;
        std::vector<unsigned char> m_resident;
    };

    struct KeptPages {
        ZeroPages pages{true};
        bool inUse = false;
    };
    static KeptPages& Kept()
    {
        thread_local KeptPages kept;
        return kept;
    }

    KeptPages& m_kept;
    bool m_holds;
    ZeroPages m_own;
};

}  // namespace

int ReadPluginFunctions(CFunctionsList& functions, void* module, const std::function<void(const std::string&)>& log)
{
    // Zeroed, so that a plug-in that fills nothing gives a count of 0.
    IdentifyBuffer buffer;
    if (!buffer.data())
        throw std::bad_alloc();
    auto identify = module ? reinterpret_cast<OV_IdentifyFunctionProc>(dlsym(module, "OV_IdentifyFunction")) : nullptr;
    if (identify) {
        try {
            identify(functions.GetContext(), buffer.data());
        } catch (...) {
            std::memset(buffer.data(), 0, 4);
        }
    }
    int32_t count = 0;
    std::memcpy(&count, buffer.data(), 4);
    if (count < 0 || count > OV_MAX_PLUGIN_FUNCTIONS) {
        if (log) {
            Dl_info info{};
            const char* name = identify && dladdr(reinterpret_cast<void*>(identify), &info) && info.dli_fname
                ? info.dli_fname
                : "?";
            log(std::string("Module ") + name + " announces " + std::to_string(count) + " functions; only "
                + std::to_string(count < 0 ? 0 : OV_MAX_PLUGIN_FUNCTIONS) + " are read.");
        }
        count = count < 0 ? 0 : OV_MAX_PLUGIN_FUNCTIONS;
    }
    int registered = 0;
    for (int i = 0; i < count; ++i) {
        // The records start at offset 4, not aligned for their pointers: copy each out.
        OV_FUNCTION_IDENTIFY record;
        std::memcpy(&record, buffer.data() + 4 + static_cast<size_t>(i) * sizeof(record), sizeof(record));
        if (functions.RegisterFunction(module, &record, 1) != 0)
            ++registered;
    }
    functions.RebuildListeners();
    functions.SetFunctionDefaultIndex(functions.FindDefaultFunction());
    return registered;
}

void ResetFunctions(CFunctionsList& functions, Ckor_MainApp* app)
{
    for (int i = functions.GetCount() - 1; i >= 0; --i)
        functions.UnregisterFunction(static_cast<uint32_t>(functions.GetFunctionIDByIndex(i)));
    functions.SetFunctionDefaultIndex(-1);
    functions.SetContext(CKOR(app, app ? app->GetMainFrame() : nullptr));
}

void RunDefaultFunction(CFunctionsList& functions)
{
    const int index = functions.GetFunctionDefault();
    const SDllFunctionsInfo* entry = functions.GetEntry(index);
    if (entry && !(entry->state & OV_STATE_ON))
        functions.DoFunction(index, nullptr, 0);
}

void LoadPlugins(PluginLoading& loading)
{
    CEventLog* eventLog = loading.eventLog;
    auto log = [eventLog](const std::string& line) {
        if (eventLog)
            eventLog->AddLine(line);
    };

    if (loading.modules)
        loading.modules->FreeAll();
    if (loading.functions)
        ResetFunctions(*loading.functions, loading.app);
    if (loading.clearFormats)
        loading.clearFormats();
    if (eventLog)
        eventLog->Start(loading.settings ? loading.settings->GetFolder() : std::string());
    // A settings file that could not be read is told here, the first moment the log exists.
    if (loading.settings) {
        const std::string problem = loading.settings->TakeLoadProblem();
        if (!problem.empty())
            log(problem);
    }

    log("Application path: " + loading.applicationPath);
    log("Libraries (.dll) path: " + loading.applicationPath + "/LIB");
    log("Application presets path: " + loading.presetsPath);
    log("Common users path: " + loading.commonUsersPath);
    log(kRule);

    if (!loading.modules)
        return;
    loading.modules->SetLog(log);
    loading.modules->SetProgress(loading.progress);
    CKOR* context = loading.functions ? loading.functions->GetContext() : nullptr;
    loading.modules->LoadAll(context);
    log(kRule);

    for (const OV_MODULE_LOADING& m : loading.modules->Modules()) {
        log(m.path);
        if (m.kind == OV_PLUGIN_KIND_FORMAT) {
            if (loading.readFormats)
                loading.readFormats(m.module, context);
        } else if (m.kind == OV_PLUGIN_KIND_FUNCTION) {
            if (loading.functions)
                ReadPluginFunctions(*loading.functions, m.module, log);
        }
    }
}

}  // namespace ov
