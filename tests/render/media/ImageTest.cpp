// Image records of every layout, read from hand-built bytes and written back
// byte for byte; the preview; the reader's refusals of hostile records;
// sharing of cached buffers; local files beside the stream; linked images
// on a fake media role.
#include "foundation/runtime/Result.h"
#include "foundation/streams/OStream.h"
#include "framework/downloads/MediaURLResolver.h"
#include "tests/render/media/AllocationMeter.h"
#include "tests/render/media/ImageTestSupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace image_test {

using namespace imagetest;

// Builds CZImage objects wired to a fake framework, feeds them records and data parts, and checks
// the result code, the pixel buffer and the number of cached textures. Google Test makes a new
// fixture for each test, so a texture count starts from that test's own locator. Images keep a
// link to the locator through SetFramework; they are locals of the test bodies and therefore die
// before it. Most tests read with ReadRecord, then ReadPart2 where the pixels come separately, and
// only then look at the buffer or write the image back.
struct ImageTest : ::testing::Test {
    ZFakeMediaFramework locator;
    std::unique_ptr<CZImage> NewImage(uint8_t flags = 2) {
        auto image = std::make_unique<CZImage>();
        image->SetFramework(&locator);
        image->SetDataFlags(flags);
        return image;
    }
    int32_t CacheCount() { return locator.Views().GetTextureCacheCount(); }
};

// Writes at version 5.0.7 whatever version the image was read from, so a byte comparison only
// makes sense for records of the current layout. The check is an EXPECT because the ASSERT macros
// return without a value and do not compile in a function that returns one.
std::vector<uint8_t> Write(CZImage& image) {
    CZOMemoryStream out;
    out.SetVersion(5, 0, 7, 0);
    out.SetPhase(2);
    EXPECT_EQ(image.WriteData(out), 7);
    return out.Bytes();
}

// Writes data part 2 alone. The image reports through flag how the part was stored, so callers set
// it to 0 first to see that the call changed it.
std::vector<uint8_t> WritePart2(CZImage& image, uint8_t& flag) {
    CZOMemoryStream out;
    out.SetVersion(5, 0, 7, 0);
    EXPECT_EQ(image.WritePartData(out, 2, 0, 0, flag), 7);
    return out.Bytes();
}

