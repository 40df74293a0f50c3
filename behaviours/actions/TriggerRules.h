#pragma once
// What a trigger on an action may be set to and what a new trigger takes,
// declared once per kind of action as data: an action class names its row
// (CZAction::GetTriggerRules) and the action base answers the trigger's
// questions (IsEdgeFilterAllowed, IsStartModeAllowed, IsStopModeAllowed,
// the four defaults, RunsUnderHostInput) from it. Which trigger modes an
// action accepts follows from its default stop mode (CZAction::
// IsTriggerModeAllowed), so it has no column here.
//
// Edge filters and modes are small numbers (edge filter 2 passes the
// activation and the deactivation; default stop mode 4 marks an action that
// is never stopped). A set, built at compile time, names values from 0 to 31 and
// decides every other value by its kind: outside the named range, an Only
// set holds nothing and an AllBut set holds everything.
#include <cstdint>
#include <initializer_list>

class ZTriggerValues {
public:
    // Exactly the values named.
    static consteval ZTriggerValues Only(std::initializer_list<int32_t> values) {
        return ZTriggerValues(Mask(values), false);
    }
    // Every int32 value but those named.
    static consteval ZTriggerValues AllBut(std::initializer_list<int32_t> values) {
        return ZTriggerValues(Mask(values), true);
    }
    static consteval ZTriggerValues Every() { return AllBut({}); }
    static consteval ZTriggerValues None() { return Only({}); }

    constexpr bool Contains(int32_t value) const {
        const bool named = value >= 0 && value < 32 && ((m_named >> value) & 1u) != 0;
        return named != m_allBut;
    }

private:
    constexpr ZTriggerValues(uint32_t named, bool allBut) : m_named(named), m_allBut(allBut) {}
    // Values outside 0 to 31 cannot be named: a table that names one fails
    // to compile.
    static consteval uint32_t Mask(std::initializer_list<int32_t> values) {
        uint32_t mask = 0;
        for (int32_t v : values) {
            if (v < 0 || v > 31) throw "a trigger value set names 0 to 31 only";
            mask |= 1u << v;
        }
        return mask;
    }

    uint32_t m_named = 0;
    bool m_allBut = false;
};

// One row: the sets each field may take and the values a new trigger starts
// with. A default the action does not accept leaves the trigger's field 0.
struct ZTriggerRules {
    ZTriggerValues edgeFilters = ZTriggerValues::None();
    ZTriggerValues startModes = ZTriggerValues::Only({1});
    ZTriggerValues stopModes = ZTriggerValues::None();
    int32_t defaultEdgeFilter = 1;
    int32_t defaultTriggerMode = 1;
    int32_t defaultStartMode = 1;
    int32_t defaultStopMode = 1;
    // The action runs while a host input handler takes the events.
    bool runsUnderHostInput = false;
};

// The rows the actions share.
namespace ztrigger {
// The action base: no edge filter, start mode 1 only, no stop mode.
inline constexpr ZTriggerRules kBase{};

// Started on the activation, stopped (or put back) on the deactivation, and
// run under a host input handler: the switches, the composite, the
// parameter and colour actions.
inline constexpr ZTriggerRules kStartStop{
    .edgeFilters = ZTriggerValues::Every(),
    .stopModes = ZTriggerValues::Only({2}),
    .defaultStopMode = 2,
    .runsUnderHostInput = true,
};

// As kStartStop, but each activation alternately starts and stops.
inline constexpr ZTriggerRules kToggle{
    .edgeFilters = ZTriggerValues::Every(),
    .stopModes = ZTriggerValues::Only({2}),
    .defaultTriggerMode = 3,
    .defaultStopMode = 2,
    .runsUnderHostInput = true,
};

// As kStartStop, but not run under a host input handler: the clock control.
inline constexpr ZTriggerRules kStartStopNoHostInput{
    .edgeFilters = ZTriggerValues::Every(),
    .stopModes = ZTriggerValues::Only({2}),
    .defaultStopMode = 2,
};

// Held while the sensor is active: edge filter 2 passes the activation and
// the deactivation (the tooltip, which accepts every edge filter).
inline constexpr ZTriggerRules kHeldAnyEdge{
    .edgeFilters = ZTriggerValues::Every(),
    .stopModes = ZTriggerValues::Only({2}),
    .defaultEdgeFilter = 2,
    .defaultStopMode = 2,
};

// As kHeldAnyEdge, with edge filter 2 only: the deformations and the camera
// manipulation.
inline constexpr ZTriggerRules kHeld{
    .edgeFilters = ZTriggerValues::Only({2}),
    .stopModes = ZTriggerValues::Only({2}),
    .defaultEdgeFilter = 2,
    .defaultStopMode = 2,
};

// Only ever started (stop mode 4; trigger modes 1 and 5 to 8): the
// hyperlink, download, go-to-time, delete and custom actions.
inline constexpr ZTriggerRules kStartOnly{
    .edgeFilters = ZTriggerValues::AllBut({2}),
    .stopModes = ZTriggerValues::Only({4}),
    .defaultStopMode = 4,
};

// Sound and movie playing: every edge filter and start mode, every stop mode
// but 0, 3 and 5.
inline constexpr ZTriggerRules kMedia{
    .edgeFilters = ZTriggerValues::Every(),
    .startModes = ZTriggerValues::Every(),
    .stopModes = ZTriggerValues::AllBut({0, 3, 5}),
    .defaultStopMode = 2,
    .runsUnderHostInput = true,
};

// Animation playing: every edge filter, start and stop mode.
inline constexpr ZTriggerRules kAnimation{
    .edgeFilters = ZTriggerValues::Every(),
    .startModes = ZTriggerValues::Every(),
    .stopModes = ZTriggerValues::Every(),
    .runsUnderHostInput = true,
};
}  // namespace ztrigger
