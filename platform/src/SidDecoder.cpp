/*
 * Finds, checks and loads the MrSID decoder module, and holds the small base parts of the
 * interface it shares with the reader. ProcessDecoder does the work once per process:
 * DecoderModulePath picks the path, LoadDecoderModule checks and opens it, and the result is
 * published in g_module. A failure is kept as a reason text in that same record, so later calls
 * return null without trying again. ProcessDecoderModule only looks at the record and starts no
 * loading.
 */
#include "platform/SidDecoder.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace ov::sid {

Exception::Exception(const std::string& what)
    : std::runtime_error(what)
{
}

// Defined here so that the class's type information lives in this one library and a decoder
// module's throw is caught by the reader.
Exception::~Exception() = default;
File::~File() = default;
Navigator::~Navigator() = default;
Decoder::~Decoder() = default;

ImageBufferInfo ImageBufferInfo::MakeGrey()
{
    ImageBufferInfo info;
    info.colorSpace = Grey;
    info.samplesPerPixel = 1;
    return info;
}

ImageBufferInfo ImageBufferInfo::MakeRGB()
{
    ImageBufferInfo info;
    info.colorSpace = RGB;
    info.samplesPerPixel = 3;
    return info;
}

namespace {
std::atomic<uint64_t> g_nextSerial{1};
}

// A null memory forces the length to 0. The serial differs for each constructed buffer, so two
// buffers at the same address can be told apart; relaxed order is enough because only uniqueness
// matters.
ImageBuffer::ImageBuffer(const ImageBufferInfo& info, void* memory, size_t length)
    : m_info(info)
    , m_memory(static_cast<uint8_t*>(memory))
    , m_length(memory ? length : 0)
    , m_serial(g_nextSerial.fetch_add(1, std::memory_order_relaxed))
{
}

// The memory is the caller's and may already be gone: nothing of it is touched here.
ImageBuffer::~ImageBuffer() = default;

// Each sample is rounded up to whole bytes: 3 samples of 12 bits give 3 * 2 = 6. A samples or bits
// value of zero or less gives 0.
size_t ImageBuffer::PixelBytes() const
{
    const int spp = m_info.samplesPerPixel > 0 ? m_info.samplesPerPixel : 0;
    const int bytes = m_info.bitsPerSample > 0 ? (m_info.bitsPerSample + 7) / 8 : 0;
    return static_cast<size_t>(spp) * static_cast<size_t>(bytes);
}

namespace {

// Owned by this user or root, and not writable by anyone else.
bool TrustedOwnerAndMode(const struct stat& st)
{
    const uid_t me = geteuid();
    if (st.st_uid != me && st.st_uid != 0)
        return false;
    // Mode 0755 passes; 0775 fails on the group write bit.
    return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// "/a/b.so" gives "/a", "/b.so" gives "/", and a bare "b.so" gives ".".
std::string FolderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

// Every failure returns early with a reason and no decoder; a module opened by then is closed
// again.
DecoderModule LoadDecoderModule(const std::string& path)
{
    DecoderModule m;
    m.path = path;
    if (path.empty() || path[0] != '/') {
        m.reason = "the decoder module path \"" + path + "\" is not absolute";
        return m;
    }
    // The module is judged by what it resolves to, so that a link cannot point elsewhere.
    char* resolved = realpath(path.c_str(), nullptr);
    if (!resolved) {
        m.reason = "no decoder module at \"" + path + "\"";
        return m;
    }
    const std::string real(resolved);
    std::free(resolved);
    struct stat file {};
    struct stat folder {};
    if (stat(real.c_str(), &file) != 0 || !S_ISREG(file.st_mode)) {
        m.reason = "the decoder module \"" + path + "\" is not a regular file";
        return m;
    }
    if (!TrustedOwnerAndMode(file)) {
        m.reason = "the decoder module \"" + path + "\" may be written by another user; not loaded";
        return m;
    }
    // The folder counts too: whoever can write to it can replace the file, whatever the file's own
    // mode.
    if (stat(FolderOf(real).c_str(), &folder) != 0 || !TrustedOwnerAndMode(folder)) {
        m.reason = "the folder of the decoder module \"" + path + "\" may be written by another user; not loaded";
        return m;
    }
    // RTLD_NOW makes unresolved symbols fail here instead of at a later call; RTLD_LOCAL keeps the
    // module's symbols out of the lookup for other libraries.
    void* handle = dlopen(real.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        m.reason = "the decoder module \"" + path + "\" cannot be loaded: " + (why ? why : "unknown error");
        return m;
    }
    auto entry = reinterpret_cast<DecoderEntry>(dlsym(handle, kDecoderEntryName));
    if (!entry) {
        dlclose(handle);
        m.reason = "the decoder module \"" + path + "\" exports no " + kDecoderEntryName;
        return m;
    }
    Decoder* decoder = nullptr;
    try {
        decoder = entry();
    } catch (...) {
        // The handler ends before dlclose below, so an exception object whose code lies in the
        // module is destroyed while the module is still mapped.
        decoder = nullptr;
    }
    if (!decoder) {
        dlclose(handle);
        m.reason = "the decoder module \"" + path + "\" gives no decoder";
        return m;
    }
    // The handle stays open, since the decoder's code lives in the module.
    m.handle = handle;
    m.decoder = decoder;
    return m;
}

// A non-empty environment setting wins and is returned unchecked; LoadDecoderModule then rejects
// it if it is not absolute. Otherwise the path is built beside the library that contains
// addressInReader, with links resolved. Empty when neither is found.
std::string DecoderModulePath(const void* addressInReader)
{
    // A privileged process takes no library path from its environment.
    if (const char* set = secure_getenv(kDecoderPathVariable); set && *set)
        return set;
    Dl_info info{};
    if (!addressInReader || dladdr(addressInReader, &info) == 0 || !info.dli_fname || !*info.dli_fname)
        return {};
    char* resolved = realpath(info.dli_fname, nullptr);
    if (!resolved)
        return {};
    const std::string reader(resolved);
    std::free(resolved);
    return FolderOf(reader) + "/" + kDecoderBesideReader;
}

namespace {
std::once_flag g_once;
// Kept until exit, with the module it came from.
std::atomic<DecoderModule*> g_module{nullptr};
}  // namespace

Decoder* ProcessDecoder(const void* addressInReader)
{
    // The first call decides: an address passed by later calls is ignored. If the body throws, the
    // flag stays unset and the next call runs it again.
    std::call_once(g_once, [addressInReader] {
        const std::string path = DecoderModulePath(addressInReader);
        auto* module = new DecoderModule(path.empty() ? DecoderModule{} : LoadDecoderModule(path));
        if (path.empty())
            module->reason = "no MrSID decoder module is known";
        if (!module->decoder)
            std::fprintf(stderr, "MrSID: %s\n", module->reason.c_str());
        g_module.store(module, std::memory_order_release);
    });
    return g_module.load(std::memory_order_acquire)->decoder;
}

const DecoderModule& ProcessDecoderModule()
{
    static const DecoderModule none;
    // This function does not pass through call_once, so the acquire is what makes the record's
    // contents visible here. Before the first ProcessDecoder call finishes it returns the empty
    // record.
    const DecoderModule* module = g_module.load(std::memory_order_acquire);
    return module ? *module : none;
}

}  // namespace ov::sid
