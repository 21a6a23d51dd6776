#pragma once
// The georeference every raster layer, vector layer, GCP layer and document carries: its
// coordinate system (an owned projection record), the map positions of the upper-left and the
// lower-right pixel, the size of one pixel, and the pixel kind that says which point of a pixel
// those positions denote. Positions and sizes are kept in the projection's unit and handed out
// in any unit asked for. The class also holds the system's static unit conversions.
//
// The positions, the pixel size and the pixel kind are public fields: the format plug-ins, the
// GCP layer and the move tool read and write them directly. Y grows upwards, so a north-up
// image has a positive pixel height and its lower-right y below its upper-left y.

#include <cstdint>

#include "core/Object.h"
#include "core/Rect.h"
#include "geo/GeoAppServices.h"
#include "geo/XMLGeoProjection.h"
#include "platform/ByteIO.h"

class Ckor_MainApp;
class COV_ImageInfo;
class ITransformerManager;

namespace ov {
class ResourceModule;
}

struct tagOV_MAPCOORDINATE {
    double x;
    double y;
};
static_assert(sizeof(tagOV_MAPCOORDINATE) == 16);

struct tagOV_PIXELSIZE {
    double width;
    double height;
};
static_assert(sizeof(tagOV_PIXELSIZE) == 16);

// Pixel kinds: the positions name the centre of a pixel (area) or its upper-left point (point).
enum : int {
    OV_PIXEL_AREA = 0,
    OV_PIXEL_POINT = 1,
};

class CGeoInfo : public COV_Object {
public:
    explicit CGeoInfo(Ckor_MainApp* app);
    // A deep copy: the copy has a projection of its own.
    CGeoInfo(const CGeoInfo& other);
    ~CGeoInfo() override;
    // Copies the pixel kind, the projection's contents, the positions, the pixel size and the
    // names module; each georeference keeps its own projection object and application.
    CGeoInfo& operator=(const CGeoInfo& other);
    // Same pixel kind, equal projections (names compared) and bit-for-bit equal positions and
    // pixel size.
    bool operator==(const CGeoInfo& other) const;

    // ---- the system's unit conversions (unit codes of fnc_UOM)
    static int IsLinearUnit(int unit);
    static int IsAngleUnit(int unit);
    static double UnitToMeter(int unit, double value);
    static double MeterToUnit(int unit, double metres);
    static double UnitToDegree(int unit, double value);
    static double DegreeToUnit(int unit, double degrees);
    // Between two length units through metres, between two angle units through degrees; the
    // value unchanged when the units are equal or of different kinds.
    static double TransformUnit(int toUnit, int fromUnit, double value);
    // From the projection's unit.
    double TransformUnit(int toUnit, double value) const;

    // The kernel's own transformation from the source's coordinate system to the destination's;
    // freed with Release, and both georeferences must outlive it. Null when memory is exhausted.
    static ITransformerManager* CreateTransformManager(CGeoInfo* source, CGeoInfo* destination, Ckor_MainApp* app);

    CXMLGeoProjection* GetGeoProjection() const { return m_projection; }
    Ckor_MainApp* GetApp() const { return m_app; }

    // ---- positions: stored; converted into a unit; shifted to a pixel kind and converted
    tagOV_MAPCOORDINATE GetUpperLeftCenter() const;
    tagOV_MAPCOORDINATE GetUpperLeftCenter(int unit) const;
    tagOV_MAPCOORDINATE GetUpperLeftCenter(int unit, int pixelKind) const;
    tagOV_MAPCOORDINATE GetLowerRightCenter() const;
    tagOV_MAPCOORDINATE GetLowerRightCenter(int unit) const;
    tagOV_MAPCOORDINATE GetLowerRightCenter(int unit, int pixelKind) const;
    tagOV_MAPCOORDINATE GetMiddleCenter() const;
    tagOV_MAPCOORDINATE GetMiddleCenter(int unit) const;
    tagOV_MAPCOORDINATE GetMiddleCenter(int unit, int pixelKind) const;
    tagOV_PIXELSIZE GetPixelSize() const;
    tagOV_PIXELSIZE GetPixelSize(int unit) const;

    // Changes the projection's unit, converting the positions and the pixel size (unless the
    // georeference had no unit, or the units are of different kinds).
    void SetUnitType(int unit);
    // Pixel size in centimetres from a print resolution (unit 1 dots per centimetre, anything
    // else dots per inch); resolutions outside (1e-16, 1e100) change nothing.
    void SetPixelFromResolutions(int resolutionUnit, double xResolution, double yResolution);
    // Resets the georeference; with an image, from its size and print resolution. The projection
    // keeps everything but, through the resolution, its unit.
    void InitialGeoInfo(COV_ImageInfo* image);
    void InitialGeoInfo(const ov::GeoImageFacts& image);

    // Keep positions and pixel size consistent with an image of width x height pixels.
    void CheckLowerRight(long long width, long long height);
    void CheckUpperLeft(long long width, long long height);
    void CheckMapinfo(long long width, long long height);
    void OffsetMapinfo(double dx, double dy);

    COV_Rect3DD GetBoundRect() const;
    int IsCorrect() const;
    int IsNull() const;

    // ---- display names, written into buffers of 256 bytes (255 and a terminator, cut at a
    // character boundary); the forms without a code name the projection's own unit
    void GetModelName(unsigned long modelType, char* buffer) const;
    void GetUnitName(unsigned long unit, char* buffer) const;
    void GetUnitName(char* buffer) const;
    void GetShortUnitName(unsigned long unit, char* buffer) const;
    void GetShortUnitName(char* buffer) const;
    void GetTransMethodName(unsigned long kind, char* buffer) const;

    // ---- the flat record: total size, six doubles, the pixel kind, then the projection record
    // (GetSerializeSize with a buffer and a nonzero read flag gives the record's stored size).
    // A null buffer asks for the size. Reading from a bare buffer can only trust the record's
    // own total size as its bound; containers that know their bytes use the sized form.
    long GetSerializeSize(void* buffer, int read) const;
    long Serialize(void* buffer, int read);
    // Bounded forms for containers that know their bytes: 0 on a bad record, which leaves the
    // georeference as it was. With a size, reading takes no more than `size` bytes and writing
    // fails (0) when the record does not fit.
    long Serialize(void* buffer, int read, size_t size);
    long ReadRecord(ov::ByteReader& reader);
    long WriteRecord(ov::ByteWriter& writer) const;

protected:
    // Reads the pixel kind and size settings of the application's "География" section.
    void GetAttributes();

private:
    void Reset(const ov::GeoImageFacts* image);
    tagOV_MAPCOORDINATE Position(double x, double y, int unit, int pixelKind) const;
    std::string LoadName(int id) const;

    const ov::ResourceModule* m_resourceModule = nullptr;
    CXMLGeoProjection* m_projection;
    Ckor_MainApp* m_app;

public:
    double upperLeftX = 0.0;
    double upperLeftY = 0.0;
    double lowerRightX = 0.0;
    double lowerRightY = 0.0;
    double pixelWidth = 0.0;
    double pixelHeight = 0.0;
    int pixelKind = OV_PIXEL_AREA;
};
