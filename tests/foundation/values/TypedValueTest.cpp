/*
 * Exercises a tagged value object through its public calls: who owns the payload, what each change
 * of kind produces, and how the value looks as bytes. Values come from the makers in the test
 * utility header and are mostly compared with Same, so a failure prints both sides. The large
 * conversion and stream tests are tables walked by one loop, with a label per row for the failure
 * message. Expected streams are put together by hand from small byte helpers, which keeps them
 * independent of the writer, and the reader is then fed those same bytes. A local byte source that
 * reports no size drives the reader where it cannot check a claimed count in advance.
 */
#include "foundation/values/TypedValue.h"

#include "foundation/streams/ByteStream.h"
#include "foundation/streams/IMemoryStream.h"
#include "foundation/streams/OStream.h"
#include "tests/foundation/values/TypedValueTestUtil.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace typed_value_test {

using namespace tv;
using Bytes = std::vector<uint8_t>;

// Eigen's rotation for Euler angles x, y, z with matrix Rz * Ry * Rx.
Eigen::Quaternionf EigenEuler(float x, float y, float z) {
    // A product of rotations applies its rightmost factor first, so x turns first, then y, then z.
    // Swapping the factors gives another rotation for the same three angles.
    return Eigen::AngleAxisf(z, Eigen::Vector3f::UnitZ()) * Eigen::AngleAxisf(y, Eigen::Vector3f::UnitY()) *
           Eigen::AngleAxisf(x, Eigen::Vector3f::UnitX());
}

// q and -q describe the same rotation, so flipping all four signs when w is negative changes only
// how it is written: (-0.5, 0.5, 0.5, 0.5) becomes (0.5, -0.5, -0.5, -0.5).
CZTypedValue QuatFromEigen(const Eigen::Quaternionf& q) {
    // The same rotation with w >= 0, as a normalised product gives it.
    const float s = q.w() < 0 ? -1.0f : 1.0f;
    return Quat(s * q.w(), s * q.x(), s * q.y(), s * q.z());
}

// The steps build on each other: the released v is assigned to copy, and the empty Vct3 that
// results is what the arithmetic and the conversion further down work on.
TEST(TypedValue, CompoundPayloadsAreOwnedCopiedDeeplyAndReleasedWithTheKindKept) {
    CZTypedValue v = Vct3(1, 2, 3);
    EXPECT_TRUE(v.OwnsPayload());
    v.SetElementIndex(7);
    // The kind word keeps the element index in its upper 16 bits and the kind below them: 7 << 16
    // is 0x70000, and with 15 for Vct3 the word is 0x7000F.
    EXPECT_EQ(v.GetKindWord(), (7u << 16) | 15u);

    CZTypedValue copy(v);
    EXPECT_EQ(copy.GetKindWord(), v.GetKindWord()) << "copying copies the whole kind word";
    EXPECT_NE(copy.GetVct3(), v.GetVct3()) << "a deep copy";
    // Writing through the copy's pointer must leave the original at 1, which would fail if both
    // values led to the same storage.
    copy.GetVct3()->x = 9;
    EXPECT_EQ(v.GetVct3()->x, 1);

    // Releasing drops the payload but not the kind, so a value can be a Vct3 with nothing behind
    // it. The kind alone therefore does not tell whether there is a payload to read.
    v.ReleasePayload();
    EXPECT_EQ(v.GetKind(), K::Vct3);
    EXPECT_FALSE(v.HasPayload());
    EXPECT_FALSE(v.OwnsPayload());
    // copy still owns a payload at this point, so the assignment has to drop that one and not
    // merely take over the kind.
    copy.Assign(v);
    EXPECT_EQ(copy.GetKind(), K::Vct3);
    EXPECT_FALSE(copy.HasPayload()) << "nothing to copy from a released value";

    // Operations on a compound value without payload leave it alone.
    copy.AddInPlace(Float(1));
    copy.ScaleInPlace(2);
    // Unlike the two arithmetic calls, the conversion ends with a payload: three zero components
    // become r, g and b, and alpha is filled with 1.
    ZConvertValue(copy, K::Color);
    EXPECT_TRUE(Same(copy, Color(0, 0, 0, 1))) << "an empty Vct3 converts as zeros";

    CZTypedValue fresh;
    // The kind has to be set first, because AllocPayload takes no argument and chooses the default
    // content from the kind already in the value.
    fresh.ClearAndSetKind(K::Color);
    fresh.AllocPayload();
    EXPECT_TRUE(Same(fresh, Color(0, 0, 0, 1))) << "a fresh colour has alpha 1";
    fresh.ClearAndSetKind(K::Ori);
    fresh.AllocPayload();
    EXPECT_TRUE(fresh.GetOri()->IsIdentity());
    fresh.ClearAndSetKind(K::Box);
    fresh.AllocPayload();
    EXPECT_TRUE(fresh.GetBox()->IsEmpty());
    fresh.ClearAndSetKind(K::Geom);
    fresh.AllocPayload();
    EXPECT_EQ(fresh.GetGeom()->GetCount(), 0);
    fresh.ClearAndSetKind(K::String);
    fresh.AllocPayload();
    EXPECT_EQ(fresh.GetText(), nullptr) << "strings are allocated by the string operations only";
    fresh.SetStringPayload("abc");
    EXPECT_STREQ(fresh.GetText(), "abc");
    // Null takes the text away again, so GetText answers null here and not an empty string.
    fresh.SetStringPayload(nullptr);
    EXPECT_EQ(fresh.GetText(), nullptr);

    // Self-assignment and moves.
    CZTypedValue s = String("keep");
    // Going through the address keeps compilers from warning about a plain self-assignment. An
    // assignment that freed its target before copying would lose the text here.
    s = *&s;
    EXPECT_STREQ(s.GetText(), "keep");
    CZTypedValue moved(std::move(s));
    EXPECT_STREQ(moved.GetText(), "keep");
    // Reading the moved-from value is intended: the move must hand the payload over and leave s
    // with none, where a copy would leave the text in both.
    EXPECT_FALSE(s.HasPayload());
}

