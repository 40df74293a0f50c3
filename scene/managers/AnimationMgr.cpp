/*
 * Empties both registry lists, maps first; nothing else changes here.
 */
#include "scene/managers/AnimationMgr.h"

void CZAnimationMgr::FreeLists() {
    m_animMaps.Free();
    m_animDrivers.Free();
}
