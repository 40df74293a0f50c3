/*
 * Evaluates time-sorted keys of eight value kinds and keeps the curve handles that smooth blending
 * reads. An evaluation asks FindKeyAt for the key at or before the map time, returns that key's
 * value when no blend applies, and otherwise blends it with the next key by the time fraction
 * between them. Handles and control quaternions are computed ahead of evaluation from neighbouring
 * key values and the tension, so a setter that stores a value of a kind with handles must then
 * refresh them. FindKeyAt keeps its last position in the map, which is why the Evaluate methods
 * are not const. Bool, Colour and Geom have no handles.
 */
#include "animation/keyed/KeyedAnimMaps.h"

#include "foundation/math/ScalarMath.h"
#include "foundation/math/Vector4.h"
#include "foundation/values/TypedValue.h"
#include "geometry/model/Geometry.h"
#include "geometry/model/GeometryAccess.h"

#include <algorithm>
#include <cmath>

using zanimparam::kKey;
using zanimparam::kKeyValue;

namespace {

// The arithmetic of the handle maps: floats and vectors as they are; long
// values in 64 bits, converted back as typed values are (truncated toward
// zero, NaN 0, saturated to the 32-bit range).

float Handle(float next, float prev, float tension) {
    return (next - prev) * tension;
}
CZVector2 Handle(const CZVector2& next, const CZVector2& prev, float tension) {
    return (next - prev) * tension;
}
CZVector3 Handle(const CZVector3& next, const CZVector3& prev, float tension) {
    return (next - prev) * tension;
}
int32_t Handle(int32_t next, int32_t prev, float tension) {
    // The subtraction is done in 64 bits because two 32-bit values can lie further apart than 32
    // bits hold. With next 10, prev 3 and tension 0.25 the product 1.75 becomes 1.
    const float difference = static_cast<float>(static_cast<int64_t>(next) - prev);
    return ZTruncToLong(static_cast<double>(difference * tension));
}

// The templates serve float and the vectors; for int32_t arguments overload resolution prefers the
// non-template versions below, which saturate where plain addition could overflow.
template <typename V>
V Plus(const V& v, const V& d) {
    return v + d;
}
template <typename V>
V Minus(const V& v, const V& d) {
    return v - d;
}
int32_t Plus(int32_t v, int32_t d) {
    return ZTruncToLong(static_cast<double>(static_cast<int64_t>(v) + d));
}
int32_t Minus(int32_t v, int32_t d) {
    return ZTruncToLong(static_cast<double>(static_cast<int64_t>(v) - d));
}

// Gives exactly a at f = 0. The vector overloads apply it per component, and the colour and
// geometry maps use it too.
float Blend(float a, float b, float f) {
    return a + f * (b - a);
}
CZVector2 Blend(const CZVector2& a, const CZVector2& b, float f) {
    return {Blend(a.x, b.x, f), Blend(a.y, b.y, f)};
}
CZVector3 Blend(const CZVector3& a, const CZVector3& b, float f) {
    return {Blend(a.x, b.x, f), Blend(a.y, b.y, f), Blend(a.z, b.z, f)};
}
int32_t Blend(int32_t a, int32_t b, float f) {
    // The step is truncated, not the sum, so the result is rounded toward a. From 5 to 2 at f =
    // 0.5 the step -1.5 becomes -1 and the answer is 4, where truncating 3.5 would give 3.
    const double step = std::trunc(static_cast<double>(f) * static_cast<double>(static_cast<int64_t>(b) - a));
    return ZTruncToLong(static_cast<double>(a) + step);
}

// Weights of the start value, its outgoing handle, the incoming handle and the end value, in that
// order. They are computed once per evaluation and shared by all components.
struct ZWeights {
    double w0, w1, w2, w3;
};
// The weights are doubles, so the sum is formed in double and narrowed once. With a 0, out 1, in
// 2, b 4 at the middle of the interval (weights 0.125, 0.375, 0.375, 0.125) the result is 1.625.
float Bezier(float a, float out, float in, float b, const ZWeights& w) {
    return static_cast<float>(a * w.w0 + out * w.w1 + in * w.w2 + b * w.w3);
}
CZVector2 Bezier(const CZVector2& a, const CZVector2& out, const CZVector2& in, const CZVector2& b,
                 const ZWeights& w) {
    return {Bezier(a.x, out.x, in.x, b.x, w), Bezier(a.y, out.y, in.y, b.y, w)};
}
CZVector3 Bezier(const CZVector3& a, const CZVector3& out, const CZVector3& in, const CZVector3& b,
                 const ZWeights& w) {
    return {Bezier(a.x, out.x, in.x, b.x, w), Bezier(a.y, out.y, in.y, b.y, w),
            Bezier(a.z, out.z, in.z, b.z, w)};
}
int32_t Bezier(int32_t a, int32_t out, int32_t in, int32_t b, const ZWeights& w) {
    // Only the finished sum is truncated; truncating each product would lose up to one unit per
    // term.
    return ZTruncToLong(a * w.w0 + out * w.w1 + in * w.w2 + b * w.w3);
}

// The fraction of t between key times ta and tb.
float Fraction(float t, float ta, float tb) {
    // Key times increase strictly, so tb - ta is not zero for neighbouring keys. Times 20 and 30
    // with t = 25 give 0.5.
    return (t - ta) / (tb - ta);
}

// CZKeyedAnimMap_Ori::GetKeyValue returns this by reference, so it needs static lifetime and must
// not be replaced by a local.
const CZOrientation kIdentity;

}  // namespace

