/*
 * Runs a dialog that lists the catalogue records of one kind and lets the user pick, edit, add,
 * overwrite, delete or look up similar ones. One template holds the behaviour, and ManagerTraits
 * supplies the ids, texts, classifier calls and editor for datums, spheroids and prime meridians.
 * The methods share m_current, a clone owned by the dialog: selecting a row or accepting an editor
 * replaces it, and the catalogue buttons work on it. Selecting a row from code has the same effect
 * as a click, so many methods leave the refresh of description and buttons to that path.
 */
#include "RecordManagers.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <vector>

#include "DialogSupport.h"
#include "ProjectionsStrings.h"
#include "RecordEditors.h"
#include "context/Kor.h"
#include "context/MainApp.h"
#include "context/MainFrame.h"
#include "geo/GeoInfo.h"
#include "geo/GeoRecords.h"
#include "geo/ProjectionsClassifier.h"
#include "platform/Numbers.h"
#include "platform/StringTable.h"

using namespace projections;

namespace {

// The ids, texts, catalogue operations and editor of one kind of record.
template <class T>
struct ManagerTraits;

// To support a further kind of record, supply the same set of names as here, since the template
// uses them without knowing the kind. For the classifier calls a result of 0 is handled as failure
// or refusal.
template <>
struct ManagerTraits<CDatum> {
    using Editor = CEditDatum;
    static constexpr int kDialog = 7017, kCaption = IDS_PRJ_T_DATUMS, kList = 7011, kListLabel = IDS_PRJ_T_CHOOSE_DATUM;
    static constexpr int kCurrent = 7013, kChange = 7014, kNew = 7018, kAdd = 7015, kSave = 7016, kDelete = 7019;
    static constexpr int kSimilar = 7020, kImage = 3;
    static constexpr int kAddCaption = IDS_PRJ_DATUM_ADD_CAPTION, kAddQuestion = IDS_PRJ_DATUM_ADD_QUESTION;
    static constexpr int kSaveCaption = IDS_PRJ_DATUM_SAVE_CAPTION, kSaveQuestion = IDS_PRJ_DATUM_SAVE_QUESTION;
    static constexpr int kSaveFailed = IDS_PRJ_DATUM_SAVE_FAILED;
    static constexpr int kDeleteCaption = IDS_PRJ_DATUM_DELETE_CAPTION, kDeleteQuestion = IDS_PRJ_DATUM_DELETE_QUESTION;
    static constexpr int kRefused = IDS_PRJ_DATUM_REFUSED;

    static CDatum* Part(CGeoProjection* p) { return p->GetDatum(); }
    static int List(IProjectionsClassifier* c, CGeoObjectList<CDatum>* list) { return c->GetDatums(list); }
    static int Add(IProjectionsClassifier* c, CDatum* r) { return c->AddDatum(r); }
    static int Update(IProjectionsClassifier* c, CDatum* r) { return c->UpdateDatum(r); }
    static int Delete(IProjectionsClassifier* c, CDatum* r) { return c->DeleteDatum(r, 0); }
    // Asks for the projections that use this record: it goes into the argument of its own kind,
    // and the other two kinds stay null.
    static int Users(IProjectionsClassifier* c, CGeoObjectList<CGeoProjection>* list, CDatum* r)
    {
        return c->GetProjections(list, nullptr, 0, r, nullptr, nullptr);
    }
    static void Edit(Editor& e, std::unique_ptr<CDatum> r) { e.SetDatum(std::move(r)); }
    // The pointer still belongs to the editor and dies with it, so OnChange and OnNew clone what
    // they get.
    static CDatum* Edited(Editor& e) { return e.GetDatum(); }
    static std::string Describe(CDatum* d, CGeoInfo&)
    {
        // Method 0 gives the three-parameter text and 3 lines, methods 1 and 2 the seven-parameter
        // text and 7 lines. Another method leaves the type text empty and still prints 7 lines.
        const int method = d->GetMethod();
        std::string type;
        int lines = 7;
        if (method == 0) {
            type = Text(IDS_PRJ_THREE_PARAMS);
            lines = 3;
        } else if (method == 1 || method == 2) {
            type = Text(IDS_PRJ_SEVEN_PARAMS);
        }
        // The format comes from the string table and must take three strings in this order: name,
        // type, parameter lines. The temporaries behind the c_str calls live until the call has
        // returned.
        return ov::FormatC(Text(IDS_PRJ_DATUM_DESCRIPTION).c_str(), d->GetName().c_str(), type.c_str(),
                           FormatParams(d, lines).c_str());
    }
};

template <>
struct ManagerTraits<CSpheroid> {
    using Editor = CEditSpheroid;
    static constexpr int kDialog = 7009, kCaption = IDS_PRJ_T_SPHEROIDS, kList = 7007;
    static constexpr int kListLabel = IDS_PRJ_T_CHOOSE_SPHEROID;
    static constexpr int kCurrent = 7008, kChange = 2042, kNew = 2041, kAdd = 7004, kSave = 2045, kDelete = 2046;
    static constexpr int kSimilar = 2047, kImage = 3;
    static constexpr int kAddCaption = IDS_PRJ_SPHEROID_ADD_CAPTION, kAddQuestion = IDS_PRJ_SPHEROID_ADD_QUESTION;
    static constexpr int kSaveCaption = IDS_PRJ_SPHEROID_SAVE_CAPTION, kSaveQuestion = IDS_PRJ_SPHEROID_SAVE_QUESTION;
    static constexpr int kSaveFailed = IDS_PRJ_SPHEROID_SAVE_FAILED;
    static constexpr int kDeleteCaption = IDS_PRJ_SPHEROID_DELETE_CAPTION;
    static constexpr int kDeleteQuestion = IDS_PRJ_SPHEROID_DELETE_QUESTION;
    static constexpr int kRefused = IDS_PRJ_SPHEROID_REFUSED;

