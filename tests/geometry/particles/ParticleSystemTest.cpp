// The particle system: its parameter limits and capacity, its template
// shapes against independent geometry, the vertex mirror of a simulator's
// particles, drawing through a recording port, and its stream record.
#include "geometry/particles/ParticleSystem.h"

#include "foundation/math/Sphere.h"
#include "geometry/GeometryClasses.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/ImageMapInterface.h"
#include "tests/geometry/CurveTestSupport.h"
#include "tests/geometry/GeometryTestSupport.h"
#include "tests/geometry/ParticleTestSupport.h"
#include "tests/scene/SceneTestSupport.h"

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <tuple>
#include <vector>

namespace particle_system_test {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Gives the drawing code a bounding sphere that the test can place directly, with no geometry
// behind it.
class TestCollider : public CZTestShape {
public:
    const CZSphere* GetWorldBoundingSphere() override { return &sphere; }
    CZSphere sphere;
};

// An image map with fixed answers. A test switches whether the texture binds and counts the
// unbinds, which shows whether the drawing code pairs the two calls.
class TestImageMap : public CZDataMap, public IZImageMap {
public:
    Z_DECLARE_CLASS_ID(126, CZDataMap)
    void Prepare() override {}
    bool IsReady() const override { return true; }
    int32_t GetPixelKind() const override { return 3; }
    float GetMinAlpha() const override { return 1.0f; }
    float GetMaxAlpha() const override { return 1.0f; }
    void GetAverageColor(CZColor& out, bool) override { out = {1, 1, 1, 1}; }
    int32_t GetRevision() const override { return 0; }
    bool BindTexture(IZGraphPort&, int32_t) override { return bindable; }
    void UnbindTexture(IZGraphPort&) override { ++unbound; }
    bool bindable = true;
    int unbound = 0;
};

// Fills every field that the mirror and the drawing read. The texture coordinates repeat the
// position's x and y, so particles at different places can be told apart by them as well.
CZParticle Live(CZVector3 p, CZColor c = {1, 0, 0, 1}) {
    CZParticle particle;
    particle.position = p;
    particle.color = c;
    particle.alive = true;
    particle.axis = {0, 0, 1};
    particle.angle = 30.0f;
    particle.size = 2.0f;
    particle.texU = p.x;
    particle.texV = p.y;
    return particle;
}

// Keeps all the other fields filled in, so a test can see which data of a dead slot is still used:
// its colour is mirrored, its position is not.
CZParticle Dead(CZVector3 p) {
    CZParticle particle = Live(p, {0, 0, 1, 0.5f});
    particle.alive = false;
    return particle;
}

// A system shown by a posed shape, driven by a simulator double.
struct Rig {
    // The pose combines translation, rotation and uneven scale, so a skipped inverse or a swapped
    // order gives visibly different positions.
    Rig() {
        pose.SetPositionXYZ(1.0f, 2.0f, 3.0f);
        CZOrientation o;
        o.SetFromAxisAngle({0.0f, 1.0f, 0.0f}, 0.7f);
        pose.SetOrientation(o);
        pose.SetScaleXYZ(2.0f, 0.5f, 1.5f);
        shape.SetKS(&pose);
        // The system needs a shape as its owner to find a pose; without one, a reading lock
        // refreshes nothing.
        system.AddOwner(&shape);
        system.SetSimulator(&simulator);
    }
    // The system is declared last and so destroyed first, while the simulator, shape and pose it
    // refers to are still there.
    CZFullKS pose;
    CZTestShape shape;
    CZTestParticleSimulator simulator;
    CZParticleSystem system;
};

Eigen::Matrix4f PoseMatrix(const CZFullKS& pose) {
    // Row vectors: p' = p × M.
    return Eigen::Map<const Eigen::Matrix<float, 4, 4, Eigen::RowMajor>>(pose.GetMatrix().Data());
}

// Multiplies from the left as a row vector and divides by the fourth component. Callers pass the
// pose's matrix to go out to world space and its inverse to come back.
Eigen::Vector3f Through(const Eigen::Matrix4f& m, const CZVector3& p) {
    const Eigen::RowVector4f r = Eigen::RowVector4f(p.x, p.y, p.z, 1.0f) * m;
    return r.head<3>().transpose() / r[3];
}

void ExpectNear(const CZVector3& actual, const Eigen::Vector3f& expected, const char* what) {
    EXPECT_NEAR(actual.x, expected.x(), 1e-4f) << what;
    EXPECT_NEAR(actual.y, expected.y(), 1e-4f) << what;
    EXPECT_NEAR(actual.z, expected.z(), 1e-4f) << what;
}

// ---------------------------------------------------------------------------
// Limits and capacity

TEST(ParticleSystemLimits, TheSettersKeepThePartsRulesAndLimits) {
    // Each row expects one of two answers: a value that is refused leaves the default, while one
    // that is limited ends at the bound. Infinite rates are refused but a huge finite one is cut
    // to 5000 / 5 = 1000, and a negative cone angle or particle size becomes 0 where a negative
    // rate is ignored.
    struct Case {
        const char* what;
        CZParamID id;
        float value;
        float expected;
    };
    // Each from the defaults: rate 100, lifetimes 3..5, speeds 2.5..3, group 1.
    const Case cases[] = {
        {"rate above the limit 5000 / 5", zparticle::kRate, 2000.0f, 1000.0f},
        {"negative rate", zparticle::kRate, -1.0f, 100.0f},
        {"NaN rate", zparticle::kRate, kNaN, 100.0f},
        {"infinite rate", zparticle::kRate, kInf, 100.0f},
        {"huge rate", zparticle::kRate, 3e38f, 1000.0f},
        {"maximum lifetime below the minimum", zparticle::kMaxLifetime, 2.0f, 5.0f},
        {"maximum lifetime above the limit 5000 / 100", zparticle::kMaxLifetime, 80.0f, 50.0f},
        {"NaN maximum lifetime", zparticle::kMaxLifetime, kNaN, 5.0f},
        {"negative maximum lifetime", zparticle::kMaxLifetime, -4.0f, 5.0f},
        {"minimum lifetime above the maximum", zparticle::kMinLifetime, 6.0f, 3.0f},
        {"negative minimum lifetime", zparticle::kMinLifetime, -1.0f, 3.0f},
        {"NaN minimum lifetime", zparticle::kMinLifetime, kNaN, 3.0f},
        {"minimum lifetime within", zparticle::kMinLifetime, 4.5f, 4.5f},
        {"minimum speed above the maximum", zparticle::kMinSpeed, 3.5f, 2.5f},
        {"maximum speed below the minimum", zparticle::kMaxSpeed, 2.0f, 3.0f},
        {"infinite maximum speed", zparticle::kMaxSpeed, kInf, 3.0f},
        {"cone angle above 2 pi", zparticle::kConeAngle, 9.0f, 6.2831855f},
        {"negative cone angle", zparticle::kConeAngle, -1.0f, 0.0f},
        {"NaN cone angle", zparticle::kConeAngle, kNaN, 0.78539819f},
        {"negative particle size", zparticle::kParticleSize, -2.0f, 0.0f},
        {"NaN particle size", zparticle::kParticleSize, kNaN, 1.0f},
        {"infinite spin rate", zparticle::kSpinRate, -kInf, 360.0f},
        {"NaN inherited velocity", zparticle::kInheritedVelocity, kNaN, 0.5f},
    };
    for (const Case& c : cases) {
        // A new system for each row keeps the coupled limits at their defaults, since one accepted
        // value would shift the bounds of the next row.
        CZParticleSystem system;
        system.SetFloat(c.id, 0, c.value);
        EXPECT_EQ(system.GetFloat(c.id, 0), c.expected) << c.what;
    }

    CZParticleSystem system;
    // Group size 1 times rate 100 times maximum lifetime 5.
    EXPECT_EQ(system.GetParticleCapacity(), 500);
    system.SetLong(zparticle::kGroupSize, 0, 0);
    EXPECT_EQ(system.GetGroupSize(), 1) << "0 is ignored";
    system.SetLong(zparticle::kGroupSize, 0, -3);
    EXPECT_EQ(system.GetGroupSize(), 1);
    system.SetLong(zparticle::kGroupSize, 0, 20);
    EXPECT_EQ(system.GetGroupSize(), 10) << "5000 / 500";
    // The group limit has to hold for the largest int as well. Its product with 500 does not fit
    // in 32 bits, so a plain int multiplication could not enforce it.
    system.SetLong(zparticle::kGroupSize, 0, INT32_MAX);
    EXPECT_EQ(system.GetGroupSize(), 10);
    EXPECT_EQ(system.GetParticleCapacity(), 5000);

    CZVector3 a;
    system.SetVct3(zparticle::kAcceleration, 0, {0.0f, kNaN, 0.0f});
    system.GetVct3(zparticle::kAcceleration, 0, a);
    EXPECT_EQ(a.y, -1.0f) << "a NaN component refuses the vector";
}

// With cone emission the group size multiplies the count, and without it the particles are emitted
// one at a time. Either result is rounded up so that the last fraction of a particle still has a
// slot.
TEST(ParticleSystemLimits, TheCapacityFollowsTheEmissionModeAndRoundsUp) {
    CZParticleSystem system;
    system.SetFloat(zparticle::kRate, 0, 33.3f);
    system.SetFloat(zparticle::kMaxLifetime, 0, 3.5f);  // below the minimum: ignored
    system.SetFloat(zparticle::kMinLifetime, 0, 1.0f);
    system.SetFloat(zparticle::kMaxLifetime, 0, 3.5f);
    system.SetLong(zparticle::kGroupSize, 0, 3);
    // 3 * 33.3 * 3.5 is 349.65, which gives 350 slots.
    EXPECT_EQ(system.GetParticleCapacity(), static_cast<int32_t>(std::ceil(3.0f * 33.3f * 3.5f)));
    system.SetBool(zparticle::kConeEmission, false);
    // The group of 3 no longer counts: 3.5 * 33.3 is 116.55, hence the 117 checked next.
    EXPECT_EQ(system.GetParticleCapacity(), static_cast<int32_t>(std::ceil(3.5f * 33.3f)));
    EXPECT_EQ(system.GetParticleCapacity(), 117);
}

TEST(ParticleSystemLimits, NoSequenceOfSetsTakesTheCapacityPastTheLimit) {
    // Random sets of the three coupled parameters, NaN, negative and huge
    // values among them; the count stays at 5000 but for the rounding of the
    // group limit's integer division (at most one particle per group member).
    std::mt19937 random(41);
    const float specials[] = {kNaN, -5.0f, 0.0f, 1e-30f, 1e30f, kInf, 2.5f, 100.0f, 4999.0f};
    // One system lives through all the steps, so each value meets the limits left behind by the
    // earlier ones.
    CZParticleSystem system;
    for (int step = 0; step < 4000; ++step) {
        const int which = static_cast<int>(random() % 3);
        // About a third of the steps take a special value and the others a moderate one, so
        // extreme settings are also followed by ordinary ones.
        const bool special = random() % 3 == 0;
        const float value = special ? specials[random() % std::size(specials)]
                                    : std::uniform_real_distribution<float>(0.0f, 300.0f)(random);
        if (which == 0) system.SetRate(value);
        if (which == 1) system.SetMaxLifetime(value);
        // The special case takes raw random bits, which cover negative and huge group sizes. It
        // does not convert the float, because turning NaN or infinity into an int is undefined.
        if (which == 2)
            system.SetGroupSize(special ? static_cast<int32_t>(random()) : static_cast<int32_t>(value));
        if (random() % 5 == 0) system.SetConeEmission(!system.IsConeEmission());
        const int32_t capacity = system.GetParticleCapacity();
        ASSERT_GE(capacity, 0);
        ASSERT_LE(capacity, zparticle::kMaxParticles + system.GetGroupSize())
            << "rate " << system.GetRate() << " lifetime " << system.GetMaxLifetime() << " group "
            << system.GetGroupSize();
        ASSERT_GE(system.GetGroupSize(), 1);
    }
}

// Counts how often the simulator is asked to resize. An unchanged value must not ask again, and
// neither must parameters outside the capacity formula.
TEST(ParticleSystemLimits, CapacityChangesAskTheSimulatorToRefresh) {
    CZTestParticleSimulator simulator;
    CZParticleSystem system;
    system.SetSimulator(&simulator);
    system.SetRate(200.0f);
    system.SetRate(200.0f);  // unchanged
    system.SetMaxLifetime(4.0f);
    system.SetGroupSize(2);
    system.SetMinLifetime(1.0f);  // no capacity change
    system.SetFloat(zparticle::kSpinRate, 0, 10.0f);
    // One each for the rate, the maximum lifetime and the group size. The total also shows that
    // linking the simulator asked for no refresh of its own.
    EXPECT_EQ(simulator.capacityRefreshes, 3);
}

// ---------------------------------------------------------------------------
// Templates

Eigen::Vector3f P(const ZParticleTemplateVertex& v) {
    return {v.x, v.y, v.z};
}

// Adds half the length of each triangle's cross product. The vertices are taken three by three,
// since templates share none between triangles.
float Area(const std::vector<ZParticleTemplateVertex>& t) {
    float area = 0.0f;
    for (size_t i = 0; i + 2 < t.size(); i += 3)
        area += 0.5f * (P(t[i + 1]) - P(t[i])).cross(P(t[i + 2]) - P(t[i])).norm();
    return area;
}

// Closed and outward: every triangle faces away from the centre, and every
// edge (by position) is used once in each direction.
void ExpectClosedOutward(const std::vector<ZParticleTemplateVertex>& t, const char* what) {
    // Each key is a directed edge, the start position followed by the end. Positions are compared
    // exactly, so triangles that meet must use identical floats for their common corners.
    std::map<std::tuple<float, float, float, float, float, float>, int> edges;
    for (size_t i = 0; i + 2 < t.size(); i += 3) {
        const Eigen::Vector3f a = P(t[i]), b = P(t[i + 1]), c = P(t[i + 2]);
        const Eigen::Vector3f normal = (b - a).cross(c - a);
        // The dot product with the triangle's centroid is positive when the normal points away
        // from the origin. This works for shapes that surround the origin, as the cube and the
        // sphere do.
        EXPECT_GT(normal.dot((a + b + c) / 3.0f), 0.0f) << what << " triangle " << i / 3;
        for (int k = 0; k < 3; ++k) {
            const auto& p = t[i + k];
            const auto& q = t[i + (k + 1) % 3];
            ++edges[{p.x, p.y, p.z, q.x, q.y, q.z}];
        }
    }
    for (const auto& [edge, count] : edges) {
        const auto [x0, y0, z0, x1, y1, z1] = edge;
        EXPECT_EQ(count, 1) << what;
        // A closed surface uses each edge once from either side, in opposite directions. A missing
        // reverse means a hole or a triangle wound the wrong way round.
        const auto reverse = edges.find({x1, y1, z1, x0, y0, z0});
        EXPECT_TRUE(reverse != edges.end() && reverse->second == 1) << what << " edge without its opposite";
    }
}

TEST(ParticleSystemTemplates, EachShapeHasItsCountsAreaAndTextureCoordinates) {
    // Pairs of vertex count and triangle count for each shape. The first is three times the
    // second, because every triangle has its own three vertices.
    const int counts[7][2] = {{3, 1}, {6, 2}, {6, 2}, {24, 8}, {36, 12}, {108, 36}, {48, 16}};
    for (int shape = 0; shape < 7; ++shape) {
        CZParticleSystem system;
        system.SetTemplateShape(shape);
        system.EnsureTemplate();
        EXPECT_EQ(static_cast<int>(system.GetTemplateVertices().size()), counts[shape][0]) << shape;
        EXPECT_EQ(system.GetTemplateTriangleCount(), counts[shape][1]) << shape;
        for (size_t i = 0; i < system.GetTemplateIndices().size(); ++i)
            EXPECT_EQ(system.GetTemplateIndices()[i], i) << "indices in order";
    }
    // Shape 7 is one past the last, and the static builder returns an empty list for it.
    EXPECT_TRUE(CZParticleSystem::BuildTemplateVertices(7).empty());

    const auto t0 = CZParticleSystem::BuildTemplateVertices(0);
    // The area of an equilateral triangle with side 0.1. Shape 1 is made of two of these, and
    // shape 2 is a square of the same side.
    EXPECT_NEAR(Area(t0), std::sqrt(3.0f) / 4.0f * 0.01f, 1e-6f);
    EXPECT_NEAR(Area(CZParticleSystem::BuildTemplateVertices(1)), 2.0f * Area(t0), 1e-6f);
    EXPECT_NEAR(Area(CZParticleSystem::BuildTemplateVertices(2)), 0.01f, 1e-6f);
    // A regular octagon of radius r has the area 2 * sqrt(2) * r * r, here with r = 0.05.
    EXPECT_NEAR(Area(CZParticleSystem::BuildTemplateVertices(3)), 2.0f * std::sqrt(2.0f) * 0.0025f, 1e-6f);

    // Texture coordinates as tabled.
    EXPECT_EQ(t0[2].u, 0.5f);
    EXPECT_EQ(t0[2].v, 1.0f);
    const auto star = CZParticleSystem::BuildTemplateVertices(1);
    EXPECT_EQ(star[3].u, 0.5f);
    EXPECT_EQ(star[3].v, 0.0f);
    // The second triangle of the star points down, so its other corners lie above the centre at
    // the inscribed radius, 0.1 / (2 * sqrt(3)) = 0.0288675.
    EXPECT_FLOAT_EQ(star[4].y, 0.02886751f);
    const auto disc = CZParticleSystem::BuildTemplateVertices(3);
    for (const auto& v : disc) {
        if (v.x == 0.0f && v.y == 0.0f) {
            EXPECT_EQ(v.u, 0.5f);
            EXPECT_EQ(v.v, 0.5f);
        } else {
            EXPECT_NEAR(std::hypot(v.x, v.y), 0.05f, 1e-7f);
            // Maps the range from -0.05 to 0.05 onto 0 to 1, so the disc cuts a round piece out of
            // the texture.
            EXPECT_NEAR(v.u, (v.x + 0.05f) / 0.1f, 1e-6f);
            EXPECT_NEAR(v.v, (v.y + 0.05f) / 0.1f, 1e-6f);
        }
    }
    const auto cone = CZParticleSystem::BuildTemplateVertices(6);
    for (int k = 0; k < 8; ++k) {
        // The side triangles start at vertex 24, after the first eight triangles, with three
        // vertices each and the apex first.
        const auto& apex = cone[24 + 3 * k];
        EXPECT_EQ(apex.z, 0.08660254f);
        EXPECT_EQ(apex.v, 1.0f);
        EXPECT_FLOAT_EQ(cone[24 + 3 * k + 1].u, k / 8.0f);
        EXPECT_FLOAT_EQ(cone[24 + 3 * k + 2].u, (k + 1) / 8.0f);
        // atan2 answers between -pi and pi, so the expected angle is brought into that range: k =
        // 6 stands at 270 degrees and is compared as -90.
        EXPECT_NEAR(std::atan2(cone[24 + 3 * k + 1].y, cone[24 + 3 * k + 1].x),
                    std::remainder(k * 3.14159265f / 4.0f, 6.2831853f), 1e-5f);
    }
    const auto sphere = CZParticleSystem::BuildTemplateVertices(5);
    for (const auto& v : sphere) {
        EXPECT_NEAR(Eigen::Vector3f(v.x, v.y, v.z).norm(), 0.05f, 1e-6f);
        EXPECT_NEAR(v.u, 0.5f + v.x / 0.1f, 1e-6f);
        EXPECT_NEAR(v.v, 0.5f + v.y / 0.1f, 1e-6f);
    }
    // The first top triangle is the sector from 0 to 60 degrees (+x toward +z).
    EXPECT_EQ(sphere[0].y, 0.05f);
    // The first ring below the pole lies 45 degrees down, which gives the factor 0.707107. The
    // second vertex is the one at 60 degrees, with cosine 0.5 and sine 0.866.
    EXPECT_NEAR(sphere[1].x, 0.05f * 0.707107f * 0.5f, 1e-7f);
    EXPECT_NEAR(sphere[1].z, 0.05f * 0.707107f * 0.8660254f, 1e-7f);
}

TEST(ParticleSystemTemplates, TheCubeAndSphereAreClosedAndFaceOutward) {
    const auto cube = CZParticleSystem::BuildTemplateVertices(4);
    ExpectClosedOutward(cube, "cube");
    ExpectClosedOutward(CZParticleSystem::BuildTemplateVertices(5), "sphere");
    // Adds up the signed tetrahedra between the origin and each triangle. Outward winding makes
    // them positive, and the total is that of a cube with side 0.05.
    float volume = 0.0f;
    for (size_t i = 0; i + 2 < cube.size(); i += 3)
        volume += P(cube[i]).dot(P(cube[i + 1]).cross(P(cube[i + 2]))) / 6.0f;
    EXPECT_NEAR(volume, 0.05f * 0.05f * 0.05f, 1e-9f);
    for (int face = 0; face < 6; ++face) {
        // The two triangles of a face share the diagonal from 0, 0 to 1, 1, and each face shows
        // the whole texture.
        const float uv[6][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}};
        for (int k = 0; k < 6; ++k) {
            EXPECT_EQ(cube[6 * face + k].u, uv[k][0]);
            EXPECT_EQ(cube[6 * face + k].v, uv[k][1]);
        }
    }
}

