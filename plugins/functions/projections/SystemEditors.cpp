/*
 * Builds and runs three Qt dialogs that edit one CGeoProjection in memory. Each derived
 * constructor calls BuildCommonControls first, then appends its own rows and the OK and Cancel
 * buttons to the layout made there. exec() copies the projection into the widgets through the
 * virtual OnInitDialog, and the widget handlers write edits straight back into m_projection, so
 * accepting has nothing left to collect. The chooser buttons run a nested manager and take over
 * its choice when it returns 1. The handlers use m_projection without a null test, so it must stay
 * set for the dialog's whole life.
 */
#include "SystemEditors.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <charconv>

#include "DialogSupport.h"
#include "ManagerCategories.h"
#include "ProjectionsStrings.h"
#include "RecordManagers.h"
#include "context/Kor.h"
#include "geo/GeoInfo.h"
#include "geo/GeoRecords.h"
#include "platform/Numbers.h"
#include "platform/StringTable.h"

using namespace projections;

namespace {

// The parameter edits in the order of their labels "Параметр 1:" to "Параметр 10:".
constexpr int kSystemParamIds[10] = {2012, 2014, 2013, 2015, 2016, 2017, 2019, 2018, 2020, 2021};
// Kinds run from 0 to 90; the combo box stores the number as item data, and that number is what
// SetType receives.
constexpr int kProjectionKinds = 91;

// A read-only name with its "..." button on one row of the grid.
QLineEdit* AddChooser(QWidget* parent, QGridLayout* grid, int row, int labelId, int editId, int buttonId,
                      QPushButton** button)
{
    QLineEdit* edit = AddEdit(parent, grid, row, labelId, editId, true);
    *button = AddButton(parent, IDS_PRJ_T_BROWSE, buttonId);
    (*button)->setFixedWidth((*button)->fontMetrics().horizontalAdvance(QStringLiteral("...")) + 24);
    grid->addWidget(*button, row, 2);
    return edit;
}

}  // namespace

// m_projection is initialised last because DefaultProjection() reads m_kor and m_modelType, which
// must already hold their values. No widgets exist yet; the derived constructor creates them.
CEditCoordinateSystem::CEditCoordinateSystem(CKOR* kor, QWidget* parent, void* commandData, int modelType,
                                             int captionId)
    : QDialog(parent)
    , m_kor(kor)
    , m_commandData(commandData)
    , m_modelType(modelType)
    , m_projection(DefaultProjection())
{
    setWindowTitle(Tr(captionId));
}

// Defined here because the header only forward-declares CGeoProjection, and the unique_ptr needs
// the full type to delete it.
CEditCoordinateSystem::~CEditCoordinateSystem() = default;

std::unique_ptr<CGeoProjection> CEditCoordinateSystem::DefaultProjection() const
{
    // The qualification is needed: inside the class the plain name finds this member, not the free
    // function.
    std::unique_ptr<CGeoProjection> projection = projections::DefaultProjection(m_kor);
    projection->SetModelType(m_modelType);
    return projection;
}

// Null is ignored and the present projection stays, which keeps m_projection usable by the
// handlers. The widgets are not touched; exec() fills them later.
void CEditCoordinateSystem::SetProjection(std::unique_ptr<CGeoProjection> projection)
{
    if (projection)
        m_projection = std::move(projection);
}

