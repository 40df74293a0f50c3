/*
 * Checks the 4x4 matrix: building it and its inverse from a pose, splitting it up again,
 * transforming points and directions, products and the stream form. GLM supplies the reference for
 * the pose matrix, Eigen the one for the algebra. Vectors are rows multiplied from the left, so
 * the translation sits in row 3 and the rotation block is the transpose of the 3x3 matrix that
 * acts on columns. Seeded random poses feed the pose, inverse and decomposition tests.
 */
#include "foundation/math/Matrix4.h"

#include "foundation/math/Orientation.h"
#include "foundation/math/Vector4.h"
#include "foundation/streams/IMemoryStream.h"
#include "foundation/streams/OStream.h"
#include "tests/foundation/math/MathTestUtil.h"

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <gtest/gtest.h>

#include <vector>

namespace matrix4_test {

using namespace mathtest;

// Rows and columns are kept as they are, so e(3, 0) is the x translation and Eigen must also
// multiply with row vectors.
Eigen::Matrix4d ToEigen4(const CZMatrix4& m) {
    Eigen::Matrix4d e;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) e(r, c) = m.m[r][c];
    return e;
}

// The last column is random as well, so these matrices are more general than any pose.
CZMatrix4 RandomMatrix(Random& rnd) {
    CZMatrix4 m;
    for (auto& row : m.m)
        for (float& c : row) c = rnd.Uniform(-3, 3);
    return m;
}

// A pose: position, orientation and scale components of magnitude 0.2 to 3.
struct PoseCase {
    CZVector3 position, scale;
    CZOrientation orientation;
};
// Each scale sign is drawn separately, so an odd number of mirrored axes occurs too. Magnitudes
// start at 0.2, clear of the 0.01 floor in Decompose and of a division by zero in the inverse.
PoseCase RandomPose(Random& rnd) {
    PoseCase p;
    p.position = rnd.Vector();
    for (int i = 0; i < 3; ++i)
        p.scale[i] = rnd.Uniform(0.2f, 3.0f) * (rnd.Uniform(-1, 1) < 0 ? -1.0f : 1.0f);
    p.orientation.SetQuat(rnd.Rotation());
    return p;
}

TEST(Matrix4Test, PoseMatrixIsTheOpenGLMatrixOfTranslateRotateScale) {
    Random rnd(20);
    for (int i = 0; i < 100; ++i) {
        const PoseCase p = RandomPose(rnd);
        CZMatrix4 m;
        m.SetFromPose(p.position, p.orientation, p.scale);
        const CZQuat& q = p.orientation.GetQuat();
        // The product acts from right to left: scale first, then rotation, then translation. The
        // GLM quaternion takes w first.
        const glm::mat4 gl =
            glm::translate(glm::mat4(1.0f), glm::vec3(p.position.x, p.position.y, p.position.z)) *
            glm::mat4_cast(glm::quat(q.w, q.x, q.y, q.z)) *
            glm::scale(glm::mat4(1.0f), glm::vec3(p.scale.x, p.scale.y, p.scale.z));
        // The sixteen floats in memory order are the column-major OpenGL matrix.
        const float* want = glm::value_ptr(gl);
        for (int k = 0; k < 16; ++k) EXPECT_NEAR(want[k], m.Data()[k], 1e-5) << "element " << k;
    }
}

