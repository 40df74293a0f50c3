// The stream downloader over chunked delivery: the blocks the reader gets,
// the owner's milestones, progress, the checks on sizes the stream claims,
// corrupt heads, and what a download leaves in the universe, in every
// download mode.
#include "host/DownloaderZWS.h"

#include "framework/downloads/DownloadRequest.h"
#include "host/PluginClasses.h"
#include "scene/stream/ReaderZWS.h"
#include "scene/world/Universe.h"
#include "scene/world/World.h"
#include "tests/TestPaths.h"
#include "tests/host/DownloaderTestSupport.h"
#include "tests/scene/stream/ReaderTestSupport.h"
#include "tests/scene/stream/SceneStreamFixture.h"
#include "tests/scene/stream/StreamFixtureWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace downloader_zwstest {

using zfixture::Bytes;
using zfixture::ZStreamFixture;

void PutI32(Bytes& b, size_t at, int32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}
void PutU16(Bytes& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// Offsets in a stream the fixture writer lays out (flags byte present).
constexpr size_t kInfoSizeAt = 24;
constexpr size_t kSectionCountAt = 28;
constexpr size_t kClockAt = 40;
constexpr size_t kEntrySizeAt = 65;
constexpr size_t kTableAt = 69;
size_t StoredSizeAt(size_t section) {
    return kTableAt + section * 18 + 5;
}

// The blocks the reader must get for a stream, cut from the fixture's own
// layout: magic, header rest, info block, table, each stored section.
std::vector<ZBlockLogDownloader::Block> ExpectedBlocks(const ZStreamFixture& f, const Bytes& bytes) {
    std::vector<ZBlockLogDownloader::Block> out;
    size_t at = 0;
    auto cut = [&](int32_t state, int32_t section, size_t n) {
        out.push_back(
            {state, section,
             Bytes(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + n))});
        at += n;
    };
    cut(1, 0, 4);
    cut(2, 0, 24);
    cut(3, 0, 41);
    cut(4, 0, f.sections.size() * static_cast<size_t>(f.EntrySize()));
    for (size_t i = 0; i < f.sections.size(); ++i) cut(5, static_cast<int32_t>(i), f.Stored(i).size());
    return out;
}

// The size schedules of one delivery: every size of the list in turn, again
// and again.
std::function<size_t()> Cycle(std::vector<size_t> sizes) {
    auto at = std::make_shared<size_t>(0);
    return [sizes = std::move(sizes), at] { return sizes[(*at)++ % sizes.size()]; };
}
std::function<size_t()> Random(uint32_t seed, size_t most) {
    auto rng = std::make_shared<std::mt19937>(seed);
    return [rng, most] { return std::uniform_int_distribution<size_t>(1, most)(*rng); };
}

// Everything one download leaves behind.
struct ZRun {
    ZFeedResult feed;
    std::vector<ZBlockLogDownloader::Block> blocks;
    std::vector<std::string> journal;
    std::vector<std::string> scheduler;
    std::vector<float> progress;
    Bytes universe;
    size_t maxCapacity = 0;
    int32_t status = 0;
};

// A universe the merging modes download into: the default scene, read
// straight through the reader.
void LoadBaseScene(ZStreamFramework& fw) {
    CZReaderZWS reader;
    ASSERT_EQ(zfixture::ZPlayDownload(zfixture::ZSceneStream().Build(), reader, &fw).code, 7);
}

ZRun Download(const Bytes& bytes, int32_t mode, const std::function<size_t()>& sizes, bool withBase = true) {
    ZRun run;
    ZStreamFramework fw;
    if (mode != CZReaderZWS::kModeReplace && withBase) LoadBaseScene(fw);
    std::unique_ptr<ZTargetRequester> requester;
    if (mode == CZReaderZWS::kModeAttach)
        requester = std::make_unique<ZTargetRequester>(fw.universe.GetCurrentWorld()->GetObjects()[2]);
    ZRecordingWebBrowser owner(&fw);
    auto* request = new CZDownloadRequest;
    request->Init("scene.ivx", false, mode, false, 0, nullptr, nullptr, requester.get());
    {
        ZBlockLogDownloader downloader;
        downloader.Bind(&owner, request);
        run.feed = ZFeed(downloader, bytes, sizes);
        run.blocks = downloader.blocks;
        run.maxCapacity = downloader.maxCapacity;
        run.status = downloader.GetStatus();
        downloader.Reset();
    }
    EXPECT_EQ(request->Release(), 0);
    run.journal = owner.journal;
    run.scheduler = fw.schedulerCalls;
    run.progress = owner.progress;
    run.universe = ZUniverseBytes(fw.persister);
    return run;
}

