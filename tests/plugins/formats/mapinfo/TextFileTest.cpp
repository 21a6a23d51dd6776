// The buffered text file under the MIF and MID readers and writers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "MapInfoTestSupport.h"
#include "TextFile.h"

namespace {

TEST(TextFile, AFileThatShrinksWhileReadEndsWhereItsBytesEnd)
{
    ScratchDir dir;
    const std::string path = dir / "shrink.txt";
    // Block 0 of words, then a second block that is cut to "tail" after the file was opened.
    std::string text(static_cast<size_t>(CTextFile::kBlockSize) - 5, ' ');
    text += "last\n";
    text += "tail " + std::string(100000, 'x') + "\n";
    WriteFile(path, text);
    CTextFile file;
    ASSERT_EQ(file.OpenRead(path.c_str()), 1);
    ASSERT_EQ(::truncate(path.c_str(), CTextFile::kBlockSize + 4), 0);
    std::string word;
    ASSERT_TRUE(file.ReadWordInto(word));
    EXPECT_EQ(word, "last");
    ASSERT_TRUE(file.ReadWordInto(word));
    EXPECT_EQ(word, "tail");
    EXPECT_FALSE(file.ReadWordInto(word));
    EXPECT_EQ(word, "");
    EXPECT_EQ(file.GetSize(), CTextFile::kBlockSize + 4);
    EXPECT_EQ(file.Tell(), file.GetSize());
}

TEST(TextFile, LinesAreBufferedAndLongLinesWrittenWhole)
{
    ScratchDir dir;
    const std::string path = dir / "out.txt";
    CTextFile file;
    ASSERT_EQ(file.OpenWrite(path.c_str()), 1);
    EXPECT_EQ(file.WriteLine("first"), 1);
    EXPECT_EQ(ReadFile(path), "");   // still in the buffer
    const std::string longLine(3 * CTextFile::kWriteBufferSize, 'y');
    EXPECT_EQ(file.WriteLine(longLine), 1);
    EXPECT_EQ(ReadFile(path), "first\r\n" + longLine + "\r\n");
    EXPECT_EQ(file.WriteLine(""), 1);
    EXPECT_EQ(file.Close(), 1);
    EXPECT_EQ(ReadFile(path), "first\r\n" + longLine + "\r\n\r\n");
    EXPECT_EQ(file.WriteLine("closed"), 0);

    // A file opened for reading is not written, and one that was never opened closes quietly.
    ASSERT_EQ(file.OpenRead(path.c_str()), 1);
    EXPECT_EQ(file.WriteLine("no"), 0);
    EXPECT_EQ(file.Close(), 1);
    EXPECT_EQ(file.Close(), 1);
}

}  // namespace
