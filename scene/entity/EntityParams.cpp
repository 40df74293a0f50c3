// CZEntity's typed and generic parameter access: through the parameter
// tables of the class and its bases, then the custom parameter set.
#include "foundation/containers/PtrArray.h"
#include "scene/entity/CustomParamSet.h"
#include "scene/entity/Entity.h"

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
template <bool kElement>
void GetValueBy(CZEntity& e, CZParamID id, int32_t i, CZTypedValue& value) {
    CZValueKind kind = value.GetKind();
    if (kind == CZValueKind::None) kind = e.GetParamType(id);
    switch (kind) {
        case CZValueKind::Bool:
            value.SetBool(kElement ? e.GetBoolAt(id, i) : e.GetBool(id));
            break;
        case CZValueKind::Float:
            value.SetFloat(kElement ? e.GetFloatAt(id, i, 0) : e.GetFloat(id, 0));
            break;
        case CZValueKind::Long:
            value.SetLong(kElement ? e.GetLongAt(id, i, 0) : e.GetLong(id, 0));
            break;
        case CZValueKind::Vct2: {
            CZVector2 v;
            kElement ? e.GetVct2At(id, i, 0, v) : e.GetVct2(id, 0, v);
            value.SetVct2(v);
            break;
        }
        case CZValueKind::Vct3: {
            CZVector3 v;
            kElement ? e.GetVct3At(id, i, 0, v) : e.GetVct3(id, 0, v);
            value.SetVct3(v);
            break;
        }
        case CZValueKind::Vct4: {
            CZVector4 v;
            kElement ? e.GetVct4At(id, i, 0, v) : e.GetVct4(id, 0, v);
            value.SetVct4(v);
            break;
        }
        case CZValueKind::Quat: {
            CZQuat q;
            kElement ? e.GetRotationAt(id, i, 0, q) : e.GetRotation(id, 0, q);
            value.SetQuat(q);
            break;
        }
        case CZValueKind::Ori: {
            CZOrientation o;
            o.SetIdentity();
            kElement ? e.GetOriAt(id, i, 0, o) : e.GetOri(id, 0, o);
            value.SetOri(o);
            break;
        }
        case CZValueKind::Color: {
            CZColor c(0.0f, 0.0f, 0.0f, 1.0f);
            kElement ? e.GetColorAt(id, i, 0, c) : e.GetColor(id, 0, c);
            value.SetColor(c);
            break;
        }
        case CZValueKind::String:
            value.SetString(kElement ? e.GetStringAt(id, i, 0) : e.GetString(id, 0));
            break;
        case CZValueKind::Geom: {
            CZPtrArray points;
            kElement ? e.GetVct3ListAt(id, i, 0, points) : e.GetVct3List(id, 0, points);
            value.SetVct3List(points);
            FreePoints(points);
            break;
        }
        default:
            break;
    }
}

