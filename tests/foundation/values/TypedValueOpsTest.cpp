/*
 * Pins the arithmetic, comparison and rounding of CZTypedValue, together with the functions that
 * choose result and operand kinds. The promotion tests walk letter grids indexed by kKinds, so the
 * order of that array and of the grids must agree. The value tests hold rows of input and expected
 * value, apply an operation and compare the outcome, with a tolerance where rotations are
 * computed. Choosing kinds and computing are separate steps: the kind functions only name kinds,
 * and AddInPlace leaves a pair it has no rule for unchanged.
 */
#include "foundation/values/TypedValueOps.h"

#include "tests/foundation/values/TypedValueTestUtil.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace typed_value_ops_test {

using namespace tv;

// The position in this array is the row and column number in the grids below. Moving or inserting
// a kind means reordering each grid string and raising the count 13 in the loops.
const K kKinds[] = {K::Bool, K::Float, K::Long,   K::Vct2, K::Vct3, K::Vct4, K::Quat,
                    K::Ori,  K::Color, K::String, K::None, K::Geom, K::Box};

// One letter per kind in the expectation grids below: b f l 2 3 4 q o c s,
// and '-' for invalid.
K FromLetter(char c) {
    switch (c) {
        case 'b':
            return K::Bool;
        case 'f':
            return K::Float;
        case 'l':
            return K::Long;
        case '2':
            return K::Vct2;
        case '3':
            return K::Vct3;
        case '4':
            return K::Vct4;
        case 'q':
            return K::Quat;
        case 'o':
            return K::Ori;
        case 'c':
            return K::Color;
        case 's':
            return K::String;
        // Geom and Box have no letter because no grid expects them as a result. A mistyped letter
        // also lands here and reads as "no result".
        default:
            return K::None;
    }
}

// Largest finite float. The division tests expect it, with the dividend's sign, where a divisor is
// zero.
constexpr float kMax = 3.4028235e38f;
constexpr int32_t kLongMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kLongMax = std::numeric_limits<int32_t>::max();

// Passes w first. Eigen's constructor takes the same order but its coefficient storage is x, y, z,
// w, so the accessors are used instead of copying the raw array.
CZTypedValue QuatOf(const Eigen::Quaternionf& q) {
    return Quat(q.w(), q.x(), q.y(), q.z());
}
// Builds an Ori from a rotation, while Ori(x, y, z) in the tables takes Euler angles. The trip
// through quaternions costs precision, so most rows that use it allow an error.
CZTypedValue OriOf(const Eigen::Quaternionf& q) {
    return OriQuat(q.w(), q.x(), q.y(), q.z());
}
Eigen::Quaternionf AboutZ(float angle) {
    return Eigen::Quaternionf(Eigen::AngleAxisf(angle, Eigen::Vector3f::UnitZ()));
}
// AngleAxisf needs a unit axis, so callers may pass a plain direction such as (1, 2, 3), whose
// length is about 3.74, and it is normalized here.
Eigen::Quaternionf AboutAxis(float angle, Eigen::Vector3f axis) {
    return Eigen::Quaternionf(Eigen::AngleAxisf(angle, axis.normalized()));
}

// Plus and minus share one row: Bool becomes Long, String becomes Float, and None, Geom and Box
// have no result. Not gives Bool for all 13 kinds, None included. The other operator codes tried
// must give None.
TEST(TypedValueOps, UnaryPromotionFollowsItsTable) {
    //                  b    f    l    2    3    4    q    o    c    s    N    G    B
    const char plus[] = {'l', 'f', 'l', '2', '3', '4', 'q', 'o', 'c', 'f', '-', '-', '-'};
    for (int i = 0; i < 13; ++i) {
        EXPECT_EQ(ZUnaryResultKind(kValueOpPlus, kKinds[i]), FromLetter(plus[i])) << i;
        EXPECT_EQ(ZUnaryResultKind(kValueOpMinus, kKinds[i]), FromLetter(plus[i])) << i;
        EXPECT_EQ(ZUnaryResultKind(kValueOpNot, kKinds[i]), K::Bool) << i;
        for (int op : {0, 1, 2, 3, 4, 7, 9, -1}) EXPECT_EQ(ZUnaryResultKind(op, kKinds[i]), K::None) << op;
    }
}

