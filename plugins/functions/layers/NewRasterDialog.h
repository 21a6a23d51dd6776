#pragma once
// The dialog of "NewRasterLayer": the new raster layer's name, size (a preset, the clipboard's
// picture, the active raster layer, or typed in a unit of measure), print resolution, colour
// model, bands, pixel type, background colour, transparency band, blend mode, opacity,
// visibility and a layer to group it with. It keeps its last values in the settings tree.

#include <QDialog>
#include <QPushButton>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/Dib.h"

class CComboBoxWS;
class CGeoInfo;
class CKOR;
class COV_ImageInfo;
class Ckor_Attributes;
class Ckor_Document;
class Ckor_MainFrame;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMimeData;
class QSlider;

// The dialog's current size and resolution, and the stored value of the setting "Формат".
struct NEW_RASTER_FORMAT {
    int64_t width;
    uint8_t widthUnit;        // entry of the size-unit list (0 = pixels)
    uint8_t padding1[7];
    int64_t height;
    uint8_t heightUnit;
    uint8_t padding2[7];
    double resolution;        // pixels per inch
    uint8_t resolutionUnit;   // entry of the resolution-unit list
    uint8_t padding3[7];
};
static_assert(sizeof(NEW_RASTER_FORMAT) == 48);
static_assert(offsetof(NEW_RASTER_FORMAT, height) == 16);
static_assert(offsetof(NEW_RASTER_FORMAT, resolution) == 32);
static_assert(offsetof(NEW_RASTER_FORMAT, resolutionUnit) == 40);

namespace layersfx {

inline constexpr int kNewRasterFormatCount = 35;
inline constexpr const char* kNewRasterSection = "Параметры нового растрового слоя";

// The entries of the format list, in order ("_" for a separator), and their records.
const char* NewRasterFormatName(int entry);
NEW_RASTER_FORMAT NewRasterPreset(int entry);

// Entries of the size-unit list (pixels, then the kernel's units) and of the resolution-unit
// list (the kernel's units).
int SizeUnitCount();
int ResolutionUnitCount();

// A stored "Формат": exactly 48 bytes whose unit bytes lie inside their lists and whose
// resolution is finite. Padding is kept as read. False leaves `out` unchanged.
bool ReadNewRasterFormat(const void* data, size_t size, NEW_RASTER_FORMAT* out);
void WriteNewRasterFormat(const NEW_RASTER_FORMAT& format, void* out48);

// Pixels from a typed or computed size, rounded half up and truncated; 0 when the value is
// not finite or its magnitude is not below 2^53.
int64_t PixelsFromValue(double pixels);

}  // namespace layersfx

// A button that shows the parent dialog's background colour inside its frame.
class CColorButton : public QPushButton {
public:
    explicit CColorButton(QWidget* parent = nullptr);
    void SetColor(ov::COLORREF color);
    ov::COLORREF Color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ov::COLORREF m_color = 0;
};

class CNewRaster : public QDialog {
public:
    explicit CNewRaster(Ckor_MainFrame* frame, QWidget* parent = nullptr);
    ~CNewRaster() override;

    // Set before the dialog runs; InitDialog fills the controls from them.
    void SetContext(CKOR* context, Ckor_Document* document);
    void InitDialog();
    int exec() override;

    // The values after OK.
    std::string Name() const { return m_name; }
    int BlendMode() const { return m_blendMode; }
    int Opacity() const { return m_opacity; }
    int GroupIndex() const { return m_groupIndex; }
    bool Visible() const { return m_visible; }
    bool Transparent() const { return m_transparent; }
    int ColorMode() const { return m_colorMode; }
    int BandCount() const { return m_bandCount; }
    int PixelType() const { return m_pixelType; }
    ov::COLORREF BackgroundColor() const { return m_color; }
    CGeoInfo* GeoInfo() const { return m_geoInfo.get(); }
    const NEW_RASTER_FORMAT& Format() const { return m_format; }

    // Handlers, as the controls raise them.
    void OnSelectFormat();
    void OnWidthUnitChanged();
    void OnHeightUnitChanged();
    void OnResolutionUnitChanged();
    void OnWidthTyped();
    void OnHeightTyped();
    void OnResolutionTyped();
    void OnColorModelChanged();
    void OnOpacityTyped();
    void OnColorButton();
    void UpdateSizeText();
    void OnOK();

    // The format from the clipboard or from a raster layer; false when there is none.
    bool FormatFromClipboard();
    bool FormatFromActiveLayer(int layerIndex);
    // The system clipboard's picture, already validated; false when it gives no size.
    bool FormatFromDib(const void* dib);

private:
    void LoadSettings();
    void SaveSettings();
    void ApplyFormat();
    void ShowSize(QLineEdit* edit, QComboBox* unitList, int64_t pixels, uint8_t* unitByte);
    void ShowResolution();
    void SideTyped(QLineEdit* edit, QComboBox* unitList, int64_t* pixels);
    void SelectMatchingPreset();
    void TakeDescription(const COV_ImageInfo& info, bool colourBandsOnly);
    void SelectClamped(QComboBox* box, int entry);
    int ActiveRasterLayer() const;
    Ckor_Attributes* Settings() const;
    bool Refuse(QLineEdit* edit);

    Ckor_MainFrame* m_frame;
    std::string m_name;
    QComboBox* m_blendList = nullptr;
    int m_blendMode = 0;
    QSlider* m_opacitySlider = nullptr;
    int m_opacity = 100;
    QComboBox* m_groupList = nullptr;
    int m_groupIndex = -1;
    bool m_visible = true;
    bool m_transparent = false;
    std::unique_ptr<CGeoInfo> m_geoInfo;
    CKOR* m_context = nullptr;
    Ckor_Document* m_document = nullptr;
    QLineEdit* m_nameEdit = nullptr;
    QLineEdit* m_opacityEdit = nullptr;
    QLabel* m_sizeText = nullptr;
    CComboBoxWS* m_formatList = nullptr;
    QLineEdit* m_widthEdit = nullptr;
    QComboBox* m_widthUnit = nullptr;
    QLineEdit* m_heightEdit = nullptr;
    QComboBox* m_heightUnit = nullptr;
    QLineEdit* m_resolutionEdit = nullptr;
    QComboBox* m_resolutionUnit = nullptr;
    QComboBox* m_colorModel = nullptr;
    int m_colorMode = 2;
    QLineEdit* m_bandEdit = nullptr;
    int m_bandCount = 3;
    QComboBox* m_pixelTypeList = nullptr;
    int m_pixelType = 1;
    CColorButton* m_colorButton = nullptr;
    ov::COLORREF m_color = 0;
    QCheckBox* m_visibleCheck = nullptr;
    QCheckBox* m_transparentCheck = nullptr;
    NEW_RASTER_FORMAT m_format{};
    bool m_initialised = false;
    bool m_quiet = false;
};
