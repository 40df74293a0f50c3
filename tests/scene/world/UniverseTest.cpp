/*
 * Runs universes and worlds through adding, removing, registering and destroying entities, then
 * checks the lists, the world index kept in each entity and what listeners were told. Index 4095
 * means in no world, and 4094 means registered with the universe itself. Entities that are merely
 * listed live on the stack, while those a test destroys or deletes come from new or the factory.
 * The listener double queries the world's lists during each notice, so a test can compare
 * afterwards when a notice came relative to listing. The stream tests set the version before any
 * writing or reading, because the layout depends on it.
 */
#include "scene/world/Universe.h"

#include "foundation/streams/IMemoryStream.h"
#include "foundation/streams/OStream.h"
#include "scene/entity/EntityAddr.h"
#include "scene/materials/Material.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/Shape.h"
#include "scene/stream/EntityFactory.h"
#include "scene/stream/SceneClassIds.h"
#include "scene/stream/SceneClasses.h"
#include "scene/world/Clock.h"
#include "scene/world/UniverseListener.h"
#include "scene/world/World.h"
#include "tests/scene/ObjectTestSupport.h"
#include "tests/scene/SceneTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace universe_test {

using Bytes = std::vector<uint8_t>;

// An empty universe answers 4095 as its current index. Adding the first world moves it to 0, and
// adding the second leaves it there.
TEST(Universe, TheFirstWorldBecomesCurrentAndIndicesAreNotRenumbered) {
    CZUniverse u;
    EXPECT_EQ(u.GetCurrentWorldIndex(), 4095);
    CZWorld a, b;
    EXPECT_EQ(u.AddWorld(&a), 0);
    EXPECT_EQ(u.AddWorld(&b), 1);
    EXPECT_EQ(u.GetCurrentWorldIndex(), 0);
    EXPECT_EQ(b.GetWorldIndex(), 1);
    u.RemoveWorld(&a);
    EXPECT_EQ(a.GetWorldIndex(), 4095);
    EXPECT_EQ(u.GetCurrentWorldIndex(), 0);
    // GetWorld takes a position in the list, while GetWorldIndex answers the number given on
    // adding. Once a has left, b sits at position 0 but still answers 1, so one number can't stand
    // in for the other.
    EXPECT_EQ(u.GetWorld(0), &b);
    EXPECT_EQ(b.GetWorldIndex(), 1) << "the remaining world keeps its index";
    u.RemoveWorld(&b);
    EXPECT_EQ(u.GetCurrentWorldIndex(), 4095);
}

TEST(Universe, UniverseLevelEntitiesAreRegisteredOnce) {
    CZUniverse u;
    CZClock p;
    // Registering twice is harmless: the second call also answers 0 and the count stays 1.
    // Unregistering is stricter, and a second call with nothing to take out answers -1.
    EXPECT_EQ(u.RegisterEntity(&p), 0);
    EXPECT_EQ(u.RegisterEntity(&p), 0);
    EXPECT_EQ(u.GetRegisteredEntities().GetCount(), 1);
    EXPECT_EQ(p.GetWorldIndex(), 4094);
    // 59 is the class id a clock answers to. 10 is the id the factory makes a world from, so it
    // matches nothing registered here.
    EXPECT_EQ(u.FindRegisteredByClassId(59), &p);
    EXPECT_EQ(u.FindRegisteredByClassId(10), nullptr);
    EXPECT_EQ(u.UnregisterEntity(&p), 0);
    EXPECT_EQ(p.GetWorldIndex(), 4095);
    EXPECT_EQ(u.UnregisterEntity(&p), -1);
}

