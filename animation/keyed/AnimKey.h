#pragma once
// CZAnimKey: one (time, value) point of a keyed animation map, and its eight
// typed forms. Keys are small identified objects, not entities: the map that
// owns them creates, reads, writes and deletes them, and computes the
// handles (or the control quaternion) that a key only stores.
//
// Value source: -2 no value (at construction and after ResetValueSource),
// -1 the key owns its value, 0 or more the index of its value in the map's
// shared value table (CZAnimValueTable). A key read with a source of 0 or
// more carries no value bytes in the stream.
//
// Stream record: time (float), value source (int32), then the typed part:
// the Float key always writes its two handles and then its value when it
// owns it; every other kind writes its value only when it owns it.
#include "animation/AnimationClassIds.h"
#include "foundation/math/Color.h"
#include "foundation/math/Orientation.h"
#include "foundation/math/Quat.h"
#include "foundation/math/Vector2.h"
#include "foundation/math/Vector3.h"
#include "foundation/runtime/IdentifiedClass.h"

#include <cstdint>
#include <memory>
#include <vector>

class CZGeometry;
class CZIStream;
class CZOStream;

namespace zanimkey {
inline constexpr int32_t kNoValue = -2;
inline constexpr int32_t kOwnValue = -1;
}  // namespace zanimkey

class CZAnimKey : public CZIdentifiedClass {
public:
    static constexpr int32_t kClassID = zcid::kAnimKey;
    bool IsKindOf(int32_t id) const override { return id == kClassID || CZIdentifiedClass::IsKindOf(id); }

    ~CZAnimKey() override = default;
    // Deletes the key (the map's DeleteKey calls it).
    virtual void Destroy() { delete this; }
    // Source 0 when shared, else -1 with the typed key's own value reset to
    // its kind's neutral value (the geometry key only sets the source).
    // Answers the new source.
    virtual int32_t SetValueShared(bool shared);
    // Source -2; the orientation key drops its orientation record, the
    // geometry key its positions.
    virtual void ResetValueSource() { m_source = zanimkey::kNoValue; }
    // The record; 7, or the stream's negative code at the first failing
    // field.
    [[nodiscard]] virtual int32_t Write(CZOStream& stream) const;
    [[nodiscard]] virtual int32_t Read(CZIStream& stream);

    float GetTime() const { return m_time; }
    void SetTime(float t) { m_time = t; }
    int32_t GetValueSource() const { return m_source; }
    bool OwnsValue() const { return m_source == zanimkey::kOwnValue; }
    // Points the key at entry `index` (0 or more) of the shared value table.
    void SetSharedIndex(int32_t index) { m_source = index < 0 ? m_source : index; }
    bool IsHighlighted() const { return m_highlight != 0; }
    void SetHighlighted(bool on) { m_highlight = on ? 1 : 0; }

protected:
    CZAnimKey() = default;
    // The typed key's own value back to its neutral value.
    virtual void ResetOwnValue() {}

private:
    float m_time = 0.0f;
    int32_t m_source = zanimkey::kNoValue;
    uint8_t m_highlight = 0;
};

// A key with a value of type T and, when the map interpolates with handles,
// an in-handle and an out-handle of the same type. Fields "not set" by the
// stream start at the kind's neutral value.
template <int32_t kId, typename T, bool kHandles>
class CZAnimKeyOf : public CZAnimKey {
public:
    static constexpr int32_t kClassID = kId;
    bool IsKindOf(int32_t id) const override { return id == kClassID || CZAnimKey::IsKindOf(id); }
    int32_t GetClassID() const override { return kClassID; }
    CZIdentifiedClass* GetSelf() override { return this; }

    T value{};
    T inHandle{};
    T outHandle{};

protected:
    void ResetOwnValue() override { value = T{}; }
};

class CZAnimKey_Float : public CZAnimKeyOf<zcid::kAnimKey_Float, float, true> {
public:
    [[nodiscard]] int32_t Write(CZOStream& stream) const override;
    [[nodiscard]] int32_t Read(CZIStream& stream) override;
};

class CZAnimKey_Long : public CZAnimKeyOf<zcid::kAnimKey_Long, int32_t, true> {
public:
    [[nodiscard]] int32_t Write(CZOStream& stream) const override;
    [[nodiscard]] int32_t Read(CZIStream& stream) override;
};

class CZAnimKey_Vct2 : public CZAnimKeyOf<zcid::kAnimKey_Vct2, CZVector2, true> {
public:
    [[nodiscard]] int32_t Write(CZOStream& stream) const override;
    [[nodiscard]] int32_t Read(CZIStream& stream) override;
};

class CZAnimKey_Vct3 : public CZAnimKeyOf<zcid::kAnimKey_Vct3, CZVector3, true> {
public:
    [[nodiscard]] int32_t Write(CZOStream& stream) const override;
    [[nodiscard]] int32_t Read(CZIStream& stream) override;
};

