/*
 * Keeps the program's settings as typed items under a section and a key, and moves them to and
 * from one binary file whose texts are in code page 1251. Load parses the file into the items and
 * falls back on the built-in defaults when that fails; Save turns the persistent items into bytes
 * and replaces the file through a temporary one. The writing and the reading code must agree field
 * by field, since a record carries no field names. Once an application is attached, changes made
 * with notification are also passed on to its functions.
 */
#include "shell/Config.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/Version.h"
#include "services/AppFolders.h"
#include "services/AppVariables.h"
#include "context/FunctionRecords.h"
#include "context/MainApp.h"
#include "platform/ByteIO.h"
#include "platform/Cp1251.h"

namespace {

// These widths are part of the file format, so changing one makes existing files unreadable.
// WriteBytes converts all its texts in one buffer of kDescriptionField bytes, which therefore must
// not be smaller than the other widths.
constexpr size_t kSectionField = 128;
constexpr size_t kKeyField = 128;
constexpr size_t kDescriptionField = 256;
constexpr size_t kEnumTextField = 256;
// The least an enum entry takes: 256 bytes of text and the 4-byte picture flag, 260 in all.
// ReadBytes uses it to reject an entry count that the rest of the file cannot hold.
constexpr size_t kEnumEntryMinimum = kEnumTextField + 4;

const char kGeneral[] = "Общие";
const char kTempFolderKey[] = "Временный каталог";

// --- Defaults ------------------------------------------------------------------------------

enum class DefaultKind { Text, Int, Double };

// One row of the defaults table. For a Text row `value` is no number to store but picks the
// folder: 0 the temporary one, anything else the program's own.
struct DefaultItem {
    const char* section;
    const char* key;
    uint32_t type;
    uint32_t options;
    bool ranged;
    int32_t minimum;
    int32_t maximum;
    std::vector<const char*> entries;
    DefaultKind kind;
    int value;
    double doubleValue;
};

// Qt knows the program's folder only while an application object exists; without one the result is
// empty.
std::string ProgramFolder()
{
    return QCoreApplication::instance() ? QCoreApplication::applicationDirPath().toStdString() : std::string();
}

// --- Reading -------------------------------------------------------------------------------

std::string FieldText(ov::ByteReader& in, size_t field)
{
    std::string raw;
    in.ReadFixedString(field, raw);
    return ov::Cp1251ToUtf8(raw);
}

// A picture block whose sizes all fit in what is left of the file.
bool ReadPictureBlock(ov::ByteReader& in, ov::DibPicture& picture)
{
    // Starts after the picture flag, which ReadBytes has already taken. The order of the fields is
    // that of WritePictureBlock.
    const int32_t width = in.I32();
    const int32_t height = in.I32();
    const int32_t rowBytes = in.I32();
    in.U16();   // planes
    const uint16_t bitCount = in.U16();
    if (!in.Ok() || width <= 0 || height <= 0 || !ov::DibPicture::IsValidBitCount(bitCount))
        return false;
    // Bits are rounded up to whole bytes: 10 pixels of 1 bit need (10 + 7) / 8 = 2 bytes, 5 pixels
    // of 24 bits need 15. A longer stored row is accepted as padded, a shorter one would make the
    // picture read past its row.
    const int64_t needed = (static_cast<int64_t>(width) * bitCount + 7) / 8;
    if (rowBytes < needed)
        return false;
    // The product is taken in 64 bits, as two large 32-bit factors would overflow before the
    // comparison with the remaining bytes.
    const int64_t rows = static_cast<int64_t>(height) * rowBytes;
    if (static_cast<uint64_t>(rows) > in.Remaining())
        return false;
    const uint8_t* bits = in.Take(static_cast<size_t>(rows));
    picture = ov::DibPicture::FromRows(width, height, bitCount, bits, rowBytes);
    return !picture.IsNull();
}

// --- Writing -------------------------------------------------------------------------------

void WritePictureBlock(ov::ByteWriter& out, const ov::DibPicture& picture)
{
    // This 1 is the flag that ReadBytes reads as `withPicture`; an entry without a picture gets a
    // 0 there and no block.
    out.U32(1);
    out.I32(picture.Width());
    out.I32(picture.Height());
    out.I32(picture.RowBytes());
    out.U16(picture.Planes());
    out.U16(picture.BitCount());
    out.WriteBytes(picture.Bits(), picture.BitsSize());
}

// Repeats write until all bytes are out, because one call may accept only some of them. Returns
// false on the first real error, when part of the data may already be written.
bool WriteAll(int fd, const uint8_t* data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0) {
            // A signal interrupted the call before it wrote anything, so the same range is tried
            // again.
            if (errno == EINTR)
                continue;
            return false;
        }
        // Without this a write that makes no progress would keep the loop running forever.
        if (n == 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Whether `path` is a regular file of exactly these bytes.
bool FileHolds(const std::string& path, const std::vector<uint8_t>& bytes)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    // The size is compared before any reading, so a file of another length costs no read, and the
    // buffer below is never larger than `bytes`.
    bool same = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) == bytes.size();
    std::vector<uint8_t> held(same ? bytes.size() : 0);
    size_t done = 0;
    while (same && done < held.size()) {
        const ssize_t n = ::read(fd, held.data() + done, held.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // An end of file here means the file became shorter after fstat, which counts as
        // different.
        if (n <= 0)
            same = false;
        else
            done += static_cast<size_t>(n);
    }
    ::close(fd);
    return same && held == bytes;
}

}  // namespace

