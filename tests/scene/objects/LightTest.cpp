/*
 * Checks directional, point and spot lights: what the setters store, what is derived from it, what
 * a port receives, and how records of old and current versions are read and written. Attenuation
 * factors, effective range, exponent factor and local box depend on stored values, so the tests
 * change a setting and then ask for the derived value again. Setters clamp and move a change
 * counter, while the reader keeps some values that a setter would clamp. Gizmos are checked
 * through a recording port, and the byte builders compose records in the form of a given version.
 */
#include "scene/objects/Light.h"

#include "foundation/math/Orientation.h"
#include "scene/objects/FullKS.h"
#include "scene/stream/EntityFactory.h"
#include "scene/stream/SceneClasses.h"
#include "tests/scene/ObjectTestSupport.h"
#include "tests/scene/SceneTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

namespace light_test {

// Some tests compare clamped cone angles with this by exact equality, so it has to be the same
// float as the upper bound of the cone angle.
constexpr float kPi = 3.1415927f;

void ExpectColor(const CZColor& got, float r, float g, float b, float a, double eps = 1e-6) {
    EXPECT_NEAR(got.r, r, eps) << "red";
    EXPECT_NEAR(got.g, g, eps) << "green";
    EXPECT_NEAR(got.b, b, eps) << "blue";
    EXPECT_NEAR(got.a, a, eps) << "alpha";
}

void ExpectVector(const CZVector3& got, float x, float y, float z, double eps = 1e-6) {
    EXPECT_NEAR(got.x, x, eps) << "x";
    EXPECT_NEAR(got.y, y, eps) << "y";
    EXPECT_NEAR(got.z, z, eps) << "z";
}

// The exponent factor straight from its definition, in double precision.
double ReferenceExponent(double theta, double s) {
    // c is the angle at which cos(c)^128 is one half, so softness 1 (t = 0) gives factor 1, while
    // softness 0 (t = 1) moves x to π/2. For cone π/2 and softness 0.8: t = 0.2 / (0.5 x 5 x 0.8 +
    // 1) = 0.0667, x = 0.2018, and the factor is about 0.264.
    const double c = 0.103975425625185;
    const double t = (1 - s) / ((1 - theta / M_PI) * 5 * s + 1);
    const double x = c + t * (M_PI / 2 - c);
    return std::clamp(std::log(0.5) / (128 * std::log(std::cos(x))), 0.0, 1.0);
}

// The bytes of the object base in the form of a version: a named entity,
// kind code 0, visible and pickable, transparency 0 from 3.0.43.
ZBytes ObjectBytes(int16_t major, int16_t minor, int16_t build) {
    // Compares as a tuple: the minor number counts only when the major ones are equal, and the
    // build only when both are. So 5.0.7 is later than 3.0.43 although its build is smaller.
    auto atLeast = [&](int a, int b, int c) {
        return major != a ? major > a : (minor != b ? minor > b : build >= c);
    };
    ZBytes b;
    b.U8(0x01).Str("L").U8(0);
    if (!atLeast(3, 0, 36))
        b.U8(0x01);  // packed: visible (and pickable by its clear "not pickable" bit)
    else
        b.U8(0x33);
    // The light fields follow directly, so a float written for too old a version would shift them
    // all.
    if (atLeast(3, 0, 43)) b.F32(0.0f);
    return b;
}

bool AtLeast3018(int16_t major, int16_t minor, int16_t build) {
    return major != 3 ? major > 3 : (minor != 0 ? minor > 0 : build >= 18);
}

TEST(Light, NewLightsAnswerTheirDefaults) {
    CZSpotLight spot;
    EXPECT_TRUE(spot.IsLight());
    EXPECT_TRUE(spot.IsKindOf(45));
    EXPECT_TRUE(spot.IsKindOf(42));
    EXPECT_TRUE(spot.IsKindOf(7));
    EXPECT_FALSE(CZPointLight().IsKindOf(43));
    EXPECT_TRUE(spot.IsOn());
    ExpectColor(spot.GetAmbientColorValue(), 1, 1, 1, 1);
    EXPECT_EQ(spot.GetIntensity(), 1.0f);
    EXPECT_EQ(spot.GetAmbientFactor(), 0.2f);
    EXPECT_EQ(spot.GetAttenuationMode(), 0);
    EXPECT_EQ(spot.GetRadius(), 3.0f);
    // The radius is 3, yet the range is 0, because mode 0 has no attenuation to give a range.
    EXPECT_EQ(spot.GetEffectiveRange(), 0.0f);
    EXPECT_EQ(spot.GetConeAngle(), kPi / 2);
    EXPECT_NEAR(spot.GetInnerAngle(), 0.9 * M_PI / 2, 1e-6);
    EXPECT_EQ(spot.GetSoftness(), 0.8f);
    EXPECT_NEAR(spot.GetExponentFactor(), ReferenceExponent(kPi / 2, 0.8f), 1e-6);
    EXPECT_EQ(spot.GetChangeCounter(), 0);

    // A spot light is asked for ids declared by CZLight, CZPointLight, CZSpotLight and CZObject,
    // so the ids of its bases have to be recognised as well. The directional light has no radius
    // and gives None for the point light's id.
    EXPECT_EQ(spot.GetParamType(CZLight::kOn), CZValueKind::Bool);
    EXPECT_EQ(spot.GetParamType(CZLight::kDiffuseColor), CZValueKind::Color);
    EXPECT_EQ(spot.GetParamType(CZLight::kAmbientFactor), CZValueKind::Float);
    EXPECT_EQ(spot.GetParamType(CZPointLight::kAttenuationMode), CZValueKind::Long);
    EXPECT_EQ(spot.GetParamType(CZSpotLight::kInnerAngle), CZValueKind::Float);
    EXPECT_EQ(spot.GetParamType(CZObject::kVisible), CZValueKind::Bool) << "other ids go to the object";
    EXPECT_EQ(spot.GetParamType(30100001), CZValueKind::None) << "not a light parameter";
    EXPECT_EQ(CZDirectionalLight().GetParamType(CZPointLight::kRadius), CZValueKind::None);
}

TEST(Light, SettersClampAndMoveTheCounterOnlyOnRealChanges) {
    CZSpotLight l;
    int32_t counter = l.GetChangeCounter();
    // Reports whether the counter moved since the last call and takes the new value as the base,
    // so one call covers all setters run in between.
    auto moved = [&]() {
        const bool m = l.GetChangeCounter() != counter;
        counter = l.GetChangeCounter();
        return m;
    };
    l.SetColor(CZLight::kDiffuseColor, 0, CZColor(2.0f, 0.5f, -1.0f, 1.0f));
    EXPECT_TRUE(moved());
    ExpectColor(l.GetDiffuseColorValue(), 2.0f, 0.5f, -1.0f, 1.0f);  // stored unchanged
    l.SetColor(CZLight::kDiffuseColor, 0, CZColor(2.0f, 0.5f, -1.0f, 1.0f));
    EXPECT_FALSE(moved());
    l.SetFloat(CZLight::kIntensity, 0, -3.0f);
    EXPECT_TRUE(moved());
    EXPECT_EQ(l.GetIntensity(), 0.0f);
    l.SetFloat(CZLight::kIntensity, 0, -1.0f);
    EXPECT_FALSE(moved()) << "clamped to the same 0";
    l.SetBool(CZLight::kOn, true);
    EXPECT_FALSE(moved());
    l.SetBool(CZLight::kOn, false);
    EXPECT_TRUE(moved());
    l.SetCastsShadows(true);
    EXPECT_FALSE(moved()) << "shadows are on by default";
    l.SetBool(CZObject::kCastsShadows, false);
    EXPECT_TRUE(moved());
    EXPECT_FALSE(l.CastsShadows());

    // The radius has a floor of 0.1, which keeps 1 / r and 1 / r² bounded in the attenuation
    // factors.
    l.SetFloat(CZPointLight::kRadius, 0, 0.05f);
    EXPECT_EQ(l.GetRadius(), 0.1f);
    EXPECT_TRUE(moved());
    l.SetLong(CZPointLight::kAttenuationMode, 0, 7);
    EXPECT_EQ(l.GetAttenuationMode(), 2);
    l.SetLong(CZPointLight::kAttenuationMode, 0, -4);
    EXPECT_EQ(l.GetAttenuationMode(), 0);
    // Takes up the mode changes above, so that the next check sees the range setter alone.
    moved();
    l.SetFloat(CZPointLight::kEffectiveRange, 0, 30.0f);
    EXPECT_FALSE(moved()) << "without attenuation the range sets nothing";
    EXPECT_EQ(l.GetRadius(), 0.1f);

    l.SetFloat(CZSpotLight::kSoftness, 0, 2.0f);
    EXPECT_EQ(l.GetSoftness(), 1.0f);
    l.SetFloat(CZSpotLight::kConeAngle, 0, 5.0f);
    EXPECT_EQ(l.GetConeAngle(), kPi);
    // The cone is π by now, so 2 fits and is kept, while 4 comes down to π. The inner angle is
    // limited by the cone at the time of the call and its former value is not brought back, hence
    // it stays at 1 when the cone goes from 1 to 2.
    l.SetFloat(CZSpotLight::kInnerAngle, 0, 2.0f);
    EXPECT_EQ(l.GetInnerAngle(), 2.0f);
    l.SetFloat(CZSpotLight::kInnerAngle, 0, 4.0f);
    EXPECT_EQ(l.GetInnerAngle(), kPi) << "clamped to the cone";
    l.SetConeAngle(1.0f);
    EXPECT_EQ(l.GetInnerAngle(), 1.0f) << "lowering the cone lowers the inner angle";
    l.SetConeAngle(2.0f);
    EXPECT_EQ(l.GetInnerAngle(), 1.0f) << "raising it leaves the inner angle";
}

TEST(Light, AttenuationHalvesTheLightAtTheRadius) {
    struct Row {
        int32_t mode;
        float radius, range, linear, quadratic;
    };
    // Quadratic mode (1) uses 1 / r² and a range of 3r; linear mode (2) uses 1 / r and a range of
    // 9r. Both make the divisor 1 + 9 = 10 at the range, so the light is down to a tenth there.
    // For radius 3 that is 1/9 with range 9, and 1/3 with range 27.
    const Row rows[] = {
        {0, 3.0f, 0.0f, 0.0f, 0.0f}, {1, 3.0f, 9.0f, 0.0f, 1.0f / 9.0f}, {2, 3.0f, 27.0f, 1.0f / 3.0f, 0.0f},
        {1, 0.5f, 1.5f, 0.0f, 4.0f}, {2, 10.0f, 90.0f, 0.1f, 0.0f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "mode " << row.mode << " radius " << row.radius);
        CZPointLight l;
        l.SetAttenuationMode(row.mode);
        l.SetRadius(row.radius);
        EXPECT_NEAR(l.GetEffectiveRange(), row.range, 1e-5);
        EXPECT_NEAR(l.GetLinearAttenuation(), row.linear, 1e-6);
        EXPECT_NEAR(l.GetQuadraticAttenuation(), row.quadratic, 1e-6);
        EXPECT_EQ(l.GetConstantAttenuation(), 1.0f);
        if (row.mode != 0) {
            const double d = row.radius;
            EXPECT_NEAR(1.0 / (1.0 + l.GetLinearAttenuation() * d + l.GetQuadraticAttenuation() * d * d), 0.5,
                        1e-6);
            // Setting the range runs the same relation backwards: in quadratic mode with radius 3
            // the range goes from 9 to 18, and 18 / 3 = 6 is twice the old radius.
            l.SetEffectiveRange(row.range * 2.0f);
            EXPECT_NEAR(l.GetRadius(), row.radius * 2.0f, 1e-5) << "the range sets the radius back";
        }
    }
}

TEST(Light, SpotExponentFollowsConeAndSoftnessWithoutNaNAtTheEdges) {
    struct Row {
        float cone, softness;
        double want;
    };
    // The softness 0 rows state 0 as a literal: in floating point cos(π/2) is not exactly 0, so
    // ReferenceExponent would not return 0 there, and the tolerance is 2e-6. Softness 1 gives 1
    // whatever the cone, since t is then 0 and the cone drops out.
    const Row rows[] = {
        {kPi, 0.0f, 0.0},  // t = 1, X = π/2: the flattest beam, never NaN
        {kPi / 2, 0.0f, 0.0},
        {0.0f, 0.0f, 0.0},
        {kPi, 1.0f, 1.0},
        {0.3f, 1.0f, 1.0},
        {kPi / 2, 0.8f, ReferenceExponent(kPi / 2, 0.8)},
        {1.0f, 0.3f, ReferenceExponent(1.0, 0.3)},
        {kPi, 0.5f, ReferenceExponent(kPi, 0.5)},
        {2.5f, 0.05f, ReferenceExponent(2.5, 0.05)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "cone " << row.cone << " softness " << row.softness);
        CZSpotLight l;
        l.SetConeAngle(row.cone);
        l.SetSoftness(row.softness);
        const float f = l.GetExponentFactor();
        EXPECT_FALSE(std::isnan(f));
        EXPECT_NEAR(f, row.want, 2e-6) << "got " << f << " want " << row.want;
        EXPECT_EQ(l.GetFloat(CZSpotLight::kExponentFactor, 0), f);
        CZPortLight desc;
        l.GetLightDesc(desc);
        EXPECT_EQ(desc.spotExponentFactor, f);
    }
    // The inverse: the softness that yields a factor yields it again.
    for (float x : {0.0f, 0.05f, 0.2f, 0.5f, 0.9f, 1.0f}) {
        CZSpotLight l;
        l.SetConeAngle(2.0f);
        // Setting the factor solves for the softness at the present cone, and the factor read back
        // comes from that softness. The cone therefore has to be set first, and the tolerance is
        // wider, 1e-4, for the way there and back.
        l.SetFloat(CZSpotLight::kExponentFactor, 0, x);
        EXPECT_NEAR(l.GetExponentFactor(), x, 1e-4) << "factor " << x << " softness " << l.GetSoftness();
    }
    CZSpotLight l;
    l.SetExponent(3.0f);
    EXPECT_NEAR(l.GetSoftness(), 1.0f, 1e-6) << "clamped to 1";
}

TEST(Light, ColoursInForceScaleByIntensityAndAmbientFactor) {
    CZPointLight l;
    l.SetIntensity(2.0f);
    l.SetAmbientFactor(1.0f);
    l.SetAmbientColorValue(CZColor(0.8f, 0.8f, 0.8f, 1.0f));
    // The argument asks for clamping to 0..1. Ambient is colour x intensity x ambient factor: 0.8
    // x 2 x 1 = 1.6, which becomes 1 when clamped; with the factor 0.25 it is 0.4.
    ExpectColor(l.GetAmbientColor(true), 1, 1, 1, 1);
    ExpectColor(l.GetAmbientColor(false), 1.6f, 1.6f, 1.6f, 1.0f);
    l.SetAmbientFactor(0.25f);
    l.SetDiffuseColorValue(CZColor(0.2f, -0.5f, 0.7f, 1.5f));
    l.SetSpecularColorValue(CZColor(0.1f, 0.2f, 0.3f, -1.0f));
    ExpectColor(l.GetAmbientColor(false), 0.4f, 0.4f, 0.4f, 1.0f);
    // Diffuse and specular take the intensity but not the ambient factor: 0.2 x 2 = 0.4, -0.5 x 2
    // = -1 and 0.7 x 2 = 1.4, which clamp to 0.4, 0 and 1.
    ExpectColor(l.GetDiffuseColor(true), 0.4f, 0.0f, 1.0f, 1.0f);
    ExpectColor(l.GetDiffuseColor(false), 0.4f, -1.0f, 1.4f, 1.0f);  // alpha clamped in every case
    ExpectColor(l.GetSpecularColor(false), 0.2f, 0.4f, 0.6f, 0.0f);
}

TEST(Light, DescriptionsMatchTheTableForEachKindAndSetting) {
    // Pose: at (1, 2, 3), turned 90 degrees about x, so local -Z points
    // along +Y of the parent frame.
    CZFullKS pose;
    pose.SetPosition({1.0f, 2.0f, 3.0f});
    CZOrientation turned;
    // A quarter turn about x takes (0, 0, -1) to (0, 1, 0), which is the direction in the rows of
    // the directional and spot lights.
    turned.SetEulerXYZ(kPi / 2, 0.0f, 0.0f);
    pose.SetOrientation(turned);

    // Fields a kind has no use for are expected to be zero: no position for a directional light,
    // no direction for a point light, no cone or exponent for either. In each row one of the three
    // kind bytes is 1.
    struct Row {
        const char* what;
        std::function<CZLight*()> make;
        uint8_t directional, point, spot;
        CZVector3 position, direction;
        float constant, linear, quadratic, cone, exponent;
        CZColor ambient, diffuse, specular;
    };
    const CZColor white{1, 1, 1, 1};
    const CZColor dim{0.2f, 0.2f, 0.2f, 1};
    const Row rows[] = {
        {"directional, defaults",
         [] { return new CZDirectionalLight; },
         1,
         0,
         0,
         {0, 0, 0},
         {0, 1, 0},
         1,
         0,
         0,
         0,
         0,
         dim,
         white,
         white},
        {"directional, intensity 0.5, red",
         [] {
             auto* l = new CZDirectionalLight;
             l->SetIntensity(0.5f);
             l->SetDiffuseColorValue(CZColor(1, 0, 0, 1));
             return l;
         },
         1,
         0,
         0,
         {0, 0, 0},
         {0, 1, 0},
         1,
         0,
         0,
         0,
         0,
         {0.1f, 0.1f, 0.1f, 1},
         {0.5f, 0, 0, 1},
         {0.5f, 0.5f, 0.5f, 1}},
        {"point, no attenuation",
         [] { return new CZPointLight; },
         0,
         1,
         0,
         {1, 2, 3},
         {0, 0, 0},
         1,
         0,
         0,
         0,
         0,
         dim,
         white,
         white},
        {"point, quadratic radius 3",
         [] {
             auto* l = new CZPointLight;
             l->SetAttenuationMode(1);
             return l;
         },
         0,
         1,
         0,
         {1, 2, 3},
         {0, 0, 0},
         1,
         0,
         1.0f / 9.0f,
         0,
         0,
         dim,
         white,
         white},
        {"point, linear radius 2, intensity 3",
         [] {
             auto* l = new CZPointLight;
             l->SetAttenuationMode(2);
             l->SetRadius(2.0f);
             // The description takes unclamped colours: diffuse and specular come out as 3, and
             // ambient as 3 x 0.2 = 0.6. Linear attenuation at radius 2 is 1 / 2.
             l->SetIntensity(3.0f);
             return l;
         },
         0,
         1,
         0,
         {1, 2, 3},
         {0, 0, 0},
         1,
         0.5f,
         0,
         0,
         0,
         {0.6f, 0.6f, 0.6f, 1},
         {3, 3, 3, 1},
         {3, 3, 3, 1}},
        {"spot, defaults",
         [] { return new CZSpotLight; },
         0,
         0,
         1,
         {1, 2, 3},
         {0, 1, 0},
         1,
         0,
         0,
         kPi / 2,
         static_cast<float>(ReferenceExponent(kPi / 2, 0.8)),
         dim,
         white,
         white},
        {"spot, cone 180 degrees, softness 0, quadratic",
         [] {
             auto* l = new CZSpotLight;
             l->SetConeAngle(kPi);
             l->SetSoftness(0.0f);
             l->SetAttenuationMode(1);
             return l;
         },
         0,
         0,
         1,
         {1, 2, 3},
         {0, 1, 0},
         1,
         0,
         1.0f / 9.0f,
         kPi,
         0.0f,
         dim,
         white,
         white},
        {"spot, cone 1, softness 1",
         [] {
             auto* l = new CZSpotLight;
             l->SetConeAngle(1.0f);
             l->SetSoftness(1.0f);
             return l;
         },
         0,
         0,
         1,
         {1, 2, 3},
         {0, 1, 0},
         1,
         0,
         0,
         1.0f,
         1.0f,
         dim,
         white,
         white},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::unique_ptr<CZLight> l(row.make());
        l->SetKS(&pose);
        CZPortLight d;
        d.constantAttenuation = 99.0f;  // everything is filled anew
        l->GetLightDesc(d);
        EXPECT_EQ(d.directional, row.directional);
        EXPECT_EQ(d.point, row.point);
        EXPECT_EQ(d.spot, row.spot);
        ExpectVector(d.position, row.position.x, row.position.y, row.position.z);
        ExpectVector(d.direction, row.direction.x, row.direction.y, row.direction.z);
        EXPECT_EQ(d.constantAttenuation, row.constant);
        EXPECT_NEAR(d.linearAttenuation, row.linear, 1e-7);
        EXPECT_NEAR(d.quadraticAttenuation, row.quadratic, 1e-7);
        EXPECT_EQ(d.spotConeAngle, row.cone);
        EXPECT_NEAR(d.spotExponentFactor, row.exponent, 2e-6);
        ExpectColor(d.ambient, row.ambient.r, row.ambient.g, row.ambient.b, row.ambient.a);
        ExpectColor(d.diffuse, row.diffuse.r, row.diffuse.g, row.diffuse.b, row.diffuse.a);
        ExpectColor(d.specular, row.specular.r, row.specular.g, row.specular.b, row.specular.a);
        // The pose is shared by the rows and outlives the lights, so each light leaves it before
        // it is deleted.
        l->Reset();
    }
    // Without a pose: at the origin, shining along -Z.
    CZSpotLight loose;
    CZPortLight d;
    loose.GetLightDesc(d);
    ExpectVector(d.position, 0, 0, 0);
    ExpectVector(d.direction, 0, 0, -1);
}

TEST(Light, LocalBoxesFollowRadiusAndCone) {
    CZDirectionalLight dir;
    EXPECT_EQ(*dir.GetLocalBBox(), (CZBox3D{{-1, -1, -1.2f}, {1, 1, 0}}));
    CZPointLight point;
    // A radius of 0.2 gives a half-size of 0.5, the lower limit, and the drawn sphere keeps to the
    // same limit. At radius 2 the half-size is the radius itself.
    point.SetRadius(0.2f);
    EXPECT_EQ(*point.GetLocalBBox(), (CZBox3D{{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}}));
    point.SetRadius(2.0f);
    EXPECT_EQ(*point.GetLocalBBox(), (CZBox3D{{-2, -2, -2}, {2, 2, 2}}))
        << "rebuilt after the radius changed";
    CZSpotLight spot;
    spot.SetRadius(5.0f);
    const CZBox3D* box = spot.GetLocalBBox();
    // The box follows the drawn cone, whose slant is a fifth of the radius: 0.2 x 5 = 1. Half the
    // default cone of π/2 is π/4, so base radius and height are both 0.707, with the tip at the
    // origin and the base towards -Z.
    const float e = 1.0f, s = e * std::sin(kPi / 4), c = e * std::cos(kPi / 4);
    ExpectVector(box->min, -s, -s, -c);
    ExpectVector(box->max, s, s, 0);
    // At a cone of π the half angle is π/2: its sine is 1 and its cosine 0, so the box becomes a
    // flat square at z = 0.
    spot.SetConeAngle(kPi);
    box = spot.GetLocalBBox();
    ExpectVector(box->min, -1, -1, 0);
    ExpectVector(box->max, 1, 1, 0);
}

TEST(Light, GizmosDrawInTheLightsOwnFrame) {
    {
        CZDirectionalLight l;
        l.SetDiffuseColorValue(CZColor(0.5f, 0.25f, 1.0f, 1.0f));
        CZRecordingPort port;
        l.Draw(nullptr, &port);
        ASSERT_FALSE(port.colors.empty());
        ExpectColor(port.colors[0], 0.5f, 0.25f, 1.0f, 1.0f);
        ASSERT_EQ(port.vertices.size(), 12u);
        ExpectVector(port.vertices[1], -1, 1, 0);
        ExpectVector(port.vertices[4], 0.5f, 0.5f, 0);
        ExpectVector(port.vertices[5], 0.5f, 0.5f, -1);
        ExpectVector(port.vertices[7], -0.5f, 0.5f, -1);
        ASSERT_EQ(port.translations.size(), 4u);
        ExpectVector(port.translations[2], -0.5f, -0.5f, -1.1f);
        ASSERT_EQ(port.rotations.size(), 4u);
        // -90 degrees about x turns +Y to -Z, the direction the light shines in.
        EXPECT_EQ(port.rotations[0].degrees, -90.0f);
        EXPECT_EQ(port.rotations[0].x, 1.0f);
        ExpectVector(port.scales[3], 0.1f, 0.2f, 0.1f);
        const std::vector<std::string> arrow = {"PushMatrix", "Translate",       "Rotate",
                                                "Scale",      "DrawWirePyramid", "PopMatrix"};
        // The last six calls are the final arrowhead. Push and Pop enclose it, so its transform
        // does not carry over to what is drawn next.
        EXPECT_EQ(std::vector<std::string>(port.calls.end() - 6, port.calls.end()), arrow);
    }
    {
        CZPointLight l;
        l.SetRadius(0.4f);
        CZRecordingPort port;
        l.Draw(nullptr, &port);
        EXPECT_EQ(port.calls, (std::vector<std::string>{"SetColor", "PushMatrix", "Rotate",
                                                        "DrawWireSphere 0.5", "PopMatrix"}));
        // Only the call list is cleared, so the 6 vertices below are a total over both draws: the
        // small sphere, with no line call in its list, added none. The sphere moves from index 3
        // to 4 because a further call now comes before it.
        l.SetRadius(2.0f);
        port.calls.clear();
        l.Draw(nullptr, &port);
        EXPECT_EQ(port.calls[4], "DrawWireSphere 2");
        ASSERT_EQ(port.vertices.size(), 6u);
        ExpectVector(port.vertices[4], 0, 0, -2);
    }
    {
        CZSpotLight l;
        l.SetRadius(5.0f);
        l.SetConeAngle(kPi / 3);
        l.SetDiffuseColorValue(CZColor(0, 1, 0, 1));
        CZRecordingPort port;
        l.Draw(nullptr, &port);
        // The slant is a fifth of the radius, here 1; with a half angle of 30 degrees the cone is
        // 0.866 high and has a base radius of 0.5. The line, in contrast, runs to the full radius
        // and ends at -5.
        const float h = 0.2f * 5.0f * std::cos(kPi / 6), rho = 0.2f * 5.0f * std::sin(kPi / 6);
        ASSERT_EQ(port.translations.size(), 2u);
        ExpectVector(port.translations[0], 0, 0, -h);
        ExpectVector(port.translations[1], 0, 0, h);
        EXPECT_EQ(port.calls[3], "DrawWireCone " + CZRecordingPort::Num(rho) + " " + CZRecordingPort::Num(h));
        ExpectColor(port.colors[0], 0, 1, 0, 1);
        ASSERT_EQ(port.vertices.size(), 2u);
        ExpectVector(port.vertices[1], 0, 0, -5);
        l.MarkParam(CZSpotLight::kConeAngle, -1);
        port.colors.clear();
        l.Draw(nullptr, &port);
        ExpectColor(port.colors[0], 1, 0.5f, 0, 1);  // orange while parameters are marked
        ExpectColor(port.colors[1], 0, 1, 0, 1);
    }
}

TEST(Light, CopiesTakeTheLightValuesAndClearTheExcludeFlag) {
    CZSpotLight source;
    source.SetDiffuseColorValue(CZColor(0.1f, 0.2f, 0.3f, 0.4f));
    source.SetIntensity(4.0f);
    source.SetAmbientFactor(0.7f);
    source.SetOn(false);
    source.SetExcludeOnLoad(true);
    source.SetAttenuationMode(2);
    source.SetRadius(6.0f);
    source.SetConeAngle(1.2f);
    source.SetInnerAngle(0.4f);
    source.SetSoftness(0.1f);
    CZFullKS pose;
    // Run on both ways of copying. Derived values are compared with the source or with a number
    // (range 9 x 6 = 54), so a copy that takes the stored fields without bringing the derived ones
    // along is noticed.
    auto check = [&](CZSpotLight& l) {
        ExpectColor(l.GetDiffuseColorValue(), 0.1f, 0.2f, 0.3f, 0.4f);
        EXPECT_EQ(l.GetIntensity(), 4.0f);
        EXPECT_EQ(l.GetAmbientFactor(), 0.7f);
        EXPECT_FALSE(l.IsOn());
        EXPECT_FALSE(l.IsExcludedOnLoad());
        EXPECT_EQ(l.GetAttenuationMode(), 2);
        EXPECT_EQ(l.GetRadius(), 6.0f);
        EXPECT_EQ(l.GetEffectiveRange(), 54.0f);
        EXPECT_EQ(l.GetLinearAttenuation(), source.GetLinearAttenuation());
        EXPECT_EQ(l.GetConeAngle(), 1.2f);
        EXPECT_EQ(l.GetInnerAngle(), 0.4f);
        EXPECT_EQ(l.GetSoftness(), 0.1f);
        EXPECT_EQ(l.GetExponentFactor(), source.GetExponentFactor());
        EXPECT_GT(l.GetChangeCounter(), 0);
        EXPECT_EQ(*l.GetLocalBBox(), *source.GetLocalBBox());
    };
    CZSpotLight a;
    a.InitFromTemplate(source, &pose);
    EXPECT_EQ(a.GetKS(), &pose);
    check(a);
    CZSpotLight b;
    b.UpdateFrom(source);
    check(b);
    // A point light takes only what a point light has.
    CZPointLight p;
    p.UpdateFrom(source);
    EXPECT_EQ(p.GetRadius(), 6.0f);
    EXPECT_EQ(p.GetIntensity(), 4.0f);
    a.Reset();
}

TEST(Light, RecordsOfEachVersionReadIntoTheirFields) {
    // Light data: exclude bit set (bit 0), on (bit 1); ambient colour
    // (0.5, 0.25, 0, 1), diffuse (0.9, 0.8, 0.7, 0.6), specular
    // (0.1, 0.2, 0.3, 1), intensity 1.5, then the ambient factor from 3.0.18.
    auto lightBytes = [](int16_t major, int16_t minor, int16_t build, bool withFactor) {
        ZBytes b = ObjectBytes(major, minor, build);
        b.U8(0x03)
            .Rgba(0.5f, 0.25f, 0.0f, 1.0f)
            .Rgba(0.9f, 0.8f, 0.7f, 0.6f)
            .Rgba(0.1f, 0.2f, 0.3f, 1.0f)
            .F32(1.5f);
        if (withFactor) b.F32(0.75f);
        return b;
    };
    struct Row {
        int16_t major, minor, build;
        bool excluded;
        float ambientFactor;
        CZColor ambient;
    };
    // Before 3.0.18 no ambient factor is stored, and the reader splits the colour: the largest
    // channel, 0.5, becomes the factor and the channels are divided by it, so (0.5, 0.25, 0) turns
    // into 0.5 x (1, 0.5, 0) and the product stays the same. From 3.0.18 both are taken as stored.
    const Row lightRows[] = {
        {1, 5, 107, false, 0.5f, {1.0f, 0.5f, 0.0f, 1.0f}},  // exclude bit ignored, colour split
        {1, 5, 108, true, 0.5f, {1.0f, 0.5f, 0.0f, 1.0f}},  {3, 0, 17, true, 0.5f, {1.0f, 0.5f, 0.0f, 1.0f}},
        {3, 0, 18, true, 0.75f, {0.5f, 0.25f, 0.0f, 1.0f}}, {5, 0, 7, true, 0.75f, {0.5f, 0.25f, 0.0f, 1.0f}},
    };
    for (const Row& row : lightRows) {
        SCOPED_TRACE(testing::Message()
                     << "directional " << row.major << "." << row.minor << "." << row.build);
        const ZBytes b =
            lightBytes(row.major, row.minor, row.build, AtLeast3018(row.major, row.minor, row.build));
        ZVersionedInput input(b.b, row.major, row.minor, row.build);
        CZDirectionalLight l;
        ASSERT_EQ(l.ReadData(input.in), 7);
        EXPECT_EQ(input.in.BytesRemaining(), 0);
        EXPECT_EQ(l.IsExcludedOnLoad(), row.excluded);
        EXPECT_TRUE(l.IsOn());
        EXPECT_EQ(l.GetAmbientFactor(), row.ambientFactor);
        ExpectColor(l.GetAmbientColorValue(), row.ambient.r, row.ambient.g, row.ambient.b, row.ambient.a);
        ExpectColor(l.GetDiffuseColorValue(), 0.9f, 0.8f, 0.7f, 0.6f);
        ExpectColor(l.GetSpecularColorValue(), 0.1f, 0.2f, 0.3f, 1.0f);
        EXPECT_EQ(l.GetIntensity(), 1.5f);
    }
    {
        // Black ambient in an old record: the diffuse colour takes its place.
        ZBytes b = ObjectBytes(3, 0, 17);
        // The largest channel is 0 here, so the split would divide by zero; instead the factor
        // becomes 0 and the diffuse rgb stands in with alpha 1. The intensity of -2 stays, whereas
        // the setter would clamp it to 0.
        b.U8(0x02).Rgba(0, 0, 0, 0.5f).Rgba(0.9f, 0.8f, 0.7f, 0.6f).Rgba(0.1f, 0.2f, 0.3f, 1.0f).F32(-2.0f);
        ZVersionedInput input(b.b, 3, 0, 17);
        CZDirectionalLight l;
        ASSERT_EQ(l.ReadData(input.in), 7);
        EXPECT_EQ(l.GetAmbientFactor(), 0.0f);
        ExpectColor(l.GetAmbientColorValue(), 0.9f, 0.8f, 0.7f, 1.0f);
        EXPECT_EQ(l.GetIntensity(), -2.0f) << "taken as stored";
    }

    // Point lights: mode, then the radius (before 3.0.18 the range when a
    // mode is set, else three times the radius).
    struct PointRow {
        int16_t major, minor, build;
        uint8_t mode;
        float stored, radius, range;
    };
    // The stored float changes meaning at 3.0.18. Before that, 12 in mode 1 is the range and gives
    // 12 / 3 = 4, 18 in mode 2 gives 18 / 9 = 2, and 6 in mode 0 is three times the radius. From
    // 3.0.18 it is the radius, raised to 0.1 when smaller, which in mode 2 makes the range 0.9.
    const PointRow pointRows[] = {
        {3, 0, 17, 1, 12.0f, 4.0f, 12.0f},
        {3, 0, 17, 2, 18.0f, 2.0f, 18.0f},
        {3, 0, 17, 0, 6.0f, 2.0f, 0.0f},
        {3, 0, 18, 1, 2.0f, 2.0f, 6.0f},
        {5, 0, 7, 2, 0.01f, 0.1f, 0.9f},
        {5, 0, 7, 3, 1.0f, 1.0f, 0.0f},   // the byte's 3 is kept: a mode without attenuation
        {3, 0, 17, 3, 6.0f, 3.0f, 0.0f},  // nor is its float a range: the radius keeps its default
    };
    for (const PointRow& row : pointRows) {
        SCOPED_TRACE(testing::Message() << "point " << row.major << "." << row.minor << "." << row.build
                                        << " mode " << int(row.mode));
        ZBytes b = lightBytes(row.major, row.minor, row.build, AtLeast3018(row.major, row.minor, row.build));
        b.U8(row.mode).F32(row.stored);
        ZVersionedInput input(b.b, row.major, row.minor, row.build);
        CZPointLight l;
        ASSERT_EQ(l.ReadData(input.in), 7);
        EXPECT_EQ(input.in.BytesRemaining(), 0);
        EXPECT_NEAR(l.GetRadius(), row.radius, 1e-6);
        EXPECT_NEAR(l.GetEffectiveRange(), row.range, 1e-5);
        EXPECT_GT(l.GetChangeCounter(), 0);
        EXPECT_EQ(l.GetAttenuationMode(), row.mode);
        if (row.range == 0.0f) {
            EXPECT_EQ(l.GetConstantAttenuation(), 1.0f);
            EXPECT_EQ(l.GetLinearAttenuation(), 0.0f);
            EXPECT_EQ(l.GetQuadraticAttenuation(), 0.0f);
        }
    }

    // Spot lights of every form.
    struct SpotRow {
        int16_t major, minor, build;
        std::function<void(ZBytes&)> spot;
        float cone, softness, inner;
    };
    // The tail differs by version: exponent then cone at 3.0.17; a byte, softness, cone and
    // skipped floats at 3.0.18 (three) and at 3.0.19 and 3.0.32 (seven); softness and cone from
    // 3.0.33; the inner angle added from 3.0.55. Without a stored inner angle the result is 0, not
    // the 0.9 of the cone that a new light has.
    const SpotRow spotRows[] = {
        {3, 0, 17, [](ZBytes& b) { b.F32(1.0f).F32(2.0f); }, 2.0f, ZSpotSoftnessForExponent(2.0f, 1.0f),
         0.0f},
        {3, 0, 17, [](ZBytes& b) { b.F32(0.0f).F32(kPi); }, kPi, 0.0f, 0.0f},
        {3, 0, 18,
         [](ZBytes& b) {
             // The nines are filler the reader has to step over: a 9 that reached a field would
             // show, and a wrong count would leave bytes over or run short.
             b.U8(1).F32(0.3f).F32(1.5f).F32s({9, 9, 9});
         },
         1.5f, 0.3f, 0.0f},
        {3, 0, 19,
         [](ZBytes& b) {
             b.U8(0).F32(0.6f).F32(1.0f).F32s({9, 9, 9, 9, 9, 9, 9});
         },
         1.0f, 0.6f, 0.0f},
        {3, 0, 32,
         [](ZBytes& b) {
             b.U8(0).F32(0.6f).F32(1.0f).F32s({9, 9, 9, 9, 9, 9, 9});
         },
         1.0f, 0.6f, 0.0f},
        {3, 0, 33, [](ZBytes& b) { b.F32(0.4f).F32(2.5f); }, 2.5f, 0.4f, 0.0f},
        {3, 0, 54, [](ZBytes& b) { b.F32(0.4f).F32(2.5f); }, 2.5f, 0.4f, 0.0f},
        {3, 0, 55, [](ZBytes& b) { b.F32(0.4f).F32(2.5f).F32(1.25f); }, 2.5f, 0.4f, 1.25f},
        {5, 0, 7, [](ZBytes& b) { b.F32(0.9f).F32(0.5f).F32(0.25f); }, 0.5f, 0.9f, 0.25f},
    };
    for (const SpotRow& row : spotRows) {
        SCOPED_TRACE(testing::Message() << "spot " << row.major << "." << row.minor << "." << row.build);
        ZBytes b = lightBytes(row.major, row.minor, row.build, AtLeast3018(row.major, row.minor, row.build));
        // Either value means radius 3: with mode 0 the old form stores three times the radius, and
        // 9 / 3 = 3.
        b.U8(0).F32(AtLeast3018(row.major, row.minor, row.build) ? 3.0f : 9.0f);
        row.spot(b);
        ZVersionedInput input(b.b, row.major, row.minor, row.build);
        CZSpotLight l;
        ASSERT_EQ(l.ReadData(input.in), 7);
        EXPECT_EQ(input.in.BytesRemaining(), 0);
        EXPECT_EQ(l.GetRadius(), 3.0f);
        EXPECT_EQ(l.GetConeAngle(), row.cone);
        EXPECT_NEAR(l.GetSoftness(), row.softness, 1e-6);
        EXPECT_EQ(l.GetInnerAngle(), row.inner);
        EXPECT_NEAR(l.GetExponentFactor(), ZSpotExponentFactor(row.cone, l.GetSoftness()), 1e-7)
            << "recomputed after reading";
    }
    // An exponent of 1 in the old form reads back as (nearly) 1.
    {
        // Exponent 1 at cone 2 is turned into a softness and back again, which is why 1e-4 is
        // allowed here where the rows above ask for 1e-7.
        ZBytes b = lightBytes(3, 0, 17, false);
        b.U8(0).F32(9.0f).F32(1.0f).F32(2.0f);
        ZVersionedInput input(b.b, 3, 0, 17);
        CZSpotLight l;
        ASSERT_EQ(l.ReadData(input.in), 7);
        EXPECT_NEAR(l.GetExponentFactor(), 1.0f, 1e-4);
    }
}

TEST(Light, TruncatedRecordsFailWithReadErrors) {
    ZBytes full = ObjectBytes(5, 0, 7);
    full.U8(0x02)
        .Rgba(1, 1, 1, 1)
        .Rgba(1, 1, 1, 1)
        .Rgba(1, 1, 1, 1)
        .F32(1)
        .F32(0.2f)
        .U8(1)
        .F32(3)
        .F32s({0.8f, 1, 0.5f});
    // Runs through the prefixes from one byte up to one byte short of the whole, so the end falls
    // both inside and between the fields of the object, light, point and spot parts. Even a record
    // that lacks only its last byte must give -4.
    for (size_t cut = 1; cut < full.b.size(); ++cut) {
        Bytes part(full.b.begin(), full.b.begin() + static_cast<std::ptrdiff_t>(cut));
        ZVersionedInput input(part, 5, 0, 7);
        CZSpotLight l;
        EXPECT_EQ(l.ReadData(input.in), -4) << "cut at " << cut;
    }
}

TEST(Light, CurrentRecordsWriteAndReadBackByteForByte) {
    ZFakeRoleFramework<ZFakeEntityServices> fw;
    CZFullKS pose;
    pose.SetStreamAddress(0x00100001);
    // The address set on the pose is what gets written, and this entry is what the reader resolves
    // it with, so both must carry the same number.
    fw.fake.entities[0x00100001] = &pose;
    CZSpotLight spot;
    spot.SetAttenuationMode(1);
    spot.SetRadius(4.5f);
    spot.SetConeAngle(1.1f);
    spot.SetInnerAngle(0.7f);
    spot.SetSoftness(0.35f);
    CZPointLight point;
    point.SetAttenuationMode(2);
    point.SetRadius(0.75f);
    CZDirectionalLight directional;
    std::vector<CZLight*> lights{&spot, &point, &directional};
    for (CZLight* l : lights) {
        l->SetFramework(&fw);
        l->SetName("lamp");
        l->SetKS(&pose);
        l->SetOn(false);
        l->SetExcludeOnLoad(true);
        l->SetDiffuseColorValue(CZColor(0.25f, 0.5f, 0.75f, 1.0f));
        l->SetIntensity(1.25f);
        l->SetAmbientFactor(0.125f);
    }
    CZEntityFactory factory;
    ZRegisterSceneClasses(factory);
    for (CZLight* l : lights) {
        SCOPED_TRACE(l->GetClassID());
        ZCurrentOutput first;
        ASSERT_EQ(l->WriteRecord(first.out), 7);
        const Bytes& bytes = first.out.Bytes();
        ZVersionedInput input(bytes, 5, 0, 7);
        // The tag is read apart from the record because it decides which class to create;
        // ReadRecord then goes on from the byte after it.
        uint16_t tag = 0;
        ASSERT_EQ(input.in.ReadTag(tag), 7);
        EXPECT_EQ(tag, l->GetRecordTag());
        CZEntity* made = nullptr;
        ASSERT_EQ(factory.CreateObjectFromTag(tag, made), 7);
        std::unique_ptr<CZEntity> copy(made);
        EXPECT_EQ(copy->GetClassID(), l->GetClassID());
        // Set before the read, because ReadRecord needs the framework to find the pose by its
        // address.
        copy->SetFramework(&fw);
        ASSERT_EQ(copy->ReadRecord(input.in), 7);
        EXPECT_EQ(input.in.BytesRemaining(), 0);
        ZCurrentOutput second;
        ASSERT_EQ(copy->WriteRecord(second.out), 7);
        EXPECT_EQ(second.out.Bytes(), bytes);
        auto* light = dynamic_cast<CZLight*>(copy.get());
        ASSERT_NE(light, nullptr);
        EXPECT_TRUE(light->IsExcludedOnLoad());
        EXPECT_FALSE(light->IsOn());
        light->Reset();
        l->Reset();
    }
    EXPECT_EQ(pose.GetOwnerCount(), 0);
}

}  // namespace light_test
