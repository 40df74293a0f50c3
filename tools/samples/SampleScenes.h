#pragma once
// The project's sample scenes, built in code through the entity factory and
// the framework's entity services and saved by the browser stream writer
// (header "ILVO Stream", clock rewound, caller values 0):
//
//   cube.ivx     one world: a unit cube (a mesh surface of 8 vertices and 6
//                quads with vertex colours, its data in a progressive part 2
//                section) with a material of lighting model 2, on a pose
//                turned so that three faces face the camera; a perspective
//                camera aimed at the cube by look-at; a point light and a
//                directional light; a clock running from 0 to 10 s.
//   objects.ivx  one world with composite objects of both modes holding
//                shapes that share one mesh and one material; a null object;
//                the 3D cursor; spot, point and directional lights; two
//                materials with texture-layer settings; meshes whose data
//                travels as part 2 records in part sections 0 to 3; web
//                parameters bound to a pose and a material; custom
//                parameters; a script map whose expression reads a pose;
//                and one shape for each kind of generated
//                geometry: the primitives, the curves, 3D text and a
//                particle system (a camera looks at all of it through a
//                clip box it does not switch on).
//   animated-cube.ivx  the cube scene with a playing clock and keyed pose
//                drivers on the cube's pose: a position map moving it along
//                x and an orientation map turning it about y, both linear
//                over the first seconds of the clock and held after.
//   navigate.ivx the cube of the cube sample alone, seen by a camera
//                that one fallback mouse sensor drives through camera
//                actions: the left button orbits about the camera's target
//                (tilt or turn), the middle button or Shift with the left
//                pans, the right button zooms (the press to the pointer's
//                height), and each wheel notch steps the camera along its
//                starting view axis and shortens or lengthens its target
//                distance alike, so the target stays where it is. Its
//                clock plays without looping (a looping clock that passes
//                its end loads the stream again, which would put the
//                camera back where the stream has it).
//   room.ivx     a room planned in centimetres (z up): a floor, a back wall
//                and a left wall, and four furniture boxes (all flat-shaded
//                boxes: their faces keep their own normals), each a macro
//                object that may be dragged front and back and sideways in
//                the ground plane; the walls and the furniture are
//                obstacles. Each piece's back face snaps flat onto either
//                wall's inner face (turning with the snap) and stays stuck to
//                it; the left button on a piece drags it, with collision
//                testing, so it stops at the others instead of entering them.
//                Its clock plays without looping, like the navigate
//                sample's, so that moved pieces stay where they were put.
//                A bulb above the back of the room casts the pieces' shadows
//                when the view is ray traced (the world traces without light
//                tracing, whose indirect light would fill them).
//   behaviours.ivx the cube as a button on a playing clock: a click plays
//                its keyed turn and counts itself in its custom parameter
//                "Clicks"; the pointer over it shows a tooltip; a time pulse
//                sensor toggles the lamp's material colour every second; an
//                expression-driven custom relation lifts a marker by
//                0.25 for each click.
//   motion.ivx   a weight on a spring damper moved by a rigid-body
//                simulator under gravity; a ball keyed along a rail and kept
//                inside the rail's box by a bounding-box constraint; a
//                two-bone arm (a kinematic chain posed by inverse kinematics
//                so that its hand reaches where it is put).
//   media.ivx    pictures pinned to the screen by image objects: an image
//                whose pixels travel in the stream, an image and a GIF movie
//                linked by relative URL (their files, media-tiles.png and
//                media-clip.gif, are written beside the stream), a 2D text
//                caption; a WAV sound carried in the stream; a time sensor
//                that plays the movie and the sound (both looping) once the
//                clock passes half a second; web parameters "TilesURL" and
//                "ClipURL" bound to the two links. The cube stands behind.
//
// The scenes run on the product's framework, built, with the animation,
// behaviour and interaction classes registered beside the scene and
// geometry classes.
#include "foundation/math/Color.h"
#include "foundation/math/Vector3.h"
#include "tests/framework/StreamFramework.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zsamples {

