#pragma once
// A built framework of the plug-in's classes whose world holds null objects,
// each with a pose of its own, for the tests that run constraints and joints
// through the framework's graph; and slider joints between two of them.
#include "animation/JointCns.h"
#include "animation/SliderJointCns.h"
#include "host/PluginClasses.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/NullObject.h"
#include "scene/world/World.h"
#include "tests/host/framework/FrameworkTestSupport.h"

namespace zobjectgraph {

// Frameworks built while it lives create the plug-in's classes.
struct ZPluginClassHook {
    ZPluginClassHook() { ZSetFrameworkClassHook(&ZRegisterPluginClasses); }
    ~ZPluginClassHook() { ZSetFrameworkClassHook(nullptr); }
    ZPluginClassHook(const ZPluginClassHook&) = delete;
    ZPluginClassHook& operator=(const ZPluginClassHook&) = delete;
};

struct ZObjectGraph {
    // A null object (named when a name is given), the world's last child,
    // with a new pose at `at`.
    CZObject* Add(const CZVector3& at) { return Add(nullptr, at); }
    CZObject* Add(const char* name, const CZVector3& at) {
        auto* o = new CZNullObject;
        if (name) o->SetName(name);
        o->SetFramework(&f.fw);
        f.fw.Lifecycle().AddObject(o, f.Index());
        f.world->InsertChild(o, f.world->GetChildCount());
        auto* pose = dynamic_cast<CZFullKS*>(f.fw.Entities().CreateProperty(zcid::kFullKS));
        f.fw.Lifecycle().AddPropertyToWorld(pose, f.Index());
        o->SetKS(pose);
        pose->SetPosition(at);
        return o;
    }
    // A slider joint that moves `constrained` along `reference`, through the
    // constrained pose's mixer at the joints' priority, in the world's graph.
    CZSliderJointCns* Slider(CZObject* constrained, CZObject* reference) {
        auto* joint = dynamic_cast<CZSliderJointCns*>(f.fw.Entities().CreateProcessor(zcid::kSliderJointCns));
        joint->Setup(constrained->GetKS(), reference->GetKS(),
                     f.fw.Animation().GetPoseMixer(constrained->GetKS(), zjoint::kPriority, true), true);
        f.fw.Lifecycle().AddProcessorToWorld(joint, f.Index(), true);
        return joint;
    }

    ZPluginClassHook hook;
    ZBuiltFramework f;
};

}  // namespace zobjectgraph
