#pragma once
// The class ids and stream record codes of the animation layer's classes (keyed
// maps and keys, drivers, pose mixing, kinematic chains, simulators,
// constraints and joints).
//
// Each layer names its own classes' ids and codes in a header like this one,
// beside its registration with the entity factory
// (animation/AnimationClasses.cpp), and its product files include it. An id or
// code that a layer which cannot include this header asks about (a lower layer,
// or a side layer of the fan above render) lives in
// foundation/runtime/ClassIds.h instead, which this header includes, so that it
// names every id of the layer.
#include "foundation/runtime/ClassIds.h"

#include <cstdint>

namespace zcid {
inline constexpr int32_t kKineChainBone = 14;
inline constexpr int32_t kKineChain = 15;
inline constexpr int32_t kKineChain_B = 16;
inline constexpr int32_t kKineChain_BP = 17;
inline constexpr int32_t kDistCns = 67;
inline constexpr int32_t kPinJointCns = 68;
inline constexpr int32_t kBallJointCns = 69;
inline constexpr int32_t kSliderJointCns = 70;
inline constexpr int32_t kCurveCns = 72;
inline constexpr int32_t kSurfaceCns = 73;
inline constexpr int32_t kContourCns = 74;
inline constexpr int32_t kDirectionCns = 75;
inline constexpr int32_t kSnapToPointCns = 76;
inline constexpr int32_t kBoundingSphereCns = 77;
inline constexpr int32_t kBoundingBoxCns = 78;
inline constexpr int32_t kKineChainUpdater_B = 79;
inline constexpr int32_t kKineChainUpdater_BP = 80;
inline constexpr int32_t kOriAnimDriver = 83;
inline constexpr int32_t kFloatAnimDriver = 84;
inline constexpr int32_t kVct2AnimDriver = 85;
inline constexpr int32_t kVct3AnimDriver = 86;
inline constexpr int32_t kBoolAnimDriver = 87;
inline constexpr int32_t kColorAnimDriver = 88;
inline constexpr int32_t kLongAnimDriver = 89;
inline constexpr int32_t kKSPosAnimDriver = 92;
inline constexpr int32_t kKSOriAnimDriver = 93;
inline constexpr int32_t kKSSclAnimDriver = 94;
inline constexpr int32_t kParamEditDriver = 95;
inline constexpr int32_t kBBoxUpdater = 115;
inline constexpr int32_t kSpringDamper = 119;
inline constexpr int32_t kKeyedAnimMap_Float = 134;
inline constexpr int32_t kKeyedAnimMap_Bool = 135;
inline constexpr int32_t kKeyedAnimMap_Long = 136;
inline constexpr int32_t kKeyedAnimMap_Vct2 = 137;
inline constexpr int32_t kKeyedAnimMap_Vct3 = 138;
inline constexpr int32_t kKeyedAnimMap_Ori = 139;
inline constexpr int32_t kKeyedAnimMap_Geom = 140;
inline constexpr int32_t kKeyedAnimMap_Color = 141;
inline constexpr int32_t kAnimKey = 142;
inline constexpr int32_t kAnimKey_Float = 143;
inline constexpr int32_t kAnimKey_Bool = 144;
inline constexpr int32_t kAnimKey_Long = 145;
inline constexpr int32_t kAnimKey_Ori = 146;
inline constexpr int32_t kAnimKey_Vct2 = 147;
inline constexpr int32_t kAnimKey_Vct3 = 148;
inline constexpr int32_t kAnimKey_Geom = 149;
inline constexpr int32_t kAnimKey_Color = 150;
}  // namespace zcid

namespace zcode {
inline constexpr uint16_t kKineChain_B = 3150;
inline constexpr uint16_t kKineChain_BP = 3152;
inline constexpr uint16_t kKineChainBone = 3154;
inline constexpr uint16_t kCustomRelation = 10102;
inline constexpr uint16_t kDistCns = 10200;
inline constexpr uint16_t kPinJointCns = 10202;
inline constexpr uint16_t kBallJointCns = 10204;
inline constexpr uint16_t kSliderJointCns = 10206;
inline constexpr uint16_t kPoseCns = 10208;
inline constexpr uint16_t kCurveCns = 10210;
inline constexpr uint16_t kDirectionCns = 10212;
inline constexpr uint16_t kSnapToPointCns = 10214;
inline constexpr uint16_t kBoundingSphereCns = 10216;
inline constexpr uint16_t kBoundingBoxCns = 10218;
inline constexpr uint16_t kGroupCns = 10220;
inline constexpr uint16_t kContourCns = 10222;
inline constexpr uint16_t kSurfaceCns = 10224;
inline constexpr uint16_t kKineChainUpdater_B = 10280;
inline constexpr uint16_t kKineChainUpdater_BP = 10282;
inline constexpr uint16_t kRigidBodySimulator = 10300;
inline constexpr uint16_t kParticleSimulator = 10302;
inline constexpr uint16_t kSpringDamper = 10304;
inline constexpr uint16_t kBBoxUpdater = 10412;
inline constexpr uint16_t kPoseMixer = 10500;
inline constexpr uint16_t kFloatAnimDriver = 10604;
inline constexpr uint16_t kOriAnimDriver = 10606;
inline constexpr uint16_t kVct3AnimDriver = 10608;
inline constexpr uint16_t kBoolAnimDriver = 10610;
inline constexpr uint16_t kLongAnimDriver = 10612;
inline constexpr uint16_t kColorAnimDriver = 10614;
inline constexpr uint16_t kGeomAnimDriver = 10616;
inline constexpr uint16_t kKSPosAnimDriver = 10618;
inline constexpr uint16_t kKSOriAnimDriver = 10620;
inline constexpr uint16_t kKSSclAnimDriver = 10622;
inline constexpr uint16_t kVct2AnimDriver = 10624;
inline constexpr uint16_t kKeyedAnimMap_Float = 20100;
inline constexpr uint16_t kKeyedAnimMap_Geom = 20102;
inline constexpr uint16_t kKeyedAnimMap_Ori = 20104;
inline constexpr uint16_t kKeyedAnimMap_Vct3 = 20106;
inline constexpr uint16_t kKeyedAnimMap_Bool = 20108;
inline constexpr uint16_t kKeyedAnimMap_Color = 20110;
inline constexpr uint16_t kKeyedAnimMap_Long = 20112;
inline constexpr uint16_t kKeyedAnimMap_Vct2 = 20114;
}  // namespace zcode
