// Light arriving at a hit, shadow rays and a material's reflectance,
// mirror and transmission weights, each checked against the same terms
// written out in double with Eigen.
#include "foundation/math/RTRay.h"
#include "foundation/math/RTSurfacePoint.h"
#include "raytrace/renderer/RTRenderer.h"
#include "raytrace/renderer/RTScene.h"

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace rt_shading_test {

using Eigen::Vector3d;

// Used for the solid angles in the expected light powers: 4 pi for a point light, 2 pi (1 - cos)
// for a spot cone.
constexpr double kPi = std::numbers::pi;

Vector3d ToD(const CZVector3& v) {
    return {v.x, v.y, v.z};
}
// Narrows each component to float, so the tested code sees slightly rounded inputs while the
// references keep the doubles. That rounding is part of what the tolerances below have to absorb.
CZVector3 ToF(const Vector3d& v) {
    return {static_cast<float>(v.x()), static_cast<float>(v.y()), static_cast<float>(v.z())};
}

// The tolerance is relative above 1 and absolute below it: with tol 1e-5, an expected 400 allows
// 0.004, while an expected 0.03 still allows 1e-5. An infinite expected value would make the
// tolerance infinite too and let a finite result pass, so infinities have to be compared with
// EXPECT_EQ instead.
void ExpectRelative(double expected, double actual, double tol) {
    EXPECT_NEAR(actual, expected, tol * std::max(1.0, std::fabs(expected))) << "expected " << expected;
}

CZRTLight PointLight(const Vector3d& position, const Vector3d& diffuse, float range) {
    CZRTLight light;
    light.record.positional = 1;
    light.record.worldPosition = ToF(position);
    light.record.diffuse = ToF(diffuse);
    // Comes after the record is filled, because the emitted and mean power that the tests read
    // next depend on the diffuse colour as well as on the range.
    light.SetFalloff(range, 2400.0f, 100.0f);
    return light;
}

// The two cone limits use different units: cutoffCos is the cosine of the half angle, innerAngle
// the full angle in radians. The red diffuse is 1, so light[0] gives the attenuation directly.
CZRTLight SpotLight(const Vector3d& position, const Vector3d& direction, double cutoffCos, float exponent,
                    float innerAngle, float range) {
    CZRTLight light;
    light.record.positional = 1;
    light.record.spot = 1;
    light.record.worldPosition = ToF(position);
    light.record.worldDirection = ToF(direction.normalized());
    light.record.diffuse = {1.0f, 0.5f, 0.25f};
    light.record.spotCutoff = static_cast<float>(cutoffCos);
    light.record.spotExponent = exponent;
    light.spotInnerAngle = innerAngle;
    light.SetFalloff(range, 2400.0f, 100.0f);
    return light;
}

// The reflectance model in double: Schlick's Fresnel, the glossy lobe and
// the flat and diffuse shares.
double SchlickD(double x) {
    // Without the clamp, x = -1 would give 2^5 = 32 and x = 2 would give -1. Inside the range, x =
    // 0.5 gives 1/32.
    return std::pow(std::clamp(1.0 - x, 0.0, 1.0), 5.0);
}

// Covers both material kinds and also returns the Fresnel weight, so a test can check the two
// results separately. The result holds neither the light's colour nor the cosine at the surface.
// Roughness must be above 0: at 0, with the half vector along the normal, dTerm becomes 0 / 0.
Vector3d ReferenceReflectance(const CZRTMaterial& m, const Vector3d& L, const Vector3d& V, const Vector3d& N,
                              const Vector3d& S, double& fresnel) {
    const Vector3d h = (L + V).normalized();
    const double f = SchlickD(L.dot(h));
    const double r = m.roughness;
    const double e = N.dot(h) * N.dot(h);
    // Runs from 1 when the half vector lies in the surface (e = 0) down to r when it lies along
    // the normal (e = 1). There dTerm peaks at 1 / r, which is 20 for roughness 0.05.
    const double den = e * r + 1.0 - e;
    const double dTerm = r / (den * den);
    const double a = std::fabs(N.dot(L));
    const double b = std::fabs(N.dot(V));
    const double g = (a / (a + r - r * a)) * (b / (b + r - r * b));
    // The 0.0001 keeps the divisor above 0 when light and view both graze the surface (a = b = 0).
    // With r = a = b = 1 and the half vector along the normal, the lobe is 1 / 4.0001, about 0.25.
    const double lobe = g * dTerm / (4.0 * (a + b - a * b) + 0.0001);
    Vector3d out;
    for (int c = 0; c < 3; ++c) {
        // With coloured specular the lobe takes the material's own tint, and the surface colour
        // moves to a diffuse term that gets what Fresnel leaves over. Otherwise the surface colour
        // tints the lobe itself and no diffuse term is added.
        const double p = m.coloredSpecular ? m.specular[c] : S[c];
        out[c] = (p + (1.0 - p) * f) * (lobe * m.litLobeShare + m.flatShare);
        if (m.coloredSpecular) out[c] += (1.0 - f) * m.diffuseShare * S[c];
    }
    fresnel = f;
    return out;
}

TEST(RTShadingSchlick, FifthPowerOfTheClampedComplement) {
    // The last two inputs lie outside [0, 1] and must land on the end values 1 and 0.
    struct Case {
        float x;
        double expected;
    } cases[] = {{0.0f, 1.0},  {1.0f, 0.0}, {0.5f, 1.0 / 32.0}, {0.2f, std::pow(0.8, 5.0)},
                 {-1.0f, 1.0}, {2.0f, 0.0}};
    for (const Case& c : cases) ExpectRelative(c.expected, ZSchlickWeight(c.x), 1e-6);
}

TEST(RTShadingLight, PointLightFallsOffWithTheSquaredDistance) {
    // At its own range a point light delivers half its diffuse colour.
    const CZRTLight atRange = PointLight({0, 0, 2400}, {0.8, 0.6, 0.4}, 2400.0f);
    float light[3];
    CZVector3 l;
    ASSERT_TRUE(atRange.Sample({0, 0, 0}, light, l));
    EXPECT_NEAR(light[0], 0.4, 1e-6);
    EXPECT_NEAR(light[1], 0.3, 1e-6);
    EXPECT_NEAR(light[2], 0.2, 1e-6);
    EXPECT_NEAR(l.z, 1.0, 1e-6);

    // The offset is (25, -47, 253), so d^2 = 66843 and the factor is 0.5 x 490000 / 66843, about
    // 3.67. Nearer than its range, a light can deliver more than its diffuse colour.
    const Vector3d pos(30, -40, 250), point(5, 7, -3), diffuse(1.0, 0.9, 0.2);
    const CZRTLight light2 = PointLight(pos, diffuse, 700.0f);
    ASSERT_TRUE(light2.Sample(ToF(point), light, l));
    const double d = (pos - point).norm();
    for (int c = 0; c < 3; ++c) ExpectRelative(0.5 * diffuse[c] * (700.0 / d) * (700.0 / d), light[c], 1e-5);
    // The returned direction is a unit vector from the shaded point towards the light.
    EXPECT_LT((ToD(l) - (pos - point) / d).norm(), 1e-6);
    // Power: 2400^2 x C x 4 pi, C = diffuse x 0.5 (range / 2400)^2.
    const double k = 0.5 * (700.0 / 2400.0) * (700.0 / 2400.0);
    for (int c = 0; c < 3; ++c)
        ExpectRelative(2400.0 * 2400.0 * diffuse[c] * k * 4.0 * kPi, light2.emittedPower[c], 1e-5);
    ExpectRelative(2400.0 * 2400.0 * diffuse.mean() * k * 4.0 * kPi, light2.meanPower, 1e-5);

    // At the light itself nothing arrives.
    EXPECT_FALSE(light2.Sample(ToF(pos), light, l));
}

TEST(RTShadingLight, SpotConeWithInnerFalloff) {
    // Pointing down -z from (0, 0, 100); cut-off cos 0.8, inner angle 2 acos 0.9.
    const float inner = static_cast<float>(2.0 * std::acos(0.9));
    float light[3];
    CZVector3 l;
    const auto at = [](double c) {  // a point below the spot at cone cosine c
        const double s = std::sqrt(1.0 - c * c);
        // The point lies on z = 0, 100 below the spot, so its x is 100 tan of the cone angle: c =
        // 0.8 gives x = 75.
        return Vector3d(100.0 * s / c, 0.0, 0.0);
    };
    const CZRTLight spot = SpotLight({0, 0, 100}, {0, 0, -1}, 0.8, 3.0f, inner, 2400.0f);
    // The stored inner limit is the cosine of half the inner angle, ready to compare with the cone
    // cosine.
    ExpectRelative(0.9, spot.spotInner, 1e-6);
    for (double c : {0.95, 0.9001, 0.85, 0.81}) {
        const Vector3d p = at(c);
        ASSERT_TRUE(spot.Sample(ToF(p), light, l)) << c;
        const double d2 = (Vector3d(0, 0, 100) - p).squaredNorm();
        // The falloff is 1 at the inner cone and 0 at the cut-off: c = 0.85 gives 0.5^3 = 0.125
        // and c = 0.81 gives 0.001. Dividing by the narrow 0.1 span magnifies float rounding,
        // hence the looser 2e-3 below.
        const double cone = c < 0.9 ? std::pow((c - 0.8) / (0.9 - 0.8), 3.0) : 1.0;
        ExpectRelative(2400.0 * 2400.0 / d2 * 0.5 * cone, light[0], 2e-3);
    }
    EXPECT_FALSE(spot.Sample(ToF(at(0.7)), light, l));
    // Exactly at the cut-off: 0 with an exponent above 0, full with 0.
    const Vector3d edge(60, 0, 20);  // cos to (0, 0, -1) from (0, 0, 100) is 0.8
    // The cut-off itself belongs to the cone: Sample returns true here even though the falloff
    // brings the light to 0.
    ASSERT_TRUE(spot.Sample(ToF(edge), light, l));
    EXPECT_NEAR(light[0], 0.0, 1e-6);
    const CZRTLight flat = SpotLight({0, 0, 100}, {0, 0, -1}, 0.8, 0.0f, inner, 2400.0f);
    ASSERT_TRUE(flat.Sample(ToF(edge), light, l));
    ExpectRelative(2400.0 * 2400.0 / 10000.0 * 0.5, light[0], 1e-5);
    // A spot's power takes the solid angle of its cone, 2 pi (1 - 0.8) = 0.4 pi, where a point
    // light has 4 pi.
    ExpectRelative(2400.0 * 2400.0 * 0.5 * (1.0 - 0.8) * 2.0 * kPi, flat.emittedPower[0], 1e-5);
}

TEST(RTShadingLight, DirectionalLightArrivesUnweakened) {
    CZRTLight sun;
    sun.record.directional = 1;
    sun.record.worldDirection = ToF(Vector3d(1, -2, -1).normalized());
    sun.record.diffuse = {0.7f, 0.7f, 0.1f};
    sun.SetFalloff(-1.0f, 2400.0f, 5000.0f);
    // A mean power of 0 keeps a directional light out of the photon split, while its emitted power
    // is simply the diffuse colour.
    EXPECT_EQ(sun.meanPower, 0.0f);
    EXPECT_FLOAT_EQ(sun.emittedPower[2], 0.1f);
    float light[3];
    CZVector3 l;
    ASSERT_TRUE(sun.Sample({1e4f, 3.0f, -7.0f}, light, l));
    EXPECT_FLOAT_EQ(light[0], 0.7f);
    // The direction to the light is the reverse of the way the light travels, so the two unit
    // vectors add up to 0.
    EXPECT_LT((ToD(l) + Vector3d(1, -2, -1).normalized()).norm(), 1e-6);
}

TEST(RTShadingShadowRay, FromTheLightToJustShortOfTheHit) {
    CZRTSurfacePoint hit;
    hit.position = {10.0f, 0.0f, 0.0f};
    hit.normal = {0.0f, 0.0f, 1.0f};
    const CZRTLight point = PointLight({10, 0, 50}, {1, 1, 1}, 2400.0f);
    CZRTRay ray;
    // The ray starts at the light, so the surface that could block itself lies at the far end.
    // That is why tMin can be 0 and the 0.01 comes off tMax: 50 - 0.01 = 49.99.
    ASSERT_TRUE(point.MakeShadowRay(hit, 0.01f, true, ray));
    EXPECT_EQ(ray.origin.z, 50.0f);
    EXPECT_NEAR(ray.direction.z, -1.0f, 1e-7);
    EXPECT_EQ(ray.tMin, 0.0f);
    EXPECT_NEAR(ray.tMax, 49.99f, 1e-5);
    // Lit from behind: a single-sided hit is never lit, a two-sided one is.
    hit.normal = {0.0f, 0.0f, -1.0f};
    EXPECT_FALSE(point.MakeShadowRay(hit, 0.01f, true, ray));
    EXPECT_TRUE(point.MakeShadowRay(hit, 0.01f, false, ray));
    // At the light itself no ray.
    hit.position = {10.0f, 0.0f, 50.0f};
    EXPECT_FALSE(point.MakeShadowRay(hit, 0.01f, false, ray));

    // Spot: outside its cone no ray.
    const CZRTLight spot = SpotLight({0, 0, 100}, {0, 0, -1}, 0.8, 1.0f, 0.5f, 2400.0f);
    hit.normal = {0.0f, 0.0f, 1.0f};
    // Here the cone cosine is 100 / sqrt(10100), about 0.995 and inside the 0.8 cut-off. At x =
    // 100 below it is 0.707 and outside.
    hit.position = {10.0f, 0.0f, 0.0f};
    EXPECT_TRUE(spot.MakeShadowRay(hit, 0.01f, true, ray));
    hit.position = {100.0f, 0.0f, 0.0f};
    EXPECT_FALSE(spot.MakeShadowRay(hit, 0.01f, true, ray));

    // Directional: from the placement distance back along the light.
    CZRTLight sun;
    sun.record.directional = 1;
    sun.record.worldDirection = ToF(Vector3d(0, 0.6, -0.8));
    sun.SetFalloff(-1.0f, 2400.0f, 300.0f);
    hit.position = {1.0f, 2.0f, 3.0f};
    ASSERT_TRUE(sun.MakeShadowRay(hit, 0.5f, true, ray));
    // With no position of its own, the light gets an origin 300 back from the hit: (1, 2, 3) - 300
    // x (0, 0.6, -0.8). The ray then ends 0.5 short of the hit, at 299.5.
    EXPECT_LT((ToD(ray.origin) - Vector3d(1, 2 - 180, 3 + 240)).norm(), 1e-4);
    EXPECT_NEAR(ray.tMax, 299.5f, 1e-4);
    hit.normal = {0.0f, 0.0f, -1.0f};
    EXPECT_FALSE(sun.MakeShadowRay(hit, 0.5f, true, ray));
}

// A material record on its own, given back by its one reference.
struct MaterialHolder {
    MaterialHolder() : m(*new CZRTMaterial(nullptr)) {}
    // A copy would refer to the same material, and both destructors would release its single
    // reference.
    MaterialHolder(const MaterialHolder&) = delete;
    MaterialHolder& operator=(const MaterialHolder&) = delete;
    ~MaterialHolder() { m.Release(); }
    CZRTMaterial& m;
};

// The shares are set by hand and not derived from roughness or transparency, so they need not
// agree with each other. They differ from one another, as do the specular channels, so a swapped
// weight or channel changes the result.
void SetGlossy(CZRTMaterial& m, float roughness, bool coloured) {
    m.roughness = roughness;
    m.coloredSpecular = coloured ? 1 : 0;
    m.specular[0] = 0.9f;
    m.specular[1] = 0.5f;
    m.specular[2] = 0.1f;
    m.flatShare = 0.2f;
    m.litLobeShare = 0.7f;
    m.diffuseShare = 0.4f;
    m.mirrorShare = 0.3f;
    m.transmissionColorWeight = 0.25f;
    m.transparency = 0.6f;
}

TEST(RTShadingMaterial, ReflectanceMatchesTheModelInDouble) {
    const Vector3d N(0, 0, 1), S(0.8, 0.3, 0.5);
    const float s[3] = {0.8f, 0.3f, 0.5f};
    // The first light and the first view mirror each other about N, which puts the half vector on
    // the normal and tests the lobe at its peak.
    const Vector3d lights[] = {Vector3d(0.3, 0.1, 1).normalized(), Vector3d(-0.7, 0.2, 0.4).normalized(),
                               Vector3d(0.0, 0.0, 1.0)};
    const Vector3d views[] = {Vector3d(-0.3, -0.1, 1).normalized(), Vector3d(0.5, 0.5, 0.2).normalized()};
    for (float r : {0.05f, 0.3f, 0.8f, 1.0f})
        for (bool coloured : {false, true})
            for (const Vector3d& L : lights)
                for (const Vector3d& V : views) {
                    MaterialHolder holder;
                    const CZRTMaterial& m = holder.m;
                    SetGlossy(holder.m, r, coloured);
                    double fRef = 0.0;
                    const Vector3d ref = ReferenceReflectance(m, L, V, N, S, fRef);
                    float out[3];
                    const float f = m.EvaluateLight(ToF(L), ToF(V), ToF(N), s, out);
                    EXPECT_NEAR(f, fRef, 1e-5);
                    for (int c = 0; c < 3; ++c) ExpectRelative(ref[c], out[c], 1e-4);
                }
}

TEST(RTShadingMaterial, RoughnessOneLightsFlatly) {
    // No coloured specular, flat share 1 - transparency, no lobe: each light
    // adds (S + (1 - S) F) (1 - transparency).
    MaterialHolder holder;
    CZRTMaterial& m = holder.m;
    m.roughness = 1.0f;
    // Nothing else is set, so the test relies on a new material having no coloured specular and a
    // lit lobe share of 0.
    m.flatShare = 0.75f;
    const Vector3d L = Vector3d(0.2, -0.4, 1).normalized(), V = Vector3d(-0.5, 0.1, 1).normalized();
    // The channels separate the terms: a surface of 1 gives 0.75 whatever F is, and a surface of 0
    // leaves F x 0.75 alone.
    const float s[3] = {1.0f, 0.5f, 0.0f};
    float out[3];
    const float f = m.EvaluateLight(ToF(L), ToF(V), {0, 0, 1}, s, out);
    const double fRef = SchlickD(L.dot((L + V).normalized()));
    EXPECT_NEAR(f, fRef, 1e-6);
    for (int c = 0; c < 3; ++c) ExpectRelative((s[c] + (1.0 - s[c]) * fRef) * 0.75, out[c], 1e-5);
}

TEST(RTShadingMaterial, RoughnessZeroStaysFinite) {
    // Along the exact mirror direction and at grazing light or view the
    // glossy lobe of a perfect mirror is 0, as it is from every other angle.
    const CZVector3 N{0.0f, 0.0f, 1.0f};
    const float s[3] = {0.6f, 0.6f, 0.6f};
    // Each case makes a plain evaluation divide 0 by 0: a half vector on the normal zeroes the
    // lobe's denominator, and a grazing direction zeroes a shadowing term. In the last one L + V
    // is 0, so there is no half vector to normalize.
    struct Case {
        Vector3d L, V;
    } cases[] = {{Vector3d(0.3, 0, 1).normalized(), Vector3d(-0.3, 0, 1).normalized()},
                 {Vector3d(0, 0, 1), Vector3d(0, 0, 1)},
                 {Vector3d(1, 0, 0), Vector3d(-0.2, 0, 1).normalized()},
                 {Vector3d(0.2, 0, 1).normalized(), Vector3d(0, 1, 0)},
                 {Vector3d(1, 0, 0), Vector3d(-1, 0, 0)}};
    for (bool coloured : {false, true}) {
        MaterialHolder holder;
        const CZRTMaterial& m = holder.m;
        SetGlossy(holder.m, 0.0f, coloured);
        for (const Case& c : cases) {
            float out[3];
            const float f = m.EvaluateLight(ToF(c.L), ToF(c.V), N, s, out);
            ASSERT_TRUE(std::isfinite(f));
            for (int k = 0; k < 3; ++k) {
                ASSERT_TRUE(std::isfinite(out[k]));
                const double p = coloured ? m.specular[k] : s[k];
                // Takes f from the call itself, so this checks that only the flat and diffuse
                // terms remain, not the Fresnel value.
                double expected = (p + (1.0 - p) * f) * m.flatShare;
                if (coloured) expected += (1.0 - f) * m.diffuseShare * s[k];
                EXPECT_NEAR(out[k], expected, 1e-5);
            }
        }
    }
}

TEST(RTShadingMaterial, MirrorAndTransmissionWeights) {
    const Vector3d N(0, 0, 1), V = Vector3d(0.6, 0, 0.8);
    const float s[3] = {0.8f, 0.3f, 0.5f};
    for (bool coloured : {false, true}) {
        MaterialHolder holder;
        const CZRTMaterial& m = holder.m;
        SetGlossy(holder.m, 0.2f, coloured);
        // V has cosine 0.8 to the normal, so f = 0.2^5 = 0.00032.
        const double f = SchlickD(0.8);
        float w[3];
        EXPECT_NEAR(m.ReflectionWeight(ToF(V), ToF(N), s, w), f, 1e-6);
        float t[3];
        ASSERT_TRUE(m.TransmissionWeight(ToF(V), ToF(N), s, t));
        for (int c = 0; c < 3; ++c) {
            const double p = coloured ? m.specular[c] : s[c];
            const double mirror = 0.3 * p;
            // Fresnel fills up what the mirror share leaves: coloured red has 0.3 x 0.9 = 0.27,
            // then 0.27 + 0.73 x 0.00032, about 0.2702.
            ExpectRelative(mirror + (1.0 - mirror) * f, w[c], 1e-5);
            // For red this is 0.225 + 0.48 = 0.705 when coloured and 0.2 when not. Transparency
            // counts only in the coloured case.
            const double trans = coloured ? 0.25 * m.specular[c] + 0.6 * s[c] : 0.25 * s[c];
            ExpectRelative(trans * (1.0 - f), t[c], 1e-5);
        }
        // Seen from behind the same share passes; at a grazing view nothing.
        float back[3];
        ASSERT_TRUE(m.TransmissionWeight(ToF(-V), ToF(N), s, back));
        EXPECT_FLOAT_EQ(back[0], t[0]);
        float kept[3] = {7.0f, 7.0f, 7.0f};
        // At cosine 0 Fresnel is 1 and nothing is left to pass. The output is not written then, so
        // a caller must test the result before reading it.
        EXPECT_FALSE(m.TransmissionWeight({1.0f, 0.0f, 0.0f}, ToF(N), s, kept));
        EXPECT_EQ(kept[0], 7.0f);
    }
}

TEST(RTShadingMaterial, ReflectionReach) {
    const float inf = std::numeric_limits<float>::infinity();
    // The reach adds scale x 9/16 x m / (1 - m) for the mirror share and 100 times that scale for
    // Fresnel. The third case gives 22.5 / 3 + 2250 x 0.25 = 7.5 + 562.5 = 570. A share of 1
    // divides by 0 and means infinity, but with a scale of 0 the product would be NaN, so 0 has to
    // win.
    struct Case {
        float scale, mirror, fresnel;
        double expected;
    } cases[] = {
        {100.0f, 0.5f, 0.0f, 100.0 * 9.0 / 16.0},
        {100.0f, 0.0f, 0.5f, 100.0 * 100.0 * 9.0 / 16.0},
        {40.0f, 0.25f, 0.2f, 40.0 * 9.0 / 16.0 / 3.0 + 40.0 * 100.0 * 9.0 / 16.0 * 0.25},
        {100.0f, 1.0f, 0.0f, inf},
        {100.0f, 0.2f, 1.0f, inf},
        // A highlight scale of 0 reaches nowhere, even for a full mirror.
        {0.0f, 1.0f, 0.0f, 0.0},
        {0.0f, 0.3f, 1.0f, 0.0},
        {0.0f, 1.0f, 1.0f, 0.0},
    };
    for (const Case& c : cases) {
        const float reach = ZRTReflectionReach(c.scale, c.mirror, c.fresnel);
        if (std::isinf(c.expected))
            EXPECT_EQ(reach, inf);
        else
            ExpectRelative(c.expected, reach, 1e-5);
    }
}

TEST(RTShadingLight, PhotonsSharedByMeanPower) {
    CZRTLight a = PointLight({0, 0, 10}, {1.0, 1.0, 1.0}, 2400.0f);
    CZRTLight b = PointLight({5, 0, 10}, {0.5, 0.25, 0.0}, 1200.0f);
    const double sum = static_cast<double>(a.meanPower) + b.meanPower;
    // The mean powers stand 16 to 1, so the shares are 18823.5 and 1176.5 photons. Both are cut
    // down, to 18823 and 1176, and the total may fall short of 20000.
    a.AssignPhotons(static_cast<float>(sum), 20000);
    b.AssignPhotons(static_cast<float>(sum), 20000);
    EXPECT_EQ(a.photonCount, static_cast<int32_t>(a.meanPower / sum * 20000.0));
    EXPECT_EQ(b.photonCount, static_cast<int32_t>(b.meanPower / sum * 20000.0));
    EXPECT_GT(b.photonCount, 0);
    for (int c = 0; c < 3; ++c)
        ExpectRelative(static_cast<double>(a.emittedPower[c]) / a.photonCount, a.powerPerPhoton[c], 1e-6);
    // Nothing to share (only directional or black lights): no photons and
    // no NaN; a light too dim for one photon gets none.
    for (float s : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()}) {
        // The light still holds its count from above, so this also shows that old values are
        // reset. NaN fails every ordered comparison, so a plain test for a sum <= 0 would let it
        // through.
        a.AssignPhotons(s, 20000);
        EXPECT_EQ(a.photonCount, 0);
        EXPECT_EQ(a.powerPerPhoton[0], 0.0f);
    }
    // The share is 20000 / 1e6 = 0.02 photons, cut to 0, and the power per photon must then not be
    // divided by that count.
    b.AssignPhotons(b.meanPower * 1e6f, 20000);
    EXPECT_EQ(b.photonCount, 0);
    EXPECT_EQ(b.powerPerPhoton[1], 0.0f);
}

TEST(RTShadingScene, ScaleFollowsTheLargestExtent) {
    CZRTRenderer r;
    CZBox3D box;
    box.min = {-1.0f, 2.0f, -30.0f};
    box.max = {3.0f, 2.5f, 10.0f};
    r.ComputeSceneScale(box);
    // The extents are 4, 0.5 and 40. The largest sets all three values: 1e-6 and 1e-4 of it, and
    // twice it for the light scale.
    EXPECT_FLOAT_EQ(r.GetSceneEpsilon(), 40e-6f);
    EXPECT_FLOAT_EQ(r.GetSceneTolerance(), 40e-4f);
    EXPECT_FLOAT_EQ(r.GetLightScale(), 80.0f);
    // A default box must give 0 and replace the scale left by the box above.
    r.ComputeSceneScale(CZBox3D());
    EXPECT_EQ(r.GetSceneEpsilon(), 0.0f);
    EXPECT_EQ(r.GetLightScale(), 0.0f);
}

}  // namespace rt_shading_test
