/*
 * Checks file paths from text to disk: turning file URLs into paths, telling relative references
 * from absolute ones, splitting and joining paths, and then reading, querying and deleting real
 * files. The text tests need no disk and run on their own. The tests on real files share a fixture
 * that gives each of them an empty temporary folder, with helpers to build paths in it and to
 * write files.
 */
#include "foundation/streams/FilePath.h"

#include "foundation/runtime/Result.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace file_path_test {

namespace fs = std::filesystem;

// 7 is the answer for a URL that was converted. Cases that expect a refusal pass their own code
// and also check that the path is left empty.
std::string UrlToPath(const char* url, int32_t expected = 7) {
    CZFilePath path;
    EXPECT_EQ(ZFileUrlToPath(url, path), expected) << url;
    return path.GetText();
}

TEST(FilePathTest, FileUrlsOfTheWindowsFormsKeepTheirAnswers) {
    // The '|' after a drive letter becomes ':', the slash before the drive goes, and %20 becomes a
    // space.
    EXPECT_EQ(UrlToPath("file:///C|/My%20Files/a.ivx"), "C:/My Files/a.ivx");
    EXPECT_EQ(UrlToPath("file:///C:/My%20Files/a.ivx"), "C:/My Files/a.ivx");
    EXPECT_EQ(UrlToPath("file://C|/a.ivx"), "C:/a.ivx");
    // A host name that is not a drive stays as the first part of the path, without leading
    // slashes.
    EXPECT_EQ(UrlToPath("file://server/share/x"), "server/share/x");
    EXPECT_EQ(UrlToPath("file:///C:/dir/"), "C:/dir");
    EXPECT_EQ(UrlToPath("http://host/x", zr::kUnknownClass), "");
    // The scheme is matched in lower case only, and the next case shows that both slashes after it
    // are needed.
    EXPECT_EQ(UrlToPath("FILE:///a", zr::kUnknownClass), "");
    EXPECT_EQ(UrlToPath("file:/a", zr::kUnknownClass), "");
    EXPECT_EQ(UrlToPath(nullptr, zr::kUnknownClass), "");
}

TEST(FilePathTest, FileUrlsOfLinuxPathsKeepTheirRootAndDecodeEveryEscape) {
    struct Case {
        const char* url;
        const char* path;
    } const cases[] = {
        {"file:///home/u/a.ivx", "/home/u/a.ivx"},
        {"file:///home/u/My%20Worlds/a%2Bb.ivx", "/home/u/My Worlds/a+b.ivx"},
        {"file:///tmp/caf%C3%A9%3f.ivx", "/tmp/caf\xC3\xA9?.ivx"},
        {"file:///tmp/100%25.ivx", "/tmp/100%.ivx"},
        {"file:///tmp/a%2", "/tmp/a%2"},                    // an incomplete escape stays
        {"file:///tmp/a%zz", "/tmp/a%zz"},                  // not hex: stays
        {"file:///tmp/a%00.jpg.ivx", "/tmp/a%00.jpg.ivx"},  // a NUL would cut the path short
        {"file:///tmp/x%2F..%2Fy", "/tmp/x/../y"},
        {"file:///|odd/a", "/|odd/a"},  // a rooted path keeps its '|'
        {"file:///c", "/c"},            // a one-letter folder is not a drive
        {"file:///", ""},
        {"file:///home/u/dir//", "/home/u/dir"},
    };
    // UrlToPath names the URL itself when the answer code is wrong; the text added here does so
    // for a wrong path.
    for (const Case& c : cases) EXPECT_EQ(UrlToPath(c.url), c.path) << c.url;
}

