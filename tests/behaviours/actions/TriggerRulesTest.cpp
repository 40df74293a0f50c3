// What every action the factory makes answers a trigger: the edge filters,
// trigger, start and stop modes it accepts, the defaults a new trigger takes
// and whether it runs under a host input handler. The rows are written from
// the actions' own descriptions ("every value but 2", "only 4", ...), not
// from the shared rows the classes name, so a class that names the wrong row
// or a row that says the wrong thing fails here; an action class the factory
// makes without a row here fails too.
#include "behaviours/BehaviorClassIds.h"
#include "behaviours/BehaviorClasses.h"
#include "behaviours/actions/Action.h"
#include "interaction/InteractionClassIds.h"
#include "interaction/InteractionClasses.h"
#include "scene/stream/EntityFactory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace trigger_rules_test {

// A set as the descriptions give it: only the values listed, or every value
// but those listed.
struct Values {
    bool everyBut;
    std::set<int32_t> listed;
    bool Holds(int32_t v) const { return listed.count(v) != 0 ? !everyBut : everyBut; }
};
Values Only(std::set<int32_t> v) {
    return {false, std::move(v)};
}
Values EveryBut(std::set<int32_t> v) {
    return {true, std::move(v)};
}
const Values kEvery = EveryBut({});

struct Row {
    const char* name;
    Values edgeFilters;
    Values triggerModes;
    Values startModes;
    Values stopModes;
    int32_t defaultEdgeFilter;
    int32_t defaultTriggerMode;
    int32_t defaultStartMode;
    int32_t defaultStopMode;
    bool runsUnderHostInput;
};

// An action with default stop mode 4 takes trigger modes 1 and 5 to 8 only.
const Values kNeverStopped = Only({1, 5, 6, 7, 8});

// clang-format off
const std::map<int32_t, Row> kRows = {
    {zcid::kCompositeAction,      {"composite",       kEvery,          kEvery,        Only({1}), Only({2}),          1, 1, 1, 2, true}},
    {zcid::kPlaySoundAction,      {"play sound",      kEvery,          kEvery,        kEvery,    EveryBut({0, 3, 5}), 1, 1, 1, 2, true}},
    {zcid::kPlayMovieAction,      {"play movie",      kEvery,          kEvery,        kEvery,    EveryBut({0, 3, 5}), 1, 1, 1, 2, true}},
    {zcid::kPlayAnimAction,       {"play animation",  kEvery,          kEvery,        kEvery,    kEvery,             1, 1, 1, 1, true}},
    {zcid::kCameraSwitchAction,   {"camera switch",   kEvery,          kEvery,        Only({1}), Only({2}),          1, 1, 1, 2, true}},
    {zcid::kMaterialSwitchAction, {"material switch", kEvery,          kEvery,        Only({1}), Only({2}),          1, 1, 1, 2, true}},
    {zcid::kGeomSwitchAction,     {"geometry switch", kEvery,          kEvery,        Only({1}), Only({2}),          1, 1, 1, 2, true}},
    {zcid::kPoseSwitchAction,     {"pose switch",     kEvery,          kEvery,        Only({1}), Only({2}),          1, 1, 1, 2, true}},
    {zcid::kSetParamValAction,    {"set parameter",   kEvery,          kEvery,        Only({1}), Only({2}),          1, 1, 1, 2, true}},
    {zcid::kToggleParamAction,    {"toggle",          kEvery,          kEvery,        Only({1}), Only({2}),          1, 3, 1, 2, true}},
    {zcid::kColorShiftAction,     {"colour shift",    kEvery,          kEvery,        Only({1}), Only({2}),          1, 1, 1, 2, true}},
    {zcid::kGotoTimeAction,       {"go to time",      EveryBut({2}),   kNeverStopped, Only({1}), Only({4}),          1, 1, 1, 4, false}},
    {zcid::kControlTimeAction,    {"control time",    kEvery,          kEvery,        Only({1}), Only({2}),          1, 1, 1, 2, false}},
    {zcid::kHyperlinkAction,      {"hyperlink",       EveryBut({2}),   kNeverStopped, Only({1}), Only({4}),          1, 1, 1, 4, false}},
    {zcid::kTooltipTextAction,    {"tooltip",         kEvery,          kEvery,        Only({1}), Only({2}),          2, 1, 1, 2, false}},
    {zcid::kDownloadZWSAction,    {"download",        EveryBut({2}),   kNeverStopped, Only({1}), Only({4}),          1, 1, 1, 4, false}},
    {zcid::kDeleteAction,         {"delete",          EveryBut({2}),   kNeverStopped, Only({1}), Only({4}),          1, 1, 1, 4, false}},
    {zcid::kCustomAction,         {"custom",          EveryBut({2}),   kNeverStopped, Only({1}), Only({4}),          1, 1, 1, 4, false}},
    {zcid::kBendDeformAction,     {"bend",            Only({2}),       kEvery,        Only({1}), Only({2}),          2, 1, 1, 2, false}},
    {zcid::kPushSurfaceAction,    {"push surface",    Only({2}),       kEvery,        Only({1}), Only({2}),          2, 1, 1, 2, false}},
    {zcid::kManipCameraAction,    {"camera drag",     Only({2}),       kEvery,        Only({1}), Only({2}),          2, 1, 1, 2, false}},
    {zcid::kManipObjectAction,    {"object drag",     Only({1, 2}),    kEvery,        Only({1}), Only({2}),          1, 1, 1, 1, false}},
    {zcid::kManipSelectionAction, {"selection drag",  Only({1, 2}),    kEvery,        Only({1}), Only({2}),          1, 1, 1, 1, false}},
};
// clang-format on

