/*
 * Holds the georeference of a raster: the centres of its upper left and lower right pixels, the
 * pixel size and an owned projection whose unit all these numbers are in. Getters convert copies
 * to another unit or pixel kind, while SetUnitType converts the stored values themselves. The
 * Check methods bring corners and pixel size back into agreement with an image size. Names come
 * from a plug-in module or built-in tables, and the whole state can be written to and read from a
 * flat record that starts with its own length.
 */
#include "geo/GeoInfo.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "core/Attributes.h"
#include "context/MainApp.h"
#include "geo/GeoNames.h"
#include "geo/GeoRecordIO.h"
#include "geo/UnitsOfMeasure.h"
#include "platform/Cp1251.h"
#include "platform/StringTable.h"

namespace {

// In this unit the numbers have nothing to be converted from, so SetUnitType leaves them as they
// are.
constexpr int kUnitNone = 10000;
constexpr int kNamesModuleKind = 100;
// Buffers passed to the name getters must have room for this many bytes, because this constant is
// the size given to the copy.
constexpr size_t kNameBufferSize = 256;
// The fixed part of the flat record: size, six doubles, pixel kind.
constexpr long kFixedRecordSize = 56;

bool SameBits(double a, double b)
{
    // Compares representations instead of values: a NaN equals the same NaN, while 0.0 and -0.0
    // differ.
    return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

}  // namespace

CGeoInfo::CGeoInfo(Ckor_MainApp* app)
    : COV_Object(OV_CLASS_GEOINFO)
    , m_projection(new CXMLGeoProjection())
    , m_app(app)
{
    // Without an image the corners and pixel sizes end as 0 and only the pixel kind may come from
    // the settings. Reset reads m_app, so that member has to be set before this call.
    InitialGeoInfo(static_cast<COV_ImageInfo*>(nullptr));
}

// Makes its own projection first, because the assignment copies into an existing one. The
// application pointer is taken here, since the assignment does not touch it.
CGeoInfo::CGeoInfo(const CGeoInfo& other)
    : COV_Object(OV_CLASS_GEOINFO)
    , m_projection(new CXMLGeoProjection())
    , m_app(other.m_app)
{
    *this = other;
}

CGeoInfo::~CGeoInfo()
{
    delete m_projection;
}

CGeoInfo& CGeoInfo::operator=(const CGeoInfo& other)
{
    if (&other == this)
        return *this;
    pixelKind = other.pixelKind;
    // The projection's contents are copied, not the pointer: each georeference deletes its own
    // projection.
    m_projection->CopyFrom(other.m_projection);
    upperLeftX = other.upperLeftX;
    upperLeftY = other.upperLeftY;
    lowerRightX = other.lowerRightX;
    lowerRightY = other.lowerRightY;
    pixelWidth = other.pixelWidth;
    pixelHeight = other.pixelHeight;
    m_resourceModule = other.m_resourceModule;
    return *this;
}

bool CGeoInfo::operator==(const CGeoInfo& other) const
{
    // The application and the names module are left out, so two georeferences that differ only in
    // those are equal.
    return pixelKind == other.pixelKind && m_projection->IsEqual(other.m_projection, 0) &&
           SameBits(upperLeftX, other.upperLeftX) && SameBits(upperLeftY, other.upperLeftY) &&
           SameBits(lowerRightX, other.lowerRightX) && SameBits(lowerRightY, other.lowerRightY) &&
           SameBits(pixelWidth, other.pixelWidth) && SameBits(pixelHeight, other.pixelHeight);
}

// ---------------------------------------------------------------- unit conversions

int CGeoInfo::IsLinearUnit(int unit)
{
    return fnc_UOM::IsLinearUom(unit);
}

int CGeoInfo::IsAngleUnit(int unit)
{
    return fnc_UOM::IsAngleUom(unit);
}

double CGeoInfo::UnitToMeter(int unit, double value)
{
    return fnc_UOM::UnitToMeter(unit, value);
}

double CGeoInfo::MeterToUnit(int unit, double metres)
{
    return fnc_UOM::MeterToUnit(unit, metres);
}

double CGeoInfo::UnitToDegree(int unit, double value)
{
    return fnc_UOM::AngleToDegree(unit, value);
}

double CGeoInfo::DegreeToUnit(int unit, double degrees)
{
    return fnc_UOM::AngleDegreeToUnit(unit, degrees);
}

// Mind the order: the target unit comes first. Values pass through metres or degrees, and a pair
// that mixes a length with an angle, or has an unknown unit, returns the value unchanged.
double CGeoInfo::TransformUnit(int toUnit, int fromUnit, double value)
{
    if (toUnit == fromUnit)
        return value;
    if (IsLinearUnit(toUnit) && IsLinearUnit(fromUnit))
        return MeterToUnit(toUnit, UnitToMeter(fromUnit, value));
    if (IsAngleUnit(toUnit) && IsAngleUnit(fromUnit))
        return DegreeToUnit(toUnit, UnitToDegree(fromUnit, value));
    return value;
}

double CGeoInfo::TransformUnit(int toUnit, double value) const
{
    // The value is taken to be in the projection's present unit.
    return TransformUnit(toUnit, m_projection->GetUnit(), value);
}

// ---------------------------------------------------------------- positions

tagOV_MAPCOORDINATE CGeoInfo::Position(double x, double y, int unit, int kind) const
{
    // Between the two kinds a position moves by half a pixel, in the projection's unit.
    if (pixelKind == OV_PIXEL_AREA && kind == OV_PIXEL_POINT) {
        // With pixels of 10 by 10, (100, 200) becomes (95, 205): half a pixel to the left and up,
        // as y grows upwards.
        x -= pixelWidth / 2;
        y += pixelHeight / 2;
    } else if (pixelKind == OV_PIXEL_POINT && kind == OV_PIXEL_AREA) {
        x += pixelWidth / 2;
        y -= pixelHeight / 2;
    }
    return {TransformUnit(unit, x), TransformUnit(unit, y)};
}

tagOV_MAPCOORDINATE CGeoInfo::GetUpperLeftCenter() const
{
    return {upperLeftX, upperLeftY};
}

tagOV_MAPCOORDINATE CGeoInfo::GetUpperLeftCenter(int unit) const
{
    return {TransformUnit(unit, upperLeftX), TransformUnit(unit, upperLeftY)};
}

tagOV_MAPCOORDINATE CGeoInfo::GetUpperLeftCenter(int unit, int kind) const
{
    return Position(upperLeftX, upperLeftY, unit, kind);
}

tagOV_MAPCOORDINATE CGeoInfo::GetLowerRightCenter() const
{
    return {lowerRightX, lowerRightY};
}

tagOV_MAPCOORDINATE CGeoInfo::GetLowerRightCenter(int unit) const
{
    return {TransformUnit(unit, lowerRightX), TransformUnit(unit, lowerRightY)};
}

tagOV_MAPCOORDINATE CGeoInfo::GetLowerRightCenter(int unit, int kind) const
{
    return Position(lowerRightX, lowerRightY, unit, kind);
}

namespace {

tagOV_MAPCOORDINATE Middle(const tagOV_MAPCOORDINATE& a, const tagOV_MAPCOORDINATE& b)
{
    return {(a.x + b.x) / 2, (a.y + b.y) / 2};
}

}  // namespace

tagOV_MAPCOORDINATE CGeoInfo::GetMiddleCenter() const
{
    return Middle(GetUpperLeftCenter(), GetLowerRightCenter());
}

tagOV_MAPCOORDINATE CGeoInfo::GetMiddleCenter(int unit) const
{
    return Middle(GetUpperLeftCenter(unit), GetLowerRightCenter(unit));
}

tagOV_MAPCOORDINATE CGeoInfo::GetMiddleCenter(int unit, int kind) const
{
    return Middle(GetUpperLeftCenter(unit, kind), GetLowerRightCenter(unit, kind));
}

tagOV_PIXELSIZE CGeoInfo::GetPixelSize() const
{
    return {pixelWidth, pixelHeight};
}

tagOV_PIXELSIZE CGeoInfo::GetPixelSize(int unit) const
{
    return {TransformUnit(unit, pixelWidth), TransformUnit(unit, pixelHeight)};
}

void CGeoInfo::SetUnitType(int unit)
{
    // The old unit is read once and passed on explicitly, and the projection gets the new one
    // last. Setting it earlier would lose the unit that the stored numbers are still in.
    const int old = m_projection->GetUnit();
    if (old != kUnitNone) {
        upperLeftX = TransformUnit(unit, old, upperLeftX);
        upperLeftY = TransformUnit(unit, old, upperLeftY);
        lowerRightX = TransformUnit(unit, old, lowerRightX);
        lowerRightY = TransformUnit(unit, old, lowerRightY);
        pixelHeight = TransformUnit(unit, old, pixelHeight);
        pixelWidth = TransformUnit(unit, old, pixelWidth);
    }
    m_projection->SetUnit(unit);
}

void CGeoInfo::SetPixelFromResolutions(int resolutionUnit, double xResolution, double yResolution)
{
    // Zero, negative, NaN and extreme resolutions are refused before anything changes, so the unit
    // and pixel sizes stay as they were.
    const auto usable = [](double r) { return r > 1e-16 && r < 1e100; };
    if (!usable(xResolution) || !usable(yResolution))
        return;
    m_projection->SetUnit(10002);
    // Both cases give centimetres per pixel: 300 dots per inch make 2.54 / 300, about 0.00847, and
    // 100 dots per centimetre make 0.01. The unit is set directly on the projection, without
    // converting the corners, which Reset fills in afterwards.
    const double perDot = resolutionUnit == 1 ? 1.0 : 2.54;
    pixelWidth = perDot / xResolution;
    pixelHeight = perDot / yResolution;
}

// ---------------------------------------------------------------- reset and settings

void CGeoInfo::InitialGeoInfo(COV_ImageInfo* image)
{
    ov::GeoImageFacts facts;
    const ov::GeoImageFactsReader reader = ov::GetGeoImageFactsReader();
    // With no image, no installed reader or a reader that fails, the reset goes ahead without
    // image facts.
    if (image && reader && reader(image, facts))
        Reset(&facts);
    else
        Reset(nullptr);
}

void CGeoInfo::InitialGeoInfo(const ov::GeoImageFacts& image)
{
    Reset(&image);
}

void CGeoInfo::Reset(const ov::GeoImageFacts* image)
{
    // Defaults come before GetAttributes, which overwrites just what it finds in the settings.
    m_resourceModule = nullptr;
    pixelKind = OV_PIXEL_AREA;
    upperLeftX = upperLeftY = lowerRightX = lowerRightY = 0.0;
    pixelWidth = pixelHeight = 0.0;
    GetAttributes();
    // Only the pixel kind of the settings is kept here; the sizes come from the image.
    pixelWidth = pixelHeight = 0.0;
    if (image) {
        SetPixelFromResolutions(image->resolutionUnit, image->xResolution, image->yResolution);
        upperLeftX = 0.0;
        upperLeftY = 0.0;
        // Corners are pixel centres, so 1000 pixels of 0.01 span 999 steps and end at 9.99. The y
        // value is negative because rows run downwards from 0.
        lowerRightX = static_cast<double>(image->width - 1) * pixelWidth;
        lowerRightY = -static_cast<double>(image->height - 1) * pixelHeight;
    }
    ov::GeoAppServices* services = ov::GetGeoAppServices();
    if (m_app && services) {
        // There is no early exit, so if several modules have this kind the last one loaded
        // supplies the names. The pointer is borrowed and must stay valid while names are asked
        // for.
        for (const ov::GeoModuleEntry& module : services->GetKeptModules(m_app)) {
            if (module.kind == kNamesModuleKind)
                m_resourceModule = module.resources;
        }
    }
}

void CGeoInfo::GetAttributes()
{
    ov::GeoAppServices* services = ov::GetGeoAppServices();
    Ckor_Attributes* settings = m_app && services ? services->GetAttributes(m_app) : nullptr;
    if (settings == nullptr)
        return;
    static const char* const kSection = "География";
    if (settings->FindAttribute(kSection, "Тип пиксела")) {
        if (Ckor_AttributeValue* item = settings->Item(kSection, "Тип пиксела")) {
            const int selected = item->GetEnumSel();
            // A negative selection means that nothing is chosen. The kind is recognised by its
            // exact Russian text, and any other text keeps the present kind.
            const char* text = selected >= 0 ? item->GetEnumString(static_cast<uint32_t>(selected)) : nullptr;
            if (text && std::strcmp(text, "Площадной") == 0)
                pixelKind = OV_PIXEL_AREA;
            else if (text && std::strcmp(text, "Точечный") == 0)
                pixelKind = OV_PIXEL_POINT;
        }
    }
    if (settings->FindAttribute(kSection, "Ширина пиксела")) {
        if (Ckor_AttributeValue* item = settings->Item(kSection, "Ширина пиксела"))
            pixelWidth = item->GetDouble();
    }
    if (settings->FindAttribute(kSection, "Высота пиксела")) {
        if (Ckor_AttributeValue* item = settings->Item(kSection, "Высота пиксела"))
            pixelHeight = item->GetDouble();
    }
    // Written as a negated comparison so that NaN is turned into 0 together with negative sizes.
    if (!(pixelWidth > 0))
        pixelWidth = 0.0;
    if (!(pixelHeight > 0))
        pixelHeight = 0.0;
}

// ---------------------------------------------------------------- image size consistency

void CGeoInfo::CheckLowerRight(long long width, long long height)
{
    // The upper left corner is the fixed point: from y 100, 11 rows of height 10 end at 0. A size
    // of 0 leaves the old lower right value on that axis.
    if (height != 0)
        lowerRightY = upperLeftY - static_cast<double>(height - 1) * pixelHeight;
    if (width != 0)
        lowerRightX = upperLeftX + static_cast<double>(width - 1) * pixelWidth;
    // A single row would put both corners on the same y. One pixel is added so that the rectangle
    // keeps an extent, and the same goes for a single column below.
    if (lowerRightY == upperLeftY)
        lowerRightY -= pixelHeight;
    if (lowerRightX == upperLeftX)
        lowerRightX += pixelWidth;
}

void CGeoInfo::CheckUpperLeft(long long width, long long height)
{
    // The mirror of CheckLowerRight with the lower right corner fixed: from x 100, 11 columns of
    // width 10 start at 0.
    if (height != 0)
        upperLeftY = lowerRightY + static_cast<double>(height - 1) * pixelHeight;
    if (width != 0)
        upperLeftX = lowerRightX - static_cast<double>(width - 1) * pixelWidth;
    if (upperLeftY == lowerRightY)
        upperLeftY += pixelHeight;
    if (upperLeftX == lowerRightX)
        upperLeftX -= pixelWidth;
}

void CGeoInfo::CheckMapinfo(long long width, long long height)
{
    // An axis of 0 or 1 pixels has no span to divide: it keeps its pixel size, and the lower
    // right is then derived from it.
    const bool keepWidth = width == 0 || width == 1;
    const bool keepHeight = height == 0 || height == 1;
    // Divides by the steps between pixel centres, not by the pixels: corners at 0 and 90 with 10
    // columns give a width of 10.
    if (!keepWidth)
        pixelWidth = (lowerRightX - upperLeftX) / static_cast<double>(width - 1);
    if (!keepHeight)
        pixelHeight = (upperLeftY - lowerRightY) / static_cast<double>(height - 1);
    const auto usable = [](double size) { return std::isfinite(size) && size > 0; };
    // Reversed or equal corners give a negative or zero size, and bad input may give one that is
    // not finite. A tiny positive size replaces it, and the lower right corner is moved to match.
    if (!usable(pixelWidth)) {
        pixelWidth = 1e-10;
        CheckLowerRight(width, height);
    }
    if (!usable(pixelHeight)) {
        pixelHeight = 1e-10;
        CheckLowerRight(width, height);
    }
    if (keepWidth || keepHeight)
        CheckLowerRight(width, height);
}

void CGeoInfo::OffsetMapinfo(double dx, double dy)
{
    // Both corners move by the same amount, given in the projection's unit, so the pixel size
    // stays right.
    upperLeftX += dx;
    lowerRightX += dx;
    upperLeftY += dy;
    lowerRightY += dy;
}

COV_Rect3DD CGeoInfo::GetBoundRect() const
{
    return COV_Rect3DD(upperLeftX, upperLeftY, lowerRightX, lowerRightY);
}

int CGeoInfo::IsCorrect() const
{
    return upperLeftX >= lowerRightX && upperLeftY <= lowerRightY ? 0 : 1;
}

int CGeoInfo::IsNull() const
{
    // An axis counts as empty only when both its ends are exactly 0; two equal ends at 5 do not.
    // One empty axis is enough for the result.
    const bool noWidth = upperLeftX == lowerRightX && upperLeftX == 0.0;
    const bool noHeight = upperLeftY == lowerRightY && upperLeftY == 0.0;
    return noWidth || noHeight ? 1 : 0;
}

// ---------------------------------------------------------------- names

std::string CGeoInfo::LoadName(int id) const
{
    // A names module (a plug-in of kind 100) answers first, the kernel's own names second. The
    // program's string table is never asked: its numbers mean other things (23 is "Orvanta").
    if (m_resourceModule) {
        if (const char* text = m_resourceModule->Find(id))
            return text;
    }
    // An unknown number gives an empty string, which the unit name getters take as the sign to try
    // fnc_UOM.
    const char* own = ov::FindGeoName(id);
    return own ? std::string(own) : std::string();
}

void CGeoInfo::GetModelName(unsigned long modelType, char* buffer) const
{
    // Model names are numbered from 100, so model type 3 asks for name 103.
    if (buffer)
        ov::Utf8CopyToBuffer(LoadName(100 + static_cast<int>(modelType)), buffer, kNameBufferSize);
}

void CGeoInfo::GetUnitName(unsigned long unit, char* buffer) const
{
    if (buffer == nullptr)
        return;
    const std::string text = LoadName(static_cast<int>(unit));
    ov::Utf8CopyToBuffer(text, buffer, kNameBufferSize);
    if (text.empty())
        fnc_UOM::GetUomName(static_cast<int>(unit), buffer);
}

void CGeoInfo::GetUnitName(char* buffer) const
{
    GetUnitName(static_cast<unsigned long>(m_projection->GetUnit()), buffer);
}

void CGeoInfo::GetShortUnitName(unsigned long unit, char* buffer) const
{
    if (buffer == nullptr)
        return;
    // Short names lie 10000 above the full ones: unit 9001 asks for 19001. If there is none, the
    // fallback is the same fnc_UOM name that GetUnitName uses.
    const std::string text = LoadName(10000 + static_cast<int>(unit));
    ov::Utf8CopyToBuffer(text, buffer, kNameBufferSize);
    if (text.empty())
        fnc_UOM::GetUomName(static_cast<int>(unit), buffer);
}

void CGeoInfo::GetShortUnitName(char* buffer) const
{
    GetShortUnitName(static_cast<unsigned long>(m_projection->GetUnit()), buffer);
}

void CGeoInfo::GetTransMethodName(unsigned long kind, char* buffer) const
{
    if (buffer)
        ov::Utf8CopyToBuffer(LoadName(static_cast<int>(kind)), buffer, kNameBufferSize);
}

// ---------------------------------------------------------------- flat record

long CGeoInfo::GetSerializeSize(void* buffer, int read) const
{
    // While a container reads, the size of an embedded georeference is what its record says.
    if (buffer && read)
        return ov::geo::FirstInt32(buffer);
    // The fixed part is 4 bytes of size, six doubles of 8 and 4 bytes of pixel kind, 56 together.
    // A field added to WriteRecord and ReadRecord has to be counted there as well.
    return kFixedRecordSize + m_projection->GetSerializeSize(nullptr, 0);
}

long CGeoInfo::Serialize(void* buffer, int read)
{
    if (buffer == nullptr)
        return GetSerializeSize(nullptr, 0);
    if (read) {
        // No length is passed in, so the record's own size sets the limit of the reader, and the
        // caller must make sure that the buffer really holds that many bytes.
        const long total = ov::geo::StoredRecordSize(buffer);
        if (total < 0)
            return 0;
        ov::ByteReader reader(buffer, static_cast<size_t>(total));
        return ReadRecord(reader);
    }
    // The buffer must have at least the size that a call with a null buffer returns.
    ov::ByteWriter writer(buffer, static_cast<size_t>(GetSerializeSize(nullptr, 0)));
    return WriteRecord(writer);
}

long CGeoInfo::Serialize(void* buffer, int read, size_t size)
{
    if (buffer == nullptr)
        return GetSerializeSize(nullptr, 0);
    if (read) {
        // Here the caller's size limits the reading, whatever length the record claims.
        ov::ByteReader reader(buffer, size);
        return ReadRecord(reader);
    }
    ov::ByteWriter writer(buffer, size);
    return WriteRecord(writer);
}

long CGeoInfo::WriteRecord(ov::ByteWriter& writer) const
{
    // The length goes in front of the data, so it has to be known before anything is written; one
    // that does not fit 32 bits is refused.
    const long total = GetSerializeSize(nullptr, 0);
    if (total > std::numeric_limits<int32_t>::max())
        return 0;
    const size_t start = writer.Position();
    writer.I32(static_cast<int32_t>(total));
    writer.F64(upperLeftX);
    writer.F64(upperLeftY);
    writer.F64(lowerRightX);
    writer.F64(lowerRightY);
    writer.F64(pixelWidth);
    writer.F64(pixelHeight);
    writer.I32(pixelKind);
    if (!writer.Ok() || !m_projection->WriteRecord(writer))
        return 0;
    // The bytes written must match the length announced at the start, or a reader relying on it
    // would continue at the wrong place. On a 0 result part of the record may already be in the
    // buffer.
    if (writer.Position() - start != static_cast<size_t>(total))
        return 0;
    return total;
}

long CGeoInfo::ReadRecord(ov::ByteReader& reader)
{
    ov::ByteReader r = ov::geo::OpenRecord(reader);
    const double ulx = r.F64();
    const double uly = r.F64();
    const double lrx = r.F64();
    const double lry = r.F64();
    const double pw = r.F64();
    const double ph = r.F64();
    const int32_t kind = r.I32();
    // Reading goes into locals and a temporary projection, and the members are assigned only after
    // everything was read. A damaged record therefore leaves the georeference as it was.
    CXMLGeoProjection projection;
    projection.CopyFrom(m_projection);
    if (!r.Ok() || !projection.ReadRecord(r)) {
        // Failing the outer reader as well lets a container that embeds this record notice the
        // error.
        reader.Fail();
        return 0;
    }
    upperLeftX = ulx;
    upperLeftY = uly;
    lowerRightX = lrx;
    lowerRightY = lry;
    pixelWidth = pw;
    pixelHeight = ph;
    pixelKind = kind;
    m_projection->CopyFrom(&projection);
    return ov::geo::Consume(reader, r.Position());
}
