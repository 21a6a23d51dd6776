/*
 * Runs the modal document properties dialog, with one page for descriptive texts and one for the
 * georeference. The sheet holds a use lock on the active document from construction to
 * destruction; the georeference page trades it for an exclusive lock while it writes, then trades
 * it back. Each page loads when first shown, edits its own copies and writes them on OK or Apply.
 * Pages report edits to the sheet, which enables Apply while either has unsaved ones. A change of
 * projection may also rescale or transform the layers.
 */
#include "DocumentInfoSheet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <charconv>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "DocInfoCommon.h"
#include "DocInfoStrings.h"
#include "context/Document.h"
#include "context/FunctionRecords.h"
#include "context/Functions.h"
#include "context/History.h"
#include "context/Layer.h"
#include "context/LayerObject.h"
#include "context/Layers.h"
#include "context/MainApp.h"
#include "core/Attributes.h"
#include "document/DocumentInfo.h"
#include "document/OrvDoc.h"
#include "geo/GeoInfo.h"
#include "geo/GeoRecords.h"
#include "geo/ProjectionsClassifier.h"
#include "platform/StringTable.h"
#include "view/OrvView.h"

namespace docinfo {

// Writes the shortest text that reads back as exactly the same double, with a point as decimal
// separator in any locale. The shorter notation wins, so 100000 becomes "1e+05", which ParseNumber
// accepts. 64 characters are ample for this form, so the error code isn't examined.
std::string NumberText(double value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    return std::string(buffer, result.ptr);
}

// Reads the number at the start of the text and ignores what follows: " +12.5 m" gives 12.5, and
// "1,5" gives 1 because only a point is a decimal separator. Empty, non-numeric or out-of-range
// text gives 0, so a half-typed field never raises an error.
double ParseNumber(const std::string& text)
{
    size_t start = 0;
    while (start < text.size() && (text[start] == ' ' || text[start] == '\t'))
        ++start;
    // from_chars accepts a leading minus but neither blanks nor a plus, so these are stepped over
    // by hand.
    if (start < text.size() && text[start] == '+')
        ++start;
    double value = 0.0;
    const auto result = std::from_chars(text.data() + start, text.data() + text.size(), value);
    return result.ec == std::errc() ? value : 0.0;
}

namespace {

// Attribute names under which the seven texts are stored. The index is shared with the labels, the
// controls and m_texts, so all of them must keep the same order; index 0 is also the document's
// title and index 1 the multi-line field.
const char* const kDescriptionKeys[7] = {"Название", "Description", "Editor", "Author", "Software", "HostComputer",
                                         "Copyright"};
const char* const kDescriptionLabels[7] = {"Название:", "Описание:", "Редактор:", "Автор:", "Программа:",
                                           "Компьютер:", "Права:"};

// Gives null when the document is no COrvDoc or has no info object; callers then show empty texts.
Ckor_Attributes* DocumentAttributes(Ckor_Document* document)
{
    COrvDoc* doc = AsOrvDoc(document);
    return doc && doc->GetInfo() ? doc->GetInfo()->GetAttributes() : nullptr;
}

}  // namespace

// Throws when there is no active document or the use lock is refused. Both throws come before a
// lock is held, which matters because the destructor doesn't run for an object whose constructor
// threw.
CDocumentInfoPropSheet::CDocumentInfoPropSheet(const std::string& title, CKOR* context)
    : m_context(context)
{
    m_document = ActiveDocument(context);
    if (!m_document)
        throw std::runtime_error("no active document");
    if (!m_document->LockDocument(kUseLock, nullptr, -1, 0))
        throw std::runtime_error("active document is locked");
    // m_lock names the lock held at this moment, 0 for none. Every lock and unlock in the sheet
    // must keep it true, as the destructor releases exactly this kind.
    m_lock = kUseLock;
    Ckor_Layers* layers = m_document->GetLayers();
    m_editLayer = layers ? layers->GetNumFirstEditLayer() : -1;
    setWindowTitle(QString::fromStdString(title));
    setObjectName(QStringLiteral("CDocumentInfoPropSheet"));
    auto* layout = new QVBoxLayout(this);
    m_tabs = new QTabWidget(this);
    m_description = new CDocDescriptionPage(this);
    m_geo = new CDocGeoPage(this);
    m_tabs->addTab(m_description, QStringLiteral("Описание"));
    m_tabs->addTab(m_geo, QStringLiteral("Геоинформация"));
    layout->addWidget(m_tabs);
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply, this);
    layout->addWidget(m_buttons);
    m_buttons->button(QDialogButtonBox::Apply)->setEnabled(false);
    // OK closes the sheet only if both pages were applied; after a refused lock it stays open with
    // the typed values intact.
    connect(m_buttons, &QDialogButtonBox::accepted, this, [this] {
        if (ApplyPages())
            accept();
    });
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_buttons->button(QDialogButtonBox::Apply), &QPushButton::clicked, this, [this] { ApplyPages(); });
    // A page loads its texts when it is first shown.
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int index) { InitialisePage(index); });
    // Adding the first tab made it current before the signal was connected, so the first page has
    // to be loaded explicitly.
    InitialisePage(0);
}

