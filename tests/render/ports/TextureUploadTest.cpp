// Textures through the OpenGL port read back from Mesa: size fitting (with
// a probe that refuses sizes as a smaller driver would), scaling, cube-map
// faces, kinds, texture units and combiners.
#include "render/ports/TextureUpload.h"

#include "tests/render/RenderTestSupport.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <utility>

namespace texture_upload_test {

using Sizes = std::vector<std::pair<int32_t, int32_t>>;

// A probe that records every size asked and accepts only those up to a
// number of texels.
ZTextureSizeProbe Refusing(Sizes& asked, int64_t maxTexels) {
    // Each size is recorded before it is judged, so refused sizes show up in the list as well as
    // the accepted one. The vector is captured by reference and must outlive the probe. Widening
    // to 64 bits first keeps the product of two 32-bit sides from overflowing.
    return [&asked, maxTexels](uint32_t, int32_t, int32_t w, int32_t h, int32_t) {
        asked.emplace_back(w, h);
        return static_cast<int64_t>(w) * h <= maxTexels;
    };
}

// Reads from whatever texture is bound on the active unit, so callers bind first. For a cube map
// the target has to be one face, since OpenGL keeps level sizes per face.
GLint Level(GLenum target, int level, GLenum pname) {
    GLint v = 0;
    glGetTexLevelParameteriv(target, level, pname, &v);
    return v;
}

class TextureTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes gtest skip the test body, so no test goes on with a port
    // whose result is not 7.
    void SetUp() override { ASSERT_EQ(t.result, 7); }
    ZTestPort t{16, 16};
    // Refers into t, so it must stay declared after it: members are initialised in declaration
    // order.
    CZGraphPort_OGL& port = t.port;
};

TEST_F(TextureTest, SizesFitToPowersOfTwoAndHalveInTheDriversOrder) {
    int32_t w = 0, h = 0;
    // Each side is rounded up, not to the nearest power: 300 is closer to 256 yet becomes 512.
    EXPECT_EQ(ZFitTextureSize(300, 200, 2, false, w, h), 7);
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(512, 256));
    // A driver refusing 512 × 256 and 256 × 256: the wider side first.
    Sizes asked;
    // The limit is 32768 texels. 512 × 256 and 256 × 256 exceed it and 256 × 128 meets it exactly,
    // so the last size asked is the one returned.
    EXPECT_EQ(ZFitTextureSize(300, 200, 2, false, w, h, Refusing(asked, 256 * 128)), 7);
    EXPECT_EQ(asked, (Sizes{{512, 256}, {256, 256}, {256, 128}}));
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(256, 128));
    // Taller than wide (or square): the height first, then alternating.
    asked.clear();
    // The square 256 × 256 is followed by 128 × 256 here but by 256 × 128 above. The side to halve
    // therefore depends on which was halved first, not on the shape reached. The limit of 8192
    // refuses 128 × 128 and accepts 64 × 128.
    EXPECT_EQ(ZFitTextureSize(200, 300, 2, false, w, h, Refusing(asked, 64 * 128)), 7);
    EXPECT_EQ(asked, (Sizes{{256, 512}, {256, 256}, {128, 256}, {128, 128}, {64, 128}}));
    // A cube map halves both sides: a 20-pixel face is 32, or 16 when 32 is refused.
    asked.clear();
    EXPECT_EQ(ZFitTextureSize(20, 20, 2, true, w, h, Refusing(asked, 16 * 16)), 7);
    EXPECT_EQ(asked, (Sizes{{32, 32}, {16, 16}}));
    // Refused down to nothing, and kinds that make no texture.
    asked.clear();
    // A limit of 0 refuses even the single texel of 1 × 1, where the halving ends with -1 instead
    // of trying a side of 0.
    EXPECT_EQ(ZFitTextureSize(4, 2, 2, false, w, h, Refusing(asked, 0)), -1);
    EXPECT_EQ(asked, (Sizes{{4, 2}, {2, 2}, {2, 1}, {1, 1}}));
    EXPECT_EQ(ZFitTextureSize(8, 8, 1, false, w, h), -1);
    EXPECT_EQ(ZFitTextureSize(8, 8, 12, false, w, h), -1);
    EXPECT_EQ(ZFitTextureSize(0, 8, 2, false, w, h), -1);
}