TEST(TypedValue, GeomListsHoldHeapCopiesOfThePoints) {
    CZTypedValue g = Geom({{1, 2, 3}, {4, 5, 6}});
    const CZPtrArray* list = g.GetGeom();
    ASSERT_EQ(list->GetCount(), 2);
    // The list stores untyped pointers, so an item has to be cast back to CZVector3 before it can
    // be compared.
    EXPECT_EQ(*static_cast<CZVector3*>(list->GetAt(1)), (CZVector3{4, 5, 6}));

    CZPtrArray out;
    // The points placed in out are new heap copies that belong to the caller, which is why the
    // first address differs from the stored one although the coordinates agree.
    g.GetVct3List(out);
    ASSERT_EQ(out.GetCount(), 2);
    EXPECT_NE(out.GetAt(0), list->GetAt(0));
    EXPECT_EQ(*static_cast<CZVector3*>(out.GetAt(0)), (CZVector3{1, 2, 3}));
    // The cast is needed because deleting through a void pointer is undefined. Only the items of
    // out are deleted; those in the list obtained from GetGeom still belong to g.
    for (void* p : out.GetItems()) delete static_cast<CZVector3*>(p);

    CZTypedValue copy = g;
    // Emptying g after the copy was made shows that the copy has a list of its own: it must still
    // hold both points.
    g.SetVct3List(CZPtrArray());
    EXPECT_EQ(g.GetGeom()->GetCount(), 0);
    EXPECT_EQ(copy.GetGeom()->GetCount(), 2);
}

