// The document description recomputed from layers whose georeferences the tests set:
// one raster, the union of two, a layer without pixel size, frozen auto-size, unusable
// georeferences from files and the print resolution default.

#include <gtest/gtest.h>

#include "ScopedLayerMaker.h"

#include <cmath>
#include <limits>

#include "LockTestSupport.h"
#include "core/Attributes.h"
#include "document/DocumentInfo.h"
#include "context/Layer.h"
#include "context/LayerObject.h"
#include "context/Layers.h"
#include "registry/ObjectInfo.h"
#include "geo/GeoInfo.h"

namespace {

// A layer object with a georeference, standing in for rasters and vector layers.
struct GeoObject : Ckor_LayerObject {
    explicit GeoObject(Ckor_MainApp* app) : geo(app) {}
    // Hands out the member itself, so the tests can write a layer's georeference in place after
    // adding the layer.
    CGeoInfo* GetGeoInfoA() override { return &geo; }
    CGeoInfo geo;
};

Ckor_LayerObject* MakeRaster(Ckor_MainApp* app)
{
    return new GeoObject(app);
}

struct VectorObject : GeoObject {
    VectorObject() : GeoObject(nullptr) {}
    // The cast to the base comes before the pointer turns into void*, because whoever turns it
    // back can only do so correctly with the same type.
    static void* Make() { return static_cast<Ckor_LayerObject*>(new VectorObject); }
    static inline CRuntimeClass runtime{"VectorObject", &VectorObject::Make};
};

class DocumentInfoFixture : public ::testing::Test {
protected:
    // TESTVECTOR objects are made through their runtime class. RASTER is registered without one,
    // as its objects come from the maker set below.
    void SetUp() override
    {
        app.RegisterClassA("RASTER", nullptr);
        app.RegisterClassA("TESTVECTOR", &VectorObject::runtime);
    }

    ScopedLayerMaker raster{"RASTER", &MakeRaster};

    // A layer whose pixel centres span (ulx, uly) to (lrx, lry).
    CGeoInfo* Add(const char* cls, double ulx, double uly, double lrx, double lry, double pw, double ph)
    {
        COV_ObjectInfo desc(&app, cls, -1);
        const int i = layers.AddLayer(&desc, 0);
        EXPECT_GE(i, 0);
        CGeoInfo* g = layers.GetLayer(i)->GetGeoInfoA();
        g->upperLeftX = ulx;
        g->upperLeftY = uly;
        g->lowerRightX = lrx;
        g->lowerRightY = lry;
        g->pixelWidth = pw;
        g->pixelHeight = ph;
        return g;
    }
    // city.tif: 500 x 300 pixels of 2 m from (500000, 6000600).
    void AddCity(double dx = 0, double dy = 0)
    {
        // Georeferences hold pixel centres, half a pixel (1 m) inside the edges: 500000 + 1 and
        // 501000 - 1 across. The width is thus (500999 - 500001) / 2 + 1 = 500.
        Add("RASTER", 500001 + dx, 6000599 + dy, 500999 + dx, 6000001 + dy, 2, 2);
    }

