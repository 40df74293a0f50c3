#pragma once
// A built framework of the plug-in's classes whose world holds objects (null
// objects unless a test gives its own), each with a pose of its own, for the
// tests that run constraints and joints through the framework's graph on a
// clock they step; and slider joints between two of them.
#include "animation/AnimationClassIds.h"
#include "animation/joints/JointCns.h"
#include "animation/joints/SliderJointCns.h"
#include "foundation/runtime/Result.h"
#include "host/PluginClasses.h"
#include "scene/objects/CompositeObject.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/NullObject.h"
#include "scene/stream/SceneClassIds.h"
#include "scene/world/Clock.h"
#include "scene/world/World.h"
#include "tests/framework/FrameworkTestSupport.h"

namespace zobjectgraph {

// Frameworks built while it lives create the plug-in's classes.
struct ZPluginClassHook {
    ZPluginClassHook() { ZSetFrameworkClassHook(&ZRegisterPluginClasses); }
    ~ZPluginClassHook() { ZSetFrameworkClassHook(nullptr); }
    ZPluginClassHook(const ZPluginClassHook&) = delete;
    ZPluginClassHook& operator=(const ZPluginClassHook&) = delete;
};

struct ZObjectGraph {
    // Adds `o` (named when a name is given) to the world, as the last child
    // of `parent` or else of the world, with a new pose of its own; answers
    // the pose.
    CZFullKS* Place(CZObject* o, const char* name = nullptr, CZCompositeObject* parent = nullptr) {
        if (name) o->SetName(name);
        o->SetFramework(&f.fw);
        f.fw.Lifecycle().AddObject(o, f.Index());
        CZCompositeObject* into = parent ? parent : f.world;
        EXPECT_EQ(zr::kOk, into->InsertChild(o, into->GetChildCount()));
        auto* pose = dynamic_cast<CZFullKS*>(f.fw.Entities().CreateProperty(zcid::kFullKS));
        f.fw.Lifecycle().AddPropertyToWorld(pose, f.Index());
        o->SetKS(pose);
        return pose;
    }
    // Places `o` (a new null object where none is given) with its pose at
    // `at`.
    CZObject* Add(CZObject* o, const char* name, const CZVector3& at) {
        Place(o, name)->SetPosition(at);
        return o;
    }
    CZObject* Add(CZObject* o, const CZVector3& at) { return Add(o, nullptr, at); }
    CZObject* Add(CZObject* o, const CZVector3& at, CZCompositeObject* parent) {
        Place(o, nullptr, parent)->SetPosition(at);
        return o;
    }
    CZObject* Add(const char* name, const CZVector3& at) { return Add(new CZNullObject, name, at); }
    CZObject* Add(const CZVector3& at) { return Add(new CZNullObject, nullptr, at); }
    // A slider joint that moves `constrained` along `reference`, through the
    // constrained pose's mixer at the joints' priority, in the world's graph.
    CZSliderJointCns* Slider(CZObject* constrained, CZObject* reference) {
        auto* joint = dynamic_cast<CZSliderJointCns*>(f.fw.Entities().CreateProcessor(zcid::kSliderJointCns));
        joint->Setup(constrained->GetKS(), reference->GetKS(),
                     f.fw.Animation().GetPoseMixer(constrained->GetKS(), zjoint::kPriority, true), true);
        f.fw.Lifecycle().AddProcessorToWorld(joint, f.Index(), true);
        return joint;
    }

    // The clock steps on by 0.1 s, so that every update runs a pass.
    void Update() {
        time += 0.1f;
        f.fw.GetClock()->SetTimeParam(time);
        f.fw.Scheduler().RunGraphUpdate();
    }

    ZPluginClassHook hook;
    ZBuiltFramework f;
    float time = 0.0f;
};

}  // namespace zobjectgraph
