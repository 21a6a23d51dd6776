// The style-set format plug-in: files of line, marker, polygon and text styles ("fls", "fms",
// "fps", "fts"; classes "STYLE_LINE" ... "STYLE_TEXT"). An open file is one custom description
// of its kind's class; the kernel puts the set to fill in as that description's object and
// reads item 0, which creates each style through the set itself (so a set that refuses new
// styles takes nothing). Saving writes the set's styles of the kind that are not removed.
// Failures are silent (error code 0): the style manager saves without telling the user.

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "ReplaceFile.h"
#include "StyleSetFile.h"
#include "WholeFileEntries.h"
#include "context/Kor.h"
#include "context/MainApp.h"
#include "context/ModuleIdentify.h"
#include "raster/FileInfo.h"
#include "registry/ObjectInfo.h"
#include "registry/RegisterClasses.h"
#include "services/FileManager.h"
#include "styles/StyleSet.h"

namespace {

const char* const kStyleExtensions[4] = {"fls", "fms", "fps", "fts"};
const char* const kStyleClasses[4] = {"STYLE_LINE", "STYLE_MARKER", "STYLE_POLYGON", "STYLE_TEXT"};

Ckor_MainApp* StyleAppOf(CKOR* context)
{
    return context ? context->GetApp() : nullptr;
}

// The kind (1 to 4) of a description's class, 0 for another.
int KindOfInfo(COV_ObjectInfo* info)
{
    for (int i = 0; info && i < 4; ++i)
        if (Ckor_RegisterClass::IsClass(info->GetRegisterClass(), kStyleClasses[i]))
            return i + 1;
    return 0;
}

// The file's bytes, whole, from the first style record on.
std::vector<uint8_t> SaveBytes(CKOR* kor, COV_StyleSet* set, int kind)
{
    std::vector<uint8_t> records;
    uint32_t written = 0;
    const int count = StyleCountOfKind(set, kind);
    std::vector<uint8_t> record;
    for (int i = 0; i < count; ++i) {
        COV_StyleObject* style = StyleOfKindAt(set, kind, i);
        if (!style)
            continue;
        bool ok = true;
        if (!style->IsRemoved()) {
            const int size = style->Serialize(kor, nullptr, 0, 0, 0);
            record.assign(size > 0 ? static_cast<size_t>(size) : 0, 0);
            ok = size > 0 && style->Serialize(kor, record.data(), 0, 0, record.size()) == size;
            if (ok) {
                styleset::AppendRecord(records, record.data(), static_cast<uint32_t>(size));
                ++written;
            }
        }
        style->Release();
        if (!ok)
            throw std::bad_alloc();
    }
    std::vector<uint8_t> bytes = styleset::Header(kind, written);
    bytes.insert(bytes.end(), records.begin(), records.end());
    return bytes;
}

}  // namespace

OV_PLUGIN_EXPORT int OV_Identify(CKOR*, OV_MODULE_IDENTIFY* answer)
{
    if (!answer)
        return 0;
    return ov::IdentifyFormatPlugin(answer, "Style Sets");
}

OV_PLUGIN_EXPORT int OV_GetFormats(CKOR* context)
{
    Ckor_MainApp* app = StyleAppOf(context);
    Ckor_FileManager* files = app ? app->GetFileManager() : nullptr;
    if (!files)
        return 0;
    try {
        int ok = 1;
        for (int i = 0; i < 4; ++i) {
            ov::EnsureRegisteredClass(app, kStyleClasses[i]);
            if (files->RegisterFileFormat(kStyleExtensions[i], "", 1, 1, 1, kStyleClasses[i]) != 1)
                ok = 0;
        }
        return ok;
    } catch (...) {
        return 0;
    }
}

