/*
 * Holds the arithmetic that links the pixel counts, extent, pixel size and resolution of one
 * raster layer, and applies the result. Start reads the raster and fills the texts. After that an
 * edit arrives as a SetText followed by the matching Edited call, which parses the text, adjusts
 * the counts or the working georeference and rewrites the texts that depend on them. Extents and
 * pixel sizes are held in the projection's unit and converted only for showing and parsing.
 * CheckOk has to pass before Apply, which divides by the pixel sizes.
 */
#include "ImageSizeModel.h"

#include <climits>
#include <cmath>

#include "ImageCommon.h"
#include "ImageSizeArguments.h"
#include "Resample.h"
#include "context/Document.h"
#include "context/History.h"
#include "context/Kor.h"
#include "context/Layer.h"
#include "context/Layers.h"
#include "context/MainApp.h"
#include "core/Attributes.h"
#include "document/OrvDoc.h"
#include "geo/GeoInfo.h"
#include "geo/XMLGeoProjection.h"
#include "platform/Numbers.h"
#include "raster/ImageInfo.h"
#include "raster/RasterChif.h"
#include "ImageStrings.h"

namespace imagefx {

namespace {

// A power of two, so the double is exact and its cast to int64_t stays in range.
constexpr double kMaxCount = 4611686018427387904.0;  // 2^62
constexpr int kInch = 10003;
constexpr int kCentimetre = 10002;

int64_t AtLeastOne(int64_t count)
{
    // An extent smaller than one pixel still leaves a side of one pixel.
    return count < 1 ? 1 : count;
}

// old x new / base in 64 bits, through double only when the product would overflow.
int64_t Proportion(int64_t old, int64_t value, int64_t base)
{
    // Without a base side there is no ratio, and the integer division below would fail.
    if (base == 0)
        return 0;
    int64_t product = 0;
    // The division drops the fraction: an old height of 600, a new width of 401 and an old width
    // of 800 give 240600 / 800 = 300, not 300.75.
    if (!__builtin_mul_overflow(old, value, &product))
        return product / base;
    return PixelCount(static_cast<double>(old) * static_cast<double>(value) / static_cast<double>(base));
}

}  // namespace

// Turns a calculated size into a pixel count by cutting off the fraction, so 400.9 gives 400. NaN,
// zero and negative values give 0. Values from 2^62 up, infinity included, are held at 2^62,
// because casting a double beyond the int64_t range is undefined.
int64_t PixelCount(double value)
{
    if (std::isnan(value) || value <= 0)
        return 0;
    value = std::trunc(value);
    return value >= kMaxCount ? static_cast<int64_t>(kMaxCount) : static_cast<int64_t>(value);
}

// Only stores its inputs. Start must succeed before an edit is passed in, since the rules work on
// the raster and georeference it sets.
ImageSizeModel::ImageSizeModel(CKOR* context, Ckor_Document* document, int layerIndex, Carg_IMAGESIZE_DATA* args,
                               bool interactive, bool recordHistory)
    : m_context(context)
    , m_document(document)
    , m_layerIndex(layerIndex)
    , m_args(args)
    , m_interactive(interactive)
    , m_recordHistory(recordHistory)
{
}

ImageSizeModel::~ImageSizeModel() = default;

int ImageSizeModel::ProjectionUnit() const
{
    CXMLGeoProjection* projection = m_workGeo ? m_workGeo->GetGeoProjection() : nullptr;
    // Code 10000 stands in when there is no georeference or it has no projection.
    return projection ? projection->GetUnit() : 10000;
}

double ImageSizeModel::ExtentWidth() const
{
    // The working corner lies one pixel out, so no extra pixel is added here: 100 pixels of 2
    // units give 200.
    return std::fabs(m_workGeo->lowerRightX - m_workGeo->upperLeftX);
}

double ImageSizeModel::ExtentHeight() const
{
    return std::fabs(m_workGeo->upperLeftY - m_workGeo->lowerRightY);
}

double ImageSizeModel::ToProjection(double value, int unit) const
{
    // TransformUnit takes the target unit first and the source unit second. FromProjection passes
    // the same two the other way round.
    return CGeoInfo::TransformUnit(ProjectionUnit(), unit, value);
}

double ImageSizeModel::FromProjection(double value, int unit) const
{
    return CGeoInfo::TransformUnit(unit, ProjectionUnit(), value);
}

int64_t ImageSizeModel::HeightFromWidth() const
{
    // Scales from the raster's own size and not from the last typed count, so rounding does not
    // build up over a series of edits.
    return Proportion(m_oldHeight, m_newWidth, m_oldWidth);
}

int64_t ImageSizeModel::WidthFromHeight() const
{
    return Proportion(m_oldWidth, m_newHeight, m_oldHeight);
}

// Also called by Apply after a commit, which makes the new size the base for later proportions. It
// replaces m_imageInfo and takes m_workGeo from the new one, so a reference to the earlier
// georeference must not be used after the call.
void ImageSizeModel::ReadRaster()
{
    m_imageInfo = std::make_unique<COV_ImageInfo>(AppOf(m_context));
    m_raster->GetRasterInfo(m_imageInfo.get());
    m_workGeo = m_imageInfo->GetGeoInfoA() ? m_imageInfo->GetGeoInfoA() : m_imageInfo->InitGeoInfo();
    // While the dialog is open the lower-right corner lies one pixel out: the extent is then
    // the pixel count times the pixel size.
    m_workGeo->lowerRightX += m_workGeo->pixelWidth;
    m_workGeo->lowerRightY -= m_workGeo->pixelHeight;
    // Added up band by band, as the bands may differ: three bands of 1 byte give 3.
    m_bytesPerPixel = 0;
    for (int b = 0; b < m_imageInfo->GetBandCount(); ++b)
        m_bytesPerPixel += m_imageInfo->GetPixelSize(b);
    // Band 0 stands for the whole raster, which is why Start refuses a raster without bands.
    m_oldWidth = m_imageInfo->GetWidth(0);
    m_oldHeight = m_imageInfo->GetHeight(0);
}

// Sets the counts first, then writes the texts, and only then may run WidthEdited, which parses
// the width text just written. False means there is no usable raster.
bool ImageSizeModel::Start()
{
    m_raster = RasterAt(m_document, m_layerIndex);
    if (!m_raster || !m_raster->GetImageInfo() || m_raster->GetImageInfo()->GetBandCount() < 1)
        return false;
    ReadRaster();
    m_keepProportions = true;
    m_widthUnit = m_heightUnit = 0;
    int kind = m_args ? m_args->interpolation : -1;
    // No arguments, or a negative kind in them, means the kind comes from the program's image
    // settings.
    if (kind < 0) {
        kind = 3;
        Ckor_MainApp* app = AppOf(m_context);
        Ckor_Attributes* settings = app ? app->GetAttributes() : nullptr;
        if (Ckor_AttributeValue* item = settings ? settings->Item("Изображение\\Общие", "Тип интерполяции") : nullptr) {
            const int selected = item->GetEnumSel();
            // Settings entries 0 to 2 are taken as they are; any other selection gives 3, as does
            // a missing entry.
            kind = selected >= 0 && selected <= 2 ? selected : 3;
        }
    }
    // Keeps the kind within the four entries of the dialog's list: an argument of 7 becomes 3.
    m_interpolation = std::min(kind, 3);
    m_docWidthUnit = m_docHeightUnit = m_panelUnit = ProjectionUnit();
    m_resolutionUnit = kInch;
    const double sx = m_args ? m_args->scaleX : 100.0;
    const double sy = m_args ? m_args->scaleY : 100.0;
    // The scales are percentages: 50 for a raster 800 pixels wide gives 400.
    m_newWidth = PixelCount(static_cast<double>(m_oldWidth) * sx / 100.0);
    m_newHeight = PixelCount(static_cast<double>(m_oldHeight) * sy / 100.0);
    ShowWidth();
    ShowHeight();
    m_resample = true;
    ShowSize();
    ShowResolution();
    ShowDocumentWidth();
    ShowDocumentHeight();
    m_keepGeo = m_args && m_args->keepGeoCoordinates;
    // With the extent free, the width rule moves the lower-right corner to fit the new count.
    if (!m_keepGeo)
        WidthEdited();
    return true;
}

// ---- texts

void ImageSizeModel::ShowWidth()
{
    // Unit 0 shows the count itself, the other unit its share of the old width: 400 of 800 reads
    // "50.00".
    SetText(SizeField::Width, m_widthUnit == 0 ? ov::FormatC("%lld", static_cast<long long>(m_newWidth))
                                               : ov::FormatC("%.2f", static_cast<double>(m_newWidth) * 100.0
                                                                         / static_cast<double>(m_oldWidth)));
}

void ImageSizeModel::ShowHeight()
{
    SetText(SizeField::Height, m_heightUnit == 0 ? ov::FormatC("%lld", static_cast<long long>(m_newHeight))
                                                 : ov::FormatC("%.2f", static_cast<double>(m_newHeight) * 100.0
                                                                           / static_cast<double>(m_oldHeight)));
}

void ImageSizeModel::ShowSize()
{
    // The uncompressed size, worked out in double so that large counts cannot overflow. A raster
    // of 800 by 600 with 3 bytes a pixel has 1440000 bytes and reads "1.373".
    const double bytes = static_cast<double>(m_newWidth) * static_cast<double>(m_newHeight) * m_bytesPerPixel;
    SetText(SizeField::FileSize, ov::FormatC("%.3f", bytes / 1048576.0));
}

void ImageSizeModel::ShowResolution()
{
    // Resolution is the inverse of the pixel width in the chosen unit; the pixel height has no
    // part in it. A pixel size of 0 shows as 0 and not as infinity.
    const double p = FromProjection(m_workGeo->pixelWidth, m_resolutionUnit);
    const double r = p > 0 ? 1.0 / p : 0.0;
    // Per inch and per centimetre the text is a whole number, so 299.99 reads "300", while the
    // pixel size keeps its exact value. A number too large for int is shown as 0, because the cast
    // would be undefined.
    if (m_resolutionUnit == kCentimetre || m_resolutionUnit == kInch) {
        const double rounded = std::trunc(r + 0.5);
        const int value = std::isfinite(rounded) && std::fabs(rounded) < INT_MAX ? static_cast<int>(rounded) : 0;
        SetText(SizeField::Resolution, ov::FormatC("%i", value));
    } else {
        SetText(SizeField::Resolution, ov::FormatC("%.2f", r));
    }
}

void ImageSizeModel::ShowDocumentWidth()
{
    SetText(SizeField::DocumentWidth, ov::FormatC("%.2f", FromProjection(ExtentWidth(), m_docWidthUnit)));
}

void ImageSizeModel::ShowDocumentHeight()
{
    SetText(SizeField::DocumentHeight, ov::FormatC("%.2f", FromProjection(ExtentHeight(), m_docHeightUnit)));
}

void ImageSizeModel::ShowCorners()
{
    const CGeoInfo& g = *m_workGeo;
    SetText(SizeField::UpperLeftX, ov::FormatC("%f", FromProjection(g.upperLeftX, m_panelUnit)));
    SetText(SizeField::UpperLeftY, ov::FormatC("%f", FromProjection(g.upperLeftY, m_panelUnit)));
    // Takes back the extra pixel of the working corner: 100 pixels of 2 units starting at 0 end at
    // 200 in the model and at 198 in the panel.
    SetText(SizeField::LowerRightX, ov::FormatC("%f", FromProjection(g.lowerRightX - g.pixelWidth, m_panelUnit)));
    SetText(SizeField::LowerRightY, ov::FormatC("%f", FromProjection(g.lowerRightY + g.pixelHeight, m_panelUnit)));
}

void ImageSizeModel::ShowPixelWidth()
{
    SetText(SizeField::PixelWidth, ov::FormatC("%f", FromProjection(m_workGeo->pixelWidth, m_panelUnit)));
}

void ImageSizeModel::ShowPixelHeight()
{
    SetText(SizeField::PixelHeight, ov::FormatC("%f", FromProjection(m_workGeo->pixelHeight, m_panelUnit)));
}

// ---- rules

// A and B: the pixel count of one side was typed.
void ImageSizeModel::RuleWidth(bool fromWidth)
{
    const std::string& text = GetText(fromWidth ? SizeField::Width : SizeField::Height);
    const int unit = fromWidth ? m_widthUnit : m_heightUnit;
    const int64_t old = fromWidth ? m_oldWidth : m_oldHeight;
    // The text is read in the side's own unit: for an old side of 800, "50" is 50 pixels in unit 0
    // and 400 pixels as a percentage. A typed count can exceed the limit PixelCount keeps to, so
    // it is cut to that limit below.
    const int64_t count = unit == 0 ? std::max<int64_t>(0, ov::ParseLeadingInt64(text))
                                    : PixelCount(static_cast<double>(old) * ov::ParseLeadingDouble(text) / 100.0);
    (fromWidth ? m_newWidth : m_newHeight) = std::min(count, PixelCount(kMaxCount));
    if (m_keepProportions) {
        if (fromWidth) {
            m_newHeight = HeightFromWidth();
            ShowHeight();
        } else {
            m_newWidth = WidthFromHeight();
            ShowWidth();
        }
    }
    ShowSize();
    CGeoInfo& g = *m_workGeo;
    // Either the pixel size or the extent has to give way. With the extent kept, 1000 units over
    // 400 pixels make a pixel of 2.5; otherwise the corner moves to the new count times the
    // unchanged pixel size. A count of 0 gives a pixel size of 0, which CheckOk does not let
    // through.
    if (m_keepGeo) {
        g.pixelWidth = m_newWidth > 0 ? ExtentWidth() / static_cast<double>(m_newWidth) : 0.0;
        g.pixelHeight = m_newHeight > 0 ? ExtentHeight() / static_cast<double>(m_newHeight) : 0.0;
    } else {
        g.lowerRightX = g.upperLeftX + static_cast<double>(m_newWidth) * g.pixelWidth;
        g.lowerRightY = g.upperLeftY - static_cast<double>(m_newHeight) * g.pixelHeight;
    }
    if (!m_keepGeo) {
        ShowDocumentWidth();
        ShowDocumentHeight();
    }
    // Comes after the pixel size is settled, because the resolution is read from it.
    ShowResolution();
    // The panel's texts are kept up to date only while it is open.
    if (m_geoPanelShown) {
        if (!m_keepGeo)
            ShowCorners();
        ShowPixelWidth();
        ShowPixelHeight();
    }
}

void ImageSizeModel::WidthEdited()
{
    RuleWidth(true);
}

void ImageSizeModel::HeightEdited()
{
    RuleWidth(false);
}

// C and D: from the document width or height (the extent already holds the typed value).
void ImageSizeModel::RuleDocument(bool fromWidth)
{
    CGeoInfo& g = *m_workGeo;
    // With resampling the pixel size stays and the count follows the extent. Without it the count
    // stays and the pixel size follows.
    if (m_resample) {
        if (fromWidth) {
            // Rounded to the nearest count: 1000 units with a pixel of 3 give 333.33 + 0.5, cut to
            // 333. The extent stays at the typed 1000 and is not pulled to 999.
            m_newWidth = AtLeastOne(g.pixelWidth > 0 ? PixelCount(ExtentWidth() / g.pixelWidth + 0.5) : 0);
            ShowWidth();
            if (m_keepProportions) {
                m_newHeight = AtLeastOne(HeightFromWidth());
                ShowHeight();
                // The height now comes from the raster's proportions, so the vertical extent is
                // set anew from it.
                g.lowerRightY = g.upperLeftY - static_cast<double>(m_newHeight) * g.pixelHeight;
                ShowDocumentHeight();
            }
        } else {
            m_newHeight = AtLeastOne(g.pixelHeight > 0 ? PixelCount(ExtentHeight() / g.pixelHeight + 0.5) : 0);
            ShowHeight();
            if (m_keepProportions) {
                m_newWidth = AtLeastOne(WidthFromHeight());
                ShowWidth();
                g.lowerRightX = g.upperLeftX + static_cast<double>(m_newWidth) * g.pixelWidth;
                ShowDocumentWidth();
            }
        }
        ShowSize();
    } else {
        const double size = fromWidth ? ExtentWidth() / static_cast<double>(m_newWidth)
                                      : ExtentHeight() / static_cast<double>(m_newHeight);
        // Both axes take the size found on the typed side: 400 units over 800 pixels make 0.5, and
        // 600 rows then become 300 units high.
        g.pixelWidth = g.pixelHeight = size;
        ShowResolution();
        g.lowerRightX = g.upperLeftX + static_cast<double>(m_newWidth) * g.pixelWidth;
        g.lowerRightY = g.upperLeftY - static_cast<double>(m_newHeight) * g.pixelHeight;
        if (fromWidth)
            ShowDocumentHeight();
        else
            ShowDocumentWidth();
    }
    if (m_geoPanelShown) {
        ShowCorners();
        ShowPixelWidth();
        ShowPixelHeight();
    }
}

void ImageSizeModel::DocumentWidthEdited()
{
    // The corner has to move before the rule runs, since RuleDocument works from the extent and
    // does not read the typed text.
    m_workGeo->lowerRightX =
        m_workGeo->upperLeftX + ToProjection(ov::ParseLeadingDouble(GetText(SizeField::DocumentWidth)), m_docWidthUnit);
    RuleDocument(true);
}

void ImageSizeModel::DocumentHeightEdited()
{
    m_workGeo->lowerRightY = m_workGeo->upperLeftY
                             - ToProjection(ov::ParseLeadingDouble(GetText(SizeField::DocumentHeight)), m_docHeightUnit);
    RuleDocument(false);
}

// Sets the same pixel size on both axes. When resampling, it also sets both counts in the raster's
// proportions, whatever m_keepProportions says.
void ImageSizeModel::ResolutionEdited()
{
    CGeoInfo& g = *m_workGeo;
    const double r = ov::ParseLeadingDouble(GetText(SizeField::Resolution));
    // The inverse of a resolution is a pixel size: 200 per unit gives 0.005 of that unit, here
    // converted to the projection's unit.
    const double p = r > 0 ? ToProjection(1.0 / r, m_resolutionUnit) : 0.0;
    if (r > 0 && p > 0 && std::isfinite(p)) {
        if (m_resample) {
            // The extent stays and is divided anew: 10 units at 0.005 make 2000 pixels.
            m_newWidth = AtLeastOne(PixelCount(ExtentWidth() / p));
            m_newHeight = AtLeastOne(HeightFromWidth());
            ShowWidth();
            ShowHeight();
        } else {
            // The counts stay, so a higher resolution makes the extent smaller.
            g.lowerRightX = g.upperLeftX + static_cast<double>(m_newWidth) * p;
            g.lowerRightY = g.upperLeftY - static_cast<double>(m_newHeight) * p;
        }
        g.pixelWidth = g.pixelHeight = p;
        if (!m_keepGeo) {
            ShowDocumentWidth();
            ShowDocumentHeight();
        }
        if (m_geoPanelShown) {
            if (!m_keepGeo)
                ShowCorners();
            ShowPixelWidth();
            ShowPixelHeight();
        }
    } else {
        // An empty or zero text is normal while the user is still typing. The zeros make CheckOk
        // refuse the values. The extent, or without resampling the counts, is left alone, so the
        // next positive number can rebuild the rest.
        g.pixelWidth = g.pixelHeight = 0;
        if (m_resample) {
            m_newWidth = m_newHeight = 0;
            ShowWidth();
            ShowHeight();
        } else {
            SetText(SizeField::DocumentWidth, {});
            SetText(SizeField::DocumentHeight, {});
        }
    }
    ShowSize();
}

bool ImageSizeModel::ResolutionLeft()
{
    // A usable value needs no action, and false tells the dialog to show no message.
    if (ov::ParseLeadingDouble(GetText(SizeField::Resolution)) > 0)
        return false;
    // The default is a pixel of 1/300 inch. It reads "300" per inch, or "118" per centimetre, as
    // 300 / 2.54 is 118.11.
    m_workGeo->pixelWidth = m_workGeo->pixelHeight = ToProjection(1.0 / 300.0, kInch);
    ShowResolution();
    // Runs the rule on the text just written, so the pixel size is worked out again from the
    // rounded number, 1/118 centimetre in the second case.
    ResolutionEdited();
    return true;
}

// G and H: a pixel size was typed into the panel.
void ImageSizeModel::RulePixel(bool fromWidth)
{
    // The typed size acts on its own axis. With m_keepProportions the other axis takes the same
    // size, and its count or extent follows.
    CGeoInfo& g = *m_workGeo;
    const double v = ToProjection(ov::ParseLeadingDouble(GetText(fromWidth ? SizeField::PixelWidth : SizeField::PixelHeight)),
                                  m_panelUnit);
    if (v > 0 && std::isfinite(v)) {
        if (m_resample) {
            if (fromWidth) {
                // The extent stays: 1000 units at 2.5 make 400 pixels, and for a raster of 800 by
                // 600 the kept proportions then give a height of 300.
                m_newWidth = AtLeastOne(PixelCount(ExtentWidth() / v));
                ShowWidth();
                if (m_keepProportions) {
                    m_newHeight = AtLeastOne(HeightFromWidth());
                    ShowHeight();
                }
            } else {
                m_newHeight = AtLeastOne(PixelCount(ExtentHeight() / v));
                ShowHeight();
                if (m_keepProportions) {
                    m_newWidth = AtLeastOne(WidthFromHeight());
                    ShowWidth();
                }
            }
        } else if (fromWidth) {
            // The count stays, so the corner moves out or in with the pixel size.
            g.lowerRightX = g.upperLeftX + static_cast<double>(m_newWidth) * v;
            if (m_keepProportions)
                g.lowerRightY = g.upperLeftY - static_cast<double>(m_newHeight) * v;
        } else {
            g.lowerRightY = g.upperLeftY - static_cast<double>(m_newHeight) * v;
            if (m_keepProportions)
                g.lowerRightX = g.upperLeftX + static_cast<double>(m_newWidth) * v;
        }
        (fromWidth ? g.pixelWidth : g.pixelHeight) = v;
        if (m_keepProportions)
            (fromWidth ? g.pixelHeight : g.pixelWidth) = v;
        if (!m_keepGeo) {
            ShowDocumentWidth();
            ShowDocumentHeight();
        }
        if (m_keepProportions)
            ShowResolution();
        if (m_geoPanelShown) {
            if (!m_keepGeo)
                ShowCorners();
            // Only the field of the other axis is rewritten; the typed one keeps the user's text.
            if (fromWidth)
                ShowPixelHeight();
            else
                ShowPixelWidth();
        }
    } else {
        (fromWidth ? g.pixelWidth : g.pixelHeight) = 0;
        // As with an unusable resolution, the zeros make CheckOk refuse the values, but here only
        // the typed axis is affected.
        if (m_resample) {
            (fromWidth ? m_newWidth : m_newHeight) = 0;
            if (fromWidth)
                ShowWidth();
            else
                ShowHeight();
        } else {
            SetText(fromWidth ? SizeField::DocumentWidth : SizeField::DocumentHeight, {});
        }
    }
    ShowSize();
}

void ImageSizeModel::PixelWidthEdited()
{
    RulePixel(true);
}

void ImageSizeModel::PixelHeightEdited()
{
    RulePixel(false);
}

// ---- switches and lists

void ImageSizeModel::SetKeepProportions(bool on)
{
    m_keepProportions = on;
    if (!on)
        return;
    // Switching on brings the sides back into proportion at once. The width leads, and the height
    // is used only when the width text holds no positive number. Switching off changes no value.
    if (ov::ParseLeadingDouble(GetText(SizeField::Width)) > 0)
        WidthEdited();
    else if (ov::ParseLeadingDouble(GetText(SizeField::Height)) > 0)
        HeightEdited();
}

void ImageSizeModel::SetResample(bool on)
{
    m_resample = on;
    if (!on) {
        // A kept extent relies on counts that can change, so it is given up together with
        // resampling, and the raster's own counts return.
        m_keepGeo = false;
        m_newWidth = m_oldWidth;
        m_newHeight = m_oldHeight;
        ShowWidth();
        ShowHeight();
        // Parses the width text, so ShowWidth has to come before it.
        WidthEdited();
    } else {
        // Takes the counts from the current extent and pixel size, as if the document width had
        // been typed.
        RuleDocument(true);
    }
}

void ImageSizeModel::SetKeepGeoCoordinates(bool on)
{
    m_keepGeo = on;
    if (!on)
        return;
    // A fixed extent needs counts that can change. SetResample(true) does not clear m_keepGeo, so
    // the flag set above survives the call.
    if (!m_resample)
        SetResample(true);
    // The extent starts again from the raster's stored georeference.
    if (CGeoInfo* stored = m_raster->GetGeoInfoA()) {
        // The stored corner gets the same one-pixel shift as in ReadRaster, by the stored pixel
        // size and not by the one edited so far.
        m_workGeo->upperLeftX = stored->upperLeftX;
        m_workGeo->upperLeftY = stored->upperLeftY;
        m_workGeo->lowerRightX = stored->lowerRightX + stored->pixelWidth;
        m_workGeo->lowerRightY = stored->lowerRightY - stored->pixelHeight;
    }
    ShowDocumentWidth();
    ShowDocumentHeight();
    // Fits the counts to the restored extent at the current pixel size.
    RuleDocument(true);
}

void ImageSizeModel::ToggleGeoPanel()
{
    m_geoPanelShown = !m_geoPanelShown;
    // The rules pass over these texts while the panel is closed, so they are written anew on
    // opening.
    if (m_geoPanelShown) {
        ShowCorners();
        ShowPixelWidth();
        ShowPixelHeight();
    }
}

void ImageSizeModel::SetWidthUnit(int unit)
{
    // Changes only how the width is shown and how the next typed text is read; the count stays.
    m_widthUnit = unit;
    ShowWidth();
}

void ImageSizeModel::SetHeightUnit(int unit)
{
    m_heightUnit = unit;
    ShowHeight();
}

void ImageSizeModel::SetDocumentWidthUnit(int code)
{
    // Takes a unit code, not a list position. The extent itself stays in the projection's unit.
    m_docWidthUnit = code;
    ShowDocumentWidth();
}

void ImageSizeModel::SetDocumentHeightUnit(int code)
{
    m_docHeightUnit = code;
    ShowDocumentHeight();
}

void ImageSizeModel::SetResolutionUnit(int code)
{
    m_resolutionUnit = code;
    ShowResolution();
}

void ImageSizeModel::SetPanelUnit(int code)
{
    m_panelUnit = code;
    ShowCorners();
    ShowPixelWidth();
    ShowPixelHeight();
}

// ---- OK and apply

SizeCheck ImageSizeModel::CheckOk() const
{
    // Text and count are tested together because they can disagree: 0.1 percent of 800 is a
    // positive text but gives 0 pixels. The height needs its own test, as a width of 1 for a
    // raster of 800 by 600 leaves a height of 0.
    if (ov::ParseLeadingDouble(GetText(SizeField::Width)) <= 0 || m_newWidth < 1)
        return {false, SizeField::Width, false};
    if (ov::ParseLeadingDouble(GetText(SizeField::Height)) <= 0 || m_newHeight < 1)
        return {false, SizeField::Height, false};
    // A pixel size of 0 would reach the georeference and an infinite print resolution.
    if (!(std::isfinite(m_workGeo->pixelWidth) && m_workGeo->pixelWidth > 0))
        return {false, SizeField::PixelWidth, true};
    if (!(std::isfinite(m_workGeo->pixelHeight) && m_workGeo->pixelHeight > 0))
        return {false, SizeField::PixelHeight, true};
    return {};
}

bool ImageSizeModel::Apply()
{
    m_oldWidth = m_raster->GetWidth();
    m_oldHeight = m_raster->GetHeight();
    // ReadRaster overwrites the members after a commit, so the sizes before the change are held
    // here for the scales reported at the end.
    const int64_t oldWidth = m_oldWidth;
    const int64_t oldHeight = m_oldHeight;
    CGeoInfo& g = *m_workGeo;
    // Takes back the shift made in ReadRaster, because the resampler and the raster are handed the
    // corner one pixel in.
    g.lowerRightX -= g.pixelWidth;
    g.lowerRightY += g.pixelHeight;
    if (m_resample) {
        ResampleRequest request;
        request.context = m_context;
        request.document = m_document;
        request.layerIndex = m_layerIndex;
        request.workGeo = m_workGeo;
        request.newWidth = m_newWidth;
        request.newHeight = m_newHeight;
        request.kind = m_interpolation;
        request.recordHistory = m_recordHistory;
        const ResampleResult result = ResampleLayer(request);
        if (result == ResampleResult::Committed) {
            // The layer's raster is looked up again after a commit, before the new size and
            // georeference are read from it.
            m_raster = RasterAt(m_document, m_layerIndex);
            ReadRaster();
        } else if (result != ResampleResult::Unchanged) {
            // Nothing was resampled: no print resolution, no reset, arguments unchanged.
            g.lowerRightX += g.pixelWidth;
            g.lowerRightY -= g.pixelHeight;
            return false;
        }
    } else {
        Ckor_History* history = m_document->GetHistory();
        // Only the georeference changes on this path, so the history entry is given the raster's
        // and, when there is one, the document's. This comes before the assignment below, while
        // the raster's object still holds its old values.
        if (m_recordHistory && history) {
            CGeoInfo* rasterGeo = m_raster->GetGeoInfoA();
            const int item = history->AddItem(Text(IDS_IMG_SIZE).c_str(), 1, m_layerIndex,
                                              static_cast<COV_Object*>(rasterGeo), 1, nullptr, ModuleHandle(), 3008);
            if (Ckor_HistoryItem* entry = item >= 0 ? history->GetItem(item) : nullptr)
                if (CGeoInfo* docGeo = m_document->GetDocGeoInfo())
                    entry->AddAction(1, -1, static_cast<COV_Object*>(docGeo), nullptr);
        }
        if (CGeoInfo* rasterGeo = m_raster->GetGeoInfoA())
            *rasterGeo = g;
    }
    // A committed resample read the new raster back: the working georeference is a new one.
    const double pw = CGeoInfo::TransformUnit(kInch, ProjectionUnit(), m_workGeo->pixelWidth);
    const double ph = CGeoInfo::TransformUnit(kInch, ProjectionUnit(), m_workGeo->pixelHeight);
    // Pixels per inch are the inverse of a pixel size in inches: 0.005 gives 200. CheckOk refuses
    // a pixel size of 0, which would be divided by here.
    const double x = 1.0 / pw;
    const double y = 1.0 / ph;
    m_raster->SetPrintResolution(CPare(x, y), 0);
    m_document->SetPrintResolution(x, y, 0);
    if (auto* document = dynamic_cast<COrvDoc*>(m_document))
        if (document->GetInfo())
            document->GetInfo()->ResetPixelSize(0, document->GetLayers());
    m_document->RedrawViews(1, -1);
    if (m_args) {
        // Reports the scale that was reached, which can differ from the one asked for: 33.3
        // percent of 800 gives 266 pixels, and 33.25 comes back.
        m_args->scaleX = static_cast<double>(m_newWidth) / static_cast<double>(oldWidth) * 100.0;
        m_args->scaleY = static_cast<double>(m_newHeight) / static_cast<double>(oldHeight) * 100.0;
        m_args->interpolation = m_interpolation;
        m_args->keepGeoCoordinates = m_keepGeo ? 1 : 0;
    }
    return true;
}

}  // namespace imagefx
