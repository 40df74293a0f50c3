#include "geometry/model/CompositeGeom.h"

#include "foundation/streams/OStream.h"
#include "geometry/meshes/MeshSurface.h"
#include "scene/entity/OwnerLists.h"
#include "scene/objects/CompositeObject.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/NullObject.h"
#include "scene/objects/Shape.h"
#include "scene/world/World.h"
#include "tests/geometry/GeometryTestSupport.h"
#include "tests/scene/SceneTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace composite_geom_test {

// A geometry of n vertices placed at the given points (or on the x axis).
std::unique_ptr<CZTestGeometry> MakeGeometry(int32_t n) {
    auto g = std::make_unique<CZTestGeometry>();
    CZGeometryLock lock(*g, zgeom::kRebuild);
    g->InsertVertices(n, 0);
    for (int32_t i = 0; i < n; ++i) g->SetVertexPosition(i, {static_cast<float>(i), 0.0f, 0.0f});
    return g;
}

// A composite with its composite geometry.
struct ZComposite {
    explicit ZComposite(int32_t mode = 1) {
        object.SetCompositeMode(mode);
        object.SetCompositeGeom(&geometry);
    }
    const CZLongFArray& Offsets() const { return geometry.GetOffsets(); }
    CZCompositeGeom geometry;
    CZCompositeObject object;
};

std::vector<int32_t> ListOf(const CZLongFArray& list) {
    return {list.begin(), list.end()};
}

TEST(CompositeGeom, AnswersItsKindTagsAndReadOnlyCounts) {
    CZCompositeGeom g;
    for (int32_t id : {23, 125, 5, 4, 1}) EXPECT_TRUE(g.IsKindOf(id)) << id;
    EXPECT_FALSE(g.IsKindOf(22));
    EXPECT_EQ(g.GetRecordTag(), 20218);
    EXPECT_EQ(g.GetRecordEndTag(), 20219);
    for (CZParamID id :
         {CZCompositeGeom::kVertexCount, CZCompositeGeom::kTriangleCount, CZCompositeGeom::kQuadCount}) {
        EXPECT_EQ(g.GetParamType(id), CZValueKind::Long);
        EXPECT_FALSE(g.IsParamWritable(id));
        g.SetLong(id, 0, 12);
        EXPECT_EQ(g.GetLong(id, 0), 0);
    }
}

TEST(CompositeGeom, OffsetListOperationsFollowTheCumulativeNumbering) {
    CZCompositeGeom g;
    g.AppendChildOffset(4);
    g.AppendChildOffset(0);
    g.AppendChildOffset(6);
    EXPECT_EQ(ListOf(g.GetOffsets()), (std::vector<int32_t>{3, 3, 9}));
    EXPECT_EQ(g.GetVertexCount(), 10);
    g.RemoveChildOffset(0);
    EXPECT_EQ(ListOf(g.GetOffsets()), (std::vector<int32_t>{-1, 5}));
    g.InsertChildOffset(5, 99);
    EXPECT_EQ(ListOf(g.GetOffsets()), (std::vector<int32_t>{-1, 5, 10}));
    g.InsertChildOffset(2, -3);
    EXPECT_EQ(ListOf(g.GetOffsets()), (std::vector<int32_t>{1, 1, 7, 12}));
    g.AddToOffsetsFrom(2, 3);
    g.SubtractFromOffsetsFrom(3, 1);
    EXPECT_EQ(ListOf(g.GetOffsets()), (std::vector<int32_t>{1, 1, 10, 14}));
    g.RemoveChildOffset(7);  // outside: nothing
    EXPECT_EQ(g.GetOffsetCount(), 4);
}

TEST(CompositeGeom, ShiftsNotYetReadStillCountWhenChildrenComeAndGo) {
    // Shifts are applied when the offsets are next read; a child inserted or
    // removed before that sees them applied first.
    CZCompositeGeom g;
    for (int32_t n : {2, 3, 4}) g.AppendChildOffset(n);  // 1, 4, 8
    g.AddToOffsetsFrom(1, 10);
    g.AddToOffsetsFrom(2, 5);
    g.RemoveChildOffset(1);  // its span is 13
    EXPECT_EQ(ListOf(g.GetOffsets()), (std::vector<int32_t>{1, 10}));
    g.SubtractFromOffsetsFrom(0, 1);
    g.AppendChildOffset(2);
    EXPECT_EQ(ListOf(g.GetOffsets()), (std::vector<int32_t>{0, 9, 11}));
    g.AddToOffsetsFrom(0, 1);
    g.InsertChildOffset(3, 1);
    EXPECT_EQ(ListOf(g.GetOffsets()), (std::vector<int32_t>{1, 4, 13, 15}));
    g.AddToOffsetsFrom(3, 2);
    EXPECT_EQ(g.GetVertexCount(), 18);
    EXPECT_EQ(g.GetOffsetAt(3), 17);
}

