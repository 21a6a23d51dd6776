/*
 * Implements the conditions, categories and ordered list that decide which table rows a category
 * takes and how they are drawn. A match goes from the category to its three conditions, and each
 * condition reads one cell of the row through the table. Ownership runs downwards: the list
 * deletes its categories, and a category deletes its conditions and releases the one reference it
 * holds on its style. Copies are made through the interfaces, so the source may be another
 * implementation of them.
 */
#include "vector/VectorCategory.h"

#include <cstring>
#include <new>
#include <utility>

#include "platform/CaseFold.h"
#include "styles/StyleObject.h"
#include "vector/VectorTable.h"

COV_FieldValue* CreateFieldValue()
{
    return new (std::nothrow) CFieldValue();
}

COV_VectorCategory* CreateVectorCategory()
{
    // The constructor itself throws when a condition cannot be allocated, and a nothrow new would
    // let that exception through, so it is caught here and turned into null.
    try {
        return new CVectorCategory();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

COV_VectorCategoryList* CreateVectorCategoryList()
{
    return new (std::nothrow) CVectorCategoryList();
}

// ---------------------------------------------------------------- one condition

COV_FieldValue* CFieldValue::Clone()
{
    COV_FieldValue* copy = CreateFieldValue();
    if (copy)
        copy->CopyFrom(this);
    return copy;
}

int CFieldValue::Match(Ckor_VectorTable* table, int64_t row)
{
    if (!table)
        return 0;
    // An unset condition restricts nothing, so a category that uses one condition is not blocked
    // by its other two.
    if (m_column < 0 || m_value.empty())
        return 1;
    // The cell is decoded by the columns its row lies in now, never by columns still being
    // edited: those may give the cell another size than it has.
    auto* rows = static_cast<CVectorTable*>(table);
    if (m_column >= rows->GetCurrentColumns().GetSize())
        return 0;
    return ov::EqualNoCase(rows->GetCellText(row, m_column), m_value) ? 1 : 0;
}

void CFieldValue::CopyFrom(COV_FieldValue* other)
{
    if (!other || other == this)
        return;
    m_name = other->GetName();
    m_column = other->GetColumn();
    m_value = other->GetValue();
}

void CFieldValue::Delete()
{
    // The object must have come from new, and no member may be touched after this call.
    delete this;
}

void CFieldValue::Set(std::string name, int column, std::string value)
{
    m_name = std::move(name);
    m_column = column;
    m_value = std::move(value);
}

// ---------------------------------------------------------------- a category

CVectorCategory::CVectorCategory()
{
    for (COV_FieldValue*& field : m_fields) {
        field = CreateFieldValue();
        if (!field)
            throw std::bad_alloc();
    }
}

CVectorCategory::~CVectorCategory()
{
    for (COV_FieldValue* field : m_fields)
        if (field)
            field->Delete();
    if (m_style)
        m_style->Release();
}

COV_VectorCategory* CVectorCategory::Clone()
{
    COV_VectorCategory* copy = CreateVectorCategory();
    if (copy)
        copy->CopyFrom(this);
    return copy;
}

int CVectorCategory::Match(Ckor_VectorTable* table, int64_t row)
{
    if (!table)
        return 0;
    // The first condition that fails ends the test. With a table given, a category whose three
    // conditions are all unset matches any row.
    for (COV_FieldValue* field : m_fields)
        if (!field->Match(table, row))
            return 0;
    return 1;
}

void CVectorCategory::CopyFrom(COV_VectorCategory* other)
{
    if (!other || other == this)
        return;
    // Conditions are numbered from 1 in the interface but stored from 0.
    for (int i = 0; i < 3; ++i)
        m_fields[i]->CopyFrom(other->GetFieldValue(i + 1));
    SetValues(other->GetValues());
    // GetStyle adds a reference for this method and SetStyle takes one of its own, so the first is
    // released once the style is set.
    COV_StyleObject* style = other->GetStyle();
    SetStyle(style);
    if (style)
        style->Release();
    m_kind = other->GetKind();
}

void CVectorCategory::Delete()
{
    delete this;
}

COV_FieldValue* CVectorCategory::GetFieldValue(int number)
{
    // Bits above the low byte are ignored: 258 (0x102) gives condition 2, while 0, 4 and 256 give
    // null.
    const int n = number & 0xFF;
    return n >= 1 && n <= 3 ? m_fields[n - 1] : nullptr;
}

COV_StyleObject* CVectorCategory::GetStyle()
{
    if (m_style)
        m_style->AddRef();
    return m_style;
}

void CVectorCategory::SetValues(const void* values)
{
    // The source must hold at least 32 readable bytes; null leaves the values as they were.
    if (values)
        std::memcpy(&m_values, values, sizeof m_values);
}

void CVectorCategory::SetFieldValue(int number, std::string name, int column, std::string value)
{
    if (COV_FieldValue* field = GetFieldValue(number))
        field->Set(std::move(name), column, std::move(value));
}

void CVectorCategory::CopyFieldValue(int number, COV_FieldValue* source)
{
    if (COV_FieldValue* field = GetFieldValue(number))
        field->CopyFrom(source);
}

void CVectorCategory::SetStyle(COV_StyleObject* style)
{
    // The new reference first, so that setting the style held already keeps it alive.
    if (style)
        style->AddRef();
    if (m_style)
        m_style->Release();
    m_style = style;
}

std::string CVectorCategory::ToString()
{
    std::string text;
    for (COV_FieldValue* field : m_fields) {
        const std::string& value = field->GetValue();
        if (value.empty())
            continue;
        // The separator goes only between texts already taken: "a", "" and "b" give "a, b".
        if (!text.empty())
            text += ", ";
        text += value;
    }
    return text;
}

// ---------------------------------------------------------------- the list

CVectorCategoryList::~CVectorCategoryList()
{
    RemoveAll();
}

COV_VectorCategoryList* CVectorCategoryList::Clone()
{
    COV_VectorCategoryList* copy = CreateVectorCategoryList();
    if (copy)
        copy->CopyFrom(this);
    return copy;
}

void CVectorCategoryList::CopyFrom(COV_VectorCategoryList* other)
{
    // Emptying this list first would leave nothing to copy from itself.
    if (!other || other == this)
        return;
    RemoveAll();
    // A category that cannot be cloned is skipped, so the copy may end up shorter. A clone that
    // Add refuses still belongs to this loop and is deleted here.
    for (int i = 0; i < other->GetCount(); ++i) {
        COV_VectorCategory* category = other->Get(i);
        COV_VectorCategory* copy = category ? category->Clone() : nullptr;
        if (copy && !Add(copy))
            copy->Delete();
    }
}

void CVectorCategoryList::Delete()
{
    delete this;
}

int CVectorCategoryList::Add(COV_VectorCategory* category)
{
    if (!category)
        return 0;
    // The two flags are gathered over all three conditions, not per condition: a name in condition
    // 1 and a value in condition 2 are enough.
    bool anyValue = false;
    bool anyName = false;
    for (int i = 1; i <= 3; ++i) {
        COV_FieldValue* field = category->GetFieldValue(i);
        anyValue = anyValue || !field->GetValue().empty();
        anyName = anyName || !field->GetName().empty();
    }
    if (!anyValue || !anyName)
        return 0;
    m_categories.push_back(category);
    return 1;
}

COV_VectorCategory* CVectorCategoryList::Get(int index)
{
    if (index < 0 || index >= GetCount())
        return nullptr;
    return m_categories[static_cast<size_t>(index)];
}

void CVectorCategoryList::RemoveAll()
{
    // The list is emptied before the first category is deleted, so it holds no freed pointer while
    // the deletions run.
    std::vector<COV_VectorCategory*> gone;
    gone.swap(m_categories);
    for (COV_VectorCategory* category : gone)
        category->Delete();
}

void CVectorCategoryList::Remove(int index)
{
    if (index < 0 || index >= GetCount())
        return;
    COV_VectorCategory* category = m_categories[static_cast<size_t>(index)];
    // Erased first, so that the list no longer holds the pointer when its category is freed.
    m_categories.erase(m_categories.begin() + index);
    category->Delete();
}

void CVectorCategoryList::Swap(int first, int second)
{
    if (first < 0 || second < 0 || first >= GetCount() || second >= GetCount())
        return;
    std::swap(m_categories[static_cast<size_t>(first)], m_categories[static_cast<size_t>(second)]);
}