// A folder of its own under the build tree, removed afterwards.
struct ZTempFolder {
    explicit ZTempFolder(const char* name)
        : path(std::filesystem::path(ztestpaths::BinaryDir()) / "image_test" / name) {
        // Clears what a run that was cut short before the destructor may have left; removing a
        // path that does not exist is no error.
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~ZTempFolder() { std::filesystem::remove_all(path); }
    std::string File(const char* name) const { return (path / name).string(); }
    std::string URL(const char* name) const { return "file://" + File(name); }
    void Copy(const std::string& from, const char* name) const {
        std::filesystem::copy_file(from, path / name, std::filesystem::copy_options::overwrite_existing);
    }
    std::filesystem::path path;
};

TEST_F(ImageTest, EveryLayoutReadsIntoTheExpectedBuffer) {
    const std::vector<ZRecordCase> cases = RecordCases();
    // Without this floor an empty case table would let the loop below pass without checking
    // anything.
    ASSERT_GE(cases.size(), 10u);
    for (const ZRecordCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = NewImage(c.flags);
        // Set by the helper when the reader has consumed the whole input. A reader that stops
        // early could still build the right image but would leave the stream misplaced for
        // whatever follows.
        bool allTaken = false;
        ASSERT_EQ(ReadRecord(*image, c.record, c.major, c.minor, c.build, &allTaken), 7);
        EXPECT_TRUE(allTaken);
        EXPECT_EQ(image->IsLinked(), c.linked);
        if (c.linked) {
            EXPECT_STREQ(image->GetURL().GetText(), c.url.c_str());
        }
        // The size and pixel checks wait until after this part: before it arrives the image may
        // show only its small preview, whose size differs from the expected one.
        if (!c.part2.empty()) {
            ASSERT_EQ(ReadPart2(*image, c.part2, &allTaken), 7);
            EXPECT_TRUE(allTaken);
            EXPECT_TRUE(image->IsLoaded());
        }
        EXPECT_EQ(image->GetWidth(), c.width);
        EXPECT_EQ(image->GetHeight(), c.height);
        EXPECT_EQ(image->GetPixelKind(), c.kind);
        EXPECT_EQ(BufferPixels(*image), c.pixels);
    }
}

TEST_F(ImageTest, FileNamesAndAlphaComeFromTheirVersions) {
    auto named = NewImage();
    const ZRecordCase v301 = RecordCase("v3_0_1");
    ASSERT_EQ(ReadRecord(*named, v301.record, 3, 0, 1), 7);
    EXPECT_STREQ(named->GetFileName().GetText(), "v301.png") << "only the last path element is kept";
    EXPECT_TRUE(named->IsRayTraced());

    auto alpha = NewImage();
    const ZRecordCase v3014 = RecordCase("v3_0_14");
    ASSERT_EQ(ReadRecord(*alpha, v3014.record, 3, 0, 14), 7);
    EXPECT_EQ(alpha->GetMinAlpha(), 0.5f);
    EXPECT_EQ(alpha->GetMaxAlpha(), 0.75f);
    CZVector2 range;
    // Transparency is one minus alpha, so the two ends swap: max alpha 0.75 gives the lower bound
    // 0.25, and min alpha 0.5 gives the upper bound 0.5.
    alpha->GetVct2(CZImage::kTransparencyParam, 0, range);
    EXPECT_FLOAT_EQ(range.x, 0.25f);
    EXPECT_FLOAT_EQ(range.y, 0.5f);

    auto old = NewImage();
    const ZRecordCase v1110 = RecordCase("v1_5_110");
    ASSERT_EQ(ReadRecord(*old, v1110.record, 1, 5, 110), 7);
    EXPECT_EQ(old->GetMinAlpha(), 0.25f);
    EXPECT_EQ(old->GetMaxAlpha(), 1.0f) << "no max alpha before 3.0.2";
    EXPECT_TRUE(old->GetFileName().IsEmpty());
}

TEST_F(ImageTest, TheCurrentLayoutIsWrittenByteForByte) {
    for (const char* name :
         {"current", "current_part2", "current_small_part2", "current_linked", "current_empty"}) {
        SCOPED_TRACE(name);
        const ZRecordCase c = RecordCase(name);
        auto image = NewImage(c.flags);
        ASSERT_EQ(ReadRecord(*image, c.record, c.major, c.minor, c.build), 7);
        // The data part has to be read before anything is written, since the image is expected to
        // give back both the record and the part from its own state.
        if (!c.part2.empty()) {
            ASSERT_EQ(ReadPart2(*image, c.part2), 7);
        }
        EXPECT_EQ(Write(*image), c.record);
        if (!c.part2.empty()) {
            uint8_t flag = 0;
            EXPECT_EQ(WritePart2(*image, flag), c.part2);
            EXPECT_EQ(flag, 1) << "the part is deflated already";
        }
    }
}

TEST_F(ImageTest, APreviewStandsInUntilTheDataPartArrives) {
    const ZRecordCase c = RecordCase("current_part2");
    auto image = NewImage(c.flags);
    ASSERT_EQ(ReadRecord(*image, c.record, 5, 0, 7), 7);
    ASSERT_NE(image->GetBuffer(), nullptr);
    EXPECT_EQ(image->GetWidth(), 4);
    EXPECT_EQ(image->GetHeight(), 4);
    // The preview is cached under a prefixed name. Embedded images of one name share a buffer, so
    // under the plain name "big.png" the preview could be taken for the full picture.
    EXPECT_STREQ(image->GetBuffer()->GetName().GetText(), "__ILVTempLowResImage__big.png");
    EXPECT_FALSE(image->IsLoaded() && image->GetWidth() == 100);
    ASSERT_EQ(ReadPart2(*image, c.part2), 7);
    EXPECT_EQ(image->GetWidth(), 100);
    EXPECT_EQ(CacheCount(), 1) << "the preview's buffer left the cache";

    // The preview sampling: columns 0, 33, 66, 99 and rows 0, 16, 32, 48.
    for (int32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(CZImage::GridIndex(k, 4, 100), 33 * k);
        EXPECT_EQ(CZImage::GridIndex(k, 4, 50), 16 * k);
    }
    // A grid of one sample has no spacing to work out, so it must give index 0 and not divide by
    // zero.
    EXPECT_EQ(CZImage::GridIndex(0, 1, 50), 0);

    // A linked image writes no preview and has no data part.
    image->SetLinked(true);
    EXPECT_FALSE(image->TestDataFlag(2));
    EXPECT_FALSE(image->GetBool(CZImage::kDataPart2Param));
}

TEST_F(ImageTest, TwoEmbeddedImagesOfOneNameShareTheFirstBuffer) {
    const ZRecordCase c = RecordCase("current");
    auto first = NewImage();
    auto second = NewImage();
    ASSERT_EQ(ReadRecord(*first, c.record, 5, 0, 7), 7);
    bool allTaken = false;
    ASSERT_EQ(ReadRecord(*second, c.record, 5, 0, 7, &allTaken), 7);
    EXPECT_TRUE(allTaken) << "the second image's pixel bytes are skipped";
    EXPECT_EQ(first->GetBuffer(), second->GetBuffer());
    EXPECT_EQ(CacheCount(), 1);
    // The images are dropped one at a time to show that the buffer is counted by its holders: the
    // first release must leave it cached, and the last must remove it.
    first.reset();
    EXPECT_EQ(CacheCount(), 1) << "the second image still holds the buffer";
    second.reset();
    EXPECT_EQ(CacheCount(), 0) << "a deleted image gives its buffer back";
}

// Buffers are shared by file name, and these records carry none. If an empty name counted as a
// match, the second image would get the first one's pixels. Both are read before either is
// compared, so a second read that overwrote the first buffer would show too.
TEST_F(ImageTest, NamelessImagesOfOldStreamsKeepTheirOwnPixels) {
    for (const char* name : {"v1_5_110", "v1_0_800_part2"}) {
        SCOPED_TRACE(name);
        const ZRecordCase a = RecordCase(name);
        const ZRecordCase b = RecordCase("v1_5_115");
        auto first = NewImage(a.flags);
        auto second = NewImage(b.flags);
        ASSERT_EQ(ReadRecord(*first, a.record, a.major, a.minor, a.build), 7);
        ASSERT_EQ(ReadRecord(*second, b.record, b.major, b.minor, b.build), 7);
        EXPECT_NE(first->GetBuffer(), second->GetBuffer());
        EXPECT_EQ(BufferPixels(*first), a.pixels);
        EXPECT_EQ(BufferPixels(*second), b.pixels);
    }
}

// A current-layout record of an unlinked image: file name, flag byte, pixel
// kind, alpha range, then body (pixel data or preview).
std::vector<uint8_t> Record(int32_t kind, const std::vector<uint8_t>& body, const char* name = "h.png") {
    CZOMemoryStream out;
    WriteUnlinkedRecordHead(out, kind, name);
    std::vector<uint8_t> bytes = out.Bytes();
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

// Builds the pixel body: width, height, one storage byte and the byte count, 4 + 4 + 1 + 4 = 13
// bytes, followed by the data. The count n is passed apart from data so that a test can declare a
// count that does not match the bytes present.
std::vector<uint8_t> PixelData(int32_t w, int32_t h, int32_t storage, int32_t n,
                               const std::vector<uint8_t>& data) {
    CZOMemoryStream out;
    EXPECT_EQ(zr::kOk, out.WriteLong(w));
    EXPECT_EQ(zr::kOk, out.WriteLong(h));
    EXPECT_EQ(zr::kOk, out.WriteByte(storage));
    EXPECT_EQ(zr::kOk, out.WriteLong(n));
    std::vector<uint8_t> bytes = out.Bytes();
    bytes.insert(bytes.end(), data.begin(), data.end());
    return bytes;
}

std::vector<uint8_t> Deflated(size_t rawSize) {
    std::vector<uint8_t> raw(rawSize, 0x11);
    // compressBound gives only an upper limit. compress2 replaces size with the real length, and
    // the buffer is cut to it below so that no padding is counted as deflated data.
    uLongf size = compressBound(raw.size());
    std::vector<uint8_t> out(size);
    compress2(out.data(), &size, raw.data(), raw.size(), 9);
    out.resize(size);
    return out;
}

TEST_F(ImageTest, HostileRecordsAreRefusedWithoutABuffer) {
    const std::vector<uint8_t> some(32, 7);
    const std::vector<uint8_t> short12 = Deflated(12);  // 2 x 2 RGB would need 12 bytes
    // Inflates without error but to 9 bytes, 3 fewer than a 2 x 2 image of three bytes a pixel
    // needs.
    const std::vector<uint8_t> short9 = Deflated(9);
    // The results fall into three groups. -4 is for values refused by their numbers alone: 8000 x
    // 8000 pixels at three bytes need 192,000,000 bytes, far beyond what deflate can pack into 32.
    // -1 is for data that fails while being unpacked or has an unknown storage kind. 7 means that
    // reading goes on, although in those rows, apart from the last, the image ends up without
    // pixels.
    struct Case {
        const char* what;
        int32_t kind;
        std::vector<uint8_t> body;
        int32_t result;
    } cases[] = {
        {"pixel kind 255", 255, PixelData(2, 2, 3, 32, some), -4},
        {"pixel kind 1 whose bytes are not deflate", 1, PixelData(2, 2, 3, 32, some), -1},
        {"pixel kind 11: no bytes per pixel", 11, PixelData(2, 2, 3, 32, some), 7},
        {"pixel kind 0 with pixels", 0, PixelData(2, 2, 3, 32, some), 7},
        {"negative count", 2, PixelData(2, 2, 3, -5, {}), -4},
        {"count past the end", 2, PixelData(2, 2, 3, 64, some), -4},
        {"side over the decoders' limit", 2, PixelData(70000, 1, 3, 32, some), -4},
        {"too many pixels for the deflated bytes", 2, PixelData(8000, 8000, 3, 32, some), -4},
        {"deflated bytes that are not deflate", 2, PixelData(2, 2, 3, 32, some), -1},
        {"a short inflation", 2, PixelData(2, 2, 3, static_cast<int32_t>(short9.size()), short9), -1},
        {"unknown storage kind", 2, PixelData(2, 2, 5, 32, some), -1},
        {"encoded bytes that are no image", 2, PixelData(2, 2, 4, 32, some), 7},
        {"a zero width", 2, PixelData(0, 2, 3, 32, some), 7},
        {"no pixels at all", 0, PixelData(0, 0, 3, 0, {}), 7},
        {"a good one", 2, PixelData(2, 2, 3, static_cast<int32_t>(short12.size()), short12), 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto image = NewImage();
        EXPECT_EQ(ReadRecord(*image, Record(c.kind, c.body), 5, 0, 7), c.result);
        // The one row that must yield pixels is recognised by its text, so renaming that row means
        // changing this string as well.
        const bool good = std::string(c.what) == "a good one";
        EXPECT_EQ(image->HasPixels(), good);
        // A live image keeps its buffer cached, even in the good case. It has to go before the
        // count can show that nothing was left behind.
        image.reset();
        EXPECT_EQ(CacheCount(), 0);
    }
}

// Pixel kinds 0 and 11 have no bytes per pixel: their pixels are skipped
// without a buffer and what follows the record still reads. Kind 1 (three
// bytes a pixel) makes a buffer, which samples white.
TEST_F(ImageTest, PixelKindsWithoutColourReadOnAndKindOneSamplesWhite) {
    const std::vector<uint8_t> some(32, 7);
    for (int32_t kind : {0, 11}) {
        SCOPED_TRACE(kind);
        std::vector<uint8_t> record = Record(kind, PixelData(2, 2, 3, 32, some));
        auto image = NewImage();
        bool allTaken = false;
        EXPECT_EQ(ReadRecord(*image, record, 5, 0, 7, &allTaken), 7);
        EXPECT_TRUE(allTaken) << "the pixel bytes are skipped";
        EXPECT_FALSE(image->HasPixels());
    }
    const std::vector<uint8_t> deflated = Deflated(12);  // 2 x 2 of 0x11 bytes
    auto image = NewImage();
    ASSERT_EQ(
        ReadRecord(*image, Record(1, PixelData(2, 2, 3, static_cast<int32_t>(deflated.size()), deflated)), 5,
                   0, 7),
        7);
    ASSERT_NE(image->GetBuffer(), nullptr);
    EXPECT_EQ(image->GetBuffer()->GetKind(), 1);
    CZColor c;
    bool alpha = true;
    image->GetBuffer()->SampleBilinear(0.5, 0.5, true, true, true, c, alpha);
    // The stored bytes are 0x11, about 0.07 per channel, so white cannot come from the pixels; it
    // is the fixed answer for this kind.
    EXPECT_TRUE(c.IsEqual(CZColor(1.0f, 1.0f, 1.0f, 1.0f)));
    EXPECT_TRUE(image->GetBuffer()->GetAverageColor().IsEqual(CZColor(1.0f, 1.0f, 1.0f, 1.0f)));
}

// A preview's count must equal width * height * 3: 2 x 2 needs 12 and matches, while 4 x 4 needs
// 48 and 1 x 1 needs 3. A mismatch is not an error: the bytes are skipped, reading returns 7 and
// no buffer is made. Only the negative count is refused, because it gives no length to skip.
TEST_F(ImageTest, APreviewWhoseCountDoesNotMatchItsSizeMakesNoBuffer) {
    struct Case {
        const char* what;
        int32_t w, h, n;
        int32_t result;
        bool buffer;
    } cases[] = {
        {"count smaller than the size", 4, 4, 12, 7, false},
        {"count larger than the size", 1, 1, 12, 7, false},
        {"zero size", 0, 0, 12, 7, false},
        {"negative count", 2, 2, -12, -4, false},
        {"matching", 2, 2, 12, 7, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CZOMemoryStream body;
        EXPECT_EQ(zr::kOk, body.WriteLong(c.w));
        EXPECT_EQ(zr::kOk, body.WriteLong(c.h));
        EXPECT_EQ(zr::kOk, body.WriteLong(c.n));
        std::vector<uint8_t> bytes = body.Bytes();
        // Appends exactly as many bytes as the count declares, and none for the negative one, so
        // the size rule is tested and not a truncated stream.
        bytes.resize(bytes.size() + static_cast<size_t>(std::max(c.n, 0)), 0x42);
        // Flags 6 make the reader take the body as a preview; with the default 2 it would take it
        // as pixel data.
        auto image = NewImage(6);
        bool allTaken = false;
        EXPECT_EQ(ReadRecord(*image, Record(2, bytes), 5, 0, 7, &allTaken), c.result);
        if (c.result == 7) {
            EXPECT_TRUE(allTaken) << "the preview's bytes are skipped";
        }
        EXPECT_EQ(image->GetBuffer() != nullptr, c.buffer);
    }
}

// Resolving takes the folder of the stream and appends the name. The stream must be an absolute
// local path or a file URL without a host. The name must be relative and stay inside that folder,
// so a leading slash or backslash, a drive letter, a scheme or a climb through ".." is refused.
// Backslashes become slashes and "./" is dropped in the accepted names.
TEST(MediaURLResolverTest, NamesOpenOnlyBesideALocalStream) {
    struct Case {
        const char* source;
        const char* name;
        const char* path;  // null: refused
    } cases[] = {
        {"file:///home/u/scenes/a.ivx", "pic.png", "/home/u/scenes/pic.png"},
        {"file:///home/u/scenes/a.ivx", "tex\\pic.png", "/home/u/scenes/tex/pic.png"},
        {"/home/u/scenes/a.ivx", "./pic.png", "/home/u/scenes/pic.png"},
        {"file:///home/u/scenes/a.ivx", "../pic.png", nullptr},
        {"file:///home/u/scenes/a.ivx", "tex/../../pic.png", nullptr},
        {"file:///home/u/scenes/a.ivx", "/etc/pic.png", nullptr},
        {"file:///home/u/scenes/a.ivx", "\\etc\\pic.png", nullptr},
        {"file:///home/u/scenes/a.ivx", "file:///etc/pic.png", nullptr},
        {"file:///home/u/scenes/a.ivx", "C:pic.png", nullptr},
        {"file:///home/u/scenes/a.ivx", "", nullptr},
        {"file:///home/u/scenes/a.ivx", nullptr, nullptr},
        {"file://server/share/a.ivx", "pic.png", nullptr},
        {"http://example.org/a.ivx", "pic.png", nullptr},
        {"https://example.org/a.ivx", "/x.png", nullptr},
        {"scenes/a.ivx", "pic.png", nullptr},
        {"", "pic.png", nullptr},
        {nullptr, "pic.png", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.source ? c.source : "(null)") + " + " + (c.name ? c.name : "(null)"));
        CZFilePath out;
        // The output starts filled so that a refusal has to clear it; a caller that ignores the
        // result then finds no old path there.
        out.Set("stale");
        const int32_t result = ZResolveMediaName(c.source, c.name, out);
        if (c.path) {
            EXPECT_EQ(result, 7);
            EXPECT_STREQ(out.GetText(), c.path);
        } else {
            EXPECT_EQ(result, -1);
            EXPECT_FALSE(out.IsSet());
        }
    }
}

TEST_F(ImageTest, ANetworkStreamOpensNoLocalImage) {
    ZTempFolder folder("network");
    // The file really exists, so where its full path or its file URL is used as the name, a failed
    // load comes from the naming rule and not from a missing file.
    folder.Copy(mediatest::DataPath("rgb.png"), "x.png");
    for (const std::string& source : {std::string("http://example.org/scene/a.ivx"), folder.URL("a.ivx")}) {
        locator.SetStreamSourceURL(source.c_str());
        const bool local = source.rfind("file:", 0) == 0;
        for (const std::string& name :
             {folder.File("x.png"), std::string("../x.png"), folder.URL("x.png"), std::string("x.png")}) {
            SCOPED_TRACE(source + " + " + name);
            auto image = NewImage();
            image->SetString(CZImage::kFileNameParam, 0, name.c_str());
            image->EnsureLoaded();
            // Of the eight pairs only the plain name beside the local stream loads. State 1 goes
            // with loaded pixels, and 0 with no load and no download running.
            EXPECT_EQ(image->HasPixels(), local && name == "x.png");
            EXPECT_EQ(image->GetLoadState(), local && name == "x.png" ? 1 : 0);
        }
    }
    // A linked file URL of another folder is not fetched either.
    ZFakeMedia media(locator.OwnMedia());
    locator.media = &media;
    auto linked = NewImage();
    linked->SetLinked(true);
    linked->SetURL("file:///etc/x.png");
    EXPECT_EQ(linked->StartLinkedLoad(), -1);
    linked->SetURL(folder.URL("x.png").c_str());
    EXPECT_EQ(linked->StartLinkedLoad(), 7);
    EXPECT_EQ(media.started.size(), 1u);
}

// The extension decides, without regard to case: .JPG stores the file's own bytes as storage kind
// 4, while the same content named .jpeg is decoded and stored deflated as kind 3.
TEST_F(ImageTest, AJpgFileKeepsItsOwnBytesAndAJpegIsDeflated) {
    ZTempFolder folder("jpeg");
    const std::string jpeg = mediatest::DataPath("rgb.jpg");
    folder.Copy(jpeg, "photo.JPG");
    folder.Copy(jpeg, "photo.jpeg");
    locator.SetStreamSourceURL(folder.URL("scene.ivx").c_str());
    const std::vector<uint8_t> file = mediatest::ReadFile(jpeg);
    for (const char* name : {"photo.JPG", "photo.jpeg"}) {
        SCOPED_TRACE(name);
        auto image = NewImage();
        image->SetString(CZImage::kFileNameParam, 0, name);
        image->EnsureLoaded();
        ASSERT_TRUE(image->HasPixels());
        CZOMemoryStream out;
        ASSERT_EQ(image->WritePixelData(out), 7);
        const std::vector<uint8_t>& bytes = out.Bytes();
        // The header takes 13 bytes, with the storage kind at offset 8 after the two sizes. This
        // check must come before the indexing and the iterator arithmetic below.
        ASSERT_GE(bytes.size(), 13u);
        const bool jpg = std::string(name) == "photo.JPG";
        EXPECT_EQ(bytes[8], jpg ? 4 : 3);
        if (jpg) {
            EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 13, bytes.end()), file);
        }
        // Read back into another image, under another name.
        auto copy = NewImage();
        CZIMemoryStream in(bytes.data(), bytes.size());
        in.SetVersion(5, 0, 7, 0);
        ASSERT_EQ(copy->ReadPixelData(in, 2, 1.0f, 1.0f), 7);
        EXPECT_EQ(copy->GetWidth(), 64);
        EXPECT_EQ(copy->GetHeight(), 48);
    }
}

TEST_F(ImageTest, LinkedImagesDownloadThroughTheMediaRole) {
    ZFakeMedia media(locator.OwnMedia());
    locator.media = &media;
    auto image = NewImage();
    image->SetLinked(true);
    image->SetURL("tex/pic.png");
    EXPECT_STREQ(image->GetFileName().GetText(), "pic.png");
    image->EnsureLoaded();
    ASSERT_EQ(media.started.size(), 1u);
    // The relative URL is completed with the page address before it reaches the media role, while
    // the image keeps the short form for its own lookups.
    EXPECT_EQ(media.started[0], "http://example.org/page/tex/pic.png");
    EXPECT_EQ(media.kinds[0], 3);
    // Requesters are compared as interface pointers, since the address of a base inside an object
    // may differ from the address of the object itself.
    EXPECT_EQ(media.requester, static_cast<IZDownloadRequester*>(image.get()));
    EXPECT_TRUE(image->IsDownloading());
    EXPECT_EQ(image->GetLoadState(), 2);
    // A second start during a running download is turned away with -8, a result distinct from the
    // -1 of a refused URL.
    EXPECT_EQ(image->StartLinkedLoad(), -8);
    image->SetReloadDue(true);
    image->EnsureLoaded();
    EXPECT_TRUE(image->IsReloadDue()) << "a running download keeps the reload due";
    EXPECT_EQ(media.started.size(), 1u);

    CZFilePath delivered;
    delivered.Set(mediatest::DataPath("rgb.png").c_str());
    // The data comes first and the finish call second. After both, the state has gone from 2 to 1
    // and the reload that was held back is cleared, because the new pixels satisfy it.
    image->OnDownloadData(delivered);
    image->OnDownloadFinished(3);
    EXPECT_TRUE(image->HasPixels());
    EXPECT_EQ(image->GetWidth(), 31);
    EXPECT_EQ(image->GetLoadState(), 1);
    EXPECT_FALSE(image->IsReloadDue());

    // A second image of the URL finds the cached buffer: no download.
    auto second = NewImage();
    second->SetLinked(true);
    second->SetURL("tex/pic.png");
    second->EnsureLoaded();
    EXPECT_EQ(second->GetBuffer(), image->GetBuffer());
    EXPECT_EQ(media.started.size(), 1u);
    EXPECT_EQ(locator.Views().FindLinkedImageByURL("tex/pic.png"), nullptr) << "images not listed yet";
    EXPECT_TRUE(media.cancelled.empty());

    // Unloading or deleting while a download runs cancels it.
    auto third = NewImage();
    third->SetLinked(true);
    third->SetURL("other.png");
    third->EnsureLoaded();
    ASSERT_EQ(media.started.size(), 2u);
    third->Unload();
    ASSERT_EQ(media.cancelled.size(), 1u);
    EXPECT_EQ(media.cancelled[0], static_cast<IZDownloadRequester*>(third.get()));
    third->SetReloadDue(true);
    third->EnsureLoaded();
    ASSERT_EQ(media.started.size(), 3u);
    // Keeps the address for the comparison after the image is deleted; it must not be dereferenced
    // from then on.
    IZDownloadRequester* gone = third.get();
    third.reset();
    ASSERT_EQ(media.cancelled.size(), 2u);
    EXPECT_EQ(media.cancelled[1], gone);

    // A refused download leaves the image without buffer and the reload done.
    media.answer = -1;
    auto refused = NewImage();
    refused->SetLinked(true);
    refused->SetURL("http://example.org/x.png");
    refused->EnsureLoaded();
    EXPECT_EQ(refused->GetLoadState(), 0);
    EXPECT_EQ(refused->GetDownloadStatus(), 0);
    // Starts at zero in all four channels, so the white checked below must have been written by
    // the call, which has no buffer to average here.
    CZColor white(0.0f, 0.0f, 0.0f, 0.0f);
    refused->GetAverageColor(white, true);
    EXPECT_TRUE(white.r == 1.0f && white.g == 1.0f && white.b == 1.0f && white.a == 1.0f);
}

TEST_F(ImageTest, ParametersFollowTheLinkedFlag) {
    auto image = NewImage();
    image->SetString(CZImage::kURLParam, 0, "http://example.org/a.png");
    EXPECT_STREQ(image->GetString(CZImage::kURLParam, 0), "") << "an unlinked image ignores a URL";
    EXPECT_TRUE(image->IsParamWritable(CZImage::kFileNameParam));
    EXPECT_FALSE(image->IsParamWritable(CZImage::kURLParam));
    image->SetBool(CZImage::kLinkedParam, true);
    // Taken after linking, so that the rise checked below cannot come from the change of the
    // linked flag.
    const int32_t changes = image->GetChangeCounter();
    image->SetString(CZImage::kFileNameParam, 0, "x.png");
    EXPECT_STREQ(image->GetString(CZImage::kFileNameParam, 0), "") << "a linked image ignores a file name";
    image->SetString(CZImage::kURLParam, 0, "dir/pic.png");
    EXPECT_STREQ(image->GetString(CZImage::kFileNameParam, 0), "pic.png");
    const int32_t after = image->GetChangeCounter();
    EXPECT_GT(after, changes);
    image->SetString(CZImage::kURLParam, 0, "dir/pic.png");
    EXPECT_EQ(image->GetChangeCounter(), after) << "the same URL changes nothing";
    image->SetURL("");
    // Unlinking and linking again makes the linking step itself run with an empty URL, after the
    // name "pic.png" had been derived from the earlier one.
    image->SetLinked(false);
    image->SetLinked(true);
    EXPECT_STREQ(image->GetFileName().GetText(), "") << "linking with an empty URL empties the name";
    EXPECT_TRUE(image->ParamsRelated(CZImage::kURLParam, CZImage::kWidthParam));
    EXPECT_TRUE(image->ParamsRelated(CZImage::kTransparencyParam, CZImage::kFileNameParam));
    EXPECT_FALSE(image->ParamsRelated(CZImage::kWidthParam, CZImage::kHeightParam));
    EXPECT_FALSE(image->IsParamWritable(CZImage::kWidthParam));
    EXPECT_TRUE(image->IsParamWritable(10200001));
    EXPECT_FALSE(image->IsParamAnimatable(CZImage::kDataGroupParam));
    image->SetLong(CZImage::kDataGroupParam, 0, 3);
    EXPECT_EQ(image->GetLong(CZImage::kDataGroupParam, 0), 3);
    EXPECT_EQ(image->GetParamType(CZImage::kAverageColorParam), CZValueKind::Color);
    EXPECT_TRUE(image->IsKindOf(126) && image->IsKindOf(125) && image->IsKindOf(5) && image->IsKindOf(1));
}

TEST_F(ImageTest, TheViewManagerFindsImagesByNameAndByURL) {
    auto embedded = NewImage();
    embedded->SetFileName("wood.png");
    auto linked = NewImage();
    linked->SetLinked(true);
    // Setting this URL also gives the linked image the file name "wood.png", so both images match
    // by name, and the lookup has to tell them apart by the linked flag.
    linked->SetURL("http://example.org/wood.png");
    CZViewMgr& views = locator.Views();
    views.AddImage(embedded.get());
    views.AddImage(linked.get());
    EXPECT_EQ(views.FindImageByName("wood.png"), embedded.get()) << "the linked one does not count";
    EXPECT_EQ(views.FindImageByName(""), nullptr);
    EXPECT_EQ(views.FindImageByName(nullptr), nullptr);
    EXPECT_EQ(views.FindLinkedImageByURL("http://example.org/wood.png"), linked.get());
    EXPECT_EQ(views.FindLinkedImageByURL("wood.png"), nullptr);
    // The manager was handed plain pointers, so the images are taken off its list before they are
    // destroyed.
    views.RemoveImage(embedded.get());
    views.RemoveImage(linked.get());
}

// A 48-byte record of a 1.0.800 stream whose embedded GIF declares a
// 63,558 x 986 screen around a small frame: reading it and writing it back
// (the pixel data and data part 2) stays under 64 MB of heap at its peak,
// where composing the screen and its two saved copies took 591 MB.
TEST_F(ImageTest, AnEmbeddedGifWithAHugeScreenCostsLittleToReadAndSave) {
    const std::vector<uint8_t> record = {
        0x00, 0x07, 0x03, 0x11, 0x05, 0x00, 0x30, 0x00, 0x03, 0x00, 0x00, 0x01, 0x04, 0x1f, 0x00, 0x00,
        0x00, 0x47, 0x49, 0x46, 0xf8, 0xda, 0x03, 0x46, 0xf8, 0xda, 0x03, 0x13, 0xd1, 0x00, 0x2c, 0x2c,
        0x2c, 0x2c, 0x2c, 0x2c, 0x00, 0x00, 0x07, 0x03, 0x01, 0x05, 0x00, 0x5a, 0x5b, 0x00, 0x00, 0x00};
    auto image = NewImage();
    // The meter covers reading and both writes together. Their results are dropped because only
    // the memory matters here; the state of the image is checked afterwards.
    const int64_t peak = ztest::ZAllocationMeter::PeakDuring([&] {
        (void)ReadRecord(*image, record, 1, 0, 800);
        CZOMemoryStream out;
        out.SetVersion(5, 0, 7, 0);
        (void)image->WriteData(out);
        uint8_t flag = 0;
        (void)image->WritePartData(out, 2, 0, 0, flag);
    });
    EXPECT_EQ(image->GetWidth(), 0);
    EXPECT_FALSE(image->HasPixels());
    // The same record with a 64-pixel-wide screen (63,104 pixels) is read
    // into a buffer of the screen's size: the record reaches the decoder.
    std::vector<uint8_t> modest = record;
    // These two bytes are the screen width, low byte first, so 0x40 and 0x00 give 64. The height
    // stays 986, and 64 * 986 = 63,104 pixels.
    modest[23] = 0x40;
    modest[24] = 0x00;
    auto shown = NewImage();
    ASSERT_EQ(ReadRecord(*shown, modest, 1, 0, 800), 7);
    EXPECT_EQ(shown->GetWidth(), 64);
    EXPECT_EQ(shown->GetHeight(), 986);
    // The skip ends the test, so it stands after the checks that hold in any build and leaves out
    // only the limit of 64 * 1,048,576 = 67,108,864 bytes.
    if (!ztest::ZAllocationMeter::Available())
        GTEST_SKIP() << "the peak is counted only under AddressSanitizer";
    EXPECT_LT(peak, int64_t{64} << 20);
}

}  // namespace image_test
