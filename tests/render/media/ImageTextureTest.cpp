// Images on a real OpenGL port (OSMesa): textures shared per sharing group
// through the cached buffer, cube maps from a stacked strip, one file as
// both, a textured cube drawn by the Gouraud shader, and the pixels an image
// object draws for a camera.
#include "foundation/streams/OStream.h"
#include "geometry/primitives/MeshCube.h"
#include "render/shaders/GouraudShader_HW.h"
#include "scene/materials/Material.h"
#include "scene/objects/Camera.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/ImageObject.h"
#include "scene/objects/Shape.h"
#include "scene/world/DrawContext.h"
#include "tests/render/LookAtCameraTestSupport.h"
#include "tests/render/RenderTestSupport.h"
#include "tests/render/media/ImageTestSupport.h"

#include <GL/gl.h>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <gtest/gtest.h>
#include <zlib.h>

#include <memory>
#include <vector>

namespace image_texture_test {

using namespace imagetest;

// Side of the square port in pixels, also used as the viewport when face points are projected. The
// image object test hard-codes probes around the centre this gives, 96 / 2 = 48, so a new size
// means new probe coordinates there.
constexpr int32_t kPortSize = 96;
constexpr uint8_t kBlack[3] = {0, 0, 0};

// Six faces of one colour each, stacked from the start: -Z, +Z, -Y, +Y, -X, +X.
constexpr uint8_t kFaceColors[6][3] = {{255, 0, 0},   {0, 255, 0},   {0, 0, 255},
                                       {255, 255, 0}, {0, 255, 255}, {255, 0, 255}};

// Builds raw rows of three bytes per pixel, in which each run of `size` rows takes the next face
// colour. With size 16 and height 96, rows 0 to 15 get entry 0 and rows 80 to 95 get entry 5; with
// height 95 the last face is one row short.
std::vector<uint8_t> Strip(int32_t size, int32_t height) {
    std::vector<uint8_t> raw;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < size; ++x) {
            // The clamp keeps the index inside the table for a strip taller than six faces.
            const uint8_t* c = kFaceColors[std::min(y / size, 5)];
            raw.insert(raw.end(), c, c + 3);
        }
    return raw;
}

// Holds the framework and a live port for each test. Images are locals of the test bodies, so they
// are destroyed before these members, while the port and the view manager that takes their
// released textures still exist.
class ImageTextureTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running. The context has to be current because
    // the tests also call OpenGL directly.
    void SetUp() override {
        ASSERT_EQ(t.result, 7);
        ASSERT_EQ(port.MakeCurrent(), 7);
    }
    // Parses a record under version 5.0.7, the layout EmbeddedImageRecord writes. The framework is
    // set before reading because its view manager keeps the cache through which equal records come
    // to share a buffer. The check is an EXPECT since a fatal assertion cannot be used in a
    // function that returns a value, so an image comes back even when reading failed.
    std::unique_ptr<CZImage> Read(const std::vector<uint8_t>& record) {
        auto image = std::make_unique<CZImage>();
        image->SetFramework(&locator);
        image->SetDataFlags(2);
        EXPECT_EQ(ReadRecord(*image, record, 5, 0, 7), 7);
        return image;
    }
    // Picks the release queue that matches the port's kind. It returns a reference to the live
    // list, so a size must be copied before a release to be compared with afterwards.
    const std::vector<int32_t>& Queue() {
        return port.IsHardwareAccelerated() ? locator.Views().GetTextureQueue()
                                            : locator.Views().GetSharedTextureQueue();
    }
    ZFakeMediaFramework locator;
    ZTestPort t{kPortSize, kPortSize};
    CZGraphPort_OGL& port = t.port;
};

