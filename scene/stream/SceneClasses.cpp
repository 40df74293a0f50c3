#include "scene/stream/SceneClasses.h"

#include "scene/Camera.h"
#include "scene/Clock.h"
#include "scene/FullKS.h"
#include "scene/Light.h"
#include "scene/Material.h"
#include "scene/stream/EntityFactory.h"

void ZRegisterSceneClasses(CZEntityFactory& factory) {
    factory.RegisterClass(CZFullKS::kClassID, [](uint16_t) -> CZEntity* { return new CZFullKS; });
    factory.RegisterClass(CZSpotLight::kClassID, [](uint16_t) -> CZEntity* { return new CZSpotLight; });
    factory.RegisterClass(CZPointLight::kClassID, [](uint16_t) -> CZEntity* { return new CZPointLight; });
    factory.RegisterClass(CZDirectionalLight::kClassID, [](uint16_t) -> CZEntity* { return new CZDirectionalLight; });
    factory.RegisterClass(CZMaterial::kClassID, [](uint16_t) -> CZEntity* { return new CZMaterial; });
    factory.RegisterClass(CZClock::kClassID, [](uint16_t) -> CZEntity* { return new CZClock; });
    factory.RegisterClass(CZCamera::kClassID, [](uint16_t) -> CZEntity* { return new CZCamera; });
}