float ZAnimFloatKind::ValueOf(const Key& key, const CZAnimValueTable* table) {
    // A negative value source means the key holds its own value; otherwise it is an index into the
    // shared table. Without a table, or when the table answers null for that index, the value read
    // is 0.
    if (key.GetValueSource() < 0) return key.value;
    const float* shared = table ? table->GetFloat(key.GetValueSource()) : nullptr;
    return shared ? *shared : 0.0f;
}

CZVector3 ZAnimVct3Kind::ValueOf(const Key& key, const CZAnimValueTable* table) {
    if (key.GetValueSource() < 0) return key.value;
    const CZVector3* shared = table ? table->GetVct3(key.GetValueSource()) : nullptr;
    return shared ? *shared : CZVector3{};
}

// ---------------------------------------------------------------------------
// The handle maps

template <typename Kind>
void CZKeyedHandleAnimMap<Kind>::ComputeKeyTangents(int32_t i) {
    // Handles are stored as absolute values, not offsets from the key, so they go stale when the
    // key's own value changes as well as when a neighbour's does.
    if (!IsKey(i)) return;
    const Value v = GetKeyValue(i);
    // Under the hold mode a missing neighbour of an end key is the key itself. With values 0, 4, 8
    // and tension 0.25, key 1 gets d = 2 and handles 2 and 6, while key 0 gets d = (4 - 0) * 0.25
    // = 1 and handles -1 and 1.
    const Value d = Handle(GetKeyValue(GetNextKeyIndex(i, zanim::kEndHold)),
                           GetKeyValue(GetPrevKeyIndex(i, zanim::kEndHold)), GetTension());
    Key& key = KeyOf<Key>(i);
    // Both handles lie at the same distance d on opposite sides of the value, which gives the
    // curve matching handles on its way in and out of the key.
    key.inHandle = Minus(v, d);
    key.outHandle = Plus(v, d);
}

template <typename Kind>
void CZKeyedHandleAnimMap<Kind>::ComputeStartTangent() {
    // The neighbours are taken across the loop seam, where the first and last keys count as one
    // point, so the key before key 0 is the last but one. With values 0, 4, 8, 0 and tension 0.25,
    // d = (4 - 8) * 0.25 = -1 and the start handle is -1.
    if (GetKeyCount() == 0) return;
    const Value d = Handle(GetKeyValue(GetNextKeyIndex(0, zanim::kEndLoop)),
                           GetKeyValue(GetPrevKeyIndex(0, zanim::kEndLoop)), GetTension());
    m_startHandle = Plus(GetKeyValue(0), d);
}

