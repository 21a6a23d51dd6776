#pragma once
// The exports that format plug-ins share when they read a file whole into a state object at
// opening: the plug-in's identity, the registration of a class, the check of a file, the frame of
// the opening and the closing.

#include <cstring>
#include <memory>
#include <new>

#include "context/Kor.h"
#include "context/MainApp.h"
#include "context/ModuleIdentify.h"
#include "raster/FileInfo.h"
#include "registry/ObjectInfo.h"
#include "registry/RegisterClasses.h"

namespace ov {

// Fills the answer of OV_Identify for a format plug-in of that name.
inline int IdentifyFormatPlugin(OV_MODULE_IDENTIFY* answer, const char* name)
{
    std::memset(answer, 0, sizeof(*answer));
    answer->code = OV_IDENTIFY_CODE;
    answer->version = OV_PLUGIN_VERSION;
    answer->kind = OV_PLUGIN_KIND_FORMAT;
    std::strncpy(answer->name, name, sizeof(answer->name) - 1);
    return 1;
}

// Registers the class with the application unless its registry knows it already: a file's
// descriptions name it, and the plug-in recognises its own descriptions again by it.
inline void EnsureRegisteredClass(Ckor_MainApp* app, const char* name)
{
    Ckor_RegisterClasses* classes = app->GetRegisterClasses();
    if (classes && !Ckor_RegisterClass::IsClass(classes->GetClass(name), name))
        app->RegisterClassA(name, nullptr);
}

// 1 when `load(path, file)` reads the file into a fresh State; 0 when it does not or throws.
template <class State, class Load>
int IsValidWholeFile(const char* path, Load load)
{
    try {
        State state;
        return load(path, state) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

// Deletes the State that the file description keeps as its context.
template <class State>
void CloseWholeFile(COV_FileInfo* file)
{
    if (!file)
        return;
    delete static_cast<State*>(file->context);
    file->context = nullptr;
}

// Adds the description to the file's items, which then own it; throws std::bad_alloc when they
// cannot take it.
inline void AddFileItem(COV_FileInfo* file, std::unique_ptr<COV_ObjectInfoCustom> info)
{
    if (!file->AddPtrItem(info.get()))
        throw std::bad_alloc();
    info.release();
}

// Opens a file: `load(path, state)` reads it into a fresh State (the file's error is
// `loadError` when it does not), `describe(app, state)` adds its descriptions, and the file
// description keeps the State as its context. Anything thrown frees the descriptions and
// reports memory (OV_FILE_ERROR_MEMORY). 1 when open, 0 otherwise.
template <class State, class Load, class Describe>
int OpenWholeFile(CKOR* context, COV_FileInfo* file, const char* path, int loadError, Load load, Describe describe)
{
    if (!file)
        return 0;
    try {
        auto state = std::make_unique<State>();
        if (!load(path, *state)) {
            file->error = loadError;
            return 0;
        }
        Ckor_MainApp* app = file->GetMainApp() ? file->GetMainApp() : (context ? context->GetApp() : nullptr);
        describe(app, *state);
        file->context = state.release();
        return 1;
    } catch (...) {
        file->FreeMem();
        file->error = OV_FILE_ERROR_MEMORY;
        return 0;
    }
}

}  // namespace ov