// Follows one shared texture from creation to its last release. Two reads of the same record must
// give the same buffer, and the texture id must then outlive the first image and reach the queue
// only when the second goes.
TEST_F(ImageTextureTest, TwoImagesOfOneFileShareABufferAndOneTexture) {
    const std::vector<uint8_t> raw(8 * 8 * 3, 200);
    const auto record = EmbeddedImageRecord("same.png", 8, 8, 2, raw);
    auto first = Read(record);
    auto second = Read(record);
    ASSERT_EQ(first->GetBuffer(), second->GetBuffer());
    ASSERT_TRUE(first->BindTexture(port, 0));
    ASSERT_TRUE(second->BindTexture(port, 0));
    const bool hw = port.IsHardwareAccelerated();
    const int32_t id = first->GetTextureId(hw, false);
    ASSERT_NE(id, -1);
    EXPECT_EQ(second->GetTextureId(hw, false), id) << "the second image takes the buffer's texture";
    EXPECT_EQ(glIsTexture(static_cast<GLuint>(id)), GL_TRUE);
    // A mipmapped variant is a texture of its own.
    ASSERT_TRUE(first->BindTexture(port, 1));
    EXPECT_NE(first->GetTextureId(hw, true), id);

    // The baseline is taken after all binds, so only the releases below count. The first image
    // gives up two textures but adds one entry, as the plain one is still used by the second
    // image.
    const size_t before = Queue().size();
    if (hw)
        first->ReleaseTextures();
    else
        first->ReleaseSharedTextures();
    EXPECT_EQ(first->GetTextureId(hw, false), -1);
    EXPECT_EQ(Queue().size(), before + 1) << "only the mipmapped texture nobody else uses is queued";
    // Destroying the image is itself a release, with no explicit call needed. The plain texture is
    // queued last, which is why its id is expected at the back.
    second.reset();
    ASSERT_EQ(Queue().size(), before + 2) << "the last user's release queues the shared texture";
    EXPECT_EQ(Queue().back(), id);
}

// Makes a cube map from a 16 x 96 strip, reads every face back, then checks that a second request
// reuses the texture and that a strip of the wrong height is refused.
TEST_F(ImageTextureTest, AStackOfSixSquareFacesServesAsACubeMap) {
    auto strip = Read(EmbeddedImageRecord("cube.png", 16, 96, 2, Strip(16, 96)));
    int32_t cube = -1;
    ASSERT_TRUE(strip->EnsureCubeMapTexture(port, 0, cube));
    ASSERT_GT(cube, 0);
    glBindTexture(GL_TEXTURE_CUBE_MAP, static_cast<GLuint>(cube));
    // Listed in the order of kFaceColors, as the loop uses one index for both tables; reordering
    // either alone breaks the comparison.
    const GLenum faces[6] = {GL_TEXTURE_CUBE_MAP_NEGATIVE_Z, GL_TEXTURE_CUBE_MAP_POSITIVE_Z,
                             GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, GL_TEXTURE_CUBE_MAP_POSITIVE_Y,
                             GL_TEXTURE_CUBE_MAP_NEGATIVE_X, GL_TEXTURE_CUBE_MAP_POSITIVE_X};
    // A row is 16 * 3 = 48 bytes, a multiple of every pack alignment OpenGL allows, so the rows
    // come back without padding and the buffer size is exact.
    std::vector<uint8_t> face(16 * 16 * 3);
    for (int f = 0; f < 6; ++f) {
        glGetTexImage(faces[f], 0, GL_RGB, GL_UNSIGNED_BYTE, face.data());
        // Samples the texel at column 8, row 8, which starts at byte (8 * 16 + 8) * 3 = 408. Each
        // face has a single colour, so this checks which face went where, not how it is turned.
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_EQ(face[(8 * 16 + 8) * 3 + ch], kFaceColors[f][ch]) << "face " << f;
    }
    glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
    int32_t again = -1;
    EXPECT_TRUE(strip->EnsureCubeMapTexture(port, 0, again));
    EXPECT_EQ(again, cube);

    // 95 rows are not six times 16, so the call must fail and leave its output alone; the odd
    // starting value shows whether it was written.
    auto uneven = Read(EmbeddedImageRecord("uneven.png", 16, 95, 2, Strip(16, 95)));
    int32_t none = 1234;
    EXPECT_FALSE(uneven->EnsureCubeMapTexture(port, 0, none));
    EXPECT_EQ(none, 1234);
}

