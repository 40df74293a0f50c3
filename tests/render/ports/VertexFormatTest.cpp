/*
 * Checks the sizes and offsets of eight interleaved vertex layouts by letting OpenGL set up each
 * one and reading back the strides and pointers it chose. The remaining tests open no port and
 * compare fill bytes, render style choices, a float maximum and a vector pair with values written
 * out here.
 */
#include "render/ports/VertexFormat.h"

#include "foundation/math/ScalarMath.h"
#include "foundation/math/Vector3Pair.h"
#include "tests/render/RenderTestSupport.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>

namespace vertex_format_test {

// The position in this array is the format number given to ZVertexFormatStride, so a swapped entry
// would compare one layout with another's size.
constexpr std::array<GLenum, 8> kGLFormats{GL_V3F,     GL_N3F_V3F,     GL_C4UB_V3F,     GL_C4F_N3F_V3F,
                                           GL_T2F_V3F, GL_T2F_N3F_V3F, GL_T2F_C4UB_V3F, GL_T2F_C4F_N3F_V3F};

// Since the arrays are set up from a null base, the pointer GL returns is itself the byte offset
// inside a vertex.
intptr_t PointerOf(GLenum which) {
    GLvoid* p = nullptr;
    glGetPointerv(which, &p);
    return reinterpret_cast<intptr_t>(p);
}

GLint IntOf(GLenum which) {
    GLint v = 0;
    glGetIntegerv(which, &v);
    return v;
}

// The strides and the offsets of positions, normals and colours inside each
// layout are what Mesa's glInterleavedArrays sets up from a zero base.
TEST(VertexFormat, StridesAndSubOffsetsMatchInterleavedArraysOnMesa) {
    ZTestPort t(8, 8);
    ASSERT_EQ(t.result, 7);
    ASSERT_EQ(t.port.MakeCurrent(), 7);
    for (int32_t f = 0; f < 8; ++f) {
        SCOPED_TRACE(f);
        // Stride 0 asks for tight packing and GL works out the real one: a normal and a position
        // of three floats each give 24, with the position at 12. The call also enables the arrays
        // the format has and disables the others it lacks.
        glInterleavedArrays(kGLFormats[static_cast<size_t>(f)], 0, nullptr);
        ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        const int32_t stride = ZVertexFormatStride(f);
        EXPECT_EQ(IntOf(GL_VERTEX_ARRAY_STRIDE), stride);
        EXPECT_EQ(PointerOf(GL_VERTEX_ARRAY_POINTER), ZVertexSubFormatOffset(f, zvf::kV3F));
        if (GLEnabled(GL_NORMAL_ARRAY)) {
            EXPECT_EQ(IntOf(GL_NORMAL_ARRAY_STRIDE), stride);
            EXPECT_EQ(PointerOf(GL_NORMAL_ARRAY_POINTER), ZVertexSubFormatOffset(f, zvf::kN3F_V3F));
        }
        if (GLEnabled(GL_COLOR_ARRAY)) {
            EXPECT_EQ(IntOf(GL_COLOR_ARRAY_STRIDE), stride);
            // Both kinds of colour share one GL array, so its type decides which sub-layout to ask
            // for.
            const bool floatColour = IntOf(GL_COLOR_ARRAY_TYPE) == GL_FLOAT;
            EXPECT_EQ(PointerOf(GL_COLOR_ARRAY_POINTER),
                      ZVertexSubFormatOffset(f, floatColour ? zvf::kC4F_N3F_V3F : zvf::kC4UB_V3F));
        }
        if (GLEnabled(GL_TEXTURE_COORD_ARRAY)) {
            EXPECT_EQ(PointerOf(GL_TEXTURE_COORD_ARRAY_POINTER), 0);
        }
        // A layout with a normal has one exactly when the table says so.
        const bool hasNormal = f == zvf::kN3F_V3F || f == zvf::kC4F_N3F_V3F || f == zvf::kT2F_N3F_V3F ||
                               f == zvf::kT2F_C4F_N3F_V3F;
        EXPECT_EQ(GLEnabled(GL_NORMAL_ARRAY), hasNormal);
    }
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
}

TEST(VertexFormat, FillsPadToTheBlockAndUnknownFormatsHaveNoSize) {
    // A stride plus its fill makes 32 or 64 bytes, as 12 + 20 or 40 + 24, except that 16 bytes
    // need no fill.
    const std::array<int32_t, 9> fills{20, 8, 0, 24, 12, 0, 8, 16, 0};
    for (int32_t f = 0; f < 9; ++f) {
        int32_t fill = -1;
        ZVertexFormatStride(f, &fill);
        EXPECT_EQ(fill, fills[static_cast<size_t>(f)]) << f;
    }
    EXPECT_EQ(ZVertexFormatStride(zvf::kNone), 0);
    int32_t fill = -1;
    EXPECT_EQ(ZVertexFormatStride(9, &fill), 0);
    EXPECT_EQ(fill, 0);
    EXPECT_EQ(ZVertexFormatStride(-1), 0);
    // Equal, reversed and unrelated pairs have no offset.
    EXPECT_EQ(ZVertexSubFormatOffset(7, 7), 0);
    // Here the first layout lacks something the second has, such as a normal. The answer 0 is also
    // a real offset, so it doesn't tell the two apart.
    EXPECT_EQ(ZVertexSubFormatOffset(0, 1), 0);
    EXPECT_EQ(ZVertexSubFormatOffset(5, 2), 0);
    EXPECT_EQ(ZVertexSubFormatOffset(6, 1), 0);
}

TEST(VertexFormat, RenderStylesResolveFromCameraWorldAndMaterial) {
    struct Row {
        int32_t camera, world, material, want;
    };
    // Camera style 0 takes the material's style and 6 asks the world first; world styles 0, 5 and
    // 7 then leave it to the material in these rows. Camera styles 7, 9 and -1 all give 7.
    const Row rows[] = {
        {0, 3, 5, 5}, {0, 0, 7, 7}, {4, 2, 2, 1}, {1, 2, 3, 1},  {2, 1, 1, 2}, {3, 0, 1, 3},
        {5, 0, 1, 5}, {8, 0, 1, 8}, {6, 3, 2, 3}, {6, 0, 2, 2},  {6, 7, 2, 2}, {6, 5, 1, 1},
        {6, 1, 2, 1}, {7, 2, 2, 7}, {9, 2, 2, 7}, {-1, 2, 2, 7},
    };
    for (const Row& r : rows)
        EXPECT_EQ(ZResolveRenderStyle(r.camera, r.world, r.material), r.want)
            << r.camera << "," << r.world << "," << r.material;
}

TEST(VertexFormat, MaxFloatAndVectorPair) {
    EXPECT_EQ(ZMaxFloat(1.0f, 2.0f), 2.0f);
    EXPECT_EQ(ZMaxFloat(3.0f, -2.0f), 3.0f);
    // Equal values answer the second: +0 and -0 compare equal.
    EXPECT_TRUE(std::signbit(ZMaxFloat(0.0f, -0.0f)));
    EXPECT_FALSE(std::signbit(ZMaxFloat(-0.0f, 0.0f)));
    CZVector3Pair pair;
    pair.Set(1, 2, 3, 4, 5, 6);
    EXPECT_EQ(pair.first, (CZVector3{1, 2, 3}));
    EXPECT_EQ(pair.second, (CZVector3{4, 5, 6}));
}

}  // namespace vertex_format_test
