// The exports of the MapInfo plug-in. Every export answers its failure result for any
// exception thrown inside; running out of memory also leaves error 5 in the description.

#include <cstring>
#include <new>

#include "MapInfoFile.h"
#include "MapInfoPlugin.h"
#include "context/Kor.h"
#include "context/Layers.h"
#include "context/MainApp.h"
#include "context/ModuleIdentify.h"
#include "raster/FileInfo.h"
#include "services/FileManager.h"
#include "vector/VectorInfo.h"

#include "context/Document.h"

namespace {

// Runs the body; an exception gives `failure`, and out of memory error 5 in the description.
template <typename Body>
auto Guarded(COV_FileInfo* fi, decltype(std::declval<Body>()()) failure, Body body) noexcept
{
    try {
        return body();
    } catch (const std::bad_alloc&) {
        if (fi)
            fi->error = OV_FILE_ERROR_MEMORY;
    } catch (...) {
    }
    return failure;
}

}  // namespace

OV_PLUGIN_EXPORT int OV_Identify(CKOR*, OV_MODULE_IDENTIFY* answer)
{
    if (!answer)
        return 0;
    std::memset(answer, 0, sizeof(*answer));
    answer->code = OV_IDENTIFY_CODE;
    answer->version = OV_PLUGIN_VERSION;
    answer->kind = OV_PLUGIN_KIND_FORMAT;
    std::strncpy(answer->name, "Vector Format", sizeof(answer->name) - 1);
    return 1;
}

OV_PLUGIN_EXPORT int OV_GetFormats(CKOR* kor)
{
    return Guarded(nullptr, 0, [&] {
        Ckor_MainApp* app = kor ? kor->GetApp() : nullptr;
        Ckor_FileManager* files = app ? app->GetFileManager() : nullptr;
        if (!files)
            return 0;
        return files->RegisterFileFormat("mif", "MapInfo Interchange Format (*.mif)", 1, 1, 2, "VECTOR", "TEXT");
    });
}

// The registry has matched the extension already; any file is taken.
OV_PLUGIN_EXPORT int OV_IsValid(CKOR*, const char*)
{
    return 1;
}

OV_PLUGIN_EXPORT int OV_Open(CKOR* kor, COV_FileInfo* fi, const char* path)
{
    return Guarded(fi, 0, [&] {
        if (!fi)
            return 0;
        auto file = std::make_unique<Cfmt_mapinfoFile>();
        if (!path || !file->ReadHeader(path)) {
            file->Reset();
            fi->error = OV_FILE_ERROR_OPEN;
            return 0;
        }
        auto context = std::make_unique<MAPINFO_FILE_CONTEXT>();
        Ckor_MainApp* app = kor ? kor->GetApp() : fi->GetMainApp();
        auto* info = new COV_VectorInfo(app);
        if (!fi->AddPtrItem(info)) {
            delete info;
            return 0;
        }
        // The kernel's default georeference; the file's CoordSys is not taken over.
        info->InitGeoInfo(nullptr);
        context->kor = kor;
        context->mode = 0;
        context->file = file.release();
        fi->context = context.release();
        return 1;
    });
}

OV_PLUGIN_EXPORT int OV_Read(COV_FileInfo* fi, int, Ckor_Document* doc, Ckor_LayerObject* layer, RE_READ_REQUEST*)
{
    return Guarded(fi, 0, [&] { return fi ? mapinfo::ReadFile(fi, doc, layer) : 0; });
}

OV_PLUGIN_EXPORT void OV_Close(COV_FileInfo* fi)
{
    Guarded(fi, 0, [&] {
        mapinfo::CloseFile(fi);
        return 0;
    });
}

OV_PLUGIN_EXPORT int OV_CanSave(Ckor_Document* doc)
{
    return Guarded(nullptr, 0, [&] {
        Ckor_Layers* layers = doc ? doc->GetLayers() : nullptr;
        if (!layers)
            return 0;
        return layers->GetLayerActive("VECTOR") >= 0 || layers->GetLayerActive("TEXT") >= 0 ? 1 : 0;
    });
}

OV_PLUGIN_EXPORT int OV_Save(CKOR* kor, COV_FileInfo* fi, Ckor_Document* doc, const char* path, int)
{
    return Guarded(fi, 0, [&] {
        const int result = mapinfo::SaveFile(kor, fi, doc, path);
        return result;
    });
}

namespace mapinfo {

void CloseFile(COV_FileInfo* fi)
{
    if (!fi || !fi->context)
        return;
    auto* context = static_cast<MAPINFO_FILE_CONTEXT*>(fi->context);
    // Cleared first, so that a second close or a read after it finds nothing.
    fi->context = nullptr;
    if (context->mode == 0)
        fi->FreeMem();
    if (context->file) {
        context->file->Reset();
        delete context->file;
    }
    delete context;
}

}  // namespace mapinfo