CDocumentInfoPropSheet::~CDocumentInfoPropSheet()
{
    // Only the lock the sheet holds is given back.
    if (m_lock)
        m_document->UnlockDocument(m_lock, nullptr, -1);
}

// The use lock is given up before the exclusive one is requested, so for a moment the sheet holds
// nothing. If the request is refused the use lock is taken again and the result is false; m_lock
// stays 0 should that fail too.
bool CDocumentInfoPropSheet::TakeExclusive()
{
    if (m_lock)
        m_document->UnlockDocument(m_lock, nullptr, -1);
    m_lock = 0;
    if (m_document->LockDocument(kExclusiveLock, nullptr, -1, 0)) {
        m_lock = kExclusiveLock;
        return true;
    }
    if (m_document->LockDocument(kUseLock, nullptr, -1, 0))
        m_lock = kUseLock;
    return false;
}

// The way back from TakeExclusive. On false the sheet holds no lock at all, and the destructor
// then has nothing to release.
bool CDocumentInfoPropSheet::BackToUse()
{
    if (m_lock)
        m_document->UnlockDocument(m_lock, nullptr, -1);
    m_lock = 0;
    if (!m_document->LockDocument(kUseLock, nullptr, -1, 0))
        return false;
    m_lock = kUseLock;
    return true;
}

void CDocumentInfoPropSheet::PageModified()
{
    m_buttons->button(QDialogButtonBox::Apply)->setEnabled(m_description->IsModified() || m_geo->IsModified());
}

void CDocumentInfoPropSheet::InitialisePage(int index)
{
    if (index == 0 && !m_description->IsInitialised())
        m_description->Initialise();
    if (index == 1 && !m_geo->IsInitialised())
        m_geo->Initialise();
}

// Pages never shown are skipped, since their controls are still empty and would overwrite real
// data. OnOk stands to the left of && so that the second page is applied even when the first one
// failed.
bool CDocumentInfoPropSheet::ApplyPages()
{
    bool ok = true;
    if (m_description->IsInitialised())
        ok = m_description->OnOk() && ok;
    if (m_geo->IsInitialised())
        ok = m_geo->OnOk() && ok;
    PageModified();
    return ok;
}


