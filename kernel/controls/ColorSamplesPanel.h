#pragma once
// The samples panel of the colour dialog ("Библиотеки цветов"): the colour books of the
// catalogue folder in a swatch-book window, an overview strip of the spreads, a preview and
// readouts of the selected swatch and of the old colour, and a screen picker that selects the
// nearest swatch. Its controls carry the template's ids as object names.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QDialog>

#include "controls/WndImageSamples.h"
#include "platform/Dib.h"
#include "raster/ColorSamples.h"

class Ckor_ColorDialog;
class Ckor_ColorItem;
class Ckor_MainApp;
class Ckor_MainFrame;
class CWndImage;
class QComboBox;
class QLabel;
class QSlider;

class CColorSamples : public QDialog, public CWndImageSamplesOwner {
public:
    explicit CColorSamples(QWidget* parent = nullptr);
    ~CColorSamples() override;

    void Init(Ckor_ColorDialog* dialog, Ckor_MainFrame* frame);
    void SetWindowRect(const ov::RECT& rect) { m_rect = rect; }

    // Runs the panel while the main window stays usable: 1 OK, 2 cancelled, 3 switch to the
    // colour system.
    int DoModal();

    // The panel's colour: the selected swatch, or the colour it started from.
    const Ckor_ColorItem& GetColorItem() const { return *m_item; }
    void SetColorItem(const Ckor_ColorItem& item);
    // Selects the swatch nearest to the colour; nothing in an empty book.
    void SelectNearest(const Ckor_ColorItem& item);

    // The catalogue: the folder (made when missing), the book files in it that a format plug-in
    // reads, their names, and the loading of one of them as the current book.
    std::string CatalogueFolder();
    void ListBooks();
    const std::vector<std::string>& GetCatalogue() const { return m_catalogue; }
    std::vector<std::string> BookNames();
    void LoadBook(int index);
    const Ckor_ColorSamples& GetBook() const { return m_book; }

    CWndImageSamples* GetSamplesWindow() const { return m_samples; }
    CWndImage* GetPreview() const { return m_preview; }
    CWndImage* GetStrip() const { return m_strip; }
    QComboBox* GetCombo() const { return m_combo; }
    QSlider* GetSlider() const { return m_slider; }
    QLabel* GetText(int id) const;

    // What the swatch-book window asks.
    const Ckor_ColorSamples* GetSamplesBook() const override { return &m_book; }
    void OnSamplesSelect(int index) override;
    void OnSamplesSpread(int spread) override;

private:
    Ckor_MainApp* App() const;
    void BuildControls();
    // Loads entry k, resets the window, the slider and the strip, selects the nearest swatch.
    void ChooseBook(int index);
    void DrawStrip();
    void UpdatePreview();
    void FillReadouts(const Ckor_ColorItem& item, const int ids[4], int labelId, bool old);
    void OnStrip(const double position[2]);
    void OnPreview(const double position[2]);
    const Ckor_ColorItem& DialogColor() const;
    static void StripCallback(CWndImage* window, QWidget* parent, const double position[2]);
    static void PreviewCallback(CWndImage* window, QWidget* parent, const double position[2]);

    std::unique_ptr<Ckor_ColorItem> m_item;
    std::unique_ptr<Ckor_ColorItem> m_old;
    ov::RECT m_rect{};
    std::vector<std::string> m_catalogue;
    int m_paintOld = 1;
    Ckor_ColorDialog* m_dialog = nullptr;
    Ckor_MainFrame* m_frame = nullptr;
    CWndImageSamples* m_samples = nullptr;
    Ckor_ColorSamples m_book;
    CWndImage* m_preview = nullptr;
    CWndImage* m_strip = nullptr;
    QComboBox* m_combo = nullptr;
    QSlider* m_slider = nullptr;
    int m_radius = 0;
    bool m_updatingSlider = false;
};