TEST(Matrix4Test, PointsAndDirectionsTransformAsRowVectors) {
    Random rnd(21);
    for (int i = 0; i < 200; ++i) {
        const CZMatrix4 m = RandomMatrix(rnd);
        const Eigen::Matrix4d e = ToEigen4(m);
        const CZVector3 v = rnd.Vector();
        // A w of 1 lets row 3 add the translation, and a w of 0 drops it.
        const Eigen::RowVector4d point(v.x, v.y, v.z, 1), dir(v.x, v.y, v.z, 0);
        CZVector3 out;
        out.SetTransformedPoint(v, m);
        // Only x, y and z are compared, without dividing by the resulting w, although the last
        // column is random.
        EXPECT_TRUE(ToEigen(out).isApprox((point * e).head<3>().transpose(), 1e-5));
        out = v;
        out.TransformDirection(m);
        EXPECT_TRUE(ToEigen(out).isApprox((dir * e).head<3>().transpose(), 1e-5));
        // Multiplying by the transpose is the same as putting the vector as a column to the right
        // of m.
        out.SetTransformedPointByTranspose(m, v);
        EXPECT_TRUE(ToEigen(out).isApprox((e * point.transpose()).head<3>(), 1e-5));
        out = v;
        out.TransformDirectionByTranspose(m);
        EXPECT_TRUE(ToEigen(out).isApprox((e * dir.transpose()).head<3>(), 1e-5));
        CZVector4 h;
        // With w = 0.5 half of row 3 is added, and the resulting w is checked too.
        h.SetTransformed({v.x, v.y, v.z, 0.5f}, m);
        const Eigen::RowVector4d hw = Eigen::RowVector4d(v.x, v.y, v.z, 0.5) * e;
        EXPECT_TRUE(Eigen::Vector4d(h.x, h.y, h.z, h.w).isApprox(hw.transpose(), 1e-5));
    }
}

TEST(Matrix4Test, ProductsAndTransposeAgreeWithEigen) {
    Random rnd(22);
    const CZMatrix4 a = RandomMatrix(rnd), b = RandomMatrix(rnd);
    CZMatrix4 p;
    p.SetProduct(a, b);
    EXPECT_TRUE(ToEigen4(p).isApprox(ToEigen4(a) * ToEigen4(b), 1e-5));
    p = a;
    p.Multiply(b);
    EXPECT_TRUE(ToEigen4(p).isApprox(ToEigen4(a) * ToEigen4(b), 1e-5));
    p = a;
    // Multiply puts its argument on the right and PreMultiply on the left. With row vectors the
    // right-hand factor acts last.
    p.PreMultiply(b);
    EXPECT_TRUE(ToEigen4(p).isApprox(ToEigen4(b) * ToEigen4(a), 1e-5));
    CZMatrix4 t;
    t.SetTranspose(a);
    EXPECT_EQ(ToEigen4(a).transpose(), ToEigen4(t));
    EXPECT_TRUE(t.IsNearTransposeOf(a, 0.0f));
    t.m[1][2] += 0.25f;
    EXPECT_TRUE(t.IsNearTransposeOf(a, 0.25f));  // inclusive
    EXPECT_FALSE(t.IsNearTransposeOf(a, 0.2f));
    t.Transpose();
    t.SetZero();
    EXPECT_EQ(Eigen::Matrix4d::Zero(), ToEigen4(t));
    t.SetIdentity();
    t.SetRow(3, {1, 2, 3});
    // Row 4 doesn't exist, so the call must change nothing.
    t.SetRow(4, {9, 9, 9});
    EXPECT_EQ(3.0f, t.m[3][2]);
    // SetRow writes three cells, so the 1 from the identity stays in the corner.
    EXPECT_EQ(1.0f, t.m[3][3]);
    CZMatrix3 r;
    ZQuatToMatrix3(rnd.Rotation(), r);
    t.SetRotation(r);
    // The 3x3 matrix acts on columns and this one on rows, so the block is stored transposed; the
    // translation set before must survive.
    EXPECT_EQ(ToEigen(r).transpose(), (ToEigen4(t).topLeftCorner<3, 3>()));
    EXPECT_EQ(3.0f, t.m[3][2]);
}

TEST(Matrix4Test, InversePoseMatrixUndoesThePoseMatrix) {
    Random rnd(23);
    for (int i = 0; i < 100; ++i) {
        const PoseCase p = RandomPose(rnd);
        CZMatrix4 m, inv;
        m.SetFromPose(p.position, p.orientation, p.scale);
        inv.SetInverseFromPose(p.position, p.orientation, p.scale);
        EXPECT_TRUE(ToEigen4(inv).isApprox(ToEigen4(m).inverse(), 1e-4)) << i;
        const CZVector3 v = rnd.Vector();
        CZVector3 back = v;
        // The point goes through m first and then through its inverse. Undoing a scale of 0.2
        // enlarges errors fivefold, hence the coarse tolerance.
        back.TransformPoint(m).TransformPoint(inv);
        EXPECT_TRUE(back.IsNear(v, 1e-3f));
    }
}