TEST(CompositeGeom, ChildrenLeavingFromTheFrontKeepEveryOffsetRight) {
    // A composite emptied first child to last (a world torn down), with
    // shifts not yet read and children coming in between, against a plain
    // list of spans.
    CZCompositeGeom g;
    std::vector<int32_t> spans;
    auto expected = [&] {
        std::vector<int32_t> offsets;
        int32_t a = -1;
        for (int32_t s : spans) offsets.push_back(a += s);
        return offsets;
    };
    auto current = [&] {
        std::vector<int32_t> offsets;
        for (int32_t i = 0; i < g.GetOffsetCount(); ++i) offsets.push_back(g.GetOffsetAt(i));
        return offsets;
    };
    for (int32_t i = 0; i < 40; ++i) {
        g.AppendChildOffset(i % 5);
        spans.push_back(i % 5);
    }
    for (int32_t round = 0; !spans.empty(); ++round) {
        if (round % 3 == 0) {  // a shift not yet applied at the front child
            g.AddToOffsetsFrom(0, 2);
            spans[0] += 2;
        }
        if (round % 4 == 1 && spans.size() > 3) {  // and one further on
            g.AddToOffsetsFrom(3, 1);
            spans[3] += 1;
        }
        g.RemoveChildOffset(0);
        spans.erase(spans.begin());
        if (round % 7 == 2) {  // a child arrives at the end
            g.AppendChildOffset(3);
            spans.push_back(3);
        }
        if (round % 11 == 5) {  // and one at the front
            g.InsertChildOffset(4, 0);
            spans.insert(spans.begin(), 4);
        }
        ASSERT_EQ(current(), expected()) << "round " << round;
        ASSERT_EQ(g.GetVertexCount(), expected().empty() ? 0 : expected().back() + 1) << "round " << round;
    }
    EXPECT_EQ(ListOf(g.GetOffsets()), std::vector<int32_t>{});
}

TEST(CompositeGeom, AWorldEmptiedFirstChildToLastNumbersTheRestOnEveryStep) {
    ZComposite c;
    std::vector<std::unique_ptr<CZTestGeometry>> geometries;
    std::vector<std::unique_ptr<CZShape>> shapes;
    for (int32_t i = 0; i < 50; ++i) {
        geometries.push_back(MakeGeometry(1 + i % 4));
        shapes.push_back(std::make_unique<CZShape>());
        shapes.back()->SetGeometry(geometries.back().get());
        ASSERT_EQ(c.object.AppendChild(shapes.back().get()), 7);
    }
    for (size_t i = 0; i < shapes.size(); ++i) {
        shapes[i]->Reset();  // leaves its parent from the front
        int32_t a = -1;
        std::vector<int32_t> offsets;
        for (size_t k = i + 1; k < shapes.size(); ++k)
            offsets.push_back(a += 1 + static_cast<int32_t>(k % 4));
        ASSERT_EQ(c.object.GetChildCount(), static_cast<int32_t>(shapes.size() - i - 1));
        if (i + 1 < shapes.size()) {
            ASSERT_EQ(c.object.GetChildAt(0), shapes[i + 1].get());
        }
        ASSERT_EQ(ListOf(c.Offsets()), offsets) << "after " << i + 1 << " left";
    }
}

