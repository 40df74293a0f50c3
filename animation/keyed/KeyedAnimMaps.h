#pragma once
// The eight keyed animation maps: Float, Long, Vct2 and Vct3 (step, linear,
// Bezier, eased; handles per key and at the loop seam), Ori (step, slerp,
// squad, eased slerp; a control quaternion per key and at the seam), Bool
// (step only), Colour and Geom (step, linear, eased).
//
// Before the first key every evaluator answers the kind's neutral value
// (the geometry map applies nothing); at and after the last key, the last
// value. A key whose value lives in a shared value table the map does not
// have reads the neutral value (Float, Vct3, Ori); a colour step or blend
// through such a key leaves the caller's output as it was.
#include "animation/AnimationClassIds.h"
#include "animation/keyed/AnimKey.h"
#include "animation/keyed/KeyedAnimMap.h"
#include "foundation/math/ScalarMath.h"

#include <cstdint>
#include <type_traits>

class CZGeometry;

// What a Float key's value setter does for a key whose value lives in the
// shared table: nothing (the parameter path), overwrite that entry, or
// append a new entry and point the key at it.
enum class ZSharedValueWrite { None, Overwrite, Append };

// The maps with a handle of their value kind at each key and at the loop
// seam: Float, Long, Vct2 and Vct3. Kind supplies the key class, the value
// type and the arithmetic (Long in integers).
template <typename Kind>
class CZKeyedHandleAnimMap : public CZKeyedAnimMap {
public:
    using Key = typename Kind::Key;
    using Value = typename Kind::Value;

    CZAnimKey* CreateKey() const override { return new Key; }
    void ComputeKeyTangents(int32_t i) override;
    void ComputeStartTangent() override;
    void ComputeEndTangent() override;

    // The key's value (the neutral value for an index that names no key).
    Value GetKeyValue(int32_t i) const { return IsKey(i) ? ValueOf(KeyOf<Key>(i)) : Value{}; }
    Value GetFirstValue() const { return GetKeyValue(0); }
    Value GetLastValue() const { return GetKeyValue(GetKeyCount() - 1); }
    Value GetStartHandle() const { return m_startHandle; }
    Value GetEndHandle() const { return m_endHandle; }

    // The value at map time t (see the file comment).
    Value Evaluate(float t, int32_t mode, int32_t beforeMode, int32_t afterMode);
    // Keys d and d + 1 at t, linear (eased for mode 3) or Bezier.
    Value InterpolateLinear(int32_t d, int32_t e, float t, int32_t mode) const;
    Value InterpolateBezier(int32_t d, int32_t e, float t, int32_t beforeMode, int32_t afterMode) const;

protected:
    Value ValueOf(const Key& key) const { return Kind::ValueOf(key, Table()); }

private:
    Value m_startHandle{};
    Value m_endHandle{};
};

struct ZAnimFloatKind {
    using Key = CZAnimKey_Float;
    using Value = float;
    static float ValueOf(const Key& key, const CZAnimValueTable* table);
};
struct ZAnimLongKind {
    using Key = CZAnimKey_Long;
    using Value = int32_t;
    static int32_t ValueOf(const Key& key, const CZAnimValueTable*) { return key.value; }
};
struct ZAnimVct2Kind {
    using Key = CZAnimKey_Vct2;
    using Value = CZVector2;
    static CZVector2 ValueOf(const Key& key, const CZAnimValueTable*) { return key.value; }
};
struct ZAnimVct3Kind {
    using Key = CZAnimKey_Vct3;
    using Value = CZVector3;
    static CZVector3 ValueOf(const Key& key, const CZAnimValueTable* table);
};