TEST(TypedValue, ConvertibilityFollowsTheKindTable) {
    // Rows the source, columns the target, in the order below; written out
    // from the table, independently of the code's own.
    const K kinds[] = {K::Bool, K::Float, K::Long,   K::Vct2, K::Vct3, K::Vct4, K::Quat,
                       K::Ori,  K::Color, K::String, K::None, K::Geom, K::Box};
    // The characters of a row follow the order of kinds. The Quat row, yyynynyyny---, says that a
    // Quat converts to Bool, Float, Long, Vct3, Quat, Ori and String, but not to Vct2, Vct4 or
    // Color.
    const char* rows[] = {
        "yyyyyynyyy---",  // Bool
        "yyyyyynyyy---",  // Float
        "yyyyyynyyy---",  // Long
        "yyyyyynyyy---",  // Vct2
        "yyyyyyyyyy---",  // Vct3
        "yyyyyynyyy---",  // Vct4
        "yyynynyyny---",  // Quat
        "yyyyyyyyyy---",  // Ori
        "yyyyyynyyy---",  // Color
        "yyyyyynyyy---",  // String
        "-------------",  // None
        "-------------",  // Geom
        "-------------",  // Box
    };
    // 13 is the number of kinds listed, of rows, and of characters in a row. A new kind needs an
    // entry, a row, one more character in each row, and both bounds raised.
    for (int s = 0; s < 13; ++s) {
        for (int t = 0; t < 13; ++t) {
            // ZIsConvertible does not describe what ZConvertValue does with a refused pair. A Quat
            // is marked as not convertible to Vct2, yet the conversion test below expects Vct2(0,
            // 0) from it.
            EXPECT_EQ(ZIsConvertible(kinds[s], kinds[t]), rows[s][t] == 'y')
                << "source " << s << " target " << t;
        }
    }
    // The vector kinds form a range of kind numbers, from Vct2 at 14 to Color at 21 as the stream
    // test writes them. Quat and Ori fall inside it, and String at 22 is the first one past it.
    for (K k : kinds) EXPECT_EQ(ZIsVectorKind(k), k >= K::Vct2 && k <= K::Color) << static_cast<int>(k);
}

