// varnel-host run as a program, as scripts/run and a user run it. Built with
// the sanitizers, the program fails its exit status on a leak.
#include "tests/TestPaths.h"
#include "tests/host/HostTestPaths.h"
#include "tests/host/HostTestSupport.h"
#include "tests/host/PngReadback.h"
#include "tools/host/Browser.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace varnel_host_test {

namespace fs = std::filesystem;

using HostRun = hosttest::ProgramRun;

// Runs varnel-host with the arguments, after a command prefix that sets its
// environment (by default: no display, so that no window waits for a user).
HostRun RunHost(const std::string& arguments,
                const std::string& prefix = "env -u DISPLAY -u WAYLAND_DISPLAY ") {
    // The command line is joined by plain concatenation, so a prefix has to end with a space, as
    // the default one does.
    return hosttest::RunCommand(prefix + std::string(VARNEL_HOST_PROGRAM) + " " + arguments);
}

// Gives each test its own folder with a small stream file in it, and a log path that reaches the
// program through the environment. The tests start the program as a child process, so its effects
// are seen through its output, its exit status and the files it leaves.
class VarnelHost : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs with paths built
    // on an empty folder name.
    void SetUp() override {
        ASSERT_FALSE(temp.Path().empty());
        dir = temp.Path();
        stream = (dir / "scene.ivx").string();
        // The temporary stream object closes the file at the end of this statement, so the bytes
        // are on disk before a program reads them. The size matters: tests below expect 5000 bytes
        // in the output.
        std::ofstream(stream, std::ios::binary) << std::string(5000, 'v');
        log = (dir / "calls.log").string();
        // Set in the test's own process and inherited by the child. The command prefixes used here
        // unset or set display variables alone, so this one passes through them.
        setenv("VARNEL_RECORDING_LOG", log.c_str(), 1);
    }
    // Environment variables outlast the fixture object, so the path must be taken back before
    // another test runs in this process.
    void TearDown() override { unsetenv("VARNEL_RECORDING_LOG"); }
    // Reads the whole log. If the log was never created the result is an empty string, and the
    // searches in the tests then fail on it.
    std::string Log() const {
        std::ifstream in(log);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    hosttest::TempFolder temp;
    fs::path dir;
    std::string stream, log;
};

TEST_F(VarnelHost, PlaysTheBrowsersPartForARecordingPlugin) {
    // The manual clock makes the timer exact: with Timer=50 and a run of 100 ms there are two
    // ticks, at 50 and at 100.
    const HostRun run = RunHost(std::string("--plugin ") + VARNEL_RECORDING_PLUGIN +
                                " --verbose --manual-clock --chunk 7 --run-ms 100 " + stream +
                                " Timer=50 width=32 height=16");
    // In the expected lines, 5000 bytes in chunks of 7 make 714 full writes (4998 bytes) and one
    // last write of 2, so 715 writes.
    EXPECT_EQ(run.status, 0) << run.output;
    for (const char* line : {"NPP_New -> 0\n", "NPP_GetValue(name) -> 0 \"Recording Plug-in\"\n",
                             "NPP_SetWindow -> 0 (windowed, 32x16)\n",
                             "5000 of 5000 bytes in 715 writes; "
                             "NPP_DestroyStream(done) -> 0\n",
                             "NPP_Destroy -> 0\nNP_Shutdown -> 0\n"}) {
        EXPECT_NE(run.output.find(line), std::string::npos) << line << "\nin:\n" << run.output;
    }
    const std::string calls = Log();
    // The five arguments are type, src, width, height and the one named Timer. The host supplies
    // the first two itself, and width and height come before Timer although the command line gives
    // them after it.
    EXPECT_NE(calls.find("argc=5 type=application/x-VarnelPlayerStream-TAVO src=file://"), std::string::npos)
        << calls;
    EXPECT_NE(calls.find("width=32 height=16 Timer=50\n"), std::string::npos) << calls;
    // One string spans the three lines, so it also proves that nothing is logged between the last
    // tick and NPP_Destroy: no third tick slips in when the run ends.
    EXPECT_NE(calls.find("timer id=1 now=50\ntimer id=1 now=100\nNPP_Destroy"), std::string::npos) << calls;
}