// Each cell is read as grids[op][left][right]. For example add[3][7] is '3', so Vct2 plus Ori is a
// Vct3, while mul[3][7] is '2', because that product turns the Vct2 and keeps its kind. Addition
// is the one operation where a String makes the result a String, even beside None, Geom or Box; in
// the other grids a String counts as a Float.
TEST(TypedValueOps, BinaryPromotionFollowsItsTablesForEveryPairOfKinds) {
    // Result kinds; rows the left kind, columns the right, both in the order
    // b f l 2 3 4 q o c s None Geom Box.
    const char* add[13] = {"lfl234qocs---", "fff234qocs---", "lfl234qocs---", "222234-33s---",
                           "333334-33s---", "444444-44s---", "qqq---qq-s---", "ooo334qo3s---",
                           "ccc334-3cs---", "sssssssssssss", "---------s---", "---------s---",
                           "---------s---"};
    const char* sub[13] = {"lfl234qocf---", "fff234qocf---", "lfl234qocf---", "222234-332---",
                           "333334-333---", "444444-444---", "qqq---qq-q---", "ooo334qo3o---",
                           "ccc334-3cc---", "fff234qocf---", "-------------", "-------------",
                           "-------------"};
    const char* mul[13] = {"lfl234qocf---", "fff234qocf---", "lfl234qocf---", "222234-232---",
                           "333334-333---", "444444-444---", "qqq---qq-q---", "ooo234qo3o---",
                           "ccc334-3cc---", "fff234qocf---", "-------------", "-------------",
                           "-------------"};
    // Division is not symmetric: a vector, rotation or color may be divided by a scalar, but a
    // scalar divided by one of them has no result.
    const char* div[13] = {"lfl------f---", "fff------f---", "lfl------f---", "222234-332---",
                           "333334-333---", "444444-444---", "qqq---qq-q---", "ooo334qo3o---",
                           "ccc334-3cc---", "fff------f---", "-------------", "-------------",
                           "-------------"};
    // Remainder exists between scalar kinds alone, and a String takes part as a Float.
    const char* rem[13] = {"lfl------f---", "fff------f---", "lfl------f---", "-------------",
                           "-------------", "-------------", "-------------", "-------------",
                           "-------------", "fff------f---", "-------------", "-------------",
                           "-------------"};
    // The index is passed on as the operator code, so the grids must stay in the order of codes 0
    // to 4.
    const char** grids[5] = {add, sub, mul, div, rem};
    // String belongs here because outside of text concatenation it is converted to Float like a
    // number. Bool and Long become Float too when they stand beside a vector.
    auto isScalar = [](K k) { return k == K::Bool || k == K::Float || k == K::Long || k == K::String; };
    for (int op = 0; op < 5; ++op) {
        for (int l = 0; l < 13; ++l) {
            for (int r = 0; r < 13; ++r) {
                const K left = kKinds[l], right = kKinds[r];
                // No grid or operand rule below expects Bool, so an output parameter that the
                // function leaves unwritten shows up as a failure.
                K outLeft = K::Bool, outRight = K::Bool;
                const K result = ZArithmeticKinds(op, left, right, outLeft, outRight);
                SCOPED_TRACE("op " + std::to_string(op) + " left " + std::to_string(l) + " right " +
                             std::to_string(r));
                // A string that lost a letter would shift its later columns and let the index
                // below run past its end, so the length is checked first and a mismatch ends the
                // test.
                ASSERT_EQ(std::strlen(grids[op][l]), 13u);
                EXPECT_EQ(result, FromLetter(grids[op][l][r]));
                // The operands' kinds: both the result's, except that a scalar
                // beside a vector becomes Float and the vector stays, and the
                // vector-times-orientation products keep both kinds.
                K wantLeft = result, wantRight = result;
                // A pair without a result must report None for both operands too, not the kinds it
                // was given.
                if (result == K::None) {
                    wantLeft = wantRight = K::None;
                } else if (result != K::String && isScalar(left) != isScalar(right)) {
                    // Long plus Vct3 has the result Vct3, yet the operands are wanted as Float and
                    // Vct3: the scalar is applied to each component rather than widened to a
                    // vector. String plus Vct3 does not come here, since its result is a String
                    // and both sides become String.
                    wantLeft = isScalar(left) ? K::Float : left;
                    wantRight = isScalar(right) ? K::Float : right;
                } else if (op == kValueOpMultiply && (left == K::Ori) != (right == K::Ori) &&
                           (left == K::Vct2 || left == K::Vct3 || right == K::Vct2 || right == K::Vct3)) {
                    // MultiplyInPlace needs the rotation and the vector as they are to turn one by
                    // the other. Converting both to the result's kind would lose the rotation.
                    // Vct4 beside Ori is not such a product, so both sides become Vct4 or, with
                    // the Ori on the left, also Vct4.
                    wantLeft = left;
                    wantRight = right;
                }
                EXPECT_EQ(outLeft, wantLeft);
                EXPECT_EQ(outRight, wantRight);
            }
        }
    }
    K a, b;
    // The codes just outside 0 to 4 must be refused even for a pair of Longs, which has a result
    // under each valid code.
    EXPECT_EQ(ZArithmeticKinds(5, K::Long, K::Long, a, b), K::None);
    EXPECT_EQ(ZArithmeticKinds(-1, K::Long, K::Long, a, b), K::None);
}

// Comparison narrows where arithmetic widens: Vct2 against Vct3 is compared as Vct2, though their
// sum is a Vct3. Two Strings are compared as text, but a String beside a number or vector as
// Float. The grid is not symmetric: Vct4 against Ori gives Vct3, while Ori against Vct4 gives
// Vct4.
TEST(TypedValueOps, ComparisonAndFunctionArgumentPromotionFollowTheirTables) {
    const char* cmp[13] = {"bflfffffff---", "ffffffffff---", "lflfffffff---", "fff222-22f---",
                           "fff233-33f---", "fff234-33f---", "fff---qq-f---", "fff234qo3f---",
                           "fff233-3cf---", "fffffffffs---", "-------------", "-------------",
                           "-------------"};
    for (int l = 0; l < 13; ++l) {
        for (int r = 0; r < 13; ++r) {
            // These codes must agree on the whole grid, so the choice of kind does not depend on
            // which of them is asked for.
            for (int op : {0, 3, 11}) {
                EXPECT_EQ(ZComparisonKind(op, kKinds[l], kKinds[r]), FromLetter(cmp[l][r]))
                    << "left " << l << " right " << r;
            }
        }
    }
    // Quat is mapped to Ori here, which matters because Magnitude gives 0 for a Quat but the
    // rotation angle for an Ori.
    const char* magnitude = "bfl234oocs---";
    // The four function numbers that use this row take Quat and Ori as Vct3, Bool as Long and
    // String as Float.
    const char* rounding = "lfl23433cf---";
    for (int k = 0; k < 13; ++k) {
        EXPECT_EQ(ZPredefFuncArgKind(0, kKinds[k]), FromLetter(magnitude[k])) << k;
        for (int f : {13, 18, 21, 26})
            EXPECT_EQ(ZPredefFuncArgKind(f, kKinds[k]), FromLetter(rounding[k])) << f;
        // This group asks for Float whatever the argument is, even for None, Geom and Box, so a
        // Float here does not mean that the value can be converted.
        for (int f : {14, 15, 16, 19, 20, 22, 27, 28, 29})
            EXPECT_EQ(ZPredefFuncArgKind(f, kKinds[k]), K::Float) << f;
        for (int f : {1, 12, 17, 23, 30, -1}) EXPECT_EQ(ZPredefFuncArgKind(f, kKinds[k]), K::None) << f;
    }
}

