// "LayerChangeProperty": one attribute of a layer set from an argument object, which the
// layer properties panel fills for every edit and the macro recorder stores.

#include "LayerChangeProperty.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "LayersCommands.h"
#include "LayersCommon.h"
#include "PropertiesPanel.h"
#include "context/Document.h"
#include "context/Layer.h"
#include "context/Layers.h"
#include "context/MainApp.h"
#include "core/Attributes.h"
#include "core/AttributesCollection.h"
#include "platform/ByteIO.h"

namespace {

// Longest section or key accepted when a record is read, counted in bytes with the closing zero.
constexpr int32_t kMaxChangeText = 10000;

}  // namespace

void Carg_LayerChangeProperty::SetValue(const void* bytes, uint32_t size)
{
    value.assign(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + size);
}

// The closing zero is stored as part of the value because ApplyChangeValue refuses a text without
// one. "abc" takes 4 bytes, and an empty text still takes 1, so HasValue stays true for it.
void Carg_LayerChangeProperty::SetTextValue(const std::string& text)
{
    SetValue(text.c_str(), static_cast<uint32_t>(text.size() + 1));
}

void Carg_LayerChangeProperty::SetIntValue(int32_t number)
{
    SetValue(&number, 4);
}

// When reading, the size is the record's first word, taken unchecked; otherwise it is computed
// from the members. The 16 covers four 4-byte words: the total and three lengths. Section "A", key
// "B" and a 4-byte value give 16 + 2 + 2 + 4 = 24.
int Carg_LayerChangeProperty::GetSerializeSize(void* buffer, int read)
{
    if (buffer && read) {
        int32_t total = 0;
        std::memcpy(&total, buffer, 4);
        return total;
    }
    return static_cast<int>(16 + section.size() + 1 + key.size() + 1 + value.size());
}

// Returns the bytes written or read, 0 for a record that is refused, and just the needed size when
// there is no buffer. The writing side expects a buffer of at least that size.
int Carg_LayerChangeProperty::Serialize(void* buffer, int read)
{
    if (!buffer)
        return GetSerializeSize(nullptr, 0);
    if (read) {
        // Without a length, the record's own first word is the bound.
        int32_t total = 0;
        std::memcpy(&total, buffer, 4);
        // A total under 16 could not even hold the four length words, and a negative one would
        // become a huge size_t.
        return total >= 16 && ReadRecord(buffer, static_cast<size_t>(total)) ? total : 0;
    }
    const int total = GetSerializeSize(nullptr, 0);
    ov::ByteWriter out(buffer, static_cast<size_t>(total));
    // This order is the record's format: total, then section, key and value, each after its own
    // length. ReadRecord must take them in the same order.
    out.I32(total);
    out.I32(static_cast<int32_t>(section.size() + 1));
    out.WriteBytes(section.c_str(), section.size() + 1);
    out.I32(static_cast<int32_t>(key.size() + 1));
    out.WriteBytes(key.c_str(), key.size() + 1);
    out.U32(static_cast<uint32_t>(value.size()));
    if (!value.empty())
        out.WriteBytes(value.data(), value.size());
    return total;
}

// The members are set only after every check has passed, so a refused record leaves the object as
// it was. layerIndex and fromPanel are not part of the record; a new object therefore keeps -1,
// and the command then picks the first edit layer.
int Carg_LayerChangeProperty::ReadRecord(const void* data, size_t size)
{
    ov::ByteReader in(data, size);
    const uint32_t total = in.U32();
    const int32_t ls = in.I32();
    if (!in.Ok() || total > size || ls < 1 || ls > kMaxChangeText)
        return 0;
    const uint8_t* sectionBytes = in.Take(static_cast<size_t>(ls));
    const int32_t lk = in.I32();
    if (!in.Ok() || lk < 1 || lk > kMaxChangeText)
        return 0;
    const uint8_t* keyBytes = in.Take(static_cast<size_t>(lk));
    const uint32_t lv = in.U32();
    // Ok() is tested first so that the last bytes are looked at only when both texts were really
    // there.
    if (!in.Ok() || sectionBytes[ls - 1] != 0 || keyBytes[lk - 1] != 0)
        return 0;
    // Summed in 64 bits, so a huge value length cannot wrap round and match the total by chance.
    if (static_cast<uint64_t>(16) + static_cast<uint64_t>(ls) + static_cast<uint64_t>(lk) + lv != total)
        return 0;
    const uint8_t* valueBytes = in.Take(lv);
    if (!in.Ok())
        return 0;
    SetSection(reinterpret_cast<const char*>(sectionBytes));
    SetKey(reinterpret_cast<const char*>(keyBytes));
    if (lv != 0)
        SetValue(valueBytes, lv);
    return 1;
}

Ckor_Arguments* CreateLayerChangePropertyArgs(CKOR*, int)
{
    return new (std::nothrow) Carg_LayerChangeProperty;
}

