#pragma once
// Categories of a vector layer: which objects a category takes (up to three conditions on the
// attribute table) and how they are drawn (a style, its kind and a block of drawing values).
// The program and the plug-ins call the three interfaces through their virtual tables, so the
// order of their operations is fixed; each has a virtual destructor after them, so that a
// delete through the interface is defined too. Objects come from the three factories and are
// freed with Delete.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class COV_StyleObject;
class Ckor_VectorTable;

// The 32 bytes of drawing values that a category carries for the object's styled drawing.
struct OV_CATEGORY_VALUES {
    uint32_t colour;     // COLORREF
    int32_t width;       // pixel width or size
    double groundWidth;  // ground width or size
    double angle;        // markers and texts
    uint32_t unused;
    int32_t groundFlag;
};
static_assert(sizeof(OV_CATEGORY_VALUES) == 32);
static_assert(offsetof(OV_CATEGORY_VALUES, width) == 4);
static_assert(offsetof(OV_CATEGORY_VALUES, groundWidth) == 8);
static_assert(offsetof(OV_CATEGORY_VALUES, angle) == 16);
static_assert(offsetof(OV_CATEGORY_VALUES, unused) == 24);
static_assert(offsetof(OV_CATEGORY_VALUES, groundFlag) == 28);

// One condition: a column and the text its cell must show (compared without case).
class COV_FieldValue {
public:
    COV_FieldValue() = default;
    COV_FieldValue(const COV_FieldValue&) = default;
    COV_FieldValue& operator=(const COV_FieldValue&) { return *this; }

    virtual COV_FieldValue* Clone() = 0;
    // 0 without a table; 1 without a column or a value text; else whether the cell's display
    // text equals the value.
    virtual int Match(Ckor_VectorTable* table, int64_t row) = 0;
    // A null source changes nothing.
    virtual void CopyFrom(COV_FieldValue* other) = 0;
    virtual void Delete() = 0;
    virtual std::string& GetName() = 0;
    virtual int GetColumn() = 0;
    virtual std::string& GetValue() = 0;
    virtual void SetName(std::string name) = 0;
    virtual void SetColumn(int column) = 0;
    virtual void SetValue(std::string value) = 0;
    virtual void Set(std::string name, int column, std::string value) = 0;
    // Takes six argument words and answers 0.
    virtual int64_t Reserved(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) = 0;
    virtual ~COV_FieldValue() = default;
};

class COV_VectorCategory {
public:
    COV_VectorCategory() = default;
    COV_VectorCategory(const COV_VectorCategory&) = default;
    COV_VectorCategory& operator=(const COV_VectorCategory&) { return *this; }

    virtual COV_VectorCategory* Clone() = 0;
    // 0 without a table; 1 when conditions 1, 2 and 3 all match.
    virtual int Match(Ckor_VectorTable* table, int64_t row) = 0;
    // Conditions, drawing values, style and kind of the other; nothing for null or itself.
    virtual void CopyFrom(COV_VectorCategory* other) = 0;
    virtual void Delete() = 0;
    // The 32 bytes of OV_CATEGORY_VALUES held in the category.
    virtual void* GetValues() = 0;
    // Condition 1, 2 or 3 by the low byte of the number; null for any other.
    virtual COV_FieldValue* GetFieldValue(int number) = 0;
    // With one reference added for the caller; null when there is none.
    virtual COV_StyleObject* GetStyle() = 0;
    virtual int GetKind() = 0;
    virtual void SetValues(const void* values) = 0;
    virtual void SetFieldValue(int number, std::string name, int column, std::string value) = 0;
    virtual void CopyFieldValue(int number, COV_FieldValue* source) = 0;
    // Holds one reference on the new style, releasing the old one.
    virtual void SetStyle(COV_StyleObject* style) = 0;
    virtual void SetKind(int kind) = 0;
    virtual int64_t Reserved(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) = 0;
    // The non-empty value texts of conditions 1, 2 and 3, joined by ", ".
    virtual std::string ToString() = 0;
    virtual ~COV_VectorCategory() = default;
};

