#pragma once
// Shared pieces of the framework tests: an input state whose interaction a
// test switches, a built framework with one current world, sensor, action
// and behaviour doubles that implement the links the framework calls, and a
// log of destructions.
#include "foundation/runtime/Result.h"
#include "framework/hub/Framework.h"
#include "framework/hub/FrameworkLinks.h"
#include "framework/managers/InputMgr.h"
#include "scene/entity/IOEntity.h"
#include "scene/objects/NullObject.h"
#include "scene/processing/BehaviorInterfaces.h"
#include "scene/stream/SceneClassIds.h"
#include "scene/world/Universe.h"
#include "scene/world/World.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

// Names of entities in the order they were destroyed.
// The numbers of a page text, in order.
inline std::vector<double> ZPageNumbers(const std::string& text) {
    std::vector<double> out;
    const char* p = text.c_str();
    while (*p) {
        char* end = nullptr;
        const double v = std::strtod(p, &end);
        if (end > p) {
            out.push_back(v);
            p = end;
        } else {
            ++p;
        }
    }
    return out;
}

inline std::vector<std::string>& ZDestroyLog() {
    static std::vector<std::string> log;
    return log;
}

// A null object that logs its destruction.
class ZLoggedObject : public CZNullObject {
public:
    explicit ZLoggedObject(const char* name) { SetName(name); }
    ~ZLoggedObject() override { ZDestroyLog().push_back(m_logName); }
    void SetName(const char* name) override {
        CZNullObject::SetName(name);
        m_logName = name;
    }

private:
    std::string m_logName;
};

// A sensor or action double: depends on one parameter of one target (or
// on none), and records what the framework asks of it.
template <bool Action>
class ZLinkedEntity : public CZIOEntity,
                      public IZEntityLinks,
                      public IZActionLifecycle,
                      public IZScriptMapUser,
                      public IZSensor {
public:
    explicit ZLinkedEntity(const char* name, int32_t classId) : m_classId(classId) { SetName(name); }
    ~ZLinkedEntity() override { ZDestroyLog().push_back(m_name); }

    int32_t GetClassID() const override { return m_classId; }
    CZIdentifiedClass* GetSelf() override { return this; }
    bool IsKindOf(int32_t id) const override { return id == m_classId || CZIOEntity::IsKindOf(id); }
    bool IsSensor() const override { return !Action; }
    bool IsAction() const override { return Action; }
    bool IsProcessor() const override { return false; }
    bool IsObject() const override { return false; }
    bool IsProperty() const override { return false; }
    bool IsDataMap() const override { return false; }
    bool IsBehavior() const override { return false; }
    bool IsOtherKind() const override { return false; }
    void SetName(const char* name) override {
        CZIOEntity::SetName(name);
        m_name = name;
    }

    // Refers to the target: as a sensor (its sensor list) or as an action
    // that reads it.
    void Watch(CZIOEntity* target, CZParamID id) {
        this->target = target;
        param = id;
        if (Action)
            target->AddInputAction(this);
        else
            target->AddSensor(this);
    }

    bool DependsOnParam(CZEntity* t, CZParamID id) const override {
        return t == target && (id == zparam::kAny || id == param);
    }
    void DropDependency(CZEntity* t, CZParamID) override {
        if (t == target) dropped.push_back(m_name);
    }
    bool AreLinksComplete() const override { return complete; }
    int32_t GetOwnerBehaviorCount() const override { return 0; }
    CZEntity* GetOwnerBehavior(int32_t) const override { return nullptr; }
    void OnClockStarted() override { ++clockStarts; }
    void OnClockStopped() override { ++clockStops; }
    CZEntity* GetScriptMap() const override { return scriptMap; }
    // IZSensor: no ports, no behaviour.
    int32_t GetPortCount() const override { return 0; }
    int32_t GetTriggerCount(int32_t) const override { return 0; }
    IZActionTrigger* GetTrigger(int32_t, int32_t) const override { return nullptr; }
    const char* GetPortName(int32_t) const override { return ""; }
    IZActionTrigger* AddTrigger(CZEntity*, int32_t) override { return nullptr; }
    CZEntity* GetBehavior() const override { return nullptr; }

    CZIOEntity* target = nullptr;
    CZParamID param = zparam::kNone;
    bool complete = true;
    int clockStarts = 0, clockStops = 0;
    CZEntity* scriptMap = nullptr;
    std::vector<std::string> dropped;

private:
    int32_t m_classId;
    std::string m_name;
};
using ZLinkedTestSensor = ZLinkedEntity<false>;
using ZLinkedTestAction = ZLinkedEntity<true>;

// A framework built with a test input, holding one world made current.
struct ZBuiltFramework {
    explicit ZBuiltFramework(bool interactive = true) {
        fw.Build();
        SetInteractive(interactive);
        world = AddWorld();
    }
    // User interaction on (the framework's input manager attached again) or
    // off (the input manager reset).
    void SetInteractive(bool on) {
        CZInputMgr* input = fw.GetInputMgr();
        if (on) {
            input->Attach(&fw, nullptr, nullptr, nullptr);
        } else {
            input->Reset();
        }
    }
    CZWorld* AddWorld() {
        auto* w = dynamic_cast<CZWorld*>(fw.Entities().CreateObject(zcid::kWorld));
        fw.GetUniverse()->AddWorld(w);
        return w;
    }
    int32_t Index() const { return world->GetWorldIndex(); }
    // A named null object added to the world as a child of it.
    CZObject* AddObject(const char* name, CZCompositeObject* parent = nullptr) {
        auto* o = new ZLoggedObject(name);
        o->SetFramework(&fw);
        fw.Lifecycle().AddObject(o, Index());
        EXPECT_EQ(zr::kOk,
                  (parent ? parent : world)->InsertChild(o, (parent ? parent : world)->GetChildCount()));
        return o;
    }

    CZFramework fw{false, false};
    CZWorld* world = nullptr;
};
