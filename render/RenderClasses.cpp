#include "render/RenderClasses.h"

#include "render/media/Image.h"
#include "scene/stream/EntityFactory.h"

void ZRegisterRenderClasses(CZEntityFactory& factory) {
    factory.RegisterClass(CZImage::kClassID, [](uint16_t) -> CZEntity* { return new CZImage; });
}
