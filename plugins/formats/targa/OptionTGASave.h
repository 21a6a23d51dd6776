#pragma once
// The save-options dialog of the TGA format: pixel depth (or colour-map entry size), colour
// map with its size, and run-length compression.

#include <QDialog>

#include "TargaWriter.h"

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QRadioButton;

class COptionTGASave : public QDialog {
public:
    // Opens with the depth's radio button checked (any depth but 8, 16 and 32 checks 24), the
    // colour map and compression unchecked and the size field empty and disabled; the size
    // the field shows once the colour map is checked is the given one.
    COptionTGASave(QWidget* parent, const TGA_SAVE_OPTIONS& options);

    // The options as the dialog shows them.
    TGA_SAVE_OPTIONS Options() const;

    QRadioButton* DepthButton(int index) const { return m_depth[index]; }
    QCheckBox* ColorMapBox() const { return m_colorMap; }
    QCheckBox* CompressionBox() const { return m_compression; }
    QLineEdit* SizeField() const { return m_size; }
    QGroupBox* DepthGroup() const { return m_depthGroup; }

private:
    void ColorMapToggled(bool on);
    void SizeEdited();
    void SizeLeft();

    QGroupBox* m_depthGroup;
    QRadioButton* m_depth[4];
    QCheckBox* m_colorMap;
    QLineEdit* m_size;
    QCheckBox* m_compression;
    uint16_t m_mapSize;
};
