/*
 * Sets up a complete selection scene and gives tests short handles on it. The class hook is set
 * before the framework member is constructed and cleared after that member is destroyed; in
 * between, Build makes the objects, then fetches the info and the sensor, then wires the triggers.
 * A test places the pointer with Point, calls the sensor and asks FiredPort which port answered,
 * while Ids turns letters such as "KB" into the id text the info should report. Build can stop
 * early and leave pointers null, so a test must check those it needs.
 */
#pragma once
// A room for the selection tests on the built framework with every class
// registered: macro objects A, B, C (shapes), a composite K holding the
// macro shape k and a plain shape p; the selection made by the framework,
// its sensor active in a behaviour with a recording action on each of its
// two ports.
#include "behaviours/Behavior.h"
#include "behaviours/actions/ActionTrigger.h"
#include "foundation/runtime/Result.h"
#include "geometry/model/CompositeGeom.h"
#include "geometry/primitives/MeshCube.h"
#include "host/PluginClasses.h"
#include "interaction/macro/MacroObjectInfo.h"
#include "interaction/selection/SelectionInfo.h"
#include "interaction/selection/SelectionSensor.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/Shape.h"
#include "scene/stream/SceneClassIds.h"
#include "tests/behaviours/BehaviorTestSupport.h"
#include "tests/framework/FrameworkTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace selection_room {

// Holds the class hook for its own lifetime. The destructor sets null and does not restore an
// earlier hook, so two of these should not overlap.
struct ZClassHook {
    ZClassHook() { ZSetFrameworkClassHook(&ZRegisterPluginClasses); }
    ~ZClassHook() { ZSetFrameworkClassHook(nullptr); }
};

