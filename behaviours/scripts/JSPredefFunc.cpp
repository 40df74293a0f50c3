// The 44 predefined functions of expressions (CZJSNode_PredefFunc).
//
// Real functions take a float argument and give a float, computed in double
// precision and rounded once. Texts follow CZString's rules for positions;
// a replacement whose result would pass kMaxEvalTextLength gives no value.
//
// Evaluate recurses into the arguments through the small helpers below, one
// per group of functions, so that the deep path of a nested tree never holds
// the locals of the functions it does not take.
#include "behaviours/scripts/JSNode.h"
#include "foundation/math/Orientation.h"
#include "foundation/math/Random.h"
#include "foundation/text/String.h"
#include "foundation/values/TypedValueOps.h"
#include "foundation/values/TypedValueText.h"
#include "platform/system/LocalTime.h"
#include "scene/world/Clock.h"
#include "scene/world/FrameworkInterface.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <numbers>

namespace {

using K = CZValueKind;

// Converts the argument in place, so the caller's value is a float afterwards and its former kind
// is lost.
float ToFloat(CZTypedValue& value) {
    ZValueToFloat(value);
    return value.GetFloat();
}

void SetFloatResult(CZTypedValue& out, double x) {
    out.ClearAndSetKindWord(K::None);
    out.SetFloat(static_cast<float>(x));
}

// Functions of one argument that work on the value's own kind or a float.
[[gnu::noinline]] int32_t ApplyOneArgument(int32_t function, int32_t code, CZTypedValue& out) {
    // Here out is both argument and result, and code is the argument's own success code, passed on
    // unchanged. This first switch takes the functions that must see the value before it is forced
    // to a float; the rest break out to the float functions below.
    switch (function) {
        case 0:
        case 13:
        case 18:
        case 21:
        case 26: {
            // The function and the argument's kind together decide what to convert to, so rounding
            // or taking a magnitude is not limited to floats. K::None means the function does not
            // accept this kind.
            const K kind = ZPredefFuncArgKind(function, out.GetKind());
            if (kind == K::None) return kEvalNoValue;
            ZConvertValue(out, kind);
            if (function == 0) out.SetMagnitudeOf(out);
            if (function == 13) out.SetAbs(out);
            if (function == 18) out.SetCeil(out);
            if (function == 21) out.SetFloor(out);
            if (function == 26) out.SetRound(out);
            return code;
        }
        case 30:
            ZValueToBool(out);
            return code;
        case 31:
            ZValueToLong(out);
            return code;
        case 32:
            ZValueToNumber(out, true);
            return code;
        case 33:
            ZValueToString(out, false);
            return code;
        case 39:
        case 40: {
            // The text is built in a separate string because out is the source being formatted; it
            // is cleared only after it has been read.
            CZString text;
            ZFormatValue(out, text, false);
            if (function == 39)
                text.ToLower();
            else
                text.ToUpper();
            out.ClearAndSetKindWord(K::None);
            out.SetString(text.GetText());
            return code;
        }
        default:
            break;
    }
    const double x = ToFloat(out);
    switch (function) {
        case 14:
        case 15:
            // Outside -1 to 1 the arcsine and arccosine have no real result, so the function gives
            // no value rather than a NaN.
            if (x < -1.0 || x > 1.0) return kEvalNoValue;
            SetFloatResult(out, function == 14 ? std::asin(x) : std::acos(x));
            return code;
        case 16:
            SetFloatResult(out, std::atan(x));
            return code;
        case 19:
            SetFloatResult(out, std::cos(x));
            return code;
        case 20:
            SetFloatResult(out, std::exp(x));
            return code;
        case 22:
            if (x < 0.0) return kEvalNoValue;
            // The logarithm of 0 would be minus infinity; the lowest finite float stands in for
            // it. Negative arguments have already been refused.
            SetFloatResult(out, x == 0.0 ? -FLT_MAX : std::log(x));
            return code;
        case 27:
            SetFloatResult(out, std::sin(x));
            return code;
        case 28:
            if (x < 0.0) return kEvalNoValue;
            SetFloatResult(out, std::sqrt(x));
            return code;
        case 29:
            SetFloatResult(out, std::tan(x));
            return code;
        case 42:
            SetFloatResult(out, x * std::numbers::pi / 180.0);
            return code;
        case 43:
            SetFloatResult(out, x * 180.0 / std::numbers::pi);
            return code;
        default:
            return kEvalNoValue;
    }
}

// Functions of two arguments (1-5, 17, 25).
[[gnu::noinline]] int32_t ApplyTwoArguments(int32_t function, CZTypedValue& a, CZTypedValue& b,
                                            CZTypedValue& out) {
    switch (function) {
        case 1: {
            const float length = ToFloat(b);
            // The first argument moves into out with its kind intact and is then given the
            // requested magnitude in place.
            out = std::move(a);
            out.SetMagnitude(length);
            return kEvalValue;
        }
        case 2: {
            K left = K::None, right = K::None;
            if (ZArithmeticKinds(kValueOpSubtract, a.GetKind(), b.GetKind(), left, right) == K::None)
                return kEvalNoValue;
            ZConvertValue(a, left);
            ZConvertValue(b, right);
            // The operand of vector kind has to be the in-place target. Swapping the order only
            // flips the sign of the difference, which the magnitude discards, so the distance is
            // the same either way.
            if (!ZIsVectorKind(left) && ZIsVectorKind(right)) {
                b.SubtractInPlace(a);
                SetFloatResult(out, b.Magnitude());
            } else {
                a.SubtractInPlace(b);
                SetFloatResult(out, a.Magnitude());
            }
            return kEvalValue;
        }
        case 3:
        case 4: {
            const CZVector3* u = a.GetVct3();
            const CZVector3* v = b.GetVct3();
            // Nothing is converted for the dot and cross products: both arguments must already
            // offer a Vct3.
            if (!u || !v) return kEvalNoValue;
            if (function == 3) {
                SetFloatResult(out, u->x * v->x + u->y * v->y + u->z * v->z);
            } else {
                // The order of the arguments sets the sign: (1,0,0) and (0,1,0) give (0,0,1), and
                // swapped they give (0,0,-1).
                const CZVector3 c{u->y * v->z - u->z * v->y, u->z * v->x - u->x * v->z,
                                  u->x * v->y - u->y * v->x};
                out.ClearAndSetKindWord(K::None);
                out.SetVct3(c);
            }
            return kEvalValue;
        }
        case 5: {
            const float low = ToFloat(a), high = ToFloat(b);
            // The division is done in float so that r keeps its fraction. With low 2, high 6 and r
            // = 0.25 the result is 2 + 0.25 * 4 = 3. A high below low needs no special case, since
            // the span is then negative.
            const float r = static_cast<float>(ZRandom()) / static_cast<float>(kRandomMax);
            out.ClearAndSetKindWord(K::None);
            out.SetFloat(low + r * (high - low));
            return kEvalValue;
        }
        case 17: {
            // The first argument is y and the second x, as in std::atan2, so arguments 1 and 0
            // give half of pi.
            const double y = ToFloat(a), x = ToFloat(b);
            SetFloatResult(out, std::atan2(y, x));
            return kEvalValue;
        }
        case 25: {
            const double base = ToFloat(a), exponent = ToFloat(b);
            // A negative base has a real power only for a whole exponent: -2 to the 3 gives -8,
            // while -2 to the 0.5 gives no value.
            if (base < 0.0 && exponent != std::trunc(exponent)) return kEvalNoValue;
            // Zero to a negative exponent would be infinite, so the largest finite float is
            // returned instead.
            SetFloatResult(out, base == 0.0 && exponent < 0.0 ? FLT_MAX : std::pow(base, exponent));
            return kEvalValue;
        }
        default:
            return kEvalNoValue;
    }
}

// Text functions of three arguments (34-38).
[[gnu::noinline]] int32_t ApplyTextFunction(int32_t function, CZTypedValue& a, CZTypedValue& b,
                                            CZTypedValue& c, CZTypedValue& out) {
    CZString text;
    if (function <= 36) {
        ZFormatValue(a, text, false);
    } else {
        ZValueToString(a, false);
        text.AssignCStr(a.GetText());
    }
    if (function <= 36) ZValueToString(b, false);
    // A null text is searched for as an empty one. Functions 37 and 38 do not use search, as their
    // second argument is a position.
    const char* search = b.GetText() ? b.GetText() : "";
    switch (function) {
        case 34:
        case 35: {
            ZValueToLong(c);
            const int32_t at =
                function == 34 ? text.IndexOf(search, c.GetLong()) : text.LastIndexOf(search, c.GetLong());
            out.ClearAndSetKindWord(K::None);
            out.SetLong(at);
            return kEvalValue;
        }
        case 36: {
            ZValueToString(c, false);
            const char* replacement = c.GetText() ? c.GetText() : "";
            // Nested replacements grow a text geometrically: refuse a result
            // beyond the limit before building it.
            const size_t found = std::strlen(search);
            // An empty search text must skip this block: strstr would find it at once and hit + 0
            // would never advance, so the loop would not end. The text is then returned unchanged.
            if (found > 0) {
                int64_t length = text.GetLength();
                const int64_t growth =
                    static_cast<int64_t>(std::strlen(replacement)) - static_cast<int64_t>(found);
                // Hits are counted without overlap, each search resuming after the previous match.
                // Replacing a by bbb in aXa starts at length 3 with a growth of 2; two hits give
                // 7.
                for (const char* hit = std::strstr(text.GetText(), search); hit;
                     hit = std::strstr(hit + found, search)) {
                    length += growth;
                    // Testing at each hit stops the scan early. While growth is positive the
                    // length only rises, so no result that would end within the limit is refused.
                    if (length > kMaxEvalTextLength) return kEvalNoValue;
                }
                text.ReplaceAll(search, replacement);
            }
            out.ClearAndSetKindWord(K::None);
            out.SetString(text.GetText());
            return kEvalValue;
        }
        default: {
            ZValueToLong(b);
            ZValueToLong(c);
            CZString part;
            if (function == 37)
                part.AssignSubstring(text.GetText(), b.GetLong(), c.GetLong());
            else
                part.AssignSubstr(text.GetText(), b.GetLong(), c.GetLong());
            out.ClearAndSetKindWord(K::None);
            out.SetString(part.GetText());
            return kEvalValue;
        }
    }
}

}  // namespace

