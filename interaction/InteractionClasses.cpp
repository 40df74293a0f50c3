#include "interaction/InteractionClasses.h"

#include "interaction/MacroObjectInfo.h"
#include "interaction/NavigationCameras.h"
#include "scene/stream/EntityFactory.h"

void ZRegisterInteractionClasses(CZEntityFactory& factory) {
    factory.RegisterClass(CZMacroObjectInfo::kClassID,
                          [](uint16_t) -> CZEntity* { return new CZMacroObjectInfo; });
    // The navigation cameras are made by class id only (never streamed).
    factory.RegisterClass(CZPanCamera::kClassID, [](uint16_t) -> CZEntity* { return new CZPanCamera; });
    factory.RegisterClass(CZZoomCamera::kClassID, [](uint16_t) -> CZEntity* { return new CZZoomCamera; });
    factory.RegisterClass(CZOrbitCamera::kClassID, [](uint16_t) -> CZEntity* { return new CZOrbitCamera; });
}
