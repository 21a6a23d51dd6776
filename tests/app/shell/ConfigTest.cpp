// The settings tree and its file: the defaults, where the file goes, what it holds, reading it
// back, refusing damaged files, the atomic write, the reset to defaults and the change
// notification.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QDir>
#include <QFileInfo>

#include <cstring>

#include "ShellFakeApp.h"
#include "ShellTestSupport.h"
#include "platform/ByteIO.h"
#include "platform/Cp1251.h"
#include "shell/Config.h"

namespace {

// Section names and keys are written in UTF-8 here, which is how the tree is asked for them. The
// file holds them as Windows-1251, so a record built by hand gets its texts converted in PutField.
const char kGeneral[] = "Общие";

// One stored record, field by field, as the file holds it.
struct Record {
    std::string section;
    std::string key;
    std::string description;
    uint32_t type = OV_ATTR_INT;
    // Four zero bytes are a whole OV_ATTR_INT value, so the default type and the default value
    // belong together; a test that changes one has to change the other.
    std::vector<uint8_t> value = {0, 0, 0, 0};
    uint32_t size = 0xFFFFFFFF;   // the stored size; the value's length when left alone
    uint32_t options = 2;
    std::vector<uint8_t> tail;    // enumeration entries, range or button block
    bool rawFields = false;       // fields given as Windows-1251 bytes already
};

// The stored size, options, tail and raw flag keep their defaults, so a plain record is consistent
// in itself. A test that needs a false size or a tail sets it on the result.
Record Rec(std::string section, std::string key, std::string description, uint32_t type, std::vector<uint8_t> value)
{
    Record r;
    r.section = std::move(section);
    r.key = std::move(key);
    r.description = std::move(description);
    r.type = type;
    r.value = std::move(value);
    return r;
}

// Writes exactly `field` bytes whatever the length of the text, since the offsets of everything
// behind it depend on that. Raw text is copied unconverted and cut at the field; a raw text of the
// full length therefore ends without a zero, which the converted path is not relied on to produce.
void PutField(ov::ByteWriter& out, const std::string& utf8, size_t field, bool raw)
{
    std::vector<char> bytes(field, 0);
    if (raw)
        std::memcpy(bytes.data(), utf8.data(), std::min(utf8.size(), field));
    else
        ov::Utf8ToCp1251Field(utf8, bytes.data(), field);
    out.WriteBytes(bytes.data(), field);
}

// Builds a whole file without the writer under test, so the reader is checked against the layout
// and not against its own counterpart. The signature has a zero inside and is therefore written by
// its length of 8, not as a C string. With the count, the first record starts at offset 12.
std::vector<uint8_t> FileBytes(const std::vector<Record>& records, const char* signature = "FNC\0ATTR")
{
    std::vector<uint8_t> bytes;
    ov::ByteWriter out(bytes);
    out.WriteBytes(signature, 8);
    out.U32(static_cast<uint32_t>(records.size()));
    // The fixed part of a record takes 128 + 128 + 256 bytes of text and five 32-bit numbers, 532
    // bytes in all. The value and the tail follow without padding, so a plain integer record takes
    // 536 bytes.
    for (const Record& r : records) {
        PutField(out, r.section, 128, r.rawFields);
        PutField(out, r.key, 128, r.rawFields);
        PutField(out, r.description, 256, r.rawFields);
        out.U32(r.type);
        // 0xFFFFFFFF asks for the real length of the value. Another number is written as it stands
        // while the value keeps its own length, which is how a record can claim more bytes than it
        // brings.
        out.U32(r.size == 0xFFFFFFFF ? static_cast<uint32_t>(r.value.size()) : r.size);
        out.U32(r.options);
        out.U32(0);
        out.U32(1);
        out.WriteBytes(r.value.data(), r.value.size());
        out.WriteBytes(r.tail.data(), r.tail.size());
    }
    return bytes;
}

// Copies the integer in the machine's own byte order, which must be little-endian to agree with
// the file.
std::vector<uint8_t> IntBytes(int32_t v)
{
    std::vector<uint8_t> b(4);
    std::memcpy(b.data(), &v, 4);
    return b;
}

// An enumeration tail: entry count, then entries; `picture` adds a picture block to entry 0.
std::vector<uint8_t> EnumTail(uint32_t count, const std::vector<std::string>& texts, std::vector<uint8_t> picture = {})
{
    std::vector<uint8_t> bytes;
    ov::ByteWriter out(bytes);
    // The count is written as given and not taken from `texts`, so a tail can announce more
    // entries than it holds.
    out.U32(count);
    for (size_t i = 0; i < texts.size(); ++i) {
        PutField(out, texts[i], 256, false);
        // Each entry is a 256-byte text and a 32-bit flag; the picture block follows only where
        // the flag is 1. An entry without a picture thus takes 260 bytes.
        if (i == 0 && !picture.empty()) {
            out.U32(1);
            out.WriteBytes(picture.data(), picture.size());
        } else {
            out.U32(0);
        }
    }
    return bytes;
}

// A 16-byte header and then `dataBytes` zeros. The amount of data is independent of height and row
// length, so the header can describe rows that do not exist.
std::vector<uint8_t> PictureBlock(int32_t width, int32_t height, int32_t rowBytes, uint16_t bits, size_t dataBytes)
{
    std::vector<uint8_t> bytes;
    ov::ByteWriter out(bytes);
    out.I32(width);
    out.I32(height);
    out.I32(rowBytes);
    out.U16(1);
    out.U16(bits);
    out.WriteZeros(dataBytes);
    return bytes;
}

int DefaultCount(COV_Config& config)
{
    return config.GetItemsCount();
}

}  // namespace