TEST(CompositeGeom, ChildrenNumberTheirVerticesAndRemovalShiftsTheRest) {
    ZComposite c;
    auto g4 = MakeGeometry(4), g6 = MakeGeometry(6);
    CZShape s4, s6;
    CZNullObject empty;
    s4.SetGeometry(g4.get());
    s6.SetGeometry(g6.get());
    ASSERT_EQ(c.object.AppendChild(&s4), 7);
    ASSERT_EQ(c.object.AppendChild(&empty), 7);
    ASSERT_EQ(c.object.AppendChild(&s6), 7);
    EXPECT_EQ(ListOf(c.Offsets()), (std::vector<int32_t>{3, 3, 9}));
    EXPECT_EQ(c.geometry.GetLong(CZCompositeGeom::kVertexCount, 0), 10);
    EXPECT_EQ(c.geometry.RebuildChildOffsets(), 9);
    c.object.RemoveChildAt(0);
    EXPECT_EQ(ListOf(c.Offsets()), (std::vector<int32_t>{-1, 5}));

    // A geometry that grows shifts the offsets after its shape.
    ASSERT_EQ(c.object.InsertChild(&s4, 0), 7);
    {
        CZGeometryLock lock(*g4, zgeom::kRebuild);
        g4->InsertVertices(2, 0);
    }
    EXPECT_EQ(ListOf(c.Offsets()), (std::vector<int32_t>{5, 5, 11}));
    c.object.Reset();
    s6.Reset();
    s4.Reset();
}

TEST(CompositeGeom, NestedCompositesKeepTheirAncestorsOffsetsUpToDate) {
    ZComposite top, inner;
    auto g3 = MakeGeometry(3), g5 = MakeGeometry(5), g2 = MakeGeometry(2);
    CZShape a, b, c;
    a.SetGeometry(g3.get());
    b.SetGeometry(g5.get());
    c.SetGeometry(g2.get());
    ASSERT_EQ(top.object.AppendChild(&a), 7);
    ASSERT_EQ(top.object.AppendChild(&inner.object), 7);
    ASSERT_EQ(inner.object.AppendChild(&b), 7);  // the top composite learns of it
    EXPECT_EQ(ListOf(top.Offsets()), (std::vector<int32_t>{2, 7}));
    ASSERT_EQ(inner.object.AppendChild(&c), 7);
    EXPECT_EQ(ListOf(top.Offsets()), (std::vector<int32_t>{2, 9}));
    {
        CZGeometryLock lock(*g5, zgeom::kRebuild);
        g5->RemoveVertexAt(0);
    }
    EXPECT_EQ(ListOf(inner.Offsets()), (std::vector<int32_t>{3, 5}));
    EXPECT_EQ(ListOf(top.Offsets()), (std::vector<int32_t>{2, 8}));
    inner.object.RemoveChildAt(0);
    EXPECT_EQ(ListOf(top.Offsets()), (std::vector<int32_t>{2, 4}));

    // Rebuilding from scratch gives the same numbers.
    top.geometry.SubtractFromOffsetsFrom(0, 50);
    top.object.RebuildChildOffsets();
    EXPECT_EQ(ListOf(top.Offsets()), (std::vector<int32_t>{2, 4}));

    // A composite that goes tells its parents its vertices went with it.
    // (then the object reset takes it out of its parent's list).
    inner.object.Reset();
    EXPECT_EQ(top.object.GetChildCount(), 1);
    EXPECT_EQ(ListOf(top.Offsets()), (std::vector<int32_t>{2}));
    top.object.Reset();
    a.Reset();
    b.Reset();
    c.Reset();
}

TEST(CompositeGeom, ASharedMeshCountsOnceAtItsPrimaryOwner) {
    ZComposite first, second;
    auto mesh = MakeGeometry(8);
    CZShape s1, s2;
    s1.SetGeometry(mesh.get());
    s2.SetGeometry(mesh.get());
    EXPECT_TRUE(s1.IsPrimaryGeometryOwner());
    EXPECT_FALSE(s2.IsPrimaryGeometryOwner());
    ASSERT_EQ(first.object.AppendChild(&s1), 7);
    ASSERT_EQ(second.object.AppendChild(&s2), 7);
    EXPECT_EQ(first.geometry.GetVertexCount(), 8);
    EXPECT_EQ(second.geometry.GetVertexCount(), 0);

    s1.RemoveGeometry();  // s2 takes over, and its composite gains the count
    EXPECT_TRUE(s2.IsPrimaryGeometryOwner());
    EXPECT_EQ(first.geometry.GetVertexCount(), 0);
    EXPECT_EQ(second.geometry.GetVertexCount(), 8);
    first.object.Reset();
    second.object.Reset();
    s2.Reset();
}

