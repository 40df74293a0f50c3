#include "animation/AnimationClasses.h"

#include "animation/KeyedAnimMaps.h"
#include "scene/stream/EntityFactory.h"

namespace {

template <typename Map>
void RegisterMap(CZEntityFactory& factory) {
    factory.RegisterClass(Map::kClassID, [](uint16_t) -> CZEntity* { return new Map; });
}

}  // namespace

void ZRegisterAnimationClasses(CZEntityFactory& factory) {
    RegisterMap<CZKeyedAnimMap_Float>(factory);
    RegisterMap<CZKeyedAnimMap_Bool>(factory);
    RegisterMap<CZKeyedAnimMap_Long>(factory);
    RegisterMap<CZKeyedAnimMap_Vct2>(factory);
    RegisterMap<CZKeyedAnimMap_Vct3>(factory);
    RegisterMap<CZKeyedAnimMap_Ori>(factory);
    RegisterMap<CZKeyedAnimMap_Geom>(factory);
    RegisterMap<CZKeyedAnimMap_Color>(factory);
}
