// Evaluation by the expression rules where they differ from script (long
// division, saturated division, failed operands, "%.4g" texts, domain
// refusals) and their edge cases; value caches on a stepped clock; the
// random, date and orientation functions against independent answers.
#include "behaviours/scripts/JSNode.h"
#include "foundation/math/Random.h"
#include "platform/system/LocalTime.h"
#include "tests/behaviours/ExpressionTestSupport.h"
#include "tests/foundation/math/MathTestUtil.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <ctime>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

namespace jsnode_eval_test {

using namespace zexpr;
using K = CZValueKind;
using mathtest::EulerMatrix;
using mathtest::RotationDistance;
using mathtest::ToEigen;

// What an evaluation must give: no value (code 0), or a kind and its value.
struct ZWant {
    K kind = K::None;  // None: no value expected
    // Serves the three scalar kinds: a Bool is kept as 1 or 0, and a double holds each int32
    // exactly, so INT32_MIN and INT32_MAX come back unchanged.
    double number = 0;
    std::string text;
    // Holds x, y, z for a Vct3 and stays empty for the other kinds; ExpectValue indexes it without
    // a size check, so a Vct3 must be built through V3W.
    std::vector<float> vec;
};
ZWant NoValue() {
    return {};
}
ZWant B(bool b) {
    return {K::Bool, b ? 1.0 : 0.0, {}, {}};
}
ZWant L(int32_t v) {
    return {K::Long, static_cast<double>(v), {}, {}};
}
ZWant F(double v) {
    return {K::Float, v, {}, {}};
}
ZWant S(std::string s) {
    return {K::String, 0, std::move(s), {}};
}
ZWant V3W(float x, float y, float z) {
    return {K::Vct3, 0, {}, {x, y, z}};
}

// Compares one result with its expected value. A want of kind None looks at the code alone and
// ignores whatever the value holds. For the rest, the code must be exactly 1 and the kind must
// match before the value is read, so a Long 2 does not pass for a Float 2. The fatal checks leave
// only this helper, so the caller's loop goes on with its next row.
void ExpectValue(int32_t code, const CZTypedValue& v, const ZWant& want) {
    if (want.kind == K::None) {
        EXPECT_FALSE(ZIsEvalSuccess(code)) << "code " << code;
        return;
    }
    ASSERT_EQ(code, 1);
    ASSERT_EQ(v.GetKind(), want.kind);
    switch (want.kind) {
        case K::Bool:
            EXPECT_EQ(v.GetBool(), want.number != 0);
            break;
        case K::Long:
            EXPECT_EQ(v.GetLong(), static_cast<int32_t>(want.number));
            break;
        case K::Float:
            // The wanted double is narrowed to float first, so a row may state 1.5 or -FLT_MAX
            // without a suffix; the comparison allows a few units in the last place.
            EXPECT_FLOAT_EQ(v.GetFloat(), static_cast<float>(want.number));
            break;
        case K::String:
            // A null text counts as empty, since EXPECT_STREQ would otherwise tell a null pointer
            // from "".
            EXPECT_STREQ(v.GetText() ? v.GetText() : "", want.text.c_str());
            break;
        case K::Vct3:
            ASSERT_NE(v.GetVct3(), nullptr);
            EXPECT_FLOAT_EQ(v.GetVct3()->x, want.vec[0]);
            EXPECT_FLOAT_EQ(v.GetVct3()->y, want.vec[1]);
            EXPECT_FLOAT_EQ(v.GetVct3()->z, want.vec[2]);
            break;
        default:
            // A row wanting a kind without a branch above fails here instead of passing unchecked.
            FAIL() << "no check for this kind";
    }
}

struct ZEvalRow {
    const char* name;
    Bytes bytes;
    ZWant want;
};

std::string Repeat(char c, size_t n) {
    return std::string(n, c);
}

// Replacing every "a" by "aaaa", nested n times around a text of 8 a's.
Bytes NestedReplace(int n) {
    // Each level turns one a into four, so the length is 8 x 4^n: 32768 for n = 6, which the table
    // expects to succeed, and 131072 for n = 7, which it expects to give no value.
    Bytes inner = Str(Repeat('a', 8));
    for (int i = 0; i < n; ++i) inner = Func(36, {inner, Str("a"), Str("aaaa")});
    return inner;
}

// The table is built on the first call and shared afterwards. The first argument of the operator
// builders picks the operator: Add takes 0 for sum and 1 for difference; Mul 0 for product, 1 for
// division, 2 for remainder; Equ 0 for equal and 1 for unequal; Rel 0 for less and 3 for greater
// or equal; Log 0 for or and 1 for and. Func takes the function's number and then its arguments.
// Ident() is the operand that fails, used wherever a row needs a failure.
const std::vector<ZEvalRow>& KnownAnswers() {
    constexpr float kPi = std::numbers::pi_v<float>;
    static const std::vector<ZEvalRow> rows = {
        // Division and remainder.
        {"long division truncates", Mul(1, Long(7), Long(2)), L(3)},
        {"negative long division truncates toward zero", Mul(1, Long(-7), Long(2)), L(-3)},
        {"long division by zero saturates up", Mul(1, Long(7), Long(0)), L(INT32_MAX)},
        {"negative long by zero saturates down", Mul(1, Long(-7), Long(0)), L(INT32_MIN)},
        {"float by zero saturates up", Mul(1, Float(1), Float(0)), F(FLT_MAX)},
        {"negative float by zero saturates down", Mul(1, Float(-1), Float(0)), F(-FLT_MAX)},
        {"bools divide as longs", Mul(1, Bool(true), Bool(true)), L(1)},
        {"long remainder has the dividend's sign", Mul(2, Long(-7), Long(3)), L(-1)},
        {"remainder of the smallest long by -1", Mul(2, Long(INT32_MIN), Long(-1)), L(0)},
        {"long remainder of a float is a float", Mul(2, Long(7), Float(2.5f)), F(2)},
        {"remainder by zero gives no value", Mul(2, Float(1), Float(0)), NoValue()},
        {"long remainder by zero gives no value", Mul(2, Long(1), Long(0)), NoValue()},
        {"operator 3 keeps the left operand", Mul(3, Long(7), Long(2)), L(7)},
        {"operator 3 refuses vectors like the remainder", Mul(3, V3(1, 2, 3), Long(2)), NoValue()},
        // Int32 wrapping and saturation.
        {"sum wraps", Add(0, Long(INT32_MAX), Long(1)), L(INT32_MIN)},
        {"product wraps", Mul(0, Long(65536), Long(65536)), L(0)},
        {"negating the smallest long saturates", Neg(Long(INT32_MIN)), L(INT32_MAX)},
        // Failed operands.
        {"a failed operand fails the sum", Add(0, Ident(), Long(1)), NoValue()},
        {"a failed operand fails the product", Mul(0, Long(1), Ident()), NoValue()},
        {"not of a failure is true", Not(Ident()), B(true)},
        {"minus of a failure fails", Neg(Ident()), NoValue()},
        {"unary operator 9 gives nothing", Unary(9, Long(1)), NoValue()},
        {"a failure equals anything", Equ(0, Ident(), Long(1)), B(true)},
        {"a failure is not unequal", Equ(1, Long(1), Ident()), B(false)},
        {"operator 2 is equality", Equ(2, Long(1), Float(1)), B(true)},
        {"a failure is not less", Rel(0, Ident(), Long(1)), B(false)},
        {"nor greater or equal", Rel(3, Long(1), Ident()), B(false)},
        {"relational operator 7 is false", Rel(7, Long(1), Long(2)), B(false)},
        {"or of a failure gives the right", Log(0, Ident(), Long(5)), L(5)},
        {"and of a failure gives the failure", Log(1, Ident(), Long(5)), NoValue()},
        {"operator 2 gives the left", Log(2, Long(4), Long(5)), L(4)},
        {"a failed condition takes the else branch", Cond(Ident(), Long(1), Long(2)), L(2)},
        {"a second element that fails gives the first", Src(Long(1), Ident()), L(1)},
        {"two failed elements fail", Src(Ident(), Ident()), NoValue()},
        {"an identifier has no value", Ident(), NoValue()},
        {"a world identifier without target has no value", WorldId(), NoValue()},
        {"an argument list is no value", Args({Long(1)}), NoValue()},
        // Strings with numbers.
        {"a numeric text takes part as a float", Add(1, Str("2.5"), Long(1)), F(1.5)},
        {"text read as far as it is a number", Func(32, {Str("12abc")}), F(12)},
        {"minus of a text is a float", Neg(Str("2.5")), F(-2.5)},
        {"a text equals the number it reads as", Equ(0, Str("1"), Long(1)), B(true)},
        // Texts of numbers: "%.4g".
        {"float text", Add(0, Str("x"), Float(0.1f)), S("x0.1")},
        {"float text in four digits", Add(0, Str("x"), Float(1234567.0f)), S("x1.235e+06")},
        {"float text on the left", Add(0, Float(1.5f), Str("")), S("1.5")},
        {"to string rounds to four digits", Func(33, {Float(3.14159f)}), S("3.142")},
        {"vector text", Add(0, Str("v"), V3(1, 2.5f, -3)), S("v[1  2.5  -3]")},
        {"upper case of a float", Func(40, {Float(0.5f)}), S("0.5")},
        {"upper case of a bool", Func(40, {Bool(true)}), S("TRUE")},
        {"index of in a float's text", Func(34, {Float(12345.0f), Str("e"), Long(0)}), L(5)},
        // Scalars with vectors.
        {"scalar times vector", Mul(0, Float(2), V3(1, 2, 3)), V3W(2, 4, 6)},
        {"long times vector", Mul(0, Long(2), V3(1, 2, 3)), V3W(2, 4, 6)},
        {"scalar minus vector", Add(1, Long(1), V3(1, 2, 3)), V3W(0, -1, -2)},
        {"scalar plus vector", Add(0, Float(0.5f), V3(1, 2, 3)), V3W(1.5f, 2.5f, 3.5f)},
        {"vector over scalar", Mul(1, V3(1, 2, 3), Float(2)), V3W(0.5f, 1, 1.5f)},
        {"scalar over vector is refused", Mul(1, Float(2), V3(1, 2, 3)), NoValue()},
        {"vector literal of mixed components", Vct3(Long(1), Bool(true), Str("2.5")), V3W(1, 1, 2.5f)},
        {"a failed component fails the literal", Vct3(Long(1), Ident(), Long(2)), NoValue()},
        {"minus of a vector", Neg(V3(1, -2, 3)), V3W(-1, 2, -3)},
        // Functions of one argument.
        {"magnitude of a text is its length", Func(0, {Str("abcd")}), L(4)},
        {"magnitude of a long", Func(0, {Long(-5)}), L(5)},
        {"magnitude of a vector", Func(0, {V3(3, 4, 0)}), F(5)},
        {"abs of a bool", Func(13, {Bool(true)}), L(1)},
        {"abs of a text", Func(13, {Str("-2")}), F(2)},
        {"abs per component", Func(13, {V3(-1, 2, -3)}), V3W(1, 2, 3)},
        {"arc sine outside its domain", Func(14, {Float(1.5f)}), NoValue()},
        {"arc cosine outside its domain", Func(15, {Float(-1.01f)}), NoValue()},
        {"square root of a negative", Func(28, {Float(-1)}), NoValue()},
        {"logarithm of a negative", Func(22, {Float(-1)}), NoValue()},
        {"logarithm of zero", Func(22, {Float(0)}), F(-FLT_MAX)},
        {"ceiling", Func(18, {Float(1.2f)}), F(2)},
        {"floor", Func(21, {Float(-1.2f)}), F(-2)},
        {"round half up", Func(26, {Float(2.5f)}), L(3)},
        {"round negative half up", Func(26, {Float(-2.5f)}), L(-2)},
        {"round of a long", Func(26, {Long(7)}), L(7)},
        {"to bool of the empty text", Func(30, {Str("")}), B(false)},
        {"to long truncates", Func(31, {Float(-2.7f)}), L(-2)},
        {"to number of a bool", Func(32, {Bool(true)}), L(1)},
        {"degrees to radians", Func(42, {Float(180)}), F(kPi)},
        {"radians to degrees", Func(43, {Float(kPi)}), F(180)},
        {"a failed argument fails the function", Func(19, {Ident()}), NoValue()},
        {"function 44 has no value", Func(44), NoValue()},
        {"function 200 has no value", Func(200), NoValue()},
        // Two arguments.
        {"power of zero to a negative", Func(25, {Float(0), Float(-1)}), F(FLT_MAX)},
        {"a negative base with a fraction", Func(25, {Float(-8), Float(1.0f / 3)}), NoValue()},
        {"a negative base with a whole exponent", Func(25, {Float(-8), Float(3)}), F(-512)},
        {"set magnitude", Func(1, {V3(3, 4, 0), Float(10)}), V3W(6, 8, 0)},
        {"distance of vectors", Func(2, {V3(1, 1, 1), V3(4, 5, 1)}), F(5)},
        {"distance of a scalar and a vector", Func(2, {Long(1), V3(1, 2, 3)}), F(std::sqrt(5.0f))},
        {"dot product", Func(3, {V3(1, 2, 3), V3(4, -5, 6)}), F(12)},
        {"dot product of a float is refused", Func(3, {Float(1), V3(4, -5, 6)}), NoValue()},
        {"cross product", Func(4, {V3(1, 0, 0), V3(0, 1, 0)}), V3W(0, 0, 1)},
        {"a failed second argument fails", Func(17, {Float(1), Ident()}), NoValue()},
        // Largest and smallest.
        {"largest of none", Func(23, {Args({})}), F(-FLT_MAX)},
        {"smallest of none", Func(24, {Args({})}), F(FLT_MAX)},
        {"largest of mixed numbers is a float", Func(23, {Args({Long(1), Float(2.5f), Long(-3)})}), F(2.5)},
        {"smallest of longs", Func(24, {Args({Long(3), Long(1), Long(2)})}), L(1)},
        {"largest of a bool first is a long", Func(23, {Args({Bool(true), Long(0)})}), L(1)},
        {"a failed argument stops the list", Func(23, {Args({Long(1), Ident(), Long(9)})}), NoValue()},
        {"largest of something that is no list", Func(23, {Long(3)}), NoValue()},
        {"smallest of something that is no list", Func(24, {Src(Args({}), Args({}))}), NoValue()},
        // Texts.
        {"index of from a start", Func(34, {Str("banana"), Str("an"), Long(2)}), L(3)},
        {"last index of before a position", Func(35, {Str("banana"), Str("an"), Long(2)}), L(1)},
        {"replace every occurrence", Func(36, {Str("banana"), Str("an"), Str("AN")}), S("bANANa")},
        {"replace of the empty text changes nothing", Func(36, {Str("x"), Str(""), Str("y")}), S("x")},
        {"substring with a negative end counts from the end", Func(37, {Str("abcdef"), Long(1), Long(-1)}),
         S("bcde")},
        {"substring with the ends swapped is empty", Func(37, {Str("abcdef"), Long(4), Long(2)}), S("")},
        {"substr from the end", Func(38, {Str("abcdef"), Long(-2), Long(5)}), S("ef")},
        {"lower case", Func(39, {Str("AbC")}), S("abc")},
        {"a replacement may grow to the limit", Func(0, {NestedReplace(6)}), L(32768)},
        {"a replacement beyond the limit has no value", NestedReplace(7), NoValue()},
        {"a concatenation within the limit",
         Func(0, {Add(0, Str(Repeat('x', 30000)), Str(Repeat('y', 35536)))}), L(65536)},
        {"a concatenation beyond the limit has no value",
         Add(0, Str(Repeat('x', 30000)), Str(Repeat('y', 35537))), NoValue()},
        {"orientation of one argument is refused", Func41({Float(1)}), NoValue()},
        {"orientation of a failed angle is refused", Func41({V3(0, 0, 1), Ident()}), NoValue()},
    };
    // Some rows come in pairs on either side of a limit: 30000 + 35536 characters make 65536 and
    // are accepted, while one character more gives no value. The lengths are read through function
    // 0, which returns a text's length as a long, so a failure does not print the whole text.
    return rows;
}

TEST(JSNodeEvalTest, KnownAnswersOfTheExpressionRules) {
    ZStreamFramework framework;
    for (const ZEvalRow& row : KnownAnswers()) {
        SCOPED_TRACE(row.name);
        // Each row is read and evaluated from its bytes, so the table covers the reading of the
        // nodes as well as their rules.
        ZEvalResult r = ZEvaluateRecord(row.bytes, &framework);
        // -100 marks a record that could not be read. Without this check a malformed record would
        // pass as a row that wants no value, because that is also no success code. Being fatal in
        // the test body, it ends the whole test at the first such row.
        ASSERT_NE(r.code, -100) << "the record does not read";
        ExpectValue(r.code, r.value, row.want);
    }
}

// EvaluateKind must agree with what evaluation gives: comparisons and not yield a Bool even for
// failed operands, so their kind is Bool, while minus passes on its operand's kind and has none
// when the operand has none.
TEST(JSNodeEvalTest, KindsWithoutEvaluationForComparisonsAndNot) {
    ZStreamFramework framework;
    EXPECT_EQ(ReadTree(Rel(0, Ident(), Ident()))->EvaluateKind(&framework), K::Bool);
    EXPECT_EQ(ReadTree(Equ(0, Ident(), Ident()))->EvaluateKind(&framework), K::Bool);
    EXPECT_EQ(ReadTree(Not(Ident()))->EvaluateKind(&framework), K::Bool);
    EXPECT_EQ(ReadTree(Neg(Long(2)))->EvaluateKind(&framework), K::Long);
    EXPECT_EQ(ReadTree(Neg(Ident()))->EvaluateKind(&framework), K::None);
    EXPECT_EQ(ReadTree(Add(0, Str("a"), Long(2)))->EvaluateKind(&framework), K::String);
}

// The clock-time function and value caches over a clock the test steps.
class ValueCacheTest : public ::testing::Test {
protected:
    // Steps the clock first and then evaluates, so the tree sees the new time. Calls on the same
    // tree share its cached values, which makes their order part of each test; a freshly read tree
    // starts with an empty cache. The optional is filled on each call, and a failed evaluation
    // shows in the code inside it.
    std::optional<ZEvalResult> At(CZJSNode& tree, float t) {
        framework.clock->SetTime(t);
        ZEvalResult r;
        r.code = tree.Evaluate(true, r.value, &framework);
        return r;
    }
    // The entity role faked: a test takes the universe clock away.
    ZFakeRoleFramework<ZFakeEntityServices> framework;
};

TEST_F(ValueCacheTest, PreviousValueLagsOneEvaluationBehindUntilReset) {
    // Mode 0 gives the value of the evaluation before. The operand, function 12, is the clock
    // time, so the steps 1, 2, 3 give 1, 1, 2.
    auto tree = ReadTree(Cache(0, Func(12)));
    EXPECT_FLOAT_EQ(At(*tree, 1)->value.GetFloat(), 1);  // the first time: the current value
    EXPECT_FLOAT_EQ(At(*tree, 2)->value.GetFloat(), 1);
    EXPECT_FLOAT_EQ(At(*tree, 3)->value.GetFloat(), 2);
    // Reset forgets the stored value, so the next evaluation counts as a first one and gives the
    // current 4; without it the result would be 3.
    tree->Reset(&framework);
    EXPECT_FLOAT_EQ(At(*tree, 4)->value.GetFloat(), 4);

    auto failing = ReadTree(Cache(0, Ident()));
    EXPECT_EQ(At(*failing, 1)->code, 0);
}

TEST_F(ValueCacheTest, ChangeIsTheDifferenceToTheLastValue) {
    // Mode 1 subtracts the last value from the current one. Function 31 turns the clock time into
    // a long, so the differences stay longs: no earlier value gives 0, then 4 - 1 = 3, then 2 - 4
    // = -2 as the clock goes back.
    auto tree = ReadTree(Cache(1, Func(31, {Func(12)})));
    auto first = At(*tree, 1);
    EXPECT_EQ(first->code, 1);
    EXPECT_EQ(first->value.GetKind(), K::Long);
    EXPECT_EQ(first->value.GetLong(), 0);
    EXPECT_EQ(At(*tree, 4)->value.GetLong(), 3);
    EXPECT_EQ(At(*tree, 2)->value.GetLong(), -2);
    // A cache over a failing operand gives no value, not even the 0 of a first evaluation.
    EXPECT_EQ(At(*ReadTree(Cache(1, Ident())), 1)->code, 0);
}

TEST_F(ValueCacheTest, SpeedIsTheMagnitudeOfTheChangePerClockSecond) {
    // 3 x the clock time along a vector (3, 4, 0) / 5.
    auto tree = ReadTree(Cache(2, Mul(0, Mul(0, Func(12), Float(3)), V3(0.6f, 0.8f, 0))));
    // With no earlier value the speed is 0, yet already a Float, so the kind does not change
    // between the first evaluation and later ones.
    auto first = At(*tree, 1);
    EXPECT_EQ(first->code, 1);
    EXPECT_EQ(first->value.GetKind(), K::Float);
    EXPECT_FLOAT_EQ(first->value.GetFloat(), 0);
    // The vector (0.6, 0.8, 0) has length 1, so the value's length is three times the clock time.
    // From time 1 to 3 it changes by 6 in 2 seconds, which makes 3.
    EXPECT_FLOAT_EQ(At(*tree, 3)->value.GetFloat(), 3);
    // Evaluated twice at the same time: 0.
    EXPECT_FLOAT_EQ(At(*tree, 3)->value.GetFloat(), 0);
}

TEST_F(ValueCacheTest, RateIsTheChangePerClockSecondInTheValuesKind) {
    // Mode 3 divides the change by the elapsed time but keeps the operand's kind, where mode 2
    // reduces it to one magnitude. The value at time t is (t, -2t, 0).
    auto tree = ReadTree(Cache(3, Mul(0, Func(12), V3(1, -2, 0))));
    auto first = At(*tree, 1);
    ASSERT_EQ(first->value.GetKind(), K::Vct3);
    EXPECT_FLOAT_EQ(first->value.GetVct3()->y, 0);
    // From 1 to 1.5 the value changes by (0.5, -1, 0); divided by half a second that is (1, -2,
    // 0). A step other than one second is needed to tell the rate from the plain change of mode 1.
    auto second = At(*tree, 1.5f);
    ASSERT_EQ(second->value.GetKind(), K::Vct3);
    EXPECT_FLOAT_EQ(second->value.GetVct3()->x, 1);
    EXPECT_FLOAT_EQ(second->value.GetVct3()->y, -2);
    EXPECT_EQ(At(*ReadTree(Cache(3, Ident())), 1)->code, 0);
    // The operand is a good long, so the missing value comes from mode 4 itself, which is none of
    // the four modes tested above.
    EXPECT_EQ(At(*ReadTree(Cache(4, Long(1))), 1)->code, 0);
}

// A parameter whose value is a list of points (as a geometry's vertex
// positions are): a kind that has no difference.
class ZPointListEntity : public CZTestEntity {
public:
    static constexpr CZParamID kList = 30900201;
    // Only this id is a point list; other ids keep the base class's answers.
    CZValueKind GetParamType(CZParamID id) const override {
        return id == kList ? K::Geom : CZTestEntity::GetParamType(id);
    }
    // Gives the whole list whatever index and space are asked for. The array holds pointers, so
    // each point is copied to the heap and the entity keeps its own points untouched.
    void GetVct3ListAt(CZParamID id, int32_t i, int32_t space, CZPtrArray& out) override {
        if (id != kList) return CZTestEntity::GetVct3ListAt(id, i, space, out);
        for (const CZVector3& p : points) out.Append(new CZVector3(p));
    }
};

TEST_F(ValueCacheTest, ChangeAndRateOfAPointListLeaveTheListAndSpeedIsZero) {
    // v - v and v - cached leave a point list as it is; the evaluation still
    // has a value, and it is written.
    ZPointListEntity entity;
    entity.points = {{1, 2, 3}, {4, 5, 6}};
    // The modes are change, speed and rate. Each gets a new cache node, so the first evaluation of
    // each mode starts without a stored list.
    for (int32_t mode : {1, 2, 3}) {
        SCOPED_TRACE(mode);
        CZJSNode_ValueCache cache;
        cache.m_mode = mode;
        // The nodes are put together by hand instead of read from a record because the identifier
        // must point at the live entity above. The entity is declared outside the loop and so
        // outlives the nodes that refer to it.
        auto* id = new CZJSNode_WorldIdentifier;
        id->m_target.SetParamElement(&entity, ZPointListEntity::kList, 0);
        id->m_readMode = 0;
        cache.AppendChild(id);
        // Two times are needed to reach both paths: at 1 there is no earlier value and the list is
        // taken against itself, at 2 it is taken against the cached one.
        for (float t : {1.0f, 2.0f}) {
            SCOPED_TRACE(t);
            framework.clock->SetTime(t);
            CZTypedValue out;
            out.SetLong(99);  // what an evaluation that writes nothing leaves
            ASSERT_EQ(cache.Evaluate(true, out, &framework), 1);
            // Speed is the one mode that gives a number here. It has to be exactly 0, hence the
            // plain comparison, and there is no list left to check.
            if (mode == 2) {
                ASSERT_EQ(out.GetKind(), K::Float);
                EXPECT_EQ(out.GetFloat(), 0.0f);
                continue;
            }
            ASSERT_EQ(out.GetKind(), K::Geom);
            const CZPtrArray* list = out.GetGeom();
            ASSERT_NE(list, nullptr);
            ASSERT_EQ(list->GetCount(), 2);
            // The second point comes back as it was, not as the zeros a difference of two equal
            // lists might suggest.
            EXPECT_EQ(*static_cast<const CZVector3*>(list->GetAt(1)), (CZVector3{4, 5, 6}));
        }
    }
}

TEST_F(ValueCacheTest, ClockTimeIsTheUniverseClocksTime) {
    auto tree = ReadTree(Func(12));
    auto r = At(*tree, 2.25f);
    ASSERT_EQ(r->code, 1);
    EXPECT_EQ(r->value.GetKind(), K::Float);
    EXPECT_FLOAT_EQ(r->value.GetFloat(), 2.25f);
    // Only the pointer the nodes ask for is cleared. The clock object itself remains, so At can
    // still set its time, and the evaluation fails for want of a universe clock.
    framework.fake.clock = nullptr;
    EXPECT_EQ(At(*tree, 1)->code, 0);
}

TEST(JSNodeEvalTest, RandomDrawsFromTheProcessGeneratorBetweenItsBounds) {
    ZStreamFramework framework;
    // The bounds are given in descending order on purpose: the draws must still lie between 1 and
    // 2.
    auto tree = ReadTree(Func(5, {Float(2), Float(1)}));
    // The start values lie outside the range on the far sides, so the first draw replaces both.
    float low = 3, high = 0;
    for (int i = 0; i < 2000; ++i) {
        CZTypedValue v;
        ASSERT_EQ(tree->Evaluate(true, v, &framework), 1);
        ASSERT_EQ(v.GetKind(), K::Float);
        low = std::min(low, v.GetFloat());
        high = std::max(high, v.GetFloat());
    }
    EXPECT_GE(low, 1.0f);
    EXPECT_LE(high, 2.0f);
    // The two checks below make sure that the draws reach both ends of the range. For an even
    // spread, the chance that 2000 draws all miss the lowest hundredth is 0.99^2000, about two in
    // a billion.
    EXPECT_LT(low, 1.01f);
    EXPECT_GT(high, 1.99f);
    // The draw is the generator's: the same seed gives the same value.
    for (uint32_t seed : {1u, 77u, 123456u}) {
        // The first seeding shows which raw number comes next; the second rewinds the generator so
        // that the evaluation draws the same one. A further draw anywhere between the second
        // seeding and the evaluation would break the match.
        ZSeedRandom(seed);
        const int32_t r = ZRandom();
        ZSeedRandom(seed);
        CZTypedValue v;
        ASSERT_EQ(ReadTree(Func(5, {Long(10), Long(20)}))->Evaluate(true, v, &framework), 1);
        // The raw number is scaled by 32767 onto the range, so 0 gives 10, 32767 gives 20 and
        // 16384 gives about 15.00015. The tolerance leaves room for float rounding, which is about
        // 2e-6 near 20.
        EXPECT_NEAR(v.GetFloat(), 10.0 + 10.0 * r / 32767.0, 1e-5);
    }
}

TEST(JSNodeEvalTest, DateAndTimeFunctionsReadTheLocalTimeOfTheWallClock) {
    const char* oldZone = std::getenv("TZ");
    // The text is copied because the setenv below may invalidate what getenv returned; afterwards
    // the old pointer only tells whether the variable was set at all.
    const std::string saved = oldZone ? oldZone : "";
    // The rule is spelled out in POSIX form, so it needs no zone database: one hour ahead of UTC,
    // two from the last Sunday in March to the last Sunday in October. The sign is reversed in
    // this notation, so -1 means ahead.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
    // The instants cover daylight saving time, a second just before midnight UTC where the local
    // day is already the next one, and a leap day. Reading UTC instead of local time would give a
    // wrong hour in all three.
    for (int64_t instant : {int64_t{1781234567}, int64_t{1804377599}, int64_t{951825600}}) {
        SCOPED_TRACE(instant);
        CZFixedWallClock fixed(instant);
        ZSetWallClock(&fixed);
        const time_t t = static_cast<time_t>(instant);
        tm local{};
        localtime_r(&t, &local);
        const char* formats[] = {"%Y", "%m", "%d", "%H", "%M", "%S"};
        ZStreamFramework framework;
        // Functions 6 to 11 are year, month, day, hour, minute and second, in the order of the
        // formats, so function f belongs to formats[f - 6]. Going through strftime gives the full
        // year and months from 1, where the tm fields count years from 1900 and months from 0.
        for (int f = 6; f <= 11; ++f) {
            char text[16];
            strftime(text, sizeof text, formats[f - 6], &local);
            CZTypedValue v;
            ASSERT_EQ(ReadTree(Func(static_cast<uint8_t>(f)))->Evaluate(true, v, &framework), 1);
            EXPECT_EQ(v.GetKind(), K::Long);
            // atoi reads in base ten and drops the leading zero, so "05" compares as 5 and "08" is
            // not taken for octal.
            EXPECT_EQ(v.GetLong(), std::atoi(text)) << "function " << f;
        }
    }
    // The fixed clocks are locals of the loop body, so the process must stop using them before
    // other tests ask for the time.
    ZSetWallClock(nullptr);
    // An unset variable is removed again instead of being set to "", since an empty TZ does not
    // mean the same as none. The tzset below makes the C library take up the restored zone.
    if (oldZone)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(JSNodeEvalTest, OrientationFunctionAgreesWithEigen) {
    ZStreamFramework framework;
    CZTypedValue v;
    // Axis and angle.
    ASSERT_EQ(ReadTree(Func41({V3(0.6f, 0, 0.8f), Float(1.2f)}))->Evaluate(true, v, &framework), 1);
    ASSERT_EQ(v.GetKind(), K::Ori);
    // Eigen expects an axis of length 1, and 0.36 + 0.64 = 1 satisfies that. The reference is
    // computed in double from the same decimals; the float inputs differ from them by less than
    // 1e-7, well inside the tolerance of 1e-6.
    const Eigen::Quaterniond axisAngle(Eigen::AngleAxisd(1.2, Eigen::Vector3d(0.6, 0, 0.8)));
    EXPECT_LT(RotationDistance(ToEigen(v.GetOri()->GetQuat()), axisAngle), 1e-6);
    // Euler angles x, y, z (a long and a text convert to floats too).
    ASSERT_EQ(ReadTree(Func41({Float(0.3f), Str("-0.5"), Float(1.1f)}))->Evaluate(true, v, &framework), 1);
    // The number of arguments picks the form: two are axis and angle, three are Euler angles. The
    // kind alone proves little here because v already held an orientation from the first half; the
    // distance below shows that it was replaced.
    ASSERT_EQ(v.GetKind(), K::Ori);
    const Eigen::Quaterniond euler(EulerMatrix(0.3, -0.5, 1.1));
    EXPECT_LT(RotationDistance(ToEigen(v.GetOri()->GetQuat()), euler), 1e-6);
}

}  // namespace jsnode_eval_test
