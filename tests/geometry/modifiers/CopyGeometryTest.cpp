/*
 * Exercises a modifier that puts a mesh's kept positions back into its vertices, so that deformers
 * running after it start from the undeformed shape. One helper builds a tetrahedron whose current
 * positions differ from its kept ones, another compares the two sets. The tests first evaluate the
 * modifier directly, then run it in a processing graph beside a deformer, then ask whether it is
 * due for several processor states. The last ones destroy the target before the modifier and
 * compare its records byte for byte.
 */
#include "geometry/modifiers/CopyGeometry.h"

#include "geometry/meshes/MeshSurface.h"
#include "tests/geometry/MeshTestSupport.h"
#include "tests/geometry/ModifierTestSupport.h"
#include "tests/scene/processing/PDGTestSupport.h"

#include <gtest/gtest.h>

namespace copy_geometry_test {

using namespace zmodtest;

// A mesh with kept positions whose current positions were deformed.
void MakeDeformed(CZMeshSurface& mesh) {
    zmeshtest::MakeTetrahedron(mesh);
    // The separate positions are made before the edit below, so the kept set holds the tetrahedron
    // as built. Made afterwards, both sets would hold the deformed positions and there would be
    // nothing to restore.
    mesh.CreateSeparatePositions();
    CZGeometryLock lock(mesh, zgeom::kWritePositions);
    // Doubling and raising by 1 takes (1, 0, 0) to (2, 1, 0). The one point this map leaves in
    // place is (0, -1, 0), so distinct vertices cannot all stay where they were.
    for (CZVertex& v : mesh.CZGeometry::GetVertices()) v.position = v.position * 2.0f + CZVector3{0, 1, 0};
}

// Stops at the first vertex that differs, so true means the whole mesh matches its kept positions.
bool AtKeptPositions(const CZMeshSurface& mesh) {
    const auto kept = mesh.GetKeptPositions();
    const auto vertices = static_cast<const CZGeometry&>(mesh).GetVertices();
    for (size_t i = 0; i < vertices.size(); ++i)
        if (!vertices[i].position.IsEqual(kept[i])) return false;
    return true;
}

TEST(CopyGeometry, EvaluateWritesTheKeptPositionsBackIntoTheVertices) {
    CZMeshSurface mesh;
    MakeDeformed(mesh);
    ASSERT_FALSE(AtKeptPositions(mesh));
    // Read after the deformation, which may itself have moved the counter, so the check below
    // measures the evaluation alone.
    const int32_t shape = mesh.GetChangeCounter(ZGeomCounter::Shape);
    CZCopyGeometry copy;
    ZPosedShape owner(&mesh);
    copy.SetTargetFromShape(&owner.shape);
    EXPECT_TRUE(copy.IsLoaded());
    EXPECT_EQ(copy.GetTargetGeometry(), &mesh);
    EXPECT_EQ(copy.Evaluate(), 7);
    EXPECT_TRUE(AtKeptPositions(mesh));
    // The whole evaluation counts as one shape change, not one per vertex.
    EXPECT_EQ(mesh.GetChangeCounter(ZGeomCounter::Shape), shape + 1);
}

TEST(CopyGeometry, PortsAndPriorityOrderItBeforeTheDeformersOfItsTarget) {
    CZMeshSurface mesh;
    MakeDeformed(mesh);
    CZCopyGeometry copy;
    copy.SetName("copy");
    ZPosedShape owner(&mesh);
    copy.SetTargetFromShape(&owner.shape);
    EXPECT_EQ(copy.GetPriority(), 1100);
    // The bound for input 0, the mesh, lies one below the copy's own priority: 1100 - 1 = 1099.
    EXPECT_EQ(copy.GetInputBound(0), 1099);
    EXPECT_EQ(copy.GetInputBound(1), 1000000);
    ZProcessorPort in = ZGetInputPort(copy, 0), out = ZGetOutputPort(copy, 0);
    EXPECT_EQ(in.entity, &mesh);
    EXPECT_EQ(in.id, zparam::kAny);
    EXPECT_EQ(out.entity, &mesh);

    // A deformer added first, reading and writing the mesh: the copy still
    // runs first, so the deformer starts from the kept positions.
    std::vector<std::string> log;
    CZTestProcessor deformer("deformer", &log);
    deformer.deformer = true;
    // Leaves the dirty mark as what makes the deformer due; otherwise the evaluation that expects
    // nothing to run would count a second run.
    deformer.needsUpdate = false;
    deformer.Reads(&mesh, zparam::kAny).Writes(&mesh, zparam::kAny);
    bool startedFromKept = false;
    deformer.onEvaluate = [&] {
        // Sampled before the loop below raises the vertices; afterwards the mesh no longer matches
        // its kept positions.
        startedFromKept = AtKeptPositions(mesh);
        CZGeometryLock lock(mesh, zgeom::kWritePositions);
        for (CZVertex& v : mesh.CZGeometry::GetVertices()) v.position.y += 1.0f;
    };
    ZFakeRoleFramework<ZFakeEntityServices> fw;
    CZPDG graph;
    // Both processors read and write the same mesh, so the ports alone do not say which goes
    // first. The casts give the list one element type.
    for (CZProcessor* p : {static_cast<CZProcessor*>(&deformer), static_cast<CZProcessor*>(&copy)}) {
        graph.AddProcessor(p);
        graph.EnableProcessor(p);
    }
    deformer.SetDirty(true);
    graph.Evaluate(fw);
    EXPECT_EQ(ZOrderNames(graph), "copy deformer");
    EXPECT_TRUE(startedFromKept);
    EXPECT_EQ(deformer.evaluations, 1);
    // Nothing due: neither runs; the deformer marked dirty again: both run.
    graph.Evaluate(fw);
    EXPECT_EQ(deformer.evaluations, 1);
    // The deformer's raise of 1 is still in the vertices. Had the copy run by itself, it would
    // have wiped that result.
    EXPECT_FALSE(AtKeptPositions(mesh));
    // Just the deformer is marked, so the copy has to find out by itself that it is due. If it
    // stayed idle, the deformer would start from its last result, already raised by 1, and
    // startedFromKept would turn false.
    deformer.SetDirty(true);
    graph.Evaluate(fw);
    EXPECT_EQ(deformer.evaluations, 2);
    EXPECT_TRUE(startedFromKept);
    // Taken down in the reverse of the setup steps: disabled first, then removed.
    graph.DisableProcessor(&deformer);
    graph.DisableProcessor(&copy);
    graph.RemoveProcessor(&deformer);
    graph.RemoveProcessor(&copy);
}

// One due deformer makes the copy due, and then the target's other active deformers must run too:
// the reset wipes their results along with the rest.
TEST(CopyGeometry, NeedsUpdateAnswersByTheActiveDeformersOfItsTargetAndMarksThemDirty) {
    struct Row {
        const char* name;
        bool active, deformer, dirty, always, needs;
        // Serves two checks: the copy's answer, and whether the deformer that was not due has been
        // marked dirty.
        bool expected;
    };
    // The row's processor beside a second active deformer that is not due
    // and an inactive deformer that is dirty.
    const Row rows[] = {
        {"the only due deformer is inactive", false, true, true, true, true, false},
        {"a dirty one", true, true, true, false, false, true},
        {"one always evaluated", true, true, false, true, false, true},
        {"one needing an update", true, true, false, false, true, true},
        {"one not due", true, true, false, false, false, false},
        {"a dirty writer that is no deformer", true, false, true, false, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CZMeshSurface mesh;
        zmeshtest::MakeTetrahedron(mesh);
        CZCopyGeometry copy;
        ZPosedShape owner(&mesh);
        copy.SetTargetFromShape(&owner.shape);
        CZTestProcessor p, other, idle;
        p.deformer = row.deformer;
        p.needsUpdate = row.needs;
        other.deformer = idle.deformer = true;
        other.needsUpdate = idle.needsUpdate = false;
        for (CZTestProcessor* q : {&p, &other, &idle}) q->Writes(&mesh, zparam::kAny);
        CZPDG graph;
        for (CZTestProcessor* q : {&p, &other}) {
            // Inactive here means left out of the graph: the processor still names the mesh as its
            // output but is never enabled.
            if (q == &p && !row.active) continue;
            graph.AddProcessor(q);
            graph.EnableProcessor(q);
        }
        // The flags are set after the graph setup, so the row's values are the ones in force when
        // the copy is asked.
        p.SetDirty(row.dirty);
        p.SetAlwaysEvaluate(row.always);
        idle.SetDirty(false);
        other.SetDirty(false);
        // This call must come before the next check because it has a side effect: other starts
        // clean and turns dirty exactly when the answer is yes.
        EXPECT_EQ(copy.NeedsUpdate(), row.expected);
        EXPECT_EQ(other.IsDirty(), row.expected);
        EXPECT_FALSE(idle.IsDirty());
        for (CZTestProcessor* q : {&p, &other}) {
            graph.DisableProcessor(q);
            graph.RemoveProcessor(q);
        }
    }
}

TEST(CopyGeometry, ADeletedTargetLeavesItIdle) {
    CZCopyGeometry copy;
    {
        // The mesh and its shape die at the end of this block while the copy lives on, still
        // listed among the mesh's input and output processors.
        CZMeshSurface mesh;
        MakeDeformed(mesh);
        ZPosedShape owner(&mesh);
        copy.SetTargetFromShape(&owner.shape);
        EXPECT_EQ(mesh.GetInputProcessors().Find(&copy), 0);
        EXPECT_EQ(mesh.GetOutputProcessors().Find(&copy), 0);
    }
    EXPECT_EQ(copy.GetTargetGeometry(), nullptr);
    EXPECT_FALSE(copy.NeedsUpdate());
    // Having no target is not an error: the result is the same 7 as for an evaluation that
    // restores positions.
    EXPECT_EQ(copy.Evaluate(), 7);
    ZProcessorPort in = ZGetInputPort(copy, 0);
    EXPECT_EQ(in.entity, nullptr);
}

TEST(CopyGeometry, RecordAndReferenceReadFromHandBuiltBytesWriteBackTheSame) {
    ZFakeRoleFramework<ZFakeEntityServices> fw;
    CZMeshSurface mesh;
    // This address is the key for the lookup table below and also the value in the reference
    // bytes, so all three have to agree.
    mesh.SetStreamAddress(0x00030002);
    fw.fake.entities[mesh.GetStreamAddress()] = &mesh;
    CZCopyGeometry copy;
    copy.SetFramework(&fw);
    // The data record holds the processor head and nothing more; the target travels in the
    // separate reference record.
    const ZBytes data = ProcessorHead(false, true);
    ASSERT_EQ(ReadDataFrom(copy, data.bytes), 7);
    EXPECT_EQ(WriteDataOf(copy), data.bytes);
    const ZBytes refs = ZBytes().i32(0x00030002);
    ASSERT_EQ(ReadRefsFrom(copy, refs.bytes), 7);
    EXPECT_EQ(copy.GetTargetGeometry(), &mesh);
    EXPECT_EQ(mesh.GetInputProcessors().Find(&copy), 0);
    EXPECT_EQ(mesh.GetOutputProcessors().Find(&copy), 0);
    EXPECT_EQ(WriteRefsOf(copy), refs.bytes);
    EXPECT_EQ(copy.GetRecordTag(), 10406);
    EXPECT_EQ(copy.GetRecordEndTag(), 10407);
    // Reset detaches the copy from both ends of the mesh: the lookups that gave index 0 now give
    // -1.
    copy.Reset();
    EXPECT_EQ(mesh.GetInputProcessors().Find(&copy), -1);
    EXPECT_EQ(mesh.GetOutputProcessors().Find(&copy), -1);
    // A reference to what is no geometry fails.
    EXPECT_LT(ReadRefsFrom(copy, ZBytes().i32(0x00010000).bytes), 0);
    // The reset above had already cleared the target, so null here shows that the failed read
    // attached nothing.
    EXPECT_EQ(copy.GetTargetGeometry(), nullptr);
    // A copy whose target was deleted writes none (-1), and reads it back
    // as none.
    const ZBytes none = ZBytes().i32(-1);
    EXPECT_EQ(WriteRefsOf(copy), none.bytes);
    CZCopyGeometry read;
    read.SetFramework(&fw);
    ASSERT_EQ(ReadRefsFrom(read, none.bytes), 7);
    EXPECT_EQ(read.GetTargetGeometry(), nullptr);
    EXPECT_EQ(WriteRefsOf(read), none.bytes);
}

}  // namespace copy_geometry_test