COV_Config::COV_Config()
{
    // The object's own address is handed over as the user value and OnChange casts it back, so the
    // object must stay where it is while the callback is set.
    SetCallbackProc(&COV_Config::OnChange, reinterpret_cast<intptr_t>(this));
}

COV_Config::~COV_Config() = default;

// Forwards a changed setting to the application's functions. A change made with notify 0, as in
// BuildDefaults, stops here, and so does one made before an application is attached.
void COV_Config::OnChange(Ckor_Attributes* /*collection*/, const char* section, const char* name, intptr_t user,
                          int notify)
{
    auto* self = reinterpret_cast<COV_Config*>(user);
    if (!self || !notify || !self->m_app)
        return;
    self->m_app->SendMessageToFunctions(FNMSG_LAYER_PROPERTY, reinterpret_cast<intptr_t>(section),
                                        reinterpret_cast<intptr_t>(name), static_cast<Ckor_Attributes*>(self));
}

int COV_Config::GetPathCurrentUser(std::string& path)
{
    if (!m_app)
        return 0;
    path = ov::UserDataFolder();
    return 1;
}

// Also stores the folder in m_folder. Without an application the path is empty, which ReadFile and
// WriteFile both answer with 0.
std::string COV_Config::GetFilePath()
{
    std::string folder;
    if (!GetPathCurrentUser(folder))
        return {};
    m_folder = folder;
    return folder + "/" + ov::GetProductName() + ".cfg";
}

std::string COV_Config::TakeLoadProblem()
{
    std::string problem;
    // The swap leaves the stored text empty, so each problem is handed out once.
    problem.swap(m_loadProblem);
    return problem;
}

// Ends with a usable set of items whether or not the file could be read, and therefore returns 1
// in both cases; what went wrong is left for TakeLoadProblem.
int COV_Config::Load(int notify)
{
    m_loadProblem.clear();
    const std::string path = GetFilePath();
    if (!ReadFile(path)) {
        // A file that does not exist yet is no problem worth a message; only one that is there and
        // fails to read is reported.
        if (!path.empty() && QFileInfo::exists(QString::fromStdString(path)))
            m_loadProblem = "Settings file " + path + " is damaged - defaults used.";
        BuildDefaults();
    }
    // Done after both a read and a fallback: the stored folder may have been removed since the
    // settings were written, and then the system's temporary folder takes its place.
    if (Ckor_AttributeValue* temp = Item(kGeneral, kTempFolderKey)) {
        const std::string folder = temp->GetString();
        if (folder.empty() || !QFileInfo(QString::fromStdString(folder)).isDir())
            temp->SetString(QDir::tempPath().toStdString().c_str(), notify);
    }
    return 1;
}