    static CSpheroid* Part(CGeoProjection* p) { return p->GetSpheroid(); }
    static int List(IProjectionsClassifier* c, CGeoObjectList<CSpheroid>* list) { return c->GetSpheroids(list); }
    static int Add(IProjectionsClassifier* c, CSpheroid* r) { return c->AddSpheroid(r); }
    static int Update(IProjectionsClassifier* c, CSpheroid* r) { return c->UpdateSpheroid(r); }
    static int Delete(IProjectionsClassifier* c, CSpheroid* r) { return c->DeleteSpheroid(r, 0); }
    static int Users(IProjectionsClassifier* c, CGeoObjectList<CGeoProjection>* list, CSpheroid* r)
    {
        return c->GetProjections(list, nullptr, 0, nullptr, r, nullptr);
    }
    static void Edit(Editor& e, std::unique_ptr<CSpheroid> r) { e.SetSpheroid(std::move(r)); }
    static CSpheroid* Edited(Editor& e) { return e.GetSpheroid(); }
    static std::string Describe(CSpheroid* s, CGeoInfo& names)
    {
        // The zeroed buffer reads as an empty string if GetUnitName writes nothing into it.
        char unit[256] = {};
        names.GetUnitName(static_cast<unsigned long>(s->GetUnit()), unit);
        // The table text must take a string, two floating-point numbers and a string, in this
        // order.
        return ov::FormatC(Text(IDS_PRJ_SPHEROID_DESCRIPTION).c_str(), s->GetName().c_str(), s->GetSemiMajor(9001),
                           s->GetInvFlattening(), unit);
    }
};

template <>
struct ManagerTraits<CPrimeMeridian> {
    using Editor = CEditPrimeMeridian;
    static constexpr int kDialog = 7008, kCaption = IDS_PRJ_T_MERIDIANS, kList = 7025;
    static constexpr int kListLabel = IDS_PRJ_T_CHOOSE_MERIDIAN;
    // Control ids are unique within one dialog but not across the three: 7018 is the description
    // box here and the New button for datums, where 7017 names the dialog itself.
    static constexpr int kCurrent = 7018, kChange = 7021, kNew = 7017, kAdd = 7015, kSave = 7016, kDelete = 7019;
    static constexpr int kSimilar = 7022, kImage = 5;
    static constexpr int kAddCaption = IDS_PRJ_MERIDIAN_ADD_CAPTION, kAddQuestion = IDS_PRJ_MERIDIAN_ADD_QUESTION;
    static constexpr int kSaveCaption = IDS_PRJ_MERIDIAN_SAVE_CAPTION, kSaveQuestion = IDS_PRJ_MERIDIAN_SAVE_QUESTION;
    static constexpr int kSaveFailed = IDS_PRJ_MERIDIAN_SAVE_FAILED;
    static constexpr int kDeleteCaption = IDS_PRJ_MERIDIAN_DELETE_CAPTION;
    static constexpr int kDeleteQuestion = IDS_PRJ_MERIDIAN_DELETE_QUESTION;
    static constexpr int kRefused = IDS_PRJ_MERIDIAN_REFUSED;

