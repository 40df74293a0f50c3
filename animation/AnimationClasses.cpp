#include "animation/AnimationClasses.h"

#include "animation/drivers/AnimDrivers.h"
#include "animation/constraints/BBoxUpdater.h"
#include "animation/drivers/EditDrivers.h"
#include "animation/constraints/BoundsCns.h"
#include "animation/constraints/ContourCns.h"
#include "animation/drivers/CustomRelation.h"
#include "animation/constraints/CurveCns.h"
#include "animation/constraints/DirectionCns.h"
#include "animation/constraints/DistCns.h"
#include "animation/keyed/KeyedAnimMaps.h"
#include "animation/drivers/MovieRenderer.h"
#include "animation/constraints/PoseCns.h"
#include "animation/simulators/ParticleSimulator.h"
#include "animation/drivers/PoseMixer.h"
#include "animation/simulators/RigidBodySimulator.h"
#include "animation/simulators/SpringDamper.h"
#include "animation/constraints/SnapToPointCns.h"
#include "animation/constraints/SurfaceCns.h"
#include "animation/joints/BallJointCns.h"
#include "animation/joints/SliderJointCns.h"
#include "animation/joints/PinJointCns.h"
#include "animation/joints/KineChain.h"
#include "animation/joints/KineChainUpdater.h"
#include "scene/stream/EntityFactory.h"

namespace {

template <typename Class>
void Register(CZEntityFactory& factory) {
    factory.RegisterClass(Class::kClassID, [](uint16_t) -> CZEntity* { return new Class; });
}

}  // namespace

void ZRegisterAnimationClasses(CZEntityFactory& factory) {
    Register<CZKeyedAnimMap_Float>(factory);
    Register<CZKeyedAnimMap_Bool>(factory);
    Register<CZKeyedAnimMap_Long>(factory);
    Register<CZKeyedAnimMap_Vct2>(factory);
    Register<CZKeyedAnimMap_Vct3>(factory);
    Register<CZKeyedAnimMap_Ori>(factory);
    Register<CZKeyedAnimMap_Geom>(factory);
    Register<CZKeyedAnimMap_Color>(factory);
    Register<CZPoseMixer>(factory);
    Register<CZOriAnimDriver>(factory);
    Register<CZFloatAnimDriver>(factory);
    Register<CZVct2AnimDriver>(factory);
    Register<CZVct3AnimDriver>(factory);
    Register<CZBoolAnimDriver>(factory);
    Register<CZColorAnimDriver>(factory);
    Register<CZLongAnimDriver>(factory);
    Register<CZGeomAnimDriver>(factory);
    Register<CZKSPosAnimDriver>(factory);
    Register<CZKSOriAnimDriver>(factory);
    Register<CZKSSclAnimDriver>(factory);
    Register<CZRigidBodySimulator>(factory);
    Register<CZKSEditDriver>(factory);
    Register<CZParamEditDriver>(factory);
    Register<CZBBoxUpdater>(factory);
    Register<CZPoseCns>(factory);
    Register<CZGroupCns>(factory);
    Register<CZBoundingBoxCns>(factory);
    Register<CZBoundingSphereCns>(factory);
    Register<CZContourCns>(factory);
    Register<CZSpringDamper>(factory);
    Register<CZParticleSimulator>(factory);
    Register<CZMovieRenderer>(factory);
    Register<CZSnapToPointCns>(factory);
    Register<CZDirectionCns>(factory);
    Register<CZSurfaceCns>(factory);
    Register<CZSliderJointCns>(factory);
    Register<CZDistCns>(factory);
    Register<CZCurveCns>(factory);
    Register<CZPinJointCns>(factory);
    Register<CZBallJointCns>(factory);
    Register<CZCustomRelation>(factory);
    Register<CZKineChain_B>(factory);
    Register<CZKineChain_BP>(factory);
    Register<CZKineChainBone>(factory);
    Register<CZKineChainUpdater_B>(factory);
    Register<CZKineChainUpdater_BP>(factory);
}
