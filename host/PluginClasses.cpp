#include "host/PluginClasses.h"

#include "animation/AnimationClasses.h"
#include "behaviours/BehaviorClasses.h"
#include "interaction/InteractionClasses.h"
#include "raytrace/renderer/RTViewerRenderer.h"

void ZRegisterPluginClasses(CZEntityFactory& factory) {
    // Keyed animation maps.
    ZRegisterAnimationClasses(factory);
    // Sensors, actions and script maps.
    ZRegisterBehaviorClasses(factory);
    // Room planning and navigation: macro-object infos, the navigation cameras.
    ZRegisterInteractionClasses(factory);
}

void ZRegisterPluginServices(CZFramework& framework) {
    // Room planning: the page commands' collision pass.
    ZRegisterInteractionServices(framework);
    // Ray-traced views: the renderer each one gets.
    ZRegisterRayTraceServices(framework);
}
