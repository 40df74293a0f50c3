#pragma once
// The operations that the room planner, the constraints and the drag
// machinery share: lookups of the processors that write an object's pose,
// sticky constraints (made, applied from a snap result, removed), the
// objects attached through them, group members' offsets when the group's
// pose changes, the freedoms that sticky constraints leave, and the free
// space around an object along its axes among obstacles. They keep no
// state of their own.
#include "foundation/math/Orientation.h"
#include "foundation/math/Vector3.h"
#include "scene/entity/ParamID.h"
#include "scene/objects/ObjectServices.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

class CZConstraint;
class CZEntity;
class CZFullKS;
class CZObject;
class CZProcessor;
class CZSnapResult;
class CZTypedValue;
class IZFramework;

namespace zmacro {
// Pose-mixer priorities: the group mixer, the mixer sticky constraints
// write, the mixer of a curve constraint placed above the default.
inline constexpr int32_t kGroupMixerPriority = 1000;
inline constexpr int32_t kStickyMixerPriority = 2000;
inline constexpr int32_t kRaisedCurveMixerPriority = 6000;
// "No limit" of the free-space answers.
inline constexpr float kNoLimit = 3.4028235e38f;
}  // namespace zmacro

// The curve constraint (class 72) writing the pose's mixer of priority
// 6000, else the one writing the mixer of priority 2000; null when none.
CZProcessor* ZFindCurveCns(CZEntity* pose);

// The objects held by active sticky-capable constraints (position freedom
// below 3) that read the object's pose, recursively, each once.
void ZCollectAttachedObjects(CZObject* object, std::vector<CZObject*>& out);

// A sticky pose constraint (71) holding the object to the reference
// object's pose, or a sticky contour constraint (74) on the reference's
// face with the snap and unsnap distances; null when none could be made.
CZConstraint* ZCreateStickyPoseCns(IZFramework& framework, CZObject* reference, CZObject* object);
CZConstraint* ZCreateStickyContourCns(IZFramework& framework, CZObject* reference, CZObject* object,
                                      int32_t face, float snapDist, float unsnapDist);
// Removes the object's sticky constraints and the pose mixers left unused.
void ZRemoveStickyCns(IZFramework& framework, CZObject* object);
// Applies the snapped pose and the sticky binding of the result (see the
// source); answers whether a sticky constraint was made.
bool ZApplySnapResult(IZFramework& framework, CZObject* object, const CZSnapResult& result, bool dropOld);

// Re-expresses the offsets of the group constraints of the children of the
// composite that owns the pose, so that a new group pose (position,
// orientation, scale) leaves every member where it is. The parameter id
// names what changed (20002000 position, 20002004 orientation, 20002005
// scale, 20002010, 20002011, 20002013 the pairs and all three); any other
// id changes nothing.
void ZUpdateGroupCnsOffsets(CZFullKS* pose, const CZVector3& position, const CZOrientation& orientation,
                            const CZVector3& scale, CZParamID id);

// The freedom the active constraints writing the pose's mixers leave: 0
// fixed, 1 one axis or direction, 2 or 3 a box (position), 3 free. The
// value is in the pose's own frame; two answering constraints give 3 with
// an empty value.
int32_t ZGetStickyOrientationFreedom(CZFullKS* pose, CZTypedValue& value);
int32_t ZGetStickyPositionFreedom(CZFullKS* pose, CZTypedValue& value);

// The free distance along the object's axes toward - and + among the
// obstacle candidates (the object's attached group lifted out), with the
// margin; 3.4028235e38 where nothing limits. False unless the object is a
// visible obstacle macro object with a pose.
bool ZFreeSpaceAlongAxes(CZObject* object, std::span<CZObject* const> candidates, float margin,
                         CZVector3& negative, CZVector3& positive);

// The room-planning services of the interaction layer (stateless; one
// serves every framework, which it reaches through the object).
class CZRoomPlanningServices final : public IZRoomPlanningServices {
public:
    IZCurveCnsFreeSpace* FindCurveCns(const CZFullKS* pose) override;
    bool FreeSpaceAlongAxes(CZObject* object, float snapDistance, CZVector3& negative,
                            CZVector3& positive) override;
};

// The snap engine as the page's sticky-constraint commands drive it.
class CZSnapServices final : public IZSnapServices {
public:
    std::unique_ptr<IZSnapSession> CreateSession(IZFramework& framework) override;
    void CollectSnapTargets(const CZTypedFArray<CZObject*>& macroObjects,
                            std::vector<CZObject*>& out) override;
    void CacheSnapBoxes(std::span<CZObject* const> targets) override;
    void FilterBySnapType(std::span<CZObject* const> targets, CZObject* object,
                          std::vector<CZObject*>& out) override;
    void RemoveStickyCns(IZFramework& framework, CZObject* object) override;
};
