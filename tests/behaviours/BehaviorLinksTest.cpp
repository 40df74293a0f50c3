// Back-links between behaviours, sensors, triggers and actions under random
// editing and deletion through the universe's deletion services, and
// through a stream merge that folds an incoming hidden behaviour into the
// scene's default one.
#include "behaviours/BehaviorClassIds.h"
#include "behaviours/BehaviorClasses.h"
#include "tests/behaviours/BehaviorTestSupport.h"
#include "tests/scene/stream/PersisterTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace behavior_links_test {

using namespace zpersist_test;

// A sensor and an action the factory makes from stream codes (they stand
// in for the pulse sensor and the play-sound action of later layers).
class ZStreamSensor : public CZSensor {
public:
    // The class id is the key RegisterClasses uses for this class, and the tags frame its record
    // in a stream. The three have to stay in step with each other for a written sensor to come
    // back as this class.
    Z_DECLARE_CLASS_ID(zcid::kTimePulseSensor, CZSensor)
    uint16_t GetRecordTag() const override { return zcode::kTimePulseSensor; }
    uint16_t GetRecordEndTag() const override { return zcode::kTimePulseSensor + 1; }
    int32_t GetLinkCount() const override { return 0; }
    CZEntity* GetLink(int32_t) const override { return nullptr; }
};

class ZStreamAction : public CZAction {
public:
    Z_DECLARE_CLASS_ID(zcid::kPlaySoundAction, CZAction)
    uint16_t GetRecordTag() const override { return zcode::kPlaySoundAction; }
    uint16_t GetRecordEndTag() const override { return zcode::kPlaySoundAction + 1; }
    // Counts executions and does nothing else, which lets the merge test prove that a trigger
    // still reaches its action.
    void Execute(float) override { ++runs; }
    int runs = 0;
};

// The two test classes are registered beside the real ones because the merge test writes them from
// one framework and has another create them again from the stream.
void RegisterClasses(CZEntityFactory& f) {
    ZRegisterGeometryClasses(f);
    ZRegisterBehaviorClasses(f);
    f.RegisterClass(zcid::kTimePulseSensor, [](uint16_t) -> CZEntity* { return new ZStreamSensor; });
    f.RegisterClass(zcid::kPlaySoundAction, [](uint16_t) -> CZEntity* { return new ZStreamAction; });
}

struct Framework : ZStreamFramework {
    Framework() : ZStreamFramework(RegisterClasses) {}
};

template <typename T>
bool Unique(const std::vector<T*>& items) {
    // The set drops repeats, so {p, p, q} leaves 2 entries against 3 items and fails. An empty
    // list counts as unique.
    std::set<T*> seen(items.begin(), items.end());
    return seen.size() == items.size();
}