TEST_F(VarnelHost, LoadsTheRealPluginAndCallsItsEntryPoints) {
    // The file is no stream: the plug-in refuses its first bytes, which the
    // run reports in one line (and, asked for, after the trace of its calls).
    const std::string refusal = "varnel-host: stream file://" + stream +
                                ": the plug-in refused it at byte 0 (NPP_Write answered -1)\n";
    // Without --verbose the output is compared whole, so an extra line of any kind fails the test.
    const HostRun quiet = RunHost("--manual-clock " + stream);
    EXPECT_EQ(quiet.status, 1) << quiet.output;
    EXPECT_EQ(quiet.output, "window: none (no display)\n" + refusal);
    const HostRun run = RunHost("--verbose --manual-clock " + stream);
    // Asking for the trace must not change the outcome, so the status is the same as in the quiet
    // run. The table sizes expected below are counted in pointers: with 8-byte pointers they are
    // 120 and 328.
    EXPECT_EQ(run.status, 1) << run.output;
    // The trace holds these lines in this order (among the per-write ones).
    const std::string lines[] = {
        "NP_GetEntryPoints -> 0 (plug-in table: size " + std::to_string(sizeof(void*) * 15) +
            ", version 0.14)\n",
        "NP_Initialize -> 0 (browser version 0.27, table size " + std::to_string(sizeof(void*) * 41) + ")\n",
        "NPP_New -> 0\n",
        "NPP_GetValue(name) -> 0 \"Varnel 3D Viewer\"\n",
        "NPP_GetValue(description) -> 0 \"Varnel 3D Viewer - Mozilla Plug-In v5.0.7.0\"\n",
        "NPP_SetWindow -> 0 (windowed, 640x480)\n",
        "NPP_GetValue(scriptable object) -> 0\n",
        "window: none (no display)\n",
        "stream file://" + stream + ": NPP_NewStream -> 0 (type 1, 5000 bytes)\n",
        "  NPP_Write(offset 0, ",
        "stream file://" + stream + ": 0 of 5000 bytes in 1 writes; NPP_DestroyStream(network error) -> 0\n",
        refusal,
        "NPP_Destroy -> 0\n",
        "NP_Shutdown -> 0\n",
        "left over: 0 scriptable objects, 0 NPN_MemAlloc blocks\n"};
    // Each search starts where the last match ended, which checks the order of the lines while
    // letting other lines stand between them. A missing line has to stop the loop, because adding
    // its length to npos would give a meaningless start.
    size_t at = 0;
    for (const std::string& line : lines) {
        const size_t found = run.output.find(line, at);
        ASSERT_NE(found, std::string::npos) << "after byte " << at << ": " << line << "in:\n" << run.output;
        at = found + line.size();
    }
}

TEST_F(VarnelHost, RefusesWhatItCannotRun) {
    // Status 2 stands for a run that could not be set up: here a missing stream, a chunk of no
    // bytes, a version without its minor part, an unknown option and a plug-in file that is no
    // library.
    EXPECT_EQ(RunHost((dir / "missing.ivx").string()).status, 2);
    EXPECT_EQ(RunHost("--chunk 0 " + stream).status, 2);
    EXPECT_EQ(RunHost("--browser-version 1 " + stream).status, 2);
    EXPECT_EQ(RunHost("--frobnicate " + stream).status, 2);
    EXPECT_EQ(RunHost("--plugin " + stream + " " + stream).status, 2);
    // This version is well formed, so the host goes on to ask the plug-in, and the plug-in's
    // refusal gives status 1 instead of 2.
    const HostRun refused = RunHost("--browser-version 1.0 " + stream);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.output, "varnel-host: the plug-in refused to start\n");
    // The verbose run shows which entry point refused and the code it answered, which the one-line
    // message leaves out.
    const HostRun traced = RunHost("--verbose --browser-version 1.0 " + stream);
    EXPECT_NE(traced.output.find("NP_Initialize -> 8"), std::string::npos) << traced.output;
}

// What the recording plug-in paints: Background over the window, Box in BoxColor.
void ExpectRecordingFrame(const hosttest::Image& image, int width, int height) {
    // The size is checked first because the loops below read pixels up to the expected width and
    // height. A fatal failure leaves this helper but not the test that called it.
    ASSERT_EQ(image.width, width);
    ASSERT_EQ(image.height, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The box's right and bottom edges are exclusive: Box=2,1,5,3 covers columns 2 to 4
            // and rows 1 to 2, six pixels in all.
            const bool box = x >= 2 && x < 5 && y >= 1 && y < 3;
            const uint8_t expected[4] = {static_cast<uint8_t>(box ? 0x10 : 0x20),
                                         static_cast<uint8_t>(box ? 0xE0 : 0x40),
                                         static_cast<uint8_t>(box ? 0x30 : 0x60), 0xFF};
            // The first wrong channel ends the comparison, so a bad frame gives one message with
            // its x, y and channel, not one for each pixel.
            for (int c = 0; c < 4; ++c)
                ASSERT_EQ(image.At(x, y)[c], expected[c]) << x << ',' << y << ',' << c;
        }
}

