#pragma once
// The projections dialogs end to end: the program's application object with its real
// classifier over a temporary user folder and a presets folder holding a template (the
// program's own unless a test writes another), a kernel context over it, and the scripting of
// modal dialogs, message boxes and pop-up menus from inside their own event loops.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "FrameTestSupport.h"
#include "ShellTestSupport.h"
#include "context/Kor.h"
#include "geo/GeoRecords.h"
#include "platform/StringTable.h"
#include "shell/OrvApp.h"
#include "shell/ProgramStrings.h"
#include "shell/ProjectionsClassifier.h"

inline QString ProjectionsShippedTemplate()
{
    return QStringLiteral(OV_BUILD_DIR "/Presets/Geography/projections.xml");
}

class ProjectionsDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FrameTestApp();
        m_resources.emplace(ov::ProgramResources());
        ASSERT_TRUE(QDir().mkpath(m_presets.path() + "/Geography"));
        ASSERT_TRUE(QFile::copy(ProjectionsShippedTemplate(), TemplateFile()));
        Start();
    }
    void TearDown() override
    {
        m_kor.reset();
        m_app.reset();
        m_resources.reset();
    }

    // A new start of the program on the same folders: the old application exits first and
    // writes what it changed; the classifier is loaded.
    void Start()
    {
        m_kor.reset();
        m_app.reset();
        m_app = std::make_unique<COrvApp>();
        m_app->LoadSettings();
        m_app->GetAppVariables()->SetPathAppPresets(m_presets.path().toStdString());
        m_app->GetEventLog().Start(m_data.ProductFolder().toStdString());
        ASSERT_EQ(m_app->GetClassifier()->Load(), 1);
        m_kor = std::make_unique<CKOR>(m_app.get(), nullptr);
    }
    // The program exits (writing the catalogue when it changed).
    void Exit()
    {
        m_kor.reset();
        m_app.reset();
    }
    // A new template, and no user's catalogue (the exit of the program writes one).
    void WriteTemplate(const QByteArray& bytes)
    {
        Exit();
        QFile::remove(TemplateFile());
        QFile::remove(WorkingFile());
        ASSERT_TRUE(WriteAll(TemplateFile(), bytes));
        Start();
    }

    CKOR* Kor() { return m_kor.get(); }
    COrvApp& App() { return *m_app; }
    CProjectionsClassifier& C() { return *m_app->GetClassifier(); }
    QString TemplateFile() const { return m_presets.path() + "/Geography/projections.xml"; }
    QString WorkingFile() const { return m_data.ProductFolder() + "/projections.xml"; }
    QString ScratchFolder() const { return m_scratch.path(); }

private:
    TempUserData m_data;
    QTemporaryDir m_presets;
    QTemporaryDir m_scratch;
    std::optional<ov::ResourceModuleScope> m_resources;
    std::unique_ptr<COrvApp> m_app;
    std::unique_ptr<CKOR> m_kor;
};

// ---------------------------------------------------------------- scripting modal loops

// Runs `action` once the active modal widget (or, with popup, the active pop-up) passes
// `match`; polled from whatever event loop runs. A dialog left open after 20 s is rejected, so
// that a failing script ends instead of hanging the run.
inline void WhenModal(std::function<bool(QWidget*)> match, std::function<void(QWidget*)> action, bool popup = false)
{
    auto* timer = new QTimer;
    timer->setInterval(0);
    auto started = std::make_shared<qint64>(QDateTime::currentMSecsSinceEpoch());
    QObject::connect(timer, &QTimer::timeout, [timer, match, action, popup, started] {
        QWidget* w = popup ? QApplication::activePopupWidget() : QApplication::activeModalWidget();
        if (w && match(w)) {
            timer->stop();
            timer->deleteLater();
            action(w);
            return;
        }
        if (QDateTime::currentMSecsSinceEpoch() - *started > 20000) {
            timer->stop();
            timer->deleteLater();
            ADD_FAILURE() << "no matching dialog appeared";
            if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                d->reject();
            if (QWidget* p = QApplication::activePopupWidget())
                p->close();
        }
    });
    timer->start();
}

