#include "host/PluginClasses.h"

#include "behaviours/BehaviorClasses.h"
#include "interaction/InteractionClasses.h"

void ZRegisterPluginClasses(CZEntityFactory& factory) {
    // Sensors, actions and script maps.
    ZRegisterBehaviorClasses(factory);
    // Room planning: macro-object infos.
    ZRegisterInteractionClasses(factory);
}
