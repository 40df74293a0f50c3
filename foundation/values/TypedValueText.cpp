/*
 * Turns typed values into text and back, and rescales their numbers between stored and display
 * units. ZFormatValue writes bracketed text and hands kinds it has no case for to
 * FormatForDisplay, which writes plain two-decimal text. ParseText reads text into the kind the
 * value already has, so that kind must be set before the call. The unit functions share
 * ConvertUnits, which picks one float operation by unit code and applies it in place. A caller
 * that edits in display units converts to them, formats, parses, then converts back with the same
 * unit code.
 */
#include "foundation/values/TypedValueText.h"

#include "foundation/math/ScalarMath.h"
#include "foundation/text/NumberText.h"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <span>

namespace {

using K = CZValueKind;

// The conversions below widen these floats to double before multiplying, so the inexact values
// noted here take part in the result. Writing them as double constants would change low bits of
// converted numbers.
constexpr float kOneHundredth = 0.01f;    // 0.009999999776482582
constexpr float kOneThird = 1.0f / 3.0f;  // 0.3333333432674408
constexpr float kInv255 = 1.0f / 255.0f;  // 0.003921568859368563

// Written by FormatForDisplay for kinds without a case, such as Quat, and for kinds whose payload
// pointer is null.
const char* const kUnknownValueText = "<UNKNOWN VALUE TYPE>";

// There is no clamping here, so a component of 2.0 gives 510.
int32_t Channel255(float c) {
    return ZRoundEvenToLong(c * 255.0f);
}

// "[a  b  c]" with each component through ZFormatFloat.
void Bracketed(std::initializer_list<float> components, CZString& out, bool display) {
    out.AssignCStr("[");
    // One buffer serves all components, which relies on ZFormatFloat replacing its content instead
    // of appending.
    CZString piece;
    bool first = true;
    for (float c : components) {
        if (!first) out.AppendCStr("  ");
        first = false;
        ZFormatFloat(c, piece, display);
        out.AppendCStr(piece.GetText());
    }
    out.AppendCStr("]");
}

// Two-decimal numbers separated by blanks; with plus signs each number is
// followed by "+" when it hides decimals, otherwise by a blank (nothing after
// the last), and then by the separating blank.
void TwoDecimals(std::initializer_list<float> numbers, CZString& out, bool plusSigns) {
    // Empties the output first, because the formatting calls below only append.
    out.AssignSubstr("", 0, 0);
    const size_t count = numbers.size();
    size_t i = 0;
    for (float x : numbers) {
        const bool last = ++i == count;
        ZAppendFormatC(out, "%.2f", static_cast<double>(x));
        // With plus signs, 1.5 and 0.123 give "1.50  0.12+": the blank that stands in for a
        // missing plus, the separator, then a plus that even the last number receives.
        if (plusSigns) {
            if (ZHasHiddenDecimals(x)) {
                out.AppendChar('+');
            } else if (!last) {
                out.AppendChar(' ');
            }
        }
        if (!last) out.AppendChar(' ');
    }
}

// Reads count numbers with "%f" separated by white space; true only when all
// were read.
bool ScanFloats(const char* text, std::span<float> out) {
    // ZScanFloat moves p past what it read, so each pass continues after the previous number. Text
    // after the last wanted number is not looked at. On failure the earlier elements are already
    // overwritten, which is why callers pass local arrays.
    const char* p = text;
    for (float& f : out) {
        if (!ZScanFloat(p, f)) return false;
    }
    return true;
}

}  // namespace

