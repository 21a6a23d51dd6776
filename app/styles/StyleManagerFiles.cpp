// The style manager's files: the style folder of the user, the four current-style files, the
// user's style-set files read into named sets, and the start-up that ties them to the settings.

#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include "context/MainApp.h"
#include "services/AppVariables.h"
#include "services/FileManager.h"
#include "styles/DefaultStyleLine.h"
#include "styles/DefaultStyleMarker.h"
#include "styles/DefaultStylePolygon.h"
#include "styles/DefaultStyleSet.h"
#include "styles/StyleManager.h"
#include "styles/StyleSet.h"

namespace {

const char* const kStyleFileExtensions[4] = {"fls", "fms", "fps", "fts"};

QString FolderString(const std::string& path)
{
    return QString::fromStdString(path);
}

}  // namespace

std::string CManagerVectorStyle::GetCurrentFilePath(int kind) const
{
    return ov::IsStyleKind(kind) ? m_currentFiles[kind - 1] : std::string();
}

bool CManagerVectorStyle::BuildUserStylePaths(Ckor_MainApp* app)
{
    m_app = app;
    m_settings.app = app;
    m_settings.lineGroup = Text(28);
    m_settings.markerGroup = Text(44);
    m_settings.polygonGroup = Text(24);
    m_settings.textGroup = Text(89);

    std::string user;
    if (Ckor_AppVariables* variables = app ? app->GetAppVariables() : nullptr)
        variables->GetPathCurrentUser(user);
    // Without a user folder there is no style folder: nothing is read or written then.
    m_folderPath = user.empty() ? std::string() : user + "/" + m_folderName + "/";
    for (int i = 0; i < 4; ++i)
        m_currentFiles[i] = m_folderPath.empty()
                                ? std::string()
                                : m_folderPath + m_currentSuffix + "." + kStyleFileExtensions[i];

    // The default styles take the name now when they are made, or when they are.
    {
        std::lock_guard lock(m_builtInPending);
        m_defaultsName = Text(69);
        m_defaultsNamed = true;
        if (m_builtInMade)
            NameDefaults();
    }

    if (m_state == 1) {
        // A kind whose file is missing is written from the styles in memory; the files that
        // exist are read and never overwritten here.
        bool missing[4];
        for (int kind = OV_STYLE_LINE; kind <= OV_STYLE_TEXT; ++kind)
            missing[kind - 1] = !CurrentFileExists(kind);
        LoadCurrentStyles();
        for (int kind = OV_STYLE_LINE; kind <= OV_STYLE_TEXT; ++kind)
            if (missing[kind - 1])
                SaveCurrentKind(kind);
        m_state = 2;
    }
    if (m_state == 2) {
        // One listing serves the four kinds: reading style sets adds no file to the folder.
        const std::vector<std::string> names = StyleFolderNames();
        for (int kind : {OV_STYLE_MARKER, OV_STYLE_LINE, OV_STYLE_POLYGON, OV_STYLE_TEXT})
            ScanStyleFiles(kind, names);
        CKOR* kor = app ? app->GetKor() : nullptr;
        for (COV_StyleSet* set : std::vector<COV_StyleSet*>(m_sets)) {
            if (set != m_builtIn) {
                set->BindAllItemStyles(kor);
                continue;
            }
            // The built-in set binds its styles now when they are made, or when they are.
            std::lock_guard lock(m_builtInPending);
            m_builtInBind = true;
            m_builtInBindKor = kor;
            if (m_builtInMade)
                m_builtIn->BindAllItemStyles(kor);
        }
    }
    SyncAllSettings(true);
    return true;
}

bool CManagerVectorStyle::CanStoreStyleSets()
{
    Ckor_FileManager* files = m_app ? m_app->GetFileManager() : nullptr;
    const std::string& path = m_currentFiles[0];
    return files && !path.empty() && files->GetModule(path.c_str(), 0) != nullptr;
}

bool CManagerVectorStyle::EnsureStyleFolder(const std::string& base)
{
    // An empty base would put the folder at the root of the file system.
    if (base.empty())
        return false;
    const QString folder = FolderString(base + "/" + m_folderName);
    if (QFileInfo(folder).isDir())
        return true;
    // A folder that cannot be made (the all-users one may be read-only) is no error.
    QDir().mkpath(folder);
    return false;
}

bool CManagerVectorStyle::CurrentFileExists(int kind)
{
    const std::string path = GetCurrentFilePath(kind);
    return !path.empty() && QFileInfo(FolderString(path)).isFile();
}

bool CManagerVectorStyle::SaveCurrentStyles()
{
    if (!CanStoreStyleSets())
        return false;
    for (int kind = OV_STYLE_LINE; kind <= OV_STYLE_TEXT; ++kind)
        SaveCurrentKind(kind);
    return true;
}

