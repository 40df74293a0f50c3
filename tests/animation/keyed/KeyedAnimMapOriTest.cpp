// The orientation map against independent quaternion code: its slerp modes
// against Eigen's slerp, squad at tension 1 against GLM's intermediate and
// squad (double precision), squad at other tensions against the control
// formula (q · exp(-(log(q⁻¹q₊) + log(q⁻¹q₋)) / 4)^tension) written with
// Eigen quaternions. Results are compared up to sign.
#include "tests/animation/AnimMapTestSupport.h"

#include <Eigen/Geometry>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtx/quaternion.hpp>
#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace keyed_anim_map_ori_test {

using namespace zanimtest;

// Eigen's constructor takes w first, although its coeffs() are stored as x, y, z, w, so the
// components are passed by name and not as a block.
Eigen::Quaterniond ToEigen(const CZQuat& q) {
    return {q.w, q.x, q.y, q.z};
}
glm::dquat ToGlm(const CZQuat& q) {
    return glm::dquat(q.w, q.x, q.y, q.z);
}
// Narrows to float. The tests build their references from the narrowed keys, so this rounding is
// not counted as an error of the map.
CZQuat FromEigen(const Eigen::Quaterniond& q) {
    return {static_cast<float>(q.w()), static_cast<float>(q.x()), static_cast<float>(q.y()),
            static_cast<float>(q.z())};
}

::testing::AssertionResult SameRotation(const CZQuat& got, double w, double x, double y, double z,
                                        double tol) {
    // A quaternion and its negative are the same rotation. The sign of the dot product picks the
    // one of the two that lies nearer to got, and the largest difference of a component is then
    // held against tol.
    const double dot = got.w * w + got.x * x + got.y * y + got.z * z;
    const double s = dot < 0.0 ? -1.0 : 1.0;
    const double d = std::max({std::fabs(got.w - s * w), std::fabs(got.x - s * x), std::fabs(got.y - s * y),
                               std::fabs(got.z - s * z)});
    if (d <= tol) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "got (" << got.w << ", " << got.x << ", " << got.y << ", " << got.z << "), want ±(" << w << ", "
           << x << ", " << y << ", " << z << ")";
}

// A random rotation of at most maxAngle about a random axis, applied after base.
Eigen::Quaterniond Turned(std::mt19937& rng, const Eigen::Quaterniond& base, double maxAngle) {
    // Three independent normal values, once normalized, give an axis with no preferred direction,
    // which three uniform values would not.
    std::normal_distribution<double> n;
    std::uniform_real_distribution<double> a(0.0, maxAngle);
    Eigen::Vector3d axis(n(rng), n(rng), n(rng));
    // The turn multiplies from the left, and the product is normalized again so that rounding does
    // not build up along a chain of keys.
    return (Eigen::Quaterniond(Eigen::AngleAxisd(a(rng), axis.normalized())) * base).normalized();
}

// Keys in one hemisphere, neighbours less than 90 degrees apart.
std::vector<CZQuat> Chain(std::mt19937& rng, int32_t n, double maxStep) {
    // maxStep bounds the turn between neighbours in radians, and their dot product is the cosine
    // of half that turn. A step of 2.5 gives at least cos 1.25, about 0.32, so neighbours stay in
    // one hemisphere for the steps used here.
    std::vector<CZQuat> q;
    Eigen::Quaterniond cur = Turned(rng, Eigen::Quaterniond::Identity(), M_PI);
    for (int32_t i = 0; i < n; ++i) {
        // Each key in its predecessor's hemisphere, as the references expect.
        if (!q.empty() && ToEigen(q.back()).dot(cur) < 0.0) cur.coeffs() *= -1.0;
        // The stored key is a float copy, while cur goes on in double from key to key.
        q.push_back(FromEigen(cur));
        cur = Turned(rng, cur, maxStep);
    }
    return q;
}