// Each schedule's download of the bytes ends as the one delivery did: the
// same result, consumed total, reader blocks, owner calls, scheduler
// restarts and universe.
void ExpectSameAsOneDelivery(const ZRun& whole, const Bytes& bytes, int32_t mode,
                             const std::vector<std::pair<std::string, std::function<size_t()>>>& schedules) {
    for (const auto& [what, sizes] : schedules) {
        SCOPED_TRACE(what);
        const ZRun run = Download(bytes, mode, sizes);
        EXPECT_EQ(run.feed.code, 7);
        EXPECT_EQ(run.feed.consumed, whole.feed.consumed);
        EXPECT_EQ(run.blocks, whole.blocks);
        EXPECT_EQ(run.journal, whole.journal);
        EXPECT_EQ(run.scheduler, whole.scheduler);
        EXPECT_EQ(run.universe, whole.universe);
    }
}

// The streams every chunking is tried on.
std::vector<std::pair<std::string, ZStreamFixture>> Fixtures(int32_t mode) {
    const zfixture::ZSceneDesc desc =
        mode == CZReaderZWS::kModeReplace ? zfixture::ZSceneDesc{} : zfixture::ZIncomingSceneDesc();
    std::vector<std::pair<std::string, ZStreamFixture>> out;
    out.emplace_back("compressed", zfixture::ZSceneStream(desc));
    ZStreamFixture raw = zfixture::ZSceneStream(desc);
    for (auto& s : raw.sections) s.compressed = false;
    raw.viewerSection = 1;
    raw.clockSection = 1;
    raw.sensorSection = 0;
    out.emplace_back("raw, milestones at the end", raw);
    ZStreamFixture mixed = zfixture::ZSceneStream(desc);
    mixed.sections[1].compressed = false;
    mixed.clockSection = 1;
    out.emplace_back("mixed, clock at the end", mixed);
    return out;
}

// Any chunking gives the reader the same blocks (cut where the stream's own
// layout says), the owner the same calls, the universe the same content and
// the browser the same consumed total as one delivery, in every mode; bytes
// after the last section are never taken.
TEST(DownloaderZWS, ChunkedDeliveryMatchesOneDeliveryInEveryMode) {
    for (int32_t mode = 0; mode <= 4; ++mode) {
        for (const auto& [name, fixture] : Fixtures(mode)) {
            SCOPED_TRACE("mode " + std::to_string(mode) + ", " + name);
            const Bytes stream = fixture.Build();
            Bytes withTail = stream;
            for (int i = 0; i < 37; ++i) withTail.push_back(static_cast<uint8_t>(0xA0 + i));

            const ZRun whole = Download(withTail, mode, [] { return size_t{1} << 30; });
            ASSERT_EQ(whole.feed.code, 7);
            EXPECT_EQ(whole.feed.consumed, stream.size()) << "the tail is not taken";
            EXPECT_EQ(whole.status, CZDownloaderZWS::kStatusDone);
            EXPECT_EQ(whole.blocks, ExpectedBlocks(fixture, stream));
            ASSERT_FALSE(whole.universe.empty());

            // Step sizes: magic, header rest, info, table, then each section.
            std::vector<size_t> steps = {4, 24, 41, fixture.sections.size() * 18};
            for (size_t i = 0; i < fixture.sections.size(); ++i) steps.push_back(fixture.Stored(i).size());
            std::vector<std::pair<std::string, std::function<size_t()>>> schedules;
            schedules.emplace_back("one byte", [] { return size_t{1}; });
            for (uint32_t seed = 1; seed <= 3; ++seed)
                schedules.emplace_back("random " + std::to_string(seed), Random(seed, 97));
            for (size_t step : steps)
                for (size_t delta : {size_t{0}, size_t{1}, size_t{2}})
                    schedules.emplace_back("around " + std::to_string(step), Cycle({step + delta - 1}));
            schedules.emplace_back("the steps themselves", Cycle(steps));
            ExpectSameAsOneDelivery(whole, withTail, mode, schedules);
        }
    }
}