// The two element parameters a map answers about its keys, written once
// for every kind: 10100003, key i's value in the map's kind, and 10100001,
// key i's time and value as one vector of the Packed kind (time first, then
// the value's components: a Bool as 0 or 1, an orientation as its Euler
// angles, a colour as red, green and blue). Writing the packed form to a
// key moves the key to the time (on the 0.1 grid) after storing the value;
// writing either to an index that names no key does nothing. Other ids go
// to Base. Self is the map, whose GetKeyValue and SetKeyValue are used.
namespace zkeyparam {
inline CZVector2 Pack(float t, float v) {
    return {t, v};
}
inline CZVector2 Pack(float t, int32_t v) {
    return {t, static_cast<float>(v)};
}
inline CZVector2 Pack(float t, bool v) {
    return {t, v ? 1.0f : 0.0f};
}
inline CZVector3 Pack(float t, const CZVector2& v) {
    return {t, v.x, v.y};
}
inline CZVector4 Pack(float t, const CZVector3& v) {
    return {t, v.x, v.y, v.z};
}
inline CZVector4 Pack(float t, const CZOrientation& o) {
    const CZVector3& e = o.GetEuler();
    return {t, e.x, e.y, e.z};
}
inline CZVector4 Pack(float t, const CZColor& c) {
    return {t, c.r, c.g, c.b};
}

// The value of a packed key (its time is the first component).
template <typename V>
V Unpack(const CZVector2& p) {
    if constexpr (std::is_same_v<V, int32_t>)
        return ZTruncToLong(p.y);
    else if constexpr (std::is_same_v<V, bool>)
        return p.y != 0.0f;
    else
        return p.y;
}
template <typename V>
V Unpack(const CZVector3& p) {
    return {p.y, p.z};
}
template <typename V>
V Unpack(const CZVector4& p) {
    if constexpr (std::is_same_v<V, CZOrientation>) {
        CZOrientation o;
        o.SetEulerXYZ(p.y, p.z, p.w);
        return o;
    } else if constexpr (std::is_same_v<V, CZColor>) {
        CZColor c{p.y, p.z, p.w, 1.0f};
        c.Clamp();
        return c;
    } else {
        return {p.y, p.z, p.w};
    }
}
}  // namespace zkeyparam

template <class Self, class Base, typename Value, typename Packed>
class CZKeyParamsOf : public Base {
public:
    using Base::Base;

    bool GetBoolAt(CZParamID id, int32_t i) override {
        bool out = false;
        return GetKeyParam(id, i, out) ? out : Base::GetBoolAt(id, i);
    }
    void SetBoolAt(CZParamID id, int32_t i, bool v) override {
        if (!SetKeyParam(id, i, v)) Base::SetBoolAt(id, i, v);
    }
    int32_t GetLongAt(CZParamID id, int32_t i, int32_t space) override {
        int32_t out = 0;
        return GetKeyParam(id, i, out) ? out : Base::GetLongAt(id, i, space);
    }
    void SetLongAt(CZParamID id, int32_t i, int32_t space, int32_t v) override {
        if (!SetKeyParam(id, i, v)) Base::SetLongAt(id, i, space, v);
    }
    float GetFloatAt(CZParamID id, int32_t i, int32_t space) override {
        float out = 0.0f;
        return GetKeyParam(id, i, out) ? out : Base::GetFloatAt(id, i, space);
    }
    void SetFloatAt(CZParamID id, int32_t i, int32_t space, float v) override {
        if (!SetKeyParam(id, i, v)) Base::SetFloatAt(id, i, space, v);
    }
    void GetVct2At(CZParamID id, int32_t i, int32_t space, CZVector2& out) override {
        if (!GetKeyParam(id, i, out)) Base::GetVct2At(id, i, space, out);
    }
    void SetVct2At(CZParamID id, int32_t i, int32_t space, const CZVector2& v) override {
        if (!SetKeyParam(id, i, v)) Base::SetVct2At(id, i, space, v);
    }
    void GetVct3At(CZParamID id, int32_t i, int32_t space, CZVector3& out) override {
        if (!GetKeyParam(id, i, out)) Base::GetVct3At(id, i, space, out);
    }
    void SetVct3At(CZParamID id, int32_t i, int32_t space, const CZVector3& v) override {
        if (!SetKeyParam(id, i, v)) Base::SetVct3At(id, i, space, v);
    }
    void GetVct4At(CZParamID id, int32_t i, int32_t space, CZVector4& out) override {
        if (!GetKeyParam(id, i, out)) Base::GetVct4At(id, i, space, out);
    }
    void SetVct4At(CZParamID id, int32_t i, int32_t space, const CZVector4& v) override {
        if (!SetKeyParam(id, i, v)) Base::SetVct4At(id, i, space, v);
    }
    void GetOriAt(CZParamID id, int32_t i, int32_t space, CZOrientation& out) override {
        if (!GetKeyParam(id, i, out)) Base::GetOriAt(id, i, space, out);
    }
    void SetOriAt(CZParamID id, int32_t i, int32_t space, const CZOrientation& v) override {
        if (!SetKeyParam(id, i, v)) Base::SetOriAt(id, i, space, v);
    }
    void GetColorAt(CZParamID id, int32_t i, int32_t space, CZColor& out) override {
        if (!GetKeyParam(id, i, out)) Base::GetColorAt(id, i, space, out);
    }
    void SetColorAt(CZParamID id, int32_t i, int32_t space, const CZColor& v) override {
        if (!SetKeyParam(id, i, v)) Base::SetColorAt(id, i, space, v);
    }

private:
    // True when id is one of the key parameters in kind T (out answered).
    template <typename T>
    bool GetKeyParam(CZParamID id, int32_t i, T& out) {
        Self& self = static_cast<Self&>(*this);
        if constexpr (std::is_same_v<T, Value>) {
            if (id == zanimparam::kKeyValue) {
                if constexpr (std::is_same_v<T, CZOrientation>)
                    out.Assign(self.GetKeyValue(i));
                else
                    out = self.GetKeyValue(i);
                return true;
            }
        }
        if constexpr (std::is_same_v<T, Packed>) {
            if (id == zanimparam::kKey) {
                out = zkeyparam::Pack(this->GetKeyTime(i), self.GetKeyValue(i));
                return true;
            }
        }
        return false;
    }
    template <typename T>
    bool SetKeyParam(CZParamID id, int32_t i, const T& v) {
        Self& self = static_cast<Self&>(*this);
        if constexpr (std::is_same_v<T, Value>) {
            if (id == zanimparam::kKeyValue) {
                self.SetKeyValue(i, v);
                return true;
            }
        }
        if constexpr (std::is_same_v<T, Packed>) {
            if (id == zanimparam::kKey) {
                if (!this->IsKey(i)) return true;
                self.SetKeyValue(i, zkeyparam::Unpack<Value>(v));
                this->SetKeyTimeOnGrid(i, v.x);
                return true;
            }
        }
        return false;
    }
};

