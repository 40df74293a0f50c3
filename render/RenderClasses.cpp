/*
 * Gives the entity factory what it needs to make images, movies, 2D texts and sounds, then
 * registers this layer's sound buffers with the sound devices.
 */
#include "render/RenderClasses.h"

#include "render/RenderClassIds.h"
#include "render/media/2DText.h"
#include "render/media/Image.h"
#include "render/media/Movie.h"
#include "render/media/Sound.h"
#include "render/media/SoundBuffer.h"
#include "scene/stream/EntityFactory.h"

namespace {

using Family = CZEntityFactory::Family;

// A row ties a stream code and a class id to one maker, so either key yields the same class.
constexpr ZClassRow kRenderClasses[] = {
    {Family::DataMap, zcode::kImage, zcid::kImage, &ZMakeEntity<CZImage>},
    {Family::DataMap, zcode::kMovie, zcid::kMovie, &ZMakeEntity<CZMovie>},
    {Family::DataMap, zcode::k2DText, zcid::k2DText, &ZMakeEntity<CZ2DText>},
    {Family::DataMap, zcode::kSound, zcid::kSound, &ZMakeEntity<CZSound>},
};

}  // namespace

void ZRegisterRenderClasses(CZEntityFactory& factory) {
    factory.RegisterClasses(kRenderClasses);
    // The window's sound device makes its WAV buffers from this layer.
    CZSoundBuffer::RegisterWithSoundDevices();
}