    static CPrimeMeridian* Part(CGeoProjection* p) { return p->GetPrimeMeridian(); }
    static int List(IProjectionsClassifier* c, CGeoObjectList<CPrimeMeridian>* list)
    {
        return c->GetPrimeMeridians(list);
    }
    static int Add(IProjectionsClassifier* c, CPrimeMeridian* r) { return c->AddPrimeMeridian(r); }
    static int Update(IProjectionsClassifier* c, CPrimeMeridian* r) { return c->UpdatePrimeMeridian(r); }
    static int Delete(IProjectionsClassifier* c, CPrimeMeridian* r) { return c->DeletePrimeMeridian(r, 0); }
    static int Users(IProjectionsClassifier* c, CGeoObjectList<CGeoProjection>* list, CPrimeMeridian* r)
    {
        return c->GetProjections(list, nullptr, 0, nullptr, nullptr, r);
    }
    static void Edit(Editor& e, std::unique_ptr<CPrimeMeridian> r) { e.SetPrimeMeridian(std::move(r)); }
    static CPrimeMeridian* Edited(Editor& e) { return e.GetPrimeMeridian(); }
    static std::string Describe(CPrimeMeridian* m, CGeoInfo& names)
    {
        char unit[256] = {};
        names.GetUnitName(static_cast<unsigned long>(m->GetUnit()), unit);
        return ov::FormatC(Text(IDS_PRJ_MERIDIAN_DESCRIPTION).c_str(), m->GetName().c_str(), m->GetLongitude(9102),
                           unit);
    }
};

// The item data of list items and menu items: one owned clone of a catalogue record.
template <class T>
struct LISTITEMINFO {
    std::unique_ptr<T> record;
};

// A list item that owns its LISTITEMINFO, so that deleting one item, clearing the list and
// destroying the control all free it.
template <class T>
class RecordListItem : public QListWidgetItem {
public:
    // The base class reads the name through the pointer before the body moves it into info; moving
    // it earlier would leave the base a null record. The caller must pass a non-null record.
    RecordListItem(const QIcon& icon, std::unique_ptr<T> record)
        : QListWidgetItem(icon, QString::fromStdString(record->GetName()))
        , info(std::make_unique<LISTITEMINFO<T>>())
    {
        info->record = std::move(record);
    }
    std::unique_ptr<LISTITEMINFO<T>> info;
};

// Gives null when the context or the application is missing, so callers need a single check.
// Without a classifier the list stays empty and adding does nothing, while saving and deleting end
// in their error message.
IProjectionsClassifier* ManagerClassifier(CKOR* kor)
{
    Ckor_MainApp* app = kor ? kor->GetApp() : nullptr;
    return app ? app->GetProjectionsClassifier() : nullptr;
}

}  // namespace

// Writes one numbered line per parameter with 15 decimals and stops at seven even if count is
// larger. With count 3 the lines run from (1) to (3); a first value of 1.5 becomes "(1)
// 1.500000000000000".
std::string FormatParams(CDatum* datum, int count)
{
    std::string lines;
    for (int i = 0; i < count && i < 7; ++i)
        lines += ov::FormatC("(%d) %.15lf\r\n", i + 1, datum->GetParam(i));
    return lines;
}

