/*
 * Checks the streams that write and read binary files, down to the exact bytes on disk. Output
 * tests open a file in a temporary folder, write values, close it and compare the content byte by
 * byte; input tests read values back in the order they were written. Closing matters in both
 * directions: it flushes what was buffered, reports a late write failure and makes the stream
 * forget its path.
 */
#include "foundation/streams/FileStreams.h"

#include "foundation/runtime/Result.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace file_streams_test {

namespace fs = std::filesystem;

class FileStreamsTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("varnel_streams_" + std::to_string(::getpid()));
        // Removes what an earlier run with the same process id may have left, so each test starts
        // with an empty folder.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    CZFilePath PathOf(const std::string& name) const {
        CZFilePath p;
        p.Set((dir / name).c_str());
        return p;
    }
    // Reads with the standard library and not with CZIFileStream, so a mistake shared by both
    // streams cannot hide. A file that cannot be opened gives no bytes.
    std::vector<uint8_t> Bytes(const std::string& name) const {
        std::ifstream in(dir / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    fs::path dir;
};

TEST_F(FileStreamsTest, AnOutputFileHoldsExactlyTheLittleEndianBytesWritten) {
    CZOFileStream out;
    ASSERT_EQ(out.Open(PathOf("out.bin")), zr::kOk);
    EXPECT_STREQ(out.GetPath().GetText(), (dir / "out.bin").c_str());
    EXPECT_EQ(out.WriteLong(0x01020304), zr::kOk);
    EXPECT_EQ(out.WriteUShort(0xBEEF), zr::kOk);
    EXPECT_EQ(out.WriteFloat(1.0f), zr::kOk);
    EXPECT_EQ(out.WriteString("ab"), zr::kOk);
    // 4 + 2 + 4 bytes for the numbers and 3 for "ab" with its closing NUL make 13; no length is
    // stored before the string.
    EXPECT_EQ(out.Tell(), 13);
    EXPECT_EQ(out.Close(), zr::kOk);
    EXPECT_FALSE(out.IsOpen());
    EXPECT_FALSE(out.GetPath().IsSet());
    const std::vector<uint8_t> expected{0x04, 0x03, 0x02, 0x01, 0xEF, 0xBE, 0x00,
                                        0x00, 0x80, 0x3F, 'a',  'b',  0};
    EXPECT_EQ(Bytes("out.bin"), expected);
}

TEST_F(FileStreamsTest, WritingCanGoBackToPatchWhatWasWritten) {
    CZOFileStream out;
    ASSERT_EQ(out.Open(PathOf("patched.bin")), zr::kOk);
    ASSERT_EQ(zr::kOk, out.WriteLong(0));  // placeholder
    ASSERT_EQ(zr::kOk, out.WriteLong(7));
    ASSERT_EQ(zr::kOk, out.WriteLong(8));
    // Overwrites the placeholder at offset 0 and then returns to the end, so Tell still answers 12
    // and the next byte is added there instead of landing at offset 4.
    EXPECT_EQ(out.WriteLongAt(0, 0x11223344), zr::kOk);
    EXPECT_EQ(out.Tell(), 12);
    ASSERT_EQ(zr::kOk, out.WriteByte(9));
    EXPECT_EQ(out.Close(), zr::kOk);
    const std::vector<uint8_t> expected{0x44, 0x33, 0x22, 0x11, 7, 0, 0, 0, 8, 0, 0, 0, 9};
    EXPECT_EQ(Bytes("patched.bin"), expected);
}

TEST_F(FileStreamsTest, OpeningForOutputReplacesAnOldFileAndFailsWhereNoFileCanBe) {
    std::ofstream(dir / "old.bin") << "much older and longer content";
    CZOFileStream out;
    ASSERT_EQ(out.Open(PathOf("old.bin")), zr::kOk);
    ASSERT_EQ(zr::kOk, out.WriteByte(1));
    ASSERT_EQ(out.Close(), zr::kOk);
    // One byte is left: opening emptied the old file instead of writing over its start.
    EXPECT_EQ(Bytes("old.bin"), std::vector<uint8_t>{1});

    // The folders on the way are not created, so the open fails. The stream then counts as closed
    // and refuses writes.
    EXPECT_EQ(out.Open(PathOf("no/such/folder/x.bin")), zr::kFail);
    EXPECT_FALSE(out.IsOpen());
    EXPECT_EQ(out.WriteLong(1), zr::kWriteFail);
    EXPECT_EQ(out.Open(CZFilePath()), zr::kFail);
    EXPECT_EQ(out.Close(), zr::kOk);  // nothing open
}

TEST_F(FileStreamsTest, BytesThatCannotReachTheDiskMakeCloseFail) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    CZFilePath full;
    full.Set("/dev/full");
    CZOFileStream out;
    // This device opens like a normal file but refuses all data as if the disk were full.
    ASSERT_EQ(out.Open(full), zr::kOk);
    ASSERT_EQ(zr::kOk, out.WriteLong(1));  // buffered: the failure shows when it is flushed
    EXPECT_EQ(out.Close(), zr::kWriteFail);
}