TEST(TypedValue, ConversionsFollowTheRuleOfEachTargetKind) {
    // Eigen supplies the answer for the angles 0.1, 0.2 and 0.3, so both directions between Vct3
    // and Quat are held against an outside result and not just against each other.
    const Eigen::Quaternionf e = EigenEuler(0.1f, 0.2f, 0.3f);
    const CZTypedValue eulerQuat = QuatFromEigen(e);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        CZTypedValue source;
        K target;
        // Components the source lacks are expected as 0 and a lacking alpha as 1. Colours are also
        // clamped, so Vct3 (0.5, -1, 2) becomes Color (0.5, 0, 1) with alpha 1.
        CZTypedValue expected;
        // Rows that leave this out must match exactly. Only the two rows between Vct3 and Quat set
        // it, since they go through trigonometric functions.
        float tol = 0.0f;
    };
    // A Float becomes a Long by truncation, so 2.7 gives 2 and -2.7 gives -2; numbers beyond 32
    // bits stop at the ends of the range and NaN gives 0. A Color gives its red channel scaled to
    // 255 and rounded: 0.5 is 127.5, a tie that goes to the even 128. A Vct4 gives its second
    // component, so (1, 2, 3, 4) becomes 2, while the other vector kinds give their first. As a
    // Bool, an identity rotation and opaque black are false, but transparent black is true.
    const Case cases[] = {
        // To Bool.
        {"Float to Bool", Float(2.7f), K::Bool, Bool(true)},
        {"zero Float to Bool", Float(0), K::Bool, Bool(false)},
        {"Long to Bool", Long(-3), K::Bool, Bool(true)},
        {"Vct2 to Bool", Vct2(0, 2), K::Bool, Bool(true)},
        {"zero Vct3 to Bool", Vct3(0, 0, 0), K::Bool, Bool(false)},
        {"Vct4 to Bool", Vct4(0, 0, 0, 1), K::Bool, Bool(true)},
        {"identity Quat to Bool", Quat(1, 0, 0, 0), K::Bool, Bool(false)},
        {"Quat to Bool", Quat(0, 1, 0, 0), K::Bool, Bool(true)},
        {"identity Ori to Bool", Ori(0, 0, 0), K::Bool, Bool(false)},
        {"Ori to Bool", Ori(0.1f, 0, 0), K::Bool, Bool(true)},
        {"transparent black to Bool", Color(0, 0, 0, 0), K::Bool, Bool(true)},
        {"opaque black to Bool", Color(0, 0, 0, 1), K::Bool, Bool(false)},
        {"String to Bool", String("0"), K::Bool, Bool(true)},
        {"empty String to Bool", String(""), K::Bool, Bool(false)},
        {"None to Bool", None(), K::Bool, Bool(false)},
        {"Geom to Bool", Geom({{1, 1, 1}}), K::Bool, Bool(false)},
        {"Box to Bool", Box({0, 0, 0}, {1, 1, 1}), K::Bool, Bool(false)},
        // To Long.
        {"Bool to Long", Bool(true), K::Long, Long(1)},
        {"Float to Long", Float(2.7f), K::Long, Long(2)},
        {"negative Float to Long", Float(-2.7f), K::Long, Long(-2)},
        {"NaN to Long", Float(nan), K::Long, Long(0)},
        {"huge Float to Long", Float(3e9f), K::Long, Long(2147483647)},
        {"huge negative Float to Long", Float(-3e9f), K::Long, Long(-2147483647 - 1)},
        {"Vct2 to Long", Vct2(1.9f, 5), K::Long, Long(1)},
        {"Vct3 to Long", Vct3(1, 2, 3), K::Long, Long(1)},
        {"Vct4 to Long", Vct4(1, 2, 3, 4), K::Long, Long(2)},
        {"Quat to Long", Quat(1, 0, 0, 0), K::Long, Long(1)},
        {"Ori to Long", Ori(1.5f, 0, 0), K::Long, Long(1)},
        {"Color to Long rounds ties to even", Color(0.5f, 0, 0, 1), K::Long, Long(128)},
        {"Color to Long", Color(1, 0, 0, 1), K::Long, Long(255)},
        {"String to Long", String("12abc"), K::Long, Long(12)},
        {"empty String to Long", String(""), K::Long, Long(0)},
        {"unreadable String to Long", String("abc"), K::Long, Long(0)},
        {"Box to Long", Box({1, 1, 1}, {2, 2, 2}), K::Long, Long(0)},
        // To Float.
        {"Bool to Float", Bool(true), K::Float, Float(1)},
        {"Long to Float", Long(7), K::Float, Float(7)},
        {"Vct2 to Float", Vct2(1, 2), K::Float, Float(1)},
        {"Vct3 to Float", Vct3(1, 2, 3), K::Float, Float(1)},
        {"Vct4 to Float takes the second component", Vct4(1, 2, 3, 4), K::Float, Float(2)},
        {"Quat to Float", Quat(0.5f, 0.5f, 0.5f, 0.5f), K::Float, Float(0.5f)},
        {"Color to Float", Color(0.25f, 1, 1, 1), K::Float, Float(0.25f)},
        {"Ori to Float", Ori(0.1f, 0.2f, 0.3f), K::Float, Float(0.1f)},
        {"String to Float", String(" 2.5x"), K::Float, Float(2.5f)},
        {"None to Float", None(), K::Float, Float(0)},
        // To Vct2.
        {"Bool to Vct2", Bool(true), K::Vct2, Vct2(1, 0)},
        {"Long to Vct2", Long(7), K::Vct2, Vct2(7, 0)},
        {"String to Vct2", String("3.5"), K::Vct2, Vct2(3.5f, 0)},
        {"Vct3 to Vct2", Vct3(1, 2, 3), K::Vct2, Vct2(1, 2)},
        {"Vct4 to Vct2", Vct4(1, 2, 3, 4), K::Vct2, Vct2(1, 2)},
        {"Color to Vct2", Color(0.5f, 0.25f, 0, 1), K::Vct2, Vct2(0.5f, 0.25f)},
        {"Ori to Vct2", Ori(0.1f, 0.2f, 0.3f), K::Vct2, Vct2(0.1f, 0.2f)},
        {"Quat to Vct2", Quat(0, 1, 0, 0), K::Vct2, Vct2(0, 0)},
        {"Geom to Vct2", Geom({{1, 2, 3}}), K::Vct2, Vct2(0, 0)},
        // To Vct3.
        {"Float to Vct3", Float(2.5f), K::Vct3, Vct3(2.5f, 0, 0)},
        {"Vct2 to Vct3", Vct2(1, 2), K::Vct3, Vct3(1, 2, 0)},
        {"Vct4 to Vct3", Vct4(1, 2, 3, 4), K::Vct3, Vct3(1, 2, 3)},
        {"Color to Vct3", Color(0.5f, 0.25f, 0.125f, 1), K::Vct3, Vct3(0.5f, 0.25f, 0.125f)},
        {"Ori to Vct3", Ori(0.1f, 0.2f, 0.3f), K::Vct3, Vct3(0.1f, 0.2f, 0.3f)},
        {"Quat to Vct3 gives its Euler angles", eulerQuat, K::Vct3, Vct3(0.1f, 0.2f, 0.3f), 1e-5f},
        {"Box to Vct3", Box({1, 1, 1}, {2, 2, 2}), K::Vct3, Vct3(0, 0, 0)},
        // To Vct4.
        {"Long to Vct4", Long(-2), K::Vct4, Vct4(-2, 0, 0, 0)},
        {"Vct2 to Vct4", Vct2(1, 2), K::Vct4, Vct4(1, 2, 0, 0)},
        {"Vct3 to Vct4", Vct3(1, 2, 3), K::Vct4, Vct4(1, 2, 3, 0)},
        {"Color to Vct4 drops alpha", Color(0.5f, 0.25f, 0.125f, 1), K::Vct4, Vct4(0.5f, 0.25f, 0.125f, 0)},
        {"Ori to Vct4", Ori(0.1f, 0.2f, 0.3f), K::Vct4, Vct4(0.1f, 0.2f, 0.3f, 0)},
        {"Quat to Vct4", Quat(0, 1, 0, 0), K::Vct4, Vct4(0, 0, 0, 0)},
        // To Quat.
        {"Vct3 to Quat takes Euler angles", Vct3(0.1f, 0.2f, 0.3f), K::Quat, eulerQuat, 1e-6f},
        {"Float to Quat", Float(1), K::Quat, Quat(1, 0, 0, 0)},
        {"Vct4 to Quat", Vct4(1, 2, 3, 4), K::Quat, Quat(1, 0, 0, 0)},
        {"Color to Quat", Color(1, 1, 1, 1), K::Quat, Quat(1, 0, 0, 0)},
        {"String to Quat", String("1 2 3"), K::Quat, Quat(1, 0, 0, 0)},
        // To Ori.
        {"Float to Ori", Float(0.5f), K::Ori, Ori(0.5f, 0, 0)},
        {"Bool to Ori", Bool(true), K::Ori, Ori(1, 0, 0)},
        {"String to Ori", String("0.25"), K::Ori, Ori(0.25f, 0, 0)},
        {"Vct2 to Ori", Vct2(1, 2), K::Ori, Ori(1, 2, 0)},
        {"Vct3 to Ori", Vct3(1, 2, 3), K::Ori, Ori(1, 2, 3)},
        {"Vct4 to Ori", Vct4(1, 2, 3, 4), K::Ori, Ori(1, 2, 3)},
        {"Color to Ori", Color(0.5f, 0.25f, 0.125f, 1), K::Ori, Ori(0.5f, 0.25f, 0.125f)},
        {"Quat to Ori", Quat(0, 1, 0, 0), K::Ori, OriQuat(0, 1, 0, 0)},
        {"None to Ori", None(), K::Ori, Ori(0, 0, 0)},
        // To Color (clamped).
        {"Float to Color", Float(0.5f), K::Color, Color(0.5f, 0, 0, 1)},
        {"big Float to Color", Float(2), K::Color, Color(1, 0, 0, 1)},
        {"Long to Color", Long(7), K::Color, Color(1, 0, 0, 1)},
        {"String to Color", String("0.25"), K::Color, Color(0.25f, 0, 0, 1)},
        {"Vct2 to Color", Vct2(0.5f, 0.25f), K::Color, Color(0.5f, 0.25f, 0, 1)},
        {"Vct3 to Color", Vct3(0.5f, -1, 2), K::Color, Color(0.5f, 0, 1, 1)},
        {"Ori to Color", Ori(0.1f, 0.2f, 0.3f), K::Color, Color(0.1f, 0.2f, 0.3f, 1)},
        {"Vct4 to Color", Vct4(0.1f, 0.2f, 0.3f, 0.4f), K::Color, Color(0.1f, 0.2f, 0.3f, 0.4f)},
        {"Quat to Color", Quat(0, 1, 0, 0), K::Color, Color(0, 0, 0, 1)},
        {"Box to Color", Box({1, 1, 1}, {2, 2, 2}), K::Color, Color(0, 0, 0, 1)},
        // To String: plain text.
        {"Float to String", Float(0.1f), K::String, String("0.1")},
        {"Vct2 to String", Vct2(1, 2), K::String, String("[1  2]")},
        {"Color to String", Color(1, 0.5f, 0, 1), K::String, String("[255  128  0]")},
        {"Bool to String", Bool(false), K::String, String("false")},
        {"Quat to String", Quat(1, 0, 0, 0), K::String, String("[1  0  0  0]")},
        {"None to String", None(), K::String, String("<UNKNOWN VALUE TYPE>")},
        {"Box to String", Box({0, 0.5f, 1}, {2, 3, 4}), K::String, String("0.00 0.50 1.00 2.00 3.00 4.00")},
    };
    for (const Case& c : cases) {
        // The conversion works in place and the rows are const, so it runs on a copy and the row
        // keeps its source.
        CZTypedValue v = c.source;
        ZConvertValue(v, c.target);
        EXPECT_TRUE(Same(v, c.expected, c.tol)) << c.name;
    }
}

