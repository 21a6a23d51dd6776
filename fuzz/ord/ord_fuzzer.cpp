// Any file contents given to the own-format reader: open, prepare with a reading layer and read
// every block of three levels of each raster object (and one beyond the grid), without a fault,
// a read past the file, a huge allocation or a hang. The file is written to disk because the
// reader opens it by path. Selection, GCP, vector and text layers are read whole, and so is a
// layer of a class another plug-in registers ("MEASURE"). The application knows the classes the
// format stores, as the program's does: without them the reader leaves every object alone. The same bytes are also parsed as each of the four sections of a
// vector layer's style set, and the styles read are made and bound in a set of their own.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "FormatFuzzApp.h"
#include "OrdStyles.h"
#include "context/Document.h"
#include "context/Kor.h"
#include "context/LayerObject.h"
#include "core/VirtualMem.h"
#include "context/ModuleIdentify.h"
#include "document/Selection.h"
#include "raster/FileInfo.h"
#include "raster/ImageInfo.h"
#include "raster/RasterChif.h"
#include "styles/StyleSet.h"
#include "warp/GCPInfo.h"
#include "warp/GCPLayer.h"
#include "vector/VectorInfo.h"
#include "vector/VectorLayer.h"
#include "vector/text/TextLayer.h"

#include <QGuiApplication>
#include <cstdlib>

OV_PLUGIN_EXPORT int OV_Open(CKOR* app, COV_FileInfo* file, const char* path);
OV_PLUGIN_EXPORT int OV_IsValid(CKOR* app, const char* path);
OV_PLUGIN_EXPORT int OV_Prepare(COV_FileInfo* file, int, Ckor_Document*, Ckor_LayerObject*);
OV_PLUGIN_EXPORT int OV_Read(COV_FileInfo* file, int, Ckor_Document*, Ckor_LayerObject*, RE_READ_REQUEST* request);
OV_PLUGIN_EXPORT void OV_Close(COV_FileInfo* file);