TEST(Config, FirstStartBuildsTheDefaultsAndWritesThemWhereTheUserDataLocationSays)
{
    // The folder for the user data is set up before the settings object and, being declared first,
    // is destroyed after it.
    TempUserData data;
    ShellFakeApp app;
    COV_Config config;
    config.SetApp(&app);
    // With no file there yet, loading still succeeds: a missing file gives the 31 defaults and is
    // no problem to report, unlike a damaged one.
    ASSERT_EQ(config.Load(0), 1);
    EXPECT_EQ(DefaultCount(config), 31);
    EXPECT_TRUE(config.TakeLoadProblem().empty());
    config.Save();

    // The path is put together by hand from Qt's location, so the check does not lean on the
    // class's own idea of its folder.
    const QString expected = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + "/Telvora/Orvanta/" + QString::fromStdString(ov::VersionString()) + "/Orvanta.cfg";
    EXPECT_EQ(expected, data.ProductFolder() + "/Orvanta.cfg");
    ASSERT_TRUE(QFileInfo::exists(expected));
    EXPECT_FALSE(QFileInfo::exists(expected + ".tmp"));
    EXPECT_EQ(QString::fromStdString(config.GetFolder()), data.ProductFolder());

    // The first 12 bytes as xxd shows them, and the first section as the code page gives it.
    const QByteArray head = RunShell("xxd -l 12 '" + expected + "'");
    // The last four bytes are the record count, low byte first: 1f is 31, the number of default
    // items checked above.
    EXPECT_TRUE(head.startsWith("00000000: 464e 4300 4154 5452 1f00 0000")) << head.constData();
    // Skips the 12 bytes of signature and count, takes the 128-byte section field of the first
    // record and drops its zero padding. Decoding with iconv keeps the program's own conversion
    // out of the check.
    const QByteArray section =
        RunShell("dd if='" + expected + "' bs=1 skip=12 count=128 2>/dev/null | tr -d '\\0' | iconv -f CP1251 -t UTF-8");
    EXPECT_EQ(QString::fromUtf8(section), QString::fromUtf8(kGeneral));
}