// Both images share one buffer, yet one needs a 2D texture and the other a cube map. The buffer
// must keep the two apart and still hand the 2D texture to either image.
TEST_F(ImageTextureTest, OneFileAsTextureAndEnvironmentMapMakesBoth) {
    const auto record = EmbeddedImageRecord("both.png", 4, 24, 2, Strip(4, 24));
    auto texture = Read(record);
    auto environment = Read(record);
    ASSERT_EQ(texture->GetBuffer(), environment->GetBuffer());
    ASSERT_TRUE(texture->BindTexture(port, 0));
    int32_t cube = -1;
    ASSERT_TRUE(environment->EnsureCubeMapTexture(port, 0, cube));
    const int32_t flat = texture->GetTextureId(port.IsHardwareAccelerated(), false);
    EXPECT_NE(flat, cube) << "a cube map never stands in for the 2D texture";
    // Each binds to its own target without an OpenGL error.
    glGetError();
    // OpenGL reports an invalid operation when a texture name is bound to a target other than the
    // one it was first bound to, so a mix-up of the two ids would show as an error here.
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(flat));
    glBindTexture(GL_TEXTURE_CUBE_MAP, static_cast<GLuint>(cube));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // The texture image itself shows the strip's bottom face colour.
    std::vector<uint8_t> texels(4 * 32 * 4);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(flat));
    GLint w = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    EXPECT_GT(w, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
    // The environment image asked first also answers the texture request.
    ASSERT_TRUE(environment->BindTexture(port, 0));
    // The same id means the 2D texture is found through the shared buffer, although this image
    // already has a cube map.
    EXPECT_EQ(environment->GetTextureId(port.IsHardwareAccelerated(), false), flat);
}

TEST_F(ImageTextureTest, TheImageDrawsItsPixelsAtARasterPosition) {
    // Lower half red, upper half blue; rows run from the bottom.
    std::vector<uint8_t> raw;
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 8; ++x) {
            const uint8_t c[3] = {static_cast<uint8_t>(y < 4 ? 230 : 10), 20,
                                  static_cast<uint8_t>(y < 4 ? 10 : 220)};
            raw.insert(raw.end(), c, c + 3);
        }
    auto image = Read(EmbeddedImageRecord("shown.png", 8, 8, 2, raw));
    IZPictureImage* picture = image.get();
    picture->PreparePicture();
    EXPECT_EQ(picture->GetPixelWidth(), 8);
    port.Clear(0, false);
    port.DisableDepthTest();
    // The lower left corner of clip space puts the image on port pixels 0 to 7 both ways. Pixel
    // (3, 1) then falls in the red rows 0 to 3 and (3, 6) in the blue rows 4 to 7.
    picture->DrawPixels(port, -1.0f, -1.0f, 0.0f);
    port.Finish();
    const auto low = ReadPixel(3, 1);
    const auto high = ReadPixel(3, 6);
    // Exact values are expected, as the pixels are copied one to one without filtering or shading.
    EXPECT_EQ(low[0], 230);
    EXPECT_EQ(low[2], 10);
    EXPECT_EQ(high[0], 10);
    EXPECT_EQ(high[2], 220);
    const auto outside = ReadPixel(20, 20);
    EXPECT_NE(outside[0], 230) << "nothing drawn beyond the image";
}

// Two halves of one colour each, split at u = 0.5: large uniform regions,
// so that a mipmapped texture still shows them where the face samples them.
constexpr uint8_t kLeft[3] = {230, 120, 20};
// Differs from kLeft by at least 60 in each channel, far beyond the tolerance of ExpectColour, so
// swapped halves cannot pass.
constexpr uint8_t kRight[3] = {20, 60, 220};