// Builds one control per text, named 3000 to 3006 by index. Nothing is read from the document yet;
// Initialise does that.
CDocDescriptionPage::CDocDescriptionPage(CDocumentInfoPropSheet* sheet)
    : QWidget(sheet)
    , m_sheet(sheet)
{
    auto* form = new QFormLayout(this);
    m_objects = new QComboBox(this);
    m_objects->setObjectName(QStringLiteral("1006"));
    form->addRow(QStringLiteral("Объект:"), m_objects);
    for (int i = 0; i < 7; ++i) {
        if (i == 1) {
            auto* edit = new QPlainTextEdit(this);
            connect(edit, &QPlainTextEdit::textChanged, this, [this] { Modified(); });
            m_controls[i] = edit;
        } else {
            auto* edit = new QLineEdit(this);
            connect(edit, &QLineEdit::textChanged, this, [this] { Modified(); });
            m_controls[i] = edit;
        }
        m_controls[i]->setObjectName(QString::number(3000 + i));
        form->addRow(QString::fromUtf8(kDescriptionLabels[i]), m_controls[i]);
    }
    // activated fires only for a choice made by the user, so the setCurrentIndex calls in
    // Initialise and FillList don't reload the texts.
    connect(m_objects, &QComboBox::activated, this, [this](int index) {
        LoadObject(index);
        ShowTexts();
    });
}

void CDocDescriptionPage::Initialise()
{
    m_initialised = true;
    FillList();
    // Entry 0 is the document and layer i is entry i + 1. With no edit layer the number is -1 and
    // the document is selected; edit layer 2 selects entry 3.
    m_objects->setCurrentIndex(m_sheet->EditLayer() + 1);
    LoadObject(m_objects->currentIndex());
    ShowTexts();
}

void CDocDescriptionPage::FillList()
{
    // Clearing the list loses the selection, so it is noted first and restored afterwards if that
    // entry still exists. On the very first call it is -1 and nothing is restored.
    const int selected = m_objects->currentIndex();
    m_objects->clear();
    Ckor_Document* document = m_sheet->Document();
    std::string text = docinfo::Text(IDS_DI_DOCUMENT);
    if (Ckor_Attributes* attributes = DocumentAttributes(document))
        if (Ckor_AttributeValue* name = attributes->Item("Название"))
            text += " [ " + name->GetString() + " ]";
    m_objects->addItem(QString::fromStdString(text));
    Ckor_Layers* layers = document->GetLayers();
    const int n = layers ? layers->GetNumberLayers() : 0;
    for (int i = 0; i < n; ++i) {
        Ckor_Layer* layer = layers->GetLayer(i);
        m_objects->addItem(QString::fromStdString(docinfo::Text(IDS_DI_LAYER) + " [ " +
                                                  (layer ? layer->GetLayerName() : std::string()) + " ]"));
    }
    if (selected >= 0 && selected < m_objects->count())
        m_objects->setCurrentIndex(selected);
}

// Reads the texts of list entry k into m_texts without touching the controls; ShowTexts follows to
// display them. Entry 3 means layer 2. If that layer can't be found the document's attributes
// stand in, while a layer without attributes gives empty texts. A negative k, an empty selection,
// changes nothing.
void CDocDescriptionPage::LoadObject(int k)
{
    if (k < 0)
        return;
    Ckor_Document* document = m_sheet->Document();
    Ckor_Attributes* attributes = nullptr;
    if (k > 0) {
        Ckor_Layers* layers = document->GetLayers();
        Ckor_Layer* layer = layers ? layers->GetLayer(k - 1) : nullptr;
        attributes = layer ? layer->GetAttributes() : nullptr;
        if (!layer)
            attributes = DocumentAttributes(document);
    } else {
        attributes = DocumentAttributes(document);
    }
    // Remembered because OnOk writes back to this same set of attributes.
    m_loaded = attributes;
    for (int i = 0; i < 7; ++i) {
        // The whole text: a long description must survive a visit to the sheet.
        Ckor_AttributeValue* item = attributes ? attributes->Item(kDescriptionKeys[i]) : nullptr;
        m_texts[i] = item ? item->GetString() : std::string();
    }
}

void CDocDescriptionPage::ShowTexts()
{
    // Setting a text emits textChanged just like typing, so the flag makes Modified ignore these
    // changes; otherwise merely showing an object would enable Apply.
    m_showing = true;
    for (int i = 0; i < 7; ++i) {
        const QString text = QString::fromStdString(m_texts[i]);
        if (auto* line = qobject_cast<QLineEdit*>(m_controls[i]))
            line->setText(text);
        else
            static_cast<QPlainTextEdit*>(m_controls[i])->setPlainText(text);
    }
    m_showing = false;
    m_modified = false;
    m_sheet->PageModified();
}