TEST(Config, DefaultItemsHaveTheirTypesRangesEntriesAndValues)
{
    COV_Config config;
    config.BuildDefaults();
    struct Expect {
        const char* section;
        const char* key;
        uint32_t type;
        uint32_t options;
        int value;
        int minimum;
        int maximum;
        uint32_t entries;
    };
    // The minimum and maximum columns are compared for range items only; their zeros in the other
    // rows are fillers. The entry count is compared for every row, so it must be 0 for an item
    // that is no enumeration.
    const Expect table[] = {
        {kGeneral, "Использование памяти", OV_ATTR_RANGE, 2, 100, 5, 100, 0},
        {kGeneral, "Цвет фона", OV_ATTR_COLOR, 2, 0xA87640, 0, 0, 0},
        {"Детальный просмотр", "Ширина окна", OV_ATTR_RANGE, 2, 500, 200, 5000, 0},
        {"Детальный просмотр", "Автоперемещение", OV_ATTR_CHECK, 2, 1, 0, 0, 0},
        {kGeneral, "Цвет рамки документа", OV_ATTR_COLOR, 2, 0x614330, 0, 0, 0},
        {"География\\Точность представления", "Линейные единицы", OV_ATTR_INT, 2, 3, 0, 0, 0},
        {kGeneral, "Место назначения", OV_ATTR_ENUM, 2, 0, 0, 0, 3},
        {kGeneral, "Размер истории", OV_ATTR_RANGE, 2, 20, 0, 1000, 0},
        {kGeneral, "Привязка курсора", OV_ATTR_CHECK, 0, 0, 0, 0, 0},
        {kGeneral, "Сохранение", OV_ATTR_ENUM, 2, 1, 0, 0, 3},
        {"Цветовые настройки", "Панель выбора цвета", OV_ATTR_ENUM, 2, 0, 0, 0, 4},
        {"Изображение\\Общие", "Тип интерполяции", OV_ATTR_ENUM, 2, 3, 0, 0, 4},
        {"Изображение\\Автокоррекция", "Автокоррекция при загрузке", OV_ATTR_ENUM, 2, 0, 0, 0, 4},
        {"География", "Тип пиксела", OV_ATTR_ENUM, 2, 0, 0, 0, 2},
    };
    for (const Expect& e : table) {
        Ckor_AttributeValue* item = config.Item(e.section, e.key);
        ASSERT_NE(item, nullptr) << e.key;
        EXPECT_EQ(item->GetType(), e.type) << e.key;
        EXPECT_EQ(item->GetOptions(), e.options) << e.key;
        EXPECT_EQ(item->GetInt(), e.value) << e.key;
        EXPECT_STREQ(item->GetDescription(), "") << e.key;
        if (e.type == OV_ATTR_RANGE) {
            int lo = -1, hi = -1;
            item->GetRangeData(&lo, &hi);
            EXPECT_EQ(lo, e.minimum) << e.key;
            EXPECT_EQ(hi, e.maximum) << e.key;
        }
        EXPECT_EQ(item->GetEnumValuesCount(), e.entries) << e.key;
    }
    EXPECT_STREQ(config.Item(kGeneral, "Сохранение")->GetEnumString(2), "Объединять все слои");
    EXPECT_DOUBLE_EQ(config.Item("География", "Высота пиксела")->GetDouble(), 1.0);
    EXPECT_EQ(config.Item(kGeneral, "Временный каталог")->GetString(), QDir::tempPath().toStdString());
    // Building again keeps one copy of everything.
    config.BuildDefaults();
    // Neither the items nor the entries inside an enumeration may double, so both counts are
    // checked after the second build.
    EXPECT_EQ(config.GetItemsCount(), 31);
    EXPECT_EQ(config.Item(kGeneral, "Место назначения")->GetEnumValuesCount(), 3u);
}

