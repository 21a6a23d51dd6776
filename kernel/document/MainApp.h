#pragma once
// The facade of the program's application object. The program's application class derives
// from it; a Ckor_MainApp* handed to the kernel or a plug-in is that very object. Nobody
// allocates, copies or frees a facade.
//
// Members that find, create or walk windows, documents or class records are "switching": they
// make the module state recorded when the application was constructed current for the length
// of the call, so that texts and pictures loaded on the way come from the program's own
// resources. The rest forward.

#include <cstdint>
#include <string>

#include "platform/StringTable.h"

class CKOR;
class CRegisterClasses;
class Ckor_RegisterClasses;
class Ckor_fncFunctions;
class Ckor_MainFrame;
class Ckor_ManagerMacros;
class COV_ManagerFilters;
struct CRuntimeClass;

class Ckor_MainApp {
public:
    Ckor_MainApp(const Ckor_MainApp&) = delete;
    Ckor_MainApp& operator=(const Ckor_MainApp&) = delete;

    // --- What the program's application object provides ---
    virtual Ckor_fncFunctions* GetFncFunctions() = 0;
    virtual Ckor_MainFrame* GetMainFrame() = 0;
    virtual Ckor_ManagerMacros* GetManagerMacros() = 0;
    virtual COV_ManagerFilters* GetFilterManager() = 0;
    // The id of a name, or a new id (persistent command ids).
    virtual unsigned int GetID(const char* name, int lookupOnly) = 0;
    virtual void ReleaseID(unsigned int id, const char* name) = 0;
    // Delivers a function message on the user-interface thread (marshalled there from others).
    virtual void SendMessageToFunctions(uint32_t message, intptr_t wParam, intptr_t lParam, void* object) = 0;
    // Hands a function message to the main frame's delivery to every open document.
    virtual void SendMessageToDocuments(uint32_t message, intptr_t wParam, intptr_t lParam, void* object) = 0;
    // 1 starts the wait cursor, 0 ends it.
    virtual void WaitCursor(int on) = 0;
    // Appends one line (UTF-8) to the event log.
    virtual void AddEventLogLine(const std::string& text) = 0;

    // --- Kernel members ---
    // The function registry's context.
    CKOR* GetKor();
    // Registers a layer class without base names (a root class).
    int RegisterClassA(const char* name, CRuntimeClass* runtimeClass);
    // Registers a layer class with base names; the list ends at the first null pointer, which
    // must be passed as a pointer (nullptr), never as a plain 0.
    int RegisterClassA(const char* name, CRuntimeClass* runtimeClass, const char* baseName, ...);
    Ckor_RegisterClasses* GetRegisterClasses();

    // The module state recorded at construction (the program's resources).
    ov::ResourceModule* GetModuleState() const { return m_moduleState; }

protected:
    Ckor_MainApp();
    virtual ~Ckor_MainApp();

    // The application's layer-class registry.
    virtual CRegisterClasses* GetRegisterClassesImpl() = 0;

private:
    ov::ResourceModule* m_moduleState;
};
