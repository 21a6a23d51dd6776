#pragma once
// Typed entity records: the fields of one entity kind, filled from the entity's group list one
// entity at a time for the import, and built from vector objects by the writer. Every record
// starts with its kind; the fields follow in the order of the DXF kind's groups. A field keeps
// the value type of its group code, with 280-299 cut to their low byte; "name" fields keep at
// most their width of a text, other texts are whole. Arrays hold the elements that the file
// filled, and their counts say how many that is.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "DxfModel.h"

struct DXF_POINT {
    double x = 0.0, y = 0.0, z = 0.0;
};

struct DXF_RECORD {
    explicit DXF_RECORD(int32_t k) : kind(k) {}
    virtual ~DXF_RECORD() = default;
    DXF_RECORD(const DXF_RECORD&) = default;
    DXF_RECORD& operator=(const DXF_RECORD&) = default;
    int32_t kind;
};

// The groups that most kinds share, each set once in a base that the records derive from:
// the subclass marker (the first 100, cut to a width that each kind's table gives), the
// extrusion direction (210, which some kinds call their normal) and the thickness (39), whose
// default differs by kind.
struct DXF_SUBCLASS_FIELDS : DXF_RECORD {
    explicit DXF_SUBCLASS_FIELDS(int32_t k) : DXF_RECORD(k) {}
    std::string subclass;
};

struct DXF_EXTRUDED_FIELDS : DXF_SUBCLASS_FIELDS {
    explicit DXF_EXTRUDED_FIELDS(int32_t k) : DXF_SUBCLASS_FIELDS(k) {}
    DXF_POINT extrusion;       // 210
};

struct DXF_THICK_FIELDS : DXF_EXTRUDED_FIELDS {
    explicit DXF_THICK_FIELDS(int32_t k, double thickness0 = 1.0) : DXF_EXTRUDED_FIELDS(k), thickness(thickness0) {}
    double thickness;          // 39
};

// ARC and CIRCLE: the circle that an arc is cut from.
struct DXF_ROUND_FIELDS : DXF_THICK_FIELDS {
    explicit DXF_ROUND_FIELDS(int32_t k) : DXF_THICK_FIELDS(k) {}
    DXF_POINT centre;          // 10
    double radius = 0.0;       // 40
};

// SHAPE and the texts: how a glyph run is sized and slanted.
struct DXF_GLYPH_FIELDS : DXF_THICK_FIELDS {
    DXF_GLYPH_FIELDS(int32_t k, double thickness0) : DXF_THICK_FIELDS(k, thickness0) {}
    double height = 0.0;       // 40
    double rotation = 0.0;     // 50
    double widthFactor = 1.0;  // 41
    double oblique = 0.0;      // 51
};

// INSERT and UNDERLAY: where a referenced drawing stands, how it is scaled and turned.
struct DXF_PLACED_FIELDS : DXF_EXTRUDED_FIELDS {
    DXF_PLACED_FIELDS(int32_t k, double scale0)
        : DXF_EXTRUDED_FIELDS(k), scaleX(scale0), scaleY(scale0), scaleZ(scale0)
    {
    }
    DXF_POINT insertion;               // 10
    double scaleX, scaleY, scaleZ;     // 41, 42, 43
    double rotation = 0.0;             // 50
};

// DIMENSION and MTEXT: where a text of several lines is attached to its point and how its
// lines are spaced. The kinds give these fields different codes.
struct DXF_TEXT_LAYOUT_FIELDS : DXF_EXTRUDED_FIELDS {
    explicit DXF_TEXT_LAYOUT_FIELDS(int32_t k) : DXF_EXTRUDED_FIELDS(k) {}
    int16_t attachment = 1;            // 71
    int16_t lineSpacingStyle = 1;      // 72 in a DIMENSION, 73 in an MTEXT
    double lineSpacingFactor = 0.25;   // 41 in a DIMENSION, 44 in an MTEXT
};

// LIGHT and SUN: a light source, on or off, its strength and the shadows it casts. The kinds
// give the shadow flag and type different codes.
struct DXF_LIGHTING_FIELDS : DXF_SUBCLASS_FIELDS {
    explicit DXF_LIGHTING_FIELDS(int32_t k) : DXF_SUBCLASS_FIELDS(k) {}
    int32_t version = 0;          // 90
    uint8_t status = 0;           // 290
    double intensity = 0.0;       // 40
    uint8_t shadows = 0;          // 293 in a LIGHT, 291 in the SUN
    int16_t shadowType = 0;       // 73 in a LIGHT, 70 in the SUN
    uint8_t shadowSoftness = 0;   // 280
};

