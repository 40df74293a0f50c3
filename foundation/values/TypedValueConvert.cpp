// Conversion of typed values in place from any kind to any other.
#include "foundation/text/NumberText.h"
#include "foundation/values/TypedValue.h"
#include "foundation/values/TypedValueText.h"

#include <array>

namespace {

// A String source reads as a number the way the C scanner reads it; an
// empty or unreadable text gives 0.
float TextAsFloat(const char* text) {
    float f = 0.0f;
    // A null text is read as an empty one, so the scanner is handed a real string whatever the
    // value holds. The scanned number counts just when the scan reports success; after a failure,
    // whatever it may have left in f is dropped.
    const char* p = text != nullptr ? text : "";
    return ZScanFloat(p, f) ? f : 0.0f;
}

// Scans straight to an integer instead of going through TextAsFloat, because a float holds whole
// numbers exactly only up to 2^24: the text 16777217 would come back as 16777216.
int32_t TextAsLong(const char* text) {
    int32_t v = 0;
    const char* p = text != nullptr ? text : "";
    return ZScanLong(p, v) ? v : 0;
}

// These are the kinds ScalarOf has a case for, and the two must stay in step: a kind accepted here
// without a case there would convert to 0.
bool IsScalarKind(CZValueKind kind) {
    return kind == CZValueKind::Bool || kind == CZValueKind::Float || kind == CZValueKind::Long ||
           kind == CZValueKind::String;
}

// The number a scalar source (Bool, Float, Long, String) stands for.
float ScalarOf(const CZTypedValue& v) {
    switch (v.GetKind()) {
        case CZValueKind::Bool:
            return v.GetBool() ? 1.0f : 0.0f;
        case CZValueKind::Float:
            return v.GetFloat();
        case CZValueKind::Long:
            // Rounds to the nearest float once the Long needs more than 24 bits, so 16777217
            // becomes 16777216.
            return static_cast<float>(v.GetLong());
        case CZValueKind::String:
            return TextAsFloat(v.GetText());
        default:
            return 0.0f;
    }
}

// The components c0, c1, ... of a compound source in order: x y z w for the
// vectors, w x y z for a Quat, R G B A for a Color, the Euler angles for an
// Ori (brought up to date). Zeros for anything else or a missing payload.
std::array<float, 4> ComponentsOf(const CZTypedValue& v) {
    // The numbers are copied out, so a caller can go on using the array after it has changed the
    // kind of the value. Slots the source has no component for are 0, which lets callers test or
    // copy a fixed number of slots.
    switch (v.GetKind()) {
        case CZValueKind::Vct2:
            if (const CZVector2* p = v.GetVct2()) return {p->x, p->y, 0.0f, 0.0f};
            break;
        case CZValueKind::Vct3:
            if (const CZVector3* p = v.GetVct3()) return {p->x, p->y, p->z, 0.0f};
            break;
        case CZValueKind::Vct4:
            if (const CZVector4* p = v.GetVct4()) return {p->x, p->y, p->z, p->w};
            break;
        case CZValueKind::Quat:
            if (const CZQuat* p = v.GetQuat()) return {p->w, p->x, p->y, p->z};
            break;
        case CZValueKind::Color:
            if (const CZColor* p = v.GetColor()) return {p->r, p->g, p->b, p->a};
            break;
        case CZValueKind::Ori:
            if (const CZOrientation* p = v.GetOri()) {
                const CZVector3& e = p->GetEuler();
                return {e.x, e.y, e.z, 0.0f};
            }
            break;
        default:
            break;
    }
    return {0.0f, 0.0f, 0.0f, 0.0f};
}

// The comparison is exact, without a tolerance: a w of 0.999999 counts as a rotation, and so does
// (-1, 0, 0, 0), although it turns nothing.
bool IsIdentityQuat(const CZQuat& q) {
    return q.w == 1.0f && q.x == 0.0f && q.y == 0.0f && q.z == 0.0f;
}

}  // namespace

// Source and destination are the same object, so the answer is worked out in a local first and the
// kind is changed last. The other conversions that rewrite the value keep this order too; clearing
// earlier would lose the source.
void ZValueToBool(CZTypedValue& value) {
    bool result = false;
    const auto c = ComponentsOf(value);
    switch (value.GetKind()) {
        case CZValueKind::Bool:
            result = value.GetBool();
            break;
        case CZValueKind::Float:
            result = value.GetFloat() != 0.0f;
            break;
        case CZValueKind::Long:
            result = value.GetLong() != 0;
            break;
        case CZValueKind::Vct2:
        case CZValueKind::Vct3:
        case CZValueKind::Vct4:
            // One test serves all three vectors because the slots a Vct2 or Vct3 lacks are 0. (0,
            // 0.5) gives true, (0, 0) gives false.
            result = c[0] != 0.0f || c[1] != 0.0f || c[2] != 0.0f || c[3] != 0.0f;
            break;
        case CZValueKind::Quat:
            result = !IsIdentityQuat({c[0], c[1], c[2], c[3]});
            break;
        case CZValueKind::Ori:
            result = value.GetOri() != nullptr && !value.GetOri()->IsIdentity();
            break;
        case CZValueKind::Color:
            // Opaque black is the colour that reads as false. Alpha takes part in the test, so (0,
            // 0, 0, 0.5) gives true.
            result = !(c[0] == 0.0f && c[1] == 0.0f && c[2] == 0.0f && c[3] == 1.0f);
            break;
        case CZValueKind::String:
            // Just emptiness counts, the text is not parsed: both "0" and "false" give true.
            result = value.GetText() != nullptr && value.GetText()[0] != '\0';
            break;
        default:
            break;
    }
    value.ClearAndSetKindWord(CZValueKind::Bool);
    value.SetBool(result);
}

