/*
 * Runs a modal dialog in which the user picks a category name or changes the classifier's
 * categories. The name field, the list and m_current follow one another through Qt signals: typing
 * sets m_current and looks it up in the list, and selecting a row sets m_current and writes it to
 * the field. UpdateButtons derives the button states from whether the current name is in the list.
 * The add, rename and delete handlers ask first, then call the classifier, and change the list
 * only when that call succeeds. exec reads m_current before the modal loop, so SetCategory has to
 * come earlier.
 */
#include "ManagerCategories.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <vector>

#include "DialogSupport.h"
#include "ProjectionsStrings.h"
#include "context/Kor.h"
#include "context/MainApp.h"
#include "geo/GeoRecords.h"
#include "geo/ProjectionsClassifier.h"
#include "platform/Numbers.h"

using namespace projections;

namespace {

constexpr int kCategoryImage = 4;

IProjectionsClassifier* CategoriesClassifier(CKOR* kor)
{
    Ckor_MainApp* app = kor ? kor->GetApp() : nullptr;
    return app ? app->GetProjectionsClassifier() : nullptr;
}

}  // namespace

// Starts with the default projection's category until SetCategory replaces it. DefaultProjection
// has to yield an object for this context, as its result is dereferenced here and in reject.
CManagerCategories::CManagerCategories(CKOR* kor, QWidget* parent)
    : QDialog(parent)
    , m_kor(kor)
    , m_current(DefaultProjection(kor)->GetCategory())
{
    setObjectName(QStringLiteral("7040"));
    setWindowTitle(Tr(IDS_PRJ_T_CATEGORIES));
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    m_name = AddEdit(this, grid, 0, IDS_PRJ_T_NAME, 7015);
    layout->addLayout(grid);
    auto* buttons = new QHBoxLayout;
    m_add = AddButton(this, IDS_PRJ_T_ADD, 2040);
    m_save = AddButton(this, IDS_PRJ_T_SAVE, 2041);
    m_delete = AddButton(this, IDS_PRJ_T_DELETE, 2042);
    buttons->addWidget(m_add);
    buttons->addWidget(m_save);
    buttons->addWidget(m_delete);
    layout->addLayout(buttons);
    layout->addWidget(new QLabel(Tr(IDS_PRJ_T_CHOOSE_CATEGORY), this));
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("7014"));
    m_list->setMinimumSize(360, 200);
    layout->addWidget(m_list);
    auto* row = new QHBoxLayout;
    row->addStretch();
    QPushButton* ok = AddButton(this, IDS_PRJ_T_OK, 1);
    QPushButton* cancel = AddButton(this, IDS_PRJ_T_CANCEL, 2);
    ok->setDefault(true);
    row->addWidget(ok);
    row->addWidget(cancel);
    layout->addLayout(row);

    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    // reject is virtual, so the click runs the override at the end of this class, as Esc does.
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // textChanged fires for setText too, so a name written by OnSelectionChanged also passes
    // through OnNameChanged.
    connect(m_name, &QLineEdit::textChanged, this, [this] { OnNameChanged(); });
    connect(m_list, &QListWidget::itemSelectionChanged, this, [this] { OnSelectionChanged(); });
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this] { accept(); });
    connect(m_add, &QPushButton::clicked, this, [this] { OnAdd(); });
    connect(m_save, &QPushButton::clicked, this, [this] { OnSave(); });
    connect(m_delete, &QPushButton::clicked, this, [this] { OnDelete(); });
}

CManagerCategories::~CManagerCategories() = default;

int CManagerCategories::exec()
{
    OnInitDialog();
    return QDialog::exec();
}

void CManagerCategories::OnInitDialog()
{
    // On the first opening the list has no rows yet, so this leaves Delete off and Add and Save
    // on. If SelectByName then finds the name, its selection signal runs UpdateButtons again and
    // reverses that.
    UpdateButtons();
    FillList();
    SelectByName(m_current);
    m_list->setFocus();
}

void CManagerCategories::FillList()
{
    SetupNameList(m_list);
    IProjectionsClassifier* classifier = CategoriesClassifier(m_kor);
    std::vector<std::string> names;
    if (classifier == nullptr || classifier->GetCategories(&names, 0) == 0)
        return;
    const QIcon icon = ListImage(m_kor, kCategoryImage);
    for (const std::string& name : names)
        new QListWidgetItem(icon, QString::fromStdString(name), m_list);
}

int CManagerCategories::FindItem(const std::string& name) const
{
    const QString wanted = QString::fromStdString(name);
    // Whole texts are compared with case, so "Lake" does not match "lake"; the first matching row
    // wins.
    for (int row = 0; row < m_list->count(); ++row)
        if (m_list->item(row)->text() == wanted)
            return row;
    return -1;
}

