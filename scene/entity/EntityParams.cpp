// CZEntity's typed and generic parameter access: through the parameter
// tables of the class and its bases, then the custom parameter set.
#include "foundation/containers/PtrArray.h"
#include "scene/entity/CustomParamSet.h"
#include "scene/entity/Entity.h"
#include "scene/entity/TypedParamAccess.h"

namespace {

// Deletes the heap points of a point list and empties it.
void FreePoints(CZPtrArray& list) {
    for (void* p : list.GetItems()) delete static_cast<CZVector3*>(p);
    list.Free();
}

}  // namespace

CZValueKind CZEntity::GetParamType(CZParamID id) const {
    if (const CZParamRow* row = FindParamRow(id)) return row->kind;
    const CZCustomParamInfo* item = GetCustomParams() ? GetCustomParams()->FindItem(id) : nullptr;
    return item ? item->value.GetKind() : CZValueKind::None;
}

const char* CZEntity::HoldString(const CZString& text) {
    CZString& scratch = EnsureRare().scratch;
    scratch.AssignCStr(text.GetText());
    return scratch.GetText();
}

bool CZEntity::GetCustomParam(CZParamID id, CZTypedValue& value) const {
    const CZCustomParamInfo* item = GetCustomParams() ? GetCustomParams()->FindItem(id) : nullptr;
    if (!item) return false;
    value.Assign(item->value);
    return true;
}

bool CZEntity::SetCustomParam(CZParamID id, const CZTypedValue& value) {
    CZCustomParamInfo* item = GetCustomParams() ? GetCustomParams()->FindItem(id) : nullptr;
    if (!item || item->value.GetKind() != value.GetKind()) return false;
    item->value.Assign(value);
    return true;
}

void CZEntity::ResetCustomParams() {
    if (CZCustomParamSet* set = GetCustomParams()) set->DropAll();
}

// ---------------------------------------------------------------------------
// Generic access

namespace {

// The generic access in both forms: with kElement the element getters and
// setters (id, element, space 0), else the plain ones (id, space 0).
template <bool kElement, typename T>
void GetTypedBy(CZEntity& e, CZParamID id, int32_t i, T& out) {
    if constexpr (kElement)
        ZGetParamAt(e, id, i, 0, out);
    else
        ZGetParam(e, id, 0, out);
}

template <bool kElement, typename T>
void SetTypedBy(CZEntity& e, CZParamID id, int32_t i, ZValueIn<T> v) {
    if constexpr (kElement)
        ZSetParamAt<T>(e, id, i, 0, v);
    else
        ZSetParam<T>(e, id, 0, v);
}

// What a getter starts from: the kind's zero, the identity orientation,
// opaque black.
template <typename T>
T StartValue() {
    if constexpr (std::is_same_v<T, CZOrientation>) {
        CZOrientation o;
        o.SetIdentity();
        return o;
    } else if constexpr (std::is_same_v<T, CZColor>) {
        return CZColor(0.0f, 0.0f, 0.0f, 1.0f);
    } else if constexpr (std::is_same_v<T, const char*>) {
        return nullptr;
    } else {
        return T{};
    }
}

template <bool kElement>
void GetValueBy(CZEntity& e, CZParamID id, int32_t i, CZTypedValue& value) {
    CZValueKind kind = value.GetKind();
    if (kind == CZValueKind::None) kind = e.GetParamType(id);
    ZVisitValueKind(kind, [&]<typename T>() {
        T v = StartValue<T>();
        GetTypedBy<kElement>(e, id, i, v);
        ZStoreValue(value, v);
        if constexpr (std::is_same_v<T, CZPtrArray>) FreePoints(v);
    });
}

template <bool kElement>
void SetValueBy(CZEntity& e, CZParamID id, int32_t i, const CZTypedValue& value) {
    ZVisitValueKind(value.GetKind(), [&]<typename T>() {
        const auto v = ZLoadValue<T>(value);
        if constexpr (!kZValueByRef<T>) {
            SetTypedBy<kElement, T>(e, id, i, v);
        } else if constexpr (std::is_same_v<T, CZPtrArray>) {
            // A list without payload writes as an empty list.
            const CZPtrArray empty;
            SetTypedBy<kElement, T>(e, id, i, v ? *v : empty);
        } else if (v) {
            SetTypedBy<kElement, T>(e, id, i, *v);
        }
    });
}

}  // namespace

