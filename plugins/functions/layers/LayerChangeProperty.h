#pragma once
// The argument object of "LayerChangeProperty" (and of "SetLayerStyle", which does not use it):
// one attribute of a layer, by section and name, and its new value's bytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "context/Arguments.h"
#include "platform/LogFont.h"

class CKOR;
class Ckor_Attributes;
class Ckor_AttributeValue;

// The font value of a change: a 60-byte font record (platform/LogFont.h), then the colour.
constexpr uint32_t kChangeFontValueSize = 64;

class Carg_LayerChangeProperty : public Ckor_Arguments {
public:
    Carg_LayerChangeProperty() = default;

    int GetSerializeSize(void* buffer, int read) override;
    int Serialize(void* buffer, int read) override;
    // Refuses a record whose first word is not 16 + LS + LK + LV within `size` bytes, whose
    // LS or LK lies outside 1..10000, or whose section or key does not end with its zero.
    int ReadRecord(const void* data, size_t size) override;

    void SetSection(const std::string& text) { section = text; hasSection = true; }
    void SetKey(const std::string& text) { key = text; hasKey = true; }
    void SetValue(const void* bytes, uint32_t size);
    // The value of a text, boolean or colour attribute.
    void SetTextValue(const std::string& text);
    void SetIntValue(int32_t value);
    bool HasValue() const { return !value.empty(); }

    int32_t layerIndex = -1;
    std::string section;
    std::string key;
    bool hasSection = false;
    bool hasKey = false;
    std::vector<uint8_t> value;
    uint8_t fromPanel = 0;
};

Ckor_Arguments* CreateLayerChangePropertyArgs(CKOR* context, int reserved);

namespace layersfx {

// Applies the change's value to the item by the item's type; true when the item took it.
bool ApplyChangeValue(Ckor_AttributeValue* item, const std::vector<uint8_t>& value);

}  // namespace layersfx
