#pragma once
// CZAnimMap, the base of every animation map, and CZKeyedAnimMap, a data
// map holding a time-sorted list of keys of one value kind (animation/keyed/AnimKey.h)
// that answers the value at any map time. A map never reads a clock: a
// driver passes the map time, its interpolation mode and its two end modes.
//
// Interpolation modes (the driver's): 0 step, 1 linear, 2 Bezier (squad for
// orientations), 3 eased (a linear blend whose fraction goes through
// ZSCurve), 4 linear; any other value, and a mode a map does not serve,
// steps. End modes: only 2 (loop) matters here: the first and last keys
// become neighbours, and Bezier and squad use the start and end handles at
// the seam.
//
// Parameters (the element index names the key): 10100000 the stored
// interpolation mode (long, 0..10; kept for the stream), 10100001 the key as
// one value with its time first, 10100002 the key time (float; written on
// the 0.1 grid), 10100003 the key value, 10100004 the tension (float in
// [0, 1]). The highlight calls on 10100001-10100003 flag key i.
#include "animation/keyed/AnimKey.h"
#include "foundation/runtime/ClassIds.h"
#include "geometry/model/DataMap.h"
#include "scene/entity/ParamID.h"
#include "scene/processing/AnimationInterfaces.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace zanimparam {
inline constexpr CZParamID kInterpolation = 10100000;
inline constexpr CZParamID kKey = 10100001;
inline constexpr CZParamID kKeyTime = 10100002;
inline constexpr CZParamID kKeyValue = 10100003;
inline constexpr CZParamID kTension = 10100004;
}  // namespace zanimparam

namespace zanim {
inline constexpr int32_t kModeStep = 0;
inline constexpr int32_t kModeLinear = 1;
inline constexpr int32_t kModeBezier = 2;
inline constexpr int32_t kModeEased = 3;
inline constexpr int32_t kModeLinear2 = 4;
inline constexpr int32_t kModeMax = 10;
inline constexpr int32_t kEndHold = 0;
inline constexpr int32_t kEndLoop = 2;

// The blend fraction of a mode: u, or ZSCurve(u) for the eased mode.
float ZEaseForMode(float u, int32_t mode);
// Modes 1..4 blend; everything else steps.
inline bool ZIsBlendMode(int32_t mode) {
    return mode >= kModeLinear && mode <= kModeLinear2;
}
}  // namespace zanim

class CZAnimMap : public CZDataMap {
public:
    Z_DECLARE_CLASS_KIND(zcid::kKeyedAnimMap, CZDataMap)
    // Time of the first and the last value, and their distance.
    virtual float GetStartTime() const { return 0.0f; }
    virtual float GetEndTime() const { return 0.0f; }
    virtual float GetDuration() const { return 0.0f; }
};

class CZKeyedAnimMap : public CZAnimMap, public IZKeyedAnimMap {
public:
    Z_DECLARE_CLASS_KIND(zcid::kKeyedAnimMapKeyed, CZAnimMap)
    Z_DECLARE_PARAMS(CZKeyedAnimMap, CZAnimMap)

    CZKeyedAnimMap() = default;
    // Deletes the keys still held (a map dropped without a reset).
    ~CZKeyedAnimMap() override;

    // Lifecycle: ClearKeys, then the data map's reset.
    void Reset() override;
    // Releases each key's value, deletes every key, frees the list and
    // detaches every link to the three key parameters.
    void ClearKeys();

    // Parameters.
    int32_t GetParamCount(CZParamID id) const override;
    float GetFloatAt(CZParamID id, int32_t element, int32_t space) override;
    void SetFloatAt(CZParamID id, int32_t element, int32_t space, float v) override;
    int32_t MarkParam(CZParamID id, int32_t element) override;
    void UnmarkParam(CZParamID id, int32_t element) override;
    bool IsParamMarked(CZParamID id, int32_t element) const override;