TEST(CompositeGeom, OwnersOfADeletedGeometryLetGoOfItAndTheCountsFollow) {
    ZComposite top, inner, other;
    auto mesh = MakeGeometry(5);
    CZShape s1, s2;
    s1.SetGeometry(mesh.get());
    s2.SetGeometry(mesh.get());
    ASSERT_EQ(inner.object.AppendChild(&s1), 7);
    ASSERT_EQ(top.object.AppendChild(&inner.object), 7);
    ASSERT_EQ(other.object.AppendChild(&s2), 7);
    ASSERT_EQ(top.geometry.GetVertexCount(), 5);

    // The mesh goes: both shapes lose it and no composite counts it.
    ZDetachOwnersOf(mesh.get());
    EXPECT_EQ(mesh->GetOwnerCount(), 0);
    EXPECT_EQ(s1.GetGeometry(), nullptr);
    EXPECT_EQ(s2.GetGeometry(), nullptr);
    EXPECT_EQ(inner.geometry.GetVertexCount(), 0);
    EXPECT_EQ(top.geometry.GetVertexCount(), 0);
    EXPECT_EQ(other.geometry.GetVertexCount(), 0);
    mesh.reset();

    // A composite geometry goes: its composite loses it, and the vertices
    // it counted leave the parents' counts.
    auto mesh2 = MakeGeometry(3);
    s1.SetGeometry(mesh2.get());
    ASSERT_EQ(top.geometry.GetVertexCount(), 3);
    ZDetachOwnersOf(&inner.geometry);
    EXPECT_EQ(inner.object.GetCompositeGeom(), nullptr);
    EXPECT_EQ(inner.geometry.GetOwnerCount(), 0);
    EXPECT_EQ(top.geometry.GetVertexCount(), 0);

    // A composite geometry that serves one composite is not shared.
    CZCompositeObject second;
    second.SetCompositeGeom(&other.geometry);
    EXPECT_EQ(second.GetCompositeGeom(), nullptr);
    EXPECT_EQ(other.geometry.GetOwnerCount(), 1);

    for (CZObject* o : {static_cast<CZObject*>(&top.object), static_cast<CZObject*>(&inner.object),
                        static_cast<CZObject*>(&other.object), static_cast<CZObject*>(&second),
                        static_cast<CZObject*>(&s1), static_cast<CZObject*>(&s2)})
        o->Reset();
}

TEST(CompositeGeom, TrianglesAndQuadsAreCountedOverMeshChildren) {
    ZComposite top, inner;
    CZMeshSurface m1, m2;
    for (CZMeshSurface* m : {&m1, &m2}) {
        CZGeometryLock lock(*m, zgeom::kRebuild);
        m->InsertVertices(4, 0);
        m->AddTriangles(2);
        m->AddQuads(1);
    }
    {
        CZGeometryLock lock(m2, zgeom::kRebuild);
        m2.AddQuads(2);
    }
    CZShape a, b;
    a.SetGeometry(&m1);
    b.SetGeometry(&m2);
    ASSERT_EQ(top.object.AppendChild(&a), 7);
    ASSERT_EQ(top.object.AppendChild(&inner.object), 7);
    ASSERT_EQ(inner.object.AppendChild(&b), 7);
    EXPECT_EQ(top.geometry.GetLong(CZCompositeGeom::kTriangleCount, 0), 4);
    EXPECT_EQ(top.geometry.GetLong(CZCompositeGeom::kQuadCount, 0), 4);
    EXPECT_EQ(top.geometry.GetLong(CZCompositeGeom::kVertexCount, 0), 8);
    top.object.Reset();
    inner.object.Reset();
    a.Reset();
    b.Reset();
}