// The template is built lazily: changing the shape only marks it stale, and EnsureTemplate does
// the work. The build counter tells a rebuild from a repeated call.
TEST(ParticleSystemTemplates, AShapeChangeRebuildsTheTemplateOnceAtTheNextUse) {
    CZParticleSystem system;
    // Shape numbers are limited to 0 through 6 rather than refused, so 9 becomes 6 and -2 becomes
    // 0.
    system.SetLong(zparticle::kTemplateShape, 0, 9);
    EXPECT_EQ(system.GetTemplateShape(), 6);
    system.SetLong(zparticle::kTemplateShape, 0, -2);
    EXPECT_EQ(system.GetTemplateShape(), 0);
    system.EnsureTemplate();
    system.EnsureTemplate();
    // Two shape changes and two calls led to a single build, since neither change built anything
    // and the second call found the template current.
    EXPECT_EQ(system.GetTemplateBuildCount(), 1);
    system.SetTemplateShape(0);
    system.EnsureTemplate();
    EXPECT_EQ(system.GetTemplateBuildCount(), 1) << "the same shape does not rebuild";
    system.SetTemplateShape(4);
    EXPECT_TRUE(system.IsTemplateStale());
    system.EnsureTemplate();
    EXPECT_EQ(system.GetTemplateBuildCount(), 2);
    system.Reset();
    EXPECT_TRUE(system.GetTemplateVertices().empty());
    EXPECT_TRUE(system.IsTemplateStale());
}

