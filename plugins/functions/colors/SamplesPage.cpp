/*
 * Shows the swatch grid, runs the page's menu and asks the questions that come before a set is
 * loaded or saved. BuildMenu gives each item a command id and records it by kind; OnCommand turns
 * an id back into its kind and RunItem carries it out, on the grid for size and view, on the
 * manager for loading and saving. The page owns the manager and hands the grid a pointer to it.
 * Start must run before the commands are used, as it supplies the context and fills the set.
 */
#include "SamplesPage.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "ColorSheet.h"
#include "ColorsStrings.h"
#include "WndSamples.h"
#include "context/Kor.h"
#include "context/MainApp.h"
#include "services/FileManager.h"
#include "view/OpenFileDialog.h"

namespace {

QString Qs(int id)
{
    return QString::fromStdString(colors::Text(id));
}

}  // namespace

// ------------------------------------------------------------------ dialogs

CAskLoad::CAskLoad(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("4001"));
    setWindowTitle(Qs(IDS_COLOR_ASK_TITLE));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(Qs(IDS_COLOR_ASK_TEXT), this));
    auto* row = new QHBoxLayout;
    // A button ends exec() with its own number. Escape or closing the window gives QDialog's 0, so
    // callers test for 1 and 3 and treat the rest as cancel.
    const struct {
        int text;
        int result;
    } buttons[] = {{IDS_COLOR_ASK_REPLACE, 1}, {IDS_COLOR_ASK_ADD, 3}, {IDS_COLOR_CANCEL, 2}};
    for (const auto& b : buttons) {
        auto* button = new QPushButton(Qs(b.text), this);
        button->setObjectName(QString::number(b.result));
        button->setDefault(b.result == 1);
        // Copied for the lambda: b refers into an array that is gone once the constructor returns.
        const int result = b.result;
        QObject::connect(button, &QPushButton::clicked, this, [this, result] { done(result); });
        row->addWidget(button);
    }
    layout->addLayout(row);
}

CDlgDescription::CDlgDescription(QWidget* parent, const std::string& name, const std::string& description, int perPage)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("4011"));
    setWindowTitle(Qs(IDS_COLOR_DESC_TITLE));
    auto* form = new QFormLayout(this);
    m_name = new QLineEdit(QString::fromStdString(name), this);
    m_name->setObjectName(QStringLiteral("4016"));
    m_description = new QLineEdit(QString::fromStdString(description), this);
    m_description->setObjectName(QStringLiteral("4017"));
    m_perPage = new QSpinBox(this);
    m_perPage->setObjectName(QStringLiteral("4018"));
    m_perPage->setRange(1, 7);
    // The opener gives 7 for a number outside 1..8; the dialog itself 5 for one outside 1..7.
    m_perPage->setValue(perPage < 1 || perPage > 7 ? 5 : perPage);
    form->addRow(Qs(IDS_COLOR_DESC_NAME), m_name);
    form->addRow(Qs(IDS_COLOR_DESC_TEXT), m_description);
    form->addRow(Qs(IDS_COLOR_DESC_PER_PAGE), m_perPage);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(Qs(IDS_COLOR_OK), QDialogButtonBox::AcceptRole)->setObjectName(QStringLiteral("1"));
    buttons->addButton(Qs(IDS_COLOR_CANCEL), QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("2"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
}

std::string CDlgDescription::Name() const
{
    return m_name->text().toStdString();
}

std::string CDlgDescription::Description() const
{
    return m_description->text().toStdString();
}

int CDlgDescription::PerPage() const
{
    return m_perPage->value();
}

// ------------------------------------------------------------------ the page

CSamplesPage::CSamplesPage(CColorSamplesSheet* sheet)
    : QWidget(sheet)
    , m_sheet(sheet)
{
    setObjectName(QStringLiteral("108"));
    m_grid = new CWndSamples(this);
    m_grid->setGeometry(rect());
}

// The child grid is deleted later, in QWidget's destructor, when the manager and the other members
// are already gone; whatever needs both must happen in this body.
CSamplesPage::~CSamplesPage()
{
    // The view and size are written only when the page was shown, so that a sheet closed on
    // its colour page keeps the stored values.
    if (m_shown)
        m_grid->WriteSettings();
    ReleaseIds();
    if (m_manager.Started())
        m_manager.WriteSettings();
}

void CSamplesPage::Start(CKOR* context, CColorSamplesSheet* sheet)
{
    m_context = context;
    m_sheet = sheet;
    m_manager.Init(context);
    m_grid->SetManager(&m_manager, context);
}

// The page keeps a sheet size of its own. The first activation takes over the sheet's current
// geometry; later ones restore the size that Deactivated saved, but not the position. The geometry
// is read back after resizing, so m_rect holds what the sheet really has.
void CSamplesPage::Activated()
{
    if (!m_shown) {
        m_shown = true;
        m_grid->ReadSettings();
    }
    if (!m_sheet)
        return;
    if (m_rect.isEmpty())
        m_rect = m_sheet->geometry();
    m_sheet->SetSheetSize(m_rect.size());
    m_rect = m_sheet->geometry();
}

void CSamplesPage::Deactivated()
{
    if (m_sheet)
        m_rect = m_sheet->geometry();
}

void CSamplesPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_grid->setGeometry(rect());
    m_grid->update();
}

