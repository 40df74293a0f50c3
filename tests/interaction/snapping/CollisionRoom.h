#pragma once
// A room for the collision engine's tests and benchmark: the product
// framework with one world, boxes (unit objects whose local box is set by
// hand) and composites of them on their poses, and macro objects.
#include "geometry/model/CompositeGeom.h"
#include "interaction/InteractionClasses.h"
#include "interaction/macro/MacroObjectInfo.h"
#include "scene/objects/CompositeObject.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/NullObject.h"
#include "scene/stream/SceneClassIds.h"
#include "tests/framework/StreamFramework.h"

namespace collision_test_support {

// A unit object with the local box it is given (a null object otherwise).
class ZBoxObject : public CZNullObject {
public:
    const CZBox3D* GetLocalBBox() override { return &box; }
    CZBox3D box;
};

struct ZRoom {
    ZRoom() : fw([](CZEntityFactory& f) { ZRegisterInteractionClasses(f); }) { world = fw.AddEmptyWorld(); }

    CZFullKS* Pose(const CZVector3& at, const CZVector3& euler = {}, const CZVector3& scale = {1, 1, 1}) {
        auto* pose = dynamic_cast<CZFullKS*>(fw.CreateProperty(CZFullKS::kClassID));
        pose->SetPosition(at);
        pose->SetEuler(euler);
        pose->SetScale(scale);
        fw.AddPropertyToWorld(pose, 0);
        return pose;
    }
    // A box object of that local box on the pose, in the parent when given.
    ZBoxObject* Box(const CZVector3& lo, const CZVector3& hi, CZFullKS* pose,
                    CZCompositeObject* parent = nullptr) {
        auto* object = new ZBoxObject;
        object->SetFramework(&fw);
        object->box.min = lo;
        object->box.max = hi;
        object->SetKS(pose);
        fw.AddObject(object, 0);
        if (parent) (void)parent->AppendChild(object);  // a fresh object under its parent: never refused
        return object;
    }
    CZCompositeObject* Composite(CZFullKS* pose, CZCompositeObject* parent = nullptr) {
        auto* composite = dynamic_cast<CZCompositeObject*>(fw.CreateObject(zcid::kCompositeObject));
        composite->SetKS(pose);
        composite->SetCompositeMode(1);
        CZEntity* geometry = fw.CreateDataMap(CZCompositeGeom::kClassID);
        fw.AddDataMapToWorld(geometry, 0);
        composite->SetCompositeGeom(geometry);
        fw.AddObject(composite, 0);
        if (parent) (void)parent->AppendChild(composite);  // a fresh object under its parent: never refused
        return composite;
    }
    // Makes the object a macro object (Obstacle as given).
    CZMacroObjectInfo* Macro(CZObject* object, bool obstacle) {
        object->SetBool(CZObject::kMacroObject, true);
        auto* info = dynamic_cast<CZMacroObjectInfo*>(object->GetMacroObjectInfo());
        if (info) info->SetObstacle(obstacle);
        return info;
    }
    static CZMacroObjectInfo* InfoOf(const CZObject* object) {
        return dynamic_cast<CZMacroObjectInfo*>(object->GetMacroObjectInfo());
    }

    ZStreamFramework fw;
    CZWorld* world = nullptr;
};

}  // namespace collision_test_support
