/*
 * Copies three save options between the application settings and a TGA_SAVE_OPTIONS; loading and
 * storing share one find-or-create lookup, so their key names must match.
 */
#include "TargaSettings.h"

#include "core/Attributes.h"

namespace {

const char* const kSection = "Форматы файлов\\TGA";

// Null when the key is neither found nor added; callers then skip that option. An existing value
// is never reset to the fallback.
Ckor_AttributeValue* Key(Ckor_Attributes* settings, const char* name, int fallback)
{
    if (Ckor_AttributeValue* item = settings->Item(kSection, name))
        return item;
    Ckor_AttributeValue* item = settings->Add(kSection, name, OV_ATTR_INT, 0, 0);
    if (item)
        item->SetInt(fallback, 0);
    return item;
}

}  // namespace

void TgaLoadSettings(Ckor_Attributes* settings, TGA_SAVE_OPTIONS* options)
{
    if (!settings || !options)
        return;
    // Even a key created just now replaces the caller's value, here with 0.
    if (Ckor_AttributeValue* v = Key(settings, "IsPallete", 0))
        options->colorMap = v->GetInt() ? 1 : 0;
    if (Ckor_AttributeValue* v = Key(settings, "Compression", 0))
        options->compression = v->GetInt() ? 1 : 0;
    if (Ckor_AttributeValue* v = Key(settings, "PaletteSize", 256)) {
        const int size = v->GetInt();
        // Checked before narrowing: 65536 would wrap to 0 in uint16_t, so it becomes 256.
        options->mapSize = static_cast<uint16_t>(size >= 1 && size <= 65535 ? size : 256);
    }
}

void TgaStoreSettings(Ckor_Attributes* settings, const TGA_SAVE_OPTIONS& options)
{
    if (!settings)
        return;
    if (Ckor_AttributeValue* v = Key(settings, "IsPallete", 0))
        v->SetInt(options.colorMap, 0);
    if (Ckor_AttributeValue* v = Key(settings, "Compression", 0))
        v->SetInt(options.compression, 0);
    // The fallback matters only briefly: the real size overwrites it at once.
    if (Ckor_AttributeValue* v = Key(settings, "PaletteSize", 256))
        v->SetInt(options.mapSize, 0);
}