TEST(Config, WhatIsWrittenReadsBackTheSame)
{
    COV_Config config;
    config.BuildDefaults();
    // Items of a plug-in: an enumeration with a picture on one entry, a button with a picture,
    // a Cyrillic text with a description, and one that is not to be stored.
    Ckor_AttributeValue* pick = config.Add("Плагин\\Раздел", "Выбор", OV_ATTR_ENUM, 0, 6, "Описание выбора");
    ov::DibPicture picture = ov::DibPicture::Create(3, 2, 24);
    // One byte in the second row differs from the rest, so the comparison after reading would
    // notice lost or misplaced picture data, which a blank picture could hide.
    picture.Row(1)[0] = 0x7F;
    pick->AddEnumValue(0, "С картинкой", picture);
    pick->AddEnumValue(1, "Без картинки");
    pick->SetInt(1, 0);
    Ckor_AttributeValue* button = config.Add("Плагин\\Раздел", "Кнопка", OV_ATTR_BUTTON, 0, 6);
    button->SetButton(1, "Нажми", 4711, 3, ov::RECT{1, 2, 30, 40}, 0, ov::DibPicture::Create(4, 4, 32), 0);
    // Setting a button clears its storage flag; a plug-in that wants it stored sets it again.
    config.FindItem("Плагин\\Раздел", "Кнопка")->m_persistent = 1;
    config.Add("Плагин\\Раздел", "Имя", OV_ATTR_STRING, 0, 6)->SetString("Значение с буквами", 0);
    Ckor_AttributeValue* transient = config.Add("Плагин\\Раздел", "Временное", OV_ATTR_INT, 0, 6);
    config.FindItem("Плагин\\Раздел", "Временное")->m_persistent = 0;
    transient->SetInt(5, 0);

    const std::vector<uint8_t> bytes = config.WriteBytes();
    COV_Config back;
    ASSERT_EQ(back.ReadBytes(bytes.data(), bytes.size()), 1);
    // The 31 defaults and four plug-in items make 35 in the source tree; the one with its storage
    // flag cleared is left out, so 34 come back.
    EXPECT_EQ(back.GetItemsCount(), config.GetItemsCount() - 1);
    EXPECT_EQ(back.Item("Плагин\\Раздел", "Временное"), nullptr);
    // Nothing changes on the way: the tree writes the very same bytes again.
    EXPECT_EQ(back.WriteBytes(), bytes);

    Ckor_AttributeValue* pickBack = back.Item("Плагин\\Раздел", "Выбор");
    ASSERT_NE(pickBack, nullptr);
    EXPECT_STREQ(pickBack->GetDescription(), "Описание выбора");
    EXPECT_EQ(pickBack->GetInt(), 1);
    ASSERT_EQ(pickBack->GetEnumValuesCount(), 2u);
    ASSERT_NE(pickBack->GetEnumBitmap(0), nullptr);
    EXPECT_EQ(*pickBack->GetEnumBitmap(0), picture);
    // An entry stored without a picture must come back with none, not with an empty one.
    EXPECT_EQ(pickBack->GetEnumBitmap(1), nullptr);
    const COV_ButtonValue* b = back.Item("Плагин\\Раздел", "Кнопка")->GetButton();
    EXPECT_STREQ(b->GetTitle(), "Нажми");
    EXPECT_EQ(b->GetID(), 4711u);
    EXPECT_EQ(b->GetRect().right, 30);
    EXPECT_NE(b->GetHBitmap(), nullptr);
    EXPECT_EQ(back.Item("Плагин\\Раздел", "Имя")->GetString(), "Значение с буквами");
    int lo = 0, hi = 0;
    back.Item(kGeneral, "Задержка диалога")->GetRangeData(&lo, &hi);
    EXPECT_EQ(hi, 50);
}

TEST(Config, DamagedFilesAreRefusedWithoutReadingPastTheirEnd)
{
    const Record good = Rec("A", "B", "", OV_ATTR_INT, IntBytes(7));
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"wrong signature", FileBytes({good}, "FNC\0ATTX")});
    cases.push_back({"no count", std::vector<uint8_t>{'F', 'N', 'C', 0, 'A', 'T', 'T', 'R'}});
    {
        Record r = good;
        // The value really has 4 bytes, while the record claims 2^30.
        r.size = 1u << 30;   // far more value bytes than the file holds
        cases.push_back({"value size beyond the end", FileBytes({r})});
    }
    {
        Record r = Rec("A", "E", "", OV_ATTR_ENUM, IntBytes(0));
        // One entry of 260 bytes stands against a claimed count of over two thousand million, so
        // the reader has to check each entry against what is left of the data.
        r.tail = EnumTail(0x7FFFFFFF, {"x"});
        cases.push_back({"entry count beyond the end", FileBytes({r})});
    }
    // Each picture breaks one rule and is otherwise plausible. Four pixels of 24 bits need 12
    // bytes, so a row of 11 is too short although the 22 data bytes are exactly two such rows. A
    // million rows of 12 bytes need 12,000,000 bytes where 24 are present. In the last case 2^20
    // rows of 2^22 bytes make 2^42, which is 0 in 32 bits: a product computed that narrowly would
    // seem to fit into the 16 bytes.
    for (auto [name, w, h, row, bits, data] : std::vector<std::tuple<const char*, int32_t, int32_t, int32_t, uint16_t, size_t>>{
             {"picture of width 0", 0, 2, 4, 24, 8},
             {"picture of negative height", 4, -2, 12, 24, 24},
             {"picture of 7 bits", 4, 2, 4, 7, 8},
             {"rows shorter than the width", 4, 2, 11, 24, 22},
             {"rows beyond the end", 4, 1000000, 12, 24, 24},
             {"rows overflowing 32 bits", 1 << 20, 1 << 20, 1 << 22, 32, 16},
         }) {
        Record r = Rec("A", "E", "", OV_ATTR_ENUM, IntBytes(0));
        r.tail = EnumTail(1, {"x"}, PictureBlock(w, h, row, bits, data));
        cases.push_back({name, FileBytes({r})});
    }
    {
        Record r = Rec("A", "R", "", OV_ATTR_RANGE, IntBytes(3));
        r.tail = IntBytes(1);   // maximum missing
        cases.push_back({"range cut short", FileBytes({r})});
    }
    {
        Record r = Rec("A", "K", "", OV_ATTR_BUTTON, IntBytes(0));
        r.tail = std::vector<uint8_t>(100, 0);   // shorter than a button block
        cases.push_back({"button cut short", FileBytes({r})});
    }
    {
        std::vector<uint8_t> b = FileBytes({good, good});
        // Offset 8, right after the signature, is the low byte of the record count, so this turns
        // 2 into 3.
        b[8] = 3;   // a third record that is not there
        cases.push_back({"fewer records than counted", b});
    }
    for (const Case& c : cases) {
        COV_Config config;
        EXPECT_EQ(config.ReadBytes(c.bytes.data(), c.bytes.size()), 0) << c.name;
        // A refused picture or entry leaves the item without it.
        if (Ckor_AttributeValue* e = config.Item("A", "E")) {
            EXPECT_EQ(e->GetEnumValuesCount(), 0u) << c.name;
        }
        // Asking for a key that is not in the tree gives null and does not create it.
        EXPECT_EQ(config.Item("A", "X"), nullptr);
    }
    // Every cut of a whole file is refused.
    COV_Config full;
    full.BuildDefaults();
    const std::vector<uint8_t> bytes = full.WriteBytes();
    // The cuts begin with an empty input and stop short of the whole file. The step of 61 has no
    // common factor with the 532 bytes of a record's fixed part, so the cuts do not keep hitting
    // the same field.
    for (size_t cut = 0; cut < bytes.size(); cut += 61) {
        COV_Config config;
        EXPECT_EQ(config.ReadBytes(bytes.data(), cut), 0) << cut;
    }
}

