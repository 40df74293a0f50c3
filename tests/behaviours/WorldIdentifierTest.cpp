// World identifiers read entity parameters in each read mode, in display
// units when the script map asks for them; expected values come from Eigen
// and from the units' own factors.
#include "behaviours/scripts/JSNode.h"
#include "scene/entity/CustomParamSet.h"
#include "scene/materials/Material.h"
#include "scene/objects/FullKS.h"
#include "tests/behaviours/ExpressionTestSupport.h"
#include "tests/foundation/math/MathTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace world_identifier_test {

using K = CZValueKind;
// Turns the expected radians into degrees: 0.1 becomes about 5.73.
constexpr double kDegrees = 180.0 / std::numbers::pi;

// Holds one source entity for each sort of parameter the tests read. Google Test builds a new
// fixture for each test, so the custom parameters are added once per instance and no test sees
// another's changes.
class WorldIdentifierTest : public ::testing::Test {
protected:
    // Ids of the custom parameters added to entity alone; pose and material do not get them.
    static constexpr CZParamID kVct4 = 30900101;
    static constexpr CZParamID kVct2 = 30900102;
    static constexpr CZParamID kLong = 30900103;

    WorldIdentifierTest() {
        pose.SetPositionXYZ(1, 2, 3);
        CZOrientation o;
        // Radians, and three different angles, so a read that picks the wrong one cannot match.
        // The expected rotation in the mode test is built from the same three numbers, so change
        // both together.
        o.SetEulerXYZ(0.1f, 0.2f, 0.3f);
        pose.SetOrientation(o);
        material.SetColor(CZMaterial::kMainColor, 0, CZColor(0.2f, 0.4f, 0.6f, 1));
        // Element 0 differs from element 1 in each component, so a read that ignored the element
        // index would give 9s instead of 4, 5, 6.
        entity.points = {{9, 9, 9}, {4, 5, 6}};
        CZTypedValue v;
        v.SetVct4(CZVector4{1, 2, 3, 4});
        entity.EnsureCustomParams().Add(kVct4, "four", v);
        v.SetVct2(5, 6);
        entity.EnsureCustomParams().Add(kVct2, "two", v);
        v.SetLong(-7);
        entity.EnsureCustomParams().Add(kLong, "long", v);
    }

    // Evaluates a world identifier on the parameter (element) in a mode.
    int32_t Read(CZEntity* e, CZParamID id, int32_t mode, int32_t unit, bool displayUnits, CZTypedValue& out,
                 int32_t element = 0) {
        // Sets the fields of a fresh node directly, with no record bytes involved, so nothing
        // carries over from one read to the next. The returned code is 1 when out holds a value
        // and 0 when the mode or parameter gives none.
        CZJSNode_WorldIdentifier node;
        node.m_target.SetParamElement(e, id, element);
        node.m_readMode = mode;
        node.m_unitCode = unit;
        return node.Evaluate(displayUnits, out, &framework);
    }

    ZStreamFramework framework;
    CZFullKS pose;
    CZMaterial material;
    CZTestEntity entity;
};

// One read and its expected result. The components in want follow the order in which the test
// unpacks the kind: x, y, z for a Vct3, and r, g, b for a colour, whose alpha is not compared.
struct ZModeRow {
    const char* name;
    // Indexes both the targets and ids arrays in the test, so a new source needs an entry at the
    // same position in each.
    int which;  // 0 pose position, 1 pose orientation, 2 colour, 3 Vct4, 4 Vct2, 5 long, 6 point element 1
    int32_t mode;
    int32_t unit;
    bool displayUnits;
    K kind;  // None: no value
    std::vector<double> want;
};

