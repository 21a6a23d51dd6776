// Any bytes as a DXF file imported into layers, as the format registry and the layer call the
// plug-in: probe, open, the whole drawing read into a vector layer (and the text layer the
// import makes beside it in the document), close. No fault, read past a buffer, hang or
// unbounded memory; a refused file leaves nothing behind.

#include <QGuiApplication>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "DxfFormat.h"
#include "FormatFuzzApp.h"
#include "context/Document.h"
#include "context/Kor.h"
#include "raster/FileInfo.h"
#include "vector/VectorLayer.h"

namespace {

class FuzzDocument : public Ckor_Document {
public:
    explicit FuzzDocument(Ckor_MainApp* app)
        : Ckor_Document(app)
    {
    }
};

// Text entities become text items, which take Qt's fonts.
void EnsureFonts()
{
    if (QCoreApplication::instance())
        return;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "fuzz_dxf_import";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    EnsureFonts();
    FuzzInputScope scope;
    static FormatFuzzApp* app = new FormatFuzzApp{"VECTOR", "TEXT"};
    static CKOR* kor = new CKOR(app, nullptr);
    const std::string path = FuzzInputPath("fuzz_dxf_import", ".dxf");
    if (!WriteFuzzInput(path, data, size))
        return 0;
    DxfProbe(path.c_str());
    DxfIsValid(path.c_str());
    COV_FileInfo file(app);
    if (!DxfOpen(kor, &file, path.c_str())) {
        if (file.context)
            __builtin_trap();   // a refused file leaves nothing behind
        return 0;
    }
    {
        FuzzDocument document(app);
        auto* layer = new CVectorLayer(nullptr);
        DxfRead(&file, &document, layer);
        layer->DeleteObject();
    }
    DxfClose(&file);
    if (file.context)
        __builtin_trap();
    return 0;
}