void CEditCoordinateSystem::BuildCommonControls()
{
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    QPushButton* categoryButton = nullptr;
    QPushButton* meridianButton = nullptr;
    QPushButton* datumButton = nullptr;
    QPushButton* spheroidButton = nullptr;
    int row = 0;
    m_category = AddChooser(this, grid, row++, IDS_PRJ_T_CATEGORY, 7009, 7010, &categoryButton);
    m_name = AddEdit(this, grid, row++, IDS_PRJ_T_NAME, 2009);
    m_meridian = AddChooser(this, grid, row++, IDS_PRJ_T_MERIDIAN_FIELD, 7011, 2043, &meridianButton);
    m_datum = AddChooser(this, grid, row++, IDS_PRJ_T_DATUM_FIELD, 7007, 2041, &datumButton);
    m_spheroid = AddChooser(this, grid, row++, IDS_PRJ_T_SPHEROID_FIELD, 7008, 2042, &spheroidButton);
    grid->addWidget(new QLabel(Tr(IDS_PRJ_T_UNIT_FIELD), this), row, 0);
    m_unit = new QComboBox(this);
    m_unit->setObjectName(QStringLiteral("2025"));
    grid->addWidget(m_unit, row++, 1);
    layout->addLayout(grid);

    connect(categoryButton, &QPushButton::clicked, this, [this] { OnChooseCategory(); });
    connect(meridianButton, &QPushButton::clicked, this, [this] { OnChoosePrimeMeridian(); });
    connect(datumButton, &QPushButton::clicked, this, [this] { OnChooseDatum(); });
    connect(spheroidButton, &QPushButton::clicked, this, [this] { OnChooseSpheroid(); });
    // setText in OnInitDialog also fires this handler when the text differs, which merely writes
    // the projection's own name back to it.
    connect(m_name, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_projection->SetName(text.toUtf8().constData()); });
    // activated reports a choice by the user, unlike currentIndexChanged, so filling the list in
    // OnInitDialog does not write a unit into the projection.
    connect(m_unit, &QComboBox::activated, this, [this](int index) {
        if (index >= 0)
            m_projection->SetUnit(m_unit->itemData(index).toInt());
    });
}

int CEditCoordinateSystem::exec()
{
    // The fill happens here rather than in the constructor, so it shows whatever SetProjection put
    // in place, and the virtual call reaches the override in CEditProjected.
    OnInitDialog();
    return QDialog::exec();
}

void CEditCoordinateSystem::OnInitDialog()
{
    m_category->setText(QString::fromStdString(m_projection->GetCategory()));
    m_name->setText(QString::fromStdString(m_projection->GetName()));
    m_unit->clear();
    FillUnits(m_unit, m_projection->GetUnit());
    ShowParts();
}

void CEditCoordinateSystem::ShowParts()
{
    m_meridian->setText(QString::fromStdString(m_projection->GetPrimeMeridian()->GetName()));
    m_datum->setText(QString::fromStdString(m_projection->GetDatum()->GetName()));
    m_spheroid->setText(QString::fromStdString(m_projection->GetSpheroid()->GetName()));
}

void CEditCoordinateSystem::reject()
{
    // Escape and the window's close button come through here as well as Cancel. The edits were
    // already made in m_projection, so dropping them means replacing the whole object. done(2) is
    // used because QDialog::reject() would end with 0.
    m_projection = DefaultProjection();
    done(2);
}

void CEditCoordinateSystem::OnChooseCategory()
{
    // Declared before the manager, so the scope outlives it and covers its construction, its run
    // and its destruction.
    ov::ResourceModuleScope scope(&Strings());
    CManagerCategories manager(m_kor, this);
    manager.SetCategory(m_projection->GetCategory());
    if (manager.exec() != 1)
        return;
    m_projection->SetCategory(manager.GetCategory().c_str());
    m_category->setText(QString::fromStdString(m_projection->GetCategory()));
}

void CEditCoordinateSystem::OnChooseDatum()
{
    ov::ResourceModuleScope scope(&Strings());
    CManagerDatums manager(m_kor, this);
    // The manager owns its current record and may replace or destroy it, so it gets a clone and
    // the projection's datum stays untouched if the user cancels.
    manager.SetCurrent(std::unique_ptr<CDatum>(m_projection->GetDatum()->Clone()));
    if (manager.exec() != 1)
        return;
    // The choice is cloned because the manager's own record is destroyed with the manager when
    // this method returns.
    m_projection->SetDatum(manager.GetCurrent()->Clone());
    m_datum->setText(QString::fromStdString(m_projection->GetDatum()->GetName()));
}

void CEditCoordinateSystem::OnChooseSpheroid()
{
    ov::ResourceModuleScope scope(&Strings());
    CManagerSpheroids manager(m_kor, this);
    manager.SetCurrent(std::unique_ptr<CSpheroid>(m_projection->GetSpheroid()->Clone()));
    if (manager.exec() != 1)
        return;
    m_projection->SetSpheroid(manager.GetCurrent()->Clone());
    m_spheroid->setText(QString::fromStdString(m_projection->GetSpheroid()->GetName()));
}

