#include "platform/LoadedModule.h"

#include <dlfcn.h>

namespace ov {

void* LoadedModuleHandle(const void* address)
{
    Dl_info info{};
    if (!address || !dladdr(address, &info) || !info.dli_fname || !*info.dli_fname)
        return nullptr;
    // RTLD_NOLOAD only finds the module already loaded: the handle is its loader's, and the
    // count this call adds is given back at once (the loader's own reference keeps it loaded).
    void* handle = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
    if (handle)
        dlclose(handle);
    return handle;
}

}  // namespace ov
