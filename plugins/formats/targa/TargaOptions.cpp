// The save-options entry point: the dialog with the defaults of the file's first object and
// the stored settings; accepted options go into the file's state and the settings.

#include "OptionTGASave.h"
#include "TargaSettings.h"
#include "TargaState.h"
#include "TargaStrings.h"
#include "context/Kor.h"
#include "context/ModuleIdentify.h"
#include "platform/StringTable.h"
#include "raster/FileInfo.h"
#include "raster/ImageInfo.h"

#include "context/MainApp.h"

namespace {

Ckor_Attributes* AppSettings(CKOR* context)
{
    Ckor_MainApp* app = context ? context->GetApp() : nullptr;
    return app ? app->GetAttributes() : nullptr;
}

}  // namespace

OV_PLUGIN_EXPORT int OV_Options(CKOR* context, COV_FileInfo* file)
{
    if (!file)
        return 0;
    ov::ResourceModuleScope scope(&TgaRussianStrings());
    // A fresh state for the save that follows; it belongs to the writer, not to an open file.
    auto* state = new TGA_FILE_STATE;
    state->app = context;
    state->saveState = 1;
    file->context = state;

    TGA_SAVE_OPTIONS options;
    if (auto* info = file->GetSize() > 0 ? dynamic_cast<COV_ImageInfo*>(file->GetItem(0)) : nullptr)
        options = TgaDefaultOptions(*info);
    Ckor_Attributes* settings = AppSettings(context);
    TgaLoadSettings(settings, &options);

    COptionTGASave dialog(nullptr, options);
    if (dialog.exec() != QDialog::Accepted) {
        // A cancelled dialog ends the save before OV_Save, which would otherwise free the
        // state: it goes here.
        delete state;
        file->context = nullptr;
        return 0;
    }
    state->options = dialog.Options();
    state->hasOptions = 1;
    TgaStoreSettings(settings, state->options);
    return 1;
}