template <typename Kind>
void CZKeyedHandleAnimMap<Kind>::ComputeEndTangent() {
    // Mirror of the start handle, on the incoming side of the last key. The values 0, 4, 8, 0
    // again give d = -1, and the end handle is 0 - (-1) = 1.
    const int32_t last = GetKeyCount() - 1;
    if (last < 0) return;
    const Value d = Handle(GetKeyValue(GetNextKeyIndex(last, zanim::kEndLoop)),
                           GetKeyValue(GetPrevKeyIndex(last, zanim::kEndLoop)), GetTension());
    m_endHandle = Minus(GetKeyValue(last), d);
}

template <typename Kind>
typename Kind::Value CZKeyedHandleAnimMap<Kind>::Evaluate(float t, int32_t mode, int32_t beforeMode,
                                                          int32_t afterMode) {
    // A result of -1 means that the map has no keys or that t lies before the first one.
    const int32_t d = FindKeyAt(t);
    if (d < 0) return Value{};
    const Key& key = KeyOf<Key>(d);
    // The test for the last key must come before the blends, which read key d + 1 unchecked. At an
    // exact key time the stored value is returned without arithmetic.
    if (t == key.GetTime() || d == GetKeyCount() - 1 || !zanim::ZIsBlendMode(mode)) return ValueOf(key);
    // Only the Bezier path looks at the end modes; the linear and eased blends do not depend on
    // them.
    if (mode == zanim::kModeBezier) return InterpolateBezier(d, d + 1, t, beforeMode, afterMode);
    return InterpolateLinear(d, d + 1, t, mode);
}

template <typename Kind>
typename Kind::Value CZKeyedHandleAnimMap<Kind>::InterpolateLinear(int32_t d, int32_t e, float t,
                                                                   int32_t mode) const {
    // d and e must name existing neighbouring keys, since KeyOf does not check its index; Evaluate
    // ensures this.
    const Key& a = KeyOf<Key>(d);
    const Key& b = KeyOf<Key>(e);
    const float f = zanim::ZEaseForMode(Fraction(t, a.GetTime(), b.GetTime()), mode);
    return Blend(ValueOf(a), ValueOf(b), f);
}

template <typename Kind>
typename Kind::Value CZKeyedHandleAnimMap<Kind>::InterpolateBezier(int32_t d, int32_t e, float t,
                                                                   int32_t beforeMode,
                                                                   int32_t afterMode) const {
    const Key& a = KeyOf<Key>(d);
    const Key& b = KeyOf<Key>(e);
    // The fraction is used as it is, without easing, because the handles already shape the curve.
    const float u = Fraction(t, a.GetTime(), b.GetTime());
    // The seam handles replace the keys' own only in the first interval (outgoing side) and the
    // last interval (incoming side), and each depends on its own end mode. In a map of two keys
    // the single interval can use both.
    const Value out = beforeMode == zanim::kEndLoop && d == 0 ? m_startHandle : a.outHandle;
    const Value in = afterMode == zanim::kEndLoop && e == GetKeyCount() - 1 ? m_endHandle : b.inHandle;
    ZWeights w{};
    ZBernsteinCubic(u, w.w0, w.w1, w.w2, w.w3);
    return Bezier(ValueOf(a), out, in, ValueOf(b), w);
}

// The template's members are defined in this source file, so each kind used elsewhere must be
// instantiated here. A new kind also needs a line here and arithmetic that works for its value
// type: Handle, Plus, Minus, Blend and Bezier.
template class CZKeyedHandleAnimMap<ZAnimFloatKind>;
template class CZKeyedHandleAnimMap<ZAnimLongKind>;
template class CZKeyedHandleAnimMap<ZAnimVct2Kind>;
template class CZKeyedHandleAnimMap<ZAnimVct3Kind>;

