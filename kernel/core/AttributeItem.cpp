// One attribute item: its value buffer, the conversions between the value types, enum
// entries, range bounds and button value.

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

#include <QGuiApplication>
#include <QScreen>
#include <QThread>

#include "core/AttributesCollection.h"
#include "core/ContextLink.h"
#include "platform/Cp1251.h"
#include "platform/Numbers.h"

namespace {

// Unchecked downcast: it holds only as long as each Ckor_AttributeValue is the base part of a
// CAttributeItem, whose fields the public methods below work on.
const CAttributeItem* Self(const Ckor_AttributeValue* v) { return static_cast<const CAttributeItem*>(v); }
CAttributeItem* Self(Ckor_AttributeValue* v) { return static_cast<CAttributeItem*>(v); }

// Fixed text fields of enum entries.

template <class T>
T Load(const std::vector<uint8_t>& buffer)
{
    // A buffer shorter than T reads as zero. The bytes are copied rather than cast, because a byte
    // vector promises neither the alignment nor an object of type T.
    T value{};
    if (buffer.size() >= sizeof(T))
        std::memcpy(&value, buffer.data(), sizeof(T));
    return value;
}

// Writes nothing into a buffer shorter than T. Callers name T explicitly, since the width written
// must be the one the item's type reads back.
template <class T>
void Store(std::vector<uint8_t>& buffer, T value)
{
    if (buffer.size() >= sizeof(T))
        std::memcpy(buffer.data(), &value, sizeof(T));
}

// Toward zero, saturating at the int range; NaN gives 0.
int32_t TruncToInt(double v)
{
    // Tested first: NaN fails both comparisons below and would reach the cast, which is undefined
    // for it, as for values outside the int range. 3e9 gives 2147483647 and -2.9 gives -2.
    if (std::isnan(v))
        return 0;
    if (v >= 2147483647.0)
        return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

// A finite double beyond FLT_MAX, such as 1e39, is turned into a signed infinity here, because the
// plain conversion is undefined for it. NaN and infinities go through the cast.
float ToFloat(double v)
{
    if (std::isfinite(v) && std::fabs(v) > FLT_MAX)
        return v > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    return static_cast<float>(v);
}

// The Windows-1251 text of a string or folder value, up to its first zero or the buffer end.
std::string_view RawText(const std::vector<uint8_t>& buffer)
{
    const char* p = reinterpret_cast<const char*>(buffer.data());
    // A text may fill the buffer without a closing zero, so the search is bounded by its size. The
    // result is a view into the buffer and goes stale once the value is rewritten.
    const void* zero = buffer.empty() ? nullptr : std::memchr(p, 0, buffer.size());
    const size_t n = zero ? static_cast<size_t>(static_cast<const char*>(zero) - p) : buffer.size();
    return std::string_view(p, n);
}

void SetText(std::vector<uint8_t>& buffer, std::string_view utf8)
{
    if (!buffer.empty())
        ov::Utf8ToCp1251Field(utf8, reinterpret_cast<char*>(buffer.data()), buffer.size());
}

int32_t ClampToRange(int32_t v, int32_t minimum, int32_t maximum)
{
    // An empty or reversed range yields the minimum whatever the value; 150 within 0..100 yields
    // 100.
    if (v <= minimum || maximum <= minimum)
        return minimum;
    if (v >= maximum)
        return maximum;
    return v;
}

// Logical pixels per inch of the screen, for font heights in points.
int ScreenPixelsPerInch()
{
    // The screen is read only on the application's own thread; elsewhere, or before the
    // application object exists, 96 is used.
    if (qApp && QThread::currentThread() == qApp->thread()) {
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const double dpi = screen->logicalDotsPerInchY();
            // Keeps the result at 1 or more, since FontText divides by it.
            if (dpi >= 1.0 && dpi < 10000.0)
                return static_cast<int>(std::lround(dpi));
        }
    }
    return 96;
}

// A font value: i32 (not read), LOGFONTA (i32 height first, face name of 32 bytes at its
// offset 28), i32 text colour.
constexpr size_t kFontHeightOffset = 4;
// Skips the leading i32 and the 28 bytes before the face name. With the face and the colour the
// value comes to 4 + 60 + 4 = 68 bytes, the size ValueSizeForType gives.
constexpr size_t kFontFaceOffset = 4 + 28;
constexpr size_t kFontFaceSize = 32;

std::string FontText(const std::vector<uint8_t>& buffer)
{
    if (buffer.size() < kFontFaceOffset + kFontFaceSize)
        return {};
    int32_t height = 0;
    std::memcpy(&height, buffer.data() + kFontHeightOffset, sizeof(height));
    const std::string face = ov::Cp1251FieldToUtf8(reinterpret_cast<const char*>(buffer.data()) + kFontFaceOffset,
        kFontFaceSize);
    // A multiply-divide rounding half away from zero, then made positive.
    const int64_t dpi = ScreenPixelsPerInch();
    // Widened to 64 bits first, as the lowest int has no positive counterpart in 32. Height -13 at
    // 96 per inch: 13 * 72 = 936, plus 48 is 984, divided by 96 gives 10 points.
    const int64_t scaled = std::llabs(static_cast<int64_t>(height)) * 72;
    const int64_t points = (scaled + dpi / 2) / dpi;
    return ov::FormatC("%s (%lld)", face.c_str(), static_cast<long long>(points));
}

// Stores a number as SetInt does: converted by the item's type, clamped for a range item,
// nothing for font, folder and unknown types.
void StoreInt(CAttributeItem& item, int value)
{
    auto& v = item.m_value;
    switch (item.m_type) {
    case OV_ATTR_STRING:
        SetText(v, ov::FormatC("%d", value));
        break;
    case OV_ATTR_SHORT:
        // Keeps the low 16 bits instead of saturating: 70000 is stored as 4464.
        Store<int16_t>(v, static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(value) & 0xFFFFu)));
        break;
    case OV_ATTR_FLOAT:
        Store<float>(v, static_cast<float>(value));
        break;
    case OV_ATTR_DOUBLE:
        Store<double>(v, static_cast<double>(value));
        break;
    case OV_ATTR_INT:
    case OV_ATTR_COLOR:
    case OV_ATTR_BOOL:
    case OV_ATTR_BUTTON:
    case OV_ATTR_CHECK:
    case OV_ATTR_ENUM:
        Store<int32_t>(v, value);
        break;
    case OV_ATTR_RANGE:
        // Uses the bounds held now, so SetRangeData has to come before the value.
        Store<int32_t>(v, ClampToRange(value, item.m_rangeMin, item.m_rangeMax));
        break;
    default:
        break;
    }
}