TEST_F(VarnelHost, WritesThePresentedFrameAsPngTheSameOnEveryRun) {
    // The string ends with the --png option and a space, so that each run can append its own file
    // name.
    const std::string args = std::string("--plugin ") + VARNEL_RECORDING_PLUGIN +
                             " --headless --manual-clock --run-ms 100 " + stream +
                             " width=8 height=4 Background=204060 Box=2,1,5,3 BoxColor=10e030 --png ";
    std::vector<uint8_t> first;
    for (const char* name : {"one.png", "two.png"}) {
        const std::string png = (dir / name).string();
        const HostRun run = RunHost(args + png);
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_NE(run.output.find("frame written: " + png + "\n"), std::string::npos) << run.output;
        const hosttest::Image image = hosttest::ReadPng(png);
        ExpectRecordingFrame(image, 8, 4);
        // The first run's decoded pixels become the reference for the second. Pixels are compared,
        // not file bytes, so the test does not depend on how the PNG is compressed.
        if (first.empty()) {
            first = image.rgba;
        } else {
            EXPECT_EQ(image.rgba, first);
        }
    }
}

TEST_F(VarnelHost, WithPacedDeliveryAFrameIsWrittenBeforeTheStreamHasArrived) {
    const std::string png = (dir / "paced.png").string();
    // 5000 bytes in chunks of 500 make ten deliveries, 20 ms apart on the manual clock, which
    // leaves time for frames to be presented between them.
    const HostRun run =
        RunHost(std::string("--plugin ") + VARNEL_RECORDING_PLUGIN +
                " --verbose --headless --manual-clock --chunk 500 --chunk-ms 20 --png-every 1 --png " + png +
                " " + stream + " width=8 height=4 Background=204060 Box=2,1,5,3 BoxColor=10e030");
    ASSERT_EQ(run.status, 0) << run.output;
    // With --png-every the frame's number goes before the extension, in four digits: paced.png
    // becomes paced-0001.png.
    const std::string first = (dir / "paced-0001.png").string();
    EXPECT_NE(
        run.output.find("frame written: " + first + " (frame 1, clock 0 ms, 5000 stream bytes to come)"),
        std::string::npos)
        << run.output;
    ExpectRecordingFrame(hosttest::ReadPng(first), 8, 4);
    // Positions in the output stand for order in time: the frame's line must come before the one
    // that closes the stream.
    EXPECT_LT(run.output.find("frame written: " + first), run.output.find("NPP_DestroyStream(done)"));
}

TEST_F(VarnelHost, OpensNoWindowWithoutADisplayOrWhenHeadless) {
    const std::string args = std::string("--plugin ") + VARNEL_RECORDING_PLUGIN + " --manual-clock " + stream;
    // SDL_VIDEODRIVER is removed too, since a value inherited from the test's own environment
    // could choose a video driver without any display.
    const HostRun none = RunHost(args, "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER ");
    EXPECT_EQ(none.status, 0) << none.output;
    EXPECT_NE(none.output.find("window: none (no display)\n"), std::string::npos) << none.output;
    // Here a display and a driver are both named, so the absence of a window can come from
    // --headless alone, and the reason printed must say so.
    const HostRun headless = RunHost("--headless " + args, "env DISPLAY=:99 SDL_VIDEODRIVER=dummy ");
    EXPECT_NE(headless.output.find("window: none (headless)\n"), std::string::npos) << headless.output;
}

TEST_F(VarnelHost, APageDrivesThePluginAndItsErrorsFailTheRun) {
    const std::string page = (dir / "page.js").string();
    // This page goes both ways through the plug-in object: it calls a method with arguments, and
    // it reads a property back and hands it to alert, which the host prints.
    std::ofstream(page)
        << "var e = document.embeds[0];\ne.SetWebParam('Box', '0,0,1,1');\nhost.advance(20);\n"
           "host.frame('" +
               (dir / "mid.png").string() + "');\nalert(e.UniverseURL);\n";
    const std::string args = std::string("--plugin ") + VARNEL_RECORDING_PLUGIN +
                             " --verbose --headless --page " + page + " " + stream;
    const HostRun run = RunHost(args);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("alert: " + vhost::Browser::FileUrl(stream) + "\n"), std::string::npos)
        << run.output;
    EXPECT_TRUE(hosttest::ReadPng((dir / "mid.png").string()).Valid());

    std::ofstream(page) << "var ok = 1;\n\ndocument.embeds[0].SetWebParam();\n";
    const HostRun failed = RunHost(args);
    EXPECT_EQ(failed.status, 1) << failed.output;
    EXPECT_NE(
        failed.output.find("the page failed: " + page + ":3: Error: Error calling method on NPObject.\n"),
        std::string::npos)
        << failed.output;
    // A failing page must not cut the run short: the plug-in is still shut down in the normal way.
    EXPECT_NE(failed.output.find("NP_Shutdown -> 0\n"), std::string::npos) << failed.output;
}