std::string CDocDescriptionPage::ControlText(int i) const
{
    if (auto* line = qobject_cast<QLineEdit*>(m_controls[i]))
        return line->text().toStdString();
    return static_cast<QPlainTextEdit*>(m_controls[i])->toPlainText().toStdString();
}

void CDocDescriptionPage::Modified()
{
    if (m_showing)
        return;
    m_modified = true;
    m_sheet->PageModified();
}

// Copies the controls into m_texts and from there into the loaded attributes, updating only items
// that already exist. It then announces the change: the document through its title, a layer
// through a message carrying its zero-based number. It always succeeds.
bool CDocDescriptionPage::OnOk()
{
    for (int i = 0; i < 7; ++i)
        m_texts[i] = ControlText(i);
    if (m_loaded)
        for (int i = 0; i < 7; ++i)
            if (Ckor_AttributeValue* item = m_loaded->Item(kDescriptionKeys[i]))
                item->SetString(m_texts[i].c_str(), 1);
    const int k = m_objects->currentIndex();
    Ckor_Document* document = m_sheet->Document();
    if (k == 0) {
        if (COrvDoc* doc = AsOrvDoc(document))
            doc->SetTitle(m_texts[0], 1);
    } else if (k > 0) {
        if (Ckor_MainApp* app = AppOf(m_sheet->Context()))
            if (Ckor_fncFunctions* functions = app->GetFncFunctions())
                functions->SendMessageA(FNMSG_LAYER_CHANGED, k - 1, 0, document);
    }
    // List entries show names in brackets, which may just have changed.
    FillList();
    m_modified = false;
    return true;
}

namespace {

const char* const kGeoLabels[8] = {"Название:", "Модель:", "Зона:", "Датум:", "Эллипсоид:", "Первичный меридиан:",
                                   "Тип пиксела:", "Единица измерения:"};
// Control names in the order of the labels, not in numeric order: the datum, fourth on the page,
// is 3002 while the zone above it is 3003.
const int kGeoIds[8] = {3014, 3001, 3003, 3002, 3004, 3005, 3006, 3007};
const char* const kNumberLabels[6] = {"Верхний левый X:", "Верхний левый Y:", "Нижний правый X:",
                                      "Нижний правый Y:", "Проекция по X:", "Проекция по Y:"};
// The field rewritten after an edit of each number.
const int kRewritten[6] = {2, 3, 4, 5, 2, 3};

}  // namespace

// Lays out the labels, numbers and options; values arrive in Initialise. The projection is
// read-only here and changes only through the button, which is inserted below the zone row.
CDocGeoPage::CDocGeoPage(CDocumentInfoPropSheet* sheet)
    : QWidget(sheet)
    , m_sheet(sheet)
{
    auto* layout = new QVBoxLayout(this);
    auto* system = new QGroupBox(QStringLiteral("Проекция"), this);
    auto* systemForm = new QFormLayout(system);
    for (int i = 0; i < 8; ++i) {
        m_texts[i] = new QLabel(system);
        m_texts[i]->setObjectName(QString::number(kGeoIds[i]));
        systemForm->addRow(QString::fromUtf8(kGeoLabels[i]), m_texts[i]);
        if (i == 2) {
            m_change = new QPushButton(QStringLiteral("Изменить..."), system);
            m_change->setObjectName(QStringLiteral("3016"));
            systemForm->addRow(QString(), m_change);
        }
    }
    m_recalc = new QCheckBox(QStringLiteral("Пересчитать данные"), system);
    m_recalc->setObjectName(QStringLiteral("3034"));
    systemForm->addRow(QString(), m_recalc);
    layout->addWidget(system);
    auto* corners = new QGroupBox(QStringLiteral("Координаты углов"), this);
    auto* cornersForm = new QFormLayout(corners);
    auto* pixel = new QGroupBox(QStringLiteral("Проекция пиксела"), this);
    auto* pixelForm = new QFormLayout(pixel);
    // Indices 0 to 3 are the corner coordinates and 4 to 5 the pixel size, named 3008 to 3013.
    // This order is the one used by Initialise, ParseInto and OnOk.
    for (int i = 0; i < 6; ++i) {
        m_numbers[i] = new QLineEdit(i < 4 ? corners : pixel);
        m_numbers[i]->setObjectName(QString::number(3008 + i));
        (i < 4 ? cornersForm : pixelForm)->addRow(QString::fromUtf8(kNumberLabels[i]), m_numbers[i]);
        // textEdited reports typing only, not setText, so filling the fields from code doesn't
        // come back as an edit.
        connect(m_numbers[i], &QLineEdit::textEdited, this, [this, i] { NumberEdited(i); });
    }
    layout->addWidget(corners);
    layout->addWidget(pixel);
    m_autoSize = new QCheckBox(QStringLiteral("Изменить размер документа автоматически"), this);
    m_autoSize->setObjectName(QStringLiteral("3035"));
    layout->addWidget(m_autoSize);
    connect(m_change, &QPushButton::clicked, this, [this] { Choose(); });
}

