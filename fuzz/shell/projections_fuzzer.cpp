// The user's "projections.xml" may be damaged or edited by hand: any bytes given to the
// classifier's Load as the working file must load without a fault. A file that is not
// well-formed is kept as "projections.xml.bad", byte for byte, and the template takes its
// place; a well-formed one either loads or lacks a section, and only then does Load fail.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/StringTable.h"
#include "services/AppVariables.h"
#include "shell/OrvApp.h"
#include "shell/ProgramStrings.h"
#include "shell/ProjectionsClassifier.h"
#include "shell/XmlDocument.h"

namespace {

// The user's folder: in memory where the machine has a memory file system, since the classifier
// syncs every save to the disk (on a disk, that sync is most of an input's time).
QString UserFolderPattern()
{
    const QFileInfo shm(QStringLiteral("/dev/shm"));
    const QString base = shm.isDir() && shm.isWritable() ? shm.filePath() : QDir::tempPath();
    return base + QStringLiteral("/fuzz_projections_XXXXXX");
}

struct Setup {
    int argc = 1;
    char name[8] = "fuzz";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<QCoreApplication> qt;
    QTemporaryDir user{UserFolderPattern()};
    std::unique_ptr<ov::ResourceModuleScope> resources;
    std::unique_ptr<COrvApp> app;
    std::string working;

    Setup()
    {
        qt = std::make_unique<QCoreApplication>(argc, argv);
        qputenv("XDG_DATA_HOME", user.path().toUtf8());
        resources = std::make_unique<ov::ResourceModuleScope>(ov::ProgramResources());
        app = std::make_unique<COrvApp>();
        app->LoadSettings();
        // A small template of the fuzz tree's own, wherever the target runs.
        app->GetAppVariables()->SetPathAppPresets(OV_PRESETS_DIR);
        std::string folder;
        app->GetAppVariables()->GetPathCurrentUser(folder);
        working = folder + "/projections.xml";
    }
};

std::string ReadFile(const std::string& path)
{
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll().toStdString();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Setup setup;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    QFile::remove(QString::fromStdString(setup.working + ".bad"));
    {
        QFile f(QString::fromStdString(setup.working));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(bytes.data(), static_cast<qint64>(bytes.size()));
    }
    CXmlDocument probe;
    const bool wellFormed = probe.LoadFromBytes(bytes) == 1;

    CProjectionsClassifier* classifier = setup.app->GetClassifier();
    const int loaded = classifier->Load();
    if (!wellFormed && (!loaded || ReadFile(setup.working + ".bad") != bytes))
        __builtin_trap();
    if (loaded) {
        CGeoObjectList<CGeoProjection> projections;
        std::vector<std::string> categories;
        if (!classifier->GetProjections(&projections, nullptr, 0, nullptr, nullptr, nullptr) ||
            !classifier->GetCategories(&categories, 2))
            __builtin_trap();
        std::unique_ptr<CGeoProjection> first(classifier->FindProjection(-1, 0, nullptr, nullptr, nullptr, nullptr));
        if (first)
            classifier->RefreshProjection(first.get());
    }
    classifier->Close();
    return 0;
}