// Builds the widgets and connections around a default record. The list stays empty until exec,
// which leaves room for SetCurrent in between.
template <class T>
CManagerRecords<T>::CManagerRecords(CKOR* kor, QWidget* parent)
    : QDialog(parent)
    , m_kor(kor)
    , m_current(DefaultRecord())
{
    using Traits = ManagerTraits<T>;
    setObjectName(QString::number(Traits::kDialog));
    setWindowTitle(Tr(Traits::kCaption));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(Tr(Traits::kListLabel), this));
    auto* top = new QHBoxLayout;
    m_list = new QListWidget(this);
    m_list->setObjectName(QString::number(Traits::kList));
    m_list->setMinimumSize(380, 220);
    top->addWidget(m_list, 1);
    auto* side = new QVBoxLayout;
    m_change = AddButton(this, IDS_PRJ_T_CHANGE, Traits::kChange);
    m_new = AddButton(this, IDS_PRJ_T_NEW, Traits::kNew);
    m_add = AddButton(this, IDS_PRJ_T_ADD, Traits::kAdd);
    m_save = AddButton(this, IDS_PRJ_T_SAVE, Traits::kSave);
    m_delete = AddButton(this, IDS_PRJ_T_DELETE, Traits::kDelete);
    m_similar = AddButton(this, IDS_PRJ_T_SIMILAR, Traits::kSimilar);
    for (QPushButton* button : {m_change, m_new, m_add, m_save, m_delete, m_similar})
        side->addWidget(button);
    side->addStretch();
    top->addLayout(side);
    layout->addLayout(top);
    layout->addWidget(new QLabel(Tr(IDS_PRJ_T_CURRENT), this));
    m_currentBox = new QPlainTextEdit(this);
    m_currentBox->setObjectName(QString::number(Traits::kCurrent));
    m_currentBox->setReadOnly(true);
    // Eleven text lines give room for the seven parameter lines of a datum and some text around
    // them.
    m_currentBox->setFixedHeight(m_currentBox->fontMetrics().lineSpacing() * 11);
    layout->addWidget(m_currentBox);
    auto* row = new QHBoxLayout;
    row->addStretch();
    QPushButton* ok = AddButton(this, IDS_PRJ_T_OK, 1);
    QPushButton* cancel = AddButton(this, IDS_PRJ_T_CANCEL, 2);
    ok->setDefault(true);
    row->addWidget(ok);
    row->addWidget(cancel);
    layout->addLayout(row);

    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // This signal also fires when code changes the selection, so SelectItem and SelectClamped
    // reach OnItemSelected through it. An emptied selection is passed over and m_current keeps its
    // record.
    connect(m_list, &QListWidget::itemSelectionChanged, this, [this] {
        const QList<QListWidgetItem*> selected = m_list->selectedItems();
        if (!selected.isEmpty())
            OnItemSelected(selected.front());
    });
    // The click that begins a double click has already selected the row, so m_current holds that
    // record when the dialog is accepted.
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this] { accept(); });
    connect(m_change, &QPushButton::clicked, this, [this] { OnChange(); });
    connect(m_new, &QPushButton::clicked, this, [this] { OnNew(); });
    connect(m_add, &QPushButton::clicked, this, [this] { OnAdd(); });
    connect(m_save, &QPushButton::clicked, this, [this] { OnSave(); });
    connect(m_delete, &QPushButton::clicked, this, [this] { OnDelete(); });
    connect(m_similar, &QPushButton::clicked, this, [this] { OnSimilar(); });
}

template <class T>
CManagerRecords<T>::~CManagerRecords() = default;

// The projection is a temporary that lasts until the end of the statement, so its part is cloned
// before it goes.
template <class T>
std::unique_ptr<T> CManagerRecords<T>::DefaultRecord() const
{
    return std::unique_ptr<T>(ManagerTraits<T>::Part(DefaultProjection(m_kor).get())->Clone());
}

// Null is ignored because the other methods use m_current unchecked. Nothing on screen is
// refreshed, so this belongs before exec.
template <class T>
void CManagerRecords<T>::SetCurrent(std::unique_ptr<T> record)
{
    if (record)
        m_current = std::move(record);
}

template <class T>
int CManagerRecords<T>::exec()
{
    OnInitDialog();
    return QDialog::exec();
}

// The first ShowCurrent and UpdateButtons cover a record that is not in the catalogue: with the
// list not yet filled, FindCurrent finds nothing, so Add is on and Delete off. If SelectItem then
// finds a match, the selection handler sets both again for a listed record.
template <class T>
void CManagerRecords<T>::OnInitDialog()
{
    ShowCurrent();
    UpdateButtons();
    FillList();
    SelectItem(m_current.get());
    m_list->setFocus();
}

template <class T>
void CManagerRecords<T>::FillList()
{
    SetupNameList(m_list);
    IProjectionsClassifier* classifier = ManagerClassifier(m_kor);
    CGeoObjectList<T> records;
    if (classifier == nullptr || ManagerTraits<T>::List(classifier, &records) == 0)
        return;
    const QIcon icon = ListImage(m_kor, ManagerTraits<T>::kImage);
    // The items get clones of their own, so they do not depend on the local list, which ends with
    // this call.
    for (long i = 0; i < records.GetLength(); ++i)
        AppendItem(std::unique_ptr<T>(records.GetAt(i)->Clone()), icon);
}

