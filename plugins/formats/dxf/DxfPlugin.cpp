// The entry points of fmt_dxf: text and binary DXF drawings read into a document's vector and
// text layers. Nothing thrown leaves an entry point: it turns into the entry's failure result,
// with error 5 for memory that could not be had.

#include <cstring>
#include <new>

#include "DxfFormat.h"
#include "DxfStrings.h"
#include "context/Kor.h"
#include "context/MainApp.h"
#include "context/ModuleIdentify.h"
#include "raster/FileInfo.h"
#include "services/FileManager.h"

namespace {

template <class Call>
int Guarded(COV_FileInfo* file, Call call)
{
    try {
        return call();
    } catch (const std::bad_alloc&) {
        if (file)
            file->error = OV_FILE_ERROR_MEMORY;
    } catch (...) {
    }
    return 0;
}

}  // namespace

OV_PLUGIN_EXPORT int OV_Identify(CKOR*, OV_MODULE_IDENTIFY* answer)
{
    std::memset(answer, 0, sizeof(*answer));
    answer->code = OV_IDENTIFY_CODE;
    answer->version = OV_PLUGIN_VERSION;
    answer->kind = OV_PLUGIN_KIND_FORMAT;
    std::strncpy(answer->name, "Vector Format", sizeof(answer->name) - 1);
    return 1;
}

OV_PLUGIN_EXPORT int OV_GetFormats(CKOR* context)
{
    return Guarded(nullptr, [&] {
        DxfEnglishStrings();
        Ckor_MainApp* app = context ? context->GetApp() : nullptr;
        Ckor_FileManager* files = app ? app->GetFileManager() : nullptr;
        if (!files)
            return 0;
        return files->RegisterFileFormat("dxf", DxfString(IDS_DXF_FILTER), 1, 1, 1, "VECTOR");
    });
}

OV_PLUGIN_EXPORT int OV_IsValid(CKOR*, const char* path)
{
    return Guarded(nullptr, [&] { return DxfIsValid(path); });
}

OV_PLUGIN_EXPORT int OV_Open(CKOR* context, COV_FileInfo* file, const char* path)
{
    return Guarded(file, [&] { return DxfOpen(context, file, path); });
}

OV_PLUGIN_EXPORT int OV_Read(COV_FileInfo* file, int, Ckor_Document* document, Ckor_LayerObject* object,
                             RE_READ_REQUEST*)
{
    return Guarded(file, [&] { return DxfRead(file, document, object); });
}

OV_PLUGIN_EXPORT void OV_Close(COV_FileInfo* file)
{
    Guarded(file, [&] {
        DxfClose(file);
        return 1;
    });
}

OV_PLUGIN_EXPORT int OV_CanSave(Ckor_Document* document)
{
    return Guarded(nullptr, [&] { return DxfCanSave(document); });
}