namespace {

// Evaluates the first n arguments (n <= 3) into args; false when one fails.
[[gnu::noinline]] bool EvaluateArguments(CZJSNode& node, int32_t n, bool displayUnits, CZTypedValue* args,
                                         IZFramework* framework) {
    // The count is checked before GetChild is called, so a node with too few children gives no
    // value.
    if (node.GetChildCount() < n) return false;
    for (int32_t i = 0; i < n; ++i)
        if (!ZIsEvalSuccess(node.GetChild(i)->Evaluate(displayUnits, args[i], framework))) return false;
    return true;
}

[[gnu::noinline]] int32_t EvaluateTwoArgs(CZJSNode& node, int32_t function, bool displayUnits,
                                          CZTypedValue& out, IZFramework* framework) {
    CZTypedValue args[2];
    if (!EvaluateArguments(node, 2, displayUnits, args, framework)) return kEvalNoValue;
    return ApplyTwoArguments(function, args[0], args[1], out);
}

[[gnu::noinline]] int32_t EvaluateThreeArgs(CZJSNode& node, int32_t function, bool displayUnits,
                                            CZTypedValue& out, IZFramework* framework) {
    CZTypedValue args[3];
    if (!EvaluateArguments(node, 3, displayUnits, args, framework)) return kEvalNoValue;
    return ApplyTextFunction(function, args[0], args[1], args[2], out);
}

// The largest (23) or smallest (24) argument of the argument list.
[[gnu::noinline]] int32_t EvaluateExtreme(CZJSNode* list, bool largest, bool displayUnits, CZTypedValue& out,
                                          IZFramework* framework) {
    // A stream can put any node where the list belongs.
    if (!list || !list->IsKindOf(CZJSNode_ArgumentList::kClassID)) return kEvalNoValue;
    if (list->GetChildCount() == 0) {
        // With no arguments the result is the neutral starting point of the search: the lowest
        // float for the largest, the highest for the smallest.
        SetFloatResult(out, largest ? -FLT_MAX : FLT_MAX);
        return kEvalValue;
    }
    int32_t code = list->GetChild(0)->Evaluate(displayUnits, out, framework);
    if (!ZIsEvalSuccess(code)) return code;
    ZValueToNumber(out, true);
    CZTypedValue next;
    for (int32_t i = 1; i < list->GetChildCount(); ++i) {
        code = list->GetChild(i)->Evaluate(displayUnits, next, framework);
        if (!ZIsEvalSuccess(code)) return code;
        const K common = ZComparisonKind(0, out.GetKind(), next.GetKind());
        if (common != K::None) {
            // The conversion of out is kept, so the running result can change kind as later
            // arguments are compared with it.
            ZConvertValue(out, common);
            ZConvertValue(next, common);
        }
        // An argument that cannot be compared with the running result is skipped, whereas one that
        // fails to evaluate ends the function with its failure code.
        if (out.GetKind() != next.GetKind()) continue;
        const int32_t order = ZCompareValues(out, next);
        // The comparison is strict, so the earlier of two equal arguments stays. For the largest
        // of 3, 9 and 4, 9 replaces 3 and 4 changes nothing. The moved-from next is filled again
        // by the following evaluation.
        if (largest ? order < 0 : order > 0) out = std::move(next);
    }
    return code;
}

// An orientation from an axis and an angle, or from three Euler angles.
[[gnu::noinline]] int32_t EvaluateOrientation(CZJSNode& node, bool displayUnits, CZTypedValue& out,
                                              IZFramework* framework) {
    const int32_t n = node.GetChildCount();
    // Two arguments mean an axis and an angle, three mean Euler angles; no other count is
    // accepted.
    if (n != 2 && n != 3) return kEvalNoValue;
    CZTypedValue args[3];
    if (!EvaluateArguments(node, n, displayUnits, args, framework)) return kEvalNoValue;
    CZOrientation o;
    if (n == 2) {
        if (!ZIsConvertible(args[0].GetKind(), K::Vct3) || !ZIsConvertible(args[1].GetKind(), K::Float))
            return kEvalNoValue;
        ZValueToVct3(args[0]);
        const CZVector3* axis = args[0].GetVct3();
        if (!axis) return kEvalNoValue;
        o.SetFromAxisAngle(*axis, ToFloat(args[1]));
    } else {
        // The loop covers the whole array, which is right only because n is 3 in this branch.
        for (CZTypedValue& a : args)
            if (!ZIsConvertible(a.GetKind(), K::Float)) return kEvalNoValue;
        // Each ToFloat changes a different element, so the order in which the compiler evaluates
        // these arguments does not matter.
        o.SetEulerXYZ(ToFloat(args[0]), ToFloat(args[1]), ToFloat(args[2]));
    }
    out.ClearAndSetKindWord(K::None);
    out.SetOri(o);
    return kEvalValue;
}

[[gnu::noinline]] int32_t EvaluateDateTime(int32_t function, CZTypedValue& out) {
    ZLocalDateTime now;
    if (!ZGetLocalDateTime(now)) return kEvalNoValue;
    // The order of the fields must match functions 6 to 11, since the function number minus 6 is
    // the index: function 8 reads fields[2], the day. The dispatch in Evaluate keeps that index in
    // range.
    const int32_t fields[] = {now.year, now.month, now.day, now.hours, now.minutes, now.seconds};
    out.ClearAndSetKindWord(K::None);
    out.SetLong(fields[function - 6]);
    return kEvalValue;
}

}  // namespace