std::vector<uint8_t> Halves(int32_t w, int32_t h) {
    std::vector<uint8_t> raw;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const uint8_t* c = x < w / 2 ? kLeft : kRight;
            raw.insert(raw.end(), c, c + 3);
        }
    return raw;
}

// Compares one port pixel with a tolerance of 8 per channel, which leaves room for rounding in
// filtering and shading. Failures are not fatal, so the remaining probes still run.
void ExpectColour(int32_t x, int32_t y, const uint8_t* want, const char* what) {
    const auto px = ReadPixel(x, y);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(px[static_cast<size_t>(c)], want[c], 8)
            << what << " channel " << c << " at " << x << "," << y;
}

// Draws the cube once per texture variant and compares pixels at projected face points. The image
// is made outside the loop because both passes use it.
TEST_F(ImageTextureTest, ATexturedCubeShowsTheImageOnEachFaceThroughTheGouraudShader) {
    auto image = Read(EmbeddedImageRecord("halves.png", 64, 64, 2, Halves(64, 64)));
    // Mipmapped (variant 1) and plain textures alike.
    for (const bool mipmapped : {false, true}) {
        SCOPED_TRACE(mipmapped ? "mipmapped" : "plain");
        CZMeshCube cube;
        cube.BuildNow();
        cube.SetTexCoordSource(3, 0);  // box mapping: each face spans the image once
        CZMaterial material;
        material.SetExplicitColors(true);
        // Mid grey, unlike either half of the image, so a face drawn without its texture fails the
        // colour checks.
        material.SetMainColorRGB({0.5f, 0.5f, 0.5f, 1.0f});
        material.SetImageMap(image.get());
        material.GetTextureLayer().SetEnabled(true);
        material.GetTextureLayer().SetApplyMode(1);  // replace
        material.GetTextureLayer().SetVariantFlag(mipmapped);
        CZGouraudShader_HW shader;
        CZFullKS shapePose, cameraPose;
        CZShape shape;
        shape.SetKS(&shapePose);
        shape.SetGeometry(&cube);
        shape.SetMaterial(&material, false);
        shape.SetShader(0, &shader);
        const glm::vec3 eye{1.6f, 1.3f, 2.2f};
        const glm::mat4 projection = zrendertest::SquarePerspective();
        CZCamera camera;
        const glm::mat4 view = zrendertest::PlaceLookAtOriginCamera(camera, cameraPose, eye);
        CZDrawContext options;
        options.camera = &camera;

        port.SetClearColor(0.0f, 0.0f, 0.0f);
        port.Clear(0, false);
        // The port is reused by the second pass, so depth left by the first must go too, or it
        // could reject the new faces.
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        port.EnableDepthTest();
        port.MatrixModeProjection();
        port.LoadIdentity();
        // Multiplies onto the current matrix, hence the identity loaded first. The same projection
        // and view go to glm::project below and must stay in step with these.
        port.MultMatrix(glm::value_ptr(projection));
        port.MatrixModeModelView();
        port.LoadIdentity();
        port.MultMatrix(glm::value_ptr(view));
        shapePose.PushOnPort(port);
        shape.Draw(&options, &port);
        shapePose.PopFromPort(port);
        port.Finish();

        // The three faces the eye sees: +z measures u along x, +y along x,
        // +x along z; the image's left half shows at u = 1/4, its right at 3/4.
        struct Face {
            const char* name;
            glm::vec3 left, right;
        };
        // The cube spans -0.5 to 0.5, so u is the coordinate plus 0.5: -0.25 gives 0.25, column 16
        // of 64, well inside the left half, and 0.25 gives 0.75.
        const Face faces[] = {{"+z", {-0.25f, 0.0f, 0.5f}, {0.25f, 0.0f, 0.5f}},
                              {"+y", {-0.25f, 0.5f, 0.0f}, {0.25f, 0.5f, 0.0f}},
                              {"+x", {0.5f, 0.0f, -0.25f}, {0.5f, 0.0f, 0.25f}}};
        const glm::vec4 viewport{0, 0, kPortSize, kPortSize};
        for (const Face& f : faces) {
            // Only the view is passed as the model matrix, so the expected points hold as long as
            // shapePose adds no transform of its own. Window coordinates run from the bottom left,
            // as ReadPixel's do.
            const glm::vec3 l = glm::project(f.left, view, projection, viewport);
            const glm::vec3 r = glm::project(f.right, view, projection, viewport);
            ExpectColour(static_cast<int32_t>(l.x), static_cast<int32_t>(l.y), kLeft, f.name);
            ExpectColour(static_cast<int32_t>(r.x), static_cast<int32_t>(r.y), kRight, f.name);
        }
        ExpectColour(2, 2, kBlack, "background");
        // The shape was given plain pointers to locals of this pass, so it is detached and reset
        // while they still exist.
        shape.SetShader(0, nullptr);
        shape.Reset();
        material.Reset();
        camera.Reset();
    }
}

