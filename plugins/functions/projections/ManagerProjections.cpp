/*
 * Runs a modal dialog that chooses one coordinate system from a tree of stored templates, plan
 * schemes and systems defined in this dialog. m_current is the dialog's own copy of the choice: a
 * leaf that becomes current is cloned into it, and the text box and buttons are refreshed from it.
 * Template folders are filled from the classifier when expanded and emptied when collapsed, so
 * pointers to their items are short-lived. The editors add to m_defined, and the template buttons
 * move an entry from there into the classifier. The tree is built by OnInitDialog, which exec runs
 * once.
 */
#include "ManagerProjections.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <string>

#include "ProjectionEditors.h"
#include "ProjectionsCommands.h"
#include "ProjectionsStrings.h"
#include "context/Kor.h"
#include "context/MainApp.h"
#include "context/MainFrame.h"
#include "controls/CommandImages.h"
#include "geo/GeoInfo.h"
#include "geo/ProjectionsClassifier.h"
#include "geo/UnitsOfMeasure.h"
#include "platform/Numbers.h"
#include "platform/StringTable.h"

namespace projections {

namespace {

// The kernel's display names come in buffers of 256 bytes.
constexpr int kManagerNameBuffer = 256;

QString ManagerText(const std::string& text)
{
    return QString::fromStdString(text);
}

// The texts of the table hold \r\n line ends; the text box shows plain lines.
QString DisplayLines(const std::string& text)
{
    QString shown = QString::fromStdString(text);
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return shown;
}

// An item's picture from the strip 7001 of 16 × 16 images: `normal` as it stands, `selected`
// while it is selected (folders 0 and 1, leaves 2 and 2).
QIcon StripIcon(const QImage& strip, int normal, int selected)
{
    // The strip has to reach the higher of the two pictures: 16 × 3 = 48 pixels for a leaf (2, 2),
    // 32 for a folder (0, 1). A shorter or missing strip gives an empty icon and the item shows
    // its text alone.
    if (strip.isNull() || strip.width() < 16 * (std::max(normal, selected) + 1))
        return QIcon();
    QIcon icon(QPixmap::fromImage(strip.copy(16 * normal, 0, 16, 16)));
    icon.addPixmap(QPixmap::fromImage(strip.copy(16 * selected, 0, 16, 16)), QIcon::Selected);
    return icon;
}

// Menus are shown in the main program's module state.
ov::ResourceModule* FrameModuleState(CKOR* context)
{
    // Without a main frame the module that is current at the call is used, so a scope built on the
    // result then changes nothing.
    Ckor_MainFrame* frame = context ? context->GetMainFrame() : nullptr;
    return frame ? frame->GetModuleState() : ov::CurrentResourceModule();
}

}  // namespace

// Takes ownership of the clone, and model type 4 alone makes the leaf a plan scheme. A null clone
// is accepted here, but selecting a leaf dereferences its projection, so leaves in the tree need a
// real one.
TREEITEMPTOJECTIONINFO::TREEITEMPTOJECTIONINFO(CGeoProjection* clone)
    : TREEITEMINFO(clone && clone->GetModelType() == 4 ? TREE_PLAN_SCHEME : TREE_PROJECTION)
    , projection(clone)
{
}

TREEITEMPTOJECTIONINFO::~TREEITEMPTOJECTIONINFO()
{
    // Deleting a tree item therefore frees its projection as well; a pointer taken from a leaf
    // must not be used after its folder is emptied.
    delete projection;
}

CManagerProjections::CManagerProjections(CKOR* context, ManagerState* buffer)
    : QDialog(nullptr)
    , m_context(context)
    , m_buffer(buffer)
    , m_current(nullptr)
{
    // From here on m_current points to an object, and the other methods dereference it without a
    // test. Code that replaces it has to leave a new system in its place.
    m_current = NewEmptySystem();
    setObjectName(QStringLiteral("7004"));
    setWindowTitle(QStringLiteral("Проекции"));
    auto* layout = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    left->addWidget(new QLabel(QStringLiteral("Текущая координатная система:"), this));
    m_text = new QPlainTextEdit(this);
    m_text->setObjectName(QStringLiteral("7000"));
    m_text->setReadOnly(true);
    left->addWidget(m_text);
    left->addWidget(new QLabel(QStringLiteral("Выбор координатной системы:"), this));
    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("7001"));
    m_tree->setHeaderHidden(true);
    m_tree->setRootIsDecorated(true);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    left->addWidget(m_tree, 1);
    layout->addLayout(left, 1);
    auto* right = new QVBoxLayout;
    // Each id becomes the button's object name, which is how Button finds it again: 7002 here is
    // Button(7002) in the connections and handlers. A changed id has to be changed in those places
    // too.
    const struct {
        int id;
        const char* text;
    } buttons[] = {
        {1, "ОК"},
        {2, "Отмена"},
        {7006, "Очистить"},
        {7014, "Найти похожие"},
        {7002, "Новая проекция"},
        {7003, "Изменить текущую"},
        {7004, "Добавить в шаблон"},
        {7007, "Сохранить в шаблон"},
        {7005, "Удалить из шаблона"},
        {7011, "Сброс..."},
    };
    for (const auto& b : buttons) {
        auto* button = new QPushButton(QString::fromUtf8(b.text), this);
        button->setObjectName(QString::number(b.id));
        // Only OK may be the default button, so Enter does not trigger another button that happens
        // to have the focus.
        button->setAutoDefault(b.id == 1);
        button->setDefault(b.id == 1);
        right->addWidget(button);
        if (b.id == 2)
            right->addSpacing(12);
    }
    right->addStretch(1);
    layout->addLayout(right);
    resize(620, 520);

