// What the operator, literal, world-parameter and value-cache nodes compute.
// All promotion, conversion, comparison and arithmetic is the typed value's
// (TypedValueOps.h), with its int32 wrapping and saturated division.
//
// Every Evaluate here recurses into its children, so each keeps its frame
// small: a tree at the depth limit must evaluate on a small thread stack.
#include "behaviours/scripts/JSNode.h"
#include "foundation/runtime/Result.h"
#include "foundation/values/TypedValueOps.h"
#include "foundation/values/TypedValueText.h"
#include "scene/entity/Entity.h"
#include "scene/world/Clock.h"
#include "scene/world/FrameworkInterface.h"

#include <cstring>

namespace {

using K = CZValueKind;

// The truth of a value, from a bool-converted copy.
bool TruthOf(const CZTypedValue& value) {
    // A Bool is read directly. Other kinds are converted in a copy, because ZValueToBool works in
    // place and callers such as CZJSNode_LogExpr still hand the operand itself on as their result.
    if (value.GetKind() == K::Bool) return value.GetBool();
    CZTypedValue copy(value);
    ZValueToBool(copy);
    return copy.GetBool();
}

int32_t TextLength(const CZTypedValue& value) {
    const char* text = value.GetText();
    // A null text counts as length 0, so callers can add lengths without checking for null first.
    return text ? static_cast<int32_t>(std::strlen(text)) : 0;
}

// out = a - b with the promotion of subtraction; false when the kinds admit none.
bool SubtractPromoted(const CZTypedValue& a, const CZTypedValue& b, CZTypedValue& out) {
    K left = K::None, right = K::None;
    if (ZArithmeticKinds(kValueOpSubtract, a.GetKind(), b.GetKind(), left, right) == K::None) return false;
    // Both operands are copied because conversion works in place and the inputs must survive: the
    // value cache stores its operand afterwards, and may pass the same object as both a and b.
    CZTypedValue other(b);
    out.Assign(a);
    ZConvertValue(out, left);
    ZConvertValue(other, right);
    out.SubtractInPlace(other);
    return true;
}

// The value cache's difference a - b: promoted as for subtraction; a pair
// the promotion refuses (a point list, a box) is a - b in place, which
// leaves a as it is.
void CacheDifference(const CZTypedValue& a, const CZTypedValue& b, CZTypedValue& out) {
    if (SubtractPromoted(a, b, out)) return;
    out.Assign(a);
    out.SubtractInPlace(b);
}

}  // namespace

int32_t CZJSNode_SrcElements::Evaluate(bool displayUnits, CZTypedValue& out, IZFramework* framework) {
    CZTypedValue first;
    // Both children run, in order, so a value cache in the first still advances when the second
    // supplies the result. The second child's value wins; the first is used only when the second
    // fails. If both fail, the second's code is returned.
    const int32_t firstCode = EvaluateChild(0, displayUnits, first, framework);
    const int32_t secondCode = EvaluateChild(1, displayUnits, out, framework);
    if (ZIsEvalSuccess(secondCode)) return secondCode;
    if (ZIsEvalSuccess(firstCode)) {
        out.Assign(first);
        return firstCode;
    }
    return secondCode;
}

CZValueKind CZJSNode_UnaryExpr::EvaluateKind(IZFramework* framework) {
    // Negation yields a Bool whatever its operand is, even a failing one, so the operand's kind is
    // not consulted.
    return m_operator == kNot ? K::Bool : CZJSNode::EvaluateKind(framework);
}

int32_t CZJSNode_UnaryExpr::Evaluate(bool displayUnits, CZTypedValue& out, IZFramework* framework) {
    const int32_t code = EvaluateChild(0, displayUnits, out, framework);
    switch (m_operator) {
        case kPlus:
        case kMinus: {
            if (!ZIsEvalSuccess(code)) return code;
            // K::None means the sign cannot be applied to this kind. Plus is not a no-op: it still
            // converts the operand to the promoted kind, and minus then scales that converted
            // value by -1.
            const K kind = ZUnaryResultKind(m_operator, out.GetKind());
            if (kind == K::None) return kEvalNoValue;
            ZConvertValue(out, kind);
            if (m_operator == kMinus) out.ScaleInPlace(-1.0f);
            return code;
        }
        case kNot: {
            // A failed operand counts as false, so its negation is true and is returned as a
            // success. The success test comes first so that out is not read after a failure.
            const bool truth = ZIsEvalSuccess(code) && TruthOf(out);
            out.ClearAndSetKindWord(K::None);
            out.SetBool(!truth);
            return kEvalValue;
        }
        default:
            return kEvalNoValue;
    }
}