// A case whose payload pointer is null breaks out of the switch and ends in the same fallback as a
// kind without a case. Box takes that route too and comes out as six two-decimal numbers without
// brackets.
void ZFormatValue(const CZTypedValue& value, CZString& out, bool display) {
    switch (value.GetKind()) {
        case K::Bool:
            out.AssignCStr(value.GetBool() ? "true" : "false");
            return;
        case K::Float:
            ZFormatFloat(value.GetFloat(), out, display);
            return;
        case K::Long:
            ZFormatLong(value.GetLong(), out, display);
            return;
        case K::String:
            out.AssignCStr(value.GetText() != nullptr ? value.GetText() : "");
            return;
        case K::Vct2:
            if (const CZVector2* v = value.GetVct2()) return Bracketed({v->x, v->y}, out, display);
            break;
        case K::Vct3:
            if (const CZVector3* v = value.GetVct3()) return Bracketed({v->x, v->y, v->z}, out, display);
            break;
        case K::Vct4:
            if (const CZVector4* v = value.GetVct4())
                return Bracketed({v->x, v->y, v->z, v->w}, out, display);
            break;
        case K::Quat:
            // The quaternion is written with w first, unlike Vct4, where w comes last.
            if (const CZQuat* q = value.GetQuat()) return Bracketed({q->w, q->x, q->y, q->z}, out, display);
            break;
        case K::Ori:
            if (const CZOrientation* o = value.GetOri()) {
                const CZVector3& e = o->GetEuler();
                return Bracketed({e.x, e.y, e.z}, out, display);
            }
            break;
        case K::Color:
            if (const CZColor* c = value.GetColor()) {
                out.AssignCStr("[");
                CZString piece;
                // Alpha is left out, so a colour of 1, 0.2, 0 reads "[255  51  0]" whatever its
                // alpha.
                const int32_t channels[3] = {Channel255(c->r), Channel255(c->g), Channel255(c->b)};
                for (int i = 0; i < 3; ++i) {
                    if (i > 0) out.AppendCStr("  ");
                    ZFormatLong(channels[i], piece, display);
                    out.AppendCStr(piece.GetText());
                }
                out.AppendCStr("]");
                return;
            }
            break;
        default:
            break;
    }
    value.FormatForDisplay(out, false);
}

void ZValueToString(CZTypedValue& value, bool display) {
    if (value.GetKind() == K::String) return;
    // The text is built in a separate string, since SetString replaces the value that ZFormatValue
    // is still reading.
    CZString text;
    ZFormatValue(value, text, display);
    value.SetString(text.GetText());
}

// The plus signs affect only the kinds written through TwoDecimals; Bool, Long, String and Color
// ignore them.
void CZTypedValue::FormatForDisplay(CZString& out, bool plusSigns) const {
    switch (GetKind()) {
        case K::Bool:
            out.AssignCStr(GetBool() ? "Yes" : "No");
            return;
        case K::Float:
            return TwoDecimals({GetFloat()}, out, plusSigns);
        case K::Long:
            out.AssignSubstr("", 0, 0);
            ZAppendFormatC(out, "%d", static_cast<int>(GetLong()));
            return;
        case K::String:
            out.AssignCStr(GetText() != nullptr ? GetText() : "");
            return;
        case K::Vct2:
            if (const CZVector2* v = GetVct2()) return TwoDecimals({v->x, v->y}, out, plusSigns);
            break;
        case K::Vct3:
            if (const CZVector3* v = GetVct3()) return TwoDecimals({v->x, v->y, v->z}, out, plusSigns);
            break;
        case K::Vct4:
            if (const CZVector4* v = GetVct4()) return TwoDecimals({v->x, v->y, v->z, v->w}, out, plusSigns);
            break;
        case K::Ori:
            if (const CZOrientation* o = GetOri()) {
                const CZVector3& e = o->GetEuler();
                return TwoDecimals({e.x, e.y, e.z}, out, plusSigns);
            }
            break;
        case K::Color:
            if (const CZColor* c = GetColor()) {
                out.AssignSubstr("", 0, 0);
                ZAppendFormatC(out, "%d %d %d", static_cast<int>(Channel255(c->r)),
                               static_cast<int>(Channel255(c->g)), static_cast<int>(Channel255(c->b)));
                return;
            }
            break;
        case K::Box:
            if (const CZBox3D* b = GetBox()) {
                return TwoDecimals({b->min.x, b->min.y, b->min.z, b->max.x, b->max.y, b->max.z}, out,
                                   plusSigns);
            }
            break;
        default:
            break;
    }
    out.AssignCStr(kUnknownValueText);
}

