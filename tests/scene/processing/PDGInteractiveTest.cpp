/*
 * Runs frames of a processor graph in which a manipulator drags one channel of a pose mixer, and
 * checks what the drag does to the other processors. DragScene wires the chain: the manipulator
 * writes a mixer channel, and the mixer writes the pose. Tests add further processors with Add,
 * call Evaluate for a frame, and then read the shared log, the counters of the test processors and
 * the lists kept by the fake framework. The drag step comes first in a frame, and a conflict with
 * it decides which processors are suspended, told of the edit or unlocked.
 */
#include "scene/processing/PDG.h"
#include "tests/scene/processing/PDGTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace pdginteractive_test {

constexpr CZParamID kPosition = 40400000;     // a pose mixer's channel
constexpr CZParamID kOrientation = 40400002;  // another channel
// The two channels above are parameters of the mixer itself; this one belongs to the pose and is
// what the mixers write.
constexpr CZParamID kPosePosition = 20100000;

using PoseMixer = CZTestProcessorOf<CZPDG::kPoseMixerClassID>;
using AnimDriver = CZTestProcessorOf<CZPDG::kAnimDriverClassID>;

// A pose driven through a mixer, and a manipulator that drags the mixer's
// position channel.
struct DragScene {
    DragScene() {
        fw.fake.graph = &graph;
        mixer.prefersPredecessor = true;
        // The mixer reads its own channels, and this is what puts a processor that writes such a
        // channel before it in the order.
        mixer.Reads(&mixer, kPosition).Reads(&mixer, kOrientation).Writes(&pose, kPosePosition);
        // An interactive processor gets no node; the graph keeps it apart from the evaluation
        // order.
        manipulator.interactive = true;
        manipulator.Writes(&mixer, kPosition);
    }
    // Adds and enables in the given order.
    void Add(std::initializer_list<CZTestProcessor*> ps) {
        for (CZTestProcessor* p : ps) {
            p->SetFramework(&fw);
            graph.AddProcessor(p);
        }
        // The order matters for interactive processors: the first one enabled becomes the graph's
        // interactive processor, and one enabled later with beside set joins the side processors.
        for (CZTestProcessor* p : ps) graph.EnableProcessor(p);
    }

    CZPDG graph;
    ZFakeRoleFramework<ZFakeSchedulerServices> fw;
    CZTestEntity pose;
    // Declared before the processors that hold its address, so it is built before them and
    // destroyed after them.
    std::vector<std::string> log;
    PoseMixer mixer{"mixer", &log};
    CZTestProcessor manipulator{"manipulator", &log};
};

TEST(PDGInteractive, WithoutAnInteractiveProcessorTheDragStepsDoNothing) {
    DragScene s;
    CZTestProcessor a("a", &s.log);
    // This is the channel the manipulator would drag, so a would be a rival if the manipulator
    // were enabled. Without it, a is not suspended and runs before the mixer that reads its
    // channel.
    a.Writes(&s.mixer, kPosition);
    s.Add({&a, &s.mixer});
    // 5555 says that no drag step was done, as against 7 for a step that succeeded.
    EXPECT_EQ(s.graph.EvaluateInteractive(s.fw), 5555);
    s.graph.SuspendConflicting();
    s.graph.Evaluate(s.fw);
    EXPECT_FALSE(a.GetNode()->IsSuspended());
    EXPECT_TRUE(s.fw.fake.unregistered.empty());
    EXPECT_TRUE(s.fw.deleted.empty());
    EXPECT_EQ(s.log, (std::vector<std::string>{"start a", "start mixer", "a", "mixer"}));
}

