#pragma once
// Attribute collections: ordered lists of typed, named values keyed by a section path
// ("Изображение\Общие") and a name. They hold the settings tree, the properties of documents,
// layers and object descriptions, and the parameters of commands.
//
// `Ckor_Attributes` (a collection) and `Ckor_AttributeValue` (one item) are the exported
// interfaces; they carry no data, and a pointer to one always points at the kernel's
// `CAttributesCollection` or `CAttributeItem` (core/AttributesCollection.h). Nobody creates or
// deletes them through these types.
//
// Sections and names compare exactly, byte for byte and with case. Texts are UTF-8 here and
// are kept to what their fixed Windows-1251 record fields hold: 127 characters for a section,
// a name or a button title, 255 for a description or an enum entry text. The value buffers of
// string and folder items hold Windows-1251 text, as records and the settings file store it;
// GetString and SetString convert.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/ButtonValue.h"
#include "core/DibPicture.h"

class CKOR;
class Ckor_Attributes;
class Ckor_AttributeValue;

// Item types.
enum : uint32_t {
    OV_ATTR_STRING = 1,
    OV_ATTR_SHORT = 2,
    OV_ATTR_INT = 3,
    OV_ATTR_FLOAT = 4,
    OV_ATTR_DOUBLE = 5,
    OV_ATTR_BOOL = 6,
    OV_ATTR_ENUM = 7,
    OV_ATTR_RANGE = 8,
    OV_ATTR_COLOR = 9,
    OV_ATTR_FONT = 10,
    OV_ATTR_PATH = 11,
    OV_ATTR_BUTTON = 12,
    OV_ATTR_CHECK = 13,
};

// Option bits; the others are stored but not interpreted.
enum : uint32_t {
    OV_ATTR_OPTION_FIXED = 0x2,    // the item cannot be removed
    OV_ATTR_OPTION_HIDDEN = 0x4,   // the item is not shown in property lists
};

// Function messages sent by Ckor_AttributeValue::Enable.
enum : uint32_t {
    FNMSG_ATTRIBUTE_ENABLED = 2001019,
    FNMSG_ATTRIBUTE_DISABLED = 2001020,
};

// Called by every setter with (collection, item's section, item's name, the user value given
// to SetCallbackProc, the setter's notify argument).
typedef void (*OV_AttributesCallback)(Ckor_Attributes* collection, const char* section, const char* name,
    intptr_t user, int notify);

class Ckor_AttributeValue {
public:
    Ckor_AttributeValue(const Ckor_AttributeValue&) = delete;
    Ckor_AttributeValue& operator=(const Ckor_AttributeValue&) = delete;

    uint32_t GetType() const;
    uint32_t GetSize() const;
    uint32_t GetOptions() const;
    // The value buffer, GetSize() bytes.
    void* GetData();
    const void* GetData() const;
    const char* GetSectionName() const;
    const char* GetName() const;
    const char* GetDescription() const;

    int IsEmpty() const;
    // Marks the value empty (the bytes stay) and calls the callback.
    void Empty(int notify);

    int16_t GetSmallInt() const;
    int GetInt() const;
    int GetBool() const { return GetInt(); }
    float GetFloat() const;
    double GetDouble() const;
    // The value as UTF-8 text, cut at a character boundary to size - 1 bytes and terminated;
    // all zero bytes for an item of a type outside 1 to 13 or an enum index without an entry.
    void GetString(char* buffer, uint32_t size) const;
    std::string GetString() const;

    // Each setter converts by the item's type, clears the empty flag and calls the callback
    // with `notify`, also when the type takes nothing from it.
    void SetSmallInt(int16_t value, int notify);
    void SetInt(int value, int notify);
    void SetBool(int value, int notify) { SetInt(value, notify); }
    void SetFloat(float value, int notify);
    void SetDouble(double value, int notify);
    void SetString(const char* text, int notify);
    // Copies min(length, GetSize()) raw bytes, whatever the type.
    void SetData(const void* data, uint32_t length, int notify);

    // Range items: the bounds (the value is not adjusted). No effect on other types.
    void SetRangeData(int minimum, int maximum, int notify);
    int GetRangeData(int* minimum, int* maximum) const;

