#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "GeoTestSupport.h"
#include "core/AttributesCollection.h"
#include "context/MainApp.h"
#include "geo/GeoInfo.h"
#include "platform/StringTable.h"

namespace {

// An application that offers nothing but its module state (the program's texts).
class FakeApp : public Ckor_MainApp {
public:
    Ckor_fncFunctions* GetFncFunctions() override { return nullptr; }
    Ckor_MainFrame* GetMainFrame() override { return nullptr; }
    Ckor_ManagerMacros* GetManagerMacros() override { return nullptr; }
    COV_ManagerFilters* GetFilterManager() override { return nullptr; }
    unsigned int GetID(const char*, int) override { return 0; }
    void ReleaseID(unsigned int, const char*) override {}
    void SendMessageToFunctions(uint32_t, intptr_t, intptr_t, void*) override {}
    void SendMessageToDocuments(uint32_t, intptr_t, intptr_t, void*) override {}
    void WaitCursor(int) override {}
    void AddEventLogLine(const std::string&) override {}

protected:
    CRegisterClasses* GetRegisterClassesImpl() override { return nullptr; }
};

FakeApp g_app;
// Tests pass this pointer when a georeference should consult the services, and null when it should
// not.
Ckor_MainApp* const kApp = &g_app;

// The settings tree and the plug-in list of the application, as the services hand them over.
class FakeServices : public ov::GeoAppServices {
public:
    Ckor_Attributes* GetAttributes(Ckor_MainApp*) override { return settings; }
    std::vector<ov::GeoModuleEntry> GetKeptModules(Ckor_MainApp*) override { return modules; }

    // Borrowed, not owned: the test keeps the settings alive for as long as the services are
    // installed.
    Ckor_Attributes* settings = nullptr;
    std::vector<ov::GeoModuleEntry> modules;
};

// Installs the services for one block and clears them on every way out, including the early return
// of a failed ASSERT. Declare it after the services object, so that it is destroyed first and the
// global pointer never outlives its target. The destructor sets null and does not bring back an
// earlier pointer, so an inner scope would leave the outer one without services.
class ServicesScope {
public:
    explicit ServicesScope(ov::GeoAppServices* services) { ov::SetGeoAppServices(services); }
    ~ServicesScope() { ov::SetGeoAppServices(nullptr); }
};

// Settings of the "География" section as the settings tree holds them.
class GeoSettings {
public:
    // Offers the two known texts at 0 and 1 and puts the given text at 2. An unfamiliar text such
    // as "Иной" is therefore a real, selected entry at 2, while "Точечный" selects 1 and leaves
    // its duplicate at 2 unused.
    void PixelKind(const char* text)
    {
        Ckor_AttributeValue* item = m_settings.Add("География", "Тип пиксела", OV_ATTR_ENUM, 4, 0);
        item->ClearEnumValues();
        item->AddEnumValue(0, "Площадной");
        item->AddEnumValue(1, "Точечный");
        item->AddEnumValue(2, text);
        item->SetEnumSel(std::strcmp(text, "Площадной") == 0 ? 0 : std::strcmp(text, "Точечный") == 0 ? 1 : 2, 0);
    }
    // Can be called again on the same settings; the reader test relies on the later sizes being
    // the ones read.
    void PixelSize(double width, double height)
    {
        m_settings.Add("География", "Ширина пиксела", OV_ATTR_DOUBLE, 8, 0)->SetDouble(width, 0);
        m_settings.Add("География", "Высота пиксела", OV_ATTR_DOUBLE, 8, 0)->SetDouble(height, 0);
    }
    Ckor_Attributes* Get() { return &m_settings; }

private:
    // The tree lives inside this object, so Get() hands out a pointer that is valid only while the
    // object exists.
    CAttributesCollection m_settings;
};

// The using-declarations make the settings reader callable from a test, so that it can be run by
// itself, without the reset that a constructor performs.
class ProbeGeoInfo : public CGeoInfo {
public:
    using CGeoInfo::CGeoInfo;
    using CGeoInfo::GetAttributes;
};

// Gives both axes the same resolution, so pixels come out square.
ov::GeoImageFacts Image(int unit, double resolution, int64_t width, int64_t height)
{
    ov::GeoImageFacts facts;
    facts.resolutionUnit = unit;
    facts.xResolution = resolution;
    facts.yResolution = resolution;
    facts.width = width;
    facts.height = height;
    return facts;
}

// Sets the six placement numbers in the order upper left, lower right, pixel size. The pixel kind
// and the projection, with its unit, keep what they had.
void Place(CGeoInfo& g, double ulx, double uly, double lrx, double lry, double pw, double ph)
{
    g.upperLeftX = ulx;
    g.upperLeftY = uly;
    g.lowerRightX = lrx;
    g.lowerRightY = lry;
    g.pixelWidth = pw;
    g.pixelHeight = ph;
}

}  // namespace

