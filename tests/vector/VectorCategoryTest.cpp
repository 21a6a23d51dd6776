// Categories: conditions on the attribute table, categories of three conditions with a style,
// and the list that owns them.

#include <gtest/gtest.h>

#include <memory>

#include "VectorTableSupport.h"
#include "platform/Cp1251.h"
#include "styles/StyleLine.h"
#include "vector/VectorCategory.h"

using tabletest::Column;
using tabletest::Table;

namespace {

// Lets unique_ptr free conditions, categories and lists through their own Delete() method. The
// call operator is a template, so one deleter serves all three types.
struct CategoryDeleter {
    template <typename T>
    void operator()(T* p) const { p->Delete(); }
};
template <typename T>
using Owned = std::unique_ptr<T, CategoryDeleter>;

// Sets condition 1 only and returns a raw pointer. The caller must wrap it in Owned or hand it to
// a list that accepts it.
COV_VectorCategory* MakeCategory(const char* name, int column, const char* value)
{
    COV_VectorCategory* c = CreateVectorCategory();
    c->SetFieldValue(1, name, column, value);
    return c;
}

TEST(VectorCategories, ConditionsCompareDisplayTextsWithoutCase)
{
    Table t({Column("name", 1, 10), Column("v", 8), Column("date", 10)}, 2);
    t.PutText(0, 0, "ABC");
    t.PutText(1, 0, ov::Utf8ToCp1251("ДОМ").c_str());
    t.Put<double>(0, 1, 2.5);
    // The date goes in as year, month, day, and its display text reads 5-3-2009, day first and
    // without leading zeros.
    const uint16_t date[3] = {2009, 3, 5};
    t.table.SetColumnValue(0, 2, date);

    Owned<COV_FieldValue> f(CreateFieldValue());
    EXPECT_EQ(f->GetColumn(), -1);
    EXPECT_EQ(f->Match(&t.table, 0), 1);  // no column: every object
    EXPECT_EQ(f->Match(nullptr, 0), 0);
    // A value must equal the whole display text, apart from case. The double 2.5 shows as
    // 2.500000, so "2.5" fails, and so does a date padded with zeros. An empty value matches even
    // a cell that holds text.
    struct Case {
        int column;
        const char* value;
        int64_t row;
        int match;
    } cases[] = {
        {0, "abc", 0, 1}, {0, "abd", 0, 0}, {0, "дом", 1, 1}, {0, "", 1, 1},
        {1, "2.500000", 0, 1}, {1, "2.5", 0, 0}, {2, "5-3-2009", 0, 1}, {2, "05-03-2009", 0, 0},
        {3, "x", 0, 0},   // beyond the columns
        {0, "abc", 5, 0}, // beyond the rows: an empty text
    };
    for (const Case& c : cases) {
        f->Set("n", c.column, c.value);
        EXPECT_EQ(f->Match(&t.table, c.row), c.match) << c.column << " " << c.value;
    }

    // A column still being edited is not read by its edited description: the cell stays an
    // 8-byte double until the rebuild.
    CVectorColumn wide = Column("v", 1, 255);
    t.table.GetVectorColumns()->Set(1, &wide);
    f->Set("v", 1, "2.500000");
    EXPECT_EQ(f->Match(&t.table, 0), 1);

    Owned<COV_FieldValue> g(f->Clone());
    EXPECT_EQ(g->GetName(), "v");
    EXPECT_EQ(g->GetColumn(), 1);
    // Copying from null leaves the condition as it was.
    g->CopyFrom(nullptr);
    EXPECT_EQ(g->GetValue(), "2.500000");
    EXPECT_EQ(g->Reserved(1, 2, 3, 4, 5, 6), 0);
}

// All the conditions set must hold: both rows say red, but only row 0 has n = 5. Condition 2 is
// left unset; it neither blocks the match nor appears in the "red, 5" text.
TEST(VectorCategories, CategoryConditionsValuesAndStyle)
{
    Table t({Column("colour", 1, 10), Column("n", 6)}, 2);
    t.PutText(0, 0, "red");
    t.Put<int32_t>(0, 1, 5);
    t.PutText(1, 0, "red");

    Owned<COV_VectorCategory> c(CreateVectorCategory());
    c->SetFieldValue(1, "colour", 0, "red");
    c->SetFieldValue(3, "n", 1, "5");
    c->SetFieldValue(4, "x", 0, "nothing");  // no condition 4
    EXPECT_EQ(c->Match(&t.table, 0), 1);
    EXPECT_EQ(c->Match(&t.table, 1), 0);
    EXPECT_EQ(c->Match(nullptr, 0), 0);
    EXPECT_EQ(c->ToString(), "red, 5");
    // 0x101 has the low byte 1, so it names condition 1.
    EXPECT_EQ(c->GetFieldValue(0x101), c->GetFieldValue(1));  // the low byte counts
    EXPECT_EQ(c->GetFieldValue(0), nullptr);

    OV_CATEGORY_VALUES values{0x0000FF, 3, 2.5, 45.0, 0, 1};
    c->SetValues(&values);
    c->SetKind(1);

    auto* style = new CStyleLine(nullptr, "line");  // made with the reference of its maker
    // The counts are checked relative to this starting value, so the test does not depend on what
    // it is.
    const int held = style->GetRefCount();
    c->SetStyle(style);
    c->SetStyle(style);  // the same style again keeps one reference
    EXPECT_EQ(style->GetRefCount(), held + 1);
    {
        // The clone shares the style and takes a reference of its own, which is dropped when the
        // scope ends: held + 2 inside, held + 1 after it.
        Owned<COV_VectorCategory> copy(c->Clone());
        EXPECT_EQ(style->GetRefCount(), held + 2);
        EXPECT_EQ(copy->GetKind(), 1);
        EXPECT_EQ(std::memcmp(copy->GetValues(), &values, 32), 0);
        EXPECT_EQ(copy->ToString(), "red, 5");
        COV_StyleObject* got = copy->GetStyle();
        EXPECT_EQ(got, style);
        // GetStyle hands out a counted reference. Without this release the count after the scope
        // would be one too high.
        got->Release();
        copy->CopyFrom(nullptr);
        copy->CopyFrom(copy.get());
        EXPECT_EQ(copy->ToString(), "red, 5");
    }
    EXPECT_EQ(style->GetRefCount(), held + 1);
    // Setting null gives up the category's reference; the maker's own is released last.
    c->SetStyle(nullptr);
    EXPECT_EQ(style->GetRefCount(), held);
    style->Release();
}

TEST(VectorCategories, ListOwnsOrdersAndCopies)
{
    Owned<COV_VectorCategoryList> list(CreateVectorCategoryList());
    EXPECT_EQ(list->Add(nullptr), 0);
    // The list refuses a category without a value or without a name. A refused category stays with
    // the caller, so these two are held in Owned, while the accepted ones below pass to the list.
    Owned<COV_VectorCategory> noValue(MakeCategory("a", 0, ""));
    EXPECT_EQ(list->Add(noValue.get()), 0);
    Owned<COV_VectorCategory> noName(MakeCategory("", 0, "x"));
    EXPECT_EQ(list->Add(noName.get()), 0);
    for (const char* v : {"one", "two", "three"})
        ASSERT_EQ(list->Add(MakeCategory("n", 0, v)), 1);
    // Each category here has a single condition, so ToString gives just its value and the joined
    // string shows the order.
    auto order = [](COV_VectorCategoryList* l) {
        std::string s;
        for (int i = 0; i < l->GetCount(); ++i)
            s += l->Get(i)->ToString() + ";";
        return s;
    };
    EXPECT_EQ(order(list.get()), "one;two;three;");
    // Only the first swap changes the order. Equal indexes, and the out-of-range 3 and -1, leave
    // the list alone.
    list->Swap(0, 2);
    list->Swap(1, 1);
    list->Swap(0, 3);
    list->Swap(-1, 0);
    EXPECT_EQ(order(list.get()), "three;two;one;");
    EXPECT_EQ(list->Get(3), nullptr);
    EXPECT_EQ(list->Get(-1), nullptr);

    list->CopyFrom(list.get());  // onto itself: unchanged
    list->CopyFrom(nullptr);
    EXPECT_EQ(order(list.get()), "three;two;one;");

    Owned<COV_VectorCategoryList> other(CreateVectorCategoryList());
    other->Add(MakeCategory("n", 0, "x"));
    // The copy replaces the "x" already there instead of adding to it, and it makes new
    // categories, as the pointer comparison below shows.
    other->CopyFrom(list.get());
    EXPECT_EQ(order(other.get()), "three;two;one;");
    EXPECT_NE(other->Get(0), list->Get(0));
    Owned<COV_VectorCategoryList> clone(list->Clone());
    EXPECT_EQ(order(clone.get()), "three;two;one;");

    // Removes "two", the middle entry; index 5 is out of range and ignored.
    list->Remove(1);
    list->Remove(5);
    EXPECT_EQ(order(list.get()), "three;one;");
    list->RemoveAll();
    EXPECT_EQ(list->GetCount(), 0);
    EXPECT_EQ(list->Reserved(0, 0, 0, 0, 0, 0), 0);

    // The interfaces free through their virtual destructors as well.
    COV_VectorCategoryList* viaDelete = CreateVectorCategoryList();
    // The list still holds a category when it is deleted, so the destructor path has something to
    // free.
    viaDelete->Add(MakeCategory("n", 0, "x"));
    delete viaDelete;
}

}  // namespace