// ---------------------------------------------------------------------------
// The vertex mirror

TEST(ParticleSystemMirror, LiveVerticesFollowTheirParticlesAndDeadOnesTheFirstLive) {
    // The simulator keeps particles in world space and the system mirrors them as vertices in the
    // shape's space. Marking the particles and then taking a reading lock brings the vertices up
    // to date.
    Rig rig;
    auto& particles = rig.simulator.particles;
    // The first slot is dead on purpose, so the first live particle is slot 1 and a mirror that
    // fell back to slot 0 would be noticed.
    particles = {Dead({9, 9, 9}), Live({1, 0, 0}, {1, 0, 0, 1}), Dead({7, 7, 7}),
                 Live({-2, 5, 3}, {0, 1, 0, 0.5f})};
    particles[3].texU = 0.25f;
    particles[3].texV = 0.75f;
    rig.system.MarkParticlesChanged();
    // The mirror goes from world to shape space, so the expected positions pass through the
    // inverse of the pose.
    const Eigen::Matrix4f inverse = PoseMatrix(rig.pose).inverse();
    {
        CZGeometryLock lock(rig.system,
                            zgeom::kReadPositions | zgeom::kReadVertexColors | zgeom::kReadTexCoords);
        const auto vertices = rig.system.GetVertices();
        ASSERT_EQ(vertices.size(), 4u);
        ExpectNear(vertices[1].position, Through(inverse, particles[1].position), "live 1");
        ExpectNear(vertices[3].position, Through(inverse, particles[3].position), "live 3");
        ExpectNear(vertices[0].position, Through(inverse, particles[1].position), "dead 0 on the first live");
        ExpectNear(vertices[2].position, Through(inverse, particles[1].position), "dead 2 on the first live");
        EXPECT_EQ(rig.system.GetVertexColor(2).b, 1.0f) << "colours copied, live or not";
        EXPECT_EQ(rig.system.GetVertexColor(3).a, 0.5f);
        EXPECT_EQ(rig.system.GetVertexUV(3).x, 0.25f);
        EXPECT_EQ(rig.system.GetVertexUV(3).y, 0.75f);
    }
    EXPECT_FALSE(rig.system.AreParticlesChanged());
    EXPECT_FALSE(rig.simulator.writeBack) << "the refresh's own unlock asks for no write-back";

    // The bounds cover the live particles only.
    const CZBox3D box = rig.system.GetBoundingBox();
    const Eigen::Vector3f a = Through(inverse, particles[1].position),
                          b = Through(inverse, particles[3].position);
    EXPECT_NEAR(box.max.x, std::max(a.x(), b.x()), 1e-4f);
    EXPECT_NEAR(box.min.x, std::min(a.x(), b.x()), 1e-4f);

    // Fewer slots never shrink the vertices; no live particle puts dead ones
    // on the origin.
    particles = {Dead({4, 4, 4})};
    rig.system.MarkParticlesChanged();
    {
        CZGeometryLock lock(rig.system, zgeom::kReadPositions);
        // The simulator now has a single slot, but the four vertices from the earlier refresh are
        // still there.
        ASSERT_EQ(rig.system.GetVertexCount(), 4);
        const CZVector3 p = rig.system.GetVertices()[0].position;
        EXPECT_EQ(p.x, 0.0f);
        EXPECT_EQ(p.y, 0.0f);
        EXPECT_EQ(p.z, 0.0f);
    }
}

