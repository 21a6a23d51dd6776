// The detail-window commands in the program, with Qt's own geometry of the document frames:
// the three tilings, the first layout load, a store and load round trip, the chain of twelve,
// a stored tree with missing items, and closing the chain.
#include "DocInfoProgramSupport.h"

#include <QMdiArea>
#include <QRect>
#include "RequirePeers.h"

namespace {

// Drives the detail-window commands through a running program and checks where the frames land and
// what reaches the settings. Each test starts from one generated raster, its document and its
// view; commands run by key, and their effect is read back by walking the chain from the main view
// through GetViewChip. Expected rectangles derive from the client area measured in SetUp, so they
// follow the actual window size. The layout tests build on their own earlier steps, because a load
// fills the settings that later steps read or trim.
class DocInfoChips : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!DocInfoHasTools())
            OV_PEER_MISSING() << "gdal-bin is missing";
        const std::string file = env.File("chips.tif");
        // The extent of 600 by 400 metres over 600 by 400 pixels gives one-metre square pixels. A
        // non-zero exit status stops the set-up before the program is asked to open a file that
        // was not made.
        ASSERT_EQ(std::system(("gdal_create -of GTiff -outsize 600 400 -bands 1 -burn 5 -a_srs EPSG:32637 "
                               "-a_ullr 500000 6000400 500600 6000000 '" + file + "' >/dev/null").c_str()), 0);
        program = std::make_unique<DocInfoProgram>(std::vector<std::string>{file});
        ASSERT_TRUE(program->started);
        document = program->Document();
        ASSERT_NE(document, nullptr);
        view = program->View(document);
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(docinfo::GetFrameClientRect(program->app->GetKor(), &client));
    }
    // The rectangle starts null, so a query that writes nothing yields a value that matches no
    // tile of real size.
    QRect Frame(Ckor_View* v)
    {
        QRect r;
        docinfo::GetViewWindowRect(v, &r);
        return r;
    }
    Ckor_AttributeValue* Setting(const std::string& section, const char* key)
    {
        return program->app->GetSettings().Item(section.c_str(), key);
    }

    // Declared before the program so that it is constructed first and destroyed last; the program
    // opens a file whose path came from this environment.
    DocInfoEnvironment env;
    std::unique_ptr<DocInfoProgram> program;
    // The document and view are plain pointers obtained from the program; the fixture does not
    // delete them.
    CShellDoc* document = nullptr;
    COrvView* view = nullptr;
    QRect client;
};

}  // namespace

TEST_F(DocInfoChips, TilingsPlaceTheChainAsTheTableSays)
{
    const int L = client.left();
    const int T = client.top();
    const int W = client.width();
    const int H = client.height();
    // The last two layouts use the same three rectangles and differ in which chained window gets
    // the tall right half. Halves use integer division: a client width of 1001 gives two tiles of
    // 500 and leaves one column uncovered.
    struct Tiling {
        const char* key;
        QRect main;
        QRect chip;
        QRect second;
    } tilings[] = {
        {"ViewChipTitle2", QRect(L, T, W / 2, H), QRect(W / 2, T, W / 2, H), QRect()},
        {"ViewChipTitle3", QRect(L, T, W / 2, H / 2), QRect(L, H / 2, W / 2, H / 2), QRect(W / 2, T, W / 2, H)},
        {"ViewChipTitle31", QRect(L, T, W / 2, H / 2), QRect(W / 2, T, W / 2, H), QRect(L, H / 2, W / 2, H / 2)},
    };
    for (const Tiling& t : tilings) {
        SCOPED_TRACE(t.key);
        // Each round starts from a lone main view, so a chain left by the previous tiling cannot
        // satisfy the checks. In the first round the command must succeed with no detail window
        // open.
        ASSERT_TRUE(program->Run("CloseChip"));
        EXPECT_EQ(view->GetViewChip(), nullptr);
        ASSERT_TRUE(program->Run(t.key));
        EXPECT_EQ(Frame(view), t.main);
        Ckor_View* chip = view->GetViewChip();
        ASSERT_NE(chip, nullptr);
        EXPECT_EQ(Frame(chip), t.chip);
        // The two-window tiling has a null third rectangle, so the chain is followed one step
        // further just for the other two.
        if (!t.second.isNull()) {
            ASSERT_NE(chip->GetViewChip(), nullptr);
            EXPECT_EQ(Frame(chip->GetViewChip()), t.second);
        }
        // A document smaller than the tile keeps zoom 1; the tool is the pointer again.
        EXPECT_LE(view->GetZoom(), 1.0);
        EXPECT_NE(program->State("DefaultFunction") & OV_STATE_ON, 0u);
    }
    ASSERT_TRUE(program->Run("CloseChip"));
    EXPECT_EQ(view->GetViewChip(), nullptr);
    EXPECT_EQ(program->app->GetDocTemplate()->FramesOf(document).size(), 1u);
}

