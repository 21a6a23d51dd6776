// Writing the MIF header, objects and MID records: the exact text, failures and round trips.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "MapInfoTestSupport.h"

namespace {

// The text written for one record, without the header.
std::string WrittenText(const Cfmt_mapinfoObject& record, int* result = nullptr)
{
    // A folder and file of its own for each call, so the text of one record cannot mix with that
    // of another.
    ScratchDir dir;
    Cfmt_mapinfoFile file;
    EXPECT_EQ(file.WriteHeader((dir / "o.mif").c_str()), 1);
    // WriteObject also accepts a record by reference; the cast to void* selects the pointer form.
    // The const_cast is needed because that parameter is not const.
    const int r = file.WriteObject(static_cast<void*>(const_cast<Cfmt_mapinfoObject*>(&record)));
    if (result)
        *result = r;
    // Reset has to come before ReadFile, since text may still sit in the write buffer until then.
    file.Reset();
    const std::string text = ReadFile(dir / "o.mif");
    const size_t data = text.find("Data\r\n");
    // The 6 skips "Data\r\n" itself: four letters, CR and LF. If the marker is missing, the whole
    // text is returned, so the failed comparison shows what was written.
    return data == std::string::npos ? text : text.substr(data + 6);
}

CNode WriterNode(double x, double y, double z = 0.0)
{
    return CNode{x, y, z};
}

TEST(MapInfoWriter, HeaderDeclaresWhatTheReaderNeeds)
{
    ScratchDir dir;
    Cfmt_mapinfoFile file;
    // Each entry is name, type code, width and decimals: {"Area", 4, 10, 2} becomes "Area decimal
    // (10,2)". Code 9 has no type of its own and is expected as "char (32)", with its width of 3
    // ignored.
    file.columns = {{"Name", 1, 20, 0}, {"N", 2, 0, 0}, {"S", 3, 0, 0}, {"Area", 4, 10, 2},
                    {"F", 5, 0, 0},     {"D", 6, 0, 0}, {"L", 7, 0, 0}, {"Odd", 9, 3, 1}};
    ASSERT_EQ(file.WriteHeader((dir / "h.mif").c_str()), 1);
    file.Reset();
    EXPECT_EQ(ReadFile(dir / "h.mif"),
              "Version 300\r\nCharset \"WindowsCyrillic\"\r\nDelimiter \",\"\r\nCoordSys Earth Projection 1, 0\r\n"
              "Columns 8\r\nName char (20)\r\nN integer\r\nS smallint\r\nArea decimal (10,2)\r\nF float\r\n"
              "D date\r\nL logical\r\nOdd char (32)\r\n\r\nData\r\n");
    // The MID is expected to exist as soon as the header is written, though no record has been
    // added.
    EXPECT_TRUE(FileExists(dir / "h.mid"));
    EXPECT_EQ(file.HasFailed(), 0);

    // A coordinate system set by the caller is written as it is.
    file.coordSys = "Earth Projection 8, 104, \"m\", 39, 0, 0.9996, 500000, 0";
    ASSERT_EQ(file.WriteHeader((dir / "h.mif").c_str()), 1);
    file.Reset();
    EXPECT_NE(ReadFile(dir / "h.mif").find("\r\nCoordSys Earth Projection 8, 104, \"m\", 39"), std::string::npos);
}

TEST(MapInfoWriter, ObjectsAsText)
{
    Cfmt_mapinfoPoint bare;
    // The z value of 7 appears in none of the expected texts: a point is written as x and y only.
    bare.point = WriterNode(1.5, -2, 7);
    Cfmt_mapinfoPoint symbol0 = bare;
    symbol0.symbol.kind = 0;
    symbol0.symbol.shape = 35;
    // Colours change their byte order on writing: 0x0000FF comes out as 0xFF0000, which is
    // 16711680. 0x00FF00 stays 65280, because its middle byte does not move.
    symbol0.symbol.colour = 0x0000FF;
    symbol0.symbol.size = 12;
    Cfmt_mapinfoPoint symbol1 = symbol0;
    symbol1.symbol.kind = 1;
    symbol1.symbol.fontName = "Map Symbols";
    symbol1.symbol.style = 2;
    symbol1.symbol.rotation = 45;
    Cfmt_mapinfoPoint symbol2 = symbol0;
    // For kind 2 the file name takes the place of the shape, so the 35 copied from symbol0 is not
    // in the expected text.
    symbol2.symbol.kind = 2;
    symbol2.symbol.fileName = "pin.bmp";
    symbol2.symbol.style = 3;

    Cfmt_mapinfoLine noPen;
    noPen.point2 = WriterNode(1, 1);
    Cfmt_mapinfoLine pen = noPen;
    pen.pen = {1, 2, 0x0000FF};

    Cfmt_mapinfoPline one;
    // AddSection comes before the nodes of its section, since a section starts at the node count
    // of that moment. In the record named two, the second call comes after three nodes and one
    // more follows, hence the counts 3 and 1 in the text.
    one.AddSection();
    one.nodes = {WriterNode(0, 0), WriterNode(1, 1), WriterNode(2, 0)};
    Cfmt_mapinfoPline two = one;
    two.AddSection();
    two.nodes.push_back(WriterNode(5, 5));
    two.smooth = 1;
    // Only exactly one section gives the short form "Pline"; none gives "Pline Multiple 0" and two
    // give "Pline Multiple 2".
    Cfmt_mapinfoPline none;

    Cfmt_mapinfoRegion region;
    region.AddSection();
    region.nodes = {WriterNode(0, 0), WriterNode(1, 0), WriterNode(0, 0)};
    region.hasCentre = 1;
    region.centre = WriterNode(0.25, 0.5);
    // kMapInfoNoColour as back colour leaves out the third value of the brush: "Brush (2,65280)".
    // Region3 sets a real back colour and gets three values.
    region.brush = {2, 0x00FF00, kMapInfoNoColour};
    Cfmt_mapinfoRegion region3 = region;
    // The coordinates of the centre are still in the copy, so this shows that hasCentre alone
    // decides about the Center line.
    region3.hasCentre = 0;
    region3.brush.backColour = 0xFFFFFF;
    region3.pen = {3, 2, 0};

    Cfmt_mapinfoRoundRect rr;
    rr.corner2 = WriterNode(4, 3);
    rr.radius = 0.5f;
    Cfmt_mapinfoArc arc;
    arc.corner2 = WriterNode(4, 3);
    arc.startAngle = 10;
    // 0.5 and -20.25 are exact in a float, so the six decimals in the expected text carry no
    // rounding error.
    arc.endAngle = -20.25f;
    Cfmt_mapinfoEllipse ellipse;
    ellipse.corner1 = WriterNode(-1, -1);
    ellipse.corner2 = WriterNode(1, 1);

    Cfmt_mapinfoText text;
    // A backslash followed by the letter n, not a line break; both characters are expected in the
    // file as they are.
    text.text = "a\\nb";
    text.corner2 = WriterNode(10, 5);
    text.font.name = "Arial";
    text.font.style = 1;
    text.font.size = 12;
    text.font.foreColour = 0x0000FF;
    text.spacing = 1.5f;
    text.justify = 3;
    text.angle = 30;
    text.labelLine = 2;
    text.labelPoint = WriterNode(3, 4);
    Cfmt_mapinfoText plainText;
    plainText.text = "t";
    // Unlike the 1.5 above, a spacing of 1.25 is expected to give no Spacing line.
    plainText.spacing = 1.25f;
    plainText.font.name = "Arial";
    plainText.font.backColour = 0xFFFFFF;

    Cfmt_mapinfoMultiPoint mp;
    mp.points.resize(2);
    mp.points[0].point = WriterNode(1, 2);
    mp.points[0].symbol = symbol0.symbol;
    mp.points[1].point = WriterNode(3, 4);
    mp.points[1].symbol = symbol1.symbol;   // only the first symbol is written
    Cfmt_mapinfoMultiPoint emptyMp;

    Cfmt_mapinfoCollection onlyPline;
    onlyPline.pline = std::make_unique<Cfmt_mapinfoPline>(one);

    const struct {
        const char* label;
        const Cfmt_mapinfoObject* record;
        const char* text;
    } cases[] = {
        {"none", new Cfmt_mapinfoNone, "None\r\n\r\n"},
        {"point without symbol", &bare, "Point 1.500000 -2.000000\r\n\r\n"},
        {"symbol 0", &symbol0, "Point 1.500000 -2.000000\r\nSymbol (35,16711680,12)\r\n\r\n"},
        {"symbol 1", &symbol1,
         "Point 1.500000 -2.000000\r\nSymbol (35,16711680,12,\"Map Symbols\",2,45.000000)\r\n\r\n"},
        {"symbol 2", &symbol2, "Point 1.500000 -2.000000\r\nSymbol (\"pin.bmp\",16711680,12,3)\r\n\r\n"},
        {"line without pen", &noPen, "Line 0.000000 0.000000 1.000000 1.000000\r\n\r\n"},
        {"line with pen", &pen, "Line 0.000000 0.000000 1.000000 1.000000\r\nPen (1,2,16711680)\r\n\r\n"},
        {"pline", &one, "Pline\r\n3\r\n0.000000 0.000000\r\n1.000000 1.000000\r\n2.000000 0.000000\r\n\r\n"},
        {"pline multiple", &two,
         "Pline Multiple 2\r\n3\r\n0.000000 0.000000\r\n1.000000 1.000000\r\n2.000000 0.000000\r\n1\r\n"
         "5.000000 5.000000\r\nSmooth\r\n\r\n"},
        {"pline without sections", &none, "Pline Multiple 0\r\n\r\n"},
        {"region", &region,
         "Region 1\r\n3\r\n0.000000 0.000000\r\n1.000000 0.000000\r\n0.000000 0.000000\r\n"
         "Center 0.250000 0.500000\r\nBrush (2,65280)\r\n\r\n"},
        {"region with three-value brush", &region3,
         "Region 1\r\n3\r\n0.000000 0.000000\r\n1.000000 0.000000\r\n0.000000 0.000000\r\n"
         "Pen (3,2,0)\r\nBrush (2,65280,16777215)\r\n\r\n"},
        {"roundrect", &rr, "RoundRect 0.000000 0.000000 4.000000 3.000000\r\n0.500000\r\n\r\n"},
        {"arc", &arc, "Arc 0.000000 0.000000 4.000000 3.000000\r\n10.000000 -20.250000\r\n\r\n"},
        {"ellipse", &ellipse, "Ellipse -1.000000 -1.000000 1.000000 1.000000\r\n\r\n"},
        {"text", &text,
         "Text \"a\\nb\"\r\n0.000000 0.000000 10.000000 5.000000\r\nFont (\"Arial\",1,12,16711680)\r\n"
         "Spacing 1.5\r\nJustify Right\r\nAngle 30.000000\r\nLabel Line arrow 3.000000 4.000000\r\n\r\n"},
        {"text without layout", &plainText,
         "Text \"t\"\r\n0.000000 0.000000 0.000000 0.000000\r\nFont (\"Arial\",0,0,0,16777215)\r\n\r\n"},
        {"multipoint", &mp,
         "MultiPoint 2\r\n1.000000 2.000000\r\n3.000000 4.000000\r\nSymbol (35,16711680,12)\r\n\r\n"},
        {"multipoint without points", &emptyMp, "MultiPoint 0\r\n\r\n"},
        {"collection of a pline", &onlyPline,
         "Collection 1\r\nPline\r\n3\r\n0.000000 0.000000\r\n1.000000 1.000000\r\n2.000000 0.000000\r\n\r\n"},
    };
    // The comparison is by content, because WrittenText returns a std::string. The label is added
    // to the message, since every case fails at the same place in the code.
    for (const auto& c : cases) {
        int result = 0;
        EXPECT_EQ(WrittenText(*c.record, &result), c.text) << c.label;
        EXPECT_EQ(result, 1) << c.label;
    }
    // The "none" record is the only one made with new and is freed here by its index, so it must
    // stay the first entry of the table.
    DeleteMapInfoRecord(const_cast<Cfmt_mapinfoObject*>(cases[0].record));
}

TEST(MapInfoWriter, UnknownRecordsAndClosedFilesWriteNothing)
{
    Cfmt_mapinfoPoint odd;
    // The object is still a point in C++, but the writer goes by the type field, and 12 is
    // expected to be refused.
    odd.type = 12;
    int result = 1;
    EXPECT_EQ(WrittenText(odd, &result), "");
    EXPECT_EQ(result, 0);

    // WriteHeader was never called on this object, so there is no open file to write to; each call
    // must answer 0, the null pointer included.
    Cfmt_mapinfoFile closed;
    Cfmt_mapinfoNone none;
    EXPECT_EQ(closed.WriteObject(none), 0);
    EXPECT_EQ(closed.WriteObject(nullptr), 0);
    EXPECT_EQ(closed.WriteAttributes(), 0);
}

TEST(MapInfoWriter, MidRecordsQuoteCharValuesAndDoubleTheirQuotes)
{
    ScratchDir dir;
    Cfmt_mapinfoFile file;
    file.columns = {{"A", 1, 20, 0}, {"B", 2, 0, 0}, {"C", 1, 5, 0}};
    ASSERT_EQ(file.WriteHeader((dir / "m.mif").c_str()), 1);
    Cfmt_mapinfoNone none;
    ASSERT_EQ(file.WriteObject(none), 1);
    // The value holds both the delimiter and quotes, so it survives only if the field is quoted
    // and its inner quotes are doubled.
    file.SetAttribute(0, W("Дом \"x\", y"));
    file.SetAttribute(1, "12");
    // There are three columns, so index 5 is out of range; the value must not turn up in the
    // record.
    file.SetAttribute(5, "ignored");
    EXPECT_EQ(file.WriteAttributes(), 1);
    ASSERT_EQ(file.WriteObject(none), 1);
    // Column 0 is left unset on purpose. The expected ",3" shows that the first record's values
    // are gone after WriteAttributes.
    file.SetAttribute(1, "3");
    EXPECT_EQ(file.WriteAttributes(), 1);
    file.Reset();
    EXPECT_EQ(file.HasFailed(), 0);
    // Column C is never set, and an unset column at the end leaves no delimiter behind, so the
    // first record ends after 12. An unset column before a set one gives an empty field without
    // quotes.
    EXPECT_EQ(ReadFile(dir / "m.mid"), W("\"Дом \"\"x\"\", y\",12\r\n,3\r\n"));

    // Read back: the value as it was set.
    std::vector<ReadObjectResult> objects;
    ASSERT_EQ(ReadAll(file, dir / "m.mif", objects), 1);
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[0].values, (std::vector<std::string>{W("Дом \"x\", y"), "12", ""}));
    EXPECT_EQ(objects[1].values, (std::vector<std::string>{"", "3", ""}));
}