TEST(Matrix4Test, DecomposeReturnsThePoseItWasBuiltFrom) {
    Random rnd(24);
    for (int i = 0; i < 100; ++i) {
        const PoseCase p = RandomPose(rnd);
        CZMatrix4 m;
        m.SetFromPose(p.position, p.orientation, p.scale);
        CZVector3 pos, scale;
        CZOrientation o;
        m.Decompose(pos, o, scale);
        // The position is expected back bit for bit, with no rounding allowed.
        EXPECT_TRUE(pos.IsEqual(p.position));
        CZVector3 absScale = p.scale;
        // A row's length carries no sign, so without a reference the scale comes back positive.
        absScale.Abs();
        EXPECT_TRUE(scale.IsNear(absScale, 1e-5f));
        EXPECT_FALSE(o.GetFlags() & CZOrientation::kQuatStale);
        // The rotation absorbs the signs of the scale when no reference is given.
        CZMatrix4 again;
        again.SetFromPose(pos, o, scale);
        // Scale and rotation may each differ from the originals here, so only their product, the
        // rebuilt matrix, can be compared.
        EXPECT_TRUE(ToEigen4(again).isApprox(ToEigen4(m), 1e-5));
        // Passing the original scale supplies the signs, so both parts now come back as they were
        // built.
        m.Decompose(pos, o, scale, &p.scale);
        EXPECT_TRUE(scale.IsNear(p.scale, 1e-5f));
        EXPECT_LT(RotationDistance(ToEigen(p.orientation.GetQuat()), ToEigen(o.GetQuat())), 1e-6) << i;
    }
}

TEST(Matrix4Test, DecomposeOfAUnitOrDegenerateMatrix) {
    CZVector3 pos{9, 9, 9}, scale;
    CZOrientation o;
    // Starting from another rotation shows that the old one is really replaced.
    o.SetEulerXYZ(1, 2, 3);
    CZMatrix4{}.Decompose(pos, o, scale);
    EXPECT_TRUE(pos.IsZero());
    EXPECT_TRUE(scale.IsEqual({1, 1, 1}));
    EXPECT_TRUE(o.IsQuatIdentity());
    EXPECT_TRUE(o.GetFlags() & CZOrientation::kMatrixStale);
    // Rows shorter than 0.01, or not numbers at all, count as 0.01.
    CZMatrix4 tiny;
    tiny.m[0][0] = 0.001f;
    // A NaN is neither above nor below 0.01, so a plain test for shorter rows would let it
    // through.
    tiny.m[1][1] = std::nanf("");
    tiny.Decompose(pos, o, scale);
    EXPECT_EQ(0.01f, scale.x);
    EXPECT_EQ(0.01f, scale.y);
    EXPECT_EQ(1.0f, scale.z);
}

TEST(Matrix4Test, StreamFormIsSixteenFloatsRowByRow) {
    CZMatrix4 m;
    // The two cells have no equal counterparts across the diagonal, so writing column by column
    // would show.
    m.m[3][0] = 2.0f;
    m.m[0][1] = -1.0f;
    CZOMemoryStream out;
    ASSERT_EQ(7, m.WriteToStream(out));
    ASSERT_EQ(64u, out.Bytes().size());
    const std::vector<uint8_t> row0{0, 0, 0x80, 0x3F, 0, 0, 0x80, 0xBF, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(row0, std::vector<uint8_t>(out.Bytes().begin(), out.Bytes().begin() + 16));
    // Cell (3, 0) is the float with index 12, at bytes 48 to 51, and its highest byte comes last.
    EXPECT_EQ(0x40, out.Bytes()[51]);  // row 3, cell 0 = 2.0
    CZIMemoryStream in(out.Bytes().data(), out.Bytes().size());
    CZMatrix4 back;
    // Clearing the identity first makes sure that the ones found later came from the stream.
    back.SetZero();
    ASSERT_EQ(7, back.ReadFromStream(in));
    EXPECT_EQ(m, back);
    // One byte short of the 64 needed.
    CZIMemoryStream shortIn(out.Bytes().data(), 63);
    EXPECT_EQ(-4, back.ReadFromStream(shortIn));
    // 60 bytes hold fifteen floats, so the last one doesn't fit.
    CZOMemoryStream limited(60);
    EXPECT_EQ(-5, m.WriteToStream(limited));
}

}  // namespace matrix4_test
