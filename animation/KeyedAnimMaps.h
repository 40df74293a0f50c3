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
#include <cstdint>

#include "animation/AnimKey.h"
#include "animation/KeyedAnimMap.h"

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

class CZKeyedAnimMap_Float : public CZKeyedHandleAnimMap<ZAnimFloatKind> {
public:
    Z_DECLARE_CLASS_ID(zcid::kKeyedAnimMap_Float, CZKeyedHandleAnimMap<ZAnimFloatKind>)
    Z_DECLARE_PARAMS(CZKeyedAnimMap_Float, CZKeyedHandleAnimMap<ZAnimFloatKind>)
    uint16_t GetRecordTag() const override { return zcode::kKeyedAnimMap_Float; }
    uint16_t GetRecordEndTag() const override { return zcode::kKeyedAnimMap_Float + 1; }

    // Stores the value of a key that owns it. For a key whose value lives in
    // the shared table the write goes there only when asked; false when
    // nothing was stored.
    bool SetKeyValue(int32_t i, float v, ZSharedValueWrite shared = ZSharedValueWrite::None);

    float GetFloatAt(CZParamID id, int32_t element, int32_t space) override;
    void SetFloatAt(CZParamID id, int32_t element, int32_t space, float v) override;
    void GetVct2At(CZParamID id, int32_t element, int32_t space, CZVector2& out) override;
    void SetVct2At(CZParamID id, int32_t element, int32_t space, const CZVector2& v) override;
};

class CZKeyedAnimMap_Long : public CZKeyedHandleAnimMap<ZAnimLongKind> {
public:
    Z_DECLARE_CLASS_ID(zcid::kKeyedAnimMap_Long, CZKeyedHandleAnimMap<ZAnimLongKind>)
    Z_DECLARE_PARAMS(CZKeyedAnimMap_Long, CZKeyedHandleAnimMap<ZAnimLongKind>)
    uint16_t GetRecordTag() const override { return zcode::kKeyedAnimMap_Long; }
    uint16_t GetRecordEndTag() const override { return zcode::kKeyedAnimMap_Long + 1; }

    bool SetKeyValue(int32_t i, int32_t v);

    int32_t GetLongAt(CZParamID id, int32_t element, int32_t space) override;
    void SetLongAt(CZParamID id, int32_t element, int32_t space, int32_t v) override;
    void GetVct2At(CZParamID id, int32_t element, int32_t space, CZVector2& out) override;
    void SetVct2At(CZParamID id, int32_t element, int32_t space, const CZVector2& v) override;
};

class CZKeyedAnimMap_Vct2 : public CZKeyedHandleAnimMap<ZAnimVct2Kind> {
public:
    Z_DECLARE_CLASS_ID(zcid::kKeyedAnimMap_Vct2, CZKeyedHandleAnimMap<ZAnimVct2Kind>)
    Z_DECLARE_PARAMS(CZKeyedAnimMap_Vct2, CZKeyedHandleAnimMap<ZAnimVct2Kind>)
    uint16_t GetRecordTag() const override { return zcode::kKeyedAnimMap_Vct2; }
    uint16_t GetRecordEndTag() const override { return zcode::kKeyedAnimMap_Vct2 + 1; }

    bool SetKeyValue(int32_t i, const CZVector2& v);
    void Evaluate(float t, int32_t mode, int32_t beforeMode, int32_t afterMode, CZVector2& out) {
        out = CZKeyedHandleAnimMap::Evaluate(t, mode, beforeMode, afterMode);
    }

    void GetVct2At(CZParamID id, int32_t element, int32_t space, CZVector2& out) override;
    void SetVct2At(CZParamID id, int32_t element, int32_t space, const CZVector2& v) override;
    void GetVct3At(CZParamID id, int32_t element, int32_t space, CZVector3& out) override;
    void SetVct3At(CZParamID id, int32_t element, int32_t space, const CZVector3& v) override;
};

class CZKeyedAnimMap_Vct3 : public CZKeyedHandleAnimMap<ZAnimVct3Kind> {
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

    void GetVct3At(CZParamID id, int32_t element, int32_t space, CZVector3& out) override;
    void SetVct3At(CZParamID id, int32_t element, int32_t space, const CZVector3& v) override;
    void GetVct4At(CZParamID id, int32_t element, int32_t space, CZVector4& out) override;
    void SetVct4At(CZParamID id, int32_t element, int32_t space, const CZVector4& v) override;
};

class CZKeyedAnimMap_Bool : public CZKeyedAnimMap {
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

    bool GetBoolAt(CZParamID id, int32_t element) override;
    void SetBoolAt(CZParamID id, int32_t element, bool v) override;
    void GetVct2At(CZParamID id, int32_t element, int32_t space, CZVector2& out) override;
    void SetVct2At(CZParamID id, int32_t element, int32_t space, const CZVector2& v) override;
};

class CZKeyedAnimMap_Ori : public CZKeyedAnimMap {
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

    void GetOriAt(CZParamID id, int32_t element, int32_t space, CZOrientation& out) override;
    void SetOriAt(CZParamID id, int32_t element, int32_t space, const CZOrientation& v) override;
    void GetVct4At(CZParamID id, int32_t element, int32_t space, CZVector4& out) override;
    void SetVct4At(CZParamID id, int32_t element, int32_t space, const CZVector4& v) override;

private:
    // The key's control computed from its neighbours under an end mode.
    CZQuat ControlAt(int32_t i, int32_t endMode) const;
    CZQuat m_startControl;
    CZQuat m_endControl;
};

class CZKeyedAnimMap_Color : public CZKeyedAnimMap {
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

    void GetColorAt(CZParamID id, int32_t element, int32_t space, CZColor& out) override;
    void SetColorAt(CZParamID id, int32_t element, int32_t space, const CZColor& v) override;
    void GetVct4At(CZParamID id, int32_t element, int32_t space, CZVector4& out) override;
    void SetVct4At(CZParamID id, int32_t element, int32_t space, const CZVector4& v) override;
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