// A Replace download acts on its milestones in the order the sections
// arrive: unloading before section 0, then in one section the viewer before
// the sensors before the clock before the first-section event; the
// scheduler restarts its timing once, after the write that started the clock.
TEST(DownloaderZWS, ReplaceActsOnMilestonesInOrder) {
    ZStreamFixture f = zfixture::ZSceneStream();  // viewer 0, clock 0, sensors 1
    const ZRun run = Download(f.Build(), CZReaderZWS::kModeReplace, [] { return size_t{1} << 30; });
    EXPECT_EQ(run.journal, (std::vector<std::string>{"prepare", "viewer", "clock", "first", "sensors"}));
    EXPECT_EQ(run.scheduler, (std::vector<std::string>{"RestartFrameTiming", "RearmTimer"}));

    f.viewerSection = f.clockSection = f.sensorSection = 1;
    const ZRun late = Download(f.Build(), CZReaderZWS::kModeReplace, [] { return size_t{1}; });
    EXPECT_EQ(late.journal, (std::vector<std::string>{"prepare", "first", "viewer", "sensors", "clock"}));
    EXPECT_EQ(late.scheduler, (std::vector<std::string>{"RestartFrameTiming", "RearmTimer"}));

    // Milestones outside the sections never match.
    f.viewerSection = -1;
    f.clockSection = 0x7FFFFFFF;
    f.sensorSection = 2;
    const ZRun none = Download(f.Build(), CZReaderZWS::kModeReplace, [] { return size_t{1} << 30; });
    EXPECT_EQ(none.feed.code, 7);
    EXPECT_EQ(none.journal, (std::vector<std::string>{"prepare", "first"}));
    EXPECT_TRUE(none.scheduler.empty());
}

// Modes 1 to 4 act on no milestone and unload nothing: the merge adds to the
// running universe without restarting the view.
TEST(DownloaderZWS, OtherModesActOnNoMilestone) {
    for (int32_t mode = 1; mode <= 4; ++mode) {
        SCOPED_TRACE(mode);
        const ZRun run = Download(zfixture::ZSceneStream(zfixture::ZIncomingSceneDesc()).Build(), mode,
                                  [] { return size_t{5}; });
        EXPECT_EQ(run.feed.code, 7);
        EXPECT_TRUE(run.journal.empty());
        EXPECT_TRUE(run.scheduler.empty());
    }
}

// A viewer that cannot be made ends the download with its result; the
// sections after it are never asked for.
TEST(DownloaderZWS, AFailingViewerEndsTheDownload) {
    ZStreamFramework fw;
    ZRecordingWebBrowser owner(&fw);
    owner.viewerResult = -1;
    ZBlockLogDownloader downloader;
    downloader.Bind(&owner, nullptr);
    const Bytes stream = zfixture::ZSceneStream().Build();
    const ZFeedResult r = ZFeed(downloader, stream, [] { return size_t{1} << 30; });
    EXPECT_EQ(r.code, -1);
    EXPECT_EQ(owner.journal, (std::vector<std::string>{"prepare", "viewer"}));
    EXPECT_EQ(downloader.blocks.back().state, CZDownloaderZWS::kStateSections);
    EXPECT_EQ(downloader.blocks.back().section, 0);
    EXPECT_TRUE(fw.schedulerCalls.empty());
    // A failed downloader takes nothing more and answers its failure again.
    int32_t consumed = 99;
    EXPECT_EQ(downloader.OnData(3, stream.data(), consumed), -1);
    EXPECT_EQ(consumed, 0);
}

// Progress rises monotonically to 1 with the clock milestone section and
// stops there; a stream without that section counts all of its sections.
TEST(DownloaderZWS, ProgressReachesOneWithTheClockSection) {
    struct Case {
        int32_t clock;
        size_t reportsOnly;  // bytes up to the end of the counted sections
    };
    ZStreamFixture f = zfixture::ZSceneStream();
    const Bytes full = f.Build();
    const size_t head = f.HeadSize();
    const size_t s0 = f.Stored(0).size();
    for (const Case& c :
         {Case{0, head + s0}, Case{1, full.size()}, Case{-1, full.size()}, Case{0x7FFFFFFF, full.size()}}) {
        SCOPED_TRACE(c.clock);
        f.clockSection = c.clock;
        const ZRun run = Download(f.Build(), CZReaderZWS::kModeReplace, [] { return size_t{1}; });
        ASSERT_FALSE(run.progress.empty());
        for (size_t i = 1; i < run.progress.size(); ++i) EXPECT_LE(run.progress[i - 1], run.progress[i]);
        EXPECT_FLOAT_EQ(run.progress.back(), 1.0f);
        EXPECT_GT(run.progress.front(), 0.0f);
        // One report per byte from the first one after the table to the end
        // of the counted sections (byte by byte, every write is one byte).
        EXPECT_EQ(run.progress.size(), c.reportsOnly - head + 1);
    }
}