    // Enum items.
    void ClearEnumValues();
    // Inserts an entry (a position past the end first fills the gap with empty entries) and
    // takes the picture; 0 for other types.
    int AddEnumValue(uint32_t position, const char* text, ov::DibPicture picture = {});
    uint32_t GetEnumValuesCount() const;
    const char* GetEnumString(uint32_t position) const;
    // The entry's picture, or nullptr when it has none.
    const ov::DibPicture* GetEnumBitmap(uint32_t position) const;
    int GetEnumSel() const { return GetInt(); }
    void SetEnumSel(int index, int notify) { SetInt(index, notify); }
    // Orders the entries by their Windows-1251 texts as unsigned bytes; the selection index
    // is not adjusted.
    int SortEnumValueByName(int ascending);
    // The item of the same section named like this one followed by "_path", for enum items.
    Ckor_AttributeValue* GetAttributeEnumImagesPath() const;

    int IsEnabled() const;
    // Stores the flag and sends FNMSG_ATTRIBUTE_ENABLED or FNMSG_ATTRIBUTE_DISABLED through the
    // application's function registry, with the section and name texts as words and this value
    // as object; no callback.
    void Enable(CKOR* kor, int enable);

    COV_ButtonValue* GetButton();
    const COV_ButtonValue* GetButton() const;
    void SetButton(int value, const char* title, uint32_t id, uint32_t style, const ov::RECT& rect,
        uint32_t layout, ov::DibPicture picture, int notify);

protected:
    Ckor_AttributeValue() = default;
    ~Ckor_AttributeValue() = default;
};

class Ckor_Attributes {
public:
    Ckor_Attributes(const Ckor_Attributes&) = delete;
    Ckor_Attributes& operator=(const Ckor_Attributes&) = delete;

    // The first item of that name in any section.
    Ckor_AttributeValue* Item(const char* name) const;
    Ckor_AttributeValue* Item(const char* section, const char* name) const;
    // Position in the whole list, or among the items of the section.
    Ckor_AttributeValue* Item(int index) const;
    Ckor_AttributeValue* Item(const char* section, int index) const;
    int FindAttribute(const char* name) const;
    int FindAttribute(const char* section, const char* name) const;

    Ckor_AttributeValue* GetFirstItem() const;
    Ckor_AttributeValue* GetFirstItem(const char* section) const;
    Ckor_AttributeValue* GetNextItem(const Ckor_AttributeValue* item) const;
    Ckor_AttributeValue* GetNextItem(const char* section, const Ckor_AttributeValue* item) const;

    int GetAttributeNumber(const char* name) const;
    int GetAttributeNumber(const char* section, const char* name) const;

    int GetItemsCount() const;
    // Items whose persistence flag equals `flag`.
    int GetItemsCount(int flag) const;
    int GetItemsCount(const char* section) const;

    // Returns the existing item of that name (first form: in any section) unchanged, or
    // appends a new one with an empty section (first form) and a zeroed value buffer sized by
    // the type. The first form gives null for an empty name.
    Ckor_AttributeValue* Add(const char* name, uint32_t type, uint32_t size, uint32_t options,
        const char* description = nullptr);
    Ckor_AttributeValue* Add(const char* section, const char* name, uint32_t type, uint32_t size,
        uint32_t options, const char* description = nullptr);

    // Frees the first matching item: 1, or 0 when there is none or it is fixed.
    int Remove(const char* name);
    int Remove(const char* section, const char* name);

    // merge 0: replaces every item with copies of the source's, calling the callback for each.
    // merge non-zero: overwrites the items of the same section and name without a callback and
    // appends copies of the others with one. Returns 0 for a null source.
    int CopyFrom(const Ckor_Attributes* source, int merge, int notify);
    int CopyFrom(const Ckor_Attributes& source, int merge, int notify) { return CopyFrom(&source, merge, notify); }

    // Builds the property set of a layer object (emptying the collection first unless `keep`
    // is set); descriptions come from the string table of the main frame's module of `kor`.
    // Returns 1.
    int InitForLayerObject(CKOR* kor, int keep);

    void SetCallbackProc(OV_AttributesCallback callback, intptr_t user);

    // With a buffer of at least 4 bytes and a non-zero read flag: the size stored at its start;
    // otherwise the size the record needs (0 when it would not fit the record's i32 sizes).
    int GetSerializeSize(const void* buffer = nullptr, int read = 0, size_t length = 0) const;
    // Null buffer: the size. Writing: the record into `length` bytes, returning its size (0 when
    // it does not fit). Reading: rebuilds the collection from a record of at most `length`
    // bytes and returns its size; a record that is not whole and consistent is refused with 0
    // and the collection stays as it was. Reading calls no callback.
    int Serialize(void* buffer, int read, size_t length);

protected:
    Ckor_Attributes() = default;
    ~Ckor_Attributes() = default;
};
