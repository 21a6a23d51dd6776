// Any file contents opened into a document's layer list by path, as the program opens a file:
// the format registry finds the own-format plug-in (loaded as a module, as the program loads
// it), opens the file and gives each of its objects to a new layer, whose object reads it
// through the plug-in: raster layers read-through and in edit mode; vector, text, selection and
// GCP layers whole. No fault, read past a buffer, huge allocation or hang; every layer the list
// keeps has its object, and once the layers are gone no file stays open.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <QGuiApplication>

#include "FormatFuzzApp.h"
#include "context/Document.h"
#include "context/KernelMessage.h"
#include "context/Layer.h"
#include "context/Layers.h"

namespace {

struct FuzzDocument : Ckor_Document {
    explicit FuzzDocument(Ckor_MainApp* app)
        : Ckor_Document(app)
    {
    }
};

// A file that gives no layer is told to the user; here nobody reads it.
void Unread(const std::string&) {}

RegistryFuzzApp* MakeApp()
{
    ov::SetKernelMessageSink(&Unread);
    // Text items that cannot use their stored picture render themselves, which takes Qt's fonts.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "fuzz_layer_file";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);
    return new RegistryFuzzApp({"RASTER", "VECTOR", "TEXT", "SELECT", "GCP"}, {OV_PLUGIN_DIR "/fmt_ord.so"});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInputScope scope;
    static RegistryFuzzApp* app = MakeApp();
    static FuzzDocument* document = new FuzzDocument(app);
    static const std::string path = FuzzInputPath("fuzz_layer_file", ".ord");
    if (!WriteFuzzInput(path, data, size))
        return 0;
    for (int edit : {0, 1}) {
        Ckor_Layers list(app);
        list.SetDocument(document);
        list.AddLayer(path.c_str(), edit, 0, -1);
        for (int i = 0; i < list.GetNumberLayers(); ++i)
            if (!list.GetLayer(i) || !list.GetLayer(i)->GetObjectA())
                __builtin_trap();
        list.RemoveAll(0);
    }
    if (app->files.GetOpenFileCount() != 0)
        __builtin_trap();
    return 0;
}