class CZAnimKey_Bool : public CZAnimKeyOf<zcid::kAnimKey_Bool, bool, false> {
public:
    bool GetValue() const { return value; }
    void SetValue(bool v) { value = v; }
    [[nodiscard]] int32_t Write(CZOStream& stream) const override;
    [[nodiscard]] int32_t Read(CZIStream& stream) override;
};

// Neutral colour (0, 0, 0, 1).
class CZAnimKey_Color : public CZAnimKeyOf<zcid::kAnimKey_Color, CZColor, false> {
public:
    [[nodiscard]] int32_t Write(CZOStream& stream) const override;
    [[nodiscard]] int32_t Read(CZIStream& stream) override;
};

// The orientation key owns its orientation record (none until the value is
// set or read) and keeps the control quaternion of squad interpolation.
class CZAnimKey_Ori : public CZAnimKey {
public:
    static constexpr int32_t kClassID = zcid::kAnimKey_Ori;
    bool IsKindOf(int32_t id) const override { return id == kClassID || CZAnimKey::IsKindOf(id); }
    int32_t GetClassID() const override { return kClassID; }
    CZIdentifiedClass* GetSelf() override { return this; }

    void ResetValueSource() override;
    [[nodiscard]] int32_t Write(CZOStream& stream) const override;
    [[nodiscard]] int32_t Read(CZIStream& stream) override;

    // The orientation record, or null.
    const CZOrientation* GetOrientation() const { return m_orientation.get(); }
    // The record, made (identity) when the key has none.
    CZOrientation& EnsureOrientation();

    CZQuat control;

protected:
    void ResetOwnValue() override { EnsureOrientation().SetIdentity(); }

private:
    std::unique_ptr<CZOrientation> m_orientation;
};

// The geometry key owns a list of vertex positions.
class CZAnimKey_Geom : public CZAnimKey {
public:
    static constexpr int32_t kClassID = zcid::kAnimKey_Geom;
    bool IsKindOf(int32_t id) const override { return id == kClassID || CZAnimKey::IsKindOf(id); }
    int32_t GetClassID() const override { return kClassID; }
    CZIdentifiedClass* GetSelf() override { return this; }

    int32_t SetValueShared(bool shared) override;
    void ResetValueSource() override;
    // A failed count or position field answers the stream's code (never
    // success for half a record); a negative count, or one the bytes left
    // in the stream cannot hold, answers -4 before anything is allocated.
    [[nodiscard]] int32_t Write(CZOStream& stream) const override;
    [[nodiscard]] int32_t Read(CZIStream& stream) override;

    const std::vector<CZVector3>& GetPositions() const { return m_positions; }
    int32_t GetPositionCount() const { return static_cast<int32_t>(m_positions.size()); }
    void SetPositions(std::vector<CZVector3> positions) { m_positions = std::move(positions); }
    // Writes (or, when additive, adds) the key's positions into the
    // geometry's vertices below the smaller of the two counts, whatever the
    // value source (the map skips keys that do not own their value).
    void ApplyToGeometry(bool additive, CZGeometry& geometry) const;

private:
    std::vector<CZVector3> m_positions;
};

// The shared value table a map may reference: floats for float maps,
// 3-vectors and orientations for vector and orientation maps, each kind in
// its own list. No operation of the viewer makes one or attaches one to a
// map; a key that points into a table the map does not have has no value.
class CZAnimValueTable {
public:
    int32_t GetFloatCount() const { return static_cast<int32_t>(m_floats.size()); }
    // Entry i, or null when there is none.
    const float* GetFloat(int32_t i) const { return InRange(i, m_floats) ? &m_floats[Index(i)] : nullptr; }
    bool SetFloat(int32_t i, float v) {
        if (!InRange(i, m_floats)) return false;
        m_floats[Index(i)] = v;
        return true;
    }
    // The index of the new last entry.
    int32_t AppendFloat(float v) {
        m_floats.push_back(v);
        return static_cast<int32_t>(m_floats.size()) - 1;
    }
    const CZVector3* GetVct3(int32_t i) const { return InRange(i, m_vct3) ? &m_vct3[Index(i)] : nullptr; }
    const CZOrientation* GetOri(int32_t i) const { return InRange(i, m_oris) ? &m_oris[Index(i)] : nullptr; }
    void Clear() {
        m_floats.clear();
        m_vct3.clear();
        m_oris.clear();
    }

private:
    template <typename V>
    static bool InRange(int32_t i, const V& list) {
        return i >= 0 && static_cast<size_t>(i) < list.size();
    }
    static size_t Index(int32_t i) { return static_cast<size_t>(i); }
    std::vector<float> m_floats;
    std::vector<CZVector3> m_vct3;
    std::vector<CZOrientation> m_oris;
};