TEST(MapInfoWriter, FailuresToCreateAreReported)
{
    ScratchDir dir;
    Cfmt_mapinfoFile file;
    // The folder "missing" does not exist, so the MIF itself cannot be created.
    EXPECT_EQ(file.WriteHeader((dir / "missing/x.mif").c_str()), 0);
    // The MID cannot be created where a folder of its name stands: the header fails and
    // nothing stays open.
    std::filesystem::create_directory(dir / "y.mid");
    EXPECT_EQ(file.WriteHeader((dir / "y.mif").c_str()), 0);
    EXPECT_FALSE(file.IsOpen());
    EXPECT_FALSE(file.mid.IsOpen());
    EXPECT_EQ(file.HasFailed(), 1);
    Cfmt_mapinfoNone none;
    EXPECT_EQ(file.WriteObject(none), 0);
    EXPECT_EQ(file.WriteAttributes(), 0);
}

TEST(MapInfoWriter, PairsInAFolderWithAPointStayInIt)
{
    ScratchDir dir;
    // The folder's name has a point and the file's name has none. Cutting the path at its last
    // point would give "maps.mid" beside the folder instead of "roads.mid" inside it.
    const std::string folder = dir / "maps.old";
    std::filesystem::create_directory(folder);
    Cfmt_mapinfoFile file;
    file.columns = {{"id", 2, 0, 0}};
    ASSERT_EQ(file.WriteHeader((folder + "/roads").c_str()), 1);
    Cfmt_mapinfoNone none;
    file.WriteObject(none);
    file.SetAttribute(0, "1");
    file.WriteAttributes();
    file.Reset();
    EXPECT_TRUE(FileExists(folder + "/roads"));
    EXPECT_TRUE(FileExists(folder + "/roads.mid"));
    std::vector<std::string> outside;
    // Lists the parent folder, where a misplaced MID would show up as a second entry.
    for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
        outside.push_back(e.path().filename().string());
    EXPECT_EQ(outside, (std::vector<std::string>{"maps.old"}));
    std::vector<ReadObjectResult> objects;
    ASSERT_EQ(ReadAll(file, folder + "/roads", objects), 1);
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0].values, (std::vector<std::string>{"1"}));
}