TEST_F(WorldIdentifierTest, EveryReadModePicksItsPartOfTheParameter) {
    // Eigen computes the matrix, axis and angle from the fixture's Euler angles, which keeps the
    // expected values independent of the code under test.
    const Eigen::Matrix3d rotation = mathtest::EulerMatrix(0.1, 0.2, 0.3);
    const Eigen::AngleAxisd axisAngle(rotation);
    const double angle = axisAngle.angle();
    const Eigen::Vector3d axis = axisAngle.axis();
    // Modes 2 to 4 pick x, y, z, and the rows for 6 and 7 pick the same parts as 3 and 4. A Vct4
    // is shifted by one: from (1, 2, 3, 4), mode 1 gives 1, mode 2 gives 2 and mode 4 gives 4.
    // Modes 12 to 14 expect the columns of the rotation matrix, since column 0 is where the local
    // x axis points. With unit 3 the position (1, 2, 3) reads as (100, 200, 300), while unit 7
    // leaves its first component at 1.
    const std::vector<ZModeRow> rows = {
        {"0: the position as read", 0, 0, 0, true, K::Vct3, {1, 2, 3}},
        {"0: a long", 5, 0, 0, true, K::Long, {-7}},
        {"0: an array element", 6, 0, 0, true, K::Vct3, {4, 5, 6}},
        {"1: the first stored component of a Vct4", 3, 1, 0, true, K::Float, {1}},
        {"1: not of a Vct3", 0, 1, 0, true, K::None, {}},
        {"2: x", 0, 2, 0, true, K::Float, {1}},
        {"3: y", 0, 3, 0, true, K::Float, {2}},
        {"4: z", 0, 4, 0, true, K::Float, {3}},
        {"5, 6, 7: the same", 0, 6, 0, true, K::Float, {2}},
        {"2: red", 2, 2, 0, true, K::Float, {0.2}},
        {"7: blue", 2, 7, 0, true, K::Float, {0.6}},
        {"2: a Vct4 starts at its second component", 3, 2, 0, true, K::Float, {2}},
        {"4: and ends at its fourth", 3, 4, 0, true, K::Float, {4}},
        {"3: y of a Vct2", 4, 3, 0, true, K::Float, {6}},
        {"4: a Vct2 has no z", 4, 4, 0, true, K::None, {}},
        {"2: not of a long", 5, 2, 0, true, K::None, {}},
        {"2: the first Euler angle", 1, 2, 0, true, K::Float, {0.1}},
        {"7: the third Euler angle", 1, 7, 0, true, K::Float, {0.3}},
        {"8: the rotation axis", 1, 8, 0, true, K::Vct3, {axis.x(), axis.y(), axis.z()}},
        {"9: the rotation angle", 1, 9, 0, true, K::Float, {angle}},
        {"9: not of a float", 5, 9, 0, true, K::None, {}},
        {"10: a float", 2, 10, 0, true, K::None, {}},
        {"11: anything", 2, 11, 0, true, K::Color, {0.2, 0.4, 0.6}},
        {"12: the local x axis", 1, 12, 0, true, K::Vct3, {rotation(0, 0), rotation(1, 0), rotation(2, 0)}},
        {"13: the local y axis", 1, 13, 0, true, K::Vct3, {rotation(0, 1), rotation(1, 1), rotation(2, 1)}},
        {"14: the local z axis", 1, 14, 0, true, K::Vct3, {rotation(0, 2), rotation(1, 2), rotation(2, 2)}},
        {"15: no mode", 0, 15, 0, true, K::None, {}},
        // Display units.
        {"9 in degrees", 1, 9, 2, true, K::Float, {angle * kDegrees}},
        {"9 in radians when the map says so", 1, 9, 2, false, K::Float, {angle}},
        {"8: never converted", 1, 8, 2, true, K::Vct3, {axis.x(), axis.y(), axis.z()}},
        {"2 of the orientation in degrees", 1, 2, 2, true, K::Float, {0.1 * kDegrees}},
        {"0: the position in percent", 0, 0, 3, true, K::Vct3, {100, 200, 300}},
        {"0: the position's later components in percent", 0, 0, 7, true, K::Vct3, {1, 200, 300}},
        {"3: a component in percent", 0, 3, 3, true, K::Float, {200}},
        {"a unit without rule for the kind", 5, 0, 2, true, K::Long, {-7}},
    };
    // Parallel to ids below; the last four entries are the same entity, told apart by parameter
    // id.
    CZEntity* targets[] = {&pose, &pose, &material, &entity, &entity, &entity, &entity};
    const CZParamID ids[] = {
        CZFullKS::kPosition,     CZFullKS::kOrientation, CZMaterial::kMainColor, kVct4, kVct2, kLong,
        CZTestEntity::kOwnPoints};
    for (const ZModeRow& row : rows) {
        // Names the row in any failure message, since all rows share the same assertions.
        SCOPED_TRACE(row.name);
        CZTypedValue v;
        const int32_t code = Read(targets[row.which], ids[row.which], row.mode, row.unit, row.displayUnits, v,
                                  row.which == 6 ? 1 : 0);
        // A row without a value checks the code alone; v is not looked at.
        if (row.kind == K::None) {
            EXPECT_EQ(code, 0);
            continue;
        }
        ASSERT_EQ(code, 1);
        // Has to stop the test on a mismatch, because the switch below goes by the expected kind
        // and dereferences the pointers that GetVct3 and GetColor return.
        ASSERT_EQ(v.GetKind(), row.kind);
        std::vector<double> got;
        switch (row.kind) {
            case K::Float:
                got = {v.GetFloat()};
                break;
            case K::Long:
                got = {static_cast<double>(v.GetLong())};
                break;
            case K::Vct3:
                got = {v.GetVct3()->x, v.GetVct3()->y, v.GetVct3()->z};
                break;
            case K::Color:
                got = {v.GetColor()->r, v.GetColor()->g, v.GetColor()->b};
                break;
            default:
                // A row of a kind without a case ends the test here, so a new kind needs its own
                // unpacking above.
                FAIL();
        }
        // Keeps want[i] in range in the loop below, which runs over got.
        ASSERT_EQ(got.size(), row.want.size());
        // The tolerance grows with the expected value, as the results are floats: about 0.0001
        // near zero and 0.03 for 300.
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], row.want[i], 1e-4 * (1 + std::fabs(row.want[i])));
    }
}

// Mode 0 returns the whole orientation, so the conversion has to show in its Euler angles: the
// second one, 0.2 radians, reads as about 11.46.
TEST_F(WorldIdentifierTest, OrientationsInDisplayUnitsShowTheirEulerAnglesInDegrees) {
    CZTypedValue v;
    ASSERT_EQ(Read(&pose, CZFullKS::kOrientation, 0, 2, true, v), 1);
    ASSERT_EQ(v.GetKind(), K::Ori);
    // Comes before GetEuler so that the angles compared are those of the orientation just
    // returned.
    v.GetOri()->SyncEuler();
    EXPECT_NEAR(v.GetOri()->GetEuler().y, 0.2 * kDegrees, 1e-3);
}

// Covers two ways to have nothing to read: a node whose target was never set, which also reports
// invalid links and no world references, and a real entity asked for an id that the fixture never
// adds. Both evaluate to 0.
TEST_F(WorldIdentifierTest, NoEntityOrAParameterItDoesNotHaveGivesNoValue) {
    CZTypedValue v;
    CZJSNode_WorldIdentifier node;
    EXPECT_EQ(node.Evaluate(true, v, &framework), 0);
    EXPECT_FALSE(node.AreLinksValid());
    EXPECT_EQ(node.CountWorldRefs(), 0);
    EXPECT_EQ(Read(&pose, 30900999, 0, 0, true, v), 0);
}

}  // namespace world_identifier_test