// POLYLINE, its VERTEXes and LWPOLYLINE: the widths at the ends of a segment (a POLYLINE's are
// the defaults of its vertices). The kinds' other bases differ, so this group goes on any.
template <class Base>
struct DXF_WIDTH_FIELDS : Base {
    using Base::Base;
    double startWidth = 0.0;      // 40
    double endWidth = 0.0;        // 41
};

// 3DFACE
struct DXF_3DFACE_RECORD : DXF_SUBCLASS_FIELDS {
    DXF_3DFACE_RECORD() : DXF_SUBCLASS_FIELDS(DXF_KIND_3DFACE) {}
    DXF_POINT corners[4];          // 10, 11, 12, 13
    int32_t invisibleEdges = 0;    // 70
};

// 3DSOLID, BODY and REGION
struct DXF_MODELER_RECORD : DXF_SUBCLASS_FIELDS {
    explicit DXF_MODELER_RECORD(int32_t k) : DXF_SUBCLASS_FIELDS(k) {}
    int16_t version = 1;           // 70
    std::string modelerData;       // 1 and 3 joined
    std::string subclass2;         // 3DSOLID: the later 100s, 11
    std::string historyHandle;     // 3DSOLID: 350
};

struct DXF_PROXY_RECORD : DXF_SUBCLASS_FIELDS {
    DXF_PROXY_RECORD() : DXF_SUBCLASS_FIELDS(DXF_KIND_ACAD_PROXY_ENTITY) {}
    int32_t proxyClassId = 498;       // 90
    int32_t appClassId = 500;         // 91
    int32_t graphicsSize = 0;         // 92
    std::string graphicsData;         // the first 310
    int32_t entityDataSize = 0;       // 93
    std::string entityData;           // the later 310s
    std::string objectId;             // 330, 340, 350, 360
    int32_t value94 = 0;              // 94
    int32_t objectDrawingFormat = 0;  // 95
    int16_t customDataFormat = 1;     // 70
};

struct DXF_ARC_RECORD : DXF_ROUND_FIELDS {
    DXF_ARC_RECORD() : DXF_ROUND_FIELDS(DXF_KIND_ARC) {}
    std::string subclass2;     // the later 100s, 7
    double startAngle = 0.0;   // 50
    double endAngle = 0.0;     // 51
};

// The fields that TEXT, ATTDEF and ATTRIB share: the subclass markers (the first 100, 11; the
// later ones, whose width each kind gives), the text's size, its placement and its style.
struct DXF_TEXT_FIELDS : DXF_GLYPH_FIELDS {
    DXF_TEXT_FIELDS(int32_t k, double thickness0) : DXF_GLYPH_FIELDS(k, thickness0) {}
    std::string subclass2;
    std::string textStyle = "STANDARD"; // 7, 31
    int16_t generation = 0;             // 71
    int16_t hJustify = 0;               // 72
    int16_t vJustify = 0;               // 73 for TEXT, 74 for the attributes
};

// ATTDEF and ATTRIB: an attribute's tag, flags and field length, its points (10 and 11).
struct DXF_ATTRIBUTE_FIELDS : DXF_TEXT_FIELDS {
    explicit DXF_ATTRIBUTE_FIELDS(int32_t k) : DXF_TEXT_FIELDS(k, 0.0) {}
    DXF_POINT textPoint;                // 10
    DXF_POINT alignPoint;               // 11
    std::string tag;                    // 2
    int16_t flags = 1;                  // 70
    int16_t fieldLength = 0;            // 73
    uint8_t value280 = 0;               // 280
};

// Later subclass markers: 27.
struct DXF_ATTDEF_RECORD : DXF_ATTRIBUTE_FIELDS {
    DXF_ATTDEF_RECORD() : DXF_ATTRIBUTE_FIELDS(DXF_KIND_ATTDEF) {}
    std::string defaultValue;           // 1
    std::string prompt;                 // 3
};