template <bool kElement>
void SetValueBy(CZEntity& e, CZParamID id, int32_t i, const CZTypedValue& value) {
    switch (value.GetKind()) {
        case CZValueKind::Bool:
            kElement ? e.SetBoolAt(id, i, value.GetBool()) : e.SetBool(id, value.GetBool());
            break;
        case CZValueKind::Float:
            kElement ? e.SetFloatAt(id, i, 0, value.GetFloat()) : e.SetFloat(id, 0, value.GetFloat());
            break;
        case CZValueKind::Long:
            kElement ? e.SetLongAt(id, i, 0, value.GetLong()) : e.SetLong(id, 0, value.GetLong());
            break;
        case CZValueKind::Vct2:
            if (const CZVector2* v = value.GetVct2())
                kElement ? e.SetVct2At(id, i, 0, *v) : e.SetVct2(id, 0, *v);
            break;
        case CZValueKind::Vct3:
            if (const CZVector3* v = value.GetVct3())
                kElement ? e.SetVct3At(id, i, 0, *v) : e.SetVct3(id, 0, *v);
            break;
        case CZValueKind::Vct4:
            if (const CZVector4* v = value.GetVct4())
                kElement ? e.SetVct4At(id, i, 0, *v) : e.SetVct4(id, 0, *v);
            break;
        case CZValueKind::Quat:
            if (const CZQuat* q = value.GetQuat())
                kElement ? e.SetRotationAt(id, i, 0, *q) : e.SetRotation(id, 0, *q);
            break;
        case CZValueKind::Ori:
            if (const CZOrientation* o = value.GetOri())
                kElement ? e.SetOriAt(id, i, 0, *o) : e.SetOri(id, 0, *o);
            break;
        case CZValueKind::Color:
            if (const CZColor* c = value.GetColor())
                kElement ? e.SetColorAt(id, i, 0, *c) : e.SetColor(id, 0, *c);
            break;
        case CZValueKind::String:
            kElement ? e.SetStringAt(id, i, 0, value.GetText()) : e.SetString(id, 0, value.GetText());
            break;
        case CZValueKind::Geom: {
            const CZPtrArray empty;
            const CZPtrArray& points = value.GetGeom() ? *value.GetGeom() : empty;
            kElement ? e.SetVct3ListAt(id, i, 0, points) : e.SetVct3List(id, 0, points);
            break;
        }
        default:
            break;
    }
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

// Where a typed access by id goes: the row's accessor, the custom set (no
// row, or a row without that accessor), or nowhere (a row of another kind).
enum class ZRoute : uint8_t { Row, Custom, Nowhere };

template <typename F>
ZRoute RouteOf(const CZParamRow* row, CZValueKind kind, F access) {
    if (!row) return ZRoute::Custom;
    if (row->kind != kind) return ZRoute::Nowhere;
    return access ? ZRoute::Row : ZRoute::Custom;
}

}  // namespace

// The row's getter answers; another kind's row answers the zero of the kind.
#define Z_ROW_GET(kindName, member, zero, ...)                                          \
    do {                                                                                \
        const CZParamRow* row = FindParamRow(id);                                       \
        switch (RouteOf(row, CZValueKind::kindName, row ? row->get.member : nullptr)) { \
            case ZRoute::Row:                                                           \
                return row->get.member(__VA_ARGS__);                                    \
            case ZRoute::Nowhere:                                                       \
                return zero;                                                            \
            case ZRoute::Custom:                                                        \
                break;                                                                  \
        }                                                                               \
    } while (false)
// The row's setter stores; another kind's row ignores the write.
#define Z_ROW_SET(kindName, member, ...)                                                \
    do {                                                                                \
        const CZParamRow* row = FindParamRow(id);                                       \
        switch (RouteOf(row, CZValueKind::kindName, row ? row->set.member : nullptr)) { \
            case ZRoute::Row:                                                           \
                row->set.member(__VA_ARGS__);                                           \
                return;                                                                 \
            case ZRoute::Nowhere:                                                       \
                return;                                                                 \
            case ZRoute::Custom:                                                        \
                break;                                                                  \
        }                                                                               \
    } while (false)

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
    Z_ROW_GET(Bool, b, false, *this);
    CZTypedValue v;
    return GetCustomParam(id, v) ? v.GetBool() : false;
}

void CZEntity::SetBool(CZParamID id, bool b) {
    Z_ROW_SET(Bool, b, *this, b);
    CZTypedValue v;
    v.SetBool(b);
    SetCustomParam(id, v);
}

int32_t CZEntity::GetLong(CZParamID id, int32_t space) {
    Z_ROW_GET(Long, l, 0, *this, space);
    CZTypedValue v;
    return GetCustomParam(id, v) ? v.GetLong() : 0;
}

void CZEntity::SetLong(CZParamID id, int32_t space, int32_t n) {
    Z_ROW_SET(Long, l, *this, space, n);
    CZTypedValue v;
    v.SetLong(n);
    SetCustomParam(id, v);
}

float CZEntity::GetFloat(CZParamID id, int32_t space) {
    Z_ROW_GET(Float, f, 0.0f, *this, space);
    CZTypedValue v;
    return GetCustomParam(id, v) ? v.GetFloat() : 0.0f;
}

void CZEntity::SetFloat(CZParamID id, int32_t space, float f) {
    Z_ROW_SET(Float, f, *this, space, f);
    CZTypedValue v;
    v.SetFloat(f);
    SetCustomParam(id, v);
}