    // Stays ahead of layers and info, which are given its address: members are built in this order
    // and destroyed in reverse.
    MessageApp app;
    Ckor_Layers layers{&app};
    CDocumentInfo info{&app, nullptr};
};

TEST_F(DocumentInfoFixture, OneRasterSpansItsPixelEdges)
{
    AddCity();
    EXPECT_EQ(info.UpdateFromLayers(&layers), 1);
    const CGeoInfo* g = info.GetGeoInfo();
    EXPECT_EQ(info.GetWidth(), 500);
    EXPECT_EQ(info.GetHeight(), 300);
    EXPECT_DOUBLE_EQ(g->pixelWidth, 2);
    EXPECT_NEAR(g->upperLeftX, 500000, 1e-9);
    EXPECT_NEAR(g->upperLeftY, 6000600, 1e-9);
    EXPECT_NEAR(g->lowerRightX, 501000, 1e-9);
    EXPECT_NEAR(g->lowerRightY, 6000000, 1e-9);
    EXPECT_EQ(info.UpdateFromLayers(&layers), 0);  // nothing changed
}

TEST_F(DocumentInfoFixture, UnionOfTwoRastersAndFrozenSize)
{
    // Layers come one at a time, each followed by the recomputation.
    AddCity();
    info.UpdateFromLayers(&layers);
    // The second raster lies 500 m east and 300 m south, so the union is 1500 m by 900 m, or 750 x
    // 450 pixels of 2 m.
    AddCity(500, -300);
    EXPECT_EQ(info.UpdateFromLayers(&layers), 1);
    EXPECT_EQ(info.GetWidth(), 750);
    EXPECT_EQ(info.GetHeight(), 450);
    EXPECT_NEAR(info.GetGeoInfo()->lowerRightX, 501500, 1e-9);
    EXPECT_NEAR(info.GetGeoInfo()->lowerRightY, 5999700, 1e-9);

    CDocumentInfo frozen(&app, nullptr);
    Ckor_Layers one(&app);
    COV_ObjectInfo desc(&app, "RASTER", -1);
    one.AddLayer(&desc, 0);
    *one.GetLayer(0)->GetGeoInfoA() = *layers.GetLayer(0)->GetGeoInfoA();
    frozen.UpdateFromLayers(&one);
    // With automatic sizing off, the second raster must leave the size of the first in place, and
    // the update must report no change.
    frozen.SetAutoSize(0);
    one.AddLayer(&desc, 0);
    *one.GetLayer(1)->GetGeoInfoA() = *layers.GetLayer(1)->GetGeoInfoA();
    EXPECT_EQ(frozen.UpdateFromLayers(&one), 0);
    EXPECT_EQ(frozen.GetWidth(), 500);
    EXPECT_EQ(frozen.GetHeight(), 300);
}

TEST_F(DocumentInfoFixture, LayerWithoutPixelSizeGetsTheDefaultSize)
{
    Add("TESTVECTOR", 0, 1000, 2000, 0, 0, 0);
    info.UpdateFromLayers(&layers);
    // A pixel of 0.1 divides the shorter side, 1000, into the default 10000 pixels; the longer
    // side of 2000 then takes 20000.
    EXPECT_DOUBLE_EQ(info.GetGeoInfo()->pixelWidth, 0.1);
    EXPECT_EQ(info.GetWidth(), 20000);
    EXPECT_EQ(info.GetHeight(), 10000);
}

TEST_F(DocumentInfoFixture, UnusableGeoreferencesAreSkippedOrKeepTheSize)
{
    AddCity();
    info.UpdateFromLayers(&layers);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Bad {
        double ulx, uly, lrx, lry, pw, ph;
    };
    // Each case has a single NaN or infinite value, in a corner or in a pixel size, so every one
    // must be caught by itself.
    for (const Bad& b : {Bad{nan, 1, 2, 0, 1, 1}, Bad{0, inf, 2, 0, 1, 1}, Bad{0, 1, 2, 0, nan, 1},
                         Bad{0, 1, 2, 0, 1, -inf}}) {
        CGeoInfo* g = Add("TESTVECTOR", b.ulx, b.uly, b.lrx, b.lry, b.pw, b.ph);
        EXPECT_FALSE(CDocumentInfo::IsUsable(g));
        EXPECT_EQ(info.UpdateFromLayers(&layers), 0);
        EXPECT_EQ(info.GetWidth(), 500);
        // Takes the bad layer, added last, away again so that the next case meets only the city
        // raster.
        layers.RemoveLayer(layers.GetNumberLayers() - 1, 0, 0);
    }
    // A finite extent whose size in pixels would not fit a 64-bit integer.
    Add("TESTVECTOR", -1e300, 1e300, 1e300, -1e300, 1e-300, 1e-300);
    // The extent of 2e300 over a pixel of 1e-300 is beyond even a double. Converting such a value
    // to an integer is undefined in C++, so the earlier size has to stay.
    EXPECT_EQ(info.UpdateFromLayers(&layers), 0);
    EXPECT_EQ(info.GetWidth(), 500);
    EXPECT_EQ(info.GetHeight(), 300);
}

TEST_F(DocumentInfoFixture, ResetPixelSizeAndDefaults)
{
    AddCity();
    info.UpdateFromLayers(&layers);
    Add("TESTVECTOR", 500000, 6000600, 501000, 6000000, 0, 0);
    info.UpdateFromLayers(&layers);
    // The vector layer has no pixel size of its own, so the raster's 2 m still counts.
    EXPECT_DOUBLE_EQ(info.GetGeoInfo()->pixelWidth, 2);
    // With 1 the pixel size of the layers is kept; with 0 it is worked out from the extent, here
    // 1000 by 600.
    info.ResetPixelSize(1, &layers);
    EXPECT_DOUBLE_EQ(info.GetGeoInfo()->pixelWidth, 2);
    info.ResetPixelSize(0, &layers);
    EXPECT_EQ(info.GetDefaultSize(), 10000);
    // The shorter side of the extent over the default size.
    EXPECT_DOUBLE_EQ(info.GetGeoInfo()->pixelWidth, 600.0 / 10000);

    CDocumentInfo fresh(&app, nullptr);
    EXPECT_EQ(fresh.IsEmpty(), 1);
    fresh.SetDefaultGeoInfo();
    EXPECT_EQ(fresh.IsEmpty(), 0);
    // The default extent lies around the origin, with its left and bottom edges at -5000.
    EXPECT_EQ(fresh.GetWidth(), 10000);
    EXPECT_DOUBLE_EQ(fresh.GetGeoInfo()->upperLeftX, -5000);
    EXPECT_DOUBLE_EQ(fresh.GetGeoInfo()->lowerRightY, -5000);

    // No raster with a print resolution: the print resolution's own default.
    fresh.SetPrintResolutionFromLayers(&layers);
    EXPECT_DOUBLE_EQ(fresh.GetPrintResolution().GetX(), 72);
    EXPECT_DOUBLE_EQ(fresh.GetPrintResolution().GetY(), 72);
    EXPECT_EQ(fresh.GetPrintResolution().GetUnit(), 1);

    // A document that never saw a layer's attributes already has these entries.
    EXPECT_NE(fresh.GetAttributes()->Item("Software"), nullptr);
    EXPECT_NE(fresh.GetAttributes()->Item("Название"), nullptr);
}

}  // namespace
