#include "E2ESupport.h"

#include <QAbstractButton>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <typeinfo>
#include <cstdio>
#include <QDockWidget>
#include <QMessageBox>

#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <string>
#include <vector>

namespace e2e {

ModalAnswerer::ModalAnswerer(Answer answer)
    : m_answer(std::move(answer))
{
    m_timer.setInterval(50);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        if (modal != m_last) {
            QString text = QString::fromLatin1(modal->metaObject()->className()) + ": " + modal->windowTitle();
            if (auto* box = qobject_cast<QMessageBox*>(modal))
                text += " | " + box->text();
            m_seen << text;
            m_last = modal;
            m_tries = 0;
        }
        // A dialog that an answer does not close is sent away after a while, so that the case
        // fails instead of waiting in it.
        if (++m_tries > 60) {
            m_seen << QStringLiteral("(left unanswered)");
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
            else
                modal->close();
            m_last = nullptr;
            return;
        }
        if (m_answer(modal))
            m_last = nullptr;
    });
    m_timer.start();
}

ModalAnswerer::~ModalAnswerer()
{
    m_timer.stop();
}

void ChooseInFileDialog(QWidget* fileDialog, const QString& path)
{
    auto* dialog = qobject_cast<QFileDialog*>(fileDialog);
    if (!dialog)
        return;
    dialog->setDirectory(QFileInfo(path).absolutePath());
    dialog->selectFile(path);
    if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        name->setText(path);
    QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
}

bool AcceptNewDocument(QWidget* w)
{
    auto* dialog = qobject_cast<QDialog*>(w);
    if (!dialog || dialog->objectName() != QStringLiteral("CNewDocument"))
        return false;
    dialog->accept();
    return true;
}

Program::Program(const std::vector<std::string>& files)
    : m_resources(ov::ProgramResources())
{
    m_app = std::make_unique<COrvApp>();
    m_app->SetShowSplash(false);
    m_app->SetFilesToOpen(files);
    if (!m_app->InitInstance())
        m_app.reset();
    else
        Settle(300);
}

namespace {

// SANE's backends keep blocks past sane_exit that nothing frees, and sane_exit unloads them (the
// library itself goes with the acquisition plug-in). LeakSanitizer names a block by the code
// that allocated it, which must still be mapped when it looks at the process's end: SANE's
// objects stay mapped, so that their blocks are known as SANE's (and let pass as such) while the
// plug-ins' own still show. Here the library, which the acquisition plug-in brought in when it
// was loaded, is marked not to be unloaded; the backends, loaded later on the plug-in's own
// thread, are kept by refusing their closing (dlclose below). Safe only because a process runs
// one program: a kept backend never starts afresh.
void KeepSaneMapped()
{
    std::vector<std::string> names;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            if (info->dlpi_name && std::strstr(info->dlpi_name, "libsane"))
                static_cast<std::vector<std::string>*>(data)->emplace_back(info->dlpi_name);
            return 0;
        },
        &names);
    // Loaded already: one more reference each, never given back, and the mark not to unload.
    for (const std::string& name : names)
        dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

}  // namespace

Program::~Program()
{
    KeepSaneMapped();
    CDocTemplate::SetAsker(nullptr);
    if (m_app && m_app->GetFrame()) {
        // The documents go first, as the end of the program closes them before anything else.
        m_app->GetDocTemplate()->CloseAllDocuments();
        Settle(50);
    }
    // No events are handled after this: an application event filter of an unloaded plug-in may
    // be left behind (the program's own end handles none either).
    m_app.reset();
}

QStringList Program::MenuTitles() const
{
    QStringList titles;
    for (QAction* a : frame()->menuBar()->actions())
        titles << Plain(a->text());
    return titles;
}

QAction* Program::Entry(const QStringList& path) const
{
    QList<QAction*> actions = frame()->menuBar()->actions();
    for (qsizetype i = 0; i < path.size(); ++i) {
        QAction* found = nullptr;
        for (QAction* a : actions)
            if (!a->isSeparator() && Plain(a->text()) == path[i]) {
                found = a;
                break;
            }
        if (!found)
            return nullptr;
        if (i + 1 == path.size())
            return found;
        QMenu* menu = found->menu();
        if (!menu)
            return nullptr;
        emit menu->aboutToShow();
        QCoreApplication::processEvents();
        actions = menu->actions();
    }
    return nullptr;
}

bool Program::Choose(const QStringList& path) const
{
    // An entry's state is asked for each time its menu is about to show, and a command that
    // tries the document's lock is refused it for a moment while a view's drawing waits for
    // another's (a lock request is refused while another is in progress): on a loaded machine
    // the entry can show disabled just then, as it would to a user, who opens the menu again.
    // The menu is opened again until the entry is enabled; one that stays disabled fails.
    QAction* a = nullptr;
    const bool ready = Pump(
        [&] {
            a = Entry(path);
            return a && a->isEnabled() && !a->menu();
        },
        10000);
    if (!ready)
        return false;
    a->trigger();
    QCoreApplication::processEvents();
    return true;
}

namespace {

void Walk(QMenu* menu, const QString& prefix, QStringList* out)
{
    emit menu->aboutToShow();
    QCoreApplication::processEvents();
    for (QAction* a : menu->actions()) {
        if (a->isSeparator())
            continue;
        const QString path = prefix + " › " + Plain(a->text());
        if (a->menu())
            Walk(a->menu(), path, out);
        else
            *out << path;
    }
}

}  // namespace

QStringList Program::AllEntries() const
{
    QStringList out;
    for (QAction* a : frame()->menuBar()->actions()) {
        if (a->menu())
            Walk(a->menu(), Plain(a->text()), &out);
    }
    return out;
}

}  // namespace e2e

// The closing of SANE's objects is refused (see KeepSaneMapped); every other goes on. The test
// program exports this, so that SANE's own calls come here.
extern "C" int dlclose(void* handle)
{
    using Close = int (*)(void*);
    static const Close next = reinterpret_cast<Close>(dlsym(RTLD_NEXT, "dlclose"));
    link_map* map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name && std::strstr(map->l_name, "libsane"))
        return 0;
    return next ? next(handle) : -1;
}
