/*
 * Builds and runs three modal dialogs that edit a datum, a spheroid and a prime meridian. Each
 * starts with a clone of the matching part of the default projection, which its setter can swap
 * for another record. Running a dialog first fills the widgets from that record; from then on a
 * change in a widget goes straight into the record, so accepting has nothing left to collect. The
 * opener therefore sets the record before exec and reads it after result 1.
 */
#include "RecordEditors.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "DialogSupport.h"
#include "ProjectionsStrings.h"
#include "geo/GeoRecords.h"
#include "platform/Numbers.h"

using namespace projections;

namespace {

// The parameter edits in the order of their labels "Параметр 1:" to "Параметр 7:".
constexpr int kDatumParamIds[7] = {2012, 2014, 2013, 2015, 2016, 2017, 2019};

// OK (1) and Cancel (2) at the bottom of a dialog; the buttons end the dialog the framework's
// way, so that Esc and the close box take the same path as Cancel.
void AddOkCancel(QDialog* dialog, QVBoxLayout* layout)
{
    auto* row = new QHBoxLayout;
    row->addStretch();
    QPushButton* ok = AddButton(dialog, IDS_PRJ_T_OK, 1);
    QPushButton* cancel = AddButton(dialog, IDS_PRJ_T_CANCEL, 2);
    ok->setDefault(true);
    row->addWidget(ok);
    row->addWidget(cancel);
    layout->addLayout(row);
    // QDialog::accept ends the dialog with result 1. QDialog::reject is virtual, so the second
    // connection lands in the editors' own overrides, which discard the edits and end with 2.
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
}

}  // namespace

// ---------------------------------------------------------------- datum

CEditDatum::CEditDatum(CKOR* kor, QWidget* parent)
    : QDialog(parent)
    , m_kor(kor)
    , m_datum(DefaultProjection(kor)->GetDatum()->Clone())
{
    setObjectName(QStringLiteral("2004"));
    setWindowTitle(Tr(IDS_PRJ_T_DATUM));
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    m_name = AddEdit(this, grid, 0, IDS_PRJ_T_NAME, 2009);
    grid->addWidget(new QLabel(Tr(IDS_PRJ_T_TYPE), this), 1, 0);
    m_type = new QComboBox(this);
    m_type->setObjectName(QStringLiteral("2011"));
    grid->addWidget(m_type, 1, 1);
    // The slot index i links an edit to its parameter, not the object name: slot 1 has caption
    // number 2 and name 2014, slot 2 has caption number 3 and name 2013.
    for (int i = 0; i < 7; ++i) {
        const QString label = QString::fromStdString(ov::FormatC(Text(IDS_PRJ_T_PARAM).c_str(), i + 1));
        auto* caption = new QLabel(label, this);
        m_params[i] = new QLineEdit(this);
        m_params[i]->setObjectName(QString::number(kDatumParamIds[i]));
        grid->addWidget(caption, 2 + i, 0);
        grid->addWidget(m_params[i], 2 + i, 1);
    }
    layout->addLayout(grid);
    AddOkCancel(this, layout);

    connect(m_name, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_datum->SetName(text.toUtf8().constData()); });
    // i is captured by value, so each handler keeps the index of its own edit after the loop has
    // ended.
    for (int i = 0; i < 7; ++i)
        connect(m_params[i], &QLineEdit::textChanged, this,
                [this, i](const QString& text) { m_datum->SetParam(i, ReadNumber(text)); });
    // Only a choice of the user changes the method: filling and selecting the box at start
    // leaves a datum of method 2 (none) as it is.
    connect(m_type, &QComboBox::activated, this, [this](int index) {
        if (index < 0)
            return;
        // The items carry 0 and 1, so a datum of method 2 becomes method 1 as soon as the user
        // picks the seven-parameter entry, even if that entry was already showing.
        m_datum->SetMethod(m_type->itemData(index).toInt());
        UpdateParamsEnabled();
    });
}

// Defined here because the header merely forward-declares CDatum, and unique_ptr needs the full
// type to delete it.
CEditDatum::~CEditDatum() = default;

// A null pointer is ignored, so it cannot replace the record that the handlers dereference
// unchecked. The widgets do not follow the new record until exec fills them.
void CEditDatum::SetDatum(std::unique_ptr<CDatum> datum)
{
    if (datum)
        m_datum = std::move(datum);
}

int CEditDatum::exec()
{
    OnInitDialog();
    return QDialog::exec();
}

void CEditDatum::OnInitDialog()
{
    m_name->setText(QString::fromStdString(m_datum->GetName()));
    // exec can run more than once on the same dialog, so the old entries go first; otherwise they
    // would pile up.
    m_type->clear();
    m_type->addItem(Tr(IDS_PRJ_THREE_PARAMS), 0);
    m_type->addItem(Tr(IDS_PRJ_SEVEN_PARAMS), 1);
    const int method = m_datum->GetMethod();
    // Method 2 has no entry of its own and is shown as the seven-parameter one, index 1. Methods 0
    // and 1 are found by their item data; another value gives -1, which leaves nothing selected.
    m_type->setCurrentIndex(method == 2 ? 1 : m_type->findData(method));
    UpdateParamsEnabled();
    // Each text set runs its handler: the record keeps the values as shown.
    for (int i = 0; i < 7; ++i)
        m_params[i]->setText(FormatNumber(m_datum->GetParam(i)));
}

// Edits 4 to 7 (slots 3 to 6) are open unless the method is 0, so method 2 counts as seven
// parameters here too. Disabling an edit does not clear its text.
void CEditDatum::UpdateParamsEnabled()
{
    const bool seven = m_datum->GetMethod() != 0;
    for (int i = 3; i < 7; ++i)
        m_params[i]->setEnabled(seven);
}