// The numbers are scanned into locals and stored only after the whole scan succeeds, so a false
// return leaves the value as it was.
bool CZTypedValue::ParseText(const char* text) {
    const K kind = GetKind();
    // Strings are handled before the null test, so a null text reaches SetString and still counts
    // as success.
    if (kind == K::String) {
        SetString(text);
        return true;
    }
    if (text == nullptr) return false;
    switch (kind) {
        case K::Bool: {
            const char* p = text;
            int32_t number = 0;
            // A number is tried first and must be 0 or 1; "2" is refused at once. Otherwise the
            // first letter alone decides, so "Yes" and "y" give 1 and "No" gives 0, while "true"
            // and "false" are refused.
            if (ZScanLong(p, number)) {
                if (number != 0 && number != 1) return false;
                m_inline = static_cast<uint32_t>(number);
                return true;
            }
            if (text[0] == 'Y' || text[0] == 'y' || text[0] == 'N' || text[0] == 'n') {
                m_inline = (text[0] == 'Y' || text[0] == 'y') ? 1 : 0;
                return true;
            }
            return false;
        }
        case K::Float: {
            const char* p = text;
            float f = 0.0f;
            if (!ZScanFloat(p, f)) return false;
            // Bool, Long and Float live directly in m_inline; a float is kept there as its bit
            // pattern, not as a converted integer.
            m_inline = std::bit_cast<uint32_t>(f);
            return true;
        }
        case K::Long: {
            const char* p = text;
            int32_t v = 0;
            if (!ZScanLong(p, v)) return false;
            m_inline = static_cast<uint32_t>(v);
            return true;
        }
        case K::Vct2: {
            float f[2];
            if (!ScanFloats(text, f)) return false;
            SetVct2(f[0], f[1]);
            return true;
        }
        case K::Vct3: {
            float f[3];
            if (!ScanFloats(text, f)) return false;
            SetVct3(f[0], f[1], f[2]);
            return true;
        }
        case K::Vct4: {
            float f[4];
            if (!ScanFloats(text, f)) return false;
            SetVct4({f[0], f[1], f[2], f[3]});
            return true;
        }
        case K::Ori: {
            float f[3];
            if (!ScanFloats(text, f)) return false;
            // Makes sure a payload exists before GetOri is dereferenced on the next line.
            EnsureKindWithPayload(K::Ori);
            GetOri()->SetEulerXYZ(f[0], f[1], f[2]);
            return true;
        }
        case K::Box: {
            float f[6];
            if (!ScanFloats(text, f)) return false;
            CZBox3D box;
            box.min = {f[0], f[1], f[2]};
            box.max = {f[3], f[4], f[5]};
            SetBox(box);
            return true;
        }
        case K::Color: {
            CZColor color;
            // Three 0-255 integers ...
            const char* p = text;
            // Integers take precedence over fractions, so "1 0 0" means 1 of 255 in red, not full
            // red.
            int32_t channels[3];
            int count = 0;
            while (count < 3 && ZScanLong(p, channels[count])) ++count;
            if (count == 3) {
                color.SetRGB255(channels[0], channels[1], channels[2]);
                SetColor(color);
                return true;
            }
            // ... or three or four numbers R, G, B (, A) ...
            p = text;
            // Scanning restarts at the beginning of the text because the integer attempt may have
            // moved p. With only three numbers, alpha becomes 1.
            float f[4];
            count = 0;
            while (count < 4 && ZScanFloat(p, f[count])) ++count;
            if (count >= 3) {
                color.Set(f[0], f[1], f[2], count == 4 ? f[3] : 1.0f);
                SetColor(color);
                return true;
            }
            // ... or RRGGBB in hexadecimal, with an optional leading '#'.
            p = text[0] == '#' ? text + 1 : text;
            uint32_t rgb = 0;
            // Exactly six characters must remain after the optional '#', so even a trailing blank
            // is refused. "112233" gets this far because the earlier attempts find one number, not
            // three; it yields 17, 34, 51.
            if (std::strlen(p) == 6 && ZScanHexLong(p, rgb)) {
                color.SetRGB255(static_cast<int32_t>((rgb >> 16) & 0xFF),
                                static_cast<int32_t>((rgb >> 8) & 0xFF), static_cast<int32_t>(rgb & 0xFF));
                SetColor(color);
                return true;
            }
            return false;
        }
        default:
            return false;  // Quat, Geom, None
    }
}

// Display units ----------------------------------------------------------------------