class CZKeyedAnimMap_Float
    : public CZKeyParamsOf<CZKeyedAnimMap_Float, CZKeyedHandleAnimMap<ZAnimFloatKind>, float, CZVector2> {
public:
    Z_DECLARE_CLASS_ID(zcid::kKeyedAnimMap_Float, CZKeyedHandleAnimMap<ZAnimFloatKind>)
    Z_DECLARE_PARAMS(CZKeyedAnimMap_Float, CZKeyedHandleAnimMap<ZAnimFloatKind>)
    uint16_t GetRecordTag() const override { return zcode::kKeyedAnimMap_Float; }
    uint16_t GetRecordEndTag() const override { return zcode::kKeyedAnimMap_Float + 1; }

    // Stores the value of a key that owns it. For a key whose value lives in
    // the shared table the write goes there only when asked; false when
    // nothing was stored.
    bool SetKeyValue(int32_t i, float v, ZSharedValueWrite shared = ZSharedValueWrite::None);
};

class CZKeyedAnimMap_Long
    : public CZKeyParamsOf<CZKeyedAnimMap_Long, CZKeyedHandleAnimMap<ZAnimLongKind>, int32_t, CZVector2> {
public:
    Z_DECLARE_CLASS_ID(zcid::kKeyedAnimMap_Long, CZKeyedHandleAnimMap<ZAnimLongKind>)
    Z_DECLARE_PARAMS(CZKeyedAnimMap_Long, CZKeyedHandleAnimMap<ZAnimLongKind>)
    uint16_t GetRecordTag() const override { return zcode::kKeyedAnimMap_Long; }
    uint16_t GetRecordEndTag() const override { return zcode::kKeyedAnimMap_Long + 1; }

    bool SetKeyValue(int32_t i, int32_t v);
};

