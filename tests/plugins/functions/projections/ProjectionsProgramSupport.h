#pragma once
// The program end to end for the projections plug-in: a profile, per-user data and working
// folder of its own whose LIB holds px_projections only (the classifier's stand-in commands
// carry the same key), the program started on them, and the helpers that drive its modal
// dialogs, message boxes and pop-up menus from zero-time timers.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "FrameTestSupport.h"
#include "ShellTestSupport.h"
#include "context/FunctionRecords.h"
#include "context/Functions.h"
#include "core/Attributes.h"
#include "geo/GeoRecords.h"
#include "geo/ProjectionsClassifier.h"
#include "geo/XMLGeoProjection.h"
#include "shell/OrvApp.h"
#include "shell/ProgramStrings.h"
#include "shell/ProjectionsClassifier.h"

inline bool ProjectionsHasTool(const char* tool)
{
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

class ProjectionsEnvironment {
public:
    ProjectionsEnvironment()
    {
        FrameTestApp();
        m_oldOrg = QCoreApplication::organizationName();
        m_oldName = QCoreApplication::applicationName();
        QCoreApplication::setOrganizationName(QStringLiteral("Telvora"));
        QCoreApplication::setApplicationName(QStringLiteral("Orvanta"));
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_config.path());
        QDir(m_work.path()).mkpath(QStringLiteral("LIB"));
        QFile::copy(QStringLiteral(OV_PLUGIN_LIB_DIR "/px_projections.so"), m_work.path() + "/LIB/px_projections.so");
        ov::ResourceModuleScope resources(ov::ProgramResources());
        COrvApp app;
        app.LoadSettings();
        app.GetSettings().Item("Общие", "Рабочий каталог")->SetString(m_work.path().toUtf8().constData(), 0);
    }
    ~ProjectionsEnvironment()
    {
        QCoreApplication::setOrganizationName(m_oldOrg);
        QCoreApplication::setApplicationName(m_oldName);
    }

private:
    TempUserData m_data;
    QTemporaryDir m_config;
    QTemporaryDir m_work;
    QString m_oldOrg;
    QString m_oldName;
};

class ProjectionsProgram {
public:
    ProjectionsProgram()
    {
        ov::ResourceModuleScope resources(ov::ProgramResources());
        app = std::make_unique<COrvApp>();
        app->SetShowSplash(false);
        started = app->InitInstance();
    }
    ~ProjectionsProgram() { Close(); }
    // Ends the program as its exit does: the closing message to every command, then the
    // application, which writes a changed catalogue.
    void Close()
    {
        if (app && started)
            app->SaveAllModified();
        app.reset();
        QCoreApplication::processEvents();
    }
    Ckor_fncFunctions* Functions() { return app->GetFncFunctions(); }
    int Index(const char* key) { return Functions()->GetFuncIndexByName(key); }
    CProjectionsClassifier* Classifier() { return app->GetClassifier(); }
    std::string CataloguePath() { return Classifier()->GetPath(); }
    void* Buffer(const char* key)
    {
        OV_FUNCTION_IDENTIFY r;
        std::memset(&r, 0, sizeof(r));
        Functions()->GetFunctionInfo(Index(key), &r);
        return r.dataBuffer;
    }
    bool Run(const char* key, OV_PARAM* p = nullptr)
    {
        OV_PARAM fallback{};
        fallback.message = FNMSG_EXECUTE;
        return Functions()->DoFunction(Index(key), p ? p : &fallback, 0);
    }
    // A new copy of the catalogue projection of that name; null when there is none.
    CGeoProjection* Catalogue(const std::string& name)
    {
        CGeoObjectList<CGeoProjection> all;
        Classifier()->GetProjections(&all, nullptr, 0, nullptr, nullptr, nullptr);
        for (long i = 0; i < all.GetLength(); ++i)
            if (all.GetAt(i)->GetName() == name)
                return all.GetAt(i)->Clone();
        return nullptr;
    }
    std::unique_ptr<COrvApp> app;
    bool started = false;
};

// ---- driving the dialogs

// The visible top-level window with that object name (dialog resource ids); null when none.
inline QWidget* ProjectionsWindow(const char* name)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->objectName() == QLatin1String(name))
            return w;
    return nullptr;
}

template <class T>
T* ProjectionsControl(QWidget* dialog, int id)
{
    return dialog ? dialog->findChild<T*>(QString::number(id)) : nullptr;
}