// Runs the dialog with `script` run inside its event loop; the dialog's result.
inline int RunDialog(QDialog& dialog, std::function<void(QDialog&)> script)
{
    QDialog* d = &dialog;
    WhenModal([d](QWidget* w) { return w == d; }, [d, script](QWidget*) { script(*d); });
    return dialog.exec();
}

// Answers the next message box with `button`, keeping its text (line ends as shown) and icon.
struct BoxSeen {
    bool shown = false;
    QString text;
    QString title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};
inline std::shared_ptr<BoxSeen> AnswerBox(QMessageBox::StandardButton button)
{
    auto seen = std::make_shared<BoxSeen>();
    WhenModal([](QWidget* w) { return qobject_cast<QMessageBox*>(w) != nullptr; },
              [seen, button](QWidget* w) {
                  auto* box = static_cast<QMessageBox*>(w);
                  seen->shown = true;
                  seen->text = box->text();
                  seen->title = box->windowTitle();
                  seen->icon = box->icon();
                  if (QAbstractButton* b = box->button(button))
                      b->click();
                  else
                      box->reject();
              });
    return seen;
}

// Runs `script` on the next dialog of that object name (a nested dialog the script opens).
inline void WhenDialog(const QString& name, std::function<void(QDialog&)> script)
{
    WhenModal([name](QWidget* w) { return w->objectName() == name && qobject_cast<QDialog*>(w); },
              [script](QWidget* w) { script(*static_cast<QDialog*>(w)); });
}

inline void WhenMenu(std::function<void(QMenu&)> script)
{
    WhenModal([](QWidget* w) { return qobject_cast<QMenu*>(w) != nullptr; },
              [script](QWidget* w) { script(*static_cast<QMenu*>(w)); }, true);
}

template <class W = QWidget>
W* Control(QWidget& dialog, int id)
{
    W* w = dialog.findChild<W*>(QString::number(id));
    EXPECT_NE(w, nullptr) << "no control " << id;
    return w;
}

inline void Click(QWidget& dialog, int id)
{
    if (auto* b = Control<QAbstractButton>(dialog, id))
        b->click();
}

inline void Type(QWidget& dialog, int id, const QString& text)
{
    if (auto* e = Control<QLineEdit>(dialog, id))
        e->setText(text);
}

inline QString TextOf(QWidget& dialog, int id)
{
    auto* e = Control<QLineEdit>(dialog, id);
    return e ? e->text() : QString();
}

// A choice of the user in a drop-down list.
inline void Choose(QWidget& dialog, int id, int row)
{
    if (auto* box = Control<QComboBox>(dialog, id)) {
        box->setCurrentIndex(row);
        Q_EMIT box->activated(row);
    }
}

inline bool Enabled(QWidget& dialog, int id)
{
    QWidget* w = Control<QWidget>(dialog, id);
    return w && w->isEnabled();
}

// The rows' texts of a list and the selected row (-1: none).
inline QStringList Rows(QWidget& dialog, int id)
{
    QStringList rows;
    if (auto* list = Control<QListWidget>(dialog, id))
        for (int i = 0; i < list->count(); ++i)
            rows << list->item(i)->text();
    return rows;
}
inline int SelectedRow(QWidget& dialog, int id)
{
    auto* list = Control<QListWidget>(dialog, id);
    if (!list)
        return -2;
    const auto selected = list->selectedItems();
    return selected.isEmpty() ? -1 : list->row(selected.front());
}
inline void SelectRow(QWidget& dialog, int id, int row)
{
    if (auto* list = Control<QListWidget>(dialog, id))
        list->setCurrentRow(row);
}
inline int FindRow(QWidget& dialog, int id, const QString& text)
{
    return static_cast<int>(Rows(dialog, id).indexOf(text));
}

// A copy of the catalogue's first system of that name; null when there is none.
inline std::unique_ptr<CGeoProjection> CatalogueSystem(IProjectionsClassifier& c, const std::string& name)
{
    CGeoObjectList<CGeoProjection> all;
    c.GetProjections(&all, nullptr, 0, nullptr, nullptr, nullptr);
    for (long i = 0; i < all.GetLength(); ++i)
        if (all.GetAt(i)->GetName() == name)
            return std::unique_ptr<CGeoProjection>(all.GetAt(i)->Clone());
    return nullptr;
}