// ---------------------------------------------------------------------------
// Float

std::span<const CZParamRow> CZKeyedAnimMap_Float::OwnParamRows() {
    // The returned span refers to this array, so it must stay static. The kinds declared here have
    // to agree with the Value and Packed arguments the class gives CZKeyParamsOf, which decide the
    // accessors that answer each id.
    static constexpr CZParamRow kRows[] = {
        ZParamDeclared(kKey, CZValueKind::Vct2, zpf::kWritable),
        ZParamDeclared(kKeyValue, CZValueKind::Float, zpf::kWritable),
    };
    return kRows;
}

// The parameter path uses the default None and ignores the result, so writing the packed parameter
// to a key backed by the table stores no value but still moves the key in time.
bool CZKeyedAnimMap_Float::SetKeyValue(int32_t i, float v, ZSharedValueWrite shared) {
    if (!IsKey(i)) return false;
    CZAnimKey_Float& key = KeyOf<CZAnimKey_Float>(i);
    if (key.GetValueSource() < 0) {
        key.value = v;
    } else {
        // The table is shared with other maps: written only when asked.
        CZAnimValueTable* table = MutableTable();
        // Every failure returns before the refresh below, leaving the value and the handles as
        // they were.
        if (!table || shared == ZSharedValueWrite::None) return false;
        if (shared == ZSharedValueWrite::Overwrite) {
            // Overwriting changes the entry in place, so other keys pointing at the same index
            // read the new value too; Append leaves the old entry to them.
            if (!table->SetFloat(key.GetValueSource(), v)) return false;
        } else {
            // The key points at the new entry.
            key.SetSharedIndex(table->AppendFloat(v));
        }
    }
    // The handles of the key and of its neighbours are derived from this value, and Bezier would
    // otherwise follow the old curve.
    RefreshTangentsAfterValueChange(i);
    return true;
}

// ---------------------------------------------------------------------------
// Long

std::span<const CZParamRow> CZKeyedAnimMap_Long::OwnParamRows() {
    static constexpr CZParamRow kRows[] = {
        ZParamDeclared(kKey, CZValueKind::Vct2, zpf::kWritable),
        ZParamDeclared(kKeyValue, CZValueKind::Long, zpf::kWritable),
    };
    return kRows;
}

bool CZKeyedAnimMap_Long::SetKeyValue(int32_t i, int32_t v) {
    if (!IsKey(i)) return false;
    // Long keys are always read from their own value, without the table, so no ownership test is
    // needed.
    KeyOf<CZAnimKey_Long>(i).value = v;
    RefreshTangentsAfterValueChange(i);
    return true;
}

// ---------------------------------------------------------------------------
// Vct2

std::span<const CZParamRow> CZKeyedAnimMap_Vct2::OwnParamRows() {
    static constexpr CZParamRow kRows[] = {
        ZParamDeclared(kKey, CZValueKind::Vct3, zpf::kWritable),
        ZParamDeclared(kKeyValue, CZValueKind::Vct2, zpf::kWritable),
    };
    return kRows;
}

bool CZKeyedAnimMap_Vct2::SetKeyValue(int32_t i, const CZVector2& v) {
    if (!IsKey(i)) return false;
    // As for Long, the value is always the key's own, and storing it must be followed by the
    // refresh.
    KeyOf<CZAnimKey_Vct2>(i).value = v;
    RefreshTangentsAfterValueChange(i);
    return true;
}

// ---------------------------------------------------------------------------
// Vct3

std::span<const CZParamRow> CZKeyedAnimMap_Vct3::OwnParamRows() {
    static constexpr CZParamRow kRows[] = {
        ZParamDeclared(kKey, CZValueKind::Vct4, zpf::kWritable),
        ZParamDeclared(kKeyValue, CZValueKind::Vct3, zpf::kWritable),
    };
    return kRows;
}

