// node as the oracle of expression evaluation where the expression rules are
// script's: a seeded generator builds a table of expressions over bool,
// int32, float and string literals, each as a hand-built node record and
// as a script text printed with wrappers that make script compute in int32
// (|0, Math.imul) or binary32 (Math.fround); one node run evaluates the
// whole table, and every value must agree in kind and value (transcendental
// functions within 1 ulp).
//
// Left out of the table, because the rules differ from script's (they are
// in JSNodeEvalTest's known answers): long division, division by zero,
// failing operands, the text of floats, NaN, substring with a negative or
// swapped end, and comparisons that convert texts to numbers.
#include "behaviours/scripts/JSNode.h"
#include "tests/TestPaths.h"
#include "tests/behaviours/ExpressionTestSupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace jsnode_oracle_test {

using namespace zexpr;

// The values run from 0 to 3 without gaps, and the generator relies on it: static_cast<T>(Pick(4))
// and static_cast<T>(i % 4) turn a number straight into a type.
enum class T { Bool, Int, Float, Str };

// Both forms of one expression. They must compute the same value step by step, and type is the
// kind that both results must have, so a generator branch that lets the kind depend on its
// operands has to settle it before it returns.
struct ZExpr {
    Bytes rec;
    std::string js;
    T type;
};

// Nine significant digits identify every finite binary32 value, so Math.fround of this text gives
// back exactly f. A shorter text would feed node a different operand from the one in the record.
std::string FloatText(float f) {
    char text[64];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(f));
    return text;
}

// JS texts of literals; floats are rounded to binary32 by Math.fround.
std::string JsString(const std::string& s) {
    // Nothing is escaped, so the text must hold no quote, backslash or line break. The literal
    // pool and the find texts of GenStr keep to that.
    return "\"" + s + "\"";
}

// The order of the random draws is part of the result: operands are drawn in separate declarators,
// which C++ evaluates left to right. Drawing them as arguments of one call would leave their
// order, and so the table, to the compiler.
class ZGenerator {
public:
    explicit ZGenerator(uint32_t seed) : m_rng(seed) {}

    // The only way into the recursion. Each operation passes depth - 1 on, so the tree ends in
    // literals at depth 0 at the latest, and one call in four stops earlier, which mixes shallow
    // and deep operands.
    ZExpr Gen(T type, int depth) {
        if (depth <= 0 || Chance(0.25)) return Literal(type);
        switch (type) {
            case T::Int:
                return GenInt(depth - 1);
            case T::Float:
                return GenFloat(depth - 1);
            case T::Bool:
                return GenBool(depth - 1);
            case T::Str:
                return GenStr(depth - 1);
        }
        // Reached only for a value outside the four enumerators.
        return Literal(type);
    }