// An empty write, and a fresh downloader: the first step takes no byte of
// its own and asks for the 4-byte magic; the browser is told the whole
// block's size even when part of it has arrived.
TEST(DownloaderZWS, StepSizesAsTheBrowserSeesThem) {
    ZRecordingWebBrowser owner;
    CZDownloaderZWS_NP downloader;
    downloader.Bind(&owner, nullptr);
    EXPECT_EQ(downloader.GetStatus(), CZDownloaderZWS::kStatusRunning);
    EXPECT_EQ(downloader.GetStepSize(), 4);
    int32_t consumed = -1;
    const Bytes stream = zfixture::ZSceneStream().Build();
    EXPECT_EQ(downloader.OnData(0, stream.data(), consumed), 7);
    EXPECT_EQ(consumed, 0);
    EXPECT_EQ(downloader.GetState(), CZDownloaderZWS::kStateFresh);
    EXPECT_EQ(downloader.OnData(2, stream.data(), consumed), 0);
    EXPECT_EQ(consumed, 2);
    EXPECT_EQ(downloader.GetState(), CZDownloaderZWS::kStateMagic);
    EXPECT_EQ(downloader.GetStepSize(), 4);
    EXPECT_EQ(downloader.GetBytesInChunk(), 2);
    EXPECT_EQ(downloader.OnData(3, stream.data() + 2, consumed), 0);
    EXPECT_EQ(consumed, 3);
    EXPECT_EQ(downloader.GetStepSize(), 24);
    EXPECT_EQ(downloader.GetBytesInChunk(), 1);
    EXPECT_EQ(downloader.GetBytesReceived(), 5u);
    // No owner request: progress is not reported.
    downloader.ReportProgress();
    EXPECT_TRUE(owner.progress.empty());
}

// Heads a download must refuse, with the code each ends with; none of them
// unloads anything or touches the universe, delivered whole or byte by byte.
TEST(DownloaderZWS, CorruptHeadsEndWithTheirCode) {
    struct Case {
        const char* name;
        std::function<void(Bytes&)> corrupt;
        int32_t code;
        size_t messages;
    };
    const std::vector<Case> cases = {
        {"bad magic", [](Bytes& b) { b[1] = 'X'; }, -4, 0},
        {"header text", [](Bytes& b) { b[6] = 'x'; }, -4, 0},
        {"too old",
         [](Bytes& b) {
             PutU16(b, 16, 1);
             PutU16(b, 18, 0);
             PutU16(b, 20, 799);
         },
         -1, 1},
        {"too new", [](Bytes& b) { PutU16(b, 20, 8); }, -1, 0},
        {"negative info size", [](Bytes& b) { PutI32(b, kInfoSizeAt, -41); }, -4, 0},
        {"huge info size", [](Bytes& b) { PutI32(b, kInfoSizeAt, 64 * 1024 + 1); }, -4, 0},
        {"negative section count", [](Bytes& b) { PutI32(b, kSectionCountAt, -1); }, -4, 0},
        {"count x entry size overflowing", [](Bytes& b) { PutI32(b, kSectionCountAt, 0x7FFFFFFF); }, -4, 0},
        {"entry size overflowing", [](Bytes& b) { PutI32(b, kEntrySizeAt, 0x40000000); }, -4, 0},
        {"negative entry size", [](Bytes& b) { PutI32(b, kEntrySizeAt, -18); }, -4, 0},
        {"entry size too small for the table", [](Bytes& b) { PutI32(b, kEntrySizeAt, 17); }, -4, 0},
        {"negative section size", [](Bytes& b) { PutI32(b, StoredSizeAt(1), -5); }, -4, 0},
        {"section above the limit", [](Bytes& b) { PutI32(b, StoredSizeAt(1), (1 << 30) + 1); }, -4, 0},
        {"largest section size", [](Bytes& b) { PutI32(b, StoredSizeAt(0), 0x7FFFFFFF); }, -4, 0},
    };
    const Bytes good = zfixture::ZSceneStream().Build();
    for (const Case& c : cases) {
        for (size_t chunk : {size_t{1} << 30, size_t{1}}) {
            SCOPED_TRACE(std::string(c.name) + (chunk == 1 ? ", byte by byte" : ", whole"));
            Bytes bytes = good;
            c.corrupt(bytes);
            ZMessageRecorder messages;
            ZStreamFramework fw;
            const Bytes before = ZUniverseBytes(fw.persister);
            ZRecordingWebBrowser owner(&fw);
            ZBlockLogDownloader downloader;
            downloader.Bind(&owner, nullptr);
            const ZFeedResult r = ZFeed(downloader, bytes, [chunk] { return chunk; });
            EXPECT_EQ(r.code, c.code);
            EXPECT_TRUE(owner.journal.empty());
            EXPECT_EQ(ZUniverseBytes(fw.persister), before);
            ASSERT_EQ(messages.boxes.size(), c.messages);
            if (c.messages) {
                EXPECT_EQ(messages.boxes[0].text,
                          "The version of the file you are trying to load is no longer supported by the "
                          "Varnel 3D Viewer.");
                EXPECT_EQ(messages.boxes[0].title, "Varnel 3D Viewer");
            }
        }
    }
}

