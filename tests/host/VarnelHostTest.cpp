// varnel-host run as a program, as scripts/run and a user run it. Built with
// the sanitizers, the program fails its exit status on a leak.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/host/HostTestPaths.h"

namespace {

namespace fs = std::filesystem;

struct HostRun {
    int status = -1;
    std::string output;
};

HostRun RunHost(const std::string& arguments) {
    HostRun run;
    const std::string command = std::string(VARNEL_HOST_PROGRAM) + " " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.output.append(buffer, n);
    const int wait = pclose(pipe);
    run.status = WIFEXITED(wait) ? WEXITSTATUS(wait) : -1;
    return run;
}

class VarnelHost : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "varnel-host-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        stream = (dir / "scene.ivx").string();
        std::ofstream(stream, std::ios::binary) << std::string(5000, 'v');
        log = (dir / "calls.log").string();
        setenv("VARNEL_RECORDING_LOG", log.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("VARNEL_RECORDING_LOG");
        fs::remove_all(dir);
    }
    std::string Log() const {
        std::ifstream in(log);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    fs::path dir;
    std::string stream, log;
};

TEST_F(VarnelHost, PlaysTheBrowsersPartForARecordingPlugin) {
    const HostRun run =
        RunHost(std::string("--plugin ") + VARNEL_RECORDING_PLUGIN +
                " --manual-clock --chunk 7 --run-ms 100 " + stream + " Timer=50 width=32 height=16");
    EXPECT_EQ(run.status, 0) << run.output;
    for (const char* line : {"NPP_New -> 0\n", "NPP_GetValue(name) -> 0 \"Recording Plug-in\"\n",
                             "NPP_SetWindow -> 0 (windowed, 32x16)\n",
                             "5000 of 5000 bytes in 715 writes; "
                             "NPP_DestroyStream(done) -> 0\n",
                             "NPP_Destroy -> 0\nNP_Shutdown -> 0\n"}) {
        EXPECT_NE(run.output.find(line), std::string::npos) << line << "\nin:\n" << run.output;
    }
    const std::string calls = Log();
    EXPECT_NE(calls.find("argc=5 type=application/x-VarnelPlayerStream-TAVO src=file://"), std::string::npos)
        << calls;
    EXPECT_NE(calls.find("width=32 height=16 Timer=50\n"), std::string::npos) << calls;
    EXPECT_NE(calls.find("timer id=1 now=50\ntimer id=1 now=100\nNPP_Destroy"), std::string::npos) << calls;
}

TEST_F(VarnelHost, LoadsTheRealPluginAndCallsItsEntryPoints) {
    const HostRun run = RunHost("--manual-clock " + stream);
    EXPECT_EQ(run.status, 0) << run.output;
    // The file is no stream: the plug-in ends it at its first bytes.
    EXPECT_EQ(run.output,
              "NP_GetEntryPoints -> 0 (plug-in table: size " + std::to_string(sizeof(void*) * 15) +
                  ", version 0.14)\n"
                  "NP_Initialize -> 0 (browser version 0.27, table size " +
                  std::to_string(sizeof(void*) * 41) +
                  ")\n"
                  "NPP_New -> 0\n"
                  "NPP_GetValue(name) -> 0 \"Varnel 3D Viewer\"\n"
                  "NPP_GetValue(description) -> 0 \"Varnel 3D Viewer - Mozilla Plug-In v5.0.7.0\"\n"
                  "NPP_SetWindow -> 0 (windowed, 640x480)\n"
                  "stream file://" +
                  stream +
                  ": NPP_NewStream -> 0 (type 1, 5000 bytes)\n"
                  "stream file://" +
                  stream +
                  ": 0 of 5000 bytes in 1 writes; "
                  "NPP_DestroyStream(network error) -> 0\n"
                  "NPP_Destroy -> 0\n"
                  "NP_Shutdown -> 0\n");
}

TEST_F(VarnelHost, RefusesWhatItCannotRun) {
    EXPECT_EQ(RunHost((dir / "missing.ivx").string()).status, 2);
    EXPECT_EQ(RunHost("--chunk 0 " + stream).status, 2);
    EXPECT_EQ(RunHost("--browser-version 1 " + stream).status, 2);
    EXPECT_EQ(RunHost("--frobnicate " + stream).status, 2);
    EXPECT_EQ(RunHost("--plugin " + stream + " " + stream).status, 2);
    const HostRun refused = RunHost("--browser-version 1.0 " + stream);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.output.find("NP_Initialize -> 8"), std::string::npos) << refused.output;
}

}  // namespace