// With m_saving at 0 the call writes nothing and only sets it, so the next call writes.
// ResetToDefaults leaves it at 0, having written the file itself, and the first Save after a reset
// is thus passed over.
void COV_Config::Save()
{
    if (!m_app)
        return;
    ov::ResourceModuleScope scope(m_app->GetModuleState());
    if (m_saving)
        WriteFile(GetFilePath());
    else
        m_saving = 1;
}

void COV_Config::ResetToDefaults()
{
    // Items that have no row in the defaults table disappear only through this step, since
    // BuildDefaults adds and overwrites but does not remove.
    RemoveAll();
    BuildDefaults();
    WriteFile(GetFilePath());
    m_saving = 0;
}

// Sets each item of the table to its default and adds those that are missing. It works on an empty
// tree after a reset as well as on one that a failed read has partly filled; items outside the
// table keep what they have.
void COV_Config::BuildDefaults()
{
    uint32_t background = Ckor_AppVariables::kDefaultBkViewColor;
    if (m_app)
        if (Ckor_AppVariables* variables = m_app->GetAppVariables())
            background = variables->GetBkViewColor();
    const std::string tempFolder = QDir::tempPath().toStdString();
    const std::string workFolder = ProgramFolder();

    const char* detail = "Детальный просмотр";
    const char* precision = "География\\Точность представления";
    const char* colours = "Цветовые настройки";
    const char* image = "Изображение\\Общие";
    const DefaultKind T = DefaultKind::Text;
    const DefaultKind I = DefaultKind::Int;
    const DefaultKind D = DefaultKind::Double;
    const std::vector<DefaultItem> defaults = {
        {kGeneral, kTempFolderKey, OV_ATTR_PATH, 2, false, 0, 0, {}, T, 0, 0.0},
        {kGeneral, "Рабочий каталог", OV_ATTR_PATH, 2, false, 0, 0, {}, T, 1, 0.0},
        {kGeneral, "Использование памяти", OV_ATTR_RANGE, 2, true, 5, 100, {}, I, 100, 0.0},
        {kGeneral, "Цвет фона", OV_ATTR_COLOR, 2, false, 0, 0, {}, I, static_cast<int>(background), 0.0},
        {detail, "Цвет рамки", OV_ATTR_COLOR, 2, false, 0, 0, {}, I, 0xFFFFFF, 0.0},
        {detail, "Толщина рамки", OV_ATTR_RANGE, 2, true, 1, 15, {}, I, 1, 0.0},
        {detail, "Ширина окна", OV_ATTR_RANGE, 2, true, 200, 5000, {}, I, 500, 0.0},
        {detail, "Высота окна", OV_ATTR_RANGE, 2, true, 200, 5000, {}, I, 500, 0.0},
        {detail, "Автоперемещение", OV_ATTR_CHECK, 2, false, 0, 0, {}, I, 1, 0.0},
        {detail, "Перерисовка", OV_ATTR_CHECK, 2, false, 0, 0, {}, I, 0, 0.0},
        {kGeneral, "Рамка документа", OV_ATTR_CHECK, 2, false, 0, 0, {}, I, 0, 0.0},
        {kGeneral, "Цвет рамки документа", OV_ATTR_COLOR, 2, false, 0, 0, {}, I,
         static_cast<int>(kDefaultDocumentFrameColor), 0.0},
        {precision, "Линейные единицы", OV_ATTR_INT, 2, false, 0, 0, {}, I, 3, 0.0},
        {precision, "Угловые единицы", OV_ATTR_INT, 2, false, 0, 0, {}, I, 1, 0.0},
        {kGeneral, "Место назначения", OV_ATTR_ENUM, 2, false, 0, 0, {"Новый документ", "Новый слой", "Замена слоя"},
         I, 0, 0.0},
        {kGeneral, "Размер истории", OV_ATTR_RANGE, 2, true, 0, 1000, {}, I, 20, 0.0},
        {kGeneral, "Размер истории просмотра", OV_ATTR_RANGE, 2, true, 1, 1000, {}, I, 500, 0.0},
        {kGeneral, "Привязка курсора", OV_ATTR_CHECK, 0, false, 0, 0, {}, I, 0, 0.0},
        {kGeneral, "Сохранение", OV_ATTR_ENUM, 2, false, 0, 0,
         {"Активный слой", "Объединять видимые слои", "Объединять все слои"}, I, 1, 0.0},
        {colours, "Панель выбора цвета", OV_ATTR_ENUM, 2, false, 0, 0, {"ORV", "ORV SAMPLES", "Windows", "MFC"}, I, 0,
         0.0},
        {colours, "Радиус области выбора цвета", OV_ATTR_RANGE, 2, true, 0, 10, {}, I, 0, 0.0},
        {kGeneral, "Применять отметку", OV_ATTR_ENUM, 2, false, 0, 0, {"Активный слой", "Активную отметку"}, I, 1, 0.0},
        {kGeneral, "Тип индикатора процесса", OV_ATTR_ENUM, 2, false, 0, 0, {"Строка состояния", "Диалог"}, I, 1, 0.0},
        {kGeneral, "Задержка диалога", OV_ATTR_RANGE, 2, true, 0, 50, {}, I, 20, 0.0},
        {image, "Размер блока изображения", OV_ATTR_ENUM, 2, false, 0, 0, {"64x64", "128x128", "256x256", "512x512"},
         I, 0, 0.0},
        {image, "Тип интерполяции", OV_ATTR_ENUM, 2, false, 0, 0,
         {"Ближайший сосед", "Билинейная", "Биквадратическая", "Бикубическая"}, I, 3, 0.0},
        {image, "Создавать слой прозрачности", OV_ATTR_CHECK, 2, false, 0, 0, {}, I, 0, 0.0},
        {"Изображение\\Автокоррекция", "Автокоррекция при загрузке", OV_ATTR_ENUM, 2, false, 0, 0,
         {"Выключить", "Автоуровни", "Автоконтраст", "Автоцвет"}, I, 0, 0.0},
        {"География", "Тип пиксела", OV_ATTR_ENUM, 2, false, 0, 0, {"Площадной", "Точечный"}, I, 0, 0.0},
        {"География", "Ширина пиксела", OV_ATTR_DOUBLE, 2, false, 0, 0, {}, D, 0, 1.0},
        {"География", "Высота пиксела", OV_ATTR_DOUBLE, 2, false, 0, 0, {}, D, 0, 1.0},
    };

    for (const DefaultItem& d : defaults) {
        // An item that is already there is reused with the type it has; only a new one takes the
        // type and options of the row.
        Ckor_AttributeValue* item = Item(d.section, d.key);
        if (!item)
            item = Add(d.section, d.key, d.type, 0, d.options);
        if (!item)
            continue;
        if (d.ranged)
            item->SetRangeData(d.minimum, d.maximum, 0);
        if (!d.entries.empty()) {
            // Entries are given by index: a tree read before keeps no stale copies of them.
            item->ClearEnumValues();
            for (size_t i = 0; i < d.entries.size(); ++i)
                item->AddEnumValue(static_cast<uint32_t>(i), d.entries[i]);
        }
        switch (d.kind) {
        case DefaultKind::Text:
            item->SetString(d.value == 0 ? tempFolder.c_str() : workFolder.c_str(), 0);
            break;
        case DefaultKind::Int:
            item->SetInt(d.value, 0);
            break;
        case DefaultKind::Double:
            item->SetDouble(d.doubleValue, 0);
            break;
        }
    }
}

