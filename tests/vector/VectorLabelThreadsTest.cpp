// Two documents label their vector layers with the program's default text style at the same
// time. That style lives in one application-wide style set, so the paint workers of both views
// find and add fonts in that set's render cache at once.

#include <gtest/gtest.h>

#include <QImage>

#include <memory>
#include <string>

#include "ServicesApp.h"
#include "TextStyleSupport.h"
#include "TextTestSupport.h"
#include "VectorViewDocument.h"
#include "geo/GeoInfo.h"
#include "styles/StyleSet.h"
#include "vector/VectorColumn.h"
#include "vector/VectorDraw.h"
#include "vector/VectorLayer.h"
#include "vector/VectorObject.h"
#include "vector/VectorObjectStream.h"
#include "vector/VectorTable.h"

namespace {

// The manager's default text style is a real text style of an application-wide set.
class SharedLabelStyles : public texttest::TextStyleManager {
public:
    SharedLabelStyles() { text = texttest::NewText(set); }
    COV_StyleText* GetDefaultStyleText() override { return text; }

    CStyleSet set{"defaults"};
    CStyleText* text = nullptr;
};

class LabelApp : public ServicesApp {
public:
    COV_ManagerVectorStyle* GetStyleManager() override { return &styles; }
    SharedLabelStyles styles;
};

// A shown document whose layer's points are labelled from a text column, the objects
// themselves hidden, so that only labels reach the screen.
class LabelledDocument : public VectorViewDocument {
public:
    explicit LabelledDocument(LabelApp& app)
        : VectorViewDocument(app)
    {
        if (!layer)
            return;
        CVectorTable* table = layer->GetLayerData()->GetTable();
        const CVectorColumn name("NAME", 1, 16, 0);
        table->GetVectorColumns()->Add(&name);
        Ckor_VectorObjectStream s(layer, 2);
        for (int i = 0; i < 40; ++i) {
            Ckor_VectorObject* o = layer->CreateObject(OV_VECTOR_POINT);
            tagOV_POINT3DD p{10.0 + (i % 8) * 22.0, 10.0 + (i / 8) * 18.0, 0};
            o->GetObjPoint()->SetPoints(1, &p);
            const int64_t id = s.AddObject(o, 0);
            Ckor_VectorObject::DeleteObject(o);
            const std::string text = "Пункт " + std::to_string(i);
            table->SetColumnValue(id, 0, text.c_str());
        }
        CGeoInfo* g = layer->GetGeoInfoA();
        g->pixelWidth = g->pixelHeight = 1;
        layer->UpdateGrid(&s);
        layer->SetSymbology(SymbologyNone);
        layer->SetLabelField(0);
        layer->SetDrawLabelsFlag(1);
    }

    int DarkPixels()
    {
        const QImage shot = view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        int n = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                n += qGray(shot.pixel(x, y)) < 128;
        return n;
    }
};

}  // namespace

TEST(VectorLabelThreads, TwoDocumentsLabelWithTheDefaultStyleAtOnce)
{
    texttest::EnsureGui();
    LabelApp app;
    ASSERT_NE(app.styles.text, nullptr);
    {
        LabelledDocument a(app), b(app);
        ASSERT_NE(a.layer, nullptr);
        ASSERT_NE(b.layer, nullptr);
        for (int round = 0; round < 4; ++round) {
            // Both workers run before either is waited for.
            a.view->RedrawView(nullptr, 1, -1);
            b.view->RedrawView(nullptr, 1, -1);
            ASSERT_TRUE(a.view->WaitIdle(10000));
            ASSERT_TRUE(b.view->WaitIdle(10000));
        }
        // The labels came through the shared set's cache and reached both screens.
        PairOfVectors* cache = PairOfVectors::Of(app.styles.text);
        ASSERT_NE(cache, nullptr);
        EXPECT_GE(cache->GetTextCount(), 1);
        EXPECT_GT(a.DarkPixels(), 40);
        EXPECT_GT(b.DarkPixels(), 40);
    }
}
