/*
 * Plays sequences of lock, unlock and setting steps on a test geometry and compares the change
 * counters, the rebuild count and the stale bits they leave. The table-driven test takes a new
 * geometry for each case, brings its bounds up to date, runs the steps in order and only then
 * looks at the result. The mask given to a lock decides both which counters move when that lock
 * closes and whether a pending rebuild runs when it opens. The remaining tests cover the scoped
 * guard, rebuilds set off by reading calls, and the two geometry kinds that rebuild only from a
 * profile.
 */
#include "geometry/model/GeometryAccess.h"

#include "tests/geometry/GeometryTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <string>
#include <vector>

namespace geometry_access_test {

// One step of a lock sequence.
struct Step {
    enum Kind { Lock, Unlock, SetParam, Force, Freeze, Thaw } kind;
    // Read for Lock steps only; the other kinds leave it at 0.
    ZGeomAccess mask = 0;
};

Step L(ZGeomAccess mask) {
    return {Step::Lock, mask};
}
Step U() {
    return {Step::Unlock};
}
Step P() {
    return {Step::SetParam};
}
Step F() {
    return {Step::Force};
}
Step Freeze() {
    return {Step::Freeze};
}
Step Thaw() {
    return {Step::Thaw};
}

// Counters in the order shape, normal settings, topology, parameters,
// colours, texture coordinates, modes.
using Counters = std::array<int32_t, 7>;

struct LockCase {
    // Also becomes the gtest parameter name, so two cases must still differ after each character
    // that is not a letter or digit has turned into an underscore.
    const char* name;
    bool procedural;
    std::vector<Step> steps;
    Counters counters;
    int32_t regenerations;
    uint8_t staleBits;  // state bits 0..2 at the end
};

// Casts 0 to 6 to the counter enum, so the columns of the case table follow the enum's numeric
// order. Renumbering the enum would shift them.
Counters Read(const CZGeometry& g) {
    Counters c{};
    for (int32_t i = 0; i < 7; ++i)
        c[static_cast<size_t>(i)] = g.GetChangeCounter(static_cast<ZGeomCounter>(i));
    return c;
}

// Every regeneration of the procedural double runs its builder once, whose
// own 0x8100 bracket advances shape and topology by one each.
const LockCase kCases[] = {
    {"unlock of 0x8100 moves shape and topology once each",
     false,
     {L(0x8100), U()},
     {1, 0, 1, 0, 0, 0, 0},
     0,
     7},
    {"0x500000 moves the colours counter once", false, {L(0x500000), U()}, {0, 0, 0, 0, 1, 0, 0}, 0, 0},
    {"all shape bits move the shape counter once", false, {L(0xF00), U()}, {1, 0, 0, 0, 0, 0, 0}, 0, 7},
    {"0x200 moves shape without marking bounds stale", false, {L(0x200), U()}, {1, 0, 0, 0, 0, 0, 0}, 0, 0},
    {"normal settings, texture coordinates and modes",
     false,
     {L(0x10000000), U(), L(0x200000), U(), L(0x40000000), U()},
     {0, 1, 0, 0, 0, 1, 1},
     0,
     0},
    {"the normal mode bit moves no counter", false, {L(0x80000000), U()}, {0, 0, 0, 0, 0, 0, 0}, 0, 0},
    {"reading masks change nothing at unlock", false, {L(0x7701F), U()}, {0, 0, 0, 0, 0, 0, 0}, 0, 0},
    {"each unlock acts on its own bracket",
     false,
     {L(0x100), L(0x8000), U(), U()},
     {1, 0, 1, 0, 0, 0, 0},
     0,
     7},
    {"an unlock without a lock changes nothing", false, {U(), U()}, {0, 0, 0, 0, 0, 0, 0}, 0, 0},
    {"a fresh procedural geometry is not rebuilt", true, {L(1), U()}, {0, 0, 0, 0, 0, 0, 0}, 0, 0},
    {"a parameter change is rebuilt by the next reading lock",
     true,
     {P(), L(0x1000), U()},
     {1, 0, 1, 1, 0, 0, 0},
     1,
     7},
    {"a writing lock does not rebuild", true, {P(), L(0x100), U()}, {1, 0, 0, 1, 0, 0, 0}, 0, 7},
    {"two parameter changes between reads rebuild once",
     true,
     {P(), P(), L(1), U(), L(0x40000), U()},
     {1, 0, 1, 2, 0, 0, 0},
     1,
     7},
    {"every reading bit runs the check", true, {P(), L(0x20000), U()}, {1, 0, 1, 1, 0, 0, 0}, 1, 7},
    {"the force flag rebuilds without a parameter change",
     true,
     {F(), L(1), U(), L(1), U()},
     {1, 0, 1, 0, 0, 0, 0},
     1,
     7},
    {"a frozen geometry is not rebuilt", true, {Freeze(), P(), L(1), U()}, {0, 0, 0, 1, 0, 0, 0}, 0, 0},
    {"clearing frozen rebuilds at the next read",
     true,
     {Freeze(), Thaw(), L(1), U()},
     {1, 0, 1, 1, 0, 0, 0},
     1,
     7},
    {"a nested reading lock inside an open bracket rebuilds once",
     true,
     {P(), L(0x100), L(1), U(), L(1), U(), U()},
     {2, 0, 1, 1, 0, 0, 0},
     1,
     7},
};

class LockSequence : public testing::TestWithParam<LockCase> {};

// For the steps P, L(0x1000), U on a procedural geometry, the size change advances the parameters
// counter, the reading lock runs the builder, and the builder's own bracket advances shape and
// topology. The unlock of a reading mask adds nothing, which gives {1, 0, 1, 1, 0, 0, 0} with one
// regeneration and all three stale bits set.
TEST_P(LockSequence, GivesTheCountersAndRegenerations) {
    const LockCase& c = GetParam();
    CZTestGeometry g;
    g.procedural = c.procedural;
    // Start from clean bounds so that the stale bits show what the sequence did.
    g.UpdateBBox();
    g.UpdateVolume();
    g.UpdateCentroid();
    for (const Step& step : c.steps) {
        switch (step.kind) {
            case Step::Lock:
                g.Lock(step.mask);
                break;
            case Step::Unlock:
                g.Unlock();
                break;
            case Step::SetParam:
                // Adding one makes each step a real change of size, so two in a row count as two
                // parameter changes.
                g.SetSize(g.size + 1);
                break;
            case Step::Force:
                g.SetForceRegeneration(true);
                break;
            case Step::Freeze:
                g.SetFrozen(true);
                break;
            case Step::Thaw:
                // The table expects a freeze and thaw pair to advance the parameters counter once,
                // although the size never changed.
                g.SetFrozen(false);
                break;
        }
    }
    EXPECT_EQ(Read(g), c.counters);
    EXPECT_EQ(g.GetRegenerationCount(), c.regenerations);
    // The builder's own tally must match the geometry's, so a regeneration that bypassed the
    // builder would show here.
    EXPECT_EQ(g.builds, c.regenerations);
    EXPECT_EQ(g.GetLockDepth(), 0);
    // Holds after a Force step too: the rebuild uses the flag up, which is why the second reading
    // lock of that case does not rebuild again.
    EXPECT_FALSE(g.GetForceRegeneration());
    EXPECT_EQ(g.GetStateBits() & 7, c.staleBits);
}

INSTANTIATE_TEST_SUITE_P(Geometry, LockSequence, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<LockCase>& info) {
                             // Turns the case name into letters, digits and underscores, the
                             // characters gtest accepts. The cast matters because isalnum is
                             // undefined for a negative char.
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

TEST(GeometryLock, WritingPositionsMarksCleanBoundsStale) {
    CZTestGeometry g;
    {
        CZGeometryLock lock(g, zgeom::kRebuild);
        g.InsertVertices(2, 0);
    }
    g.UpdateBBox();
    g.UpdateVolume();
    g.UpdateCentroid();
    // The bits must be clear first, or the check for 7 at the end would pass without the writing
    // lock having done anything.
    ASSERT_EQ(g.GetStateBits() & 7, 0);
    { CZGeometryLock lock(g, zgeom::kWriteTopology); }
    EXPECT_EQ(g.GetStateBits() & 7, 0) << "a topology change alone leaves the bounds";
    { CZGeometryLock lock(g, zgeom::kWritePositions); }
    // No position was written inside the bracket; the mask alone marks the bounds stale.
    EXPECT_EQ(g.GetStateBits() & 7, 7);
}

TEST(GeometryLock, GuardClosesTheBracketOnEveryPath) {
    CZTestGeometry g;
    // The early call closes one topology bracket; the other closes the colour bracket first and
    // then a second topology bracket, because locals are destroyed in reverse order. That gives
    // topology 2 and colours 1.
    const auto work = [&](bool early) {
        CZGeometryLock lock(g, zgeom::kWriteTopology);
        if (early) return 1;
        CZGeometryLock inner(g, zgeom::kWriteVertexColors);
        return 2;
    };
    work(true);
    work(false);
    EXPECT_EQ(g.GetLockDepth(), 0);
    EXPECT_EQ(g.GetChangeCounter(ZGeomCounter::Topology), 2);
    EXPECT_EQ(g.GetChangeCounter(ZGeomCounter::Colors), 1);
}

TEST(GeometryLock, RegenerationRebuildsThroughTheBuilderAndTakesSnapshots) {
    CZTestGeometry g;
    g.procedural = true;
    g.SetSize(4);
    EXPECT_EQ(g.GetParamCount(zgeomparam::kPosition), 4) << "the count query reads under a lock";
    EXPECT_EQ(g.builds, 1);
    // Nothing moved since: further reads do not rebuild.
    EXPECT_EQ(g.GetLong(zgeomparam::kVertexCount, 0), 4);
    EXPECT_EQ(g.builds, 1);
    CZVector3 p;
    g.GetVct3At(zgeomparam::kPosition, 3, 0, p);
    EXPECT_EQ(p, (CZVector3{3, 0, 0}));
}

TEST(GeometryLock, RevolutionsAndExtrusionsRebuildOnlyFromTheirProfile) {
    for (int32_t kind : {CZGeometry::kRevolutionClassID, CZGeometry::kExtrusionClassID}) {
        CZTestGeometry g;
        g.procedural = true;
        g.kindOf = kind;
        g.SetSize(2);
        // Neither a direct call nor a reading lock may run the builder for these kinds, even with
        // a size change pending.
        g.Regenerate();
        { CZGeometryLock lock(g, zgeom::kReadPositions); }
        EXPECT_EQ(g.builds, 0) << kind;
        // Counts as a regeneration even with null arguments, as long as the geometry is not
        // frozen.
        g.RegenerateFromProfile(nullptr, nullptr);
        EXPECT_EQ(g.GetRegenerationCount(), 1) << kind;
        g.SetFrozen(true);
        g.RegenerateFromProfile(nullptr, nullptr);
        EXPECT_EQ(g.GetRegenerationCount(), 1) << "frozen: " << kind;
    }
}

}  // namespace geometry_access_test