template <class T>
void CManagerRecords<T>::AppendItem(std::unique_ptr<T> record, const QIcon& icon)
{
    m_list->addItem(new RecordListItem<T>(icon, std::move(record)));
}

// Null for a row out of range or an item of another type: item() gives null for a bad row, and
// dynamic_cast passes null through.
template <class T>
T* CManagerRecords<T>::ItemRecord(int row) const
{
    auto* item = dynamic_cast<RecordListItem<T>*>(m_list->item(row));
    return item && item->info ? item->info->record.get() : nullptr;
}

template <class T>
void CManagerRecords<T>::ShowCurrent()
{
    CGeoInfo names(m_kor ? m_kor->GetApp() : nullptr);
    m_currentBox->setPlainText(Shown(ManagerTraits<T>::Describe(m_current.get(), names)));
}

// Returns the first row whose record equals m_current, or -1. It compares with the same argument 0
// as SelectItem, so both settle on the same row; OnSimilar passes 1 instead.
template <class T>
int CManagerRecords<T>::FindCurrent() const
{
    for (int row = 0; row < m_list->count(); ++row) {
        T* record = ItemRecord(row);
        if (record && m_current->IsEqual(record, 0))
            return row;
    }
    return -1;
}

// Must run whenever m_current changes. Add and Delete exclude each other: a listed record can be
// deleted, an unlisted one added. If an edit makes a listed record differ from the rows, Delete
// goes off and Add on, and Save follows if HasNode is still non-zero.
template <class T>
void CManagerRecords<T>::UpdateButtons()
{
    const bool listed = FindCurrent() >= 0;
    m_delete->setEnabled(listed);
    m_add->setEnabled(!listed);
    m_save->setEnabled(!listed && m_current->HasNode() != 0);
}

template <class T>
void CManagerRecords<T>::SelectItem(T* record)
{
    if (m_list->count() == 0 || record == nullptr)
        return;
    for (int row = 0; row < m_list->count(); ++row) {
        T* listed = ItemRecord(row);
        if (listed && record->IsEqual(listed, 0)) {
            QListWidgetItem* item = m_list->item(row);
            // Selecting runs OnItemSelected, which replaces m_current. If the caller passed
            // m_current.get(), record is dangling from here on, so it must not be used again and
            // the loop has to end with the return below.
            m_list->setCurrentItem(item);
            item->setSelected(true);
            m_list->scrollToItem(item);
            return;
        }
    }
    // No row matches, so none may look chosen. The signal this causes finds an empty selection and
    // leaves m_current as it is.
    m_list->clearSelection();
}

template <class T>
void CManagerRecords<T>::SelectClamped(int index)
{
    if (m_list->count() == 0)
        return;
    // With 4 rows, index 7 becomes 3 and index -1 becomes 0; an index from 0 to 3 stays as it is.
    const int row = index < 0 ? 0 : (index >= m_list->count() ? m_list->count() - 1 : index);
    QListWidgetItem* item = m_list->item(row);
    m_list->setCurrentItem(item);
    item->setSelected(true);
    m_list->scrollToItem(item);
}

template <class T>
void CManagerRecords<T>::OnItemSelected(QListWidgetItem* item)
{
    auto* listed = dynamic_cast<RecordListItem<T>*>(item);
    if (listed == nullptr || !listed->info || !listed->info->record)
        return;
    // A clone keeps later changes to m_current away from the record in the list, which must go on
    // mirroring the catalogue for FindCurrent to work.
    m_current.reset(listed->info->record->Clone());
    // Set here alone, so after an edit it still holds the name of the row last selected. OnSave
    // needs it to put the old name beside the new one in its question.
    m_selectedName = m_current->GetName();
    ShowCurrent();
    UpdateButtons();
}

// Edits a clone, so a cancelled editor leaves m_current untouched. Accepting changes m_current but
// not the catalogue; that takes Add or Save.
template <class T>
void CManagerRecords<T>::OnChange()
{
    ov::ResourceModuleScope scope(&Strings());
    typename ManagerTraits<T>::Editor editor(m_kor, this);
    ManagerTraits<T>::Edit(editor, std::unique_ptr<T>(m_current->Clone()));
    if (editor.exec() != 1)
        return;
    m_current.reset(ManagerTraits<T>::Edited(editor)->Clone());
    ShowCurrent();
    UpdateButtons();
    // If the edited record now equals a listed one, that row is selected; if not, the selection is
    // cleared to show that the record is not in the list.
    SelectItem(m_current.get());
}