// A stream that claims a 900 MB section and sends 10 bytes of it holds
// about those bytes, not the claim.
TEST(DownloaderZWS, AClaimedSizeAllocatesOnlyWhatArrives) {
    Bytes bytes = zfixture::ZSceneStream().Build();
    PutI32(bytes, StoredSizeAt(0), 900 * 1000 * 1000);
    const size_t head = zfixture::ZSceneStream().HeadSize();
    bytes.resize(head + 10);
    ZStreamFramework fw;
    ZRecordingWebBrowser owner(&fw);
    ZBlockLogDownloader downloader;
    downloader.Bind(&owner, nullptr);
    const ZFeedResult r = ZFeed(downloader, bytes, [] { return size_t{1} << 30; });
    EXPECT_EQ(r.code, 0) << "waiting for the rest";
    EXPECT_EQ(r.consumed, bytes.size());
    EXPECT_EQ(downloader.GetStepSize(), 900 * 1000 * 1000);
    EXPECT_EQ(downloader.GetBytesInChunk(), 10);
    EXPECT_LE(downloader.GetChunkCapacity(), 64u);
    // Byte counters are 64-bit, the block grows with what comes.
    for (int i = 0; i < 100; ++i) {
        int32_t consumed = 0;
        const uint8_t more[1000] = {};
        ASSERT_EQ(downloader.OnData(1000, more, consumed), 0);
    }
    EXPECT_EQ(downloader.GetBytesInChunk(), 100010);
    EXPECT_LE(downloader.GetChunkCapacity(), 8u * 100010u) << "a bounded multiple of what arrived";
}

// A merge whose universe section fails leaves the running universe as it
// was.
TEST(DownloaderZWS, AFailedMergeLeavesTheUniverseAsItWas) {
    const zfixture::ZSceneSections incoming = zfixture::ZBuildSceneSections(zfixture::ZIncomingSceneDesc());
    ZStreamFixture f = zfixture::ZSceneStream(zfixture::ZIncomingSceneDesc());
    f.sections[0].body.assign(incoming.universe.begin(),
                              incoming.universe.begin() + static_cast<long>(incoming.universe.size() / 2));
    for (int32_t mode = 1; mode <= 4; ++mode) {
        SCOPED_TRACE(mode);
        ZStreamFramework fw;
        LoadBaseScene(fw);
        const Bytes before = ZUniverseBytes(fw.persister);
        ZTargetRequester requester(fw.universe.GetCurrentWorld()->GetObjects()[2]);
        auto* request = new CZDownloadRequest;
        request->Init("more.ivx", false, mode, false, 0, nullptr, nullptr, &requester);
        ZRecordingWebBrowser owner(&fw);
        ZBlockLogDownloader downloader;
        downloader.Bind(&owner, request);
        request->Release();
        const ZFeedResult r = ZFeed(downloader, f.Build(), [] { return size_t{7}; });
        EXPECT_LT(r.code, 0);
        EXPECT_EQ(ZUniverseBytes(fw.persister), before);
        EXPECT_TRUE(owner.journal.empty());
        downloader.Reset();
    }
}