int32_t CZJSNode_MulExpr::Evaluate(bool displayUnits, CZTypedValue& out, IZFramework* framework) {
    CZTypedValue left, right;
    const int32_t leftCode = EvaluateChild(0, displayUnits, left, framework);
    const int32_t rightCode = EvaluateChild(1, displayUnits, right, framework);
    if (!ZIsEvalSuccess(leftCode) || !ZIsEvalSuccess(rightCode)) return kEvalNoValue;
    // Operator 3 (and anything the stream may hold above it) promotes like
    // the remainder and keeps the left operand.
    const int32_t op = m_operator >= 0 && m_operator <= 2 ? m_operator : 3;
    // Operators 2 and 3 share the remainder's promotion; they part only in the switch below, where
    // 3 leaves the converted left operand untouched.
    const int32_t valueOp = op == 0 ? kValueOpMultiply : op == 1 ? kValueOpDivide : kValueOpRemainder;
    K leftKind = K::None, rightKind = K::None;
    if (ZArithmeticKinds(valueOp, left.GetKind(), right.GetKind(), leftKind, rightKind) == K::None)
        return kEvalNoValue;
    ZConvertValue(left, leftKind);
    ZConvertValue(right, rightKind);
    // A number times a vector is computed as the vector times the number, so that the in-place
    // target is the operand of vector kind. With 2 * v, right holds v and is multiplied by 2. Only
    // multiplication may swap like this; division and remainder depend on the order of their
    // operands.
    if (op == 0 && !ZIsVectorKind(leftKind) && ZIsVectorKind(rightKind)) {
        right.MultiplyInPlace(left);
        out = std::move(right);
        return rightCode;
    }
    switch (op) {
        case 0:
            left.MultiplyInPlace(right);
            break;
        case 1:
            left.DivideInPlace(right);
            break;
        case 2:
            left.RemainderInPlace(right);
            break;
        default:
            break;
    }
    // A remainder by zero leaves no value: say so rather than pass on a
    // value of no kind as a success.
    if (left.GetKind() == K::None) return kEvalNoValue;
    out = std::move(left);
    return rightCode;
}

int32_t CZJSNode_AddExpr::Evaluate(bool displayUnits, CZTypedValue& out, IZFramework* framework) {
    CZTypedValue left, right;
    const int32_t leftCode = EvaluateChild(0, displayUnits, left, framework);
    const int32_t rightCode = EvaluateChild(1, displayUnits, right, framework);
    if (!ZIsEvalSuccess(leftCode) || !ZIsEvalSuccess(rightCode)) return kEvalNoValue;
    // Operator 0 adds; any other value subtracts.
    const bool add = m_operator == 0;
    K leftKind = K::None, rightKind = K::None;
    const K result = ZArithmeticKinds(add ? kValueOpAdd : kValueOpSubtract, left.GetKind(), right.GetKind(),
                                      leftKind, rightKind);
    if (result == K::None) return kEvalNoValue;
    ZConvertValue(left, leftKind);
    ZConvertValue(right, rightKind);
    // The check follows the conversions because a number joined to a text has a text length only
    // once converted. One length is widened to 64 bits so that the sum cannot wrap. A result of
    // exactly kMaxEvalTextLength is still allowed.
    if (result == K::String && TextLength(left) + int64_t{TextLength(right)} > kMaxEvalTextLength)
        return kEvalNoValue;
    // As in multiplication, the vector must be the in-place target. Subtraction cannot simply
    // swap, so number - v is computed as -v + number: for 5 - v, right becomes -v and then 5 is
    // added.
    if (!ZIsVectorKind(leftKind) && ZIsVectorKind(rightKind)) {
        if (!add) right.ScaleInPlace(-1.0f);
        right.AddInPlace(left);
        out = std::move(right);
        return rightCode;
    }
    if (add)
        left.AddInPlace(right);
    else
        left.SubtractInPlace(right);
    out = std::move(left);
    return rightCode;
}

