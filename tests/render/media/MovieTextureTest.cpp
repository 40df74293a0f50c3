// Movies on a real OpenGL port (OSMesa): a textured cube shows the movie's
// current frame, uploaded again on every bind; an image object shows the
// frame in its true colours, upright, at the movie's own size, its lower
// left corner where GLM projects the anchor, inside its picking rectangle.
#include "foundation/streams/IMemoryStream.h"
#include "geometry/primitives/MeshCube.h"
#include "render/media/Movie.h"
#include "render/shaders/GouraudShader_HW.h"
#include "scene/materials/Material.h"
#include "scene/objects/Camera.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/ImageObject.h"
#include "scene/objects/Shape.h"
#include "scene/world/DrawContext.h"
#include "tests/render/RenderTestSupport.h"
#include "tests/render/media/ImageTestSupport.h"

#include <GL/gl.h>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace movie_texture_test {

constexpr int32_t kPortSize = 96;
// clip.gif's colours (RGB): frame 0 red above blue, frame 1 green above yellow.
constexpr uint8_t kRed[3] = {255, 0, 0}, kBlue[3] = {0, 0, 255}, kGreen[3] = {0, 255, 0},
                  kYellow[3] = {255, 255, 0}, kBlackRGB[3] = {0, 0, 0};

// The embedded GIF of the current record fixture: played by the FFmpeg
// buffer, 40 x 24 in a 64 x 32 frame.
std::unique_ptr<CZMovie> EmbeddedClip(IZFramework& framework) {
    const std::string dir = std::string(ztestpaths::GenDataDir()) + "/movie_records/";
    const std::vector<uint8_t> record = mediatest::ReadFile(dir + "current_gif.rec");
    auto movie = std::make_unique<CZMovie>();
    movie->SetFramework(&framework);
    movie->SetDataFlags(2);
    CZIMemoryStream in(record.data(), record.size());
    in.SetVersion(5, 0, 7, 0);
    in.SetPhase(2);
    EXPECT_EQ(movie->ReadData(in), 7);
    return movie;
}

bool Near(const std::array<uint8_t, 4>& px, const uint8_t* want) {
    for (int c = 0; c < 3; ++c)
        if (std::abs(int{px[static_cast<size_t>(c)]} - int{want[c]}) > 10) return false;
    return true;
}

void ExpectColour(int32_t x, int32_t y, const uint8_t* want, const char* what) {
    const auto px = ReadPixel(x, y);
    EXPECT_TRUE(Near(px, want)) << what << " at " << x << "," << y << ": " << int{px[0]} << " " << int{px[1]}
                                << " " << int{px[2]};
}

class MovieTextureTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(t.result, 7);
        ASSERT_EQ(port.MakeCurrent(), 7);
    }
    imagetest::ZFakeMediaFramework locator;
    ZTestPort t{kPortSize, kPortSize};
    CZGraphPort_OGL& port = t.port;
};

TEST_F(MovieTextureTest, ATexturedCubeShowsTheCurrentFrameUploadedOnEveryBind) {
    auto movie = EmbeddedClip(locator);
    ASSERT_TRUE(movie->HasPixels());
    CZMeshCube cube;
    cube.BuildNow();
    cube.SetTexCoordSource(3, 0);  // box mapping: each face spans the frame once
    CZMaterial material;
    material.SetExplicitColors(true);
    material.SetMainColorRGB({0.5f, 0.5f, 0.5f, 1.0f});
    material.SetImageMap(movie.get());
    material.GetTextureLayer().SetEnabled(true);
    material.GetTextureLayer().SetApplyMode(1);  // replace
    CZGouraudShader_HW shader;
    CZFullKS shapePose, cameraPose;
    CZShape shape;
    shape.SetKS(&shapePose);
    shape.SetGeometry(&cube);
    shape.SetMaterial(&material, false);
    shape.SetShader(0, &shader);
    const glm::vec3 eye{0.0f, 0.0f, 2.5f};
    const glm::mat4 view = glm::lookAt(eye, glm::vec3(0.0f), glm::vec3(0.0f, 1.0f, 0.0f));
    const glm::mat4 projection = glm::perspective(glm::radians(50.0f), 1.0f, 0.5f, 20.0f);
    cameraPose.SetPosition({eye.x, eye.y, eye.z});
    CZCamera camera;
    camera.SetKS(&cameraPose);
    camera.SetOrthographic(false);
    camera.SetLinkIndex(0);
    CZDrawContext options;
    options.camera = &camera;
    const glm::vec4 viewport{0, 0, kPortSize, kPortSize};
    // The front face (+z): its upper and lower halves.
    const glm::vec3 upper = glm::project(glm::vec3(0.0f, 0.25f, 0.5f), view, projection, viewport);
    const glm::vec3 lower = glm::project(glm::vec3(0.0f, -0.25f, 0.5f), view, projection, viewport);

    const auto draw = [&] {
        port.SetClearColor(0.0f, 0.0f, 0.0f);
        port.Clear(0, false);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        port.EnableDepthTest();
        port.MatrixModeProjection();
        port.LoadIdentity();
        port.MultMatrix(glm::value_ptr(projection));
        port.MatrixModeModelView();
        port.LoadIdentity();
        port.MultMatrix(glm::value_ptr(view));
        shapePose.PushOnPort(port);
        shape.Draw(&options, &port);
        shapePose.PopFromPort(port);
        port.Finish();
    };
    const bool hw = port.IsHardwareAccelerated();
    struct Moment {
        float time;
        const uint8_t* top;
        const uint8_t* bottom;
    };
    int32_t first = -1;
    for (const Moment& m : {Moment{0.1f, kRed, kBlue}, Moment{0.75f, kGreen, kYellow}}) {
        SCOPED_TRACE(m.time);
        movie->GetBuffer()->SetTime(m.time);
        draw();
        // The frame's top half shows on the face's upper half, as the frame's
        // rows are stored bottom first and v = 0 is the bottom row.
        ExpectColour(static_cast<int32_t>(upper.x), static_cast<int32_t>(upper.y), m.top, "upper half");
        ExpectColour(static_cast<int32_t>(lower.x), static_cast<int32_t>(lower.y), m.bottom, "lower half");
        ExpectColour(2, 2, kBlackRGB, "background");
        const int32_t id = movie->GetTextureId(hw, false);
        ASSERT_NE(id, -1);
        if (first == -1) first = id;
        EXPECT_EQ(id, first) << "one texture, replaced by the frame of the bind";
    }
    EXPECT_EQ(movie->GetTextureId(hw, true), -1) << "the mipmapped variant is never made";
    shape.SetShader(0, nullptr);
    shape.Reset();
    material.Reset();
    camera.Reset();
}