TEST(GeoInfo, NewGeoreference)
{
    CGeoInfo g(nullptr);
    EXPECT_EQ(g.GetClassID(), 136);
    EXPECT_TRUE(COV_Object::IsValidObject(&g, OV_CLASS_GEOINFO));
    EXPECT_EQ(g.pixelKind, 0);
    for (double v : {g.upperLeftX, g.upperLeftY, g.lowerRightX, g.lowerRightY, g.pixelWidth, g.pixelHeight})
        EXPECT_EQ(v, 0.0);
    ASSERT_NE(g.GetGeoProjection(), nullptr);
    EXPECT_EQ(g.GetGeoProjection()->GetUnit(), 10000);
    EXPECT_EQ(g.GetGeoProjection()->GetModelType(), 0);
    // With all corners at 0 the extent has no width at x = 0, which counts as null, and neither
    // axis runs the right way, which counts as not correct.
    EXPECT_EQ(g.IsNull(), 1);
    EXPECT_EQ(g.IsCorrect(), 0);
}

TEST(GeoInfo, PixelKindComesFromTheSettings)
{
    struct Case {
        const char* text;
        int kind;
    } const cases[] = {{"Площадной", 0}, {"Точечный", 1}, {"Иной", 0}};
    for (const Case& c : cases) {
        // Settings, services and scope are rebuilt for each text, so no selection carries over to
        // the next case.
        GeoSettings settings;
        settings.PixelKind(c.text);
        settings.PixelSize(2.0, 3.0);
        FakeServices services;
        services.settings = settings.Get();
        ServicesScope scope(&services);
        // The kind is read during construction, which is why the services are installed on the
        // line before.
        CGeoInfo g(kApp);
        // The text decides, not the position in the list: "Иной" is selected at 2 and still gives
        // kind 0.
        EXPECT_EQ(g.pixelKind, c.kind) << c.text;
        // The sizes of the settings are not kept by a reset.
        EXPECT_EQ(g.pixelWidth, 0.0);
        EXPECT_EQ(g.pixelHeight, 0.0);
    }

    // A georeference without an application reads no settings.
    GeoSettings settings;
    settings.PixelKind("Точечный");
    FakeServices services;
    services.settings = settings.Get();
    // The services are installed and would answer kind 1, so a result of 0 below can only come
    // from the missing application.
    ServicesScope scope(&services);
    CGeoInfo orphan(nullptr);
    EXPECT_EQ(orphan.pixelKind, 0);
}

TEST(GeoInfo, SettingsReaderTakesOnlyPositiveSizes)
{
    GeoSettings settings;
    FakeServices services;
    services.settings = settings.Get();
    ServicesScope scope(&services);
    ProbeGeoInfo g(kApp);
    g.pixelWidth = 7;
    g.GetAttributes();   // no entries: nothing changes but the sizes' sign check
    EXPECT_EQ(g.pixelWidth, 7.0);
    // A size that is not positive ends as 0 and does not leave the previous value: the width
    // becomes 2.5 while the height, given as -1, becomes 0.
    settings.PixelSize(2.5, -1.0);
    g.GetAttributes();
    EXPECT_EQ(g.pixelWidth, 2.5);
    EXPECT_EQ(g.pixelHeight, 0.0);
    // NaN is not positive either. The width falls from 2.5 to 0, which shows that an unusable
    // entry clears an older good size.
    settings.PixelSize(std::nan(""), 4.0);
    g.GetAttributes();
    EXPECT_EQ(g.pixelWidth, 0.0);
    EXPECT_EQ(g.pixelHeight, 4.0);
}