    // The connections come after the loop because Button returns null until the widget with that
    // name exists.
    connect(Button(1), &QPushButton::clicked, this, &QDialog::accept);
    connect(Button(2), &QPushButton::clicked, this, &CManagerProjections::reject);
    connect(Button(7006), &QPushButton::clicked, this, &CManagerProjections::OnClear);
    connect(Button(7014), &QPushButton::clicked, this, &CManagerProjections::OnFindSimilar);
    connect(Button(7002), &QPushButton::clicked, this, &CManagerProjections::OnNewProjection);
    connect(Button(7003), &QPushButton::clicked, this, &CManagerProjections::OnEditCurrent);
    connect(Button(7004), &QPushButton::clicked, this, &CManagerProjections::OnAddToTemplate);
    connect(Button(7007), &QPushButton::clicked, this, &CManagerProjections::OnSaveToTemplate);
    connect(Button(7005), &QPushButton::clicked, this, &CManagerProjections::OnDeleteFromTemplate);
    connect(Button(7011), &QPushButton::clicked, this, &CManagerProjections::OnReset);
    connect(m_tree, &QTreeWidget::itemExpanded, this, &CManagerProjections::OnItemExpanded);
    connect(m_tree, &QTreeWidget::itemCollapsed, this, &CManagerProjections::OnItemCollapsed);
    // This signal also fires when code sets the current item, so Select updates m_current and the
    // buttons just as a click does. The item is null when nothing is current.
    connect(m_tree, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current, QTreeWidgetItem*) { OnSelectionChanged(current); });
    connect(m_tree, &QTreeWidget::itemDoubleClicked, this, [this] { OnDoubleClicked(); });
}

CManagerProjections::~CManagerProjections()
{
    // The items own their records; empty the tree before the projections they may point into go.
    m_built = false;
    // Clearing the tree may report a change of the current item; with signals blocked,
    // OnSelectionChanged does not run during destruction.
    m_tree->blockSignals(true);
    m_tree->clear();
    delete m_current;
}

QPushButton* CManagerProjections::Button(int id) const
{
    // The dialog itself is named 7004 and the tree 7001, but the search covers child push buttons
    // only, so those names do not get in the way.
    return findChild<QPushButton*>(QString::number(id));
}

TREEITEMINFO* CManagerProjections::InfoOf(QTreeWidgetItem* item)
{
    // The cast yields null for a null item and for an item of another class, so callers may pass
    // currentItem() directly and test just the result.
    auto* own = dynamic_cast<CProjectionTreeItem*>(item);
    return own ? own->Info() : nullptr;
}

CGeoProjection* CManagerProjections::NewEmptySystem() const
{
    CGeoInfo info(m_context ? m_context->GetApp() : nullptr);
    // The projection is reached through the local CGeoInfo, so a clone is returned; the caller
    // owns it.
    return info.GetGeoProjection()->Clone();
}

int CManagerProjections::exec()
{
    // A second exec keeps the tree, the defined systems and m_current from the first.
    if (!m_built)
        OnInitDialog();
    return QDialog::exec();
}

void CManagerProjections::reject()
{
    // Cancel, Esc and the close box leave the empty system as the current one.
    delete m_current;
    m_current = NewEmptySystem();
    // The dialog may be run again without being rebuilt, so the text must already match the
    // emptied choice.
    ShowCurrent();
    QDialog::reject();
}

// Copies the argument and leaves the original with the caller; null is ignored. The argument must
// not be m_current itself, which is deleted before the clone is made. With selectFlag set, the
// system is also looked up in the tree, at once if it is built or else at the end of OnInitDialog.
void CManagerProjections::SetCurrentProjection(CGeoProjection* projection, int selectFlag)
{
    if (!projection)
        return;
    delete m_current;
    m_current = projection->Clone();
    ShowCurrent();
    if (selectFlag) {
        if (m_built)
            SelectStored(m_current);
        else
            m_selectFlag = selectFlag;
    }
}

// ---------------------------------------------------------------- building the tree

void CManagerProjections::OnInitDialog()
{
    ov::ResourceModuleScope scope(&Strings());
    m_text->setPlainText(ManagerText(Text(IDS_PRJ_NOT_DEFINED)));
    QImage strip;
    // The main frame's loader is tried first; without a frame, or if it returns no picture, the
    // strip is loaded directly.
    if (Ckor_MainFrame* frame = m_context ? m_context->GetMainFrame() : nullptr)
        strip = frame->LoadResourceBitmap(&Strings(), 7001, 0, 0);
    if (strip.isNull())
        strip = ov::LoadResourceBitmap(&Strings(), 7001, 0, 0);
    m_tree->setIconSize(QSize(16, 16));
    // Kept as a property because NewItem needs the strip again for items built at later
    // expansions.
    setProperty("ovStrip", strip);
    // Set before the roots are built and AddDefined selects a leaf, since ShowCurrent does nothing
    // while this is false.
    m_built = true;
    BuildRoots();
    // A projection handed in by a program call joins the defined systems.
    if (m_current->GetModelType() != 0)
        AddDefined(m_current);
    if (m_selectFlag)
        SelectStored(m_current);
    // Selecting a folder does not refresh the text, so the box is brought in line with m_current
    // here whatever was selected above.
    ShowCurrent();
}