TEST(ParticleSystemMirror, OnlyReadingLocksOfTheMirroredDataRefresh) {
    Rig rig;
    rig.simulator.particles = {Live({1, 2, 3})};
    const ZGeomAccess masks[] = {zgeom::kReadTopology,  zgeom::kReadVertexNormals, zgeom::kWriteParameters,
                                 zgeom::kReadPositions, zgeom::kReadVertexColors,  zgeom::kReadTexCoords};
    // Matches the masks above one to one: reading positions, colours or texture coordinates
    // refreshes, while topology, normals and parameter writes do not touch the mirrored data.
    const bool refreshes[] = {false, false, false, true, true, true};
    for (size_t k = 0; k < std::size(masks); ++k) {
        // A refresh clears the flag, so it is set again before each mask; otherwise a later row
        // would find it cleared already and prove nothing.
        rig.system.MarkParticlesChanged();
        { CZGeometryLock lock(rig.system, masks[k]); }
        EXPECT_EQ(!rig.system.AreParticlesChanged(), refreshes[k]) << std::hex << masks[k];
    }
    // Unchanged particles are not mirrored again.
    rig.simulator.particles[0].position = {5, 5, 5};
    { CZGeometryLock lock(rig.system, zgeom::kReadPositions); }
    const CZVector3 before = rig.system.GetVertices()[0].position;
    // The vertex must still match 1, 2, 3, because the particle was moved to 5, 5, 5 without being
    // marked as changed.
    const Eigen::Vector3f expected = Through(PoseMatrix(rig.pose).inverse(), {1, 2, 3});
    EXPECT_NEAR(before.x, expected.x(), 1e-4f);
    // Without a shape owner nothing is refreshed.
    CZParticleSystem lonely;
    lonely.SetSimulator(&rig.simulator);
    lonely.MarkParticlesChanged();
    { CZGeometryLock lock(lonely, zgeom::kReadPositions); }
    EXPECT_EQ(lonely.GetVertexCount(), 0);
}