void CManagerCategories::SelectByName(const std::string& name)
{
    // The argument may be m_current itself, which OnSelectionChanged rewrites once a row is
    // selected, so it is read only here, before the selection changes.
    const int row = FindItem(name);
    if (row < 0) {
        m_list->clearSelection();
        return;
    }
    QListWidgetItem* item = m_list->item(row);
    m_list->setCurrentItem(item);
    item->setSelected(true);
    m_list->scrollToItem(item);
}

// Add and Save need a name the list lacks, Delete one it has. With rows A and B, typing C enables
// Add and Save and clears the selection; typing B selects that row and leaves only Delete enabled.
void CManagerCategories::UpdateButtons()
{
    const int row = FindItem(m_current);
    const bool present = row >= 0;
    if (present) {
        m_name->selectAll();
        m_delete->setEnabled(true);
        QListWidgetItem* item = m_list->item(row);
        // setCurrentItem can come back here through OnSelectionChanged. The test ends that
        // recursion once the row is both selected and current.
        if (!item->isSelected() || m_list->currentItem() != item) {
            m_list->setCurrentItem(item);
            item->setSelected(true);
        }
    } else {
        m_delete->setEnabled(false);
        m_list->clearSelection();
    }
    m_add->setEnabled(!present);
    m_save->setEnabled(!present);
}

void CManagerCategories::OnNameChanged()
{
    m_current = m_name->text().toStdString();
    UpdateButtons();
}

void CManagerCategories::OnSelectionChanged()
{
    const QList<QListWidgetItem*> selected = m_list->selectedItems();
    // UpdateButtons clears the selection while a new name is typed; returning here keeps
    // m_selected, which OnSave needs as the old name.
    if (selected.isEmpty())
        return;
    const std::string name = selected.front()->text().toStdString();
    m_current = name;
    // Stays behind while typing moves m_current on: select A, type C, and Save renames A to C.
    m_selected = name;
    UpdateButtons();
    // Setting the same text again would drop the selection of the field's text.
    const QString shown = QString::fromStdString(name);
    if (m_name->text() != shown)
        m_name->setText(shown);
}

void CManagerCategories::OnAdd()
{
    if (!AskYesNo(this, IDS_PRJ_CATEGORY_ADD_CAPTION,
                  ov::FormatC(Text(IDS_PRJ_CATEGORY_ADD_QUESTION).c_str(), m_current.c_str())))
        return;
    IProjectionsClassifier* classifier = CategoriesClassifier(m_kor);
    if (classifier == nullptr || classifier->AddCategory(m_current.c_str()) == 0)
        return;
    new QListWidgetItem(ListImage(m_kor, kCategoryImage), QString::fromStdString(m_current), m_list);
    // The selection signal makes the new name m_selected too, and turns Add and Save off and
    // Delete on.
    SelectByName(m_current);
}

void CManagerCategories::OnSave()
{
    // Copies, because selecting a row after the reload rewrites both members.
    const std::string oldName = m_selected;
    const std::string newName = m_current;
    if (!AskYesNo(this, IDS_PRJ_CATEGORY_SAVE_CAPTION,
                  ov::FormatC(Text(IDS_PRJ_CATEGORY_SAVE_QUESTION).c_str(), oldName.c_str(), newName.c_str())))
        return;
    IProjectionsClassifier* classifier = CategoriesClassifier(m_kor);
    if (classifier && classifier->RenameCategory(oldName.c_str(), newName.c_str())) {
        m_list->clear();
        FillList();
        SelectByName(newName);
        return;
    }
    ShowError(this, ov::FormatC(Text(IDS_PRJ_CATEGORY_SAVE_FAILED).c_str(), newName.c_str(), oldName.c_str()));
}

void CManagerCategories::OnDelete()
{
    const std::string name = m_current;
    if (!AskYesNo(this, IDS_PRJ_CATEGORY_DELETE_CAPTION,
                  ov::FormatC(Text(IDS_PRJ_CATEGORY_DELETE_QUESTION).c_str(), name.c_str())))
        return;
    IProjectionsClassifier* classifier = CategoriesClassifier(m_kor);
    if (classifier == nullptr || classifier->DeleteCategory(name.c_str()) == 0) {
        ShowError(this, ov::FormatC(Text(IDS_PRJ_CATEGORY_DELETE_FAILED).c_str(), name.c_str()));
        return;
    }
    const int row = FindItem(name);
    if (row < 0)
        return;
    // takeItem gives up the list's ownership, so the item is deleted here.
    delete m_list->takeItem(row);
    if (m_list->count() == 0)
        return;
    // Selects the row that moved up, or the new last one. Of rows 0 to 2, deleting row 1 leaves
    // two rows and selects row 1, the former row 2; deleting row 2 also selects row 1.
    QListWidgetItem* next = m_list->item(row < m_list->count() ? row : m_list->count() - 1);
    m_list->setCurrentItem(next);
    next->setSelected(true);
    m_list->scrollToItem(next);
}

void CManagerCategories::reject()
{
    // The typed or selected name is dropped for the default projection's category. done(2) makes
    // exec return 2, where QDialog::reject would give 0.
    m_current = DefaultProjection(m_kor)->GetCategory();
    done(2);
}