void CEditDatum::reject()
{
    // The default projection is a temporary, so its datum is cloned within the same statement. The
    // old record is freed here, which ends the life of a pointer fetched earlier with GetDatum.
    m_datum.reset(DefaultProjection(m_kor)->GetDatum()->Clone());
    // The result is 2 and not QDialog::Rejected, which is 0, so a test for Rejected would miss a
    // cancel.
    done(2);
}

// ---------------------------------------------------------------- spheroid

CEditSpheroid::CEditSpheroid(CKOR* kor, QWidget* parent)
    : QDialog(parent)
    , m_kor(kor)
    , m_spheroid(DefaultProjection(kor)->GetSpheroid()->Clone())
{
    setObjectName(QStringLiteral("2005"));
    setWindowTitle(Tr(IDS_PRJ_T_SPHEROID));
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    m_name = AddEdit(this, grid, 0, IDS_PRJ_T_NAME, 2009);
    m_semiMajor = AddEdit(this, grid, 1, IDS_PRJ_T_A, 2029);
    m_invFlattening = AddEdit(this, grid, 2, IDS_PRJ_T_RF, 2030);
    grid->addWidget(new QLabel(Tr(IDS_PRJ_T_UNITS), this), 3, 0);
    m_unit = new QComboBox(this);
    m_unit->setObjectName(QStringLiteral("7024"));
    grid->addWidget(m_unit, 3, 1);
    layout->addLayout(grid);
    AddOkCancel(this, layout);

    connect(m_name, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_spheroid->SetName(text.toUtf8().constData()); });
    // The axis is shown and read in the spheroid's own unit, the unit SetSemiMajor stores in.
    connect(m_semiMajor, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_spheroid->SetSemiMajor(ReadNumber(text)); });
    connect(m_invFlattening, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_spheroid->SetInvFlattening(ReadNumber(text)); });
    // activated reports the user's choice and not a selection made by code, so selecting the
    // record's unit at start does not call SetUnit.
    connect(m_unit, &QComboBox::activated, this, [this](int index) {
        if (index >= 0)
            m_spheroid->SetUnit(m_unit->itemData(index).toInt());
    });
}

CEditSpheroid::~CEditSpheroid() = default;

void CEditSpheroid::SetSpheroid(std::unique_ptr<CSpheroid> spheroid)
{
    if (spheroid)
        m_spheroid = std::move(spheroid);
}

int CEditSpheroid::exec()
{
    OnInitDialog();
    return QDialog::exec();
}

void CEditSpheroid::OnInitDialog()
{
    m_name->setText(QString::fromStdString(m_spheroid->GetName()));
    // Setting the text runs the handler, which stores the number back through SetSemiMajor. Asking
    // in another unit would therefore store a converted figure as if it were in the spheroid's own
    // unit.
    m_semiMajor->setText(FormatNumber(m_spheroid->GetSemiMajor(m_spheroid->GetUnit())));
    m_invFlattening->setText(FormatNumber(m_spheroid->GetInvFlattening()));
    m_unit->clear();
    FillUnits(m_unit, m_spheroid->GetUnit());
}

void CEditSpheroid::reject()
{
    m_spheroid.reset(DefaultProjection(m_kor)->GetSpheroid()->Clone());
    done(2);
}

// ---------------------------------------------------------------- prime meridian

CEditPrimeMeridian::CEditPrimeMeridian(CKOR* kor, QWidget* parent)
    : QDialog(parent)
    , m_kor(kor)
    , m_meridian(DefaultProjection(kor)->GetPrimeMeridian()->Clone())
{
    setObjectName(QStringLiteral("7041"));
    setWindowTitle(Tr(IDS_PRJ_T_MERIDIAN));
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    m_name = AddEdit(this, grid, 0, IDS_PRJ_T_NAME, 2009);
    m_longitude = AddEdit(this, grid, 1, IDS_PRJ_T_LONGITUDE, 7023);
    grid->addWidget(new QLabel(Tr(IDS_PRJ_T_UNITS), this), 2, 0);
    m_unit = new QComboBox(this);
    m_unit->setObjectName(QStringLiteral("7024"));
    grid->addWidget(m_unit, 2, 1);
    layout->addLayout(grid);
    AddOkCancel(this, layout);

    connect(m_name, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_meridian->SetName(text.toUtf8().constData()); });
    // Shown and read in the meridian's own unit, the unit SetLongitude stores in.
    connect(m_longitude, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_meridian->SetLongitude(ReadNumber(text)); });
    connect(m_unit, &QComboBox::activated, this, [this](int index) {
        if (index >= 0)
            m_meridian->SetUnit(m_unit->itemData(index).toInt());
    });
}

CEditPrimeMeridian::~CEditPrimeMeridian() = default;

void CEditPrimeMeridian::SetPrimeMeridian(std::unique_ptr<CPrimeMeridian> meridian)
{
    if (meridian)
        m_meridian = std::move(meridian);
}

int CEditPrimeMeridian::exec()
{
    OnInitDialog();
    return QDialog::exec();
}

void CEditPrimeMeridian::OnInitDialog()
{
    m_name->setText(QString::fromStdString(m_meridian->GetName()));
    // The longitude is written back by its handler as well, hence the request in the meridian's
    // own unit.
    m_longitude->setText(FormatNumber(m_meridian->GetLongitude(m_meridian->GetUnit())));
    m_unit->clear();
    FillUnits(m_unit, m_meridian->GetUnit());
}

void CEditPrimeMeridian::reject()
{
    m_meridian.reset(DefaultProjection(m_kor)->GetPrimeMeridian()->Clone());
    done(2);
}
