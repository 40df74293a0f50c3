#include "render/RenderClasses.h"

#include "render/media/2DText.h"
#include "render/media/Image.h"
#include "render/media/Movie.h"
#include "render/media/Sound.h"
#include "render/media/SoundBuffer.h"
#include "scene/stream/EntityFactory.h"

void ZRegisterRenderClasses(CZEntityFactory& factory) {
    factory.RegisterClass(CZImage::kClassID, [](uint16_t) -> CZEntity* { return new CZImage; });
    factory.RegisterClass(CZ2DText::kClassID, [](uint16_t) -> CZEntity* { return new CZ2DText; });
    factory.RegisterClass(CZMovie::kClassID, [](uint16_t) -> CZEntity* { return new CZMovie; });
    factory.RegisterClass(CZSound::kClassID, [](uint16_t) -> CZEntity* { return new CZSound; });
    // The window's sound device makes its WAV buffers from this layer.
    CZSoundBuffer::RegisterWithSoundDevices();
}
