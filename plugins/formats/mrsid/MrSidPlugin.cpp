// The MrSID reader: one raster of 8-bit bands in 1024 x 1024 blocks, each block decoded at the
// requested level by the decoder module and spread over the request's band buffers. The
// decoder is found at run time; without one the format is still listed for opening, and an
// open fails with "Error open file".

#include <cstring>
#include <limits>
#include <new>

#include "MrSidState.h"
#include "context/Kor.h"
#include "context/MainApp.h"
#include "context/ModuleIdentify.h"
#include "raster/ImageInfo.h"
#include "services/FileManager.h"

namespace {

// An address inside this module: the decoder module is looked for beside it.
const char kModuleAnchor = 0;

// The largest decode buffer made: a block of one band never reaches 2 GiB in the kernel.
constexpr uint64_t kMaxDecodeBytes = uint64_t(3) << 31;

// Releases what an open made before it failed: navigator, file and the descriptions added.
void ReleaseOpen(COV_FileInfo* fi, ov::sid::Navigator* navigator, ov::sid::File* file)
{
    delete navigator;
    delete file;
    fi->FreeMem();
}

void ReleaseState(MRSID_FILE_STATE* state)
{
    delete state->navigator;
    delete state->file;
    delete[] state->decodeBuffer;
    // Destroying an image buffer never touches the memory under it, which is gone by now.
    delete state->imageBuffer;
    delete state;
}

// The band list holds a buffer for each entry and, for three-sample pixels, only bands 0 to 2.
bool UsableBandList(const RE_BAND_LIST* list, int colorMode)
{
    if (!list || list->count < 0)
        return false;
    if (list->count == 0)
        return true;
    if (!list->bands || !list->buffers)
        return false;
    for (int32_t i = 0; i < list->count; ++i) {
        if (!list->buffers[i])
            return false;
        if (colorMode != OV_COLOR_GRAY && (list->bands[i] < 0 || list->bands[i] > 2))
            return false;
    }
    return true;
}

// The view's centre for block (column, row) of w x h: worked in 32-bit signed arithmetic from
// the low 32 bits of the position, as the decoder's view takes it. The products wrap as they
// do on the 32-bit machine instead of being undefined.
int32_t BlockCentre(int64_t position, uint32_t size)
{
    const uint32_t low = static_cast<uint32_t>(position);
    const int32_t product = static_cast<int32_t>((2u * low + 1u) * size);
    return product / 2;
}

int Open(COV_FileInfo* fi, const char* path)
{
    ov::sid::Decoder* decoder = ov::sid::ProcessDecoder(&kModuleAnchor);
    if (!decoder) {
        fi->error = OV_FILE_ERROR_OPEN;
        return 0;
    }

    ov::sid::File* file = nullptr;
    try {
        file = decoder->OpenFile(path);
    } catch (...) {
        file = nullptr;
    }
    if (!file)
        return 0;

    auto* image = new (std::nothrow) COV_ImageInfo(fi->GetMainApp());
    if (!image) {
        delete file;
        return 0;
    }
    fi->AddPtrItem(image);

    ov::sid::Navigator* navigator = nullptr;
    try {
        navigator = decoder->MakeNavigator(*file);
        if (!navigator) {
            ReleaseOpen(fi, navigator, file);
            return 0;
        }
        const int n = file->SamplesPerPixel();
        const int64_t width = file->Width();
        const int64_t height = file->Height();
        // Decoded pixels are one grey sample or three colour samples: any other band count
        // would not fit the decode buffer's layout, and a size must be positive.
        if ((n != 1 && n != 3) || width <= 0 || height <= 0) {
            ReleaseOpen(fi, navigator, file);
            fi->error = OV_FILE_ERROR_DATA;
            return 0;
        }
        image->SetColorMode(n == 1 ? OV_COLOR_GRAY : OV_COLOR_RGB);
        if (!image->Init(static_cast<unsigned long>(n), static_cast<COV_ImageInfo*>(nullptr))) {
            ReleaseOpen(fi, navigator, file);
            return 0;
        }
        for (int b = 0; b < n; ++b) {
            RE_BAND_IMAGE_INFO& band = *image->GetBand(b);
            band.role = 0;
            band.width = width;
            band.height = height;
            band.pixelType = OV_PIXEL_UCHAR;
            band.name[0] = '\0';
            band.fixedBlock = 1;
            band.blockWidth = ov::mrsid::kBlockSize;
            band.blockHeight = ov::mrsid::kBlockSize;
            band.statistics.minimum = 0.0;
            band.statistics.maximum = 255.0;
            band.levels = 0;
        }
        image->pyramid = 0;
        image->reserved = 1;
        image->geoInfo = nullptr;
        image->resolutionUnit = 0;
        image->resolutionX = 0.0;
        image->resolutionY = 0.0;
    } catch (...) {
        ReleaseOpen(fi, navigator, file);
        return 0;
    }

    auto* state = new (std::nothrow) MRSID_FILE_STATE{file, navigator, nullptr, -1, nullptr, 0, 0, 0};
    if (!state) {
        ReleaseOpen(fi, navigator, file);
        return 0;
    }
    fi->context = state;
    return 1;
}

int Read(COV_FileInfo* fi, RE_READ_REQUEST* req)
{
    if (!fi || !fi->context || !req || fi->GetSize() < 1)
        return 0;
    auto* state = static_cast<MRSID_FILE_STATE*>(fi->context);
    auto* image = dynamic_cast<COV_ImageInfo*>(fi->GetItem(0));
    if (!image)
        return 0;
    const int colorMode = image->GetColorMode();
    const int n = colorMode == OV_COLOR_GRAY ? 1 : 3;
    if (!UsableBandList(req->bandList, colorMode))
        return 0;

    const int level = req->level;
    const uint32_t w = req->blockWidth;
    const uint32_t h = req->blockHeight;
    const uint64_t pixels = uint64_t(w) * h;
    const bool larger = w > state->bufferWidth || pixels > static_cast<uint64_t>(state->pixelCount);

    try {
        if (level != state->currentLevel || larger) {
            state->navigator->SetLevel(level);
            state->navigator->SetViewSize(w, h);
            state->currentLevel = level;
        }
    } catch (...) {
        fi->error = OV_FILE_ERROR_READ;
        return 0;
    }
    if (larger) {
        // The image buffer lies over the old decode buffer: it goes first.
        delete state->imageBuffer;
        state->imageBuffer = nullptr;
        delete[] state->decodeBuffer;
        state->decodeBuffer = nullptr;
        state->bufferWidth = 0;
        state->bufferHeight = 0;
        state->pixelCount = 0;
        const uint64_t bytes = pixels * static_cast<uint64_t>(n);
        if (bytes > kMaxDecodeBytes)
            return 0;
        try {
            state->decodeBuffer = new uint8_t[static_cast<size_t>(bytes)];
        } catch (const std::bad_alloc&) {
            return 0;
        }
        state->bufferWidth = w;
        state->bufferHeight = h;
        state->pixelCount = static_cast<int64_t>(pixels);
    }
    if (!state->decodeBuffer)
        return 0;

    try {
        if (!state->imageBuffer) {
            const ov::sid::ImageBufferInfo info =
                colorMode == OV_COLOR_GRAY ? ov::sid::ImageBufferInfo::MakeGrey() : ov::sid::ImageBufferInfo::MakeRGB();
            const size_t length = static_cast<size_t>(state->pixelCount) * static_cast<size_t>(n);
            auto* buffer = new ov::sid::ImageBuffer(info, state->decodeBuffer, length);
            state->imageBuffer = buffer;
            buffer->SetBackground(state->file->BackgroundPixel());
        }
        state->navigator->SetCenter(BlockCentre(req->column, w), BlockCentre(req->row, h));
        state->navigator->Decode(*state->imageBuffer);
    } catch (...) {
        fi->error = OV_FILE_ERROR_READ;
        return 0;
    }

    ov::mrsid::SpreadSamples(state->decodeBuffer, colorMode, static_cast<size_t>(pixels), *req->bandList);
    return 1;
}

void Close(COV_FileInfo* fi)
{
    if (!fi || !fi->context)
        return;
    auto* state = static_cast<MRSID_FILE_STATE*>(fi->context);
    if (fi->GetSize() > 0)
        if (auto* image = dynamic_cast<COV_ImageInfo*>(fi->GetItem(0)))
            image->FreeMem();
    fi->FreeMem();
    fi->context = nullptr;
    ReleaseState(state);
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
    std::strncpy(answer->name, "Raster Format", sizeof(answer->name) - 1);
    return 1;
}

OV_PLUGIN_EXPORT int OV_GetFormats(CKOR* context)
{
    Ckor_MainApp* app = context ? context->GetApp() : nullptr;
    Ckor_FileManager* files = app ? app->GetFileManager() : nullptr;
    if (!files)
        return 0;
    try {
        return files->RegisterFileFormat("sid", "MrSID Format (*.sid)", 1, 0, 1, "RASTER");
    } catch (...) {
        return 0;
    }
}

// Every "sid" file is offered to OV_Open, which is the real test.
OV_PLUGIN_EXPORT int OV_IsValid(CKOR*, const char*)
{
    return 1;
}

OV_PLUGIN_EXPORT int OV_Open(CKOR*, COV_FileInfo* fi, const char* path)
{
    if (!fi || !path)
        return 0;
    try {
        return Open(fi, path);
    } catch (...) {
        return 0;
    }
}

OV_PLUGIN_EXPORT int OV_Read(COV_FileInfo* fi, int, Ckor_Document*, Ckor_LayerObject*, RE_READ_REQUEST* req)
{
    try {
        return Read(fi, req);
    } catch (...) {
        return 0;
    }
}

OV_PLUGIN_EXPORT void OV_Close(COV_FileInfo* fi)
{
    try {
        Close(fi);
    } catch (...) {
    }
}
