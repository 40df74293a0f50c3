/*
 * Runs the page image commands against a real framework that shows the cube sample in a small
 * on-screen view. Each test apart from the parser one builds a ZCubeView, then sends requests
 * either straight to the page commands or by name through the web parameter calls. Recording
 * subclasses of the viewer and the ray tracer note the quality they are handed, which also tells
 * whether an image was drawn on screen. JPEG output is decoded by Python scripts started through a
 * shell, and their first output line is compared. The renderer factory and the environment
 * variables would outlast a test, so destructors put them back.
 */
#include "framework/web/WebPageCommands.h"

#include "framework/loop/UpdateScheduler.h"
#include "framework/managers/SensorMgr.h"
#include "framework/managers/ViewMgr.h"
#include "render/RenderClassIds.h"
#include "render/ports/GraphPort3D.h"
#include "render/viewers/RTRendererInterface.h"
#include "render/viewers/Viewer3D.h"
#include "scene/objects/Camera.h"
#include "tests/TestPaths.h"
#include "tests/framework/RealStreamFramework.h"
#include "tests/render/ScriptedRTRenderer.h"
#include "tools/samples/SampleScenes.h"

#include <GL/gl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace web_page_commands_test {

// The on-screen view, recording the quality of each read-back.
class ZRecordingViewer : public CZViewer3D {
public:
    // Notes the quality first and then does the real read-back, so images keep their true pixels
    // while the tests gain a count of on-screen draws.
    int32_t ReadPixels(bool frameworkFlag, bool hostInput, bool forceRedraw, int32_t quality,
                       CZImageBuffer& image) override {
        qualities.push_back(quality);
        return CZViewer3D::ReadPixels(frameworkFlag, hostInput, forceRedraw, quality, image);
    }
    // One entry per read-back, in call order. Tests either clear it before a render or compare its
    // size before and after.
    std::vector<int32_t> qualities;
};

// A ray tracer that records the quality it is given.
class ZRecordingRenderer : public ZScriptedRTRenderer {
public:
    // Answers 7, the result the expectations here treat as success.
    int32_t Initialize(IZFramework*) override { return 7; }
    void Stop() override {}
    void Release() override {}
    int32_t GetRenderTimeMs() const override { return 0; }
    int32_t GetElapsedTimeMs() const override { return 0; }
    float GetToneMappingSwitch() const override { return -1.0f; }
    ZRTToneMapStats GetToneMappingStats() const override { return {}; }
    void GetKdTreeBytes(uint64_t& nodes, uint64_t& leaves) const override { nodes = leaves = 0; }
    // Stores the pair instead of acting on it, so a test can compare the parsed flag and level
    // exactly as they arrived.
    void SetQualityLevel(bool sceneChanged, int32_t level) override {
        calls.push_back({sceneChanged, level});
    }
    std::vector<std::pair<bool, int32_t>> calls;
};
// Does not own the renderer: it points into the object handed out by the factory below and dangles
// once that object is freed. Read it only between creating and freeing the renderer.
ZRecordingRenderer* g_lastRenderer = nullptr;
std::unique_ptr<IZRTRenderer> MakeRecordingRenderer(CZViewer3D&) {
    auto r = std::make_unique<ZRecordingRenderer>();
    // The raw pointer has to be taken before the return, which moves ownership to the caller and
    // leaves nothing here to ask.
    g_lastRenderer = r.get();
    return r;
}

// The size decides which images fit on screen: 32 x 24 at sampling 2 needs exactly 64 x 48 and
// fits, while sampling 3 needs 96 x 72 and does not. Changing it means reworking the expected rows
// below.
constexpr int32_t kPortW = 64, kPortH = 48;

// The cube sample shown by an on-screen view of kPortW x kPortH.
struct ZCubeView {
    // The order matters: the scene is read first, the viewer then gets its port and is made
    // current, and only after the current camera is applied is there a camera to fetch. The checks
    // are EXPECT because the ASSERT macros return from the function and cannot be used in a
    // constructor, so set-up goes on after a failed check.
    ZCubeView() {
        EXPECT_EQ(ZReadSample(fw, "cube.ivx"), 7);
        CZViewMgr& m = view();
        EXPECT_GE(viewer.Initialize(false, &fw, &m), 0);
        EXPECT_EQ(viewer.AttachMemoryPort(kPortW, kPortH), 7);
        m.AddViewer(&viewer);
        m.SetCurrentViewer(&viewer);
        m.ApplyCurrentCamera(&viewer);
        camera = viewer.GetCamera();
        EXPECT_NE(camera, nullptr);
    }
    // Clears the factory so that a later test does not get the recording renderer, then takes the
    // viewer out of the view manager while both still exist. Leaving it registered would let the
    // manager keep a pointer to a destroyed member.
    ~ZCubeView() {
        ZSetRTRendererFactory(nullptr);
        view().DestroyAuxViewers();
        view().SetCurrentViewer(nullptr);
        view().RemoveViewer(&viewer);
        viewer.DetachMemoryPort();
    }
    CZViewMgr& view() { return *fw.GetViewMgr(); }
    CZWebIntegrationMgr& web() { return fw.WebIntegration(); }
    CZWebPageCommands& pages() { return web().PageImages(); }
    // Looked up afresh on each call, since the view exists only after an offscreen render has made
    // it. Tests use the null answer as proof that a refused request made nothing.
    CZViewer3D* Offscreen() { return view().FindViewerByClass(zcid::kOffscreenViewer); }
    // Builds the answer from the reported length rather than from a terminator, so a wrong length
    // shows up in the comparison. The result code is passed on only when the caller gives a place
    // for it.
    std::string Get(const std::string& name, int32_t* r = nullptr) {
        CZString text;
        int32_t length = 0;
        const int32_t result = web().GetWebParam(name.c_str(), text, length);
        if (r) *r = result;
        return std::string(text.GetText(), static_cast<size_t>(length));
    }
    int32_t Set(const char* name, const char* value) { return web().SetWebParam(name, value); }

