/*
 * Builds and runs a modal question with three outcomes and a check box. The constructor lays out
 * the controls and connects them; the two answer buttons end in Press, which stores the answer and
 * accepts, while the cancel button rejects without storing anything. DoModal presets the cancel
 * result before each run, so leaving the dialog without an answer reads as cancel. The check box
 * state is kept apart from the answer and is read through ForAll.
 */
#include "GeoCheckDialog.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "LayersCommon.h"
#include "LayersStrings.h"

using layersfx::Text;

CGeoCheckDialog::CGeoCheckDialog(const std::string& path, QWidget* parent)
    : QDialog(parent)
    , m_path(path)
{
    // Object names carry the numeric control ids as text, so a control can be found by its number,
    // for example "1059" for the yes button.
    setObjectName(QStringLiteral("207"));
    setWindowTitle(QString::fromStdString(Text(IDS_LAY_GEO_TITLE)));
    auto* grid = new QGridLayout(this);
    auto* question = new QLabel(QString::fromStdString(Text(IDS_LAY_GEO_QUESTION)), this);
    grid->addWidget(question, 0, 0, 1, 4);
    grid->addWidget(new QLabel(QString::fromStdString(Text(IDS_LAY_GEO_LAYER)), this), 1, 0);
    auto* name = new QLabel(this);
    name->setObjectName(QString::number(kFileName));
    // The file's own name: a path of this system has slashes, not backslashes.
    name->setText(QFileInfo(QString::fromStdString(m_path)).fileName());
    grid->addWidget(name, 1, 1, 1, 3);
    m_forAllButton = new QCheckBox(QString::fromStdString(Text(IDS_LAY_GEO_FOR_ALL)), this);
    m_forAllButton->setObjectName(QString::number(kForAll));
    grid->addWidget(m_forAllButton, 2, 0);
    auto* yes = new QPushButton(QString::fromStdString(Text(IDS_LAY_GEO_YES)), this);
    yes->setObjectName(QString::number(kYes));
    // Enter gives this answer unless another push button has the focus.
    yes->setDefault(true);
    auto* no = new QPushButton(QString::fromStdString(Text(IDS_LAY_GEO_NO)), this);
    no->setObjectName(QString::number(kNo));
    auto* cancel = new QPushButton(QString::fromStdString(Text(IDS_LAY_GEO_CANCEL)), this);
    cancel->setObjectName(QStringLiteral("2"));
    grid->addWidget(yes, 2, 1);
    grid->addWidget(no, 2, 2);
    grid->addWidget(cancel, 2, 3);
    connect(yes, &QPushButton::clicked, this, [this] { Press(kYes); });
    connect(no, &QPushButton::clicked, this, [this] { Press(kNo); });
    connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
    // Keeps m_forAll current on each toggle, so it matches the box even when the dialog is
    // cancelled.
    connect(m_forAllButton, &QCheckBox::toggled, this, [this](bool on) { m_forAll = on ? 1 : 0; });
}

// The result is stored before accept(), because that call ends the modal run and DoModal then
// returns m_result.
void CGeoCheckDialog::Press(int button)
{
    m_result = button;
    m_forAll = m_forAllButton->isChecked() ? 1 : 0;
    accept();
}

int CGeoCheckDialog::DoModal()
{
    m_result = kCancel;
    layersfx::RunModal(this);
    return m_result;
}
