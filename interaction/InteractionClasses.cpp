#include "interaction/InteractionClasses.h"

#include "interaction/MacroObjectInfo.h"
#include "scene/stream/EntityFactory.h"

void ZRegisterInteractionClasses(CZEntityFactory& factory) {
    factory.RegisterClass(CZMacroObjectInfo::kClassID,
                          [](uint16_t) -> CZEntity* { return new CZMacroObjectInfo; });
}