// Shows the projection of either the document or the page's copy. Model type 0 has only its model
// name and unit written, and the zone number appears only for model type 2.
void CDocGeoPage::ShowSystem(CGeoInfo* g)
{
    CGeoProjection* p = g->GetGeoProjection();
    char buffer[512] = {};
    g->GetModelName(static_cast<unsigned long>(p->GetModelType()), buffer);
    m_texts[1]->setText(QString::fromUtf8(buffer));
    if (p->GetModelType() != 0) {
        m_texts[0]->setText(QString::fromStdString(p->GetName()));
        m_texts[2]->setText(p->GetModelType() == 2 ? QString::number(p->GetZone()) : QString());
        m_texts[3]->setText(QString::fromStdString(p->GetDatum()->GetName()));
        m_texts[4]->setText(QString::fromStdString(p->GetSpheroid()->GetName()));
        m_texts[5]->setText(QString::fromStdString(p->GetPrimeMeridian()->GetName()));
    }
    char unit[512] = {};
    g->GetUnitName(static_cast<unsigned long>(p->GetUnit()), unit);
    m_texts[7]->setText(QString::fromUtf8(unit));
}

// Without a georeference m_copy stays null, and NumberEdited, Choose and OnOk all return early on
// that.
void CDocGeoPage::Initialise()
{
    m_initialised = true;
    m_document = m_sheet->Document()->GetDocGeoInfo();
    if (!m_document)
        return;
    // Typed numbers and the chosen projection go into this copy, so Cancel leaves the document as
    // it was. m_document points at the document's own object and is written only in OnOk.
    m_copy = std::make_unique<CGeoInfo>(*m_document);
    ShowSystem(m_document);
    m_texts[6]->setText(QString::fromStdString(docinfo::Text(m_document->pixelKind ? IDS_DI_PIXEL_POINT : IDS_DI_PIXEL_AREA)));
    const double values[6] = {m_document->upperLeftX, m_document->upperLeftY, m_document->lowerRightX,
                              m_document->lowerRightY, m_document->pixelWidth, m_document->pixelHeight};
    m_showing = true;
    for (int i = 0; i < 6; ++i)
        m_numbers[i]->setText(QString::fromStdString(NumberText(values[i])));
    COrvDoc* doc = AsOrvDoc(m_sheet->Document());
    m_autoSize->setChecked(doc && doc->GetInfo() && doc->GetInfo()->IsAutoSize());
    m_recalc->setChecked(true);
    m_showing = false;
}

void CDocGeoPage::ParseInto(double* values) const
{
    for (int i = 0; i < 6; ++i)
        values[i] = ParseNumber(m_numbers[i]->text().toStdString());
}