int32_t CZJSNode_RelExpr::Evaluate(bool displayUnits, CZTypedValue& out, IZFramework* framework) {
    CZTypedValue left, right;
    const int32_t leftCode = EvaluateChild(0, displayUnits, left, framework);
    const int32_t rightCode = EvaluateChild(1, displayUnits, right, framework);
    // Failure of either operand leaves this false, yet the node still returns a success. A
    // comparison and its opposite can therefore both be false: with a failing operand, a < b and a
    // >= b both give false.
    bool holds = false;
    if (ZIsEvalSuccess(leftCode) && ZIsEvalSuccess(rightCode)) {
        // An operator outside 0 to 3 is promoted like 3, but the switch on m_operator below has no
        // case for it, so the result stays false.
        const int32_t compareOp = m_operator >= 0 && m_operator <= 2 ? m_operator : 3;
        const K common = ZComparisonKind(compareOp, left.GetKind(), right.GetKind());
        if (common != K::None) {
            ZConvertValue(left, common);
            ZConvertValue(right, common);
        }
        // Operands without a common kind were not converted. They are still compared if their
        // kinds happen to match, and otherwise the relation does not hold.
        if (left.GetKind() == right.GetKind()) {
            const int32_t order = ZCompareValues(left, right);
            switch (m_operator) {
                case 0:
                    holds = order < 0;
                    break;
                case 1:
                    holds = order > 0;
                    break;
                case 2:
                    holds = order <= 0;
                    break;
                case 3:
                    holds = order >= 0;
                    break;
                default:
                    break;
            }
        }
    }
    out.ClearAndSetKindWord(K::None);
    out.SetBool(holds);
    return kEvalValue;
}

int32_t CZJSNode_EquExpr::Evaluate(bool displayUnits, CZTypedValue& out, IZFramework* framework) {
    CZTypedValue left, right;
    const int32_t leftCode = EvaluateChild(0, displayUnits, left, framework);
    const int32_t rightCode = EvaluateChild(1, displayUnits, right, framework);
    // Operands that fail count as equal.
    bool equal = true;
    if (ZIsEvalSuccess(leftCode) && ZIsEvalSuccess(rightCode)) {
        // Codes 4 and 5 continue the comparison codes 0 to 3 used by CZJSNode_RelExpr, so equality
        // can promote its operands differently from ordering.
        const K common = ZComparisonKind(m_operator == 0 ? 4 : 5, left.GetKind(), right.GetKind());
        if (common != K::None) {
            ZConvertValue(left, common);
            ZConvertValue(right, common);
        }
        // Values whose kinds still differ after promotion are unequal; Equals is reached only with
        // two values of one kind.
        equal = left.GetKind() == right.GetKind() && left.Equals(right);
    }
    out.ClearAndSetKindWord(K::None);
    // Only operator 1 inverts. When an operand fails, equal is still true, so equality gives true
    // and inequality gives false.
    out.SetBool(m_operator == 1 ? !equal : equal);
    return kEvalValue;
}

int32_t CZJSNode_LogExpr::Evaluate(bool displayUnits, CZTypedValue& out, IZFramework* framework) {
    // The left operand goes straight into out because it may itself be the result: these operators
    // return an operand, not a Bool. With operator 0, a left value of 0 is dropped and a right
    // value of 5 is returned as 5.
    const int32_t leftCode = EvaluateChild(0, displayUnits, out, framework);
    const bool truth = ZIsEvalSuccess(leftCode) && TruthOf(out);
    switch (m_operator) {
        case 0:
            // A true left operand ends the evaluation, so the right child does not run and a value
            // cache inside it does not advance. A failed left operand counts as false and leads on
            // to the right child.
            if (truth) return leftCode;
            out.ClearAndSetKindWord(K::None);
            return EvaluateChild(1, displayUnits, out, framework);
        case 1:
            // A false left operand is returned as it stands. If it failed, its failure code is
            // passed up, unlike operator 0, which tries the right child instead.
            if (!truth) return leftCode;
            return EvaluateChild(1, displayUnits, out, framework);
        default:
            return leftCode;
    }
}

int32_t CZJSNode_CondExpr::Evaluate(bool displayUnits, CZTypedValue& out, IZFramework* framework) {
    const int32_t code = EvaluateChild(0, displayUnits, out, framework);
    // A failing condition selects child 2, the same branch as a false one. Only the chosen branch
    // is evaluated, so value caches in the other one keep their state.
    const bool truth = ZIsEvalSuccess(code) && TruthOf(out);
    out.ClearAndSetKindWord(K::None);
    return EvaluateChild(truth ? 1 : 2, displayUnits, out, framework);
}