// A plain interval test: it holds while OV_ATTR_STRING and OV_ATTR_CHECK remain the lowest and
// highest of the known type numbers.
bool IsKnownType(uint32_t type) { return type >= OV_ATTR_STRING && type <= OV_ATTR_CHECK; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// CAttributeItem

CAttributeItem::CAttributeItem(CAttributesCollection* collection, const std::string& section,
    const std::string& name, uint32_t type, uint32_t size, uint32_t options)
    : m_section(section)
    , m_name(name)
    , m_type(type)
    , m_value(ValueSizeForType(type, size), 0)
    , m_options(options)
    , m_collection(collection)
{
}

// The requested size counts only for texts, where zero means 256, and for unknown types. The fixed
// sizes must cover what Load and Store use for the type; a smaller buffer would read as 0 and drop
// writes.
uint32_t CAttributeItem::ValueSizeForType(uint32_t type, uint32_t size)
{
    switch (type) {
    case OV_ATTR_STRING:
    case OV_ATTR_PATH:
        return size == 0 ? 256 : size;
    case OV_ATTR_SHORT:
        return 2;
    case OV_ATTR_DOUBLE:
        return 8;
    case OV_ATTR_FONT:
        return 68;
    case OV_ATTR_INT:
    case OV_ATTR_FLOAT:
    case OV_ATTR_BOOL:
    case OV_ATTR_ENUM:
    case OV_ATTR_RANGE:
    case OV_ATTR_COLOR:
    case OV_ATTR_BUTTON:
    case OV_ATTR_CHECK:
        return 4;
    default:
        return size;
    }
}

// The flag is handed to the callback, not tested here: a setter called with notify 0 still runs
// it. Setters call this last so that the callback finds the new value. An item without a
// collection reports to nobody.
void CAttributeItem::Notify(int notify)
{
    if (m_collection && m_collection->m_callback)
        m_collection->m_callback(m_collection, m_section.c_str(), m_name.c_str(), m_collection->m_user, notify);
}

// Leaves m_collection alone, so the copy goes on reporting to its own collection, and sends no
// notification. Replacing the value and the names can make pointers from GetData and GetName
// stale.
void CAttributeItem::CopyContent(const CAttributeItem& source)
{
    if (this == &source)
        return;
    m_persistent = source.m_persistent;
    m_section = source.m_section;
    m_name = source.m_name;
    m_description = source.m_description;
    m_type = source.m_type;
    m_value = source.m_value;
    m_enumValues = source.m_enumValues;
    m_rangeMin = source.m_rangeMin;
    m_rangeMax = source.m_rangeMax;
    m_options = source.m_options;
    m_empty = source.m_empty;
    m_enabled = source.m_enabled;
    m_button = source.m_button;
}

// ---------------------------------------------------------------------------------------------
// Ckor_AttributeValue: fields

uint32_t Ckor_AttributeValue::GetType() const { return Self(this)->m_type; }
uint32_t Ckor_AttributeValue::GetSize() const { return static_cast<uint32_t>(Self(this)->m_value.size()); }
uint32_t Ckor_AttributeValue::GetOptions() const { return Self(this)->m_options; }
// Direct access to the value's bytes: writes through it neither clear the empty flag nor notify.
// GetSize tells how many bytes there are.
void* Ckor_AttributeValue::GetData() { return Self(this)->m_value.data(); }
const void* Ckor_AttributeValue::GetData() const { return Self(this)->m_value.data(); }
const char* Ckor_AttributeValue::GetSectionName() const { return Self(this)->m_section.c_str(); }
const char* Ckor_AttributeValue::GetName() const { return Self(this)->m_name.c_str(); }
const char* Ckor_AttributeValue::GetDescription() const { return Self(this)->m_description.c_str(); }
int Ckor_AttributeValue::IsEmpty() const { return Self(this)->m_empty; }
int Ckor_AttributeValue::IsEnabled() const { return Self(this)->m_enabled; }
COV_ButtonValue* Ckor_AttributeValue::GetButton() { return &Self(this)->m_button; }
const COV_ButtonValue* Ckor_AttributeValue::GetButton() const { return &Self(this)->m_button; }

void Ckor_AttributeValue::Empty(int notify)
{
    CAttributeItem* item = Self(this);
    // Only marks the item; the bytes stay and the getters still return the old value. The next
    // SetInt, SetDouble, SetString or SetData clears the mark.
    item->m_empty = 1;
    item->Notify(notify);
}

// ---------------------------------------------------------------------------------------------
// Ckor_AttributeValue: reading the value

int Ckor_AttributeValue::GetInt() const
{
    const CAttributeItem* item = Self(this);
    const auto& v = item->m_value;
    switch (item->m_type) {
    case OV_ATTR_STRING:
        return ov::ParseLeadingInt(RawText(v));
    case OV_ATTR_SHORT:
        return Load<int16_t>(v);
    case OV_ATTR_FLOAT:
        return TruncToInt(Load<float>(v));
    case OV_ATTR_DOUBLE:
        return TruncToInt(Load<double>(v));
    case OV_ATTR_INT:
    case OV_ATTR_COLOR:
    case OV_ATTR_BOOL:
    case OV_ATTR_BUTTON:
    case OV_ATTR_CHECK:
    case OV_ATTR_ENUM:
    case OV_ATTR_RANGE:
        return Load<int32_t>(v);
    default:
        return 0;
    }
}

// Wraps rather than saturates: 40000 comes back as -25536.
int16_t Ckor_AttributeValue::GetSmallInt() const
{
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(GetInt()) & 0xFFFFu));
}