// Reads all six fields again, not just field i, so the copy always matches the page. It then
// rewrites the partner field: an edit of number 0 rewrites field 2, an edit of number 4 also field
// 2.
void CDocGeoPage::NumberEdited(int i)
{
    if (m_showing || !m_copy)
        return;
    double values[6];
    ParseInto(values);
    m_copy->upperLeftX = values[0];
    m_copy->upperLeftY = values[1];
    m_copy->lowerRightX = values[2];
    m_copy->lowerRightY = values[3];
    m_copy->pixelWidth = values[4];
    m_copy->pixelHeight = values[5];
    // The paired field shows its own value again, in the form that reads back unchanged.
    const int other = kRewritten[i];
    m_showing = true;
    m_numbers[other]->setText(QString::fromStdString(NumberText(values[other])));
    m_showing = false;
    Modified();
}

// Lets the user pick a projection, which is written straight into the copy. The labels are then
// refreshed from the copy, so the page shows what OnOk would apply.
void CDocGeoPage::Choose()
{
    if (!m_copy)
        return;
    Ckor_MainApp* app = AppOf(m_sheet->Context());
    IProjectionsClassifier* classifier = app ? app->GetProjectionsClassifier() : nullptr;
    if (classifier)
        classifier->ChooseProjection(m_copy->GetGeoProjection(), 0, nullptr);
    Modified();
    ShowSystem(m_copy.get());
}

void CDocGeoPage::Modified()
{
    m_modified = true;
    m_sheet->PageModified();
}

