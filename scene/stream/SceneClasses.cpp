#include "scene/stream/SceneClasses.h"

#include "foundation/runtime/ClassIds.h"
#include "scene/objects/Camera.h"
#include "scene/world/Clock.h"
#include "scene/objects/CompositeObject.h"
#include "scene/objects/Cursor3D.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/ImageObject.h"
#include "scene/objects/Light.h"
#include "scene/materials/Material.h"
#include "scene/objects/NullObject.h"
#include "scene/objects/Shape.h"
#include "scene/world/World.h"
#include "scene/stream/EntityFactory.h"

void ZRegisterSceneClasses(CZEntityFactory& factory) {
    factory.RegisterClass(CZFullKS::kClassID, [](uint16_t) -> CZEntity* { return new CZFullKS; });
    factory.RegisterClass(CZSpotLight::kClassID, [](uint16_t) -> CZEntity* { return new CZSpotLight; });
    factory.RegisterClass(CZPointLight::kClassID, [](uint16_t) -> CZEntity* { return new CZPointLight; });
    factory.RegisterClass(CZDirectionalLight::kClassID,
                          [](uint16_t) -> CZEntity* { return new CZDirectionalLight; });
    factory.RegisterClass(CZMaterial::kClassID, [](uint16_t) -> CZEntity* { return new CZMaterial; });
    factory.RegisterClass(CZClock::kClassID, [](uint16_t) -> CZEntity* { return new CZClock; });
    factory.RegisterClass(CZCamera::kClassID, [](uint16_t) -> CZEntity* { return new CZCamera; });
    factory.RegisterClass(CZNullObject::kClassID, [](uint16_t) -> CZEntity* { return new CZNullObject; });
    factory.RegisterClass(CZWorld::kClassID, [](uint16_t) -> CZEntity* { return new CZWorld; });
    // The composite's mode comes with its stream code: 104 makes one more
    // parent of its children (mode 2), every other code their first (mode 1).
    factory.RegisterClass(CZCompositeObject::kClassID, [](uint16_t code) -> CZEntity* {
        auto* composite = new CZCompositeObject;
        composite->SetCompositeMode(code == zcode::kCompositeObjectMode2 ? 2 : 1);
        return composite;
    });
    factory.RegisterClass(CZShape::kClassID, [](uint16_t) -> CZEntity* { return new CZShape; });
    factory.RegisterClass(CZ3DCursor::kClassID, [](uint16_t) -> CZEntity* { return new CZ3DCursor; });
    factory.RegisterClass(CZImageObject::kClassID, [](uint16_t) -> CZEntity* { return new CZImageObject; });
}