double Ckor_AttributeValue::GetDouble() const
{
    const CAttributeItem* item = Self(this);
    const auto& v = item->m_value;
    switch (item->m_type) {
    case OV_ATTR_STRING:
        return ov::ParseLeadingDouble(RawText(v));
    case OV_ATTR_SHORT:
        return Load<int16_t>(v);
    case OV_ATTR_FLOAT:
        return Load<float>(v);
    case OV_ATTR_DOUBLE:
        return Load<double>(v);
    case OV_ATTR_INT:
    case OV_ATTR_COLOR:
    case OV_ATTR_BOOL:
    case OV_ATTR_BUTTON:
    case OV_ATTR_CHECK:
    case OV_ATTR_ENUM:
    case OV_ATTR_RANGE:
        return Load<int32_t>(v);
    default:
        return 0.0;
    }
}

float Ckor_AttributeValue::GetFloat() const
{
    // Integers pass through double exactly and are rounded once, here: 16777217 becomes 16777216.
    return ToFloat(GetDouble());
}

std::string Ckor_AttributeValue::GetString() const
{
    const CAttributeItem* item = Self(this);
    const auto& v = item->m_value;
    switch (item->m_type) {
    case OV_ATTR_STRING:
    case OV_ATTR_PATH:
        return ov::Cp1251ToUtf8(RawText(v));
    case OV_ATTR_SHORT:
    case OV_ATTR_INT:
    case OV_ATTR_COLOR:
    case OV_ATTR_RANGE:
        return ov::FormatC("%i", GetInt());
    case OV_ATTR_FLOAT:
        return ov::FormatC("%f", static_cast<double>(Load<float>(v)));
    case OV_ATTR_DOUBLE:
        return ov::FormatC("%f", Load<double>(v));
    case OV_ATTR_BOOL:
    case OV_ATTR_BUTTON:
    case OV_ATTR_CHECK:
        return GetInt() ? "TRUE" : "FALSE";
    case OV_ATTR_ENUM: {
        const int32_t index = Load<int32_t>(v);
        // The sign is tested first, since the cast to size_t would turn a negative index into a
        // huge one. An index with no entry, as after ClearEnumValues, gives an empty text.
        if (index < 0 || static_cast<size_t>(index) >= item->m_enumValues.size())
            return {};
        return item->m_enumValues[static_cast<size_t>(index)].text;
    }
    case OV_ATTR_FONT:
        return FontText(v);
    default:
        return {};
    }
}