void CZEntity::GetValueAt(CZParamID id, int32_t i, CZTypedValue& value) {
    GetValueBy<true>(*this, id, i, value);
}
void CZEntity::GetValue(CZParamID id, CZTypedValue& value) {
    GetValueBy<false>(*this, id, 0, value);
}
void CZEntity::SetValueAt(CZParamID id, int32_t i, const CZTypedValue& value) {
    SetValueBy<true>(*this, id, i, value);
}
void CZEntity::SetValue(CZParamID id, const CZTypedValue& value) {
    SetValueBy<false>(*this, id, 0, value);
}

void CZEntity::AddToParamValue(CZParamID id, int32_t element, const CZTypedValue& value) {
    CZTypedValue current;
    current.ClearAndSetKind(GetParamType(id));
    GetValueAt(id, element, current);
    current.AddInPlace(value);
    SetValueAt(id, element, current);
}

// ---------------------------------------------------------------------------
// Typed access: element forms drop the element; plain forms go through the
// id's row, else ask the custom set.

namespace {

// The id's row answers a typed read: its getter when the row is of the kind
// asked for and has one (true, out holds its value), the zero of the kind
// for a row of another kind (true; a compound out is left as it was), or
// nothing (false: no row, or a row without a getter; the custom set
// answers).
template <typename T>
bool ReadByRow(const CZParamRow* row, CZEntity& e, int32_t space, T& out) {
    if (!row) return false;
    if (row->kind != kZValueKind<T>) {
        if constexpr (std::is_same_v<T, const char*>)
            out = "";
        else if constexpr (!kZValueByRef<T>)
            out = T{};
        return true;
    }
    const auto get = row->get.*kZGetterSlot<T>;
    if (!get) return false;
    if constexpr (std::is_same_v<T, bool>)
        out = get(e);
    else if constexpr (kZValueByRef<T>)
        get(e, space, out);
    else
        out = get(e, space);
    return true;
}

// The id's row takes a typed write: its setter stores (true), a row of
// another kind ignores it (true), or the custom set is to take it (false).
template <typename T>
bool WriteByRow(const CZParamRow* row, CZEntity& e, int32_t space, ZValueIn<T> v) {
    if (!row) return false;
    if (row->kind != kZValueKind<T>) return true;
    const auto set = row->set.*kZSetterSlot<T>;
    if (!set) return false;
    if constexpr (std::is_same_v<T, bool>)
        set(e, v);
    else
        set(e, space, v);
    return true;
}

// A custom parameter of the id of T's kind into out: scalars read the
// custom value's (0 for another kind or none), compounds are copied only
// from a value of their kind (an orientation keeps its stale forms).
template <typename T>
void ReadCustom(const CZEntity& e, CZParamID id, T& out) {
    CZTypedValue v;
    const bool found = e.GetCustomParam(id, v);
    if constexpr (!kZValueByRef<T>) {
        out = found ? ZLoadValue<T>(v) : T{};
    } else if (found) {
        if constexpr (std::is_same_v<T, CZPtrArray>) {
            if (v.GetGeom()) v.GetVct3List(out);
        } else if (const T* p = ZLoadValue<T>(v)) {
            if constexpr (std::is_same_v<T, CZOrientation>)
                out.Assign(*p);
            else
                out = *p;
        }
    }
}

template <typename T>
void WriteCustom(CZEntity& e, CZParamID id, ZValueIn<T> x) {
    CZTypedValue v;
    ZStoreValue(v, x);
    e.SetCustomParam(id, v);
}

}  // namespace