TEST(Config, TextsStopAtTheirFieldAndStoredSizesKeepThePositionRight)
{
    // A section of 128 letters without a zero, and a key that runs into its description.
    Record unterminated = Rec(std::string(128, 'S'), std::string(128, 'K'), std::string(256, 'D'), OV_ATTR_INT, IntBytes(9));
    // The texts must reach the file at full length with no zero at the end, so they bypass the
    // conversion.
    unterminated.rawFields = true;
    // An item that exists already as an int (4 bytes) but was stored as a 256-byte text, then
    // one more item that must still be read from the right place.
    Record wider = Rec("A", "W", "", OV_ATTR_STRING, std::vector<uint8_t>(256, 'x'));
    // The value now begins 01 00 78 78, bytes that are easy to recognise when they are read as an
    // integer.
    wider.value[0] = 1;
    wider.value[1] = 0;
    Record after = Rec("A", "Z", "", OV_ATTR_INT, IntBytes(77));
    // A new item whose stored size is smaller than its type's.
    Record narrow = Rec("A", "N", "", OV_ATTR_DOUBLE, {1, 2});

    const std::vector<uint8_t> bytes = FileBytes({unterminated, wider, after, narrow});
    COV_Config config;
    // The item exists before the read, so its own type and size are expected to win over the
    // stored ones. Starting at -1 shows that all four bytes are replaced.
    config.Add("A", "W", OV_ATTR_INT, 0, 2)->SetInt(-1, 0);
    ASSERT_EQ(config.ReadBytes(bytes.data(), bytes.size()), 1);
    Ckor_AttributeValue* first = config.Item(std::string(128, 'S').c_str(), std::string(128, 'K').c_str());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetInt(), 9);
    EXPECT_EQ(std::string(first->GetDescription()).size(), 256u);
    Ckor_AttributeValue* w = config.Item("A", "W");
    EXPECT_EQ(w->GetType(), static_cast<uint32_t>(OV_ATTR_INT));
    EXPECT_EQ(w->GetSize(), 4u);
    // The first four stored bytes, 01 00 78 78, read low byte first. The other 252 have to be
    // skipped, or the next record would be looked for inside this text.
    EXPECT_EQ(w->GetInt(), 0x78780001);
    EXPECT_EQ(config.Item("A", "Z")->GetInt(), 77);
    // Two bytes were stored, but the new item has the full 8 bytes of a double, so reading it as a
    // number stays within its storage.
    EXPECT_EQ(config.Item("A", "N")->GetSize(), 8u);
}

