// Any file contents given to the colour-set reader: validation, opening and reading every set
// into a book sized from its description, without a fault, a read past the file or a huge
// allocation. The file is written to disk because the plug-in opens it by path.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "context/MainApp.h"
#include "context/MainFrame.h"
#include "context/ModuleIdentify.h"
#include "raster/ColorSamples.h"
#include "raster/FileInfo.h"
#include "registry/RegisterClasses.h"

OV_PLUGIN_EXPORT int OV_IsValid(CKOR* context, const char* path);
OV_PLUGIN_EXPORT int OV_Open(CKOR* context, COV_FileInfo* file, const char* path);
OV_PLUGIN_EXPORT int OV_Read(COV_FileInfo* file, int item, Ckor_Document*, Ckor_LayerObject*, RE_READ_REQUEST* target);
OV_PLUGIN_EXPORT void OV_Close(COV_FileInfo* file);

namespace {

// The least application: a class registry that knows the plug-in's two classes.
class FuzzApp : public Ckor_MainApp {
public:
    FuzzApp()
        : classes(this)
    {
        classes.RegisterClass("UNKNOWN", nullptr, {}, false);
        classes.RegisterClass("ORV_COLOR_SAMPLES", nullptr, {}, false);
        classes.RegisterClass("ORV_COLOR_BOOK", nullptr, {}, false);
    }
    Ckor_fncFunctions* GetFncFunctions() override { return nullptr; }
    Ckor_MainFrame* GetMainFrame() override { return nullptr; }
    Ckor_ManagerMacros* GetManagerMacros() override { return nullptr; }
    COV_ManagerFilters* GetFilterManager() override { return nullptr; }
    unsigned int GetID(const char*, int) override { return 0; }
    void ReleaseID(unsigned int, const char*) override {}
    void SendMessageToFunctions(uint32_t, intptr_t, intptr_t, void*) override {}
    void SendMessageToDocuments(uint32_t, intptr_t, intptr_t, void*) override {}
    void WaitCursor(int) override {}
    void AddEventLogLine(const std::string&) override {}

    CRegisterClasses classes;

protected:
    CRegisterClasses* GetRegisterClassesImpl() override { return &classes; }
};

const std::string& InputPath()
{
    static const std::string path = "/tmp/fuzz_colorsets_" + std::to_string(::getpid()) + ".ovb";
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FuzzApp* app = new FuzzApp;
    FILE* out = std::fopen(InputPath().c_str(), "wb");
    if (!out)
        return 0;
    if (size)
        std::fwrite(data, 1, size, out);
    std::fclose(out);

    const int valid = OV_IsValid(nullptr, InputPath().c_str());
    COV_FileInfo file(app);
    if (!OV_Open(nullptr, &file, InputPath().c_str())) {
        if (valid || file.GetSize() != 0 || file.context)
            __builtin_trap();  // a refused file leaves nothing behind, and IsValid agrees
        return 0;
    }
    for (int i = 0; i < file.GetSize(); ++i) {
        std::string name;
        int count = 0;
        if (!ov::ReadColorBookRecord(file.GetItem(i), &name, &count))
            __builtin_trap();  // every description the plug-in makes is a readable book
        Ckor_ColorSamples book;
        book.SetSize(count);
        OV_Read(&file, i, nullptr, nullptr, static_cast<RE_READ_REQUEST*>(static_cast<void*>(&book)));
    }
    OV_Close(&file);
    return 0;
}
