/*
 * Holds the dlopen handles of the plug-ins for as long as their code is needed. LoadAll takes the
 * working folder from the settings tree and passes its "LIB" subfolder to LoadFolder, which hands
 * each matching file to LoadModule; that keeps or unloads the library according to its answer.
 * Both folder loads start with FreeAll, so a second load replaces the list instead of adding to
 * it, and the destructor ends with the same call.
 */
#include "shell/PluginModules.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <dlfcn.h>

#include <cstring>

#include "core/Attributes.h"
#include "context/Kor.h"
#include "context/MainApp.h"
#include "shell/ProgramStrings.h"

namespace {

constexpr uint32_t kWorkFolderLength = 1024;

}  // namespace

CPluginModules::~CPluginModules()
{
    FreeAll();
}

std::string CPluginModules::PluginFolder(const std::string& workFolder)
{
    return workFolder + "/LIB";
}

void CPluginModules::LoadAll(CKOR* context)
{
    FreeAll();
    std::string workFolder;
    if (Ckor_MainApp* app = context ? context->GetApp() : nullptr)
        if (Ckor_Attributes* settings = app->GetAttributes())
            if (Ckor_AttributeValue* item = settings->Item("Общие", "Рабочий каталог")) {
                // The zeroed buffer reads as an empty string if GetString writes nothing.
                char buffer[kWorkFolderLength] = {};
                item->GetString(buffer, kWorkFolderLength);
                workFolder = buffer;
            }
    LoadFolder(context, PluginFolder(workFolder));
}

void CPluginModules::LoadFolder(CKOR* context, const std::string& libFolder)
{
    FreeAll();
    QDir dir(QString::fromStdString(libFolder));
    // The names are matched here rather than by a name filter, which would compile a regular
    // expression at every start; the match is the filter's, "*.so" without regard to case.
    QStringList names;
    QDirIterator entries(dir.path(), QDir::Files);
    while (entries.hasNext()) {
        QString name = entries.nextFileInfo().fileName();
        if (name.endsWith(QLatin1String(".so"), Qt::CaseInsensitive))
            names.push_back(std::move(name));
    }
    for (const QString& name : names) {
        LoadModule(context, dir.absoluteFilePath(name).toStdString());
        // Reported after the attempt, whether or not the module was kept.
        if (m_progress)
            m_progress("Загрузка :    " + name.toStdString());
    }
}

int CPluginModules::LoadModule(CKOR* context, const std::string& path)
{
    // RTLD_NOW resolves every symbol here, so a library with an unresolved one fails now and not
    // at its first call; RTLD_LOCAL keeps its symbols out of the lookup of libraries loaded later.
    void* handle = dlopen(QFile::encodeName(QString::fromStdString(path)).constData(), RTLD_NOW | RTLD_LOCAL);
    int outcome = 7810;   // "- False."
    bool kept = false;
    if (handle) {
        // A module that fills nothing must answer 0, not whatever the stack held.
        OV_MODULE_IDENTIFY answer;
        std::memset(&answer, 0, sizeof(answer));
        auto identify = reinterpret_cast<OV_IdentifyProc>(dlsym(handle, "OV_Identify"));
        if (identify) {
            try {
                identify(context, &answer);
            } catch (...) {
                // A module that throws counts as one that answered 0, even if it had already
                // filled in its code, and is unloaded below.
                answer.code = 0;
            }
        }
        if (identify && answer.code == OV_IDENTIFY_CODE) {
            // From here the list owns the handle, and FreeAll closes it.
            m_modules.push_back({handle, path, answer.kind});
            kept = true;
            outcome = 7811;   // "- Ok."
        } else {
            dlclose(handle);
            outcome = 7812;   // "- False,  not fancy dll."
        }
    }
    if (m_log)
        m_log(ov::ProgramString(7809) + "     - " + path + "    " + ov::ProgramString(outcome));
    return kept ? 1 : 0;
}

void CPluginModules::FreeAll()
{
    for (auto& m : m_modules) {
        if (m.module) {
            dlclose(m.module);
            m.module = nullptr;
        }
    }
    m_modules.clear();
}
