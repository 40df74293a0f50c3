#include "behaviours/BehaviorClasses.h"

#include "behaviours/ScriptMap.h"
#include "scene/stream/EntityFactory.h"

void ZRegisterBehaviorClasses(CZEntityFactory& factory) {
    factory.RegisterClass(CZScriptMap::kClassID, [](uint16_t) -> CZEntity* { return new CZScriptMap; });
}