// Every back-link between the live behaviours, sensors and actions holds
// both ways, and every trigger is held by its source and listed by its
// target once.
void CheckLinks(const std::vector<CZBehavior*>& behaviors, const std::vector<CZSensor*>& sensors,
                const std::vector<CZAction*>& actions) {
    // Addresses of everything still alive. An entity reached through a link is looked up here
    // before it is dereferenced, so a link to a deleted object shows up as a failed check instead
    // of a read of freed memory.
    const std::set<const CZEntity*> live = [&] {
        std::set<const CZEntity*> all(behaviors.begin(), behaviors.end());
        all.insert(sensors.begin(), sensors.end());
        all.insert(actions.begin(), actions.end());
        return all;
    }();
    // Tallies taken from the source side, to be compared with what the actions themselves report.
    // They are counts, not flags, because an action may be targeted repeatedly: twice a child of
    // one composite gives 2 in both maps.
    std::map<const CZAction*, int> targeting;
    std::map<std::pair<const CZAction*, const CZCompositeAction*>, int> childOf;
    for (const CZBehavior* b : behaviors) {
        ASSERT_TRUE(Unique(b->GetSensors()));
        ASSERT_TRUE(Unique(b->GetActions()));
        for (const CZSensor* s : b->GetSensors()) {
            ASSERT_TRUE(live.count(s));
            ASSERT_EQ(s->GetOwnerBehavior(), b);
        }
        for (const CZAction* a : b->GetActions()) {
            ASSERT_TRUE(live.count(a));
            ASSERT_TRUE(a->HasBehavior(b));
        }
    }
    // The opposite direction of the loop above: a sensor that names an owner must be in that
    // owner's list. A sensor without an owner is allowed.
    for (const CZSensor* s : sensors) {
        if (const CZBehavior* b = s->GetOwnerBehavior()) {
            ASSERT_TRUE(live.count(b));
            ASSERT_TRUE(b->HasSensor(s));
        }
        for (int32_t p = 0; p < s->GetPortCount(); ++p) {
            const CZSensorEventPort* port = s->GetPort(p);
            ASSERT_EQ(port->GetOwnerSensor(), s);
            for (int32_t j = 0; j < port->GetTriggerCount(); ++j) {
                const CZActionTrigger* t = port->GetTrigger(j);
                ASSERT_EQ(t->GetSource(), port);
                ASSERT_TRUE(live.count(t->GetTarget()));
                ++targeting[t->GetTarget()];
            }
        }
    }
    for (const CZAction* a : actions) {
        ASSERT_TRUE(Unique(a->GetBehaviors()));
        for (const CZBehavior* b : a->GetBehaviors()) {
            ASSERT_TRUE(live.count(b));
            ASSERT_TRUE(b->HasAction(a));
        }
        // Composites are trigger sources just as sensor ports are, so their children count towards
        // the same total.
        if (const auto* c = dynamic_cast<const CZCompositeAction*>(a)) {
            for (int32_t i = 0; i < c->GetChildCount(); ++i) {
                const CZActionTrigger* t = c->GetChildTrigger(i);
                ASSERT_EQ(t->GetSource(), c);
                ASSERT_TRUE(live.count(t->GetTarget()));
                ++targeting[t->GetTarget()];
                ++childOf[{t->GetTarget(), c}];
            }
        }
    }
    // Has to come after both loops that fill the tallies. An action nobody targets gets 0 from the
    // map's default entry, so its own trigger list must be empty too.
    for (const CZAction* a : actions) {
        ASSERT_EQ(a->GetTriggerCount(), targeting[a]);
        for (int32_t i = 0; i < a->GetTriggerCount(); ++i) {
            const CZActionTrigger* t = a->GetTrigger(i);
            ASSERT_EQ(t->GetTarget(), a);
            // A trigger in the target's list must also be found by its source; a negative index
            // means the source has already dropped it.
            ASSERT_GE(t->GetSource()->FindTrigger(t), 0);
        }
        std::map<const CZCompositeAction*, int> owners;
        for (int32_t i = 0; i < a->GetCompositeOwnerCount(); ++i) {
            ASSERT_TRUE(live.count(a->GetCompositeOwner(i)));
            ++owners[a->GetCompositeOwner(i)];
        }
        for (const auto& [owner, n] : owners)
            ASSERT_EQ(n, (childOf[{a, owner}])) << "owner entries per child";
        // The loop above looks only at composites the action knows of. If c1 and c2 both hold the
        // action but it lists just c1, that loop passes; the total of 2 against 1 owner entry
        // catches it here.
        int children = 0;
        for (const auto& [key, n] : childOf)
            if (key.first == a) children += n;
        ASSERT_EQ(a->GetCompositeOwnerCount(), children);
    }
}

template <typename T>
T* Pick(std::vector<T*>& items, std::mt19937& rng) {
    // An empty list has to be caught first, since size() - 1 would wrap round to a huge upper
    // bound. Callers test the result for null.
    if (items.empty()) return nullptr;
    // The generator's output is fixed by the standard but the distribution's is not, so one seed
    // can give different sequences with different standard libraries.
    return items[std::uniform_int_distribution<size_t>(0, items.size() - 1)(rng)];
}

