/*
 * Checks links to an entity, or to one parameter or array element of it, from both ends. A link
 * registers itself in its target's address list, and the target uses that list to empty or
 * renumber links when elements are removed, inserted or moved, and to empty them when it is reset
 * or deleted. Stream records hold the target address, parameter id and element in that order, and
 * the fake framework turns the address back into an entity. Further tests attach watchers to an IO
 * entity and check what they are told when parameters go.
 */
#include "scene/entity/EntityAddr.h"

#include "foundation/streams/IMemoryStream.h"
#include "scene/entity/CustomParamSet.h"
#include "scene/entity/IOEntity.h"
#include "tests/scene/SceneTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace entity_addr_test {

using Bytes = std::vector<uint8_t>;

// The array that the renumbering tests use. kArray + 1 names another parameter of the same target,
// whose links must not move.
constexpr CZParamID kArray = 30900002;

// An emptied link shows as -100, a value no live link in these tests has, and the order of the
// links is kept so the result compares with a literal list.
std::vector<int32_t> Elements(const std::vector<std::unique_ptr<CZEntityAddr>>& links) {
    std::vector<int32_t> out;
    for (const auto& l : links) out.push_back(l->GetEntity() ? l->GetElement() : -100);
    return out;
}

// Links sit on the heap because the target remembers each link by its address; when the vector
// grows, only the owning pointers move.
std::vector<std::unique_ptr<CZEntityAddr>> LinksTo(CZEntity& target,
                                                   std::initializer_list<int32_t> elements) {
    std::vector<std::unique_ptr<CZEntityAddr>> links;
    for (int32_t e : elements) {
        links.push_back(std::make_unique<CZEntityAddr>());
        links.back()->SetParamElement(&target, kArray, e);
    }
    return links;
}

// Records what an attached processor, action or sensor is told.
class CZWatcher : public CZTestEntity {
public:
    Z_DECLARE_CLASS_ID(9002, CZTestEntity)
    void OnTargetAddressRemoved(const CZEntityAddr& link, bool whole) override {
        // The id and element are copied at once, because the link passed in is temporary and is
        // gone after the call.
        calls.push_back({link.GetParamID(), link.GetElement(), whole});
        if (log) log->push_back(this);
    }
    struct Call {
        CZParamID id;
        int32_t element;
        bool whole;
    };
    std::vector<Call> calls;
    // Shared by several watchers to record the order of calls across them; null when the order is
    // not checked.
    std::vector<CZWatcher*>* log = nullptr;
};

// Differs from its base only in class id 201, and that is enough for AddSensor to list it among
// the mouse sensors.
class CZMouseWatcher : public CZTestEntity {
public:
    Z_DECLARE_CLASS_ID(201, CZTestEntity)
};

class CZParticles : public CZTestEntity {
public:
    Z_DECLARE_CLASS_ID(41, CZTestEntity)
};

TEST(EntityAddr, LinksRegisterWithTheirTargetOnceAndDetachCleanly) {
    CZTestEntity t;
    CZEntityAddr a;
    EXPECT_EQ(a.Detach(), 0);
    a.SetParam(&t, 20002000);
    EXPECT_EQ(t.GetAddressCount(), 1);
    // The count stays 1 because the old registration is dropped when the link is pointed anew.
    a.SetParamElement(&t, 20002000, 2);  // re-pointing re-registers
    EXPECT_EQ(t.GetAddressCount(), 1);
    CZEntityAddr b(a);
    EXPECT_EQ(t.GetAddressCount(), 2);
    EXPECT_TRUE(ZEqualEntityAddr(a, b));
    CZEntityAddr empty;
    // Copying from an empty link also unregisters the receiver, so the count falls from 2 to 1.
    b.CopyFrom(empty);
    EXPECT_TRUE(b.IsEmpty());
    EXPECT_EQ(t.GetAddressCount(), 1);
    a.SetEntity(nullptr);
    EXPECT_TRUE(a.IsEmpty());
    EXPECT_EQ(a.GetParamID(), -1);
    EXPECT_EQ(t.GetAddressCount(), 0);
}

