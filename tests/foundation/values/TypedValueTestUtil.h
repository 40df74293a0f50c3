/*
 * Makes typed values in a single expression and compares them with readable failure messages, so
 * that tests can keep them in tables. A maker starts from a default value and, except for None,
 * fills it through a setter, so no state is shared between calls. Same decides whether two values
 * match and, when they do not, prints both through Describe. For Geom and Box it looks at the kind
 * alone, so a test that cares about points or corners must compare those itself.
 */
#pragma once
// Makers and a printing comparison for typed-value tests.
#include "foundation/text/String.h"
#include "foundation/values/TypedValue.h"
#include "foundation/values/TypedValueText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace tv {

using K = CZValueKind;

inline CZTypedValue Bool(bool b) {
    CZTypedValue v;
    v.SetBool(b);
    return v;
}
inline CZTypedValue Float(float f) {
    CZTypedValue v;
    v.SetFloat(f);
    return v;
}
inline CZTypedValue Long(int32_t l) {
    CZTypedValue v;
    v.SetLong(l);
    return v;
}
inline CZTypedValue Vct2(float x, float y) {
    CZTypedValue v;
    v.SetVct2(x, y);
    return v;
}
inline CZTypedValue Vct3(float x, float y, float z) {
    CZTypedValue v;
    v.SetVct3(x, y, z);
    return v;
}
inline CZTypedValue Vct4(float x, float y, float z, float w) {
    CZTypedValue v;
    v.SetVct4({x, y, z, w});
    return v;
}
// w comes first, so the identity rotation is Quat(1, 0, 0, 0).
inline CZTypedValue Quat(float w, float x, float y, float z) {
    CZTypedValue v;
    v.SetQuat({w, x, y, z});
    return v;
}
inline CZTypedValue Ori(float x, float y, float z) {
    CZTypedValue v;
    v.SetOriEuler({x, y, z});
    return v;
}
// Sets the orientation from a quaternion, which leaves it in a different state from Ori above: in
// the stream form it gets the form byte 2 where Ori gets 1.
inline CZTypedValue OriQuat(float w, float x, float y, float z) {
    CZOrientation o;
    o.SetQuat({w, x, y, z});
    CZTypedValue v;
    v.SetOri(o);
    return v;
}
inline CZTypedValue Color(float r, float g, float b, float a) {
    CZTypedValue v;
    v.SetColor(CZColor(r, g, b, a));
    return v;
}
inline CZTypedValue String(const char* text) {
    CZTypedValue v;
    v.SetString(text);
    return v;
}
inline CZTypedValue Box(CZVector3 min, CZVector3 max) {
    CZBox3D b;
    b.min = min;
    b.max = max;
    CZTypedValue v;
    v.SetBox(b);
    return v;
}
inline CZTypedValue Geom(std::initializer_list<CZVector3> points) {
    CZPtrArray list;
    // The array takes non-const pointers, hence the cast. They lead into the caller's initializer
    // list, which is gone after the full expression; the returned value outlives it because
    // SetVct3List makes heap copies of the points.
    for (const CZVector3& p : points) list.Append(const_cast<CZVector3*>(&p));
    CZTypedValue v;
    v.SetVct3List(list);
    return v;
}
inline CZTypedValue None() {
    return CZTypedValue();
}

// A readable form of any value for failure messages: its kind and plain
// text with full float precision.
inline std::string Describe(const CZTypedValue& v) {
    std::string out = "kind " + std::to_string(static_cast<int>(v.GetKind())) + " ";
    char buf[64];
    // Each result is copied out of buf at once, because one line below calls num several times and
    // the next call overwrites buf. Nine significant digits are enough to tell two different
    // floats apart.
    auto num = [&](float f) {
        std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(f));
        return std::string(buf);
    };
    switch (v.GetKind()) {
        case K::Vct2:
            return out + "(" + num(v.GetVct2()->x) + ", " + num(v.GetVct2()->y) + ")";
        case K::Vct3:
            return out + "(" + num(v.GetVct3()->x) + ", " + num(v.GetVct3()->y) + ", " + num(v.GetVct3()->z) +
                   ")";
        case K::Vct4:
            return out + "(" + num(v.GetVct4()->x) + ", " + num(v.GetVct4()->y) + ", " + num(v.GetVct4()->z) +
                   ", " + num(v.GetVct4()->w) + ")";
        case K::Quat:
            return out + "q(" + num(v.GetQuat()->w) + ", " + num(v.GetQuat()->x) + ", " +
                   num(v.GetQuat()->y) + ", " + num(v.GetQuat()->z) + ")";
        case K::Color:
            return out + "rgba(" + num(v.GetColor()->r) + ", " + num(v.GetColor()->g) + ", " +
                   num(v.GetColor()->b) + ", " + num(v.GetColor()->a) + ")";
        case K::Float:
            return out + num(v.GetFloat());
        // Both forms are printed, because an orientation can be set from either one and a mismatch
        // may show in only one of them.
        case K::Ori: {
            const CZQuat& q = v.GetOri()->GetQuat();
            const CZVector3& e = v.GetOri()->GetEuler();
            return out + "euler(" + num(e.x) + ", " + num(e.y) + ", " + num(e.z) + ") q(" + num(q.w) + ", " +
                   num(q.x) + ", " + num(q.y) + ", " + num(q.z) + ")";
        }
        default: {
            // None and Geom both format as an unknown type here, so only the kind number at the
            // front tells them apart.
            CZString text;
            ZFormatValue(v, text, false);
            return out + text.GetText();
        }
    }
}

// Same kind and value: exact, or within tol (EqualsWithin rules) when tol > 0.
// Orientations within a tolerance compare their quaternions component by
// component (either sign), which resolves far smaller differences than the
// angle test in single precision. None matches None.
inline ::testing::AssertionResult Same(const CZTypedValue& actual, const CZTypedValue& expected,
                                       float tol = 0.0f) {
    bool ok;
    if (expected.GetKind() == K::None || expected.GetKind() == K::Geom || expected.GetKind() == K::Box) {
        ok = actual.GetKind() == expected.GetKind();
    } else if (expected.GetKind() == K::Ori && tol > 0.0f) {
        ok = actual.GetKind() == K::Ori;
        // The orientations are read only once the actual value is known to be an Ori; a value of
        // another kind goes straight to the failure message.
        if (ok) {
            const CZQuat &a = actual.GetOri()->GetQuat(), &b = expected.GetOri()->GetQuat();
            // Negating all four components gives the same rotation, so (1, 0, 0, 0) also has to
            // match (-1, 0, 0, 0).
            const CZQuat negated{-b.w, -b.x, -b.y, -b.z};
            ok = a.IsNear(b, tol) || a.IsNear(negated, tol);
        }
    } else {
        ok = actual.EqualsWithin(expected, tol);
    }
    if (ok) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << Describe(actual) << ", want " << Describe(expected);
}

}  // namespace tv
