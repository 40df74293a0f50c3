// A whole stream written field by field by an independent generator
// (tools/fixtures/ivx_anim_drivers.py): keyed maps of all eight kinds, pose
// mixers and every driver class, read by the real reader into the product's
// framework and played by the scheduler's timer tick on a manual wall clock.
// After each tick every target holds the value the keys give in closed form
// at the universe clock's time: pose drivers through their mixers (a
// relative scale, the 0.01 scale floor), parameter drivers on a material, a
// light and their poses, an additive one accumulating, and the geometry
// driver on the mesh's vertices; orientation drivers stored with mode 2
// play it as 1.
#include "animation/AnimationClassIds.h"
#include "animation/drivers/AnimDrivers.h"
#include "host/PluginClasses.h"
#include "platform/system/TimeSource.h"
#include "scene/materials/Material.h"
#include "scene/objects/Camera.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/Light.h"
#include "scene/objects/Shape.h"
#include "scene/world/World.h"
#include "tests/TestPaths.h"
#include "tests/framework/RealStreamFramework.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace anim_driver_stream_test {

struct ZSetup {
    ZSetup() {
        ZSetFrameworkClassHook(&ZRegisterPluginClasses);
        ZSetTimeSource(&wall);
    }
    ~ZSetup() {
        ZSetTimeSource(nullptr);
        ZSetFrameworkClassHook(nullptr);
    }
    CZManualClock wall{1000};
};

// The generator's keys, and the value a two-key map gives between them
// (linear) or a stepped map gives at t (the last key at or before it).
struct ZKey {
    float t;
    std::vector<float> v;
};
std::vector<float> Linear(const ZKey& a, const ZKey& b, float t) {
    const float u = (t - a.t) / (b.t - a.t);
    std::vector<float> out;
    for (size_t i = 0; i < a.v.size(); ++i) out.push_back(a.v[i] + (b.v[i] - a.v[i]) * u);
    return out;
}
float Stepped(const std::vector<ZKey>& keys, float t) {
    float v = keys.front().v[0];
    for (const ZKey& k : keys)
        if (k.t <= t) v = k.v[0];
    return v;
}

const ZKey kFade[] = {{0.0f, {0.0f}}, {4.0f, {0.8f}}};
const std::vector<ZKey> kSteps = {{0.0f, {0}}, {1.2f, {2}}, {2.4f, {1}}};
const std::vector<ZKey> kLamp = {{0.0f, {0}}, {1.2f, {1}}, {2.4f, {0}}};
const ZKey kSlide[] = {{0.0f, {0, 0}}, {4.0f, {2, -4}}};
const ZKey kPath[] = {{0.0f, {0, 0, 0}}, {4.0f, {4, 8, 12}}};
const ZKey kGrow[] = {{0.0f, {1, 1, 1}}, {4.0f, {3, 3, 3}}};
const ZKey kTrack[] = {{0.0f, {3, 2.5f, 4}}, {4.0f, {-1, 2.5f, 8}}};
const ZKey kTint[] = {{0.0f, {1, 0, 0, 1}}, {4.0f, {0, 0, 1, 1}}};
// Orientations as angles (degrees) about one axis: a linear map slerps.
const ZKey kTurn[] = {{0.0f, {0}}, {4.0f, {90}}};
const ZKey kTilt[] = {{0.0f, {0}}, {4.0f, {60}}};
// The pyramid's vertices, then the morphed ones (doubled, apex raised 1.5).
const ZKey kMorph[] = {{0.0f, {-1, 0, -1, 1, 0, -1, 1, 0, 1, -1, 0, 1, 0, 1.5f, 0}},
                       {4.0f, {-2, 0, -2, 2, 0, -2, 2, 0, 2, -2, 0, 2, 0, 4.5f, 0}}};

void ExpectVector(const CZVector3& got, const std::vector<float>& want, const char* what) {
    EXPECT_NEAR(got.x, want[0], 1e-5f) << what;
    EXPECT_NEAR(got.y, want[1], 1e-5f) << what;
    EXPECT_NEAR(got.z, want[2], 1e-5f) << what;
}

// The quaternion turning by the angle about the axis (sign-free).
void ExpectTurn(const CZQuat& q, float degrees, const CZVector3& axis, const char* what) {
    const float half = 0.5f * degrees * static_cast<float>(M_PI) / 180.0f;
    const float sign = q.w < 0.0f ? -1.0f : 1.0f;
    EXPECT_NEAR(sign * q.w, std::cos(half), 1e-5f) << what;
    EXPECT_NEAR(sign * q.x, axis.x * std::sin(half), 1e-5f) << what;
    EXPECT_NEAR(sign * q.y, axis.y * std::sin(half), 1e-5f) << what;
    EXPECT_NEAR(sign * q.z, axis.z * std::sin(half), 1e-5f) << what;
}