TEST(CompositeGeom, BoundsTakeVisibleUnitChildrenAndEveryCompositeThroughTheirPoses) {
    ZComposite top, inner;
    CZFullKS topPose, shapePose, hiddenPose, innerPose, deepPose;
    top.object.SetKS(&topPose);
    topPose.SetPosition({10.0f, 0.0f, 0.0f});
    auto line = MakeGeometry(3);  // x from 0 to 2
    CZShape shape, hidden, deep;
    shape.InitShape(&shapePose, line.get());
    shapePose.SetPosition({10.0f, 5.0f, 0.0f});
    hidden.InitShape(&hiddenPose, line.get());
    hiddenPose.SetPosition({100.0f, 0.0f, 0.0f});
    hidden.SetBool(CZObject::kVisible, false);
    inner.object.SetKS(&innerPose);
    innerPose.SetPosition({10.0f, 0.0f, 0.0f});
    deep.InitShape(&deepPose, line.get());
    deepPose.SetPosition({10.0f, 0.0f, -3.0f});
    ASSERT_EQ(top.object.AppendChild(&shape), 7);
    ASSERT_EQ(top.object.AppendChild(&hidden), 7);
    ASSERT_EQ(top.object.AppendChild(&inner.object), 7);
    ASSERT_EQ(inner.object.AppendChild(&deep), 7);
    inner.object.SetBool(CZObject::kVisible, false);  // composites count even when hidden
    deep.SetBool(CZObject::kVisible, true);

    const CZBox3D& box = *top.object.GetLocalBBox();
    // Poses place their objects in the world; boxes are carried into the
    // owner's frame. The shape: x 0..2 at y 5; the deep shape: x 0..2 at z -3
    // in the inner frame, which sits where the top's does.
    EXPECT_FLOAT_EQ(box.min.x, 0.0f);
    EXPECT_FLOAT_EQ(box.max.x, 2.0f);
    EXPECT_FLOAT_EQ(box.min.y, 0.0f);
    EXPECT_FLOAT_EQ(box.max.y, 5.0f);
    EXPECT_FLOAT_EQ(box.min.z, -3.0f);
    EXPECT_FLOAT_EQ(box.max.z, 0.0f);

    CZBox3D modeBox;
    top.object.GetBoundingBox(0, modeBox);
    EXPECT_EQ(modeBox, box);

    const CZSphere& sphere = *top.object.GetWorldBoundingSphere();
    // Children's world spheres: the shape's (centre (11, 5, 0), radius 1)
    // and the inner composite's (its one child's, centre (11, 0, -3), radius 1).
    EXPECT_FLOAT_EQ(sphere.centre.x, 11.0f);
    EXPECT_FLOAT_EQ(sphere.centre.y, 2.5f);
    EXPECT_FLOAT_EQ(sphere.centre.z, -1.5f);
    const float half = std::sqrt(6.25f + 2.25f);
    EXPECT_NEAR(sphere.radius, half + 1.0f, 1e-5f);
    EXPECT_NEAR(sphere.radiusSquared, (half + 1.0f) * (half + 1.0f), 1e-3f);

    // Without counted children: the owner's position, radius 0.
    ZComposite lonely;
    CZFullKS lonelyPose;
    lonely.object.SetKS(&lonelyPose);
    lonelyPose.SetPosition({1.0f, 2.0f, 3.0f});
    EXPECT_EQ(lonely.object.GetWorldBoundingSphere()->centre, (CZVector3{1.0f, 2.0f, 3.0f}));
    EXPECT_EQ(lonely.object.GetWorldBoundingSphere()->radius, 0.0f);
    EXPECT_TRUE(lonely.object.GetLocalBBox()->IsEmpty());
    lonely.object.Reset();
    top.object.Reset();
    inner.object.Reset();
    for (CZShape* s : {&shape, &hidden, &deep}) s->Reset();
}

// ---------------------------------------------------------------------------
// References

// Pose at 0x1, geometry at 0x2 (and 0x12), children as listed.
std::vector<uint8_t> CompositeRefs(int32_t geometry, std::initializer_list<int32_t> children) {
    ZBytes b;
    b.i32(0x00100001).i32(geometry).i32(static_cast<int32_t>(children.size()));
    for (int32_t child : children) b.i32(child);
    return b.bytes;
}