TEST(TypedValue, ConversionEdgeRulesHold) {
    // An Ori converted to Quat keeps its kind and only syncs its quaternion.
    CZTypedValue o = Ori(0.1f, 0.2f, 0.3f);
    ZConvertValue(o, K::Quat);
    EXPECT_EQ(o.GetKind(), K::Ori);
    // Only this one bit is tested, so the orientation's other flags may take on whatever state the
    // conversion leaves.
    EXPECT_EQ(o.GetOri()->GetFlags() & CZOrientation::kQuatStale, 0);

    // Targets None, Geom and Box change nothing.
    for (K target : {K::None, K::Geom, K::Box}) {
        CZTypedValue v = Long(5);
        ZConvertValue(v, target);
        EXPECT_TRUE(Same(v, Long(5)));
    }

    // Bool replaces the whole kind word; other kinds keep the element index.
    CZTypedValue indexed = Float(2);
    indexed.SetElementIndex(3);
    ZConvertValue(indexed, K::Long);
    EXPECT_EQ(indexed.GetElementIndex(), 3);
    ZConvertValue(indexed, K::Vct3);
    EXPECT_EQ(indexed.GetElementIndex(), 3);
    ZConvertValue(indexed, K::Bool);
    // Had the index been kept, the word would be 0x30001. Plain 1 is the kind number of Bool with
    // element index 0.
    EXPECT_EQ(indexed.GetKindWord(), 1u);

    // ZValueToNumber.
    struct Case {
        CZTypedValue v;
        bool preferLong;
        CZTypedValue expected;
    };
    // preferLong matters for Bool and Long only: true becomes 1 as a Long or as a Float depending
    // on it. The String 2.5 becomes a Float even when a Long is preferred, and a Float or Vct2
    // passes through as it is.
    const Case cases[] = {
        {Bool(true), true, Long(1)},    {Bool(true), false, Float(1)},      {Long(4), true, Long(4)},
        {Long(4), false, Float(4)},     {String("2.5"), true, Float(2.5f)}, {Float(2), true, Float(2)},
        {Vct2(1, 2), true, Vct2(1, 2)},
    };
    for (const Case& c : cases) {
        CZTypedValue v = c.v;
        ZValueToNumber(v, c.preferLong);
        EXPECT_TRUE(Same(v, c.expected));
    }
}