// Byte for byte equal files; the differences are printed when not.
inline bool SameFiles(const QString& a, const QString& b)
{
    if (ReadAll(a) == ReadAll(b) && QFile::exists(a))
        return std::system(("cmp -s '" + a + "' '" + b + "'").toUtf8().constData()) == 0;
    ADD_FAILURE() << RunShell("diff '" + a + "' '" + b + "' | head -20").toStdString();
    return false;
}

inline bool HaveProjectionsTool(const char* name)
{
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// A small catalogue for the managers: categories "UTM" (first, with two systems), "utm",
// "Пустая" and "Последняя" (empty); datum "Busy" used by `busyUsers` systems of category
// "Много", datums "Free" and "Twin" with Free's parameters under another name and method;
// spheroids "S" and "Same axes"; prime meridians "Greenwich" and "Paris".
inline QByteArray ManagersCatalogue(int busyUsers = 12)
{
    QByteArray xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<catalogue>\n"
        " <projections>\n"
        "  <category name=\"UTM\">\n"
        "   <projection name=\"UTM 33\" modelType=\"2\" unit=\"9001\" primeMeridianId=\"p-1\" datumId=\"d-1\" spheroidId=\"s-1\">"
        "<type>0</type><zone>33</zone></projection>\n"
        "   <projection name=\"UTM 34\" modelType=\"2\" unit=\"9001\" primeMeridianId=\"p-1\" datumId=\"d-1\" spheroidId=\"s-1\">"
        "<type>0</type><zone>34</zone></projection>\n"
        "  </category>\n"
        "  <category name=\"utm\"/>\n"
        "  <category name=\"Пустая\"/>\n"
        "  <category name=\"Последняя\"/>\n"
        "  <category name=\"Много\">\n";
    for (int i = 1; i <= busyUsers; ++i)
        xml += "   <projection name=\"Busy " + QByteArray::number(i)
            + "\" modelType=\"1\" unit=\"9102\" primeMeridianId=\"p-1\" datumId=\"d-2\" spheroidId=\"s-1\"/>\n";
    xml +=
        "  </category>\n"
        " </projections>\n"
        " <datums>\n"
        "  <datum id=\"d-1\" name=\"Free\" type=\"1\"><param0>1</param0><param1>2</param1><param2>3</param2>"
        "<param3>0</param3><param4>0</param4><param5>0</param5><param6>1</param6></datum>\n"
        "  <datum id=\"d-2\" name=\"Busy\" type=\"0\"><param0>5</param0><param1>6</param1><param2>7</param2>"
        "<param3>0</param3><param4>0</param4><param5>0</param5><param6>0</param6></datum>\n"
        "  <datum id=\"d-3\" name=\"Twin\" type=\"0\"><param0>1</param0><param1>2</param1><param2>3</param2>"
        "<param3>0</param3><param4>0</param4><param5>0</param5><param6>1</param6></datum>\n"
        "  <datum id=\"d-4\" name=\"Unused\" type=\"2\"><param0>0</param0><param1>0</param1><param2>0</param2>"
        "<param3>0</param3><param4>0</param4><param5>0</param5><param6>0</param6></datum>\n"
        " </datums>\n"
        " <spheroids>\n"
        "  <spheroid id=\"s-1\" name=\"S\" a=\"6378137.0\" rf=\"298.257223563\" uom=\"9001\"/>\n"
        "  <spheroid id=\"s-2\" name=\"Same axes\" a=\"6378137.4\" rf=\"298.2572235635\" uom=\"9001\"/>\n"
        " </spheroids>\n"
        " <primeMeridians>\n"
        "  <primeMeridian id=\"p-1\" name=\"Greenwich\" GreenwichLongitude=\"0\" uom=\"9102\"/>\n"
        "  <primeMeridian id=\"p-2\" name=\"Paris\" GreenwichLongitude=\"2.33722917\" uom=\"9102\"/>\n"
        " </primeMeridians>\n"
        "</catalogue>\n";
    return xml;
}