TEST(EntityAddr, RemovingAnElementDetachesItsLinksAndRenumbersTheRest) {
    CZTestEntity t;
    auto links = LinksTo(t, {3, 1, 2, 1, 0});
    // Removing element 1 empties both links to it and lowers those above: 3 becomes 2, 2 becomes
    // 1, 0 stays.
    t.OnArrayElementRemoved(kArray, 1);
    EXPECT_EQ(Elements(links), (std::vector<int32_t>{2, -100, 1, -100, 0}));
    EXPECT_EQ(t.GetAddressCount(), 3);
    // Two new elements at 1 push indices from 1 upward by two: 2 becomes 4, 1 becomes 3, 0 stays.
    // Emptied links take no part.
    t.OnParamElementsInserted(kArray, 1, 2);
    EXPECT_EQ(Elements(links), (std::vector<int32_t>{4, -100, 3, -100, 0}));
    t.OnParamElementInserted(kArray, 0);
    EXPECT_EQ(Elements(links), (std::vector<int32_t>{5, -100, 4, -100, 1}));
    t.OnParamRemoved(kArray);
    EXPECT_EQ(t.GetAddressCount(), 0);
}

// A move shifts only the indices between its ends. From 2 to 5, element 2 becomes 5, while 3 and 5
// slide down to 2 and 4, and 6 stays. From 5 to 2, the elements 2 and 4 slide up to 3 and 5.
TEST(EntityAddr, MovingAnElementShiftsTheLinksBetween) {
    struct Case {
        int32_t from, to;
        std::initializer_list<int32_t> before;
        std::vector<int32_t> after;
    } cases[] = {
        {2, 5, {2, 3, 5, 6}, {5, 2, 4, 6}},
        {5, 2, {2, 4, 5}, {3, 5, 2}},
        {4, 4, {4, 5}, {4, 5}},
    };
    for (const Case& c : cases) {
        CZTestEntity t;
        auto links = LinksTo(t, c.before);
        CZEntityAddr other;
        other.SetParamElement(&t, kArray + 1, c.from);  // another parameter is left alone
        t.OnParamElementMoved(kArray, c.from, c.to);
        EXPECT_EQ(Elements(links), c.after) << c.from << "->" << c.to;
        EXPECT_EQ(other.GetElement(), c.from);
    }
}

TEST(EntityAddr, DeletingTargetOrLinkFirstLeavesNothingDangling) {
    auto target = std::make_unique<CZTestEntity>();
    auto link = std::make_unique<CZEntityAddr>();
    link->SetParam(target.get(), 1);
    CZEntityAddr survivor;
    survivor.SetParam(target.get(), 2);
    link.reset();
    EXPECT_EQ(target->GetAddressCount(), 1);
    target.reset();
    EXPECT_TRUE(survivor.IsEmpty()) << "the target's going empties the links to it";
    survivor.SetEntity(nullptr);  // and using the link afterwards is safe

    auto t2 = std::make_unique<CZTestEntity>();
    CZEntityAddr l2;
    l2.SetEntity(t2.get());
    // Reset empties the links to an entity just as deletion does, though the entity lives on.
    t2->Reset();
    EXPECT_TRUE(l2.IsEmpty());
}

TEST(EntityAddr, ReadingKeepsALinkWhoseTargetIsMissingUnlessTheDataEnds) {
    ZFakeRoleFramework<ZFakeEntityServices> fw;
    CZTestEntity known;
    known.SetStreamAddress(7);
    fw.fake.entities[7] = &known;
    // {target 99 (unknown), id 20002000, element 4} then {target 7, id 5, element 0}.
    const Bytes bytes = {99, 0, 0, 0, 0xD0, 0x34, 0x31, 0x01, 4, 0, 0, 0, 7, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0};
    CZIMemoryStream in(bytes.data(), bytes.size());
    in.SetVersion(5, 0, 7, 0);
    CZEntityAddr a, b;
    // The unknown target leaves the link empty, but its id and element are kept and all twelve
    // bytes consumed, so b starts at its own record.
    ASSERT_EQ(a.Read(in, fw), 7);
    EXPECT_TRUE(a.IsEmpty());
    EXPECT_EQ(a.GetParamID(), 20002000);
    EXPECT_EQ(a.GetElement(), 4);
    ASSERT_EQ(b.Read(in, fw), 7);
    EXPECT_EQ(b.GetEntity(), &known);
    EXPECT_EQ(known.GetAddressCount(), 1);

    const Bytes last = {99, 0, 0, 0};
    CZIMemoryStream end(last.data(), last.size());
    // Only the target address is present, so reading the id runs out of data and gives -4.
    EXPECT_EQ(a.Read(end, fw), -4);

    CZOMemoryStream out;
    ASSERT_EQ(b.Write(out, fw), 7);
    EXPECT_EQ(out.Bytes(), Bytes(bytes.begin() + 12, bytes.end()));
}

