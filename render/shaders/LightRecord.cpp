/*
 * Turns one scene light into plain values in world and camera space. The light's exact class id
 * picks its kind, and the kind picks which groups of fields are filled. The light's pose carries
 * positions and directions into the world, then the inverse of the camera's pose carries them on
 * into eye space.
 */
#include "render/shaders/LightRecord.h"

#include "foundation/math/ScalarMath.h"
#include "scene/objects/Camera.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/Light.h"
#include "scene/stream/SceneClassIds.h"

#include <cmath>

namespace {

CZVector3 Rgb(const CZColor& c) {
    return {c.r, c.g, c.b};
}

}  // namespace

void ZMakeLightRecord(CZLight& light, const CZCamera& camera, CZLightRecord& record) {
    const int32_t id = light.GetClassID();
    const bool directional = id == zcid::kDirectionalLight;
    const bool spot = id == zcid::kSpotLight;
    const bool positional = spot || id == zcid::kPointLight;

    record.light = &light;
    record.directional = directional ? 1 : 0;
    record.positional = positional ? 1 : 0;
    record.spot = spot ? 1 : 0;

    const CZFullKS* lightPose = light.GetKS();
    const CZFullKS* cameraPose = camera.GetKS();

    if (spot) {
        const auto& s = static_cast<const CZSpotLight&>(light);
        // The angle is the full cone in radians: 60 degrees gives cos 30, about 0.87. A cone wider
        // than 180 degrees has a negative cosine and is held at 0.
        record.spotCutoff = ZMaxFloat(0.0f, std::cos(s.GetConeAngle() * 0.5f));
        record.spotExponent = s.GetExponentFactor() * 128.0f;
    }
    if (positional) {
        record.worldPosition = lightPose ? lightPose->GetPosition() : CZVector3{};
        if (cameraPose)
            cameraPose->InverseTransformPoint(record.worldPosition, record.eyePosition);
        else
            record.eyePosition = record.worldPosition;
    }
    if (directional || spot) {
        CZVector3 d{0.0f, 0.0f, -1.0f};
        if (lightPose) lightPose->TransformVectorInPlace(d);
        // A pose that scales would change the length, so the direction is made unit again after
        // each transform.
        d.Normalize();
        record.worldDirection = d;
        if (cameraPose) cameraPose->InverseTransformVectorInPlace(d);
        d.Normalize();
        record.eyeDirection = d;
    }
    record.ambient = Rgb(light.GetAmbientColor(false));
    record.diffuse = Rgb(light.GetDiffuseColor(false));
    record.specular = Rgb(light.GetSpecularColor(false));
}
