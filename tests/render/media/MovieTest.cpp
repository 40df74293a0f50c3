// Movie records of every layout, read from hand-built bytes and written back
// (the current layout byte for byte, embedded bytes kept through a save);
// the buffer each source gets: an embedded GIF through the FFmpeg buffer, a
// linked GIF through a named download and the GIF buffer, a linked MPEG
// streamed from a loopback server; local files only beside a local stream;
// the parameters; the kinds names give.
#include "render/media/Movie.h"

#include "foundation/streams/FilePath.h"
#include "foundation/streams/IMemoryStream.h"
#include "foundation/streams/OStream.h"
#include "render/media/MovieBuffer.h"
#include "render/media/MovieBuffer_GIF.h"
#include "tests/render/media/ImageTestSupport.h"
#include "tests/render/media/LoopbackServer.h"
#include "tests/render/media/MovieTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace movie_test {

using imagetest::ZFakeMedia;
using imagetest::ZFakeMediaFramework;

std::string RecordPath(const std::string& name) {
    return std::string(ztestpaths::GenDataDir()) + "/movie_records/" + name;
}

// One line of tools/fixtures/movie_records.py's manifest and its files.
struct ZMovieCase {
    // The name is also the stem of the case's files on disk: name.rec, name.part2 and name.bytes.
    std::string name;
    // The version is stamped on the stream before a read and so selects the layout the record is
    // read as.
    int16_t major = 0, minor = 0, build = 0;
    // These flags are given to the movie before it reads. The mask 4 is the bit that
    // TestDataFlag(2) tests, so 6 asks for a data part and 2 does not.
    uint8_t flags = 0;
    int32_t kind = 0;
    bool linked = false;
    // partFlag stays text because it is only compared with the decimal form of the flag that
    // WritePartData hands back.
    std::string url, fileName, partFlag;
    // record is the body, part2 the separate data part (empty when the case has none), and bytes
    // the movie data expected in memory after both are read.
    std::vector<uint8_t> record, part2, bytes;
    bool IsCurrent() const { return major == 5; }
};

// Parses one case from each manifest line and loads its files beside it. If the manifest cannot be
// opened the list is empty and loops over it check nothing, which is why
// EveryLayoutReadsIntoTheExpectedMovie first asserts a minimum number of cases.
std::vector<ZMovieCase> MovieCases() {
    std::vector<ZMovieCase> out;
    std::ifstream in(RecordPath("manifest.txt"));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        ZMovieCase c;
        // Both are read as int: extracting into a uint8_t would take a single character, so "6"
        // would become 54, its character code.
        int flags = 0, linked = 0;
        words >> c.name >> c.major >> c.minor >> c.build >> flags >> c.kind >> linked >> c.url >>
            c.fileName >> c.partFlag;
        c.flags = static_cast<uint8_t>(flags);
        c.linked = linked != 0;
        // The words are split at white space, so an empty field would shift the ones after it. The
        // manifest writes "-" in its place, which is turned back into an empty string here.
        if (c.url == "-") c.url.clear();
        if (c.fileName == "-") c.fileName.clear();
        c.record = mediatest::ReadFile(RecordPath(c.name + ".rec"));
        c.part2 = mediatest::ReadFile(RecordPath(c.name + ".part2"));
        c.bytes = mediatest::ReadFile(RecordPath(c.name + ".bytes"));
        out.push_back(std::move(c));
    }
    return out;
}

// Parses the whole manifest again on each call and answers a copy of the matching case. An unknown
// name is recorded as a failure without stopping the test, because a fatal assertion cannot be
// used in a function that returns a value; the caller then goes on with an empty case.
ZMovieCase MovieCase(const std::string& name) {
    for (ZMovieCase& c : MovieCases())
        if (c.name == name) return c;
    ADD_FAILURE() << "no fixture " << name;
    return {};
}

// Reads a record body (and its part, when there is one) of a version; the
// results, and whether all bytes were taken.
int32_t ReadBytes(CZMovie& movie, const std::vector<uint8_t>& bytes, int16_t major, int16_t minor,
                  int16_t build, bool part, bool* allTaken = nullptr) {
    CZIMemoryStream in(bytes.data(), bytes.size());
    // The version has to be set before the read starts, as the movie decides from it how to take
    // the bytes apart. The same bytes under another version are another layout.
    in.SetVersion(major, minor, build, 0);
    in.SetPhase(2);
    const int32_t result = part ? movie.ReadPartData(in, 2, 0, 0) : movie.ReadData(in);
    // Leftover bytes mean the layout was read too short even when the result is 7, so callers that
    // care ask for this as well as the result.
    if (allTaken) *allTaken = in.BytesRemaining() == 0;
    return result;
}

// Saves the record in the current layout, 5.0.7, whatever version the movie was read from. A
// failed write is reported but the bytes so far are still returned, so a comparison in the caller
// will usually fail too.
std::vector<uint8_t> Write(CZMovie& movie) {
    CZOMemoryStream out;
    out.SetVersion(5, 0, 7, 0);
    out.SetPhase(2);
    EXPECT_EQ(movie.WriteData(out), 7);
    return out.Bytes();
}

