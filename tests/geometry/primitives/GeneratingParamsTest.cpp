// The generating parameters of every procedural geometry: writable while the
// geometry follows them, read only once it is frozen, and (but for the text,
// whose setters still store) a write while frozen changes nothing.
// Parameters that do not generate keep their writability either way.
#include "geometry/curves/CircleCurve.h"
#include "geometry/curves/RectangleCurve.h"
#include "geometry/primitives/MeshCone.h"
#include "geometry/primitives/MeshCube.h"
#include "geometry/primitives/MeshCylinder.h"
#include "geometry/primitives/MeshExtrusion.h"
#include "geometry/primitives/MeshGrid.h"
#include "geometry/primitives/MeshRevolution.h"
#include "geometry/primitives/MeshSphere.h"
#include "geometry/text/TextGeom.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace generating_params_test {

// One row of the table the test walks: a label for failure messages, a way to build the geometry,
// and the parameters sorted by how freezing affects them. A parameter listed under generating must
// turn read only when frozen; one listed under others must not.
struct ZGeneratingCase {
    const char* name;
    std::function<std::unique_ptr<CZGeometry>()> make;
    std::vector<CZParamID> generating;
    std::vector<CZParamID> others;  // writable, frozen or not
    // True for the rows that leave it out. The text row sets it to false, because its setters
    // store even while frozen, so for that row only the writable flag is tested.
    bool frozenIgnoresWrites = true;
};

// Returns a factory rather than an object, so the table holds no geometry. The loop builds each
// one when it reaches the row, with default parameters and not yet frozen.
template <typename T>
std::function<std::unique_ptr<CZGeometry>()> Make() {
    return [] { return std::make_unique<T>(); };
}

// A write of another value of the parameter's kind.
void WriteAnotherValue(CZGeometry& g, CZParamID id) {
    // The write has to differ from the current value, or a geometry that wrongly accepted it would
    // still compare equal. Each branch therefore reads first and derives its value from what it
    // read.
    switch (g.GetParamType(id)) {
        case CZValueKind::Bool:
            g.SetBool(id, !g.GetBool(id));
            break;
        case CZValueKind::Long:
            g.SetLong(id, 0, g.GetLong(id, 0) + 1);
            break;
        case CZValueKind::Float:
            g.SetFloat(id, 0, g.GetFloat(id, 0) + 0.5f);
            break;
        case CZValueKind::Vct2: {
            CZVector2 v;
            g.GetVct2(id, 0, v);
            g.SetVct2(id, 0, CZVector2{v.x + 0.5f, v.y + 0.25f});
            break;
        }
        case CZValueKind::Vct3: {
            CZVector3 v;
            g.GetVct3(id, 0, v);
            // Turning the components round and adding one to a single component gives a different
            // vector even when the three are equal: (1, 1, 1) becomes (2, 1, 1) and (0, 1, 0)
            // becomes (1, 0, 1).
            g.SetVct3(id, 0, CZVector3{v.z + 1.0f, v.x, v.y});
            break;
        }
        default:
            // FAIL returns from this function only, which is why the function returns void. The
            // calling loop carries on with the next parameter, and the test is still marked as
            // failed.
            FAIL() << id << " has no kind this test writes";
    }
}

TEST(GeneratingParams, WritableUntilFrozenAndIgnoredWhileFrozen) {
    using namespace zprimparam;
    using namespace zcurve;
    const ZGeneratingCase cases[] = {
        {"cube", Make<CZMeshCube>(), {zcubeparam::kSizeX, zcubeparam::kSizeY, zcubeparam::kSizeZ}, {}},
        {"grid", Make<CZMeshGrid>(), {kGridColumns, kGridRows}, {}},
        {"cylinder",
         Make<CZMeshCylinder>(),
         {kCylinderHeight, kCylinderDiameter, kCylinderSegments, kCylinderRings, kCylinderTopCap,
          kCylinderBottomCap},
         {}},
        {"cone", Make<CZMeshCone>(), {kConeHeight, kConeDiameter, kConeSegments, kConeRings}, {}},
        {"sphere", Make<CZMeshSphere>(), {kSphereRadius, kSphereSegments, kSphereStacks}, {}},
        {"revolution",
         Make<CZMeshRevolution>(),
         {kRevolutionAxis, kRevolutionSegments, kRevolutionSweep, kRevolutionStartCap, kRevolutionEndCap,
          kRevolutionCloseSweep, kRevolutionAxisPreset},
         {}},
        {"extrusion",
         Make<CZMeshExtrusion>(),
         {kExtrusionTwist, kExtrusionScale, kExtrusionSegments, kExtrusionDepth, kExtrusionStartCap,
          kExtrusionEndCap},
         {}},
        {"circle",
         Make<CZCircleCurve>(),
         {kCirclePointCount, kCircleRadius, kCircleSweep},
         {kLevel, kClosed}},
        {"rectangle", Make<CZRectangleCurve>(), {kRectangleWidth, kRectangleHeight}, {kLevel}},
        {"text",
         Make<CZTextGeom>(),
         {ztextparam::kStyle, ztextparam::kExtruded, ztextparam::kQuality, ztextparam::kExtrusionDepth,
          ztextparam::kStoreOutlines},
         {ztextparam::kPointSize, ztextparam::kAlignment, zmeshparam::kSmooth},
         false},
    };
    for (const ZGeneratingCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CZGeometry> g = c.make();
        // Checked before freezing, so that a parameter which is read only from the start can't
        // pass for one that freezing has locked.
        for (CZParamID id : c.generating) EXPECT_TRUE(g->IsParamWritable(id)) << id;
        for (CZParamID id : c.others) EXPECT_TRUE(g->IsParamWritable(id)) << id;

        g->SetBool(zgeomparam::kFrozen, true);
        // Fatal, since the checks below mean nothing if the geometry did not freeze.
        ASSERT_TRUE(g->IsFrozen());
        for (CZParamID id : c.generating) {
            EXPECT_FALSE(g->IsParamWritable(id)) << id;
            if (!c.frozenIgnoresWrites) continue;
            CZTypedValue before, after;
            before.ClearAndSetKind(g->GetParamType(id));
            g->GetValue(id, before);
            WriteAnotherValue(*g, id);
            // The kind is asked for again after the write, so a parameter whose kind had changed
            // would show up as a difference too.
            after.ClearAndSetKind(g->GetParamType(id));
            g->GetValue(id, after);
            EXPECT_TRUE(after.Equals(before)) << id << " changed while frozen";
        }
        for (CZParamID id : c.others) EXPECT_TRUE(g->IsParamWritable(id)) << id;
    }
}

}  // namespace generating_params_test
