#include "behaviours/BehaviorClasses.h"

#include "behaviours/Behavior.h"
#include "behaviours/CompositeAction.h"
#include "behaviours/InputSensors.h"
#include "behaviours/ScriptMap.h"
#include "scene/stream/EntityFactory.h"

void ZRegisterBehaviorClasses(CZEntityFactory& factory) {
    factory.RegisterClass(CZScriptMap::kClassID, [](uint16_t) -> CZEntity* { return new CZScriptMap; });
    factory.RegisterBehaviorMaker([](uint16_t) -> CZEntity* { return new CZBehavior; });
    factory.RegisterClass(CZCompositeAction::kClassID,
                          [](uint16_t) -> CZEntity* { return new CZCompositeAction; });
    factory.RegisterClass(CZMouseSensor::kClassID, [](uint16_t) -> CZEntity* { return new CZMouseSensor; });
    factory.RegisterClass(CZKeyboardSensor::kClassID,
                          [](uint16_t) -> CZEntity* { return new CZKeyboardSensor; });
    factory.RegisterClass(CZBrowserSensor::kClassID,
                          [](uint16_t) -> CZEntity* { return new CZBrowserSensor; });
}
