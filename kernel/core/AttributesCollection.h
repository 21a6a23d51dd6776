#pragma once
// The kernel's attribute collection and item behind `Ckor_Attributes` and
// `Ckor_AttributeValue`. Kernel code that stores items field by field (the settings file)
// works on these classes directly.
//
// Flat record of a collection (little-endian): i32 total size, i32 item count, then per item
// char[128] section, char[128] name, char[256] description (Windows-1251), u32 type, u32 value
// size n, u32 options, n value bytes, i32 entry count m, m entries, i32 range minimum, i32
// range maximum, i32 empty flag, i32 enabled flag, i32 persistence flag. An entry is char[256]
// text, i32 picture block size b (0: no picture), then b bytes of picture block
// (ov::DibPicture). So 8 bytes, plus 548 + n per item, plus 260 + b per entry.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/Attributes.h"
#include "core/ButtonValue.h"
#include "core/DibPicture.h"
#include "core/Object.h"

class CAttributesCollection;

class CAttributeItem : public Ckor_AttributeValue {
public:
    static constexpr size_t kSectionSize = 128;
    static constexpr size_t kNameSize = 128;
    static constexpr size_t kDescriptionSize = 256;
    // The text of one entry of an enumerated value.
    static constexpr size_t kEnumTextSize = 256;

    CAttributeItem(CAttributesCollection* collection, const std::string& section, const std::string& name,
        uint32_t type, uint32_t size, uint32_t options);
    ~CAttributeItem() = default;

    // The value buffer size a new item of `type` gets when `size` is asked for.
    static uint32_t ValueSizeForType(uint32_t type, uint32_t size);

    // Calls the collection's change callback, when there is one.
    void Notify(int notify);
    // Copies everything but the list links and the collection (the button by its operator=,
    // so the rect stays and no picture is copied).
    void CopyContent(const CAttributeItem& source);

    // Fields, in the order the record stores them. Texts are UTF-8, already cut to what their
    // record fields hold.
    std::string m_section;
    std::string m_name;
    std::string m_description;
    uint32_t m_type = 0;
    std::vector<uint8_t> m_value;
    uint32_t m_options = 0;
    struct SEnumValue {
        std::string text;            // at most 255 characters
        ov::DibPicture picture;      // null when the entry has none
    };
    std::vector<SEnumValue> m_enumValues;
    int32_t m_rangeMin = 0;
    int32_t m_rangeMax = 0;
    int32_t m_empty = 1;
    int32_t m_enabled = 1;
    int32_t m_persistent = 1;   // stored by the settings file only while set
    COV_ButtonValue m_button;
    CAttributeItem* m_next = nullptr;
    CAttributesCollection* m_collection = nullptr;
};

class CAttributesCollection : public COV_Object, public Ckor_Attributes {
public:
    CAttributesCollection();
    ~CAttributesCollection() override;
    CAttributesCollection(const CAttributesCollection&) = delete;
    CAttributesCollection& operator=(const CAttributesCollection&) = delete;

    static CAttributesCollection* From(Ckor_Attributes* a) { return static_cast<CAttributesCollection*>(a); }
    static const CAttributesCollection* From(const Ckor_Attributes* a)
    {
        return static_cast<const CAttributesCollection*>(a);
    }

    // Frees every item.
    void RemoveAll();

    CAttributeItem* Head() const { return m_head; }
    CAttributeItem* FindItem(std::string_view name) const;
    CAttributeItem* FindItem(std::string_view section, std::string_view name) const;
    // Adds an item (section and name already cut to their fields), or returns the existing one.
    CAttributeItem* AddItem(const std::string& section, const std::string& name, uint32_t type, uint32_t size,
        uint32_t options, const std::string& description);
    void Append(CAttributeItem* item);
    // Unlinks and frees the item.
    void Delete(CAttributeItem* item);
    // Exchanges the items (not the callback) with another collection.
    void SwapItems(CAttributesCollection& other);

    OV_AttributesCallback m_callback = nullptr;
    intptr_t m_user = 0;

private:
    CAttributeItem* m_head = nullptr;
    CAttributeItem* m_tail = nullptr;
};