TEST_F(TextureTest, A300By200ImageBecomesA512By256TextureScaledToFit) {
    // Left half red, right half blue.
    std::vector<uint8_t> rgb(300 * 200 * 3, 0);
    // A row is 300 × 3 bytes; the offset 0 or 2 picks the red or the blue byte of the texel.
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x) rgb[(y * 300 + x) * 3 + (x < 150 ? 0 : 2)] = 255;
    const int32_t texture = port.CreateTexture(300, 200, rgb.data(), 2, 3, false);
    ASSERT_GT(texture, 0);
    // The port's texture number is the OpenGL name itself, which lets the tests query it directly.
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
    EXPECT_EQ(Level(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH), 512);
    EXPECT_EQ(Level(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT), 256);
    std::vector<uint8_t> texels(512 * 256 * 3);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
    // Indexes by the fitted width of 512, not the source's 300. The colour seam at source column
    // 150 lands at column 256, so columns 100 and 400 are well clear of any blending from the
    // scaling.
    const auto at = [&](int x, int y) { return &texels[(y * 512 + x) * 3]; };
    EXPECT_EQ(at(100, 100)[0], 255);
    EXPECT_EQ(at(100, 100)[2], 0);
    EXPECT_EQ(at(400, 200)[2], 255);
    EXPECT_EQ(at(400, 200)[0], 0);
    // Replacing the image in place needs a size the fitting keeps.
    std::vector<uint8_t> green(256 * 256 * 3, 0);
    for (size_t i = 1; i < green.size(); i += 3) green[i] = 255;
    port.UpdateTextureImage(texture, 300, 200, rgb.data(), 2);  // not a fitted size: nothing
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
    EXPECT_EQ(at(0, 0)[1], 0);
    // 256 × 256 is already a power of two on both sides, so it is accepted, but it covers only the
    // left half of the 512-wide texture. Column 300 staying without green shows that the texels
    // are written into the existing image and the image is not reallocated.
    port.UpdateTextureImage(texture, 256, 256, green.data(), 2);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
    EXPECT_EQ(at(0, 0)[1], 255);
    EXPECT_EQ(at(300, 0)[1], 0);
    port.DeleteTexture(texture);
    EXPECT_FALSE(glIsTexture(static_cast<GLuint>(texture)));
}

TEST_F(TextureTest, KindsMapToInternalFormatsAndUnknownKindsFail) {
    // Sixteen bytes are enough for 2 × 2 texels of four components, the largest kind tried. With
    // all bytes equal, the result does not depend on where a row or channel starts.
    const uint8_t one[16] = {200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200};
    struct Case {
        int32_t kind;
        GLint internal;
    };
    for (const Case& c :
         {Case{2, GL_RGB}, Case{3, GL_RGBA}, Case{4, GL_RGB}, Case{5, GL_RGB}, Case{6, GL_RGB},
          Case{7, GL_ALPHA}, Case{8, GL_LUMINANCE}, Case{9, GL_LUMINANCE_ALPHA}}) {
        const int32_t texture = port.CreateTexture(2, 2, one, c.kind, ZGLComponentCount(c.kind), false);
        ASSERT_GT(texture, 0) << "kind " << c.kind;
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
        EXPECT_EQ(Level(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT), c.internal) << "kind " << c.kind;
        if (c.kind >= 4 && c.kind <= 6) {
            // The single channel stays in its place; the others are 0.
            uint8_t rgb[12] = {};
            glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, rgb);
            // Kind 4 fills channel 0, kind 5 channel 1 and kind 6 channel 2, hence the subtraction
            // of 4.
            for (int ch = 0; ch < 3; ++ch)
                EXPECT_EQ(rgb[ch], ch == c.kind - 4 ? 200 : 0) << "kind " << c.kind;
        }
        port.DeleteTexture(texture);
    }
    EXPECT_EQ(port.CreateTexture(2, 2, one, 1, 1, false), -1);   // colour index
    EXPECT_EQ(port.CreateTexture(2, 2, one, 10, 3, false), -1);  // no OpenGL format
    EXPECT_EQ(port.CreateTexture(2, 2, one, 0, 3, true), -1);
    // OpenGL holds an error until it is read, so this one check also covers the uploads in the
    // loop above.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(TextureTest, MipmappedTexturesKeepTheirSizeAndGetEveryLevel) {
    std::vector<uint8_t> rgba(12 * 6 * 4, 128);
    const int32_t texture = port.CreateSharedTexture(12, 6, rgba.data(), 3, 4, true);
    ASSERT_GT(texture, 0);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
    // GLU scales to the nearest power of two and builds every level below.
    EXPECT_EQ(Level(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH), 16);
    // The widths run 16, 8, 4, 2, 1, which makes level 4 the last one.
    EXPECT_EQ(Level(GL_TEXTURE_2D, 4, GL_TEXTURE_WIDTH), 1);
    port.BindTexture(texture);
    // Filters, wrapping and anisotropy belong to the bound texture, so the bind has to come first.
    port.SetLinearFilter(1);
    GLint v = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &v);
    EXPECT_EQ(v, GL_LINEAR_MIPMAP_LINEAR);
    float anisotropy = 0;
    glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, &anisotropy);
    EXPECT_EQ(anisotropy, port.GetMaxAnisotropy());
    // The same mipmapped texture now gets a minifying filter that ignores its smaller levels.
    port.SetNearestFilter(0);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &v);
    EXPECT_EQ(v, GL_NEAREST);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &v);
    EXPECT_EQ(v, GL_NEAREST);
    // The flags act per axis: true repeats along S, false clamps along T.
    port.SetTextureWrap(true, false);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &v);
    EXPECT_EQ(v, GL_REPEAT);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &v);
    EXPECT_EQ(v, GL_CLAMP_TO_EDGE);
    port.SetTextureEnvMode(2);
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &v);
    EXPECT_EQ(v, GL_DECAL);
    port.SetTextureEnvMode(7);  // no such code: unchanged
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &v);
    EXPECT_EQ(v, GL_DECAL);
    // The port's own record and OpenGL's enable flag are checked together, because binding and
    // unbinding must change both.
    EXPECT_TRUE(port.IsTextureBound());
    EXPECT_TRUE(GLEnabled(GL_TEXTURE_2D));
    port.UnbindTexture();
    EXPECT_FALSE(port.IsTextureBound());
    EXPECT_FALSE(GLEnabled(GL_TEXTURE_2D));
}

