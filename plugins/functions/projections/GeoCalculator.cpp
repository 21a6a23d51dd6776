/*
 * Builds the calculator dialog and keeps its output in step with its input. Every edit of a
 * coordinate and every newly chosen system ends in Recalculate, which reads only the command's
 * state, not the edit fields, so handlers must store a value before they call it. The state also
 * owns the lasting data: systems and points remain there after the dialog closes.
 */
#include "GeoCalculator.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

#include "ProjectionsCommands.h"
#include "ProjectionsStrings.h"
#include "context/Kor.h"
#include "context/MainApp.h"
#include "geo/GeoInfo.h"
#include "geo/ProjectionsClassifier.h"
#include "geo/TransformerManager.h"
#include "platform/Numbers.h"
#include "platform/StringTable.h"

namespace projections {

namespace {

// A new default (empty) system of the application.
CGeoProjection* NewDefaultSystem(CKOR* context)
{
    // The clone is taken while the temporary georeference still exists. The state keeps the
    // pointer beyond the dialog, which does not delete it.
    CGeoInfo info(context ? context->GetApp() : nullptr);
    return info.GetGeoProjection()->Clone();
}

QString CalculatorNumber(double value)
{
    return QString::fromStdString(ov::FormatC("%.15lf", value));
}

}  // namespace

CGeoCalculator::CGeoCalculator(CKOR* context, GeoCalculatorState* state)
    : QDialog(nullptr)
    , m_context(context)
    , m_state(state)
{
    // The rest of the dialog uses both systems without checking them for null, so they are filled
    // in before anything else runs.
    if (!m_state->input)
        m_state->input = NewDefaultSystem(context);
    if (!m_state->output)
        m_state->output = NewDefaultSystem(context);

    setObjectName(QStringLiteral("2006"));
    setWindowTitle(QStringLiteral("Геокалькулятор"));
    auto* layout = new QVBoxLayout(this);
    const char* axes[3] = {"X:", "Y:", "Z:"};
    // Output ids in the order x, y, z.
    const int inputIds[3] = {2032, 2033, 2034};
    const int outputIds[3] = {2036, 2037, 2035};
    // Side 0 builds the input group and side 1 the read-only output group; both have the same
    // layout, with the name and its button in row 0 and the axes in rows 1 to 3.
    for (int side = 0; side < 2; ++side) {
        auto* group = new QGroupBox(side == 0 ? QStringLiteral("Входные данные") : QStringLiteral("Выходные данные"), this);
        auto* grid = new QGridLayout(group);
        auto* name = new QLineEdit(group);
        name->setReadOnly(true);
        name->setObjectName(QString::number(side == 0 ? 7012 : 7014));
        auto* choose = new QPushButton(QStringLiteral("..."), group);
        choose->setObjectName(QString::number(side == 0 ? 7013 : 7015));
        // Enter in a coordinate field must not open the system chooser.
        choose->setAutoDefault(false);
        grid->addWidget(name, 0, 0, 1, 2);
        grid->addWidget(choose, 0, 2);
        for (int axis = 0; axis < 3; ++axis) {
            auto* edit = new QLineEdit(group);
            edit->setObjectName(QString::number(side == 0 ? inputIds[axis] : outputIds[axis]));
            edit->setReadOnly(side == 1);
            grid->addWidget(new QLabel(QString::fromUtf8(axes[axis]), group), axis + 1, 0);
            grid->addWidget(edit, axis + 1, 1, 1, 2);
            (side == 0 ? m_in : m_out)[axis] = edit;
        }
        (side == 0 ? m_inputName : m_outputName) = name;
        (side == 0 ? m_chooseInput : m_chooseOutput) = choose;
        layout->addWidget(group);
    }
    // The handlers are connected before OnInitDialog fills the fields, because that first filling
    // already relies on them.
    connect(m_chooseInput, &QPushButton::clicked, this, [this] { OnChoose(true); });
    connect(m_chooseOutput, &QPushButton::clicked, this, [this] { OnChoose(false); });
    for (int axis = 0; axis < 3; ++axis)
        connect(m_in[axis], &QLineEdit::textChanged, this, [this, axis](const QString& text) { OnInputChanged(axis, text); });
    OnInitDialog();
}

void CGeoCalculator::OnInitDialog()
{
    m_inputName->setText(QString::fromStdString(m_state->input->GetName()));
    m_outputName->setText(QString::fromStdString(m_state->output->GetName()));
    // Each setting runs its change handler, which stores the value shown and recalculates;
    // the values are read before the first one changes them.
    const double values[3] = {m_state->inputX, m_state->inputY, m_state->inputZ};
    for (int axis = 0; axis < 3; ++axis)
        m_in[axis]->setText(CalculatorNumber(values[axis]));
    // textChanged is not emitted when a field already holds the same text, so this call makes sure
    // the output is computed even if no handler ran.
    Recalculate();
}

QLineEdit* CGeoCalculator::Edit(int id) const
{
    // Looks the control up by the object name set in the constructor; an id that no edit field has
    // gives null.
    return findChild<QLineEdit*>(QString::number(id));
}

QPushButton* CGeoCalculator::ChooseButton(int id) const
{
    return findChild<QPushButton*>(QString::number(id));
}

void CGeoCalculator::OnChoose(bool input)
{
    // The scope lasts until the method returns, so it covers the whole run of the chooser.
    ov::ResourceModuleScope scope(&Strings());
    Ckor_MainApp* app = m_context ? m_context->GetApp() : nullptr;
    IProjectionsClassifier* classifier = app ? app->GetProjectionsClassifier() : nullptr;
    if (!classifier)
        return;
    // This is the state's own object, not a copy, so what the chooser changes in it needs no
    // storing afterwards.
    CGeoProjection* system = input ? m_state->input : m_state->output;
    // When the chooser reports no choice, the shown name and the output stay as they are.
    if (!classifier->ChooseProjection(system, 1, nullptr))
        return;
    (input ? m_inputName : m_outputName)->setText(QString::fromStdString(system->GetName()));
    Recalculate();
}

void CGeoCalculator::OnInputChanged(int axis, const QString& text)
{
    // Reads the leading number and ignores what follows, so a half-typed "12." counts as 12 and an
    // empty field as 0. The conversion therefore runs on every keystroke without rejecting input.
    const double value = ov::ParseLeadingDouble(text.toStdString());
    (axis == 0 ? m_state->inputX : axis == 1 ? m_state->inputY : m_state->inputZ) = value;
    Recalculate();
}

void CGeoCalculator::Recalculate()
{
    Ckor_MainApp* app = m_context ? m_context->GetApp() : nullptr;
    // The conversion works on two temporary georeferences that receive copies of the systems. They
    // are declared before the manager, which is given their addresses, and so still exist when it
    // is released at the end.
    CGeoInfo source(app);
    CGeoInfo destination(app);
    source.GetGeoProjection()->CopyFrom(m_state->input);
    destination.GetGeoProjection()->CopyFrom(m_state->output);
    ITransformerManager* manager = app ? app->CreateTransformManager(&source, &destination) : nullptr;
    // Transform overwrites its arguments, so it gets local copies; the state's input point must
    // survive for the next recalculation.
    double x = m_state->inputX;
    double y = m_state->inputY;
    double z = m_state->inputZ;
    // A missing transformation counts as a failed conversion.
    const int done = manager ? manager->Transform(&x, &y, &z, 1) : 0;
    // On failure only the fields change to "-", while the state keeps the last output point that
    // was converted successfully.
    if (!done) {
        for (QLineEdit* edit : m_out)
            edit->setText(QStringLiteral("-"));
    } else {
        m_state->outputX = x;
        m_state->outputY = y;
        m_state->outputZ = z;
        m_out[0]->setText(CalculatorNumber(x));
        m_out[1]->setText(CalculatorNumber(y));
        m_out[2]->setText(CalculatorNumber(z));
    }
    // Each call creates its own manager, so it is released here after success and failure alike;
    // an early return above would skip this.
    if (manager)
        manager->Release();
}

}  // namespace projections