// One row for RunOpCases. Leaving out tol means zero; rows whose expected value comes from
// rotation arithmetic set a small tolerance.
struct OpCase {
    std::string name;
    CZTypedValue left;
    CZTypedValue right;
    CZTypedValue expected;
    float tol = 0.0f;
};

// The operator is passed as a member pointer so that each in-place operation can share this loop.
// It overwrites the object it is called on, hence the copy of the left value. EXPECT lets the
// remaining rows run after a failure, and the row's name tells which one failed.
void RunOpCases(const std::vector<OpCase>& cases, void (CZTypedValue::*op)(const CZTypedValue&)) {
    for (const OpCase& c : cases) {
        CZTypedValue v = c.left;
        (v.*op)(c.right);
        EXPECT_TRUE(Same(v, c.expected, c.tol)) << c.name;
    }
}

const float kPi = 3.14159265f;

TEST(TypedValueOps, AddInPlaceFollowsItsTable) {
    // The two axes are not parallel, so b * a differs from a * b and a swapped multiplication
    // order fails the rows.
    const Eigen::Quaternionf a = AboutAxis(0.7f, {1, 2, 3}), b = AboutAxis(-1.1f, {0, 1, -1});
    // Setting the kind alone gives a String that holds no text, which Equals treats as different
    // from String("").
    CZTypedValue noText;
    noText.ClearAndSetKind(K::String);
    // AddInPlace does not promote: Long(2) plus Float(1) stays Long(2), although ZArithmeticKinds
    // names Float for that pair. With Color and Float, the Float is first raised to at least zero
    // and alpha gains one: 0.5 plus 0.25 gives 0.75 and alpha 0.5 is capped at 1, while adding
    // -0.5 leaves the grey at 0.5.
    RunOpCases(
        {
            {"Bool takes the other's value", Bool(false), Bool(true), Bool(true)},
            {"Float sum", Float(1.5f), Float(2.25f), Float(3.75f)},
            {"Long sum wraps", Long(kLongMax), Long(1), Long(kLongMin)},
            {"Vct2 plus Float", Vct2(1, 2), Float(1), Vct2(2, 3)},
            {"Vct3 plus Float", Vct3(1, 2, 3), Float(-1), Vct3(0, 1, 2)},
            {"Vct4 plus Float", Vct4(1, 2, 3, 4), Float(0.5f), Vct4(1.5f, 2.5f, 3.5f, 4.5f)},
            {"Vct2 plus Vct2", Vct2(1, 2), Vct2(10, 20), Vct2(11, 22)},
            {"Vct3 plus Vct3", Vct3(1, 2, 3), Vct3(10, 20, 30), Vct3(11, 22, 33)},
            {"Vct4 plus Vct4", Vct4(1, 2, 3, 4), Vct4(1, 1, 1, 1), Vct4(2, 3, 4, 5)},
            {"Quat plus Quat pre-multiplies", QuatOf(a), QuatOf(b), QuatOf(b * a), 1e-6f},
            {"Quat plus Ori pre-multiplies by its quaternion", QuatOf(a), Ori(0.3f, 0, 0),
             QuatOf(AboutAxis(0.3f, {1, 0, 0}) * a), 1e-6f},
            {"Ori plus Float adds to each Euler angle", Ori(0.1f, 0.2f, 0.3f), Float(0.5f),
             Ori(0.6f, 0.7f, 0.8f)},
            {"Ori plus Quat", OriOf(a), QuatOf(b), OriOf(b * a), 1e-5f},
            {"Ori plus Ori", OriOf(a), OriOf(b), OriOf(b * a), 1e-5f},
            {"Color plus Float adds grey and one to alpha", Color(0.5f, 0.5f, 0.5f, 0.5f), Float(0.25f),
             Color(0.75f, 0.75f, 0.75f, 1)},
            {"Color plus a negative Float clamps the grey to zero", Color(0.5f, 0.5f, 0.5f, 1), Float(-0.5f),
             Color(0.5f, 0.5f, 0.5f, 1)},
            {"Color plus Color", Color(0.8f, 0.8f, 0.8f, 1), Color(0.5f, 0, 0, 0.5f),
             Color(1, 0.8f, 0.8f, 1)},
            {"String concatenation", String("ab"), String("cd"), String("abcd")},
            {"a missing other text changes nothing", String("ab"), noText, String("ab")},
            {"a missing own text takes the other", noText, String("cd"), String("cd")},
            {"a pair without a rule changes nothing", Long(2), Float(1), Long(2)},
        },
        &CZTypedValue::AddInPlace);
}