OV_PLUGIN_EXPORT int OV_IsValid(CKOR*, const char* path)
{
    try {
        return styleset::IsWhole(path) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

OV_PLUGIN_EXPORT void OV_Close(COV_FileInfo* file)
{
    ov::CloseWholeFile<styleset::StyleSetFile>(file);
}

OV_PLUGIN_EXPORT int OV_Open(CKOR* context, COV_FileInfo* file, const char* path)
{
    return ov::OpenWholeFile<styleset::StyleSetFile>(
        context, file, path, OV_FILE_ERROR_READ, styleset::Load,
        [file](Ckor_MainApp* app, const styleset::StyleSetFile& state) {
            // The kernel sets the object (the set to fill) before it reads.
            ov::AddFileItem(file, std::make_unique<COV_ObjectInfoCustom>(app, kStyleClasses[state.kind - 1],
                                                                         static_cast<void*>(nullptr)));
        });
}

OV_PLUGIN_EXPORT int OV_Read(COV_FileInfo* file, int item, Ckor_Document*, Ckor_LayerObject*, RE_READ_REQUEST*)
{
    if (!file || !file->context || item != 0 || file->GetSize() < 1)
        return 0;
    auto* description = dynamic_cast<COV_ObjectInfoCustom*>(file->GetItem(0));
    auto* set = description ? static_cast<COV_StyleSet*>(description->GetObjectPtr()) : nullptr;
    const auto* state = static_cast<const styleset::StyleSetFile*>(file->context);
    if (!set)
        return 0;
    try {
        Ckor_MainApp* app = file->GetMainApp();
        CKOR* kor = app ? app->GetKor() : nullptr;
        // A kernel set makes each style under the GUID its record starts with: a fresh GUID
        // drawn for it would be replaced by that one at once.
        auto* kernelSet = dynamic_cast<CStyleSet*>(set);
        if (kernelSet)
            kernelSet->ReserveStyles(state->kind, state->records.size());
        for (const styleset::RecordPlace& place : state->records) {
            const uint8_t* record = state->bytes.get() + place.offset;
            COV_StyleObject* style = nullptr;
            if (kernelSet && place.length >= 16) {
                uint32_t words[4];
                std::memcpy(words, record, sizeof words);
                style = kernelSet->CreateStyleWithGuid(state->kind, words[0], words[1], words[2], words[3]);
            } else {
                style = set->CreateStyle(state->kind);
            }
            if (!style)
                return 0;
            const int used = style->Serialize(kor, const_cast<uint8_t*>(record), 1, 0, place.length);
            if (used <= 0 || static_cast<uint32_t>(used) != place.length) {
                // A style half read does not stay, and nothing after it is read.
                set->RemoveStyle(style);
                return 0;
            }
        }
        return 1;
    } catch (...) {
        return 0;
    }
}

OV_PLUGIN_EXPORT int OV_CanSave(Ckor_Document*)
{
    return 1;
}

OV_PLUGIN_EXPORT int OV_Save(CKOR* context, COV_FileInfo* file, Ckor_Document*, const char* path, int)
{
    if (!file || !path)
        return 0;
    file->error = 0;
    try {
        COV_StyleSet* set = nullptr;
        int kind = 0;
        for (int i = 0; i < file->GetSize() && !set; ++i) {
            auto* info = dynamic_cast<COV_ObjectInfoCustom*>(file->GetItem(i));
            kind = KindOfInfo(info);
            if (kind && info->GetObjectPtr())
                set = static_cast<COV_StyleSet*>(info->GetObjectPtr());
        }
        // A kind written under another kind's extension could never be read back.
        if (!set || kind != styleset::KindOfPath(path))
            return 0;
        const std::vector<uint8_t> bytes = SaveBytes(context, set, kind);
        // The style manager saves its current sets whenever a current style is set, start-up
        // included: a file that already holds these bytes is not written and flushed again.
        if (ov::FileHoldsBytes(path, bytes))
            return 3;
        return ov::WriteFileReplacingVia(path, bytes) == 0 ? 3 : 0;
    } catch (...) {
        return 0;
    }
}