// --- File ----------------------------------------------------------------------------------

std::vector<uint8_t> COV_Config::WriteBytes() const
{
    std::vector<uint8_t> bytes;
    ov::ByteWriter out(bytes);
    // The signature has a zero byte in the middle, so its length is given explicitly, and the
    // reader compares it with memcmp rather than as a string.
    out.WriteBytes("FNC\0ATTR", 8);
    // The count stands before the records, so the list is walked twice. Both walks must skip the
    // same items, or a reader would expect more or fewer records than follow.
    uint32_t count = 0;
    for (const CAttributeItem* item = Head(); item; item = item->m_next)
        if (item->m_persistent)
            ++count;
    out.U32(count);
    char field[kDescriptionField];
    for (const CAttributeItem* item = Head(); item; item = item->m_next) {
        if (!item->m_persistent)
            continue;
        ov::Utf8ToCp1251Field(item->m_section, field, kSectionField);
        out.WriteBytes(field, kSectionField);
        ov::Utf8ToCp1251Field(item->m_name, field, kKeyField);
        out.WriteBytes(field, kKeyField);
        ov::Utf8ToCp1251Field(item->m_description, field, kDescriptionField);
        out.WriteBytes(field, kDescriptionField);
        // These five numbers are read back in the same order: type, value size, options, empty,
        // enabled. The size must precede the value, as it tells the reader how many bytes to take.
        out.U32(item->m_type);
        out.U32(static_cast<uint32_t>(item->m_value.size()));
        out.U32(item->m_options);
        out.U32(static_cast<uint32_t>(item->m_empty));
        out.U32(static_cast<uint32_t>(item->m_enabled));
        out.WriteBytes(item->m_value.data(), item->m_value.size());
        // Enum, range and button records carry a tail after the value; for other types the next
        // record follows directly.
        switch (item->m_type) {
        case OV_ATTR_ENUM:
            out.U32(static_cast<uint32_t>(item->m_enumValues.size()));
            for (const auto& entry : item->m_enumValues) {
                ov::Utf8ToCp1251Field(entry.text, field, kEnumTextField);
                out.WriteBytes(field, kEnumTextField);
                if (entry.picture.IsNull())
                    out.U32(0);
                else
                    WritePictureBlock(out, entry.picture);
            }
            break;
        case OV_ATTR_RANGE:
            out.I32(item->m_rangeMin);
            out.I32(item->m_rangeMax);
            break;
        case OV_ATTR_BUTTON:
            item->m_button.WriteFileForm(out);
            break;
        default:
            break;
        }
    }
    return bytes;
}

