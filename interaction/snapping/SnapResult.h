#pragma once
// CZSnapResult: what the snap engine hands to the drag's end: the snapped
// pose (each part only when it changes) and the sticky binding that the
// snap asks for (the first offered wins).
#include "foundation/math/Orientation.h"
#include "foundation/math/Vector3.h"

#include <cstdint>

class CZObject;

namespace zsticky {
// Sticky constraint kinds (processor class ids).
inline constexpr int32_t kNone = 0;
inline constexpr int32_t kPoseCns = 71;
inline constexpr int32_t kContourCns = 74;
}  // namespace zsticky

class CZSnapResult {
public:
    // Position set, orientation set, restore flag, kind and reference cleared.
    void Clear() {
        m_positionSet = false;
        m_orientationSet = false;
        m_restore = false;
        m_kind = zsticky::kNone;
        m_reference = nullptr;
    }

    void SetPosition(const CZVector3& p) {
        m_position = p;
        m_positionSet = true;
    }
    void SetOrientation(const CZOrientation& o) {
        m_orientation.Assign(o);
        m_orientationSet = true;
    }
    bool IsPositionSet() const { return m_positionSet; }
    bool IsOrientationSet() const { return m_orientationSet; }
    const CZVector3& GetPosition() const { return m_position; }
    const CZOrientation& GetOrientation() const { return m_orientation; }

    // Records the binding unless a kind is already recorded.
    void SetStickyBinding(int32_t kind, CZObject* reference, int32_t face, float snapDist, float unsnapDist) {
        if (m_kind != zsticky::kNone) return;
        m_kind = kind;
        m_reference = reference;
        m_face = face;
        m_snapDist = snapDist;
        m_unsnapDist = unsnapDist;
    }
    void GetStickyBinding(int32_t& kind, CZObject*& reference, int32_t& face, float& snapDist,
                          float& unsnapDist) const {
        kind = m_kind;
        reference = m_reference;
        face = m_face;
        snapDist = m_snapDist;
        unsnapDist = m_unsnapDist;
    }
    int32_t GetStickyKind() const { return m_kind; }

    // The drag ends where it started (the snap was not satisfied): the
    // sticky constraints already there stay and are enabled again. The
    // object mover sets it; no snap operation does.
    void SetRestore(bool on) { m_restore = on; }
    bool IsRestore() const { return m_restore; }

private:
    bool m_positionSet = false;
    CZVector3 m_position;
    bool m_orientationSet = false;
    CZOrientation m_orientation;
    int32_t m_kind = zsticky::kNone;
    CZObject* m_reference = nullptr;
    int32_t m_face = 0;
    float m_snapDist = 0.0f;
    float m_unsnapDist = 0.0f;
    bool m_restore = false;
};