TEST(Config, ADamagedFileOnDiskGivesTheDefaultsAndAProblemForTheLog)
{
    TempUserData data;
    ShellFakeApp app;
    COV_Config config;
    config.SetApp(&app);
    ASSERT_TRUE(QDir().mkpath(data.ProductFolder()));
    const QString path = data.ProductFolder() + "/Orvanta.cfg";

    // Items read before the damage stay; the defaults come back whole.
    Record plugin = Rec("Плагин", "Значение", "", OV_ATTR_INT, IntBytes(123));
    Record memory = Rec(kGeneral, "Использование памяти", "", OV_ATTR_RANGE, IntBytes(50));
    // A range tail needs a minimum and a maximum. This one has only the minimum, and the cut below
    // takes two of its four bytes as well, so the damage lies in the second record and the first
    // is whole.
    memory.tail = IntBytes(5);
    std::vector<uint8_t> bytes = FileBytes({plugin, memory});
    bytes.resize(bytes.size() - 2);
    ASSERT_TRUE(WriteAll(path, ToBytes(bytes)));
    config.Load(0);
    EXPECT_EQ(config.Item("Плагин", "Значение")->GetInt(), 123);
    // The default 100 is back, not the 50 of the damaged record. The plug-in's item is kept beside
    // the 31 defaults, which gives 32.
    EXPECT_EQ(config.Item(kGeneral, "Использование памяти")->GetInt(), 100);
    EXPECT_EQ(config.GetItemsCount(), 32);
    EXPECT_NE(config.TakeLoadProblem().find("Orvanta.cfg"), std::string::npos);

    // "FNC" and a zero, then not "ATTR".
    ASSERT_TRUE(WriteAll(path, QByteArray("FNC\0ATTX\0\0\0\0", 12)));
    COV_Config other;
    other.SetApp(&app);
    other.Load(0);
    EXPECT_EQ(other.GetItemsCount(), 31);
}

TEST(Config, AFailedWriteLeavesTheOldFileAndNoTemporary)
{
    TempUserData data;
    QTemporaryDir dir;
    const QString path = dir.path() + "/Orvanta.cfg";
    COV_Config config;
    config.BuildDefaults();
    ASSERT_EQ(config.WriteFile(path.toStdString()), 1);
    const QByteArray old = ReadAll(path);
    // The settings must differ from the file here. A write of unchanged settings succeeds without
    // touching the disk, so the failures below would not be reached.
    config.Item(kGeneral, "Размер истории")->SetInt(99, 0);

    // The temporary name is taken by a folder: the file cannot be created.
    ASSERT_TRUE(QDir().mkdir(path + ".tmp"));
    EXPECT_EQ(config.WriteFile(path.toStdString()), 0);
    EXPECT_EQ(ReadAll(path), old);
    ASSERT_TRUE(QDir().rmdir(path + ".tmp"));

    // The target is a folder with something in it: the rename fails.
    const QString blocked = dir.path() + "/blocked.cfg";
    ASSERT_TRUE(QDir().mkpath(blocked + "/inside"));
    EXPECT_EQ(config.WriteFile(blocked.toStdString()), 0);
    // In this case the temporary had been created before the rename failed, so the writer has to
    // remove it itself.
    EXPECT_FALSE(QFileInfo::exists(blocked + ".tmp"));
    EXPECT_TRUE(QFileInfo(blocked).isDir());

    // And when all is well the new content replaces the old.
    EXPECT_EQ(config.WriteFile(path.toStdString()), 1);
    EXPECT_NE(ReadAll(path), old);
    EXPECT_FALSE(QFileInfo::exists(path + ".tmp"));
}

TEST(Config, AWriteOfUnchangedSettingsLeavesTheFileAlone)
{
    TempUserData data;
    QTemporaryDir dir;
    const std::string path = (dir.path() + "/Orvanta.cfg").toStdString();
    // The inode number tells whether the file was replaced, even by equal content. A save renames
    // a temporary over the target, and since both exist at that moment their numbers differ. 0
    // stands for a failed stat, so it is ruled out before the number is used for comparison.
    const auto inode = [&] {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? st.st_ino : ino_t{0};
    };
    COV_Config config;
    config.BuildDefaults();
    ASSERT_EQ(config.WriteFile(path), 1);
    const QByteArray first = ReadAll(QString::fromStdString(path));
    const ino_t written = inode();
    ASSERT_NE(written, ino_t{0});
    // The same settings again: success, and the file is the one written before.
    EXPECT_EQ(config.WriteFile(path), 1);
    EXPECT_EQ(inode(), written);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(path + ".tmp")));
    // A changed value is written.
    config.Item(kGeneral, "Размер истории")->SetInt(77, 0);
    EXPECT_EQ(config.WriteFile(path), 1);
    EXPECT_NE(inode(), written);
    EXPECT_NE(ReadAll(QString::fromStdString(path)), first);
}

