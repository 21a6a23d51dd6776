#pragma once
// The scale and turn tool's modeless dialog: operation, length with its unit, aligning
// direction, interpolation and the resample box, "Выполнить" and "Закрыть". It binds to the
// main frame's active document and its active raster layer on every refresh.

#include <QComboBox>
#include <QDialog>

#include <functional>

class CKOR;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
struct SCALETURN_DATA;

namespace imagefx {

// A drop-down list that says when it is opened, so that a unit change knows the unit before it.
class UnitListBox : public QComboBox {
public:
    using QComboBox::QComboBox;
    std::function<void()> onOpen;
    void showPopup() override
    {
        if (onOpen)
            onOpen();
        QComboBox::showPopup();
    }
};

}  // namespace imagefx

class CDlgScaleTurn : public QDialog {
public:
    CDlgScaleTurn(CKOR* context, SCALETURN_DATA* data, QWidget* parent = nullptr);
    ~CDlgScaleTurn() override;

    // Binds to the active document and raster layer, registers the segment on the document's
    // first view, sets the title and fills (or disables) the controls.
    void Refresh();
    // A function or window message that the tool passes on (refresh on the listed ones).
    void OnToolMessage(uint32_t message, void* object);
    void FillFromBuffer();
    void ReadControls();
    // The length of the drawn segment into the buffer and the edit (after an accepted drag).
    void Measure();
    // Stores the window rectangle and unregisters the segment, as the window goes.
    void WindowGoing();

    // "Выполнить", the operation radios, the lists and the edit, as the user works them.
    void OnRun();
    void OnScaling();
    void OnAligning();
    void OnLengthDone();
    void OnUnitOpened();
    void OnUnitChanged();
    void OnListChanged();
    void OnResampleClicked();

    QRadioButton* scalingButton = nullptr;
    QRadioButton* aligningButton = nullptr;
    QLineEdit* lengthEdit = nullptr;
    imagefx::UnitListBox* unitList = nullptr;
    QComboBox* directionList = nullptr;
    QComboBox* interpolationList = nullptr;
    QCheckBox* resampleBox = nullptr;
    QPushButton* runButton = nullptr;
    QPushButton* closeButton = nullptr;

    // "Закрыть", Escape and the close box close the tool through its own command.
    void reject() override;
    void accept() override;

private:
    void CloseTool();
    void WriteLength(double value);
    void EnableAll(bool enable);

    CKOR* m_context;
    SCALETURN_DATA* m_data;
    int m_openUnit = -1;         // the unit recorded when the list was opened; -1 none
    int m_previousUnit = 10001;  // the unit selected before the latest change
    int m_rememberedResample = 0;
    bool m_filling = false;
};