TEST(World, ListsTellEntitiesTheirWorldAndFindTheLastProcessorOfAClass) {
    CZUniverse u;
    CZWorld w0, w1;
    u.AddWorld(&w0);
    u.AddWorld(&w1);
    CZClock first, second;
    u.AddProcessor(&first, 1);
    u.AddProcessor(&second, 1);
    EXPECT_EQ(first.GetWorldIndex(), 1);
    // Both clocks share class id 59 and the one added last wins. After second is removed, the same
    // lookup falls back to first.
    EXPECT_EQ(u.FindProcessorByClassId(59, 1), &second);
    // World 0 has no processors, and the lookup doesn't go on to search world 1.
    EXPECT_EQ(u.FindProcessorByClassId(59, 0), nullptr);
    u.RemoveProcessor(&second);
    EXPECT_EQ(second.GetWorldIndex(), 4095);
    EXPECT_EQ(w1.FindProcessorByClassId(59), &first);
    EXPECT_EQ(w1.GetProcessors().GetCapacity(), 64) << "lists grow by 64 entries";
}

TEST(World, RemovingAMacroObjectLeavesANullSlotAndKeepsTheOthersInPlace) {
    ZFakeRoleFramework<ZFakeEntityServices> fw;
    std::vector<CZTestMacroInfo*> infos;
    // Stands in for the framework's property maker: it supplies an info for class id 51 and null
    // for any other id. The infos are kept in creation order, so infos[0] belongs to a and
    // infos[1] to b.
    fw.fake.makeProperty = [&](int32_t classId) -> CZProperty* {
        if (classId != 51) return nullptr;
        infos.push_back(new CZTestMacroInfo);  // the framework double owns it
        return infos.back();
    };
    CZWorld w;
    CZTestObject a, b;
    for (CZTestObject* o : {&a, &b}) {
        o->SetFramework(&fw);
        o->SetHasMacroObjectInfo(true);
        w.AddObject(o);
    }
    // Must be an ASSERT, since the lines below index both entries.
    ASSERT_EQ(infos.size(), 2u);
    EXPECT_EQ(infos[0]->macroObjectId, 0);
    EXPECT_EQ(infos[1]->macroObjectId, 1);
    w.RemoveObject(&a);
    // Two views of the same objects: the list closes up to one entry, while the slot table keeps
    // its length of 2. A macroObjectId is an index into the slot table, so closing that up would
    // make b's id 1 point at the wrong place.
    EXPECT_EQ(w.GetMacroObjects().GetCount(), 1);
    ASSERT_EQ(w.GetMacroObjectSlots().GetCount(), 2);
    EXPECT_EQ(w.GetMacroObjectSlots()[0], nullptr);
    EXPECT_EQ(w.GetMacroObjectSlots()[1], &b);
    EXPECT_EQ(infos[0]->macroObjectId, -1);
    EXPECT_EQ(infos[1]->macroObjectId, 1) << "the others keep their slots";
}

TEST(World, ParametersFollowTheSettingsRulesAndTheFramework) {
    ZFakeRoleFramework<ZFakeViewServices> fw;
    fw.fake.viewportWidth = 640;
    fw.fake.viewportHeight = 480;
    CZWorld w;
    w.SetFramework(&fw);
    // The viewport parameters are answered from the framework's numbers rather than stored in the
    // world, which is why they aren't writable.
    EXPECT_EQ(w.GetLong(CZWorld::kViewportWidth, 0), 640);
    EXPECT_EQ(w.GetLong(CZWorld::kViewportHeight, 0), 480);
    EXPECT_FALSE(w.IsParamWritable(CZWorld::kViewportWidth));
    EXPECT_TRUE(w.IsParamWritable(CZWorld::kSnapDistance));
    // A snap distance can't reach zero or below: -5 is raised to 0.0001.
    w.SetFloat(CZWorld::kSnapDistance, 0, -5.0f);
    EXPECT_EQ(w.GetFloat(CZWorld::kSnapDistance, 0), 0.0001f);
    w.SetLong(CZRayTraceQuality::kDepth1Param, 0, 12);
    EXPECT_EQ(w.GetLong(CZRayTraceQuality::kDepth1Param, 0), 10);
    // Setting 2 reads back as 3, because setting and getting the render mode use different
    // mappings; WorldSettingsTest.cpp lists the pairs.
    w.SetLong(CZRayTraceQuality::kRenderModeParam, 0, 2);
    EXPECT_EQ(w.GetLong(CZRayTraceQuality::kRenderModeParam, 0), 3);
    // Counts refreshes over all the set calls above, so the snap distance and the depth must not
    // cause one of their own.
    EXPECT_EQ(fw.fake.allCameraShaderRefreshes, 1);
    EXPECT_EQ(w.GetParamType(CZRayTraceQuality::kTimeValueParam), CZValueKind::Float);
    EXPECT_EQ(w.GetParamType(CZWorld::kDeferredPart), CZValueKind::Bool);
    EXPECT_FALSE(w.IsVisible()) << "a new world is not visible";
    EXPECT_FALSE(w.CanMove());
    EXPECT_TRUE(w.IsWorld());
}