TEST(CompositeGeom, CompositeReferencesReadTheirChildrenAndRefuseACycle) {
    ZFakeRoleFramework<ZFakeEntityServices> fw;
    CZFullKS pose;
    CZCompositeGeom ga, gb;
    CZCompositeObject a, b;
    b.SetCompositeMode(2);
    CZNullObject leaf;
    fw.fake.entities[0x00100001] = &pose;
    fw.fake.entities[0x00300001] = &ga;
    fw.fake.entities[0x00300002] = &gb;
    fw.fake.entities[0x00000001] = &a;
    fw.fake.entities[0x00000002] = &b;
    fw.fake.entities[0x00000003] = &leaf;
    for (CZEntity* e : {static_cast<CZEntity*>(&a), static_cast<CZEntity*>(&b)}) e->SetFramework(&fw);

    CZIMemoryStream in;
    const auto aRefs = CompositeRefs(0x00300001, {0x00000002, 0x00000003});
    ZOpenStream(in, aRefs);
    ASSERT_EQ(a.ReadRefs(in), 7);
    EXPECT_EQ(in.BytesRemaining(), 0);
    EXPECT_EQ(a.GetCompositeGeom(), &ga);
    EXPECT_EQ(ga.GetOwnerObject(), &a);
    EXPECT_EQ(a.GetChildAt(1), &leaf);
    EXPECT_EQ(leaf.GetParentAt(0), &a);
    EXPECT_EQ(ListOf(ga.GetOffsets()), (std::vector<int32_t>{-1, -1}));

    // b's children name a: a holds b, so the stream is refused, and no walk
    // over the tree recurses without end.
    CZIMemoryStream cyclic;
    const auto bRefs = CompositeRefs(0x00300002, {0x00000003, 0x00000001});
    ZOpenStream(cyclic, bRefs);
    EXPECT_EQ(b.ReadRefs(cyclic), -4);
    EXPECT_FALSE(a.ContainsDescendant(&a));
    EXPECT_EQ(a.GetLong(CZCompositeObject::kDescendantCount, 0), 3) << "b, the leaf, and the leaf again in b";
    EXPECT_EQ(leaf.GetParentAt(1), &b) << "mode 2: appended after the first parent";

    // A composite that names itself is refused as well.
    CZCompositeObject self;
    CZCompositeGeom gs;
    self.SetFramework(&fw);
    fw.fake.entities[0x00000004] = &self;
    fw.fake.entities[0x00300003] = &gs;
    CZIMemoryStream own;
    const auto selfRefs = CompositeRefs(0x00300003, {0x00000004});
    ZOpenStream(own, selfRefs);
    EXPECT_EQ(self.ReadRefs(own), -4);

    // A world is no one's child: named as a child, it is refused, and it
    // cannot be appended either.
    CZCompositeObject holder;
    CZCompositeGeom gh;
    CZWorld world;
    holder.SetFramework(&fw);
    fw.fake.entities[0x00300005] = &gh;
    fw.fake.entities[0x00E0FFFE] = &world;
    CZIMemoryStream worldChild;
    const auto worldRefs = CompositeRefs(0x00300005, {0x00E0FFFE});
    ZOpenStream(worldChild, worldRefs);
    EXPECT_EQ(holder.ReadRefs(worldChild), -4);
    EXPECT_EQ(world.GetParentCount(), 0);
    EXPECT_LT(holder.AppendChild(&world), 0);
    EXPECT_EQ(holder.GetChildCount(), 0);

    // A negative child count is malformed.
    CZCompositeObject broken;
    CZCompositeGeom gx;
    broken.SetFramework(&fw);
    fw.fake.entities[0x00300004] = &gx;
    CZIMemoryStream bad;
    const auto badRefs = ZBytes().i32(0x00100001).i32(0x00300004).i32(-2).bytes;
    ZOpenStream(bad, badRefs);
    EXPECT_EQ(broken.ReadRefs(bad), -4);

    for (CZCompositeObject* c : {&a, &b, &self, &broken, &holder}) c->Reset();
    ZDetachOwner(&a, &pose);
    ZDetachOwner(&b, &pose);
    ZDetachOwner(&self, &pose);
    ZDetachOwner(&holder, &pose);
    ZDetachOwner(&broken, &pose);
}