TEST(MapInfoWriter, AFullDiskMakesWriteObjectAnswerZeroAndSetsTheFailedFlag)
{
    ScratchDir dir;
    const std::string path = dir / "big.mif";
    // The limit set below holds for a whole process, so the writing happens in a child and the
    // test program keeps its own limits.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A file size limit of 64 KiB stands for a full disk.
        struct rlimit limit {65536, 65536};
        setrlimit(RLIMIT_FSIZE, &limit);
        // By default this signal ends the process. When it is ignored, the write past the limit
        // fails with an error instead, which is what the writer has to notice.
        signal(SIGXFSZ, SIG_IGN);
        Cfmt_mapinfoFile file;
        file.columns = {{"id", 2, 0, 0}};
        // _exit ends the child without running destructors, so its copy of dir does not delete the
        // folder that the parent still reads. The codes tell the outcomes apart: 10 for a failed
        // header, 11 for a missed expectation, 0 for success.
        if (!file.WriteHeader(path.c_str()))
            _exit(10);
        Cfmt_mapinfoRegion region;
        region.AddSection();
        region.nodes = {CNode{0, 0, 0}, CNode{1, 0, 0}, CNode{1, 1, 0}, CNode{0, 0, 0}};
        region.pen = {1, 2, 0};
        region.brush = {2, 0xFFFFFF, kMapInfoNoColour};
        bool refused = false;
        // The four node lines of a region take 19 bytes each, 76 in all, so 20000 regions need
        // more than 1.5 million bytes and pass the limit of 65536 early.
        for (int i = 0; i < 20000; ++i) {
            if (!file.WriteObject(region))
                refused = true;
            file.SetAttribute(0, std::to_string(i));
            file.WriteAttributes();
        }
        // The flag is read on both sides of Reset: it must be set while writing goes on and must
        // outlive the closing.
        const bool flaggedBefore = file.HasFailed() != 0;
        file.Reset();
        const bool flaggedAfter = file.HasFailed() != 0;
        _exit(refused && flaggedBefore && flaggedAfter ? 0 : 11);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // False if a signal ended the child, in which case the exit status checked next would mean
    // nothing.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_LE(st.st_size, 65536);
}

TEST(MapInfoWriter, ShortFilesStillReportAFailedFinalFlush)
{
    // Every line fits the buffer, so only the flush in Reset can fail.
    ScratchDir dir;
    const std::string path = dir / "small.mif";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The 50 records of "None\r\n\r\n" take 8 bytes each, 400 in all, so the text cannot fit
        // into 100 bytes once it is flushed.
        struct rlimit limit {100, 100};
        setrlimit(RLIMIT_FSIZE, &limit);
        signal(SIGXFSZ, SIG_IGN);
        Cfmt_mapinfoFile file;
        if (!file.WriteHeader(path.c_str()))
            _exit(10);
        Cfmt_mapinfoNone none;
        for (int i = 0; i < 50; ++i)
            file.WriteObject(none);
        // Must still be false, as nothing has reached the disk. Many more records would overflow
        // the buffer and set the flag early, and the child would end with 11.
        const bool before = file.HasFailed() != 0;
        file.Reset();
        _exit(!before && file.HasFailed() ? 0 : 11);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