bool CZKeyedAnimMap_Vct3::SetKeyValue(int32_t i, const CZVector3& v) {
    // IsKey must be tested first, because KeyOf indexes the list unchecked. A key that does not
    // own its value is refused, and its handles stay unchanged.
    if (!IsKey(i) || !KeyOf<CZAnimKey_Vct3>(i).OwnsValue()) return false;
    KeyOf<CZAnimKey_Vct3>(i).value = v;
    RefreshTangentsAfterValueChange(i);
    return true;
}

// ---------------------------------------------------------------------------
// Bool

std::span<const CZParamRow> CZKeyedAnimMap_Bool::OwnParamRows() {
    static constexpr CZParamRow kRows[] = {
        ZParamDeclared(kKey, CZValueKind::Vct2, zpf::kWritable),
        ZParamDeclared(kKeyValue, CZValueKind::Bool, zpf::kWritable),
    };
    return kRows;
}

bool CZKeyedAnimMap_Bool::SetKeyValue(int32_t i, bool v) {
    if (!IsKey(i)) return false;
    // Nothing is refreshed here, as a Bool map keeps the base class's empty handle methods.
    KeyOf<CZAnimKey_Bool>(i).SetValue(v);
    return true;
}

bool CZKeyedAnimMap_Bool::Evaluate(float t, int32_t, int32_t, int32_t) {
    // Before the first key FindKeyAt answers -1, which GetKeyValue turns into false. With true at
    // 10 and false at 20, time 5 gives false, 15 gives true and 20 gives false.
    return GetKeyValue(FindKeyAt(t));
}

// ---------------------------------------------------------------------------
// Ori

std::span<const CZParamRow> CZKeyedAnimMap_Ori::OwnParamRows() {
    static constexpr CZParamRow kRows[] = {
        ZParamDeclared(kKey, CZValueKind::Vct4, zpf::kWritable),
        ZParamDeclared(kKeyValue, CZValueKind::Ori, zpf::kWritable),
    };
    return kRows;
}

// The reference points into the key, the shared table or the static identity, so copy the
// orientation before changing the key or the table.
const CZOrientation& CZKeyedAnimMap_Ori::GetKeyValue(int32_t i) const {
    if (!IsKey(i)) return kIdentity;
    const CZAnimKey_Ori& key = KeyOf<CZAnimKey_Ori>(i);
    if (key.GetValueSource() >= 0) {
        const CZOrientation* shared = Table() ? Table()->GetOri(key.GetValueSource()) : nullptr;
        return shared ? *shared : kIdentity;
    }
    return key.GetOrientation() ? *key.GetOrientation() : kIdentity;
}

bool CZKeyedAnimMap_Ori::SetKeyValue(int32_t i, const CZOrientation& o) {
    if (!IsKey(i) || !KeyOf<CZAnimKey_Ori>(i).OwnsValue()) return false;
    KeyOf<CZAnimKey_Ori>(i).EnsureOrientation().Assign(o);
    RefreshTangentsAfterValueChange(i);
    return true;
}

