#pragma once
// The compound-bands dialog: the raster layers of the edit group in a sorted drop-down list and
// a two-column grid of the chosen layer's bands, whose type cells are edited through an
// in-place drop-down list. It changes nothing in the document: the command reads its layer list
// and band-type lists after OK.

#include <vector>

#include <QComboBox>
#include <QDialog>
#include <QTableWidget>

class CKOR;
class Ckor_Document;
class Ckor_Layer;
class Ckor_Raster;
class CDlgCompoundBands;

namespace imagefx {
// The name of a pixel type, empty outside 1 .. 10.
std::string GetPixelTypeName(int pixelType);
}

// The grid: a click in the type column opens the type list over the cell; clicks never select
// rows or start editing.
class CGrid : public QTableWidget {
public:
    explicit CGrid(CDlgCompoundBands* owner);
    // Row and column of the last click (-1 when it hit no cell).
    int HitRow() const { return m_hitRow; }
    int HitColumn() const { return m_hitColumn; }

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    CDlgCompoundBands* m_owner;
    int m_hitRow = -1;
    int m_hitColumn = -1;
};

// The in-place type list: it hides when it loses the focus, and a drop-down closed without a
// choice gives the focus back to the grid.
class CGridCombo : public QComboBox {
public:
    CGridCombo(CGrid* grid);
    void hidePopup() override;
    void MarkPicked() { m_picked = true; }

protected:
    void focusOutEvent(QFocusEvent* event) override;

private:
    CGrid* m_grid;
    bool m_picked = false;
};

class CDlgCompoundBands : public QDialog {
public:
    explicit CDlgCompoundBands(QWidget* parent);
    ~CDlgCompoundBands() override;

    void SetDocument(CKOR* context, Ckor_Document* document);
    const std::vector<Ckor_Layer*>& GetLayers() const { return m_layers; }
    const std::vector<std::vector<int>>& GetBandTypes() const { return m_bandTypes; }

    // Fills the dialog; false (after the message) when the document cannot be read.
    bool OnInitDialog();
    void RefreshBandGrid();
    void ShowTypeCombo(int row);
    void OnTypeSelChange(int comboIndex);
    void OnTypeSelCancel();

    QComboBox* LayerCombo() const { return m_layerCombo; }
    CGrid* Grid() const { return m_grid; }
    CGridCombo* TypeCombo() const { return m_typeCombo; }

    int exec() override;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool FillLayerList();
    void InitBandGrid();
    void SizeColumns();
    // The band-type list of the layer whose raster a combo item carries; null when none.
    std::vector<int>* TypesOfRaster(Ckor_Raster* raster);

    CKOR* m_context = nullptr;
    Ckor_Document* m_document = nullptr;
    std::vector<Ckor_Layer*> m_layers;
    std::vector<std::vector<int>> m_bandTypes;
    CGrid* m_grid = nullptr;
    QComboBox* m_layerCombo = nullptr;
    CGridCombo* m_typeCombo = nullptr;
    bool m_initialised = false;
};