bool CZEntity::GetBoolAt(CZParamID id, int32_t) {
    return GetBool(id);
}
void CZEntity::SetBoolAt(CZParamID id, int32_t, bool v) {
    SetBool(id, v);
}
int32_t CZEntity::GetLongAt(CZParamID id, int32_t, int32_t s) {
    return GetLong(id, s);
}
void CZEntity::SetLongAt(CZParamID id, int32_t, int32_t s, int32_t v) {
    SetLong(id, s, v);
}
float CZEntity::GetFloatAt(CZParamID id, int32_t, int32_t s) {
    return GetFloat(id, s);
}
void CZEntity::SetFloatAt(CZParamID id, int32_t, int32_t s, float v) {
    SetFloat(id, s, v);
}
void CZEntity::GetVct2AtSub(CZParamID id, int32_t i, int32_t, int32_t s, CZVector2& out) {
    GetVct2At(id, i, s, out);
}
void CZEntity::GetVct2At(CZParamID id, int32_t, int32_t s, CZVector2& out) {
    GetVct2(id, s, out);
}
void CZEntity::SetVct2AtSub(CZParamID id, int32_t i, int32_t, int32_t s, const CZVector2& v) {
    SetVct2At(id, i, s, v);
}
void CZEntity::SetVct2At(CZParamID id, int32_t, int32_t s, const CZVector2& v) {
    SetVct2(id, s, v);
}
void CZEntity::GetVct3At(CZParamID id, int32_t, int32_t s, CZVector3& out) {
    GetVct3(id, s, out);
}
void CZEntity::SetVct3At(CZParamID id, int32_t, int32_t s, const CZVector3& v) {
    SetVct3(id, s, v);
}
void CZEntity::GetVct4At(CZParamID id, int32_t, int32_t s, CZVector4& out) {
    GetVct4(id, s, out);
}
void CZEntity::SetVct4At(CZParamID id, int32_t, int32_t s, const CZVector4& v) {
    SetVct4(id, s, v);
}
void CZEntity::GetRotationAt(CZParamID id, int32_t, int32_t s, CZQuat& out) {
    GetRotation(id, s, out);
}
void CZEntity::SetRotationAt(CZParamID id, int32_t, int32_t s, const CZQuat& v) {
    SetRotation(id, s, v);
}
void CZEntity::GetOriAt(CZParamID id, int32_t, int32_t s, CZOrientation& out) {
    GetOri(id, s, out);
}
void CZEntity::SetOriAt(CZParamID id, int32_t, int32_t s, const CZOrientation& v) {
    SetOri(id, s, v);
}
void CZEntity::GetColorAt(CZParamID id, int32_t, int32_t s, CZColor& out) {
    GetColor(id, s, out);
}
void CZEntity::SetColorAt(CZParamID id, int32_t, int32_t s, const CZColor& v) {
    SetColor(id, s, v);
}
const char* CZEntity::GetStringAt(CZParamID id, int32_t, int32_t s) {
    return GetString(id, s);
}
void CZEntity::SetStringAt(CZParamID id, int32_t, int32_t s, const char* v) {
    SetString(id, s, v);
}
void CZEntity::GetVct3ListAt(CZParamID id, int32_t, int32_t s, CZPtrArray& out) {
    GetVct3List(id, s, out);
}
void CZEntity::SetVct3ListAt(CZParamID id, int32_t, int32_t s, const CZPtrArray& v) {
    SetVct3List(id, s, v);
}
void CZEntity::GetParamAuxAt(CZParamID id, int32_t, int32_t s, CZVector3& out) {
    GetParamAux(id, s, out);
}
void CZEntity::SetParamAuxAt(CZParamID id, int32_t, int32_t s, const CZVector3& v) {
    SetParamAux(id, s, v);
}

bool CZEntity::GetBool(CZParamID id) {
    bool b = false;
    if (!ReadByRow(FindParamRow(id), *this, 0, b)) ReadCustom(*this, id, b);
    return b;
}
void CZEntity::SetBool(CZParamID id, bool b) {
    if (!WriteByRow<bool>(FindParamRow(id), *this, 0, b)) WriteCustom<bool>(*this, id, b);
}

int32_t CZEntity::GetLong(CZParamID id, int32_t space) {
    int32_t n = 0;
    if (!ReadByRow(FindParamRow(id), *this, space, n)) ReadCustom(*this, id, n);
    return n;
}
void CZEntity::SetLong(CZParamID id, int32_t space, int32_t n) {
    if (!WriteByRow<int32_t>(FindParamRow(id), *this, space, n)) WriteCustom<int32_t>(*this, id, n);
}

float CZEntity::GetFloat(CZParamID id, int32_t space) {
    float f = 0.0f;
    if (!ReadByRow(FindParamRow(id), *this, space, f)) ReadCustom(*this, id, f);
    return f;
}
void CZEntity::SetFloat(CZParamID id, int32_t space, float f) {
    if (!WriteByRow<float>(FindParamRow(id), *this, space, f)) WriteCustom<float>(*this, id, f);
}

