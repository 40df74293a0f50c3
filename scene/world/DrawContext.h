#pragma once
// CZDrawContext: the per-camera record that the renderer fills for each
// pass and hands, by pointer, to every object's draw operation. The camera
// owns it and writes its persisted part (render style, display flags) with
// its own record.
#include <cstdint>

class CZIStream;
class CZMaterial;
class CZObject;
class CZOStream;
class CZVector3;

// What the objects drawn in a pass ask of its camera; the camera implements
// it (the camera class lives beside the objects, the renderer above them).
class IZDrawCamera {
public:
    virtual ~IZDrawCamera() = default;
    // The camera as a scene object (its pose, its world index).
    virtual CZObject* GetCameraObject() = 0;
    // The image-plane position of a world point: x and y in normalised
    // device coordinates, z the depth in camera space.
    virtual void WorldToImagePlane(const CZVector3& p, CZVector3& out) const = 0;
    // The index of the graphics port the camera draws on, by which shapes
    // pick their shader.
    virtual int32_t GetPortIndex() const { return 0; }
};

struct CZDrawContext {
    // Render style 0..4 (persisted).
    int32_t renderStyle = 1;
    // Display flags (persisted): bit 0 lights are drawn, bit 1 cameras are
    // drawn; the renderer and camera give the other bits their meaning.
    uint32_t displayFlags = 0;
    // Per-pass state; the first two are cleared before every frame. The
    // viewer writes them: the framework's first construction flag, the
    // host-input flag (editing aids) and the ray-trace-overlay byte (only the
    // ray-traced objects are drawn, over a ray-traced image).
    static constexpr int32_t kPassFramework = 0;
    static constexpr int32_t kPassHostInput = 1;
    static constexpr int32_t kPassRayTraceOverlay = 2;
    uint8_t passBytes[3] = {0, 0, 0};
    // The camera of the pass.
    IZDrawCamera* camera = nullptr;
    // Filled by the renderer for the pass: its lights, the default material
    // (whose environment image materials use), and two words of pass data.
    const void* lights = nullptr;
    CZMaterial* material = nullptr;
    void* passData[2] = {nullptr, nullptr};
    // 0 normal drawing, 2 picking; cleared before every frame.
    int32_t renderMode = 0;
    // Image objects draw nothing while it is set.
    uint8_t skip = 0;
    int32_t passIndex = 0;
    // The lights the renderer has registered, and how many records
    // `lights` (an array of the renderer's light records) holds.
    int32_t registeredLightCount = 0;
    int32_t lightRecordCount = 0;
    // Set for the smooth-line pass.
    uint8_t edgePass = 0;
    // 0 fill, 1 outline, in the flat-toon passes.
    uint8_t outlinePass = 0;
    // Read from streams older than 1.0.828 only, never written.
    uint8_t legacyFlag = 0;

    // Every field but the legacy flag.
    void CopyFrom(const CZDrawContext& other);

    // Stream form: render style as a compact integer of maximum 4 (one byte),
    // the display flags as 4 bytes, and in streams older than 1.0.828 one
    // boolean byte for the legacy flag. Both answer the first failure, else 7.
    [[nodiscard]] int32_t WriteToStream(CZOStream& stream) const;
    [[nodiscard]] int32_t ReadFromStream(CZIStream& stream);
};