// Unlike OnChange it hands the editor no record, so the editing starts from the editor's own
// default.
template <class T>
void CManagerRecords<T>::OnNew()
{
    ov::ResourceModuleScope scope(&Strings());
    typename ManagerTraits<T>::Editor editor(m_kor, this);
    if (editor.exec() != 1)
        return;
    m_current.reset(ManagerTraits<T>::Edited(editor)->Clone());
    ShowCurrent();
    UpdateButtons();
}

// The catalogue comes first: a row appears after Add has reported success, so the list does not
// show a record the catalogue refused.
template <class T>
void CManagerRecords<T>::OnAdd()
{
    using Traits = ManagerTraits<T>;
    const std::string name = m_current->GetName();
    if (!AskYesNo(this, Traits::kAddCaption, ov::FormatC(Text(Traits::kAddQuestion).c_str(), name.c_str())))
        return;
    IProjectionsClassifier* classifier = ManagerClassifier(m_kor);
    if (classifier == nullptr || Traits::Add(classifier, m_current.get()) == 0)
        return;
    // The clone is taken after Add, so whatever Add may have written into m_current is in the
    // row's record too.
    AppendItem(std::unique_ptr<T>(m_current->Clone()), ListImage(m_kor, Traits::kImage));
    SelectClamped(m_list->count() - 1);
}

template <class T>
void CManagerRecords<T>::OnSave()
{
    using Traits = ManagerTraits<T>;
    const std::string name = m_current->GetName();
    if (!AskYesNo(this, Traits::kSaveCaption,
                  ov::FormatC(Text(Traits::kSaveQuestion).c_str(), m_selectedName.c_str(), name.c_str())))
        return;
    IProjectionsClassifier* classifier = ManagerClassifier(m_kor);
    if (classifier && Traits::Update(classifier, m_current.get())) {
        // The rows hold clones that do not follow the catalogue, so the list is read again in
        // full. m_current is a separate clone and survives the clearing, which lets SelectItem
        // look it up in the new rows.
        m_list->clear();
        FillList();
        SelectItem(m_current.get());
        return;
    }
    // Reached both when Update returns 0 and when there is no classifier.
    ShowError(this, ov::FormatC(Text(Traits::kSaveFailed).c_str(), name.c_str()));
}

// Deletes the record from the catalogue and then its row. If that fails, the user is told which
// projections use the record, or the text for unknown when none can be named.
template <class T>
void CManagerRecords<T>::OnDelete()
{
    using Traits = ManagerTraits<T>;
    const int index = FindCurrent();
    if (index < 0)
        return;
    const std::string name = m_current->GetName();
    if (!AskYesNo(this, Traits::kDeleteCaption, ov::FormatC(Text(Traits::kDeleteQuestion).c_str(), name.c_str())))
        return;
    IProjectionsClassifier* classifier = ManagerClassifier(m_kor);
    // The wait cursor covers the catalogue call alone and is restored before a message can appear.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const int deleted = classifier ? Traits::Delete(classifier, m_current.get()) : 0;
    QApplication::restoreOverrideCursor();
    if (deleted) {
        // takeItem hands the item over to the caller, so it must be deleted here; that frees its
        // record as well.
        delete m_list->takeItem(index);
        // The same index now means the row after the deleted one. Deleting row 4 of 5 leaves 4
        // rows, and the clamp selects row 3.
        SelectClamped(index);
        return;
    }
    std::string users = ListReferences();
    if (users.empty())
        users = Text(IDS_PRJ_T_UNKNOWN);
    ShowError(this, ov::FormatC(Text(Traits::kRefused).c_str(), name.c_str(), users.c_str()));
}

// Returns one projection name per line, or an empty string when there is no classifier, the query
// returns 0 or nothing uses the record. OnDelete replaces the empty string with its own text.
template <class T>
std::string CManagerRecords<T>::ListReferences()
{
    IProjectionsClassifier* classifier = ManagerClassifier(m_kor);
    CGeoObjectList<CGeoProjection> users;
    if (classifier == nullptr || ManagerTraits<T>::Users(classifier, &users, m_current.get()) == 0)
        return {};
    std::string lines;
    for (long i = 0; i < users.GetLength(); ++i) {
        lines += users.GetAt(i)->GetName() + "\r\n";
        // Ten names at most; the tenth is followed by the ellipsis line, more names or not.
        if (i == 9) {
            lines += "...\r\n";
            break;
        }
    }
    return lines;
}