bool CManagerVectorStyle::SaveCurrentKind(int kind)
{
    if (!CanStoreStyleSets() || !m_current)
        return false;
    std::string allUsers;
    if (Ckor_AppVariables* variables = m_app->GetAppVariables())
        variables->GetPathAllUsers(allUsers);
    EnsureStyleFolder(allUsers);
    // A fresh account has no style folder yet; the plug-in writes into it, it does not make it.
    QDir().mkpath(FolderString(m_folderPath));
    const char* path = m_currentFiles[kind - 1].c_str();
    switch (kind) {
    case OV_STYLE_LINE: m_current->SaveLines(m_app, path); break;
    case OV_STYLE_MARKER: m_current->SaveMarkers(m_app, path); break;
    case OV_STYLE_POLYGON: m_current->SavePolygons(m_app, path); break;
    default: m_current->SaveTexts(m_app, path); break;
    }
    return true;
}

bool CManagerVectorStyle::LoadCurrentKind(int kind)
{
    if (!CanStoreStyleSets() || !CurrentFileExists(kind) || !m_current)
        return false;
    std::string allUsers;
    if (Ckor_AppVariables* variables = m_app->GetAppVariables())
        variables->GetPathAllUsers(allUsers);
    EnsureStyleFolder(allUsers);
    switch (kind) {
    case OV_STYLE_LINE: m_current->RemoveAllLines(); break;
    case OV_STYLE_MARKER: m_current->RemoveAllMarkers(); break;
    case OV_STYLE_POLYGON: m_current->RemoveAllPolygons(); break;
    default: m_current->RemoveAllTexts(); break;
    }
    m_current->Load(m_app, m_currentFiles[kind - 1].c_str());
    return true;
}

bool CManagerVectorStyle::LoadCurrentStyles()
{
    if (!CanStoreStyleSets() || !m_current)
        return false;
    std::string allUsers;
    if (Ckor_AppVariables* variables = m_app->GetAppVariables())
        variables->GetPathAllUsers(allUsers);
    EnsureStyleFolder(allUsers);
    bool any = false;
    for (int kind = OV_STYLE_LINE; kind <= OV_STYLE_TEXT; ++kind)
        any = LoadCurrentKind(kind) || any;
    if (!any)
        return false;
    m_current->BindAllItemStyles(m_app->GetKor());
    // A style that a kind load took out of the set dies with the manager's reference.
    for (COV_StyleObject*& style : m_currentStyles) {
        if (style)
            style->Release();
        style = nullptr;
    }
    // The first style of each kind is current; the reference of GetLine stays the manager's.
    if (COV_StyleLine* s = m_current->GetLine(0))
        m_currentStyles[0] = s;
    if (COV_StyleMarker* s = m_current->GetMarker(0))
        m_currentStyles[1] = s;
    if (COV_StylePolygon* s = m_current->GetPolygon(0))
        m_currentStyles[2] = s;
    if (COV_StyleText* s = m_current->GetText(0))
        m_currentStyles[3] = s;
    return true;
}

std::vector<std::string> CManagerVectorStyle::StyleFolderNames() const
{
    std::vector<std::string> names;
    if (m_folderPath.empty())
        return names;
    // Listed without a name filter, which would compile a regular expression for each listing.
    const QStringList files = QDir(FolderString(m_folderPath)).entryList(QDir::Files, QDir::Name);
    names.reserve(static_cast<size_t>(files.size()));
    for (const QString& name : files)
        names.push_back(name.toStdString());
    return names;
}

void CManagerVectorStyle::ScanStyleFiles(int kind)
{
    ScanStyleFiles(kind, StyleFolderNames());
}

void CManagerVectorStyle::ScanStyleFiles(int kind, const std::vector<std::string>& names)
{
    if (m_folderPath.empty() || !ov::IsStyleKind(kind))
        return;
    // The files "*.<extension>"; Linux file names differ by case: "*.FLS" is not a line file.
    const std::string suffix = std::string(".") + kStyleFileExtensions[kind - 1];
    for (const std::string& name : names) {
        if (name.size() < suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        const std::string path = m_folderPath + name;
        if (path == m_currentFiles[kind - 1])
            continue;
        std::string setName = QFileInfo(QString::fromStdString(name)).completeBaseName().toStdString();
        for (char& c : setName)
            if (c == '_')
                c = ' ';
        COV_StyleSet* set = FindStyleSet(setName.c_str());
        const bool made = set == nullptr;
        if (made)
            set = new CStyleSet();
        if (!set->Load(m_app, path.c_str())) {
            if (made)
                set->Delete();
            continue;
        }
        if (made) {
            set->SetName(setName);
            if (!AddStyleSet(set))
                set->Delete();
        }
    }
}