TEST_F(MovieTextureTest, AnImageObjectShowsTheFrameUprightAtTheMovieSizeWhereTheAnchorProjects) {
    auto movie = EmbeddedClip(locator);
    ASSERT_TRUE(movie->HasPixels());
    movie->GetBuffer()->SetTime(0.1f);

    CZFullKS cameraPose, pose;
    CZCamera camera;
    camera.SetKS(&cameraPose);
    camera.SetWorldIndex(1);
    camera.SetOrthographic(false);
    camera.SetAspect(1.0f);
    camera.SetNear(1.0f);
    camera.SetFar(100.0f);
    camera.SetFieldOfView(1.0f);  // radians
    imagetest::ZFakeCameraViewFramework frame;
    frame.Show(&camera);

    const glm::vec3 anchor{-0.6f, -0.4f, -5.0f};
    CZImageObject object;
    object.SetFramework(&frame);
    object.SetKS(&pose);
    pose.SetPosition({anchor.x, anchor.y, anchor.z});
    object.SetImage(movie.get());
    object.SetBool(CZImageObject::kAnchored, true);
    object.SetBool(CZImageObject::kKeepDepth, true);
    // Left aligned, bottom aligned: the picture rises to the right of the anchor.
    object.SetLong(CZImageObject::kHorizontalAlignment, 0, 0);
    object.SetLong(CZImageObject::kVerticalAlignment, 0, 2);

    port.SetClearColor(0.0f, 0.0f, 0.0f);
    port.Clear(0, false);
    port.DisableDepthTest();
    camera.ApplyProjection(port, true);
    port.LoadIdentity();
    object.DrawForCamera(&camera, &port);
    CZDrawContext context;
    object.Draw(&context, &port);
    port.Finish();

    // The drawn rectangle: every pixel that is not background.
    int32_t left = kPortSize, right = -1, bottom = kPortSize, top = -1;
    for (int32_t y = 0; y < kPortSize; ++y)
        for (int32_t x = 0; x < kPortSize; ++x)
            if (!Near(ReadPixel(x, y), kBlackRGB)) {
                left = std::min(left, x), right = std::max(right, x);
                bottom = std::min(bottom, y), top = std::max(top, y);
            }
    ASSERT_GE(right, left);
    EXPECT_NEAR(right - left + 1, 40, 1) << "the movie's width, not the frame's 64";
    EXPECT_NEAR(top - bottom + 1, 24, 1) << "the movie's height, not the frame's 32";

    const glm::mat4 projection = glm::perspective(camera.GetFieldOfView(), 1.0f, 1.0f, 100.0f);
    const glm::vec4 viewport{0, 0, kPortSize, kPortSize};
    const glm::vec3 at = glm::project(anchor, glm::mat4(1.0f), projection, viewport);
    EXPECT_NEAR(left, at.x, 1.0);
    EXPECT_NEAR(bottom, at.y, 1.0);

    // Upright and in its own colours: red above, blue below (drawn as RGB,
    // red and blue would trade places).
    ExpectColour((left + right) / 2, top - 3, kRed, "top rows");
    ExpectColour((left + right) / 2, bottom + 3, kBlue, "bottom rows");

    // Inside the picking rectangle: the object's box, projected.
    const CZBox3D* box = object.GetLocalBBox();
    ASSERT_NE(box, nullptr);
    ASSERT_FALSE(box->IsEmpty());
    glm::vec3 lo{1e9f}, hi{-1e9f};
    for (const CZVector3& c : {box->min, box->max}) {
        CZVector3 world = c;
        pose.TransformPointInPlace(world);
        const glm::vec3 w =
            glm::project(glm::vec3(world.x, world.y, world.z), glm::mat4(1.0f), projection, viewport);
        lo = glm::min(lo, w);
        hi = glm::max(hi, w);
    }
    EXPECT_GE(left, lo.x - 1.0f);
    EXPECT_LE(right + 1, hi.x + 1.0f);
    EXPECT_GE(bottom, lo.y - 1.0f);
    EXPECT_LE(top + 1, hi.y + 1.0f);
    EXPECT_NEAR(hi.x - lo.x, 40.0f, 1.0f);
    EXPECT_NEAR(hi.y - lo.y, 24.0f, 1.0f);
    object.Reset();
    camera.Reset();
}

}  // namespace movie_texture_test