// Also used after a reset. Systems in m_defined survive it, because InsertDefinedRoot lists them
// again, while other folders return to their first state. The defined root has to stay last, as
// AddDefined relies on it.
void CManagerProjections::BuildRoots()
{
    m_tree->clear();
    // The old roots were deleted by clear. Selecting the new templates root runs UpdateButtons
    // before the defined root exists, and that method tests m_definedRoot for null.
    m_templatesRoot = m_planRoot = m_definedRoot = nullptr;
    InsertTemplatesRoot();
    InsertPlanSchemes();
    InsertDefinedRoot();
}

// Hands the record to the new item, which owns it. A null parent makes a top-level item. `button`
// shows the expand sign even while the item has no children, which folders filled on demand need.
QTreeWidgetItem* CManagerProjections::NewItem(QTreeWidgetItem* parent, TREEITEMINFO* info, const QString& text, bool button)
{
    auto* item = new CProjectionTreeItem(info);
    item->setText(0, text);
    const QImage strip = property("ovStrip").value<QImage>();
    const bool leaf = info->kind == TREE_PROJECTION || info->kind == TREE_PLAN_SCHEME;
    item->setIcon(0, leaf ? StripIcon(strip, 2, 2) : StripIcon(strip, 0, 1));
    SetButton(item, button);
    if (parent)
        parent->addChild(item);
    else
        m_tree->addTopLevelItem(item);
    return item;
}

