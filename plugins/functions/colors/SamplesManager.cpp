/*
 * Keeps the current colour set in step with a list of set files. Init drives the normal path: the
 * folders are scanned, the file list is read from the settings, and each listed file is appended
 * to the current set through LoadFile. When none is accepted, LoadAll writes the built-in
 * 512-colour set to the common folder, scans again and loads the first file found. Settings and
 * formats come from the application behind the context, so nothing can be loaded before Init.
 */
#include "SamplesManager.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

#include "ColorsStrings.h"
#include "context/Kor.h"
#include "context/MainApp.h"
#include "core/Attributes.h"
#include "platform/Numbers.h"
#include "raster/FileInfo.h"
#include "registry/ObjectInfo.h"
#include "services/AppVariables.h"
#include "services/FileManager.h"

namespace colors {

std::string ManagerSection()
{
    return Text(IDS_COLOR_SECTION) + "\\Manager";
}

std::string SamplesSection()
{
    return Text(IDS_COLOR_SECTION) + "\\Samples";
}

}  // namespace colors

Ckor_MainApp* CSamplesManager::App() const
{
    return m_context ? m_context->GetApp() : nullptr;
}

std::string CSamplesManager::PresetsFolder() const
{
    std::string path;
    if (Ckor_AppVariables* vars = App() ? App()->GetAppVariables() : nullptr)
        vars->GetPathAppPresets(path);
    return path + "/Colors";
}

std::string CSamplesManager::CommonFolder() const
{
    std::string path;
    if (Ckor_AppVariables* vars = App() ? App()->GetAppVariables() : nullptr)
        vars->GetPathAllUsers(path);
    return path + "/Colors";
}

// The set and the file list are emptied first because ReadSettings and LoadFile only append.
// LoadAll comes last, since it works from the list that ReadSettings fills.
void CSamplesManager::Init(CKOR* context)
{
    m_context = context;
    m_current.SetSize(0);
    m_loadedFiles.clear();
    ScanFolders();
    ReadSettings();
    LoadAll();
}

// Lists the presets folder before the common one, each sorted by name; LoadAll takes the first
// entry and the page's menu numbers its items by this order. Without a file manager the list stays
// empty.
void CSamplesManager::ScanFolders()
{
    m_folderFiles.clear();
    Ckor_FileManager* files = App() ? App()->GetFileManager() : nullptr;
    for (const std::string& folder : {PresetsFolder(), CommonFolder()}) {
        const QString path = QString::fromStdString(folder);
        // A folder that cannot be made lists nothing.
        if (!QFileInfo(path).isDir())
            QDir().mkpath(path);
        const QFileInfoList entries = QDir(path).entryInfoList(QDir::Files, QDir::Name);
        for (const QFileInfo& entry : entries) {
            if (entry.suffix().compare(QLatin1String("ovs"), Qt::CaseInsensitive) != 0)
                continue;
            const std::string file = entry.absoluteFilePath().toStdString();
            if (files && files->IsFileValid(file.c_str()))
                m_folderFiles.push_back(file);
        }
    }
}

void CSamplesManager::ReadSettings()
{
    Ckor_Attributes* settings = App() ? App()->GetAttributes() : nullptr;
    if (!settings)
        return;
    const std::string section = colors::ManagerSection();
    const std::string countKey = colors::Text(IDS_COLOR_COUNT_SAMPLES);
    int n = 1;
    if (Ckor_AttributeValue* item = settings->Item(section.c_str(), countKey.c_str())) {
        n = item->GetInt();
    } else if (Ckor_AttributeValue* added = settings->Add(section.c_str(), countKey.c_str(), OV_ATTR_INT, 0, 4)) {
        added->SetInt(1, 0);
    }
    // WriteSettings stores the full list length but only ten paths, so a stored 14 is read as 10.
    // Zero or a negative count reads nothing.
    n = std::min(n, 10);
    for (int i = 0; i < n; ++i) {
        const std::string key = ov::FormatC("%s%i", "file-", i);
        Ckor_AttributeValue* item = settings->Item(section.c_str(), key.c_str());
        if (!item)
            continue;
        char buffer[1024] = {};
        item->GetString(buffer, sizeof(buffer));
        if (buffer[0] != '\0')
            m_loadedFiles.emplace_back(buffer);
    }
}