// Computes the inner squad control q * exp(-(log(q⁻¹ qNext) + log(q⁻¹ qPrev)) / 4), with the
// exponential raised to the tension. The inputs must be unit quaternions, since the conjugate
// stands in for the inverse. For neighbours turned +40 and -20 degrees about one axis relative to
// q, the control is q turned by -5 degrees at tension 1. Evenly spaced neighbours cancel out and
// give q itself.
CZQuat CZKeyedAnimMap_Ori::ComputeControlQuat(const CZQuat& qPrev, const CZQuat& q, const CZQuat& qNext,
                                              float tension) {
    // Each neighbour taken into q's hemisphere.
    const auto aligned = [&q](const CZQuat& n) {
        // n and -n are the same rotation. If q + n is shorter than q - n, the two lie in opposite
        // hemispheres, and negating n makes the logarithm measure the shorter turn.
        const auto sq = [](float a, float b, float c, float d) { return a * a + b * b + c * c + d * d; };
        const float plus = sq(q.w + n.w, q.x + n.x, q.y + n.y, q.z + n.z);
        const float minus = sq(q.w - n.w, q.x - n.x, q.y - n.y, q.z - n.z);
        return plus < minus ? CZQuat{-n.w, -n.x, -n.y, -n.z} : n;
    };
    const CZQuat conj{q.w, -q.x, -q.y, -q.z};
    CZQuat a, b;
    a.SetLog(ZQuatProduct(conj, aligned(qNext)));
    b.SetLog(ZQuatProduct(conj, aligned(qPrev)));
    const CZQuat sum{0.0f, -0.25f * (a.x + b.x), -0.25f * (a.y + b.y), -0.25f * (a.z + b.z)};
    CZQuat c;
    c.SetExp(sum);
    CZQuat powered;
    powered.SetPower(c, tension);
    CZQuat control;
    // The correction is relative to q, so it is multiplied on the right, matching the conj *
    // neighbour order above.
    control.SetProduct(q, powered);
    return control;
}

CZQuat CZKeyedAnimMap_Ori::ControlAt(int32_t i, int32_t endMode) const {
    // The end mode only decides which keys count as neighbours of an end key; for an inner key
    // both modes give the same control.
    return ComputeControlQuat(GetKeyValue(GetPrevKeyIndex(i, endMode)).GetQuat(), GetKeyValue(i).GetQuat(),
                              GetKeyValue(GetNextKeyIndex(i, endMode)).GetQuat(), GetTension());
}

void CZKeyedAnimMap_Ori::ComputeKeyTangents(int32_t i) {
    // End modes arrive with each evaluation, so the hold controls are kept in the keys and the
    // loop controls apart in the map, and InterpolateSquad picks between them.
    if (IsKey(i)) KeyOf<CZAnimKey_Ori>(i).control = ControlAt(i, zanim::kEndHold);
}

void CZKeyedAnimMap_Ori::ComputeStartTangent() {
    if (GetKeyCount() > 0) m_startControl = ControlAt(0, zanim::kEndLoop);
}

void CZKeyedAnimMap_Ori::ComputeEndTangent() {
    if (GetKeyCount() > 0) m_endControl = ControlAt(GetKeyCount() - 1, zanim::kEndLoop);
}

void CZKeyedAnimMap_Ori::Evaluate(float t, int32_t mode, int32_t beforeMode, int32_t afterMode,
                                  CZOrientation& out) {
    const int32_t d = FindKeyAt(t);
    // Unlike the colour map, this method writes out on every path.
    if (d < 0) {
        out.SetIdentity();
        return;
    }
    if (t == GetKeyTime(d) || d == GetKeyCount() - 1 || !zanim::ZIsBlendMode(mode)) {
        out.Assign(GetKeyValue(d));
        return;
    }
    if (mode == zanim::kModeBezier)
        InterpolateSquad(d, d + 1, t, beforeMode, afterMode, out);
    else
        InterpolateSlerp(d, d + 1, t, mode, out);
}

void CZKeyedAnimMap_Ori::InterpolateSlerp(int32_t d, int32_t e, float t, int32_t mode,
                                          CZOrientation& out) const {
    // Easing changes only the fraction; modes 1 and 4 pass it through unchanged.
    const float f = zanim::ZEaseForMode(Fraction(t, GetKeyTime(d), GetKeyTime(e)), mode);
    out.SetInterpolatedTurns(GetKeyValue(d), GetKeyValue(e), f);
}

