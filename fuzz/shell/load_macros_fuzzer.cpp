// Any file contents loaded as a macro file by path, as a group reads its folder: the format
// registry opens the file with the plug-in that serves the class "MACROS" (loaded as a module;
// the tests' plug-in, which hands the file's bytes to the macro) and the macro reads its record.
// No fault, read past the file or leak; a macro the group keeps has read a whole record, a file
// refused leaves the group as it was, and no file stays open.

#include <cstddef>
#include <cstdint>
#include <string>

#include "FormatFuzzApp.h"
#include "shell/GroupMacros.h"
#include "shell/Macros.h"
#include "shell/ManagerMacros.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInputScope scope;
    static RegistryFuzzApp* app = new RegistryFuzzApp({}, {OV_FIXTURE_LIB_DIR "/fmt_macros.so"});
    static COV_ManagerMacros* manager = new COV_ManagerMacros(app);
    static const std::string path = FuzzInputPath("fuzz_load_macros", ".mcr");
    if (!WriteFuzzInput(path, data, size))
        return 0;
    auto* root = static_cast<COV_GroupMacros*>(manager->GetRootGroup());
    Ckor_Macros* macro = root->LoadMacros(path, 0);
    if (macro) {
        if (root->GetCount() != 1 || root->GetAt(0) != macro || !static_cast<COV_Macros*>(macro)->RecordRead())
            __builtin_trap();
        root->DeleteElement(macro);  // its file goes too: the next input is written afresh
    } else if (root->GetCount() != 0) {
        __builtin_trap();
    }
    if (app->files.GetOpenFileCount() != 0)
        __builtin_trap();
    return 0;
}