// Follows an edit the other way, from the vertices back to the simulator's particles. Unlocking
// after a position write only raises the request; the positions move when
// WriteBackParticlePositions is called.
TEST(ParticleSystemMirror, EditedPositionsGoBackThroughThePose) {
    Rig rig;
    rig.simulator.particles = {Live({1, 2, 3}), Live({0, 0, 0}), Dead({0, 0, 0})};
    rig.system.MarkParticlesChanged();
    {
        // The read flag makes the lock mirror the particles before the edit, and the write flag
        // makes the unlock ask for the write-back.
        CZGeometryLock lock(rig.system, zgeom::kReadPositions | zgeom::kWritePositions);
        rig.system.SetVertexPosition(0, {0.5f, -1.0f, 2.0f});
    }
    EXPECT_TRUE(rig.simulator.writeBack) << "an unlock that wrote positions asks for write-back";
    // A refresh before the simulator's step keeps the request.
    rig.system.MarkParticlesChanged();
    { CZGeometryLock lock(rig.system, zgeom::kReadTexCoords); }
    EXPECT_TRUE(rig.simulator.writeBack);

    rig.simulator.writeBack = false;
    { CZGeometryLock lock(rig.system, zgeom::kWritePositions); }
    rig.simulator.writeBack = false;
    {
        // This lock has no reading flag, so it does not mirror the particles again and the earlier
        // edit of vertex 0 stays in the vertices.
        CZGeometryLock lock(rig.system, zgeom::kWritePositions);
        rig.system.SetVertexPosition(1, {3.0f, 0.0f, -1.0f});
    }
    rig.system.WriteBackParticlePositions();
    // Writing back uses the pose itself and not its inverse, since the vertices return to world
    // space.
    const Eigen::Matrix4f m = PoseMatrix(rig.pose);
    ExpectNear(rig.simulator.particles[1].position, Through(m, {3.0f, 0.0f, -1.0f}), "written back");
    // Vertex 0 was edited under an earlier lock, and the refresh for texture coordinates in
    // between must not have put the particle's old position 1, 2, 3 back.
    ExpectNear(rig.simulator.particles[0].position, Through(m, {0.5f, -1.0f, 2.0f}), "kept edit");
    // Writing back does not mark the particles as changed, as the vertices already hold the same
    // positions.
    EXPECT_FALSE(rig.system.AreParticlesChanged());
}

TEST(ParticleSystemMirror, TheLinkClearsWhenTheSimulatorIsDeleted) {
    CZFullKS pose;
    CZTestShape shape;
    shape.SetKS(&pose);
    CZParticleSystem system;
    system.AddOwner(&shape);
    // Held by a unique pointer so that it can be destroyed in the middle of the test, while the
    // system still refers to it.
    auto simulator = std::make_unique<CZTestParticleSimulator>();
    simulator->particles = {Live({1, 1, 1})};
    system.SetSimulator(simulator.get());
    EXPECT_EQ(system.GetSimulator(), simulator.get());
    simulator.reset();
    EXPECT_EQ(system.GetSimulator(), nullptr);
    // From here on the same steps as with a simulator are run without one: marking, locking for
    // reading and writing, the running flag and drawing must all cope with the cleared link.
    system.MarkParticlesChanged();
    { CZGeometryLock lock(system, zgeom::kReadPositions | zgeom::kWritePositions); }
    EXPECT_FALSE(system.GetBool(zparticle::kSimulationRunning));
    CZRecordingPort port;
    CZDrawContext context;
    system.Draw(&shape, &context, port);
    EXPECT_TRUE(port.calls.empty());
}

