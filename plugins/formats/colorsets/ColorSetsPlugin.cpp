// The colour-set format plug-in: single colour sets ("ovs", class "ORV_COLOR_SAMPLES") and
// colour books ("ovb", class "ORV_COLOR_BOOK"), both read and written. Each set of a file
// becomes one custom description whose block holds the set's name field and, at byte 512, its
// swatch count; OV_Read fills a Ckor_ColorSamples that the kernel hands through in the request's
// place.

#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "ColorSetsFile.h"
#include "WholeFileEntries.h"
#include "context/Kor.h"
#include "context/MainApp.h"
#include "context/ModuleIdentify.h"
#include "raster/ColorSamples.h"
#include "raster/FileInfo.h"
#include "registry/ObjectInfo.h"
#include "registry/RegisterClasses.h"
#include "services/FileManager.h"

namespace {

constexpr const char* kSamplesClass = "ORV_COLOR_SAMPLES";
constexpr const char* kBookClass = "ORV_COLOR_BOOK";

Ckor_MainApp* AppOf(CKOR* context) { return context ? context->GetApp() : nullptr; }

// The class of a path by its extension: "ovs" (any case) is a single set, anything else a book.
const char* ClassOfPath(const char* path)
{
    const std::string p = path ? path : "";
    const size_t dot = p.rfind('.');
    if (dot != std::string::npos && p.size() - dot == 4) {
        const char* e = p.c_str() + dot + 1;
        if ((e[0] | 0x20) == 'o' && (e[1] | 0x20) == 'v' && (e[2] | 0x20) == 's')
            return kSamplesClass;
    }
    return kBookClass;
}

bool IsOwnClass(COV_ObjectInfo* info)
{
    Ckor_RegisterClass* record = info ? info->GetRegisterClass() : nullptr;
    return Ckor_RegisterClass::IsClass(record, kSamplesClass) || Ckor_RegisterClass::IsClass(record, kBookClass);
}

}  // namespace

OV_PLUGIN_EXPORT int OV_Identify(CKOR*, OV_MODULE_IDENTIFY* answer)
{
    return ov::IdentifyFormatPlugin(answer, "Color Sets");
}

OV_PLUGIN_EXPORT int OV_GetFormats(CKOR* context)
{
    Ckor_MainApp* app = AppOf(context);
    Ckor_FileManager* files = app ? app->GetFileManager() : nullptr;
    if (!files)
        return 0;
    try {
        // The descriptions of a file name these classes; the registry must know them for the
        // plug-in to recognise its own descriptions again.
        ov::EnsureRegisteredClass(app, kSamplesClass);
        ov::EnsureRegisteredClass(app, kBookClass);
        const int a = files->RegisterFileFormat("ovs", "ORV Color Samples (*.ovs)", 1, 1, 1, kSamplesClass);
        const int b = files->RegisterFileFormat("ovb", "ORV Color Book (*.ovb)", 1, 1, 1, kBookClass);
        return a == 1 && b == 1 ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

OV_PLUGIN_EXPORT int OV_IsValid(CKOR*, const char* path)
{
    return ov::IsValidWholeFile<colorsets::SetFile>(path, colorsets::Load);
}

OV_PLUGIN_EXPORT void OV_Close(COV_FileInfo* file)
{
    ov::CloseWholeFile<colorsets::SetFile>(file);
}

OV_PLUGIN_EXPORT int OV_Open(CKOR* context, COV_FileInfo* file, const char* path)
{
    return ov::OpenWholeFile<colorsets::SetFile>(
        context, file, path, OV_FILE_ERROR_DATA, colorsets::Load,
        [file, path](Ckor_MainApp* app, const colorsets::SetFile& state) {
            const char* className = ClassOfPath(path);
            for (const colorsets::SetRecord& set : state.sets) {
                auto info = std::make_unique<COV_ObjectInfoCustom>(app, className,
                    static_cast<uint32_t>(ov::kColorBookRecordSize));
                auto* block = static_cast<uint8_t*>(info->GetObjectPtr());
                std::memcpy(block, state.bytes.data() + set.nameOffset, colorsets::kNameSize);
                const int32_t count = static_cast<int32_t>(set.count);
                std::memcpy(block + colorsets::kNameSize, &count, sizeof count);
                ov::AddFileItem(file, std::move(info));
            }
        });
}

OV_PLUGIN_EXPORT int OV_Read(COV_FileInfo* file, int item, Ckor_Document*, Ckor_LayerObject*, RE_READ_REQUEST* target)
{
    if (!file || !file->context || !target || !IsOwnClass(file->GetItem(item)))
        return 0;
    try {
        auto* samples = static_cast<Ckor_ColorSamples*>(static_cast<void*>(target));
        return colorsets::FillSet(*static_cast<colorsets::SetFile*>(file->context), item, *samples) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

OV_PLUGIN_EXPORT int OV_Save(CKOR*, COV_FileInfo* file, Ckor_Document*, const char* path, int)
{
    if (!file || !path)
        return 0;
    try {
        // The set to write is the one a borrowed "ORV_COLOR_SAMPLES" description points at.
        const Ckor_ColorSamples* set = nullptr;
        for (int i = 0; i < file->GetSize() && !set; ++i) {
            auto* info = dynamic_cast<COV_ObjectInfoCustom*>(file->GetItem(i));
            if (info && info->GetObjectSize() == 0 && info->GetObjectPtr() &&
                Ckor_RegisterClass::IsClass(info->GetRegisterClass(), kSamplesClass))
                set = static_cast<const Ckor_ColorSamples*>(info->GetObjectPtr());
        }
        std::vector<uint8_t> bytes;
        if (!set || !colorsets::Serialize(*set, bytes)) {
            file->error = OV_FILE_ERROR_DATA;
            return 0;
        }
        const int error = colorsets::WriteReplacing(path, bytes);
        if (error) {
            file->error = error;
            return 0;
        }
        return 3;
    } catch (...) {
        file->error = OV_FILE_ERROR_MEMORY;
        return 0;
    }
}