// Compound getters leave the output unchanged when the custom set has no
// value of that kind under the id.
void CZEntity::GetVct2(CZParamID id, int32_t space, CZVector2& out) {
    if (!ReadByRow(FindParamRow(id), *this, space, out)) ReadCustom(*this, id, out);
}
void CZEntity::SetVct2(CZParamID id, int32_t space, const CZVector2& x) {
    if (!WriteByRow<CZVector2>(FindParamRow(id), *this, space, x)) WriteCustom<CZVector2>(*this, id, x);
}

void CZEntity::GetVct3(CZParamID id, int32_t space, CZVector3& out) {
    if (!ReadByRow(FindParamRow(id), *this, space, out)) ReadCustom(*this, id, out);
}
void CZEntity::SetVct3(CZParamID id, int32_t space, const CZVector3& x) {
    if (!WriteByRow<CZVector3>(FindParamRow(id), *this, space, x)) WriteCustom<CZVector3>(*this, id, x);
}

void CZEntity::GetVct4(CZParamID id, int32_t space, CZVector4& out) {
    if (!ReadByRow(FindParamRow(id), *this, space, out)) ReadCustom(*this, id, out);
}
void CZEntity::SetVct4(CZParamID id, int32_t space, const CZVector4& x) {
    if (!WriteByRow<CZVector4>(FindParamRow(id), *this, space, x)) WriteCustom<CZVector4>(*this, id, x);
}

// Rotations are table rows only: the custom set holds none.
void CZEntity::GetRotation(CZParamID id, int32_t space, CZQuat& out) {
    ReadByRow(FindParamRow(id), *this, space, out);
}
void CZEntity::SetRotation(CZParamID id, int32_t space, const CZQuat& x) {
    WriteByRow<CZQuat>(FindParamRow(id), *this, space, x);
}

void CZEntity::GetOri(CZParamID id, int32_t space, CZOrientation& out) {
    if (!ReadByRow(FindParamRow(id), *this, space, out)) ReadCustom(*this, id, out);
}
void CZEntity::SetOri(CZParamID id, int32_t space, const CZOrientation& x) {
    if (!WriteByRow<CZOrientation>(FindParamRow(id), *this, space, x))
        WriteCustom<CZOrientation>(*this, id, x);
}

// The base colour getter is the four-float getter: a custom colour or Vct4
// under the id is copied out as four floats.
void CZEntity::GetColor(CZParamID id, int32_t space, CZColor& out) {
    if (ReadByRow(FindParamRow(id), *this, space, out)) return;
    CZTypedValue v;
    if (!GetCustomParam(id, v)) return;
    if (const CZColor* c = v.GetColor()) {
        out = *c;
    } else if (const CZVector4* f = v.GetVct4()) {
        out = CZColor(f->x, f->y, f->z, f->w);
    }
}
void CZEntity::SetColor(CZParamID id, int32_t space, const CZColor& x) {
    if (!WriteByRow<CZColor>(FindParamRow(id), *this, space, x)) WriteCustom<CZColor>(*this, id, x);
}

const char* CZEntity::GetString(CZParamID id, int32_t space) {
    const char* text = "";
    if (ReadByRow(FindParamRow(id), *this, space, text)) return text;
    CZTypedValue v;
    if (GetCustomParam(id, v) && v.GetText()) {
        CZString& scratch = EnsureRare().scratch;
        scratch.AssignCStr(v.GetText());
        return scratch.GetText();
    }
    if (!m_rare) return "";
    if (m_rare->scratch.HasBuffer()) m_rare->scratch.AssignCStr("");
    return m_rare->scratch.GetText();
}
void CZEntity::SetString(CZParamID id, int32_t space, const char* text) {
    if (!WriteByRow<const char*>(FindParamRow(id), *this, space, text))
        WriteCustom<const char*>(*this, id, text);
}

void CZEntity::GetVct3List(CZParamID id, int32_t space, CZPtrArray& out) {
    if (!ReadByRow(FindParamRow(id), *this, space, out)) ReadCustom(*this, id, out);
}
void CZEntity::SetVct3List(CZParamID id, int32_t space, const CZPtrArray& points) {
    if (!WriteByRow<CZPtrArray>(FindParamRow(id), *this, space, points))
        WriteCustom<CZPtrArray>(*this, id, points);
}
