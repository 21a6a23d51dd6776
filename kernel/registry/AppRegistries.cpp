// The application facade's members that reach the function registry and the registry of
// layer classes.

#include <cstdarg>
#include <string>
#include <vector>

#include "context/MainApp.h"
#include "registry/FunctionsList.h"
#include "registry/RegisterClasses.h"

// The context belongs to the function registry and is only lent out; the answer is null while
// there is no registry.
CKOR* Ckor_MainApp::GetKor()
{
    Ckor_fncFunctions* functions = GetFncFunctions();
    return functions ? static_cast<CFunctionsList*>(functions)->GetContext() : nullptr;
}

int Ckor_MainApp::RegisterClassA(const char* name, CRuntimeClass* runtimeClass)
{
    // Makes the application's module current for resource lookups until the member returns.
    ov::ResourceModuleScope scope(m_moduleState);
    CRegisterClasses* classes = GetRegisterClassesImpl();
    return classes ? classes->RegisterClass(name, runtimeClass, {}, false) : 0;
}

int Ckor_MainApp::RegisterClassA(const char* name, CRuntimeClass* runtimeClass, const char* baseName, ...)
{
    std::vector<std::string> bases;
    va_list args;
    va_start(args, baseName);
    // The list of base names must end with a null pointer, or va_arg reads past the arguments:
    // "A", "B", nullptr gives two bases, and a null baseName gives none.
    for (const char* b = baseName; b; b = va_arg(args, const char*))
        bases.emplace_back(b);
    va_end(args);
    ov::ResourceModuleScope scope(m_moduleState);
    CRegisterClasses* classes = GetRegisterClassesImpl();
    return classes ? classes->RegisterClass(name, runtimeClass, bases, true) : 0;
}

Ckor_RegisterClasses* Ckor_MainApp::GetRegisterClasses()
{
    ov::ResourceModuleScope scope(m_moduleState);
    return GetRegisterClassesImpl();
}
