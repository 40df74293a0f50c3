#pragma once
// Class ids (the numbers CZIdentifiedClass::IsKindOf and GetClassID answer,
// abstract bases included) and stream record codes (a record opens with its
// even code and ends with code + 1) are written once, in the ids header of the
// layer that defines the class, beside that layer's registration with the
// entity factory: scene/stream/SceneClassIds.h, geometry/GeometryClassIds.h,
// render/RenderClassIds.h, animation/AnimationClassIds.h,
// behaviours/BehaviorClassIds.h and interaction/InteractionClassIds.h. No
// product file writes an id or a code as a number.
//
// This header holds the rest: the root class's id, and the ids and codes that
// are asked about from below, by a layer that cannot include the owner's header
// (a lower layer, or a side layer of the fan above render: the framework's
// sensor manager asks whether a sensor is a mouse sensor, a class of
// behaviours). Each is listed under the layer that defines its class, with the
// layers that ask about it. A constant joins this list only for such a use;
// every other id goes to its layer's header.
//
// A new class takes its id and code in its layer's ids header, its row
// (family, code, class id, maker) in the table its layer hands the entity
// factory (SceneClasses.cpp, GeometryClasses.cpp, ... beside the ids
// header), and its row in the test of the plug-in's class-code tables.
#include <cstdint>

namespace zcid {
inline constexpr int32_t kIdentifiedClass = 1;

// Asked about from below; defined by geometry.
inline constexpr int32_t kGeometry = 22;            // asked by scene
inline constexpr int32_t kCompositeGeom = 23;       // asked by scene
inline constexpr int32_t kMeshSurface = 25;         // asked by scene
inline constexpr int32_t kClipBox = 28;             // asked by scene
inline constexpr int32_t kMeshRevolution = 32;      // asked by scene
inline constexpr int32_t kMeshExtrusion = 33;       // asked by scene
inline constexpr int32_t kTextGeom = 40;            // asked by scene
inline constexpr int32_t kParticleSystem = 41;      // asked by scene
inline constexpr int32_t kGeomModifier = 109;       // asked by scene
inline constexpr int32_t kCopyGeometry = 113;       // asked by scene
inline constexpr int32_t kGeometryGenerator = 114;  // asked by scene
inline constexpr int32_t kTextureProjector = 122;   // asked by scene
inline constexpr int32_t kDataMap = 125;            // asked by scene

// Asked about from below; defined by render.
inline constexpr int32_t kImageMap = 126;  // asked by scene
inline constexpr int32_t kImage = 127;     // asked by scene
inline constexpr int32_t kSound = 130;     // asked by scene

// Asked about from below; defined by animation.
inline constexpr int32_t kCustomRelation = 62;  // asked by scene
// The joint base (pin, ball and slider joints); never made itself.
inline constexpr int32_t kJointCns = 65;             // asked by scene
inline constexpr int32_t kGroupCns = 66;             // asked by framework, scene
inline constexpr int32_t kPoseCns = 71;              // asked by scene
inline constexpr int32_t kAnimDriver = 82;           // asked by framework, scene
inline constexpr int32_t kGeomAnimDriver = 90;       // asked by scene
inline constexpr int32_t kBaseKSAnimDriver = 91;     // asked by behaviours, framework
inline constexpr int32_t kKSEditDriver = 97;         // asked by framework
inline constexpr int32_t kRigidBodySimulator = 117;  // asked by framework, scene
inline constexpr int32_t kParticleSimulator = 118;   // asked by scene
inline constexpr int32_t kPoseMixer = 120;           // asked by framework, scene
inline constexpr int32_t kMovieRenderer = 123;       // asked by scene
// The animation map base (CZAnimMap): the framework registers every map by it.
inline constexpr int32_t kKeyedAnimMap = 131;  // asked by framework, scene
// CZKeyedAnimMap itself, the base of the eight keyed maps.
inline constexpr int32_t kKeyedAnimMapKeyed = 133;  // asked by scene

// Asked about from below; defined by behaviours.
inline constexpr int32_t kScriptMap = 156;        // asked by animation, scene
inline constexpr int32_t kAction = 173;           // asked by scene
inline constexpr int32_t kCompositeAction = 175;  // asked by scene
inline constexpr int32_t kPlaySoundAction = 176;  // asked by scene
inline constexpr int32_t kPlayMovieAction = 183;  // asked by scene
inline constexpr int32_t kCustomAction = 197;     // asked by scene
inline constexpr int32_t kSensor = 199;           // asked by scene
inline constexpr int32_t kUniverseSensor = 200;   // asked by framework, scene
inline constexpr int32_t kMouseSensor = 201;      // asked by framework, scene
inline constexpr int32_t kKeyboardSensor = 202;   // asked by framework, scene
inline constexpr int32_t kTimeSensor = 203;       // asked by framework, scene
inline constexpr int32_t kBrowserSensor = 204;    // asked by framework, scene
inline constexpr int32_t kCustomSensor = 215;     // asked by scene

// Asked about from below; defined by interaction.
inline constexpr int32_t kSelectionInfo = 20;          // asked by framework, scene
inline constexpr int32_t kMacroObjectInfo = 51;        // asked by scene
inline constexpr int32_t k3DCursorUpdater = 81;        // asked by framework
inline constexpr int32_t kKSManipulator = 96;          // asked by framework
inline constexpr int32_t kPanCamera = 98;              // asked by behaviours, framework
inline constexpr int32_t kZoomCamera = 99;             // asked by behaviours, framework
inline constexpr int32_t kOrbitCamera = 101;           // asked by behaviours, framework
inline constexpr int32_t kSelectionBBoxUpdater = 116;  // asked by framework
inline constexpr int32_t kSelectionSensor = 216;       // asked by behaviours, framework, scene
}  // namespace zcid

namespace zcode {
// Asked about from below; defined by interaction.
inline constexpr uint16_t kSelectionSensor = 40512;  // asked by behaviours
}  // namespace zcode