class CZKeyedAnimMap_Vct2
    : public CZKeyParamsOf<CZKeyedAnimMap_Vct2, CZKeyedHandleAnimMap<ZAnimVct2Kind>, CZVector2, CZVector3> {
public:
    Z_DECLARE_CLASS_ID(zcid::kKeyedAnimMap_Vct2, CZKeyedHandleAnimMap<ZAnimVct2Kind>)
    Z_DECLARE_PARAMS(CZKeyedAnimMap_Vct2, CZKeyedHandleAnimMap<ZAnimVct2Kind>)
    uint16_t GetRecordTag() const override { return zcode::kKeyedAnimMap_Vct2; }
    uint16_t GetRecordEndTag() const override { return zcode::kKeyedAnimMap_Vct2 + 1; }

    bool SetKeyValue(int32_t i, const CZVector2& v);
    void Evaluate(float t, int32_t mode, int32_t beforeMode, int32_t afterMode, CZVector2& out) {
        out = CZKeyedHandleAnimMap::Evaluate(t, mode, beforeMode, afterMode);
    }
};

class CZKeyedAnimMap_Vct3
    : public CZKeyParamsOf<CZKeyedAnimMap_Vct3, CZKeyedHandleAnimMap<ZAnimVct3Kind>, CZVector3, CZVector4> {
public:
    Z_DECLARE_CLASS_ID(zcid::kKeyedAnimMap_Vct3, CZKeyedHandleAnimMap<ZAnimVct3Kind>)
    Z_DECLARE_PARAMS(CZKeyedAnimMap_Vct3, CZKeyedHandleAnimMap<ZAnimVct3Kind>)
    uint16_t GetRecordTag() const override { return zcode::kKeyedAnimMap_Vct3; }
    uint16_t GetRecordEndTag() const override { return zcode::kKeyedAnimMap_Vct3 + 1; }

    // Stores the value of a key that owns it; false otherwise.
    bool SetKeyValue(int32_t i, const CZVector3& v);
    bool SetKeyVct3(int32_t i, const CZVector3& v) override { return SetKeyValue(i, v); }
    void Evaluate(float t, int32_t mode, int32_t beforeMode, int32_t afterMode, CZVector3& out) {
        out = CZKeyedHandleAnimMap::Evaluate(t, mode, beforeMode, afterMode);
    }
};

class CZKeyedAnimMap_Bool : public CZKeyParamsOf<CZKeyedAnimMap_Bool, CZKeyedAnimMap, bool, CZVector2> {
public:
    Z_DECLARE_CLASS_ID(zcid::kKeyedAnimMap_Bool, CZKeyedAnimMap)
    Z_DECLARE_PARAMS(CZKeyedAnimMap_Bool, CZKeyedAnimMap)
    uint16_t GetRecordTag() const override { return zcode::kKeyedAnimMap_Bool; }
    uint16_t GetRecordEndTag() const override { return zcode::kKeyedAnimMap_Bool + 1; }

    CZAnimKey* CreateKey() const override { return new CZAnimKey_Bool; }
    bool GetKeyValue(int32_t i) const { return IsKey(i) && KeyOf<CZAnimKey_Bool>(i).GetValue(); }
    bool SetKeyValue(int32_t i, bool v);
    bool GetFirstValue() const { return GetKeyValue(0); }
    bool GetLastValue() const { return GetKeyValue(GetKeyCount() - 1); }
    // The value of the key at or before t; false before the first key.
    bool Evaluate(float t, int32_t mode, int32_t beforeMode, int32_t afterMode);
};

class CZKeyedAnimMap_Ori
    : public CZKeyParamsOf<CZKeyedAnimMap_Ori, CZKeyedAnimMap, CZOrientation, CZVector4> {
public:
    Z_DECLARE_CLASS_ID(zcid::kKeyedAnimMap_Ori, CZKeyedAnimMap)
    Z_DECLARE_PARAMS(CZKeyedAnimMap_Ori, CZKeyedAnimMap)
    uint16_t GetRecordTag() const override { return zcode::kKeyedAnimMap_Ori; }
    uint16_t GetRecordEndTag() const override { return zcode::kKeyedAnimMap_Ori + 1; }

    // Squad interpolates through the key quaternions themselves.
    CZKeyedAnimMap_Ori() { SetTension(1.0f); }

    CZAnimKey* CreateKey() const override { return new CZAnimKey_Ori; }
    void ComputeKeyTangents(int32_t i) override;
    void ComputeStartTangent() override;
    void ComputeEndTangent() override;
    // The control quaternion of q from its neighbours' quaternions qPrev
    // and qNext, at the given tension.
    static CZQuat ComputeControlQuat(const CZQuat& qPrev, const CZQuat& q, const CZQuat& qNext,
                                     float tension);

    // The key's orientation: the identity for a key without one.
    const CZOrientation& GetKeyValue(int32_t i) const;
    // Stores the orientation of a key that owns it; false otherwise.
    bool SetKeyValue(int32_t i, const CZOrientation& o);
    bool SetKeyOri(int32_t i, const CZOrientation& o) override { return SetKeyValue(i, o); }
    const CZOrientation& GetFirstValue() const { return GetKeyValue(0); }
    const CZOrientation& GetLastValue() const { return GetKeyValue(GetKeyCount() - 1); }
    const CZQuat& GetStartControl() const { return m_startControl; }
    const CZQuat& GetEndControl() const { return m_endControl; }

    void Evaluate(float t, int32_t mode, int32_t beforeMode, int32_t afterMode, CZOrientation& out);
    void InterpolateSlerp(int32_t d, int32_t e, float t, int32_t mode, CZOrientation& out) const;
    void InterpolateSquad(int32_t d, int32_t e, float t, int32_t beforeMode, int32_t afterMode,
                          CZOrientation& out) const;

private:
    // The key's control computed from its neighbours under an end mode.
    CZQuat ControlAt(int32_t i, int32_t endMode) const;
    CZQuat m_startControl;
    CZQuat m_endControl;
};

