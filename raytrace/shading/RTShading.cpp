// The light a hit receives and what its material makes of it: light
// falloff and spot cones, shadow rays, and the reflectance, mirror and
// transmission weights of a material.
#include "foundation/math/Color.h"
#include "foundation/math/RTRay.h"
#include "foundation/math/RTSurfacePoint.h"
#include "raytrace/renderer/RTRenderer.h"
#include "raytrace/renderer/RTScene.h"
#include "raytrace/shading/LightTracingParams.h"
#include "render/shaders/LightRecord.h"
#include "scene/objects/Camera.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/Light.h"
#include "scene/stream/SceneClassIds.h"

#include <algorithm>
#include <cmath>
#include <numbers>

// Computes (1 - x)^5, the Fresnel rise toward grazing angles: x = 1 gives 0, x = 0.5 gives
// 0.03125. The clamp makes a negative cosine weigh 1 and one rounded above 1 weigh 0.
float ZSchlickWeight(float x) {
    const float y = std::clamp(1.0f - x, 0.0f, 1.0f);
    const float y2 = y * y;
    return y2 * y2 * y;
}

// Distance over which TracePathLevel fades a reflection out, growing with the mirror share and the
// Fresnel weight. A scale of 16 with share 0.5 and fresnel 0 gives d = 9 and a reach of 9. A full
// mirror gets an infinite reach, so the fade there stays 0 at any finite distance.
float ZRTReflectionReach(float highlightScale, float mirrorShare, float fresnel) {
    // With no highlight scale a ray reaches nowhere; 0 times the infinite
    // share of a full mirror must not turn into NaN.
    if (highlightScale == 0.0f) return 0.0f;
    const float d = highlightScale * (9.0f / 16.0f);
    return d * (mirrorShare / (1.0f - mirrorShare)) + d * 100.0f * fresnel / (1.0f - fresnel);
}

// ---------------------------------------------------------------------------
// Lights

void CZRTLight::SetFalloff(float range, float scale, float placement) {
    // The record and, for a spot, spotInnerAngle must be filled in before this call, as Update
    // does.
    placementDistance = placement;
    falloffScale = scale * scale;
    // Together with falloffScale the scale cancels out: a local light arrives as diffuse * 0.5 *
    // range^2 / d^2, so range 10 at distance 5 gives 2 * diffuse. The -1 Update passes when it
    // reads no radius squares to the same as 1.
    const float k = record.directional ? 1.0f : 0.5f * (range / scale) * (range / scale);
    colorFactor[0] = record.diffuse.x * k;
    colorFactor[1] = record.diffuse.y * k;
    colorFactor[2] = record.diffuse.z * k;
    constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
    // A directional light has no falloff or solid angle. Its mean power of 0 keeps it out of the
    // photon shares in AssignPhotons.
    if (record.directional) {
        for (int32_t c = 0; c < 3; ++c) emittedPower[c] = colorFactor[c];
        meanPower = 0.0f;
        return;
    }
    // The full sphere, 4 pi; a spot replaces it with its cone's 2 pi (1 - cos), where spotCutoff
    // is already a cosine while the inner angle is a full angle to be halved first.
    float solid = 2.0f * kTwoPi;
    if (record.spot) {
        spotCutoff = record.spotCutoff;
        spotExponent = record.spotExponent;
        spotInner = std::cos(spotInnerAngle * 0.5f);
        solid = (1.0f - spotCutoff) * kTwoPi;
    }
    for (int32_t c = 0; c < 3; ++c) emittedPower[c] = falloffScale * colorFactor[c] * solid;
    meanPower = (emittedPower[0] + emittedPower[1] + emittedPower[2]) / 3.0f;
}

// Copies the light's present state into the record and notes the change counters and settings it
// was made from. The range and cone angles are read before SetFalloff, which derives the power
// from them.
void CZRTLight::Update(const CZCamera& camera, float lightScale) {
    CZLight* light = GetLight();
    if (!light) return;
    ZMakeLightRecord(*light, camera, record);
    record.light = light;
    lightCounterSeen = light->GetChangeCounter();
    const CZFullKS* pose = light->GetKS();
    poseCounterSeen = pose ? pose->GetChangeCounter() : -1;
    castsShadowsSeen = light->CastsShadows() ? 1 : 0;
    float range = -1.0f;
    if (!record.directional && light->IsKindOf(zcid::kPointLight))
        range = static_cast<const CZPointLight*>(light)->GetRadius();
    if (record.spot && light->IsKindOf(zcid::kSpotLight)) {
        const auto* spot = static_cast<const CZSpotLight*>(light);
        spotAngleSeen = spot->GetConeAngle();
        spotInnerAngle = spot->GetInnerAngle();
    }
    // MakeShadowRay reads the placement distance only for directional lights, where it has to span
    // the scene.
    SetFalloff(range, 2400.0f, record.directional ? lightScale : 100.0f);
}

