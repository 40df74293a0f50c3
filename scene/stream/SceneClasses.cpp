/*
 * Ties the scene layer's stream class codes and class ids to the functions that make its entities.
 * The data is one constant table whose rows give a family, a stream code, a class id and a maker;
 * where no entity is to be made, a marker takes the id's place and the maker is null. The single
 * public function hands the whole table to a factory, which can then make the listed classes.
 */
#include "scene/stream/SceneClasses.h"

#include "scene/materials/Material.h"
#include "scene/objects/Camera.h"
#include "scene/objects/CompositeObject.h"
#include "scene/objects/Cursor3D.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/ImageObject.h"
#include "scene/objects/Light.h"
#include "scene/objects/NullObject.h"
#include "scene/objects/Shape.h"
#include "scene/stream/EntityFactory.h"
#include "scene/stream/SceneClassIds.h"
#include "scene/world/Clock.h"
#include "scene/world/World.h"

namespace {

using Family = CZEntityFactory::Family;

// The composite's mode comes with its stream code: 104 makes one more
// parent of its children (mode 2), every other code their first (mode 1).
CZEntity* MakeCompositeObject(uint16_t code) {
    // Codes 102 and 104 share class id 9, so the id alone cannot tell the modes apart. The mode is
    // therefore set here, while the code is still at hand.
    auto* composite = new CZCompositeObject;
    composite->SetCompositeMode(code == zcode::kCompositeObjectMode2 ? 2 : 1);
    return composite;
}

// The world needs two rows: its record code 106 is refused, while its maker is tied to class id 10
// alone.
constexpr ZClassRow kSceneClasses[] = {
    // Codes that stand for no class of their own.
    {Family::Object, zcode::kNoEntityObject, kZCodeMakesNothing, nullptr},
    {Family::Object, zcode::kWorld, kZCodeRefused, nullptr},  // the world is made by class id
    {Family::Object, zcode::kRefusedObject, kZCodeRefused, nullptr},
    {Family::DataMap, zcode::kNoEntityDataMap, kZCodeMakesNothing, nullptr},
    // Objects.
    {Family::Object, kZMadeByIdOnly, zcid::kWorld, &ZMakeEntity<CZWorld>},
    {Family::Object, zcode::kCompositeObject, zcid::kCompositeObject, &MakeCompositeObject},
    {Family::Object, zcode::kCompositeObjectMode2, zcid::kCompositeObject, &MakeCompositeObject},
    {Family::Object, zcode::kNullObject, zcid::kNullObject, &ZMakeEntity<CZNullObject>},
    {Family::Object, zcode::kSpotLight, zcid::kSpotLight, &ZMakeEntity<CZSpotLight>},
    {Family::Object, zcode::kPointLight, zcid::kPointLight, &ZMakeEntity<CZPointLight>},
    {Family::Object, zcode::kDirectionalLight, zcid::kDirectionalLight, &ZMakeEntity<CZDirectionalLight>},
    {Family::Object, zcode::kCamera, zcid::kCamera, &ZMakeEntity<CZCamera>},
    {Family::Object, zcode::kShape, zcid::kShape, &ZMakeEntity<CZShape>},
    {Family::Object, zcode::k3DCursor, zcid::k3DCursor, &ZMakeEntity<CZ3DCursor>},
    {Family::Object, zcode::kImageObject, zcid::kImageObject, &ZMakeEntity<CZImageObject>},
    // Properties.
    {Family::Property, zcode::kFullKS, zcid::kFullKS, &ZMakeEntity<CZFullKS>},
    {Family::Property, zcode::kMaterial, zcid::kMaterial, &ZMakeEntity<CZMaterial>},
    // Processors.
    {Family::Processor, zcode::kClock, zcid::kClock, &ZMakeEntity<CZClock>},
};

}  // namespace

void ZRegisterSceneClasses(CZEntityFactory& factory) {
    // The table has static storage, so its rows outlive the call.
    factory.RegisterClasses(kSceneClasses);
}