TEST(GeoInfo, InitialFromPrintResolution)
{
    // Unit 1 means dots per centimetre and other values mean dots per inch, so the rows agree:
    // 2.54 / 254 = 0.01 cm and 1 / 100 = 0.01 cm.
    struct Case {
        const char* what;
        int unit;
        double resolution;
    } const cases[] = {
        {"254 dots per inch", 0, 254.0},
        {"254 dots per inch, any unit but 1", 2, 254.0},
        {"100 dots per centimetre", 1, 100.0},
    };
    for (const Case& c : cases) {
        CGeoInfo g(nullptr);
        // A leftover position that the initialisation has to clear; it is checked against 0 below.
        g.upperLeftX = 5;
        g.InitialGeoInfo(Image(c.unit, c.resolution, 100, 50));
        EXPECT_EQ(g.GetGeoProjection()->GetUnit(), 10002) << c.what;
        EXPECT_EQ(g.GetGeoProjection()->GetModelType(), 4) << c.what;
        EXPECT_DOUBLE_EQ(g.pixelWidth, 0.01) << c.what;
        EXPECT_DOUBLE_EQ(g.pixelHeight, 0.01) << c.what;
        EXPECT_EQ(g.upperLeftX, 0.0) << c.what;
        EXPECT_EQ(g.upperLeftY, 0.0) << c.what;
        // The lower right is the centre of the last pixel, with y growing upwards: 99 * 0.01 =
        // 0.99 and -49 * 0.01 = -0.49.
        EXPECT_DOUBLE_EQ(g.lowerRightX, 0.99) << c.what;
        EXPECT_DOUBLE_EQ(g.lowerRightY, -0.49) << c.what;
    }

    // Unusable resolutions leave pixel size 0 and both positions at 0; the unit stays.
    for (double bad : {0.0, 1e-16, 1e100, -300.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        // A new georeference has unit 10000, so finding 10000 afterwards shows that the switch to
        // centimetres did not take place. The values tried are zero, nearly zero, huge, negative
        // and not finite.
        CGeoInfo g(nullptr);
        g.InitialGeoInfo(Image(0, bad, 100, 50));
        EXPECT_EQ(g.GetGeoProjection()->GetUnit(), 10000) << bad;
        EXPECT_EQ(g.pixelWidth, 0.0) << bad;
        EXPECT_EQ(g.lowerRightX, 0.0) << bad;
        EXPECT_EQ(g.lowerRightY, 0.0) << bad;
    }

    // A reset keeps the projection's name and the rest.
    CGeoInfo g(nullptr);
    g.GetGeoProjection()->SetName("kept");
    g.GetGeoProjection()->SetUnit(9001);
    // The cast picks the overload that takes an image description. A null description resets the
    // placement but must leave the projection's name and unit alone.
    g.InitialGeoInfo(static_cast<COV_ImageInfo*>(nullptr));
    EXPECT_EQ(g.GetGeoProjection()->GetName(), "kept");
    EXPECT_EQ(g.GetGeoProjection()->GetUnit(), 9001);
}

namespace {

bool ReadFakeImage(const COV_ImageInfo*, ov::GeoImageFacts& facts)
{
    facts = Image(1, 100.0, 11, 21);
    return true;
}

// Returning false tells the georeference that there are no facts, and it then resets itself.
bool RefuseImage(const COV_ImageInfo*, ov::GeoImageFacts&)
{
    return false;
}

}  // namespace

TEST(GeoInfo, InitialFromAnImageDescriptionGoesThroughItsReader)
{
    // The image description installs the real reader; a stand-in answers for this token.
    const ov::GeoImageFactsReader installed = ov::GetGeoImageFactsReader();
    char imageToken;
    auto* image = reinterpret_cast<COV_ImageInfo*>(&imageToken);
    CGeoInfo g(nullptr);
    ov::SetGeoImageFactsReader(&RefuseImage);
    g.pixelWidth = 3;
    g.InitialGeoInfo(image);   // no facts: reset as without an image
    EXPECT_EQ(g.pixelWidth, 0.0);
    ov::SetGeoImageFactsReader(&ReadFakeImage);
    g.InitialGeoInfo(image);
    // The reader is a process-wide setting, so it is put back before the checks. No statement
    // between the replacement and this line can leave the test through an ASSERT.
    ov::SetGeoImageFactsReader(installed);
    EXPECT_DOUBLE_EQ(g.lowerRightX, 0.1);
    EXPECT_DOUBLE_EQ(g.lowerRightY, -0.2);
}

TEST(GeoInfo, PixelKindShift)
{
    CGeoInfo g(nullptr);
    // Gives pixels of 0.01 cm, which is 0.1 mm, so half a pixel is 0.05 in unit 10001 and 0.005 in
    // the stored unit 10002.
    g.InitialGeoInfo(Image(0, 254.0, 100, 50));
    // Kind 0 holds pixel centres and kind 1 pixel corners. Going from 0 to 1 moves half a pixel
    // left and up, hence -0.05 and +0.05.
    const tagOV_MAPCOORDINATE corner = g.GetUpperLeftCenter(10001, 1);
    EXPECT_DOUBLE_EQ(corner.x, -0.05);
    EXPECT_DOUBLE_EQ(corner.y, 0.05);
    // The same kind leaves the position; the stored form is in centimetres.
    EXPECT_EQ(g.GetUpperLeftCenter(10002, 0).x, 0.0);
    // The stored 0.99 cm becomes 9.9 mm, without a shift because no other kind is asked for.
    EXPECT_DOUBLE_EQ(g.GetLowerRightCenter(10001).x, 9.9);
    // The shift has the same direction for each position, left and up, and does not go outwards at
    // the lower right: -4.9 + 0.05 = -4.85 mm.
    EXPECT_DOUBLE_EQ(g.GetLowerRightCenter(10001, 1).y, -4.85);
    // The middle moves by half a pixel too.
    EXPECT_DOUBLE_EQ(g.GetMiddleCenter(10002, 0).x, 0.495);
    // The middle of 0 and 0.99 is 0.495, and half a pixel to the left of it is 0.495 - 0.005 =
    // 0.49.
    EXPECT_DOUBLE_EQ(g.GetMiddleCenter(10002, 1).x, 0.49);

    // With the stored kind changed, the roles turn round: kind 1 is now returned as it stands, and
    // kind 0 moves half a pixel right and down.
    g.pixelKind = 1;
    const tagOV_MAPCOORDINATE same = g.GetUpperLeftCenter(10001, 1);
    EXPECT_EQ(same.x, 0.0);
    EXPECT_EQ(same.y, 0.0);
    const tagOV_MAPCOORDINATE centre = g.GetUpperLeftCenter(10001, 0);
    EXPECT_DOUBLE_EQ(centre.x, 0.05);
    EXPECT_DOUBLE_EQ(centre.y, -0.05);
    // Kinds other than 0 and 1 shift nothing.
    EXPECT_EQ(g.GetUpperLeftCenter(10002, 7).x, 0.0);

    const tagOV_PIXELSIZE mm = g.GetPixelSize(10001);
    EXPECT_DOUBLE_EQ(mm.width, 0.1);
    EXPECT_DOUBLE_EQ(mm.height, 0.1);
    // Without a unit argument the size comes back in the stored unit, with no conversion.
    EXPECT_EQ(g.GetPixelSize().width, g.pixelWidth);
}

TEST(GeoInfo, SetUnitType)
{
    CGeoInfo g(nullptr);
    g.GetGeoProjection()->SetUnit(10002);
    // From centimetres to metres every one of the six numbers is divided by 100, pixel sizes
    // included: 100 becomes 1, -400 becomes -4 and 60 becomes 0.6.
    Place(g, 100, 200, 300, -400, 50, 60);
    g.SetUnitType(9001);
    EXPECT_EQ(g.GetGeoProjection()->GetUnit(), 9001);
    EXPECT_DOUBLE_EQ(g.upperLeftX, 1.0);
    EXPECT_DOUBLE_EQ(g.upperLeftY, 2.0);
    EXPECT_DOUBLE_EQ(g.lowerRightX, 3.0);
    EXPECT_DOUBLE_EQ(g.lowerRightY, -4.0);
    EXPECT_DOUBLE_EQ(g.pixelWidth, 0.5);
    EXPECT_DOUBLE_EQ(g.pixelHeight, 0.6);

    // Between kinds the numbers stay and only the unit changes.
    g.SetUnitType(9102);
    EXPECT_EQ(g.GetGeoProjection()->GetUnit(), 9102);
    EXPECT_DOUBLE_EQ(g.upperLeftX, 1.0);

    // A georeference without a unit only takes the unit.
    CGeoInfo plain(nullptr);
    Place(plain, 100, 200, 300, -400, 50, 60);
    // The starting unit is 10000, which offers nothing to convert from, so 100 and 60 stay as they
    // are. The model type, 0 in a new georeference, becomes 4 along with the unit.
    plain.SetUnitType(9001);
    EXPECT_EQ(plain.GetGeoProjection()->GetUnit(), 9001);
    EXPECT_EQ(plain.GetGeoProjection()->GetModelType(), 4);
    EXPECT_EQ(plain.upperLeftX, 100.0);
    EXPECT_EQ(plain.pixelHeight, 60.0);

    // A conversion to or from unit 10000 returns the value unchanged. The static form takes both
    // units, while the member form below converts from the georeference's own unit.
    EXPECT_EQ(CGeoInfo::TransformUnit(9102, 10000, 5), 5.0);
    CGeoInfo none(nullptr);
    EXPECT_EQ(none.TransformUnit(9102, 5), 5.0);
    // This depends on g having been left in degrees (9102) above: 180 degrees converted to unit
    // 9101 is pi radians.
    EXPECT_DOUBLE_EQ(g.TransformUnit(9101, 180.0), 3.141592653589793);
}

TEST(GeoInfo, ImageSizeConsistency)
{
    CGeoInfo g(nullptr);
    Place(g, 10, 20, 0, 0, 2, 3);
    // A count of 1 still moves by one whole pixel, so the corners never coincide: 10 + 2 = 12 and
    // 20 - 3 = 17.
    g.CheckLowerRight(1, 1);
    EXPECT_EQ(g.lowerRightX, 12.0);
    EXPECT_EQ(g.lowerRightY, 17.0);
    // From 2 pixels on, the distance is the count less one: 10 + 5 * 2 = 20 and 20 - 3 * 3 = 11.
    g.CheckLowerRight(6, 4);
    EXPECT_EQ(g.lowerRightX, 20.0);
    EXPECT_EQ(g.lowerRightY, 11.0);
    // A count of 0 leaves its axis.
    g.lowerRightX = 99;
    // The axes are handled independently. The marker 99 survives a width of 0, although the height
    // given is usable.
    g.CheckLowerRight(0, 4);
    EXPECT_EQ(g.lowerRightX, 99.0);

    Place(g, 0, 0, 100, -50, 0, 0);
    // The sizes follow from the corners: 100 / (101 - 1) = 1 across and (0 + 50) / (51 - 1) = 1
    // down.
    g.CheckMapinfo(101, 51);
    EXPECT_EQ(g.pixelWidth, 1.0);
    EXPECT_EQ(g.pixelHeight, 1.0);

    Place(g, 0, 0, 10, -20, 2, 3);
    // The reverse of CheckLowerRight, going back from the last centre: 10 - 5 * 2 = 0 and -20 + 2
    // * 3 = -14.
    g.CheckUpperLeft(6, 3);
    EXPECT_EQ(g.upperLeftX, 0.0);
    EXPECT_EQ(g.upperLeftY, -14.0);
    // Again a count of 1 is one whole pixel: 10 - 2 = 8 and -20 + 3 = -17.
    g.CheckUpperLeft(1, 1);
    EXPECT_EQ(g.upperLeftX, 8.0);
    EXPECT_EQ(g.upperLeftY, -17.0);

    // Both corners move by the same amounts, so the extent and the pixel size are untouched: 8 and
    // 10 become 9.5 and 11.5, -17 and -20 become -19.5 and -22.5.
    g.OffsetMapinfo(1.5, -2.5);
    EXPECT_EQ(g.upperLeftX, 9.5);
    EXPECT_EQ(g.lowerRightX, 11.5);
    EXPECT_EQ(g.upperLeftY, -19.5);
    EXPECT_EQ(g.lowerRightY, -22.5);
    const COV_Rect3DD bound = g.GetBoundRect();
    EXPECT_EQ(bound.left, 9.5);
    EXPECT_EQ(bound.top, -19.5);
    EXPECT_EQ(bound.right, 11.5);
    EXPECT_EQ(bound.bottom, -22.5);
    EXPECT_EQ(bound.zTop, 0.0);
    EXPECT_EQ(bound.zBottom, 0.0);
}

TEST(GeoInfo, MapinfoOfTinyOrDegenerateImagesStaysFinite)
{
    // Where an axis has at least two pixels, the size is worked out from the corners: for one
    // column by 150 it is (150 - 1) / 149 = 1. An axis with fewer keeps a positive size that it
    // already has. Whatever still is not a positive finite number becomes 1e-10: flipped corners
    // give (0 - 10) / 10 = -1, which is replaced, as are the sizes from an infinite or NaN corner.
    struct Case {
        const char* what;
        long long width;
        long long height;
        double ulx, uly, lrx, lry, pw, ph;
        double expectWidth;
        double expectHeight;
    } const cases[] = {
        {"one column", 1, 150, 0, 150, 0, 1, 2, 0, 2, 1},
        {"one row", 300, 1, 0, 0, 299, 0, 0, 5, 1, 5},
        {"one pixel", 1, 1, 0, 0, 0, 0, 4, 6, 4, 6},
        {"no size", 0, 0, 0, 0, 3, -3, 0.5, 0.5, 0.5, 0.5},
        {"one column without a pixel size", 1, 10, 0, 9, 0, 0, 0, 0, 1e-10, 1},
        {"flipped corners", 11, 11, 10, -10, 0, 0, 1, 1, 1e-10, 1e-10},
        {"infinite corner", 11, 11, 0, 0, std::numeric_limits<double>::infinity(), -10, 1, 1, 1e-10, 1},
        {"not a number", 11, 11, 0, 0, std::nan(""), -10, 1, 1, 1e-10, 1},
    };
    for (const Case& c : cases) {
        CGeoInfo g(nullptr);
        Place(g, c.ulx, c.uly, c.lrx, c.lry, c.pw, c.ph);
        g.CheckMapinfo(c.width, c.height);
        EXPECT_EQ(g.pixelWidth, c.expectWidth) << c.what;
        EXPECT_EQ(g.pixelHeight, c.expectHeight) << c.what;
        // The corners are included because two rows start with an infinite or NaN corner, which
        // has to be replaced as well, not just the size derived from it.
        for (double v : {g.upperLeftX, g.upperLeftY, g.lowerRightX, g.lowerRightY, g.pixelWidth, g.pixelHeight})
            EXPECT_TRUE(std::isfinite(v)) << c.what;
        EXPECT_GT(g.pixelWidth, 0.0) << c.what;
        EXPECT_GT(g.pixelHeight, 0.0) << c.what;
        // The single pixel starts with coinciding corners and the flipped case with both axes
        // reversed. Neither would count as correct as given, so CheckMapinfo must move corners
        // too.
        EXPECT_EQ(g.IsCorrect(), 1) << c.what;
    }
}

TEST(GeoInfo, CorrectAndNull)
{
    // A placement is correct when at least one axis runs the right way, left below right or top
    // above bottom; it fails only when both are wrong. It is null when both x values are 0 or both
    // y values are 0. Equal values elsewhere, such as 3 and 3, do not make it null.
    struct Case {
        double ulx, uly, lrx, lry;
        int correct;
        int isNull;
    } const cases[] = {
        {0, 10, 10, 0, 1, 0},
        {10, 0, 0, 10, 0, 0},   // left of right fails and top below bottom fails
        {10, 10, 0, 0, 1, 0},   // only x is wrong: still "correct"
        {0, 0, 10, 10, 1, 0},   // only y is wrong
        {5, 5, 5, 5, 0, 0},
        {0, 5, 0, 3, 1, 1},     // zero width at x = 0
        {4, 0, 9, 0, 1, 1},     // zero height at y = 0
        {3, 5, 3, 2, 1, 0},     // zero width away from 0
    };
    for (const Case& c : cases) {
        CGeoInfo g(nullptr);
        Place(g, c.ulx, c.uly, c.lrx, c.lry, 1, 1);
        EXPECT_EQ(g.IsCorrect(), c.correct) << c.ulx << "," << c.uly << " " << c.lrx << "," << c.lry;
        EXPECT_EQ(g.IsNull(), c.isNull) << c.ulx << "," << c.uly << " " << c.lrx << "," << c.lry;
    }
}

TEST(GeoInfo, CopyAndCompare)
{
    FakeNode node(std::string("utm32"));
    CGeoInfo a(nullptr);
    FillProjection(*a.GetGeoProjection());
    a.GetGeoProjection()->SetNode(&node);
    Place(a, 1, 2, 3, -4, 0.5, 0.25);
    a.pixelKind = 1;

    CGeoInfo b(nullptr);
    // Remembered because assignment has to copy into the projection that b already owns; a pointer
    // obtained earlier from GetGeoProjection stays usable.
    CXMLGeoProjection* own = b.GetGeoProjection();
    b = a;
    EXPECT_EQ(b.GetGeoProjection(), own);
    EXPECT_TRUE(b == a);
    EXPECT_EQ(b.pixelKind, 1);
    EXPECT_EQ(b.GetGeoProjection()->HasNode(), 1);

    CGeoInfo c(a);
    // Each georeference owns a projection of its own. If the two were shared, setting zone 33 on
    // the copy would also change a, which must stay at 32.
    EXPECT_NE(c.GetGeoProjection(), a.GetGeoProjection());
    EXPECT_TRUE(c == a);
    c.GetGeoProjection()->SetZone(33);
    EXPECT_FALSE(c == a);
    EXPECT_EQ(a.GetGeoProjection()->GetZone(), 32);

    // Positions compare bit for bit; projection names count.
    CGeoInfo d(a);
    // The value is only a few representable steps above 1, so any tolerance in the comparison
    // would wrongly call the two equal.
    d.upperLeftX = 1 + 1e-15;
    EXPECT_FALSE(d == a);
    d = a;
    d.GetGeoProjection()->SetName("renamed");
    EXPECT_FALSE(d == a);
    CGeoInfo zero(nullptr);
    CGeoInfo negativeZero(nullptr);
    negativeZero.upperLeftX = -0.0;
    // The two zeros are equal as numbers but differ in the sign bit, so the comparison tells them
    // apart.
    EXPECT_FALSE(zero == negativeZero);
    // One NaN goes to both objects. It would not equal itself as a number, yet its bits are the
    // same, so the georeferences are equal once the zeros agree again.
    zero.pixelWidth = negativeZero.pixelWidth = std::nan("");
    negativeZero.upperLeftX = 0.0;
    EXPECT_TRUE(zero == negativeZero);
    const CGeoInfo& alias = d;
    // Self-assignment through a reference: copying must not clear the name before reading it from
    // the same object.
    d = alias;
    EXPECT_EQ(d.GetGeoProjection()->GetName(), "renamed");
}

// A coordinate system read from a file may hold values that are not numbers (an empty system
// whose unused fields were never filled) or infinities; a copy holds the same values and is the
// same georeference, while a number in their place still makes a difference.
TEST(GeoInfo, CopiesWithValuesThatAreNotNumbersCompareEqual)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Each row writes one value into a different part of the coordinate system, so each nested
    // comparison is tested by itself.
    const struct Case {
        const char* what;
        std::function<void(CXMLGeoProjection&, double)> set;
    } cases[] = {
        {"projection parameter", [](CXMLGeoProjection& p, double v) { p.SetParam(4, v); }},
        {"datum shift", [](CXMLGeoProjection& p, double v) { p.GetDatum()->SetParam(6, v); }},
        {"semi-major axis", [](CXMLGeoProjection& p, double v) { p.GetSpheroid()->SetSemiMajor(v); }},
        {"inverse flattening", [](CXMLGeoProjection& p, double v) { p.GetSpheroid()->SetInvFlattening(v); }},
        {"prime meridian", [](CXMLGeoProjection& p, double v) { p.GetPrimeMeridian()->SetLongitude(v); }},
    };
    for (const Case& c : cases) {
        for (double value : {nan, inf, -inf}) {
            CGeoInfo empty(nullptr);
            c.set(*empty.GetGeoProjection(), value);
            const CGeoInfo copy(empty);
            EXPECT_TRUE(copy == empty) << c.what << " " << value;
            EXPECT_TRUE(empty == empty) << c.what << " " << value;
            // Starts as an equal copy and changes only the value under test, so that value alone
            // must make the difference. Both orders are checked, because equality has to be
            // symmetric.
            CGeoInfo number(empty);
            c.set(*number.GetGeoProjection(), 1.0);
            EXPECT_FALSE(number == empty) << c.what << " " << value;
            EXPECT_FALSE(empty == number) << c.what << " " << value;
        }
        // Infinities of opposite sign are different values; treating everything that is not finite
        // as alike would wrongly make these equal.
        CGeoInfo plus(nullptr), minus(nullptr);
        c.set(*plus.GetGeoProjection(), inf);
        c.set(*minus.GetGeoProjection(), -inf);
        EXPECT_FALSE(plus == minus) << c.what;
    }
}

