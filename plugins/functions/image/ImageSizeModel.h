#pragma once
// The state of the image-size dialog apart from its window: the new pixel size, the working
// georeference, the units, the switches, the recalculation rules between them, the texts the
// dialog shows, the OK check and the apply steps. The dialog feeds it typed texts and switch
// changes and shows its texts; a program call runs it without a window.

#include <cstdint>
#include <memory>
#include <string>

class CGeoInfo;
class CKOR;
class COV_ImageInfo;
class Ckor_Document;
class Ckor_Raster;
class Carg_IMAGESIZE_DATA;

namespace imagefx {

enum class SizeField {
    Width,            // 1329
    Height,           // 1327
    FileSize,         // 1335
    DocumentWidth,    // 1330
    DocumentHeight,   // 1336
    Resolution,       // 1333
    UpperLeftX,       // 3008
    UpperLeftY,       // 3009
    LowerRightX,      // 3010
    LowerRightY,      // 3011
    PixelWidth,       // 3012
    PixelHeight,      // 3013
    Count
};

// What the OK check found: a field to focus after "Неверное значение!", or none.
struct SizeCheck {
    bool ok = true;
    SizeField focus = SizeField::Width;
    bool inPanel = false;
};

class ImageSizeModel {
public:
    ImageSizeModel(CKOR* context, Ckor_Document* document, int layerIndex, Carg_IMAGESIZE_DATA* args, bool interactive,
                   bool recordHistory);
    ~ImageSizeModel();
    ImageSizeModel(const ImageSizeModel&) = delete;
    ImageSizeModel& operator=(const ImageSizeModel&) = delete;

    // Dialog start without its window parts; false when the layer has no raster.
    bool Start();

    // ---- texts
    const std::string& GetText(SizeField field) const { return m_texts[static_cast<int>(field)]; }
    void SetText(SizeField field, const std::string& text) { m_texts[static_cast<int>(field)] = text; }

    // ---- what the user does (the typed text first goes in with SetText)
    void WidthEdited();             // rule A
    void HeightEdited();            // rule B
    void DocumentWidthEdited();     // rule C after taking the text
    void DocumentHeightEdited();    // rule D after taking the text
    void ResolutionEdited();        // rule E
    // Rule F: true when the value was refused (300 per inch put in; show the message).
    bool ResolutionLeft();
    void PixelWidthEdited();        // rule G
    void PixelHeightEdited();       // rule H
    void SetKeepProportions(bool on);
    void SetResample(bool on);
    void SetKeepGeoCoordinates(bool on);
    void ToggleGeoPanel();
    void SetWidthUnit(int unit);    // 0 pixels, 1 percent
    void SetHeightUnit(int unit);
    void SetDocumentWidthUnit(int code);
    void SetDocumentHeightUnit(int code);
    void SetResolutionUnit(int code);
    void SetPanelUnit(int code);
    void SetInterpolation(int kind) { m_interpolation = kind; }

    SizeCheck CheckOk() const;
    // The change after OK; false when a resample did not commit (nothing changed then).
    bool Apply();

    // ---- state
    int64_t NewWidth() const { return m_newWidth; }
    int64_t NewHeight() const { return m_newHeight; }
    int64_t OldWidth() const { return m_oldWidth; }
    int64_t OldHeight() const { return m_oldHeight; }
    bool KeepProportions() const { return m_keepProportions; }
    bool Resample() const { return m_resample; }
    bool KeepGeoCoordinates() const { return m_keepGeo; }
    bool GeoPanelShown() const { return m_geoPanelShown; }
    bool Interactive() const { return m_interactive; }
    int Interpolation() const { return m_interpolation; }
    int WidthUnit() const { return m_widthUnit; }
    int HeightUnit() const { return m_heightUnit; }
    int DocumentWidthUnit() const { return m_docWidthUnit; }
    int DocumentHeightUnit() const { return m_docHeightUnit; }
    int ResolutionUnit() const { return m_resolutionUnit; }
    int PanelUnit() const { return m_panelUnit; }
    int ProjectionUnit() const;
    uint32_t BytesPerPixel() const { return m_bytesPerPixel; }
    CGeoInfo* WorkGeo() const { return m_workGeo; }
    Ckor_Raster* Raster() const { return m_raster; }
    CKOR* Context() const { return m_context; }

private:
    double ExtentWidth() const;
    double ExtentHeight() const;
    double ToProjection(double value, int unit) const;
    double FromProjection(double value, int unit) const;
    int64_t HeightFromWidth() const;
    int64_t WidthFromHeight() const;
    void ReadRaster();
    void ShowWidth();
    void ShowHeight();
    void ShowSize();
    void ShowResolution();
    void ShowDocumentWidth();
    void ShowDocumentHeight();
    void ShowCorners();
    void ShowPixelWidth();
    void ShowPixelHeight();
    void RuleWidth(bool fromWidth);
    void RuleDocument(bool fromWidth);
    void RulePixel(bool fromWidth);

    CKOR* m_context;
    Ckor_Document* m_document;
    int m_layerIndex;
    Carg_IMAGESIZE_DATA* m_args;
    bool m_interactive;
    bool m_recordHistory;
    Ckor_Raster* m_raster = nullptr;
    std::unique_ptr<COV_ImageInfo> m_imageInfo;
    CGeoInfo* m_workGeo = nullptr;
    int64_t m_oldWidth = 0;
    int64_t m_oldHeight = 0;
    int64_t m_newWidth = 0;
    int64_t m_newHeight = 0;
    uint32_t m_bytesPerPixel = 0;
    bool m_keepProportions = true;
    bool m_resample = true;
    bool m_keepGeo = false;
    bool m_geoPanelShown = false;
    int m_interpolation = 3;
    int m_widthUnit = 0;
    int m_heightUnit = 0;
    int m_docWidthUnit = 10000;
    int m_docHeightUnit = 10000;
    int m_resolutionUnit = 10003;
    int m_panelUnit = 10000;
    std::string m_texts[static_cast<int>(SizeField::Count)];
};

// A pixel count from a double: not a number gives 0, then truncated and held to [0, 2^62].
int64_t PixelCount(double value);

}  // namespace imagefx