// Runs `step` once a top-level window named `name` shows (polled from zero-time timers, at
// most about two seconds).
inline void WhenShown(const char* name, std::function<void(QWidget*)> step, int tries = 400)
{
    QTimer::singleShot(tries == 400 ? 0 : 5, [name, step, tries] {
        if (QWidget* w = ProjectionsWindow(name)) {
            step(w);
            return;
        }
        if (tries > 0)
            WhenShown(name, step, tries - 1);
        else
            ADD_FAILURE() << "window " << name << " never showed";
    });
}

// Answers the next message box with the button; `text` receives its text.
inline void AnswerNextMessageBox(QMessageBox::StandardButton button, QString* text = nullptr, int tries = 400)
{
    QTimer::singleShot(tries == 400 ? 0 : 5, [button, text, tries] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            if (text)
                *text = box->text();
            if (QAbstractButton* b = box->button(button))
                b->click();
            else
                box->reject();
            return;
        }
        if (tries > 0)
            AnswerNextMessageBox(button, text, tries - 1);
    });
}

// Triggers the entry of the next pop-up menu whose text is `entry` (the menu is closed without
// a choice when `entry` is empty or missing); `texts` receives every entry's text and whether
// it is enabled.
inline void ChooseInNextMenu(const QString& entry, QStringList* texts = nullptr, int tries = 400)
{
    QTimer::singleShot(tries == 400 ? 0 : 5, [entry, texts, tries] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            QAction* chosen = nullptr;
            for (QAction* a : menu->actions()) {
                if (texts)
                    texts->append(a->text() + (a->isEnabled() ? "" : " (disabled)"));
                if (!entry.isEmpty() && a->text() == entry)
                    chosen = a;
            }
            // Chosen as the keyboard does, so that the menu's exec returns the entry.
            if (chosen) {
                menu->setActiveAction(chosen);
                QTest::keyClick(menu, Qt::Key_Return);
            } else {
                menu->close();
            }
            return;
        }
        if (tries > 0)
            ChooseInNextMenu(entry, texts, tries - 1);
    });
}

// Chooses the entry at `index` of the next pop-up menu.
inline void ChooseInNextMenuAt(int index, QStringList* texts = nullptr, int tries = 400)
{
    QTimer::singleShot(tries == 400 ? 0 : 5, [index, texts, tries] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            const QList<QAction*> actions = menu->actions();
            if (texts)
                for (QAction* a : actions)
                    texts->append(a->text());
            if (index >= 0 && index < actions.size()) {
                menu->setActiveAction(actions[index]);
                QTest::keyClick(menu, Qt::Key_Return);
            } else {
                menu->close();
            }
            return;
        }
        if (tries > 0)
            ChooseInNextMenuAt(index, texts, tries - 1);
    });
}

inline QTreeWidgetItem* ChildNamed(QTreeWidgetItem* parent, const QString& text)
{
    for (int i = 0; parent && i < parent->childCount(); ++i)
        if (parent->child(i)->text(0) == text)
            return parent->child(i);
    return nullptr;
}

inline QTreeWidgetItem* TopNamed(QTreeWidget* tree, const QString& text)
{
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        if (tree->topLevelItem(i)->text(0) == text)
            return tree->topLevelItem(i);
    return nullptr;
}

// The path of texts from the top level down to the item.
inline QStringList ItemPath(QTreeWidgetItem* item)
{
    QStringList path;
    for (; item; item = item->parent())
        path.prepend(item->text(0));
    return path;
}

inline void ClickButton(QWidget* dialog, int id)
{
    auto* b = ProjectionsControl<QPushButton>(dialog, id);
    ASSERT_NE(b, nullptr) << id;
    b->click();
}

// Picks the catalogue leaf under model folder `type` and the category in the next manager.
inline void PickInNextManager(int type, const QString& category, const QString& name)
{
    WhenShown("7004", [type, category, name](QWidget* d) {
        auto* tree = ProjectionsControl<QTreeWidget>(d, 7001);
        QTreeWidgetItem* templates = tree->topLevelItem(0);
        templates->setExpanded(true);
        QTreeWidgetItem* model = templates->child(type - 1);
        model->setExpanded(true);
        QTreeWidgetItem* folder = ChildNamed(model, category);
        if (folder)
            folder->setExpanded(true);
        QTreeWidgetItem* leaf = ChildNamed(folder, name);
        EXPECT_NE(leaf, nullptr) << name.toStdString();
        tree->setCurrentItem(leaf);
        ClickButton(d, 1);
    });
}
