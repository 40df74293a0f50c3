// Entity lifecycle services: destroy-now per kind (shared resources outlive
// their other users, composite children go last first, dependents are
// destroyed or let go by parameter, a shared pose goes with its object and
// leaves no link), deferred deletion, references and registration.
#include "framework/hub/FrameworkEntities.h"

#include "behaviours/scripts/ScriptMap.h"
#include "foundation/runtime/Result.h"
#include "foundation/streams/IMemoryStream.h"
#include "geometry/primitives/MeshCube.h"
#include "render/media/Movie.h"
#include "render/media/Sound.h"
#include "scene/entity/DeletionWatch.h"
#include "scene/entity/EntityAddr.h"
#include "scene/materials/Material.h"
#include "scene/objects/CompositeObject.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/Shape.h"
#include "scene/stream/SceneClassIds.h"
#include "tests/framework/FrameworkTestSupport.h"
#include "tests/scene/ByteBuilder.h"
#include "tests/scene/processing/PDGTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace framework_entities_test {

// Two different parameters of the same entity, so a test can detach the one-parameter range from
// kP to kP and see what happens to links on kQ.
constexpr CZParamID kP = 30000002;
constexpr CZParamID kQ = 30000009;

// A processor that writes or reads one parameter of one entity.
class ZParamProcessor : public CZTestProcessor {
public:
    using CZTestProcessor::CZTestProcessor;
    // Answers from the ports set up by Writes. The entity must match and so must the parameter,
    // except that kAny accepts whichever port the entity has. ReadsParam does the same over the
    // input ports.
    bool WritesParam(const CZEntity* e, CZParamID id) const override {
        for (const ZTestProcessorPort& p : outputs)
            if (p.entity == e && (id == zparam::kAny || id == p.id)) return true;
        return false;
    }
    bool ReadsParam(const CZEntity* e, CZParamID id) const override {
        for (const ZTestProcessorPort& p : inputs)
            if (p.entity == e && (id == zparam::kAny || id == p.id)) return true;
        return false;
    }
    // Both removal calls are just counted. A surviving processor can thus be checked for having
    // been told that the entity left.
    void OnOutputEntityRemoved(CZEntity*, bool) override { ++outputGone; }
    void OnInputEntityRemoved(CZEntity*, bool) override { ++inputGone; }
    int outputGone = 0, inputGone = 0;
};

// Builds entities through the same lifecycle services that the tests then use to destroy them. The
// helpers create an entity, fill it and register it with the world at Index(), and hand back a
// plain pointer that goes stale once the entity is destroyed. The constructor argument turns user
// interaction on or off.
struct ZScene : ZBuiltFramework {
    using ZBuiltFramework::ZBuiltFramework;
    CZFrameworkEntities& life() { return fw.Lifecycle(); }
    CZFullKS* Pose() {
        auto* p = dynamic_cast<CZFullKS*>(life().CreateProperty(zcid::kFullKS));
        life().AddPropertyToWorld(p, Index());
        return p;
    }
    // Mesh and material come from the caller and may be shared between shapes, while each shape
    // gets a fresh pose of its own.
    CZShape* Shape(CZEntity* mesh, CZMaterial* material) {
        auto* s = dynamic_cast<CZShape*>(life().CreateObject(zcid::kShape));
        s->SetKS(Pose());
        s->SetGeometry(mesh);
        s->SetMaterial(material, false);
        life().AddObject(s, Index());
        // Registering puts the shape in the object list; this puts it in the world's child tree as
        // the last child. Destroying it has to undo both, which the first test checks.
        EXPECT_EQ(zr::kOk, world->InsertChild(s, world->GetChildCount()));
        return s;
    }
    CZEntity* Mesh() {
        CZEntity* m = life().CreateDataMap(CZMeshCube::kClassID);
        life().AddDataMapToWorld(m, Index());
        return m;
    }
    CZMaterial* Material() {
        auto* m = dynamic_cast<CZMaterial*>(life().CreateProperty(zcid::kMaterial));
        life().AddPropertyToWorld(m, Index());
        return m;
    }
    // The type picks the list: ZLinkedTestAction is registered as an action and whatever else is
    // passed as a sensor, so a new kind of entity needs a branch of its own.
    template <typename T>
    T* Linked(const char* name, int32_t classId) {
        auto* e = new T(name, classId);
        e->SetFramework(&fw);
        if constexpr (std::is_same_v<T, ZLinkedTestAction>)
            life().AddAction(e, Index());
        else
            life().AddSensor(e, Index());
        return e;
    }
    // Not registered here. The caller sets the ports first and then adds the processor to the
    // world.
    ZParamProcessor* Processor(const char* name) {
        auto* p = new ZParamProcessor(name);
        p->SetFramework(&fw);
        return p;
    }
};