void CSamplesPage::RedrawGrid()
{
    m_grid->repaint();
}

// Without an application the ids are the kinds themselves, so there is nothing to give back and
// they are only forgotten.
void CSamplesPage::ReleaseIds()
{
    Ckor_MainApp* app = m_context ? m_context->GetApp() : nullptr;
    if (app)
        for (const auto& [kind, id] : m_ids)
            app->ReleaseID(id, nullptr);
    m_ids.clear();
}

// The dot is looked for after the folder part is cut off, so dots in folder names do not count:
// "/sets/warm.v2.ovs" gives "warm.v2". A name without a dot stays whole.
std::string CSamplesPage::FolderFileName(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos)
        name.resize(dot);
    return name;
}

std::unique_ptr<QMenu> CSamplesPage::BuildMenu()
{
    // The ids of the previous menu are given up here, so an action from an older menu must not be
    // run once a new one is built.
    ReleaseIds();
    Ckor_MainApp* app = m_context ? m_context->GetApp() : nullptr;
    auto menu = std::make_unique<QMenu>();
    auto add = [&](int kind, const QString& text, bool checked) {
        const unsigned int id = app ? app->GetID(nullptr, 0) : static_cast<unsigned int>(kind);
        m_ids[kind] = id;
        QAction* action = menu->addAction(text);
        action->setData(id);
        if (checked) {
            action->setCheckable(true);
            action->setChecked(true);
        }
    };
    add(kSmall, Qs(IDS_COLOR_SMALL_TILES), m_grid->SizeIndex() == 0);
    add(kMedium, Qs(IDS_COLOR_MEDIUM_TILES), m_grid->SizeIndex() == 1);
    add(kLarge, Qs(IDS_COLOR_LARGE_TILES), m_grid->SizeIndex() == 2);
    menu->addSeparator();
    add(kTiles, Qs(IDS_COLOR_TILES), m_grid->View() == 0);
    add(kList, Qs(IDS_COLOR_LIST), m_grid->View() != 0);
    menu->addSeparator();
    add(kLoad, Qs(IDS_COLOR_LOAD), false);
    add(kSave, Qs(IDS_COLOR_SAVE), false);
    add(kReset, Qs(IDS_COLOR_RESET), false);
    if (!m_manager.FolderFiles().empty())
        menu->addSeparator();
    // The kind carries the index, so the fourth file is 10003. It refers to the list as last
    // scanned; a rescan before the item runs could make it mean another file.
    for (size_t i = 0; i < m_manager.FolderFiles().size(); ++i)
        add(kFolderFile + static_cast<int>(i), QString::fromStdString(FolderFileName(m_manager.FolderFiles()[i])), false);
    return menu;
}

void CSamplesPage::ShowMenu(QPoint at)
{
    // The menu owns the action that exec returns, so it has to live until the id is read. exec
    // gives null when the menu is dismissed.
    std::unique_ptr<QMenu> menu = BuildMenu();
    if (QAction* chosen = menu->exec(at))
        OnCommand(chosen->data().toUInt());
}

bool CSamplesPage::OnCommand(unsigned int id)
{
    for (const auto& [kind, taken] : m_ids)
        if (taken == id) {
            // The return right after the command matters: a command can open dialogs, and the loop
            // must not go on over m_ids if the menu was rebuilt meanwhile.
            RunItem(kind);
            return true;
        }
    return false;
}

