#include "shell/PluginModules.h"

#include <QDir>

#include <dlfcn.h>

#include <cstring>

CPluginModules::~CPluginModules()
{
    FreeAll();
}

void CPluginModules::LoadAll(CKOR* context, const QString& libFolder)
{
    FreeAll();
    QDir dir(libFolder);
    const QStringList names = dir.entryList({QStringLiteral("*.so")}, QDir::Files, QDir::Unsorted);
    for (const QString& name : names)
        LoadModule(context, dir.absoluteFilePath(name));
}

int CPluginModules::LoadModule(CKOR* context, const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    void* handle = dlopen(native.constData(), RTLD_NOW | RTLD_LOCAL);
    QString outcome;
    bool kept = false;
    if (!handle) {
        outcome = QStringLiteral("- False.");
    } else {
        // A module that fills nothing must not pass on stale bytes: start from zeros.
        OV_MODULE_IDENTIFY answer;
        std::memset(&answer, 0, sizeof(answer));
        auto identify = reinterpret_cast<OV_IdentifyProc>(dlsym(handle, "OV_Identify"));
        if (identify) {
            try {
                identify(context, &answer);
            } catch (...) {
                answer.code = 0;
            }
        }
        if (identify && answer.code == OV_IDENTIFY_CODE) {
            m_modules.push_back({handle, path, answer.kind});
            kept = true;
            outcome = QStringLiteral("- Ok.");
        } else {
            dlclose(handle);
            outcome = QStringLiteral("- False,  not fancy dll.");
        }
    }
    if (m_log)
        m_log(QStringLiteral("Load     - %1    %2").arg(path, outcome));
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