int32_t CZJSNode_Literal::Evaluate(bool displayUnits, CZTypedValue& out, IZFramework* framework) {
    switch (m_value.GetKind()) {
        case K::Bool:
        case K::Float:
        case K::Long:
        case K::String:
            out.Assign(m_value);
            return kEvalValue;
        case K::Vct2:
        case K::Vct3:
        case K::Vct4:
            break;
        default:
            return kEvalNoValue;
    }
    // For a vector, m_value supplies only the kind and so the number of components. The components
    // come from the children, which are evaluated afresh on each call.
    const int32_t arity = m_value.GetKind() == K::Vct2 ? 2 : m_value.GetKind() == K::Vct3 ? 3 : 4;
    float c[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int32_t i = 0; i < arity; ++i) {
        const int32_t code = EvaluateChild(i, displayUnits, out, framework);
        // One component that fails or cannot become a float fails the whole vector; the zeros in c
        // do not stand in for it. Here out is only scratch space for the component at hand.
        if (!ZIsEvalSuccess(code) || !ZIsConvertible(out.GetKind(), K::Float)) return kEvalNoValue;
        ZValueToFloat(out);
        c[i] = out.GetFloat();
    }
    out.ClearAndSetKindWord(K::None);
    if (arity == 2)
        out.SetVct2(c[0], c[1]);
    else if (arity == 3)
        out.SetVct3(c[0], c[1], c[2]);
    else
        out.SetVct4(CZVector4{c[0], c[1], c[2], c[3]});
    return kEvalValue;
}

namespace {

// Component i (0-2) of a vector value by the world identifier's rules: a
// Vct4 starts at its second stored component, an orientation gives its
// Euler angles. False when the kind has no such component.
bool ComponentOf(const CZTypedValue& value, int32_t i, float& out) {
    switch (value.GetKind()) {
        case K::Vct2:
            // A Vct2 has no component 2, so asking for it fails rather than giving zero.
            if (i > 1 || !value.GetVct2()) return false;
            out = i == 0 ? value.GetVct2()->x : value.GetVct2()->y;
            return true;
        case K::Vct3: {
            const CZVector3* v = value.GetVct3();
            if (!v) return false;
            out = i == 0 ? v->x : i == 1 ? v->y : v->z;
            return true;
        }
        case K::Color: {
            const CZColor* c = value.GetColor();
            if (!c) return false;
            out = i == 0 ? c->r : i == 1 ? c->g : c->b;
            return true;
        }
        case K::Vct4: {
            const CZVector4* v = value.GetVct4();
            if (!v) return false;
            // The first stored component, x, cannot be reached here; read mode 1 of SelectReadMode
            // gives it instead.
            out = i == 0 ? v->y : i == 1 ? v->z : v->w;
            return true;
        }
        case K::Ori: {
            const CZOrientation* o = value.GetOri();
            if (!o) return false;
            // The Euler angles are synced before GetEuler reads them; keep this order.
            o->SyncEuler();
            const CZVector3& e = o->GetEuler();
            out = i == 0 ? e.x : i == 1 ? e.y : e.z;
            return true;
        }
        default:
            return false;
    }
}

// Picks the part of a parameter value that the read mode asks for; false
// when the value's kind does not offer it.
bool SelectReadMode(int32_t mode, CZTypedValue& value) {
    const K kind = value.GetKind();
    float f = 0.0f;
    switch (mode) {
        case 0:
            return true;
        case 1:
            if (kind != K::Vct4 || !value.GetVct4()) return false;
            value.SetFloat(value.GetVct4()->x);
            return true;
        case 2:
        case 5:
        case 3:
        case 6:
        case 4:
        case 7: {
            // Modes 2 to 4 and 5 to 7 both map to components 0 to 2. Mode 6, for example, gives
            // component 1, which for a Vct4 is its z.
            const int32_t component = mode == 2 || mode == 5 ? 0 : mode == 3 || mode == 6 ? 1 : 2;
            if (!ComponentOf(value, component, f)) return false;
            value.SetFloat(f);
            return true;
        }
        case 8:
        case 9:
        case 12:
        case 13:
        case 14: {
            const CZOrientation* o = kind == K::Ori ? value.GetOri() : nullptr;
            if (!o) return false;
            if (mode == 9) {
                value.SetFloat(o->GetAngle());
                return true;
            }
            // The axis is copied into v before value is overwritten, since o was obtained from
            // value. Mode 8 also receives an angle in f and drops it; modes 12 to 14 select axes 0
            // to 2.
            CZVector3 v;
            if (mode == 8)
                o->GetAxisAngle(v, f);
            else
                v = o->GetAxis(mode - 12);
            value.SetVct3(v);
            return true;
        }
        case 10:
            // Modes 10 and 11 only test the kind and leave the value unchanged.
            return kind == K::Float;
        case 11:
            return kind != K::None;
        default:
            return false;
    }
}

}  // namespace