// Gives the light its share of the photons by mean power, truncated, so the counts may add up to
// less than the total: powers 1 and 2 with 100 photons get 33 and 66. Dividing the power by the
// light's own count keeps its emitted sum intact.
void CZRTLight::AssignPhotons(float powerSum, uint32_t total) {
    photonCount = 0;
    for (float& p : powerPerPhoton) p = 0.0f;
    // A sum of 0 (or a broken one) shares nothing: dividing by it would hand
    // every light a NaN or unbounded count.
    if (!(powerSum > 0.0f) || !std::isfinite(powerSum)) return;
    const double share = static_cast<double>(meanPower) / static_cast<double>(powerSum);
    const int32_t count = ZTruncToInt(share * static_cast<double>(total));
    if (count <= 0) return;
    photonCount = count;
    for (int32_t c = 0; c < 3; ++c) powerPerPhoton[c] = emittedPower[c] / static_cast<float>(count);
}

// Unshadowed light at the point and the unit direction toward the light. On false lightOut is not
// written, so the caller must skip the light.
bool CZRTLight::Sample(const CZVector3& point, float* lightOut, CZVector3& directionOut) const {
    if (record.directional) {
        directionOut = -record.worldDirection;
        lightOut[0] = record.diffuse.x;
        lightOut[1] = record.diffuse.y;
        lightOut[2] = record.diffuse.z;
        return true;
    }
    const CZVector3 d = record.worldPosition - point;
    const float d2 = d.LengthSquared();
    if (!(d2 > 0.0f)) return false;
    const float length = std::sqrt(d2);
    directionOut = {d.x / length, d.y / length, d.z / length};
    float g = falloffScale / d2;
    if (record.spot) {
        // Cosine between the spot's axis and the direction from the light to the point, the same
        // test MakeShadowRay makes.
        const float c = -directionOut.Dot(record.worldDirection);
        if (c < spotCutoff) return false;
        // Fades from 1 at the inner cone to 0 at the cutoff: cosine 0.7 between 0.5 and 0.9 with
        // exponent 2 gives 0.25. The divisor can't be 0, since c lies at or above the cutoff and
        // below spotInner.
        if (c < spotInner) g *= std::pow((c - spotCutoff) / (spotInner - spotCutoff), spotExponent);
    }
    for (int32_t i = 0; i < 3; ++i) lightOut[i] = g * colorFactor[i];
    return true;
}

// The ray runs from the light to the hit, not the other way round, and ends epsilon short of it so
// that the hit surface doesn't shadow itself. False means there is nothing to trace.
bool CZRTLight::MakeShadowRay(const CZRTSurfacePoint& hit, float epsilon, bool litSideOnly,
                              CZRTRay& rayOut) const {
    if (record.directional) {
        const CZVector3& d = record.worldDirection;
        if (litSideOnly && !(d.Dot(hit.normal) < 0.0f)) return false;
        // The origin is set back against the light's direction. With UpdateLights passing twice
        // the largest scene extent, it lies outside the scene box, whose diagonal is at most 1.74
        // times that extent.
        rayOut.origin = hit.position - d * placementDistance;
        rayOut.SetDirection(d, false);
        rayOut.tMin = 0.0f;
        rayOut.tMax = placementDistance - epsilon;
        return true;
    }
    CZVector3 d = hit.position - record.worldPosition;
    // d still has its full length here; only the sign of the product counts.
    if (litSideOnly && !(d.Dot(hit.normal) < 0.0f)) return false;
    const float t = d.Length();
    // A hit at the light itself has no direction to test.
    if (!(t > 0.0f)) return false;
    d = {d.x / t, d.y / t, d.z / t};
    if (record.spot && d.Dot(record.worldDirection) < spotCutoff) return false;
    rayOut.origin = record.worldPosition;
    rayOut.SetDirection(d, false);
    rayOut.tMin = 0.0f;
    rayOut.tMax = t - epsilon;
    return true;
}

// ---------------------------------------------------------------------------
// Materials