TEST(PDGInteractive, DragRunsFirstWithItsHelpersThenTheMixersItWritesThenTheOrder) {
    DragScene s;
    auto* helper = new CZTestProcessor("helper", &s.log);  // deleted by the framework after the frame
    helper->interactive = true;
    helper->beside = true;
    CZTestProcessor reader("reader", &s.log);
    reader.Reads(&s.pose, kPosePosition);
    s.mixer.needsUpdate = false;  // runs when dirty: once, right after the drag
    // reader is enabled first but runs last, because it reads the pose that the mixer writes. The
    // manipulator has to come before helper, so that it becomes the interactive processor and
    // helper goes to the side list.
    s.Add({&reader, &s.mixer, &s.manipulator, helper});
    EXPECT_EQ(s.manipulator.GetNode(), nullptr);
    EXPECT_EQ(s.graph.GetSideProcessors().GetCount(), 1);
    // Drops the start entries, which leaves the log to the frame itself.
    s.log.clear();

    s.graph.Evaluate(s.fw);
    EXPECT_EQ(s.log, (std::vector<std::string>{"manipulator", "helper", "mixer", "reader"}));
    EXPECT_EQ(ZNodeNames(s.graph.GetInteractivePath()), "mixer");
    ASSERT_EQ(s.fw.deleted.size(), 1u);
    // The pointer serves as an address to compare here; helper must not be dereferenced any more.
    EXPECT_EQ(s.fw.deleted[0], helper);
    EXPECT_EQ(s.graph.GetSideProcessors().GetCount(), 0);
    EXPECT_EQ(s.graph.GetInteractiveProcessor(), &s.manipulator) << "not a one-shot: stays";

    // Not asked to run: the drag pass does nothing.
    s.manipulator.needsUpdate = false;
    s.log.clear();
    EXPECT_EQ(s.graph.EvaluateInteractive(s.fw), 5555);
    EXPECT_TRUE(s.log.empty());
}

TEST(PDGInteractive, ConflictsAreSameTargetRelatedParametersAtEqualOrHigherPriority) {
    DragScene s;
    PoseMixer otherMixer("otherMixer");  // another mixer of the same pose
    otherMixer.prefersPredecessor = true;
    otherMixer.Writes(&s.pose, kPosePosition);
    CZTestEntity otherPose;
    PoseMixer elsewhere("elsewhere");
    elsewhere.prefersPredecessor = true;
    elsewhere.Writes(&otherPose, kPosePosition);

    struct Case {
        CZEntity* target;
        CZParamID id;
        int32_t priority;
        bool direct, throughMixers;
    };
    // The drag writes at priority 2000, so 2000 and 3000 conflict and 1999 does not. kAny overlaps
    // the dragged channel. otherMixer conflicts only when mixers are looked through, because it
    // drives the same pose; elsewhere drives another pose and stays out. Writing to the pose
    // itself is no conflict in either mode.
    const Case cases[] = {
        {&s.mixer, kPosition, 2000, true, true},         {&s.mixer, kPosition, 3000, true, true},
        {&s.mixer, kPosition, 1999, false, false},       {&s.mixer, kOrientation, 2000, false, false},
        {&s.mixer, zparam::kAny, 2000, true, true},      {&otherMixer, kPosition, 2000, false, true},
        {&otherMixer, kOrientation, 2000, false, false}, {&elsewhere, kPosition, 2000, false, false},
        {&s.pose, kPosition, 2000, false, false},
    };
    for (const Case& c : cases) {
        // b is not added to the graph, so the answer has to come from its declared outputs alone.
        CZTestProcessor b("b");
        b.Writes(c.target, c.id, c.priority);
        EXPECT_EQ(s.graph.ConflictsWith(s.manipulator, b, false), c.direct)
            << c.target->GetNameText() << c.id;
        EXPECT_EQ(s.graph.ConflictsWith(s.manipulator, b, true), c.throughMixers)
            << c.target->GetNameText() << c.id << ' ' << c.priority;
    }
}