void CManagerProjections::SetButton(QTreeWidgetItem* item, bool button)
{
    item->setChildIndicatorPolicy(button ? QTreeWidgetItem::ShowIndicator
                                         : QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

void CManagerProjections::InsertTemplatesRoot()
{
    m_templatesRoot = NewItem(nullptr, new TREEITEMTEMPLATESINFO, ManagerText(Text(IDS_PRJ_TEMPLATES_ROOT)), true);
    Select(m_templatesRoot);
    // Expanding fills the three model folders at once, so the classifier is already queried while
    // the dialog opens.
    Expand(m_templatesRoot);
}

// Adds one leaf for each unit of measure, named from the format and the unit's name. These leaves
// are built in full here, not on demand, and Fill has no case for their root.
void CManagerProjections::InsertPlanSchemes()
{
    CGeoInfo info(m_context ? m_context->GetApp() : nullptr);
    char name[kManagerNameBuffer] = {};
    info.GetModelName(4, name);
    m_planRoot = NewItem(nullptr, new TREEITEMPLANSCHEMESINFO, QString::fromUtf8(name), true);
    const std::string format = Text(IDS_PRJ_NON_EARTH);
    for (int i = 0; i < fnc_UOM::GetCountUom(); ++i) {
        std::unique_ptr<CGeoProjection> scheme(info.GetGeoProjection()->Clone());
        scheme->SetModelType(4);
        // A missing unit name becomes an empty text, because a null pointer must not reach a
        // C-style format.
        const char* unitName = fnc_UOM::GetUomNameByIndex(i);
        scheme->SetName(ov::FormatC(format.c_str(), unitName ? unitName : "").c_str());
        scheme->SetUnit(fnc_UOM::GetCodeUom(i));
        // The leaf gets its own clone; the working copy is freed at the end of each pass.
        NewItem(m_planRoot, new TREEITEMPTOJECTIONINFO(scheme->Clone()), QString::fromStdString(scheme->GetName()), false);
    }
}

void CManagerProjections::InsertDefinedRoot()
{
    m_definedRoot = NewItem(nullptr, new TREEITEMDEFINESINFO, ManagerText(Text(IDS_PRJ_DEFINED_ROOT)), !m_defined.empty());
    Expand(m_definedRoot);
}

// ---------------------------------------------------------------- filling on demand

void CManagerProjections::Expand(QTreeWidgetItem* item)
{
    // An expanded folder is left as it is, so callers that want fresh children call CollapseReset
    // first.
    if (!item || item->isExpanded())
        return;
    // Filling comes first so that the expansion signal finds children and OnItemExpanded does not
    // fill the folder a second time.
    if (item->childCount() == 0)
        Fill(item);
    item->setExpanded(true);
}

// Closes a folder and deletes its children with their records and projections. Pointers to those
// items are invalid afterwards, and if the current item was among them the selection may move,
// which can replace m_current.
void CManagerProjections::CollapseReset(QTreeWidgetItem* item)
{
    if (!item)
        return;
    const bool wasBlocked = m_tree->signalsBlocked();
    // Unblocked, the collapse signal would run OnItemCollapsed, which calls this method again. The
    // earlier blocking state is put back, not simply switched off.
    m_tree->blockSignals(true);
    item->setExpanded(false);
    m_tree->blockSignals(wasBlocked);
    qDeleteAll(item->takeChildren());
}

void CManagerProjections::OnItemExpanded(QTreeWidgetItem* item)
{
    if (item->childCount() == 0)
        Fill(item);
}

void CManagerProjections::OnItemCollapsed(QTreeWidgetItem* item)
{
    // Every folder but the plan-scheme root is built again at its next expansion.
    if (item != m_planRoot)
        CollapseReset(item);
}

// Chooses the filler by the record's kind; leaves and the plan-scheme root fall through to the
// default and get nothing. The template fillers query the classifier at this moment, so a change
// in it shows up when a folder is next filled.
void CManagerProjections::Fill(QTreeWidgetItem* item)
{
    TREEITEMINFO* info = InfoOf(item);
    if (!info)
        return;
    ov::ResourceModuleScope scope(&Strings());
    switch (info->kind) {
    case TREE_TEMPLATES:
        FillModels(item);
        break;
    case TREE_MODEL:
        FillCategories(item);
        break;
    case TREE_CATEGORY:
        FillProjections(item);
        break;
    case TREE_DEFINED:
        FillDefined(item);
        break;
    default:
        break;
    }
}

void CManagerProjections::FillModels(QTreeWidgetItem* item)
{
    Ckor_MainApp* app = m_context ? m_context->GetApp() : nullptr;
    IProjectionsClassifier* classifier = app ? app->GetProjectionsClassifier() : nullptr;
    CGeoInfo info(app);
    for (int type = 1; type <= 3; ++type) {
        char name[kManagerNameBuffer] = {};
        info.GetModelName(static_cast<unsigned long>(type), name);
        bool any = false;
        if (classifier) {
            // A probe for one stored system of this model type. The result belongs to this method
            // and is deleted; only its presence matters, and a model without one gets no expand
            // sign.
            CGeoProjection* found = classifier->FindProjection(-1, type, nullptr, nullptr, nullptr, nullptr);
            any = found != nullptr;
            delete found;
        }
        NewItem(item, new TREEITEMMODELINFO(type), QString::fromUtf8(name), any);
    }
}

void CManagerProjections::FillCategories(QTreeWidgetItem* item)
{
    Ckor_MainApp* app = m_context ? m_context->GetApp() : nullptr;
    IProjectionsClassifier* classifier = app ? app->GetProjectionsClassifier() : nullptr;
    std::vector<std::string> names;
    // The type is copied into each category's record, because FillProjections needs it together
    // with the category name.
    const int type = InfoOf(item)->modelType;
    if (!classifier || !classifier->GetCategories(&names, type))
        return;
    for (const std::string& name : names)
        NewItem(item, new TREEITEMCATEGORYINFO(type), QString::fromStdString(name), true);
}

void CManagerProjections::FillProjections(QTreeWidgetItem* item)
{
    Ckor_MainApp* app = m_context ? m_context->GetApp() : nullptr;
    IProjectionsClassifier* classifier = app ? app->GetProjectionsClassifier() : nullptr;
    if (!classifier)
        return;
    CGeoObjectList<CGeoProjection> list;
    // The folder's text doubles as the key for the query, so it must stay exactly the name the
    // classifier gave.
    const std::string category = item->text(0).toStdString();
    classifier->GetProjections(&list, category.c_str(), InfoOf(item)->modelType, nullptr, nullptr, nullptr);
    for (long i = 0; i < list.GetLength(); ++i) {
        CGeoProjection* projection = list.GetAt(i);
        // Cloned because the list goes out of scope when this method returns, while the leaf
        // stays.
        NewItem(item, new TREEITEMPTOJECTIONINFO(projection->Clone()), QString::fromStdString(projection->GetName()),
                false);
    }
}

void CManagerProjections::FillDefined(QTreeWidgetItem* item)
{
    // Leaves hold clones, so collapsing the folder deletes those and leaves the systems in
    // m_defined intact.
    for (const auto& projection : m_defined)
        NewItem(item, new TREEITEMPTOJECTIONINFO(projection->Clone()), QString::fromStdString(projection->GetName()),
                false);
}

// ---------------------------------------------------------------- selection and description

void CManagerProjections::Select(QTreeWidgetItem* item)
{
    // When this makes another leaf current, the signal deletes and replaces m_current before the
    // call returns. A caller must not go on using a pointer to the old one.
    m_tree->setCurrentItem(item);
}

// A folder or a null item leaves the chosen system as it was and changes only the buttons.
// UpdateButtons comes last because it reads the new m_current.
void CManagerProjections::OnSelectionChanged(QTreeWidgetItem* current)
{
    TREEITEMINFO* info = InfoOf(current);
    if (info && (info->kind == TREE_PROJECTION || info->kind == TREE_PLAN_SCHEME)) {
        delete m_current;
        // A copy, so the choice outlives the leaf when its folder is emptied.
        m_current = static_cast<TREEITEMPTOJECTIONINFO*>(info)->projection->Clone();
        ShowCurrent();
    }
    UpdateButtons();
}

void CManagerProjections::OnDoubleClicked()
{
    TREEITEMINFO* info = InfoOf(m_tree->currentItem());
    // A double click on a folder does not close the dialog.
    if (info && (info->kind == TREE_PROJECTION || info->kind == TREE_PLAN_SCHEME))
        accept();
}

void CManagerProjections::ShowCurrent()
{
    if (!m_built)
        return;
    ov::ResourceModuleScope scope(&Strings());
    CGeoInfo info(m_context ? m_context->GetApp() : nullptr);
    char model[kManagerNameBuffer] = {};
    char unit[kManagerNameBuffer] = {};
    // The type picks the description: 1 to 3 give the full form, 2 adds the method, zone and ten
    // parameters, 4 gives name, model and unit only, and other values show the "not defined" text.
    const int type = m_current->GetModelType();
    info.GetModelName(static_cast<unsigned long>(type), model);
    info.GetUnitName(static_cast<unsigned long>(m_current->GetUnit()), unit);
    const std::string name = m_current->GetName();
    std::string text;
    if (type >= 1 && type <= 3) {
        const std::string format = Text(IDS_PRJ_DESCRIPTION);
        // The arguments go to a C-style format, so their order and types have to match the
        // placeholders in the string table. The c_str() pointers are taken inside the call, where
        // temporaries last until it returns.
        text = ov::FormatC(format.c_str(), name.c_str(), model, m_current->GetCategory().c_str(), unit,
                           m_current->GetPrimeMeridian()->GetName().c_str(), m_current->GetDatum()->GetName().c_str(),
                           m_current->GetSpheroid()->GetName().c_str());
        if (type == 2) {
            char kind[kManagerNameBuffer] = {};
            info.GetTransMethodName(static_cast<unsigned long>(m_current->GetType()), kind);
            const std::string more = Text(IDS_PRJ_DESCRIPTION_PROJECTED);
            const CGeoProjection* p = m_current;
            text += ov::FormatC(more.c_str(), kind, p->GetZone(), p->GetParam(0), p->GetParam(1), p->GetParam(2),
                                p->GetParam(3), p->GetParam(4), p->GetParam(5), p->GetParam(6), p->GetParam(7),
                                p->GetParam(8), p->GetParam(9));
        }
    } else if (type == 4) {
        const std::string format = Text(IDS_PRJ_DESCRIPTION_PLAN);
        text = ov::FormatC(format.c_str(), name.c_str(), model, unit);
    } else {
        text = Text(IDS_PRJ_NOT_DEFINED);
    }
    m_text->setPlainText(DisplayLines(text));
}

void CManagerProjections::UpdateButtons()
{
    QTreeWidgetItem* item = m_tree->currentItem();
    TREEITEMINFO* info = InfoOf(item);
    bool canDelete = false;
    bool canSave = false;
    bool canAdd = false;
    // The parent is tested before the kind because leaves under the defined root are
    // TREE_PROJECTION too. They may be added or saved but not deleted from the template; for other
    // items only a projection leaf enables deletion.
    if (item && m_definedRoot && item->parent() == m_definedRoot) {
        canSave = m_current->HasNode() != 0;
        canAdd = m_current->GetModelType() != 0;
    } else if (info) {
        canDelete = info->kind == TREE_PROJECTION;
    }
    Button(7005)->setEnabled(canDelete);
    Button(7007)->setEnabled(canSave);
    Button(7004)->setEnabled(canAdd);
    const int type = m_current->GetModelType();
    // The same range that OnEditCurrent accepts: the undefined system and plan schemes have no
    // editor here.
    Button(7003)->setEnabled(type != 0 && type != 4);
}

// ---------------------------------------------------------------- defined systems and lookups

void CManagerProjections::AddDefined(CGeoProjection* projection)
{
    const int type = projection->GetModelType();
    if (type == 4) {
        SelectPlanScheme(projection);
        return;
    }
    if (type < 1 || type > 3)
        return;
    m_defined.emplace_back(projection->Clone());
    SetButton(m_definedRoot, true);
    // The root may already be open, and Expand skips an open folder, so it is reset first to make
    // the new entry appear.
    CollapseReset(m_definedRoot);
    Expand(m_definedRoot);
    // The defined root is the last top-level item, so its last child is the last visible item.
    if (m_definedRoot->childCount() > 0)
        Select(m_definedRoot->child(m_definedRoot->childCount() - 1));
}

// Deletes the matching entries, duplicates included, and rebuilds the folder. The argument must
// not belong to m_defined or to a leaf of that folder, because both are destroyed here.
void CManagerProjections::RemoveDefined(CGeoProjection* projection)
{
    // Runs from the back so that erasing does not shift the entries still to be checked: with
    // three entries i takes 2, 1, 0, and the test before the decrement stops the unsigned index at
    // zero.
    for (size_t i = m_defined.size(); i-- > 0;)
        if (m_defined[i]->IsEqual(projection, 0))
            m_defined.erase(m_defined.begin() + static_cast<std::ptrdiff_t>(i));
    CollapseReset(m_definedRoot);
    Expand(m_definedRoot);
    SetButton(m_definedRoot, !m_defined.empty());
}

// Walks down by model type, category text and equality, rebuilding each level so that a system
// stored a moment ago is found. If a level has no match the search stops there, with the folders
// above it left open. The argument must not be owned by the tree or be m_current, as both can
// change on the way.
void CManagerProjections::SelectInTemplates(CGeoProjection* projection)
{
    CollapseReset(m_templatesRoot);
    Expand(m_templatesRoot);
    QTreeWidgetItem* model = nullptr;
    for (int i = 0; i < m_templatesRoot->childCount() && !model; ++i) {
        TREEITEMINFO* info = InfoOf(m_templatesRoot->child(i));
        if (info && info->kind == TREE_MODEL && info->modelType == projection->GetModelType())
            model = m_templatesRoot->child(i);
    }
    if (!model)
        return;
    CollapseReset(model);
    Expand(model);
    const QString category = QString::fromStdString(projection->GetCategory());
    QTreeWidgetItem* folder = nullptr;
    for (int i = 0; i < model->childCount() && !folder; ++i)
        if (model->child(i)->text(0) == category)
            folder = model->child(i);
    if (!folder)
        return;
    CollapseReset(folder);
    Expand(folder);
    for (int i = 0; i < folder->childCount(); ++i) {
        TREEITEMINFO* info = InfoOf(folder->child(i));
        if (info && info->kind == TREE_PROJECTION &&
            static_cast<TREEITEMPTOJECTIONINFO*>(info)->projection->IsEqual(projection, 0)) {
            Select(folder->child(i));
            return;
        }
    }
}

void CManagerProjections::SelectPlanScheme(CGeoProjection* projection)
{
    for (int i = 0; i < m_planRoot->childCount(); ++i) {
        TREEITEMINFO* info = InfoOf(m_planRoot->child(i));
        if (info && info->kind == TREE_PLAN_SCHEME &&
            static_cast<TREEITEMPTOJECTIONINFO*>(info)->projection->GetUnit() == projection->GetUnit()) {
            Select(m_planRoot->child(i));
            return;
        }
    }
    // No scheme has this unit, so the folder itself becomes current; it is not a leaf and leaves
    // m_current alone.
    Select(m_planRoot);
}

void CManagerProjections::SelectStored(CGeoProjection* projection)
{
    // A clone: selecting a leaf replaces the current system, which may be the argument.
    std::unique_ptr<CGeoProjection> own(projection->Clone());
    // Plan schemes are not kept in the template folders, so they are searched under their own
    // root.
    if (own->GetModelType() == 4)
        SelectPlanScheme(own.get());
    else
        SelectInTemplates(own.get());
}

// ---------------------------------------------------------------- buttons

void CManagerProjections::ShowError(const QString& text)
{
    QMessageBox::critical(this, QStringLiteral("Orvanta"), text);
}

bool CManagerProjections::Ask(const QString& caption, const QString& text)
{
    // No is the default button, so pressing Enter declines; an answer other than Yes counts as a
    // refusal.
    return QMessageBox::warning(this, caption, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
           QMessageBox::Yes;
}

void CManagerProjections::OnClear()
{
    delete m_current;
    m_current = NewEmptySystem();
    ShowCurrent();
    // The edit button depends on m_current's type and not only on the tree, so it has to follow
    // the emptied system.
    UpdateButtons();
}

// Offers the three model types in a menu under the button, runs the editor for the chosen one and
// adds its result to the defined systems. The menu entries need command ids with pictures, which
// are reserved from the application only while the menu is in use.
void CManagerProjections::OnNewProjection()
{
    ov::ResourceModuleScope scope(&Strings());
    Ckor_MainApp* app = m_context ? m_context->GetApp() : nullptr;
    if (!app)
        return;
    unsigned int ids[3];
    for (unsigned int& id : ids)
        id = app->GetID(nullptr, 0);
    // The picture is loaded once and kept in the command-image store for the program's life.
    int index = m_buffer ? m_buffer->imageIndexPlusOne - 1 : -1;
    if (index < 0 || index >= ov::CommandImages::Count()) {
        QImage picture;
        if (Ckor_MainFrame* frame = m_context->GetMainFrame())
            picture = frame->LoadResourceBitmap(&Strings(), 7002, 0, 0);
        if (picture.isNull())
            picture = ov::LoadResourceBitmap(&Strings(), 7002, 0, 0);
        index = ov::CommandImages::Add(picture);
        if (m_buffer && index >= 0)
            m_buffer->imageIndexPlusOne = index + 1;
    }
    QMenu menu(this);
    CGeoInfo info(app);
    for (int type = 1; type <= 3; ++type) {
        char name[kManagerNameBuffer] = {};
        info.GetModelName(static_cast<unsigned long>(type), name);
        // The three ids share one picture; the type travels in the action's data, not in the id.
        if (index >= 0)
            ov::CommandImages::Bind(ids[type - 1], index);
        QAction* action = menu.addAction(ov::CommandImages::Icon(ids[type - 1]), QString::fromUtf8(name));
        action->setData(type);
    }
    QPushButton* button = Button(7002);
    int chosen = 0;
    {
        // The scope closes with the block, so the code after the menu works with this module's
        // strings again.
        ov::ResourceModuleScope program(FrameModuleState(m_context));
        if (QAction* action = menu.exec(button->mapToGlobal(button->rect().bottomLeft())))
            chosen = action->data().toInt();
    }
    // Runs before the early return, so a dismissed menu gives its ids back too. The picture is
    // unbound first, so that a released id does not keep it.
    for (unsigned int id : ids) {
        ov::CommandImages::Unbind(id);
        app->ReleaseID(id, nullptr);
    }
    if (chosen < 1 || chosen > 3)
        return;
    // The editor's result is owned here and AddDefined stores a clone. A null result adds nothing.
    std::unique_ptr<CGeoProjection> made(RunProjectionEditor(m_context, this, m_buffer, chosen, nullptr));
    if (made)
        AddDefined(made.get());
}

void CManagerProjections::OnEditCurrent()
{
    ov::ResourceModuleScope scope(&Strings());
    const int type = m_current->GetModelType();
    if (type < 1 || type > 3) {
        ShowError(QStringLiteral("Unknown model type!"));
        return;
    }
    // m_current is the editor's starting point. The result is added as a further defined system,
    // and the template is not written until the user adds or saves it.
    std::unique_ptr<CGeoProjection> made(RunProjectionEditor(m_context, this, m_buffer, type, m_current));
    if (made)
        AddDefined(made.get());
}

// Returns the record of the current leaf under the defined root, or null. The tree still owns it,
// so it is valid only until that folder is rebuilt. With reportOutside set, an item elsewhere in
// the tree brings up a message; having no current item does not.
TREEITEMPTOJECTIONINFO* CManagerProjections::SelectedDefinedLeaf(bool reportOutside)
{
    QTreeWidgetItem* item = m_tree->currentItem();
    if (!item)
        return nullptr;
    if (item->parent() != m_definedRoot || !m_definedRoot) {
        if (reportOutside)
            ShowError(QStringLiteral("Error: a projection is not define!"));
        return nullptr;
    }
    TREEITEMINFO* info = InfoOf(item);
    if (!info || info->kind != TREE_PROJECTION)
        return nullptr;
    return static_cast<TREEITEMPTOJECTIONINFO*>(info);
}

void CManagerProjections::OnAddToTemplate()
{
    ov::ResourceModuleScope scope(&Strings());
    TREEITEMPTOJECTIONINFO* leaf = SelectedDefinedLeaf(true);
    if (!leaf)
        return;
    const std::string name = leaf->projection->GetName();
    if (!Ask(ManagerText(Text(IDS_PRJ_ADD_CAPTION)),
             DisplayLines(ov::FormatC(Text(IDS_PRJ_ADD_ASK).c_str(), name.c_str()))))
        return;
    Ckor_MainApp* app = m_context ? m_context->GetApp() : nullptr;
    IProjectionsClassifier* classifier = app ? app->GetProjectionsClassifier() : nullptr;
    // The clone outlives the leaf, which RemoveDefined deletes, and is then used to find the
    // stored system.
    std::unique_ptr<CGeoProjection> clone(leaf->projection->Clone());
    if (classifier && classifier->AddProjection(clone.get())) {
        // The entry leaves the defined folder before the lookup, so the system ends up selected
        // under the templates only. On failure it stays among the defined ones.
        RemoveDefined(clone.get());
        SelectStored(clone.get());
    } else {
        ShowError(DisplayLines(ov::FormatC(Text(IDS_PRJ_ADD_FAILED).c_str(), clone->GetCategory().c_str(),
                                           clone->GetDatum()->GetName().c_str(),
                                           clone->GetSpheroid()->GetName().c_str())));
    }
}

void CManagerProjections::OnSaveToTemplate()
{
    ov::ResourceModuleScope scope(&Strings());
    TREEITEMPTOJECTIONINFO* leaf = SelectedDefinedLeaf(true);
    if (!leaf)
        return;
    Ckor_MainApp* app = m_context ? m_context->GetApp() : nullptr;
    IProjectionsClassifier* classifier = app ? app->GetProjectionsClassifier() : nullptr;
    // The refresh works on a copy, so the user's edited version in the leaf is kept for
    // comparison.
    std::unique_ptr<CGeoProjection> stored(leaf->projection->Clone());
    if (!classifier || !classifier->RefreshProjection(stored.get())) {
        ShowError(QStringLiteral("Error: can't read old version projection from template!"));
        return;
    }
    CGeoProjection* mine = leaf->projection;
    // The question shows name, datum and spheroid twice, the stored version first and the edited
    // one second.
    const std::string text =
        ov::FormatC(Text(IDS_PRJ_SAVE_ASK).c_str(), stored->GetName().c_str(), stored->GetDatum()->GetName().c_str(),
                    stored->GetSpheroid()->GetName().c_str(), mine->GetName().c_str(),
                    mine->GetDatum()->GetName().c_str(), mine->GetSpheroid()->GetName().c_str());
    if (!Ask(ManagerText(Text(IDS_PRJ_SAVE_CAPTION)), DisplayLines(text)))
        return;
    std::unique_ptr<CGeoProjection> clone(mine->Clone());
    // Without a node the system has no stored counterpart to update. UpdateButtons applies the
    // same test to the current system when it enables this button.
    if (!clone->HasNode()) {
        ShowError(QStringLiteral("Error: a projection does not belong to the template!"));
        return;
    }
    if (classifier->UpdateProjection(clone.get())) {
        // As after adding, the clone is needed because the leaf, and `mine` with it, is gone once
        // this returns.
        RemoveDefined(clone.get());
        SelectStored(clone.get());
    } else {
        ShowError(DisplayLines(ov::FormatC(Text(IDS_PRJ_SAVE_FAILED).c_str(), clone->GetCategory().c_str(),
                                           clone->GetDatum()->GetName().c_str(),
                                           clone->GetSpheroid()->GetName().c_str())));
    }
}

void CManagerProjections::OnDeleteFromTemplate()
{
    ov::ResourceModuleScope scope(&Strings());
    QTreeWidgetItem* item = m_tree->currentItem();
    TREEITEMINFO* info = InfoOf(item);
    if (!info || info->kind != TREE_PROJECTION)
        return;
    CGeoProjection* projection = static_cast<TREEITEMPTOJECTIONINFO*>(info)->projection;
    // A leaf under the defined root has the same kind and passes the test above, so the node is
    // checked before anything is deleted.
    if (!projection->HasNode()) {
        ShowError(QStringLiteral("Error: a projection does not belong to the template!"));
        return;
    }
    const std::string name = projection->GetName();
    if (!Ask(ManagerText(Text(IDS_PRJ_DELETE_CAPTION)),
             DisplayLines(ov::FormatC(Text(IDS_PRJ_DELETE_ASK).c_str(), name.c_str()))))
        return;
    Ckor_MainApp* app = m_context ? m_context->GetApp() : nullptr;
    IProjectionsClassifier* classifier = app ? app->GetProjectionsClassifier() : nullptr;
    if (classifier && classifier->DeleteProjection(projection)) {
        // Frees the record and its projection too, so item, info and projection must not be used
        // below. The classifier call has to come before this because it is given that projection.
        delete item;
        UpdateButtons();
    } else {
        QMessageBox::critical(this, QStringLiteral("Orvanta"), ManagerText(Text(IDS_PRJ_DELETE_FAILED)));
    }
}

void CManagerProjections::OnReset()
{
    ov::ResourceModuleScope scope(&Strings());
    // Menu 7003, pop-up "_RESET_".
    QMenu menu(this);
    // The data values are the command ids that OnCommand takes; a dismissed menu returns null and
    // runs nothing.
    menu.addAction(QStringLiteral("Сбросить изменения в рамках текущей сессии"))->setData(32774);
    menu.addAction(QStringLiteral("Сбросить все изменения. Вернуть шаблон по-умолчанию"))->setData(32775);
    QPushButton* button = Button(7011);
    QAction* chosen = menu.exec(button->mapToGlobal(button->rect().bottomLeft()));
    if (chosen)
        OnCommand(chosen->data().toUInt());
}

// Returns false for an id that is not one of the two reset commands, and true once the command is
// handled, even when there is no classifier.
bool CManagerProjections::OnCommand(unsigned int id)
{
    if (id != 32774 && id != 32775)
        return false;
    Ckor_MainApp* app = m_context ? m_context->GetApp() : nullptr;
    IProjectionsClassifier* classifier = app ? app->GetProjectionsClassifier() : nullptr;
    if (classifier) {
        // Neither asks; their results are not shown.
        if (id == 32774)
            classifier->Reload();
        else
            classifier->RestoreTemplate();
    }
    ov::ResourceModuleScope scope(&Strings());
    // The template leaves show what was read before the reset, so the tree is built again from the
    // classifier. The defined systems are listed again from m_defined.
    BuildRoots();
    return true;
}

void CManagerProjections::OnFindSimilar()
{
    ov::ResourceModuleScope scope(&Strings());
    Ckor_MainApp* app = m_context ? m_context->GetApp() : nullptr;
    IProjectionsClassifier* classifier = app ? app->GetProjectionsClassifier() : nullptr;
    CGeoObjectList<CGeoProjection> all;
    // Called without a category or model type, where FillProjections passes both, because
    // candidates from the whole classifier are compared.
    if (!classifier || !classifier->GetProjections(&all, nullptr, 0, nullptr, nullptr, nullptr))
        return;
    QMenu menu(this);
    std::vector<unsigned int> ids;
    for (long i = 0; i < all.GetLength(); ++i) {
        // Compares with flag 1, while the lookups in the tree use 0.
        if (!all.GetAt(i)->IsEqual(m_current, 1))
            continue;
        // A non-null classifier implies a non-null app, so app needs no test of its own here or in
        // the release loop.
        ids.push_back(app->GetID(nullptr, 0));
        QAction* action = menu.addAction(QString::fromStdString(all.GetAt(i)->GetName()));
        // Holds the position in `all`, not in the menu: if entries 2 and 7 match, the menu's first
        // two lines carry 2 and 7.
        action->setData(QVariant::fromValue<qlonglong>(i));
    }
    if (ids.empty()) {
        ids.push_back(app->GetID(nullptr, 0));
        // The placeholder is disabled and carries no data, which the isValid test below would also
        // turn away.
        menu.addAction(ManagerText(Text(IDS_PRJ_NOT_FOUND)))->setEnabled(false);
    }
    QPushButton* button = Button(7014);
    QAction* chosen = nullptr;
    {
        ov::ResourceModuleScope program(FrameModuleState(m_context));
        chosen = menu.exec(button->mapToGlobal(button->rect().bottomLeft()));
    }
    // The lookup has to happen while `all` is alive. SelectStored works on its own clone, so
    // nothing in the tree depends on the list afterwards.
    if (chosen && chosen->data().isValid()) {
        const long position = static_cast<long>(chosen->data().toLongLong());
        if (position >= 0 && position < all.GetLength())
            SelectStored(all.GetAt(position));
    }
    for (unsigned int id : ids)
        app->ReleaseID(id, nullptr);
}

}  // namespace projections