// Values around every one the descriptions name, and far outside them.
const int32_t kProbes[] = {INT32_MIN, -2, -1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 31, 32, 33, 1000, INT32_MAX};

TEST(TriggerRules, EveryActionAnswersATriggerAsItsDescriptionSays) {
    CZEntityFactory factory;
    ZRegisterBehaviorClasses(factory);
    ZRegisterInteractionClasses(factory);
    std::set<int32_t> seen;
    for (int32_t id : factory.GetClassIds()) {
        std::unique_ptr<CZEntity> entity(factory.CreateAction(id));
        if (!entity) continue;
        auto* action = dynamic_cast<CZAction*>(entity.get());
        ASSERT_NE(action, nullptr) << "class " << id;
        const auto row = kRows.find(id);
        ASSERT_NE(row, kRows.end()) << "action class " << id << " has no row";
        seen.insert(id);
        const Row& r = row->second;
        SCOPED_TRACE(r.name);
        for (int32_t v : kProbes) {
            EXPECT_EQ(action->IsEdgeFilterAllowed(v), r.edgeFilters.Holds(v)) << "edge filter " << v;
            EXPECT_EQ(action->IsTriggerModeAllowed(v), r.triggerModes.Holds(v)) << "trigger mode " << v;
            EXPECT_EQ(action->IsStartModeAllowed(v), r.startModes.Holds(v)) << "start mode " << v;
            EXPECT_EQ(action->IsStopModeAllowed(v), r.stopModes.Holds(v)) << "stop mode " << v;
        }
        EXPECT_EQ(action->GetDefaultEdgeFilter(), r.defaultEdgeFilter);
        EXPECT_EQ(action->GetDefaultTriggerMode(), r.defaultTriggerMode);
        EXPECT_EQ(action->GetDefaultStartMode(), r.defaultStartMode);
        EXPECT_EQ(action->GetDefaultStopMode(), r.defaultStopMode);
        EXPECT_EQ(action->RunsUnderHostInput(), r.runsUnderHostInput);
    }
    for (const auto& [id, row] : kRows)
        EXPECT_EQ(seen.count(id), 1u) << row.name << " is not made by the factory";
}

}  // namespace trigger_rules_test