void CSamplesManager::WriteSettings()
{
    Ckor_Attributes* settings = App() ? App()->GetAttributes() : nullptr;
    if (!settings)
        return;
    const std::string section = colors::ManagerSection();
    if (Ckor_AttributeValue* item = settings->Add(section.c_str(), colors::Text(IDS_COLOR_COUNT_SAMPLES).c_str(),
                                                  OV_ATTR_INT, 0, 4))
        item->SetInt(static_cast<int>(m_loadedFiles.size()), 0);
    // All ten keys are written each time, empty past the end of the list; otherwise paths of a
    // longer earlier list could be read back once the count grows again.
    for (int i = 0; i < 10; ++i) {
        const std::string key = ov::FormatC("%s%i", "file-", i);
        if (Ckor_AttributeValue* item = settings->Add(section.c_str(), key.c_str(), OV_ATTR_PATH, 1024, 4))
            item->SetString(i < static_cast<int>(m_loadedFiles.size()) ? m_loadedFiles[static_cast<size_t>(i)].c_str()
                                                                      : "",
                            0);
    }
}

void CSamplesManager::Clear()
{
    m_current.SetSize(0);
}

void CSamplesManager::LoadAll()
{
    Clear();
    int loaded = 0;
    const std::vector<std::string> files = m_loadedFiles;
    // These paths are already in the list, so recording them would double it. A file that opens
    // but yields no set still counts as loaded and keeps the default set from being built.
    for (const std::string& path : files)
        if (LoadFile(path, false) == 0)
            ++loaded;
    if (loaded != 0)
        return;
    Ckor_ColorSamples defaults;
    BuildDefaultColors(defaults, App());
    SaveSet(&defaults, CommonFolder() + "/" + defaults.GetName() + ".ovs");
    ScanFolders();
    // Presets come first in the list, so this is the default file only if no other file sorts
    // ahead of it.
    if (!m_folderFiles.empty())
        LoadFile(m_folderFiles.front(), true);
}

int CSamplesManager::LoadFile(const std::string& path, bool record)
{
    Ckor_FileManager* files = App() ? App()->GetFileManager() : nullptr;
    if (!files || !files->IsFileValid(path.c_str()))
        return -1;
    std::vector<Ckor_ColorSamples> sets;
    if (COV_FileInfo* file = files->Open(path.c_str())) {
        for (int i = 0; i < file->GetSize(); ++i) {
            // The count sizes the set: only a description that reads as a set, with a count
            // the reader accepts, is loaded; the others are skipped.
            int count = 0;
            if (!ov::ReadColorBookRecord(file->GetItem(i), nullptr, &count))
                continue;
            Ckor_ColorSamples set;
            set.SetSize(count);
            files->Read(file, i, static_cast<void*>(&set));
            sets.push_back(std::move(set));
        }
        files->Close(file);
    }
    // Name and description come from the file's first set and replace the current ones even when
    // colours are being added, so after several files the last one with a set gives the name.
    if (!sets.empty()) {
        m_current.SetName(sets.front().GetName());
        m_current.SetDescription(sets.front().GetDescription());
        for (const Ckor_ColorSamples& set : sets)
            for (int i = 0; i < set.GetSize(); ++i)
                m_current.Add(*set.GetAt(i));
        if (record)
            m_loadedFiles.push_back(path);
    }
    return 0;
}

void CSamplesManager::SaveSet(const Ckor_ColorSamples* set, const std::string& path)
{
    Ckor_MainApp* app = App();
    Ckor_FileManager* files = app ? app->GetFileManager() : nullptr;
    if (!files)
        return;
    COV_FileInfo info(app);
    // The object info takes a plain void pointer, hence the cast that drops const; it refers to
    // the set in place, which must stay alive through the save.
    COV_ObjectInfoCustom custom(app, "ORV_COLOR_SAMPLES",
                                static_cast<void*>(const_cast<Ckor_ColorSamples*>(set ? set : &m_current)));
    info.AddItem(&custom);
    files->Save(&info, nullptr, path.c_str(), -1, 0, 1);
}

void CSamplesManager::BuildDefaultColors(Ckor_ColorSamples& set, Ckor_MainApp* app)
{
    set.RemoveAll();
    int levels[8];
    // The levels run from bright to dark, rounded down: 255, 218, 182, 145, 109, 72, 36, 0.
    for (int k = 7; k >= 0; --k)
        levels[7 - k] = k * 255 / 7;
    // i is read as three base-8 digits, the highest choosing the low byte of the colour and the
    // lowest the third byte. 0 gives 0xFFFFFF, 100 has the digits 1, 4, 4 and gives 0x6D6DDA, and
    // 511 gives 0.
    for (int i = 0; i < 512; ++i) {
        Ckor_ColorItem item(app);
        const uint32_t c = static_cast<uint32_t>(levels[i / 64]) | static_cast<uint32_t>(levels[(i / 8) % 8]) << 8 |
                           static_cast<uint32_t>(levels[i % 8]) << 16;
        item.SetRGB(c, ov::FormatC("color-%i", i));
        set.Add(item);
    }
    set.SetName(colors::Text(IDS_COLOR_DEFAULT_SET));
    set.SetDescription("");
    set.SetCountOnPage(0);
}