class CZKeyedAnimMap_Color : public CZKeyParamsOf<CZKeyedAnimMap_Color, CZKeyedAnimMap, CZColor, CZVector4> {
public:
    Z_DECLARE_CLASS_ID(zcid::kKeyedAnimMap_Color, CZKeyedAnimMap)
    Z_DECLARE_PARAMS(CZKeyedAnimMap_Color, CZKeyedAnimMap)
    uint16_t GetRecordTag() const override { return zcode::kKeyedAnimMap_Color; }
    uint16_t GetRecordEndTag() const override { return zcode::kKeyedAnimMap_Color + 1; }

    CZAnimKey* CreateKey() const override { return new CZAnimKey_Color; }
    // The key's colour; (0, 0, 0, 1) for a key that does not own one.
    CZColor GetKeyValue(int32_t i) const;
    // Stores the colour of a key that owns it; false otherwise.
    bool SetKeyValue(int32_t i, const CZColor& c);
    CZColor GetFirstValue() const { return GetKeyValue(0); }
    CZColor GetLastValue() const { return GetKeyValue(GetKeyCount() - 1); }

    // Writes out only from keys that own their colour.
    void Evaluate(float t, int32_t mode, int32_t beforeMode, int32_t afterMode, CZColor& out);
    void InterpolateLinear(int32_t d, int32_t e, float t, int32_t mode, CZColor& out) const;
};

class CZKeyedAnimMap_Geom : public CZKeyedAnimMap {
public:
    Z_DECLARE_CLASS_ID(zcid::kKeyedAnimMap_Geom, CZKeyedAnimMap)
    Z_DECLARE_PARAMS(CZKeyedAnimMap_Geom, CZKeyedAnimMap)
    uint16_t GetRecordTag() const override { return zcode::kKeyedAnimMap_Geom; }
    uint16_t GetRecordEndTag() const override { return zcode::kKeyedAnimMap_Geom + 1; }

    CZAnimKey* CreateKey() const override { return new CZAnimKey_Geom; }
    // Writes the value at t into the geometry's vertex positions (added to
    // them when additive); nothing before the first key.
    void Evaluate(float t, int32_t mode, int32_t beforeMode, int32_t afterMode, bool additive,
                  CZGeometry& geometry);
    void InterpolateLinear(int32_t d, int32_t e, float t, int32_t mode, bool additive,
                           CZGeometry& geometry) const;
    void ApplyKey(int32_t i, bool additive, CZGeometry& geometry) const;
    void ApplyFirstKey(bool additive, CZGeometry& geometry) const { ApplyKey(0, additive, geometry); }
    void ApplyLastKey(bool additive, CZGeometry& geometry) const {
        ApplyKey(GetKeyCount() - 1, additive, geometry);
    }

    // 10100003 of key i: a copy of its positions (heap points the caller
    // owns); written only with exactly the key's position count.
    void GetVct3ListAt(CZParamID id, int32_t element, int32_t space, CZPtrArray& out) override;
    void SetVct3ListAt(CZParamID id, int32_t element, int32_t space, const CZPtrArray& v) override;
};
