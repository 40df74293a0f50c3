#include "host/PluginClasses.h"

#include "behaviours/BehaviorClasses.h"

void ZRegisterPluginClasses(CZEntityFactory& factory) {
    // Sensors, actions and script maps.
    ZRegisterBehaviorClasses(factory);
}