// Offers the catalogue records that match m_current under the comparison with argument 1 in a
// popup menu, and selects the chosen one in the list. The catalogue is read anew, so the menu does
// not depend on the rows.
template <class T>
void CManagerRecords<T>::OnSimilar()
{
    IProjectionsClassifier* classifier = ManagerClassifier(m_kor);
    CGeoObjectList<T> records;
    if (classifier == nullptr || ManagerTraits<T>::List(classifier, &records) == 0)
        return;
    Ckor_MainApp* app = m_kor ? m_kor->GetApp() : nullptr;
    QMenu menu(this);
    std::vector<std::unique_ptr<LISTITEMINFO<T>>> infos;
    std::vector<unsigned int> ids;
    // Notes each id it takes, so that the loop at the end can give them all back. Without an
    // application the id is 0 and nothing is released.
    const auto takeId = [&]() {
        const unsigned int id = app ? app->GetID(nullptr, 0) : 0;
        ids.push_back(id);
        return id;
    };
    for (long i = 0; i < records.GetLength(); ++i) {
        T* record = records.GetAt(i);
        if (!m_current->IsEqual(record, 1))
            continue;
        QAction* action = menu.addAction(QString::fromStdString(record->GetName()));
        // The data is the slot that the push_back below is about to fill, so it must be read
        // first. If records 4 and 9 match, their actions carry 0 and 1.
        action->setData(static_cast<qulonglong>(infos.size()));
        action->setProperty("ov_command_id", takeId());
        infos.push_back(std::make_unique<LISTITEMINFO<T>>());
        infos.back()->record.reset(record->Clone());
    }
    if (infos.empty()) {
        QAction* none;
        {
            ov::ResourceModuleScope scope(&Strings());
            none = menu.addAction(Tr(IDS_PRJ_NOT_FOUND));
        }
        // This entry carries no data, so the check after the menu would pass over it even if it
        // were returned.
        none->setEnabled(false);
        none->setProperty("ov_command_id", takeId());
    }
    QAction* chosen = nullptr;
    {
        Ckor_MainFrame* frame = m_kor ? m_kor->GetMainFrame() : nullptr;
        // While the menu is open the frame's resource module applies; without a frame the current
        // one stays. The block ends this before the choice is handled.
        ov::ResourceModuleScope scope(frame ? frame->GetModuleState() : ov::CurrentResourceModule());
        chosen = menu.exec(m_similar->mapToGlobal(m_similar->rect().bottomLeft()));
    }
    if (chosen && chosen->data().isValid()) {
        const auto index = chosen->data().toULongLong();
        // The record passed on belongs to infos and not to m_current, so it stays valid while the
        // selection replaces m_current.
        if (index < infos.size())
            SelectItem(infos[index]->record.get());
    }
    // The ids stay taken until the menu has closed. An early return added above, after the first
    // takeId, would leave them unreleased.
    infos.clear();
    if (app)
        for (unsigned int id : ids)
            app->ReleaseID(id, nullptr);
}

// Drops the user's choice, so that the dialog holds a default record after a cancel, and ends with
// 2 where accept gives 1.
template <class T>
void CManagerRecords<T>::reject()
{
    m_current = DefaultRecord();
    done(2);
}

// The member definitions are in this file alone, so each kind must be instantiated here, after
// them. A further kind needs its ManagerTraits and a line of its own, or its users will not link.
template class CManagerRecords<CDatum>;
template class CManagerRecords<CSpheroid>;
template class CManagerRecords<CPrimeMeridian>;

// The constructors of the three concrete dialogs add nothing of their own; they pass their
// arguments to the instantiated base.
CManagerDatums::CManagerDatums(CKOR* kor, QWidget* parent)
    : CManagerRecords<CDatum>(kor, parent)
{
}

CManagerSpheroids::CManagerSpheroids(CKOR* kor, QWidget* parent)
    : CManagerRecords<CSpheroid>(kor, parent)
{
}

CManagerPrimeMeridian::CManagerPrimeMeridian(CKOR* kor, QWidget* parent)
    : CManagerRecords<CPrimeMeridian>(kor, parent)
{
}