TEST_F(DocInfoChips, FirstLoadMakesTheGridThenLayoutsRoundTrip)
{
    const std::string custom = "Детальный просмотр\\Custom";
    // The absent count is the precondition that makes the next load a first use.
    ASSERT_EQ(Setting(custom, "Count"), nullptr);
    ASSERT_TRUE(program->Run("LoadChipState"));
    const int a = client.width() / 2;
    const int b = client.height() / 2;
    // The chain fills the grid row by row: main view top left, then top right, bottom left and
    // bottom right.
    const QRect grid[4] = {QRect(0, 0, a, b), QRect(a, 0, a, b), QRect(0, b, a, b), QRect(a, b, a, b)};
    Ckor_View* current = view;
    for (int i = 0; i < 4; ++i) {
        ASSERT_NE(current, nullptr) << i;
        EXPECT_EQ(Frame(current), grid[i]) << i;
        EXPECT_EQ(current->GetZoom(), 2.0) << i;
        current = current->GetViewChip();
    }
    ASSERT_NE(Setting(custom, "Count"), nullptr);
    EXPECT_EQ(Setting(custom, "Count")->GetInt(), 4);
    // The first load writes items for ten tiles although the count says four.
    for (int i = 0; i < 10; ++i)
        EXPECT_NE(Setting(custom + "\\Tile_" + std::to_string(i), "Zoom"), nullptr) << i;

    // A free arrangement stored and loaded again comes back exactly.
    docinfo::MoveViewWindow(view, 10, 20, 300, 200);
    view->SetZoom(0.5, 0);
    Ckor_View* chip = view->GetViewChip();
    docinfo::MoveViewWindow(chip, 320, 30, 250, 260);
    static_cast<COrvView*>(chip)->SetZoom(4.0, 0);
    // The rectangles are read back from the frames, so the later comparison does not depend on how
    // the requested geometry was applied.
    const QRect mainRect = Frame(view);
    const QRect chipRect = Frame(chip);
    ASSERT_TRUE(program->Run("SaveChipState"));
    // Both windows are moved away from the stored places, otherwise a load that did nothing would
    // pass the rectangle checks.
    docinfo::MoveViewWindow(view, 0, 0, 500, 400);
    docinfo::MoveViewWindow(chip, 0, 0, 500, 400);
    view->SetZoom(1.0, 0);
    ASSERT_TRUE(program->Run("LoadChipState"));
    EXPECT_EQ(Frame(view), mainRect);
    EXPECT_EQ(view->GetZoom(), 0.5);
    EXPECT_EQ(Frame(view->GetViewChip()), chipRect);
    EXPECT_EQ(view->GetViewChip()->GetZoom(), 4.0);

    // A chain of twelve stores ten.
    ASSERT_TRUE(program->Run("CloseChip"));
    Ckor_View* last = view;
    // Eleven additions to the end of the chain, plus the main view, make the twelve windows.
    for (int i = 0; i < 11; ++i) {
        last->OnViewChip();
        ASSERT_NE(last->GetViewChip(), nullptr) << i;
        last = last->GetViewChip();
    }
    ASSERT_TRUE(program->Run("SaveChipState"));
    EXPECT_EQ(Setting(custom, "Count")->GetInt(), 10);
    ASSERT_TRUE(program->Run("CloseChip"));
}

// "Count" 4 without Tile_2's items, as an older version or a hand edit leaves it.
TEST_F(DocInfoChips, StoredTreeWithMissingTileItemsLoads)
{
    ASSERT_TRUE(program->Run("LoadChipState"));
    ASSERT_TRUE(program->Run("CloseChip"));
    const std::string tile2 = "Детальный просмотр\\Custom\\Tile_2";
    // The count stays at four, so the next load still has to place a third window without any
    // stored numbers for it.
    for (const char* key : {"Left", "Top", "Right", "Bottom", "Zoom"})
        program->app->GetSettings().Remove(tile2.c_str(), key);
    ASSERT_TRUE(program->Run("LoadChipState"));
    // Tile indexes count the main view as 0, which makes Tile_2 the second detail window.
    Ckor_View* third = view->GetViewChip() ? view->GetViewChip()->GetViewChip() : nullptr;
    ASSERT_NE(third, nullptr);
    // The default grid's third tile stands in for the missing items.
    EXPECT_EQ(Frame(third), QRect(0, client.height() / 2, client.width() / 2, client.height() / 2));
    ASSERT_TRUE(program->Run("SaveChipState"));
    EXPECT_NE(Setting(tile2, "Left"), nullptr);
}