// Compound getters leave the output unchanged when the custom set has no
// value of that kind under the id.
void CZEntity::GetVct2(CZParamID id, int32_t space, CZVector2& out) {
    Z_ROW_GET(Vct2, v2, void(), *this, space, out);
    CZTypedValue v;
    if (GetCustomParam(id, v) && v.GetVct2()) out = *v.GetVct2();
}

void CZEntity::SetVct2(CZParamID id, int32_t space, const CZVector2& x) {
    Z_ROW_SET(Vct2, v2, *this, space, x);
    CZTypedValue v;
    v.SetVct2(x);
    SetCustomParam(id, v);
}

void CZEntity::GetVct3(CZParamID id, int32_t space, CZVector3& out) {
    Z_ROW_GET(Vct3, v3, void(), *this, space, out);
    CZTypedValue v;
    if (GetCustomParam(id, v) && v.GetVct3()) out = *v.GetVct3();
}

void CZEntity::SetVct3(CZParamID id, int32_t space, const CZVector3& x) {
    Z_ROW_SET(Vct3, v3, *this, space, x);
    CZTypedValue v;
    v.SetVct3(x);
    SetCustomParam(id, v);
}

void CZEntity::GetVct4(CZParamID id, int32_t space, CZVector4& out) {
    Z_ROW_GET(Vct4, v4, void(), *this, space, out);
    CZTypedValue v;
    if (GetCustomParam(id, v) && v.GetVct4()) out = *v.GetVct4();
}

void CZEntity::SetVct4(CZParamID id, int32_t space, const CZVector4& x) {
    Z_ROW_SET(Vct4, v4, *this, space, x);
    CZTypedValue v;
    v.SetVct4(x);
    SetCustomParam(id, v);
}

// Rotations are table rows only: the custom set holds none.
void CZEntity::GetRotation(CZParamID id, int32_t space, CZQuat& out) {
    Z_ROW_GET(Quat, q, void(), *this, space, out);
}
void CZEntity::SetRotation(CZParamID id, int32_t space, const CZQuat& x) {
    Z_ROW_SET(Quat, q, *this, space, x);
}

void CZEntity::GetOri(CZParamID id, int32_t space, CZOrientation& out) {
    Z_ROW_GET(Ori, o, void(), *this, space, out);
    CZTypedValue v;
    if (GetCustomParam(id, v) && v.GetOri()) out.Assign(*v.GetOri());
}

void CZEntity::SetOri(CZParamID id, int32_t space, const CZOrientation& x) {
    Z_ROW_SET(Ori, o, *this, space, x);
    CZTypedValue v;
    v.SetOri(x);
    SetCustomParam(id, v);
}

// The base colour getter is the four-float getter: a custom colour or Vct4
// under the id is copied out as four floats.
void CZEntity::GetColor(CZParamID id, int32_t space, CZColor& out) {
    Z_ROW_GET(Color, c, void(), *this, space, out);
    CZTypedValue v;
    if (!GetCustomParam(id, v)) return;
    if (const CZColor* c = v.GetColor()) {
        out = *c;
    } else if (const CZVector4* f = v.GetVct4()) {
        out = CZColor(f->x, f->y, f->z, f->w);
    }
}

void CZEntity::SetColor(CZParamID id, int32_t space, const CZColor& x) {
    Z_ROW_SET(Color, c, *this, space, x);
    CZTypedValue v;
    v.SetColor(x);
    SetCustomParam(id, v);
}

const char* CZEntity::GetString(CZParamID id, int32_t space) {
    Z_ROW_GET(String, s, "", *this, space);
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
    Z_ROW_SET(String, s, *this, space, text);
    CZTypedValue v;
    v.SetString(text);
    SetCustomParam(id, v);
}

void CZEntity::GetVct3List(CZParamID id, int32_t space, CZPtrArray& out) {
    Z_ROW_GET(Geom, g, void(), *this, space, out);
    CZTypedValue v;
    if (GetCustomParam(id, v) && v.GetGeom()) v.GetVct3List(out);
}

void CZEntity::SetVct3List(CZParamID id, int32_t space, const CZPtrArray& points) {
    Z_ROW_SET(Geom, g, *this, space, points);
    CZTypedValue v;
    v.SetVct3List(points);
    SetCustomParam(id, v);
}