struct ZRoom {
    // The work sits in Build because ASSERT_ macros return from the enclosing function and cannot
    // be used in a constructor.
    ZRoom() { Build(); }
    void Build() {
        // A and B share the modes 1 and 9 in a different order and C has none, which the
        // common-mode test relies on. K has to exist before k and p, which are inserted into it.
        A = Macro(Shape(f.world), "1 3 9");
        B = Macro(Shape(f.world), "9 1");
        C = Macro(Shape(f.world), "");
        K = Macro(Composite(f.world), "1");
        k = Macro(Shape(K), "1");
        // Not passed through Macro, so p can only be selected by way of K.
        p = Shape(K);
        // Has to come before the two lookups below, which only fetch what already exists.
        f.fw.Sensors().EnsureSelectionInfo();
        info = dynamic_cast<CZSelectionInfo*>(f.fw.GetSelectionInfo());
        sensor = dynamic_cast<CZSelectionSensor*>(f.fw.Sensors().GetSelectionSensor());
        if (!info || !sensor) return;
        // An inactive sensor refuses BeginRubberBand, so clicks in the tests would do nothing
        // without this.
        sensor->SetActive(true);
        // A page's behaviour listening to the selection's ports.
        auto* behavior = dynamic_cast<CZBehavior*>(f.fw.Entities().CreateBehavior());
        ASSERT_NE(behavior, nullptr);
        f.fw.Lifecycle().AddBehavior(behavior, f.Index());
        ASSERT_TRUE(behavior->AddSensor(static_cast<CZSensor*>(sensor)));
        for (int32_t port = 0; port < 2; ++port) {
            auto* action = new ZRecordingAction;
            action->SetFramework(&f.fw);
            f.fw.Lifecycle().AddAction(action, f.Index());
            ASSERT_TRUE(behavior->AddAction(static_cast<CZAction*>(action)));
            // One trigger ties each port to its own action, so the action that recorded a call
            // names the port that fired.
            CZActionTrigger* t = sensor->AddTrigger(action, port);
            ASSERT_NE(t, nullptr);
            t->SetLong(CZActionTrigger::kTriggerModeParam, 0, 1);
            t->SetLong(CZActionTrigger::kEdgeFilterParam, 0, 0);
            // Stored only once the port is fully wired. Port 1 comes last, so a non-null
            // actions[1] means that both ports are ready.
            actions[port] = action;
        }
    }
    // Makes a new pose on each call, so objects can be moved independently of each other.
    CZFullKS* Pose() {
        auto* pose = dynamic_cast<CZFullKS*>(f.fw.Lifecycle().CreateProperty(zcid::kFullKS));
        f.fw.Lifecycle().AddPropertyToWorld(pose, f.Index());
        return pose;
    }
    // Gives the shape its pose and cube before adding it to the framework, then appends it as the
    // parent's last child. The parent may be the world itself or a composite such as K.
    CZShape* Shape(CZCompositeObject* parent) {
        auto* s = dynamic_cast<CZShape*>(f.fw.Lifecycle().CreateObject(zcid::kShape));
        s->SetKS(Pose());
        CZEntity* mesh = f.fw.Lifecycle().CreateDataMap(CZMeshCube::kClassID);
        f.fw.Lifecycle().AddDataMapToWorld(mesh, f.Index());
        s->SetGeometry(mesh);
        f.fw.Lifecycle().AddObject(s, f.Index());
        EXPECT_EQ(zr::kOk, parent->InsertChild(s, parent->GetChildCount()));
        return s;
    }
    CZCompositeObject* Composite(CZCompositeObject* parent) {
        auto* c = dynamic_cast<CZCompositeObject*>(f.fw.Lifecycle().CreateObject(zcid::kCompositeObject));
        c->SetKS(Pose());
        CZEntity* geometry = f.fw.Lifecycle().CreateDataMap(CZCompositeGeom::kClassID);
        f.fw.Lifecycle().AddDataMapToWorld(geometry, f.Index());
        c->SetCompositeGeom(geometry);
        f.fw.Lifecycle().AddObject(c, f.Index());
        EXPECT_EQ(zr::kOk, parent->InsertChild(c, parent->GetChildCount()));
        return c;
    }
    // Makes the object a macro object and returns the same pointer, so the call can wrap Shape or
    // Composite. The flag is set first because the info is looked up afterwards. The modes are
    // numbers separated by blanks; an empty text gives none.
    template <class T>
    T* Macro(T* object, const char* translationModes) {
        object->SetBool(CZObject::kMacroObject, true);
        auto* macro = dynamic_cast<CZMacroObjectInfo*>(object->GetMacroObjectInfo());
        if (macro) {
            macro->SetSelectable(true);
            macro->SetTranslationModes(translationModes);
        }
        return object;
    }
    // Needs a non-null object that has macro object services, as neither is checked here.
    static std::string Id(const CZObject* o) {
        return std::to_string(o->GetMacroObjectInfoServices()->GetMacroObjectId());
    }
    // "A B" → the ids of those objects joined by blanks.
    std::string Ids(const std::string& names) const {
        std::string out;
        for (char c : names) {
            const CZObject* o = Named(c);
            // Letters that Named does not know, the blank among them, add nothing, so "A B" and
            // "AB" give the same text. The order of the letters is kept.
            if (o) out += (out.empty() ? "" : " ") + Id(o);
        }
        return out;
    }
    CZObject* Named(char c) const {
        switch (c) {
            case 'A':
                return A;
            case 'B':
                return B;
            case 'C':
                return C;
            case 'K':
                return K;
            case 'k':
                return k;
            case 'p':
                return p;
            default:
                return nullptr;
        }
    }
    // The port that fired since the last call: -1 none, 0, 1, or 2 for both.
    int32_t FiredPort() {
        // Reading also clears the recorded calls, so a second call in a row answers -1. Several
        // calls on one port count as one firing.
        int32_t fired = -1;
        for (int32_t port = 0; port < 2; ++port) {
            if (!actions[port] || actions[port]->calls.empty()) continue;
            // The first port found gives its own number, a second one turns the answer into 2:
            // with both fired, fired goes from -1 to 0 and then to 2.
            fired = fired < 0 ? port : 2;
            actions[port]->calls.clear();
        }
        return fired;
    }
    void Point(int16_t x, int16_t y) { f.fw.GetPointerState()->SetPosition(x, y, nullptr); }

    // Members are constructed in this order and destroyed in reverse, so the hook must stay
    // declared ahead of the framework.
    ZClassHook hook;
    ZBuiltFramework f;
    // This and the pointers below are borrowed from the framework and are never deleted here. One
    // that a test destroys through the framework must not be used again.
    CZSelectionInfo* info = nullptr;
    CZSelectionSensor* sensor = nullptr;
    ZRecordingAction* actions[2] = {};
    CZShape* A = nullptr;
    CZShape* B = nullptr;
    CZShape* C = nullptr;
    CZCompositeObject* K = nullptr;
    CZShape* k = nullptr;
    CZShape* p = nullptr;
};

}  // namespace selection_room
