#pragma once
// Doubles for the actions that run animation drivers: a keyed map of two
// keys and a driver that plays it linearly onto one float parameter of its
// target, recording what the actions ask of it. The driver posts its
// finished event (through the interaction role) when a tick's input time
// passes the end of a run whose end mode is 5.
#include "foundation/values/TypedValue.h"
#include "scene/processing/AnimationInterfaces.h"
#include "scene/processing/PDG.h"
#include "scene/processing/UniverseEventHandler.h"
#include "scene/world/Clock.h"
#include "tests/behaviours/BehaviorTestSupport.h"
#include "tests/scene/processing/PDGTestSupport.h"

#include <string>
#include <vector>

// A keyed map (class 133) of two keys: times and values as the actions set them.
class ZTwoKeyTestMap : public CZTestEntity, public IZKeyedAnimMap {
public:
    Z_DECLARE_CLASS_ID(zcid::kKeyedAnimMapKeyed, CZTestEntity)
    static constexpr CZParamID kKeyValue = 10100003;
    int32_t GetKeyCount() const override { return keyCount; }
    bool SetKeyTime(int32_t i, float t, bool snap) override {
        if (i < 0 || i >= 2) return false;
        times[i] = t;
        snaps.push_back(snap);
        return true;
    }
    void SetValueAt(CZParamID id, int32_t i, const CZTypedValue& v) override {
        if (id == kKeyValue && i >= 0 && i < 2)
            values[i].Assign(v);
        else
            CZTestEntity::SetValueAt(id, i, v);
    }
    float Duration() const { return times[1] - times[0]; }
    int32_t keyCount = 2;
    float times[2] = {0.0f, 1.0f};
    CZTypedValue values[2];
    std::vector<bool> snaps;
};

// Plays the two-key map onto a float parameter (or, with a pose mixer as
// target, records only). Map time m = (x - offset) forward, D - (x - offset)
// backward, less the time spent paused; the value is v0 + (v1 - v0) m / D,
// with m held in [0, D].
class ZLinearTestDriver : public CZTestProcessorOf<zcid::kAnimDriver>,
                          public IZAnimDriver,
                          public IZAnimDriverPlay {
public:
    using CZTestProcessorOf::CZTestProcessorOf;

    // IZAnimDriver
    CZEntity* GetTargetEntity() const override { return target; }
    // IZAnimDriverPlay
    CZEntity* GetAnimMap() const override { return map; }
    CZParamID GetTargetParam() const override { return targetParam; }
    void Pause() override {
        Note("Pause");
        paused = true;
        pausedAt = Now();
    }
    void Resume(bool resume) override {
        Note(resume ? "Resume(continue)" : "Resume(restart)");
        if (resume && paused) pauseOffset += Now() - pausedAt;
        if (!resume) pauseOffset = 0.0f;
        paused = false;
    }
    bool IsPaused() const override { return paused; }
    void SetForward(bool f) override {
        Note(f ? "Forward" : "Backward");
        forward = f;
    }
    bool IsForward() const override { return forward; }
    void SetStartOffset(float o) override {
        Note("Offset(" + ZRecordingAction::Seconds(o) + ")");
        offset = o;
        finishedPosted = false;
    }
    float GetStartOffset() const override { return offset; }
    float GetStartInputTime() const override { return offset; }
    float GetEndInputTime() const override { return offset + MapDuration(); }
    float GetPlayDuration() const override { return MapDuration(); }
    void EvaluateAtStart() override { Note("AtStart"); }
    void EvaluateAtEnd() override { Note("AtEnd"); }
    int32_t GetAfterMode() const override { return afterMode; }
    void SetAfterMode(int32_t m) override { afterMode = m; }
    void SetBeforeMode(int32_t m) override { beforeMode = m; }
    int32_t GetBeforeMode() const override { return beforeMode; }
    bool IgnoresEdits() const override { return ignoresEdits; }
    void SetIgnoresEdits(bool on) override { ignoresEdits = on; }
    void SetLong(CZParamID id, int32_t space, int32_t v) override {
        if (id == 40100000) interpolation = v;
        CZTestProcessor::SetLong(id, space, v);
    }

    // One tick: writes the value for the clock's time, posts the finished
    // event once when the run passed its end.
    int32_t Evaluate() override {
        const float x = paused ? pausedAt : Now();
        const float d = MapDuration();
        float m = (forward ? x - offset : d - (x - offset)) - pauseOffset;
        const bool past = forward ? m >= d : m <= 0.0f;
        m = m < 0.0f ? 0.0f : (m > d ? d : m);
        if (map && target && d > 0.0f) {
            const float v0 = map->values[0].GetFloat();
            const float v1 = map->values[1].GetFloat();
            target->SetFloat(targetParam, 0, v0 + (v1 - v0) * m / d);
        }
        if (past && !paused && afterMode == 5 && !finishedPosted && GetFramework()) {
            finishedPosted = true;
            GetFramework()->Interaction().PostFinishedEvent(this);
        }
        return 7;
    }

    float Now() const {
        const CZClock* c = GetFramework() ? GetFramework()->Entities().GetClock() : nullptr;
        return c ? c->GetTime() : 0.0f;
    }
    float MapDuration() const { return map ? map->Duration() : 0.0f; }
    void Note(const std::string& c) { calls.push_back(c); }
    std::string Calls() const {
        std::string all;
        for (const std::string& c : calls) all += (all.empty() ? "" : " ") + c;
        return all;
    }

    ZTwoKeyTestMap* map = nullptr;
    CZEntity* target = nullptr;
    CZParamID targetParam = CZTestEntity::kOwnFloat;
    bool paused = false, forward = true, ignoresEdits = false, finishedPosted = false;
    float offset = 0.0f, pausedAt = 0.0f, pauseOffset = 0.0f;
    int32_t afterMode = 5, beforeMode = 5, interpolation = -1;
    std::vector<std::string> calls;
};