int32_t CZJSNode_WorldIdentifier::Evaluate(bool displayUnits, CZTypedValue& out, IZFramework*) {
    CZEntity* entity = m_target.GetEntity();
    // A missing entity, or a parameter whose type is K::None, gives no value before out is
    // touched.
    if (!entity || entity->GetParamType(m_target.GetParamID()) == K::None) return kEvalNoValue;
    out.ClearAndSetKindWord(K::None);
    entity->GetValueAt(m_target.GetParamID(), m_target.GetElement(), out);
    if (!SelectReadMode(m_readMode, out)) return kEvalNoValue;
    // Conversion follows the selection, so it applies to the part that was picked rather than to
    // the whole parameter. The axis of mode 8 is exempt.
    if (displayUnits && m_unitCode != 0 && m_readMode != 8) ZValueToDisplayUnits(out, m_unitCode);
    return kEvalValue;
}

void CZJSNode_ValueCache::Reset(IZFramework*) {
    // Kind None marks the cache as empty, and Evaluate tests exactly that. After a reset the next
    // successful evaluation starts a new history.
    m_cached.ClearAndSetKindWord(K::None);
    m_cachedTime = 0.0f;
}

int32_t CZJSNode_ValueCache::Evaluate(bool displayUnits, CZTypedValue& out, IZFramework* framework) {
    CZTypedValue v;
    // The child is evaluated in each mode, even when mode 0 is going to return the cached value,
    // because the new value has to be stored for the next call.
    const bool ok = ZIsEvalSuccess(EvaluateChild(0, displayUnits, v, framework));
    const bool cached = m_cached.GetKind() != K::None;
    switch (m_mode) {
        case 0:
            // Mode 0 lags one evaluation behind: child values 5, 7, 9 give 5, 5, 7. When the child
            // fails, the cached value is returned and kept; there is no value only if the cache is
            // empty too.
            if (cached)
                out.Assign(m_cached);
            else if (ok)
                out.Assign(v);
            else
                return kEvalNoValue;
            if (ok) m_cached = std::move(v);
            return kEvalValue;
        case 1:
            if (!ok) return kEvalNoValue;
            ZValueToNumber(v, true);
            // With an empty cache the value is subtracted from itself, so child values 3 and 10
            // give 0 and then 7. A failed evaluation leaves the cache alone, and the next
            // difference then spans the gap.
            CacheDifference(v, cached ? m_cached : v, out);
            m_cached = std::move(v);
            return kEvalValue;
        case 2:
        case 3: {
            if (!ok) return kEvalNoValue;
            CZClock* clock = framework ? framework->Entities().GetClock() : nullptr;
            const float t = clock ? clock->GetTime() : 0.0f;
            ZValueToNumber(v, false);
            const float dt = t - m_cachedTime;
            // A rate needs an earlier value and time that has moved forward; the test also keeps 1
            // / dt from dividing by zero. A value of 2 at time 1.0 and 5 at time 1.5 gives a
            // difference of 3, a factor of 2 and a rate of 6.
            if (cached && dt > 0.0f) {
                CacheDifference(v, m_cached, out);
                CZTypedValue factor;
                factor.SetFloat(1.0f / dt);
                K left = K::None, right = K::None;
                // If the kind of the difference cannot be multiplied by a float, out keeps the
                // undivided difference.
                if (ZArithmeticKinds(kValueOpMultiply, out.GetKind(), K::Float, left, right) != K::None) {
                    ZConvertValue(out, left);
                    ZConvertValue(factor, right);
                    out.MultiplyInPlace(factor);
                }
                // Mode 2 reduces the rate to its magnitude, a float, and so loses the sign or
                // direction that mode 3 keeps.
                if (m_mode == 2) out.SetFloat(out.Magnitude());
            } else if (m_mode == 3) {
                // With no rate to give, mode 3 subtracts the value from itself so that the result
                // follows the value's kind, while mode 2 gives a plain float 0.
                CacheDifference(v, v, out);
            } else {
                out.ClearAndSetKindWord(K::None);
                out.SetFloat(0.0f);
            }
            // Value and time are stored together even when no rate was formed, so each rate is
            // measured from the latest successful evaluation.
            m_cached = std::move(v);
            m_cachedTime = t;
            return kEvalValue;
        }
        default:
            return kEvalNoValue;
    }
}