// Writes the settings to a temporary file beside the old one and renames it over that, so a
// failure at some step before the rename leaves the old settings in place. Returns 1 also when the
// file already holds the same bytes.
int COV_Config::WriteFile(const std::string& path)
{
    if (path.empty())
        return 0;
    const std::vector<uint8_t> bytes = WriteBytes();
    // Settings that did not change leave their file, and its flush to disk, alone.
    if (FileHolds(path, bytes))
        return 1;
    // Being in the same folder keeps the temporary file on the same file system, which rename
    // requires.
    const std::string temporary = path + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return 0;
    bool ok = WriteAll(fd, bytes.data(), bytes.size());
    // The data has to reach the disk before the rename; otherwise a power loss could leave the
    // final name on an incomplete file.
    ok = ok && ::fsync(fd) == 0;
    // The close stands first in the expression so that it runs even after an earlier failure, and
    // its own error counts too.
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(temporary.c_str());
        return 0;
    }
    // The rename itself reaches the disk with the folder.
    const std::string folder = QFileInfo(QString::fromStdString(path)).absolutePath().toStdString();
    // The new file is already in place here, so a folder that cannot be opened or flushed does not
    // turn the result into a failure.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return 1;
}

int COV_Config::ReadFile(const std::string& path)
{
    if (path.empty())
        return 0;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return 0;
    }
    // The buffer is never larger than the file is.
    std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // Both an error and an early end leave the loop with fewer bytes; only the `done` bytes
        // read are parsed, and ReadBytes rejects them if a record is cut off.
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    return ReadBytes(bytes.data(), done);
}

