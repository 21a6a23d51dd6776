#pragma once
// The geo calculator: a dialog that converts one point from an input to an output coordinate
// system while the user types. Both systems and the last point live in the command's data
// buffer (GeoCalculatorState), so that the next run starts where this one ended.

#include <QDialog>

class CKOR;
class QLineEdit;
class QPushButton;

namespace projections {

struct GeoCalculatorState;

class CGeoCalculator : public QDialog {
public:
    // Gives the state default systems where it has none yet.
    CGeoCalculator(CKOR* context, GeoCalculatorState* state);
    // Shows the names and the input point, which recalculates.
    void OnInitDialog();
    // Converts the stored input point and shows the result, or "-" in the three outputs when
    // the conversion fails (the stored output point then stays as it was).
    void Recalculate();

    // Controls by their resource ids, for the tests.
    QLineEdit* Edit(int id) const;
    QPushButton* ChooseButton(int id) const;

private:
    void OnChoose(bool input);
    void OnInputChanged(int axis, const QString& text);

    CKOR* m_context;
    GeoCalculatorState* m_state;
    QLineEdit* m_inputName;
    QLineEdit* m_outputName;
    QLineEdit* m_in[3];
    QLineEdit* m_out[3];
    QPushButton* m_chooseInput;
    QPushButton* m_chooseOutput;
};

}  // namespace projections
