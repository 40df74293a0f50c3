/*
 * Ties the animation layer's concrete classes to the numbers that name them, so that a factory can
 * build one from a class id or from the code found in a stream. The link is a constant table with
 * one row per class, and a single function hands that table to whichever factory the caller
 * passes. Nothing is created here: a row carries only the address of a ZMakeEntity instantiation,
 * which the factory can call later. The class headers are included because each instantiation
 * needs the full class definition.
 */
#include "animation/AnimationClasses.h"

#include "animation/AnimationClassIds.h"
#include "animation/constraints/BBoxUpdater.h"
#include "animation/constraints/BoundsCns.h"
#include "animation/constraints/ContourCns.h"
#include "animation/constraints/CurveCns.h"
#include "animation/constraints/DirectionCns.h"
#include "animation/constraints/DistCns.h"
#include "animation/constraints/PoseCns.h"
#include "animation/constraints/SnapToPointCns.h"
#include "animation/constraints/SurfaceCns.h"
#include "animation/drivers/AnimDrivers.h"
#include "animation/drivers/CustomRelation.h"
#include "animation/drivers/EditDrivers.h"
#include "animation/drivers/MovieRenderer.h"
#include "animation/drivers/PoseMixer.h"
#include "animation/joints/BallJointCns.h"
#include "animation/joints/KineChain.h"
#include "animation/joints/KineChainUpdater.h"
#include "animation/joints/PinJointCns.h"
#include "animation/joints/SliderJointCns.h"
#include "animation/keyed/KeyedAnimMaps.h"
#include "animation/simulators/ParticleSimulator.h"
#include "animation/simulators/RigidBodySimulator.h"
#include "animation/simulators/SpringDamper.h"
#include "scene/stream/EntityFactory.h"

