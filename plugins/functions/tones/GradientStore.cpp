/*
 * Keeps the gradients of one folder in step with a CGradientSet, going through the application's
 * file manager for each read and write. Load runs LoadAll, which settles the folder, lists its
 * files and opens them in turn; LoadFile empties m_entries first, so the last file of the order
 * decides what stays. A folder without gradient files is first filled from the attached set and
 * then read back. Saving goes the other way: the records must stand in m_entries before SaveFile
 * is called.
 */
#include "GradientStore.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "context/MainApp.h"
#include "registry/RegisterClasses.h"
#include "platform/Cp1251.h"
#include "platform/Numbers.h"
#include "raster/FileInfo.h"
#include "registry/ObjectInfo.h"
#include "services/AppVariables.h"
#include "services/FileManager.h"

namespace tones {

namespace {

constexpr const char* kGradientFolder = "Grad";
constexpr const char* kDefaultName = "default";

// Changes A to Z alone, whatever the locale, so the other bytes of a file name stay as they are.
std::string AsciiLower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The name must be longer than the suffix, so a file called just ".cgr" is refused while "A.CGR"
// passes. Only the name is lowered, hence the extension constant must itself be lower case.
bool IsGradientFileName(const std::string& name)
{
    const std::string suffix = std::string(".") + ov::kGradientExtension;
    return name.size() > suffix.size() && AsciiLower(name.substr(name.size() - suffix.size())) == suffix;
}

}  // namespace

CGradientStore::CGradientStore() = default;
CGradientStore::~CGradientStore() = default;

int CGradientStore::Load(Ckor_MainApp* app, CGradientSet* set)
{
    // The class is registered before any file is opened, because LoadFile accepts only an object
    // of this class.
    if (app)
        app->RegisterClassA(ov::kGradientClass, nullptr);
    m_app = app;
    m_set = set;
    m_entries.clear();
    return LoadAll();
}

void CGradientStore::EnsureFolder()
{
    // Emptied first, so that a lookup that gives nothing leaves no folder from an earlier call.
    m_allUsers.clear();
    if (m_app)
        if (Ckor_AppVariables* variables = m_app->GetAppVariables())
            variables->GetPathAllUsers(m_allUsers);
    // Without an all-users folder there is no gradient folder either (never one at the root).
    if (m_allUsers.empty()) {
        m_folder.clear();
        return;
    }
    m_folder = m_allUsers + "/" + kGradientFolder;
    // The error_code forms do not throw on file system errors. A folder that cannot be made is not
    // reported here; ListFiles then finds nothing in it.
    std::error_code error;
    if (!std::filesystem::is_directory(m_folder, error))
        std::filesystem::create_directory(m_folder, error);
}

std::vector<std::string> CGradientStore::ListFiles() const
{
    std::vector<std::string> names;
    if (m_folder.empty())
        return names;
    std::error_code error;
    std::filesystem::directory_iterator it(m_folder, error);
    if (error)
        return names;
    for (const auto& entry : it) {
        std::error_code kind;
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file(kind) && IsGradientFileName(name))
            names.push_back(name);
    }
    // Directory order is unspecified. Sorting makes it repeatable which file is loaded last and
    // therefore wins.
    std::sort(names.begin(), names.end());
    const std::string last = std::string(kDefaultName) + "." + ov::kGradientExtension;
    // The stable form keeps the sorted order of the others: "a.cgr", "default.cgr", "z.cgr" become
    // "a.cgr", "z.cgr", "default.cgr".
    std::stable_partition(names.begin(), names.end(), [&](const std::string& n) { return AsciiLower(n) != last; });
    // The folder is put in front only now, since the comparison above needs bare names.
    for (std::string& n : names)
        n = m_folder + "/" + n;
    return names;
}

int CGradientStore::LoadAll()
{
    EnsureFolder();
    std::vector<std::string> files = ListFiles();
    if (files.empty()) {
        if (!m_set || m_set->GetCount() == 0)
            return 0;
        SaveDefaults();
        // What the set holds is what the folder holds: a write that failed leaves it empty.
        m_entries.clear();
        files = ListFiles();
    }
    for (const std::string& path : files)
        LoadFile(path);
    return m_entries.empty() ? -1 : 1;
}