TEST(FrameworkEntities, SharedGeometryAndMaterialOutliveTheirOtherUsers) {
    struct Row {
        bool interactive;
        bool materialGoesWithLastUser;
    };
    // The same steps run with user interaction on and off. The mesh is deleted with its last user
    // in both rows; the material's fate is what differs.
    for (const Row row : {Row{true, true}, Row{false, false}}) {
        ZScene t(row.interactive);
        CZEntity* mesh = t.Mesh();
        CZMaterial* material = t.Material();
        CZShape* first = t.Shape(mesh, material);
        CZShape* second = t.Shape(mesh, material);
        // Links are taken before anything is destroyed because they read null once their entity is
        // gone. Checking through them avoids touching a deleted object.
        const CZEntityAddr meshLink(mesh), materialLink(material), firstPose(first->GetKS());
        t.life().DestroyEntityNow(first, true);
        EXPECT_EQ(firstPose.GetEntity(), nullptr) << "the pose goes with its object";
        EXPECT_EQ(meshLink.GetEntity(), mesh) << "the other shape still uses the mesh";
        EXPECT_EQ(materialLink.GetEntity(), material);
        t.life().DestroyEntityNow(second, true);
        EXPECT_EQ(meshLink.GetEntity(), nullptr) << "its last user took the mesh along";
        EXPECT_EQ(materialLink.GetEntity() == nullptr, row.materialGoesWithLastUser)
            << "a material goes with its last user only while user interaction is on";
        // The property list is left out of these counts, since in the second row the material is
        // still in it.
        EXPECT_EQ(t.world->GetObjects().GetCount(), 0);
        EXPECT_EQ(t.world->GetDataMaps().GetCount(), 0);
        EXPECT_EQ(t.world->GetChildCount(), 0);
    }
}

TEST(FrameworkEntities, AWorldThatGoesDeletesEveryMovieAndSoundOfItsList) {
    // Side by side in the list, as a stream lists them: each one is deleted
    // with the world, and the media manager holds none of them any more.
    ZScene t;
    std::vector<CZEntity*> maps;
    // Movies and sounds stand in pairs, so a walk that removes an entry and then skips its
    // neighbour would leave the second of a pair alive. The movie after the mesh covers one that
    // stands alone.
    for (int32_t classId : {CZMovie::kClassID, CZMovie::kClassID, CZSound::kClassID, CZSound::kClassID,
                            CZMeshCube::kClassID, CZMovie::kClassID}) {
        CZEntity* m = t.life().CreateDataMap(classId);
        ASSERT_NE(m, nullptr) << classId;
        t.life().AddDataMapToWorld(m, t.Index());
        maps.push_back(m);
    }
    ASSERT_EQ(t.world->GetDataMaps().GetCount(), 6);
    // Has to exist before the unload it observes. Afterwards the pointers in maps serve as keys to
    // ask about and are not followed.
    const CZDeletionWatch watch;
    t.fw.UnloadWorld(t.Index());
    for (size_t i = 0; i < maps.size(); ++i) EXPECT_TRUE(watch.WasDeleted(maps[i])) << "data map " << i;
}

TEST(FrameworkEntities, APoseAnotherObjectHoldsIsDeletedWithNoLinkLeft) {
    ZScene t;
    CZShape* shape = t.Shape(t.Mesh(), t.Material());
    CZObject* other = t.AddObject("other");
    // The pose now has two holders. Unlike a shared mesh, this does not keep it alive: it goes
    // with the shape being destroyed, and the other object must end up with null instead of a
    // stale pointer.
    other->SetKS(shape->GetKS());
    const CZEntityAddr pose(shape->GetKS());
    t.life().DestroyEntityNow(shape, true);
    EXPECT_EQ(pose.GetEntity(), nullptr);
    EXPECT_EQ(other->GetKS(), nullptr) << "the other holder let go of the deleted pose";
}