// Rotations are multiplied by the conjugate on the right, while addition multiplies on the left.
// Adding b and then subtracting it thus gives b * a * conjugate(b), which equals a only when the
// two rotations commute. Color minus Float also lowers alpha, unlike the addition: 1 minus 2 is
// clamped to 0.
TEST(TypedValueOps, SubtractInPlaceFollowsItsRules) {
    const Eigen::Quaternionf a = AboutAxis(0.7f, {1, 2, 3}), b = AboutAxis(-1.1f, {0, 1, -1});
    RunOpCases(
        {
            {"Float", Float(1.5f), Float(2.25f), Float(-0.75f)},
            {"Long wraps", Long(kLongMin), Long(1), Long(kLongMax)},
            {"Vct2 minus Float", Vct2(1, 2), Float(1), Vct2(0, 1)},
            {"Vct3 minus Vct3", Vct3(1, 2, 3), Vct3(3, 2, 1), Vct3(-2, 0, 2)},
            {"Vct4 minus Float", Vct4(1, 2, 3, 4), Float(1), Vct4(0, 1, 2, 3)},
            {"Vct4 minus Vct4", Vct4(1, 2, 3, 4), Vct4(4, 3, 2, 1), Vct4(-3, -1, 1, 3)},
            {"Quat minus Quat", QuatOf(a), QuatOf(b), QuatOf(a * b.conjugate()), 1e-6f},
            {"Quat minus Ori", QuatOf(a), OriOf(b), QuatOf(a * b.conjugate()), 1e-6f},
            {"Ori minus Float", Ori(0.5f, 0.5f, 0.5f), Float(0.25f), Ori(0.25f, 0.25f, 0.25f)},
            {"Ori minus Quat", OriOf(a), QuatOf(b), OriOf(a * b.conjugate()), 1e-5f},
            {"Ori minus Ori", OriOf(a), OriOf(b), OriOf(a * b.conjugate()), 1e-5f},
            {"Color minus a big Float", Color(0.5f, 0.5f, 0.5f, 1), Float(2), Color(0, 0, 0, 0)},
            {"Color minus Color", Color(0.5f, 0.5f, 0.5f, 1), Color(0.25f, 0.75f, 0, 0.5f),
             Color(0.25f, 0, 0.5f, 0.5f)},
            {"Bool stays", Bool(true), Bool(true), Bool(true)},
            {"String stays", String("abc"), String("b"), String("abc")},
        },
        &CZTypedValue::SubtractInPlace);
}

TEST(TypedValueOps, MultiplyInPlaceFollowsItsTable) {
    const Eigen::Quaternionf a = AboutAxis(0.7f, {1, 2, 3}), b = AboutAxis(-1.1f, {0, 1, -1});
    const Eigen::Quaternionf quarter = AboutZ(kPi / 2);
    const Eigen::Vector3f v(1, 2, 3);
    // For a unit quaternion the conjugate is the inverse, so "back" is v turned the opposite way.
    // The order of the operands decides: Ori times vector expects "turned", vector times Ori
    // expects "back".
    const Eigen::Vector3f turned = a * v, back = a.conjugate() * v;
    // A quarter turn takes (1, 0) to (0, 1), so the inverse used for Vct2 times Ori gives (0, -1).
    // When the Ori is on the left, the object itself changes kind and becomes the vector. A Long
    // product keeps its low 32 bits: 65536 times 65536 is 2^32, which leaves 0. Rotation times
    // Float scales the angle about the same axis.
    RunOpCases(
        {
            {"Float", Float(1.5f), Float(-2), Float(-3)},
            {"Long wraps", Long(65536), Long(65536), Long(0)},
            {"Vct2 times Float", Vct2(1, 2), Float(3), Vct2(3, 6)},
            {"Vct3 times Float", Vct3(1, 2, 3), Float(-1), Vct3(-1, -2, -3)},
            {"Vct2 times Vct2", Vct2(1, 2), Vct2(3, 4), Vct2(3, 8)},
            {"Vct3 times Vct3", Vct3(1, 2, 3), Vct3(3, 4, 5), Vct3(3, 8, 15)},
            {"Vct2 times Ori turns by the inverse", Vct2(1, 0), OriOf(quarter), Vct2(0, -1), 1e-6f},
            {"Vct3 times Ori turns by the inverse", Vct3(1, 2, 3), OriOf(a),
             Vct3(back.x(), back.y(), back.z()), 1e-5f},
            {"Vct4 times Float", Vct4(1, 2, 3, 4), Float(2), Vct4(2, 4, 6, 8)},
            {"Vct4 times Vct4", Vct4(1, 2, 3, 4), Vct4(2, 2, 2, 2), Vct4(2, 4, 6, 8)},
            {"Quat times Float scales the angle", QuatOf(AboutZ(1)), Float(0.5f), QuatOf(AboutZ(0.5f)),
             1e-6f},
            {"Quat times Quat pre-multiplies", QuatOf(a), QuatOf(b), QuatOf(b * a), 1e-6f},
            {"Quat times Ori", QuatOf(a), OriOf(b), QuatOf(b * a), 1e-6f},
            {"Ori times Float", OriOf(AboutZ(1)), Float(0.25f), OriOf(AboutZ(0.25f)), 1e-5f},
            {"Ori times Vct2 turns it and becomes a Vct2", OriOf(quarter), Vct2(1, 0), Vct2(0, 1), 1e-6f},
            {"Ori times Vct3 turns it and becomes a Vct3", OriOf(a), Vct3(1, 2, 3),
             Vct3(turned.x(), turned.y(), turned.z()), 1e-5f},
            {"Ori times Quat", OriOf(a), QuatOf(b), OriOf(b * a), 1e-5f},
            {"Ori times Ori", OriOf(a), OriOf(b), OriOf(b * a), 1e-5f},
            {"Color times Float clamps", Color(0.25f, 0.5f, 0.75f, 1), Float(2), Color(0.5f, 1, 1, 1)},
            {"Color times Color", Color(0.5f, 0.5f, 1, 1), Color(0.5f, 0, 0.5f, 0.5f),
             Color(0.25f, 0, 0.5f, 0.5f)},
            {"Bool stays", Bool(true), Bool(false), Bool(true)},
        },
        &CZTypedValue::MultiplyInPlace);
}