TEST(GeoInfo, FlatRecord)
{
    CGeoInfo empty(nullptr);
    // The fixed part is 4 bytes of total size, six doubles of 8 bytes and 4 bytes of pixel kind: 4
    // + 48 + 4 = 56. The remaining 236 bytes are the record of an empty projection.
    EXPECT_EQ(empty.GetSerializeSize(nullptr, 0), 56 + 236);
    // With a null buffer nothing is written or read, and either direction returns the size needed:
    // 56 + 236 = 292.
    EXPECT_EQ(empty.Serialize(nullptr, 0), 292);
    EXPECT_EQ(empty.Serialize(nullptr, 1), 292);

    CGeoInfo source(nullptr);
    FillProjection(*source.GetGeoProjection());
    source.GetGeoProjection()->SetName("Пулково 1942 / зона 7");
    Place(source, 500000.5, 4499999.5, 500299.5, 4499850.5, 1, 1);
    source.pixelKind = 1;
    // Asked for before allocating, because the size grows with the texts in the projection and is
    // no longer 292.
    const long size = source.GetSerializeSize(nullptr, 0);
    std::vector<uint8_t> buffer(static_cast<size_t>(size));
    ASSERT_EQ(source.Serialize(buffer.data(), 0), size);
    ov::ByteReader fields(buffer.data(), buffer.size());
    EXPECT_EQ(fields.I32(), size);
    EXPECT_EQ(fields.F64(), 500000.5);
    // Skips the other five doubles, 5 * 8 = 40 bytes, to reach the pixel kind. The number after it
    // is the projection's own size, which opens the nested record.
    fields.Skip(40);
    EXPECT_EQ(fields.I32(), 1);
    EXPECT_EQ(fields.I32(), size - 56);

    // While a container reads, the size is the record's own.
    EXPECT_EQ(source.GetSerializeSize(buffer.data(), 1), size);

    CGeoInfo target(nullptr);
    EXPECT_EQ(target.Serialize(buffer.data(), 1), size);
    EXPECT_TRUE(target == source);
    EXPECT_EQ(target.GetGeoProjection()->GetName(), "Пулково 1942 / зона 7");

    // A record cut short or with a size below its fixed part is refused, and nothing changes.
    for (size_t available : {size_t(0), size_t(40), size_t(56), static_cast<size_t>(size) - 1}) {
        CGeoInfo kept(nullptr);
        Place(kept, 1, 2, 3, 4, 5, 6);
        ov::ByteReader reader(buffer.data(), available);
        // The cuts fall before the size field, among the doubles, right before the projection and
        // one byte short of the end. The 1 in upperLeftX has to survive each of them, so fields
        // may be stored only after the whole record has been accepted.
        EXPECT_EQ(kept.ReadRecord(reader), 0) << available;
        EXPECT_EQ(kept.upperLeftX, 1.0) << available;
        EXPECT_EQ(kept.pixelKind, 0) << available;
        EXPECT_EQ(kept.GetGeoProjection()->GetName(), "") << available;
    }
    std::vector<uint8_t> damaged = buffer;
    // 50 is less than the 56 bytes of the fixed part, so no valid record can state it.
    const int32_t small = 50;
    std::memcpy(damaged.data(), &small, 4);
    CGeoInfo kept(nullptr);
    // This form is given no buffer length, so the refusal has to come from the size field inside
    // the record.
    EXPECT_EQ(kept.Serialize(damaged.data(), 1), 0);
    EXPECT_EQ(kept.upperLeftX, 0.0);

    // Bounded writing into a buffer that is too small fails instead of overrunning it.
    std::vector<uint8_t> tooSmall(static_cast<size_t>(size) - 1);
    ov::ByteWriter writer(tooSmall.data(), tooSmall.size());
    EXPECT_EQ(source.WriteRecord(writer), 0);
    // The three-argument form carries the buffer length and refuses in the same way when one byte
    // is missing.
    EXPECT_EQ(source.Serialize(tooSmall.data(), 0, tooSmall.size()), 0);

    // The sized form reads no more than it is given.
    CGeoInfo sized(nullptr);
    EXPECT_EQ(sized.Serialize(buffer.data(), 1, buffer.size() - 1), 0);
    EXPECT_EQ(sized.upperLeftX, 0.0);
    EXPECT_EQ(sized.Serialize(buffer.data(), 1, buffer.size()), size);
    EXPECT_TRUE(sized == source);
    std::vector<uint8_t> exact(static_cast<size_t>(size));
    EXPECT_EQ(sized.Serialize(exact.data(), 0, exact.size()), size);
    // Reading a record and writing it again gives the same bytes, so nothing is lost or reordered
    // on the way.
    EXPECT_EQ(exact, buffer);
}