void CEditCoordinateSystem::OnChoosePrimeMeridian()
{
    ov::ResourceModuleScope scope(&Strings());
    CManagerPrimeMeridian manager(m_kor, this);
    manager.SetCurrent(std::unique_ptr<CPrimeMeridian>(m_projection->GetPrimeMeridian()->Clone()));
    if (manager.exec() != 1)
        return;
    m_projection->SetPrimeMeridian(manager.GetCurrent()->Clone());
    m_meridian->setText(QString::fromStdString(m_projection->GetPrimeMeridian()->GetName()));
}

// ---------------------------------------------------------------- the three editors

CEditGeographic::CEditGeographic(CKOR* kor, QWidget* parent, void* commandData)
    : CEditCoordinateSystem(kor, parent, commandData, 1, IDS_PRJ_T_GEOGRAPHIC)
{
    setObjectName(QStringLiteral("7005"));
    BuildCommonControls();
    // The cast relies on BuildCommonControls having installed a QVBoxLayout, so that call has to
    // come first.
    auto* box = static_cast<QVBoxLayout*>(layout());
    auto* row = new QHBoxLayout;
    row->addStretch();
    QPushButton* ok = AddButton(this, IDS_PRJ_T_OK, 1);
    QPushButton* cancel = AddButton(this, IDS_PRJ_T_CANCEL, 2);
    ok->setDefault(true);
    row->addWidget(ok);
    row->addWidget(cancel);
    box->addLayout(row);
    // Accepting ends the dialog with 1, while Cancel reaches the overridden reject() and ends it
    // with 2.
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

CEditGeocentric::CEditGeocentric(CKOR* kor, QWidget* parent, void* commandData)
    : CEditCoordinateSystem(kor, parent, commandData, 3, IDS_PRJ_T_GEOCENTRIC)
{
    setObjectName(QStringLiteral("7006"));
    BuildCommonControls();
    auto* box = static_cast<QVBoxLayout*>(layout());
    auto* row = new QHBoxLayout;
    row->addStretch();
    QPushButton* ok = AddButton(this, IDS_PRJ_T_OK, 1);
    QPushButton* cancel = AddButton(this, IDS_PRJ_T_CANCEL, 2);
    ok->setDefault(true);
    row->addWidget(ok);
    row->addWidget(cancel);
    box->addLayout(row);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

CEditProjected::CEditProjected(CKOR* kor, QWidget* parent, void* commandData)
    : CEditCoordinateSystem(kor, parent, commandData, 2, IDS_PRJ_T_PROJECTED)
{
    setObjectName(QStringLiteral("7007"));
    BuildCommonControls();
    auto* box = static_cast<QVBoxLayout*>(layout());
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(Tr(IDS_PRJ_T_KIND), this), 0, 0);
    m_kind = new QComboBox(this);
    m_kind->setObjectName(QStringLiteral("2011"));
    grid->addWidget(m_kind, 0, 1, 1, 3);
    m_zoneEdit = AddEdit(this, grid, 1, IDS_PRJ_T_ZONE, 2022);
    // The validator keeps out signs and letters but lets through an empty text and numbers of any
    // length; ReadZone refuses those that are empty or do not fit 32 bits.
    m_zoneEdit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_zoneEdit));
    for (int i = 0; i < 10; ++i) {
        const QString label = QString::fromStdString(ov::FormatC(Text(IDS_PRJ_T_PARAM).c_str(), i + 1));
        m_params[i] = new QLineEdit(this);
        // The ids do not rise with the index: parameter 2 (i = 1) has 2014 and parameter 3 has
        // 2013. The index i, not the id, ties the edit to SetParam.
        m_params[i]->setObjectName(QString::number(kSystemParamIds[i]));
        // Two columns of five.
        const int r = 2 + i % 5;
        // For i = 7 the row is 2 + 2 = 4 and the label goes in column 2, its edit in column 3.
        // Rows 0 and 1 hold the kind and the zone.
        const int c = i < 5 ? 0 : 2;
        grid->addWidget(new QLabel(label, this), r, c);
        grid->addWidget(m_params[i], r, c + 1);
    }
    box->addLayout(grid);
    auto* row = new QHBoxLayout;
    row->addStretch();
    QPushButton* ok = AddButton(this, IDS_PRJ_T_OK, 1);
    QPushButton* cancel = AddButton(this, IDS_PRJ_T_CANCEL, 2);
    ok->setDefault(true);
    row->addWidget(ok);
    row->addWidget(cancel);
    box->addLayout(row);
    // The pointer names QDialog::accept, but it is virtual, so the click runs
    // CEditProjected::accept with its zone check.
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    connect(m_kind, &QComboBox::activated, this, [this](int index) {
        if (index >= 0)
            m_projection->SetType(m_kind->itemData(index).toInt());
    });
    connect(m_zoneEdit, &QLineEdit::textChanged, this, [this] { OnZoneChanged(); });
    for (int i = 0; i < 10; ++i)
        connect(m_params[i], &QLineEdit::textChanged, this,
                [this, i](const QString& text) { m_projection->SetParam(i, ReadNumber(text)); });
}

