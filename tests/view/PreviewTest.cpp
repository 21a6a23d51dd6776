// The preview window: fitting, an empty path, a caller's document that a later file must not
// empty, and the own document that closes when the preview lets go of it.

#include <gtest/gtest.h>

#include <QWidget>

#include "ViewFixture.h"
#include "view/Preview.h"

namespace {

struct PreviewFixture : ::testing::Test {
    PreviewFixture()
    {
        parent.resize(600, 500);
        parent.show();
        preview = static_cast<CPreview*>(ov::CreatePreview(&app, &parent, ov::RECT{0, 0, 400, 300}));
    }
    ~PreviewFixture() override
    {
        ov::DeletePreview(preview);
        for (CViewDoc* d : docs)
            CloseDocument(d);
    }
    ViewApp app;
    QWidget parent;
    CPreview* preview = nullptr;
    std::vector<CViewDoc*> docs;
};

TEST_F(PreviewFixture, FitsWithoutEnlarging)
{
    struct Case {
        int w, h;
        int64_t dw, dh;
        double zoom;
    };
    const Case cases[] = {{400, 300, 100, 80, 1.0}, {410, 310, 4000, 1000, 0.1}, {410, 310, 1000, 3000, 0.1}};
    for (const Case& c : cases) {
        preview->GetView()->resize(c.w, c.h);
        CViewDoc* d = MakeDocument(app, c.dw, c.dh);
        docs.push_back(d);
        preview->PreviewDoc(d);
        EXPECT_DOUBLE_EQ(preview->GetView()->GetZoom(), c.zoom) << c.dw << "x" << c.dh;
        EXPECT_EQ(preview->GetView()->GetParentPreview(), preview);
        EXPECT_EQ(preview->GetView()->GetDocument(), d);
    }
    // The same document again only refits.
    preview->PreviewDoc(docs.back());
    EXPECT_EQ(preview->GetShownDocument(), docs.back());
    preview->PreviewDoc(nullptr);
    EXPECT_EQ(preview->GetShownDocument(), nullptr);
    EXPECT_TRUE(preview->GetView()->isHidden());
}

TEST_F(PreviewFixture, EmptyPathShowsAnEmptyDocument)
{
    EXPECT_EQ(preview->PreviewFile("", -1), 1);
    ASSERT_NE(preview->GetOwnDocument(), nullptr);
    EXPECT_EQ(preview->GetOwnDocument()->GetTitle(), "Пустой документ");
    EXPECT_EQ(preview->GetOwnDocument()->IsPreviewDocument(), 1);
    EXPECT_EQ(preview->GetOwnDocument()->GetParentPreview(), preview);
    EXPECT_FALSE(preview->GetView()->isHidden());
    // A file that cannot be read leaves the preview hidden.
    EXPECT_EQ(preview->PreviewFile("/nonexistent/file.tga", -1), 0);
    EXPECT_TRUE(preview->GetView()->isHidden());
}

TEST_F(PreviewFixture, FileNeverEmptiesTheCallersDocument)
{
    CViewDoc* a = MakeDocument(app, 200, 100, 1, 0, 0, "A");
    docs.push_back(a);
    QuadObject::width = 200;
    QuadObject::height = 100;
    AddQuadLayer(app, a);
    // Neither a file that fails (the document is cleared twice on that path) nor an empty
    // path may reach the caller's document.
    for (const char* path : {"/nonexistent/quad.tga", ""}) {
        preview->PreviewDoc(a);
        preview->PreviewFile(path, -1);
        EXPECT_EQ(a->GetLayers()->GetNumberLayers(), 1) << path;
        EXPECT_EQ(a->GetTitle(), "A") << path;
    }
    EXPECT_EQ(a->GetLayers()->GetNumberLayers(), 1);
    EXPECT_EQ(a->GetTitle(), "A");
    EXPECT_NE(preview->GetShownDocument(), a);
    EXPECT_TRUE(ov::DocumentViews(a).empty());
    // Attaching another document lets the own one go.
    preview->PreviewDoc(a);
    EXPECT_EQ(preview->GetOwnDocument(), nullptr);
    EXPECT_EQ(preview->GetShownDocument(), a);
    preview->Close();
    EXPECT_EQ(preview->GetShownDocument(), nullptr);
    EXPECT_EQ(a->GetLayers()->GetNumberLayers(), 1);
}

TEST_F(PreviewFixture, PreviewViewWritesNoReadout)
{
    CViewDoc* d = MakeDocument(app, 100, 100);
    docs.push_back(d);
    preview->PreviewDoc(d);
    app.documentFrame = &parent;
    preview->GetView()->WindowProcMessage(ov::WM_MOUSEMOVE, 0, 5 | (5 << 16));
    for (const auto& t : app.frame.texts)
        EXPECT_NE(t.first, 1) << t.second;
    EXPECT_EQ(preview->GetView()->IsEnableMessages(), 0);
}

}  // namespace