// Later subclass markers: 15.
struct DXF_ATTRIB_RECORD : DXF_ATTRIBUTE_FIELDS {
    DXF_ATTRIB_RECORD() : DXF_ATTRIBUTE_FIELDS(DXF_KIND_ATTRIB) {}
    std::string value;                  // 1
};

struct DXF_CIRCLE_RECORD : DXF_ROUND_FIELDS {
    DXF_CIRCLE_RECORD() : DXF_ROUND_FIELDS(DXF_KIND_CIRCLE) {}
};

// Subtypes of a DIMENSION, selected by its later 100 groups.
enum DXF_DIMENSION_SUBTYPE : int32_t {
    DXF_DIM_NONE = 0,
    DXF_DIM_ALIGNED = 1,
    DXF_DIM_RADIAL = 2,
    DXF_DIM_DIAMETRIC = 3,
    DXF_DIM_ANGULAR = 4,
    DXF_DIM_ORDINATE = 5,
};

struct DXF_DIMENSION_RECORD : DXF_TEXT_LAYOUT_FIELDS {
    DXF_DIMENSION_RECORD() : DXF_TEXT_LAYOUT_FIELDS(DXF_KIND_DIMENSION) {}
    std::string blockName;              // 2, 261
    DXF_POINT defPoint;                 // 10
    DXF_POINT textMidpoint;             // 11
    int16_t dimType = 0;                // 70
    double measurement = 0.0;           // 42
    std::string textOverride;           // 1, 4
    double textRotation = 0.0;          // 53
    double horizontalDirection = 0.0;   // 51
    std::string styleName;              // 3, 29
    std::string alignedMarker;
    DXF_POINT insertion;                // 12
    DXF_POINT aligned13, aligned14;     // 13, 14
    std::string radialMarker;           // radial and diametric
    DXF_POINT diametric15;              // 15
    std::string angularMarker;
    DXF_POINT angular13, angular14, angular15;
    DXF_POINT arc16;                    // 16
    std::string ordinateMarker;
    DXF_POINT ordinate13, ordinate14;
    int32_t subtype = DXF_DIM_NONE;     // DXF_DIMENSION_SUBTYPE
};

struct DXF_ELLIPSE_RECORD : DXF_EXTRUDED_FIELDS {
    DXF_ELLIPSE_RECORD() : DXF_EXTRUDED_FIELDS(DXF_KIND_ELLIPSE) {}
    DXF_POINT centre;          // 10
    DXF_POINT majorAxis;       // 11, relative to the centre
    double ratio = 0.0;        // 40
    double startParam = 0.0;   // 41
    double endParam = 0.0;     // 42
};

// One edge of a HATCH boundary path (type 1 line, 2 circular arc, 3 elliptic arc, 4 spline).
struct DXF_HATCH_EDGE {
    int16_t type = 0;                 // 72
    DXF_POINT p10;                    // 10/20: start, centre
    DXF_POINT p11;                    // 11/21: end, major axis end
    double value40 = 0.0;             // radius, axis ratio
    double startAngle = 0.0;          // 50
    double endAngle = 0.0;            // 51
    int16_t value73 = 0;              // counterclockwise, rational
    int16_t value74 = 0;              // periodic
    int32_t degree = 0;               // 94
    int32_t knotCount = 0;            // 95
    std::vector<double> knots;        // 40
    int32_t controlCount = 0;         // 96
    std::vector<DXF_POINT> controls;  // 10/20
    double value42 = 0.0;             // weight
};

struct DXF_HATCH_VERTEX {
    double x = 0.0, y = 0.0, bulge = 0.0;
};

struct DXF_HATCH_PATH {
    int32_t typeFlags = 0;                   // 92
    int16_t hasBulge = 0;                    // 72 in a polyline path
    int16_t closed = 0;                      // 73 in a polyline path
    int32_t vertexCount = 0;                 // 93 in a polyline path
    std::vector<DXF_HATCH_VERTEX> vertices;  // 10/20, 42
    int32_t edgeCount = 0;                   // 93 in an edge path
    std::vector<DXF_HATCH_EDGE> edges;
    int32_t sourceCount = 0;                 // 97
    std::string sourceHandle;                // 330, 31
};