namespace {

const std::string& InputPath()
{
    static const std::string path = FuzzInputPath("fuzz_ord", ".ord");
    return path;
}

// A document only so that prepare restores view bands, histogram, palette and gradients into
// the layer.
struct FuzzDocument : Ckor_Document {
    FuzzDocument()
        : Ckor_Document(nullptr)
    {
    }
};

// A layer object of another plug-in's class: a u32 length and that many bytes.
class MeasureLayer : public Ckor_LayerObject {
public:
    int64_t Serialize(Ckor_VirtualMem* memory, int64_t offset, int read, void*, int) override
    {
        if (!read)
            return -1;
        const char* head = memory->Get_Ptr(offset, 4);
        if (!head)
            return -1;
        uint32_t n = 0;
        std::memcpy(&n, head, 4);
        if (n > memory->GetMemSize(1) - offset - 4)
            return -1;
        const char* body = memory->Get_Ptr(offset + 4, n);
        if (!body)
            return -1;
        bytes.assign(body, body + n);
        return 4 + int64_t(n);
    }
    std::vector<char> bytes;
};

bool IsClassNamed(COV_ObjectInfo* info, const char* name)
{
    const Ckor_RegisterClass* registered = info ? info->GetRegisterClass() : nullptr;
    return registered && Ckor_RegisterClass::IsClass(registered, name);
}

void ParseStyleSections(const uint8_t* data, size_t size)
{
    auto* set = new CStyleSet();
    OrdLineStyles lines;
    ParseLineSection(data, size, &lines);
    MakeLineStyles(set, lines);
    OrdMarkerStyles markers;
    ParseMarkerSection(data, size, &markers);
    MakeMarkerStyles(set, markers);
    OrdPolygonStyles polygons;
    ParsePolygonSection(data, size, &polygons);
    MakePolygonStyles(nullptr, set, polygons);
    OrdTextStyles texts;
    ParseTextSection(data, size, &texts);
    MakeTextStyles(set, texts);
    set->BindAllItemStyles(nullptr);
    set->Delete();
}

// Text items that cannot use their stored picture render themselves, which takes Qt's fonts.
void EnsureFonts()
{
    if (!QCoreApplication::instance()) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "fuzz_ord";
        static char* argv[] = {name, nullptr};
        new QGuiApplication(argc, argv);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInputScope scope;
    ParseStyleSections(data, size);
    if (!WriteFuzzInput(InputPath(), data, size))
        return 0;

    static FormatFuzzApp* app = new FormatFuzzApp{"RASTER", "VECTOR", "TEXT", "SELECT", "GCP", "MEASURE"};
    static CKOR* kor = new CKOR(app, nullptr);
    OV_IsValid(kor, InputPath().c_str());
    COV_FileInfo file(app);
    if (!OV_Open(kor, &file, InputPath().c_str())) {
        if (file.GetSize() != 0 || file.context)
            __builtin_trap();  // a refused file leaves nothing behind
        return 0;
    }
    static CRasterChif* layer = new CRasterChif(nullptr);
    static FuzzDocument* document = new FuzzDocument;
    for (int object = 0; object < file.GetSize(); ++object) {
        OV_Prepare(&file, object, document, static_cast<Ckor_LayerObject*>(layer));
        // Layers read whole: selection items and GCP points go into layers of their own, emptied
        // each time.
        if (dynamic_cast<COV_GCPInfo*>(file.GetItem(object))) {
            static CGCP_Layer* points = new CGCP_Layer(nullptr);
            OV_Read(&file, object, nullptr, static_cast<Ckor_LayerObject*>(points), nullptr);
            points->RemoveAll();
            continue;
        }
        if (dynamic_cast<COV_SelectionInfo*>(file.GetItem(object))) {
            static CSelectionLayer* selection = new CSelectionLayer(nullptr);
            OV_Read(&file, object, nullptr, static_cast<Ckor_LayerObject*>(selection), nullptr);
            selection->RemoveAll();
            continue;
        }
        // Vector and text layers arrive empty: a new one each time.
        if (dynamic_cast<COV_VectorInfo*>(file.GetItem(object))) {
            auto* vector = new CVectorLayer(nullptr);
            OV_Read(&file, object, nullptr, static_cast<Ckor_LayerObject*>(vector), nullptr);
            vector->DeleteObject();
            continue;
        }
        if (dynamic_cast<COV_TextInfo*>(file.GetItem(object))) {
            EnsureFonts();
            auto* text = new CTextLayer(nullptr);
            OV_Read(&file, object, nullptr, static_cast<Ckor_LayerObject*>(text), nullptr);
            text->DeleteObject();
            continue;
        }
        if (IsClassNamed(file.GetItem(object), "MEASURE")) {
            MeasureLayer measure;
            OV_Read(&file, object, nullptr, &measure, nullptr);
            continue;
        }
        auto* info = dynamic_cast<COV_ImageInfo*>(file.GetItem(object));
        const int n = info ? info->GetBandCount() : 0;
        if (n <= 0)
            continue;
        const uint32_t bw = 16;
        const uint32_t bh = 8;
        std::vector<std::vector<uint8_t>> buffers;
        std::vector<void*> pointers;
        std::vector<int32_t> bands;
        for (int b = 0; b < n; ++b) {
            buffers.emplace_back(bw * bh * info->GetPixelSize(b));
            bands.push_back(b);
        }
        for (auto& b : buffers)
            pointers.push_back(b.data());
        RE_BAND_LIST list{n, bands.data(), pointers.data()};
        for (int level = 0; level < 3; ++level) {
            // Damaged sizes can be huge: a bounded corner of the grid, and one block beyond it.
            const int64_t across = std::min<int64_t>((info->GetWidth(0) >> level) / bw + 1, 8);
            const int64_t down = std::min<int64_t>((info->GetHeight(0) >> level) / bh + 1, 8);
            for (int64_t y = 0; y <= down; ++y)
                for (int64_t x = 0; x <= across; ++x) {
                    RE_READ_REQUEST request{};
                    request.level = level;
                    request.column = x;
                    request.row = y;
                    request.blockWidth = bw;
                    request.blockHeight = bh;
                    request.bandList = &list;
                    OV_Read(&file, object, nullptr, static_cast<Ckor_LayerObject*>(layer), &request);
                }
        }
    }
    OV_Close(&file);
    if (file.GetSize() != 0 || file.context)
        __builtin_trap();
    return 0;
}