// The times 0.5, 1.25, 2.0 and so on are exact in float, and the first key is not at 0, so a
// forgotten offset by the start time would show.
std::vector<float> Times(int32_t n) {
    std::vector<float> t;
    for (int32_t i = 0; i < n; ++i) t.push_back(0.5f + 0.75f * static_cast<float>(i));
    return t;
}

// Eigen's quaternion log and exp (pure quaternions as 3-vectors).
Eigen::Vector3d Log(const Eigen::Quaterniond& q) {
    // For a unit quaternion the result is the axis scaled by half the rotation angle. atan2 copes
    // with a negative w and, unlike acos, with a w rounded slightly above 1.
    const Eigen::Vector3d v = q.vec();
    const double len = v.norm();
    // A zero vector part has no axis and would divide by zero, so it maps to zero. The explicit
    // Vector3d gives both branches a common type, which Eigen's expression types lack.
    return len == 0.0 ? Eigen::Vector3d::Zero() : Eigen::Vector3d(v * std::atan2(len, q.w()) / len);
}
Eigen::Quaterniond Exp(const Eigen::Vector3d& v) {
    const double len = v.norm();
    // The inverse special case to the one in Log: no rotation, and no division by a zero length.
    if (len == 0.0) return Eigen::Quaterniond::Identity();
    const Eigen::Vector3d s = v * (std::sin(len) / len);
    return {std::cos(len), s.x(), s.y(), s.z()};
}
// Scales the rotation angle by t, so 0 gives the identity, 1 gives q back, and 0.5 turns a 90
// degree rotation into 45 degrees.
Eigen::Quaterniond Power(const Eigen::Quaterniond& q, double t) {
    return Exp(Log(q) * t);
}
Eigen::Quaterniond Control(const Eigen::Quaterniond& prev, const Eigen::Quaterniond& q,
                           const Eigen::Quaterniond& next, double tension) {
    // The conjugate equals the inverse only for unit quaternions, which the keys are up to float
    // rounding.
    const Eigen::Quaterniond inv = q.conjugate();
    // Both logs are taken relative to q. For a steady turn they are opposite and cancel, which
    // leaves the control at q itself; at a clamped end one neighbour is q and only the other log
    // counts.
    const Eigen::Vector3d sum = Log(inv * next) + Log(inv * prev);
    // Tension 0 makes the power the identity, so the control falls back to q. Tension 1 keeps the
    // full offset.
    return (q * Power(Exp(sum * -0.25), tension)).normalized();
}

// The reference takes no tension, so modes 1, 3 and 4 must answer a plain slerp between the two
// keys around x.
TEST(KeyedAnimMapOri, SlerpModesMatchEigenForKeysWithoutExtraTurns) {
    std::mt19937 rng(7811);
    for (int32_t round = 0; round < 20; ++round) {
        // Eigen's slerp takes the shorter way round. Keys kept in one hemisphere make that the
        // same as the direct way, so the choice of path cannot cause a difference.
        const std::vector<CZQuat> q = Chain(rng, 2 + round % 4, 2.5);
        const std::vector<float> t = Times(static_cast<int32_t>(q.size()));
        auto map = ZOriMap(t, q, 1.0f);
        for (int32_t d = 0; d + 1 < static_cast<int32_t>(q.size()); ++d)
            for (float u : {0.1f, 0.25f, 0.5f, 0.8f, 0.97f})
                for (int32_t mode : {1, 3, 4}) {
                    SCOPED_TRACE(testing::Message()
                                 << "round " << round << " key " << d << " u " << u << " mode " << mode);
                    const float x = t[d] + u * (t[d + 1] - t[d]);
                    // The fraction is worked out again from the float x, because x was rounded
                    // when it was computed and no longer stands for exactly u.
                    const double uu =
                        (static_cast<double>(x) - t[d]) / (static_cast<double>(t[d + 1]) - t[d]);
                    // Mode 3 passes the fraction through the ease curve first, while 1 and 4 use
                    // it as it is.
                    const double f = mode == 3 ? SCurve(uu) : uu;
                    const Eigen::Quaterniond want = ToEigen(q[d]).slerp(f, ToEigen(q[d + 1]));
                    CZOrientation out;
                    map->Evaluate(x, mode, 0, 0, out);
                    EXPECT_TRUE(SameRotation(out.GetQuat(), want.w(), want.x(), want.y(), want.z(), 1e-4));
                }
    }
}