struct DXF_HATCH_LINE {
    double angle = 0.0;               // 53
    double baseX = 0.0, baseY = 0.0;  // 43, 44
    double offsetX = 0.0, offsetY = 0.0;  // 45, 46
    int16_t dashCount = 0;            // 79
    std::vector<double> dashes;       // 49
};

struct DXF_HATCH_RECORD : DXF_EXTRUDED_FIELDS {
    DXF_HATCH_RECORD() : DXF_EXTRUDED_FIELDS(DXF_KIND_HATCH) {}
    DXF_POINT elevation;               // 10/20/30 before the paths
    std::string patternName;           // 2, 255
    int16_t solidFill = 0;             // 70
    int16_t value63 = 0;               // 63
    int16_t associativity = 0;         // 71
    int32_t pathCount = 0;             // 91
    std::vector<DXF_HATCH_PATH> paths;
    int16_t hatchStyle = 0;            // 75
    int16_t patternType = 0;           // 76 (and a 73 outside an edge)
    double patternAngle = 0.0;         // 52
    double patternScale = 0.0;         // 41
    int16_t patternDouble = 0;         // 77
    int16_t patternLineCount = 0;      // 78
    std::vector<DXF_HATCH_LINE> patternLines;
    double pixelSize = 0.0;            // 47
    int32_t seedCount = 0;             // 98
    double offset = 0.0;               // 11 outside an edge
    int32_t value99 = 0;               // 99
    std::vector<DXF_POINT> seeds;      // 10/20 after 98
    int32_t gradient450 = 0, gradient451 = 0, gradient452 = 0, gradient453 = 0;
    double gradient460 = 0.0, gradient461 = 0.0, gradient462 = 0.0, gradient463 = 0.0;
    std::string gradientName;          // 470, 255
};

struct DXF_HELIX_RECORD : DXF_SUBCLASS_FIELDS {
    DXF_HELIX_RECORD() : DXF_SUBCLASS_FIELDS(DXF_KIND_HELIX) {}
    int32_t value90 = 0;       // 90
    int32_t value91 = 0;       // 91
    DXF_POINT axisBase;        // 10
    DXF_POINT start;           // 11
    DXF_POINT axisVector;      // 12
    double radius = 0.0;       // 40
    double turns = 0.0;        // 41
    double turnHeight = 0.0;   // 42
    uint8_t handedness = 0;    // 290
    uint8_t constraint = 0;    // 280
};

// The fields that IMAGE and WIPEOUT share: the frame of a picture in the drawing and how it
// shows. Handles are cut to 7 in a WIPEOUT, whole in an IMAGE.
struct DXF_FRAME_FIELDS : DXF_SUBCLASS_FIELDS {
    DXF_FRAME_FIELDS(int32_t k, int16_t clipType0) : DXF_SUBCLASS_FIELDS(k), clipType(clipType0) {}
    int32_t classVersion = 0;           // 90
    std::string definitionHandle;       // 340
    DXF_POINT insertion;                // 10
    DXF_POINT u;                        // 11
    DXF_POINT v;                        // 12
    double sizeX = 0.0, sizeY = 0.0;    // 13, 23
    int16_t displayFlags = 1;           // 70
    uint8_t clipping = 0;               // 280
    uint8_t brightness = 50;            // 281
    uint8_t contrast = 50;              // 282
    uint8_t fade = 0;                   // 283
    std::string reactorHandle;          // 360
    int16_t clipType;                   // 71
    int32_t clipCount = 0;              // 91
};

struct DXF_IMAGE_RECORD : DXF_FRAME_FIELDS {
    DXF_IMAGE_RECORD() : DXF_FRAME_FIELDS(DXF_KIND_IMAGE, 1) {}
    double clipX = 0.0, clipY = 0.0;    // 14, 24
};

struct DXF_INSERT_RECORD : DXF_PLACED_FIELDS {
    DXF_INSERT_RECORD() : DXF_PLACED_FIELDS(DXF_KIND_INSERT, 1.0) {}
    int16_t attributesFollow = 0;  // 66
    std::string blockName;         // 2
    int16_t columns = 0;           // 70
    int16_t rows = 0;              // 71
    double columnSpacing = 0.0;    // 44
    double rowSpacing = 0.0;       // 45
};

