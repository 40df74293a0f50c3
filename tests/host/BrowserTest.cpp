// The stand-in browser driven in-process against the recording plug-in, which
// logs every call it receives, and against the real plug-in library.
#include "tools/host/Browser.h"

#include "tests/host/HostTestPaths.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace browser_test {

namespace fs = std::filesystem;

const char* kMime = "application/x-VarnelPlayerStream-TAVO";

// Gives each test its own temporary folder, a log file in it and a freshly loaded recording
// plug-in. Tests mostly run the browser in an inner block and read the log after it, so that calls
// made while the browser closes are in the log too.
class RecordingHost : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so the pattern has to be a writable
        // string, and the folder's real name is known only after the call.
        std::string pattern = (fs::temp_directory_path() / "varnel-host-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        logPath = (dir / "calls.log").string();
        // Set before the library is loaded, so the path is already there whenever the plug-in
        // first looks for it.
        setenv("VARNEL_RECORDING_LOG", logPath.c_str(), 1);
        ASSERT_TRUE(plugin.Load(VARNEL_RECORDING_PLUGIN)) << plugin.Error();
    }
    void TearDown() override {
        unsetenv("VARNEL_RECORDING_LOG");
        fs::remove_all(dir);
    }

    // A file of `size` bytes that are not all alike, and the CRC-32 zlib computes for it.
    std::string MakeFile(const std::string& name, size_t size) {
        std::vector<char> bytes(size);
        uint32_t x = 12345;
        for (char& b : bytes) {
            // The arithmetic wraps at 32 bits, so the same size gives the same bytes on each run.
            // The top byte is used because the low bits of such a generator repeat after a few
            // steps.
            x = x * 1103515245u + 12345u;
            b = static_cast<char>(x >> 24);
        }
        const fs::path path = dir / name;
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before a browser can open it.
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(size));
        // Overwrites the checksum of the file made before. A test with two files has to save the
        // first Crc() before it makes the second.
        crc = static_cast<uint32_t>(crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(bytes.data()),
                                          static_cast<uInt>(size)));
        return path.string();
    }

    // Reads the file anew on each call, so a result is a snapshot. A log that does not exist gives
    // no lines.
    std::vector<std::string> Log() const {
        std::vector<std::string> lines;
        std::ifstream in(logPath);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    bool Logged(const std::string& line) const {
        const auto lines = Log();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    // The position of the first line equal to the text, or the number of lines when there is none.
    // Neighbouring positions are how the tests check that one call directly follows another.
    size_t IndexOf(const std::string& line) const {
        const auto lines = Log();
        return static_cast<size_t>(std::find(lines.begin(), lines.end(), line) - lines.begin());
    }
    // The (offset, length) of every NPP_Write.
    std::vector<std::pair<int, int>> Writes() const {
        std::vector<std::pair<int, int>> writes;
        for (const std::string& line : Log()) {
            int offset = 0, len = 0;
            // Only a line with both numbers counts, which leaves out the other calls in the log,
            // NPP_WriteReady among them.
            if (std::sscanf(line.c_str(), "NPP_Write offset=%d len=%d", &offset, &len) == 2)
                writes.emplace_back(offset, len);
        }
        return writes;
    }
    std::string Crc() const {
        char text[16];
        // Eight digits with leading zeros, the form the log uses: a stream that got no byte shows
        // 00000000.
        std::snprintf(text, sizeof text, "%08x", crc);
        return text;
    }

    // The order matters, since the recording plug-in logs the attributes as it receives them. An
    // empty path leaves out src. The tests with a page stream hand the same URL to NewInstance as
    // a separate argument.
    vhost::Attributes Page(const std::string& streamPath, vhost::Attributes extra = {}) const {
        vhost::Attributes page = {{"type", kMime}};
        if (!streamPath.empty()) page.emplace_back("src", vhost::Browser::FileUrl(streamPath));
        page.emplace_back("width", "64");
        page.emplace_back("height", "48");
        for (auto& a : extra) page.push_back(a);
        return page;
    }

    fs::path dir;
    std::string logPath;
    uint32_t crc = 0;
    vhost::PluginLibrary plugin;
    // A manual clock: time moves when the browser runs, not with the wall clock, so timeouts and
    // timers give the same result on any machine.
    vhost::HostClock clock{true};
    std::ostringstream report;
};

class StreamInChunks : public RecordingHost, public ::testing::WithParamInterface<int> {};

TEST_P(StreamInChunks, TheHostDrivesAWholeLifeAsABrowserDoes) {
    const int chunk = GetParam();
    const std::string path = MakeFile("scene.ivx", 5000);
    const std::string url = vhost::Browser::FileUrl(path);
    {
        vhost::BrowserOptions options;
        options.chunkSize = chunk;
        vhost::Browser browser(plugin, clock, options, report);
        ASSERT_TRUE(browser.Start());
        vhost::Browser::Instance* instance = browser.NewInstance(kMime, Page(path), 64, 48, url);
        ASSERT_NE(instance, nullptr);
        browser.RunStreams();
        browser.DestroyInstance(instance);
        browser.Shutdown();
    }
    // The calls, with each stream's run of NPP_WriteReady and NPP_Write folded into one line.
    std::vector<std::string> calls;
    for (const std::string& line : Log()) {
        // Plug-in lines that are not entry point calls, such as those about painting, are left out
        // of the sequence.
        if (line.rfind("NP", 0) != 0) continue;
        // The prefix matches NPP_WriteReady as well as NPP_Write, so the alternating pairs fold
        // into a single entry whatever the chunk size is. The exact writes are checked separately
        // below.
        const bool write = line.rfind("NPP_Write", 0) == 0;
        if (write && !calls.empty() && calls.back() == "(writes)") continue;
        calls.push_back(write ? "(writes)" : line);
    }
    // The values follow from the set-up: argc=4 is type, src, width and height, stride=256 is 64
    // pixels of 4 bytes, and reason=0 is a stream that ended normally. The list is compared as a
    // whole, so an extra, missing or reordered call fails.
    const std::vector<std::string> expected = {
        "NP_GetEntryPoints size=" + std::to_string(sizeof(NPPluginFuncs)),
        "NP_Initialize size=" + std::to_string(sizeof(NPNetscapeFuncs)) + " version=0.27",
        std::string("NPP_New type=") + kMime + " mode=1 argc=4 type=" + kMime + " src=" + url +
            " width=64 height=48",
        "NPP_GetValue variable=1",
        "NPP_GetValue variable=2",
        "NPP_SetWindow type=1 size=64x48 clip=0,0,64,48 window-version=1 surface=64x48 stride=256",
        std::string("NPP_NewStream type=") + kMime + " url=" + url +
            " end=5000 notify=none seekable=0 stype=1",
        "(writes)",
        "NPP_DestroyStream reason=0 received=5000 crc=" + Crc() + " notify=none",
        "NPP_Destroy save=given",
        "NP_Shutdown",
    };
    EXPECT_EQ(calls, expected);
    // Every write offers a full chunk from where the last one ended, the last one the rest.
    const auto writes = Writes();
    // The file size divided by the chunk, rounded up. A chunk of 7 gives 5006 / 7 = 715 writes,
    // the last of 2 bytes; 4096 gives two, of 4096 and 904 bytes.
    ASSERT_EQ(writes.size(), static_cast<size_t>((5000 + chunk - 1) / chunk));
    int offset = 0;
    for (const auto& [at, len] : writes) {
        EXPECT_EQ(at, offset);
        EXPECT_EQ(len, std::min(chunk, 5000 - offset)) << "at " << at;
        offset += len;
    }
    EXPECT_NE(report.str().find("5000 of 5000 bytes in " + std::to_string(writes.size()) + " writes"),
              std::string::npos)
        << report.str();
}

INSTANTIATE_TEST_SUITE_P(ChunkSizes, StreamInChunks, ::testing::Values(1, 7, 4096));

TEST_F(RecordingHost, BytesThePluginDoesNotTakeAreOfferedAgain) {
    const std::string path = MakeFile("scene.ivx", 100);
    // Two ways to take less than is offered. WriteLimit lets the browser offer 7 bytes while the
    // plug-in takes 3 of them, so offers overlap. ReadyLimit caps the offer itself at 5 bytes, far
    // below the chunk of 4096, and all of it is taken.
    for (const auto& [page, chunk, most] : {std::tuple{vhost::Attributes{{"WriteLimit", "3"}}, 7, 7},
                                            std::tuple{vhost::Attributes{{"ReadyLimit", "5"}}, 4096, 5}}) {
        // Clears the round before, so Writes() holds this round's calls only. Removing a file that
        // is not there is no error.
        fs::remove(logPath);
        vhost::BrowserOptions options;
        options.chunkSize = chunk;
        {
            vhost::Browser browser(plugin, clock, options, report);
            ASSERT_TRUE(browser.Start());
            ASSERT_NE(browser.NewInstance(kMime, Page(path, page), 64, 48, vhost::Browser::FileUrl(path)),
                      nullptr);
            browser.RunStreams();
        }
        const auto writes = Writes();
        ASSERT_FALSE(writes.empty());
        int expectedOffset = 0;
        const int taken = page[0].first == "WriteLimit" ? 3 : 5;
        for (const auto& [at, len] : writes) {
            EXPECT_EQ(at, expectedOffset);
            EXPECT_EQ(len, std::min(most, 100 - at));
            // Moves on by what was taken, not by what was offered. With WriteLimit the offers
            // start at 0, 3, 6 and so on; near the end, 4 bytes are offered at 96, 3 are taken,
            // and the last byte is offered at 99.
            expectedOffset += std::min(len, taken);
        }
        EXPECT_TRUE(Logged("NPP_DestroyStream reason=0 received=100 crc=" + Crc() + " notify=none"));
    }
}

TEST_F(RecordingHost, AStreamOfUnknownLengthIsDeliveredWhole) {
    const std::string path = MakeFile("scene.ivx", 3000);
    vhost::BrowserOptions options;
    options.unknownLength = true;
    options.chunkSize = 1000;
    {
        vhost::Browser browser(plugin, clock, options, report);
        ASSERT_TRUE(browser.Start());
        ASSERT_NE(browser.NewInstance(kMime, Page(path), 64, 48, vhost::Browser::FileUrl(path)), nullptr);
        browser.RunStreams();
    }
    // An unknown length is announced as end=0, so the plug-in cannot learn the size from
    // NPP_NewStream. The 3000 bytes and their checksum below show that zero is not taken as an
    // empty stream.
    EXPECT_TRUE(Logged(std::string("NPP_NewStream type=") + kMime + " url=" + vhost::Browser::FileUrl(path) +
                       " end=0 notify=none seekable=0 stype=1"));
    EXPECT_TRUE(Logged("NPP_DestroyStream reason=0 received=3000 crc=" + Crc() + " notify=none"));
}

TEST_F(RecordingHost, AStreamThePluginNeverTakesFromFailsAfterTheStallTimeout) {
    const std::string path = MakeFile("scene.ivx", 10);
    vhost::BrowserOptions options;
    options.stallTimeoutMs = 2000;
    {
        vhost::Browser browser(plugin, clock, options, report);
        ASSERT_TRUE(browser.Start());
        ASSERT_NE(browser.NewInstance(kMime, Page(path, {{"ReadyLimit", "0"}}), 64, 48,
                                      vhost::Browser::FileUrl(path)),
                  nullptr);
        browser.RunStreams();
    }
    EXPECT_TRUE(Writes().empty());
    // Reason 1 is a network error. The plug-in had accepted the stream, so it is still told of the
    // end although not one byte was written.
    EXPECT_TRUE(Logged("NPP_DestroyStream reason=1 received=0 crc=00000000 notify=none"));
    // The wait passed on the manual clock, so the test does not spend two real seconds.
    EXPECT_GE(clock.NowMs(), 2000u);
    EXPECT_NE(report.str().find("took no byte"), std::string::npos) << report.str();
}

TEST_F(RecordingHost, RequestedStreamsCarryTheirNotifyDataToTheirEnd) {
    MakeFile("first.bin", 300);
    // Saved now, because making second.bin replaces the checksum.
    const std::string firstCrc = Crc();
    const std::string second = MakeFile("second.bin", 40);
    {
        vhost::BrowserOptions options;
        options.chunkSize = 64;
        vhost::Browser browser(plugin, clock, options, report);
        // Relative requests such as first.bin are looked up in this folder.
        browser.SetBaseDirectory(dir.string());
        ASSERT_TRUE(browser.Start());
        // The Request attribute holds four URLs split by "|". The plug-in asks for them in this
        // order, and the log numbers their notify data #0 to #3, which ties each later call to its
        // request.
        auto* instance =
            browser.NewInstance(kMime,
                                Page("", {{"Request", "first.bin|missing.bin|http://example.com/x.ivx|" +
                                                          vhost::Browser::FileUrl(second)}}),
                                64, 48);
        ASSERT_NE(instance, nullptr);
        browser.RunStreams();
    }
    EXPECT_TRUE(Logged("request first.bin notify=#0 -> 0"));
    EXPECT_TRUE(Logged("NPP_NewStream type=application/octet-stream url=" +
                       vhost::Browser::FileUrl((dir / "first.bin").string()) +
                       " end=300 notify=#0 seekable=0 stype=1"));
    const size_t end0 = IndexOf("NPP_DestroyStream reason=0 received=300 crc=" + firstCrc + " notify=#0");
    // The notification has to come directly after the end of its own stream, with the URL as the
    // plug-in wrote it and not the resolved file URL.
    EXPECT_EQ(IndexOf("NPP_URLNotify url=first.bin reason=0 notify=#0"), end0 + 1);
    // A file that cannot be had and a URL this host cannot fetch end with a network error, unopened.
    EXPECT_TRUE(Logged("NPP_URLNotify url=missing.bin reason=1 notify=#1"));
    EXPECT_TRUE(Logged("NPP_URLNotify url=http://example.com/x.ivx reason=1 notify=#2"));
    const size_t end3 = IndexOf("NPP_DestroyStream reason=0 received=40 crc=" + Crc() + " notify=#3");
    EXPECT_EQ(IndexOf("NPP_URLNotify url=" + vhost::Browser::FileUrl(second) + " reason=0 notify=#3"),
              end3 + 1);
    int opened = 0;
    // Two of the four requests open a stream; the missing file and the http URL only get their
    // notification.
    for (const std::string& line : Log()) opened += line.rfind("NPP_NewStream", 0) == 0;
    EXPECT_EQ(opened, 2);
}

TEST_F(RecordingHost, AStreamThePluginEndsStopsAtOnceAndItsRequesterHearsWhy) {
    MakeFile("data.bin", 100);
    {
        vhost::BrowserOptions options;
        options.chunkSize = 4;
        vhost::Browser browser(plugin, clock, options, report);
        browser.SetBaseDirectory(dir.string());
        ASSERT_TRUE(browser.Start());
        // Cancel makes the plug-in end the stream once it has 10 bytes. Chunks of 4 bring it to 4,
        // 8 and then 12, so the third write crosses the limit and 12 bytes are reported as
        // received.
        auto* instance =
            browser.NewInstance(kMime, Page("", {{"Request", "data.bin"}, {"Cancel", "10"}}), 64, 48);
        ASSERT_NE(instance, nullptr);
        browser.RunStreams();
    }
    const auto lines = Log();
    const size_t cancel = IndexOf("cancel -> 0");
    // Without the cancel line the index would be past the end, and the lines after it could not be
    // read.
    ASSERT_LT(cancel, lines.size());
    // Ended after the write that crossed 10 bytes: nothing more is written.
    EXPECT_EQ(lines[cancel + 1].rfind("NPP_DestroyStream reason=2 received=12 ", 0), 0u) << lines[cancel + 1];
    EXPECT_EQ(lines[cancel + 2], "NPP_URLNotify url=data.bin reason=2 notify=#0");
    EXPECT_EQ(Writes().size(), 3u);
}

TEST_F(RecordingHost, DestroyingAnInstanceEndsItsOpenStreamsFirst) {
    MakeFile("data.bin", 100);
    {
        vhost::BrowserOptions options;
        // Far longer than the 100 ms the test runs, so the stalled stream is still open when the
        // instance is destroyed and does not end by the timeout.
        options.stallTimeoutMs = 1000000;
        vhost::Browser browser(plugin, clock, options, report);
        browser.SetBaseDirectory(dir.string());
        ASSERT_TRUE(browser.Start());
        auto* instance =
            browser.NewInstance(kMime, Page("", {{"Request", "data.bin"}, {"ReadyLimit", "0"}}), 64, 48);
        ASSERT_NE(instance, nullptr);
        browser.RunFor(100);
        browser.DestroyInstance(instance);
        browser.Shutdown();
    }
    const size_t ended = IndexOf("NPP_DestroyStream reason=2 received=0 crc=00000000 notify=#0");
    EXPECT_EQ(IndexOf("NPP_URLNotify url=data.bin reason=2 notify=#0"), ended + 1);
    // The stream's end, its notification and NPP_Destroy stand directly after one another. After
    // NPP_Destroy the instance's data is gone, so a later stream call would have nothing to act
    // on.
    EXPECT_EQ(IndexOf("NPP_Destroy save=given"), ended + 2);
}

TEST_F(RecordingHost, AWindowlessInstanceIsPaintedThroughItsEventCallback) {
    {
        vhost::Browser browser(plugin, clock, {}, report);
        ASSERT_TRUE(browser.Start());
        auto* instance = browser.NewInstance(kMime, Page("", {{"Windowless", "true"}}), 64, 48);
        ASSERT_NE(instance, nullptr);
        // One millisecond is enough for the first paint; nothing asks for a second one, hence a
        // PresentCount of 1.
        browser.RunFor(1);
        const vhost::Window* window = browser.WindowOf(instance);
        EXPECT_EQ(window->PresentCount(), 1);
        const std::vector<uint8_t>& pixels = window->Pixels();
        ASSERT_EQ(pixels.size(), 64u * 48u * 4u);
        for (size_t i = 0; i < pixels.size(); i += 4) {
            // ASSERT stops at the first wrong pixel and does not report up to 3072 of them.
            ASSERT_EQ(pixels[i], 0x33) << "pixel " << i / 4;
            ASSERT_EQ(pixels[i + 1], 0x66);
            ASSERT_EQ(pixels[i + 2], 0x99);
            ASSERT_EQ(pixels[i + 3], 0xFF);
        }
    }
    // The plug-in asks for windowless mode from inside NPP_New. The browser has to act on it by
    // the first NPP_SetWindow, which then carries type=2, a drawable, in place of type=1, a
    // window.
    EXPECT_NE(report.str().find("NPN_SetValue(window, 0)\nNPN_SetValue(transparent, 1)\nNPP_New -> 0"),
              std::string::npos)
        << report.str();
    EXPECT_TRUE(
        Logged("NPP_SetWindow type=2 size=64x48 clip=0,0,64,48 window-version=1 surface=64x48 stride=256"));
    // The paint directly follows the event, which shows that it was made through NPP_HandleEvent
    // and not through a window message.
    EXPECT_EQ(IndexOf("paint area=0,0,64,48"), IndexOf("NPP_HandleEvent event=0xf") + 1);
}

TEST_F(RecordingHost, AWindowedInstancePaintsTheAreaItsWindowWasToldIsInvalid) {
    {
        vhost::Browser browser(plugin, clock, {}, report);
        ASSERT_TRUE(browser.Start());
        auto* instance = browser.NewInstance(kMime, Page(""), 64, 48);
        ASSERT_NE(instance, nullptr);
        // Lets the first full paint happen, so the areas added below are not merged into it.
        browser.RunFor(1);
        ZHostWindow* window = browser.WindowOf(instance)->Get();
        // Two areas added before the paint: one paint of the rectangle holding both.
        const ZHostRect a{10, 5, 20, 15}, b{30, 2, 40, 8};
        // The union takes the smallest left and top and the largest right and bottom: 10, 2, 40,
        // 15. It also covers pixels that are in neither area. With the first paint this makes two
        // presents, not three.
        window->services->invalidate(window, &a);
        window->services->invalidate(window, &b);
        browser.RunFor(1);
        EXPECT_EQ(browser.WindowOf(instance)->PresentCount(), 2);
    }
    // A windowed instance is painted through a message to its window, where the windowless one
    // gets NPP_HandleEvent.
    EXPECT_EQ(IndexOf("paint area=0,0,64,48"), IndexOf("message 0xf wParam=0 lParam=0") + 1);
    EXPECT_TRUE(Logged("paint area=10,2,40,15"));
}

TEST_F(RecordingHost, TimersFireOnTheManualClockAtTheirIntervals) {
    // The interval, the time to run and the times at which the timer must fire. A timer due
    // exactly at the end of the run still fires, as 200 and 30 show, and an interval of 1 is
    // raised to 10.
    for (const auto& [interval, run, expected] :
         {std::tuple{"50", 200, std::vector<int>{50, 100, 150, 200}},
          // An interval below the 10 ms floor (0 included) never spins.
          std::tuple{"1", 30, std::vector<int>{10, 20, 30}}}) {
        fs::remove(logPath);
        // A new clock for each round, because the logged times are absolute: on a shared clock the
        // second round would continue after the first one's 200 ms.
        vhost::HostClock manual(true);
        {
            vhost::Browser browser(plugin, manual, {}, report);
            ASSERT_TRUE(browser.Start());
            ASSERT_NE(browser.NewInstance(kMime, Page("", {{"Timer", interval}}), 64, 48), nullptr);
            browser.RunFor(static_cast<uint64_t>(run));
        }
        std::vector<int> fired;
        for (const std::string& line : Log()) {
            int id = 0, now = 0;
            if (std::sscanf(line.c_str(), "timer id=%d now=%d", &id, &now) == 2) fired.push_back(now);
        }
        EXPECT_EQ(fired, expected) << "interval " << interval;
    }
}

TEST_F(RecordingHost, AMessageBoxAnswersItsDefaultButton) {
    {
        vhost::Browser browser(plugin, clock, {}, report);
        ASSERT_TRUE(browser.Start());
        ASSERT_NE(browser.NewInstance(kMime, Page("", {{"MessageBox", "Save?"}}), 64, 48), nullptr);
    }
    // The same answer is checked on both sides: what the plug-in got back and what the browser
    // reported. Nobody has to press a button, so a message box cannot hang a run.
    EXPECT_TRUE(Logged("message box answer=7"));
    EXPECT_NE(report.str().find("message box \"Recording\": Save? -> answer 7"), std::string::npos)
        << report.str();
}

TEST_F(RecordingHost, PageScriptReachesTheDocumentButIsNotRunWithoutAnInterpreter) {
    {
        vhost::Browser browser(plugin, clock, {}, report);
        ASSERT_TRUE(browser.Start());
        ASSERT_NE(browser.NewInstance(kMime, Page("", {{"Evaluate", "Loaded(1)"}}), 64, 48), nullptr);
    }
    // The plug-in does get a window and a document object, but evaluating the script gives no
    // result. The text goes to the report, so a script that did not run can still be seen.
    EXPECT_TRUE(Logged("evaluate window=1 document=1 result=0"));
    EXPECT_NE(report.str().find("page script not run (no page): Loaded(1)"), std::string::npos);
    // Every object handed out was released again.
    EXPECT_EQ(report.str().find("still referenced"), std::string::npos) << report.str();
}

// The real plug-in library, loaded as a browser loads it.
class RealPlugin : public ::testing::Test {
protected:
    // This library writes no call log, so the tests below judge it by the browser's report and by
    // the function table it fills in.
    void SetUp() override { ASSERT_TRUE(plugin.Load(VARNEL_PLUGIN_LIBRARY)) << plugin.Error(); }
    vhost::PluginLibrary plugin;
    vhost::HostClock clock{true};
    std::ostringstream report;
};

TEST_F(RealPlugin, ItsEntryPointsAnswerAndItMakesAnInstance) {
    // The minor version goes into the low byte of the version number and leaves the major version
    // at 0.
    for (const int minor : {27, 12}) {
        // Emptied for each round, because the comparison below expects the report to start with
        // this round's first line.
        report.str("");
        vhost::BrowserOptions options;
        options.version = static_cast<uint16_t>(minor);
        {
            vhost::Browser browser(plugin, clock, options, report);
            ASSERT_TRUE(browser.Start()) << report.str();
            // The version the plug-in writes into its own table, 0.14. It stays the same whichever
            // version the browser has.
            EXPECT_EQ(browser.PluginFuncs().version, 14);
            EXPECT_EQ(browser.PluginFuncs().size, sizeof(NPPluginFuncs));
            EXPECT_NE(browser.NewInstance(kMime, {{"Windowless", "true"}}, 64, 48), nullptr);
            browser.Shutdown();
        }
        // The windowless request reaches the browser in the form it reads, by version.
        const std::string head =
            "NP_GetEntryPoints -> 0 (plug-in table: size " + std::to_string(sizeof(NPPluginFuncs)) +
            ", version 0.14)\n"
            "NP_Initialize -> 0 (browser version 0." +
            std::to_string(minor) + ", table size " + std::to_string(sizeof(NPNetscapeFuncs)) +
            ")\n"
            "NPN_SetValue(window, 0)\n"
            "NPN_SetValue(transparent, 1)\n"
            "NPP_New -> 0\n";
        // Only the start is compared, so lines after NPP_New may differ. The closing calls are
        // looked for separately, and there NP_Shutdown has to follow NPP_Destroy directly.
        EXPECT_EQ(report.str().substr(0, head.size()), head);
        EXPECT_NE(report.str().find("NPP_Destroy -> 0\nNP_Shutdown -> 0\n"), std::string::npos)
            << report.str();
    }
}

TEST_F(RealPlugin, ABrowserOfANewerMajorVersionIsRefused) {
    vhost::BrowserOptions options;
    // The high byte is the major version, so this is 1.0, while the versions accepted above have
    // major version 0.
    options.version = 0x0100;
    {
        vhost::Browser browser(plugin, clock, options, report);
        EXPECT_FALSE(browser.Start());
    }
    // Error 8 is NPAPI's code for an incompatible version. A plug-in that refused to initialize
    // must not be shut down either, and the browser is already destroyed here, so a call made
    // while it closed would show.
    EXPECT_NE(report.str().find("NP_Initialize -> 8"), std::string::npos) << report.str();
    EXPECT_EQ(report.str().find("NP_Shutdown"), std::string::npos) << report.str();
}

}  // namespace browser_test