TEST(GeoInfo, Names)
{
    CGeoInfo bare(nullptr);
    char buffer[256];
    // Without a names module the kernel's own names answer.
    bare.GetModelName(1, buffer);
    EXPECT_STREQ(buffer, "Геодезическая");
    bare.GetModelName(4, buffer);
    EXPECT_STREQ(buffer, "План-схема");
    // The old text shows that an unknown number writes an empty string and does not leave the
    // caller's buffer as it was.
    std::strcpy(buffer, "junk");
    bare.GetModelName(5, buffer);
    EXPECT_STREQ(buffer, "");
    bare.GetUnitName(9001, buffer);
    EXPECT_STREQ(buffer, "metre");
    bare.GetShortUnitName(9003, buffer);
    EXPECT_STREQ(buffer, "US survey foot");
    // The form without a number names the georeference's own unit, which is 10000 in a new one.
    bare.GetUnitName(buffer);
    EXPECT_STREQ(buffer, "Unknown");
    std::strcpy(buffer, "junk");
    bare.GetUnitName(4326, buffer);
    EXPECT_STREQ(buffer, "");
    bare.GetTransMethodName(0, buffer);
    EXPECT_STREQ(buffer, "UTM");
    bare.GetTransMethodName(86, buffer);
    std::string wagner = buffer;
    // Methods 86 and 90 share one name, so a name cannot be turned back into a unique number.
    bare.GetTransMethodName(90, buffer);
    EXPECT_EQ(wagner, buffer);
    // The kernel's own table has no gaps from 0 to 90.
    for (unsigned long kind = 0; kind <= 90; ++kind) {
        bare.GetTransMethodName(kind, buffer);
        EXPECT_STRNE(buffer, "") << kind;
    }

    std::string longName;
    for (int i = 0; i < 200; ++i)
        longName += "Ж";
    // Also of kind 100 but listed earlier. Its text for 102 must lose to the later module's, so
    // the last module of that kind is the one used.
    ov::ResourceModule early("geo names (early)", {{102, "first"}});
    // The numbers are the keys that the lookups build: 100 plus the model type, the method number
    // as it is, and 10000 plus the unit for a short name. Model 2 is thus found at 102 and the
    // short name of unit 9001 at 19001.
    ov::ResourceModule names("geo names", {
                                              {101, "Географическая"},
                                              {102, "Проекция"},
                                              {0, "UTM"},
                                              {90, longName.c_str()},
                                              {19001, "м"},
                                          });
    // Listed with kind 1000, so its 101 must not be used although the number matches.
    ov::ResourceModule other("other kind", {{101, "wrong"}});
    FakeServices services;
    // The entries hold plain pointers. The modules are declared before the georeferences that use
    // them and so are destroyed after them.
    services.modules = {{&early, 100}, {&other, 1000}, {&names, 100}};
    ServicesScope scope(&services);
    CGeoInfo g(kApp);
    g.GetModelName(1, buffer);
    EXPECT_STREQ(buffer, "Географическая");
    g.GetModelName(2, buffer);
    EXPECT_STREQ(buffer, "Проекция");
    g.GetTransMethodName(0, buffer);
    EXPECT_STREQ(buffer, "UTM");
    g.GetShortUnitName(9001, buffer);
    EXPECT_STREQ(buffer, "м");
    // The module has only the short name of this unit, so the long name still comes from the
    // kernel's table.
    g.GetUnitName(9001, buffer);
    EXPECT_STREQ(buffer, "metre");
    g.GetGeoProjection()->SetUnit(9001);
    g.GetShortUnitName(buffer);
    EXPECT_STREQ(buffer, "м");

    // 400 bytes of text: 254 bytes (127 letters) and the terminator, never half a letter.
    char guarded[260];
    // The buffer is longer than the 256 bytes a name may take. The filler behind them shows
    // whether the call wrote too far.
    std::memset(guarded, 'x', sizeof(guarded));
    g.GetTransMethodName(90, guarded);
    // Each letter takes two bytes in UTF-8. With 255 bytes left for text, the 128th letter would
    // be split, so the cut falls after 127 letters: 127 * 2 = 254.
    EXPECT_EQ(std::strlen(guarded), 254u);
    EXPECT_EQ(guarded[256], 'x');
    EXPECT_EQ(std::string(guarded), longName.substr(0, 254));

    // A names module without a number leaves it to the kernel's names.
    g.GetModelName(3, buffer);
    EXPECT_STREQ(buffer, "Геоцентрическая");

    // Without a module of kind 100 the program's own table is never asked: its numbers mean
    // other things there.
    services.modules.clear();
    // Carries exactly the numbers that the two lookups below would build, 103 for model 3 and 23
    // for method 23, so a wrong fallback to this table would show up in the text.
    ov::ResourceModule program("program", {{23, "Orvanta"}, {103, "wrong"}});
    std::unique_ptr<FakeApp> app;
    {
        // The program's table is current only while the application is constructed, and the names
        // are asked for after the scope has ended.
        ov::ResourceModuleScope programScope(&program);
        app = std::make_unique<FakeApp>();
    }
    CGeoInfo programNames(app.get());
    programNames.GetModelName(3, buffer);
    EXPECT_STREQ(buffer, "Геоцентрическая");
    programNames.GetTransMethodName(23, buffer);
    EXPECT_STREQ(buffer, "Равнопромежуточная коническая");

    // A copy takes the names module along.
    CGeoInfo copy(nullptr);
    // The services list is empty by now, so the name can only come from the module that g took at
    // its construction and passed on.
    copy = g;
    copy.GetModelName(1, buffer);
    EXPECT_STREQ(buffer, "Географическая");
}