TEST(EntityAddr, OldStreamsMoveTheParticleSystemsEnabledParameter) {
    CZParticles particles;
    ZFakeRoleFramework<ZFakeEntityServices> fw;
    particles.SetStreamAddress(3);
    fw.fake.entities[3] = &particles;
    const Bytes bytes = {3, 0, 0, 0, 0x01, 0x5A, 0x62, 0x02, 0, 0, 0, 0};  // 40000001
    // Build 835 is the last one whose id is replaced; from 836 on the id is taken as stored.
    for (auto [build, expected] : {std::pair{835, 40301015}, std::pair{836, 40000001}}) {
        CZIMemoryStream in(bytes.data(), bytes.size());
        in.SetVersion(1, 0, static_cast<int16_t>(build), 0);
        CZEntityAddr a;
        ASSERT_EQ(a.Read(in, fw), 7);
        EXPECT_EQ(a.GetParamID(), expected) << build;
    }
}

TEST(IOEntity, AttachedListsKeepOneEntryPerItemAndTrackMouseSensors) {
    CZTestEntity e;
    CZWatcher p1, p2;
    CZMouseWatcher mouse;
    // Starts at a value no list position can have, so the 0 checked below must come from the call.
    int32_t index = -5;
    // Adding a new item answers the new count, adding a listed one answers its index: p1 gives 1,
    // p2 gives 2, p1 again gives 0.
    EXPECT_EQ(e.AddInputProcessor(&p1, &index), 1);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(e.AddInputProcessor(&p2), 2);
    EXPECT_EQ(e.AddInputProcessor(&p1), 0) << "already listed: its index";
    EXPECT_EQ(e.RemoveInputProcessor(&mouse), -1);
    EXPECT_EQ(e.AddSensor(&mouse), 1);
    EXPECT_EQ(e.AddSensor(&mouse), 0);
    EXPECT_EQ(e.GetMouseSensors().GetCount(), 1);
    e.AddSensor(&p1);
    EXPECT_EQ(e.GetMouseSensors().GetCount(), 1);
    EXPECT_EQ(e.RemoveSensor(&mouse), 1);
    EXPECT_EQ(e.GetMouseSensors().GetCount(), 0);
    EXPECT_EQ(e.RemoveInputProcessor(&p1), 1);
}

TEST(IOEntity, RemovedParametersAreReportedToEveryAttachedItemLastFirst) {
    CZTestEntity e;
    std::vector<CZWatcher*> order;
    CZWatcher in1, in2, out1, act, sensor;
    for (CZWatcher* w : {&in1, &in2, &out1, &act, &sensor}) w->log = &order;
    e.AddInputProcessor(&in1);
    e.AddInputProcessor(&in2);
    e.AddOutputProcessor(&out1);
    e.AddOutputAction(&act);
    e.AddSensor(&sensor);
    CZEntityAddr link;
    link.SetParamElement(&e, kArray, 2);
    e.OnArrayElementRemoved(kArray, 2);
    // Within the input list the last added comes first; the output processor, the output action
    // and the sensor follow in that order.
    EXPECT_EQ(order, (std::vector<CZWatcher*>{&in2, &in1, &out1, &act, &sensor}));
    ASSERT_EQ(in1.calls.size(), 1u);
    EXPECT_FALSE(in1.calls[0].whole);
    EXPECT_EQ(in1.calls[0].element, 2);
    EXPECT_TRUE(link.IsEmpty());
    EXPECT_EQ(e.GetAddressCount(), 0) << "the temporary link is gone too";
    // The whole parameter is reported even though no link to it is left, which gives in1 its
    // second call.
    e.OnParamRemoved(kArray);
    EXPECT_TRUE(in1.calls[1].whole);
    EXPECT_EQ(in1.calls[1].id, kArray);
}

TEST(IOEntity, ResettingCustomParametersDropsTheLinksToThem) {
    CZTestEntity e;
    CZTypedValue v;
    v.SetFloat(1);
    e.EnsureCustomParams().Add(10500001, "f", v);
    e.MarkParam(10500001, 0);
    CZEntityAddr link;
    link.SetParam(&e, 10500001);
    // Links and marks go with the parameters, but the emptied set itself stays until Reset deletes
    // it.
    e.ResetCustomParams();
    EXPECT_TRUE(link.IsEmpty());
    EXPECT_FALSE(e.IsParamMarked(10500001, 0));
    EXPECT_EQ(e.GetCustomParams()->GetCount(), 0);
    e.Reset();
    EXPECT_EQ(e.GetCustomParams(), nullptr);
}

}  // namespace entity_addr_test