// A framework for building or reading a sample: the product's, built.
struct ZSampleFramework : ZStreamFramework {
    ZSampleFramework();
};

// What the cube sample holds, for the tests that read it back.
struct ZCubeSample {
    static constexpr const char* kFileName = "cube.ivx";
    static constexpr const char* kMesh = "CubeMesh";
    static constexpr const char* kMaterial = "CubeMaterial";
    static constexpr const char* kShape = "Cube";
    static constexpr const char* kCamera = "CubeCamera";
    static constexpr const char* kPointLight = "Bulb";
    static constexpr const char* kDirectionalLight = "Sun";
    // Corner i: bit 0 +x, bit 1 +y, bit 2 +z of a unit cube about the origin;
    // its colour is its position shifted into [0, 1].
    static std::array<CZVector3, 8> Vertices();
    static std::array<CZColor, 8> VertexColors();
    // The six faces, counter-clockwise seen from outside.
    static constexpr int32_t kQuads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                             {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    static constexpr float kCubeEuler[3] = {0.45f, 0.6f, 0.0f};  // the pose's Euler angles
    static constexpr CZColor kBaseColor{0.85f, 0.55f, 0.25f, 1.0f};
    // The camera: placed at the eye, looking at the target, up towards +y.
    static constexpr CZVector3 kEye{0.0f, 0.8f, 4.0f};
    static constexpr CZVector3 kTarget{0.0f, 0.0f, 0.0f};
    static constexpr CZVector3 kUp{0.0f, 1.0f, 0.0f};
    static constexpr float kFieldOfView = 0.7f;  // vertical, radians
    static constexpr float kNear = 0.5f;
    static constexpr float kFar = 50.0f;
    static constexpr CZColor kBackground{0.12f, 0.12f, 0.16f, 1.0f};
    static constexpr CZVector3 kPointLightAt{2.0f, 3.0f, 3.0f};
    static constexpr CZColor kPointLightColor{1.0f, 0.95f, 0.85f, 1.0f};
    static constexpr CZColor kDirectionalLightColor{0.55f, 0.65f, 1.0f, 1.0f};
    static constexpr float kClockEnd = 10.0f;
};

// What the animated cube sample adds to the cube scene: two keys on each map
// (linear; the first and last values held outside them).
struct ZAnimatedCubeSample {
    static constexpr const char* kFileName = "animated-cube.ivx";
    static constexpr const char* kPositionMap = "CubePath";
    static constexpr const char* kOrientationMap = "CubeTurn";
    static constexpr float kKeyTimes[2] = {0.0f, 2.0f};
    static constexpr CZVector3 kPositions[2] = {{-0.8f, 0.0f, 0.0f}, {0.8f, 0.0f, 0.0f}};
    // The turn about +y of each key, radians.
    static constexpr float kTurns[2] = {0.0f, 1.5707964f};
};

// What the navigate sample holds: the camera and the wheel's step.
struct ZNavigateSample {
    static constexpr const char* kFileName = "navigate.ivx";
    static constexpr const char* kCamera = "NavCamera";
    static constexpr const char* kMouse = "NavMouse";
    static constexpr CZVector3 kEye{0.0f, 2.0f, 6.0f};
    static constexpr CZVector3 kTarget{0.0f, 0.0f, 0.0f};
    static constexpr float kFieldOfView = 0.7f;  // vertical, radians
    static constexpr float kNear = 0.5f;
    static constexpr float kFar = 60.0f;
    static constexpr CZColor kBackground{0.12f, 0.12f, 0.18f, 1.0f};
    // A wheel notch moves the camera this far toward (forward) or away from
    // (backward) the target, along the starting view axis.
    static constexpr float kWheelStep = 0.5f;
    // The trackball kind the orbit action hands its mover (tilt or turn).
    static constexpr int32_t kOrbitMode = 12;
    // The clock runs on without looping (and holds at its end), so the
    // stream is never loaded again and the view stays where the user left it.
    static constexpr float kClockEnd = 86400.0f;  // a day
};

// What the room sample holds. Lengths in centimetres; each piece of
// furniture's box spans x in [-w/2, w/2], y in [-d/2, d/2] and z in [0, h]
// about its origin, its back face is +y.
struct ZRoomSample {
    static constexpr const char* kFileName = "room.ivx";
    static constexpr const char* kCamera = "RoomCamera";
    static constexpr const char* kSnapType = "Back";
    // The room's inner faces: the back wall's plane y = kBackY, the left
    // wall's x = kLeftX; the floor's top is z = 0.
    static constexpr float kBackY = 250.0f;
    static constexpr float kLeftX = -300.0f;
    static constexpr float kRightX = 300.0f;
    static constexpr float kFrontY = -250.0f;
    static constexpr float kWallHeight = 250.0f;
    static constexpr float kWallThickness = 40.0f;
    // How near a back face must come to a wall to snap onto it.
    static constexpr float kSnapDist = 40.0f;
    struct Piece {
        const char* name;
        float w, d, h;
        CZVector3 at;
        float turn;  // about +z, radians
        CZColor color;
    };
    static constexpr Piece kPieces[4] = {
        {"Cabinet", 120.0f, 50.0f, 180.0f, {-120.0f, 60.0f, 0.0f}, 0.0f, {0.70f, 0.50f, 0.30f, 1.0f}},
        {"Sofa", 200.0f, 90.0f, 80.0f, {80.0f, 20.0f, 0.0f}, 0.2617994f, {0.30f, 0.45f, 0.70f, 1.0f}},
        {"Table", 140.0f, 80.0f, 75.0f, {120.0f, -160.0f, 0.0f}, 0.0f, {0.80f, 0.75f, 0.55f, 1.0f}},
        {"Chest", 80.0f, 50.0f, 60.0f, {-160.0f, -140.0f, 0.0f}, 0.0f, {0.55f, 0.30f, 0.35f, 1.0f}},
    };
    static constexpr CZVector3 kEye{0.0f, -650.0f, 520.0f};
    static constexpr CZVector3 kTarget{0.0f, 0.0f, 60.0f};
    // The one light whose shadows the ray tracer draws (the pieces cast them).
    static constexpr CZVector3 kBulbAt{-100.0f, 200.0f, 450.0f};
    static constexpr float kFieldOfView = 0.75f;  // vertical, radians
    static constexpr CZColor kBackground{0.85f, 0.87f, 0.90f, 1.0f};
    // The clock runs on without looping (the snap preview's animation and a
    // drag's speed are timed on it) and never loads the stream again, so
    // the pieces stay where the user put them.
    static constexpr float kClockEnd = 86400.0f;  // a day
};

// What the behaviours sample holds.
struct ZBehavioursSample {
    static constexpr const char* kFileName = "behaviours.ivx";
    static constexpr const char* kCamera = "BehaviourCamera";
    static constexpr const char* kButton = "Button";
    static constexpr const char* kLamp = "Lamp";
    static constexpr const char* kMarker = "Marker";
    static constexpr CZVector3 kButtonAt{-1.0f, 0.0f, 0.0f};
    static constexpr CZVector3 kLampAt{1.2f, 0.0f, 0.0f};
    static constexpr CZVector3 kMarkerAt{0.2f, -0.5f, 0.0f};
    // The click's turn of the button about +y: linear over its keys.
    static constexpr float kTurnTimes[2] = {0.0f, 1.0f};
    static constexpr float kTurns[2] = {0.0f, 1.5707964f};
    // The clicks are counted in this custom parameter of the button.
    static constexpr int32_t kClicksParam = 10500000;
    // The marker rises by this much for each click.
    static constexpr float kLiftPerClick = 0.25f;
    static constexpr const char* kTooltip = "Click me";
    // The lamp's colours, the first shown from the first pulse on.
    static constexpr CZColor kLampOff{0.3f, 0.3f, 0.35f, 1.0f};
    static constexpr CZColor kLampOn{1.0f, 0.85f, 0.2f, 1.0f};
    static constexpr float kPulsePeriod = 1.0f;
    static constexpr CZVector3 kEye{0.0f, 0.6f, 5.0f};
    static constexpr float kFieldOfView = 0.7f;
    static constexpr CZColor kBackground{0.12f, 0.12f, 0.18f, 1.0f};
};

// What the media sample holds. Screen places are fractions of the view from
// its lower-left corner; each picture's lower-left corner stands on its place.
struct ZMediaSample {
    static constexpr const char* kFileName = "media.ivx";
    static constexpr const char* kCamera = "MediaCamera";
    static constexpr CZColor kBackground{0.12f, 0.12f, 0.18f, 1.0f};
    // The pictures are drawn at their pixel size: each at least a tenth of
    // the view's width at the default 640 x 480.
    // The embedded image: 72 x 48, its top half yellow, its bottom half blue.
    static constexpr const char* kBadge = "Badge";
    static constexpr int32_t kBadgeSize[2] = {72, 48};
    static constexpr uint8_t kBadgeTop[3] = {255, 220, 0};
    static constexpr uint8_t kBadgeBottom[3] = {0, 80, 255};
    static constexpr float kBadgeAt[2] = {0.1f, 0.65f};
    // The linked image: 96 x 48, its left half magenta, its right half cyan.
    static constexpr const char* kTiles = "Tiles";
    static constexpr const char* kTilesFile = "media-tiles.png";
    static constexpr int32_t kTilesSize[2] = {96, 48};
    static constexpr uint8_t kTilesLeft[3] = {255, 0, 255};
    static constexpr uint8_t kTilesRight[3] = {0, 255, 255};
    static constexpr float kTilesAt[2] = {0.1f, 0.3f};
    // The linked movie: 120 x 72, two frames of half a second each, the
    // first red above blue, the second green above yellow.
    static constexpr const char* kClip = "Clip";
    static constexpr const char* kClipFile = "media-clip.gif";
    static constexpr int32_t kClipSize[2] = {120, 72};
    static constexpr uint8_t kClipColors[4][3] = {{255, 0, 0}, {0, 0, 255}, {0, 255, 0}, {255, 255, 0}};
    static constexpr float kClipFrameSeconds = 0.5f;
    static constexpr float kClipAt[2] = {0.6f, 0.3f};
    // The caption.
    static constexpr const char* kCaption = "Caption";
    static constexpr const char* kCaptionText = "Media sample";
    static constexpr float kCaptionAt[2] = {0.6f, 0.65f};
    // The sound: one second of a 440 Hz sine at half scale, mono, 16 bits.
    static constexpr const char* kSound = "Tone";
    static constexpr int32_t kToneRate = 22050;
    static constexpr float kToneHz = 440.0f;
    static constexpr float kToneAmplitude = 0.5f;
    // When the time sensor plays the movie and the sound.
    static constexpr float kPlayAt = 0.5f;
    // Web parameters bound to the linked image's and the movie's URLs.
    static constexpr const char* kTilesURLParam = "TilesURL";
    static constexpr const char* kClipURLParam = "ClipURL";
    // The files the sample links, written beside it.
    static std::vector<std::string> LinkedFiles() { return {kTilesFile, kClipFile}; }
};

// What the motion sample holds (y up, lengths in metres).
struct ZMotionSample {
    static constexpr const char* kFileName = "motion.ivx";
    static constexpr const char* kCamera = "MotionCamera";
    static constexpr CZColor kBackground{0.12f, 0.12f, 0.18f, 1.0f};
    static constexpr CZVector3 kEye{0.0f, 0.3f, 9.0f};
    static constexpr float kFieldOfView = 0.7f;
    // A weight hung from a fixed anchor by a spring damper, moved by a
    // rigid-body simulator under gravity. It is released with the spring
    // squeezed to kReleaseLength, so it drops well past its rest and bounces
    // for a few seconds (lightly damped) before it settles where the spring
    // carries its weight.
    static constexpr const char* kAnchor = "Anchor";
    static constexpr const char* kWeight = "Weight";
    static constexpr CZVector3 kAnchorAt{-2.6f, 2.2f, 0.0f};
    static constexpr float kGravity = 9.81f;  // down -y
    static constexpr float kMass = 1.0f;
    static constexpr float kStiffness = 150.0f;
    static constexpr float kDamping = 5.0f;
    static constexpr float kRestLength = 1.0f;
    static constexpr float kReleaseLength = 0.5f;  // below the anchor
    // A ball keyed along x from kBallFrom to kBallTo over kBallTimes, kept
    // inside the box of a rail (its origin, not its own bounds).
    static constexpr const char* kRail = "Rail";
    static constexpr const char* kBall = "Ball";
    static constexpr CZVector3 kRailAt{1.6f, -1.6f, 0.0f};
    static constexpr float kRailHalf[3] = {1.0f, 0.05f, 0.05f};
    static constexpr float kBallTimes[2] = {0.0f, 4.0f};
    static constexpr CZVector3 kBallFrom{-1.4f, -1.6f, 0.0f};
    static constexpr CZVector3 kBallTo{4.6f, -1.6f, 0.0f};
    // A two-bone arm: a chain in inverse-kinematics mode whose end bone
    // ("Hand") is where the page puts it; the upper bone ("Upper") turns on
    // a ball joint at the root's origin, the hand on a pin joint at the
    // upper bone's far end. Each bone runs along its local x axis.
    static constexpr const char* kArm = "Arm";
    static constexpr const char* kRoot = "Shoulder";
    static constexpr const char* kUpper = "Upper";
    static constexpr const char* kHand = "Hand";
    static constexpr CZVector3 kArmAt{0.8f, 0.6f, 0.0f};
    static constexpr float kUpperLength = 1.0f;
    static constexpr float kLowerLength = 1.0f;
    static constexpr CZVector3 kHandStart{1.4f, 0.8f, 0.0f};  // in the arm's frame
};

// What the objects sample holds beyond its entities' names.
struct ZObjectsSample {
    static constexpr const char* kFileName = "objects.ivx";
    // The meshes whose data travels in part 2, with the part section of each.
    struct PartMesh {
        const char* name;
        int32_t partSection;
        int32_t vertices;
        int32_t triangles;
        int32_t quads;
    };
    static std::vector<PartMesh> PartMeshes();
    // Web parameters: name, the bound entity's name, parameter id.
    struct WebBinding {
        const char* name;
        const char* entity;
        int32_t param;
    };
    static std::vector<WebBinding> WebParams();
};

// Builds the scene into the framework's universe (which must be empty).
void ZBuildCube(ZSampleFramework& fw);
void ZBuildObjects(ZSampleFramework& fw);
void ZBuildAnimatedCube(ZSampleFramework& fw);
void ZBuildNavigate(ZSampleFramework& fw);
void ZBuildRoom(ZSampleFramework& fw);
void ZBuildBehaviours(ZSampleFramework& fw);
void ZBuildMedia(ZSampleFramework& fw);
void ZBuildMotion(ZSampleFramework& fw);
// Writes the files the media sample links into the folder; 7 or -1.
int32_t ZWriteMediaFiles(const std::string& folder);

// Builds the sample of that file name in a fresh framework and saves it into
// the folder; 7, -1 for an unknown name, else the writer's failure.
int32_t ZWriteSample(const std::string& fileName, const std::string& folder);
// The file names of every sample.
std::vector<std::string> ZSampleFileNames();
// The files a sample links, written beside it by ZWriteSample.
std::vector<std::string> ZSampleLinkedFiles(const std::string& fileName);

}  // namespace zsamples
