#pragma once
// Doubles for the behaviour tests: an action that records what its triggers
// ask of it, a sensor with no condition of its own (a test fires its
// ports). The tests run on the product framework (ZStreamFramework), or
// on it with one role faked (ZFakeRoleFramework).
#include "behaviours/Behavior.h"
#include "behaviours/actions/Action.h"
#include "behaviours/actions/ActionTrigger.h"
#include "behaviours/actions/CompositeAction.h"
#include "behaviours/sensors/Sensor.h"
#include "scene/world/Clock.h"
#include "tests/scene/SceneTestSupport.h"

#include <string>
#include <vector>

// Accepts every edge filter, start modes 1 and 2 and stop modes 1 to 6;
// its default stop mode is what a test sets.
class ZRecordingAction : public CZAction {
public:
    Z_DECLARE_CLASS_ID(9301, CZAction)

    void Execute(float lateness) override { Note("Execute(" + Seconds(lateness) + ")"); }
    void Stop() override { Note("Stop"); }
    void Pause() override {
        Note("Pause");
        paused = true;
    }
    void PlayForward() override { Note("PlayForward"); }
    void PlayBackward() override { Note("PlayBackward"); }
    void GotoStart() override { Note("GotoStart"); }
    void GotoEnd() override { Note("GotoEnd"); }
    bool IsPaused() const override { return paused; }
    float GetDuration() const override { return duration; }
    bool IsRunning() const override { return running; }

    bool IsEdgeFilterAllowed(int32_t) const override { return true; }
    bool IsStartModeAllowed(int32_t mode) const override { return mode == 1 || mode == 2; }
    bool IsStopModeAllowed(int32_t mode) const override { return mode >= 1 && mode <= 6; }
    int32_t GetDefaultStopMode() const override { return defaultStopMode; }

    // The calls, joined by spaces.
    std::string Calls() const {
        std::string all;
        for (const std::string& c : calls) all += (all.empty() ? "" : " ") + c;
        return all;
    }
    static std::string Seconds(float s) {
        char text[32];
        std::snprintf(text, sizeof text, "%.2f", static_cast<double>(s));
        return text;
    }
    void Note(const std::string& call) { calls.push_back(call); }

    std::vector<std::string> calls;
    bool paused = false;
    bool running = false;
    float duration = 0.0f;
    int32_t defaultStopMode = 2;
};

// A sensor with no links and no condition: tests fire its ports.
class ZTestSensor : public CZSensor {
public:
    Z_DECLARE_CLASS_ID(9302, CZSensor)
    uint16_t GetRecordTag() const override { return 902; }
    uint16_t GetRecordEndTag() const override { return 903; }
    int32_t GetLinkCount() const override { return 0; }
    CZEntity* GetLink(int32_t) const override { return nullptr; }
};
