// The entry points of fmt_dxf: text and binary DXF drawings read into a document's vector and
// text layers, and vector layers saved as text DXF. Nothing thrown leaves an entry point: it turns into the entry's failure result,
// with error 5 for memory that could not be had.

#include <cstring>

#include "DxfExport.h"
#include "DxfFormat.h"
#include "DxfStrings.h"
#include "GuardedEntry.h"
#include "context/Kor.h"
#include "context/MainApp.h"
#include "context/ModuleIdentify.h"
#include "raster/FileInfo.h"
#include "services/FileManager.h"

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
    return GuardedEntry(nullptr, [&] {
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
    return GuardedEntry(nullptr, [&] { return DxfIsValid(path); });
}

OV_PLUGIN_EXPORT int OV_Open(CKOR* context, COV_FileInfo* file, const char* path)
{
    return GuardedEntry(file, [&] { return DxfOpen(context, file, path); });
}

OV_PLUGIN_EXPORT int OV_Read(COV_FileInfo* file, int, Ckor_Document* document, Ckor_LayerObject* object,
                             RE_READ_REQUEST*)
{
    return GuardedEntry(file, [&] { return DxfRead(file, document, object); });
}

OV_PLUGIN_EXPORT void OV_Close(COV_FileInfo* file)
{
    GuardedEntry(file, [&] {
        DxfClose(file);
        return 1;
    });
}

OV_PLUGIN_EXPORT int OV_CanSave(Ckor_Document* document)
{
    return GuardedEntry(nullptr, [&] { return DxfCanSave(document); });
}

OV_PLUGIN_EXPORT int OV_Save(CKOR* context, COV_FileInfo* file, Ckor_Document* document, const char* path, int)
{
    return GuardedEntry(file, [&] { return DxfSave(context, file, document, path); });
}