namespace {

// x / y, or 0 where y is 0: the limits the reflectance model takes there.
float QuotientOrZero(float x, float y) {
    return y != 0.0f ? x / y : 0.0f;
}

}  // namespace

// Reflectance for one light, without the cosine at the surface, which ShadeHits multiplies in. L
// and V are unit vectors pointing away from the surface; S is the surface colour.
float CZRTMaterial::EvaluateLight(const CZVector3& L, const CZVector3& V, const CZVector3& N, const float* S,
                                  float* out) const {
    CZVector3 h = L + V;
    h.Normalize();
    const float f = ZSchlickWeight(L.Dot(h));
    const float r = roughness;
    const float nh = N.Dot(h);
    const float e = nh * nh;
    const float den = e * r + 1.0f - e;
    // Roughness 0 is a perfect mirror: D is 0 off the mirror direction and
    // its 0 / 0 there, like G's at grazing angles, has the same limit 0.
    const float dTerm = QuotientOrZero(r, den * den);
    // Absolute values keep the masking terms and the divisor below from going negative when a
    // vector lies behind the normal.
    const float a = std::fabs(N.Dot(L));
    const float b = std::fabs(N.Dot(V));
    const float g = QuotientOrZero(a, a + r - r * a) * QuotientOrZero(b, b + r - r * b);
    // The small constant keeps the divisor above 0 when both cosines are 0.
    const float lobe = g * dTerm / (4.0f * (a + b - a * b) + 0.0001f);
    const float share = lobe * litLobeShare + flatShare;
    for (int32_t c = 0; c < 3; ++c) {
        // With coloredSpecular the material's own specular colour drives the highlight and S the
        // diffuse part, which gives up what Fresnel reflects; otherwise S is the highlight colour
        // and there is no diffuse part. For p = 0.04 and f = 0.03125 the Fresnel colour is 0.07.
        const float p = coloredSpecular ? specular[c] : S[c];
        out[c] = (p + (1.0f - p) * f) * share;
        if (coloredSpecular) out[c] += (1.0f - f) * diffuseShare * S[c];
    }
    return f;
}

// Weight of the mirrored ray, from mirrorShare times the colour when seen head-on up to 1 at
// grazing angles. The returned Fresnel weight goes into ZRTReflectionReach.
float CZRTMaterial::ReflectionWeight(const CZVector3& V, const CZVector3& N, const float* S,
                                     float* out) const {
    const float f = ZSchlickWeight(V.Dot(N));
    for (int32_t c = 0; c < 3; ++c) {
        const float w = mirrorShare * (coloredSpecular ? specular[c] : S[c]);
        out[c] = w + (1.0f - w) * f;
    }
    return f;
}

// What Fresnel doesn't reflect passes through. At exactly grazing view nothing does: the result is
// false and out keeps its old values.
bool CZRTMaterial::TransmissionWeight(const CZVector3& V, const CZVector3& N, const float* S,
                                      float* out) const {
    const float f = ZSchlickWeight(std::fabs(V.Dot(N)));
    if (f == 1.0f) return false;
    for (int32_t c = 0; c < 3; ++c) {
        const float w = coloredSpecular ? transmissionColorWeight * specular[c] + transparency * S[c]
                                        : transmissionColorWeight * S[c];
        out[c] = w * (1.0f - f);
    }
    return true;
}

// ---------------------------------------------------------------------------
// Shading a batch

void CZRTRenderer::UpdateLights() {
    // Two passes, because a light's photon share needs the power sum of all lights after their
    // update. ComputeSceneScale has to run first, as m_lightScale goes into each Update.
    if (!m_camera) return;
    float sum = 0.0f;
    for (const auto& light : m_lights) {
        light->Update(*m_camera, m_lightScale);
        sum += light->meanPower;
    }
    for (const auto& light : m_lights) light->AssignPhotons(sum, m_photonCount);
}

// Ties the tolerances to the largest box side, so they suit small and large scenes alike: a 10 x 4
// x 2 box gives 1e-5, 1e-3 and a light scale of 20. An empty box gives 0 for all three.
void CZRTRenderer::ComputeSceneScale(const CZBox3D& rootBox) {
    float m = 0.0f;
    if (!rootBox.IsEmpty()) {
        const CZVector3 size = rootBox.GetSize();
        m = std::max({size.x, size.y, size.z});
    }
    m_sceneEpsilon = 1e-6f * m;
    m_sceneTolerance = 1e-4f * m;
    m_lightScale = 2.0f * m;
}