void CSamplesPage::RunItem(int kind)
{
    // Tool buttons and menus do not take the focus, so an open label edit is applied and
    // closed here, before the set can change under it.
    m_grid->CloseLabelEdit();
    switch (kind) {
    case kSmall:
    case kMedium:
    case kLarge:
        // The kinds are consecutive, so the difference is the grid's index: kMedium gives 1002 -
        // 1001 = 1. The view below works the same way, tiles 0 and list 1.
        m_grid->SetSizeIndex(kind - kSmall);
        update();
        return;
    case kTiles:
    case kList:
        m_grid->SetView(kind - kTiles);
        update();
        return;
    case kLoad:
        LoadCommand();
        return;
    case kSave:
        SaveCommand();
        return;
    case kReset:
        // The set is rebuilt from the listed files, so colours changed but not saved are lost.
        m_manager.LoadAll();
        update();
        m_grid->UpdateLayout();
        return;
    default:
        if (kind >= kFolderFile)
            FolderFileCommand(kind - kFolderFile);
        return;
    }
}

void CSamplesPage::LoadCommand()
{
    Ckor_MainFrame* frame = m_context ? m_context->GetMainFrame() : nullptr;
    Ckor_OpenFileDialog dialog(frame, 1, 1, 0, 3, "ORV_COLOR_SAMPLES", "ORV_COLOR_BOOK", "ACO_COLOR_SAMPLE");
    dialog.SetFilterIndex(0);
    if (dialog.DoModal() != 1)
        return;
    std::vector<std::string> paths;
    void* position = dialog.GetStartPosition();
    // The loop ends only when GetNextPathName sets position to null; a null path is skipped
    // without ending it.
    while (position)
        if (const char* path = dialog.GetNextPathName(position))
            paths.emplace_back(path);
    CAskLoad ask(this);
    const int answer = ask.exec();
    if (answer != 1 && answer != 3)
        return;
    m_grid->CloseLabelEdit();
    // Replacing empties the file list together with the colours, since paths left in it would come
    // back at the next LoadAll. This precedes the loading, so if no chosen file is accepted the
    // set stays empty.
    if (answer == 1) {
        m_manager.Clear();
        m_manager.LoadedFiles().clear();
    }
    for (const std::string& path : paths)
        m_manager.LoadFile(path, true);
    update();
    m_grid->UpdateLayout();
}

void CSamplesPage::FolderFileCommand(int index)
{
    if (index < 0 || index >= static_cast<int>(m_manager.FolderFiles().size()))
        return;
    // A copy, because the question runs an event loop and a rescan in that time would clear the
    // list.
    const std::string path = m_manager.FolderFiles()[static_cast<size_t>(index)];
    CAskLoad ask(this);
    const int answer = ask.exec();
    if (answer != 1 && answer != 3)
        return;
    m_grid->CloseLabelEdit();
    if (answer == 1) {
        m_manager.Clear();
        m_manager.LoadedFiles().clear();
    }
    m_manager.LoadFile(path, true);
    m_grid->UpdateLayout();
    update();
}

void CSamplesPage::SaveCommand()
{
    Ckor_MainApp* app = m_context ? m_context->GetApp() : nullptr;
    Ckor_FileManager* files = app ? app->GetFileManager() : nullptr;
    const std::string filter =
        files ? files->GetFormats(2, 3, "ORV_COLOR_SAMPLES", "ORV_COLOR_BOOK", "ACO_COLOR_SAMPLE") : std::string();
    const QStringList filters = ov::OpenDialogNameFilters(filter);
    Ckor_ColorSamples& set = m_manager.Current();
    const std::string name = set.GetName().empty() ? colors::Text(IDS_COLOR_UNTITLED) : set.GetName();
    QFileDialog dialog(nullptr);
    dialog.setObjectName(QStringLiteral("ColorSetSave"));
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(QStringLiteral("ovs"));
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        dialog.selectNameFilter(filters.front());
    }
    dialog.selectFile(QString::fromStdString(name));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const std::string path = dialog.selectedFiles().front().toStdString();
    // The one-based position of the chosen filter, 0 when it is not in the list. Position 2 asks
    // for the description, so the order in which GetFormats returns its formats decides which one
    // gets that dialog.
    const int filterIndex = static_cast<int>(filters.indexOf(dialog.selectedNameFilter())) + 1;
    if (filterIndex == 2) {
        // A count of 0 or 9 is offered as 7, while 8 passes here and is shown by the dialog as 5.
        const int perPage = set.GetCountOnPage();
        CDlgDescription describe(this, set.GetName(), set.GetDescription(), perPage < 1 || perPage > 8 ? 7 : perPage);
        // Cancelling the description gives up the whole save. Accepted values go into the current
        // set itself and stay there after the save.
        if (describe.exec() != QDialog::Accepted)
            return;
        set.SetName(describe.Name());
        set.SetDescription(describe.Description());
        set.SetCountOnPage(describe.PerPage());
    }
    // Null stands for the current set. The path is not added to the loaded files, so a later
    // LoadAll still reads the files listed before.
    m_manager.SaveSet(nullptr, path);
}