// A stream without sections ends after its table; a done downloader takes
// no further byte.
TEST(DownloaderZWS, AfterTheEndNothingIsTaken) {
    ZStreamFixture f;
    const Bytes empty = f.Build();
    ZRecordingWebBrowser owner;
    ZBlockLogDownloader downloader;
    downloader.Bind(&owner, nullptr);
    ZFeedResult r = ZFeed(downloader, empty, [] { return size_t{3}; });
    EXPECT_EQ(r.code, 7);
    EXPECT_EQ(r.consumed, empty.size());
    EXPECT_EQ(downloader.GetState(), CZDownloaderZWS::kStateDone);
    EXPECT_EQ(downloader.GetStatus(), CZDownloaderZWS::kStatusDone);
    EXPECT_EQ(downloader.GetStepSize(), 1);
    int32_t consumed = 5;
    EXPECT_EQ(downloader.OnData(4, empty.data(), consumed), 7);
    EXPECT_EQ(consumed, 0);
    EXPECT_TRUE(owner.journal.empty());
}

// The owner a cancelled downloader forgot hears nothing more.
TEST(DownloaderZWS, ACancelledDownloaderThatForgotItsOwnerReportsNothing) {
    ZStreamFramework fw;
    ZRecordingWebBrowser owner(&fw);
    auto* request = new CZDownloadRequest;
    request->Init("scene.ivx", false, 0, false, 0, nullptr, nullptr, nullptr);
    ZBlockLogDownloader downloader;
    downloader.Bind(&owner, request);
    const Bytes stream = zfixture::ZSceneStream().Build();
    const size_t part = zfixture::ZSceneStream().HeadSize() + 10;
    ZFeed(downloader, stream.data(), part, [part] { return part; });
    EXPECT_FALSE(owner.progress.empty());
    const size_t reports = owner.progress.size();
    downloader.Cancel(false);
    EXPECT_EQ(downloader.GetStatus(), CZDownloaderZWS::kStatusCancelled);
    EXPECT_EQ(downloader.GetOwner(), &owner);
    downloader.Cancel(true);
    EXPECT_EQ(downloader.GetOwner(), nullptr);
    downloader.ReportProgress();
    EXPECT_EQ(owner.progress.size(), reports);
    downloader.Reset();
    EXPECT_EQ(downloader.GetRequest(), nullptr);
    EXPECT_EQ(downloader.GetStatus(), CZDownloaderZWS::kStatusNone);
    EXPECT_EQ(request->Release(), 0);
}