struct DXF_LEADER_RECORD : DXF_EXTRUDED_FIELDS {
    DXF_LEADER_RECORD() : DXF_EXTRUDED_FIELDS(DXF_KIND_LEADER) {}
    std::string dimStyle;          // 3
    int16_t arrowhead = 0;         // 71
    int16_t pathType = 0;          // 72
    int16_t creation = 3;          // 73
    int16_t hookDirection = 0;     // 74
    int16_t hookFlag = 0;          // 75
    double textHeight = 0.0;       // 40
    double textWidth = 0.0;        // 41
    int16_t vertexCount = 0;       // 76
    DXF_POINT vertex;              // 10
    int16_t colour = 0;            // 77
    std::string annotationHandle;  // 340
    DXF_POINT horizontalDirection; // 211
    DXF_POINT blockOffset;         // 212
    DXF_POINT annotationOffset;    // 213
};

struct DXF_LIGHT_RECORD : DXF_LIGHTING_FIELDS {
    DXF_LIGHT_RECORD() : DXF_LIGHTING_FIELDS(DXF_KIND_LIGHT) {}
    std::string name;           // 1
    int16_t lightType = 0;      // 70
    uint8_t plotGlyph = 0;      // 291
    DXF_POINT position;         // 10
    DXF_POINT target;           // 11
    int16_t attenuation = 0;    // 72
    uint8_t useLimits = 0;      // 292
    double startLimit = 0.0;    // 41
    double endLimit = 0.0;      // 42
    double hotspot = 0.0;       // 50
    double falloff = 0.0;       // 51
    int32_t shadowMapSize = 0;  // 91
};

struct DXF_LINE_RECORD : DXF_THICK_FIELDS {
    DXF_LINE_RECORD() : DXF_THICK_FIELDS(DXF_KIND_LINE) {}
    DXF_POINT start;           // 10
    DXF_POINT end;             // 11
};

// The widths and the bulge are those that the last vertex gave.
struct DXF_LWPOLYLINE_RECORD : DXF_WIDTH_FIELDS<DXF_THICK_FIELDS> {
    DXF_LWPOLYLINE_RECORD() : DXF_WIDTH_FIELDS(DXF_KIND_LWPOLYLINE) {}
    int32_t vertexCount = 0;         // 90: the vertices filled
    int16_t flags = 0;               // 70
    double constantWidth = 0.0;      // 43
    double elevation = 0.0;          // 38
    std::vector<DXF_POINT> vertices; // 10/20, z = 0
    double bulge = 0.0;              // 42
};

struct DXF_MLINE_RECORD : DXF_EXTRUDED_FIELDS {
    DXF_MLINE_RECORD() : DXF_EXTRUDED_FIELDS(DXF_KIND_MLINE) {}
    std::string styleName;         // 2
    std::string styleHandle;       // 340
    double scale = 0.0;            // 40
    int16_t justification = 0;     // 70
    int16_t flags = 0;             // 71
    int16_t vertexCount = 0;       // 72
    int16_t elementCount = 0;      // 73
    DXF_POINT start;               // 10
    DXF_POINT vertex;              // 11
    DXF_POINT segmentDirection;    // 12
    DXF_POINT miterDirection;      // 13
    int16_t parameterCount = 0;    // 74
    double parameter = 0.0;        // 41
    int16_t fillParameterCount = 0;// 75
    double fillParameter = 0.0;    // 42
};

struct DXF_MTEXT_RECORD : DXF_TEXT_LAYOUT_FIELDS {
    DXF_MTEXT_RECORD() : DXF_TEXT_LAYOUT_FIELDS(DXF_KIND_MTEXT) {}
    DXF_POINT insertion;                // 10
    double height = 0.0;                // 40
    double referenceWidth = 0.0;        // 41
    int16_t direction = 1;              // 72
    std::string text;                   // 1 and 3 joined
    std::string textStyle = "STANDARD"; // 7, 31
    DXF_POINT xDirection;               // 11
    double value42 = 0.0;               // 42
    double value43 = 0.0;               // 43
    double rotation = 0.0;              // 50
    int32_t backgroundFill = 0;         // 90
    int16_t backgroundColour = 0;       // the first 63
    int32_t trueColour = 0;             // 420-429
    std::string colourName;             // 430-439
    double fillBoxScale = 0.0;          // 45
    double second63 = 0.0;              // a later 63
    int32_t transparency = 0;           // 441
};

