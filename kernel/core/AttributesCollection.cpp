// The attribute collection: the item list, lookups, copying and the layer-object property set.

#include "core/AttributesCollection.h"

#include <cstring>
#include <vector>

#include "core/ContextLink.h"
#include "platform/Cp1251.h"

namespace {

// Constness stops at the collection: FindItem and Head are const but hand out plain item pointers,
// which is how the const lookups below can return values the caller may change.
CAttributesCollection* Self(Ckor_Attributes* a) { return CAttributesCollection::From(a); }
const CAttributesCollection* Self(const Ckor_Attributes* a) { return CAttributesCollection::From(a); }

// A lookup text: null reads as empty.
std::string Text(const char* s) { return s ? std::string(s) : std::string(); }
// The same as a view, for the lookups that only compare: they are asked at every mouse move.
std::string_view TextView(const char* s) { return s ? std::string_view(s) : std::string_view(); }

// The cast is unchecked, so the pointer must really be a CAttributeItem; null stays null.
const CAttributeItem* AsItem(const Ckor_AttributeValue* v) { return static_cast<const CAttributeItem*>(v); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// CAttributesCollection

CAttributesCollection::CAttributesCollection()
    : COV_Object(OV_CLASS_ATTRIBUTES)
{
}

CAttributesCollection::~CAttributesCollection()
{
    RemoveAll();
}

// Frees every item, fixed ones included, and calls no callback. Pointers to items that callers
// still hold are dangling afterwards.
void CAttributesCollection::RemoveAll()
{
    CAttributeItem* item = m_head;
    // The list is detached before the first delete, so the collection already reads as empty while
    // its items are being destroyed.
    m_head = m_tail = nullptr;
    while (item) {
        // The link has to be read before the item that holds it is freed.
        CAttributeItem* next = item->m_next;
        delete item;
        item = next;
    }
}

// Linear search in insertion order, so with the same name in two sections the item added first
// wins. The text is compared uncut, while Add stores names cut to their field: a longer name has
// to be cut the same way to be found.
CAttributeItem* CAttributesCollection::FindItem(std::string_view name) const
{
    for (CAttributeItem* item = m_head; item; item = item->m_next) {
        if (item->m_name == name)
            return item;
    }
    return nullptr;
}

CAttributeItem* CAttributesCollection::FindItem(std::string_view section, std::string_view name) const
{
    for (CAttributeItem* item = m_head; item; item = item->m_next) {
        if (item->m_section == section && item->m_name == name)
            return item;
    }
    return nullptr;
}

// A section and name pair stays unique because an existing item is returned as it is. The
// requested type, size, options and description are then ignored, so the result may be of another
// type than asked for. Texts must arrive already fitted to their fields, as both Add forms pass
// them.
CAttributeItem* CAttributesCollection::AddItem(const std::string& section, const std::string& name, uint32_t type,
    uint32_t size, uint32_t options, const std::string& description)
{
    if (CAttributeItem* existing = FindItem(section, name))
        return existing;
    auto* item = new CAttributeItem(this, section, name, type, size, options);
    item->m_description = description;
    Append(item);
    return item;
}

// Takes ownership: from here on Delete or RemoveAll frees the item. It must not be linked in
// another list, since its m_next is overwritten. The tail pointer spares a walk through the list.
void CAttributesCollection::Append(CAttributeItem* item)
{
    item->m_next = nullptr;
    item->m_collection = this;
    if (m_tail)
        m_tail->m_next = item;
    else
        m_head = item;
    m_tail = item;
}

// The links run one way only, so the walk is needed to find the predecessor. An item that is not
// in this list is left untouched. The fixed option is not looked at here; the Remove methods test
// it first.
void CAttributesCollection::Delete(CAttributeItem* item)
{
    CAttributeItem* previous = nullptr;
    for (CAttributeItem* p = m_head; p; previous = p, p = p->m_next) {
        if (p != item)
            continue;
        if (previous)
            previous->m_next = p->m_next;
        else
            m_head = p->m_next;
        // Removing the last item moves the tail back. When it was also the only one, previous is
        // null and head and tail both become null, the empty state Append tests for.
        if (m_tail == p)
            m_tail = previous;
        delete p;
        // Leaving at once matters: the loop's step would read m_next from the freed item.
        return;
    }
}

// Exchanges the two lists without copying, so item pointers stay valid but now belong to the other
// collection. Callback and user value stay where they were.
void CAttributesCollection::SwapItems(CAttributesCollection& other)
{
    std::swap(m_head, other.m_head);
    std::swap(m_tail, other.m_tail);
    // Each item points back at its owner, so both lists need their back pointers renewed after the
    // exchange.
    for (CAttributeItem* p = m_head; p; p = p->m_next)
        p->m_collection = this;
    for (CAttributeItem* p = other.m_head; p; p = p->m_next)
        p->m_collection = &other;
}

// ---------------------------------------------------------------------------------------------
// Lookups

Ckor_AttributeValue* Ckor_Attributes::Item(const char* name) const
{
    return Self(this)->FindItem(TextView(name));
}

Ckor_AttributeValue* Ckor_Attributes::Item(const char* section, const char* name) const
{
    return Self(this)->FindItem(TextView(section), TextView(name));
}

// Counts from 0; an index past the end runs off the list and gives null.
Ckor_AttributeValue* Ckor_Attributes::Item(int index) const
{
    if (index < 0)
        return nullptr;
    CAttributeItem* item = Self(this)->Head();
    for (; item && index > 0; --index)
        item = item->m_next;
    return item;
}

Ckor_AttributeValue* Ckor_Attributes::Item(const char* section, int index) const
{
    if (index < 0)
        return nullptr;
    const std::string s = Text(section);
    for (CAttributeItem* item = Self(this)->Head(); item; item = item->m_next) {
        // The index drops only for items of the section, since && skips the decrement for others.
        // With sections A, B, A and index 1, the first A lowers it to 0, B is passed over and the
        // second A is returned.
        if (item->m_section == s && index-- == 0)
            return item;
    }
    return nullptr;
}

int Ckor_Attributes::FindAttribute(const char* name) const
{
    return Item(name) ? 1 : 0;
}

int Ckor_Attributes::FindAttribute(const char* section, const char* name) const
{
    return Item(section, name) ? 1 : 0;
}

Ckor_AttributeValue* Ckor_Attributes::GetFirstItem() const
{
    return Self(this)->Head();
}

Ckor_AttributeValue* Ckor_Attributes::GetFirstItem(const char* section) const
{
    // The literal 0 matches the int overload exactly, so it is taken as an index and not as a null
    // name.
    return Item(section, 0);
}

// Follows the item's own link without consulting this collection. The item must still exist, so a
// loop that removes items has to fetch the next one first.
Ckor_AttributeValue* Ckor_Attributes::GetNextItem(const Ckor_AttributeValue* item) const
{
    return item ? AsItem(item)->m_next : nullptr;
}

// The search starts behind the given item, whose own section need not be the one asked for.
Ckor_AttributeValue* Ckor_Attributes::GetNextItem(const char* section, const Ckor_AttributeValue* item) const
{
    if (!item)
        return nullptr;
    const std::string s = Text(section);
    for (CAttributeItem* p = AsItem(item)->m_next; p; p = p->m_next) {
        if (p->m_section == s)
            return p;
    }
    return nullptr;
}

// The position counts items of all sections, so it suits Item(int) and not the form with a
// section.
int Ckor_Attributes::GetAttributeNumber(const char* name) const
{
    const std::string n = Text(name);
    int index = 0;
    for (CAttributeItem* item = Self(this)->Head(); item; item = item->m_next, ++index) {
        if (item->m_name == n)
            return index;
    }
    return -1;
}

// The inverse of Item(section, index): items of other sections do not advance the number.
int Ckor_Attributes::GetAttributeNumber(const char* section, const char* name) const
{
    const std::string s = Text(section);
    const std::string n = Text(name);
    int index = 0;
    for (CAttributeItem* item = Self(this)->Head(); item; item = item->m_next) {
        if (item->m_section != s)
            continue;
        if (item->m_name == n)
            return index;
        ++index;
    }
    return -1;
}

int Ckor_Attributes::GetItemsCount() const
{
    int count = 0;
    for (CAttributeItem* item = Self(this)->Head(); item; item = item->m_next)
        ++count;
    return count;
}

int Ckor_Attributes::GetItemsCount(int flag) const
{
    int count = 0;
    for (CAttributeItem* item = Self(this)->Head(); item; item = item->m_next) {
        if (item->m_persistent == flag)
            ++count;
    }
    return count;
}

int Ckor_Attributes::GetItemsCount(const char* section) const
{
    const std::string s = Text(section);
    int count = 0;
    for (CAttributeItem* item = Self(this)->Head(); item; item = item->m_next) {
        if (item->m_section == s)
            ++count;
    }
    return count;
}

// ---------------------------------------------------------------------------------------------
// Adding and removing

Ckor_AttributeValue* Ckor_Attributes::Add(const char* name, uint32_t type, uint32_t size, uint32_t options,
    const char* description)
{
    // The name is cut before the search, so adding the same overlong name twice finds the first
    // item.
    const std::string n = ov::FitCp1251Field(name, CAttributeItem::kNameSize);
    if (n.empty())
        return nullptr;
    CAttributesCollection* self = Self(this);
    if (CAttributeItem* existing = self->FindItem(n))
        return existing;
    return self->AddItem(std::string(), n, type, size, options,
        ov::FitCp1251Field(description, CAttributeItem::kDescriptionSize));
}

// Unlike the form without a section, an empty name is not refused here.
Ckor_AttributeValue* Ckor_Attributes::Add(const char* section, const char* name, uint32_t type, uint32_t size,
    uint32_t options, const char* description)
{
    return Self(this)->AddItem(ov::FitCp1251Field(section, CAttributeItem::kSectionSize),
        ov::FitCp1251Field(name, CAttributeItem::kNameSize), type, size, options,
        ov::FitCp1251Field(description, CAttributeItem::kDescriptionSize));
}

int Ckor_Attributes::Remove(const char* name)
{
    CAttributesCollection* self = Self(this);
    CAttributeItem* item = self->FindItem(TextView(name));
    // Only the first match is tested. If it is fixed the result is 0, even when another section
    // holds a removable item of that name.
    if (!item || (item->m_options & OV_ATTR_OPTION_FIXED))
        return 0;
    self->Delete(item);
    return 1;
}

int Ckor_Attributes::Remove(const char* section, const char* name)
{
    CAttributesCollection* self = Self(this);
    CAttributeItem* item = self->FindItem(TextView(section), TextView(name));
    if (!item || (item->m_options & OV_ATTR_OPTION_FIXED))
        return 0;
    self->Delete(item);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Copying

int Ckor_Attributes::CopyFrom(const Ckor_Attributes* source, int merge, int notify)
{
    if (!source)
        return 0;
    CAttributesCollection* self = Self(this);
    // A collection copied onto itself already holds what it would receive (emptying it first
    // would free the items being copied).
    if (source == this)
        return 1;
    const CAttributesCollection* from = Self(source);
    // Without merging even fixed items go, so item pointers taken earlier must not be used after
    // the call.
    if (!merge)
        self->RemoveAll();
    for (const CAttributeItem* s = from->Head(); s; s = s->m_next) {
        if (merge) {
            if (CAttributeItem* existing = self->FindItem(s->m_section, s->m_name)) {
                // The existing item keeps its place in the list, and pointers to it stay valid.
                existing->CopyContent(*s);
                continue;
            }
        }
        auto* item = new CAttributeItem(self, s->m_section, s->m_name, s->m_type, 0, s->m_options);
        item->CopyContent(*s);
        // Appending comes before the notification, so a callback can already find the item in the
        // collection; the source items that follow are not there yet.
        self->Append(item);
        item->Notify(notify);
    }
    return 1;
}

// A collection holds one callback; a second call replaces the first together with its user value.
void Ckor_Attributes::SetCallbackProc(OV_AttributesCallback callback, intptr_t user)
{
    CAttributesCollection* self = Self(this);
    self->m_callback = callback;
    self->m_user = user;
}

// ---------------------------------------------------------------------------------------------
// Layer-object properties

namespace {

struct LayerProperty {
    const char* name;
    uint32_t type;
    uint32_t size;
    uint32_t options;
    int description;   // program text number, 0 for none
    // When false, InitForLayerObject leaves the item's value alone.
    bool hasValue;
    int value;
};

// Options 2 is fixed and 6 is fixed plus hidden (2 + 4), so Remove refuses all of these items. In
// an emptied collection the rows also set the item order.
const LayerProperty kLayerProperties[] = {
    {"Название", OV_ATTR_STRING, 256, 2, 1002, false, 0},
    {"Видимость", OV_ATTR_BOOL, 4, 6, 0, true, 1},
    {"Редактируемость", OV_ATTR_BOOL, 4, 6, 0, true, 1},
    {"Группа", OV_ATTR_INT, 4, 2, 1003, true, 0},
    {"Активность", OV_ATTR_BOOL, 4, 6, 0, true, 1},
    {"Description", OV_ATTR_STRING, 1024, 6, 0, false, 0},
    {"Editor", OV_ATTR_STRING, 256, 6, 0, false, 0},
    {"Author", OV_ATTR_STRING, 256, 6, 0, false, 0},
    {"Software", OV_ATTR_STRING, 256, 6, 0, false, 0},
    {"HostComputer", OV_ATTR_STRING, 256, 6, 0, false, 0},
    {"Copyright", OV_ATTR_STRING, 256, 6, 0, false, 0},
    {"Режим наложения", OV_ATTR_ENUM, 4, 2, 1004, true, 0},
    {"Непрозрачность", OV_ATTR_RANGE, 4, 2, 1005, true, 100},
    {"Включить цвет прозрачности", OV_ATTR_CHECK, 4, 2, 0, true, 0},
    {"Цвет прозрачности", OV_ATTR_COLOR, 4, 2, 1007, true, 0},
};

// The blend modes, by their index.
const char* const kBlendModes[] = {
    "Нормальный",
    "Растворение",
    "Умножение",
    "Экран",
    "Перекрытие",
    "Мягкий свет",
    "Жесткий свет",
    "Сложение",
    "Вычитание",
    "Темнее",
    "Светлее",
    "Разница",
    "Исключение",
    "Оттенок",
    "Насыщенность",
    "Цвет",
    "Яркость",
};
// The enum item stores the index, so inserting or reordering entries changes what stored values
// mean. The default 0 selects the first entry.
static_assert(std::size(kBlendModes) == 17);

}  // namespace

// With `keep` set, Add finds items by name in any section and leaves their type and description as
// they are, but rows with a value are still reset, opacity to 100 for example. The text properties
// keep what they held.
int Ckor_Attributes::InitForLayerObject(CKOR* kor, int keep)
{
    if (!keep)
        Self(this)->RemoveAll();
    for (const LayerProperty& p : kLayerProperties) {
        const std::string description = p.description ? ov::ContextProgramText(kor, p.description) : std::string();
        Ckor_AttributeValue* item = Add(p.name, p.type, p.size, p.options, description.c_str());
        if (!item)
            continue;
        if (p.type == OV_ATTR_ENUM) {
            // Kept items get the list anew, not a second copy of it.
            item->ClearEnumValues();
            for (uint32_t i = 0; i < std::size(kBlendModes); ++i)
                item->AddEnumValue(i, kBlendModes[i]);
        }
        if (p.type == OV_ATTR_RANGE)
            item->SetRangeData(0, 100, 0);
        if (p.hasValue)
            item->SetInt(p.value, 0);
    }
    return 1;
}