TEST(GeoInfo, ACopyEqualsItsOriginal)
{
    // An empty georeference, a full one, and ones whose values do not compare with themselves
    // (a NaN corner or parameter): a copy, by construction or assignment, equals its original.
    CGeoInfo empty(nullptr);
    CGeoInfo full(nullptr);
    CXMLGeoProjection* p = full.GetGeoProjection();
    p->SetModelType(2);
    p->SetType(1);
    p->SetUnit(9001);
    // Most of these values, such as 3.1, have no exact binary form, so a copy that went through
    // rounding or text could differ in the last bits.
    for (int i = 0; i < 10; ++i)
        p->SetParam(i, 0.1 * i + 3.0);
    p->GetDatum()->SetMethod(1);
    p->GetDatum()->SetParam(3, 1e-6);
    p->GetSpheroid()->SetSemiMajor(6378245.0);
    p->GetSpheroid()->SetInvFlattening(298.3);
    p->GetPrimeMeridian()->SetLongitude(2.5969213);
    full.upperLeftX = 100.5;
    full.pixelWidth = 0.25;
    // Built from the full georeference, so ordinary values and NaN stand side by side, both in the
    // placement and in the projection.
    CGeoInfo notANumber(full);
    notANumber.upperLeftY = std::nan("");
    notANumber.GetGeoProjection()->SetParam(4, std::nan(""));
    for (const CGeoInfo* original : {&empty, &full, &notANumber}) {
        const CGeoInfo constructed(*original);
        CGeoInfo assigned(nullptr);
        assigned = *original;
        EXPECT_TRUE(constructed == *original);
        EXPECT_TRUE(*original == constructed);
        EXPECT_TRUE(assigned == *original);
    }
    // Guards against a comparison that simply calls everything equal, which would pass all the
    // checks above.
    EXPECT_FALSE(empty == full);
}
