#pragma once
// A per-tick sensor of the class under test in a behaviour, with one
// recording action per port on the scene's recording framework, whose
// universe clock a test steps: each tick advances the playing clock and
// evaluates the sensor, and the events of the tick read back as
// "port@lateness" in firing order.
#include "tests/behaviours/BehaviorTestSupport.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

class ZPortLogAction : public ZRecordingAction {
public:
    ZPortLogAction(std::vector<std::string>& log, std::vector<float>& lateness, int32_t port)
        : m_log(log), m_lateness(lateness), m_port(port) {}
    void Execute(float lateness) override {
        m_lateness.push_back(lateness);
        char text[48];
        if (lateness != 0.0f)
            std::snprintf(text, sizeof text, "%d@%.4f", m_port, static_cast<double>(lateness));
        else
            std::snprintf(text, sizeof text, "%d", m_port);
        m_log.push_back(text);
    }

private:
    std::vector<std::string>& m_log;
    std::vector<float>& m_lateness;
    int32_t m_port;
};

template <class T, class Framework = ZStreamFramework>
struct ZSensorRig {
    explicit ZSensorRig(int32_t ports) {
        behavior.SetFramework(&fw);
        sensor.SetFramework(&fw);
        behavior.AddSensor(&sensor);
        for (int32_t p = 0; p < ports; ++p) {
            sensor.AddPort(("P" + std::to_string(p)).c_str());
            Watch(p);
        }
        fw.clock->SetPlaying(true);
    }
    ~ZSensorRig() { sensor.Reset(); }
    // A recording action on port p.
    CZActionTrigger* Watch(int32_t p) {
        actions.push_back(std::make_unique<ZPortLogAction>(log, lateness, p));
        actions.back()->SetFramework(&fw);
        behavior.AddAction(actions.back().get());
        CZActionTrigger* t = sensor.AddTrigger(actions.back().get(), p);
        if (t) {
            t->SetLong(CZActionTrigger::kTriggerModeParam, 0, 1);
            t->SetLong(CZActionTrigger::kEdgeFilterParam, 0, 0);  // both edges pass
        }
        return t;
    }
    // Advances the clock by dt (when it plays) and evaluates the sensor;
    // the events of the tick, separated by blanks.
    std::string Tick(float dt = 0.0f) {
        if (dt != 0.0f) {
            fw.clock->AddPendingDelta(dt);
            (void)fw.clock->Evaluate();  // 7 while playing, 5555 stopped: the ticks check the events
        }
        sensor.EvaluateFrame();
        return Events();
    }
    // The clock set to t, then the sensor evaluated.
    std::string TickAt(float t) {
        fw.clock->SetTime(t);
        sensor.EvaluateFrame();
        return Events();
    }
    std::string Events() {
        std::string all;
        for (const std::string& e : log) all += (all.empty() ? "" : " ") + e;
        log.clear();
        return all;
    }

    Framework fw;  // the product framework, or it with one role faked
    CZBehavior behavior;
    T sensor;
    std::vector<std::unique_ptr<ZPortLogAction>> actions;
    std::vector<std::string> log;
    // Every event's lateness, exactly as the action received it.
    std::vector<float> lateness;
};