// Overwrites each record's colour and marks the paths that go on. A null counter means that path
// is not wanted; a given one is added to, not reset, so the caller starts it at 0.
void CZRTRenderer::ShadeHits(int32_t count, const CZRTHit* hits, const CZRTSurfacePoint* points,
                             const CZRTRay* rays, CZRTShadeRecord* records, int32_t* transmitCounter,
                             int32_t* reflectCounter) const {
    const int32_t lightCount = static_cast<int32_t>(m_lights.size());
    for (int32_t i = 0; i < count; ++i) {
        const CZRTHit& hit = hits[i];
        CZRTShadeRecord& record = records[i];
        // Cleared before any early exit: a flag left from an earlier batch would pair this hit
        // with another hit's secondary ray.
        record.pathFlags = 0;
        const bool known = hit.faceId != zfaceid::kNone && hit.shape >= 0 && hit.shape < GetShapeCount();
        const CZRTShape* shape = known ? m_shapes[static_cast<size_t>(hit.shape)].get() : nullptr;
        const CZRTMaterial* material = shape ? shape->GetRTMaterial() : nullptr;
        if (!material) {
            for (int32_t c = 0; c < 3; ++c) record.color[c] = m_background[c];
            continue;
        }
        const CZRTSurfacePoint& point = points[i];
        const CZVector3& n = point.normal;
        const CZVector3& v = rays[i].reverseDirection;
        record.normal = n;
        CZColor surface;
        const float alpha = shape->GetSurfaceColor(point, surface);
        const float s[3] = {surface.r, surface.g, surface.b};
        if (alpha == 0.0f) {
            // Fully clear: no light of its own, the path passes on.
            for (float& c : record.color) c = 0.0f;
            if (transmitCounter) {
                for (float& w : record.transmission) w = 1.0f;
                record.pathFlags = zrtpath::kTransmit;
                ++*transmitCounter;
            }
            continue;
        }
        for (int32_t c = 0; c < 3; ++c) record.color[c] = material->ambient[c] * s[c];
        if (m_lightTracing) {
            // Light that reached the hit after bouncing, from the photon
            // grid.
            float indirect[3];
            m_lightTracingParams.Lookup(point.position, n, indirect);
            const float k = material->indirectShare * alpha;
            for (int32_t c = 0; c < 3; ++c) record.color[c] += k * s[c] * indirect[c];
        }

        if (transmitCounter) {
            bool transmit =
                material->transmits != 0 && material->TransmissionWeight(v, n, s, record.transmission);
            const float clear = 1.0f - alpha;
            if (transmit) {
                ++*transmitCounter;
                // The uncovered part passes unfiltered: alpha 0.25 and a weight of 0.4 give 0.75 +
                // 0.1 = 0.85.
                if (clear != 0.0f)
                    for (float& w : record.transmission) w = clear + alpha * w;
            } else if (clear != 0.0f) {
                // Even a material that transmits nothing lets light through where its alpha is
                // below 1.
                for (float& w : record.transmission) w = clear;
                transmit = true;
                ++*transmitCounter;
            }
            if (transmit) record.pathFlags |= zrtpath::kTransmit;
        }
        if (reflectCounter && material->reflectionMode > 0) {
            const float f = material->ReflectionWeight(v, n, s, record.reflection);
            for (float& w : record.reflection) w *= alpha;
            record.reach = ZRTReflectionReach(m_highlightScale, material->mirrorShare, f);
            record.indirectShare = material->indirectShare;
            record.pathFlags |= zrtpath::kReflect;
            ++*reflectCounter;
        }

        for (int32_t j = 0; j < lightCount; ++j) {
            // FindPathHit leaves the flags at 0, so with shadows on they must have been traced
            // before this, or the hit gets no direct light.
            if (m_shadows && !(hit.flags & (1u << j))) continue;
            float arriving[3];
            CZVector3 l;
            if (!m_lights[static_cast<size_t>(j)]->Sample(point.position, arriving, l)) continue;
            float reflectance[3];
            // Only light in front of the shading normal counts: |L . N| would
            // light a surface again where its normal turns away from the light.
            const float cosine = l.Dot(n);
            if (!(cosine > 0.0f)) continue;
            material->EvaluateLight(l, v, n, s, reflectance);
            const float k = cosine * alpha;
            for (int32_t c = 0; c < 3; ++c) record.color[c] += reflectance[c] * k * arriving[c];
        }
    }
}