TEST(World, SettingsTravelWithTheWorldRecord) {
    CZWorld w;
    w.SetFloat(CZWorld::kSnapDistance, 0, 0.5f);
    w.SetFloat(CZWorld::kSecondSetting, 0, 2.0f);
    // 5000 lies above the lower limit of 1000, so the setter stores it unchanged and the
    // comparison after reading is exact.
    w.SetLong(CZLightTracing::kCountParam, 0, 5000);
    CZOMemoryStream out;
    out.SetVersion(5, 0, 7, 0);
    out.SetPartsMask(1);
    ASSERT_EQ(w.WriteData(out), 7);
    CZWorld r;
    CZIMemoryStream in(out.Bytes().data(), out.Bytes().size());
    in.SetVersion(5, 0, 7, 0);
    in.SetPartsMask(1);
    ASSERT_EQ(r.ReadData(in), 7);
    EXPECT_EQ(r.GetFloat(CZWorld::kSnapDistance, 0), 0.5f);
    EXPECT_EQ(r.GetFloat(CZWorld::kSecondSetting, 0), 2.0f);
    EXPECT_EQ(r.GetLong(CZLightTracing::kCountParam, 0), 5000);
    // Writing the copy again and comparing all bytes also covers stored fields that the three
    // getters above don't look at.
    CZOMemoryStream again;
    again.SetVersion(5, 0, 7, 0);
    again.SetPartsMask(1);
    ASSERT_EQ(r.WriteData(again), 7);
    EXPECT_EQ(again.Bytes(), out.Bytes());
}

TEST(Universe, TheClockChunkIsFramedWithItsLengthAndSkippedByOthers) {
    CZUniverse u;
    CZClock clock;
    u.SetClock(&clock);
    clock.SetFloat(CZClock::kEndParam, 0, 30.0f);
    CZOMemoryStream out;
    out.SetVersion(5, 0, 7, 0);
    ASSERT_EQ(u.WriteClockChunk(out), 7);
    // Writing gives the clock this fixed stream address. The cast is needed because the address is
    // held as a signed 32-bit number.
    EXPECT_EQ(clock.GetStreamAddress(), static_cast<int32_t>(0xFFD20000u));
    const Bytes& bytes = out.Bytes();
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_EQ(bytes[0], 100);
    EXPECT_EQ(bytes[bytes.size() - 2], 101);
    // The length is little-endian and starts after the two-byte tag. It counts the content alone:
    // the whole chunk less 2 bytes of opening tag, 4 of length and 2 of end tag, hence size minus
    // 8.
    int32_t length = bytes[2] | bytes[3] << 8 | bytes[4] << 16 | bytes[5] << 24;
    EXPECT_EQ(static_cast<size_t>(length), bytes.size() - 8);
    EXPECT_FALSE(out.GetLengthsOn()) << "the context is switched back";

    CZUniverse v;
    CZClock other;
    v.SetClock(&other);
    CZIMemoryStream in(bytes.data(), bytes.size());
    in.SetVersion(5, 0, 7, 0);
    // The second argument is the merge switch. With true, a new clock would keep its wider range
    // of 0 to 120 and the end time would not become 30.
    ASSERT_EQ(v.ReadClockChunk(in, false), 7);
    EXPECT_EQ(other.GetFloat(CZClock::kEndParam, 0), 30.0f);
    Bytes wrong = bytes;
    // Any opening tag other than 100 is refused with -4, even though the rest of the chunk is
    // intact.
    wrong[0] = 102;
    CZIMemoryStream bad(wrong.data(), wrong.size());
    bad.SetVersion(5, 0, 7, 0);
    EXPECT_EQ(v.ReadClockChunk(bad, false), -4);
}