TEST(PDGInteractive, ProcessorsFightingTheDragAreSuspendedOneFrameAtATime) {
    DragScene s;
    CZTestProcessor rival("rival", &s.log), weaker("weaker", &s.log), bystander("bystander", &s.log);
    rival.Writes(&s.mixer, kPosition);         // equal priority: conflicts
    weaker.Writes(&s.mixer, kPosition, 1000);  // lower priority: may run
    bystander.Writes(&s.mixer, kOrientation);  // another channel
    s.Add({&rival, &weaker, &bystander, &s.mixer, &s.manipulator});
    // Suspension depends on this flag. Without it the manipulator still takes its drag step, but
    // rival is left running.
    s.manipulator.SetDragging(true);

    s.graph.Evaluate(s.fw);
    EXPECT_TRUE(rival.GetNode()->IsSuspended());
    EXPECT_EQ(rival.stops, 1);
    // The suspension comes before the ordinary pass of the same frame, so rival is stopped without
    // having run once.
    EXPECT_EQ(rival.evaluations, 0);
    EXPECT_EQ(weaker.evaluations, 1);
    EXPECT_EQ(bystander.evaluations, 1);
    s.graph.Evaluate(s.fw);
    EXPECT_EQ(rival.stops, 1) << "stopped once";
    EXPECT_EQ(rival.evaluations, 0);

    // Any change of the graph starts it again; the next frame of the drag
    // suspends it again.
    CZTestProcessor late("late");
    s.Add({&late});
    EXPECT_FALSE(rival.GetNode()->IsSuspended());
    EXPECT_EQ(rival.starts, 2);
    s.graph.Evaluate(s.fw);
    EXPECT_EQ(rival.stops, 2);
    EXPECT_EQ(rival.evaluations, 0);

    // The drag ends: it starts and runs again.
    s.manipulator.SetDragging(false);
    // Restarting and running both fall within this one frame: the third start is followed by the
    // first evaluation.
    s.graph.Evaluate(s.fw);
    EXPECT_FALSE(rival.GetNode()->IsSuspended());
    EXPECT_EQ(rival.starts, 3);
    EXPECT_EQ(rival.evaluations, 1);

    // A dragging manipulator switched off takes its suspensions with it.
    s.manipulator.SetDragging(true);
    s.graph.Evaluate(s.fw);
    EXPECT_TRUE(rival.GetNode()->IsSuspended());
    // The restart comes from this call itself; no further frame is needed.
    s.graph.DisableProcessor(&s.manipulator);
    EXPECT_FALSE(rival.GetNode()->IsSuspended());
    EXPECT_EQ(rival.starts, 4);
    // Disabling a suspended processor does not stop it twice; enabling it
    // again starts it once.
    s.graph.EnableProcessor(&s.manipulator);
    s.graph.Evaluate(s.fw);
    s.graph.DisableProcessor(&rival);
    // The four stops are those of four drag frames: the first one, the one after late was added,
    // the one of the second drag, and the one after the manipulator was enabled again. Disabling
    // adds none.
    EXPECT_EQ(rival.stops, 4);
    s.graph.EnableProcessor(&rival);
    EXPECT_EQ(rival.starts, 5);
}