// Lowest byte first, made with shifts so that the result does not depend on the byte order of the
// machine: 0x20003 gives 03 00 02 00.
Bytes Le32(uint32_t v) {
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}
// memcpy takes the bits of the float without breaking the aliasing rules. 1.5 has the bits
// 0x3FC00000 and so gives 00 00 C0 3F.
Bytes F32(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return Le32(bits);
}
// Joins the parts in order with nothing between them, so padding in the written form would fail
// the comparison. A braced {1} among the parts is a vector holding the single byte 1, not a vector
// of size 1.
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Each row is written, compared with its bytes, read into another object, written again, and at
// last read from shortened input. The calls answer 7 on success and -4 when the data runs out.
TEST(TypedValue, StreamFormIsTheKindWordThenThePayloadByKind) {
    CZTypedValue indexed = Long(-2);
    indexed.SetElementIndex(2);
    struct Case {
        const char* name;
        CZTypedValue value;
        Bytes bytes;
    };
    // After the kind word, an Ori has a byte that tells which form follows: 1 for three Euler
    // floats, 2 for a quaternion with w first. A Geom puts its point count ahead of the points,
    // and a String ends with a zero byte instead of carrying a length. In the indexed Long,
    // 0x20003 is element index 2 over kind 3, and -2 is stored as its two's complement bits,
    // 0xFFFFFFFE.
    const Case cases[] = {
        {"Bool", Bool(true), Cat({Le32(1), {1}})},
        {"Float", Float(1.5f), Cat({Le32(2), F32(1.5f)})},
        {"Long with element index", indexed, Cat({Le32(0x20003), Le32(0xFFFFFFFE)})},
        {"Vct2", Vct2(1, 2), Cat({Le32(14), F32(1), F32(2)})},
        {"Vct3", Vct3(1, 2, 3), Cat({Le32(15), F32(1), F32(2), F32(3)})},
        {"Vct4", Vct4(1, 2, 3, 4), Cat({Le32(16), F32(1), F32(2), F32(3), F32(4)})},
        {"Quat", Quat(0.5f, -0.5f, 0.5f, -0.5f),
         Cat({Le32(19), F32(0.5f), F32(-0.5f), F32(0.5f), F32(-0.5f)})},
        {"Ori with Euler angles", Ori(0.1f, 0.2f, 0.3f),
         Cat({Le32(20), {1}, F32(0.1f), F32(0.2f), F32(0.3f)})},
        {"Ori with a quaternion", OriQuat(0, 1, 0, 0), Cat({Le32(20), {2}, F32(0), F32(1), F32(0), F32(0)})},
        {"Color", Color(1, 0.5f, 0, 0.25f), Cat({Le32(21), F32(1), F32(0.5f), F32(0), F32(0.25f)})},
        {"String", String("ab"), Cat({Le32(22), {'a', 'b', 0}})},
        {"Geom of two points", Geom({{1, 2, 3}, {4, 5, 6}}),
         Cat({Le32(23), Le32(2), F32(1), F32(2), F32(3), F32(4), F32(5), F32(6)})},
        {"Box", Box({1, 2, 3}, {4, 5, 6}), Cat({Le32(24), F32(1), F32(2), F32(3), F32(4), F32(5), F32(6)})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CZOMemoryStream out;
        EXPECT_EQ(c.value.WriteToStream(out), 7);
        EXPECT_EQ(out.Bytes(), c.bytes);

        CZIMemoryStream in(c.bytes.data(), c.bytes.size());
        // Starting from a Long means the read also has to replace an earlier kind and value.
        CZTypedValue back = Long(99);
        ASSERT_EQ(back.ReadFromStream(in), 7);
        // A reader that takes too few bytes can still answer 7, and this is where it shows.
        EXPECT_EQ(in.BytesRemaining(), 0);
        EXPECT_EQ(back.GetKindWord(), c.value.GetKindWord());
        // Writing the value a second time checks the content of Geom and Box as well, for which
        // Same would look at the kind only.
        CZOMemoryStream again;
        EXPECT_EQ(back.WriteToStream(again), 7);
        EXPECT_EQ(again.Bytes(), c.bytes) << "reads back to the same value";

        // Every proper prefix fails with the read failure code.
        for (size_t cut = 0; cut < c.bytes.size(); ++cut) {
            CZIMemoryStream shortIn(c.bytes.data(), cut);
            CZTypedValue partial;
            EXPECT_EQ(partial.ReadFromStream(shortIn), -4) << cut << " bytes";
        }
    }

    // An empty text reads as no payload; a missing one writes as "".
    const Bytes empty = Cat({Le32(22), {0}});
    CZIMemoryStream in(empty.data(), empty.size());
    CZTypedValue s;
    ASSERT_EQ(s.ReadFromStream(in), 7);
    EXPECT_EQ(s.GetKind(), K::String);
    EXPECT_EQ(s.GetText(), nullptr);
    // The two directions meet here: five bytes read as a String with null text, and that value
    // writes the same five bytes again.
    CZOMemoryStream out;
    EXPECT_EQ(s.WriteToStream(out), 7);
    EXPECT_EQ(out.Bytes(), empty);
    // The four squares add up to 4 * 0.25 = 1, so this is already a unit quaternion and can be
    // compared exactly.
    const Bytes quat = Cat({Le32(19), F32(0.5f), F32(-0.5f), F32(0.5f), F32(-0.5f)});
    CZIMemoryStream qin(quat.data(), quat.size());
    CZTypedValue q;
    ASSERT_EQ(q.ReadFromStream(qin), 7);
    EXPECT_TRUE(Same(q, Quat(0.5f, -0.5f, 0.5f, -0.5f)));
}

// A byte source that does not know its size, as a network stream would not.
class UnsizedSource final : public CZByteSource {
public:
    explicit UnsizedSource(Bytes bytes) : m_bytes(std::move(bytes)) {}
    bool Read(void* dst, size_t n) override {
        // Comparing n with the bytes left, and not m_pos + n with the size, keeps a huge n from
        // overflowing the sum. Once the source is marked as failed, later reads are refused as
        // well.
        if (m_failed || n > m_bytes.size() - m_pos) return Fail();
        std::memcpy(dst, m_bytes.data() + m_pos, n);
        m_pos += n;
        return true;
    }
    int64_t Tell() const override { return m_failed ? -1 : static_cast<int64_t>(m_pos); }
    // Seeking fails just as reading too far does, so a reader has to take the data strictly
    // forwards.
    bool Seek(int64_t) override { return Fail(); }
    int64_t Size() const override { return -1; }

private:
    Bytes m_bytes;
    // Moves only after a read that passed its check, so it never exceeds the size of m_bytes and
    // the subtraction in Read cannot wrap.
    size_t m_pos = 0;
};

TEST(TypedValue, HostileStreamFormsFailWithoutAllocatingForTheirClaims) {
    // Unknown kinds answer -1 after the kind word, in both directions.
    for (uint32_t word : {0u, 4u, 13u, 17u, 25u, 255u, 0x10005u}) {
        // Two spare words follow the kind word, and their 8 bytes must still be unread after the
        // refusal.
        const Bytes bytes = Cat({Le32(word), Le32(0), Le32(0)});
        CZIMemoryStream in(bytes.data(), bytes.size());
        // v begins as a Vct3, so the refused read also has to drop the earlier value and end with
        // kind None.
        CZTypedValue v = Vct3(1, 2, 3);
        EXPECT_EQ(v.ReadFromStream(in), -1) << word;
        EXPECT_EQ(v.GetKind(), K::None);
        EXPECT_EQ(in.BytesRemaining(), 8) << "only the kind word is read";
    }
    CZTypedValue none;
    CZOMemoryStream out;
    EXPECT_EQ(none.WriteToStream(out), -1);
    // The kind word goes out before the kind is refused, so four zero bytes are in the stream
    // despite the -1. A caller cannot take a failed write to mean that nothing was written.
    EXPECT_EQ(out.Bytes(), Le32(0));
    CZTypedValue released = Vct3(1, 2, 3);
    released.ReleasePayload();
    CZOMemoryStream out2;
    EXPECT_EQ(released.WriteToStream(out2), -1) << "a compound value without payload has nothing to write";

    // Point counts beyond the data, or negative, fail before anything is allocated.
    for (uint32_t count : {0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 3u}) {
        const Bytes bytes = Cat({Le32(23), Le32(count), F32(1), F32(2), F32(3), F32(4), F32(5), F32(6)});
        CZIMemoryStream in(bytes.data(), bytes.size());
        CZTypedValue v;
        EXPECT_EQ(v.ReadFromStream(in), -4) << count;
        EXPECT_FALSE(v.HasPayload());
    }
    // Without a known size the points are read one by one until the data ends.
    CZIStream unsized(
        std::make_unique<UnsizedSource>(Cat({Le32(23), Le32(0x7FFFFFFF), F32(1), F32(2), F32(3)})));
    CZTypedValue v;
    // The claim of 0x7FFFFFFF points cannot be held against a size, so the first point is read,
    // the second runs out of data, and the result is the same -4 as with a known size.
    EXPECT_EQ(v.ReadFromStream(unsized), -4);
    // A count that matches the data has to succeed from the same kind of source, which rules out a
    // reader that refuses lists whenever the size is unknown.
    CZIStream fits(std::make_unique<UnsizedSource>(Cat({Le32(23), Le32(1), F32(1), F32(2), F32(3)})));
    ASSERT_EQ(v.ReadFromStream(fits), 7);
    ASSERT_EQ(v.GetGeom()->GetCount(), 1);
    EXPECT_EQ(*static_cast<CZVector3*>(v.GetGeom()->GetAt(0)), (CZVector3{1, 2, 3}));

    // An orientation byte announcing nothing is refused by the orientation form.
    const Bytes ori = Cat({Le32(20), {0}});
    CZIMemoryStream oin(ori.data(), ori.size());
    // Only the sign of the result is checked, so the exact failure code may change without
    // breaking this. The form bytes accepted in the table above are 1 and 2.
    EXPECT_LT(v.ReadFromStream(oin), 0);
}

}  // namespace typed_value_test