    // Stream record: the entity data, the interpolation mode (compact, max
    // 10), the tension, the key count and each key's record.
    [[nodiscard]] int32_t WriteData(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadData(CZIStream& stream) override;

    // Kept beside the key list (every change of the list or of a key time
    // goes through the map), so that a driver asking them each tick reads
    // the map alone, not its first and last keys.
    float GetStartTime() const final { return m_startTime; }
    float GetEndTime() const final { return m_endTime; }
    float GetDuration() const final { return m_endTime - m_startTime; }

    // Keys.
    // 10100001 <= id <= 10100003 and i names a key.
    virtual bool IsKeyParamValid(CZParamID id, int32_t i) const;
    // A new key of the map's key class.
    virtual CZAnimKey* CreateKey() const = 0;
    virtual void DeleteKey(CZAnimKey* key) const {
        if (key) key->Destroy();
    }
    // The handles (or control quaternion) of key i, the start handle and the
    // end handle; nothing for kinds without handles.
    virtual void ComputeKeyTangents(int32_t) {}
    virtual void ComputeStartTangent() {}
    virtual void ComputeEndTangent() {}

    int32_t GetKeyCount() const final { return static_cast<int32_t>(m_keys.size()); }
    CZAnimKey* GetKey(int32_t i) const { return IsKey(i) ? m_keys[static_cast<size_t>(i)] : nullptr; }
    float GetKeyTime(int32_t i) const { return IsKey(i) ? m_keys[static_cast<size_t>(i)]->GetTime() : 0.0f; }
    // The last key whose time is at or before t, or -1. The search starts
    // from the key found last time and moves one key at a time.
    int32_t FindKeyAt(float t);
    // time[0] <= t, time[i] <= t, and i is the last key or t < time[i+1].
    bool IsTimeInKeyInterval(int32_t i, float t) const;
    // Neighbours under an end mode: above 5 and 3 the key itself; 2 wraps
    // (the first and last keys are one point of the cycle); others clamp.
    int32_t GetPrevKeyIndex(int32_t i, int32_t endMode) const;
    int32_t GetNextKeyIndex(int32_t i, int32_t endMode) const;
    // Key i to time t: negative times become 0, snap puts t on the 0.1
    // grid; the key moves among the others (renumbering links to it) when
    // it passes a neighbour; false when another key has time t.
    bool SetKeyTime(int32_t i, float t, bool snap) override;
    // Clamped to [0, 1]; a changed tension recomputes every handle. A NaN
    // changes nothing.
    void SetTension(float x);
    float GetTension() const { return m_tension; }
    int32_t GetInterpolationMode() const { return m_interpolation; }
    void SetInterpolationMode(int32_t mode);
    void RecomputeAllTangents();
    // The handles that depend on the value of key k.
    void RefreshTangentsAfterValueChange(int32_t k);
    // Renumbers links from key `from` to key `to` and refreshes the handles
    // around both places.
    void OnKeyMoved(int32_t from, int32_t to);
    const CZAnimValueTable* GetSharedValueTable() const { return m_sharedTable.get(); }
    int32_t GetSearchIndex() const { return m_searchIndex; }

protected:
    bool IsKey(int32_t i) const { return i >= 0 && static_cast<size_t>(i) < m_keys.size(); }
    // Keys of the concrete class, unchecked.
    template <typename K>
    K& KeyOf(int32_t i) const {
        return *static_cast<K*>(m_keys[static_cast<size_t>(i)]);
    }
    const CZAnimValueTable* Table() const { return m_sharedTable.get(); }
    CZAnimValueTable* MutableTable() { return m_sharedTable.get(); }
    // The parts of the composite key parameter common to every kind.
    void SetKeyTimeOnGrid(int32_t i, float t) { SetKeyTime(i, t, true); }

private:
    void DestroyKeys();
    // The first and the last key's times into m_startTime and m_endTime.
    void NoteEndTimes();

    // What each evaluation reads, side by side.
    int32_t m_searchIndex = 0;
    float m_startTime = 0.0f;        // time of key 0, 0 without keys
    float m_endTime = 0.0f;          // time of the last key, 0 without keys
    std::vector<CZAnimKey*> m_keys;  // owned, sorted by strictly increasing time
    // The shared value table keys may point into; no operation attaches one.
    std::shared_ptr<CZAnimValueTable> m_sharedTable;
    int32_t m_interpolation = 0;
    float m_tension = 0.25f;
};