TEST(PDGInteractive, EditListenersAreChosenByTheEditFlags) {
    struct Case {
        int32_t flags;
        const char* notified;
    };
    // A listening group is told whatever the flags are. Bit 0 adds the driver and bit 1 adds the
    // other listeners, so 3 reaches both.
    for (const Case c :
         {Case{0, "group"}, Case{1, "group driver"}, Case{2, "group other"}, Case{3, "group driver other"}}) {
        DragScene s;
        CZTestProcessor group("group"), other("other"), deaf("deaf"), unrelated("unrelated");
        AnimDriver driver("driver");
        group.group = true;
        // The cast is needed because the elements of a braced list in a range-for must have one
        // type, and driver is of a type of its own.
        for (CZTestProcessor* p :
             {&group, static_cast<CZTestProcessor*>(&driver), &other, &deaf, &unrelated}) {
            // deaf writes the dragged channel but does not listen, while unrelated listens but
            // writes another channel. Neither may turn up in the result.
            p->listens = p != &deaf;
            p->Writes(&s.mixer, p == &unrelated ? kOrientation : kPosition);
        }
        s.Add({&group, &driver, &other, &deaf, &unrelated, &s.mixer, &s.manipulator});
        s.graph.SetEditFlags(c.flags);
        s.graph.Evaluate(s.fw);
        std::string notified;
        // Going through the processors in a fixed order, not along the watch list, keeps the
        // string independent of the order of notification. With flags 1, group and driver have
        // edits, which gives "group driver".
        for (CZTestProcessor* p :
             {&group, static_cast<CZTestProcessor*>(&driver), &other, &deaf, &unrelated}) {
            if (p->edits.empty()) continue;
            notified += std::string(notified.empty() ? "" : " ") + p->GetNameText();
            EXPECT_EQ(p->edits[0], (std::pair<int32_t, CZParamID>{c.flags, kPosition}));
        }
        EXPECT_EQ(notified, c.notified) << "flags " << c.flags;
        EXPECT_TRUE(s.graph.AreWatchersValid());
    }
}

TEST(PDGInteractive, ALinkedListenerBringsTheListenersItDragsRightAfterIt) {
    constexpr CZParamID kTarget = 40500001;
    DragScene s;
    // follower listens and drags its own parameter kTarget; leader listens,
    // writes follower's kTarget (so it is a strong predecessor) and does not
    // itself conflict with the drag.
    CZTestProcessor leader("leader", &s.log), follower("follower", &s.log);
    leader.listens = true;
    leader.Writes(&follower, kTarget);
    follower.listens = true;
    follower.dragParam = kTarget;
    follower.Reads(&follower, kTarget).Writes(&s.mixer, kPosition);
    s.Add({&leader, &follower, &s.mixer, &s.manipulator});
    s.graph.SetEditFlags(CZPDG::kEditFlagDriversAndLinked);
    // Called directly so that the list can be checked before a frame runs.
    s.graph.BuildWatchers();
    std::string list;
    for (const CZPDGNode* n = s.graph.GetFirstWatcher(); n; n = n->GetNextWatcher())
        list += std::string(list.empty() ? "" : " ") + n->GetProcessor()->GetNameText();
    EXPECT_EQ(list, "follower leader");
    s.log.clear();
    s.graph.Evaluate(s.fw);
    // The iterators below go four entries into the log, so it must hold at least that many.
    ASSERT_GE(s.log.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(s.log.begin(), s.log.begin() + 4),
              (std::vector<std::string>{"manipulator", "mixer", "edit follower", "edit leader"}));

    // Without a drag parameter nobody else joins.
    follower.dragParam = zparam::kNone;
    // With the parameter cleared, follower drops out too and the list is empty: under this flag an
    // ordinary listener does not join on its own.
    s.graph.RelinkProcessor(&follower);
    s.graph.BuildWatchers();
    EXPECT_EQ(s.graph.GetFirstWatcher(), nullptr);
}

TEST(PDGInteractive, ADragThatSucceedsSwitchesOffTheStickyConstraintsItBroke) {
    DragScene s;
    CZTestConstraintServices services;
    CZTestProcessor broken("broken"), holding("holding"), idle("idle");
    s.Add({&broken, &holding, &s.mixer, &s.manipulator});
    s.graph.AddProcessor(&idle);
    // The lookup goes from the dragged mixer to its pose, and from the pose to its sticky
    // constraints. Of these, holding is satisfied and idle was added but not enabled, which leaves
    // broken as the one to switch off.
    services.poses[&s.mixer] = &s.pose;
    services.sticky[&s.pose] = {&broken, &holding, &idle};
    services.unsatisfied = {{&broken, true}, {&idle, true}};

    s.graph.Evaluate(s.fw);
    EXPECT_TRUE(s.fw.fake.disabled.empty()) << "no services registered: nothing to ask";
    s.graph.SetConstraintServices(&services);
    s.manipulator.result = 5555;
    s.graph.Evaluate(s.fw);
    EXPECT_TRUE(s.fw.fake.disabled.empty()) << "only after a successful drag step";
    s.manipulator.result = 7;
    s.graph.Evaluate(s.fw);
    ASSERT_EQ(s.fw.fake.disabled.size(), 1u);
    EXPECT_EQ(s.fw.fake.disabled[0], &broken);
    EXPECT_FALSE(broken.IsActive());
    EXPECT_TRUE(holding.IsActive());
}