// Replaces the base version without calling it, so a common field added there must be added here
// too.
void CEditProjected::OnInitDialog()
{
    m_category->setText(QString::fromStdString(m_projection->GetCategory()));
    m_name->setText(QString::fromStdString(m_projection->GetName()));
    m_unit->clear();
    FillUnits(m_unit, m_projection->GetUnit());
    // addItem appends, so without clearing, a second exec() would list the kinds twice.
    m_kind->clear();
    CGeoInfo names(m_kor ? m_kor->GetApp() : nullptr);
    char buffer[256];
    for (int kind = 0; kind < kProjectionKinds; ++kind) {
        // Emptied on each pass so that a kind for which no name is written shows blank instead of
        // the previous kind's name.
        buffer[0] = '\0';
        names.GetTransMethodName(static_cast<unsigned long>(kind), buffer);
        m_kind->addItem(QString::fromUtf8(buffer), kind);
    }
    // findData gives -1 for a type outside the list, which leaves the combo box with nothing
    // selected.
    m_kind->setCurrentIndex(m_kind->findData(m_projection->GetType()));
    ShowParts();
    m_zone = static_cast<uint32_t>(m_projection->GetZone());
    // Where the text changes, setText runs the textChanged handler, so the projection gets back
    // the number read from the formatted text.
    for (int i = 0; i < 10; ++i)
        m_params[i]->setText(FormatNumber(m_projection->GetParam(i)));
    // The data exchange shows the zone without running its handler.
    m_settingZone = true;
    m_zoneEdit->setText(QString::number(m_zone));
    m_settingZone = false;
}

bool CEditProjected::ReadZone()
{
    const std::string text = m_zoneEdit->text().trimmed().toStdString();
    uint32_t value = 0;
    // from_chars stops at the first character it cannot use, so the end must be compared: "12a"
    // yields 12 but is refused. "4294967296" fails with a range error, one past the largest
    // uint32_t.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        // The framework's own message for a field bound to an unsigned number.
        QMessageBox::warning(this, QApplication::applicationDisplayName(), Tr(IDS_PRJ_T_POSITIVE_NUMBER));
        return false;
    }
    // Reached with a valid number alone, so after a refusal m_zone keeps its last good value.
    m_zone = value;
    return true;
}

// Runs on each change of the text, so clearing the field brings up the message at once, and the
// projection keeps its previous zone.
void CEditProjected::OnZoneChanged()
{
    if (m_settingZone)
        return;
    if (ReadZone())
        m_projection->SetZone(static_cast<int>(m_zone));
}

void CEditProjected::accept()
{
    // Repeats the check because the text may still be invalid after an earlier message; the dialog
    // then stays open. A valid zone needs no storing here, as OnZoneChanged has already passed it
    // on.
    if (!ReadZone())
        return;
    QDialog::accept();
}