std::string Sample(const char* name) {
    // The path is tidied by its text alone, without touching the disk, so that "." and ".." parts
    // do not end up in the file URLs built from it.
    return (fs::path(VARNEL_SOURCE_DIR) / "samples" / name).lexically_normal().string();
}

TEST_F(VarnelHost, APageReadsUniverseUrlAndSetsItToASecondSample) {
    const std::string cube = Sample("cube.ivx"), objects = Sample("objects.ivx");
    const std::string page = (dir / "page.js").string();
    const std::string before = (dir / "before.png").string(), after = (dir / "after.png").string();
    // The page checks the property itself and throws on a wrong value. A throw fails the run, so
    // the status check below covers both comparisons, the one before the change and the one right
    // after it.
    std::ofstream(page) << "var e = document.embeds[0];\nhost.advance(300);\n"
                        << "if (e.UniverseURL !== '" << vhost::Browser::FileUrl(cube)
                        << "') throw new Error('read ' + e.UniverseURL);\n"
                        << "host.frame('" << before << "');\n"
                        << "e.UniverseURL = '" << vhost::Browser::FileUrl(objects) << "';\n"
                        << "if (e.UniverseURL !== '" << vhost::Browser::FileUrl(objects)
                        << "') throw new Error('kept ' + e.UniverseURL);\n"
                        << "host.advance(500);\nhost.frame('" << after << "');\n";
    const HostRun run = RunHost("--verbose --headless --page " + page + " " + cube + " width=64 height=48");
    ASSERT_EQ(run.status, 0) << run.output;
    // The plug-in reloads: it asks for the second sample, which the browser
    // delivers and the plug-in takes whole (its sensors, actions and scripts
    // included), and the frame shows the new universe.
    const std::string url = vhost::Browser::FileUrl(objects);
    EXPECT_NE(run.output.find("stream " + url + ": NPP_NewStream -> 0"), std::string::npos) << run.output;
    // Expecting the file's own size on both sides of "of" proves that the second stream was taken
    // to its last byte.
    const size_t size = fs::file_size(objects);
    EXPECT_NE(run.output.find("stream " + url + ": " + std::to_string(size) + " of " + std::to_string(size) +
                              " bytes"),
              std::string::npos)
        << run.output;
    auto bytes = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    // A file that is missing reads as empty, and would then count as different from the other.
    // Both are required to hold something before they are compared.
    ASSERT_FALSE(bytes(before).empty());
    ASSERT_FALSE(bytes(after).empty());
    EXPECT_NE(bytes(before), bytes(after)) << "the frame changes after the reload";
}

TEST_F(VarnelHost, WithPacedDeliveryTheRealPluginPresentsBeforeTheStreamHasArrived) {
    const std::string png = (dir / "paced.png").string();
    const HostRun run =
        RunHost("--verbose --headless --manual-clock --chunk 64 --chunk-ms 20 --png-every 1 --png " + png +
                " " + Sample("cube.ivx") + " width=64 height=48");
    ASSERT_EQ(run.status, 0) << run.output;
    // The position is kept because it is used twice: to cut the line out and to compare with the
    // end of the stream.
    const size_t written = run.output.find("frame written: " + (dir / "paced-0001.png").string());
    ASSERT_NE(written, std::string::npos) << run.output;
    // The first frame's line says how much of the stream was still to come.
    const std::string line = run.output.substr(written, run.output.find('\n', written) - written);
    // The leading comma and space matter: without them "0 stream bytes to come" would also match a
    // count such as 640.
    EXPECT_EQ(line.find(", 0 stream bytes to come"), std::string::npos) << line;
    const size_t done = run.output.find("NPP_DestroyStream(done)");
    // A missing line would give npos, which is greater than any position and would let the
    // comparison below pass.
    ASSERT_NE(done, std::string::npos) << run.output;
    EXPECT_LT(written, done);
}

}  // namespace varnel_host_test