// OLEFRAME and OLE2FRAME: the embedded object's data with its version and name.
struct DXF_OLE_FIELDS : DXF_SUBCLASS_FIELDS {
    explicit DXF_OLE_FIELDS(int32_t k) : DXF_SUBCLASS_FIELDS(k) {}
    int16_t version = 0;       // 70
    int32_t dataLength = 0;    // 90
    std::string data;          // 310
    std::string name1;         // 1, 3
};

struct DXF_OLEFRAME_RECORD : DXF_OLE_FIELDS {
    DXF_OLEFRAME_RECORD() : DXF_OLE_FIELDS(DXF_KIND_OLEFRAME) {}
};

struct DXF_OLE2FRAME_RECORD : DXF_OLE_FIELDS {
    DXF_OLE2FRAME_RECORD() : DXF_OLE_FIELDS(DXF_KIND_OLE2FRAME) {}
    std::string text3;         // 3
    DXF_POINT upperLeft;       // 10
    DXF_POINT lowerRight;      // 11
    int16_t objectType = 0;    // 71
    int16_t tileMode = 0;      // 72
};

struct DXF_POINT_RECORD : DXF_THICK_FIELDS {
    DXF_POINT_RECORD() : DXF_THICK_FIELDS(DXF_KIND_POINT) {}
    DXF_POINT location;        // 10
    double xAxisAngle = 0.0;   // 50
};

struct DXF_POLYLINE_RECORD : DXF_WIDTH_FIELDS<DXF_THICK_FIELDS> {
    DXF_POLYLINE_RECORD() : DXF_WIDTH_FIELDS(DXF_KIND_POLYLINE) {}
    DXF_POINT elevation;           // 10
    int16_t flags = 0;             // 70
    int16_t count71 = 0, count72 = 0, count73 = 0, count74 = 0;
    int16_t curveType = 0;         // 75
};

// RAY and XLINE
struct DXF_RAY_RECORD : DXF_SUBCLASS_FIELDS {
    explicit DXF_RAY_RECORD(int32_t k) : DXF_SUBCLASS_FIELDS(k) {}
    DXF_POINT base;            // 10
    DXF_POINT direction;       // 11
};

struct DXF_SECTION_RECORD : DXF_SUBCLASS_FIELDS {
    DXF_SECTION_RECORD() : DXF_SUBCLASS_FIELDS(DXF_KIND_SECTION) {}
    int32_t state = 0;                  // 90
    int32_t flags = 0;                  // 91
    std::string name;                   // 1
    DXF_POINT verticalDirection;        // 10
    double topHeight = 0.0;             // 40
    double bottomHeight = 0.0;          // 41
    int16_t transparency = 0;           // 70
    int16_t colour = 0;                 // 63
    int32_t vertexCount = 0;            // 92
    std::vector<DXF_POINT> vertices;    // 11
    int32_t backCount = 0;              // 93
    std::vector<DXF_POINT> backVertices;// 12
    std::string geometryHandle;         // 360
};

struct DXF_SEQEND_RECORD : DXF_RECORD {
    DXF_SEQEND_RECORD() : DXF_RECORD(DXF_KIND_SEQEND) {}
};

// The shape's size is its height.
struct DXF_SHAPE_RECORD : DXF_GLYPH_FIELDS {
    DXF_SHAPE_RECORD() : DXF_GLYPH_FIELDS(DXF_KIND_SHAPE, 0.0) {}
    DXF_POINT insertion;       // 10
    std::string name;          // 2
};

// SOLID and TRACE
struct DXF_SOLID_RECORD : DXF_THICK_FIELDS {
    explicit DXF_SOLID_RECORD(int32_t k) : DXF_THICK_FIELDS(k) {}
    DXF_POINT corners[4];      // 10, 11, 12, 13
};

struct DXF_SPLINE_RECORD : DXF_EXTRUDED_FIELDS {
    DXF_SPLINE_RECORD() : DXF_EXTRUDED_FIELDS(DXF_KIND_SPLINE) {}
    int16_t flags = 0;                 // 70
    int16_t degree = 0;                // 71
    int16_t knotCount = 0;             // 72
    int16_t controlCount = 0;          // 73
    int16_t fitCount = 0;              // 74
    double knotTolerance = 1e-7;       // 42
    double controlTolerance = 1e-7;    // 43
    double fitTolerance = 1e-10;       // 44
    DXF_POINT startTangent;            // 12
    DXF_POINT endTangent;              // 13
    std::vector<double> knots;         // 40
    double weight = 0.0;               // 41, the last one
    std::vector<DXF_POINT> controls;   // 10
    std::vector<DXF_POINT> fits;       // 11
};