    // One real function of a literal in its domain.
    ZExpr RealFunction() {
        // The range of each function keeps its result real and finite: asin and acos stay in [-1,
        // 1], log starts above 0, tan stops at 1.5, short of pi/2 (about 1.571), and exp(30) is
        // about 1e13, well inside binary32.
        struct Fn {
            uint8_t n;
            const char* js;
            float low, high;
        };
        static const Fn fns[] = {
            {14, "Math.asin", -1, 1},  {15, "Math.acos", -1, 1},   {16, "Math.atan", -50, 50},
            {19, "Math.cos", -20, 20}, {20, "Math.exp", -30, 30},  {22, "Math.log", 0.001f, 1e6f},
            {27, "Math.sin", -20, 20}, {28, "Math.sqrt", 0, 1e6f}, {29, "Math.tan", -1.5f, 1.5f}};
        // The two functions of two arguments are drawn first: atan2 takes 20% of the calls, pow
        // 20% of the remaining 80%, that is 16%, and the nine rows above share the other 64%. The
        // record of function 17 takes y before x, as Math.atan2 does.
        if (Chance(0.2)) {
            const float y = Uniform(-10, 10), x = Uniform(-10, 10);
            return {Func(17, {Float(y), Float(x)}),
                    "Math.fround(Math.atan2(" + Fround(y) + ", " + Fround(x) + "))", T::Float};
        }
        if (Chance(0.2)) {
            // The base stays above 0 because a negative base with a fractional exponent gives NaN.
            // The extremes are about 0.01 to the power -5, which is 1e10, and 20 to the power 5,
            // which is 3.2e6.
            const float b = Uniform(0.01f, 20), e = Uniform(-5, 5);
            return {Func(25, {Float(b), Float(e)}),
                    "Math.fround(Math.pow(" + Fround(b) + ", " + Fround(e) + "))", T::Float};
        }
        const Fn& fn = fns[Pick(std::size(fns))];
        const float x = Uniform(fn.low, fn.high);
        return {Func(fn.n, {Float(x)}), "Math.fround(" + std::string(fn.js) + "(" + Fround(x) + "))",
                T::Float};
    }

private:
    bool Chance(double p) { return std::uniform_real_distribution<double>(0, 1)(m_rng) < p; }
    // The bounds of the distribution are inclusive, hence n - 1. n must be at least 1, since 0 - 1
    // would wrap to the largest size_t.
    size_t Pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(m_rng); }
    float Uniform(float a, float b) { return std::uniform_real_distribution<float>(a, b)(m_rng); }
    // A decimal text alone is a double in script. For 0.1 the two sides would then start from
    // different operands.
    static std::string Fround(float f) { return "Math.fround(" + FloatText(f) + ")"; }

    // Half of the draws are edge values, a quarter small numbers and a quarter come from the whole
    // int32 range. Among the edges, 46341 is the smallest positive int whose square (2147488281)
    // overflows int32, 65536 squared wraps to 0, and 16777217 is the first positive integer that
    // binary32 cannot hold.
    int32_t IntLiteralValue() {
        static const int32_t edges[] = {0,   1,     -1,    2,         7,         -7,
                                        100, 65536, 46341, INT32_MAX, INT32_MIN, 16777217};
        if (Chance(0.5)) return edges[Pick(std::size(edges))];
        if (Chance(0.5)) return std::uniform_int_distribution<int32_t>(-1000, 1000)(m_rng);
        return static_cast<int32_t>(m_rng());
    }
    float FloatLiteralValue() {
        // Eighths between -8 and 8 are exact in binary32. They bring up whole numbers, halves that
        // test rounding, zero, and equal operands, which the wide uniform range would hardly ever
        // produce.
        if (Chance(0.3)) return static_cast<float>(std::uniform_int_distribution<int>(-64, 64)(m_rng)) / 8.0f;
        return Uniform(-1000, 1000);
    }
    std::string StrLiteralValue() {
        // The texts are plain ASCII, so changing case and comparing go byte by byte on both sides.
        // They include prefixes (a, abc), the same word in two cases (Hello, hello), a repeated
        // part (banana) and "0", which counts as true although the number 0 does not.
        static const char* pool[] = {"",   "a",   "abc",   "Hello", "banana", "x y",
                                     "an", "ABC", "Zebra", "n",     "0",      "hello"};
        return pool[Pick(std::size(pool))];
    }

    ZExpr Literal(T type) {
        switch (type) {
            case T::Bool: {
                const bool b = Chance(0.5);
                return {Bool(b), b ? "true" : "false", T::Bool};
            }
            case T::Int: {
                const int32_t v = IntLiteralValue();
                // The parentheses keep the sign of a negative literal attached to its digits
                // wherever the text is pasted.
                return {Long(v), "(" + std::to_string(v) + ")", T::Int};
            }
            case T::Float: {
                const float f = FloatLiteralValue();
                return {Float(f), Fround(f), T::Float};
            }
            case T::Str: {
                const std::string s = StrLiteralValue();
                return {Str(s), JsString(s), T::Str};
            }
        }
        return {};
    }

    // An integer operand: an int or, sometimes, a bool (which takes part as 0 or 1).
    ZExpr IntOperand(int depth) { return Chance(0.15) ? Gen(T::Bool, depth) : Gen(T::Int, depth); }
    // A float operand: mostly floats, sometimes an int or bool, rounded to binary32.
    ZExpr FloatOperand(int depth) {
        if (Chance(0.7)) return Gen(T::Float, depth);
        // The type stays Int or Bool although the script text is now a float, and GenFloat uses
        // this to see whether a real float operand is present. The rounding matters for large
        // ints: 16777217 becomes 16777216.
        ZExpr e = IntOperand(depth);
        e.js = "Math.fround(" + e.js + ")";
        return e;
    }
    ZExpr NonZeroFloatLiteral() {
        float f = FloatLiteralValue();
        // Zero and small divisors are replaced, 0.375 by 2.25 and -0.25 by -1.5. With a magnitude
        // of at least 0.5 a quotient is at most twice its dividend.
        if (std::fabs(f) < 0.5f) f = f < 0 ? -1.5f : 2.25f;
        return {Float(f), Fround(f), T::Float};
    }

    // The largest or smallest of the arguments: an argument list under
    // function 23 or 24, Math.max or Math.min in script.
    static ZExpr Extreme(bool largest, const std::vector<ZExpr>& args, T type) {
        // The record and the script text list the arguments in the same order. args must not be
        // empty, because Math.max() without arguments is -Infinity, and the caller must make sure
        // that the arguments lead to a result of the given type.
        std::vector<Bytes> recs;
        std::string js = largest ? "Math.max(" : "Math.min(";
        for (size_t i = 0; i < args.size(); ++i) {
            recs.push_back(args[i].rec);
            js += (i ? ", " : "") + args[i].js;
        }
        const Bytes list = Rec(20404, Cat({U32(static_cast<uint32_t>(recs.size())), Cat(recs)}));
        return {Func(largest ? 23 : 24, {list}), js + ")", type};
    }

    // The forms that hand on the value of one operand unchanged, usable for every type. An operand
    // whose value can become the result is generated with the requested type; one that is only
    // tested or dropped may have any type.
    ZExpr Common(T type, int depth) {
        switch (Pick(3)) {
            case 0: {
                // The condition is judged by its truth value, so it may be a number or a text.
                // Both arms have the requested type, which keeps the result kind the same
                // whichever arm is taken.
                const ZExpr c = Gen(static_cast<T>(Pick(4)), depth), a = Gen(type, depth),
                            b = Gen(type, depth);
                return {Cond(c.rec, a.rec, b.rec), "((" + c.js + ") ? (" + a.js + ") : (" + b.js + "))",
                        type};
            }
            case 1: {
                // The value of the first element is dropped and the second is the result, just as
                // with the comma operator.
                const ZExpr a = Gen(static_cast<T>(Pick(4)), depth), b = Gen(type, depth);
                return {Src(a.rec, b.rec), "((" + a.js + "), (" + b.js + "))", type};
            }
            default: {
                // The operators return one of their operands, not a bool: 0 || 5 is 5 and 0 && 5
                // is 0. Two operands of different types would make the result kind depend on their
                // values.
                const ZExpr a = Gen(type, depth), b = Gen(type, depth);
                const bool orOp = Chance(0.5);
                return {Log(orOp ? 0 : 1, a.rec, b.rec),
                        "((" + a.js + (orOp ? ") || (" : ") && (") + b.js + "))", type};
            }
        }
    }

    ZExpr GenInt(int depth) {
        // Case labels that share a branch give it more weight: addition and subtraction get 2 of
        // the 12 draws, and the default gets the single draw of 11.
        switch (Pick(12)) {
            case 0:
            case 1: {
                const ZExpr a = IntOperand(depth), b = IntOperand(depth);
                const bool add = Chance(0.5);
                // The sum of two int32 values is exact in a double, and | 0 then wraps it:
                // 2147483647 + 1 becomes -2147483648. Bools count as numbers, so true + true is 2.
                return {Add(add ? 0 : 1, a.rec, b.rec),
                        "((" + a.js + (add ? ") + (" : ") - (") + b.js + ") | 0)", T::Int};
            }
            case 2: {
                const ZExpr a = IntOperand(depth), b = IntOperand(depth);
                // Math.imul is needed because a product can exceed 2^53, where a double loses low
                // bits before | 0 could wrap it. 65536 * 65536 gives 0.
                return {Mul(0, a.rec, b.rec), "Math.imul(" + a.js + ", " + b.js + ")", T::Int};
            }
            case 3: {
                const ZExpr a = IntOperand(depth);
                // The divisor is a literal because a generated operand could turn out to be 0. The
                // sign follows the dividend, so -7 % 2 is -1, and | 0 turns a negative zero such
                // as that of -7 % 7 into 0. INT32_MIN % -1 is within reach, and script answers 0.
                int32_t d = IntLiteralValue();
                if (d == 0) d = 3;
                return {Mul(2, a.rec, Long(d)), "((" + a.js + ") % (" + std::to_string(d) + ") | 0)", T::Int};
            }
            case 4: {
                // Only INT32_MIN reaches the cap: its negation 2147483648 becomes 2147483647.
                // Wrapping with | 0, as in the sums, would give INT32_MIN again.
                const ZExpr a = IntOperand(depth);
                // Negation saturates at the top of the int32 range.
                return {Neg(a.rec), "Math.min(-(" + a.js + "), 2147483647)", T::Int};
            }
            case 5: {
                // Unary plus turns a bool into the number 0 or 1, so the expected kind is Long
                // although the operand is a bool.
                const ZExpr a = Gen(T::Bool, depth);
                return {Unary(5, a.rec), "(+(" + a.js + "))", T::Int};
            }
            case 6: {
                const ZExpr a = Gen(T::Int, depth);
                // Functions 0 and 13 must agree on ints. Unlike negation, the absolute value
                // wraps: that of INT32_MIN is 2147483648, which | 0 brings back to INT32_MIN. On a
                // text, function 0 gives the length instead, as in case 8.
                const uint8_t f = Chance(0.5) ? 0 : 13;
                return {Func(f, {a.rec}), "(Math.abs(" + a.js + ") | 0)", T::Int};
            }
            case 7: {
                // The start position may be any int. In script a negative one counts as 0, so
                // "abc".lastIndexOf("a", -7) is 0, and searching an empty text from 100 in "abc"
                // gives its length, 3.
                const ZExpr s = Gen(T::Str, depth), n = Gen(T::Str, depth), i = IntOperand(depth);
                const bool last = Chance(0.5);
                return {Func(last ? 35 : 34, {s.rec, n.rec, i.rec}),
                        "(" + s.js + ")." + (last ? "lastIndexOf(" : "indexOf(") + n.js + ", " + i.js + ")",
                        T::Int};
            }
            case 8: {
                const ZExpr s = Gen(T::Str, depth);
                return {Func(0, {s.rec}), "(" + s.js + ").length", T::Int};
            }
            case 9: {
                // Largest or smallest of ints: 1 to 4 arguments.
                const bool largest = Chance(0.5);
                std::vector<ZExpr> args;
                const size_t n = 1 + Pick(4);
                // The first argument is a real int; the others may be bools, which count as 0 or
                // 1. A list of bools alone is therefore not generated.
                args.push_back(Gen(T::Int, depth));
                while (args.size() < n) args.push_back(IntOperand(depth));
                return Extreme(largest, args, T::Int);
            }
            case 10: {
                // A float to a long, truncated or rounded (halves up); both
                // saturate at the ends of the int32 range.
                const ZExpr a = Gen(T::Float, depth);
                // 2.5 rounds to 3 and truncates to 2, while -2.5 gives -2 either way. The function
                // sat is defined at the head of the script that the test writes.
                const bool round = Chance(0.5);
                return {Func(round ? 26 : 31, {a.rec}),
                        std::string("sat(") + (round ? "Math.round(" : "Math.trunc(") + a.js + "))", T::Int};
            }
            default:
                return Common(T::Int, depth);
        }
    }

    ZExpr GenFloat(int depth) {
        switch (Pick(9)) {
            case 0:
            case 1:
            case 2: {
                // At least one float operand makes the operation a float one.
                ZExpr a = FloatOperand(depth), b = FloatOperand(depth);
                // Without this, two int operands such as 2 and 3 would make the evaluator work in
                // integers and return a Long where a Float is expected.
                if (a.type != T::Float && b.type != T::Float) a = Gen(T::Float, depth);
                // The number picks the script operator, and 0 and 1 are also the operator numbers
                // of Add; 2 goes to Mul as its operator 0. Script computes in double, and rounding
                // one such operation to binary32 gives the same value as computing it in binary32,
                // so each operation needs its own Math.fround.
                const int op = static_cast<int>(Pick(3));
                const char* js[] = {" + ", " - ", " * "};
                const Bytes rec =
                    op == 2 ? Mul(0, a.rec, b.rec) : Add(static_cast<uint8_t>(op), a.rec, b.rec);
                return {rec, "Math.fround((" + a.js + ")" + js[op] + "(" + b.js + "))", T::Float};
            }
            case 3: {
                const ZExpr a = Gen(T::Float, depth), b = NonZeroFloatLiteral();
                const bool rem = Chance(0.4);
                return {Mul(rem ? 2 : 1, a.rec, b.rec),
                        "Math.fround((" + a.js + ")" + (rem ? " % " : " / ") + "(" + b.js + "))", T::Float};
            }
            case 4: {
                const ZExpr a = Gen(T::Float, depth);
                // Changing the sign is exact, so no rounding is needed here.
                return {Neg(a.rec), "(-(" + a.js + "))", T::Float};
            }
            case 5: {
                const ZExpr a = Gen(T::Float, depth);
                static const struct {
                    uint8_t n;
                    const char* js;
                } fns[] = {{0, "Math.abs"}, {13, "Math.abs"}, {18, "Math.ceil"}, {21, "Math.floor"}};
                const auto& fn = fns[Pick(std::size(fns))];
                return {Func(fn.n, {a.rec}), "Math.fround(" + std::string(fn.js) + "(" + a.js + "))",
                        T::Float};
            }
            case 6: {
                const ZExpr a = Gen(T::Float, depth);
                const bool toRadians = Chance(0.5);
                // The script multiplies, then divides, both in double, and rounds once at the end.
                // These expressions are compared exactly, not within 1 ulp, so the order of the
                // two steps can decide the last bit.
                return {Func(toRadians ? 42 : 43, {a.rec}),
                        "Math.fround((" + a.js + ")" + (toRadians ? " * Math.PI / 180" : " * 180 / Math.PI") +
                            ")",
                        T::Float};
            }
            case 7: {
                const bool largest = Chance(0.5);
                std::vector<ZExpr> args;
                const size_t n = 2 + Pick(3);
                while (args.size() < n) args.push_back(FloatOperand(depth));
                // One place, chosen at random, is overwritten with a real float. It makes the
                // result a Float even if all the operands drawn before were ints or bools.
                args[Pick(n)] = Gen(T::Float, depth);
                return Extreme(largest, args, T::Float);
            }
            default:
                return Common(T::Float, depth);
        }
    }

    ZExpr GenBool(int depth) {
        switch (Pick(8)) {
            case 0:
            case 1: {
                // Relational: ints with ints, numbers with a float, texts with texts.
                static const char* ops[] = {" < ", " > ", " <= ", " >= "};
                // The operator number in the record is also the index into ops, so the order of
                // the four texts must not change.
                const uint8_t op = static_cast<uint8_t>(Pick(4));
                ZExpr a, b;
                switch (Pick(3)) {
                    case 0:
                        a = IntOperand(depth), b = IntOperand(depth);
                        break;
                    case 1:
                        a = Gen(T::Float, depth), b = FloatOperand(depth);
                        break;
                    default:
                        a = Gen(T::Str, depth), b = Gen(T::Str, depth);
                        break;
                }
                // The float was drawn on the left; the swap lets it stand on either side. Both
                // forms of an operand move together.
                if (Chance(0.5)) std::swap(a, b);
                return {Rel(op, a.rec, b.rec), "((" + a.js + ")" + ops[op] + "(" + b.js + "))", T::Bool};
            }
            case 2:
            case 3: {
                const bool equal = Chance(0.5);
                ZExpr a, b;
                switch (Pick(4)) {
                    case 0:
                        // An int and a bool compare as numbers: 1 == true holds and 2 == true does
                        // not.
                        a = IntOperand(depth), b = IntOperand(depth);
                        break;
                    case 1:
                        a = Gen(T::Float, depth), b = FloatOperand(depth);
                        break;
                    case 2:
                        a = Gen(T::Bool, depth), b = Gen(T::Bool, depth);
                        break;
                    default:
                        a = Gen(T::Str, depth), b = Gen(T::Str, depth);
                        break;
                }
                return {Equ(equal ? 0 : 1, a.rec, b.rec),
                        "((" + a.js + (equal ? ") == (" : ") != (") + b.js + "))", T::Bool};
            }
            case 4: {
                // Any type is allowed because only the truth value counts: 0, false and the empty
                // text are false, while the text "0" is true.
                const ZExpr a = Gen(static_cast<T>(Pick(4)), depth);
                return {Not(a.rec), "(!(" + a.js + "))", T::Bool};
            }
            case 5: {
                const ZExpr a = Gen(static_cast<T>(Pick(4)), depth);
                return {Func(30, {a.rec}), "(!!(" + a.js + "))", T::Bool};
            }
            default:
                return Common(T::Bool, depth);
        }
    }

    ZExpr GenStr(int depth) {
        switch (Pick(9)) {
            case 0:
            case 1: {
                // One operand is always a text, which turns + into a joining of texts: 5 + "n" is
                // "5n" and "a" + true is "atrue".
                ZExpr a = Gen(T::Str, depth), b = Gen(static_cast<T>(Pick(4)), depth);
                if (b.type == T::Float) b = Gen(T::Str, depth);  // float texts are "%.4g": not script's
                if (Chance(0.5)) std::swap(a, b);
                return {Add(0, a.rec, b.rec), "((" + a.js + ") + (" + b.js + "))", T::Str};
            }
            case 2: {
                const ZExpr a = Chance(0.5) ? Gen(T::Int, depth) : Gen(T::Bool, depth);
                return {Func(33, {a.rec}), "String(" + a.js + ")", T::Str};
            }
            case 3: {
                // An int operand checks that the function first turns its argument into text. The
                // script needs String() for that, as numbers have no toLowerCase.
                const ZExpr a = Chance(0.7) ? Gen(T::Str, depth) : Gen(T::Int, depth);
                const bool lower = Chance(0.5);
                return {Func(lower ? 39 : 40, {a.rec}),
                        "String(" + a.js + ")." + (lower ? "toLowerCase()" : "toUpperCase()"), T::Str};
            }
            case 4: {
                const ZExpr s = Chance(0.8) ? Gen(T::Str, depth) : Gen(T::Int, depth);
                // The find text is never empty, since split("") would cut the text into single
                // characters. Split and join replace every occurrence, where replace() with a text
                // pattern stops after the first: "banana" with "an" replaced by "x" gives "bxxa".
                static const char* finds[] = {"a", "an", "l", "A", "x"};
                const std::string find = finds[Pick(std::size(finds))];
                const ZExpr with = Gen(T::Str, depth);
                return {Func(36, {s.rec, Str(find), with.rec}),
                        "String(" + s.js + ").split(" + JsString(find) + ").join(" + with.js + ")", T::Str};
            }
            case 5: {
                const ZExpr s = Gen(T::Str, depth);
                // Positions go up to 7, beyond the longest pool text of 6 characters, so ends past
                // the text are covered: "abc".substring(1, 7) is "bc".
                int32_t a = static_cast<int32_t>(Pick(8)), b = static_cast<int32_t>(Pick(8));
                if (a > b) std::swap(a, b);
                return {Func(37, {s.rec, Long(a), Long(b)}),
                        "(" + s.js + ").substring(" + std::to_string(a) + ", " + std::to_string(b) + ")",
                        T::Str};
            }
            case 6: {
                // The third argument is a count here, not an end as in function 37. A negative
                // start counts from the end, so "banana".substr(-2, 1) is "n", and a count of 0 or
                // below gives an empty text.
                const ZExpr s = Gen(T::Str, depth), start = IntOperand(depth), count = IntOperand(depth);
                return {Func(38, {s.rec, start.rec, count.rec}),
                        "(" + s.js + ").substr(" + start.js + ", " + count.js + ")", T::Str};
            }
            default:
                return Common(T::Str, depth);
        }
    }

    std::mt19937 m_rng;
};