// One leading slash still counts as relative, but two slashes or backslashes name a host. Schemes
// are recognised in any case, and a drive must be a letter, so "1:a" is relative. Empty and null
// text are not relative.
TEST(FilePathTest, RelativeReferencesAreTheOnesWithoutARootDriveOrScheme) {
    struct Case {
        const char* text;
        bool relative;
    } const cases[] = {
        {"models/a.ivx", true},
        {"/models/a.ivx", true},
        {"a.ivx", true},
        {"../a.ivx", true},
        {"C:\\a", false},
        {"\\\\server\\a", false},
        {"//host/a", false},
        {"HTTP://host/a", false},
        {"https://h/a", false},
        {"Ftp:x", false},
        {"file:///home/a", false},
        {"z:rel", false},
        {"", false},
        {nullptr, false},
        {"httpx/a", true},
        {"1:a", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZIsRelativePath(c.text), c.relative) << (c.text ? c.text : "(null)");
}

TEST(FilePathTest, PathsSplitIntoDirectoryNameAndExtension) {
    // Starts with old text, so a function that left the out string alone would be caught.
    CZString out("old");
    // The whole run of separators before the name is dropped, not just the last one.
    ZGetDirectory("a/b//c.txt", out);
    EXPECT_STREQ(out.GetText(), "a/b");
    ZGetDirectory("c.txt", out);
    EXPECT_STREQ(out.GetText(), "");
    // A colon ends the directory part as a slash does, but it is kept, since "C" alone would no
    // longer name a drive.
    ZGetDirectory("C:a.ivx", out);
    EXPECT_STREQ(out.GetText(), "C:");
    ZGetFileName("dir\\sub/name.ivx", out);
    EXPECT_STREQ(out.GetText(), "name.ivx");
    ZGetFileName(nullptr, out);
    EXPECT_STREQ(out.GetText(), "");
    out.AssignCStr("x/y/z.txt");
    ZGetDirectory(out.GetText(), out);  // the text may be the out string's own
    EXPECT_STREQ(out.GetText(), "x/y");
    ZGetFileName(out.GetText(), out);
    EXPECT_STREQ(out.GetText(), "y");

    // The last dot in the text counts, also one in a folder name. In "a/b.tar.gz" that is offset
    // 7, past ".tar"; with no dot the answer is the length, 6 for "readme".
    EXPECT_EQ(ZExtensionOffset("dir.old/readme"), 3);
    EXPECT_EQ(ZExtensionOffset("a/b.tar.gz"), 7);
    EXPECT_EQ(ZExtensionOffset("readme"), 6);
    // Slash, backslash and colon all separate; the last one here is the colon at 5, so the name
    // starts at 6.
    EXPECT_EQ(ZFileNameOffset("a/b\\c:d"), 6);
    EXPECT_EQ(ZFileNameOffset("abc"), 0);
    EXPECT_EQ(ZFileNameOffset(nullptr), 0);

    CZFilePath path;
    path.Set("/home/u/world.v2.ivx");
    EXPECT_STREQ(path.GetFileName(), "world.v2.ivx");
    EXPECT_STREQ(path.GetExtension(), ".ivx");
    path.Set("/home/u/readme");
    EXPECT_STREQ(path.GetExtension(), "");
}

TEST(FilePathTest, SettingDropsTrailingSeparatorsOrKeepsOnlyTheDirectory) {
    CZFilePath path;
    EXPECT_FALSE(path.IsSet());
    EXPECT_STREQ(path.GetText(), "");
    path.Set("C:\\dir\\\\");
    EXPECT_STREQ(path.GetText(), "C:\\dir");
    // With true the last part is cut off and only the directory is kept.
    path.Set("/home/u/a.ivx", true);
    EXPECT_STREQ(path.GetText(), "/home/u");
    CZFilePath copy;
    copy.SetFromPath(path);
    EXPECT_STREQ(copy.GetText(), "/home/u");
    // The source is the path being set, so it must still be readable while the new text is worked
    // out.
    copy.SetFromPath(copy, true);
    EXPECT_STREQ(copy.GetText(), "/home");

    CZFilePath joined;
    // A slash is put between directory and name, while the extension is added as given and so
    // brings its own dot. A null extension adds nothing.
    joined.SetFromParts(path, "VarnelRX_TempGeneratedImage", ".jpg");
    EXPECT_STREQ(joined.GetText(), "/home/u/VarnelRX_TempGeneratedImage.jpg");
    joined.SetFromParts(path, "name", nullptr);
    EXPECT_STREQ(joined.GetText(), "/home/u/name");

    path.Set(nullptr);
    EXPECT_FALSE(path.IsSet());
    joined.Clear();
    EXPECT_FALSE(joined.IsSet());
    EXPECT_STREQ(joined.GetText(), "");
}

// Gives each test an empty folder named after the process, so test runs side by side do not meet.
// It is cleared before the test as well as after, in case a broken-off run left files behind.
class FileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("varnel_files_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    CZFilePath PathOf(const std::string& name) const {
        CZFilePath p;
        p.Set((dir / name).c_str());
        return p;
    }
    void Write(const std::string& name, const std::string& bytes) const {
        // The temporary stream closes at the end of the statement, so the bytes are in the file
        // when the helper returns.
        std::ofstream(dir / name, std::ios::binary) << bytes;
    }
    fs::path dir;
};