TEST(World, TheFactoryMakesWorldsByClassIdButNotFromTheirRecordCode) {
    CZEntityFactory f;
    ZRegisterSceneClasses(f);
    CZEntity* w = f.CreateObject(10);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->GetRecordTag(), 106);
    EXPECT_EQ(w->GetRecordEndTag(), 107);
    EXPECT_FALSE(w->IsExposedByName());
    // Preset to a known pointer, so the check after the failed call shows that the output argument
    // was left alone, not set to null.
    CZEntity* untouched = w;
    EXPECT_EQ(f.CreateObjectFromTag(106, untouched), -81);
    EXPECT_EQ(untouched, w);
    CZEntityFactory::DeleteEntity(w);
}

// Records what it hears, and whether the entity was listed in its world then.
class ZListRecorder : public IZUniverseListener {
public:
    // Keeps a reference, so the world must outlive the recorder.
    explicit ZListRecorder(const CZWorld& world) : m_world(world) {}
    void OnEntityAdded(CZEntity& entity, int32_t worldIndex) override {
        heard.push_back({'+', &entity, worldIndex, Listed(entity)});
    }
    void OnEntityRemoved(CZEntity& entity) override {
        // The index is read from the entity during the notice. That it is still the old one shows
        // the notice comes before the entity forgets its world.
        heard.push_back({'-', &entity, entity.GetWorldIndex(), Listed(entity)});
    }
    void OnEntityDestroying(CZEntity& entity) override {
        heard.push_back({'d', &entity, entity.GetWorldIndex(), Listed(entity)});
    }
    struct Heard {
        char what;
        // Used for comparing addresses only. The entity may already be deleted when the test looks
        // at the record, so it must not be dereferenced.
        const CZEntity* entity;
        int32_t world;
        bool listed;
        bool operator==(const Heard&) const = default;
    };
    std::vector<Heard> heard;

private:
    // Searches the object, property and processor lists. A cast to the wrong kind gives null, so
    // the answer relies on none of these lists holding a null entry. The const_casts only satisfy
    // Find's parameter type.
    bool Listed(const CZEntity& e) const {
        return m_world.GetObjects().Find(const_cast<CZObject*>(dynamic_cast<const CZObject*>(&e))) >= 0 ||
               m_world.GetProperties().Find(const_cast<CZProperty*>(dynamic_cast<const CZProperty*>(&e))) >=
                   0 ||
               m_world.GetProcessors().Find(const_cast<CZProcessor*>(dynamic_cast<const CZProcessor*>(&e))) >=
                   0;
    }
    const CZWorld& m_world;
};

TEST(Universe, ListenersHearOfEntitiesOnceListedAndBeforeTheyLeave) {
    CZUniverse u;
    CZWorld w;
    u.AddWorld(&w);
    ZListRecorder rec(w);
    u.AddListener(&rec);
    u.AddListener(&rec);
    CZTestObject o;
    CZClock p;
    u.AddObject(&o, 0);
    u.AddProcessor(&p, 0);
    // The object stays in world 0 after this call, as the later removal notice with index 0 shows.
    u.AddObject(&o, 7);  // no such world: nothing happens
    u.RemoveObject(&o);
    u.RemoveObject(&o);  // in no world any more: nobody is told
    u.RemoveListener(&rec);
    // Comes after RemoveListener, so no notice for p is expected. One removal is enough although
    // the listener was added twice.
    u.RemoveProcessor(&p);
    using H = ZListRecorder::Heard;
    EXPECT_EQ(rec.heard, (std::vector<H>{{'+', &o, 0, true}, {'+', &p, 0, true}, {'-', &o, 0, true}}))
        << "told once each, although added twice";
    EXPECT_EQ(o.GetWorldIndex(), 4095);
    EXPECT_EQ(p.GetWorldIndex(), 4095);
}

