#pragma once
// The three dialogs of the band commands: a new band (fill value, name, pixel type, alpha), the
// colour model change (model and recalculation) and the choice of bands to paste from the
// raster layers of every open document.

#include <QDialog>

#include <vector>

#include "raster/BandInfoCopy.h"
#include "raster/BandRecord.h"

class CKOR;
class Ckor_Document;
class Ckor_Layer;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QTreeWidget;

class CDlgNewBand : public QDialog {
    Q_OBJECT
public:
    explicit CDlgNewBand(QWidget* parent = nullptr);

    double fill = 0.0;
    RE_BAND_IMAGE_INFO working{};
    RE_BAND_IMAGE_INFO templateRecord{};
    int alpha = 0;

    // The controls from the template (what opening the dialog does).
    void Open();
    void accept() override;

private:
    void AlphaRule();
    // Reads the controls back; false when the fill text is no number.
    bool ReadControls();
    void WriteControls();

    QLineEdit* m_fill;
    QComboBox* m_type;
    QLineEdit* m_name;
    QCheckBox* m_alpha;
    bool m_writing = false;
};

class CDlgChangeModel : public QDialog {
    Q_OBJECT
public:
    explicit CDlgChangeModel(int model, QWidget* parent = nullptr);

    int model;
    int recalculate = 1;

private:
    QComboBox* m_models;
    QCheckBox* m_recalculate;
};

class CDlgPasteBands : public QDialog {
    Q_OBJECT
public:
    CDlgPasteBands(CKOR* context, Ckor_Document* document, Ckor_Layer* layer, QWidget* parent = nullptr);

    CKOR* kor;
    Ckor_Document* destinationDocument;
    Ckor_Layer* destinationLayer;
    std::vector<RE_BAND_INFO_COPY> chosen;

    void FillDocuments();
    void FillLayers();
    void FillBands();
    void AutoSelect();
    void SelectAll();
    void ClearAll();
    void RebuildChosen();
    void SyncChecks();

    QComboBox* Documents() const { return m_documents; }
    QComboBox* Layers() const { return m_layers; }
    QTreeWidget* Bands() const { return m_bands; }
    QTreeWidget* ChosenList() const { return m_chosen; }

private:
    // Every band of every raster layer of every open document, each under a use lock.
    void Walk(bool editOnly, bool skipDestination);
    Ckor_Document* SelectedDocument() const;
    Ckor_Layer* SelectedLayer() const;
    void OnBandChanged(int row, bool checked);

    QComboBox* m_documents;
    QComboBox* m_layers;
    QTreeWidget* m_bands;
    QTreeWidget* m_chosen;
    bool m_filling = false;
};

namespace layersfx {
// "Целый беззнаковый (1 байт)" ... by pixel type 1 .. 10.
const char* PixelTypeText(int type);
// "Grayscale" ... "CMYK" for 1 .. 6, "UNDEFINE" for any other.
const char* ModelName(int model);
// A band's name (UTF-8) in the raster's own description; empty for a band it lacks.
std::string BandName(Ckor_Layer* layer, int band);
}  // namespace layersfx
