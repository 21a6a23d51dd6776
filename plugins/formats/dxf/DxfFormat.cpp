/*
 * Recognises a DXF file, opens it with the matching reader, and later imports and closes it. The
 * state between these calls is one DXF_READ_CONTEXT hung on the file description: DxfOpen creates
 * it, DxfRead borrows it, DxfClose deletes it. DxfRead therefore needs a successful DxfOpen before
 * it and returns 0 without one.
 */
#include "DxfFormat.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "DxfBinaryFile.h"
#include "DxfFile.h"
#include "DxfImport.h"
#include "context/Document.h"
#include "context/Kor.h"
#include "context/Layers.h"
#include "raster/FileInfo.h"
#include "vector/VectorInfo.h"

namespace {

DXF_READ_CONTEXT* ContextOf(COV_FileInfo* file)
{
    return file ? static_cast<DXF_READ_CONTEXT*>(file->context) : nullptr;
}

// Up to `size` bytes from the current position; fewer at the end of the file.
size_t ReadSome(int fd, char* out, size_t size)
{
    // A single read may return less than was asked, so reading goes on until the buffer is full,
    // the file ends or an error other than an interruption occurs.
    size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, out + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += size_t(n);
    }
    return got;
}

}  // namespace

int DxfProbe(const char* path)
{
    if (!path)
        return 0;
    int fd;
    do {
        fd = ::open(path, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return 0;
    // Bytes missing from a file shorter than two read as 0.
    char first[2] = {0, 0};
    ReadSome(fd, first, 2);
    int kind = 0;
    if (first[0] == ' ' || first[1] == ' ') {
        kind = 1;   // a text DXF begins with the right-aligned code line "  0"
    } else if (first[0] == 'A' || first[1] == 'u') {
        char rest[20] = {};
        // Sixteen characters follow the two already read; the zeroed 20-byte array keeps a
        // terminator after them, so strcmp compares the whole signature.
        ReadSome(fd, rest, 16);
        if (std::strcmp(rest, "toCAD Binary DXF") == 0)
            kind = 2;
    }
    ::close(fd);
    return kind;
}

int DxfIsValid(const char* path)
{
    return DxfProbe(path) ? 1 : 0;
}

int DxfOpen(CKOR* application, COV_FileInfo* file, const char* path)
{
    if (!file || !path)
        return 0;
    // The kind is decided here, for this file, whatever other files were probed meanwhile.
    const int binary = DxfProbe(path) == 2 ? 1 : 0;
    auto context = std::make_unique<DXF_READ_CONTEXT>();
    if (binary) {
        context->binaryFile = std::make_unique<CDXFBinaryFile>();
        context->reader = context->binaryFile.get();
    } else {
        context->textFile = std::make_unique<CDXFFile>();
        context->reader = context->textFile.get();
    }
    // On failure the local context closes over its reader and frees it; file->context has not been
    // touched yet.
    if (!context->reader->ReadHeader(path)) {
        file->error = OV_FILE_ERROR_OPEN;
        return 0;
    }
    COV_VectorInfo info(application ? application->GetApp() : file->GetMainApp());
    info.InitGeoInfo(nullptr);
    file->AddItem(&info);
    context->application = application;
    context->version = context->reader->version;
    context->binary = binary;
    // Ownership passes to the file description only here, after the last step that can fail; from
    // now on DxfClose must free it.
    file->context = context.release();
    return 1;
}

int DxfRead(COV_FileInfo* file, Ckor_Document* document, Ckor_LayerObject* object)
{
    DXF_READ_CONTEXT* context = ContextOf(file);
    if (!context || !context->reader)
        return 0;
    return DxfImportDrawing(file, *context->reader, document, object);
}

void DxfClose(COV_FileInfo* file)
{
    DXF_READ_CONTEXT* context = ContextOf(file);
    if (!context)
        return;
    if (context->reader)
        context->reader->CloseFile();
    // Must come before the delete below, since the flag lives in the context.
    if (!context->keep)
        file->FreeMem();
    delete context;
    // Clearing the pointer makes a second DxfClose return at once and a later DxfRead give 0.
    file->context = nullptr;
}

int DxfCanSave(Ckor_Document* document)
{
    Ckor_Layers* layers = document ? document->GetLayers() : nullptr;
    if (!layers)
        return 0;
    // GetLayerActive yields an index, so 0 is a valid answer and only a negative one means there
    // is no such layer.
    return layers->GetLayerActive("VECTOR") >= 0 || layers->GetLayerActive("TEXT") >= 0 ? 1 : 0;
}