TEST_F(TextureTest, BGRTexturesKeepTheirChannelOrder) {
    const uint8_t bgr[4 * 3] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30};
    const int32_t texture = port.CreateTextureBGR(2, 2, bgr);
    ASSERT_GT(texture, 0);
    uint8_t rgb[12] = {};
    // Nothing is bound here by the test: the read-back relies on creation leaving the new texture
    // bound.
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, rgb);
    EXPECT_EQ(rgb[2], 255);  // blue first in memory
    // The fourth texel is blue 10, green 20, red 30, so its red comes first when read as RGB. It
    // sits at byte 9 only if rows are packed tightly, at six bytes each.
    EXPECT_EQ(rgb[9], 30);
    const uint8_t next[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    port.UpdateTextureBGR(texture, 2, 2, next);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, rgb);
    // The first texel 1, 2, 3 is blue, green, red and reads back as 3, 2, 1.
    EXPECT_EQ(rgb[0], 3);
    EXPECT_EQ(rgb[2], 1);
}

TEST_F(TextureTest, AStackedStripBecomesACubeMapFacesInOrder) {
    // Six 16 × 16 faces, each a colour of its own: −Z, +Z, −Y, +Y, −X, +X.
    const uint8_t colors[6][3] = {{255, 0, 0},   {0, 255, 0},   {0, 0, 255},
                                  {255, 255, 0}, {0, 255, 255}, {255, 0, 255}};
    std::vector<uint8_t> strip;
    for (const auto& c : colors)
        for (int i = 0; i < 16 * 16; ++i) strip.insert(strip.end(), c, c + 3);
    const int32_t cube = port.CreateTextureFromImage(16, strip.data(), 2, 3, false);
    ASSERT_GT(cube, 0);
    glBindTexture(GL_TEXTURE_CUBE_MAP, static_cast<GLuint>(cube));
    // Must stay in the same order as the colours. It differs from the order of OpenGL's face
    // constants, so a face cannot be found by adding f to the first constant.
    const GLenum faces[6] = {GL_TEXTURE_CUBE_MAP_NEGATIVE_Z, GL_TEXTURE_CUBE_MAP_POSITIVE_Z,
                             GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, GL_TEXTURE_CUBE_MAP_POSITIVE_Y,
                             GL_TEXTURE_CUBE_MAP_NEGATIVE_X, GL_TEXTURE_CUBE_MAP_POSITIVE_X};
    std::vector<uint8_t> face(16 * 16 * 3);
    for (int f = 0; f < 6; ++f) {
        EXPECT_EQ(Level(faces[f], 0, GL_TEXTURE_WIDTH), 16);
        glGetTexImage(faces[f], 0, GL_RGB, GL_UNSIGNED_BYTE, face.data());
        for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(face[100 * 3 + ch], colors[f][ch]) << "face " << f;
    }
    GLint v = 0;
    glGetTexParameteriv(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_R, &v);
    EXPECT_EQ(v, GL_CLAMP_TO_EDGE);
    glGetTexParameteriv(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, &v);
    // Without mipmaps the minifying filter must not ask for them, or the texture would be
    // incomplete and not sampled.
    EXPECT_EQ(v, GL_LINEAR);

    // A 20 × 120 strip is scaled to 32-pixel faces; mipmapped, every face
    // gets its levels.
    std::vector<uint8_t> odd(20 * 120 * 3, 90);
    const int32_t scaled = port.CreateSharedTextureFromImage(20, odd.data(), 2, 3, true);
    ASSERT_GT(scaled, 0);
    glBindTexture(GL_TEXTURE_CUBE_MAP, static_cast<GLuint>(scaled));
    EXPECT_EQ(Level(GL_TEXTURE_CUBE_MAP_POSITIVE_X, 0, GL_TEXTURE_WIDTH), 32);
    // Level 5 of a 32-pixel face is 1 × 1. This is the strip's first face and the one above its
    // last, so both ends of the strip are covered.
    EXPECT_EQ(Level(GL_TEXTURE_CUBE_MAP_NEGATIVE_Z, 5, GL_TEXTURE_WIDTH), 1);
    glGetTexParameteriv(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, &v);
    EXPECT_EQ(v, GL_LINEAR_MIPMAP_LINEAR);
    EXPECT_EQ(port.CreateTextureFromImage(16, strip.data(), 1, 1, false), -1);
    EXPECT_EQ(port.CreateTextureFromImage(0, strip.data(), 2, 3, false), -1);
}