TEST(KeyedAnimMapOri, SquadAtTensionOneMatchesGlmIntermediateAndSquad) {
    std::mt19937 rng(7812);
    for (int32_t round = 0; round < 20; ++round) {
        const int32_t n = 2 + round % 5;
        // GLM's squad blends with mix, which does not switch to the shorter path, so the reference
        // depends on neighbours lying in one hemisphere. The smaller step of 1.2 radians also
        // keeps the controls near their keys.
        const std::vector<CZQuat> q = Chain(rng, n, 1.2);
        const std::vector<float> t = Times(n);
        auto map = ZOriMap(t, q, 1.0f);
        std::vector<glm::dquat> g;
        for (const CZQuat& k : q) g.push_back(ToGlm(k));
        // At the ends the missing neighbour is the key itself, which is the rule for an end that
        // does not loop.
        const auto clampedCtl = [&](int32_t i) {
            return glm::intermediate(g[std::max(i - 1, 0)], g[i], g[std::min(i + 1, n - 1)]);
        };
        // In a loop the last key holds the same place as the first, so it is skipped: with four
        // keys, key 0 is preceded by key 2 and key 3 is followed by key 1.
        const int32_t loopPrev0 = n > 1 ? n - 2 : 0, loopNextLast = n > 1 ? 1 : 0;
        const glm::dquat startCtl = glm::intermediate(g[loopPrev0], g[0], g[std::min(1, n - 1)]);
        const glm::dquat endCtl = glm::intermediate(g[std::max(n - 2, 0)], g[n - 1], g[loopNextLast]);
        for (int32_t d = 0; d + 1 < n; ++d)
            for (float u : {0.2f, 0.5f, 0.75f})
                for (int32_t ends : {0, 2}) {
                    SCOPED_TRACE(testing::Message()
                                 << "round " << round << " key " << d << " u " << u << " ends " << ends);
                    const float x = t[d] + u * (t[d + 1] - t[d]);
                    const double uu =
                        (static_cast<double>(x) - t[d]) / (static_cast<double>(t[d + 1]) - t[d]);
                    // The loop controls apply only at the outer end of the first and last
                    // segments. With two keys the single segment uses both.
                    const glm::dquat a = ends == 2 && d == 0 ? startCtl : clampedCtl(d);
                    const glm::dquat b = ends == 2 && d + 1 == n - 1 ? endCtl : clampedCtl(d + 1);
                    // GLM takes the two keys first and then their two controls.
                    const glm::dquat want = glm::squad(g[d], g[d + 1], a, b, uu);
                    CZOrientation out;
                    map->Evaluate(x, 2, ends, ends, out);
                    EXPECT_TRUE(SameRotation(out.GetQuat(), want.w, want.x, want.y, want.z, 1e-4));
                }
    }
}