TEST(Universe, ReservingGrowsTheNamedListOfAnExistingWorldOnly) {
    CZUniverse u;
    CZWorld w;
    u.AddWorld(&w);
    u.Reserve(CZUniverse::kObjectList, 200, 0);
    u.Reserve(CZUniverse::kSensorList, 0, 0);
    u.Reserve(CZUniverse::kActionList, 200, 3);
    // At least 200 rather than exactly 200, since lists grow in steps and may end up larger.
    EXPECT_GE(w.GetObjects().GetCapacity(), 200);
    EXPECT_EQ(w.GetSensors().GetCapacity(), 0);
    EXPECT_EQ(w.GetProcessors().GetCapacity(), 0);
}

TEST(Universe, DestroyingTellsTheListenersBeforeTheEntityLeavesAndTakesWhatOnlyItUsed) {
    // A shape with its pose and a material nobody else uses: the pose always
    // goes with it, the material only while the user interacts.
    for (const bool interactive : {false, true}) {
        SCOPED_TRACE(interactive ? "interactive" : "not interactive");
        CZEntityFactory factory;
        ZRegisterSceneClasses(factory);
        CZUniverse u;
        CZWorld w;
        u.AddWorld(&w);
        u.SetUserInteraction(interactive);
        auto* shape = dynamic_cast<CZShape*>(factory.CreateObject(zcid::kShape));
        auto* pose = dynamic_cast<CZFullKS*>(factory.CreateProperty(zcid::kFullKS));
        auto* material = dynamic_cast<CZMaterial*>(factory.CreateProperty(zcid::kMaterial));
        ASSERT_TRUE(shape && pose && material);
        shape->SetKS(pose);
        shape->SetMaterial(material, false);
        u.AddProperty(pose, 0);
        u.AddProperty(material, 0);
        u.AddObject(shape, 0);
        ZListRecorder rec(w);
        u.AddListener(&rec);
        // A link that answers null once its entity is deleted. The raw material pointer can't tell
        // whether the material is still alive.
        const CZEntityAddr materialLink(material);
        u.DestroyEntityNow(shape, true);
        using H = ZListRecorder::Heard;
        // Each entity gives a destroying notice and then a removal notice, both while still
        // listed. The shape goes through both before its pose begins.
        std::vector<H> want{
            {'d', shape, 0, true}, {'-', shape, 0, true}, {'d', pose, 0, true}, {'-', pose, 0, true}};
        if (interactive) {
            want.push_back({'d', material, 0, true});
            want.push_back({'-', material, 0, true});
        }
        EXPECT_EQ(rec.heard, want);
        EXPECT_EQ(w.GetObjects().GetCount(), 0);
        EXPECT_EQ(w.GetProperties().GetCount(), interactive ? 0 : 1);
        EXPECT_EQ(materialLink.GetEntity() == nullptr, interactive);
        u.RemoveListener(&rec);
        // Without interaction the material outlives the shape, so the test deletes it here, which
        // also takes it off the property list.
        if (!interactive) u.DeleteProperty(material);
        EXPECT_EQ(w.GetProperties().GetCount(), 0);
        u.RemoveWorld(&w);
    }
}

TEST(Universe, DestroyingAnEntityInNoWorldDeletesItAndUnlistsNothing) {
    CZUniverse u;
    CZWorld w;
    u.AddWorld(&w);
    ZListRecorder rec(w);
    u.AddListener(&rec);
    // Allocated with new because DestroyEntityNow deletes what it is given.
    auto* loose = new CZTestObject;
    u.DestroyEntityNow(loose, false);  // the sanitizer sees a leak or a double free
    // Null is accepted by both calls and produces no notice, so the count below stays at the one
    // from loose.
    u.DestroyEntityNow(nullptr, true);
    u.DestroyByKind(nullptr);
    ASSERT_EQ(rec.heard.size(), 1u) << "told that it goes, not that it leaves a list";
    EXPECT_EQ(rec.heard[0].what, 'd');
    u.RemoveWorld(&w);
}

}  // namespace universe_test
