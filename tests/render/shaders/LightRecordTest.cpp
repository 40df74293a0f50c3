/*
 * Checks the records that ZMakeLightRecord fills from a light and a camera, with the expected
 * positions and directions computed by Eigen from the same pose values. One test runs the three
 * kinds of light through random poses and also checks that fields which do not belong to a kind
 * are left as they were. The other covers a very wide cone, colours above 1 and a light and camera
 * without poses.
 */
#include "render/shaders/LightRecord.h"

#include "foundation/math/Orientation.h"
#include "scene/objects/Camera.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/Light.h"
#include "tests/render/PoseOracle.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>

namespace light_record_test {

void ExpectNear(const CZVector3& got, const Eigen::Vector3d& want, double eps) {
    EXPECT_NEAR(got.x, want.x(), eps);
    EXPECT_NEAR(got.y, want.y(), eps);
    EXPECT_NEAR(got.z, want.z(), eps);
}

// Keeps the raw pose values, so that the tested pose and Eigen's are built from the same numbers
// independently.
struct RandomPose {
    CZVector3 t, e, s;
    void Apply(CZFullKS& pose) const { SetPose(pose, t, e, s); }
};

RandomPose MakePose(std::mt19937& rng, bool mirrored) {
    // Scales stay at 0.3 or more in size, so the pose matrices can always be inverted.
    std::uniform_real_distribution<float> pos(-10.0f, 10.0f), ang(-3.0f, 3.0f), scl(0.3f, 3.0f);
    RandomPose p{
        {pos(rng), pos(rng), pos(rng)}, {ang(rng), ang(rng), ang(rng)}, {scl(rng), scl(rng), scl(rng)}};
    if (mirrored) p.s.y = -p.s.y;
    return p;
}

// Put into the vectors beforehand: a field that still equals it exactly was not written.
const CZVector3 kSentinel{-77.0f, -77.0f, -77.0f};

TEST(LightRecord, KindsPositionsAndDirectionsMatchEigenOnRandomPoses) {
    std::mt19937 rng(2808);
    for (int i = 0; i < 60; ++i) {
        SCOPED_TRACE(i);
        const int kind = i % 3;  // directional, point, spot
        std::unique_ptr<CZLight> light;
        if (kind == 0)
            light = std::make_unique<CZDirectionalLight>();
        else if (kind == 1)
            light = std::make_unique<CZPointLight>();
        else
            light = std::make_unique<CZSpotLight>();
        CZCamera camera;
        CZFullKS lightPose, cameraPose;
        // The 60 rounds pair each remainder by 3, 4 and 5 exactly once, so each kind of light
        // meets mirrored and plain poses of both light and camera.
        const RandomPose lp = MakePose(rng, i % 4 == 0), cp = MakePose(rng, i % 5 == 0);
        lp.Apply(lightPose);
        cp.Apply(cameraPose);
        light->SetKS(&lightPose);
        camera.SetKS(&cameraPose);
        light->SetIntensity(0.5f + 0.1f * static_cast<float>(i % 7));
        light->SetAmbientFactor(0.3f);
        light->SetAmbientColorValue({0.9f, 0.4f, 0.2f, 1.0f});
        light->SetDiffuseColorValue({1.0f, 0.8f, 0.6f, 1.0f});
        light->SetSpecularColorValue({0.7f, 0.7f, 1.0f, 1.0f});
        if (kind == 2) {
            auto& s = static_cast<CZSpotLight&>(*light);
            // The cone grows to 0.2 + 0.05 * 59 = 3.15 in the last round. Half of that is just
            // past a right angle, so the cut-off reaches its floor of 0 there.
            s.SetConeAngle(0.2f + 0.05f * static_cast<float>(i));
        }

        CZLightRecord r;
        r.worldPosition = r.eyePosition = r.worldDirection = r.eyeDirection = kSentinel;
        r.spotCutoff = r.spotExponent = -5.0f;
        ZMakeLightRecord(*light, camera, r);

        const Eigen::Affine3d L = EigenPose(lp.t, lp.e, lp.s), C = EigenPose(cp.t, cp.e, cp.s);
        EXPECT_EQ(r.light, light.get());
        EXPECT_EQ(r.directional, kind == 0 ? 1 : 0);
        EXPECT_EQ(r.positional, kind != 0 ? 1 : 0);
        EXPECT_EQ(r.spot, kind == 2 ? 1 : 0);
        if (kind != 0) {
            const Eigen::Vector3d wp(lp.t.x, lp.t.y, lp.t.z);
            ExpectNear(r.worldPosition, wp, 1e-5);
            ExpectNear(r.eyePosition, C.inverse() * wp, 1e-3);
        } else {
            EXPECT_EQ(r.worldPosition, kSentinel);
            EXPECT_EQ(r.eyePosition, kSentinel);
        }
        if (kind != 1) {
            // A light shines along its own -Z axis. The linear part still contains the scale,
            // hence the normalisation.
            const Eigen::Vector3d wd = (L.linear() * Eigen::Vector3d(0, 0, -1)).normalized();
            ExpectNear(r.worldDirection, wd, 1e-5);
            // A direction takes the inverse linear part without the translation, and the camera's
            // scale changes its length, so it is normalised again.
            ExpectNear(r.eyeDirection, (C.linear().inverse() * wd).normalized(), 1e-4);
        } else {
            EXPECT_EQ(r.worldDirection, kSentinel);
            EXPECT_EQ(r.eyeDirection, kSentinel);
        }
        if (kind == 2) {
            const auto& s = static_cast<const CZSpotLight&>(*light);
            // The cut-off is the cosine of half the cone: a cone of 0.3 gives cos 0.15, about
            // 0.989.
            EXPECT_NEAR(r.spotCutoff, std::max(0.0, std::cos(0.5 * s.GetConeAngle())), 1e-6);
            EXPECT_NEAR(r.spotExponent, s.GetExponentFactor() * 128.0, 1e-4);
        } else {
            EXPECT_EQ(r.spotCutoff, -5.0f);
            EXPECT_EQ(r.spotExponent, -5.0f);
        }
        const float in = light->GetIntensity();
        // Intensity scales all three colours, the ambient factor this one alone: at intensity 0.7
        // red is 0.9 * 0.7 * 0.3 = 0.189.
        ExpectNear(r.ambient, Eigen::Vector3d(0.9, 0.4, 0.2) * in * 0.3, 1e-6);
        ExpectNear(r.diffuse, Eigen::Vector3d(1.0, 0.8, 0.6) * in, 1e-6);
        ExpectNear(r.specular, Eigen::Vector3d(0.7, 0.7, 1.0) * in, 1e-6);
        // The poses were declared after the light and the camera and are destroyed first, so both
        // let go of them here.
        light->Reset();
        camera.Reset();
    }
}

TEST(LightRecord, WideConesCutOffAtZeroAndColoursAreNotClamped) {
    CZSpotLight spot;
    CZCamera camera;
    spot.SetConeAngle(3.4f);  // past π: the half angle's cosine is not positive
    spot.SetIntensity(4.0f);
    CZLightRecord r;
    ZMakeLightRecord(spot, camera, r);
    EXPECT_EQ(r.spotCutoff, 0.0f);
    EXPECT_FLOAT_EQ(r.diffuse.x, 4.0f);
    EXPECT_FLOAT_EQ(r.specular.z, 4.0f);
    // Without poses the light stands at the origin looking down -Z.
    EXPECT_EQ(r.worldPosition, (CZVector3{0, 0, 0}));
    EXPECT_EQ(r.worldDirection, (CZVector3{0, 0, -1}));
    EXPECT_EQ(r.eyeDirection, (CZVector3{0, 0, -1}));
}

}  // namespace light_record_test