namespace {

using Family = CZEntityFactory::Family;

// Each row gives family, stream code, class id and maker. Codes and ids are plain integers
// numbered independently, so the compiler accepts a row that mixes two classes; keep all three
// names in step. The ball joint, for example, pairs code 10204 with id 69, while the Geom map has
// code 20102 and id 140. The joint and the keyed maps return their code from GetRecordTag and code
// + 1 as the end tag, so 10204 also takes 10205, and a new code must leave the next number free.
// Renumbering a code breaks the match with streams already written.
constexpr ZClassRow kAnimationClasses[] = {
    // Kinematic chains.
    {Family::Object, zcode::kKineChain_B, zcid::kKineChain_B, &ZMakeEntity<CZKineChain_B>},
    {Family::Object, zcode::kKineChain_BP, zcid::kKineChain_BP, &ZMakeEntity<CZKineChain_BP>},
    {Family::Object, zcode::kKineChainBone, zcid::kKineChainBone, &ZMakeEntity<CZKineChainBone>},
    // Relations, constraints and joints.
    {Family::Processor, zcode::kCustomRelation, zcid::kCustomRelation, &ZMakeEntity<CZCustomRelation>},
    {Family::Processor, zcode::kDistCns, zcid::kDistCns, &ZMakeEntity<CZDistCns>},
    {Family::Processor, zcode::kPinJointCns, zcid::kPinJointCns, &ZMakeEntity<CZPinJointCns>},
    {Family::Processor, zcode::kBallJointCns, zcid::kBallJointCns, &ZMakeEntity<CZBallJointCns>},
    {Family::Processor, zcode::kSliderJointCns, zcid::kSliderJointCns, &ZMakeEntity<CZSliderJointCns>},
    {Family::Processor, zcode::kPoseCns, zcid::kPoseCns, &ZMakeEntity<CZPoseCns>},
    {Family::Processor, zcode::kCurveCns, zcid::kCurveCns, &ZMakeEntity<CZCurveCns>},
    {Family::Processor, zcode::kDirectionCns, zcid::kDirectionCns, &ZMakeEntity<CZDirectionCns>},
    {Family::Processor, zcode::kSnapToPointCns, zcid::kSnapToPointCns, &ZMakeEntity<CZSnapToPointCns>},
    {Family::Processor, zcode::kBoundingSphereCns, zcid::kBoundingSphereCns,
     &ZMakeEntity<CZBoundingSphereCns>},
    {Family::Processor, zcode::kBoundingBoxCns, zcid::kBoundingBoxCns, &ZMakeEntity<CZBoundingBoxCns>},
    {Family::Processor, zcode::kGroupCns, zcid::kGroupCns, &ZMakeEntity<CZGroupCns>},
    {Family::Processor, zcode::kContourCns, zcid::kContourCns, &ZMakeEntity<CZContourCns>},
    {Family::Processor, zcode::kSurfaceCns, zcid::kSurfaceCns, &ZMakeEntity<CZSurfaceCns>},
    {Family::Processor, zcode::kKineChainUpdater_B, zcid::kKineChainUpdater_B,
     &ZMakeEntity<CZKineChainUpdater_B>},
    {Family::Processor, zcode::kKineChainUpdater_BP, zcid::kKineChainUpdater_BP,
     &ZMakeEntity<CZKineChainUpdater_BP>},
    // Simulators.
    {Family::Processor, zcode::kRigidBodySimulator, zcid::kRigidBodySimulator,
     &ZMakeEntity<CZRigidBodySimulator>},
    {Family::Processor, zcode::kParticleSimulator, zcid::kParticleSimulator,
     &ZMakeEntity<CZParticleSimulator>},
    {Family::Processor, zcode::kSpringDamper, zcid::kSpringDamper, &ZMakeEntity<CZSpringDamper>},
    {Family::Processor, zcode::kBBoxUpdater, zcid::kBBoxUpdater, &ZMakeEntity<CZBBoxUpdater>},
    // Pose mixing and the animation drivers.
    {Family::Processor, zcode::kPoseMixer, zcid::kPoseMixer, &ZMakeEntity<CZPoseMixer>},
    {Family::Processor, zcode::kFloatAnimDriver, zcid::kFloatAnimDriver, &ZMakeEntity<CZFloatAnimDriver>},
    {Family::Processor, zcode::kOriAnimDriver, zcid::kOriAnimDriver, &ZMakeEntity<CZOriAnimDriver>},
    {Family::Processor, zcode::kVct3AnimDriver, zcid::kVct3AnimDriver, &ZMakeEntity<CZVct3AnimDriver>},
    {Family::Processor, zcode::kBoolAnimDriver, zcid::kBoolAnimDriver, &ZMakeEntity<CZBoolAnimDriver>},
    {Family::Processor, zcode::kLongAnimDriver, zcid::kLongAnimDriver, &ZMakeEntity<CZLongAnimDriver>},
    {Family::Processor, zcode::kColorAnimDriver, zcid::kColorAnimDriver, &ZMakeEntity<CZColorAnimDriver>},
    {Family::Processor, zcode::kGeomAnimDriver, zcid::kGeomAnimDriver, &ZMakeEntity<CZGeomAnimDriver>},
    {Family::Processor, zcode::kKSPosAnimDriver, zcid::kKSPosAnimDriver, &ZMakeEntity<CZKSPosAnimDriver>},
    {Family::Processor, zcode::kKSOriAnimDriver, zcid::kKSOriAnimDriver, &ZMakeEntity<CZKSOriAnimDriver>},
    {Family::Processor, zcode::kKSSclAnimDriver, zcid::kKSSclAnimDriver, &ZMakeEntity<CZKSSclAnimDriver>},
    {Family::Processor, zcode::kVct2AnimDriver, zcid::kVct2AnimDriver, &ZMakeEntity<CZVct2AnimDriver>},
    // Made by class id only (never written).
    {Family::Processor, kZMadeByIdOnly, zcid::kParamEditDriver, &ZMakeEntity<CZParamEditDriver>},
    {Family::Processor, kZMadeByIdOnly, zcid::kKSEditDriver, &ZMakeEntity<CZKSEditDriver>},
    {Family::Processor, kZMadeByIdOnly, zcid::kMovieRenderer, &ZMakeEntity<CZMovieRenderer>},
    // Keyed animation maps.
    {Family::DataMap, zcode::kKeyedAnimMap_Float, zcid::kKeyedAnimMap_Float,
     &ZMakeEntity<CZKeyedAnimMap_Float>},
    {Family::DataMap, zcode::kKeyedAnimMap_Geom, zcid::kKeyedAnimMap_Geom, &ZMakeEntity<CZKeyedAnimMap_Geom>},
    {Family::DataMap, zcode::kKeyedAnimMap_Ori, zcid::kKeyedAnimMap_Ori, &ZMakeEntity<CZKeyedAnimMap_Ori>},
    {Family::DataMap, zcode::kKeyedAnimMap_Vct3, zcid::kKeyedAnimMap_Vct3, &ZMakeEntity<CZKeyedAnimMap_Vct3>},
    {Family::DataMap, zcode::kKeyedAnimMap_Bool, zcid::kKeyedAnimMap_Bool, &ZMakeEntity<CZKeyedAnimMap_Bool>},
    {Family::DataMap, zcode::kKeyedAnimMap_Color, zcid::kKeyedAnimMap_Color,
     &ZMakeEntity<CZKeyedAnimMap_Color>},
    {Family::DataMap, zcode::kKeyedAnimMap_Long, zcid::kKeyedAnimMap_Long, &ZMakeEntity<CZKeyedAnimMap_Long>},
    {Family::DataMap, zcode::kKeyedAnimMap_Vct2, zcid::kKeyedAnimMap_Vct2, &ZMakeEntity<CZKeyedAnimMap_Vct2>},
};

}  // namespace

// Holds no state of its own, so every factory passed in receives the same rows. The table is
// constexpr and therefore ready before any dynamic initialisation, which means the call does not
// depend on the start-up order of other globals. The ids kKineChain and kAnimKey to kAnimKey_Color
// have no row, so this call does not register them; the keyed maps make their own keys through
// CreateKey.
void ZRegisterAnimationClasses(CZEntityFactory& factory) {
    // Passes the array itself, with no count and no terminating row, so its length comes from the
    // array type and an added row is picked up without a change here. The table has static
    // storage, so its rows stay valid after this function returns.
    factory.RegisterClasses(kAnimationClasses);
}