// Writes the numbers to the document, then treats the projection by model type: the document had
// none, both are type 4, just one is type 4, or neither. Only the cases with equal footing convert
// data, and only if the projections differ and the box is ticked. True also covers a page with no
// georeference; false means a lock was refused.
bool CDocGeoPage::OnOk()
{
    if (!m_document || !m_copy)
        return true;
    CGeoInfo* D = m_document;
    CGeoInfo* C = m_copy.get();
    CGeoProjection* pD = D->GetGeoProjection();
    CGeoProjection* pC = C->GetGeoProjection();
    // Parsed into locals: the document's georeference changes only under the exclusive lock.
    double values[6];
    ParseInto(values);
    // Compared before anything is written, as CopyFrom would make the two projections alike.
    const bool changed = !pC->IsEqual(pD, 0);
    bool recalc = changed && m_recalc->isChecked();
    // A refusal here leaves the document's georeference untouched.
    if (!m_sheet->TakeExclusive())
        return false;
    D->upperLeftX = values[0];
    D->upperLeftY = values[1];
    D->lowerRightX = values[2];
    D->lowerRightY = values[3];
    D->pixelWidth = values[4];
    D->pixelHeight = values[5];
    Ckor_Document* document = m_sheet->Document();
    COrvDoc* doc = AsOrvDoc(document);
    Ckor_Layers* layers = document->GetLayers();
    const int n = layers ? layers->GetNumberLayers() : 0;
    auto markModified = [doc, document] {
        if (doc)
            doc->SetModified(1);
        else
            document->SetModifiedFlag(1);
    };
    // Model types are read before CopyFrom overwrites the document's projection, since the choice
    // of case needs the old one.
    const int mD = pD->GetModelType();
    const int mC = pC->GetModelType();
    if (mD == 0) {
        // A document without a projection just takes the new one. There is no old system to
        // convert from, so layers and numbers stay as they are.
        if (mC != 0) {
            pD->CopyFrom(pC);
            markModified();
        }
    } else if (mD == 4 && mC == 4) {
        const int uD = pD->GetUnit();
        const int uC = pC->GetUnit();
        // Factor from the old unit to the new one. If the old unit is 1 metre and the new one 1000
        // metres, k = 1 / 1000 = 0.001 and a coordinate of 5000 becomes 5.
        const double k = CGeoInfo::UnitToMeter(uD, 1.0) / CGeoInfo::UnitToMeter(uC, 1.0);
        // A factor of practically zero would wipe out the coordinates, and an angle can't be
        // turned into a length by a factor. In these cases only the projection is replaced and the
        // numbers keep their values.
        if (std::fabs(k) < 1e-15 || (CGeoInfo::IsAngleUnit(uD) && CGeoInfo::IsLinearUnit(uC)) ||
            (CGeoInfo::IsLinearUnit(uD) && CGeoInfo::IsAngleUnit(uC)))
            recalc = false;
        auto scale = [k](CGeoInfo* g) {
            g->upperLeftX *= k;
            g->upperLeftY *= k;
            g->lowerRightX *= k;
            g->lowerRightY *= k;
            g->pixelWidth *= k;
            g->pixelHeight *= k;
        };
        // The document already holds the typed numbers at this point, so those are what gets
        // scaled; the layers scale their own.
        if (recalc)
            scale(D);
        pD->CopyFrom(pC);
        for (int i = 0; i < n; ++i) {
            Ckor_Layer* layer = layers->GetLayer(i);
            CGeoInfo* g = layer ? layer->GetGeoInfoA() : nullptr;
            if (!g)
                continue;
            if (recalc)
                scale(g);
            g->GetGeoProjection()->CopyFrom(pC);
        }
        markModified();
    } else if (mD == 4 || mC == 4) {
        // There is no conversion between type 4 and another type here, so the projection is
        // replaced in the document and in each layer with a georeference, while the coordinates
        // stay.
        pD->CopyFrom(pC);
        for (int i = 0; i < n; ++i) {
            Ckor_Layer* layer = layers->GetLayer(i);
            if (CGeoInfo* g = layer ? layer->GetGeoInfoA() : nullptr)
                g->GetGeoProjection()->CopyFrom(pC);
        }
        markModified();
    } else if (!(*D == *C)) {
        if (recalc) {
            Ckor_History* history = document->GetHistory();
            const std::string name = docinfo::Text(IDS_DI_GEO_TRANSFORM);
            for (int i = 0; i < n; ++i) {
                Ckor_Layer* layer = layers->GetLayer(i);
                // Layers without a georeference or an object have nothing to transform and get no
                // history entry either.
                if (!layer || !layer->GetGeoInfoA() || !layer->GetObjectA())
                    continue;
                // The history entry must come before the transformation, so that undo has the
                // layer as it was.
                if (history)
                    history->AddItem(name.c_str(), 1, i, layer, 1, nullptr, ModuleHandle(), 0);
                layer->GetObjectA()->TransformProjection(C, 1);
            }
        }
        pD->CopyFrom(pC);
        markModified();
    }
    if (doc && doc->GetInfo())
        doc->GetInfo()->SetAutoSize(m_autoSize->isChecked() ? 1 : 0);
    // Recomputed after the layers may have moved and the automatic-size option is stored, and
    // still under the exclusive lock.
    document->UpdateDocSize(0, 0);
    // The exclusive lock is given up before the view is refitted. If the use lock can't be
    // regained the changes are already in the document, but the page stays marked as modified and
    // OK doesn't close the sheet.
    if (!m_sheet->BackToUse())
        return false;
    if (COrvView* view = DocumentActiveView(m_sheet->Context(), document))
        view->FitZoom(0, 1, 0);
    m_modified = false;
    // The copy follows the document, so that a second Apply compares against what was applied.
    *m_copy = *D;
    return true;
}

// Runs the sheet only for the execute message; unlike IsRun, a null parameter block does nothing.
// It returns true in every case, including when the sheet can't be opened.
bool DocumentInfoExecute(CKOR* context, OV_PARAM* param)
{
    if (!param || param->message != FNMSG_EXECUTE)
        return true;
    // Keeps the plug-in's string table current for as long as the dialog is open.
    ov::ResourceModuleScope scope(&Strings());
    std::unique_ptr<CDocumentInfoPropSheet> sheet;
    // The constructor's exceptions for no document or a refused lock end here, so the command then
    // quietly does nothing.
    try {
        sheet = std::make_unique<CDocumentInfoPropSheet>(Text(IDS_DI_DOCUMENT_INFO), context);
    } catch (const std::exception&) {
        return true;
    }
    // Modal, so the use lock is held until the user closes the dialog; the unique_ptr then
    // destroys the sheet and releases it.
    sheet->exec();
    return true;
}

}  // namespace docinfo