struct DXF_SUN_RECORD : DXF_LIGHTING_FIELDS {
    DXF_SUN_RECORD() : DXF_LIGHTING_FIELDS(DXF_KIND_SUN) {}
    int16_t colour = 0;           // 63
    int32_t julianDay = 0;        // 91
    int32_t time = 0;             // 92
    uint8_t daylightSaving = 0;   // 292
    int16_t shadowMapSize = 0;    // 71
};

// SURFACE: groups are routed by how often their code has occurred so far; the four surface
// types (extruded, lofted, revolved, swept) share the fields.
struct DXF_SURFACE_RECORD : DXF_RECORD {
    DXF_SURFACE_RECORD() : DXF_RECORD(DXF_KIND_SURFACE) {}
    std::string markers[6];              // the first five 100s, the later ones in the sixth
    std::string modelerData;             // 1 and 3 appended
    std::string data310[2];              // the first 310, the later ones
    DXF_POINT points10[2];               // the first 10/20/30, the later ones
    DXF_POINT points11[4];               // 11/21/31 by occurrence
    double values41[2] = {0.0, 0.0};     // the first two 41s
    double values42[2] = {0.0, 0.0};     // the first two 42s
    double values43[4] = {0.0, 0.0, 0.0, 0.0};
    double values44[4] = {0.0, 0.0, 0.0, 0.0};
    double values45[4] = {0.0, 0.0, 0.0, 0.0};
    int16_t values70[4] = {0, 0, 0, 0};
    int32_t values90[4] = {0, 0, 0, 0};
    uint8_t values29x[7][4] = {};        // 290-296 by occurrence
    // 4 by 4 transforms, filled in the order of their groups.
    std::array<double, 16> matrix40{};   // 40
    std::array<double, 16> matrix41{};   // 41 from its third occurrence
    std::array<double, 16> matrix42{};   // 42 from its third occurrence
    std::array<double, 16> matrix46{};   // 46
    std::array<double, 16> matrix47{};   // 47
};

struct DXF_TABLE_RECORD : DXF_SUBCLASS_FIELDS {
    DXF_TABLE_RECORD() : DXF_SUBCLASS_FIELDS(DXF_KIND_TABLE) {}
    int32_t first92 = 0;               // the first 92
    std::string blockRecordData;       // 310, 255
    std::string blockName;             // 2
    DXF_POINT insertion;               // 10
    std::string value342;              // 3
    std::string value343;              // 3
    DXF_POINT horizontalDirection;     // 11
    int32_t value90 = 0, value91 = 0;
    int32_t later92 = 0;
    int32_t value93 = 0, value94 = 0, value95 = 0, value96 = 0;
    double value141 = 0.0, value142 = 0.0;
    int16_t values171[8] = {0, 0, 0, 0, 0, 0, 0, 0};  // 171 to 178
    double value145 = 0.0;
    std::string value344;              // 3
    std::string cellText;              // 1 with the following 3s, 249
    std::string value340;              // 3
    double value144 = 0.0;
    int16_t value179 = 0;
    std::string value331;              // 5
    std::string value300;
    std::string textStyle;             // 7
    double value140 = 0.0;
    int16_t value170 = 0;
    int16_t value63 = 0, value64 = 0, value65 = 0, value66 = 0, value68 = 0, value69 = 0;
    uint8_t value283 = 0;
    int16_t value274 = 0;              // any of 274-279
    uint8_t value284 = 0;              // any of 284-289
};

// Later subclass markers: 9.
struct DXF_TEXT_RECORD : DXF_TEXT_FIELDS {
    DXF_TEXT_RECORD() : DXF_TEXT_FIELDS(DXF_KIND_TEXT, 1.0) {}
    DXF_POINT firstAlignment;           // 10
    DXF_POINT secondAlignment;          // 11
    std::string text;                   // 1
};

