#pragma once
// A framework built once for the web-integration fuzz targets: a current
// world holding Room (a composite object) with two shapes called Chair and a
// null object called Lamp, each on its own pose, and a material called Oak
// on the second Chair. The persister resolves stream addresses 0 to 3 of
// the object category to Room, the Chairs and the Lamp.
#include "framework/hub/Framework.h"
#include "framework/managers/InputMgr.h"
#include "scene/materials/Material.h"
#include "scene/objects/CompositeObject.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/Shape.h"
#include "scene/stream/InterfacePersister.h"
#include "scene/stream/SceneClassIds.h"
#include "scene/world/Universe.h"
#include "scene/world/World.h"

#include <cstdint>

struct ZWebFuzzWorld {
    ZWebFuzzWorld() {
        fw.Build();
        fw.GetInputMgr()->Attach(&fw, nullptr, nullptr, nullptr);
        world = static_cast<CZWorld*>(fw.Entities().CreateObject(zcid::kWorld));
        fw.GetUniverse()->AddWorld(world);
        fw.GetUniverse()->SetCurrentWorldIndex(world->GetWorldIndex());
        auto* room = static_cast<CZCompositeObject*>(Make(zcid::kCompositeObject, "Room", world));
        Make(zcid::kShape, "Chair", room);
        auto* chair = static_cast<CZShape*>(Make(zcid::kShape, "Chair", room));
        Make(zcid::kNullObject, "Lamp", room);
        auto* oak = static_cast<CZMaterial*>(fw.Entities().CreateProperty(zcid::kMaterial));
        oak->SetName("Oak");
        fw.Lifecycle().AddPropertyToWorld(oak, world->GetWorldIndex());
        chair->SetMaterial(oak, false);
    }
    ~ZWebFuzzWorld() {
        fw.GetPersister()->ClearAll();
        fw.Teardown();
    }
    CZObject* Make(int32_t classId, const char* name, CZCompositeObject* parent) {
        CZObject* o = fw.Entities().CreateObject(classId);
        o->SetName(name);
        auto* pose = static_cast<CZFullKS*>(fw.Entities().CreateProperty(zcid::kFullKS));
        fw.Lifecycle().AddPropertyToWorld(pose, world->GetWorldIndex());
        o->SetKS(pose);
        fw.Lifecycle().AddObject(o, world->GetWorldIndex());
        // A fresh object at the end of its parent: never refused.
        (void)parent->InsertChild(o, parent->GetChildCount());
        o->SetStreamAddress(static_cast<int32_t>(CZInterfacePersister::MakeAddress(
            CZInterfacePersister::kNoWorld, CZInterfacePersister::kCatObject, next++)));
        fw.GetPersister()->Add(CZInterfacePersister::kObjects, o);
        return o;
    }

    CZFramework fw{false, false};
    CZWorld* world = nullptr;
    int32_t next = 0;
};
