#pragma once
// The program as the DXF plug-in sees it, shared by the import and the export tests: real
// documents, the format registry with fmt_dxf.so loaded, and the style manager with its
// built-in set. One per test process.

#include <dlfcn.h>

#include "SaveDocumentApp.h"
#include "styles/StyleManager.h"

class DxfApp : public SaveApp {
public:
    DxfApp() { module = LoadFormats(OV_PLUGIN_LIB_DIR "/fmt_dxf.so"); }
    COV_ManagerVectorStyle* GetStyleManager() override { return &manager; }

    CManagerVectorStyle manager;
    void* module = nullptr;
};

DxfApp& App();

// An export of the loaded plug-in.
template <typename T>
T Entry(const char* name)
{
    return reinterpret_cast<T>(dlsym(App().module, name));
}