// Saves data part 2 alone. The flag belongs to the caller: WritePartData sets it to say how the
// part was stored, and the caller may seed it to see that it was set.
std::vector<uint8_t> WritePart2(CZMovie& movie, uint8_t& flag) {
    CZOMemoryStream out;
    out.SetVersion(5, 0, 7, 0);
    EXPECT_EQ(movie.WritePartData(out, 2, 0, 0, flag), 7);
    return out.Bytes();
}

// A folder of its own under the build tree, removed afterwards.
struct ZMovieFolder {
    explicit ZMovieFolder(const char* name)
        : path(std::filesystem::path(ztestpaths::BinaryDir()) / "movie_test" / name) {
        // A run that was cut short may have left files behind, and a stale clip would make a "no
        // such file" check fail, so the folder is emptied before it is created. Each test needs
        // its own name, since two folders of one name would delete each other's files.
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    // The tests declare the folder before their movies, so the movies and their buffers are
    // destroyed first and the files go last.
    ~ZMovieFolder() { std::filesystem::remove_all(path); }
    std::string File(const std::string& name) const { return (path / name).string(); }
    std::string URL(const std::string& name) const { return "file://" + File(name); }
    // Whatever the name, the content is clip.gif. A copy called clip.mov therefore has the name of
    // one kind and the data of another, which lets a test tell what the name decided from what the
    // decoder found in the file.
    void CopyClip(const std::string& name) const {
        std::filesystem::create_directories((path / name).parent_path());
        std::filesystem::copy_file(RecordPath("clip.gif"), path / name,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    std::filesystem::path path;
};

// The colour of a frame pixel at (x, y) from the top left of the movie,
// blue, green, red, read from a frame picture (bottom row first).
std::array<int, 3> FramePixel(const IZMovieBuffer& buffer, double fx, double fy) {
    const int32_t w = buffer.GetTextureWidth(), h = buffer.GetTextureHeight();
    // The fractions must be at least 0 and below 1, as 1.0 would land one past the row or the
    // picture. In a 64 x 32 frame, (0.5, 0.2) gives x = 32 and y = 6; counted from the bottom that
    // is row 25, so the pixel starts at byte (25 * 64 + 32) * 3 = 4896.
    const int32_t x = static_cast<int32_t>(fx * w), y = static_cast<int32_t>(fy * h);
    const uint8_t* p = buffer.GetFrameBits() + (static_cast<size_t>(h - 1 - y) * w + x) * 3;
    return {p[0], p[1], p[2]};
}

// clip.gif's frames: top and bottom colours (blue, green, red).
constexpr std::array<int, 3> kRed{0, 0, 255}, kBlue{255, 0, 0}, kGreen{0, 255, 0}, kYellow{0, 255, 255};

// The same comparison serves the FFmpeg buffer and the GIF buffer, so it allows each channel to be
// off by up to 6 rather than asking for exact colours.
void ExpectNear(const std::array<int, 3>& got, const std::array<int, 3>& want, const char* what) {
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], 6) << what << " channel " << c;
}

// Frame 0 shows red above blue, frame 1 (from 0.5 s) green above yellow.
void ExpectClipFrames(IZMovieBuffer& buffer) {
    // A fatal assertion in a helper leaves only the helper. It keeps the pixel reads below from
    // running on a buffer without a picture, while the calling test carries on.
    ASSERT_TRUE(buffer.IsValid());
    EXPECT_EQ(buffer.GetWidth(), 40);
    EXPECT_EQ(buffer.GetHeight(), 24);
    // The texture is larger than the movie: 40 x 24 is held in 64 x 32, each side raised to the
    // next power of two. FramePixel takes fractions, so the checks below do not depend on that
    // size.
    EXPECT_EQ(buffer.GetTextureWidth(), 64);
    EXPECT_EQ(buffer.GetTextureHeight(), 32);
    EXPECT_NEAR(buffer.GetDuration(), 1.0f, 0.1f);
    // The times lie well inside their frames, 0.1 in the first half second and 0.75 in the second.
    // UpdatePlayback comes before the pixels are read so that the check works for either kind of
    // buffer. Heights 0.2 and 0.8 fall on rows 6 and 25 of 32, away from the border between the
    // two colours.
    buffer.SetTime(0.1f);
    buffer.UpdatePlayback();
    ExpectNear(FramePixel(buffer, 0.5, 0.2), kRed, "frame 0 top");
    ExpectNear(FramePixel(buffer, 0.5, 0.8), kBlue, "frame 0 bottom");
    buffer.SetTime(0.75f);
    buffer.UpdatePlayback();
    ExpectNear(FramePixel(buffer, 0.5, 0.2), kGreen, "frame 1 top");
    ExpectNear(FramePixel(buffer, 0.5, 0.8), kYellow, "frame 1 bottom");
}

struct MovieTest : ::testing::Test {
    // The framework is a member of the fixture, so it outlives the movies, which are locals of the
    // test bodies and hold a pointer to it.
    ZFakeMediaFramework locator;
    // The default flags, 2, leave the mask 4 clear, so such a movie has no data part unless a test
    // asks for one.
    std::unique_ptr<CZMovie> NewMovie(uint8_t flags = 2) {
        auto movie = std::make_unique<CZMovie>();
        movie->SetFramework(&locator);
        movie->SetDataFlags(flags);
        return movie;
    }
    // Brings a case to its fully read state. The record goes first, since it tells the movie what
    // it is, and the data part follows only when the case has one. Both are read in the case's own
    // version.
    std::unique_ptr<CZMovie> ReadCase(const ZMovieCase& c) {
        auto movie = NewMovie(c.flags);
        EXPECT_EQ(ReadBytes(*movie, c.record, c.major, c.minor, c.build, false), 7);
        if (!c.part2.empty()) {
            EXPECT_EQ(ReadBytes(*movie, c.part2, c.major, c.minor, c.build, true), 7);
        }
        return movie;
    }
};

TEST_F(MovieTest, EveryLayoutReadsIntoTheExpectedMovie) {
    const std::vector<ZMovieCase> cases = MovieCases();
    // Guards against a missing or truncated manifest, with which the loop below would pass without
    // testing anything.
    ASSERT_GE(cases.size(), 10u);
    for (const ZMovieCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto movie = NewMovie(c.flags);
        bool allTaken = false;
        ASSERT_EQ(ReadBytes(*movie, c.record, c.major, c.minor, c.build, false, &allTaken), 7);
        EXPECT_TRUE(allTaken);
        if (!c.part2.empty()) {
            EXPECT_FALSE(movie->IsLoaded()) << "the bytes come with the part";
            // The two calls differ: the entity's own IsLoaded turns true once the part has been
            // read, while the movie's also depends on a buffer. After the part they can disagree,
            // for bytes that are not a movie of the stated kind.
            EXPECT_FALSE(movie->CZEntity::IsLoaded());
            ASSERT_EQ(ReadBytes(*movie, c.part2, c.major, c.minor, c.build, true, &allTaken), 7);
            EXPECT_TRUE(allTaken);
            EXPECT_TRUE(movie->CZEntity::IsLoaded()) << "the part marks the entity loaded";
            // A buffer only for bytes that are a movie of their kind (the
            // fixtures hold GIF bytes).
            EXPECT_EQ(movie->IsLoaded(), c.kind == CZMovie::kKindGif);
        }
        EXPECT_EQ(movie->IsLinked(), c.linked);
        EXPECT_EQ(movie->GetMediaKind(), c.kind);
        EXPECT_STREQ(movie->GetURLParam(), c.url.c_str());
        EXPECT_STREQ(movie->GetFileNameParam(), c.fileName.c_str());
        EXPECT_EQ(movie->GetEmbeddedBytes(), c.bytes);
        // The flag survives only for unlinked movies. Flags 6 on an unlinked movie keep it, flags
        // 2 never had it, and a linked movie loses it even when its flags were 6.
        EXPECT_EQ(movie->TestDataFlag(2), !c.linked && (c.flags & 4) != 0);
    }
}

TEST_F(MovieTest, AMovieOfA1_0_819StreamIsLinkedWhateverItsFlags) {
    const ZMovieCase c = MovieCase("v1_0_819");
    // Flags 6 ask for a data part, so the checks below show that the old version overrides the
    // flags and clears that bit.
    auto movie = NewMovie(6);
    ASSERT_EQ(ReadBytes(*movie, c.record, 1, 0, 819, false), 7);
    EXPECT_TRUE(movie->IsLinked());
    EXPECT_STREQ(movie->GetURL().GetText(), "http://example.org/movies/old.mpg");
    EXPECT_STREQ(movie->GetFileName().GetText(), "old.mpg");
    EXPECT_FALSE(movie->TestDataFlag(2)) << "a linked movie has no data part";
    EXPECT_EQ(movie->GetBuffer(), nullptr);
}

TEST_F(MovieTest, TheCurrentLayoutIsWrittenByteForByte) {
    for (const ZMovieCase& c : MovieCases()) {
        if (!c.IsCurrent()) continue;
        SCOPED_TRACE(c.name);
        auto movie = ReadCase(c);
        EXPECT_EQ(Write(*movie), c.record);
        if (!c.part2.empty()) {
            // Starts at 7 rather than 0, so that a writer that leaves the flag alone cannot pass
            // for one that answered 0.
            uint8_t flag = 7;
            EXPECT_EQ(WritePart2(*movie, flag), c.part2);
            EXPECT_EQ(std::to_string(flag), c.partFlag) << "AVI and Flash parts are deflated by the writer";
        }
        uint8_t flag = 0;
        CZOMemoryStream other;
        // Asking for part 1 instead of part 2 answers 5555, a result distinct from the 7 of a part
        // that was written.
        EXPECT_EQ(movie->WritePartData(other, 1, 0, 0, flag), 5555);
    }
}

TEST_F(MovieTest, ReadingWritingAndReadingAgainKeepsTheEmbeddedBytes) {
    // Every layout, saved in the current one (with its part where the flags
    // ask for one) and read back: nothing of the movie is lost, though no
    // file of its name exists here.
    for (const ZMovieCase& c : MovieCases()) {
        SCOPED_TRACE(c.name);
        auto movie = ReadCase(c);
        const std::vector<uint8_t> record = Write(*movie);
        std::vector<uint8_t> part;
        // Without the flag there is no part, so any embedded bytes must travel inside the record
        // itself. With it, the record alone is not enough and the second movie needs the part too.
        if (movie->TestDataFlag(2)) {
            uint8_t flag = 0;
            part = WritePart2(*movie, flag);
        }
        auto again = NewMovie(c.flags);
        // The second read uses version 5.0.7, not the case's own, because Write has converted the
        // record to the current layout.
        ASSERT_EQ(ReadBytes(*again, record, 5, 0, 7, false), 7);
        if (!part.empty()) {
            ASSERT_EQ(ReadBytes(*again, part, 5, 0, 7, true), 7);
        }
        EXPECT_EQ(again->GetEmbeddedBytes(), c.bytes);
        EXPECT_EQ(again->IsLinked(), c.linked);
        EXPECT_EQ(again->GetMediaKind(), c.kind);
        EXPECT_STREQ(again->GetURLParam(), c.url.c_str());
        // The first save of an older case cannot be compared with its source record, as the layout
        // changed. Saving again must reproduce the first save, which shows that the conversion
        // settles after one pass.
        EXPECT_EQ(Write(*again), record) << "a second save writes the same";
    }
}

TEST_F(MovieTest, AnEmbeddedGifPlaysThroughTheFfmpegBuffer) {
    auto movie = ReadCase(MovieCase("current_gif"));
    ASSERT_NE(movie->GetBuffer(), nullptr);
    EXPECT_TRUE(movie->GetBuffer()->IsDecoderBacked()) << "the GIF buffer refuses bytes in memory";
    EXPECT_TRUE(movie->HasPixels());
    EXPECT_EQ(movie->GetWidth(), 40);
    EXPECT_EQ(movie->GetHeight(), 24);
    EXPECT_NEAR(movie->GetFloat(CZMovie::kDurationParam, 0), 1.0f, 0.1f);
    ExpectClipFrames(*movie->GetBuffer());
    // The buffer is there already: loading changes nothing.
    IZMovieBuffer* buffer = movie->GetBuffer();
    movie->EnsureLoaded();
    EXPECT_EQ(movie->GetBuffer(), buffer);
    // In these tests state 2 goes with a reload that is due, 1 with a loaded movie that has none
    // due, and 0 with neither. Here the state is 2 although a buffer exists, and EnsureLoaded
    // still leaves that buffer in place.
    EXPECT_EQ(movie->GetLoadState(), 2) << "a reload stays due as for images";
}

TEST_F(MovieTest, ALinkedMpegGetsKind7AndStreamsFromItsUrl) {
    movietest::MovieRecipe recipe{"mpeg", ".mpeg", AV_CODEC_ID_MPEG1VIDEO, AV_PIX_FMT_YUV420P};
    recipe.width = 160;
    recipe.height = 96;
    recipe.frames = 25;
    const std::string path = movietest::EncodeMovie(recipe);
    ASSERT_FALSE(path.empty());
    movietest::LoopbackServer server({{"/clips/intro.mpeg", "video/mpeg", movietest::ReadFile(path)}});
    // The server was built from the bytes already read from the file, so the file can go before
    // the movie is opened.
    std::remove(path.c_str());

    auto movie = NewMovie();
    movie->SetLinkedAndReload(true);
    movie->SetURLAndReload(server.Url("/clips/intro.mpeg").c_str());
    EXPECT_EQ(movie->GetBuffer(), nullptr) << "setting the URL loads nothing yet";
    EXPECT_STREQ(movie->GetFileName().GetText(), "intro.mpeg");
    movie->EnsureLoaded();
    EXPECT_EQ(movie->GetMediaKind(), CZMovie::kKindMpeg);
    ASSERT_NE(movie->GetBuffer(), nullptr);
    EXPECT_TRUE(movie->GetBuffer()->IsDecoderBacked());
    EXPECT_EQ(movie->GetDownloadStatus(), 0) << "no named download";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Opening returns before the movie has been described; its size and pixels appear only as
    // ServiceTick is called while the data arrives. The deadline turns a stream that never gets
    // there into a failed assertion instead of an endless loop.
    while (!movie->HasPixels() && std::chrono::steady_clock::now() < deadline) {
        movie->ServiceTick();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(movie->HasPixels());
    EXPECT_EQ(movie->GetWidth(), 160);
    EXPECT_EQ(movie->GetHeight(), 96);
    // Only a lower bound is checked, so the test does not depend on how many requests the fetch
    // makes for one movie.
    EXPECT_GE(server.Requests().size(), 1u);
    movie.reset();  // the fetch's workers stop with the buffer
}

TEST_F(MovieTest, ALinkedGifIsDownloadedAndDecodedByTheGifBuffer) {
    // Declared before the movie, so it is still there when the movie is destroyed and may have a
    // download to cancel.
    ZFakeMedia media(locator.OwnMedia());
    locator.media = &media;
    auto movie = NewMovie();
    // Linked has to be set before the URL, because an unlinked movie ignores writes to its URL
    // parameter.
    movie->SetBool(CZMovie::kLinkedParam, true);
    movie->SetString(CZMovie::kURLParam, 0, "clips/anim.gif");
    EXPECT_EQ(movie->GetLoadState(), 2);
    movie->EnsureLoaded();
    ASSERT_EQ(media.started.size(), 1u);
    EXPECT_EQ(media.started[0], "http://example.org/page/clips/anim.gif") << "the resolved URL is asked for";
    EXPECT_EQ(media.kinds[0], 4) << "as a movie";
    EXPECT_EQ(media.requester, static_cast<IZDownloadRequester*>(movie.get()));
    EXPECT_EQ(movie->GetMediaKind(), CZMovie::kKindGif);
    EXPECT_TRUE(movie->IsDownloading());
    EXPECT_EQ(movie->GetLoadState(), 2);

    // A running download answers -8 and keeps the reload due.
    movie->SetReloadDue(true);
    // The refusal must not start a second request or lose the pending reload: the list of started
    // downloads stays at one entry and the reload is still due afterwards.
    EXPECT_EQ(movie->StartLinkedLoad(), -8);
    movie->EnsureLoaded();
    EXPECT_TRUE(movie->IsReloadDue());
    EXPECT_EQ(media.started.size(), 1u);

    CZFilePath delivered;
    delivered.Set(RecordPath("clip.gif").c_str());
    // The data callback alone creates the buffer, so the movie can show frames before the download
    // is reported finished. The reload is checked as done only after OnDownloadFinished.
    movie->OnDownloadData(delivered);
    ASSERT_NE(movie->GetBuffer(), nullptr);
    EXPECT_FALSE(movie->GetBuffer()->IsDecoderBacked()) << "our own decoder";
    EXPECT_TRUE(dynamic_cast<CZMovieBuffer_GIF*>(movie->GetBuffer()));
    ExpectClipFrames(*movie->GetBuffer());
    movie->OnDownloadFinished(3);
    EXPECT_EQ(movie->GetDownloadStatus(), 3);
    EXPECT_FALSE(movie->IsReloadDue());
    EXPECT_EQ(movie->GetLoadState(), 1);
    // A late delivery is ignored once the download has ended.
    IZMovieBuffer* buffer = movie->GetBuffer();
    movie->OnDownloadData(delivered);
    EXPECT_EQ(movie->GetBuffer(), buffer);

    // A refused download leaves the movie empty, its reload done.
    media.answer = -1;
    auto refused = NewMovie();
    refused->SetLinked(true);
    refused->SetURL("http://example.org/b.gif");
    refused->EnsureLoaded();
    EXPECT_EQ(refused->GetDownloadStatus(), 0);
    EXPECT_EQ(refused->GetBuffer(), nullptr);
    EXPECT_EQ(refused->GetLoadState(), 0);
}

TEST_F(MovieTest, UnloadingForgetsTheKindAndTheNextLocalLoadTakesItFromTheName) {
    ZMovieFolder folder("kinds");
    folder.CopyClip("clip.gif");
    folder.CopyClip("clip.mov");
    // Only the folder of this URL matters: scene.ivx itself is not created, and file names are
    // looked up beside it.
    locator.SetStreamSourceURL(folder.URL("scene.ivx").c_str());
    auto movie = NewMovie();
    movie->SetString(CZMovie::kFileNameParam, 0, "clip.gif");
    movie->EnsureLoaded();
    EXPECT_EQ(movie->GetMediaKind(), CZMovie::kKindGif);
    ASSERT_NE(movie->GetBuffer(), nullptr);
    EXPECT_FALSE(movie->GetBuffer()->IsDecoderBacked()) << "a GIF file our decoder reads";
    EXPECT_EQ(movie->GetLoadState(), 1);
    movie->Unload();
    EXPECT_EQ(movie->GetMediaKind(), 0);
    EXPECT_EQ(movie->GetBuffer(), nullptr);
    movie->SetString(CZMovie::kFileNameParam, 0, "clip.mov");
    EXPECT_EQ(movie->LoadLocalFile(), 7);
    EXPECT_EQ(movie->GetMediaKind(), CZMovie::kKindQuickTime);
    ASSERT_NE(movie->GetBuffer(), nullptr);
    EXPECT_TRUE(movie->GetBuffer()->IsDecoderBacked())
        << "any other kind through FFmpeg, which probes the file";
    // The file is named .mov but holds the GIF clip. Width 40 shows that the decoder went by the
    // content, while the kind above came from the name.
    EXPECT_EQ(movie->GetWidth(), 40);
    // A name that is no movie kind loads nothing; a missing file answers 7.
    movie->SetString(CZMovie::kFileNameParam, 0, "clip.mp4");
    // A result of 7 does not prove that a movie was opened. The same name answers 7 while the file
    // is missing and -1 once it exists, so callers must look at the buffer to know.
    EXPECT_EQ(movie->LoadLocalFile(), 7) << "no such file";
    folder.CopyClip("clip.mp4");
    EXPECT_EQ(movie->LoadLocalFile(), -1);
    EXPECT_EQ(movie->GetBuffer(), nullptr);
}

TEST_F(MovieTest, ALocalFilesKindComesFromItsOwnNameNotItsFolders) {
    // "clip" has no extension; the folder "show.movies" would read as ".mov".
    ZMovieFolder folder("kind_from_name");
    folder.CopyClip("show.movies/clip");
    folder.CopyClip("show.movies/clip.gif");
    locator.SetStreamSourceURL(folder.URL("show.movies/scene.ivx").c_str());
    auto movie = NewMovie();
    // The file exists, so the -1 comes from its name and not from a failed lookup. A search for
    // ".mov" through the whole path would have found one in "show.movies".
    movie->SetString(CZMovie::kFileNameParam, 0, "clip");
    EXPECT_EQ(movie->LoadLocalFile(), -1);
    EXPECT_EQ(movie->GetMediaKind(), 0);
    EXPECT_EQ(movie->GetBuffer(), nullptr);
    movie->SetString(CZMovie::kFileNameParam, 0, "clip.gif");
    EXPECT_EQ(movie->LoadLocalFile(), 7);
    EXPECT_EQ(movie->GetMediaKind(), CZMovie::kKindGif);
}

TEST_F(MovieTest, NamesGiveKindsByTheirExtension) {
    struct Case {
        const char* name;
        // A kind of 3 in the table is a marker for "not a movie name": the loop then expects the
        // earlier kind to be kept and does not expect 3 itself.
        int32_t result, kind;
    };
    // ".mp4", ".mng", ".rm" and ".wmv" pass the download queue's movie names
    // but are no movie kind.
    const Case cases[] = {
        {"a.mov", 7, 5},  {"A.MOV", 7, 5},  {"a.movie", 7, 5},    {"a.avi", 7, 6},  {"a.mpg", 7, 7},
        {"a.mpeg", 7, 7}, {"a.MPEG", 7, 7}, {"a.swf", 7, 8},      {"a.gif", 7, 9},  {"dir.x/a.gif", 7, 9},
        {"a.mp4", -1, 3}, {"a.mng", -1, 3}, {"a.rm", -1, 3},      {"a.wmv", -1, 3}, {"movie", -1, 3},
        {"a.mp", -1, 3},  {"", -1, 3},      {"a.gif.txt", -1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CZMovie movie;
        (void)movie.SetMediaKindFromName("seed.mpeg");  // the test reads the kind it leaves
        // The seed gives the movie a known kind, 7, so that a rejected name can be seen to leave
        // it alone instead of resetting it to 0.
        EXPECT_EQ(movie.GetMediaKind(), 7);
        (void)movie.SetMediaKindFromName("seed.mng");  // leaves 7
        if (c.kind == 3) {
            EXPECT_EQ(movie.SetMediaKindFromName(c.name), c.result);
            EXPECT_EQ(movie.GetMediaKind(), 7) << "the kind is kept";
        } else {
            EXPECT_EQ(movie.SetMediaKindFromName(c.name), c.result);
            EXPECT_EQ(movie.GetMediaKind(), c.kind);
        }
    }
    // A linked movie of such a name is not even asked for.
    ZFakeMedia media(locator.OwnMedia());
    locator.media = &media;
    auto movie = NewMovie();
    movie->SetLinked(true);
    movie->SetURL("http://example.org/clip.mp4");
    // The name is judged before the download is requested, so the fake media records no start at
    // all.
    EXPECT_EQ(movie->StartLinkedLoad(), -1);
    EXPECT_TRUE(media.started.empty());
    EXPECT_EQ(movie->GetBuffer(), nullptr);
}

TEST_F(MovieTest, ParametersAnswerTheirValuesSettersAndWritability) {
    ZFakeMedia media(locator.OwnMedia());
    locator.media = &media;
    auto movie = ReadCase(MovieCase("current_gif"));
    // Gives the data group a value of its own, which the table below expects to read back as "3".
    movie->SetPartSection(3);
    struct Row {
        CZParamID id;
        // The type number picks the getter in the switch below: 22 is read as a string, 3 as a
        // long, 2 as a float and 1 as a bool.
        int32_t type;
        const char* value;  // as read while unlinked
        bool writableUnlinked, writableLinked, animatable;
    };
    const Row rows[] = {
        {CZMovie::kFileNameParam, 22, "clip.gif", true, false, true},
        {CZMovie::kWidthParam, 3, "40", false, false, false},
        {CZMovie::kHeightParam, 3, "24", false, false, false},
        {CZMovie::kDurationParam, 2, "1", false, false, false},
        {CZMovie::kDataPart2Param, 1, "0", true, true, false},
        {CZMovie::kDataGroupParam, 3, "3", true, true, false},
        {CZMovie::kLinkedParam, 1, "0", true, true, true},
        {CZMovie::kURLParam, 22, "", false, true, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.id);
        EXPECT_EQ(static_cast<int32_t>(movie->GetParamType(r.id)), r.type);
        EXPECT_EQ(movie->IsParamWritable(r.id), r.writableUnlinked);
        EXPECT_EQ(movie->IsParamAnimatable(r.id), r.animatable);
        std::string value;
        switch (r.type) {
            case 22:
                // A null string counts as empty, so a getter may answer either for a value that is
                // not set.
                value = movie->GetString(r.id, 0) ? movie->GetString(r.id, 0) : "";
                break;
            case 3:
                value = std::to_string(movie->GetLong(r.id, 0));
                break;
            case 2:
                // The clip's length may be slightly off 1 second, so it is rounded to the nearest
                // whole second: 0.96 + 0.5 is cut to 1.
                value = std::to_string(static_cast<int>(movie->GetFloat(r.id, 0) + 0.5f));
                break;
            case 1:
                value = movie->GetBool(r.id) ? "1" : "0";
                break;
        }
        EXPECT_EQ(value, r.value);
    }
    EXPECT_TRUE(movie->IsParamWritable(10210001)) << "other ids go to the entity";

    // Read-only values ignore writes; the URL of an unlinked movie too.
    movie->SetLong(CZMovie::kWidthParam, 0, 7);
    EXPECT_EQ(movie->GetLong(CZMovie::kWidthParam, 0), 40);
    movie->SetString(CZMovie::kURLParam, 0, "http://example.org/x.gif");
    EXPECT_STREQ(movie->GetURLParam(), "");
    // Data part and group are stored.
    movie->SetBool(CZMovie::kDataPart2Param, true);
    // The parameter and the data flag are one setting seen from two sides; linking the movie
    // further down clears both.
    EXPECT_TRUE(movie->TestDataFlag(2));
    movie->SetLong(CZMovie::kDataGroupParam, 0, 9);
    EXPECT_EQ(movie->GetPartSection(), 9);

    // Linking unloads, names the movie after its URL's last element and
    // makes a reload due; no load happens until asked.
    ASSERT_NE(movie->GetBuffer(), nullptr);
    movie->SetBool(CZMovie::kLinkedParam, true);
    EXPECT_EQ(movie->GetBuffer(), nullptr);
    EXPECT_EQ(movie->GetMediaKind(), 0);
    EXPECT_TRUE(movie->IsReloadDue());
    // The file name follows the URL, which is still empty at this point, so "clip.gif" is gone
    // until a URL is set.
    EXPECT_STREQ(movie->GetFileNameParam(), "");
    EXPECT_FALSE(movie->TestDataFlag(2)) << "part 2 of a linked movie is absent";
    EXPECT_FALSE(movie->GetBool(CZMovie::kDataPart2Param));
    EXPECT_FALSE(movie->IsParamWritable(CZMovie::kFileNameParam));
    EXPECT_TRUE(movie->IsParamWritable(CZMovie::kURLParam));
    movie->SetString(CZMovie::kURLParam, 0, "http://example.org/anim/walk.gif");
    EXPECT_STREQ(movie->GetFileNameParam(), "walk.gif");
    EXPECT_TRUE(media.started.empty()) << "the reload waits for EnsureLoaded";
    movie->SetString(CZMovie::kFileNameParam, 0, "other.gif");
    EXPECT_STREQ(movie->GetFileNameParam(), "walk.gif") << "ignored while linked";
    EXPECT_EQ(movie->GetLong(CZMovie::kWidthParam, 0), 0);
    EXPECT_EQ(movie->GetFloat(CZMovie::kDurationParam, 0), 0.0f);
    EXPECT_TRUE(movie->GetEmbeddedBytes().empty()) << "the stream's bytes went with the source";
}

TEST_F(MovieTest, ANetworkStreamOpensNoLocalMovieAndALocalStreamItsNeighbours) {
    ZMovieFolder folder("network");
    folder.CopyClip("scene/x.gif");
    folder.CopyClip("scene/sub/y.gif");
    // This copy really exists one folder above the scene, so names and URLs that lead to it fail
    // because they leave the scene's folder, not because the file is missing.
    folder.CopyClip("x.mov");
    for (const std::string& source :
         {std::string("http://example.org/scene/a.ivx"), folder.URL("scene/a.ivx")}) {
        locator.SetStreamSourceURL(source.c_str());
        // rfind with position 0 can match only at the start, so this is a prefix test.
        const bool local = source.rfind("file:", 0) == 0;
        for (const std::string& name : {std::string("x.gif"), std::string("/x.mov"), std::string("../x.mov"),
                                        folder.File("x.mov"), folder.URL("x.mov")}) {
            SCOPED_TRACE(source + " + file name " + name);
            auto movie = NewMovie();
            movie->SetString(CZMovie::kFileNameParam, 0, name.c_str());
            movie->EnsureLoaded();
            // Of the five names only the plain neighbour opens, and only beside a local stream.
            // The others are a rooted path, a step up, a full path and a file URL, none of which
            // the file name parameter may follow.
            EXPECT_EQ(movie->HasPixels(), local && name == "x.gif");
        }
        // Linked file URLs: only inside a local stream's own folder.
        struct Linked {
            std::string url;
            bool opens;
        };
        // Subfolders of the scene's folder count as inside it. The refused entries reach the file
        // above it directly, through "..", through the same step written as %2e%2e, and with the
        // scheme in capitals, so the check has to hold for the decoded, resolved path.
        const Linked links[] = {
            {folder.URL("scene/x.gif"), local},
            {folder.URL("scene/sub/y.gif"), local},
            {folder.URL("x.mov"), false},
            {folder.URL("scene/../x.mov"), false},
            {folder.URL("scene/%2e%2e/x.mov"), false},
            {"FILE://" + folder.File("x.mov"), false},
            {"file:///etc/passwd.gif", false},
        };
        for (const Linked& l : links) {
            SCOPED_TRACE(source + " + URL " + l.url);
            auto movie = NewMovie();
            movie->SetLinked(true);
            movie->SetURL(l.url.c_str());
            const int32_t result = movie->StartLinkedLoad();
            EXPECT_EQ(movie->HasPixels(), l.opens);
            // For linked file URLs, unlike LoadLocalFile with a missing file, 7 has to go together
            // with a movie that opened.
            EXPECT_EQ(result == 7, l.opens);
            EXPECT_EQ(movie->GetDownloadStatus(), 0) << "a file URL is never downloaded";
        }
    }
}

TEST_F(MovieTest, OtherLinkedMoviesStreamOverHttpOnly) {
    // The stream itself comes from http, yet the relative "a.mpg" and the scheme-less
    // "//example.org/a.mpg" below still open nothing: a streamed movie needs its full URL.
    locator.SetStreamSourceURL("http://example.org/scene/a.ivx");
    for (const char* url : {"ftp://example.org/a.mpg", "concat:a.mpg|b.mpg",
                            "subfile:,,start,0,end,0,,:a.mov", "a.mpg", "//example.org/a.mpg"}) {
        SCOPED_TRACE(url);
        auto movie = NewMovie();
        movie->SetLinked(true);
        movie->SetURL(url);
        // Any negative result will do, as the different kinds of refused URL need not share one
        // code.
        EXPECT_LT(movie->StartLinkedLoad(), 0);
        EXPECT_EQ(movie->GetBuffer(), nullptr);
    }
}

TEST_F(MovieTest, DeletingAMovieLetsGoOfItsDownloadAndItsBuffer) {
    ZFakeMedia media(locator.OwnMedia());
    locator.media = &media;
    {
        auto downloading = NewMovie();
        downloading->SetLinked(true);
        downloading->SetURL("http://example.org/a.gif");
        downloading->EnsureLoaded();
        // The download must still be running when the scope ends, otherwise the destructor would
        // have nothing to cancel and the count below would mean nothing.
        ASSERT_EQ(downloading->GetDownloadStatus(), CZMovie::kDownloading);
    }
    ASSERT_EQ(media.cancelled.size(), 1u) << "the request no longer lists the deleted movie";
    // One holding a buffer frees it (the leak check sees it otherwise).
    auto holding = ReadCase(MovieCase("current_gif"));
    ASSERT_NE(holding->GetBuffer(), nullptr);
    holding.reset();
    EXPECT_EQ(media.cancelled.size(), 1u) << "nothing to cancel without a download";
}

TEST_F(MovieTest, PlaybackCallsReachTheBufferAndThePendingLoadStartsOnce) {
    ZMovieFolder folder("pending");
    folder.CopyClip("clip.gif");
    locator.SetStreamSourceURL(folder.URL("scene.ivx").c_str());
    auto movie = NewMovie();
    movie->Play();  // nothing without a buffer
    EXPECT_EQ(movie->GetTime(), 0.0f);
    movie->SetString(CZMovie::kFileNameParam, 0, "clip.gif");
    // Setting the file name made a load due; this call carries it out and clears the mark, so the
    // second call below finds nothing to do and keeps the same buffer.
    movie->StartPendingLoad();
    ASSERT_NE(movie->GetBuffer(), nullptr);
    EXPECT_FALSE(movie->IsReloadDue());
    IZMovieBuffer* buffer = movie->GetBuffer();
    movie->StartPendingLoad();
    EXPECT_EQ(movie->GetBuffer(), buffer) << "nothing pending any more";
    movie->Play();
    EXPECT_TRUE(buffer->IsPlaying());
    movie->Pause();
    EXPECT_FALSE(buffer->IsPlaying());
    movie->Resume();
    EXPECT_TRUE(buffer->IsPlaying());
    movie->Stop();
    EXPECT_FALSE(buffer->IsPlaying());
    // The seek goes to the buffer and the time is read through the movie. The clip's second frame
    // starts at 0.5 s, so 0.75 is reported as 0.5.
    buffer->SetTime(0.75f);
    EXPECT_NEAR(movie->GetTime(), 0.5f, 1e-4) << "the GIF buffer's time is its frame's start";
}

}  // namespace movie_test