// An ordered list that owns its categories.
class COV_VectorCategoryList {
public:
    COV_VectorCategoryList() = default;
    COV_VectorCategoryList(const COV_VectorCategoryList&) = default;
    COV_VectorCategoryList& operator=(const COV_VectorCategoryList&) { return *this; }

    virtual COV_VectorCategoryList* Clone() = 0;
    // Clones of the other's categories in place of this list's; nothing for null or itself.
    virtual void CopyFrom(COV_VectorCategoryList* other) = 0;
    virtual void Delete() = 0;
    // Takes the category and answers 1; 0 (the caller keeps it) for null, or when all three
    // value texts or all three names are empty.
    virtual int Add(COV_VectorCategory* category) = 0;
    virtual COV_VectorCategory* Get(int index) = 0;
    virtual int GetCount() = 0;
    virtual void RemoveAll() = 0;
    virtual void Remove(int index) = 0;
    virtual void Swap(int first, int second) = 0;
    virtual int64_t Reserved(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) = 0;
    virtual ~COV_VectorCategoryList() = default;
};

// New empty objects (the caller frees them with Delete); null when memory is exhausted.
COV_FieldValue* CreateFieldValue();
COV_VectorCategory* CreateVectorCategory();
COV_VectorCategoryList* CreateVectorCategoryList();

class CFieldValue : public COV_FieldValue {
public:
    COV_FieldValue* Clone() override;
    int Match(Ckor_VectorTable* table, int64_t row) override;
    void CopyFrom(COV_FieldValue* other) override;
    void Delete() override;
    std::string& GetName() override { return m_name; }
    int GetColumn() override { return m_column; }
    std::string& GetValue() override { return m_value; }
    void SetName(std::string name) override { m_name = std::move(name); }
    void SetColumn(int column) override { m_column = column; }
    void SetValue(std::string value) override { m_value = std::move(value); }
    void Set(std::string name, int column, std::string value) override;
    int64_t Reserved(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override { return 0; }

private:
    std::string m_name;
    int m_column = -1;
    std::string m_value;
};

class CVectorCategory : public COV_VectorCategory {
public:
    CVectorCategory();
    ~CVectorCategory() override;
    CVectorCategory(const CVectorCategory&) = delete;
    CVectorCategory& operator=(const CVectorCategory&) = delete;

    COV_VectorCategory* Clone() override;
    int Match(Ckor_VectorTable* table, int64_t row) override;
    void CopyFrom(COV_VectorCategory* other) override;
    void Delete() override;
    void* GetValues() override { return &m_values; }
    COV_FieldValue* GetFieldValue(int number) override;
    COV_StyleObject* GetStyle() override;
    int GetKind() override { return m_kind; }
    void SetValues(const void* values) override;
    void SetFieldValue(int number, std::string name, int column, std::string value) override;
    void CopyFieldValue(int number, COV_FieldValue* source) override;
    void SetStyle(COV_StyleObject* style) override;
    void SetKind(int kind) override { m_kind = kind; }
    int64_t Reserved(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override { return 0; }
    std::string ToString() override;

private:
    COV_FieldValue* m_fields[3] = {};
    OV_CATEGORY_VALUES m_values{};
    COV_StyleObject* m_style = nullptr;
    int m_kind = 0;
};

class CVectorCategoryList : public COV_VectorCategoryList {
public:
    CVectorCategoryList() = default;
    ~CVectorCategoryList() override;
    CVectorCategoryList(const CVectorCategoryList&) = delete;
    CVectorCategoryList& operator=(const CVectorCategoryList&) = delete;

    COV_VectorCategoryList* Clone() override;
    void CopyFrom(COV_VectorCategoryList* other) override;
    void Delete() override;
    int Add(COV_VectorCategory* category) override;
    COV_VectorCategory* Get(int index) override;
    int GetCount() override { return static_cast<int>(m_categories.size()); }
    void RemoveAll() override;
    void Remove(int index) override;
    void Swap(int first, int second) override;
    int64_t Reserved(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override { return 0; }

private:
    std::vector<COV_VectorCategory*> m_categories;
};