// ---------------------------------------------------------------------------
// Drawing

// The calls of one draw between the caller's push and pop of the pose; the
// pose stack must never go below the caller's level.
std::vector<std::string> DrawCalls(Rig& rig, const CZDrawContext& context, CZRecordingPort& port) {
    // The port may be used for several draws in a row, so calls left from the previous one are
    // removed first.
    port.calls.clear();
    rig.system.Draw(&rig.shape, &context, port);
    // Starts at 1 for the push the caller is assumed to have made. The count may reach 0, because
    // Draw pops the shape's pose to work in world space and pushes it again at the end.
    int depth = 1;
    for (const std::string& call : port.calls) {
        if (call == "PushMatrix") ++depth;
        if (call == "PopMatrix") --depth;
        EXPECT_GE(depth, 0);
    }
    EXPECT_EQ(depth, 1) << "the pose stack is balanced";
    return port.calls;
}

TEST(ParticleSystemDrawing, EachLiveParticleIsTranslatedRotatedScaledAndDrawn) {
    Rig rig;
    rig.simulator.particles = {Live({1, 2, 3}, {1, 0, 0, 1}), Dead({5, 5, 5}),
                               Live({-1, 0, 4}, {0, 1, 0, 1})};
    // With a zero axis there is no direction to turn about, so the expected calls for this
    // particle go straight from Translate to Scale.
    rig.simulator.particles[2].axis = {0, 0, 0};  // as slots the simulator adds keep it
    rig.simulator.particles[2].size = 0.5f;
    rig.system.SetTemplateShape(2);
    CZDrawContext context;
    context.renderStyle = 2;
    CZRecordingPort port;
    const auto calls = DrawCalls(rig, context, port);
    // The first PopMatrix leaves the shape's pose, as particle positions are in world space
    // already, and the closing PushMatrix and MultMatrix bring it back for the caller. The dead
    // particle leaves no calls at all. The 20 is the vertex stride: five floats of four bytes.
    const std::vector<std::string> expected = {
        "PolygonMode 2",    "VertexArray 20",    "PopMatrix",
        "Color 1 0 0 1",    "PushMatrix",        "Translate 1 2 3",
        "Rotate 30 0 0 1",  "Scale 2 2 2",       "DrawIndexedTriangles 2",
        "PopMatrix",        "Color 0 1 0 1",     "PushMatrix",
        "Translate -1 0 4", "Scale 0.5 0.5 0.5", "DrawIndexedTriangles 2",
        "PopMatrix",        "PushMatrix",        "MultMatrix"};
    EXPECT_EQ(calls, expected);
    // Comparing addresses shows that the port is handed the system's own template arrays and not a
    // copy of them.
    EXPECT_EQ(port.arrayPositions, &rig.system.GetTemplateVertices()[0].x);
    EXPECT_EQ(port.lastIndices, rig.system.GetTemplateIndices().data());
}

TEST(ParticleSystemDrawing, PolygonModeFollowsTheStyleTheMaterialAndTheSkipFlag) {
    // By these rows, style 0 takes the mode from the material's lighting model, styles 1 and 4 ask
    // for mode 1 and styles 2 and 3 for mode 2 without regard to it. The skip flag turns style 2
    // back to mode 1.
    struct Case {
        int32_t style;
        int32_t lightingModel;
        bool skip;
        const char* mode;
    };
    // Lighting model 1 is the wireframe model (parameter value 2), 2 smooth.
    const Case cases[] = {{0, 1, false, "PolygonMode 1"}, {0, 2, false, "PolygonMode 2"},
                          {1, 2, false, "PolygonMode 1"}, {4, 2, false, "PolygonMode 1"},
                          {2, 1, false, "PolygonMode 2"}, {2, 2, true, "PolygonMode 1"},
                          {3, 2, false, "PolygonMode 2"}};
    for (const Case& c : cases) {
        Rig rig;
        CZMaterial material;
        material.SetLightingModel(c.lightingModel);
        rig.shape.material = &material;
        rig.simulator.particles = {Live({0, 0, 0})};
        CZDrawContext context;
        context.renderStyle = c.style;
        context.skip = c.skip ? 1 : 0;
        CZRecordingPort port;
        const auto calls = DrawCalls(rig, context, port);
        // Guards the access to the first call, which has to be the polygon mode so that it applies
        // to all that is drawn after it.
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls[0], c.mode) << "style " << c.style << " model " << c.lightingModel << " skip "
                                    << c.skip;
    }
}

TEST(ParticleSystemDrawing, TextureCoordinatesGoWithTheArraysOnlyWhenTheTextureBinds) {
    for (const bool bindable : {true, false}) {
        for (const int32_t renderMode : {0, 2}) {
            Rig rig;
            TestImageMap image;
            image.bindable = bindable;
            CZMaterial material;
            material.SetImageMap(&image);
            rig.shape.material = &material;
            rig.simulator.particles = {Live({0, 0, 0})};
            CZDrawContext context;
            context.renderStyle = 2;
            context.renderMode = renderMode;
            CZRecordingPort port;
            const auto calls = DrawCalls(rig, context, port);
            // Of the four combinations just one is textured: the map must bind and the render mode
            // must be 0. In the others the plain vertex array is used.
            const bool textured = bindable && renderMode == 0;
            const auto has = [&](const char* call) { return std::count(calls.begin(), calls.end(), call); };
            EXPECT_EQ(has("TexVertexArrays 20"), textured ? 1 : 0) << bindable << renderMode;
            EXPECT_EQ(has("VertexArray 20"), textured ? 0 : 1) << bindable << renderMode;
            if (textured) {
                // Positions and texture coordinates share one interleaved array, so the second
                // pointer starts at the first vertex's u and uses the same stride.
                EXPECT_EQ(port.arrayTexCoords, &rig.system.GetTemplateVertices()[0].u);
            }
            // A texture that was bound is unbound once, and one that failed to bind or was not
            // tried is not unbound.
            EXPECT_EQ(image.unbound, textured ? 1 : 0);
            EXPECT_FALSE(material.GetImageMap() == nullptr);
        }
    }
}