int32_t CZJSNode_PredefFunc::Evaluate(bool displayUnits, CZTypedValue& out, IZFramework* framework) {
    const int32_t f = m_function;
    // The helpers rely on this range check and on the dispatch below, since some of them index or
    // branch on the number without testing it fully.
    if (f < 0 || f > 43) return kEvalNoValue;
    if ((f >= 1 && f <= 5) || f == 17 || f == 25)
        return EvaluateTwoArgs(*this, f, displayUnits, out, framework);
    if (f >= 6 && f <= 11) return EvaluateDateTime(f, out);
    if (f == kClockTime) {
        CZClock* clock = framework ? framework->Entities().GetClock() : nullptr;
        // Without a framework or a clock there is no value, unlike the rates in
        // CZJSNode_ValueCache, which then take the time as 0.
        if (!clock) return kEvalNoValue;
        SetFloatResult(out, clock->GetTime());
        return kEvalValue;
    }
    // The arguments of 23 and 24 sit in a list node under child 0, so the child itself is passed
    // on unevaluated. The helper checks that it exists and is a list.
    if (f == 23 || f == 24) return EvaluateExtreme(GetChild(0), f == 23, displayUnits, out, framework);
    if (f >= 34 && f <= 38) return EvaluateThreeArgs(*this, f, displayUnits, out, framework);
    if (f == 41) return EvaluateOrientation(*this, displayUnits, out, framework);
    // The remaining functions take one argument, evaluated straight into out. Any failure code is
    // replaced by kEvalNoValue, while a success code travels through ApplyOneArgument to the
    // caller.
    const int32_t code = EvaluateChild(0, displayUnits, out, framework);
    if (!ZIsEvalSuccess(code)) return kEvalNoValue;
    return ApplyOneArgument(f, code, out);
}