TEST(AnimDriverStream, EveryManualClockTickLeavesEachTargetAtItsMapsValue) {
    ZSetup setup;
    ZRealStreamFramework fw;
    std::ifstream file(std::string(VARNEL_GEN_DATA_DIR) + "/anim_drivers.ivx", std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                     std::istreambuf_iterator<char>());
    ASSERT_FALSE(bytes.empty());
    CZReaderZWS reader;
    ASSERT_EQ(zfixture::ZPlayDownload(bytes, reader, &fw).code, 7);
    EXPECT_EQ(fw.universeBytesLeft, 0);

    CZWorld* world = fw.Universe().GetCurrentWorld();
    ASSERT_NE(world, nullptr);
    auto* shape = dynamic_cast<CZShape*>(world->GetObjects()[0]);
    auto* light = dynamic_cast<CZPointLight*>(world->GetObjects()[2]);
    ASSERT_TRUE(shape && light);
    auto pose = [&](int32_t i) { return dynamic_cast<CZFullKS*>(world->GetProperties()[i]); };
    CZFullKS *shapePose = pose(1), *cameraPose = pose(2), *lightPose = pose(3);
    CZFullKS *relativePose = pose(6), *tinyPose = pose(7);
    auto* material = dynamic_cast<CZMaterial*>(world->GetProperties()[4]);
    ASSERT_TRUE(shapePose && cameraPose && lightPose && relativePose && tinyPose && material);
    auto* mesh = dynamic_cast<CZGeometry*>(shape->GetGeometry());
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->GetVertexCount(), 5);

    ASSERT_EQ(world->GetProcessors().GetCount(), 19);
    auto driver = [&](int32_t i) { return dynamic_cast<CZAnimDriver*>(world->GetProcessors()[i]); };
    EXPECT_EQ(driver(6)->GetClassID(), zcid::kKSOriAnimDriver);
    EXPECT_EQ(driver(6)->GetInterpolationMode(), 1) << "a pose orientation driver plays mode 2 as 1";
    EXPECT_EQ(driver(17)->GetClassID(), zcid::kOriAnimDriver);
    EXPECT_EQ(driver(17)->GetInterpolationMode(), 1) << "an orientation driver plays mode 2 as 1";
    EXPECT_TRUE(static_cast<CZBaseKSAnimDriver*>(driver(7))->IsRelative());
    auto mixer = [&](CZFullKS* p, int32_t priority) {
        return static_cast<CZPoseMixer*>(fw.Animation().GetPoseMixer(p, priority, false));
    };
    ASSERT_TRUE(mixer(shapePose, 2000) && mixer(shapePose, 5000));
    EXPECT_EQ(mixer(shapePose, 2000)->GetContributorCount(), 2);
    EXPECT_EQ(mixer(shapePose, 5000)->GetContributorCount(), 1);

    // The stored 10 plus one from the graph pass the load ends with (at time 0).
    EXPECT_FLOAT_EQ(light->GetIntensity(), 11.0f);
    float intensity = 11.0f;
    for (int tick = 1; tick <= 7; ++tick) {
        setup.wall.Advance(500);
        fw.GetScheduler()->OnTimerTick(0.5f, true);
        const float t = fw.clock->GetTime();
        SCOPED_TRACE(t);
        ASSERT_NEAR(t, 0.5f * static_cast<float>(tick), 1e-5f);

        ExpectVector(shapePose->GetPosition(), Linear(kPath[0], kPath[1], t), "pose position");
        ExpectVector(shapePose->GetScale(), Linear(kGrow[0], kGrow[1], t), "pose scale");
        ExpectTurn(shapePose->GetQuaternion(), Linear(kTurn[0], kTurn[1], t)[0], {0, 0, 1},
                   "pose orientation");
        EXPECT_EQ(relativePose->GetScale(), (CZVector3{1.0f, 2.0f, 6.0f}))
            << "(2, 2, 2) times the reference's";
        EXPECT_EQ(tinyPose->GetScale(), (CZVector3{0.01f, 0.01f, -0.01f})) << "kept at magnitude 0.01";

        const float fade = Linear(kFade[0], kFade[1], t)[0];
        EXPECT_NEAR(material->GetTransparency(), fade, 1e-5f);
        EXPECT_NEAR(shape->GetTransparency(), fade, 1e-5f);
        const std::vector<float> slide = Linear(kSlide[0], kSlide[1], t);
        EXPECT_NEAR(material->GetTextureLayer().GetOffset().x, slide[0], 1e-5f);
        EXPECT_NEAR(material->GetTextureLayer().GetOffset().y, slide[1], 1e-5f);
        intensity += 1.0f;
        EXPECT_FLOAT_EQ(light->GetIntensity(), intensity) << "additive: one more each tick";
        EXPECT_EQ(light->GetAttenuationMode(), static_cast<int32_t>(Stepped(kSteps, t)));
        EXPECT_EQ(light->IsOn(), Stepped(kLamp, t) != 0.0f);
        const std::vector<float> tint = Linear(kTint[0], kTint[1], t);
        const CZColor diffuse = light->GetDiffuseColorValue();
        EXPECT_NEAR(diffuse.r, tint[0], 1e-5f);
        EXPECT_NEAR(diffuse.g, tint[1], 1e-5f);
        EXPECT_NEAR(diffuse.b, tint[2], 1e-5f);
        EXPECT_NEAR(diffuse.a, tint[3], 1e-5f);
        ExpectVector(cameraPose->GetPosition(), Linear(kTrack[0], kTrack[1], t), "camera pose position");
        ExpectTurn(lightPose->GetQuaternion(), Linear(kTilt[0], kTilt[1], t)[0], {1, 0, 0}, "light pose");
        const std::vector<float> morph = Linear(kMorph[0], kMorph[1], t);
        for (size_t v = 0; v < 5; ++v)
            ExpectVector(mesh->GetVertices()[v].position, {morph[3 * v], morph[3 * v + 1], morph[3 * v + 2]},
                         "vertex");
    }
}

}  // namespace anim_driver_stream_test