// The dividend's sign picks the limit for a zero divisor, and a zero dividend counts as positive,
// so 0 / 0 gives kMax. This holds per component: (4, -4, 0) by (2, 0, 0) is (2, -kMax, kMax). The
// lowest Long by -1 would be 2147483648, which int32 cannot hold and whose plain division is
// undefined in C++, so it must be handled apart. Colors end up clamped to 1, and a rotation
// divided by zero stays as it is.
TEST(TypedValueOps, DivideInPlaceSaturatesInsteadOfFailing) {
    const Eigen::Quaternionf a = AboutAxis(0.7f, {1, 2, 3}), b = AboutAxis(-1.1f, {0, 1, -1});
    RunOpCases(
        {
            {"Float quotient", Float(3), Float(-2), Float(-1.5f)},
            {"Float by zero, negative", Float(-1), Float(0), Float(-kMax)},
            {"Float by zero, zero", Float(0), Float(0), Float(kMax)},
            {"Long truncates", Long(-7), Long(2), Long(-3)},
            {"Long by zero", Long(7), Long(0), Long(kLongMax)},
            {"Long by zero, negative", Long(-7), Long(0), Long(kLongMin)},
            {"the lowest Long by -1 does not trap", Long(kLongMin), Long(-1), Long(kLongMin)},
            {"Long by -1", Long(5), Long(-1), Long(-5)},
            {"Vct2 by Float", Vct2(1, -2), Float(2), Vct2(0.5f, -1)},
            {"Vct2 by zero", Vct2(1, -2), Float(0), Vct2(kMax, -kMax)},
            {"Vct3 by Vct3 with a zero component", Vct3(4, -4, 0), Vct3(2, 0, 0), Vct3(2, -kMax, kMax)},
            {"Vct4 by Float", Vct4(2, 4, 6, 8), Float(2), Vct4(1, 2, 3, 4)},
            {"Vct4 by Vct4", Vct4(2, 4, 6, 8), Vct4(2, 2, 3, 0), Vct4(1, 2, 2, kMax)},
            {"Quat by Float takes the root", QuatOf(AboutZ(1)), Float(2), QuatOf(AboutZ(0.5f)), 1e-6f},
            {"Quat by zero stays", QuatOf(a), Float(0), QuatOf(a)},
            {"Quat by Quat", QuatOf(a), QuatOf(b), QuatOf(a * b.conjugate()), 1e-6f},
            {"Quat by Ori", QuatOf(a), OriOf(b), QuatOf(a * b.conjugate()), 1e-6f},
            {"Ori by Float", OriOf(AboutZ(1)), Float(4), OriOf(AboutZ(0.25f)), 1e-5f},
            {"Ori by zero stays", Ori(0.1f, 0.2f, 0.3f), Float(0), Ori(0.1f, 0.2f, 0.3f)},
            {"Ori by Quat", OriOf(a), QuatOf(b), OriOf(a * b.conjugate()), 1e-5f},
            {"Ori by Ori", OriOf(a), OriOf(b), OriOf(a * b.conjugate()), 1e-5f},
            {"Color by Float", Color(0.5f, 0.25f, 1, 1), Float(2), Color(0.25f, 0.125f, 0.5f, 0.5f)},
            {"Color by zero", Color(0.5f, 0.25f, 1, 0), Float(0), Color(1, 1, 1, 1)},
            {"Color by Color", Color(0.5f, 0.5f, 0.5f, 1), Color(0, 1, 0.5f, 2), Color(1, 0.5f, 1, 0.5f)},
        },
        &CZTypedValue::DivideInPlace);
}

// Here a zero divisor makes the value None, whereas DivideInPlace saturates. Long division
// truncates toward zero, so -7 by 3 is -2 with remainder -1. A Long and a Float are combined
// without prior promotion: 7 by 2.5 leaves Float 2. The lowest Long by -1 has remainder 0 but
// needs care, because the plain % is undefined for that pair.
TEST(TypedValueOps, RemainderFollowsTheDividendAndTurnsInvalidOnZero) {
    RunOpCases(
        {
            {"Long remainder keeps the dividend's sign", Long(-7), Long(3), Long(-1)},
            {"Long by Float becomes a Float", Long(7), Float(2.5f), Float(2.0f)},
            {"Float by Long", Float(-7.5f), Long(2), Float(-1.5f)},
            {"Float by Float", Float(5.5f), Float(2), Float(1.5f)},
            {"the lowest Long by -1 does not trap", Long(kLongMin), Long(-1), Long(0)},
            {"Float by zero", Float(1), Float(0), None()},
            {"Long by zero", Long(5), Long(0), None()},
            {"Long by zero Float", Long(5), Float(0), None()},
            {"vectors have no remainder", Vct2(5, 5), Float(2), Vct2(5, 5)},
        },
        &CZTypedValue::RemainderInPlace);
    // None compares unequal to everything, so check the kind itself.
    CZTypedValue v = Float(1);
    v.RemainderInPlace(Float(0));
    EXPECT_EQ(v.GetKind(), K::None);
    // The Float stored before must be dropped together with its kind.
    EXPECT_FALSE(v.HasPayload());
}

TEST(TypedValueOps, ScaleInPlaceRoundsLongHalvesUpward) {
    struct Case {
        CZTypedValue v;
        float f;
        CZTypedValue expected;
        float tol = 0.0f;
    };
    // Rounding equals floor(x + 0.5): 5 times 0.5 is 2.5 and becomes 3, while -5 times 0.5 is -2.5
    // and becomes -2. A product too large for int32 must be limited before it is converted, since
    // converting an out-of-range float to an integer is undefined in C++. Color is clamped to 1
    // after scaling, alpha included; Bool and String ignore the factor.
    const Case cases[] = {
        {Long(5), 0.5f, Long(3)},
        {Long(-5), 0.5f, Long(-2)},
        {Long(7), -1, Long(-7)},
        {Long(3), 0.4f, Long(1)},
        {Long(kLongMax), 2, Long(kLongMax)},
        // Exact halves go upward at every magnitude, also past 2^17.
        {Long(3), 0.5f, Long(2)},
        {Long(-3), 0.5f, Long(-1)},
        {Long(262145), 0.5f, Long(131073)},
        {Long(-262147), 0.5f, Long(-131073)},
        {Long(kLongMax), 1, Long(kLongMax)},
        {Long(kLongMin), 1, Long(kLongMin)},
        // Products past the int32 range saturate.
        {Long(kLongMax), 3.5f, Long(kLongMax)},
        {Long(kLongMin), 2, Long(kLongMin)},
        {Long(kLongMax), -2, Long(kLongMin)},
        {Long(5), 1e30f, Long(kLongMax)},
        {Float(1.5f), -2, Float(-3)},
        {Vct2(1, 2), 2, Vct2(2, 4)},
        {Vct3(1, 2, 3), -1, Vct3(-1, -2, -3)},
        {Vct4(1, 2, 3, 4), 0.5f, Vct4(0.5f, 1, 1.5f, 2)},
        {QuatOf(AboutZ(1)), 0.5f, QuatOf(AboutZ(0.5f)), 1e-6f},
        {OriOf(AboutZ(1)), 2, OriOf(AboutZ(2)), 1e-5f},
        {Color(0.25f, 0.5f, 0.75f, 0.5f), 2, Color(0.5f, 1, 1, 1)},
        {Bool(true), -1, Bool(true)},
        {String("x"), 3, String("x")},
    };
    for (const Case& c : cases) {
        CZTypedValue v = c.v;
        v.ScaleInPlace(c.f);
        EXPECT_TRUE(Same(v, c.expected, c.tol)) << Describe(c.v) << " x " << c.f;
    }
}