void CZKeyedAnimMap_Ori::InterpolateSquad(int32_t d, int32_t e, float t, int32_t beforeMode,
                                          int32_t afterMode, CZOrientation& out) const {
    const float u = Fraction(t, GetKeyTime(d), GetKeyTime(e));
    // As with the Bezier handles, the seam controls apply only to the outgoing side of the first
    // key and the incoming side of the last.
    const CZQuat& a =
        beforeMode == zanim::kEndLoop && d == 0 ? m_startControl : KeyOf<CZAnimKey_Ori>(d).control;
    const CZQuat& b = afterMode == zanim::kEndLoop && e == GetKeyCount() - 1
                          ? m_endControl
                          : KeyOf<CZAnimKey_Ori>(e).control;
    CZQuat q;
    // The order is start key, its control, the end key's control, end key; swapping the two
    // controls would bend the path wrongly.
    q.SetSquad(GetKeyValue(d).GetQuat(), a, b, GetKeyValue(e).GetQuat(), u);
    out.SetQuat(q);
}

// ---------------------------------------------------------------------------
// Colour

std::span<const CZParamRow> CZKeyedAnimMap_Color::OwnParamRows() {
    static constexpr CZParamRow kRows[] = {
        ZParamDeclared(kKey, CZValueKind::Vct4, zpf::kWritable),
        ZParamDeclared(kKeyValue, CZValueKind::Color, zpf::kWritable),
    };
    return kRows;
}

CZColor CZKeyedAnimMap_Color::GetKeyValue(int32_t i) const {
    // The shared table is not consulted for colours, so a key that does not own its value reads as
    // the default colour here.
    if (!IsKey(i) || !KeyOf<CZAnimKey_Color>(i).OwnsValue()) return CZColor{};
    return KeyOf<CZAnimKey_Color>(i).value;
}

bool CZKeyedAnimMap_Color::SetKeyValue(int32_t i, const CZColor& c) {
    if (!IsKey(i) || !KeyOf<CZAnimKey_Color>(i).OwnsValue()) return false;
    KeyOf<CZAnimKey_Color>(i).value = c;
    // Colours have no handles, so nothing needs refreshing. The value is stored unclamped;
    // InterpolateLinear clamps its result.
    return true;
}

void CZKeyedAnimMap_Color::Evaluate(float t, int32_t mode, int32_t, int32_t, CZColor& out) {
    const int32_t d = FindKeyAt(t);
    if (d < 0) {
        out = CZColor{};
        return;
    }
    // Bezier joins the stepping cases because colour keys have no handles to blend through.
    if (t == GetKeyTime(d) || d == GetKeyCount() - 1 || !zanim::ZIsBlendMode(mode) ||
        mode == zanim::kModeBezier) {
        if (KeyOf<CZAnimKey_Color>(d).OwnsValue()) out = KeyOf<CZAnimKey_Color>(d).value;
        return;
    }
    InterpolateLinear(d, d + 1, t, mode, out);
}

void CZKeyedAnimMap_Color::InterpolateLinear(int32_t d, int32_t e, float t, int32_t mode,
                                             CZColor& out) const {
    const CZAnimKey_Color& a = KeyOf<CZAnimKey_Color>(d);
    const CZAnimKey_Color& b = KeyOf<CZAnimKey_Color>(e);
    // One key without its own colour is enough to skip the blend, and the caller's out keeps its
    // previous content.
    if (!a.OwnsValue() || !b.OwnsValue()) return;
    const float f = zanim::ZEaseForMode(Fraction(t, a.GetTime(), b.GetTime()), mode);
    // Alpha is not blended: every blended colour gets alpha 1, while a step copies the key's
    // colour whole.
    out = {Blend(a.value.r, b.value.r, f), Blend(a.value.g, b.value.g, f), Blend(a.value.b, b.value.b, f),
           1.0f};
    out.Clamp();
}

// ---------------------------------------------------------------------------
// Geom

std::span<const CZParamRow> CZKeyedAnimMap_Geom::OwnParamRows() {
    // Only the value parameter is declared: a list of positions does not fit the packed vector
    // form, and this class does not use CZKeyParamsOf.
    static constexpr CZParamRow kRows[] = {
        ZParamDeclared(kKeyValue, CZValueKind::Geom, zpf::kWritable),
    };
    return kRows;
}