std::string Hex(const std::string& s) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    // The byte must be unsigned, as a negative char would index before the digits. The output has
    // to match the hex of Buffer in node: lower case, two digits a byte.
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string RunNode(const std::string& script) {
    const std::string path = std::string(VARNEL_BINARY_DIR) + "/expression_oracle.js";
    // The temporary stream is closed at the end of this statement, so the whole script is on disk
    // before node starts.
    std::ofstream(path) << script;
    std::string output;
    // Error messages join the normal output, so a script that does not run shows its reason in the
    // test failure. If no pipe opens, the empty result fails later at the first missing line.
    FILE* pipe = popen(("node " + path + " 2>&1").c_str(), "r");
    if (!pipe) return output;
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    // The pipe has been read to its end before this wait; otherwise node could block on a full
    // pipe. The caller recognises a failed run by the prefix added below.
    const int status = pclose(pipe);
    if (status != 0) output = "node failed: " + output;
    return output;
}

// Distance in binary32 steps (same sign, finite).
int64_t UlpDistance(float a, float b) {
    // Catches +0 against -0, whose bit patterns lie far apart.
    if (a == b) return 0;
    if (std::signbit(a) != std::signbit(b)) return INT64_MAX;
    // Among values of one sign, neighbouring floats have neighbouring bit patterns: 1.0f is
    // 0x3F800000 and the next float is 0x3F800001, a distance of 1.
    return std::llabs(static_cast<int64_t>(std::bit_cast<int32_t>(a)) - std::bit_cast<int32_t>(b));
}

