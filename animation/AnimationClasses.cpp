#include "animation/AnimationClasses.h"

#include "animation/AnimDrivers.h"
#include "animation/BBoxUpdater.h"
#include "animation/EditDrivers.h"
#include "animation/BoundsCns.h"
#include "animation/ContourCns.h"
#include "animation/CustomRelation.h"
#include "animation/CurveCns.h"
#include "animation/DirectionCns.h"
#include "animation/DistCns.h"
#include "animation/KeyedAnimMaps.h"
#include "animation/MovieRenderer.h"
#include "animation/PoseCns.h"
#include "animation/ParticleSimulator.h"
#include "animation/PoseMixer.h"
#include "animation/RigidBodySimulator.h"
#include "animation/SpringDamper.h"
#include "animation/SnapToPointCns.h"
#include "animation/SurfaceCns.h"
#include "animation/BallJointCns.h"
#include "animation/SliderJointCns.h"
#include "animation/PinJointCns.h"
#include "animation/KineChain.h"
#include "animation/KineChainUpdater.h"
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