int CGradientStore::LoadFile(const std::string& path)
{
    // Emptied before the open, so a file that does not open also leaves the store empty.
    m_entries.clear();
    Ckor_FileManager* files = m_app ? m_app->GetFileManager() : nullptr;
    COV_FileInfo* file = files ? files->Open(path.c_str()) : nullptr;
    if (!file)
        return 0;
    // Only a gradient description with its header can say how many gradients to ask for.
    auto* info = dynamic_cast<COV_ObjectInfoCustom*>(file->GetItem(0));
    // GetObjectPtr gives an untyped pointer, so the class is checked before the cast. Without a
    // header the count is 0, no gradient is asked for, and the call still returns 1.
    const auto* header = info && Ckor_RegisterClass::IsClass(info->GetRegisterClass(), ov::kGradientClass)
                             ? static_cast<const GRADIENT_FILE_HEADER*>(info->GetObjectPtr())
                             : nullptr;
    const int count = header ? header->count : 0;
    for (int i = 0; i < count; ++i) {
        // A fresh zeroed buffer for each request: one that comes back untouched has null colours
        // and fails the test below. The index says which gradient is wanted and must come back
        // unchanged.
        GRADIENT_FILE_ITEM buffer{};
        buffer.index = i;
        files->Read(file, 0, static_cast<void*>(&buffer));
        // The registry does not say whether the plug-in filled the buffer: only a gradient it
        // plainly filled is taken, and the first one it did not ends the file.
        if (!buffer.colors || buffer.count < ov::kGradientMinColors || buffer.count > ov::kGradientMaxColors
            || buffer.index != i)
            break;
        buffer.name[sizeof buffer.name - 1] = 0;
        m_entries.emplace_back(buffer, buffer.colors, buffer.count);
    }
    files->Close(file);
    return 1;
}

void CGradientStore::SaveFile(Ckor_MainApp* app, GRADIENT_FILE_HEADER& header)
{
    m_app = app;
    Ckor_FileManager* files = app ? app->GetFileManager() : nullptr;
    if (!files)
        return;
    EnsureFolder();
    if (m_folder.empty())
        return;
    // The name is read as a string from here on, so its last byte is forced to zero.
    header.name[sizeof header.name - 1] = 0;
    const std::string path = m_folder + "/" + ov::Cp1251FieldToUtf8(header.name, sizeof header.name) + "."
                             + ov::kGradientExtension;
    COV_FileInfo file(app);
    file.AddPtrItem(new COV_ObjectInfoCustom(app, ov::kGradientClass, static_cast<void*>(&header)));
    // The first call carries the header with no gradient. The loop then changes the same header in
    // place and saves the same file object once per gradient.
    header.count = 0;
    header.item = nullptr;
    files->Save(&file, nullptr, path.c_str(), -1, 0, 1);
    for (OwnedGradient& entry : m_entries) {
        header.count = 1;
        header.item = &entry.item;
        files->Save(&file, nullptr, path.c_str(), -1, 1, 1);
    }
    // The caller keeps the header, so it must not go on pointing into m_entries.
    header.item = nullptr;
}

int CGradientStore::SaveDefaults()
{
    if (!m_set || m_set->GetCount() == 0)
        return 0;
    m_entries.clear();
    const int ramp = m_set->GetRampSize();
    for (int i = 0; i < m_set->GetCount(); ++i) {
        GRADIENT_FILE_ITEM record{};
        record.index = i;
        // The records are named by position, "default_0", "default_1" and so on, not by the names
        // in the set.
        const std::string name = ov::FormatC("%s_%i", kDefaultName, i);
        std::strncpy(record.name, name.c_str(), sizeof record.name - 1);
        const auto& source = m_set->Entries()[static_cast<size_t>(i)].colors;
        // Never asks for more colours than the source holds: a ramp of 256 with 100 colours
        // present appends 100.
        Append(record, source.data(), std::min(ramp, static_cast<int>(source.size())));
    }
    GRADIENT_FILE_HEADER header{};
    std::strncpy(header.name, kDefaultName, sizeof header.name - 1);
    // SaveFile overwrites this count with 0 and then 1, so after the call it no longer tells the
    // number of gradients.
    header.count = static_cast<int32_t>(m_entries.size());
    header.rampSize = ramp;
    SaveFile(m_app, header);
    return 1;
}

void CGradientStore::Append(const GRADIENT_FILE_ITEM& record, const uint32_t* colors, int count)
{
    m_entries.emplace_back(record, colors, count);
}

}  // namespace tones