TEST_F(FileStreamsTest, AnInputFileReadsBackWhatWasWrittenAndFailsPastItsEnd) {
    {
        CZOFileStream out;
        ASSERT_EQ(out.Open(PathOf("round.bin")), zr::kOk);
        ASSERT_EQ(zr::kOk, out.WriteLong(-2));
        ASSERT_EQ(zr::kOk, out.WriteString("name"));
        // 299 does not fit in one byte, so this value takes two. The reader below is given the
        // same 300.
        ASSERT_EQ(zr::kOk, out.WriteCompactLong(300, 299));
        ASSERT_EQ(out.Close(), zr::kOk);
    }
    CZIFileStream in;
    ASSERT_EQ(in.Open(PathOf("round.bin")), zr::kOk);
    EXPECT_STREQ(in.GetPath().GetText(), (dir / "round.bin").c_str());
    // 4 bytes for the long, 5 for "name" with its NUL and 2 for the compact value make 11.
    EXPECT_EQ(in.BytesRemaining(), 11);
    int32_t value = 0;
    EXPECT_EQ(in.ReadLong(value), zr::kOk);
    EXPECT_EQ(value, -2);
    const char* text = nullptr;
    int32_t length = 0;
    EXPECT_EQ(in.ReadString(text, length), zr::kOk);
    EXPECT_STREQ(text, "name");
    EXPECT_EQ(in.ReadCompactLong(300, value), zr::kOk);
    EXPECT_EQ(value, 299);
    // Offset 4 is just past the long, at the first letter of "name"; seeking back after reading is
    // allowed.
    EXPECT_EQ(in.Seek(4), zr::kOk);
    uint8_t byte = 0;
    EXPECT_EQ(in.ReadByte(byte), zr::kOk);
    EXPECT_EQ(byte, 'n');
    // Moving to the very end, offset 11, succeeds; only the read from there fails.
    EXPECT_EQ(in.Seek(11), zr::kOk);
    EXPECT_EQ(in.ReadByte(byte), zr::kReadFail);
    EXPECT_EQ(in.ReadLong(value), zr::kReadFail);  // failure sticks
    in.Close();
    EXPECT_FALSE(in.IsOpen());
    EXPECT_FALSE(in.GetPath().IsSet());
}

TEST_F(FileStreamsTest, MissingFilesAndFoldersCannotBeOpenedForInput) {
    fs::create_directories(dir / "folder");
    std::ofstream(dir / "present.bin") << "x";
    CZIFileStream in;
    // A good file is opened first, so the first failed open below must also let go of a file that
    // was already open.
    ASSERT_EQ(in.Open(PathOf("present.bin")), zr::kOk);
    for (const CZFilePath& path : {PathOf("missing.bin"), PathOf("folder"), CZFilePath()}) {
        EXPECT_EQ(in.Open(path), CZIFileStream::kOpenFailed) << path.GetText();
        EXPECT_FALSE(in.IsOpen());
        EXPECT_FALSE(in.GetPath().IsSet());
        int32_t value = 0;
        // Reading from a stream that is not open answers a failure.
        EXPECT_EQ(in.ReadLong(value), zr::kReadFail);
    }
    if (::geteuid() != 0) {  // permissions do not stop root
        fs::permissions(dir / "present.bin", fs::perms::none);
        EXPECT_EQ(in.Open(PathOf("present.bin")), CZIFileStream::kOpenFailed);
    }
}

TEST_F(FileStreamsTest, AFileOpenForWritingCanBeReadByAnotherOpener) {
    CZOFileStream out;
    ASSERT_EQ(out.Open(PathOf("shared.bin")), zr::kOk);
    CZIFileStream in;
    // Both streams have the file open at once, so opening for output must not lock others out.
    // Nothing is written yet; only the opening is checked.
    EXPECT_EQ(in.Open(PathOf("shared.bin")), zr::kOk);
    ASSERT_EQ(zr::kOk, out.Close());
}

}  // namespace file_streams_test