void ZValueToLong(CZTypedValue& value) {
    int32_t result = 0;
    const auto c = ComponentsOf(value);
    switch (value.GetKind()) {
        case CZValueKind::Bool:
            result = value.GetBool() ? 1 : 0;
            break;
        case CZValueKind::Float:
            result = ZTruncToLong(value.GetFloat());
            break;
        case CZValueKind::Long:
            result = value.GetLong();
            break;
        case CZValueKind::Vct2:
        case CZValueKind::Vct3:
        case CZValueKind::Quat:
        case CZValueKind::Ori:
            result = ZTruncToLong(c[0]);
            break;
        case CZValueKind::Vct4:
            result = ZTruncToLong(c[1]);
            break;
        case CZValueKind::Color:
            // The red channel is scaled to 0..255 and rounded, not cut like the other kinds: red
            // 0.5 gives 127.5, a tie that goes to the even neighbour 128.
            result = ZRoundEvenToLong(c[0] * 255.0f);
            break;
        case CZValueKind::String:
            result = TextAsLong(value.GetText());
            break;
        default:
            break;
    }
    value.SetLong(result);
}

void ZValueToFloat(CZTypedValue& value) {
    float result = 0.0f;
    const auto c = ComponentsOf(value);
    switch (value.GetKind()) {
        case CZValueKind::Bool:
        case CZValueKind::Float:
        case CZValueKind::Long:
        case CZValueKind::String:
            result = ScalarOf(value);
            break;
        case CZValueKind::Vct2:
        case CZValueKind::Vct3:
        case CZValueKind::Quat:
        case CZValueKind::Color:
        case CZValueKind::Ori:
            // The leading slot stands for the whole value: w for a Quat, red for a Color, the
            // first Euler angle for an Ori.
            result = c[0];
            break;
        case CZValueKind::Vct4:
            result = c[1];
            break;
        default:
            break;
    }
    value.SetFloat(result);
}

void ZValueToVct2(CZTypedValue& value) {
    CZVector2 result;
    const CZValueKind kind = value.GetKind();
    const auto c = ComponentsOf(value);
    // A scalar lands in x. A Quat matches neither branch, so the result keeps its
    // default-constructed value.
    if (IsScalarKind(kind)) {
        result = {ScalarOf(value), 0.0f};
    } else if (kind == CZValueKind::Vct3 || kind == CZValueKind::Vct4 || kind == CZValueKind::Color ||
               kind == CZValueKind::Ori || kind == CZValueKind::Vct2) {
        result = {c[0], c[1]};
    }
    value.ClearAndSetKind(CZValueKind::Vct2);
    value.SetVct2(result);
}

void ZValueToVct3(CZTypedValue& value) {
    CZVector3 result;
    const CZValueKind kind = value.GetKind();
    const auto c = ComponentsOf(value);
    if (IsScalarKind(kind)) {
        result = {ScalarOf(value), 0.0f, 0.0f};
    } else if (kind == CZValueKind::Quat) {
        // A Quat goes through an orientation and comes out as Euler angles, not as its raw x, y,
        // z. This branch has to stand before the general vector one, which would store slots 0 to
        // 2, that is w, x, y.
        if (const CZQuat* q = value.GetQuat()) {
            CZOrientation o;
            o.SetQuat(*q);
            result = o.GetEuler();
        }
    } else if (kind == CZValueKind::Vct2) {
        result = {c[0], c[1], 0.0f};
    } else if (ZIsVectorKind(kind)) {  // Vct3, Vct4, Color, Ori
        result = {c[0], c[1], c[2]};
    }
    value.ClearAndSetKind(CZValueKind::Vct3);
    value.SetVct3(result);
}

void ZValueToVct4(CZTypedValue& value) {
    CZVector4 result;
    const CZValueKind kind = value.GetKind();
    const auto c = ComponentsOf(value);
    if (IsScalarKind(kind)) {
        result = {ScalarOf(value), 0.0f, 0.0f, 0.0f};
    } else if (kind == CZValueKind::Vct4) {
        result = {c[0], c[1], c[2], c[3]};
    } else if (kind == CZValueKind::Vct2 || kind == CZValueKind::Vct3 || kind == CZValueKind::Color ||
               kind == CZValueKind::Ori) {
        // The fourth component is set to 0 for these kinds, so a colour's alpha is not carried
        // over: (0.2, 0.4, 0.6, 1) becomes (0.2, 0.4, 0.6, 0).
        result = {c[0], c[1], c[2], 0.0f};  // a Vct2's third component is 0 already
    }
    value.ClearAndSetKind(CZValueKind::Vct4);
    value.SetVct4(result);
}