    // Declared before the viewer, so it is destroyed after it: members go in reverse order, and
    // the viewer was initialised with this framework.
    ZRealStreamFramework fw;
    ZRecordingViewer viewer;
    // Borrowed from the viewer during construction and not freed here.
    CZCamera* camera = nullptr;
};

std::string TempDir() {
    // A writable array, because mkdtemp puts the chosen name over the X characters in place. On
    // failure the answer is an empty string.
    char dir[] = "/tmp/varnel-pagecmd-XXXXXX";
    return mkdtemp(dir) ? std::string(dir) : std::string();
}

void WriteFile(const std::string& path, const void* data, size_t size) {
    // The stream is a temporary, so the file is flushed and closed before the function returns.
    // The Python scripts that read it next depend on that.
    std::ofstream(path, std::ios::binary).write(static_cast<const char*>(data), std::streamsize(size));
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector, so callers check the size or the
    // contents.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs a command and answers its first output line ("" when none).
std::string FirstLine(const std::string& cmd) {
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return {};
    char line[256] = {};
    // fgets keeps the line end, which is why the expected texts finish with a newline. A line
    // longer than 255 characters would be cut.
    const bool got = fgets(line, sizeof line, p) != nullptr;
    pclose(p);
    return got ? std::string(line) : std::string();
}

// Gives only the start of a shell command. Callers append the arguments, and some pass the script
// name with a trailing space to separate them.
std::string Script(const char* name) {
    return std::string("python3 ") + VARNEL_SOURCE_DIR + "/tools/fixtures/media/" + name;
}

// Peak signal-to-noise ratio in decibels over n bytes; higher means closer. An error of 1 in every
// byte gives a mean square of 1 and about 48.1 dB. Identical data would divide by zero, so it
// answers 99 instead. n must not be zero.
double Psnr(const uint8_t* a, const uint8_t* b, size_t n) {
    double sum = 0;
    for (size_t i = 0; i < n; ++i) sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    const double mse = sum / double(n);
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Sets an environment variable for a scope (unset for null), restoring it after.
class ZEnv {
public:
    ZEnv(const char* name, const char* value) : m_name(name) {
        // Copied into a string, because the pointer from getenv may no longer hold after the
        // variable is changed. When the variable was not set, m_old stays empty and the destructor
        // unsets it rather than leaving an empty value.
        if (const char* old = std::getenv(name)) m_old = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ZEnv() {
        if (m_old)
            setenv(m_name, m_old->c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the callers pass literals.
    const char* m_name;
    std::optional<std::string> m_old;
};

// --- The request ------------------------------------------------------------------

TEST(WebPageCommands, ImageRequestsAreReadByTheirOwnRules) {
    struct Row {
        const char* text;
        // For offscreen, -1 means the request did not say, 0 means no and 1 means yes. Zero width
        // and height mean that no size was given.
        int32_t result, width, height, sampling, offscreen;
        const char* camera;  // null: no camera item
    };
    // A plain pair has no upper limit at this stage, whereas a named Size stops at 2048, so 2048
    // passes and 2049 fails. A space is accepted after the comma but not before it. Item names
    // ignore case, and an unknown item such as Colour is skipped without failing the request.
    const Row rows[] = {
        {nullptr, 7, 0, 0, 1, -1, nullptr},
        {"640,480", 7, 0, 0, 1, -1, nullptr},  // no parentheses: defaults
        {"(640, 480)", 7, 640, 480, 1, -1, nullptr},
        {"(99999,99999)", 7, 99999, 99999, 1, -1, nullptr},  // refused when rendering
        {"(0,5)", 7, 0, 5, 1, -1, nullptr},
        {"(5,)", -1, 0, 0, 1, -1, nullptr},
        {"(5 ,6)", -1, 0, 0, 1, -1, nullptr},
        {"(Size=640 480&Sampling=2)", 7, 640, 480, 2, -1, nullptr},
        {"(size=3 4&SAMPLING=5&camera=Cam 1&offscreenrender=y&Colour=red)", 7, 3, 4, 5, 1, "Cam 1"},
        {"(Size=1500 1000&Sampling=4&OffscreenRender=Y)", 7, 1500, 1000, 4, 1, nullptr},
        {"(OffscreenRender=n)", 7, 0, 0, 1, 0, nullptr},
        {"(OffscreenRender=0)", 7, 0, 0, 1, 0, nullptr},
        {"(Size=10 10&Sampling=2147483647)", 7, 10, 10, 2147483647, -1, nullptr},
        {"(Size=2049 10)", -1, 0, 0, 1, -1, nullptr},
        {"(Size=-1 5)", -1, 0, 0, 1, -1, nullptr},
        {"(Size=5)", -1, 0, 0, 1, -1, nullptr},
        {"(Size=2048 2048)", 7, 2048, 2048, 1, -1, nullptr},
        {"(Sampling=0)", -1, 0, 0, 1, -1, nullptr},
        {"(Sampling=x)", -1, 0, 0, 1, -1, nullptr},
        {"(OffscreenRender=x)", -1, 0, 0, 1, -1, nullptr},
        {"(OffscreenRender=)", -1, 0, 0, 1, -1, nullptr},
        {"(Camera=)", 7, 0, 0, 1, -1, ""},
    };
    for (const Row& row : rows) {
        ZImageRequest request;
        const int32_t r = ZParseImageRequest(row.text, request);
        const std::string label = row.text ? row.text : "(null)";
        EXPECT_EQ(r, row.result) << label;
        // After a failure the fields are not compared, so the numbers in the failing rows are only
        // filler.
        if (r != 7) continue;
        EXPECT_EQ(request.width, row.width) << label;
        EXPECT_EQ(request.height, row.height) << label;
        EXPECT_EQ(request.sampling, row.sampling) << label;
        EXPECT_EQ(request.offscreen, row.offscreen) << label;
        EXPECT_EQ(request.hasCamera, row.camera != nullptr) << label;
        // An empty camera name still counts as a camera item, so the table keeps null and the
        // empty text apart, and only real text is compared.
        if (row.camera) {
            EXPECT_EQ(request.camera, row.camera) << label;
        }
    }
}

// Failing requests answer -1 before anything is made or drawn.
TEST(WebPageCommands, BadrequestsFailBeforeAnyViewIsMadeOrResized) {
    ZCubeView t;
    CZImageBuffer image;
    // The list mixes requests the parser refuses, such as (5,), with ones it accepts but rendering
    // must refuse: (99999,99999) parses, yet is too large to draw, and Nobody names no camera in
    // the scene.
    for (const char* request : {"(99999,99999)", "(0,5)", "(5,0)", "(5,)", "(Size=-1 5)", "(Size=2049 10)",
                                "(Camera=Nobody)", "(70000,1)", "(2147483647,2)"}) {
        EXPECT_EQ(t.pages().RenderImage(t.fw, request, image, false), -1) << request;
        EXPECT_EQ(t.Offscreen(), nullptr) << request;
        int32_t w = 0, h = 0;
        t.viewer.GetPortSize(w, h);
        EXPECT_EQ(w, kPortW) << request;
        EXPECT_EQ(h, kPortH) << request;
    }
    EXPECT_TRUE(t.viewer.qualities.empty()) << "nothing was drawn";
    // A measurement image needs the measurement view.
    EXPECT_EQ(t.pages().RenderImage(t.fw, nullptr, image, true), -1);
}

TEST(WebPageCommands, ImagesAreDrawnOnScreenOrOffscreenAtTheSampledSizeAndScaledToTheAskedOne) {
    ZCubeView t;
    GLint largest[2] = {0, 0};
    // The viewport limit can only be asked for with a GL context current. The query writes two
    // values, width and height, hence the array of two.
    ASSERT_GE(t.viewer.GetPort()->MakeCurrent(), 0);
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, largest);
    // The (3000,2) row below needs a driver that allows that width. The last row asks for one
    // pixel more than the limit and must fail, whatever the driver's number is.
    ASSERT_GT(largest[0], 3000);
    const std::string beyond = "(" + std::to_string(largest[0] + 1) + ",2)";
    struct Row {
        std::string request;
        int32_t result, width, height;
        // True when the recording viewer is expected to see a read-back; the offscreen port is
        // then not looked at, and its columns hold zeros.
        bool onScreen;
        int32_t portW, portH;  // the offscreen port after an offscreen render
    };
    // Sampling multiplies the drawn size as long as it stays within 2048: 640 x 480 at 2 draws
    // 1280 x 960. At 1500 x 1000 even a factor of 2 is too much, so it is drawn at 1. The 10 x 10
    // row comes down to a factor of 204 and draws 2040 x 2040. OffscreenRender=N is a wish only:
    // an image that does not fit the on-screen port is still drawn offscreen.
    const Row rows[] = {
        {"", 7, kPortW, kPortH, false, kPortW, kPortH},  // automatic: offscreen
        {"(640,480)", 7, 640, 480, false, 640, 480},
        {"(Size=640 480&Sampling=2)", 7, 640, 480, false, 1280, 960},
        {"(Size=1500 1000&Sampling=4&OffscreenRender=Y)", 7, 1500, 1000, false, 1500, 1000},
        {"(Size=10 10&Sampling=2147483647)", 7, 10, 10, false, 2040, 2040},
        {"(3000,2)", 7, 3000, 2, false, 3000, 2},  // above 2048, within the viewport
        {"(Size=32 24&OffscreenRender=N)", 7, 32, 24, true, 0, 0},
        {"(Size=32 24&Sampling=2&OffscreenRender=n)", 7, 32, 24, true, 0, 0},
        {"(Size=32 24&Sampling=3&OffscreenRender=N)", 7, 32, 24, false, 96, 72},  // does not fit
        {"(Size=100 100&OffscreenRender=N)", 7, 100, 100, false, 100, 100},
        {"(Camera=" + std::string(zsamples::ZCubeSample::kCamera) + "&Size=20 16)", 7, 20, 16, false, 20, 16},
        {beyond, -1, 0, 0, false, 0, 0},
    };
    for (const Row& row : rows) {
        CZImageBuffer image;
        // The rows share one fixture, so the count is compared with its value before this render
        // rather than with zero.
        const size_t drawnBefore = t.viewer.qualities.size();
        const int32_t r = t.pages().RenderImage(t.fw, row.request.c_str(), image, false);
        ASSERT_EQ(r, row.result) << row.request;
        if (r != 7) continue;
        EXPECT_EQ(image.GetWidth(), row.width) << row.request;
        EXPECT_EQ(image.GetHeight(), row.height) << row.request;
        EXPECT_EQ(t.viewer.qualities.size() > drawnBefore, row.onScreen) << row.request;
        if (!row.onScreen) {
            ASSERT_NE(t.Offscreen(), nullptr);
            int32_t w = 0, h = 0;
            // The port must follow each request, whatever size the row before it left behind.
            t.Offscreen()->GetPortSize(w, h);
            EXPECT_EQ(w, row.portW) << row.request;
            EXPECT_EQ(h, row.portH) << row.request;
            EXPECT_EQ(t.Offscreen()->GetCamera(), nullptr) << "released after the render: " << row.request;
        }
    }
    // The on-screen view's port is never resized for an image.
    int32_t w = 0, h = 0;
    t.viewer.GetPortSize(w, h);
    EXPECT_EQ(w, kPortW);
    EXPECT_EQ(h, kPortH);
}

// Step 6: the read-back's anti-aliasing quality.
TEST(WebPageCommands, TheReadBackQualityFollowsTheCameraSamplingAndPageServerMode) {
    ZCubeView t;
    struct Row {
        int32_t mode, cameraQuality;
        const char* request;
        bool pageServer;
        int32_t want;
    };
    // Only mode 3 passes the camera's quality on; modes 0 and 1 read back with 0. Sampling above 1
    // also gives 0, even in mode 3. Page server mode lifts a camera quality of 1 to 2, but does
    // not turn anti-aliasing on for mode 0.
    const Row rows[] = {
        {3, 2, "(Size=32 24&OffscreenRender=N)", false, 2},
        {3, 3, "(Size=32 24&OffscreenRender=N)", false, 3},
        {1, 3, "(Size=32 24&OffscreenRender=N)", false, 0},
        {3, 2, "(Size=32 24&Sampling=2&OffscreenRender=N)", false, 0},
        {3, 1, "(Size=32 24&OffscreenRender=N)", true, 2},
        {0, 1, "(Size=32 24&OffscreenRender=N)", true, 0},
    };
    for (const Row& row : rows) {
        t.camera->SetLong(CZCamera::kAntiAliasMode, 0, row.mode);
        t.camera->SetLong(CZCamera::kAntiAliasQuality, 0, row.cameraQuality);
        t.web().SetPageImageServerMode(row.pageServer);
        // Taken before the render, so that the difference afterwards counts just the ticks this
        // request caused.
        const int32_t frames = t.fw.GetScheduler()->GetFrameCounter();
        CZImageBuffer image;
        t.viewer.qualities.clear();
        ASSERT_EQ(t.pages().RenderImage(t.fw, row.request, image, false), 7) << row.request;
        // Exactly one read-back is required; otherwise the first entry might not belong to the
        // image that was asked for.
        ASSERT_EQ(t.viewer.qualities.size(), 1u) << row.request;
        EXPECT_EQ(t.viewer.qualities[0], row.want) << row.request << " mode " << row.mode;
        // Page image-server mode brings the universe up to date with one tick first.
        EXPECT_EQ(t.fw.GetScheduler()->GetFrameCounter() - frames, row.pageServer ? 1 : 0) << row.request;
    }
}

// --- Answers --------------------------------------------------------------------------------

TEST(WebPageCommands, TheBase64AnswerDecodesWithPythonAndPilToTheReadBackAtEachQuality) {
    ZCubeView t;
    const std::string dir = TempDir();
    ASSERT_FALSE(dir.empty());
    // The raw reference and the JPEG answers use the same request, so the loss measured below
    // comes from encoding and not from a different size or view.
    const char* request = "(Size=96 72&OffscreenRender=Y)";
    CZImageBuffer reference;
    ASSERT_EQ(t.pages().RenderImage(t.fw, request, reference, false), 7);
    // The file written next takes three bytes per pixel, 96 * 72 * 3 = 20736 in all, so the
    // buffer's kind is checked before that many bytes are read from it.
    ASSERT_EQ(reference.GetKind(), 2);
    WriteFile(dir + "/ref.rgb", reference.GetPixels(), 96 * 72 * 3);

    // The least PSNR accepted for each quality name, falling with the quality. A name mapped to a
    // lower setting can drop below its floor.
    const std::pair<const char*, double> floors[] = {
        {"Highest", 37.0}, {"High", 36.0}, {"Medium", 34.5}, {"Low", 33.0}};
    for (const auto& [quality, floor] : floors) {
        ASSERT_EQ(t.Set("ZFunctionSetImageQuality", quality), 7);
        int32_t r = 0;
        // The request is appended straight to the parameter name, parentheses included.
        const std::string text = t.Get(std::string("ZGetImageStream_JPEG") + request, &r);
        ASSERT_EQ(r, 7) << quality;
        const std::string b64 = dir + "/" + quality + ".b64", jpg = dir + "/" + quality + ".jpg";
        WriteFile(b64, text.data(), text.size());
        ASSERT_EQ(FirstLine(Script("base64_jpeg.py ") + b64 + " " + jpg), "ok\n") << quality;
        const std::string psnr = FirstLine(Script("psnr.py ") + dir + "/ref.rgb 96 72 " + jpg);
        // An empty line means the script gave no number, and std::stod would throw on it.
        ASSERT_FALSE(psnr.empty()) << quality;
        EXPECT_GT(std::stod(psnr), floor) << quality;
    }
    // "low" is not a quality name: Medium.
    ASSERT_EQ(t.Set("ZFunctionSetImageQuality", "low"), 7);
    EXPECT_EQ(t.Get("ZImageQuality"), "Medium");
    EXPECT_EQ(t.web().GetImageQuality(), 2);
    // Moves away from Medium first. Without this step the empty value below could not be seen to
    // bring Medium back.
    ASSERT_EQ(t.Set("ZFunctionSetImageQuality", "Low"), 7);
    EXPECT_EQ(t.Get("ZImageQuality"), "Low");
    ASSERT_EQ(t.Set("ZFunctionSetImageQuality", ""), 7);
    EXPECT_EQ(t.Get("ZImageQuality"), "Medium");

    int32_t r = 0;
    // A failed render gives both an empty text and -1, so a caller can tell it from an image.
    EXPECT_EQ(t.Get("ZGetImageStream_JPEG(Camera=Nobody)", &r), "");
    EXPECT_EQ(r, -1);
    std::system(("rm -rf " + dir).c_str());
}

// Sampling 2 draws at double size and scales down: the 2 x 2 box average of
// the double-size render.
TEST(WebPageCommands, SamplingTwoEqualsTheBoxFilteredRenderAtDoubleSize) {
    ZCubeView t;
    CZImageBuffer sampled, big;
    ASSERT_EQ(t.pages().RenderImage(t.fw, "(Size=80 60&Sampling=2)", sampled, false), 7);
    ASSERT_EQ(t.pages().RenderImage(t.fw, "(Size=160 120)", big, false), 7);
    ASSERT_EQ(sampled.GetWidth(), 80);
    ASSERT_EQ(big.GetWidth(), 160);
    // The expected image, built here by averaging, so that the code's own scaling is not used to
    // judge itself.
    std::vector<uint8_t> box(80 * 60 * 3);
    const uint8_t* b = big.GetPixels();
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 80; ++x)
            for (int c = 0; c < 3; ++c) {
                // Reads channel c of one pixel in the large render, whose rows are 160 pixels
                // wide.
                const auto at = [&](int yy, int xx) {
                    return int(b[(size_t(yy) * 160 + size_t(xx)) * 3 + c]);
                };
                // Adding 2 before dividing by 4 rounds to the nearest value: 10, 11, 11 and 11 add
                // up to 43, which gives 11 instead of 10.
                box[(size_t(y) * 80 + size_t(x)) * 3 + c] =
                    static_cast<uint8_t>((at(2 * y, 2 * x) + at(2 * y, 2 * x + 1) + at(2 * y + 1, 2 * x) +
                                          at(2 * y + 1, 2 * x + 1) + 2) /
                                         4);
            }
    // 30 dB allows a mean square error of about 65, which leaves room for rounding and filter
    // differences between the two ways of scaling.
    EXPECT_GT(Psnr(sampled.GetPixels(), box.data(), box.size()), 30.0);
    // Unlike a render at the size itself, which differs along every edge.
    CZImageBuffer plain;
    ASSERT_EQ(t.pages().RenderImage(t.fw, "(Size=80 60)", plain, false), 7);
    // The sampled image must be at least about as close to the box average as to the plain render,
    // with half a decibel of slack. If sampling were ignored, it would match the plain render and
    // fail here.
    EXPECT_GT(Psnr(sampled.GetPixels(), box.data(), box.size()),
              Psnr(sampled.GetPixels(), plain.GetPixels(), box.size()) - 0.5);
}

TEST(WebPageCommands, TheByReferenceAnswerGivesAHandleAndTheJpegLengthNeverAnAddress) {
    ZCubeView t;
    int32_t r = 0;
    const std::string first = t.Get("ZGetImageDataByRef_JPEG(Size=32 24)", &r);
    ASSERT_EQ(r, 7);
    unsigned long handle = 0;
    long count = 0;
    // The answer is a hexadecimal handle, a space and the decimal byte count. Both parts have to
    // be read, and the handle must fit in 32 bits because it is narrowed for the lookup.
    ASSERT_EQ(std::sscanf(first.c_str(), "0x%lx %ld", &handle, &count), 2) << first;
    EXPECT_LE(handle, 0xFFFFFFFFul);
    int32_t held = 0;
    const uint8_t* bytes = t.pages().FindHeldJpeg(static_cast<uint32_t>(handle), held);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(held, count);
    char address[32];
    // Written in hexadecimal without a prefix, so the search finds the address anywhere in the
    // answer.
    std::snprintf(address, sizeof address, "%lx",
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(bytes)));
    EXPECT_EQ(first.find(address), std::string::npos) << first;

    // The bytes live across other calls: PIL reads them afterwards.
    EXPECT_EQ(t.Get("ZLastError"), "7");
    const std::string dir = TempDir();
    WriteFile(dir + "/held.jpg", bytes, size_t(count));
    EXPECT_EQ(FirstLine(Script("decode_rgb.py ") + dir + "/held.jpg"), "32 24 RGB\n");
    std::system(("rm -rf " + dir).c_str());

    // The next request replaces them; a reset frees them.
    const std::string second = t.Get("ZGetImageDataByRef_JPEG(Size=16 12)", &r);
    ASSERT_EQ(r, 7);
    EXPECT_NE(second, first);
    // The old handle must stop resolving rather than lead to the new bytes, so a page holding a
    // stale one gets null.
    EXPECT_EQ(t.pages().FindHeldJpeg(static_cast<uint32_t>(handle), held), nullptr);
    unsigned long handle2 = 0;
    ASSERT_EQ(std::sscanf(second.c_str(), "0x%lx %ld", &handle2, &count), 2);
    // Shows that the second handle is alive just before the reset, so the null afterwards can only
    // come from the reset.
    ASSERT_NE(t.pages().FindHeldJpeg(static_cast<uint32_t>(handle2), held), nullptr);
    t.web().Reset();
    EXPECT_EQ(t.pages().FindHeldJpeg(static_cast<uint32_t>(handle2), held), nullptr);
    // A failing render leaves the answer empty.
    EXPECT_EQ(t.Get("ZGetImageDataByRef_JPEG(0,0)", &r), "");
    EXPECT_EQ(r, -1);
}

// --- Commands -------------------------------------------------------------------------------

TEST(WebPageCommands, EngineCommandsAnswerAndActOnTheRealManagers) {
    ZCubeView t;
    CZUpdateScheduler& scheduler = *t.fw.GetScheduler();
    CZSensorMgr& sensors = *t.fw.GetSensorMgr();
    struct Row {
        const char* name;
        const char* value;
        int32_t result;
        std::function<bool()> effect;  // null: none to check
    };
    int32_t frames = 0;
    // Compares the ticks since the previous call with n, then moves the baseline forward. Rows
    // without this check are thus covered by the next row that has it: ticked(0) for
    // CheckForCameraChanges also shows that no command since ForceFullUpdateAndRedraw ticked.
    const auto ticked = [&](int n) {
        const bool ok = scheduler.GetFrameCounter() - frames == n;
        frames = scheduler.GetFrameCounter();
        return ok;
    };
    // The rows build on each other and must stay in order. Two pauses raise the suspend count to
    // 2, two resumes bring it back to 0, and a third resume finds nothing to undo and answers
    // 5555. Command names are matched with case, and so are quality names: HIGH falls back to
    // Medium, which is 2.
    const Row rows[] = {
        {"ZFunction", "ForceImmediateUpdate", 7, nullptr},
        {"ZFunction", "ForceFullUpdate", 7, [&] { return ticked(1); }},
        {"ZFunction", "ForceFullUpdateAndRedraw", 7, [&] { return ticked(1); }},
        {"ZFunction", "ResumeDrawing", 5555, nullptr},
        {"ZFunction", "PauseDrawing", 7, [&] { return t.viewer.GetSuspendCount() == 1; }},
        {"ZFunction", "PauseDrawingNow", 7, [&] { return t.viewer.GetSuspendCount() == 2; }},
        {"ZFunction", "ResumeDrawing", 7, [&] { return t.viewer.GetSuspendCount() == 1; }},
        {"ZFunction", "ResumeDrawing", 7, [&] { return t.viewer.GetSuspendCount() == 0; }},
        {"ZFunction", "ResumeDrawing", 5555, nullptr},
        {"ZFunction", "EnteringRayTracingMode", 7, nullptr},
        {"ZFunction", "DisableAutoClockControl", 7, [&] { return !scheduler.IsAutoClockControl(); }},
        {"ZFunction", "EnableAutoClockControl", 7, [&] { return scheduler.IsAutoClockControl(); }},
        {"ZFunction", "DisableUserInteractions", 7, [&] { return !sensors.IsInputEnabled(); }},
        {"ZFunction", "EnableUserInteractions", 7,
         [&] { return sensors.IsInputEnabled() == sensors.IsStarted(); }},  // input runs with the sensors
        {"ZFunction", "CheckForCameraChanges", 7, [&] { return ticked(0); }},
        {"ZFunction", "CheckForMaterialChanges", 7, nullptr},
        {"ZFunction", "CheckForObjectChanges", 7, nullptr},
        {"ZFunction", "EnableRayTracing", 7, [&] { return t.camera->GetRenderStyle() == 6; }},
        {"ZFunction", "DisableRayTracing", 7, [&] { return t.camera->GetRenderStyle() == 5; }},
        {"ZFunction", "EnableAuthoringMode", -6, [&] { return !t.fw.IsAuthoringMode(); }},
        {"ZFunction", "DisableAuthoringMode", 5555, nullptr},
        {"ZFunction", "ForceRayTracingRedraw(Yes,High)", 5555, nullptr},  // no ray tracer
        {"ZFunction", "NoSuchCommand", -9999, nullptr},
        {"ZFunction", "forceimmediateupdate", -9999, nullptr},
        {"ZFunction", "ZFunctionInitImageServerMode", -9999,
         [&] { return !t.web().IsPageImageServerMode(); }},
        {"ZFunctionInitImageServerMode", "", 7,
         [&] {
             // Entering the mode pauses the scheduler once. The next row enters again and must not
             // add a second pause, since a single Term has to bring the count back to 0.
             return t.web().IsPageImageServerMode() && scheduler.GetPauseCount() == 1 &&
                    !scheduler.IsAdaptiveRate();
         }},
        {"ZFunctionInitImageServerMode", "", 5555, [&] { return scheduler.GetPauseCount() == 1; }},
        {"ZFunctionTermImageServerMode", "", 7,
         [&] { return !t.web().IsPageImageServerMode() && scheduler.GetPauseCount() == 0; }},
        {"ZFunctionTermImageServerMode", "", 5555, nullptr},
        {"ZFunctionSetImageQuality", "Highest", 7, [&] { return t.web().GetImageQuality() == 0; }},
        {"ZFunctionSetImageQuality", "HIGH", 7, [&] { return t.web().GetImageQuality() == 2; }},
        {"ZFunctionGenerateImage_JPEG", "_temp", -6, nullptr},
        {"ZFunctionGenerateImage_JPEG(Size=8 8)", "x.jpg", -6, nullptr},
        {"ZFunctionPublishContent", "x.ivx", -6, nullptr},
        {"ZFunctionSetMinRenderBox", "1 2 3 4 5 6", -9999,
         [&] {
             // The six numbers are the minimum x, y, z and then the maximum x, y, z. The box is
             // expected to change although the command answers -9999, and the unreadable text in
             // the next row must leave these values in place.
             const CZBox3D& b = t.view().GetMinRenderBox();
             return b.min.x == 1 && b.min.z == 3 && b.max.y == 5 && b.max.z == 6;
         }},
        {"ZFunctionSetMinRenderBox", "not a box", -9999,
         [&] { return t.view().GetMinRenderBox().max.z == 6; }},
        {"ZFunctionOther", "1", -9999, nullptr},
    };
    // Set after the fixture is built, so ticks made during set-up are not counted against the
    // first row.
    frames = scheduler.GetFrameCounter();
    for (const Row& row : rows) {
        const std::string label = std::string(row.name) + " " + row.value;
        EXPECT_EQ(t.Set(row.name, row.value), row.result) << label;
        // The stored status must match the returned result in each row, failures included.
        EXPECT_EQ(t.web().GetLastStatus(), row.result) << label;
        if (row.effect) {
            EXPECT_TRUE(row.effect()) << label;
        }
    }
    // Without a current view, drawing cannot be paused or resumed.
    t.view().SetCurrentViewer(nullptr);
    EXPECT_EQ(t.Set("ZFunction", "PauseDrawing"), -1);
    EXPECT_EQ(t.Set("ZFunction", "ResumeDrawing"), -1);
}

TEST(WebPageCommands, ErrorReportSwitchesAnswerAsTheyAreAndLeaveTheLastStatus) {
    ZCubeView t;
    // Leaves a status other than 7 behind, so that a switch overwriting it with its own success
    // would be noticed.
    EXPECT_EQ(t.Set("ZFunction", "NoSuchCommand"), -9999);
    EXPECT_EQ(t.Set("ZFunction", "StopErrorReport"), 7);
    EXPECT_EQ(t.Get("ZLastError"), "-9999") << "the switch left the status";
    // With reporting stopped, a result that would have been 5555 comes back as 0, while a success
    // still answers 7.
    EXPECT_EQ(t.Set("ZFunction", "ResumeDrawing"), 0);
    EXPECT_EQ(t.Set("ZFunction", "CheckForObjectChanges"), 7);
    EXPECT_EQ(t.Set("ZFunction", "ResumeDrawing"), 0);
    // Only the returned value is hidden; the stored status still holds the real 5555.
    EXPECT_EQ(t.Get("ZLastError"), "5555");
    EXPECT_EQ(t.Set("ZFunction", "StartErrorReport"), 7);
    EXPECT_EQ(t.Set("ZFunction", "ResumeDrawing"), 5555);
}

TEST(WebPageCommands, RayTracingQualityArgumentsReachTheRayTracer) {
    ZCubeView t;
    // Has to come before the renderer is asked for, because the factory is what makes it and sets
    // g_lastRenderer.
    ZSetRTRendererFactory(&MakeRecordingRenderer);
    ASSERT_NE(t.view().GetOrCreateRTRenderer(&t.viewer), nullptr);
    ZRecordingRenderer* renderer = g_lastRenderer;
    struct Row {
        const char* argument;
        int32_t result;
        bool flag;
        int32_t level;
    };
    // High, Medium and low arrive as 2, 1 and 0, and None also arrives as 0. Both parts are
    // needed, inside parentheses. In failing rows the flag and level are unused, since no call may
    // reach the renderer.
    const Row rows[] = {
        {"(Yes,High)", 7, true, 2}, {"(No,Medium)", 7, false, 1}, {"(n,low)", 7, false, 0},
        {"(Y,None)", 7, true, 0},   {"(Yes)", -1, false, 0},      {"(1,H)", -1, false, 0},
        {"(Y,X)", -1, false, 0},    {"(Q,H)", -1, false, 0},      {"(Y,)", -1, false, 0},
        {"Yes,High", -1, false, 0}, {"", -1, false, 0},
    };
    for (const Row& row : rows) {
        // Cleared for each row, so one recorded call means that this command made it.
        renderer->calls.clear();
        const std::string command = std::string("ForceRayTracingRedraw") + row.argument;
        EXPECT_EQ(t.Set("ZFunction", command.c_str()), row.result) << row.argument;
        if (row.result != 7) {
            EXPECT_TRUE(renderer->calls.empty()) << row.argument;
            continue;
        }
        ASSERT_EQ(renderer->calls.size(), 1u) << row.argument;
        EXPECT_EQ(renderer->calls[0].first, row.flag) << row.argument;
        EXPECT_EQ(renderer->calls[0].second, row.level) << row.argument;
    }
    // Frees the renderer while the viewer is still registered; the local pointer must not be used
    // after this.
    t.view().FreeRTRenderer(&t.viewer);
}

// --- Files ------------------------------------------------------------------------------------

TEST(WebPageCommands, JpegFilesAreWrittenOnlyAsPlainNamesInTheCacheFolderOrTmpOrTemp) {
    ZCubeView t;
    const std::string dir = TempDir();
    ASSERT_FALSE(dir.empty());
    // Only tmp and temp are created here. The cache folder is left out on purpose of the check:
    // the first write has to make it along with its varnel3d subfolder.
    const std::string cache = dir + "/cache", tmp = dir + "/tmp", temp = dir + "/temp";
    mkdir(tmp.c_str(), 0700);
    mkdir(temp.c_str(), 0700);
    const std::string folder = cache + "/varnel3d";
    const std::string tempImage = folder + "/VarnelRX_TempGeneratedImage.jpg";
    {
        // All three folders are usable in this block, so finding the image under the cache folder
        // shows that it comes first. The old values return at the closing brace.
        ZEnv c("XDG_CACHE_HOME", cache.c_str()), m("TMP", tmp.c_str()), e("TEMP", temp.c_str());
        ASSERT_EQ(t.pages().GenerateImageFile("_temp", "(Size=24 16)", t.fw), 7);
        EXPECT_STREQ(t.web().GetLastGeneratedImagePath().GetText(), tempImage.c_str());
        EXPECT_EQ(FirstLine(Script("decode_rgb.py ") + tempImage), "24 16 RGB\n");
        ASSERT_EQ(t.pages().GenerateImageFile("", "(Size=8 8)", t.fw), 7);
        EXPECT_EQ(FirstLine(Script("decode_rgb.py ") + tempImage), "8 8 RGB\n") << "empty means _temp";
        ASSERT_EQ(t.pages().GenerateImageFile("view.jpg", "(Size=8 6)", t.fw), 7);
        EXPECT_EQ(FirstLine(Script("decode_rgb.py ") + folder + "/view.jpg"), "8 6 RGB\n");

        // A link planted at the name is replaced, its target untouched.
        std::ofstream(dir + "/victim") << "keep";
        // symlink fails when the name already exists, so the image from the step before has to go
        // first.
        ASSERT_EQ(unlink(tempImage.c_str()), 0);
        ASSERT_EQ(symlink((dir + "/victim").c_str(), tempImage.c_str()), 0);
        ASSERT_EQ(t.pages().GenerateImageFile("_temp", "(Size=8 8)", t.fw), 7);
        struct stat st {};
        // lstat looks at the name itself. stat would follow a link to the victim file and report a
        // regular file even if the link were still there.
        ASSERT_EQ(lstat(tempImage.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        const std::vector<uint8_t> victim = ReadFile(dir + "/victim");
        EXPECT_EQ(std::string(victim.begin(), victim.end()), "keep");

        // Names that leave the folder write nothing.
        for (const char* name : {"../x.jpg", "/etc/x.jpg", "a/b.jpg", "..", "."})
            EXPECT_EQ(t.pages().GenerateImageFile(name, "(Size=8 8)", t.fw), -1) << name;
        // Two files are expected, the temporary image and view.jpg. The -A option counts hidden
        // names as well, so a forgotten work file would show.
        EXPECT_EQ(FirstLine("ls -A " + folder + " | wc -l"), "2\n");
        // The four entries are cache, tmp, temp and victim; a name that climbed out of the folder
        // would add a fifth.
        EXPECT_EQ(FirstLine("ls -A " + dir + " | wc -l"), "4\n");
        // A bad request writes nothing either.
        EXPECT_EQ(t.pages().GenerateImageFile("bad.jpg", "(0,0)", t.fw), -1);
        EXPECT_EQ(FirstLine("ls -A " + folder + " | wc -l"), "2\n");
    }
    // Without a cache folder TMP is used, then TEMP; with neither, nothing.
    std::ofstream(dir + "/file") << "x";
    {
        // The cache path lies beneath a regular file, so no folder can be made there, and removing
        // HOME takes away the other place to look. TEMP is set too, which shows that TMP is tried
        // before it.
        ZEnv c("XDG_CACHE_HOME", (dir + "/file/cache").c_str()), h("HOME", nullptr), m("TMP", tmp.c_str()),
            e("TEMP", temp.c_str());
        ASSERT_EQ(t.pages().GenerateImageFile("_temp", "(Size=8 8)", t.fw), 7);
        EXPECT_EQ(FirstLine(Script("decode_rgb.py ") + tmp + "/VarnelRX_TempGeneratedImage.jpg"),
                  "8 8 RGB\n");
    }
    {
        ZEnv c("XDG_CACHE_HOME", nullptr), h("HOME", nullptr), m("TMP", nullptr), e("TEMP", temp.c_str());
        ASSERT_EQ(t.pages().GenerateImageFile("_temp", "(Size=8 8)", t.fw), 7);
        EXPECT_EQ(FirstLine(Script("decode_rgb.py ") + temp + "/VarnelRX_TempGeneratedImage.jpg"),
                  "8 8 RGB\n");
    }
    {
        ZEnv c("XDG_CACHE_HOME", nullptr), h("HOME", nullptr), m("TMP", nullptr), e("TEMP", nullptr);
        EXPECT_EQ(t.pages().GenerateImageFile("_temp", "(Size=8 8)", t.fw), -1);
    }
    std::system(("rm -rf " + dir).c_str());
}

TEST(WebPageCommands, PublishingWritesOnlyAPlainNameInThePublishFolder) {
    ZCubeView t;
    const std::string dir = TempDir();
    ASSERT_FALSE(dir.empty());
    // Stays in force until the end of the test, so the refused names and the real save all look in
    // the same folder.
    ZEnv d("XDG_DATA_HOME", dir.c_str());
    for (const char* name : {"", "../x.ivx", "/etc/x.ivx", "a/b.ivx", ".."})
        EXPECT_EQ(t.pages().PublishContent(name, t.fw), -1) << name;
    // Counts files at any depth and ignores folders, so creating the publish folder itself is
    // allowed.
    EXPECT_EQ(FirstLine("find " + dir + " -type f | wc -l"), "0\n");
    ASSERT_EQ(t.pages().PublishContent("scene.ivx", t.fw), 7);
    EXPECT_FALSE(t.fw.IsGraphPersistEnabled()) << "set only for the save";
    const std::vector<uint8_t> file = ReadFile(dir + "/varnel3d/published/scene.ivx");
    // Makes sure there are enough bytes for the 11-character header taken below.
    ASSERT_GT(file.size(), 16u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 11), "ILVO Stream");
}

}  // namespace web_page_commands_test