// Parses the form WriteBytes makes. It returns 0 at the first record that does not fit, but items
// read before that stay in the tree, so a caller has to put defaults over them as Load does.
int COV_Config::ReadBytes(const uint8_t* data, size_t size)
{
    ov::ByteReader in(data, size);
    char signature[8];
    if (!in.ReadBytes(signature, sizeof(signature)) || std::memcmp(signature, "FNC\0ATTR", 8) != 0)
        return 0;
    const uint32_t count = in.U32();
    if (!in.Ok())
        return 0;
    // Every record takes more than 500 bytes, so the count cannot keep the loop going past
    // the end of the bytes.
    for (uint32_t i = 0; i < count; ++i) {
        const std::string section = FieldText(in, kSectionField);
        const std::string key = FieldText(in, kKeyField);
        const std::string description = FieldText(in, kDescriptionField);
        const uint32_t type = in.U32();
        // Inside the loop this name hides the parameter: from here on it is the length of the
        // record's value, not of the file.
        const uint32_t size = in.U32();
        const uint32_t options = in.U32();
        const uint32_t empty = in.U32();
        const uint32_t enabled = in.U32();
        // The stored size is checked before AddItem, which sizes a new item by it; a damaged
        // number could otherwise ask for far more memory than the file has bytes.
        if (!in.Ok() || size > in.Remaining())
            return 0;
        // An existing item keeps its type and size; a new one is sized by the stored size.
        CAttributeItem* item = AddItem(section, key, type, size, options, description);
        item->m_empty = static_cast<int32_t>(empty);
        item->m_enabled = static_cast<int32_t>(enabled);
        const uint8_t* value = in.Take(size);
        // The reader moves on by the stored size, but only what fits the item is copied. With 8
        // stored bytes and an item of 4, 4 are copied; with 4 stored and an item of 8, the last 4
        // keep their content.
        const size_t kept = std::min<size_t>(size, item->m_value.size());
        if (kept)
            std::memcpy(item->m_value.data(), value, kept);

        // The stored type decides what follows in the file, whatever the item's own type.
        if (type == OV_ATTR_ENUM) {
            // The product is formed in 64 bits: 1000 entries need at least 260000 remaining bytes,
            // and a huge count cannot wrap round to a small one.
            const uint32_t entries = in.U32();
            if (!in.Ok() || static_cast<uint64_t>(entries) * kEnumEntryMinimum > in.Remaining())
                return 0;
            for (uint32_t e = 0; e < entries; ++e) {
                const std::string text = FieldText(in, kEnumTextField);
                const uint32_t withPicture = in.U32();
                if (!in.Ok())
                    return 0;
                ov::DibPicture picture;
                if (withPicture != 0 && !ReadPictureBlock(in, picture))
                    return 0;
                // The file holds no index for an entry, so each takes the next one: after three
                // entries the new one gets 3.
                item->AddEnumValue(item->GetEnumValuesCount(), text.c_str(), std::move(picture));
            }
        } else if (type == OV_ATTR_RANGE) {
            const int32_t minimum = in.I32();
            const int32_t maximum = in.I32();
            if (!in.Ok())
                return 0;
            // Both limits are taken from the file in any case, to reach the next record, but are
            // set only when the item itself is a range.
            if (item->m_type == OV_ATTR_RANGE) {
                item->m_rangeMin = minimum;
                item->m_rangeMax = maximum;
            }
        } else if (type == OV_ATTR_BUTTON) {
            if (!item->m_button.ReadFileForm(in))
                return 0;
        }
    }
    return 1;
}
