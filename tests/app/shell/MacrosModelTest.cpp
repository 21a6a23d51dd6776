// Macros and groups in memory: list insertion and removal, the macro record written and read
// (and refused when it does not hold together), and which group lies inside which.

#include "MacrosTestSupport.h"

namespace {

// A stand-alone argument of four bytes for building items without running a command. A null buffer
// only asks for the size. Otherwise a nonzero read copies the buffer into value, and zero copies
// value out.
class IntArguments : public Ckor_Arguments {
public:
    explicit IntArguments(int32_t v)
        : value(v)
    {
    }
    int GetSerializeSize(void*, int) override { return 4; }
    int Serialize(void* buffer, int read) override
    {
        if (buffer) {
            if (read)
                std::memcpy(&value, buffer, 4);
            else
                std::memcpy(buffer, &value, 4);
        }
        return 4;
    }
    int32_t value;
};

// The test framework builds this fixture anew for each test, so lists and names changed in one
// test are not seen by the next.
class MacrosModel : public ::testing::Test {
protected:
    // A macro of the root that lives in memory only.
    std::unique_ptr<COV_Macros> Macro(const std::string& name = "Макрос")
    {
        // The root is named as parent, but the macro is not put into the root's list: the returned
        // pointer owns it. The path is only composed here, and the tests of this file do not save
        // it.
        return std::make_unique<COV_Macros>(&app.Root(), name, app.MacrosFolder() + "/" + name + ".mcr");
    }
    // The key also serves as the caption. The item belongs to no list until the caller passes it
    // to InsertItem, even though its owner is already set.
    COV_MacrosItem* Item(Ckor_Macros* owner, const char* key, int32_t value)
    {
        // This object ends with the function, so the item must hold no reference to it afterwards.
        // The round trip test reads the value 22 back long after this point.
        IntArguments args(value);
        return new COV_MacrosItem(key, &args, owner, key, 1, &app);
    }
    static std::vector<uint8_t> Bytes(Ckor_Macros& macro)
    {
        // Two passes: the first, with no buffer, gives the size to allocate, and the second fills
        // it. The check ties them together, since a second pass that wrote more would run past the
        // vector.
        std::vector<uint8_t> out(static_cast<size_t>(macro.Serialize(nullptr, 0)));
        EXPECT_EQ(macro.Serialize(out.data(), 0), static_cast<int>(out.size()));
        return out;
    }
    static std::vector<std::string> Keys(Ckor_Macros& macro)
    {
        std::vector<std::string> keys;
        // The static cast holds because the items in these tests are made as COV_MacrosItem,
        // either directly, by Clone or by reading a record.
        for (int i = 0; i < macro.GetCount(); ++i)
            keys.push_back(static_cast<COV_MacrosItem*>(macro.GetAt(i))->GetKey());
        return keys;
    }