// A pose mixer (class 120) writing a pose, and a pose's group constraint
// (class 66) that records what it is asked to capture again.
class ZMixerDouble : public CZTestProcessorOf<zcid::kPoseMixer> {
public:
    using CZTestProcessorOf::CZTestProcessorOf;
};
class ZGroupCnsDouble : public CZTestProcessorOf<zcid::kGroupCns>, public IZPoseCnsSetup {
public:
    using CZTestProcessorOf::CZTestProcessorOf;
    void Setup(CZEntity*, CZProcessor*, int32_t) override {}
    void SetPositionEnabled(bool) override {}
    void SetOrientationEnabled(bool) override {}
    void SetScaleEnabled(bool) override {}
    void RecaptureOffsets(CZParamID id) override { recaptured.push_back(id); }
    void RecaptureAllOffsets() override { recaptured.push_back(-1); }
    std::vector<CZParamID> recaptured;
};

// The product framework, its own dependency graph keeping the processors'
// active flags, with one role faked: by default the interaction role, which
// records the universe events that a test delivers by hand.
template <class Fake = ZFakeInteractionServices>
struct ZPlayRigOf {
    ZPlayRigOf() {
        fw.clock->SetPlaying(true);
        target.SetFramework(&fw);
        map.SetFramework(&fw);
        driver.SetFramework(&fw);
        driver.map = &map;
        driver.target = &target;
        graph.AddProcessor(&driver);
    }
    ~ZPlayRigOf() { graph.RemoveProcessor(&driver); }
    void At(float t) { fw.clock->SetTime(t); }
    // A tick at time t: the driver evaluates, then the posted events reach
    // the handlers registered at that moment.
    void Tick(float t) {
        At(t);
        driver.Evaluate();
        Deliver();
    }
    void Deliver() {
        std::vector<CZIOEntity*> events;
        events.swap(fw.fake.finishedEvents);
        for (CZIOEntity* e : events) {
            const std::vector<IZUniverseEventHandler*> handlers = fw.fake.eventHandlers;
            for (IZUniverseEventHandler* h : handlers) h->OnUniverseEvent(e);
        }
    }
    void Teardown() {
        const std::vector<IZUniverseEventHandler*> handlers = fw.fake.eventHandlers;
        for (IZUniverseEventHandler* h : handlers) h->OnUniverseEvent(nullptr);
    }

    ZFakeRoleFramework<Fake> fw;
    CZPDG& graph = fw.pdg;
    CZTestEntity target;
    ZTwoKeyTestMap map;
    ZLinearTestDriver driver{"driver"};
};
using ZPlayRig = ZPlayRigOf<>;