namespace layersfx {

// The item's type decides how the bytes are read: as a zero-ended text, as a 4-byte number or as a
// font block. False means that the value did not fit the type and the item was left alone.
bool ApplyChangeValue(Ckor_AttributeValue* item, const std::vector<uint8_t>& value)
{
    if (!item)
        return false;
    const auto holdsZero = [&] { return std::find(value.begin(), value.end(), 0) != value.end(); };
    int32_t number = 0;
    // Stays 0 for a shorter value; the cases that use the number check the size themselves.
    if (value.size() >= 4)
        std::memcpy(&number, value.data(), 4);
    switch (item->GetType()) {
    // Numeric, enumerated and path items are also set from text, so a number for them has to
    // arrive as its characters, not as binary.
    case OV_ATTR_STRING:
    case OV_ATTR_SHORT:
    case OV_ATTR_INT:
    case OV_ATTR_FLOAT:
    case OV_ATTR_DOUBLE:
    case OV_ATTR_ENUM:
    case OV_ATTR_RANGE:
    case OV_ATTR_PATH:
        // A text without its zero would be read past the value.
        if (!holdsZero())
            return false;
        item->SetString(reinterpret_cast<const char*>(value.data()), 1);
        return true;
    case OV_ATTR_BOOL:
    case OV_ATTR_BUTTON:
    case OV_ATTR_CHECK:
        if (value.size() < 4)
            return false;
        item->SetBool(number, 1);
        return true;
    case OV_ATTR_COLOR:
        if (value.size() < 4)
            return false;
        item->SetInt(number, 1);
        return true;
    case OV_ATTR_FONT: {
        // The value is 60 bytes of font and 4 of colour. They go to offsets 4 to 63 and 64 to 67
        // of the item's data, so the item needs 68 bytes; its first 4 are kept.
        if (value.size() < kChangeFontValueSize || item->GetSize() < 68)
            return false;
        auto* bytes = static_cast<uint8_t*>(item->GetData());
        std::memcpy(bytes + 4, value.data(), sizeof(ov::LOGFONTA));
        std::memcpy(bytes + 64, value.data() + sizeof(ov::LOGFONTA), 4);
        return true;
    }
    default:
        return false;
    }
}

}  // namespace layersfx

using namespace layersfx;

// False means unusable arguments, a layer that could not be fetched or an exception. True also
// covers runs with nothing to do: no document, a refused lock or no edit layer.
bool RunLayerChangeProperty(CKOR* context, OV_PARAM* param)
{
    try {
        auto* args = param ? dynamic_cast<Carg_LayerChangeProperty*>(param->arguments) : nullptr;
        if (!args || !args->hasSection || !args->hasKey || !args->HasValue())
            return false;
        Ckor_Document* document = ActiveDocument(context);
        Ckor_Layers* layers = LayersOf(document);
        if (!document || !layers)
            return true;
        // Taken before the layer index is resolved and held to the end of the run, so the lookup,
        // the change and the refresh all happen under it.
        DocumentLock lock(document, 2, -1, 0);
        if (!lock.Held())
            return true;
        // An index outside the list falls back to the first edit layer. It is written back into
        // the arguments, so the panel refresh and the repaint below use the layer that was
        // actually changed.
        if (args->layerIndex < 0 || args->layerIndex >= layers->GetNumberLayers())
            args->layerIndex = layers->GetNumFirstEditLayer();
        if (args->layerIndex < 0)
            return true;
        Ckor_Layer* layer = layers->GetLayer(args->layerIndex);
        if (!layer)
            return false;
        Ckor_Attributes* attributes = layer->GetAttributes();
        Ckor_AttributeValue* item = attributes ? attributes->Item(args->section.c_str(), args->key.c_str()) : nullptr;
        if (item && ApplyChangeValue(item, args->value)) {
            // The font was copied straight into the item's data, without a setter call as for the
            // other types, so the functions are told here. The message carries pointers into the
            // arguments' own strings, which last only as long as those do.
            if (item->GetType() == OV_ATTR_FONT)
                if (Ckor_MainApp* app = AppOf(context))
                    app->SendMessageToFunctions(FNMSG_LAYER_PROPERTY, reinterpret_cast<intptr_t>(args->section.c_str()),
                                                reinterpret_cast<intptr_t>(args->key.c_str()),
                                                attributes);
            // A changed property is a change of the document, to be saved or asked about.
            document->SetModifiedFlag(1);
        }
        // Reached even when the item is missing or refused the value, so the panel is refreshed in
        // that case too; only the modified flag depends on success.
        RefreshPropertiesPanel(context, *args);
        document->InvalidateViews(1, args->layerIndex);
        return true;
    } catch (...) {
        // Nothing may be thrown out of the execute callback; the lock has already been released by
        // unwinding at this point.
        return false;
    }
}
