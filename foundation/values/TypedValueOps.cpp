// Typed-value arithmetic: promotion tables, in-place operators, comparisons,
// range tests and the one-argument operations.
#include "foundation/values/TypedValueOps.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>

namespace {

// The largest finite float; ZDivideRule answers with it, signed, when a Float is divided by zero.
constexpr float kFloatMax = 3.4028235e38f;
constexpr int32_t kLongMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kLongMax = std::numeric_limits<int32_t>::max();

using K = CZValueKind;
// "No common kind" and the kind None are the same value, so a result kind of None means the
// operation is not defined for its operands.
constexpr K kInvalid = K::None;

// The numbers are the row and column order of kComparison, and, less 3, of kVectorCommon. Changing
// the order here without reordering both tables would pair the wrong kinds. Kinds outside the
// tables, such as None, Geom and Box, give -1, which must be ruled out before indexing.
int KindIndex(K kind) {
    switch (kind) {
        case K::Bool:
            return 0;
        case K::Float:
            return 1;
        case K::Long:
            return 2;
        case K::Vct2:
            return 3;
        case K::Vct3:
            return 4;
        case K::Vct4:
            return 5;
        case K::Quat:
            return 6;
        case K::Ori:
            return 7;
        case K::Color:
            return 8;
        case K::String:
            return 9;
        default:
            return -1;
    }
}

// String is left out here, unlike in the conversions' own scalar test: ZArithmeticKinds first
// settles text joining and then counts a remaining String as a Float.
bool IsScalar(K kind) {
    return kind == K::Bool || kind == K::Float || kind == K::Long;
}

// Comparison promotion, rows the left kind, columns the right, both in
// KindIndex order.
constexpr K kComparison[10][10] = {
    /* Bool */ {K::Bool, K::Float, K::Long, K::Float, K::Float, K::Float, K::Float, K::Float, K::Float,
                K::Float},
    /* Float*/
    {K::Float, K::Float, K::Float, K::Float, K::Float, K::Float, K::Float, K::Float, K::Float, K::Float},
    /* Long */
    {K::Long, K::Float, K::Long, K::Float, K::Float, K::Float, K::Float, K::Float, K::Float, K::Float},
    /* Vct2 */
    {K::Float, K::Float, K::Float, K::Vct2, K::Vct2, K::Vct2, kInvalid, K::Vct2, K::Vct2, K::Float},
    /* Vct3 */
    {K::Float, K::Float, K::Float, K::Vct2, K::Vct3, K::Vct3, kInvalid, K::Vct3, K::Vct3, K::Float},
    /* Vct4 */
    {K::Float, K::Float, K::Float, K::Vct2, K::Vct3, K::Vct4, kInvalid, K::Vct3, K::Vct3, K::Float},
    /* Quat */
    {K::Float, K::Float, K::Float, kInvalid, kInvalid, kInvalid, K::Quat, K::Quat, kInvalid, K::Float},
    /* Ori  */ {K::Float, K::Float, K::Float, K::Vct2, K::Vct3, K::Vct4, K::Quat, K::Ori, K::Vct3, K::Float},
    /* Color*/
    {K::Float, K::Float, K::Float, K::Vct2, K::Vct3, K::Vct3, kInvalid, K::Vct3, K::Color, K::Float},
    /* Str  */
    {K::Float, K::Float, K::Float, K::Float, K::Float, K::Float, K::Float, K::Float, K::Float, K::String},
};

// Common kind of two vector operands, rows and columns Vct2, Vct3, Vct4,
// Quat, Ori, Color (KindIndex - 3).
constexpr K kVectorCommon[6][6] = {
    /* Vct2 */ {K::Vct2, K::Vct3, K::Vct4, kInvalid, K::Vct3, K::Vct3},
    /* Vct3 */ {K::Vct3, K::Vct3, K::Vct4, kInvalid, K::Vct3, K::Vct3},
    /* Vct4 */ {K::Vct4, K::Vct4, K::Vct4, kInvalid, K::Vct4, K::Vct4},
    /* Quat */ {kInvalid, kInvalid, kInvalid, K::Quat, K::Quat, kInvalid},
    /* Ori  */ {K::Vct3, K::Vct3, K::Vct4, K::Quat, K::Ori, K::Vct3},
    /* Color*/ {K::Vct3, K::Vct3, K::Vct4, kInvalid, K::Vct3, K::Color},
};

// The rotation of a Quat operand, or the synced quaternion of an Ori one.
std::optional<CZQuat> RotationOf(const CZTypedValue& v) {
    // The getters answer null for a kind that is not theirs, so trying them in turn finds the kind
    // as well. The rotation is returned as a copy, independent of the operand's payload.
    if (const CZQuat* q = v.GetQuat()) return *q;
    if (const CZOrientation* o = v.GetOri()) return o->GetQuat();
    return std::nullopt;
}

// A float operand (the right operand after promotion).
std::optional<float> FloatOf(const CZTypedValue& v) {
    // Nothing is converted here: a Long or Bool gives no value, so a Vct3 combined with an
    // unpromoted Long 2 stays unchanged. The operands have to be promoted beforehand.
    if (v.GetKind() == K::Float) return v.GetFloat();
    return std::nullopt;
}

// Signed overflow is undefined in C++, so the sum is formed in unsigned arithmetic, which wraps:
// 2147483647 + 1 gives -2147483648. WrapSub and WrapMul work the same way.
int32_t WrapAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
int32_t WrapSub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
int32_t WrapMul(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
// -2147483648 has no positive counterpart in 32 bits and comes back unchanged, so the result can
// still be negative.
int32_t WrapAbs(int32_t a) {
    return a < 0 ? WrapSub(0, a) : a;
}

// Long results of scaling: v x f rounded to the nearest integer with exact
// halves upward at every magnitude (a small nudge before rounding to nearest
// would be lost in double precision from |v x f| = 2^17 on), saturated to
// the int32 range; NaN gives 0.
int32_t RoundHalfUp(double x) {
    // Adding a half and taking the floor sends ties upward on both sides of zero: 2.5 gives 3 and
    // -2.5 gives -2.
    return ZTruncToLong(std::floor(x + 0.5));
}

// The half is added in double because a float sum could round up to the next whole number: for
// 0.49999997 it would become 1.0, and the floor would be 1 instead of 0.
float FloorHalfUp(float c) {
    return static_cast<float>(std::floor(static_cast<double>(c) + 0.5));
}

bool TextsEqual(const char* a, const char* b) {
    // strcmp must not get a null pointer. Two missing texts are equal, but a missing text differs
    // from an empty one.
    if (a == nullptr || b == nullptr) return a == b;
    return std::strcmp(a, b) == 0;
}

// A vector divided by a scalar, or component by component by a vector of
// its own kind; other right operands leave it unchanged.
template <typename V>
void DivideVector(V* v, const CZTypedValue& other, const V* divisor) {
    if (!v) return;
    // The dividend is copied because v is also the destination of the quotient.
    const V a = *v;
    if (const auto f = FloatOf(other)) {
        v->SetScalarQuotient(a, *f);
    } else if (divisor) {
        v->SetComponentQuotient(a, *divisor);
    }
}

// The widest shape is tested first: a Vct4 also has a z, so testing z before w would skip its last
// component. Colours have r, g, b, a instead of these names and cannot be passed.
template <typename V, typename F>
void ForEachComponent(V& v, F f) {
    if constexpr (requires { v.w; }) {
        f(v.x), f(v.y), f(v.z), f(v.w);
    } else if constexpr (requires { v.z; }) {
        f(v.x), f(v.y), f(v.z);
    } else {
        f(v.x), f(v.y);
    }
}

template <typename V>
void AddScalar(V& v, float s) {
    ForEachComponent(v, [s](float& c) { c += s; });
}

template <typename V>
void ScaleBy(V& v, float s) {
    ForEachComponent(v, [s](float& c) { c *= s; });
}

// The new vector is built completely before it is assigned, so o may be the same object as v. The
// shape is chosen from the widest down, as in ForEachComponent.
template <typename V>
void Componentwise(V& v, const V& o, float (*op)(float, float)) {
    if constexpr (requires { v.w; }) {
        v = {op(v.x, o.x), op(v.y, o.y), op(v.z, o.z), op(v.w, o.w)};
    } else if constexpr (requires { v.z; }) {
        v = {op(v.x, o.x), op(v.y, o.y), op(v.z, o.z)};
    } else {
        v = {op(v.x, o.x), op(v.y, o.y)};
    }
}

float Plus(float a, float b) {
    return a + b;
}
float Minus(float a, float b) {
    return a - b;
}
float Times(float a, float b) {
    return a * b;
}

// The vector arithmetic shared by Vct2, Vct3 and Vct4: with a Float, or
// component-wise with the same kind.
template <typename V>
void VectorOp(V* v, const CZTypedValue& other, const V* same, float (*op)(float, float)) {
    // A vector kind may come without a payload; there is nothing to change then.
    if (v == nullptr) return;
    if (const auto f = FloatOf(other)) {
        // The Float is the right operand for each component, which matters for subtraction: (1, 2,
        // 3) minus 1 gives (0, 1, 2).
        ForEachComponent(*v, [&](float& c) { c = op(c, *f); });
    } else if (same != nullptr) {
        Componentwise(*v, *same, op);
    }
}

// The right operand's vector of the left one's kind (null for another kind).
const CZVector2* ZLoadSame(const CZVector2*, const CZTypedValue& other) {
    // The first parameter is not read; its type alone picks the overload. It may therefore be
    // null, as happens when the left operand has no payload.
    return other.GetVct2();
}
const CZVector3* ZLoadSame(const CZVector3*, const CZTypedValue& other) {
    return other.GetVct3();
}
const CZVector4* ZLoadSame(const CZVector4*, const CZTypedValue& other) {
    return other.GetVct4();
}

// Lets a Float take part in colour addition and subtraction: 0.2 becomes the grey (0.2, 0.2, 0.2).
CZColor GreyOf(float f) {
    CZColor c;
    c.SetRGB(f, f, f);
    return c;
}

}  // namespace

// Promotion tables -----------------------------------------------------------

CZValueKind ZUnaryResultKind(int32_t op, CZValueKind kind) {
    // Logical not is answered before the kind is looked at, so it gives Bool for any kind, None
    // included.
    if (op == kValueOpNot) return K::Bool;
    if (op != kValueOpPlus && op != kValueOpMinus) return kInvalid;
    switch (kind) {
        case K::Bool:
            // Plus and minus lift a Bool to Long, since a Bool has no room for a negative number
            // such as minus one.
            return K::Long;
        case K::Float:
            return K::Float;
        case K::Long:
            return K::Long;
        case K::String:
            return K::Float;
        default:
            return ZIsVectorKind(kind) ? kind : kInvalid;
    }
}

// Returns the kind of the result and, in outLeft and outRight, the kinds the operands must be
// converted to before the in-place operator runs. All three are None when the pair is not defined.
// The first test relies on the codes from kValueOpAdd to kValueOpRemainder being consecutive.
CZValueKind ZArithmeticKinds(int32_t op, CZValueKind left, CZValueKind right, CZValueKind& outLeft,
                             CZValueKind& outRight) {
    outLeft = outRight = kInvalid;
    if (op < kValueOpAdd || op > kValueOpRemainder) return kInvalid;
    // With a text on either side, addition means joining. This stands before the check of the
    // kinds, so the other operand may be of any kind, even None.
    if (op == kValueOpAdd && (left == K::String || right == K::String)) {
        outLeft = outRight = K::String;
        return K::String;
    }
    // A String operand counts as a Float scalar from here on.
    const K l = left == K::String ? K::Float : left;
    const K r = right == K::String ? K::Float : right;
    const bool lScalar = IsScalar(l), rScalar = IsScalar(r);
    const bool lVector = ZIsVectorKind(l), rVector = ZIsVectorKind(r);
    if (!(lScalar || lVector) || !(rScalar || rVector)) return kInvalid;

    if (lScalar && rScalar) {
        // Bool and Long in any mix are worked out as Long, so true + true is 1 + 1 = 2. One Float,
        // or a String counted as one, turns both into Float: "2" times Long 3 is a Float product.
        const bool longs = (l == K::Bool || l == K::Long) && (r == K::Bool || r == K::Long);
        outLeft = outRight = longs ? K::Long : K::Float;
        return outLeft;
    }
    // From here on at least one operand is a vector kind, and the remainder is defined for two
    // scalars alone.
    if (op == kValueOpRemainder) return kInvalid;
    if (lVector && rScalar) {
        outLeft = l;
        // Every scalar is promoted to Float beside a vector because the vector rules recognise no
        // other scalar, see FloatOf.
        outRight = K::Float;
        return l;
    }
    if (lScalar && rVector) {
        // A vector can be divided by a scalar, but a scalar divided by a vector has no result
        // kind.
        if (op == kValueOpDivide) return kInvalid;
        outLeft = K::Float;
        outRight = r;
        return r;
    }
    // These pairs must be caught before the table, which would turn Vct2 and Ori into Vct3 on both
    // sides and lose the orientation. A Vct4 is not caught: with an Ori it goes on to the table,
    // and both become Vct4.
    if (op == kValueOpMultiply) {
        // A vector times an orientation turns by the inverse rotation, an
        // orientation times a vector by the rotation; both keep their kinds.
        if ((l == K::Vct2 || l == K::Vct3) && r == K::Ori) {
            outLeft = l;
            outRight = K::Ori;
            return l;
        }
        if (l == K::Ori && (r == K::Vct2 || r == K::Vct3)) {
            outLeft = K::Ori;
            outRight = r;
            return r;
        }
    }
    // The vector kinds begin at index 3 of KindIndex, and both operands are known to be vector
    // kinds here. Vct2 with Color reads row 3 - 3 = 0, column 8 - 3 = 5, which is Vct3.
    const K common = kVectorCommon[KindIndex(l) - 3][KindIndex(r) - 3];
    if (common != kInvalid) outLeft = outRight = common;
    return common;
}

// The operator does not matter, just the two kinds. Unlike arithmetic, comparison narrows plain
// vectors: a Vct2 and a Vct3 are compared as Vct2, so z is ignored, while their sum is a Vct3. Two
// Strings compare as text, and a String with any other listed kind compares as Float.
CZValueKind ZComparisonKind(int32_t /*op*/, CZValueKind left, CZValueKind right) {
    const int l = KindIndex(left), r = KindIndex(right);
    return l >= 0 && r >= 0 ? kComparison[l][r] : kInvalid;
}

// Gives the kind an argument has to be converted to before the function runs, or None when the
// function does not accept it.
CZValueKind ZPredefFuncArgKind(int32_t function, CZValueKind kind) {
    const bool known = KindIndex(kind) >= 0;
    switch (function) {
        case 0:  // magnitude
            if (!known) return kInvalid;
            // A Quat is sent on as an Ori because Magnitude reads a rotation's angle from an Ori
            // and gives 0 for a Quat.
            return kind == K::Quat || kind == K::Ori ? K::Ori : kind;
        case 13:  // abs
        case 18:  // ceil
        case 21:  // floor
        case 26:  // round
            if (!known) return kInvalid;
            if (kind == K::Bool) return K::Long;
            // Rotations are handled through their Euler angles, which ZValueToVct3 supplies, so
            // these functions work on three plain numbers.
            if (kind == K::Quat || kind == K::Ori) return K::Vct3;
            if (kind == K::String) return K::Float;
            return kind;
        case 14:
        case 15:
        case 16:
        case 19:
        case 20:
        case 22:
        case 27:
        case 28:
        case 29:
            // These functions take a Float whatever the argument is; unlike the cases above, they
            // do not turn away a kind KindIndex does not know.
            return K::Float;
        default:
            return kInvalid;
    }
}

// In-place operators -------------------------------------------------------------

namespace {

// The binary in-place operators, written once over the kinds: the left
// operand's kind picks the rule's answer for that kind, and a kind the rule
// has no answer for stays as it is; a compound without payload is left
// alone. An operator whose right operand is the value itself works on a
// copy of it. Scalars combine only with their own kind (the promotion has
// made them alike); a Bool or Long answer is stored as the typed value's
// setter stores it, which keeps the kind word.
template <class Rule>
void ApplyInPlace(CZTypedValue& self, const CZTypedValue& other) {
    // Without the copy a rule would change its right operand while still reading it. The nested
    // call gets a different object, so it goes no deeper than one level.
    if (&other == &self) {
        const CZTypedValue copy(other);
        ApplyInPlace<Rule>(self, copy);
        return;
    }
    const K ok = other.GetKind();
    switch (self.GetKind()) {
        case K::Bool:
            // The requires test lets a rule leave out an operation. ZAddRule alone supplies Bool,
            // so under the other rules a Bool stays as it is; the String case below works the same
            // way.
            if constexpr (requires { Rule::Bool(true, true); })
                if (ok == K::Bool) self.SetBool(Rule::Bool(self.GetBool(), other.GetBool()));
            break;
        case K::Float:
            if (ok == K::Float) self.SetFloat(Rule::Float(self.GetFloat(), other.GetFloat()));
            break;
        case K::Long:
            if (ok == K::Long) self.SetLong(Rule::Long(self.GetLong(), other.GetLong()));
            break;
        case K::Vct2:
            // The vector payload is passed on even when null, so a Vector function has to check
            // it. For Quat, Ori and Color the check is made here and the rule gets a reference.
            Rule::Vector(self.GetVct2(), other);
            break;
        case K::Vct3:
            Rule::Vector(self.GetVct3(), other);
            break;
        case K::Vct4:
            Rule::Vector(self.GetVct4(), other);
            break;
        case K::Quat:
            if (CZQuat* q = self.GetQuat()) Rule::Quat(*q, other);
            break;
        case K::Ori:
            // The whole value is passed along with the orientation because multiplying by a vector
            // replaces the orientation with that vector.
            if (CZOrientation* o = self.GetOri()) Rule::Ori(self, *o, other);
            break;
        case K::Color:
            if (CZColor* c = self.GetColor()) Rule::Color(*c, other);
            break;
        case K::String:
            if constexpr (requires { Rule::String(self, other); }) Rule::String(self, other);
            break;
        default:
            break;
    }
}

// Addition: a Bool takes the right operand; numbers and vectors add (a
// vector also adds a Float to every component); a rotation is turned by the
// right one first (right x left); a Float adds to an orientation's Euler
// angles; a colour adds a Float as grey; texts join.
struct ZAddRule {
    static bool Bool(bool, bool b) { return b; }
    static float Float(float a, float b) { return a + b; }
    static int32_t Long(int32_t a, int32_t b) { return WrapAdd(a, b); }
    template <typename V>
    static void Vector(V* v, const CZTypedValue& other) {
        VectorOp(v, other, ZLoadSame(v, other), Plus);
    }
    static void Quat(CZQuat& q, const CZTypedValue& other) {
        // A Float on the right has no effect on a Quat here, while for an Ori it shifts the
        // angles.
        if (const auto r = RotationOf(other)) q.PreMultiply(*r);
    }
    static void Ori(CZTypedValue&, CZOrientation& o, const CZTypedValue& other) {
        if (const auto f = FloatOf(other)) {
            // The angles are changed in a copy and set again through SetEuler, because an
            // orientation also has a quaternion form that must follow them.
            CZVector3 e = o.GetEuler();
            AddScalar(e, *f);
            o.SetEuler(e);
        } else if (const CZQuat* q = other.GetQuat()) {
            o.PreMultiplyQuat(*q);
        } else if (const CZOrientation* p = other.GetOri()) {
            o.PreMultiply(*p);
        }
    }
    static void Color(CZColor& c, const CZTypedValue& other) {
        if (const auto f = FloatOf(other)) {
            c.Add(GreyOf(*f));
        } else if (const CZColor* p = other.GetColor()) {
            c.Add(*p);
        }
    }
    static void String(CZTypedValue& self, const CZTypedValue& other) {
        // A missing right text leaves the left operand exactly as it was, whereas a missing left
        // text counts as empty and the result is the right text.
        if (other.GetKind() != K::String || other.GetText() == nullptr) return;
        // The joined text is built in its own buffer first, since GetText points at text belonging
        // to the value that is about to be given a new one.
        std::string joined = self.GetText() != nullptr ? self.GetText() : "";
        joined += other.GetText();
        self.SetStringPayload(joined.c_str());
    }
};

// Subtraction: the inverse of each addition; a Bool and a text stay.
struct ZSubtractRule {
    static float Float(float a, float b) { return a - b; }
    static int32_t Long(int32_t a, int32_t b) { return WrapSub(a, b); }
    template <typename V>
    static void Vector(V* v, const CZTypedValue& other) {
        VectorOp(v, other, ZLoadSame(v, other), Minus);
    }
    static void Quat(CZQuat& q, const CZTypedValue& other) {
        if (const auto r = RotationOf(other)) q.MultiplyByConjugate(*r);
    }
    static void Ori(CZTypedValue&, CZOrientation& o, const CZTypedValue& other) {
        if (const auto f = FloatOf(other)) {
            CZVector3 e = o.GetEuler();
            // The Float is negated and added to each Euler angle, so taking 10 from (30, 20, 10)
            // leaves (20, 10, 0).
            AddScalar(e, -*f);
            o.SetEuler(e);
        } else if (const CZQuat* q = other.GetQuat()) {
            o.MultiplyByInverseQuat(*q);
        } else if (const CZOrientation* p = other.GetOri()) {
            o.MultiplyByInverse(*p);
        }
    }
    static void Color(CZColor& c, const CZTypedValue& other) {
        if (const auto f = FloatOf(other)) {
            c.Subtract(GreyOf(*f));
        } else if (const CZColor* p = other.GetColor()) {
            c.Subtract(*p);
        }
    }
};

// Multiplication: numbers multiply; a Vct2 or Vct3 times an orientation is
// turned back by it, other vectors scale or multiply component by
// component; a rotation times a Float is raised to that power, times a
// rotation turned by it first; an orientation times a vector turns the
// vector (the result is the vector); a colour scales or multiplies.
struct ZMultiplyRule {
    static float Float(float a, float b) { return a * b; }
    static int32_t Long(int32_t a, int32_t b) { return WrapMul(a, b); }
    template <typename V>
    static void Vector(V* v, const CZTypedValue& other) {
        if constexpr (std::is_same_v<V, CZVector2>) {
            if (v != nullptr && other.GetOri() != nullptr) {
                // A Vct2 is turned in space with z = 0 and its new z is then dropped, so it gets
                // shorter when the rotation tilts it out of the plane.
                CZVector3 t{v->x, v->y, 0.0f};
                other.GetOri()->InverseRotate(t);
                *v = {t.x, t.y};
                return;
            }
        } else if constexpr (std::is_same_v<V, CZVector3>) {
            if (v != nullptr && other.GetOri() != nullptr) {
                other.GetOri()->InverseRotate(*v);
                return;
            }
        }
        // Reached for a Float or a vector of the same kind. A Vct4 has no rotation branch above;
        // after promotion its partner is a Vct4 or a Float.
        VectorOp(v, other, ZLoadSame(v, other), Times);
    }
    static void Quat(CZQuat& q, const CZTypedValue& other) {
        if (const auto f = FloatOf(other)) {
            // The source is copied because q is also the destination. Raising a rotation to a
            // power scales its angle: a 90 degree turn to the power 0.5 is a 45 degree turn.
            const CZQuat source = q;
            q.SetPower(source, *f);
        } else if (const auto r = RotationOf(other)) {
            q.PreMultiply(*r);
        }
    }
    static void Ori(CZTypedValue& self, CZOrientation& o, const CZTypedValue& other) {
        if (const auto f = FloatOf(other)) {
            const CZOrientation source = o;
            o.SetScaledRotation(source, *f);
        } else if (const CZVector2* v2 = other.GetVct2()) {
            // The vector is turned completely in t before the value is set, because o belongs to
            // the value that SetVct2 overwrites. After that o must not be used again. The Vct3
            // branch keeps the same order.
            CZVector3 t{v2->x, v2->y, 0.0f};
            o.Rotate(t);
            self.SetVct2(t.x, t.y);
        } else if (const CZVector3* v3 = other.GetVct3()) {
            CZVector3 t;
            o.GetRotated(*v3, t);
            self.SetVct3(t);
        } else if (const CZQuat* q = other.GetQuat()) {
            o.PreMultiplyQuat(*q);
        } else if (const CZOrientation* p = other.GetOri()) {
            o.PreMultiply(*p);
        }
    }
    static void Color(CZColor& c, const CZTypedValue& other) {
        if (const auto f = FloatOf(other)) {
            c.Scale(*f);
        } else if (const CZColor* p = other.GetColor()) {
            c.Multiply(*p);
        }
    }
};

// Division: by zero a Float saturates to the largest float of the
// dividend's sign and a Long to the int32 end of its sign; a Long divided
// by -1 wraps; vectors divide by a Float or component by component; a
// rotation divided by a non-zero Float is raised to the inverse power, by a
// rotation turned back by it; a colour divides.
struct ZDivideRule {
    // The dividend's sign is read with >=, so 0 / 0 gives the positive maximum and -3 / 0 the
    // negative one. A NaN dividend over zero fails that test and also gives the negative maximum.
    static float Float(float a, float b) { return b != 0.0f ? a / b : (a >= 0.0f ? kFloatMax : -kFloatMax); }
    static int32_t Long(int32_t a, int32_t b) {
        // Integer division by zero is undefined, so it is caught first: 5 / 0 and 0 / 0 give
        // 2147483647, -5 / 0 gives -2147483648.
        if (b == 0) return a >= 0 ? kLongMax : kLongMin;
        if (b == -1) return WrapSub(0, a);  // -2147483648 / -1 stays -2147483648 instead of trapping
        // Integer division cuts toward zero: 7 / 2 is 3 and -7 / 2 is -3.
        return a / b;
    }
    template <typename V>
    static void Vector(V* v, const CZTypedValue& other) {
        DivideVector(v, other, ZLoadSame(v, other));
    }
    static void Quat(CZQuat& q, const CZTypedValue& other) {
        if (const auto f = FloatOf(other)) {
            // A zero divisor leaves the rotation unchanged, since 1 / 0 would give an infinite
            // exponent. Dividing by 2 raises to the power 0.5 and so halves the angle.
            if (*f != 0.0f) {
                const CZQuat source = q;
                q.SetPower(source, 1.0f / *f);
            }
        } else if (const auto r = RotationOf(other)) {
            q.MultiplyByConjugate(*r);
        }
    }
    static void Ori(CZTypedValue&, CZOrientation& o, const CZTypedValue& other) {
        if (const auto f = FloatOf(other)) {
            if (*f != 0.0f) {
                const CZOrientation source = o;
                o.SetScaledRotation(source, 1.0f / *f);
            }
        } else if (const CZQuat* q = other.GetQuat()) {
            o.MultiplyByInverseQuat(*q);
        } else if (const CZOrientation* p = other.GetOri()) {
            o.MultiplyByInverse(*p);
        }
    }
    static void Color(CZColor& c, const CZTypedValue& other) {
        if (const auto f = FloatOf(other)) {
            c.DivideByScalar(*f);
        } else if (const CZColor* p = other.GetColor()) {
            c.Divide(*p);
        }
    }
};

}  // namespace

// This and the next three operators expect operands already converted to the kinds
// ZArithmeticKinds answers. Nothing is promoted or reported here: a Float plus a Long, for
// example, simply leaves the Float as it was.
void CZTypedValue::AddInPlace(const CZTypedValue& other) {
    ApplyInPlace<ZAddRule>(*this, other);
}

void CZTypedValue::SubtractInPlace(const CZTypedValue& other) {
    ApplyInPlace<ZSubtractRule>(*this, other);
}

void CZTypedValue::MultiplyInPlace(const CZTypedValue& other) {
    ApplyInPlace<ZMultiplyRule>(*this, other);
}

void CZTypedValue::DivideInPlace(const CZTypedValue& other) {
    ApplyInPlace<ZDivideRule>(*this, other);
}

// Unlike the other operators this one accepts a Long and a Float in any mix without promotion.
// Other kinds, Bool included, leave the value unchanged.
void CZTypedValue::RemainderInPlace(const CZTypedValue& other) {
    const K k = GetKind(), ok = other.GetKind();
    if (k == K::Long && ok == K::Long) {
        const int32_t a = GetLong(), b = other.GetLong();
        if (b == 0) {
            // A remainder by zero has no value, and the kind None tells the caller so. Division
            // instead saturates.
            ClearAndSetKind(K::None);
        } else {
            // The remainder takes the sign of the dividend: -7 % 3 is -1. The kind is Long
            // already, so storing the bits is enough.
            m_inline = static_cast<uint32_t>(b == -1 ? 0 : a % b);  // -2147483648 % -1 is 0, without trapping
        }
        return;
    }
    if ((k == K::Long || k == K::Float) && (ok == K::Long || ok == K::Float)) {
        // Both numbers are read into locals before the value changes, which also covers other
        // being the value itself.
        const float a = k == K::Long ? static_cast<float>(GetLong()) : GetFloat();
        const float b = ok == K::Long ? static_cast<float>(other.GetLong()) : other.GetFloat();
        if (b == 0.0f) {
            ClearAndSetKind(K::None);
        } else {
            // The result is a Float even when the left operand was a Long: Long 7 with Float 2.5
            // gives 2.0. As with Longs the sign follows the dividend, so -7.5 with 2 gives -1.5.
            SetFloat(std::fmod(a, b));
        }
    }
}

// Scales within the value's own kind, so a Long stays a Long, whereas promoted arithmetic would
// turn a Long times a Float into a Float. Bool and String values are left alone.
void CZTypedValue::ScaleInPlace(float f) {
    switch (GetKind()) {
        case K::Float:
            m_inline = std::bit_cast<uint32_t>(GetFloat() * f);
            break;
        case K::Long:
            // The product is formed in double because a float could not even hold every Long
            // exactly. 5 times 0.5 is 2.5 and gives 3; -5 times 0.5 is -2.5 and gives -2.
            m_inline =
                static_cast<uint32_t>(RoundHalfUp(static_cast<double>(GetLong()) * static_cast<double>(f)));
            break;
        case K::Vct2:
            if (CZVector2* v = GetVct2()) ScaleBy(*v, f);
            break;
        case K::Vct3:
            if (CZVector3* v = GetVct3()) ScaleBy(*v, f);
            break;
        case K::Vct4:
            if (CZVector4* v = GetVct4()) ScaleBy(*v, f);
            break;
        case K::Quat:
            if (CZQuat* q = GetQuat()) {
                const CZQuat source = *q;
                q->SetPower(source, f);
            }
            break;
        case K::Ori:
            if (CZOrientation* o = GetOri()) {
                const CZOrientation source = *o;
                o->SetScaledRotation(source, f);
            }
            break;
        case K::Color:
            if (CZColor* c = GetColor()) c->Scale(f);
            break;
        default:
            break;
    }
}

// Comparisons ---------------------------------------------------------------------

bool CZTypedValue::Equals(const CZTypedValue& other) const {
    const K k = GetKind();
    // Values of different kinds are unequal even when their numbers agree, such as Long 1 and
    // Float 1.0. Two values of kind None are not equal either.
    if (k != other.GetKind() || k == K::None) return false;
    switch (k) {
        case K::Bool:
            return GetBool() == other.GetBool();
        case K::Long:
            return GetLong() == other.GetLong();
        case K::Float:
            return GetFloat() == other.GetFloat();
        case K::String:
            return TextsEqual(GetText(), other.GetText());
        case K::Geom:
        case K::Box:
            // Geom and Box values are not compared by content; the answer is false even for a
            // value and itself.
            return false;
        default:
            break;
    }
    // The dereferences below need both payloads. Two vector-kind values that both lack one are
    // equal; if just one lacks it, they differ.
    if (m_pointer == nullptr || other.m_pointer == nullptr)
        return m_pointer == other.m_pointer && ZIsVectorKind(k);
    switch (k) {
        case K::Vct2:
            return GetVct2()->IsEqual(*other.GetVct2());
        case K::Vct3:
            return GetVct3()->IsEqual(*other.GetVct3());
        case K::Vct4:
            return *GetVct4() == *other.GetVct4();
        case K::Quat:
            return GetQuat()->IsEqual(*other.GetQuat());
        case K::Ori:
            return GetOri()->IsEqual(*other.GetOri());
        case K::Color:
            return GetColor()->IsEqual(*other.GetColor());
        default:
            return false;
    }
}

bool CZTypedValue::EqualsWithin(const CZTypedValue& other, float tolerance) const {
    // A zero tolerance means the exact comparison, with its rules for missing payloads: two empty
    // Vct3 values are equal here, but with a nonzero tolerance they are not.
    if (tolerance == 0.0f) return Equals(other);
    const K k = GetKind();
    if (k != other.GetKind() || k == K::None) return false;
    switch (k) {
        case K::Bool:
            return GetBool() == other.GetBool();
        case K::Float:
            return std::fabs(GetFloat() - other.GetFloat()) <= tolerance;
        case K::Long: {
            // The difference is taken in double because two Longs can lie up to 4294967295 apart,
            // which would overflow an int32.
            const double difference =
                std::fabs(static_cast<double>(GetLong()) - static_cast<double>(other.GetLong()));
            // The tolerance loses its fraction, as Longs differ by whole steps: with 1.9 it counts
            // as 1, so 10 and 11 match while 10 and 12 do not.
            return difference <= std::trunc(static_cast<double>(tolerance));
        }
        case K::String:
            return TextsEqual(GetText(), other.GetText());
        default:
            break;
    }
    if (m_pointer == nullptr || other.m_pointer == nullptr) return false;
    switch (k) {
        case K::Vct2:
            return GetVct2()->IsNear(*other.GetVct2(), tolerance);
        case K::Vct3:
            return GetVct3()->IsNear(*other.GetVct3(), tolerance);
        case K::Vct4: {
            const CZVector4 &a = *GetVct4(), &b = *other.GetVct4();
            return CZQuat{a.x, a.y, a.z, a.w}.IsNear(CZQuat{b.x, b.y, b.z, b.w}, tolerance);
        }
        case K::Quat:
            return GetQuat()->IsNear(*other.GetQuat(), tolerance);
        case K::Ori:
            return GetOri()->IsNear(*other.GetOri(), tolerance);
        case K::Color:
            return GetColor()->EqualsWithin(*other.GetColor(), tolerance);
        default:
            return false;
    }
}

int32_t ZCompareValues(const CZTypedValue& a, const CZTypedValue& b) {
    const K k = a.GetKind();
    // Different kinds give -1 whichever value comes first, so the answer is an order just for
    // values of one kind. A sort has to convert its values to a common kind first.
    if (k != b.GetKind()) return -1;
    switch (k) {
        case K::Bool:
            if (a.GetBool() == b.GetBool()) return 0;
            return a.GetBool() ? 1 : -1;
        case K::Float: {
            const float x = a.GetFloat(), y = b.GetFloat();
            if (x == y) return 0;
            // A NaN is neither equal nor greater, so a comparison involving one gives 1 in both
            // directions.
            return y > x ? -1 : 1;
        }
        case K::Long:
            return a.GetLong() < b.GetLong() ? -1 : (a.GetLong() > b.GetLong() ? 1 : 0);
        case K::String: {
            const char *x = a.GetText(), *y = b.GetText();
            // A missing text sorts before any present one, even an empty one, and two missing
            // texts are equal.
            if (x == nullptr || y == nullptr) return x == y ? 0 : (x == nullptr ? -1 : 1);
            const int c = std::strcmp(x, y);
            // strcmp promises just the sign of its result, so it is reduced to -1, 0 or 1 like the
            // other cases.
            return c < 0 ? -1 : (c > 0 ? 1 : 0);
        }
        default:
            break;
    }
    if (!ZIsVectorKind(k)) return -1;
    // A value without a payload sorts before one that has it, the same rule as for missing texts.
    if (!a.HasPayload() || !b.HasPayload())
        return a.HasPayload() == b.HasPayload() ? 0 : (a.HasPayload() ? 1 : -1);
    switch (k) {
        case K::Vct2:
            return ZCompareVector2(*a.GetVct2(), *b.GetVct2());
        case K::Vct3:
            return ZCompareVector3(*a.GetVct3(), *b.GetVct3());
        case K::Vct4:
            return ZCompareQuatByLength(*a.GetVct4(), *b.GetVct4());
        case K::Quat:
            return ZCompareQuat(*a.GetQuat(), *b.GetQuat());
        case K::Ori:
            return ZCompareOrientation(*a.GetOri(), *b.GetOri());
        case K::Color:
            return ZCompareColors(*a.GetColor(), *b.GetColor());
        default:
            return -1;
    }
}

bool CZTypedValue::IsInRange(const CZTypedValue& low, const CZTypedValue& high) const {
    const K k = GetKind();
    // Nothing is promoted: all three values must have the same kind, or the answer is false. Both
    // ends belong to the range, so Long 5 is in 5 to 5, and a range with low above high contains
    // nothing for Floats and Longs.
    if (k == K::None || low.GetKind() != k || high.GetKind() != k) return false;
    switch (k) {
        case K::Float:
            return low.GetFloat() <= GetFloat() && GetFloat() <= high.GetFloat();
        case K::Long:
            return low.GetLong() <= GetLong() && GetLong() <= high.GetLong();
        default:
            break;
    }
    if (!HasPayload() || !low.HasPayload() || !high.HasPayload()) return false;
    switch (k) {
        case K::Vct2:
            return GetVct2()->IsBetween(*low.GetVct2(), *high.GetVct2());
        case K::Vct3:
            return GetVct3()->IsBetween(*low.GetVct3(), *high.GetVct3());
        case K::Vct4:
            return GetVct4()->IsBetween(*low.GetVct4(), *high.GetVct4());
        case K::Color:
            return GetColor()->IsBetween(*low.GetColor(), *high.GetColor());
        case K::Box: {
            const CZBox3D &v = *GetBox(), &lo = *low.GetBox(), &hi = *high.GetBox();
            // The two limits are boxes as well, each bounding one corner: the value's min corner
            // must lie inside the low box and its max corner inside the high box.
            return v.min.IsBetween(lo.min, lo.max) && v.max.IsBetween(hi.min, hi.max);
        }
        default:
            return false;
    }
}

// One-argument operations ----------------------------------------------------------

float CZTypedValue::Magnitude() const {
    switch (GetKind()) {
        case K::Bool:
            return GetBool() ? 1.0f : 0.0f;
        case K::Float:
            return std::fabs(GetFloat());
        case K::Long:
            // The absolute value is taken in double, where -2147483648 becomes 2147483648 without
            // overflow.
            return static_cast<float>(std::fabs(static_cast<double>(GetLong())));
        case K::Vct2:
            return GetVct2() != nullptr ? GetVct2()->Length() : 0.0f;
        case K::Vct3:
            return GetVct3() != nullptr ? GetVct3()->Length() : 0.0f;
        case K::Vct4:
            return GetVct4() != nullptr ? GetVct4()->Length() : 0.0f;
        case K::Color:
            // Alpha does not count: the magnitude is the length of (r, g, b), so opaque black has
            // magnitude 0.
            if (const CZColor* c = GetColor()) return CZVector3{c->r, c->g, c->b}.Length();
            return 0.0f;
        case K::Ori:
            return GetOri() != nullptr ? GetOri()->GetAngle() : 0.0f;
        case K::String:
            // A text's magnitude is its length in bytes, not the number it may spell: "-12" gives
            // 3.
            return GetText() != nullptr ? static_cast<float>(std::strlen(GetText())) : 0.0f;
        default:
            return 0.0f;
    }
}

void CZTypedValue::SetMagnitude(float x) {
    // The sign of x is dropped, and a Float or Long does not keep its own sign either: setting 5
    // on Float -3 gives 5.
    const float m = std::fabs(x);
    switch (GetKind()) {
        case K::Bool:
            // A Bool can express just 0 or 1, so the magnitude is rounded to the nearer one, with
            // 0.5 going to true.
            m_inline = m >= 0.5f ? 1 : 0;
            break;
        case K::Float:
            m_inline = std::bit_cast<uint32_t>(m);
            break;
        case K::Long:
            m_inline = static_cast<uint32_t>(RoundHalfUp(m));
            break;
        case K::Vct2:
            if (CZVector2* v = GetVct2()) v->SetLength(m);
            break;
        case K::Vct3:
            if (CZVector3* v = GetVct3()) v->SetLength(m);
            break;
        case K::Vct4:
            if (CZVector4* v = GetVct4()) v->SetLength(m);
            break;
        case K::Ori:
            if (CZOrientation* o = GetOri()) {
                CZVector3 axis;
                float angle = 0.0f;
                // The axis is read from the present rotation and kept, while the angle found
                // beside it is discarded and replaced by m. This matches Magnitude, which reports
                // the angle of an Ori.
                ZQuatToAxisAngle(o->GetQuat(), axis, angle);
                o->SetFromAxisAngle(axis, m);
            }
            break;
        case K::Color:
            if (CZColor* c = GetColor()) c->SetMagnitude(m);
            break;
        default:
            break;
    }
}

// Copies the source first and then replaces the copy by its magnitude, so source itself is not
// written to. Bool, Long and String end as Long, the Float and vector kinds as Float.
void CZTypedValue::SetMagnitudeOf(const CZTypedValue& source) {
    Assign(source);
    switch (GetKind()) {
        case K::Bool:
            SetLong(GetBool() ? 1 : 0);
            break;
        case K::Float:
            SetFloat(Magnitude());
            break;
        case K::Long:
            // The Long is handled as an integer instead of through Magnitude, whose float result
            // would be rounded above 2^24. -2147483648 stays itself, see WrapAbs.
            SetLong(WrapAbs(GetLong()));
            break;
        case K::String:
            SetLong(GetText() != nullptr ? static_cast<int32_t>(std::strlen(GetText())) : 0);
            break;
        case K::Vct2:
        case K::Vct3:
        case K::Vct4:
        case K::Color:
        case K::Ori:
        case K::Quat:
            // Magnitude is evaluated before SetFloat replaces the compound value it reads from.
            SetFloat(Magnitude());
            break;  // 0 for a Quat
        default:
            break;
    }
}

// Kinds without a case here remain plain copies of the source. ZPredefFuncArgKind turns Bool,
// String and the rotations into Long, Float and Vct3 for this function, so converted arguments do
// find a case; a Color keeps its kind and its channels.
void CZTypedValue::SetAbs(const CZTypedValue& source) {
    Assign(source);
    auto abs = [](float& c) { c = std::fabs(c); };
    switch (GetKind()) {
        case K::Float:
            m_inline = std::bit_cast<uint32_t>(std::fabs(GetFloat()));
            break;
        case K::Long:
            m_inline = static_cast<uint32_t>(WrapAbs(GetLong()));
            break;
        case K::Vct2:
            if (CZVector2* v = GetVct2()) ForEachComponent(*v, abs);
            break;
        case K::Vct3:
            if (CZVector3* v = GetVct3()) ForEachComponent(*v, abs);
            break;
        case K::Vct4:
            if (CZVector4* v = GetVct4()) ForEachComponent(*v, abs);
            break;
        default:
            break;
    }
}

namespace {

// Applies op to every component of a Vct2, Vct3, Vct4 or Color (then
// clamped); answers false for other kinds.
template <typename Op>
bool PerComponent(CZTypedValue& v, Op op) {
    auto apply = [&](float& c) { c = op(c); };
    // Each getter answers null for a kind that is not its own, so the chain selects the kind and
    // checks the payload at once. A vector or colour without a payload therefore also gives false.
    if (CZVector2* p = v.GetVct2()) {
        ForEachComponent(*p, apply);
    } else if (CZVector3* p3 = v.GetVct3()) {
        ForEachComponent(*p3, apply);
    } else if (CZVector4* p4 = v.GetVct4()) {
        ForEachComponent(*p4, apply);
    } else if (CZColor* c = v.GetColor()) {
        // A colour is written through Set with all four channels at once, alpha included, instead
        // of through references like the vectors.
        c->Set(op(c->r), op(c->g), op(c->b), op(c->a));
    } else {
        return false;
    }
    return true;
}

}  // namespace

// A Float stays a Float: -1.5 gives -1.0. The answer of PerComponent is ignored because a kind it
// does not handle, such as a Long, which is whole already, is meant to remain a plain copy.
void CZTypedValue::SetCeil(const CZTypedValue& source) {
    Assign(source);
    if (GetKind() == K::Float) {
        m_inline = std::bit_cast<uint32_t>(std::ceil(GetFloat()));
    } else {
        PerComponent(*this, [](float c) { return std::ceil(c); });
    }
}

void CZTypedValue::SetFloor(const CZTypedValue& source) {
    Assign(source);
    if (GetKind() == K::Float) {
        // Rounds down, not toward zero, so -1.5 gives -2.0.
        m_inline = std::bit_cast<uint32_t>(std::floor(GetFloat()));
    } else {
        PerComponent(*this, [](float c) { return std::floor(c); });
    }
}

void CZTypedValue::SetRound(const CZTypedValue& source) {
    Assign(source);
    if (GetKind() == K::Float) {
        // Rounding changes a Float into a Long, while SetCeil and SetFloor keep it a Float. Ties
        // go upward, so 2.5 gives 3 and -2.5 gives -2; the half is added in double for the reason
        // given at FloorHalfUp.
        SetLong(ZTruncToLong(std::floor(static_cast<double>(GetFloat()) + 0.5)));
    } else {
        // Vectors and colours keep their kind, so their rounded components are still floats: (1.5,
        // -0.5) becomes (2.0, 0.0).
        PerComponent(*this, FloorHalfUp);
    }
}
