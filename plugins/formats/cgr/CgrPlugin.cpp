// The gradient format plug-in: files of named colour ramps ("cgr", class "GRADIENT"), read and
// written. An open file is one custom description whose block is a GRADIENT_FILE_HEADER kept in
// the plug-in's state; OV_Read fills the GRADIENT_FILE_ITEM that the kernel hands through in the
// request's place, its colours in a buffer of that state valid until the next read or the close.
// Saving writes the header alone (append 0) or appends the header's one item (append 1).

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "CgrFile.h"
#include "ReplaceFile.h"
#include "WholeFileEntries.h"
#include "context/Kor.h"
#include "context/MainApp.h"
#include "context/ModuleIdentify.h"
#include "raster/FileInfo.h"
#include "registry/ObjectInfo.h"
#include "registry/RegisterClasses.h"
#include "services/FileManager.h"

namespace {

// State of one open file. The description given to the kernel points at header, so this object
// must stay at its address until the file is closed.
struct OpenGradients {
    cgr::GradientFile file;
    GRADIENT_FILE_HEADER header{};
    std::vector<uint32_t> colors;
};

Ckor_MainApp* AppOf(CKOR* context) { return context ? context->GetApp() : nullptr; }

bool IsGradient(COV_ObjectInfo* info)
{
    return info && Ckor_RegisterClass::IsClass(info->GetRegisterClass(), ov::kGradientClass);
}

// The header that a save's borrowed "GRADIENT" description points at.
GRADIENT_FILE_HEADER* SavedHeader(COV_FileInfo* file)
{
    for (int i = 0; i < file->GetSize(); ++i) {
        auto* info = dynamic_cast<COV_ObjectInfoCustom*>(file->GetItem(i));
        // An object size of 0 together with a pointer marks a block that is borrowed, not owned.
        // The class is compared before the cast, as the pointer itself carries no type. The first
        // match is used.
        if (info && info->GetObjectSize() == 0 && info->GetObjectPtr() && IsGradient(info))
            return static_cast<GRADIENT_FILE_HEADER*>(info->GetObjectPtr());
    }
    return nullptr;
}

}  // namespace

OV_PLUGIN_EXPORT int OV_Identify(CKOR*, OV_MODULE_IDENTIFY* answer)
{
    if (!answer)
        return 0;
    return ov::IdentifyFormatPlugin(answer, "Color Gradients");
}

OV_PLUGIN_EXPORT int OV_GetFormats(CKOR* context)
{
    Ckor_MainApp* app = AppOf(context);
    Ckor_FileManager* files = app ? app->GetFileManager() : nullptr;
    if (!files)
        return 0;
    try {
        // The class is registered before the format that names it. Success is reported only when
        // the file manager answers exactly 1.
        ov::EnsureRegisteredClass(app, ov::kGradientClass);
        return files->RegisterFileFormat(ov::kGradientExtension, "ORV Color Gradients (*.cgr)", 1, 1, 1,
                                         ov::kGradientClass) == 1
                   ? 1
                   : 0;
    } catch (...) {
        return 0;
    }
}

// Looks at the first 144 bytes only. A file with a good header but damaged items passes here and
// is refused by OV_Open, which walks every item.
OV_PLUGIN_EXPORT int OV_IsValid(CKOR*, const char* path)
{
    if (!path)
        return 0;
    std::FILE* f = std::fopen(path, "rb");
    if (!f)
        return 0;
    uint8_t head[cgr::kHeaderSize];
    const size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    return n == sizeof head && cgr::HasSignature(head, n) ? 1 : 0;
}

OV_PLUGIN_EXPORT void OV_Close(COV_FileInfo* file)
{
    ov::CloseWholeFile<OpenGradients>(file);
}