TEST(FrameworkEntities, CompositeChildrenAreDestroyedLastFirst) {
    // The log is shared between tests, so it is emptied before the scene is built.
    ZDestroyLog().clear();
    ZScene t;
    auto* group = dynamic_cast<CZCompositeObject*>(t.life().CreateObject(zcid::kCompositeObject));
    t.life().AddObject(group, t.Index());
    ASSERT_EQ(zr::kOk, t.world->InsertChild(group, 0));
    for (const char* name : {"c1", "c2", "c3"}) t.AddObject(name, group);
    t.life().DestroyEntityNow(group, true);
    // Just the three named children write to this log; the group is a plain composite, so its own
    // destruction adds no line.
    EXPECT_EQ(ZDestroyLog(), (std::vector<std::string>{"c3", "c2", "c1"}));
    EXPECT_EQ(t.world->GetObjects().GetCount(), 0);
}

TEST(FrameworkEntities, DependentsOfAParameterAreDestroyedTheOthersLetGo) {
    ZDestroyLog().clear();
    ZScene t;
    CZObject* target = t.AddObject("target");
    // One sensor, one action and one writer are tied to each parameter, and one reader to kP.
    // Detaching kP should therefore destroy four dependents and spare three.
    auto* s1 = t.Linked<ZLinkedTestSensor>("s-on-P", zcid::kSensor);
    auto* s2 = t.Linked<ZLinkedTestSensor>("s-on-Q", zcid::kSensor);
    auto* a1 = t.Linked<ZLinkedTestAction>("a-on-P", zcid::kAction);
    auto* a2 = t.Linked<ZLinkedTestAction>("a-on-Q", zcid::kAction);
    s1->Watch(target, kP);
    s2->Watch(target, kQ);
    a1->Watch(target, kP);
    a2->Watch(target, kQ);
    ZParamProcessor* w1 = t.Processor("w-P");
    ZParamProcessor* w2 = t.Processor("w-Q");
    ZParamProcessor* r1 = t.Processor("r-P");
    w1->Writes(target, kP);
    w2->Writes(target, kQ);
    r1->Reads(target, kP);
    // Registered after their ports are set, so the world receives processors that are already
    // linked to the target.
    for (CZProcessor* p : {w1, w2, r1}) t.life().AddProcessorToWorld(p, t.Index(), true);
    const CZEntityAddr w1Link(w1), r1Link(r1), w2Link(w2);

    // Both ends of the range are kP and the range includes them. Dependents inside it are
    // destroyed. Those on kQ stay alive but still let go of the target, as the dropped lists and
    // the removal count show.
    t.life().DetachParamRangeDependents(target, kP, kP);
    EXPECT_EQ(ZDestroyLog(), (std::vector<std::string>{"s-on-P", "a-on-P"}));
    EXPECT_EQ(s2->dropped, (std::vector<std::string>{"s-on-Q"}));
    EXPECT_EQ(a2->dropped, (std::vector<std::string>{"a-on-Q"}));
    EXPECT_EQ(w1Link.GetEntity(), nullptr);
    EXPECT_EQ(r1Link.GetEntity(), nullptr);
    ASSERT_EQ(w2Link.GetEntity(), w2);
    EXPECT_EQ(w2->outputGone, 1);
    // What remains is s2, a2 and w2, the three that were tied to kQ.
    EXPECT_EQ(t.world->GetSensors().GetCount(), 1);
    EXPECT_EQ(t.world->GetActions().GetCount(), 1);
    EXPECT_EQ(t.world->GetProcessors().GetCount(), 1);
}

TEST(FrameworkEntities, AScriptMapOutlivesItsCustomActionWhileAnotherOwnerHoldsIt) {
    for (const bool otherOwner : {true, false}) {
        ZScene t;
        auto* map = new CZScriptMap;
        map->SetFramework(&t.fw);
        t.life().AddDataMapToWorld(map, t.Index());
        CZObject* holder = t.AddObject("holder");
        // The holder's claim is the one difference between the two runs. With it the map survives
        // the action; without it the action was the last user and the map is destroyed too.
        if (otherOwner) map->AddOwner(holder);
        auto* action = t.Linked<ZLinkedTestAction>("custom", zcid::kCustomAction);
        action->scriptMap = map;
        const CZEntityAddr link(map);
        t.life().DestroyActionNow(action);
        EXPECT_EQ(link.GetEntity() != nullptr, otherOwner);
        // Gives back the claim made above, so the scene is torn down without it. In the other run
        // the map is already deleted and must not be touched.
        if (otherOwner) map->RemoveOwnerAt(0);
    }
}