TEST(CompositeGeom, CompositesReadFromAStreamNumberTheirChildrenWhenFirstAsked) {
    ZFakeRoleFramework<ZFakeEntityServices> fw;
    CZFullKS pose;
    CZCompositeGeom gTop, gInner;
    CZCompositeObject top, inner;
    auto g3 = MakeGeometry(3), g5 = MakeGeometry(5), later = MakeGeometry(0);
    CZShape a, b, c;
    a.SetGeometry(g3.get());  // holds its vertices before the read
    b.SetGeometry(g5.get());
    c.SetGeometry(later.get());  // its vertices come after the read
    fw.fake.entities[0x00100001] = &pose;
    fw.fake.entities[0x00300001] = &gTop;
    fw.fake.entities[0x00300002] = &gInner;
    fw.fake.entities[0x00000001] = &top;
    fw.fake.entities[0x00000002] = &inner;
    fw.fake.entities[0x00000003] = &a;
    fw.fake.entities[0x00000004] = &b;
    fw.fake.entities[0x00000005] = &c;
    for (CZEntity* e : {static_cast<CZEntity*>(&top), static_cast<CZEntity*>(&inner)}) e->SetFramework(&fw);

    // The outer composite is read first: the inner one has no geometry yet
    // when it is listed.
    CZIMemoryStream topIn, innerIn;
    const auto topRefs = CompositeRefs(0x00300001, {0x00000003, 0x00000002, 0x00000005});
    const auto innerRefs = CompositeRefs(0x00300002, {0x00000004});
    ZOpenStream(topIn, topRefs);
    ZOpenStream(innerIn, innerRefs);
    ASSERT_EQ(top.ReadRefs(topIn), 7);
    ASSERT_EQ(inner.ReadRefs(innerIn), 7);
    {
        CZGeometryLock lock(*later, zgeom::kRebuild);
        later->InsertVertices(4, 0);
    }
    EXPECT_EQ(ListOf(gInner.GetOffsets()), (std::vector<int32_t>{4}));
    EXPECT_EQ(ListOf(gTop.GetOffsets()), (std::vector<int32_t>{2, 7, 11}));
    EXPECT_EQ(gTop.GetLong(CZCompositeGeom::kVertexCount, 0), 12);

    // Once numbered, changes shift them again as they come.
    {
        CZGeometryLock lock(*g5, zgeom::kRebuild);
        g5->RemoveVertexAt(0);
    }
    EXPECT_EQ(ListOf(gTop.GetOffsets()), (std::vector<int32_t>{2, 6, 10}));

    // A composite whose offsets fall due takes its parents' with it: a
    // parent numbered before hears of no shift from it until then.
    ZComposite outer;
    ASSERT_EQ(outer.object.AppendChild(&top), 7);
    EXPECT_EQ(ListOf(outer.Offsets()), (std::vector<int32_t>{10}));
    inner.SetChildOffsetsDue();
    EXPECT_TRUE(gTop.AreOffsetsDue());
    EXPECT_TRUE(outer.geometry.AreOffsetsDue());
    {
        CZGeometryLock lock(*g3, zgeom::kRebuild);
        g3->InsertVertices(2, 3);
    }
    top.RemoveChildAt(2);  // c leaves while they are due
    EXPECT_EQ(outer.geometry.GetVertexCount(), 9);
    EXPECT_EQ(ListOf(gTop.GetOffsets()), (std::vector<int32_t>{4, 8}));
    EXPECT_EQ(ListOf(gInner.GetOffsets()), (std::vector<int32_t>{3}));

    // A child joining a due composite is numbered with the rest.
    inner.SetChildOffsetsDue();
    CZShape d;
    auto g6 = MakeGeometry(6);
    d.SetGeometry(g6.get());
    ASSERT_EQ(inner.AppendChild(&d), 7);
    EXPECT_EQ(ListOf(outer.Offsets()), (std::vector<int32_t>{14}));

    for (CZObject* o : {static_cast<CZObject*>(&outer.object), static_cast<CZObject*>(&top),
                        static_cast<CZObject*>(&inner), static_cast<CZObject*>(&a),
                        static_cast<CZObject*>(&b), static_cast<CZObject*>(&c), static_cast<CZObject*>(&d)})
        o->Reset();
    ZDetachOwner(&top, &pose);
    ZDetachOwner(&inner, &pose);
}

TEST(CompositeGeom, WritingSkipsChildrenThatAreNotWrittenAndPatchesTheCount) {
    ZFakeRoleFramework<ZFakeEntityServices> fw;
    CZFullKS pose;
    pose.SetStreamAddress(0x00100001);
    CZCompositeGeom g;
    g.SetStreamAddress(0x00300001);
    CZCompositeObject c;
    c.SetFramework(&fw);
    c.SetKS(&pose);
    c.SetCompositeGeom(&g);
    CZNullObject first, transient, third;
    first.SetStreamAddress(0x00000001);
    third.SetStreamAddress(0x00000003);
    for (CZObject* o : {&first, &transient, &third}) ASSERT_EQ(c.AppendChild(o), 7);

    CZOMemoryStream out;
    out.SetVersion(5, 0, 7, 0);
    out.SetPhase(2);
    ASSERT_EQ(c.WriteRefs(out), 7);
    EXPECT_EQ(out.Bytes(), CompositeRefs(0x00300001, {0x00000001, 0x00000003}));
    c.Reset();
}

}  // namespace composite_geom_test