TEST_F(FileTest, WholeFilesAreReadInBinary) {
    // The length is given because the text starts with a zero byte and would otherwise be taken as
    // empty. CR LF and 0x1A are bytes that reading in text mode can change on some systems.
    const std::string bytes("\x00\x01\r\n\x1A\xFFtext", 10);
    Write("data.bin", bytes);
    size_t size = 0;
    std::unique_ptr<uint8_t[]> data;
    ASSERT_EQ(ZReadFileContents(PathOf("data.bin"), size, data), zr::kOk);
    ASSERT_EQ(size, bytes.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.get()), size), bytes);
}

TEST_F(FileTest, MissingEmptyUnreadableAndUnsetFilesGiveFailureWithNothingRead) {
    Write("empty", "");
    fs::create_directories(dir / "folder");
    for (const CZFilePath& path : {PathOf("missing"), PathOf("empty"), PathOf("folder"), CZFilePath()}) {
        // Size and data start out filled, so the checks show that a failed read resets both.
        size_t size = 99;
        std::unique_ptr<uint8_t[]> data(new uint8_t[4]);
        EXPECT_EQ(ZReadFileContents(path, size, data), zr::kFail) << path.GetText();
        EXPECT_EQ(size, 0u);
        EXPECT_EQ(data, nullptr);
    }
    if (::geteuid() != 0) {  // permissions do not stop root
        Write("locked", "secret");
        // Deleting a file needs rights to its folder, not to the file, so TearDown can still
        // remove it.
        fs::permissions(dir / "locked", fs::perms::none);
        size_t size = 99;
        std::unique_ptr<uint8_t[]> data;
        EXPECT_EQ(ZReadFileContents(PathOf("locked"), size, data), zr::kFail);
    }
}

TEST_F(FileTest, FileQueriesAnswerForTheFileAtThePath) {
    Write("five", "12345");
    fs::create_directories(dir / "folder");
    const CZFilePath five = PathOf("five");
    EXPECT_TRUE(five.Exists());
    EXPECT_EQ(five.GetFileSize(), 5);
    // A folder answers 0 just like a missing file, so a size of 0 does not tell whether something
    // exists.
    EXPECT_EQ(PathOf("folder").GetFileSize(), 0);
    EXPECT_EQ(PathOf("missing").GetFileSize(), 0);
    EXPECT_FALSE(PathOf("missing").Exists());
    EXPECT_FALSE(CZFilePath().Exists());
    EXPECT_EQ(CZFilePath().Open("rb"), nullptr);
    {
        // The handle lives only in this block, so the file is closed before it is deleted below.
        const ZFilePtr f = five.Open("rb");
        ASSERT_NE(f, nullptr);
        char c = 0;
        EXPECT_EQ(std::fread(&c, 1, 1, f.get()), 1u);
        EXPECT_EQ(c, '1');
    }
    EXPECT_TRUE(five.Delete());
    EXPECT_FALSE(five.Exists());
    // The second delete finds no file and answers false.
    EXPECT_FALSE(five.Delete());
    EXPECT_FALSE(CZFilePath().Delete());
}

}  // namespace file_path_test