void CZKeyedAnimMap_Geom::Evaluate(float t, int32_t mode, int32_t, int32_t, bool additive,
                                   CZGeometry& geometry) {
    const int32_t d = FindKeyAt(t);
    if (d < 0) return;
    // The blend needs a following key, so the last key falls through to ApplyKey, as do exact key
    // times and the stepping modes, Bezier included.
    if (t != GetKeyTime(d) && d < GetKeyCount() - 1 && zanim::ZIsBlendMode(mode) &&
        mode != zanim::kModeBezier)
        InterpolateLinear(d, d + 1, t, mode, additive, geometry);
    else
        ApplyKey(d, additive, geometry);
}

void CZKeyedAnimMap_Geom::InterpolateLinear(int32_t d, int32_t e, float t, int32_t mode, bool additive,
                                            CZGeometry& geometry) const {
    const CZAnimKey_Geom& a = KeyOf<CZAnimKey_Geom>(d);
    const CZAnimKey_Geom& b = KeyOf<CZAnimKey_Geom>(e);
    const float f = zanim::ZEaseForMode(Fraction(t, a.GetTime(), b.GetTime()), mode);
    // Additive writing reads the current positions, so it asks for read access as well. The lock
    // object lives until the method returns and so covers the whole loop.
    CZGeometryLock lock(geometry,
                        additive ? zgeom::kReadPositions | zgeom::kWritePositions : zgeom::kWritePositions);
    std::span<CZVertex> vertices = geometry.GetVertices();
    // The shortest of the three lists bounds the loop; vertices beyond it keep their positions.
    const size_t n = std::min({vertices.size(), a.GetPositions().size(), b.GetPositions().size()});
    for (size_t v = 0; v < n; ++v) {
        const CZVector3 p = Blend(a.GetPositions()[v], b.GetPositions()[v], f);
        // A vertex at (1, 0, 0) with p = (0, 2, 0) ends at (1, 2, 0) when additive and at (0, 2,
        // 0) otherwise. Repeated additive calls accumulate.
        if (additive)
            vertices[v].position.Add(p);
        else
            vertices[v].position = p;
    }
}

void CZKeyedAnimMap_Geom::ApplyKey(int32_t i, bool additive, CZGeometry& geometry) const {
    if (!IsKey(i)) return;
    // A key that does not own its value applies nothing.
    const CZAnimKey_Geom& key = KeyOf<CZAnimKey_Geom>(i);
    if (key.OwnsValue()) key.ApplyToGeometry(additive, geometry);
}

void CZKeyedAnimMap_Geom::GetVct3ListAt(CZParamID id, int32_t i, int32_t space, CZPtrArray& out) {
    if (id != kKeyValue) {
        CZKeyedAnimMap::GetVct3ListAt(id, i, space, out);
        return;
    }
    if (!IsKey(i)) return;
    // Points are appended without clearing out first, so the caller passes an empty list if it
    // wants this key's positions alone.
    for (const CZVector3& p : KeyOf<CZAnimKey_Geom>(i).GetPositions()) out.Append(new CZVector3(p));
}

void CZKeyedAnimMap_Geom::SetVct3ListAt(CZParamID id, int32_t i, int32_t space, const CZPtrArray& v) {
    if (id != kKeyValue) {
        CZKeyedAnimMap::SetVct3ListAt(id, i, space, v);
        return;
    }
    if (!IsKey(i)) return;
    CZAnimKey_Geom& key = KeyOf<CZAnimKey_Geom>(i);
    // A list of another length is ignored as a whole, so this path cannot change a key's position
    // count.
    if (v.GetCount() != key.GetPositionCount()) return;
    std::vector<CZVector3> positions;
    positions.reserve(static_cast<size_t>(v.GetCount()));
    // A null item becomes a default point instead of being skipped, which keeps the later points
    // at their vertex indices.
    for (void* p : v.GetItems()) positions.push_back(p ? *static_cast<const CZVector3*>(p) : CZVector3{});
    key.SetPositions(std::move(positions));
}