TEST(ParticleSystemDrawing, ColliderSpheresAreDrawnUnderDisplayBit8) {
    Rig rig;
    // With no particles, what remains of the draw is the frame around it and the spheres.
    rig.simulator.particles = {};
    TestCollider hit, flat;
    hit.sphere.centre = {1, 2, 3};
    hit.sphere.radius = 0.5f;
    flat.sphere.radius = 0.0f;
    // The list includes a null entry after the visible collider; drawing has to pass over it, or
    // the closing calls would differ from the expected tail.
    rig.simulator.colliders = {&flat, &hit, nullptr};
    CZDrawContext context;
    context.renderStyle = 2;
    CZRecordingPort port;
    auto calls = DrawCalls(rig, context, port);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "DrawWireSphere 0.5"), 0);
    context.displayFlags = zparticle::kDisplayColliders;
    calls = DrawCalls(rig, context, port);
    // The sphere's centre is in world space, so it is drawn while the shape's pose is off the
    // stack. The last two calls then restore that pose, as after the particles.
    const std::vector<std::string> tail = {"Color 0.5 1 1 1",    "PushMatrix", "Translate 1 2 3",
                                           "DrawWireSphere 0.5", "PopMatrix",  "PushMatrix",
                                           "MultMatrix"};
    // The subtraction from the end iterator below is valid only if at least this many calls were
    // recorded.
    ASSERT_GE(calls.size(), tail.size());
    EXPECT_EQ(std::vector<std::string>(calls.end() - static_cast<long>(tail.size()), calls.end()), tail);
}

// ---------------------------------------------------------------------------
// Stream record

// The particle fields of the current form, written from the record's table.
ZBytes ParticleFields(float rate, float minLife, float maxLife, int32_t group, uint8_t shape) {
    // Writes 54 bytes in this order: rate, lifetimes, speeds and inherited velocity, a byte for
    // cone emission, the cone angle, the group size, then particle size, spin rate and the
    // acceleration's three components, and last a byte for the shape.
    return ZBytes()
        .floats({rate, minLife, maxLife, 1.5f, 2.5f, 0.25f})
        .u8(0)
        .f32(0.5f)
        .i32(group)
        .floats({0.75f, 90.0f, 0.0f, -9.81f, 0.5f})
        .u8(shape);
}

// The entity head and a geometry record with no vertices.
ZBytes GeometryHead() {
    return CurveEntityHead().append(CurveGeometryHead(false, false, true)).i32(0);
}

TEST(ParticleSystemRecord, TheCurrentFormReadsAndWritesBackByteForByte) {
    // The values stay within the limits so that reading alters none of them: 250 * 4 * 5 is
    // exactly 5000. A value that got limited would be written back differently and break the byte
    // comparison.
    const ZBytes record = GeometryHead().append(ParticleFields(250.0f, 1.0f, 4.0f, 5, 5));
    CZParticleSystem system;
    ASSERT_EQ(ReadCurveRecord(system, record.bytes), 7);
    EXPECT_EQ(system.GetRate(), 250.0f);
    EXPECT_EQ(system.GetMinLifetime(), 1.0f);
    EXPECT_EQ(system.GetMaxLifetime(), 4.0f);
    EXPECT_EQ(system.GetMinSpeed(), 1.5f);
    EXPECT_EQ(system.GetMaxSpeed(), 2.5f);
    EXPECT_EQ(system.GetInheritedVelocity(), 0.25f);
    EXPECT_FALSE(system.IsConeEmission());
    EXPECT_EQ(system.GetConeAngle(), 0.5f);
    EXPECT_EQ(system.GetGroupSize(), 5);
    EXPECT_EQ(system.GetParticleSize(), 0.75f);
    EXPECT_EQ(system.GetSpinRate(), 90.0f);
    EXPECT_EQ(system.GetAcceleration().y, -9.81f);
    EXPECT_EQ(system.GetTemplateShape(), 5);
    EXPECT_EQ(system.GetParticleCapacity(), 1000) << "one at a time: ceil(4 × 250)";
    EXPECT_EQ(WriteCurveRecord(system), record.bytes);
}

TEST(ParticleSystemRecord, TheFormUpTo835HasNoGeometryRecordAndColoursTheFirstShapesMaterial) {
    // This form has four colour floats between the lifetimes and the speeds, and it starts
    // directly with the rate.
    const ZBytes record = ZBytes()
                              .floats({100.0f, 2.0f, 3.0f})
                              .floats({0.2f, 0.4f, 0.6f, 0.9f})
                              .floats({1.0f, 2.0f, 0.5f})
                              .u8(1)
                              .f32(0.3f)
                              .i32(2)
                              .floats({1.0f, 45.0f, 0.0f, -1.0f, 0.0f})
                              .u8(3);
    CZMaterial material;
    CZTestShape shape;
    shape.material = &material;
    CZParticleSystem system;
    // The owner has to be in place before the read, because the colour from the record goes to the
    // first shape's material and has nowhere else to go.
    system.AddOwner(&shape);
    CZIMemoryStream in;
    ZOpenStream(in, record.bytes, 1, 0, 800);
    ASSERT_EQ(system.ReadData(in), 7);
    EXPECT_EQ(in.BytesRemaining(), 0);
    EXPECT_EQ(system.GetMaxLifetime(), 3.0f);
    // A reader that missed the colour would take 0.2 as the minimum speed, so this value also
    // confirms the layout.
    EXPECT_EQ(system.GetMinSpeed(), 1.0f);
    EXPECT_EQ(system.GetGroupSize(), 2);
    EXPECT_EQ(system.GetTemplateShape(), 3);
    const CZColor& c = material.GetMainColorRef();
    EXPECT_FLOAT_EQ(c.r, 0.2f);
    EXPECT_FLOAT_EQ(c.g, 0.4f);
    EXPECT_FLOAT_EQ(c.b, 0.6f);

    // Version 1.0.836 reads the geometry record first.
    CZParticleSystem newer;
    const ZBytes current = GeometryHead().append(ParticleFields(10.0f, 1.0f, 2.0f, 1, 0));
    CZIMemoryStream in2;
    ZOpenStream(in2, current.bytes, 1, 0, 836);
    EXPECT_EQ(newer.ReadData(in2), 7);
    EXPECT_EQ(in2.BytesRemaining(), 0);
}

