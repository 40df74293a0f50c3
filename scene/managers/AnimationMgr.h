#pragma once
// CZAnimationMgr: the framework's registry of the loaded universe's keyed
// animation maps (data maps of class 131) and animation drivers (processors
// of class 82). The framework appends to and removes from the two lists
// directly; neither list owns its elements.
#include "foundation/containers/PtrArray.h"

class CZAnimationMgr {
public:
    CZAnimationMgr() = default;
    CZAnimationMgr(const CZAnimationMgr&) = delete;
    CZAnimationMgr& operator=(const CZAnimationMgr&) = delete;
    virtual ~CZAnimationMgr() = default;

    CZPtrArray& GetAnimMaps() { return m_animMaps; }
    CZPtrArray& GetAnimDrivers() { return m_animDrivers; }
    const CZPtrArray& GetAnimMaps() const { return m_animMaps; }
    const CZPtrArray& GetAnimDrivers() const { return m_animDrivers; }

    // Releases the storage of the map list, then of the driver list, leaving
    // both empty; the maps and drivers themselves are left alone. The
    // framework calls it at teardown.
    void FreeLists();

private:
    CZPtrArray m_animMaps;
    CZPtrArray m_animDrivers;
};