void Ckor_AttributeValue::GetString(char* buffer, uint32_t size) const
{
    if (!buffer || size == 0)
        return;
    // Zeroing the whole buffer first leaves an empty text for unknown types and zeros behind a
    // short one.
    std::memset(buffer, 0, size);
    if (!IsKnownType(GetType()))
        return;
    ov::Utf8CopyToBuffer(GetString(), buffer, size);
}

// ---------------------------------------------------------------------------------------------
// Ckor_AttributeValue: setting the value

void Ckor_AttributeValue::SetInt(int value, int notify)
{
    CAttributeItem* item = Self(this);
    StoreInt(*item, value);
    item->m_empty = 0;
    item->Notify(notify);
}

void Ckor_AttributeValue::SetSmallInt(int16_t value, int notify)
{
    SetInt(value, notify);
}

// Has its own switch instead of going through SetInt, which would lose the fraction for text,
// float and double items.
void Ckor_AttributeValue::SetDouble(double value, int notify)
{
    CAttributeItem* item = Self(this);
    auto& v = item->m_value;
    switch (item->m_type) {
    case OV_ATTR_STRING:
        SetText(v, ov::FormatC("%f", value));
        break;
    case OV_ATTR_SHORT:
        // Saturates to int first and then keeps the low 16 bits: 70000.9 is stored as 4464, but
        // 1e12 becomes 2147483647 and then -1.
        Store<int16_t>(v, static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(TruncToInt(value)) & 0xFFFFu)));
        break;
    case OV_ATTR_FLOAT:
        Store<float>(v, ToFloat(value));
        break;
    case OV_ATTR_DOUBLE:
        Store<double>(v, value);
        break;
    case OV_ATTR_INT:
    case OV_ATTR_COLOR:
    case OV_ATTR_BOOL:
    case OV_ATTR_BUTTON:
    case OV_ATTR_CHECK:
    case OV_ATTR_ENUM:
        Store<int32_t>(v, TruncToInt(value));
        break;
    case OV_ATTR_RANGE:
        // Truncated before clamping: 99.9 in 0..100 is stored as 99.
        Store<int32_t>(v, ClampToRange(TruncToInt(value), item->m_rangeMin, item->m_rangeMax));
        break;
    default:
        break;
    }
    item->m_empty = 0;
    item->Notify(notify);
}

void Ckor_AttributeValue::SetFloat(float value, int notify)
{
    SetDouble(static_cast<double>(value), notify);
}