void ZValueToQuat(CZTypedValue& value) {
    const CZValueKind kind = value.GetKind();
    if (kind == CZValueKind::Quat) return;
    if (kind == CZValueKind::Ori) {
        // An Ori keeps its kind; just its quaternion is brought up to date. Callers must therefore
        // expect either Quat or Ori afterwards.
        if (const CZOrientation* o = value.GetOri()) o->SyncQuat();
        return;
    }
    CZQuat result;
    // A Vct3 is taken as Euler angles, mirroring the Quat case of ZValueToVct3. Other sources
    // reaching this point, scalars included, give the default-constructed quaternion.
    if (kind == CZValueKind::Vct3) {
        if (const CZVector3* e = value.GetVct3()) {
            CZOrientation o;
            o.SetEuler(*e);
            result = o.GetQuat();
        }
    }
    value.ClearAndSetKind(CZValueKind::Quat);
    value.SetQuat(result);
}

void ZValueToOri(CZTypedValue& value) {
    const CZValueKind kind = value.GetKind();
    if (kind == CZValueKind::Ori) return;
    CZOrientation result;
    const auto c = ComponentsOf(value);
    if (kind == CZValueKind::Quat) {
        // The quaternion is handed over whole; the slots in c would be read as angles and give
        // another rotation.
        if (const CZQuat* q = value.GetQuat()) result.SetQuat(*q);
    } else if (IsScalarKind(kind)) {
        result.SetEuler({ScalarOf(value), 0.0f, 0.0f});
    } else {
        // Vct2 (x, y, 0), Vct3, Vct4 and Color (c0, c1, c2); other kinds zero.
        result.SetEuler({c[0], c[1], kind == CZValueKind::Vct2 ? 0.0f : c[2]});
    }
    value.ClearAndSetKind(CZValueKind::Ori);
    value.SetOri(result);
}

void ZValueToColor(CZTypedValue& value) {
    const CZValueKind kind = value.GetKind();
    if (kind == CZValueKind::Color) return;
    CZColor result;
    const auto c = ComponentsOf(value);
    if (IsScalarKind(kind)) {
        // Sources without a fourth component become opaque, with alpha 1. A Vct4 supplies alpha
        // from its w, and a Quat matches no branch and gives a default-constructed colour.
        result.Set(ScalarOf(value), 0.0f, 0.0f, 1.0f);
    } else if (kind == CZValueKind::Vct2) {
        result.Set(c[0], c[1], 0.0f, 1.0f);
    } else if (kind == CZValueKind::Vct3 || kind == CZValueKind::Ori) {
        result.Set(c[0], c[1], c[2], 1.0f);
    } else if (kind == CZValueKind::Vct4) {
        result.Set(c[0], c[1], c[2], c[3]);
    }
    value.ClearAndSetKind(CZValueKind::Color);
    value.SetColor(result);
}

void ZConvertValue(CZTypedValue& value, CZValueKind target) {
    // A value already of the target kind keeps its payload untouched. A target without a case
    // below, such as None, also leaves the value as it is instead of clearing it.
    if (value.GetKind() == target) return;
    switch (target) {
        case CZValueKind::Bool:
            ZValueToBool(value);
            break;
        case CZValueKind::Float:
            ZValueToFloat(value);
            break;
        case CZValueKind::Long:
            ZValueToLong(value);
            break;
        case CZValueKind::Vct2:
            ZValueToVct2(value);
            break;
        case CZValueKind::Vct3:
            ZValueToVct3(value);
            break;
        case CZValueKind::Vct4:
            ZValueToVct4(value);
            break;
        case CZValueKind::Quat:
            ZValueToQuat(value);
            break;
        case CZValueKind::Ori:
            ZValueToOri(value);
            break;
        case CZValueKind::Color:
            ZValueToColor(value);
            break;
        case CZValueKind::String:
            ZValueToString(value, false);
            break;
        default:
            break;
    }
}

// Makes a value ready for number arithmetic. preferLong decides for Bool and Long alone: a Float
// stays a Float, and a String becomes a Float even when Longs are preferred, so "12" gives 12.0.
// Compound kinds are left alone.
void ZValueToNumber(CZTypedValue& value, bool preferLong) {
    switch (value.GetKind()) {
        case CZValueKind::Bool:
            if (preferLong) {
                ZValueToLong(value);
            } else {
                ZValueToFloat(value);
            }
            break;
        case CZValueKind::Long:
            if (!preferLong) ZValueToFloat(value);
            break;
        case CZValueKind::String:
            ZValueToFloat(value);
            break;
        default:
            break;
    }
}