TEST(PDGInteractive, OneShotProcessorsAreDeletedAfterTheFrameUnlessPaused) {
    DragScene s;
    // Not freed in the test, because the graph hands a one-shot processor to the framework for
    // deletion.
    auto* oneShot = new CZTestProcessor("oneShot", &s.log);
    oneShot->interactive = true;
    oneShot->beside = true;
    auto* side = new CZTestProcessor("side", &s.log);
    side->interactive = true;
    side->beside = true;
    s.Add({oneShot, side});
    // Both have beside set, but there was no interactive processor yet when oneShot was enabled,
    // so it took that place and side went to the side list.
    ASSERT_EQ(s.graph.GetInteractiveProcessor(), oneShot);

    s.graph.SetInteractivePaused(true);
    s.graph.Evaluate(s.fw);
    EXPECT_TRUE(s.fw.deleted.empty());
    EXPECT_TRUE(s.log.empty()) << "paused: no drag pass either";
    s.graph.SetInteractivePaused(false);
    s.graph.Evaluate(s.fw);
    // The interactive processor is deleted first, then the side one.
    EXPECT_EQ(s.fw.deleted, (std::vector<const void*>{oneShot, side}));
    EXPECT_EQ(s.fw.fake.unregistered.size(), 2u);
    EXPECT_EQ(s.graph.GetInteractiveProcessor(), nullptr);
    EXPECT_EQ(s.graph.GetSideProcessors().GetCount(), 0);
    EXPECT_EQ(s.log, (std::vector<std::string>{"oneShot", "side"})) << "no node: started by nobody";
}

TEST(PDGInteractive, TargetChoiceIsUnlockedWhileTheDragIsOnAndLockedWhenItEnds) {
    DragScene s;
    CZTestProcessor rival("rival"), bystander("bystander"), idle("idle");
    rival.Writes(&s.mixer, kPosition);
    bystander.Writes(&s.mixer, kOrientation);
    idle.Writes(&s.mixer, kPosition);
    s.Add({&rival, &bystander, &s.mixer});
    s.graph.AddProcessor(&idle);
    // Enabled last, so that rival is already running when the drag begins. rival alone is both
    // enabled and a writer of the dragged channel, and so it alone is unlocked.
    s.Add({&s.manipulator});
    EXPECT_EQ(rival.unlocks, 1);
    EXPECT_EQ(bystander.unlocks + idle.unlocks, 0);
    s.graph.EnableProcessor(&s.manipulator);
    EXPECT_EQ(rival.unlocks, 1) << "already enabled";

    s.graph.SetEditFlags(CZPDG::kEditFlagOtherListeners);
    rival.listens = true;
    s.graph.Evaluate(s.fw);
    EXPECT_EQ(s.graph.GetFirstWatcher(), rival.GetNode());
    // Ending the drag locks the rival's target choice again and empties the watch list, together
    // with the mark on its node.
    s.graph.DisableProcessor(&s.manipulator);
    EXPECT_EQ(rival.locks, 1);
    EXPECT_EQ(bystander.locks + idle.locks, 0);
    EXPECT_EQ(s.graph.GetFirstWatcher(), nullptr);
    EXPECT_FALSE(rival.GetNode()->IsWatching());
}

}  // namespace pdginteractive_test