void Ckor_AttributeValue::SetString(const char* text, int notify)
{
    CAttributeItem* item = Self(this);
    auto& v = item->m_value;
    // A string_view must not be built from a null pointer, so null counts as an empty text.
    const std::string_view s = text ? std::string_view(text) : std::string_view();
    switch (item->m_type) {
    case OV_ATTR_STRING:
    case OV_ATTR_PATH:
        SetText(v, s);
        break;
    case OV_ATTR_SHORT:
        Store<int16_t>(v,
            static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(ov::ParseLeadingInt(s)) & 0xFFFFu)));
        break;
    case OV_ATTR_INT:
    case OV_ATTR_COLOR:
    case OV_ATTR_RANGE:   // parsed without clamping: callers that need the bounds use SetInt
        Store<int32_t>(v, ov::ParseLeadingInt(s));
        break;
    case OV_ATTR_FLOAT:
    case OV_ATTR_DOUBLE: {
        std::string dotted(s);
        // Accepts a decimal comma: "3,5" is parsed as 3.5. The replacement works on a copy, as the
        // view shows the caller's own text.
        std::replace(dotted.begin(), dotted.end(), ',', '.');
        const double d = ov::ParseLeadingDouble(dotted);
        if (item->m_type == OV_ATTR_FLOAT)
            Store<float>(v, ToFloat(d));
        else
            Store<double>(v, d);
        break;
    }
    case OV_ATTR_BOOL:
    case OV_ATTR_BUTTON:
    case OV_ATTR_CHECK:
        // Only the exact text TRUE, as GetString writes it, stores 1; "true" and "1" store 0.
        Store<int32_t>(v, s == "TRUE" ? 1 : 0);
        break;
    case OV_ATTR_ENUM: {
        // The last entry of that text wins.
        for (size_t i = item->m_enumValues.size(); i-- > 0;) {
            // Compares with the text as AddEnumValue fitted it to the field. Without a match the
            // old index stays, yet the item counts as set.
            if (item->m_enumValues[i].text == s) {
                Store<int32_t>(v, static_cast<int32_t>(i));
                break;
            }
        }
        break;
    }
    default:   // font and unknown types
        break;
    }
    item->m_empty = 0;
    item->Notify(notify);
}

void Ckor_AttributeValue::SetData(const void* data, uint32_t length, int notify)
{
    CAttributeItem* item = Self(this);
    // Excess bytes are dropped and missing ones keep their old content: 2 bytes given to a 4-byte
    // value change only the first two. Nothing is converted, and a range value is not clamped.
    const size_t n = std::min<size_t>(length, item->m_value.size());
    if (data && n)
        std::memcpy(item->m_value.data(), data, n);
    item->m_empty = 0;
    item->Notify(notify);
}

// ---------------------------------------------------------------------------------------------
// Ranges

void Ckor_AttributeValue::SetRangeData(int minimum, int maximum, int notify)
{
    CAttributeItem* item = Self(this);
    if (item->m_type != OV_ATTR_RANGE)
        return;
    // The stored value is not clamped to the new bounds; that waits for the next SetInt or
    // SetDouble.
    item->m_rangeMin = minimum;
    item->m_rangeMax = maximum;
    item->m_empty = 0;
    item->Notify(notify);
}