TEST(JSNodeOracleTest, ExpressionsAgreeWithNodeWhereTheRulesAreScripts) {
    ZGenerator gen(20260612);
    std::vector<ZExpr> table;
    std::vector<bool> approximate;
    for (int i = 0; i < 3000; ++i) {
        // Type and depth both follow i % 4: bools start at depth 1, ints at 2, floats at 3 and
        // texts at 4, with 750 expressions of each. The vector approximate runs parallel to table
        // and must grow with it.
        table.push_back(gen.Gen(static_cast<T>(i % 4), 1 + i % 4));
        approximate.push_back(false);
    }
    for (int i = 0; i < 600; ++i) {
        table.push_back(gen.RealFunction());
        approximate.push_back(true);
    }

    // The function k prints one line per value: a tag, a space and the value. Texts go out as hex,
    // so that no content can disturb the lines, and String(v) gives enough digits for strtod to
    // recover the same double. It prints -0 as 0, so the sign of zero is not compared.
    std::string script =
        "'use strict';\n"
        "const out = [];\n"
        "function k(v) {\n"
        "  if (typeof v === 'boolean') return 'B ' + (v ? 1 : 0);\n"
        "  if (typeof v === 'string') return 'S ' + Buffer.from(v, 'latin1').toString('hex');\n"
        "  if (typeof v === 'number') return 'N ' + String(v);\n"
        "  return 'U';\n"
        "}\n"
        "function sat(x) { return Math.max(-2147483648, Math.min(2147483647, x)); }\n";
    for (const ZExpr& e : table) script += "out.push(k(" + e.js + "));\n";
    script += "process.stdout.write(out.join('\\n') + '\\n');\n";
    const std::string output = RunNode(script);
    ASSERT_EQ(output.rfind("node failed", 0), std::string::npos) << output.substr(0, 2000);

    std::istringstream lines(output);
    ZStreamFramework framework;
    int compared = 0;
    for (size_t i = 0; i < table.size(); ++i) {
        std::string line;
        // Line i belongs to table[i], since the script pushes its answers in table order.
        ASSERT_TRUE(std::getline(lines, line)) << "node answered " << i << " of " << table.size();
        const ZExpr& e = table[i];
        SCOPED_TRACE("expression " + std::to_string(i) + ": " + e.js + "  node: " + line);
        int32_t read = 0;
        auto tree = ReadTree(e.rec, &read);
        // Checked before the tree is used, because a record that was refused gives no tree.
        ASSERT_EQ(read, 7);
        CZTypedValue v;
        ASSERT_EQ(tree->Evaluate(true, v, &framework), 1);
        const char tag = line.empty() ? '?' : line[0];
        // An empty text arrives as the tag and a space alone, two characters, and becomes an empty
        // value here.
        const std::string value = line.size() > 2 ? line.substr(2) : "";
        switch (e.type) {
            case T::Bool:
                ASSERT_EQ(tag, 'B');
                ASSERT_EQ(v.GetKind(), CZValueKind::Bool);
                EXPECT_EQ(v.GetBool(), value == "1");
                break;
            case T::Int:
                ASSERT_EQ(tag, 'N');
                ASSERT_EQ(v.GetKind(), CZValueKind::Long);
                EXPECT_EQ(static_cast<double>(v.GetLong()), std::strtod(value.c_str(), nullptr));
                break;
            case T::Float: {
                ASSERT_EQ(tag, 'N');
                ASSERT_EQ(v.GetKind(), CZValueKind::Float);
                const double want = std::strtod(value.c_str(), nullptr);
                // Checks the script text rather than the evaluator: a missing Math.fround would
                // leave a double that binary32 cannot hold. A NaN fails here too, as it does not
                // equal itself.
                ASSERT_EQ(static_cast<double>(static_cast<float>(want)), want) << "not a binary32 value";
                if (approximate[i])
                    EXPECT_LE(UlpDistance(v.GetFloat(), static_cast<float>(want)), 1) << v.GetFloat();
                else
                    EXPECT_EQ(v.GetFloat(), static_cast<float>(want));
                break;
            }
            case T::Str:
                ASSERT_EQ(tag, 'S');
                ASSERT_EQ(v.GetKind(), CZValueKind::String);
                EXPECT_EQ(Hex(v.GetText() ? v.GetText() : ""), value);
                break;
        }
        ++compared;
    }
    EXPECT_EQ(compared, static_cast<int>(table.size()));
}

}  // namespace jsnode_oracle_test
