#pragma once
// The class ids and stream record codes of the scene layer's classes (entities,
// objects, lights, cameras, properties, processors, the world and the
// universe's clock), the codes that stand for no class of their own (the clock
// chunk, the composite object's second mode, the world's own code, the codes
// accepted without an entity or refused) and the lowest code of an entity
// record.
//
// Each layer names its own classes' ids and codes in a header like this one,
// beside its registration with the entity factory
// (scene/stream/SceneClasses.cpp), and its product files include it. An id or
// code that a layer which cannot include this header asks about (a lower layer,
// or a side layer of the fan above render) lives in
// foundation/runtime/ClassIds.h instead, which this header includes, so that it
// names every id of the layer.
#include "foundation/runtime/ClassIds.h"

#include <cstdint>

namespace zcid {
inline constexpr int32_t kUniverse = 3;
inline constexpr int32_t kEntity = 4;
inline constexpr int32_t kIOEntity = 5;
inline constexpr int32_t kObject = 6;
inline constexpr int32_t kUnitObject = 7;
inline constexpr int32_t kNullObject = 8;
inline constexpr int32_t kCompositeObject = 9;
inline constexpr int32_t kWorld = 10;
inline constexpr int32_t kShape = 12;
inline constexpr int32_t k3DCursor = 18;
inline constexpr int32_t kImageObject = 19;
inline constexpr int32_t kLight = 42;
inline constexpr int32_t kSpotLight = 43;
inline constexpr int32_t kPointLight = 45;
inline constexpr int32_t kDirectionalLight = 46;
inline constexpr int32_t kCamera = 47;
inline constexpr int32_t kProperty = 48;
inline constexpr int32_t kFullKS = 49;
inline constexpr int32_t kMaterial = 50;
inline constexpr int32_t kClock = 59;
inline constexpr int32_t kProcessor = 60;
inline constexpr int32_t kMixableProcessor = 61;
inline constexpr int32_t kConstraint = 63;
inline constexpr int32_t kCustomParamSet = 172;
inline constexpr int32_t kWebParam = 217;
}  // namespace zcid

namespace zcode {
inline constexpr uint16_t kClockChunk = 100;
inline constexpr uint16_t kCompositeObject = 102;       // composite mode 1
inline constexpr uint16_t kCompositeObjectMode2 = 104;  // composite mode 2
inline constexpr uint16_t kWorld = 106;
inline constexpr uint16_t kNullObject = 108;
inline constexpr uint16_t kSpotLight = 3000;
inline constexpr uint16_t kPointLight = 3004;
inline constexpr uint16_t kDirectionalLight = 3006;
inline constexpr uint16_t kCamera = 3100;
inline constexpr uint16_t kShape = 3200;
inline constexpr uint16_t k3DCursor = 3250;
inline constexpr uint16_t kImageObject = 3300;
inline constexpr uint16_t kFullKS = 4002;
inline constexpr uint16_t kMaterial = 4100;
inline constexpr uint16_t kClock = 10000;
// Codes that are accepted (7) without making an entity.
inline constexpr uint16_t kNoEntityObject = 100;
inline constexpr uint16_t kNoEntityDataMap = 0x4EEA;
// Refused (-81) although they look like object codes.
inline constexpr uint16_t kRefusedObject = 3002;
// The lowest code of an entity record.
inline constexpr uint16_t kLowestEntity = 100;
}  // namespace zcode