TEST(KeyedAnimMapOri, SquadAtOtherTensionsFollowsTheControlFormula) {
    std::mt19937 rng(7813);
    std::uniform_real_distribution<float> tension(0.0f, 1.0f);
    for (int32_t round = 0; round < 20; ++round) {
        const int32_t n = 2 + round % 5;
        const std::vector<CZQuat> q = Chain(rng, n, 1.2);
        const std::vector<float> t = Times(n);
        const float k = tension(rng);
        auto map = ZOriMap(t, q, k);
        std::vector<Eigen::Quaterniond> e;
        for (const CZQuat& c : q) e.push_back(ToEigen(c));
        for (int32_t i = 0; i < n; ++i) {
            const Eigen::Quaterniond c = Control(e[std::max(i - 1, 0)], e[i], e[std::min(i + 1, n - 1)], k);
            // The stored control is compared before any evaluation, so a wrong control is told
            // apart from a wrong squad. It is the one for clamped ends; the loop's start control
            // is kept by the map.
            const CZQuat& got = static_cast<const CZAnimKey_Ori&>(*map->GetKey(i)).control;
            EXPECT_TRUE(SameRotation(got, c.w(), c.x(), c.y(), c.z(), 1e-4)) << "key " << i;
        }
        // The loop variant takes the last key but one as the predecessor of key 0.
        const Eigen::Quaterniond start = Control(e[n > 1 ? n - 2 : 0], e[0], e[std::min(1, n - 1)], k);
        EXPECT_TRUE(SameRotation(map->GetStartControl(), start.w(), start.x(), start.y(), start.z(), 1e-4));
        for (int32_t d = 0; d + 1 < n; ++d) {
            const float x = t[d] + 0.4f * (t[d + 1] - t[d]);
            const double u = (static_cast<double>(x) - t[d]) / (static_cast<double>(t[d + 1]) - t[d]);
            // Both ends are 0 in the Evaluate call below, so the neighbours are clamped here even
            // on the outer segments.
            const Eigen::Quaterniond a = Control(e[std::max(d - 1, 0)], e[d], e[d + 1], k);
            const Eigen::Quaterniond b = Control(e[d], e[d + 1], e[std::min(d + 2, n - 1)], k);
            // Squad written out: slerp the keys, slerp the controls, then blend the two by 2u(1 -
            // u). At u = 0.4 that weight is 0.48, and at 0 and 1 it is 0, so the curve passes
            // through the keys.
            const Eigen::Quaterniond want = e[d].slerp(u, e[d + 1]).slerp(2.0 * u * (1.0 - u), a.slerp(u, b));
            CZOrientation out;
            map->Evaluate(x, 2, 0, 0, out);
            EXPECT_TRUE(SameRotation(out.GetQuat(), want.w(), want.x(), want.y(), want.z(), 1e-4))
                << "key " << d;
        }
    }
}

TEST(KeyedAnimMapOri, KeysStepAndHoldAndAKeyWithoutValueReadsTheIdentity) {
    // A 90 degree turn about y: w and y are both the cosine and sine of 45 degrees.
    CZQuat turn{0.70710677f, 0.0f, 0.70710677f, 0.0f};
    auto map = ZReadMap<CZKeyedAnimMap_Ori>(1.0f, {{0, -1,
                                                    [&](ZBytes& b) {
                                                        b.u8(2).floats({turn.w, turn.x, turn.y, turn.z});
                                                    }},
                                                   {1, 0, nullptr}});
    CZOrientation out;
    // Stepping holds key 0 although the key after it has no value.
    map->Evaluate(0.5f, 0, 0, 0, out);
    EXPECT_TRUE(SameRotation(out.GetQuat(), turn.w, turn.x, turn.y, turn.z, 1e-7));
    // out still holds the turn from the call before, so the identity must have been written. The
    // colour map differs here and leaves its output untouched for such a key.
    map->Evaluate(3.0f, 1, 0, 0, out);
    EXPECT_TRUE(out.IsIdentity());
    // Exactly on the key its own value is returned, even in mode 2 with looped ends, where the
    // neighbour has no value to offer.
    map->Evaluate(0.0f, 2, 2, 2, out);
    EXPECT_TRUE(SameRotation(out.GetQuat(), turn.w, turn.x, turn.y, turn.z, 1e-7))
        << "on a key in every mode";
    // Only a key that owns its value accepts a new one; the same call on key 0 succeeds.
    EXPECT_FALSE(map->SetKeyValue(1, out)) << "a key whose value lives in a table";
    EXPECT_TRUE(map->SetKeyValue(0, CZOrientation{}));
}

}  // namespace keyed_anim_map_ori_test