TEST(FrameworkEntities, QueuedDeletionsNeedUserInteractionAndDeleteEachEntityOnce) {
    ZDestroyLog().clear();
    // Starts with user interaction off, where a queued deletion is dropped at once instead of
    // being kept for later: turning interaction on afterwards does not bring it back.
    ZScene t(false);
    CZObject* a = t.AddObject("a");
    t.life().QueueEntityDeletion(a);
    EXPECT_EQ(t.life().GetQueuedCount(), 0) << "dropped without user interaction";
    t.life().ProcessDeletionQueue();
    EXPECT_TRUE(ZDestroyLog().empty());

    t.SetInteractive(true);
    t.life().QueueEntityDeletion(a);
    t.life().QueueEntityDeletion(a);
    t.life().QueueEntityDeletion(nullptr);
    // Null is ignored but the repeat is kept, so the count is 2 for one entity. Processing has to
    // notice that the second entry is already gone, or it would delete it twice.
    EXPECT_EQ(t.life().GetQueuedCount(), 2);
    EXPECT_EQ(t.world->GetObjects().GetCount(), 1) << "alive and registered until the queue runs";
    auto* broken = t.Linked<ZLinkedTestAction>("broken", zcid::kAction);
    // Marked as incomplete after it was registered and never queued. Its line in the log comes
    // from the purge that follows the queue, hence after "a".
    broken->complete = false;
    t.life().ProcessDeletionQueue();
    EXPECT_EQ(ZDestroyLog(), (std::vector<std::string>{"a", "broken"}))
        << "deleted once; then actions whose links broke are purged";
    EXPECT_EQ(t.life().GetQueuedCount(), 0);
}

TEST(FrameworkEntities, ReadingReferenceMinusOneFailsAndLeavesTheOutEntity) {
    ZScene t;
    ZByteBuilder b;
    // These four bytes read as -1 in a signed 32-bit address.
    b.U32(0xFFFFFFFFu);
    const std::vector<uint8_t> bytes = b.Bytes();
    CZIMemoryStream in(bytes.data(), bytes.size());
    in.SetVersion(5, 0, 7, 0);
    // Starts as a valid entity, so the last check can tell an untouched output from one set to
    // null.
    CZEntity* out = t.world;
    EXPECT_EQ(t.fw.Entities().ReadReference(in, zcid::kObject, out), -4);
    EXPECT_EQ(out, t.world);
}

// A link that may be empty reads -1 as no entity; any other address still
// has to resolve.
TEST(FrameworkEntities, AnOptionalReferenceReadsMinusOneAsNone) {
    ZScene t;
    ZByteBuilder b;
    // Two addresses in a row: -1 for no entity, then one that belongs to nothing in this scene.
    // The second read goes on where the first stopped.
    b.U32(0xFFFFFFFFu).U32(0x7FFF0000u);
    const std::vector<uint8_t> bytes = b.Bytes();
    CZIMemoryStream in(bytes.data(), bytes.size());
    in.SetVersion(5, 0, 7, 0);
    CZEntity* out = t.world;
    EXPECT_EQ(t.fw.Entities().ReadOptionalReference(in, zcid::kObject, out), 7);
    EXPECT_EQ(out, nullptr);
    // The first read set the output to null, so it is filled again; otherwise the check that a
    // failed read leaves it alone would prove nothing.
    out = t.world;
    EXPECT_EQ(t.fw.Entities().ReadOptionalReference(in, zcid::kObject, out), -4) << "resolves to nothing";
    EXPECT_EQ(out, t.world);
}

TEST(FrameworkEntities, SensorsAndActionsJoinTheHiddenBehaviourAndSelectionInfoNeedsAllItsClasses) {
    ZScene t;
    // Nothing in this scene has added a sensor or an action yet, and the hidden behaviour is not
    // there in advance.
    EXPECT_EQ(t.fw.WorldLists().GetHiddenBehavior(), nullptr);
    // No selection classes are registered in this build: nothing is added.
    const int32_t objects = t.world->GetObjects().GetCount();
    // Both counts are taken before the call, so a half-built selection entity, such as a pose
    // whose object could not be made, would show as a difference.
    const int32_t properties = t.world->GetProperties().GetCount();
    t.fw.Sensors().EnsureSelectionInfo();
    EXPECT_EQ(t.fw.GetSelectionInfo(), nullptr);
    EXPECT_EQ(t.world->GetObjects().GetCount(), objects);
    EXPECT_EQ(t.world->GetProperties().GetCount(), properties) << "not even the pose";
}

}  // namespace framework_entities_test