// The operand may be the object being written. An operator that releases or overwrites its own
// payload before it has finished reading the argument would break these cases.
TEST(TypedValueOps, OperatorsMayTakeTheValueItselfAsOperand) {
    CZTypedValue s = String("ab");
    s.AddInPlace(s);
    EXPECT_TRUE(Same(s, String("abab")));
    CZTypedValue o = OriOf(AboutZ(0.5f));
    // Both factors are the same half-radian turn, so the angles add up to 1.
    o.MultiplyInPlace(o);
    EXPECT_TRUE(Same(o, OriOf(AboutZ(1)), 1e-5f));
    CZTypedValue q = QuatOf(AboutZ(0.5f));
    // A rotation times its own conjugate is the identity. If the components were overwritten one
    // by one while still being read, the result would drift from (1, 0, 0, 0).
    q.DivideInPlace(q);
    EXPECT_TRUE(Same(q, Quat(1, 0, 0, 0), 1e-6f));
    CZTypedValue v = Vct3(1, -2, 3);
    v.SetAbs(v);
    EXPECT_TRUE(Same(v, Vct3(1, 2, 3)));
}

TEST(TypedValueOps, EqualityComparesKindAndValue) {
    CZTypedValue noText;
    noText.ClearAndSetKind(K::String);
    struct Case {
        CZTypedValue a, b;
        bool equal;
    };
    // Equals never promotes, so Long(1) and Float(1) differ. None, Geom and Box are unequal even
    // to an identical value, so a test for None has to look at the kind. A String without text
    // equals another one but not the empty text.
    const Case cases[] = {
        {Long(1), Long(1), true},
        {Long(1), Float(1), false},
        {None(), None(), false},
        {Float(0.0f), Float(-0.0f), true},
        {Vct3(1, 2, 3), Vct3(1, 2, 3), true},
        {Vct4(1, 2, 3, 4), Vct4(1, 2, 3, 5), false},
        {Color(1, 0, 0, 1), Color(1, 0, 0, 0.5f), false},
        {String("a"), String("a"), true},
        {noText, noText, true},
        {noText, String(""), false},
        {Ori(0.1f, 0.2f, 0.3f), Ori(0.1f, 0.2f, 0.3f), true},
        {Box({0, 0, 0}, {1, 1, 1}), Box({0, 0, 0}, {1, 1, 1}), false},
        {Geom({}), Geom({}), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.a.Equals(c.b), c.equal) << Describe(c.a) << " vs " << Describe(c.b);

    struct Within {
        CZTypedValue a, b;
        float t;
        bool equal;
    };
    // The edge differs by kind: at a distance of exactly 0.5 with tolerance 0.5, Float, Vct4 and
    // Quat are equal but Vct2 and Color are not. The gap between the lowest and highest Long is
    // 4294967295, which overflows int32, so the difference has to be taken in a wider type. Bool
    // ignores the tolerance.
    const Within within[] = {
        {Float(1), Float(1.5f), 0.5f, true},
        {Float(1), Float(1.5f), 0.4f, false},
        {Long(1), Long(3), 2.9f, true},
        {Long(1), Long(4), 2.9f, false},
        {Long(kLongMin), Long(kLongMax), 1e10f, true},
        {Vct2(0, 0), Vct2(0.5f, 0), 0.5f, false},  // strict
        {Vct3(0, 0, 0), Vct3(0.4f, 0, 0), 0.5f, true},
        {Vct4(0, 0, 0, 0), Vct4(0.5f, 0, 0, 0), 0.5f, true},  // inclusive
        {Quat(1, 0, 0, 0), Quat(0.5f, 0, 0, 0), 0.5f, true},
        {Color(0, 0, 0, 0), Color(0.5f, 0, 0, 0), 0.5f, false},
        {OriOf(AboutZ(0.1f)), OriOf(AboutZ(0.15f)), 0.1f, true},
        {OriOf(AboutZ(0.1f)), OriOf(AboutZ(0.3f)), 0.1f, false},
        {Bool(true), Bool(false), 5, false},
        {String("a"), String("a"), 1, true},
        {Long(1), Long(2), 0, false},  // tolerance 0 is exact equality
        {Box({0, 0, 0}, {1, 1, 1}), Box({0, 0, 0}, {1, 1, 1}), 1, false},
    };
    for (const Within& c : within) {
        EXPECT_EQ(c.a.EqualsWithin(c.b, c.t), c.equal)
            << Describe(c.a) << " vs " << Describe(c.b) << " within " << c.t;
    }
}

// Different kinds give -1 in both directions, and so does None or Box against itself, so the
// result is no consistent order for sorting mixed values.
TEST(TypedValueOps, CompareValuesOrdersEachKindItsWay) {
    CZTypedValue noText;
    noText.ClearAndSetKind(K::String);
    struct Case {
        CZTypedValue a, b;
        int32_t order;
    };
    // Vectors are ordered by length, so 0 does not mean Equals: (3, 4) and (0, 5) are both 5 long.
    // Quat does not follow length: a larger w alone sorts lower and a larger x alone higher. Text
    // is compared as unsigned bytes, where 0xE9 is 233 and comes after 'z' at 122; as signed chars
    // it would come before. A missing text sorts before the empty one.
    const Case cases[] = {
        {Long(1), Float(1), -1},
        {Float(1), Long(1), -1},
        {None(), None(), -1},
        {Box({0, 0, 0}, {1, 1, 1}), Box({0, 0, 0}, {1, 1, 1}), -1},
        {Bool(true), Bool(false), 1},
        {Bool(false), Bool(true), -1},
        {Bool(true), Bool(true), 0},
        {Float(1), Float(2), -1},
        {Float(2), Float(1), 1},
        {Float(2), Float(2), 0},
        {Long(-5), Long(3), -1},
        {Long(3), Long(-5), 1},
        {Vct2(3, 4), Vct2(0, 5), 0},         // equal lengths
        {Vct3(1, 0, 0), Vct3(0, 2, 0), -1},  // b longer
        {Vct4(0, 0, 0, 3), Vct4(1, 0, 0, 0), 1},
        {Quat(1, 0, 0, 0), Quat(0.5f, 0, 0, 0), -1},
        {Quat(0, 1, 0, 0), Quat(0, 0.5f, 0, 0), 1},
        {Color(1, 0, 0, 1), Color(0, 0, 1, 1), 0},
        {Color(0.1f, 0, 0, 1), Color(0.2f, 0, 0, 1), -1},
        {String("ab"), String("b"), -1},
        {String("\xE9"), String("z"), 1},  // unsigned bytes
        {noText, String(""), -1},
        {String(""), noText, 1},
        {noText, noText, 0},
        {Ori(0.1f, 0, 0), Ori(0.2f, 0, 0), -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZCompareValues(c.a, c.b), c.order) << Describe(c.a) << " vs " << Describe(c.b);
}

TEST(TypedValueOps, RangeTestsAreInclusiveAndNeedOneKind) {
    struct Case {
        CZTypedValue v, low, high;
        bool inside;
    };
    // Each component must lie within its own limits, so Vct3(1, 1, 1) fails on z alone when the
    // upper z is 0.5, and Color counts alpha as well. A bound of another kind makes the test false
    // rather than being converted. Bool, String, Quat and None have no range and give false even
    // where the value seems to lie between the bounds.
    const Case cases[] = {
        {Vct4(1, 2, 3, 4), Vct4(0, 0, 0, 0), Vct4(5, 5, 5, 5), true},
        {Vct4(1, 2, 3, 6), Vct4(0, 0, 0, 0), Vct4(5, 5, 5, 5), false},
        {Float(1), Float(1), Float(2), true},
        {Float(2.5f), Float(1), Float(2), false},
        {Long(2), Long(1), Long(2), true},
        {Long(2), Float(1), Long(3), false},
        {Vct2(1, 1), Vct2(1, 0), Vct2(2, 1), true},
        {Vct3(1, 1, 1), Vct3(0, 0, 0), Vct3(1, 1, 0.5f), false},
        {Color(0.5f, 0.5f, 0.5f, 1), Color(0, 0, 0, 1), Color(1, 1, 1, 1), true},
        {Color(0.5f, 0.5f, 0.5f, 0.5f), Color(0, 0, 0, 1), Color(1, 1, 1, 1), false},
        {Box({0, 0, 0}, {5, 5, 5}), Box({-1, -1, -1}, {1, 1, 1}), Box({4, 4, 4}, {6, 6, 6}), true},
        {Box({0, 0, 0}, {7, 5, 5}), Box({-1, -1, -1}, {1, 1, 1}), Box({4, 4, 4}, {6, 6, 6}), false},
        {Bool(true), Bool(false), Bool(true), false},
        {String("b"), String("a"), String("c"), false},
        {Quat(1, 0, 0, 0), Quat(0, 0, 0, 0), Quat(1, 1, 1, 1), false},
        {None(), None(), None(), false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.v.IsInRange(c.low, c.high), c.inside) << Describe(c.v);
}

TEST(TypedValueOps, MagnitudeAndSetMagnitudeFollowTheKind) {
    struct Case {
        CZTypedValue v;
        float magnitude;
    };
    // The lowest Long has the magnitude 2147483648, which no int32 can hold, so it must be negated
    // in a wider type or as a float. Color leaves alpha out: (0.6, 0.8, 0) has length 1 whatever
    // alpha is. Ori gives its rotation angle and String its number of characters, while Quat gives
    // 0.
    const Case cases[] = {
        {Bool(true), 1},       {Float(-2.5f), 2.5f}, {Long(-7), 7},         {Long(kLongMin), 2147483648.0f},
        {Vct2(3, 4), 5},       {Vct3(2, 3, 6), 7},   {Vct4(1, 1, 1, 1), 2}, {Color(0.6f, 0.8f, 0, 0.5f), 1},
        {OriOf(AboutZ(1)), 1}, {String("abc"), 3},   {Quat(0, 1, 0, 0), 0}, {Box({0, 0, 0}, {1, 1, 1}), 0},
        {None(), 0},
    };
    for (const Case& c : cases) EXPECT_NEAR(c.v.Magnitude(), c.magnitude, 1e-6f) << Describe(c.v);

    struct Set {
        CZTypedValue v;
        float x;
        CZTypedValue expected;
        float tol = 0.0f;
    };
    // The sign of x is dropped, so a Float set to -2 becomes 2. Bool turns true from 0.5 on, and
    // Long rounds halves up and saturates. Vectors are rescaled: (3, 4) has length 5, and asking
    // for 10 doubles it to (6, 8). A zero vector has no direction to stretch and stays zero. Color
    // measures its length without alpha but scales alpha too, so 1 becomes 0.5.
    const Set sets[] = {
        {Bool(false), -0.5f, Bool(true)},
        {Bool(true), 0.4f, Bool(false)},
        {Float(3), -2, Float(2)},
        {Long(3), 2.5f, Long(3)},
        {Long(3), -4.4f, Long(4)},
        {Long(3), 131072.5f, Long(131073)},
        {Long(3), 3e9f, Long(kLongMax)},
        {Vct2(3, 4), 10, Vct2(6, 8), 1e-6f},
        {Vct3(0, 0, 0), 3, Vct3(0, 0, 0)},
        {Vct4(0, 0, 0, 2), -1, Vct4(0, 0, 0, 1), 1e-6f},
        {OriOf(AboutZ(1)), 0.25f, OriOf(AboutZ(0.25f)), 1e-5f},
        {Color(0.6f, 0.8f, 0, 1), -0.5f, Color(0.3f, 0.4f, 0, 0.5f), 1e-6f},
        {String("abc"), 1, String("abc")},
    };
    for (const Set& c : sets) {
        CZTypedValue v = c.v;
        v.SetMagnitude(c.x);
        EXPECT_TRUE(Same(v, c.expected, c.tol)) << Describe(c.v) << " to " << c.x;
    }
}

TEST(TypedValueOps, OneArgumentOperationsFollowTheirTable) {
    using Op = void (CZTypedValue::*)(const CZTypedValue&);
    struct Case {
        const char* name;
        Op op;
        CZTypedValue source;
        CZTypedValue expected;
        float tol = 0.0f;
    };
    // These locals hide functions of the same names that <cmath> may declare globally, so inside
    // this test abs or floor means the member pointer.
    const Op mag = &CZTypedValue::SetMagnitudeOf, abs = &CZTypedValue::SetAbs, ceil = &CZTypedValue::SetCeil,
             floor = &CZTypedValue::SetFloor, round = &CZTypedValue::SetRound;
    // The result kind can differ from the source's. Magnitude gives Long for Bool, Long and String
    // and Float for the other kinds listed, and rounding a Float gives a Long, while rounded
    // vectors and colors keep their kind. Halves round upward, so 2.5 becomes 3 and -2.5 becomes
    // -2, and 1e20 saturates at the highest Long.
    const Case cases[] = {
        {"magnitude of Bool", mag, Bool(true), Long(1)},
        {"magnitude of Float", mag, Float(-2), Float(2)},
        {"magnitude of Long", mag, Long(-3), Long(3)},
        {"magnitude of Vct3", mag, Vct3(2, 3, 6), Float(7)},
        {"magnitude of Color", mag, Color(0.6f, 0.8f, 0, 1), Float(1), 1e-6f},
        {"magnitude of String", mag, String("abcd"), Long(4)},
        {"magnitude of Quat", mag, Quat(0, 1, 0, 0), Float(0)},
        {"magnitude of Ori", mag, OriOf(AboutZ(0.5f)), Float(0.5f), 1e-6f},
        {"abs of Bool", abs, Bool(true), Bool(true)},
        {"abs of Float", abs, Float(-2), Float(2)},
        {"abs of Long", abs, Long(-3), Long(3)},
        {"abs of Vct2", abs, Vct2(-1, 2), Vct2(1, 2)},
        {"abs of Vct4", abs, Vct4(-1, 2, -3, -0.5f), Vct4(1, 2, 3, 0.5f)},
        {"abs of Color", abs, Color(0.5f, 0, 0, 1), Color(0.5f, 0, 0, 1)},
        {"abs of String", abs, String("-1"), String("-1")},
        {"ceil of Float", ceil, Float(-1.5f), Float(-1)},
        {"ceil of Long", ceil, Long(3), Long(3)},
        {"ceil of Vct3", ceil, Vct3(0.2f, -0.2f, 2), Vct3(1, -0.0f, 2)},
        {"ceil of Color", ceil, Color(0.2f, 0, 0.5f, 0.5f), Color(1, 0, 1, 1)},
        {"floor of Float", floor, Float(-1.5f), Float(-2)},
        {"floor of Vct2", floor, Vct2(1.5f, -0.5f), Vct2(1, -1)},
        {"floor of Color", floor, Color(0.2f, 1, 0.5f, 0.5f), Color(0, 1, 0, 0)},
        {"round of Float", round, Float(2.5f), Long(3)},
        {"round of a negative Float", round, Float(-2.5f), Long(-2)},
        {"round of a huge Float", round, Float(1e20f), Long(kLongMax)},
        {"round of Vct2", round, Vct2(2.5f, -2.5f), Vct2(3, -2)},
        {"round of Vct4", round, Vct4(0.49f, 1.5f, -0.51f, 7), Vct4(0, 2, -1, 7)},
        {"round of Color", round, Color(0.5f, 0.49f, 1, 0), Color(1, 0, 1, 0)},
        {"round of Ori copies", round, Ori(0.4f, 0, 0), Ori(0.4f, 0, 0)},
        {"round of Bool copies", round, Bool(true), Bool(true)},
    };
    for (const Case& c : cases) {
        // The target starts with a value that no row expects, so an operation that leaves it
        // alone, or mixes its old value or kind into the result, fails.
        CZTypedValue v = Long(99);
        (v.*c.op)(c.source);
        EXPECT_TRUE(Same(v, c.expected, c.tol)) << c.name;
    }
    for (Op op : {mag, abs, ceil, floor, round}) {
        CZTypedValue v;
        (v.*op)(Box({1, 2, 3}, {4, 5, 6}));
        // The kind is asserted before the box pointer is used, so a wrong kind ends the test
        // instead of reaching the dereference.
        ASSERT_EQ(v.GetKind(), K::Box);
        EXPECT_EQ(v.GetBox()->max, (CZVector3{4, 5, 6})) << "Geom, Box and None are copied unchanged";
    }
}

}  // namespace typed_value_ops_test