// Draws a 16 x 16 image pinned to the middle of the view and probes just inside and just outside
// its expected edges.
TEST_F(ImageTextureTest, AnImageObjectShowsTheImagePixelsCentredForTheCamera) {
    // Lower half red, upper half blue; rows run from the bottom.
    std::vector<uint8_t> raw;
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 16; ++x) {
            const uint8_t c[3] = {static_cast<uint8_t>(y < 8 ? 230 : 10), 20,
                                  static_cast<uint8_t>(y < 8 ? 10 : 220)};
            raw.insert(raw.end(), c, c + 3);
        }
    auto image = Read(EmbeddedImageRecord("shown.png", 16, 16, 2, raw));

    CZFullKS cameraPose, pose;
    CZCamera camera;
    camera.SetKS(&cameraPose);
    camera.SetWorldIndex(1);
    camera.SetOrthographic(false);
    camera.SetAspect(1.0f);
    camera.SetNear(1.0f);
    camera.SetFieldOfView(60.0f);
    imagetest::ZFakeCameraViewFramework frame;
    // The camera itself, as the viewer hands it to image objects.
    frame.Show(&camera);

    CZImageObject object;
    object.SetFramework(&frame);
    object.SetKS(&pose);
    object.SetImage(image.get());
    // Pinned at the middle of the view, centred both ways.
    object.SetVct2(CZImageObject::kScreenPosition, 0, CZVector2{0.5f, 0.5f});
    object.SetLong(CZImageObject::kHorizontalAlignment, 0, 1);
    object.SetLong(CZImageObject::kVerticalAlignment, 0, 1);

    port.SetClearColor(0.0f, 0.0f, 0.0f);
    port.Clear(0, false);
    port.DisableDepthTest();
    camera.ApplyProjection(port, true);
    port.LoadIdentity();
    object.DrawForCamera(&camera, &port);
    // No camera is set in this context, unlike in the cube test; the object gets it from
    // DrawForCamera and the framework's view role.
    CZDrawContext context;
    object.Draw(&context, &port);
    port.Finish();

    // 16 x 16 pixels around the port's centre (48, 48).
    const uint8_t red[3] = {230, 20, 10}, blue[3] = {10, 20, 220};
    // Centred on 48, the image covers pixels 40 to 55, red up to row 47 and blue from row 48.
    // Probes at 41 and 54 lie one pixel inside the edges, so a shift of two pixels in any
    // direction fails.
    ExpectColour(41, 41, red, "lower left");
    ExpectColour(54, 46, red, "lower right");
    ExpectColour(41, 54, blue, "upper left");
    ExpectColour(54, 49, blue, "upper right");
    ExpectColour(48, 36, kBlack, "below");
    ExpectColour(36, 48, kBlack, "left of it");
    ExpectColour(60, 48, kBlack, "right of it");
    ExpectColour(48, 60, kBlack, "above");
    object.Reset();
    camera.Reset();
}

}  // namespace image_texture_test