// The heads an independent generator wrote (Python's struct and zlib; their
// section bodies are no universe, so each download ends at its first
// section): one write or one byte per write, the reader gets the same blocks,
// cut where the generator's manifest says, and the download the same end.
TEST(DownloaderZWS, IndependentHeadFixturesGiveTheSameBlocksInAnyChunking) {
    std::ifstream manifest(std::string(VARNEL_GEN_DATA_DIR) + "/ivx_headers.txt");
    std::string line;
    int fixtures = 0;
    while (std::getline(manifest, line)) {
        std::istringstream in(line);
        std::string name;
        int32_t version[4], infoSize, entrySize, caller1, caller2, viewer, clock, sensor, headSize, count;
        in >> name >> version[0] >> version[1] >> version[2] >> version[3] >> infoSize >> entrySize >>
            caller1 >> caller2 >> viewer >> clock >> sensor >> headSize >> count;
        std::vector<size_t> cuts = {4, 24, static_cast<size_t>(infoSize),
                                    static_cast<size_t>(count * entrySize)};
        for (int32_t i = 0; i < count; ++i) {
            int32_t uncompressed, stored, compressed, kind;
            in >> uncompressed >> stored >> compressed >> kind;
            cuts.push_back(static_cast<size_t>(stored));
        }
        std::ifstream file(std::string(VARNEL_GEN_DATA_DIR) + "/" + name + ".ivx", std::ios::binary);
        const Bytes bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        SCOPED_TRACE(name);
        ASSERT_FALSE(bytes.empty());
        ++fixtures;

        std::vector<Bytes> expected;
        size_t at = 0;
        for (size_t n : cuts) {
            expected.emplace_back(bytes.begin() + static_cast<long>(at),
                                  bytes.begin() + static_cast<long>(at + n));
            at += n;
        }
        ZRun runs[2];
        for (int k = 0; k < 2; ++k)
            runs[k] = Download(bytes, CZReaderZWS::kModeReplace,
                               k == 0 ? std::function<size_t()>([] { return size_t{1} << 30; })
                                      : std::function<size_t()>([] { return size_t{1}; }));
        EXPECT_EQ(runs[1].feed.code, runs[0].feed.code);
        EXPECT_EQ(runs[1].feed.consumed, runs[0].feed.consumed);
        EXPECT_EQ(runs[1].blocks, runs[0].blocks);
        EXPECT_EQ(runs[1].journal, runs[0].journal);
        const auto& blocks = runs[0].blocks;
        ASSERT_LE(blocks.size(), expected.size());
        for (size_t i = 0; i < blocks.size(); ++i) EXPECT_EQ(blocks[i].bytes, expected[i]) << "block " << i;
        if (name == "iform_507") {
            // The plug-in's stream carries the plain header text only.
            EXPECT_EQ(runs[0].feed.code, -4);
            EXPECT_EQ(blocks.size(), 2u);
        } else {
            EXPECT_LT(runs[0].feed.code, 0) << "the body is no universe";
            EXPECT_EQ(blocks.size(), 5u) << "every head block and the first section";
            EXPECT_EQ(runs[0].journal, std::vector<std::string>{"prepare"});
        }
    }
    EXPECT_GE(fixtures, 8);
}

// The committed sample streams, in every download mode: one byte per write,
// seeded random writes and writes around 4 KiB give the same reader blocks,
// owner calls, scheduler restarts, universe and consumed total as one
// delivery, and nothing after the stream's end is taken.
TEST(DownloaderZWS, SamplesInChunkedDeliveryMatchOneDelivery) {
    // The samples hold behaviours: their classes join each new framework
    // through the plug-in library's own registration.
    struct ZBehaviorClassHook {
        ZBehaviorClassHook() { ZSetFrameworkClassHook(&ZRegisterPluginClasses); }
        ~ZBehaviorClassHook() { ZSetFrameworkClassHook(nullptr); }
    } hook;
    for (const char* sample : {"cube.ivx", "objects.ivx"}) {
        // The samples sit at the top of the source tree, beside tests/.
        const std::filesystem::path root =
            std::filesystem::path(VARNEL_TEST_DATA_DIR).parent_path().parent_path();
        std::ifstream file(root / "samples" / sample, std::ios::binary);
        Bytes bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        ASSERT_FALSE(bytes.empty()) << sample;
        const size_t size = bytes.size();
        for (int i = 0; i < 11; ++i) bytes.push_back(static_cast<uint8_t>(0x5A ^ i));
        for (int32_t mode = CZReaderZWS::kModeReplace; mode <= CZReaderZWS::kModeAttach; ++mode) {
            SCOPED_TRACE(std::string(sample) + ", mode " + std::to_string(mode));
            const ZRun whole = Download(bytes, mode, [] { return size_t{1} << 30; });
            ASSERT_EQ(whole.feed.code, 7);
            EXPECT_EQ(whole.feed.consumed, size) << "the tail is not taken";
            EXPECT_EQ(whole.status, CZDownloaderZWS::kStatusDone);
            ASSERT_FALSE(whole.universe.empty());
            if (mode == CZReaderZWS::kModeReplace) {
                EXPECT_EQ(whole.scheduler, (std::vector<std::string>{"RestartFrameTiming", "RearmTimer"}));
            }
            std::vector<std::pair<std::string, std::function<size_t()>>> schedules;
            schedules.emplace_back("one byte", [] { return size_t{1}; });
            for (uint32_t seed = 11; seed <= 13; ++seed)
                schedules.emplace_back("random " + std::to_string(seed), Random(seed, 300));
            schedules.emplace_back("around 4 KiB", Cycle({4095, 4096, 4097}));
            ExpectSameAsOneDelivery(whole, bytes, mode, schedules);
        }
    }
}

}  // namespace downloader_zwstest