namespace {

using UnitOp = float (*)(float);

float ToDegrees(float c) {
    return static_cast<float>(static_cast<double>(c) * 180.0 / kZPiDouble);
}
float FromDegrees(float c) {
    return static_cast<float>(static_cast<double>(c) * kZPiDouble / 180.0);
}
float ToPercent(float c) {
    return static_cast<float>(static_cast<double>(c) * 100.0);
}
float FromPercent(float c) {
    return static_cast<float>(static_cast<double>(c) * kOneHundredth);
}
// Displays the cube root as a percentage: 0.125 shows as 50, and FromCubePercent turns 50 back
// into 0.125. The input must not be negative, since pow with a fractional exponent then returns
// NaN.
float ToCubePercent(float c) {
    return static_cast<float>(std::pow(static_cast<double>(c), static_cast<double>(kOneThird)) * 100.0);
}
float FromCubePercent(float c) {
    const double t = static_cast<double>(c) * kOneHundredth;
    return static_cast<float>(t * t * t);
}
// Rounds to a whole step, so the way back is not exact: 0.25 becomes 64, which From255 returns as
// about 0.251.
float To255(float c) {
    return static_cast<float>(ZRoundEvenToLong(c * 255.0f));
}
float From255(float c) {
    return static_cast<float>(static_cast<double>(c) * kInv255);
}

// The component operation of a unit code in one direction, and whether the
// first component is left alone.
bool UnitRule(int32_t unit, bool toDisplay, UnitOp& op, bool& skipFirst) {
    // Codes 6, 7 and 8 repeat the operations of 2, 3 and 4 but spare the first component; 9 spares
    // it too.
    skipFirst = unit >= 6;
    switch (unit) {
        case 2:
        case 6:
            op = toDisplay ? ToDegrees : FromDegrees;
            return true;
        case 3:
        case 7:
            op = toDisplay ? ToPercent : FromPercent;
            return true;
        case 4:
        case 8:
            op = toDisplay ? ToCubePercent : FromCubePercent;
            return true;
        case 9:
            op = toDisplay ? To255 : From255;
            return true;
        default:
            // Other codes leave op null; the false result makes ConvertUnits return before op is
            // called.
            return false;
    }
}

void ConvertUnits(CZTypedValue& value, int32_t unit, bool toDisplay) {
    UnitOp op = nullptr;
    bool skipFirst = false;
    if (!UnitRule(unit, toDisplay, op, skipFirst)) return;
    // Unit 6 towards display turns 1, pi, 0 into 1, 180, 0, as the loop starts at index 1.
    auto apply = [&](std::span<float> components) {
        for (size_t i = skipFirst ? 1 : 0; i < components.size(); ++i) components[i] = op(components[i]);
    };
    switch (value.GetKind()) {
        case K::Float:
            // A single float has no component besides the first, so the codes that skip the first
            // leave it unchanged.
            if (unit <= 4) value.SetFloat(op(value.GetFloat()));
            return;
        case K::Vct2:
            // Code 9 applies to Vct4 only; the two- and three-component vectors ignore it.
            if (CZVector2* v = value.GetVct2(); v != nullptr && unit != 9) {
                float c[2] = {v->x, v->y};
                apply(c);
                *v = {c[0], c[1]};
            }
            return;
        case K::Vct3:
            if (CZVector3* v = value.GetVct3(); v != nullptr && unit != 9) {
                float c[3] = {v->x, v->y, v->z};
                apply(c);
                *v = {c[0], c[1], c[2]};
            }
            return;
        case K::Vct4:
            if (CZVector4* v = value.GetVct4()) {
                float c[4] = {v->x, v->y, v->z, v->w};
                apply(c);
                *v = {c[0], c[1], c[2], c[3]};
            }
            return;
        case K::Ori:
            // Euler angles only, and back only while they are current.
            if (CZOrientation* o = value.GetOri(); o != nullptr && unit == 2) {
                if (!toDisplay && (o->GetFlags() & CZOrientation::kEulerStale) != 0) return;
                const CZVector3& e = o->GetEuler();
                // All three results are computed before SetEulerXYZ runs, so the angles behind the
                // reference e are read in full before the orientation changes.
                o->SetEulerXYZ(op(e.x), op(e.y), op(e.z));
            }
            return;
        default:
            return;
    }
}

}  // namespace

// Nothing in the value records that it now holds display units. A second call would scale it
// again, and it must go through ZValueFromDisplayUnits before being used as a stored value.
void ZValueToDisplayUnits(CZTypedValue& value, int32_t unit) {
    ConvertUnits(value, unit, true);
}

void ZValueFromDisplayUnits(CZTypedValue& value, int32_t unit) {
    ConvertUnits(value, unit, false);
}