TEST(BehaviorLinks, RandomEditsAndDeletionsKeepEveryBackLink) {
    for (uint32_t seed = 1; seed <= 8; ++seed) {
        SCOPED_TRACE(seed);
        Framework fw;
        const int32_t w = fw.AddEmptyWorld()->GetWorldIndex();
        std::vector<CZBehavior*> behaviors;
        std::vector<CZSensor*> sensors;
        std::vector<CZAction*> actions;
        std::mt19937 rng(seed);
        // The three helpers add each new object to the world and to the matching vector.
        // CheckLinks trusts the vectors to name exactly the live objects, so creation and deletion
        // must keep the two in step.
        const auto newBehavior = [&] {
            auto* b = new CZBehavior;
            b->SetFramework(&fw);
            fw.AddBehavior(b, w);
            behaviors.push_back(b);
        };
        const auto newSensor = [&] {
            auto* s = new ZStreamSensor;
            s->SetFramework(&fw);
            s->AddPort("A");
            s->AddPort("B");
            fw.AddSensor(s, w);
            sensors.push_back(s);
        };
        const auto newAction = [&](bool composite) {
            CZAction* a = composite ? static_cast<CZAction*>(new CZCompositeAction) : new ZStreamAction;
            a->SetFramework(&fw);
            fw.AddAction(a, w);
            actions.push_back(a);
        };
        for (int i = 0; i < 2; ++i) newBehavior();
        for (int i = 0; i < 4; ++i) newSensor();
        // Even numbers make composites, so the six actions start as three composites and three
        // plain ones.
        for (int i = 0; i < 6; ++i) newAction(i % 2 == 0);
        for (int step = 0; step < 400; ++step) {
            SCOPED_TRACE(step);
            // The picks are independent, so a and other can be the same action, and composites can
            // be offered themselves or each other as children.
            CZBehavior* b = Pick(behaviors, rng);
            CZSensor* s = Pick(sensors, rng);
            CZAction* a = Pick(actions, rng);
            CZAction* other = Pick(actions, rng);
            const int32_t port = static_cast<int32_t>(rng() % 3);  // 2 is often out of range
            // Adding an action to a behaviour and adding a trigger take two of the fourteen
            // numbers each, their removals fewer, so links tend to build up and deletions have
            // something to undo.
            switch (rng() % 14) {
                case 0:
                    if (b && s) b->AddSensor(s);
                    break;
                case 1:
                    if (b && s) b->RemoveSensor(s);
                    break;
                case 2:
                case 3:
                    if (b && a) b->AddAction(a);
                    break;
                case 4:
                    if (b && a) b->RemoveAction(a);
                    break;
                case 5:
                case 6:
                    if (s && a) s->AddTrigger(a, port);
                    break;
                case 7:
                    if (auto* c = dynamic_cast<CZCompositeAction*>(a); c && other) c->AddChild(other);
                    break;
                case 8:
                    // The composite may have no children at this point; removing index 0 must then
                    // change nothing.
                    if (auto* c = dynamic_cast<CZCompositeAction*>(a); c) c->RemoveChildAt(0);
                    break;
                case 9:
                    if (s) {
                        if (rng() % 2)
                            s->RemovePort(port);
                        else
                            s->ClearPortTriggers(port);
                    }
                    // Makes up for a removed port, so sensors do not run out of places to hang
                    // triggers as the steps go on.
                    if (s && s->GetPortCount() < 2) s->AddPort("C");
                    break;
                case 10:
                    if (s) {
                        fw.universe.DestroySensorNow(s);
                        // The sensor is gone by now; the search compares its address and does not
                        // look inside. The replacement keeps the population steady at two
                        // behaviours, four sensors and six actions.
                        sensors.erase(std::find(sensors.begin(), sensors.end(), s));
                        newSensor();
                    }
                    break;
                case 11:
                    if (a) {
                        fw.universe.DestroyActionNow(a);
                        actions.erase(std::find(actions.begin(), actions.end(), a));
                        // The new action's kind is drawn afresh, so the mix of composites and
                        // plain actions drifts during a run.
                        newAction(rng() % 2 == 0);
                    }
                    break;
                case 12:
                    if (b) {
                        fw.universe.DestroyBehaviorNow(b);
                        behaviors.erase(std::find(behaviors.begin(), behaviors.end(), b));
                        newBehavior();
                    }
                    break;
                case 13:
                    // Events through whatever cycles exist end.
                    if (s) s->FirePort(port, rng() % 2 == 0, 0.0f);
                    break;
            }
            CheckLinks(behaviors, sensors, actions);
            // A failed ASSERT leaves only CheckLinks, not this test. Without the return the
            // remaining steps would keep editing a graph whose links are already broken.
            if (HasFatalFailure()) return;
        }
    }
}

TEST(BehaviorLinks, DeletingAnActionRemovesEveryTriggerThatTargetsIt) {
    Framework fw;
    const int32_t w = fw.AddEmptyWorld()->GetWorldIndex();
    auto* b = new CZBehavior;
    auto* s1 = new ZStreamSensor;
    auto* s2 = new ZStreamSensor;
    auto* target = new ZStreamAction;
    auto* composite = new CZCompositeAction;
    // The list type is spelled out because the pointers have different classes, and a bare braced
    // list could not settle on one.
    for (CZEntity* e : std::initializer_list<CZEntity*>{b, s1, s2, target, composite}) e->SetFramework(&fw);
    fw.AddBehavior(b, w);
    fw.AddSensor(s1, w);
    fw.AddSensor(s2, w);
    fw.AddAction(target, w);
    fw.AddAction(composite, w);
    s1->AddPort("A");
    s2->AddPort("A");
    b->AddSensor(s1);
    b->AddSensor(s2);
    b->AddAction(target);
    ASSERT_NE(s1->AddTrigger(target, 0), nullptr);
    ASSERT_NE(s2->AddTrigger(target, 0), nullptr);
    ASSERT_NE(composite->AddChild(target), nullptr);
    // One trigger from each sensor's port and one from the composite, which holds its child
    // through a trigger as well.
    ASSERT_EQ(target->GetTriggerCount(), 3);
    fw.universe.DestroyActionNow(target);
    // From here on target is a dead pointer, so the result is read from the other ends of its
    // links.
    EXPECT_EQ(s1->GetTriggerCount(0), 0);
    EXPECT_EQ(s2->GetTriggerCount(0), 0);
    EXPECT_EQ(composite->GetChildCount(), 0);
    EXPECT_TRUE(b->GetActions().empty());
}

