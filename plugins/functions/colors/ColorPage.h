#pragma once
// The colour page: edits the application's foreground or background colour in one of seven
// models (grey, RGB, HSB, HLS, Lab, CMYK, Web) with up to four rows of strip, slider and edit,
// two colour squares and a colour field to pick from. Every change is announced with
// FNMSG_COLOR_CHANGED (10) with the page as sender.

#include <QImage>
#include <QWidget>

#include <array>
#include <memory>
#include <string>

#include "raster/ColorProfile.h"

class CKOR;
class CColorSamplesSheet;
class CColorPage;
class Ckor_ColorItem;
class Ckor_ColorsManager;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSlider;
struct COLOR_SHEET_STATE;

namespace colors {

// The colour field along the bottom of the page: hue from left to right, white at the top, the
// full colours in the middle, black at the bottom. It picks from its own image, so a pick is
// the pixel it shows, and a drag beyond its edge keeps the edge's colours.
class ColorField : public QWidget {
public:
    explicit ColorField(CColorPage* page);
    // Re-creates the image at the window's size and renders it.
    void Render();
    const QImage& Image() const { return m_image; }
    // The image's pixel nearest the point, as 0x00BBGGRR.
    uint32_t ColorAt(QPoint point) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    CColorPage* m_page;
    QImage m_image;
};

// The field's picture at a size (bytes B, G, R).
QImage RenderColorField(int width, int height);

// What a model index (0..6) means: the model (1 grey ... 6 CMYK), the web flag, the rows.
struct ModelInfo {
    int model;
    bool web;
    int rows;
};
ModelInfo ModelOfIndex(int index);

}  // namespace colors

class CColorPage : public QWidget {
public:
    explicit CColorPage(CColorSamplesSheet* sheet);
    ~CColorPage() override;

    // Keeps the context and state, fits the sheet, makes the strips and the field, applies the
    // model and takes the seven menu ids.
    void Start(CKOR* context, COLOR_SHEET_STATE* state, CColorSamplesSheet* sheet);
    // FNMSG_COLOR_CHANGED 10 from elsewhere: the manager's active colour becomes the edited one.
    void RefreshFromManager();
    // FNMSG_COLOR_CHANGED 15: the page again with its edited colour.
    void RefreshCurrent();
    // The sheet's size while this page is active.
    QSize LayoutSize() const;
    // The sheet to that size (left and top kept) and the colour field placed again.
    void FitSheet();
    // The model menu at a screen point; a menu item's command id goes to OnCommand.
    void ShowMenu(QPoint at);
    std::unique_ptr<QMenu> BuildMenu();
    bool OnCommand(unsigned int id);
    // A model index 0..6 chosen from the menu.
    void ChooseModel(int index);

    // Picks the colour of the field at a point of the field.
    void PickAt(QPoint fieldPoint);
    // A left click at a point of the page (the squares).
    void ClickAt(QPoint point);

    int Model() const { return m_model; }
    bool Web() const { return m_web; }
    int EditedIndex() const { return m_edited; }
    int StripWidth() const { return m_stripWidth; }
    const QImage& Strip(int row) const { return m_strips[static_cast<size_t>(row)]; }
    QRect StripRect(int row) const;
    QSlider* Slider(int row) const { return m_sliders[static_cast<size_t>(row)]; }
    QLineEdit* Edit(int row) const { return m_edits[static_cast<size_t>(row)]; }
    QLabel* Letter(int row) const { return m_letters[static_cast<size_t>(row)]; }
    QLabel* Unit(int row) const { return m_units[static_cast<size_t>(row)]; }
    colors::ColorField* Field() const { return m_field; }
    QRect SquareRect(int which) const;
    const std::array<unsigned int, 7>& MenuIds() const { return m_menuIds; }
    Ckor_ColorItem* EditedColor() const;
    // The display colour of an item (0x00BBGGRR), through the display transform of its model
    // while colour management is on.
    uint32_t DisplayColor(const Ckor_ColorItem* item) const;
    // The tooltip texts of the squares, as the last refresh set them.
    const std::string& SquareTip(int which) const { return m_tips[static_cast<size_t>(which)]; }

    // Called by the slider and edit signals (and tests).
    void OnSliderMoved(int row, int position);
    void OnEditChanged(int row);
    void OnEditLeft(int row);
    // Renders the strips of the shown rows, redraws the squares and strips, sets the tooltips.
    void Refresh();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    HTRANSFORM TransformOf(const Ckor_ColorItem* item) const;
    void ApplyModel();
    void SetSliderPositions();
    std::string FormatRow(int row) const;
    void FormatTexts();
    void PushTexts();
    void RenderStrip(int row);
    void PlaceField();
    void SendChanged();
    void PlaceControls();
    int ShownRows() const;
    int RowY(int row) const;

    CKOR* m_context = nullptr;
    CColorSamplesSheet* m_sheet;
    Ckor_ColorsManager* m_manager = nullptr;
    COLOR_SHEET_STATE* m_state = nullptr;
    int m_edited = 0;
    int m_model = 2;
    bool m_web = false;
    int m_stripWidth = 0;
    std::array<QImage, 4> m_strips;
    std::array<QSlider*, 4> m_sliders{};
    std::array<QLineEdit*, 4> m_edits{};
    std::array<QLabel*, 4> m_letters{};
    std::array<QLabel*, 4> m_units{};
    std::array<std::string, 4> m_texts;
    std::array<std::string, 2> m_tips;
    QPushButton* m_foregroundButton = nullptr;
    QPushButton* m_backgroundButton = nullptr;
    colors::ColorField* m_field = nullptr;
    std::array<unsigned int, 7> m_menuIds{};
    bool m_haveIds = false;
    bool m_pushing = false;
};