int Ckor_AttributeValue::GetRangeData(int* minimum, int* maximum) const
{
    const CAttributeItem* item = Self(this);
    // On failure neither output is touched; both pointers are required.
    if (item->m_type != OV_ATTR_RANGE || !minimum || !maximum)
        return 0;
    *minimum = item->m_rangeMin;
    *maximum = item->m_rangeMax;
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Enum entries

void Ckor_AttributeValue::ClearEnumValues()
{
    CAttributeItem* item = Self(this);
    // The stored index stays, so until entries return GetString gives an empty text.
    if (item->m_type == OV_ATTR_ENUM)
        item->m_enumValues.clear();
}

int Ckor_AttributeValue::AddEnumValue(uint32_t position, const char* text, ov::DibPicture picture)
{
    CAttributeItem* item = Self(this);
    if (item->m_type != OV_ATTR_ENUM)
        return 0;
    auto& entries = item->m_enumValues;
    // A position past the end is filled up with blank entries: with 3 entries, position 5 leaves
    // blanks at 3 and 4 and the new one at 5. Inserting earlier shifts later entries, while the
    // stored index stays as it was.
    if (position > entries.size())
        entries.resize(position);
    CAttributeItem::SEnumValue entry{ov::FitCp1251Field(text, CAttributeItem::kEnumTextSize), std::move(picture)};
    entries.insert(entries.begin() + position, std::move(entry));
    return 1;
}

uint32_t Ckor_AttributeValue::GetEnumValuesCount() const
{
    const CAttributeItem* item = Self(this);
    return item->m_type == OV_ATTR_ENUM ? static_cast<uint32_t>(item->m_enumValues.size()) : 0;
}

const char* Ckor_AttributeValue::GetEnumString(uint32_t position) const
{
    const CAttributeItem* item = Self(this);
    if (item->m_type != OV_ATTR_ENUM || position >= item->m_enumValues.size())
        return nullptr;
    // Points into the entry and holds only until entries are added, sorted or cleared.
    return item->m_enumValues[position].text.c_str();
}

const ov::DibPicture* Ckor_AttributeValue::GetEnumBitmap(uint32_t position) const
{
    const CAttributeItem* item = Self(this);
    if (item->m_type != OV_ATTR_ENUM || position >= item->m_enumValues.size())
        return nullptr;
    const ov::DibPicture& p = item->m_enumValues[position].picture;
    // A null result means either no such entry or an entry without a picture.
    return p.IsNull() ? nullptr : &p;
}

int Ckor_AttributeValue::SortEnumValueByName(int ascending)
{
    CAttributeItem* item = Self(this);
    auto& entries = item->m_enumValues;
    // Entries compare by their stored single-byte texts, zero-padded to the field, as unsigned
    // bytes; std::string compares its chars as unsigned, and a shorter text sorts first.
    std::vector<std::string> keys;
    keys.reserve(entries.size());
    // Converted once up front; keys and entries must then be swapped together to stay paired.
    for (const auto& e : entries)
        keys.push_back(ov::Utf8ToCp1251(e.text));
    const size_t n = entries.size();
    // Each pass carries the first text in order to place i: c, a, b becomes a, c, b and then a, b,
    // c. Strict comparison keeps equal texts in their order. The bound i + 1 < n also handles an
    // empty list, where n - 1 would wrap around.
    for (size_t i = 0; i + 1 < n; ++i) {
        for (size_t j = n - 1; j > i; --j) {
            const int c = keys[j - 1].compare(keys[j]);
            if (ascending ? c > 0 : c < 0) {
                std::swap(keys[j - 1], keys[j]);
                std::swap(entries[j - 1], entries[j]);
            }
        }
    }
    // The stored index is not moved along, so it may name another entry after sorting.
    return 1;
}

Ckor_AttributeValue* Ckor_AttributeValue::GetAttributeEnumImagesPath() const
{
    const CAttributeItem* item = Self(this);
    if (item->m_type != OV_ATTR_ENUM || !item->m_collection)
        return nullptr;
    // The path item is a sibling in the same section: an enum named logo is paired with logo_path.
    return item->m_collection->FindItem(item->m_section, item->m_name + "_path");
}

// ---------------------------------------------------------------------------------------------
// Enabling and buttons

void Ckor_AttributeValue::Enable(CKOR* kor, int enable)
{
    CAttributeItem* item = Self(this);
    item->m_enabled = enable;
    // Sent on every call, even if the state did not change, and in place of Notify. The names
    // travel as pointers into the item, so they hold only while it keeps its strings.
    ov::SendContextMessage(kor, enable ? FNMSG_ATTRIBUTE_ENABLED : FNMSG_ATTRIBUTE_DISABLED,
        reinterpret_cast<intptr_t>(item->m_section.c_str()), reinterpret_cast<intptr_t>(item->m_name.c_str()),
        static_cast<Ckor_AttributeValue*>(item));
}

void Ckor_AttributeValue::SetButton(int value, const char* title, uint32_t id, uint32_t style,
    const ov::RECT& rect, uint32_t layout, ov::DibPicture picture, int notify)
{
    CAttributeItem* item = Self(this);
    // The value goes through StoreInt whatever the type; the title, placement and picture below
    // apply to a button item alone.
    StoreInt(*item, value);
    if (item->m_type == OV_ATTR_BUTTON) {
        item->m_persistent = 0;
        item->m_button.SetTitle(title ? title : "");
        item->m_button.SetID(id);
        item->m_button.SetStyle(style);
        item->m_button.SetRect(rect);
        item->m_button.SetLayout(static_cast<int>(layout));
        item->m_button.SetHBitmap(std::move(picture));
    }
    item->m_empty = 0;
    item->Notify(notify);
}