// Texture environment state is kept per unit, so this reads the active one, and the port call
// before it decides which that is.
GLint Env(GLenum pname) {
    GLint v = 0;
    glGetTexEnviv(GL_TEXTURE_ENV, pname, &v);
    return v;
}

TEST_F(TextureTest, TextureUnitsSetUpAndUndoTheirCombiners) {
    ASSERT_TRUE(port.HasCubeMapMultitexture());
    const std::vector<uint8_t> strip(8 * 48 * 3, 60);
    const int32_t cube = port.CreateTextureFromImage(8, strip.data(), 2, 3, false);
    // The environment map's form: unit 1, the cube map, the constant colour,
    // interpolation on the reflection map.
    port.SetupTextureUnit(1, cube, CZColor(0.25f, 0.5f, 0.75f, 1.0f), 3);
    EXPECT_EQ(port.GetCurrentTextureUnit(), 1);
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    EXPECT_EQ(active, GL_TEXTURE1);
    EXPECT_EQ(Env(GL_TEXTURE_ENV_MODE), GL_COMBINE);
    EXPECT_EQ(Env(GL_COMBINE_RGB), GL_INTERPOLATE);
    // The third argument is the weight in an interpolation. Its default operand is the source
    // alpha, so it must be set explicitly for the weight to work per colour channel.
    EXPECT_EQ(Env(GL_OPERAND2_RGB), GL_SRC_COLOR);
    float color[4] = {};
    glGetTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, color);
    EXPECT_FLOAT_EQ(color[1], 0.5f);
    EXPECT_TRUE(GLEnabled(GL_TEXTURE_CUBE_MAP));
    // A cube map is looked up by a direction, so R must be generated as well as S and T.
    EXPECT_TRUE(GLEnabled(GL_TEXTURE_GEN_R));
    GLint gen = 0;
    glGetTexGeniv(GL_R, GL_TEXTURE_GEN_MODE, &gen);
    EXPECT_EQ(gen, GL_REFLECTION_MAP);
    glGetIntegerv(GL_TEXTURE_BINDING_CUBE_MAP, &active);
    EXPECT_EQ(active, cube);

    port.SetCombineSources(3, 2, 4);
    EXPECT_EQ(Env(GL_SOURCE0_RGB), GL_PREVIOUS);
    EXPECT_EQ(Env(GL_SOURCE1_RGB), GL_TEXTURE);
    EXPECT_EQ(Env(GL_SOURCE2_RGB), GL_CONSTANT);
    // Codes from 5 up name a unit's texture as code minus 5, so 9 would be unit 4. Source 2 keeps
    // the constant set by the call before.
    port.SetCombineSources(5, 6, 9);  // unit 4 is past the port's four: left alone
    EXPECT_EQ(Env(GL_SOURCE0_RGB), GL_TEXTURE0);
    EXPECT_EQ(Env(GL_SOURCE1_RGB), GL_TEXTURE1);
    EXPECT_EQ(Env(GL_SOURCE2_RGB), GL_CONSTANT);
    // Source 0 already held unit 0's texture and still does after code 0. Code 8 is unit 3, the
    // last one the port has.
    port.SetCombineSources(0, 1, 8);
    EXPECT_EQ(Env(GL_SOURCE0_RGB), GL_TEXTURE0);
    EXPECT_EQ(Env(GL_SOURCE1_RGB), GL_PRIMARY_COLOR);
    EXPECT_EQ(Env(GL_SOURCE2_RGB), GL_TEXTURE3);

    port.SelectTextureUnit(0);
    // Disabling switches to the unit it undoes and leaves it current, although unit 0 was selected
    // just before. The queries that follow therefore read unit 1.
    port.DisableTextureUnit(1);
    EXPECT_EQ(port.GetCurrentTextureUnit(), 1);
    EXPECT_FALSE(GLEnabled(GL_TEXTURE_CUBE_MAP));
    EXPECT_FALSE(GLEnabled(GL_TEXTURE_GEN_S) || GLEnabled(GL_TEXTURE_GEN_T) || GLEnabled(GL_TEXTURE_GEN_R));
    EXPECT_EQ(Env(GL_COMBINE_RGB), GL_MODULATE);
    glGetIntegerv(GL_TEXTURE_BINDING_CUBE_MAP, &active);
    EXPECT_EQ(active, 0);

    // The sphere map on a 2D texture, then undone.
    const uint8_t texel[3] = {1, 2, 3};
    const int32_t flat = port.CreateTexture(1, 1, texel, 2, 3, false);
    const float white[4] = {1, 1, 1, 1};
    // The sphere map needs only S and T, and its combiner modulates where the cube map's form
    // interpolates.
    port.SetupTextureUnit(0, flat, white, 2);
    EXPECT_EQ(Env(GL_COMBINE_RGB), GL_MODULATE);
    EXPECT_TRUE(GLEnabled(GL_TEXTURE_2D) && GLEnabled(GL_TEXTURE_GEN_S) && GLEnabled(GL_TEXTURE_GEN_T));
    glGetTexGeniv(GL_S, GL_TEXTURE_GEN_MODE, &gen);
    EXPECT_EQ(gen, GL_SPHERE_MAP);
    // The flags are read on the unit active after this call. The check below finds unit 1 current
    // by then.
    port.SetCombineMode(2);
    EXPECT_FALSE(GLEnabled(GL_TEXTURE_2D) || GLEnabled(GL_TEXTURE_GEN_S));
    // Selecting a unit past the count, or the current one, changes nothing.
    port.SelectTextureUnit(7);
    EXPECT_EQ(port.GetCurrentTextureUnit(), 1);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(TextureTest, ATexturedQuadShowsTheTexture) {
    port.Clear(0, false);
    // With the depth test off, the quad is drawn whatever the depth buffer holds.
    port.DisableDepthTest();
    const uint8_t texels[2 * 2 * 3] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    const int32_t texture = port.CreateTexture(2, 2, texels, 2, 3, false);
    port.BindTexture(texture);
    // Nearest filtering gives four solid quadrants; linear filtering would blend the texels across
    // them.
    port.SetNearestFilter(0);
    port.SetTextureEnvMode(1);
    port.SetColor(1, 1, 1, 1);
    port.BeginQuads();
    const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (const auto& c : corners) {
        // OpenGL attaches the current texture coordinate to a vertex when the vertex is issued, so
        // the coordinate must come first.
        port.TexCoord(c);
        // Maps corners from 0..1 to -1..1, so the quad fills the whole 16 × 16 port.
        port.Vertex3f(c[0] * 2 - 1, c[1] * 2 - 1, 0);
    }
    port.End();
    port.UnbindTexture(texture);
    port.Finish();
    // Texture rows run from the bottom: the first texel is lower-left.
    EXPECT_EQ(ReadPixel(2, 2), (std::array<uint8_t, 4>{255, 0, 0, 255}));
    // The texels meet at pixel 8, so 2 and 13 lie well inside their quadrants.
    EXPECT_EQ(ReadPixel(13, 2), (std::array<uint8_t, 4>{0, 255, 0, 255}));
    EXPECT_EQ(ReadPixel(2, 13), (std::array<uint8_t, 4>{0, 0, 255, 255}));
}

}  // namespace texture_upload_test