TEST(ParticleSystemRecord, HostileValuesPassTheSettersRules) {
    // Non-finite values fail the read and leave the system as it was.
    for (const float bad : {kNaN, kInf, -kInf}) {
        CZParticleSystem system;
        const ZBytes record = GeometryHead().append(ParticleFields(bad, 1.0f, 4.0f, 1, 0));
        // The record is refused as a whole, and the default rate of 100 is still in place
        // afterwards.
        EXPECT_EQ(ReadCurveRecord(system, record.bytes), -4);
        EXPECT_EQ(system.GetRate(), 100.0f);
        const ZBytes life = GeometryHead().append(ParticleFields(10.0f, 1.0f, bad, 1, 0));
        EXPECT_EQ(ReadCurveRecord(system, life.bytes), -4);
        EXPECT_EQ(system.GetMaxLifetime(), 5.0f);
    }
    // Reading limits values where the setters would refuse them: a negative rate becomes 0, and a
    // minimum lifetime of 6 above a maximum of 4 is lowered to 4. A group limit of 5000 / 400 =
    // 12.5 is cut to 12.
    struct Case {
        float rate, minLife, maxLife;
        int32_t group;
        float rateOut, minOut, maxOut;
        int32_t groupOut;
    };
    const Case cases[] = {
        {1e30f, 1.0f, 4.0f, 1, 1250.0f, 1.0f, 4.0f, 1},           // rate to 5000 / 4
        {100.0f, 1.0f, 4.0f, 0, 100.0f, 1.0f, 4.0f, 1},           // group 0
        {100.0f, 1.0f, 4.0f, INT32_MAX, 100.0f, 1.0f, 4.0f, 12},  // group to 5000 / 400
        {100.0f, 1.0f, 4.0f, -7, 100.0f, 1.0f, 4.0f, 1},
        {-5.0f, -1.0f, -4.0f, 1, 0.0f, 0.0f, 0.0f, 1},            // negatives
        {10.0f, 6.0f, 4.0f, 1, 10.0f, 4.0f, 4.0f, 1},             // minimum above maximum
        {1.0f, 1.0f, 3e38f, 1, 5000.0f / 3e38f, 1.0f, 3e38f, 1},  // the rate gives way
    };
    for (const Case& c : cases) {
        CZParticleSystem system;
        // Every record carries shape 9, so the limit of 6 is checked along with each of the other
        // cases.
        const ZBytes record = GeometryHead().append(ParticleFields(c.rate, c.minLife, c.maxLife, c.group, 9));
        ASSERT_EQ(ReadCurveRecord(system, record.bytes), 7);
        EXPECT_EQ(system.GetRate(), c.rateOut) << c.rate;
        EXPECT_EQ(system.GetMinLifetime(), c.minOut) << c.minLife;
        EXPECT_EQ(system.GetMaxLifetime(), c.maxOut) << c.maxLife;
        EXPECT_EQ(system.GetGroupSize(), c.groupOut) << c.group;
        EXPECT_EQ(system.GetTemplateShape(), 6);
        EXPECT_LE(system.GetParticleCapacity(), zparticle::kMaxParticles + system.GetGroupSize());
    }
    // A shape byte of 255 is clamped as the setter clamps it; a record cut
    // short fails.
    CZParticleSystem system;
    ZBytes record = GeometryHead().append(ParticleFields(10.0f, 1.0f, 2.0f, 1, 255));
    EXPECT_EQ(ReadCurveRecord(system, record.bytes), 7);
    EXPECT_EQ(system.GetTemplateShape(), 6);
    // Removes the shape byte, the last one in the record. All the particle fields before it are
    // intact, so the unchanged rate shows that they are applied only once the whole record has
    // been read.
    record.bytes.pop_back();
    CZParticleSystem cut;
    EXPECT_LT(ReadCurveRecord(cut, record.bytes), 0);
    EXPECT_EQ(cut.GetRate(), 100.0f) << "nothing of a failed read is kept";
}

// Sets parameters away from their defaults, so that a field left out of the copy would show its
// default in b.
TEST(ParticleSystemRecord, CopyingTakesEveryParameter) {
    CZParticleSystem a, b;
    a.SetRate(300.0f);
    a.SetMaxLifetime(6.0f);
    a.SetMinLifetime(2.0f);
    // Still within the limit, as 300 * 6 * 2 = 3600; a limited value would make the comparison
    // below fail for another reason.
    a.SetGroupSize(2);
    a.SetTemplateShape(5);
    a.SetAcceleration({1, 2, 3});
    b.UpdateFrom(a);
    EXPECT_EQ(b.GetRate(), 300.0f);
    EXPECT_EQ(b.GetMaxLifetime(), 6.0f);
    EXPECT_EQ(b.GetMinLifetime(), 2.0f);
    EXPECT_EQ(b.GetGroupSize(), 2);
    EXPECT_EQ(b.GetTemplateShape(), 5);
    EXPECT_EQ(b.GetAcceleration().z, 3.0f);
    // The built template is not taken over. The copy builds its own for the new shape at the next
    // use.
    EXPECT_TRUE(b.IsTemplateStale());
}

// The flag belongs to the simulator and not to the system. Reading it asks the simulator, and
// setting it goes through the simulator's framework, which records the request here.
TEST(ParticleSystemLimits, SimulationRunningIsTheSimulatorsActiveFlag) {
    ZStreamFramework framework;
    CZTestParticleSimulator simulator;
    simulator.SetFramework(&framework);
    CZParticleSystem system;
    EXPECT_FALSE(system.GetBool(zparticle::kSimulationRunning)) << "no simulator";
    system.SetBool(zparticle::kSimulationRunning, true);
    system.SetSimulator(&simulator);
    // The request made before there was a simulator is dropped and not remembered for the one
    // linked later.
    EXPECT_FALSE(system.GetBool(zparticle::kSimulationRunning));
    system.SetBool(zparticle::kSimulationRunning, false);
    EXPECT_TRUE(framework.enabled.empty() && framework.disabled.empty()) << "unchanged";
    system.SetBool(zparticle::kSimulationRunning, true);
    // Stops the test if the list is empty, since the next line reads its first element.
    ASSERT_EQ(framework.enabled.size(), 1u);
    EXPECT_EQ(framework.enabled[0], &simulator);
}

}  // namespace particle_system_test