TEST(BehaviorLinks, AMergedHiddenBehaviourHandsEverySensorActionAndTriggerToTheDefaultOne) {
    Framework fw;
    BuildScene(fw, WithGeometry());
    auto* defaultBehavior = static_cast<CZBehavior*>(fw.CreateBehavior());
    defaultBehavior->SetHidden(true);
    fw.AddBehavior(defaultBehavior, 0);
    // The merge folds the incoming behaviour into this one, so the framework must already know it
    // as its hidden behaviour.
    ASSERT_EQ(fw.GetHiddenBehavior(), defaultBehavior);

    // A second, separate framework plays the scene that is saved. Its objects reach the first one
    // only as bytes.
    Framework source;
    BuildScene(source, WithGeometry());
    auto* incoming = static_cast<CZBehavior*>(source.CreateBehavior());
    incoming->SetHidden(true);
    auto* s1 = new ZStreamSensor;
    auto* s2 = new ZStreamSensor;
    auto* a1 = new ZStreamAction;
    auto* a2 = new ZStreamAction;
    auto* c = new CZCompositeAction;
    for (CZEntity* e : std::initializer_list<CZEntity*>{s1, s2, a1, a2, c}) e->SetFramework(&source);
    for (CZAction* a : {static_cast<CZAction*>(a1), static_cast<CZAction*>(a2), static_cast<CZAction*>(c)})
        source.AddAction(a, 0);
    source.AddSensor(s1, 0);
    source.AddSensor(s2, 0);
    s1->AddPort("Go");
    s2->AddPort("Go");
    // a2 is not added to the behaviour by name; it hangs below the composite, and the checks after
    // the merge expect it among the default behaviour's actions all the same.
    ASSERT_NE(c->AddChild(a2), nullptr);
    incoming->AddSensor(s1);
    incoming->AddSensor(s2);
    incoming->AddAction(a1);
    incoming->AddAction(c);
    ASSERT_NE(s1->AddTrigger(a1, 0), nullptr);
    ASSERT_NE(s2->AddTrigger(c, 0), nullptr);
    source.AddBehavior(incoming, 0);
    CZOMemoryStream out;
    SetContext(out);
    ASSERT_EQ(source.persister.WriteUniverse(out), 7);

    std::vector<int32_t> indexMap;
    Reading r(out.Bytes());
    ASSERT_EQ(fw.persister.ReadUniverseMerge(r.stream, false, indexMap), 7);
    CZWorld* world = fw.universe.GetCurrentWorld();
    // Still one behaviour: the incoming one was folded in, while its two sensors and three actions
    // were added to the world.
    ASSERT_EQ(world->GetBehaviors().GetCount(), 1);
    ASSERT_EQ(world->GetSensors().GetCount(), 2);
    ASSERT_EQ(world->GetActions().GetCount(), 3);
    std::vector<CZSensor*> sensors;
    std::vector<CZAction*> actions;
    // The merge creates new objects from the stream, so s1, a1 and the rest still belong to the
    // source; the copies have to be fetched from the world.
    for (int32_t i = 0; i < 2; ++i) sensors.push_back(dynamic_cast<CZSensor*>(world->GetSensors()[i]));
    for (int32_t i = 0; i < 3; ++i) actions.push_back(dynamic_cast<CZAction*>(world->GetActions()[i]));
    // Compares order as well as content: the behaviour must list the sensors in the world's order.
    EXPECT_EQ(defaultBehavior->GetSensors(), sensors);
    EXPECT_EQ(defaultBehavior->GetActions().size(), 3u) << "the composite's child came along";
    for (CZAction* a : actions) EXPECT_TRUE(defaultBehavior->HasAction(a));
    std::vector<CZEntity*> top;
    defaultBehavior->CollectTopLevelActions(top);
    // a1 and the composite; a2 belongs to the composite and is not counted at the top.
    EXPECT_EQ(top.size(), 2u);
    for (CZSensor* s : sensors) EXPECT_EQ(s->GetTriggerCount(0), 1);
    int composites = 0;
    for (CZAction* a : actions)
        if (auto* comp = dynamic_cast<CZCompositeAction*>(a)) composites += comp->GetChildCount();
    EXPECT_EQ(composites, 1);
    EXPECT_EQ(fw.destroyed.size(), 1u) << "only the incoming behaviour";
    CheckLinks({defaultBehavior}, sensors, actions);
    // The merged triggers still run their actions.
    for (CZSensor* s : sensors) s->FirePort(0, true, 0.0f);
    int runs = 0;
    for (CZAction* a : actions)
        if (auto* played = dynamic_cast<ZStreamAction*>(a)) runs += played->runs;
    EXPECT_EQ(runs, 2);
}

}  // namespace behavior_links_test