TEST(Config, ResetWritesTheDefaultsAtOnceAndSkipsTheWriteAtExit)
{
    TempUserData data;
    ShellFakeApp app;
    COV_Config config;
    config.SetApp(&app);
    config.Load(0);
    // 55 goes to disk first, so that finding 20 later proves the reset wrote the file itself.
    config.Item(kGeneral, "Размер истории")->SetInt(55, 0);
    config.Save();
    const QString path = data.ProductFolder() + "/Orvanta.cfg";

    config.ResetToDefaults();
    // The reset turns saving off for one Save. Otherwise the usual save at exit would write the
    // values still in memory over the fresh defaults.
    EXPECT_EQ(config.IsSavingEnabled(), 0);
    config.Item(kGeneral, "Размер истории")->SetInt(66, 0);
    config.Save();   // skipped; saving enabled again
    EXPECT_EQ(config.IsSavingEnabled(), 1);
    COV_Config next;
    next.SetApp(&app);
    next.Load(0);
    // 20 is the default: the file has neither the 55 from before the reset nor the 66 whose save
    // was skipped.
    EXPECT_EQ(next.Item(kGeneral, "Размер истории")->GetInt(), 20);

    // Saving is enabled again, so the 66 still held in memory reaches the file this time.
    config.Save();
    COV_Config later;
    later.SetApp(&app);
    later.Load(0);
    EXPECT_EQ(later.Item(kGeneral, "Размер истории")->GetInt(), 66);
    EXPECT_TRUE(QFileInfo::exists(path));
}

TEST(Config, ATemporaryFolderThatIsGoneIsReplacedWithNotification)
{
    TempUserData data;
    ShellFakeApp app;
    {
        COV_Config config;
        config.SetApp(&app);
        config.Load(0);
        // The folder is only named and not created, so the next start finds a path that does not
        // exist.
        config.Item(kGeneral, "Временный каталог")->SetString((data.Path() + "/gone").toUtf8().constData(), 0);
        config.Save();
    }
    // Takes away what the first settings object may have sent, so the single message counted below
    // comes from the second load.
    app.TakeMessages();
    COV_Config config;
    config.SetApp(&app);
    // The argument 1 asks for notification; the other tests load with 0.
    config.Load(1);
    EXPECT_EQ(config.Item(kGeneral, "Временный каталог")->GetString(), QDir::tempPath().toStdString());
    const auto messages = app.TakeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].message, static_cast<uint32_t>(FNMSG_LAYER_PROPERTY));
    // The message carries the section and the key as addresses, so both texts must still exist
    // when the receiver reads them, here after Load has returned.
    EXPECT_STREQ(reinterpret_cast<const char*>(messages[0].w1), kGeneral);
    EXPECT_STREQ(reinterpret_cast<const char*>(messages[0].w2), "Временный каталог");
    // The sender is given as its base class. The cast matters because a base part may have another
    // address than the whole object.
    EXPECT_EQ(messages[0].object, static_cast<Ckor_Attributes*>(&config));
}

TEST(Config, SettersNotifyOnlyWhenAskedAndWhenBoundToTheApplication)
{
    ShellFakeApp app;
    COV_Config config;
    config.BuildDefaults();
    Ckor_AttributeValue* item = config.Item(kGeneral, "Размер истории");
    // Notification is asked for, but there is nobody to send it to; the call must simply set the
    // value.
    item->SetInt(1, 1);   // no application yet
    config.SetApp(&app);
    item->SetInt(2, 0);
    EXPECT_TRUE(app.TakeMessages().empty());
    // The item was fetched before the application was set and still reports through it, so the
    // binding is looked up when a value changes. Only this third call has both the request and the
    // application, hence one message.
    item->SetInt(3, 1);
    const auto messages = app.TakeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_STREQ(reinterpret_cast<const char*>(messages[0].w2), "Размер истории");
}