    MacrosApp app;
};

TEST_F(MacrosModel, KindsAndIndexes)
{
    auto macro = Macro();
    EXPECT_EQ(macro->GetType(), 2);
    EXPECT_EQ(app.Root().GetType(), 3);
    EXPECT_EQ(app.Root().GetName(), ".");
    EXPECT_EQ(app.Root().GetParent(), nullptr);
    EXPECT_EQ(macro->GetParent(), &app.Root());
    EXPECT_EQ(macro->GetManager(), &app.Manager());
    // The macro is empty, so index 0 is already past the end. An index below or beyond the list
    // gives null and not a failure.
    for (int index : {-1, 0, 1})
        EXPECT_EQ(macro->GetAt(index), nullptr);
    EXPECT_EQ(app.Root().GetAt(0), nullptr);
    macro->Reserved();
    COV_GroupMacros unnamed(&app.Manager());
    EXPECT_EQ(unnamed.GetName(), "");
    EXPECT_EQ(unnamed.GetParent(), nullptr);
}

TEST_F(MacrosModel, InsertItemPutsItemsFirstBehindOrLast)
{
    auto macro = Macro();
    // A null item is passed over and leaves the count at zero.
    macro->InsertItem(nullptr, nullptr);
    EXPECT_EQ(macro->GetCount(), 0);
    auto* a = Item(macro.get(), "A", 1);
    auto* b = Item(macro.get(), "B", 2);
    auto* c = Item(macro.get(), "C", 3);
    // With no item to go behind, the new one goes to the front. The list grows as B, then A B,
    // then A C B.
    macro->InsertItem(b, nullptr);
    macro->InsertItem(a, nullptr);   // first
    macro->InsertItem(c, a);         // right behind a
    EXPECT_EQ(Keys(*macro), (std::vector<std::string>{"A", "C", "B"}));

    // Behind an item that is not in the list: the new one goes last instead of being lost.
    auto other = Macro("Другой");
    // This item is in the other macro's list, so the search for it in the first macro finds
    // nothing.
    auto* foreign = Item(other.get(), "F", 0);
    other->InsertItem(foreign, nullptr);
    auto* d = Item(macro.get(), "D", 4);
    macro->InsertItem(d, foreign);
    EXPECT_EQ(Keys(*macro), (std::vector<std::string>{"A", "C", "B", "D"}));

    // Cloning the items from the last to the first, each to the front, keeps the order.
    auto copy = Macro("Копия");
    // Each clone goes to the front, so the copy grows as D, then B D, then C B D, then A C B D.
    // Going from first to last would turn the order round.
    for (int i = macro->GetCount() - 1; i >= 0; --i)
        static_cast<COV_MacrosItem*>(macro->GetAt(i))->Clone(copy.get(), nullptr);
    EXPECT_EQ(Keys(*copy), Keys(*macro));
    // A clone belongs to the macro it was made for, not to the one that holds its source.
    EXPECT_EQ(copy->GetAt(0)->GetOwner(), copy.get());
}

TEST_F(MacrosModel, RemoveItemDeletesOnlyItsOwnItems)
{
    auto macro = Macro();
    auto other = Macro("Другой");
    auto* a = Item(macro.get(), "A", 1);
    auto* b = Item(macro.get(), "B", 2);
    auto* foreign = Item(other.get(), "F", 0);
    macro->InsertItem(a, nullptr);
    macro->InsertItem(b, a);
    other->InsertItem(foreign, nullptr);
    // The foreign item is in another macro's list. Both lists must keep their items, as the two
    // counts below show.
    macro->RemoveItem(foreign);
    macro->RemoveItem(nullptr);
    EXPECT_EQ(macro->GetCount(), 2);
    // Still alive (the sanitizer would see a use after free).
    EXPECT_EQ(foreign->GetCaption(), "F");
    EXPECT_EQ(other->GetCount(), 1);
    // Removal also deletes the item, so the pointer a must not be used from here on. The check
    // looks at what is left in the list.
    macro->RemoveItem(a);
    EXPECT_EQ(Keys(*macro), std::vector<std::string>{"B"});
}

TEST_F(MacrosModel, EmptyMacroIsFortyBytes)
{
    auto macro = Macro("Пусто");
    // An empty record is 4 bytes of total, 32 of name and 4 of item count. The reader below takes
    // the fields in that order.
    EXPECT_EQ(macro->GetSerializeSize(nullptr, 0), 40);
    EXPECT_EQ(macro->Serialize(nullptr, 0), 40);
    const std::vector<uint8_t> bytes = Bytes(*macro);
    ASSERT_EQ(bytes.size(), 40u);
    ov::ByteReader r(bytes.data(), bytes.size());
    EXPECT_EQ(r.I32(), 40);
    std::string field;
    r.ReadFixedString(32, field);
    EXPECT_EQ(field, ov::Utf8ToCp1251("Пусто"));
    EXPECT_EQ(r.I32(), 0);
    // With a buffer and the read flag the size is the stored total.
    EXPECT_EQ(macro->GetSerializeSize(const_cast<uint8_t*>(bytes.data()), 1), 40);
}

TEST_F(MacrosModel, NameFieldKeepsThirtyTwoCharacters)
{
    const std::string forty = "АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯабвгдежз";
    // Guards the sample itself: in CP1251 each of these letters is one byte, while the UTF-8
    // literal takes two. Field widths count CP1251 bytes, so the 40 letters must lose 8.
    ASSERT_EQ(ov::Utf8ToCp1251(forty).size(), 40u);
    struct Case {
        std::string name;
        std::string readBack;
        bool terminated;
    };
    // Names shorter than the field, longer than it, exactly as long and empty. Only the first and
    // last leave room for a closing zero.
    const Case cases[] = {
        {"Макро", "Макро", true},
        {forty, "АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ", false},
        {"ровно тридцать два символа имени", "ровно тридцать два символа имени", false},
        {"", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto macro = Macro(c.name);
        const std::vector<uint8_t> bytes = Bytes(*macro);
        // Byte 35 is the last of the name field, which follows the 4-byte total. A name of 32
        // characters or more fills it, so a reader must stop at the field's width and not look for
        // a zero.
        EXPECT_EQ(bytes[4 + 31] == 0, c.terminated);
        // The macro starts with another name, so that a read which left the name alone would show,
        // above all in the case of the empty name.
        auto back = Macro("прежнее");
        EXPECT_EQ(back->ReadRecord(bytes.data(), bytes.size()), 40);
        EXPECT_EQ(back->GetName(), c.readBack);
    }
}

TEST_F(MacrosModel, RecordRoundTripKeepsOldItemsInFront)
{
    auto macro = Macro("Запись");
    auto* a = Item(macro.get(), "Первая", 11);
    macro->InsertItem(a, nullptr);
    macro->InsertItem(Item(macro.get(), "Second", 22), a);
    const std::vector<uint8_t> bytes = Bytes(*macro);
    // 40 + two items of 16 + caption + key + 4 argument bytes each.
    EXPECT_EQ(bytes.size(), 40u + 2 * 16 + 2 * 6 + 2 * 6 + 8);

    auto target = Macro("Старое");
    // Reading appends to the list but replaces the name. The item already there stays first, and
    // the two from the record follow in their stored order.
    target->InsertItem(Item(target.get(), "Old", 0), nullptr);
    // The slot reads as many bytes as the record's total.
    EXPECT_EQ(target->Serialize(const_cast<uint8_t*>(bytes.data()), 1), static_cast<int>(bytes.size()));
    EXPECT_EQ(target->GetName(), "Запись");
    EXPECT_EQ(Keys(*target), (std::vector<std::string>{"Old", "Первая", "Second"}));
    // Index 2 is the record's second item, because the old one still holds index 0.
    auto* read = static_cast<COV_MacrosItem*>(target->GetAt(2));
    EXPECT_EQ(read->GetOwner(), target.get());
    ASSERT_EQ(read->GetArgumentSize(), 4);
    int32_t v = 0;
    std::memcpy(&v, read->GetArgumentData(), 4);
    EXPECT_EQ(v, 22);
    // A successful read raises this mark, and it stays up until it is reset.
    EXPECT_TRUE(target->RecordRead());
    target->ResetRecordRead();
    EXPECT_FALSE(target->RecordRead());
}

TEST_F(MacrosModel, DamagedRecordsAreRefusedWhole)
{
    // One item is 16 bytes of numbers plus caption, key and argument: here 16 + 3 + 3 + 4 = 26.
    // The damaged totals below are worked out from that.
    const auto good = ItemRecord(1, "Cap", "Key", {1, 2, 3, 4});
    auto pastEnd = ItemRecord(1, "Cap", "Key", {1, 2, 3, 4});
    pastEnd[pastEnd.size() - 8] = 200;   // argument length 200 in a 4-byte tail
    auto negative = good;
    // Four bytes of 0xFF are -1 as a signed 32-bit number. A length must be checked for its sign
    // before it is compared with the bytes left.
    negative[4] = 0xFF, negative[5] = 0xFF, negative[6] = 0xFF, negative[7] = 0xFF;   // caption length -1
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        size_t cut = 0;   // bytes handed over less than the record holds
    };
    // The third argument sets the stored total and the fourth the stored count, so a row can spoil
    // one number and leave the rest sound. In the row with two items the total ends 20 bytes into
    // the second one, which needs 26.
    const Case cases[] = {
        {"total below the header", MacroRecord("x", {}, 39)},
        {"negative total", MacroRecord("x", {}, -40)},
        {"total past the bytes", MacroRecord("x", {good}, 40 + static_cast<int32_t>(good.size()) + 1)},
        {"negative count", MacroRecord("x", {good}, {}, -1)},
        {"count beyond the items", MacroRecord("x", {good}, {}, 2)},
        {"huge count", MacroRecord("x", {good}, {}, 0x7FFFFFFF)},
        {"item runs past the total", MacroRecord("x", {pastEnd})},
        {"negative item length", MacroRecord("x", {negative})},
        {"second item cut by the total", MacroRecord("x", {good, good}, 40 + static_cast<int32_t>(good.size()) + 20)},
        {"header cut short", MacroRecord("x", {}), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto macro = Macro("Прежнее");
        // An item and a name are put in beforehand, so that a record refused half-way would betray
        // itself by an extra item or a changed name.
        macro->InsertItem(Item(macro.get(), "Old", 0), nullptr);
        const size_t size = c.bytes.size() - c.cut;
        // An exact copy, so that the sanitizer sees any read past the end.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[size]);
        std::memcpy(exact.get(), c.bytes.data(), size);
        // Zero means refused, while a good record gives the number of bytes read. Nothing may be
        // taken over before the whole record has been checked.
        EXPECT_EQ(macro->ReadRecord(exact.get(), size), 0);
        EXPECT_EQ(macro->GetName(), "Прежнее");
        EXPECT_EQ(Keys(*macro), std::vector<std::string>{"Old"});
        EXPECT_FALSE(macro->RecordRead());
    }
    // A total shorter than the record with a count that fits reads only what the total holds.
    auto macro = Macro();
    // The buffer holds 40 + 26 + 26 bytes, but the stored total is 66 and the count is 1. The read
    // ends at 66 and the second item is left alone.
    const auto two = MacroRecord("Два", {good, good}, 40 + static_cast<int32_t>(good.size()), 1);
    EXPECT_EQ(macro->ReadRecord(two.data(), two.size()), 40 + static_cast<int>(good.size()));
    EXPECT_EQ(macro->GetCount(), 1);
}

TEST_F(MacrosModel, InsertElementLikeItems)
{
    COV_GroupMacros& root = app.Root();
    // A parent given to the constructor does not make the element a child. It joins the list, and
    // passes into the root's hands, only through InsertElement.
    auto* a = new COV_GroupMacros(&app.Manager(), &root, "A");
    auto* b = new COV_Macros(&root, "B", app.MacrosFolder() + "/B.mcr");
    auto* c = new COV_GroupMacros(&app.Manager(), &root, "C");
    root.InsertElement(nullptr, nullptr);
    // The list grows as B, then A B, then A B C. The group outside is not in it, so D goes to the
    // end.
    root.InsertElement(b, nullptr);
    root.InsertElement(a, nullptr);
    root.InsertElement(c, b);
    COV_GroupMacros outside(&app.Manager());
    auto* d = new COV_GroupMacros(&app.Manager(), &root, "D");
    root.InsertElement(d, &outside);   // not a child: last
    ASSERT_EQ(root.GetCount(), 4);
    EXPECT_EQ(root.GetAt(0), a);
    EXPECT_EQ(root.GetAt(1), b);
    EXPECT_EQ(root.GetAt(2), c);
    EXPECT_EQ(root.GetAt(3), d);
    EXPECT_EQ(root.GetAt(4), nullptr);
    EXPECT_EQ(root.GetAt(-1), nullptr);
}

TEST_F(MacrosModel, InsideMeansTheSameFolderOrBelowIt)
{
    COV_GroupMacros& root = app.Root();
    // "AB" begins with "A" on purpose: comparing the folders as bare text prefixes would wrongly
    // place it inside "A". The separator after the name has to count.
    auto* a = static_cast<COV_GroupMacros*>(root.CreateGroup("A"));
    auto* ab = static_cast<COV_GroupMacros*>(root.CreateGroup("AB"));
    auto* aSub = static_cast<COV_GroupMacros*>(a->CreateGroup("B"));
    ASSERT_TRUE(a && ab && aSub);
    EXPECT_EQ(a->GetPath(), app.MacrosFolder() + "/A");
    EXPECT_EQ(aSub->GetPath(), app.MacrosFolder() + "/A/B");

    // A group that is not one of ours has no folder to compare.
    class Foreign : public Ckor_GroupMacros {
    public:
        // The type number and the name are the same as those of the real group A. Neither is
        // enough to take this object for one with a folder, and the answer for it must be 0.
        int GetType() override { return 3; }
        void Rename(const std::string&) override {}
        std::string GetName() override { return "A"; }
        Ckor_GroupMacros* GetParent() override { return nullptr; }
        int GetCount() override { return 0; }
        Ckor_MacrosElement* GetAt(int) override { return nullptr; }
        Ckor_GroupMacros* CreateGroup(const std::string&) override { return nullptr; }
        Ckor_Macros* CreateMacros(const std::string&) override { return nullptr; }
        int IsInside(Ckor_GroupMacros*) override { return 0; }
        void InsertElement(Ckor_MacrosElement*, Ckor_MacrosElement*) override {}
        void DeleteElement(Ckor_MacrosElement*) override {}
        void Refresh() override {}
        Ckor_Macros* ImportMacros(const std::string&) override { return nullptr; }
        int SaveMacros(Ckor_Macros*, const std::string&) override { return 0; }
        Ckor_GroupMacros* CopyTo(Ckor_GroupMacros*) override { return nullptr; }
    } foreign;

    struct Case {
        COV_GroupMacros* group;
        Ckor_GroupMacros* other;
        int inside;
    };
    // Each row asks whether the first group lies inside the second. A group is inside itself, and
    // swapping parent and child turns 1 into 0. Null is inside nothing and gives 0 too.
    const Case cases[] = {
        {a, a, 1},       {aSub, a, 1},   {a, aSub, 0},    {ab, a, 0},   {a, ab, 0},
        {a, &root, 1},   {&root, a, 0},  {&root, &root, 1}, {a, nullptr, 0}, {a, &foreign, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.group->GetPath() + " in " + (c.other ? c.other->GetName() : "null"));
        EXPECT_EQ(c.group->IsInside(c.other), c.inside);
    }
}

}  // namespace