struct DXF_TOLERANCE_RECORD : DXF_EXTRUDED_FIELDS {
    DXF_TOLERANCE_RECORD() : DXF_EXTRUDED_FIELDS(DXF_KIND_TOLERANCE) {}
    std::string dimStyle;      // 3
    DXF_POINT insertion;       // 10
    std::string text;          // 1
    DXF_POINT xDirection;      // 11
};

struct DXF_UNDERLAY_RECORD : DXF_PLACED_FIELDS {
    DXF_UNDERLAY_RECORD() : DXF_PLACED_FIELDS(DXF_KIND_UNDERLAY, 0.0) {}
    std::string definitionHandle;      // 340, 13
    uint8_t flags = 0;                 // 280
    uint8_t contrast = 0;              // 281
    uint8_t fade = 0;                  // 282
    std::vector<DXF_POINT> boundary;   // 11/21
};

struct DXF_VERTEX_RECORD : DXF_WIDTH_FIELDS<DXF_SUBCLASS_FIELDS> {
    DXF_VERTEX_RECORD() : DXF_WIDTH_FIELDS(DXF_KIND_VERTEX) {}
    DXF_POINT location;        // 10
    double bulge = 0.0;        // 42
    int16_t flags = 128;       // 70
    double tangent = 0.0;      // 50
    int16_t index71 = 0, index72 = 0, index73 = 0, index74 = 0;
};

struct DXF_VIEWPORT_RECORD : DXF_SUBCLASS_FIELDS {
    DXF_VIEWPORT_RECORD() : DXF_SUBCLASS_FIELDS(DXF_KIND_VIEWPORT) {}
    DXF_POINT centre;                 // 10
    double width = 0.0;               // 40
    double height = 0.0;              // 41
    int16_t status = 0;               // 68
    int16_t id = 0;                   // 69
    double viewCentreX = 0.0, viewCentreY = 0.0;  // 12, 22
    double snapBaseX = 0.0, snapBaseY = 0.0;      // 13, 23
    double snapSpacingX = 0.0, snapSpacingY = 0.0;// 14, 24
    double gridSpacingX = 0.0, gridSpacingY = 0.0;// 15, 25
    DXF_POINT viewDirection;          // 16
    DXF_POINT viewTarget;             // 17
    double lensLength = 0.0;          // 42
    double frontClip = 0.0;           // 43
    double backClip = 0.0;            // 44
    double viewHeight = 0.0;          // 45
    double snapAngle = 0.0;           // 50
    double twistAngle = 0.0;          // 51
    int16_t circleSides = 0;          // 72
    std::string frozenLayer;          // 331, 9
    int32_t statusFlags = 1;          // 90
    std::string value340;             // 3
    std::string plotStyleSheet;       // 1
    uint8_t renderMode = 0;           // 281
    int16_t ucsPerViewport = 0;       // 71
    int16_t ucsIcon = 0;              // 74
    DXF_POINT ucsOrigin;              // 110
    DXF_POINT ucsXAxis;               // 111
    DXF_POINT ucsYAxis;               // 112
    std::string value345;
    std::string value346;
    int16_t orthographicType = 0;     // 79
    double elevation = 0.0;           // 146, or 61
    int16_t shadePlotMode = 0;        // 170
    std::string value332;
    std::string value333;
    std::string value348;
    uint8_t defaultLighting = 0;      // 292
    uint8_t lightingType = 0;         // 282
    double brightness = 0.0;          // 141
    double contrast = 0.0;            // 142
    double ambientColour = 0.0;       // 63
    int32_t ambientTrueColour = 0;    // 421
    std::string colourName;           // 431, 31
    std::string sunHandle;            // 361
};

// clipCount is the number of clipVertices filled.
struct DXF_WIPEOUT_RECORD : DXF_FRAME_FIELDS {
    DXF_WIPEOUT_RECORD() : DXF_FRAME_FIELDS(DXF_KIND_WIPEOUT, 0) {}
    std::vector<DXF_POINT> clipVertices;// 14/24
};

// An empty record of a kind with its defaults; null for a kind outside the table.
std::unique_ptr<DXF_RECORD> DxfCreateRecord(int kind);
// Fills a record from a group list, in order. `utf8` keeps cut name fields on whole UTF-8
// characters.
void DxfFillRecord(DXF_RECORD& record, const std::vector<DXF_GROUP>& groups, bool utf8);