OV_PLUGIN_EXPORT int OV_Open(CKOR* context, COV_FileInfo* file, const char* path)
{
    // The first lambda loads the file into the state; the second builds the header from it and
    // adds the one description.
    return ov::OpenWholeFile<OpenGradients>(
        context, file, path, OV_FILE_ERROR_READ,
        [](const char* from, OpenGradients& state) { return cgr::Load(from, state.file); },
        [file](Ckor_MainApp* app, OpenGradients& state) {
            // The name follows the four 4-byte header fields. Parse has accepted at least 144
            // bytes, so the 128 bytes from offset 16 are there.
            std::memcpy(state.header.name, state.file.bytes.data() + 16, cgr::kNameSize);
            state.header.name[cgr::kNameSize - 1] = 0;
            state.header.count = static_cast<int32_t>(state.file.items.size());
            // The file stores an unsigned value and the record a signed one: 0xFFFFFFFF is capped
            // at INT32_MAX instead of turning negative.
            state.header.rampSize = static_cast<int32_t>(std::min<uint32_t>(state.file.rampSize, INT32_MAX));
            ov::AddFileItem(file, std::make_unique<COV_ObjectInfoCustom>(app, ov::kGradientClass,
                                                                         static_cast<void*>(&state.header)));
        });
}

// The item argument is always 0, the single description; which gradient to read comes from the
// index field of the caller's record.
OV_PLUGIN_EXPORT int OV_Read(COV_FileInfo* file, int item, Ckor_Document*, Ckor_LayerObject*, RE_READ_REQUEST* target)
{
    if (!file || !file->context || !target || item != 0 || !IsGradient(file->GetItem(item)))
        return 0;
    try {
        auto* state = static_cast<OpenGradients*>(file->context);
        auto* record = static_cast<GRADIENT_FILE_ITEM*>(static_cast<void*>(target));
        // Filled in locals first: if the index is out of range, the caller's record and the
        // colours of the previous read stay as they were.
        GRADIENT_FILE_ITEM filled{};
        std::vector<uint32_t> colors;
        if (!cgr::FillItem(state->file, record->index, filled, colors))
            return 0;
        // This releases the buffer of the previous read, so a record filled earlier must no longer
        // use its colours pointer.
        state->colors = std::move(colors);
        filled.colors = state->colors.data();
        *record = filled;
        return 1;
    } catch (...) {
        return 0;
    }
}

// A file with several gradients takes one call with append 0 and then one call with append 1 for
// each gradient. Failures past the argument check return 0 and put the cause in file->error.
OV_PLUGIN_EXPORT int OV_Save(CKOR*, COV_FileInfo* file, Ckor_Document*, const char* path, int append)
{
    if (!file || !path)
        return 0;
    try {
        const GRADIENT_FILE_HEADER* header = SavedHeader(file);
        if (!header) {
            file->error = OV_FILE_ERROR_DATA;
            return 0;
        }
        std::vector<uint8_t> bytes;
        if (!append) {
            bytes = cgr::EmptyFile(*header);
        } else {
            cgr::GradientFile current;
            // Appending needs an existing, valid gradient file; a missing one is a read error and
            // is not created here.
            if (!cgr::Load(path, current)) {
                file->error = OV_FILE_ERROR_READ;
                return 0;
            }
            // The item is added to the copy in memory, so a refused item leaves the file on disk
            // unchanged.
            if (!header->item || !cgr::AppendItem(current, *header->item)) {
                file->error = OV_FILE_ERROR_DATA;
                return 0;
            }
            bytes = std::move(current.bytes);
        }
        // Both modes write the complete image, so the cost of an append grows with the size of the
        // file. A result other than 0 is the error code passed on to the caller.
        const int error = ov::WriteFileReplacing(path, bytes, ".~cgr");
        if (error) {
            file->error = error;
            return 0;
        }
        return 3;
    } catch (...) {
        // Any exception ends here and is reported as a memory error, whatever its type.
        file->error = OV_FILE_ERROR_MEMORY;
        return 0;
    }
}
